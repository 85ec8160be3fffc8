// JSON writer: the stored-file layout, number and symbol forms, the atom rules
// and their results, and that what it writes reads back as the same values.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <limits>
#include <string>
#include <vector>

#include "console_capture.h"
#include "json_test_support.h"
#include "qor/qor.h"

namespace {

using jsontest::writeAtom;
using jsontest::writeDict;

TEST(JsonWriter, ReproducesTheStoredLayoutExactly)
{
    t_dictionary* d = dictionary_new();
    dictionary_appendlong(d, gensym("a"), 1);
    t_dictionary* b = dictionary_new();
    t_atom c[3];
    atom_setlong(&c[0], 1);
    atom_setfloat(&c[1], 2.5);
    atom_setsym(&c[2], gensym("x"));
    dictionary_appendatoms(b, gensym("c"), 3, c);
    dictionary_appenddictionary(d, gensym("b"), reinterpret_cast<t_object*>(b));
    dictionary_appenddictionary(d, gensym("d"), reinterpret_cast<t_object*>(dictionary_new()));

    EXPECT_EQ(writeDict(d),
              "{\n"
              "\t\"a\" : 1,\n"
              "\t\"b\" : \t{\n"
              "\t\t\"c\" : [ 1, 2.5, \"x\" ]\n"
              "\t}\n"
              ",\n"
              "\t\"d\" : \t{\n"
              "\n"
              "\t}\n"
              "\n"
              "}\n");

    // reading what it wrote gives an equal dictionary
    jsontest::ParseResult back;
    jsontest::parseInto(back, writeDict(d));
    ASSERT_EQ(back.err, 0) << back.error;
    ASSERT_NE(back.dict(), nullptr);
    EXPECT_TRUE(jsontest::dictsEqual(d, back.dict()));
    object_free(d);
}

// Bytes from 0x80 up (UTF-8 text, and bytes that are no UTF-8 at all) are
// written in keys and strings as they are, never escaped, and read back as the
// same text: the character tables are read at the byte's own row, never
// before the table.
TEST(JsonWriter, BytesFromHexEightyUpPassThroughKeysAndStrings)
{
    std::string every;   // 0x80 to 0xFF, without a lone 0xA0 (white space between tokens)
    for (int b = 0x80; b <= 0xFF; ++b)
        if (b != 0xA0)
            every += static_cast<char>(b);
    const std::string texts[] = {
        "caf\xc3\xa9",          "\xe2\x82\xac 5",          "\xf0\x9f\x98\x80",  "no\xc2\xa0" "break",
        "\x80\xbf\xfe\xff",      "\xa2\xdc \"\xdc\\\xa2\"", every,
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(::testing::PrintToString(text));
        t_symbol* key = gensym(text.c_str());
        t_dictionary* d = dictionary_new();
        dictionary_appendstring(d, key, text.c_str());
        std::string escaped;   // only the quote and the backslash in it are escaped
        for (char c : text) {
            if (c == '"' || c == '\\')
                escaped += '\\';
            escaped += c;
        }
        EXPECT_EQ(writeDict(d), "{\n\t\"" + escaped + "\" : \"" + escaped + "\"\n}\n");

        jsontest::ParseResult back;
        jsontest::parseInto(back, writeDict(d));
        ASSERT_EQ(back.err, 0) << back.error;
        ASSERT_NE(back.dict(), nullptr);
        t_atom a{};
        ASSERT_EQ(dictionary_getatom(back.dict(), key, &a), QOR_ERR_NONE);
        ASSERT_NE(jsontest::textOf(&a), nullptr);
        EXPECT_EQ(std::string(jsontest::textOf(&a)), text);
        EXPECT_EQ(dictionary_getentrycount(back.dict()), 1);
        object_free(d);
    }
}

// Indentation is written a word of tabs at a time and an entry's separator,
// indentation, key and " : " in one step: at every depth (both sides of
// multiples of eight) the text is the one written tab by tab, escaped keys
// included, and it reads back as the same dictionaries.
TEST(JsonWriter, DeepNestingAndEscapedKeysKeepTheLayout)
{
    constexpr int kDepth = 41;   // past the 32 tabs always written
    const char* keys[] = {"plain", "q\"uote", "back\\slash", "tab\tnl\n", "ctl\x01", ""};
    t_dictionary* root = dictionary_new();
    t_dictionary* d = root;
    for (int level = 0; level < kDepth; ++level) {
        for (const char* k : keys)
            dictionary_appendlong(d, gensym(k), level);
        t_dictionary* inner = dictionary_new();
        dictionary_appenddictionary(d, gensym("next"), reinterpret_cast<t_object*>(inner));
        d = inner;
    }
    const char* escaped[] = {"plain", "q\\\"uote", "back\\\\slash", "tab\\tnl\\n", "ctl\\u0001", ""};
    std::string expected;
    auto tabs = [](int n) { return std::string(static_cast<size_t>(n), '\t'); };
    std::string closing;
    for (int level = 0; level <= kDepth; ++level) {
        expected += "{\n";   // after the indentation the entry's value starts with
        if (level == kDepth) {
            expected += "\n";
            break;
        }
        for (const char* k : escaped)
            expected += tabs(level + 1) + "\"" + k + "\" : " + std::to_string(level) + ",\n";
        expected += tabs(level + 1) + "\"next\" : " + tabs(level + 1);
    }
    for (int level = kDepth; level >= 0; --level) {
        expected += tabs(level) + "}\n";
        if (level)
            expected += "\n";
    }
    const std::string got = writeDict(root);
    EXPECT_EQ(got, expected);

    jsontest::ParseResult back;
    jsontest::parseInto(back, got);
    ASSERT_EQ(back.err, 0) << back.error;
    ASSERT_NE(back.dict(), nullptr);
    EXPECT_TRUE(jsontest::dictsEqual(root, back.dict()));
    object_free(root);
}

// The escaped form of text as the stored files have it, byte by byte.
std::string escapedByHand(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\f': out += "\\f"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

// Texts are copied several bytes at a time while no byte needs escaping: a
// byte that does is found at every position of texts of every length around
// the block size, next to bytes that differ from it only in the top bit
// (UTF-8 continuation bytes) or sit just beside it in value.
TEST(JsonWriter, EscapesAreFoundAtEveryPositionOfAText)
{
    const unsigned char special[] = {0x01, 0x1f, '"', '\\', '\n', 0x7f, 0x20, 0x21, 0x5b, 0x5d};
    const unsigned char filler[] = {'a', 0xa2, 0xdc, 0x9f, 0xc3, 0x80, 0xff, '~'};
    int checked = 0;
    for (size_t len = 1; len <= 27; ++len)
        for (size_t at = 0; at < len; ++at)
            for (unsigned char sp : special)
                for (unsigned char fill : filler) {
                    std::string text(len, static_cast<char>(fill));
                    text[at] = static_cast<char>(sp);
                    t_string* str = string_new(text.c_str());
                    t_atom a;
                    atom_setobj(&a, str);
                    ASSERT_EQ(writeAtom(&a), escapedByHand(text)) << "length " << len << " at " << at;
                    object_free(str);
                    ++checked;
                }
    EXPECT_GT(checked, 20000);
}

// Each key's written text is kept by its symbol and reused: keys met again
// and again, keys that collide in the table (more than it has slots), keys
// needing escapes and keys too long to keep all come out as written the
// first time.
TEST(JsonWriter, RecurringKeysAreWrittenTheSameEachTime)
{
    std::vector<std::string> keys = {"", "id", "q\"uote", "tab\tkey", "ctl\x02\x03",
                                     std::string(53, 'k'), std::string(54, 'l'), std::string(80, 'm'),
                                     std::string(20, '"')};
    for (int i = 0; i < 300; ++i)
        keys.push_back("key" + std::to_string(i));
    t_dictionary* root = dictionary_new();
    std::string expected = "{\n";
    for (int round = 0; round < 3; ++round) {
        t_dictionary* d = dictionary_new();
        std::string inner = "\t{\n";
        for (size_t i = 0; i < keys.size(); ++i) {
            dictionary_appendlong(d, gensym(keys[i].c_str()), static_cast<t_atom_long>(i));
            inner += "\t\t" + escapedByHand(keys[i]) + " : " + std::to_string(i) + (i + 1 < keys.size() ? ",\n" : "\n");
        }
        inner += "\t}\n";
        const std::string name = "r" + std::to_string(round);
        dictionary_appenddictionary(root, gensym(name.c_str()), reinterpret_cast<t_object*>(d));
        if (round)
            expected += ",\n";
        expected += "\t\"" + name + "\" : " + inner;
    }
    expected += "\n}\n";
    EXPECT_EQ(writeDict(root), expected);
    object_free(root);
}

TEST(JsonWriter, EmptyDictionaryAtTopLevelIsThreeLines)
{
    t_dictionary* d = dictionary_new();
    EXPECT_EQ(writeDict(d), "{\n\n}\n");
    object_free(d);
}

TEST(JsonWriter, DictionariesInsideArraysAndEmptyArrays)
{
    t_dictionary* d = dictionary_new();
    t_dictionary* inner = dictionary_new();
    dictionary_appendlong(inner, gensym("k"), 2);
    t_atom items[2];
    atom_setobj(&items[0], inner);
    atom_setlong(&items[1], 3);
    dictionary_appendatoms(d, gensym("list"), 2, items);
    dictionary_appendatoms(d, gensym("none"), 0, nullptr);
    EXPECT_EQ(writeDict(d),
              "{\n"
              "\t\"list\" : [ \t\t{\n"
              "\t\t\t\"k\" : 2\n"
              "\t\t}\n"
              ", 3 ],\n"
              "\t\"none\" : [  ]\n"
              "}\n");
    object_free(d);
}

struct FloatCase {
    double value;
    const char* text;
};

TEST(JsonWriter, FloatsKeepAtLeastOneDecimal)
{
    for (auto [value, text] : std::initializer_list<FloatCase>{{2.0, "2.0"},
                                                               {2.5, "2.5"},
                                                               {3.0, "3.0"},
                                                               {0.0000001, "0.0"},
                                                               {-1.25, "-1.25"},
                                                               {0.1, "0.1"},
                                                               {123456.789, "123456.789"},
                                                               {1e20, "100000000000000000000.0"}}) {
        t_atom a;
        atom_setfloat(&a, value);
        EXPECT_EQ(writeAtom(&a), text) << value;
    }
}

// A float is written as its rounding to six decimals, trailing zeros dropped
// down to one decimal. The writer finds most of them by a quicker road; this
// checks that road against the rounding itself over values of every kind:
// decimal fractions of up to eight places, binary fractions (ties at the
// seventh decimal among them), wide random values and the edges near 1e9.
std::string sixDecimals(double v)
{
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
    char* end = r.ptr;
    char* point = static_cast<char*>(std::memchr(buf, '.', static_cast<size_t>(end - buf)));
    while (point && end - point > 2 && end[-1] == '0')
        --end;
    return std::string(buf, end);
}

TEST(JsonWriter, FloatsAreTheirSixDecimalRounding)
{
    std::vector<double> values = {0.0, -0.0, 1e9, -1e9, 999999999.999999, 999999999.9999995, 999999999.5,
                                  123456789.123456, 0.0000005, 0.0000015, -0.0000004, 1e-300, 5e8 + 0.25,
                                  // whole sixty-fourths up to the widest written from integers
                                  999999999999.984375, -999999999999.984375, 999999999999.0, 1e12,
                                  -0.015625, 0.984375, 4503599627370495.5, -9007199254740991.0};
    for (int d = 0; d <= 8; ++d) {
        double scale = 1;
        for (int i = 0; i < d; ++i)
            scale *= 10;
        for (long long k : {1LL, 3LL, 5LL, 7LL, 15LL, 25LL, 99LL, 125LL, 999LL, 12345LL, 1234567LL, 987654321LL})
            for (double sign : {1.0, -1.0})
                values.push_back(sign * static_cast<double>(k) / scale);
    }
    for (int e = 1; e <= 30; ++e)
        for (long long k = 1; k < 64; k += 3)
            values.push_back(std::ldexp(static_cast<double>(k), -e) + static_cast<double>(e * 1000));
    unsigned long long seed = 88172645463325252ULL;
    for (int i = 0; i < 20000; ++i) {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        const double unit = static_cast<double>(seed >> 11) / 9007199254740992.0;
        const int exp10 = static_cast<int>(seed % 24) - 10;
        values.push_back((seed & 1 ? -1 : 1) * unit * std::pow(10.0, exp10));
    }
    for (double v : values) {
        t_atom a;
        atom_setfloat(&a, v);
        ASSERT_EQ(writeAtom(&a), sixDecimals(v)) << std::setprecision(17) << v;
    }
}

TEST(JsonWriter, NonFiniteFloatsBecomeZeroWithAWarning)
{
    for (double v : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()}) {
        qortest::ConsoleCapture capture;
        t_atom a;
        atom_setfloat(&a, v);
        EXPECT_EQ(writeAtom(&a), "0.");
        EXPECT_TRUE(capture.contains(
            POSTLEVEL_WARN, "detected out-of-range float value (inf or nan) when writing JSON file, replacing with 0"));
    }
}

// A write holds every container atom and lets go now and then and around
// its warnings: a document with many text values and a warning in its middle
// is written whole, the warning posted.
TEST(JsonWriter, ALongWriteWithAWarningInsideIsWrittenWhole)
{
    qortest::ConsoleCapture capture;
    t_dictionary* d = dictionary_new();
    std::string expected = "{\n";
    for (int i = 0; i < 3000; ++i) {
        const std::string key = "s" + std::to_string(i);
        const std::string text = "v" + std::to_string(i);
        if (i == 1500) {
            dictionary_appendfloat(d, gensym(key.c_str()), std::numeric_limits<double>::quiet_NaN());
            expected += "\t\"" + key + "\" : 0.,\n";
        }
        dictionary_appendstring(d, gensym((key + "t").c_str()), text.c_str());
        expected += "\t\"" + key + "t\" : \"" + text + "\"" + (i + 1 < 3000 ? ",\n" : "\n");
    }
    expected += "}\n";
    EXPECT_EQ(writeDict(d), expected);
    EXPECT_TRUE(capture.contains(
        POSTLEVEL_WARN, "detected out-of-range float value (inf or nan) when writing JSON file, replacing with 0"));
    object_free(d);
}

struct AtomCase {
    t_atom atom;
    const char* text;
    t_errorcode result;
};

t_atom typed(short type, t_atom_long v)
{
    t_atom a;
    a.a_type = type;
    a.a_w.w_long = v;
    return a;
}

t_atom typedsym(short type, t_symbol* s)
{
    t_atom a;
    a.a_type = type;
    a.a_w.w_sym = s;
    return a;
}

TEST(JsonWriter, AtomRules)
{
    t_object* other = reinterpret_cast<t_object*>(linklist_new());
    t_string* s = string_new("te\"xt\\\n\t\r\b");
    t_string* empty = string_new(nullptr);
    t_atom obj_other, obj_string, obj_empty;
    atom_setobj(&obj_other, other);
    atom_setobj(&obj_string, s);
    atom_setobj(&obj_empty, empty);
    const AtomCase cases[] = {
        {typed(A_NOTHING, 0), "null", 0},
        {typed(A_LONG, -42), "-42", 0},
        {typed(A_LONG, 9223372036854775807LL), "9223372036854775807", 0},
        {typedsym(A_SYM, gensym("plain")), "\"plain\"", 0},
        {typedsym(A_SYM, gensym(";")), "\"\\u003b\"", 0},
        {typedsym(A_SYM, gensym(",")), "\"\\u002c\"", 0},
        {typedsym(A_SYM, gensym("$")), "\"\\u0024\"", 0},
        {typedsym(A_SYM, nullptr), "\"\"", 0},
        {obj_string, "\"te\\\"xt\\\\\\n\\t\\r\\b\"", 0},
        {obj_empty, "\"\"", 0},
        {obj_other, "\"linklist\"", -1},
        {typed(A_SEMI, 0), "\";\"", -1},
        {typed(A_COMMA, 0), "\",\"", -1},
        {typed(A_DOLLAR, 3), "\"$3\"", -1},
        {typedsym(A_DOLLSYM, gensym("1x")), "\"$1x\"", -1},
        {typedsym(A_DOLLSYM, nullptr), "\"\"", -1},
    };
    for (const AtomCase& c : cases) {
        t_atom a = c.atom;
        t_jsonwriter* w = jsonwriter_new();
        EXPECT_EQ(jsonwriter_writeatom(w, &a), c.result) << c.text;
        t_handle h = nullptr;
        jsonwriter_getoutput(w, &h);
        EXPECT_STREQ(*h, c.text);
        object_free(w);
    }
    object_free(other);
    object_free(s);
    object_free(empty);
}

TEST(JsonWriter, UnsupportedAtomTypeWritesNullAndPosts)
{
    qortest::ConsoleCapture capture;
    t_atom a = typed(77, 0);
    t_jsonwriter* w = jsonwriter_new();
    EXPECT_EQ(jsonwriter_writeatom(w, &a), -1);
    t_handle h = nullptr;
    jsonwriter_getoutput(w, &h);
    EXPECT_STREQ(*h, "null");
    EXPECT_TRUE(capture.contains(POSTLEVEL_POST, "jsonwriter_writeatom: unsupported atom type: 77"));
    object_free(w);
}

// Control bytes that the reader skips are escaped so that a text survives a round trip.
TEST(JsonWriter, EveryControlByteSurvivesARoundTrip)
{
    std::string text;
    for (int c = 1; c < 0x20; ++c)
        text += static_cast<char>(c);
    text += "end";
    t_dictionary* d = dictionary_new();
    dictionary_appendstring(d, gensym("t"), text.c_str());
    jsontest::ParseResult back;
    jsontest::parseInto(back, writeDict(d));
    ASSERT_EQ(back.err, 0) << back.error;
    const char* got = nullptr;
    ASSERT_EQ(dictionary_getstring(back.dict(), gensym("t"), &got), 0);
    EXPECT_EQ(std::string(got), text);
    object_free(d);
}

TEST(JsonWriter, SymbolsThatLookLikeSeparatorsReadBackAsStrings)
{
    t_dictionary* d = dictionary_new();
    dictionary_appendsym(d, gensym("semi"), gensym(";"));
    t_atom semi = typed(A_SEMI, 0);
    dictionary_appendatom(d, gensym("real"), &semi);
    jsontest::ParseResult back;
    jsontest::parseInto(back, writeDict(d));
    ASSERT_EQ(back.err, 0) << back.error;
    EXPECT_EQ(dictionary_entryisstring(back.dict(), gensym("semi")), 1);
    const char* got = nullptr;
    dictionary_getstring(back.dict(), gensym("semi"), &got);
    EXPECT_STREQ(got, ";");
    t_atom a;
    dictionary_getatom(back.dict(), gensym("real"), &a);
    EXPECT_EQ(a.a_type, A_SEMI);
    object_free(d);
}

TEST(JsonWriter, OutputHandleStaysWithTheWriterUnlessDetached)
{
    t_dictionary* d = dictionary_new();
    dictionary_appendlong(d, gensym("n"), 5);
    t_handle h = nullptr;
    ASSERT_EQ(dictionary_serializeblob(d, &h), 0);
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(*h, "{\n\t\"n\" : 5\n}\n");
    EXPECT_EQ(sysmem_handlesize(h), static_cast<t_ptr_int>(std::strlen(*h) + 1));

    t_dictionary* copy = dictionary_new();
    dictionary_appendlong(copy, gensym("old"), 1);
    EXPECT_EQ(dictionary_deserializeblob(copy, 0, *h), 0);
    EXPECT_TRUE(jsontest::dictsEqual(d, copy));
    sysmem_freehandle(h);
    object_free(copy);
    object_free(d);
}

}  // namespace
