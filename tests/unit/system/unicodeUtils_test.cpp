// UTF-8 <-> UTF-16 with normalisation form C, invalid input replaced by "*",
// and conforming texts that hold non-ASCII bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console_capture.h"
#include "qor/qor.h"
#include "system/unicodeUtils.h"

namespace {

using qortest::ConsoleCapture;
using Units = std::vector<t_uint16>;

// Converts short texts both ways and compares exact units or bytes, including composed forms,
// surrogate pairs and malformed input. Results come back in blocks that the caller frees with
// sysmem_freeptr. This helper copies one unit more than the reported length, so each comparison
// also checks the terminating zero.
Units units_of(const char* text, long* len)
{
    t_uint16* u = UTF8ToUnicode(text, len);
    Units out(u, u + *len + 1);
    sysmem_freeptr(u);
    return out;
}

TEST(Unicode, Utf8ToUtf16)
{
    long len = -1;
    // The seven bytes give four units: one for a, one for the two-byte letter, and a surrogate
    // pair for the four-byte character.
    EXPECT_EQ(units_of("a\xC3\xA9\xF0\x9F\x98\x80", &len), (Units{'a', 0xE9, 0xD83D, 0xDE00, 0}));
    EXPECT_EQ(len, 4);
    EXPECT_EQ(units_of("", &len), (Units{0}));
    EXPECT_EQ(len, 0);
    // Null input still gives an allocated empty text, which has to be freed.
    t_uint16* none = charset_utf8tounicode(nullptr, &len);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none[0], 0);
    sysmem_freeptr(none);
}

TEST(Unicode, InvalidBytesBecomeStars)
{
    ConsoleCapture capture;
    long len = 0;
    EXPECT_EQ(units_of("ab\xE9\xFF", &len), (Units{'a', 'b', '*', '*', 0}));
    EXPECT_EQ(len, 4);
    // Two bad bytes give two stars but a single message.
    EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, "Attempting to convert non UTF-8 characters"), 1u);
}

TEST(Unicode, Utf16ToUtf8InFormC)
{
    const t_uint16 decomposed[] = {'e', 0x0301, 0};
    long size = 0;
    char* text = UnicodeToUTF8(decomposed, 0, &size);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), "\xC3\xA9");
    EXPECT_EQ(size, 1 * 3 + 1);   // the block size: 3 bytes per unit of the form C text, plus one
    sysmem_freeptr(text);

    const t_uint16 pair[] = {0xD83D, 0xDE00, 'x'};
    // The array has no terminator, so the length of 2 is what keeps x out of the result.
    text = charset_unicodetoutf8(pair, 2, &size);
    EXPECT_EQ(std::string(text), "\xF0\x9F\x98\x80");
    sysmem_freeptr(text);

    const t_uint16 lone[] = {0xD800, 'a', 0};
    text = UnicodeToUTF8(lone, 0, &size);
    // The literal is split because the a would otherwise be read as another hex digit of the
    // escape.
    EXPECT_EQ(std::string(text), "\xEF\xBF\xBD" "a");
    sysmem_freeptr(text);
    EXPECT_EQ(UnicodeToUTF8(nullptr, 3, &size), nullptr);
}

TEST(Unicode, Conform)
{
    char* out = nullptr;
    long size = 0;
    EXPECT_EQ(qorstring_conform("plain", 5, &out, &size), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(qorstring_conform("e\xCC\x81 x", 1, &out, &size), 0);   // only the first byte is looked at
    // The length limits only the check: the result also holds the " x" that lies beyond the three
    // bytes.
    EXPECT_EQ(qorstring_conform("e\xCC\x81 x", 3, &out, &size), 1);
    EXPECT_EQ(std::string(out), "\xC3\xA9 x");
    sysmem_freeptr(out);
    EXPECT_EQ(qorstring_conform("bad \xE9", 5, &out, &size), 0);
    EXPECT_EQ(qorstring_conform(nullptr, 5, &out, &size), 0);

    t_qor_ustring* s = qor_ustring_fromutf8("A\xCC\x8A", -1);   // A + combining ring
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(qorstring_conform_cfstring(s, &out, nullptr), 1);
    EXPECT_EQ(std::string(out), "\xC3\x85");
    sysmem_freeptr(out);
    qor_ustring_free(s);
    EXPECT_EQ(qorstring_conform_cfstring(nullptr, &out, &size), 0);
}

}  // namespace
