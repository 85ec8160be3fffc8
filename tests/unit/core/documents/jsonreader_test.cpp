// JSON reader: values and atom kinds, error texts with line and column,
// Unicode escapes, numbers out of range, hostile input (truncation, nesting,
// invalid bytes), and a 1 MB patcher document read and written back unchanged.
#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <climits>
#include <thread>
#include <vector>

#include "console_capture.h"
#include "json_test_support.h"
#include "patcher_json_gen.h"
#include "qor/qor.h"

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
