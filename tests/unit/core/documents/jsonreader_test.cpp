// JSON reader: values and atom kinds, error texts with line and column,
// Unicode escapes, numbers out of range, hostile input (truncation, nesting,
// invalid bytes), and a 1 MB patcher document read and written back unchanged.
#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "console_capture.h"
#include "json_test_support.h"
#include "patcher_json_gen.h"
#include "qor/qor.h"
#include "core/documents/jsonreader_loop.h"
#include "core/values/string_atom.h"

namespace {

using jsontest::ParseResult;
using jsontest::parseInto;

t_atom valueOf(t_dictionary* d, const char* key)
{
    t_atom a{};
    a.a_type = -1;
    dictionary_getatom(d, gensym(key), &a);
    return a;
}

TEST(JsonReader, TopLevelContainers)
{
    {
        ParseResult r;
        parseInto(r, "{}");
        ASSERT_EQ(r.err, 0);
        ASSERT_NE(r.dict(), nullptr);
        EXPECT_EQ(dictionary_getentrycount(r.dict()), 0);
        EXPECT_EQ(r.error, "error: none");
    }
    {
        ParseResult r;
        parseInto(r, "[]");
        ASSERT_EQ(r.err, 0);
        ASSERT_NE(r.array(), nullptr);
        EXPECT_EQ(atomarray_getsize(r.array()), 0);
    }
    {
        ParseResult r;
        parseInto(r, "[[1,2],[3]]");
        ASSERT_EQ(r.err, 0);
        t_atomarray* outer = r.array();
        ASSERT_NE(outer, nullptr);
        ASSERT_EQ(outer->ac, 2);
        ASSERT_TRUE(atomisatomarray(&outer->av[0]));
        ASSERT_TRUE(atomisatomarray(&outer->av[1]));
        EXPECT_EQ(reinterpret_cast<t_atomarray*>(outer->av[0].a_w.w_obj)->ac, 2);
        EXPECT_EQ(reinterpret_cast<t_atomarray*>(outer->av[1].a_w.w_obj)->ac, 1);
        EXPECT_EQ(outer->flags & ATOMARRAY_FLAG_FREECHILDREN, ATOMARRAY_FLAG_FREECHILDREN);
    }
}

struct NumberCase {
    const char* text;
    short type;
    t_atom_long l;
    double f;
};

TEST(JsonReader, NumbersAndTheirTypes)
{
    const NumberCase cases[] = {
        {"{\"a\":1}", A_LONG, 1, 0},
        {"{\"a\":1.}", A_FLOAT, 0, 1.0},
        {"{\"a\":1e3}", A_FLOAT, 0, 1000.0},
        {"{\"a\":1E3}", A_FLOAT, 0, 1000.0},
        {"{\"a\":-0}", A_LONG, 0, 0},
        {"{\"a\":-2.5e-1}", A_FLOAT, 0, -0.25},
        {"{\"a\":99999999999999999999999}", A_LONG, LLONG_MAX, 0},
        {"{\"a\":-99999999999999999999999}", A_LONG, LLONG_MIN, 0},
        {"{\"a\":1e999}", A_FLOAT, 0, DBL_MAX},
        {"{\"a\":-1e999}", A_FLOAT, 0, -DBL_MAX},
        {"{\"a\":1e-999}", A_FLOAT, 0, 0.0},
        {"{\"a\":1\x01" "2}", A_LONG, 12, 0},
        // integers of up to 18 digits are summed directly, longer ones converted
        // with range checks: both sides of that line and of the 64-bit limits
        {"{\"a\":999999999999999999}", A_LONG, 999999999999999999LL, 0},
        {"{\"a\":-999999999999999999}", A_LONG, -999999999999999999LL, 0},
        {"{\"a\":1000000000000000000}", A_LONG, 1000000000000000000LL, 0},
        {"{\"a\":9223372036854775807}", A_LONG, LLONG_MAX, 0},
        {"{\"a\":9223372036854775808}", A_LONG, LLONG_MAX, 0},
        {"{\"a\":-9223372036854775808}", A_LONG, LLONG_MIN, 0},
        {"{\"a\":-9223372036854775809}", A_LONG, LLONG_MIN, 0},
        {"{\"a\":[0, -0, 7, -7, 1234567890]}", A_OBJ, 0, 0},
    };
    for (const NumberCase& c : cases) {
        ParseResult r;
        parseInto(r, c.text);
        ASSERT_EQ(r.err, 0) << c.text << ": " << r.error;
        t_atom a = valueOf(r.dict(), "a");
        EXPECT_EQ(a.a_type, c.type) << c.text;
        if (c.type == A_LONG) {
            EXPECT_EQ(a.a_w.w_long, c.l) << c.text;
        } else if (c.type == A_OBJ) {
            long ac = 0;
            t_atom* av = nullptr;
            ASSERT_EQ(dictionary_getatoms(r.dict(), gensym("a"), &ac, &av), 0) << c.text;
            const t_atom_long want[] = {0, 0, 7, -7, 1234567890};
            ASSERT_EQ(ac, 5) << c.text;
            for (long i = 0; i < ac; ++i) {
                EXPECT_EQ(av[i].a_type, A_LONG) << c.text;
                EXPECT_EQ(av[i].a_w.w_long, want[i]) << c.text;
            }
        } else {
            EXPECT_EQ(a.a_w.w_float, c.f) << c.text;
        }
    }
}

TEST(JsonReader, LiteralsProduceNoAtoms)
{
    ParseResult r;
    parseInto(r, "{\"arr\": [1, true, null, 2], \"t\": true, \"f\" : false}");
    ASSERT_EQ(r.err, 0) << r.error;
    long ac = 0;
    t_atom* av = nullptr;
    ASSERT_EQ(dictionary_getatoms(r.dict(), gensym("arr"), &ac, &av), 0);
    ASSERT_EQ(ac, 2);
    EXPECT_EQ(av[0].a_w.w_long, 1);
    EXPECT_EQ(av[1].a_w.w_long, 2);
    EXPECT_EQ(valueOf(r.dict(), "t").a_type, A_NOTHING);
    EXPECT_EQ(valueOf(r.dict(), "f").a_type, A_NOTHING);
    // and the nothing atom is written back as null
    EXPECT_NE(jsontest::writeDict(r.dict()).find("\"t\" : null"), std::string::npos);
}

TEST(JsonReader, StringValuesKnowTheKernelsAtomKinds)
{
    ParseResult r;
    parseInto(r, "[\";\", \"\\u003b\", \"$1\", \"$1x\", \"$12\", \",\", \"plain\"]");
    ASSERT_EQ(r.err, 0) << r.error;
    t_atomarray* a = r.array();
    ASSERT_EQ(a->ac, 7);
    EXPECT_EQ(a->av[0].a_type, A_SEMI);
    ASSERT_TRUE(atomisstring(&a->av[1]));
    EXPECT_STREQ(string_getptr(reinterpret_cast<t_string*>(a->av[1].a_w.w_obj)), ";");
    EXPECT_EQ(a->av[2].a_type, A_DOLLAR);
    EXPECT_EQ(a->av[2].a_w.w_long, 1);
    EXPECT_EQ(a->av[3].a_type, A_DOLLSYM);
    EXPECT_EQ(a->av[3].a_w.w_sym, gensym("1x"));
    ASSERT_TRUE(atomisstring(&a->av[4]));
    EXPECT_STREQ(string_getptr(reinterpret_cast<t_string*>(a->av[4].a_w.w_obj)), "$12");
    EXPECT_EQ(a->av[5].a_type, A_COMMA);
    EXPECT_TRUE(atomisstring(&a->av[6]));
}

TEST(JsonReader, KeysAreSymbolsAndRepeatedKeysKeepTheirFirstPlace)
{
    ParseResult r;
    parseInto(r, "{\"b\":1,\"a\":{\"x\":\"s\"},\"b\":\"later\"}");
    ASSERT_EQ(r.err, 0) << r.error;
    long n = 0;
    t_symbol** keys = nullptr;
    dictionary_getkeys_ordered(r.dict(), &n, &keys);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(keys[0], gensym("b"));
    EXPECT_EQ(keys[1], gensym("a"));
    dictionary_freekeys(r.dict(), n, keys);
    const char* text = nullptr;
    dictionary_getstring(r.dict(), gensym("b"), &text);
    EXPECT_STREQ(text, "later");
}

// Objects long enough to be looked up through their key index, with keys
// read again before and after it is made: each key keeps its first place and
// takes the last value (a replaced container is freed, which the sanitizer
// tree checks), with either loop; the dictionary then takes ordinary stores.
struct RepeatedKeyCase {
    const char* json;
    const char* order;   // the keys in their order, one letter each
    const char* values;  // each key's value after the read, in that order ('o': an object)
};

TEST(JsonReader, RepeatedKeysInLongObjects)
{
    const RepeatedKeyCase cases[] = {
        // repeated before the index is made (fewer than eight keys so far)
        {R"({"a":1,"b":2,"a":{"x":[1,2]},"c":3,"d":4,"e":5,"f":6,"g":7,"h":8,"i":9})", "abcdefghi", "o23456789"},
        // repeated once the index is in use, an object replaced by a number and back
        {R"({"a":1,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7,"h":{"y":1},"i":9,"h":8,"b":{"z":"s"},"a":"t"})",
         "abcdefghi", "to3456789"},
        // the same key over and over, the last one wins
        {R"({"k":1,"k":2,"k":3,"k":4,"k":5,"k":6,"k":7,"k":8,"k":9,"k":"last"})", "k", "l"},
        // sixteen keys, then the first again: repeated past the members an object holds until it closes
        {R"({"a":1,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7,"h":8,"i":9,"j":0,"k":1,"l":2,"m":3,"n":4,"o":5,"p":6,"a":7})",
         "abcdefghijklmnop", "7234567890123456"},
        // seventeen keys, then the sixteenth again (a string after a number)
        {R"({"a":1,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7,"h":8,"i":9,"j":0,"k":1,"l":2,"m":3,"n":4,"o":5,"p":6,"q":7,"p":"t"})",
         "abcdefghijklmnopq", "123456789012345t7"},
        // twenty keys, none repeated, an object among them
        {R"({"a":1,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7,"h":8,"i":9,"j":{"a":1,"a":2},"k":1,"l":2,"m":3,"n":4,"o":5,"p":6,"q":7,"r":8,"s":9,"t":0})",
         "abcdefghijklmnopqrst", "123456789o1234567890"},
        // an object holding a long object with a repeat, read as the value of a repeated key
        {R"({"p":0,"q":1,"r":2,"s":3,"t":4,"u":5,"v":6,"w":7,"p":{"a":1,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7,"h":8,"a":9}})",
         "pqrstuvw", "o1234567"},
    };
    for (bool direct : {true, false}) {
        const bool was = qor::jsonread::direct_loop_in_use();
        qor::jsonread::use_direct_loop(direct);
        for (const RepeatedKeyCase& c : cases) {
            SCOPED_TRACE(std::string(direct ? "direct: " : "machine: ") + c.json);
            ParseResult r;
            parseInto(r, c.json);
            ASSERT_EQ(r.err, 0) << r.error;
            t_dictionary* d = r.dict();
            ASSERT_NE(d, nullptr);
            long n = 0;
            t_symbol** keys = nullptr;
            ASSERT_EQ(dictionary_getkeys_ordered(d, &n, &keys), QOR_ERR_NONE);
            std::string order;
            for (long i = 0; i < n; ++i)
                order += keys[i]->s_name;
            dictionary_freekeys(d, n, keys);
            EXPECT_EQ(order, c.order);
            for (size_t i = 0; c.order[i]; ++i) {
                const char key[2] = {c.order[i], 0};
                const t_atom v = valueOf(d, key);
                const char want = c.values[i];
                if (want == 'o') {
                    EXPECT_TRUE(dictionary_entryisdictionary(d, gensym(key))) << key;
                } else if (want == 't' || want == 'l') {
                    ASSERT_EQ(v.a_type, A_SYM) << key;
                    EXPECT_STREQ(v.a_w.w_sym->s_name, want == 't' ? "t" : "last");
                } else {
                    ASSERT_EQ(v.a_type, A_LONG) << key;
                    EXPECT_EQ(v.a_w.w_long, want - '0') << key;
                }
            }
            // the read dictionary takes ordinary stores and still finds every key
            EXPECT_EQ(dictionary_appendlong(d, gensym("zz"), 42), QOR_ERR_NONE);
            EXPECT_EQ(dictionary_appendlong(d, gensym(std::string(1, c.order[0]).c_str()), 41), QOR_ERR_NONE);
            EXPECT_EQ(dictionary_getentrycount(d), static_cast<t_atom_long>(std::strlen(c.order)) + 1);
            t_atom_long got = 0;
            EXPECT_EQ(dictionary_getlong(d, gensym("zz"), &got), QOR_ERR_NONE);
            EXPECT_EQ(got, 42);
            EXPECT_EQ(dictionary_getlong(d, gensym(std::string(1, c.order[0]).c_str()), &got), QOR_ERR_NONE);
            EXPECT_EQ(got, 41);
        }
        qor::jsonread::use_direct_loop(was);
    }
}

struct EscapeCase {
    const char* json;
    const char* text;
};

TEST(JsonReader, EscapesAndUnicode)
{
    const EscapeCase cases[] = {
        {"[\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\"]", "a\"b\\c/d\b\f\n\r\t"},
        {"[\"\\u0041\\u00e9\\u20ac\"]", "A\xc3\xa9\xe2\x82\xac"},
        // a surrogate pair is one 4-byte sequence
        {"[\"\\ud83d\\ude00\"]", "\xf0\x9f\x98\x80"},
        {"[\"\\uD83D\\uDE00x\"]", "\xf0\x9f\x98\x80x"},
        // lone halves become U+FFFD
        {"[\"\\ud83dx\"]", "\xef\xbf\xbdx"},
        {"[\"\\ud83d\"]", "\xef\xbf\xbd"},
        {"[\"\\ude00\"]", "\xef\xbf\xbd"},
        {"[\"\\ud83d\\n\"]", "\xef\xbf\xbd\n"},
        {"[\"\\ud83d\\ud83d\\ude00\"]", "\xef\xbf\xbd\xf0\x9f\x98\x80"},
        // control bytes inside strings disappear; raw UTF-8 and invalid bytes are kept
        {"[\"a\x01" "b\"]", "ab"},
        {"[\"caf\xc3\xa9 \xe0\xa4\xa0\"]", "caf\xc3\xa9 \xe0\xa4\xa0"},
        {"[\"\xff\xfe\x80\"]", "\xff\xfe\x80"},
    };
    for (const EscapeCase& c : cases) {
        ParseResult r;
        parseInto(r, c.json);
        ASSERT_EQ(r.err, 0) << c.json << ": " << r.error;
        ASSERT_EQ(r.array()->ac, 1) << c.json;
        const char* got = jsontest::textOf(&r.array()->av[0]);
        ASSERT_NE(got, nullptr) << c.json;
        EXPECT_EQ(std::string(got), std::string(c.text)) << c.json;
    }
}

struct ErrorCase {
    const char* json;
    const char* message;
};

TEST(JsonReader, MalformedTextsFailWithStateLineAndColumn)
{
    const ErrorCase cases[] = {
        {"", "parsing object, possible missing initial '{' character: line=1, char=1, text='...'"},
        {"12", "parsing object, possible missing initial '{' character: line=1, char=2, text='...1'"},
        {"\"s\"", "parsing object, possible missing initial '{' character: line=1, char=2, text='...\"'"},
        {"\xef\xbb\xbf{}", "parsing object, possible missing initial '{' character: line=1, char=2, text='...\xef'"},
        {"[1}", "'}' character unexpected: line=1, char=4, text='...[1}'"},
        {"[\"a\"}", "',' or ']' character expected in array: line=1, char=6, text='...[\"a\"}'"},
        {"{\"a\":1]", "']' character unexpected: line=1, char=8, text='...{\"a\":1]'"},
        {"{\"a\":", "value expected for key 'a': line=1, char=6, text='...{\"a\":'"},
        {"{\"a\"", "':' character expected after key: line=1, char=5, text='...{\"a\"'"},
        {"{\"a\n\":1}", "parsing key, possible missing quote: line=2, char=1, text='...{\"a '"},
        {"{\"k\":\"a\nb\"}", "parsing string, possible missing quote: line=2, char=1, text='...{\"k\":\"a '"},
        {"{\"a\":1,}", "key expected, possible extra comma or missing '}': line=1, char=9, text='...{\"a\":1,}'"},
        {"[1,]", "value expected in array, possible extra comma or missing ']': line=1, char=5, text='...[1,]'"},
        {"{\"a\":1 2}", "',' or '}' character expected after value for key 'a': line=1, char=9, text='...{\"a\":1 2'"},
        {"{\"a\":1x}", "syntax error in value for key 'a': line=1, char=8, text='...{\"a\":1x'"},
        {"[1x]", "syntax error in array: line=1, char=4, text='...[1x'"},
        {"[tru]", "parsing boolean: line=1, char=6, text='...[tru]'"},
        {"[nul]", "parsing null: line=1, char=6, text='...[nul]'"},
        {"[-]", "syntax error in array: line=1, char=4, text='...[-]'"},
        {"[\"\\u12G4\"]", "parsing unicode escape: line=1, char=8, text='...[\"\\u12G'"},
        {"{}  x", "',' or ']' or '}' character expected: line=1, char=6, text='...{} x'"},
        {"{\r\n\t\"a\" : 1,\r\n\t\"b\" 2}", "':' character expected after key: line=3, char=7, text='...{ \"a\" : 1, \"b\" 2'"},
        {"[1", "parsing number: line=1, char=3, text='...[1'"},
        {"{\"a\":[1,2]", "',' or '}' character expected after value for key 'a': line=1, char=11, text='...{\"a\":[1,2]'"},
    };
    for (const ErrorCase& c : cases) {
        ParseResult r;
        parseInto(r, c.json);
        EXPECT_EQ(r.err, -1) << c.json;
        EXPECT_EQ(r.error, c.message) << c.json;
    }
}

// White space between tokens and digits inside numbers are read in runs: the
// line and column of a stop after such runs (tabs, "\r\n", lone "\r" and "\n",
// ignored control bytes, long numbers) are those of a byte-by-byte count.
TEST(JsonReader, StopsAfterRunsOfSpaceAndDigitsKeepTheirLineAndColumn)
{
    const ErrorCase cases[] = {
        {"{\n\t\t\"a\" :\t\t 1234567890123 x}", "',' or '}' character expected after value for key 'a': line=2, char=26, text='...{ \"a\" : 1234567890123 x'"},
        {"{\r\r\n\n\r\t \"a\" : [ 1.2345678e+123\t\t, 7 ] y}", "',' or '}' character expected after value for key 'a': line=5, char=34, text='...{ \"a\" : [ 1.2345678e+123 , 7 ] y'"},
        {"{\x01\x02 \x1f\n\t\"a\"\x05:\x06 12 , \"b\" : 3\n\n\n\t\t\t]", "',' or '}' character expected after value for key 'b': line=5, char=5, text='...{\x01\x02 \x1f \"a\"\x05:\x06 12 , \"b\" : 3 ]'"},
        {"[ 0.000000000000001 ,\n\n 123456789012345678901234567890 ,\t-00 ]", "syntax error in array: line=3, char=38, text='...[ 0.000000000000001 , 123456789012345678901234567890 , -00'"},
        {"{ \"a\" : -12.50e-0012x }", "syntax error in value for key 'a': line=1, char=22, text='...{ \"a\" : -12.50e-0012x'"},
        {"[\n\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t5 5]", "',' or ']' character expected in array: line=2, char=74, text='... 5 5'"},
    };
    for (const ErrorCase& c : cases) {
        ParseResult r;
        parseInto(r, c.json);
        EXPECT_EQ(r.err, -1) << c.json;
        EXPECT_EQ(r.error, c.message) << c.json;
    }
}

// The same runs in a text that reads: every value lands where it belongs.
TEST(JsonReader, ValuesAfterRunsOfSpaceAndDigits)
{
    ParseResult r;
    parseInto(r, "{\r\n\t\x01\"n\" :\t\t 1234567890123,\n\n\r\"f\"\x02:\x03-12.50e-0012 , \"a\" : [ 0 ,\t\t99999999999999999999 ,1.5e3,\n\"x\" ] }");
    ASSERT_EQ(r.err, 0) << r.error;
    EXPECT_EQ(valueOf(r.dict(), "n").a_type, A_LONG);
    EXPECT_EQ(valueOf(r.dict(), "n").a_w.w_long, 1234567890123LL);
    EXPECT_EQ(valueOf(r.dict(), "f").a_type, A_FLOAT);
    EXPECT_DOUBLE_EQ(valueOf(r.dict(), "f").a_w.w_float, -12.5e-12);
    long ac = 0;
    t_atom* av = nullptr;
    ASSERT_EQ(dictionary_getatoms(r.dict(), gensym("a"), &ac, &av), 0);
    ASSERT_EQ(ac, 4);
    EXPECT_EQ(av[0].a_w.w_long, 0);
    EXPECT_EQ(av[1].a_w.w_long, LLONG_MAX);
    EXPECT_DOUBLE_EQ(av[2].a_w.w_float, 1500.0);
    EXPECT_STREQ(jsontest::textOf(&av[3]), "x");
}

// A reader interns each key text once and remembers it across documents: keys
// are the symbols gensym gives for their text (up to an escaped NUL), however
// many keys share a remembered slot, and keys that are prefixes of one another
// stay apart.
TEST(JsonReader, KeysAreTheSymbolsOfTheirTextAcrossDocuments)
{
    t_jsonreader* reader = jsonreader_new();
    for (int round = 0; round < 2; ++round) {
        std::string text = "{";
        const int count = 3000;
        for (int i = 0; i < count; ++i)
            text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
        text += "\"ab\":1,\"abc\":2,\"a\":3,\"ab\\u0000zz\":4,\"\":5}";
        t_atom out{};
        ASSERT_EQ(jsonreader_parse_len(reader, text.data(), static_cast<t_atom_long>(text.size()), &out), 0);
        auto* d = reinterpret_cast<t_dictionary*>(out.a_w.w_obj);
        EXPECT_EQ(dictionary_getentrycount(d), count + 4);
        long n = 0;
        t_symbol** keys = nullptr;
        dictionary_getkeys_ordered(d, &n, &keys);
        ASSERT_EQ(n, count + 4);
        for (int i = 0; i < count; ++i) {
            ASSERT_EQ(keys[i], gensym(("k" + std::to_string(i)).c_str())) << i;
            EXPECT_EQ(valueOf(d, ("k" + std::to_string(i)).c_str()).a_w.w_long, i);
        }
        EXPECT_EQ(keys[count], gensym("ab"));
        EXPECT_EQ(keys[count + 1], gensym("abc"));
        EXPECT_EQ(keys[count + 2], gensym("a"));
        EXPECT_EQ(keys[count + 3], gensym(""));
        dictionary_freekeys(d, n, keys);
        // "ab\u0000zz" is the key "ab" again: its later value replaces the first
        EXPECT_EQ(valueOf(d, "ab").a_w.w_long, 4);
        EXPECT_EQ(valueOf(d, "abc").a_w.w_long, 2);
        object_free(d);
    }
    object_free(reader);
}

TEST(JsonReader, ErrorExcerptShowsAtMostSixtyFourBytesBeforeTheStop)
{
    std::string text = "{\"key\" : \"" + std::string(100, 'v') + "\" x}";
    ParseResult r;
    parseInto(r, text);
    ASSERT_EQ(r.err, -1);
    const std::string tail = r.error.substr(r.error.find("text='...") + 9);
    EXPECT_EQ(tail, std::string(62, 'v') + "\" x'");
}

TEST(JsonReader, EveryTruncationOfADocumentFailsCleanly)
{
    const std::string doc = qortest::PatcherJsonGenerator(7).make(3000);
    {
        ParseResult whole;
        parseInto(whole, doc);
        ASSERT_EQ(whole.err, 0) << whole.error;
    }
    size_t failures = 0;
    for (size_t len = 0; len < doc.size(); ++len) {
        std::string cut = doc.substr(0, len);
        t_jsonreader* reader = jsonreader_new();
        t_atom out{};
        // no terminator: the reader must stay within the length it was given
        std::vector<char> bytes(cut.begin(), cut.end());
        t_errorcode err = jsonreader_parse_len(reader, bytes.data(), static_cast<t_atom_long>(bytes.size()), &out);
        if (err == 0)
            object_free(out.a_w.w_obj);
        else
            ++failures;
        object_free(reader);
    }
    // only cuts after the final '}' (the trailing line end) may succeed
    EXPECT_EQ(failures, doc.size() - 1);
}

TEST(JsonReader, DeepNestingIsRefusedWithoutCrashing)
{
    for (size_t depth : {size_t(JSONREADER_MAX_DEPTH), size_t(JSONREADER_MAX_DEPTH + 1), size_t(200000)}) {
        std::string text = std::string(depth, '[') + std::string(depth, ']');
        ParseResult r;
        parseInto(r, text);
        if (depth <= JSONREADER_MAX_DEPTH) {
            EXPECT_EQ(r.err, 0) << depth;
        } else {
            EXPECT_EQ(r.err, -1) << depth;
            EXPECT_EQ(r.error.rfind("nesting deeper than 512 levels: line=1, char=", 0), 0u) << r.error;
        }
    }
    std::string objects;
    for (int i = 0; i < 100000; ++i)
        objects += "{\"a\":";
    ParseResult r;
    parseInto(r, objects);
    EXPECT_EQ(r.err, -1);
}

TEST(JsonReader, DictionariesItMakesAreReadOnly)
{
    ParseResult r;
    parseInto(r, "{\"a\":{\"b\":[{\"c\":1}]}}");
    ASSERT_EQ(r.err, 0);
    EXPECT_NE(r.dict()->d_linklist->l_readonly, 0);
    EXPECT_NE(r.dict()->d_hashtab->readonly, 0);
    long ac = 0;
    t_atom* av = nullptr;
    ASSERT_EQ(dictionary_get_ex(r.dict(), gensym("a::b[0]"), &ac, &av, nullptr), 0);
    ASSERT_EQ(ac, 1);
    ASSERT_TRUE(atomisdictionary(av));
    EXPECT_NE(reinterpret_cast<t_dictionary*>(av->a_w.w_obj)->d_linklist->l_readonly, 0);
}

TEST(JsonReader, AReaderServesManyDocuments)
{
    t_jsonreader* reader = jsonreader_new();
    for (int i = 0; i < 50; ++i) {
        t_atom out{};
        const char* bad = "{\"a\":[1,2,{\"b\":\"x\"";
        EXPECT_EQ(jsonreader_parse(reader, bad, &out), -1);
        const char* good = "{\"a\":[1,2,{\"b\":\"x\"}]}";
        ASSERT_EQ(jsonreader_parse(reader, good, &out), 0);
        object_free(out.a_w.w_obj);
    }
    object_free(reader);
}

// Both frees end a reader, the documented one included: the reader itself
// goes (its registration goes with it), whether or not a parse left a stack.
TEST(JsonReader, EitherFreeEndsTheReaderOnce)
{
    struct Case {
        const char* name;
        const char* text;   // null: never parsed
        bool publicFree;
    };
    const Case cases[] = {
        {"jsonreader_free, unused", nullptr, true},
        {"jsonreader_free, after a failed parse", "{\"a\":[1,{\"b\":", true},
        {"jsonreader_free, after a good parse", "{\"a\":[1,2]}", true},
        {"object_free, after a failed parse", "{\"a\":[1,{\"b\":", false},
    };
    for (const Case& c : cases) {
        t_jsonreader* reader = jsonreader_new();
        ASSERT_NE(reader, nullptr);
        t_symbol* name = gensym((std::string("jsonreader-free-") + c.name).c_str());
        ASSERT_EQ(object_register(gensym("nobox"), name, reader), reader);
        if (c.text) {
            t_atom out{};
            if (jsonreader_parse(reader, c.text, &out) == 0)
                object_free(out.a_w.w_obj);
        }
        if (c.publicFree)
            jsonreader_free(reader);
        else
            object_free(reader);
        EXPECT_EQ(object_findregistered(gensym("nobox"), name), nullptr) << c.name;
    }
    jsonreader_free(nullptr);
}

TEST(JsonReader, SkipObjectAndArray)
{
    const char* text = "{\"a\":\"}\",\"b\":{\"c\":[]}} rest";
    EXPECT_STREQ(json_skipobject(text), " rest");
    EXPECT_STREQ(json_skiparray("[1,[2],\"]\"]x"), "x");
    EXPECT_EQ(json_skipobject("[1]"), nullptr);
    EXPECT_EQ(json_skipobject("{\"a\":1"), nullptr);
    EXPECT_EQ(json_skiparray(nullptr), nullptr);
}

TEST(JsonReader, FromJsonGivesOnlyDictionaries)
{
    t_dictionary* d = dictionary_fromjson("{\"a\":1}");
    ASSERT_NE(d, nullptr);
    object_free(d);
    EXPECT_EQ(dictionary_fromjson("[1]"), nullptr);
    EXPECT_EQ(dictionary_fromjson("{"), nullptr);
}

// Loading text into a dictionary succeeds only for an object: valid text of
// any other kind is refused as unreadable text is, and either way the
// dictionary keeps its entries.
TEST(JsonReader, LoadingIntoADictionaryRefusesWhatIsNotAnObject)
{
    const struct {
        const char* text;
        bool loads;
    } cases[] = {
        {"{\"a\": 1}", true}, {"{}", true},     {"[1, 2]", false},   {"[]", false},      {"5", false},
        {"-2.5", false},       {"\"text\"", false}, {"true", false}, {"null", false},    {"", false},
        {"{", false},          {"{\"a\": }", false}, {"[1, 2", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        t_dictionary* d = dictionary_new();
        dictionary_appendlong(d, gensym("old"), 7);
        const t_errorcode err = dictionary_deserializeblob(d, static_cast<long>(std::strlen(c.text)), c.text);
        t_atom_long v = 0;
        if (c.loads) {
            EXPECT_EQ(err, QOR_ERR_NONE);
            EXPECT_FALSE(dictionary_hasentry(d, gensym("old")));
        } else {
            EXPECT_EQ(err, QOR_ERR_GENERIC);
            EXPECT_EQ(dictionary_getentrycount(d), 1);
            EXPECT_EQ(dictionary_getlong(d, gensym("old"), &v), QOR_ERR_NONE);
            EXPECT_EQ(v, 7);
        }
        object_free(d);
    }
}

TEST(JsonReader, AMegabytePatcherReadsAndWritesBackUnchanged)
{
    const std::string doc = qortest::PatcherJsonGenerator(42).make(1 << 20);
    ASSERT_GE(doc.size(), size_t(1) << 20);
    ParseResult r;
    parseInto(r, doc);
    ASSERT_EQ(r.err, 0) << r.error;
    ASSERT_NE(r.dict(), nullptr);
    const std::string again = jsontest::writeDict(r.dict());
    ASSERT_EQ(again.size(), doc.size());
    EXPECT_TRUE(again == doc);
}

// Several threads reading one parsed document (and converting its strings to
// symbols on the way) never free a string twice.
TEST(JsonReader, ConcurrentReadersOfOneDocument)
{
    ParseResult r;
    std::string text = "{\"list\":[";
    for (int i = 0; i < 2000; ++i)
        text += std::string(i ? "," : "") + "\"s" + std::to_string(i % 50) + "\"";
    text += "],\"one\":\"single\",\"sub\":{\"deep\":[\"x\",\"y\"]}}";
    parseInto(r, text);
    ASSERT_EQ(r.err, 0);
    t_dictionary* d = r.dict();
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([d, &bad, t] {
            for (int round = 0; round < 3; ++round) {
                long ac = 0;
                t_atom* av = nullptr;
                if (dictionary_getatoms(d, gensym("list"), &ac, &av) != 0 || ac != 2000)
                    ++bad;
                for (long i = 0; i < ac; ++i)
                    if (atom_getsym(&av[i]) == gensym(""))
                        ++bad;
                t_symbol* s = nullptr;
                if (dictionary_getsym(d, gensym("one"), &s) != 0 || s != gensym("single"))
                    ++bad;
                const char* txt = nullptr;
                dictionary_getstring(d, gensym("one"), &txt);
                long n = 0;
                t_atom* deep = nullptr;
                if (dictionary_get_ex(d, gensym(t % 2 ? "sub::deep[1]" : "sub::deep"), &n, &deep, nullptr) != 0)
                    ++bad;
                if (t == 0)
                    jsontest::writeDict(d);
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(dictionary_entryisstring(d, gensym("one")), 0);
}

}  // namespace

// ---------------------------------------------------------------------------
// The direct loop must give exactly what the byte-by-byte state machine gives:
// the same error result and message (line, column, excerpt), the same atom
// kinds, float bits, key symbols, entry order and array items.

namespace loops {

struct Outcome {
    t_errorcode err = 0;
    std::string message;
    t_atom result{};
};

// Members read as symbols, as the patcher loader names them.
const qor::jsonread::SymbolValue* patcherMembers()
{
    static const qor::jsonread::SymbolValue members[] = {
        {gensym("box"), gensym("qorclass")},
        {gensym("patchline"), gensym("source")},
        {gensym("patchline"), gensym("destination")},
    };
    return members;
}

Outcome readWith(bool direct, const std::string& text, bool symbol_members = false)
{
    const bool was = qor::jsonread::direct_loop_in_use();
    qor::jsonread::use_direct_loop(direct);
    Outcome o;
    t_jsonreader* reader = jsonreader_new();
    if (symbol_members)
        qor::jsonread::read_as_symbols(reader, patcherMembers(), 3);
    std::vector<char> bytes(text.begin(), text.end());   // no terminator past the length
    o.err = jsonreader_parse_len(reader, bytes.data(), static_cast<t_atom_long>(bytes.size()), &o.result);
    char message[512] = {};
    jsonreader_errorstring(reader, bytes.data(), message);
    o.message = message;
    object_free(reader);
    qor::jsonread::use_direct_loop(was);
    return o;
}

// Reads the text with both loops; an empty string when they agree.
std::string disagreement(const std::string& text, bool symbol_members = false)
{
    Outcome machine = readWith(false, text, symbol_members);
    Outcome direct = readWith(true, text, symbol_members);
    std::string why;
    if (machine.err != direct.err)
        why = "results differ";
    else if (machine.message != direct.message)
        why = "messages differ: '" + machine.message + "' vs '" + direct.message + "'";
    else if (machine.err == 0 && !jsontest::atomsEqual(&machine.result, &direct.result, true))
        why = "values differ";
    for (Outcome* o : {&machine, &direct})
        if (o->err == 0 && o->result.a_type == A_OBJ)
            object_free(o->result.a_w.w_obj);
    return why;
}

std::string shown(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x20 || c >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace loops

TEST(JsonReaderLoops, DirectLoopMatchesStateMachineOnEdgeCases)
{
    ASSERT_TRUE(qor::jsonread::direct_loop_in_use());
    const std::string cases[] = {
        "{}", "[]", " \t\r\n{ } \n", "{}\0trailing", "{} x", "{},", "{}}", "[1,]", "[,1]", "[1 2]", "{\"a\":}",
        "{\"a\" 1}", "{\"a\":1,}", "{,\"a\":1}", "{\"a\":1 \"b\":2}", "{'a':1}", "{a:1}", "\"top\"", "12", "",
        "   ", "{\"a\":[1,2,[3,[4,[]]]],\"b\":{\"c\":{\"d\":{}}}}", "[true,false,null,1]", "{\"t\":true,\"n\":null}",
        "[tru]", "[nulll]", "[truex]", "[True]", "{\"a\":falsey}",
        // numbers: integers, clamping, floats and the forms only the loop's grammar allows
        "[0,-0,7,-7,123456789012345678,-123456789012345678,1234567890123456789,99999999999999999999,"
        "-99999999999999999999,9223372036854775807,-9223372036854775808,9223372036854775808]",
        "[0.0,-0.0,1.5,-1.5,0.1,0.3,1e5,1E5,1e+5,1e-5,-1.25e-300,2.5e308,-2.5e308,1e-400,4.9e-324,"
        "2.2250738585072014e-308,1.7976931348623157e308,1.7976931348623159e308,0.30000000000000004,"
        "3.141592653589793238462643383279502884197,123456789012345678901234567890.5,9007199254740993.0,"
        "1.,1.e5,0.e1,-0.,1.0000000000000002,0.1e1,100e-2]",
        "[0e1]", "[01]", "[-]", "[-a]", "[1e]", "[1e+]", "[1.5.2]", "[.5]", "[+1]", "[1ee5]", "[--1]", "[0x10]",
        "[1,-]", "{\"n\":-0}", "{\"n\":1e}",
        // strings: atom kinds, escapes, surrogates, escaped NUL
        "[\";\",\",\",\"$1\",\"$9\",\"$1x\",\"$10\",\"$12\",\"$\",\"$0\",\"\\u003b\",\"a;\"]",
        "{\"k\\\"ey\":\"v\\\\al\\/ue\\b\\f\\n\\r\\t\"}", "[\"\\u00e9\\u4E2D\\uD834\\uDD1E\"]", "[\"\\uD834x\"]",
        "[\"\\uD834\\u0041\"]", "[\"\\uDD1E\"]", "[\"\\uD834\"]", "[\"a\\u0000b\"]", "{\"a\\u0000b\":1}",
        "[\"\\x\"]", "[\"\\u12\"]", "[\"\\u12G4\"]", "[\"\\", "[\"abc", "{\"abc", "{\"a\":\"b",
        "[\"tab\there\"]", "[\"line\nbreak\"]", "[\"ctl\x01gone\"]", "[\"\xC3\xA0 \xE2\xA0\x80 \xF0\x9F\xA0\x81\"]",
        "[\"lone\xA0nbsp\"]", "{\"\":\"\"}", "{\"a\":1,\"a\":2}", "[\"\\u00A0\"]",
        // ignored control bytes and 0xA0 between and inside tokens
        "[1\x01" "2]", "[t\x01rue]", "{\x02\"a\"\x03:\x04" "1\x05}", "[1,\x01 2]", "[1\xA0]", "{\xA0\"a\":1}",
        "[-\x01" "1]", "[1.\x01" "5]", "{\"a\":1}\xA0", "{\"a\":1}\x01",
        // NUL bytes
        std::string("{\"a\":1}\0", 8), std::string("{\"a\":\0}", 7), std::string("[\"a\0b\"]", 7),
        std::string("[1\0]", 4),
    };
    for (const std::string& text : cases)
        EXPECT_EQ(loops::disagreement(text), "") << loops::shown(text);
}

TEST(JsonReaderLoops, DirectLoopMatchesStateMachineAfterEveryByteChange)
{
    // every byte of a small document replaced by, or preceded by, each byte
    // that matters to either loop
    const std::string doc = "{\"a\":[1,-2.5e3,\"s\\u00e9\"],\"b\":{\"c\":true,\"d\":null},\"e\":\"$1\",\"f\":0.5}";
    const char bytes[] = {'\0', '\x01', '\t', '\n', ' ', '"', '\\', ',', ':', '{', '}', '[', ']', '-', '+',
                          '.',  '0',    '1',  'e',  'E', 't', 'u',  'n', 'A', '\xA0', '\xC3'};
    size_t checked = 0;
    for (size_t i = 0; i <= doc.size(); ++i) {
        for (char b : bytes) {
            std::string inserted = doc;
            inserted.insert(inserted.begin() + static_cast<long>(i), b);
            EXPECT_EQ(loops::disagreement(inserted), "") << loops::shown(inserted);
            if (i < doc.size()) {
                std::string replaced = doc;
                replaced[i] = b;
                EXPECT_EQ(loops::disagreement(replaced), "") << loops::shown(replaced);
            }
            ++checked;
        }
    }
    EXPECT_GT(checked, doc.size() * 20);
}

TEST(JsonReaderLoops, DirectLoopMatchesStateMachineOnDocumentsAndCorpus)
{
    // with and without the patcher's members read as symbols
    for (size_t size : {size_t(2000), size_t(40000)})
        for (bool symbol_members : {false, true})
            EXPECT_EQ(loops::disagreement(qortest::PatcherJsonGenerator(size).make(size), symbol_members), "")
                << size;
    // the fuzz corpus of the reader, next to the sources
    std::string here = __FILE__;
    for (int up = 0; up < 5; ++up)
        here = here.substr(0, here.find_last_of('/'));
    const std::filesystem::path corpus = here + "/fuzz/corpus/json";
    ASSERT_TRUE(std::filesystem::is_directory(corpus)) << corpus;
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(loops::disagreement(text), "") << entry.path();
        EXPECT_EQ(loops::disagreement(text, true), "") << entry.path() << " (members read as symbols)";
        ++files;
    }
    EXPECT_GT(files, 100);
}

TEST(JsonReaderLoops, DirectLoopNumbersMatchFullConversion)
{
    // the direct loop adds digits up itself where it can; the state machine
    // converts every number from its text: the bits must agree
    std::string text = "[";
    uint64_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return seed >> 11;
    };
    const char* formats[] = {"%.17g", "%.3f", "%.1f", "%.6e", "%.15g", "%.16e", "%.0f", "%.20f", "%g"};
    char buf[512];
    for (int i = 0; i < 20000; ++i) {
        const uint64_t r = next();
        double v;
        switch (i % 4) {
        case 0: v = static_cast<double>(r % 100000) / 4.0; break;   // patch coordinates
        case 1: v = static_cast<double>(r) * std::pow(10.0, static_cast<double>(static_cast<int>(next() % 60) - 30)); break;
        case 2: v = static_cast<double>(r >> (next() % 53)) / std::pow(10.0, static_cast<double>(next() % 25)); break;
        default: {   // any bits of a finite double
            uint64_t bits = next() ^ (next() << 40);
            std::memcpy(&v, &bits, sizeof v);
            if (!std::isfinite(v))
                v = 1.5;
        }
        }
        if (r & 1)
            v = -v;
        std::snprintf(buf, sizeof buf, formats[i % 9], v);
        if (i)
            text += ',';
        text += buf;
    }
    // digit counts and powers at the edges of what is added up directly
    for (const char* edge : {"9007199254740992.0", "9007199254740993.0", "9007199254740991e22", "9007199254740992e-22",
                             "1e22", "1e23", "1e-22", "1e-23", "0.1e-21", "1234567890123456789.0", "12345678901234567890.0",
                             "0.0000000000000000000000000001", "123456789012345678", "-123456789012345678",
                             "1234567890123456789", "1e99999", "1e-99999", "1e00005", "1e000005", "-0.0", "0.0e0",
                             "5e-324", "2e-324", "1.7976931348623157e308", "1.8e308", "4503599627370497.5"}) {
        text += ',';
        text += edge;
    }
    text += "]";
    EXPECT_EQ(loops::disagreement(text), "");
}

// ---------------------------------------------------------------------------
// Members whose string values the caller reads only as symbols: read as the
// symbols reading them from the dictionary would give, in either loop, and
// only where the member and the object holding it are the ones named.

namespace symbolvalues {

// The value at a path of keys and array positions ("boxes.0.box.qorclass"),
// described without reading a string as a symbol: "str X", "sym X", "long N",
// "semi", "dollar N", "dict", "[a, b]" for an array's items.
std::string described(const t_atom* a)
{
    if (atomisstring(const_cast<t_atom*>(a)))
        return std::string("str ") + string_getptr(reinterpret_cast<t_string*>(a->a_w.w_obj));
    switch (a->a_type) {
    case A_SYM: return std::string("sym ") + a->a_w.w_sym->s_name;
    case A_LONG: return "long " + std::to_string(a->a_w.w_long);
    case A_SEMI: return "semi";
    case A_DOLLAR: return "dollar " + std::to_string(a->a_w.w_long);
    case A_OBJ:
        if (atomisdictionary(const_cast<t_atom*>(a)))
            return "dict";
        if (atomisatomarray(const_cast<t_atom*>(a))) {
            auto* aa = reinterpret_cast<t_atomarray*>(a->a_w.w_obj);
            std::string out = "[";
            for (long i = 0; i < aa->ac; ++i)
                out += (i ? ", " : "") + described(&aa->av[i]);
            return out + "]";
        }
        return "object";
    default: return "type " + std::to_string(a->a_type);
    }
}

std::string valueAt(t_atom root, const std::string& path)
{
    t_atom at = root;
    size_t from = 0;
    while (from <= path.size()) {
        const size_t dot = path.find('.', from);
        const std::string part = path.substr(from, dot == std::string::npos ? std::string::npos : dot - from);
        if (atomisdictionary(&at)) {
            auto* d = reinterpret_cast<t_dictionary*>(at.a_w.w_obj);
            t_dictionary_entry* e = dictionary_findentry(d, gensym(part.c_str()));
            if (!e)
                return "missing " + part;
            at = e->de_value;
        } else if (atomisatomarray(&at)) {
            auto* aa = reinterpret_cast<t_atomarray*>(at.a_w.w_obj);
            const long i = std::stol(part);
            if (i >= aa->ac)
                return "missing " + part;
            at = aa->av[i];
        } else {
            return "no container at " + part;
        }
        if (dot == std::string::npos)
            break;
        from = dot + 1;
    }
    return described(&at);
}

struct Case {
    const char* text;
    const char* path;
    const char* named;   // read with the members named
    const char* plain;   // read without
};

}  // namespace symbolvalues

TEST(JsonReaderSymbolValues, NamedMembersReadAsSymbolsInBothLoops)
{
    const qor::jsonread::SymbolValue members[] = {
        {gensym("box"), gensym("qorclass")},
        {gensym("patchline"), gensym("source")},
    };
    const symbolvalues::Case cases[] = {
        {R"({"box":{"qorclass":"newobj","text":"t 1"}})", "box.qorclass", "sym newobj", "str newobj"},
        {R"({"box":{"qorclass":"newobj","text":"t 1"}})", "box.text", "str t 1", "str t 1"},
        {R"({"boxes":[{"box":{"id":"obj-1","qorclass":"toggle"}}]})", "boxes.0.box.qorclass", "sym toggle",
         "str toggle"},
        {R"({"boxes":[{"box":{"id":"obj-1","qorclass":"toggle"}}]})", "boxes.0.box.id", "str obj-1", "str obj-1"},
        // the key alone, or under another member, or in an array item, is not the member named
        {R"({"qorclass":"newobj"})", "qorclass", "str newobj", "str newobj"},
        {R"({"other":{"qorclass":"newobj"}})", "other.qorclass", "str newobj", "str newobj"},
        {R"({"box":[{"qorclass":"newobj"}]})", "box.0.qorclass", "str newobj", "str newobj"},
        {R"({"box":{"inner":{"qorclass":"newobj"}}})", "box.inner.qorclass", "str newobj", "str newobj"},
        {R"({"patchline":{"destination":["obj-2",0]}})", "patchline.destination", "[str obj-2, long 0]",
         "[str obj-2, long 0]"},
        // an array's own string items; one nested deeper keeps its strings
        {R"({"patchline":{"source":["obj-1",0,"x",["in"]]}})", "patchline.source",
         "[sym obj-1, long 0, sym x, [str in]]", "[str obj-1, long 0, str x, [str in]]"},
        {R"({"patchline":{"source":{"x":"y"}}})", "patchline.source.x", "str y", "str y"},
        // the kernel's own atom texts as always; an escaped text as its symbol
        {R"({"box":{"qorclass":";"}})", "box.qorclass", "semi", "semi"},
        {R"({"box":{"qorclass":"$1"}})", "box.qorclass", "dollar 1", "dollar 1"},
        {R"({"box":{"qorclass":"$12"}})", "box.qorclass", "sym $12", "str $12"},
        {R"({"box":{"qorclass":"new\u006fbj"}})", "box.qorclass", "sym newobj", "str newobj"},
        {R"({"box":{"qorclass":""}})", "box.qorclass", "sym ", "str "},
        {R"({"box":{"qorclass":7}})", "box.qorclass", "long 7", "long 7"},
    };
    for (bool direct : {true, false}) {
        const bool was = qor::jsonread::direct_loop_in_use();
        qor::jsonread::use_direct_loop(direct);
        t_jsonreader* reader = jsonreader_new();
        for (int pass = 0; pass < 2; ++pass) {
            // without the members named first, then with them
            qor::jsonread::read_as_symbols(reader, pass ? members : nullptr, pass ? std::size(members) : 0);
            for (const symbolvalues::Case& k : cases) {
                SCOPED_TRACE(std::string(direct ? "direct: " : "state machine: ") + k.text);
                t_atom out{};
                ASSERT_EQ(jsonreader_parse(reader, k.text, &out), QOR_ERR_NONE);
                EXPECT_EQ(symbolvalues::valueAt(out, k.path), pass ? k.named : k.plain) << k.path;
                object_free(out.a_w.w_obj);
            }
        }
        object_free(reader);
        qor::jsonread::use_direct_loop(was);
    }
}

// A document whose values repeat and are unique: each named value is the
// symbol of its text whether the reader's table of texts knows it already or
// not, and a run of unique values leaves the keys read as before.
TEST(JsonReaderSymbolValues, RepeatedAndUniqueValuesAcrossALongDocument)
{
    const qor::jsonread::SymbolValue members[] = {{gensym("box"), gensym("qorclass")}};
    std::string text = "{\"boxes\":[";
    const int boxes = 3000;
    for (int i = 0; i < boxes; ++i)
        text += std::string(i ? "," : "") + "{\"box\":{\"qorclass\":\"" +
                (i % 3 ? "crt_sv_" + std::to_string(i) : std::string("newobj")) + "\",\"text\":\"v\"}}";
    text += "]}";
    t_jsonreader* reader = jsonreader_new();
    qor::jsonread::read_as_symbols(reader, members, 1);
    for (int round = 0; round < 2; ++round) {
        t_atom out{};
        ASSERT_EQ(jsonreader_parse(reader, text.c_str(), &out), QOR_ERR_NONE);
        for (int i = 0; i < boxes; ++i) {
            const std::string at = "boxes." + std::to_string(i) + ".box.";
            ASSERT_EQ(symbolvalues::valueAt(out, at + "qorclass"),
                      "sym " + (i % 3 ? "crt_sv_" + std::to_string(i) : std::string("newobj")))
                << i;
            ASSERT_EQ(symbolvalues::valueAt(out, at + "text"), "str v") << i;
        }
        object_free(out.a_w.w_obj);
    }
    object_free(reader);
}
