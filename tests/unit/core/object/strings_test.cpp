// String helpers: bounded copies always terminate and never write past the
// buffer; case, trimming, quoting and length-prefixed texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "qor/qor.h"
#include "core/object/strings_internal.h"

namespace {

// A destination with guard bytes after `size` bytes, to catch writes past the end.
struct Guarded {
    // The whole array is filled with the guard byte first, then initial is copied in with its
    // terminator. The text must fit in size bytes, and size must stay below 64 or no guard bytes
    // are left to check.
    explicit Guarded(size_t size, const char* initial = "") : size(size)
    {
        std::memset(bytes, '#', sizeof bytes);
        std::strcpy(bytes, initial);
    }
    // Looks only at the bytes from size to the end of the array; what the tested function does
    // inside the first size bytes is not judged here.
    bool guard_intact() const
    {
        for (size_t i = size; i < sizeof bytes; ++i)
            if (bytes[i] != '#')
                return false;
        return true;
    }
    size_t size;
    char bytes[64];
};

TEST(Strings, BoundedCopyAppendAndFormat)
{
    struct Case {
        const char* name;
        long size;
        const char* expected;
    };
    // The size counts the terminator: ten digits need 11 bytes, 10 bytes keep nine digits, and a
    // single byte holds only the terminator.
    const Case copies[] = {{"fits", 11, "0123456789"}, {"cut", 10, "012345678"}, {"one byte", 1, ""}};
    for (const Case& c : copies) {
        SCOPED_TRACE(c.name);
        Guarded g(c.size);
        EXPECT_EQ(strncpy_zero(g.bytes, "0123456789", c.size), g.bytes);
        EXPECT_STREQ(g.bytes, c.expected);
        EXPECT_TRUE(g.guard_intact());
    }
    // The text must survive the three refused calls below, which return null without touching the
    // destination.
    char buf[4] = "abc";
    EXPECT_EQ(strncpy_zero(buf, "x", 0), nullptr);
    EXPECT_EQ(strncpy_zero(nullptr, "x", 4), nullptr);
    EXPECT_EQ(strncpy_zero(buf, nullptr, 4), nullptr);
    EXPECT_STREQ(buf, "abc");

    // The size passed to strncat_zero is that of the whole buffer, not the room left. With 10
    // bytes, "01234" and "56789" give nine characters, and the cut append still returns the
    // buffer.
    Guarded cat(10);
    EXPECT_EQ(strncat_zero(cat.bytes, "01234", 10), cat.bytes);
    EXPECT_STREQ(cat.bytes, "01234");
    EXPECT_EQ(strncat_zero(cat.bytes, "56789", 10), cat.bytes);
    EXPECT_STREQ(cat.bytes, "012345678");
    EXPECT_EQ(strncat_zero(cat.bytes, "more", 10), nullptr);   // full: nothing written
    EXPECT_STREQ(cat.bytes, "012345678");
    EXPECT_TRUE(cat.guard_intact());
    EXPECT_EQ(strncat_zero(cat.bytes, "x", 0), nullptr);

    const Case formats[] = {{"fits", 11, "0123456789"}, {"cut", 10, "012345678"}, {"short", 5, "0123"}};
    for (const Case& c : formats) {
        SCOPED_TRACE(c.name);
        Guarded g(c.size);
        // The result is the full formatted length, 10, even when the text was cut, so a caller can
        // detect truncation by comparing it with the size. A size of 0 is the exception and gives
        // 0.
        EXPECT_EQ(snprintf_zero(g.bytes, c.size, "%s", "0123456789"), 10);
        EXPECT_STREQ(g.bytes, c.expected);
        EXPECT_TRUE(g.guard_intact());
    }
    Guarded untouched(8, "keep");
    EXPECT_EQ(snprintf_zero(untouched.bytes, 0, "%s", "x"), 0);
    EXPECT_STREQ(untouched.bytes, "keep");
}

TEST(Strings, CaseFoldingIsAsciiOnly)
{
    EXPECT_EQ(char_tolower('Q'), 'q');
    EXPECT_EQ(char_toupper('q'), 'Q');
    // A byte above 127 comes back unchanged, which keeps multi-byte UTF-8 text intact.
    EXPECT_EQ(char_tolower('\xC4'), '\xC4');
    EXPECT_EQ(char_islower('a'), 1);
    EXPECT_EQ(char_islower('A'), 0);
    EXPECT_EQ(char_isupper('Z'), 1);
    EXPECT_EQ(char_isupper('1'), 0);

    char s[] = "MiXeD \xC3\x84 1";
    lower_string(s);
    EXPECT_STREQ(s, "mixed \xC3\x84 1");
    upper_string(s);
    EXPECT_STREQ(s, "MIXED \xC3\x84 1");
    char copy[16];
    lowstrcpy(copy, "AbC");
    EXPECT_STREQ(copy, "abc");

    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    // The result is exactly -1, 0 or 1, and a text that is a prefix of the other sorts first.
    const Case compares[] = {
        {"ABC", "abc", 0}, {"ab", "abc", -1}, {"abc", "ab", 1}, {"abd", "ABC", 1}, {"Abc", "abD", -1}, {"", "", 0},
    };
    for (const Case& c : compares)
        EXPECT_EQ(stringcasecmp(c.a, c.b), c.expected) << c.a << " / " << c.b;

    // For lowstrcmp only the sign is checked, unlike the exact values above.
    EXPECT_EQ(lowstrcmp("HELLO", "hello"), 0);
    EXPECT_LT(lowstrcmp("Apple", "banana"), 0);
    EXPECT_GT(lowstrcmp("b", "A"), 0);
    // The texts differ only in the last byte, index 4999, so a comparison that stopped early would
    // call them equal.
    std::string long_a(5000, 'A'), long_b(5000, 'a');
    long_b.back() = 'b';
    EXPECT_LT(lowstrcmp(long_a.c_str(), long_b.c_str()), 0);   // difference past 2048 bytes still counts
}

TEST(Strings, Trimming)
{
    struct Case {
        const char* in;
        const char* out;
    };
    // Zeros are dropped with or without a decimal point, so "100" becomes "1". The point itself
    // stays, as in "2.", and a lone "0" is kept.
    const Case zeros[] = {{"100", "1"}, {"0.000", "0."}, {"2.000000", "2."}, {"0", "0"}, {"", ""}, {"105", "105"}};
    for (const Case& c : zeros) {
        char buf[32];
        std::strcpy(buf, c.in);
        truncate_zeros(buf);
        EXPECT_STREQ(buf, c.out) << c.in;
    }

    char spaces[] = "abc   ";
    // The result is the index of the last character kept, 2 for "abc". Text made only of spaces
    // keeps its first one and gives 0.
    EXPECT_EQ(eattrailingspaces(spaces), 2);
    EXPECT_STREQ(spaces, "abc");
    char only_space[] = "   ";
    EXPECT_EQ(eattrailingspaces(only_space), 0);
    EXPECT_STREQ(only_space, " ");

    // For each leading "[" the last character goes too, whatever it is: "[ab" gives "a" and "[x]
    // y" gives "x] ". Nested pairs are peeled in turn.
    const Case brackets[] = {{"[[a]]", "a"}, {"[ab", "a"}, {"[", ""}, {"[]", ""}, {"plain", "plain"}, {"[x] y", "x] "}};
    for (const Case& c : brackets) {
        char buf[32];
        std::strcpy(buf, c.in);
        debracket(buf);
        EXPECT_STREQ(buf, c.out) << c.in;
    }
}

TEST(Strings, Quoting)
{
    const char* plain = "ab";
    // Compares pointers: text that needs no quotes is returned as it is, not copied.
    EXPECT_EQ(quotestring(plain), plain);
    EXPECT_STREQ(quotestring("a b"), "\"a b\"");
    EXPECT_STREQ(quotestring("tab\there"), "\"tab\there\"");

    std::string long_text(3000, 'x');
    long_text[10] = ' ';
    // Copied into a std::string at once, because a later call on this thread reuses the buffer
    // behind the result.
    std::string quoted = quotestring(long_text.c_str());
    // The space at index 10 asks for quotes, and at most 2045 characters of the text are kept; the
    // two quotes bring the length to 2047.
    EXPECT_EQ(quoted.size(), 2045u + 2);
    EXPECT_EQ(quoted, "\"" + long_text.substr(0, 2045) + "\"");
    std::string space_late(3000, 'y');
    space_late[2500] = ' ';
    EXPECT_EQ(quotestring(space_late.c_str()), space_late.c_str());   // space beyond the first 2045

    // Each thread has its own buffer.
    const char* mine = quotestring("main thread");
    // Joined before the check, so the other thread has finished writing by the time mine is read.
    std::thread([] { quotestring("other thread text"); }).join();
    EXPECT_STREQ(mine, "\"main thread\"");

    struct Case {
        const char* src;
        long escape;
        const char* out;
    };
    // With escape set, quotes are added even to "ab", and text that already needed them gets a
    // further, backslash-escaped pair inside.
    const Case copies[] = {
        {"a b", 0, "\"a b\""},
        {"a b", 1, "\"\\\"a b\\\"\""},
        {"ab", 0, "ab"},
        {"ab", 1, "\"ab\""},
    };
    for (const Case& c : copies) {
        char buf[32];
        quotestring_copy(c.src, buf, c.escape);
        EXPECT_STREQ(buf, c.out) << c.src << " " << c.escape;
    }
}

TEST(Strings, LengthPrefixedTexts)
{
    std::string long_text(300, 'p');
    // 256 bytes hold the length byte and the 255 characters it can count at most; the 300
    // characters are cut to fit.
    unsigned char p[256];
    std::memset(p, 0xEE, sizeof p);
    ctopcpy(p, long_text.c_str());
    EXPECT_EQ(p[0], 255);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(p + 1), 255), long_text.substr(0, 255));

    // The X lies beyond the counted five letters and must not be copied; copy[6] staying 0 checks
    // that for pstrcpy.
    unsigned char hello[] = {5, 'h', 'e', 'l', 'l', 'o', 'X'};
    char c[16];
    ptoccpy(c, hello);
    EXPECT_STREQ(c, "hello");
    unsigned char copy[8] = {};
    pstrcpy(hello, copy);
    EXPECT_EQ(std::memcmp(copy, hello, 6), 0);
    EXPECT_EQ(copy[6], 0);

    unsigned char abc[] = {3, 'a', 'b', 'c'};
    unsigned char abd[] = {3, 'a', 'b', 'd'};
    unsigned char ab[] = {2, 'a', 'b'};
    EXPECT_EQ(pstrcmp(abc, abc), 0);
    // The sign is the reverse of stringcasecmp's: 1 means the first text sorts before the second.
    EXPECT_EQ(pstrcmp(abc, abd), 1);
    EXPECT_EQ(pstrcmp(abd, abc), -1);
    EXPECT_EQ(pstrcmp(ab, abc), 1);
    EXPECT_EQ(pstrcmp(abc, ab), -1);

    // The bytes are read from the highest down: 0x54, 0x45, 0x58, 0x54 are T, E, X, T.
    EXPECT_STREQ(OSTypeString(0x54455854), "TEXT");
}

TEST(Strings, NewAndFreeString)
{
    char* s = newstr("copied");
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "copied");
    // Six letters and the terminator.
    EXPECT_EQ(sysmem_ptrsize(s), 7u);
    freestring(s);
}

}  // namespace
