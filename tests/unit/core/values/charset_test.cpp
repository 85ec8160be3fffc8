// Text encodings: conversion between named encodings (and its errors), UTF-8
// validity, encoding guesses, counting and stepping, and the Mac Roman helpers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console_capture.h"
#include "qor/qor.h"

namespace {

using qortest::ConsoleCapture;

// Returns the converted text without its terminator. Any failure gives an empty string, so a test
// that expects an error has to check err as well as the result.
std::string convert(const char* from, const std::string& in, const char* to, t_errorcode* err = nullptr)
{
    char* out = nullptr;
    // Starts at -1, so a conversion that reports success without setting the length fails the
    // check below.
    long outlen = -1;
    t_errorcode e = charset_convert(gensym(from), in.data(), static_cast<long>(in.size()), gensym(to), &out, &outlen);
    if (err)
        *err = e;
    std::string result;
    if (e == 0 && out) {
        EXPECT_GT(outlen, 0);
        // The length counts one terminating zero byte, whatever the target encoding: "A" to
        // utf-16be yields the two bytes of the character plus one.
        EXPECT_EQ(out[outlen - 1], 0) << "output is terminated";
        result.assign(out, static_cast<size_t>(outlen - 1));
        // The output buffer belongs to the caller, who releases it with sysmem_freeptr.
        sysmem_freeptr(out);
    }
    return result;
}

TEST(Charset, ConversionsToUtf8)
{
    // The input is a std::string rather than a C string because the UTF-16 rows contain zero
    // bytes, which would end a C string early. Those rows therefore give their length.
    struct Case {
        const char* from;
        std::string in;
        std::string utf8;
    };
    // The plain "utf-16" row has no byte order mark and is read high byte first, so 00 41 is "A",
    // just as under "utf-16be".
    const std::vector<Case> cases = {
        {"macroman", "\x8E", "\xC3\xA9"},                       // é
        {"macroman", "\x80\x85\x8A", "\xC3\x84\xC3\x96\xC3\xA4"},  // Ä Ö ä
        {"macroman", "\xA5\xD0\xD2\xD3", "\xE2\x80\xA2\xE2\x80\x93\xE2\x80\x9C\xE2\x80\x9D"},
        {"macroman", "\xDB", "\xE2\x82\xAC"},                   // €
        {"macroman", "\xA7\xDF", "\xC3\x9F\xEF\xAC\x82"},       // ß ﬂ
        {"ms-ansi", "\x80\x93\xE9", "\xE2\x82\xAC\xE2\x80\x9C\xC3\xA9"},
        {"iso-8859-1", "caf\xE9", "caf\xC3\xA9"},
        {"us-ascii", "plain", "plain"},
        {"shift_jis", "\x82\xA0\x93\xFA", "\xE3\x81\x82\xE6\x97\xA5"},   // あ 日
        {"utf-16le", std::string("A\0\xE9\0", 4), "A\xC3\xA9"},
        {"utf-16be", std::string("\0A\x30\x42", 4), "A\xE3\x81\x82"},
        {"utf-16", std::string("\0A", 2), "A"},
        {"utf-8", "\xC3\xA9", "\xC3\xA9"},
    };
    for (const auto& c : cases) {
        // A starting value that is neither 0 nor -1 shows that the error code really came from the
        // call.
        t_errorcode err = -9;
        EXPECT_EQ(convert(c.from, c.in, "utf-8", &err), c.utf8) << c.from;
        EXPECT_EQ(err, 0) << c.from;
    }
    // The reverse direction: two UTF-8 bytes shrink to the single byte 0x8E, and UTF-16 output
    // comes without a byte order mark.
    EXPECT_EQ(convert("utf-8", "\xC3\xA9t\xC3\xA9", "macroman"), "\x8Et\x8E");
    EXPECT_EQ(convert("utf-8", "A", "utf-16be"), std::string("\0A", 2));
}

TEST(Charset, OneMacRomanByteGivesTwoBytesAndATerminator)
{
    char* out = nullptr;
    long outlen = 0;
    // Called directly, since convert() strips the terminator and would hide the raw count: one
    // input byte gives C3 A9 and a zero, three in all.
    EXPECT_EQ(charset_convert(gensym("macroman"), "\x8E", 1, gensym("utf-8"), &out, &outlen), 0);
    EXPECT_EQ(outlen, 3);
    EXPECT_EQ(std::string(out, 3), std::string("\xC3\xA9\0", 3));
    sysmem_freeptr(out);
}

TEST(Charset, ConverterErrors)
{
    // The capture has to exist before the first failing call, or the posts counted below would be
    // missed.
    ConsoleCapture capture;
    // Encoding names are matched with their case, so "UTF-8" is refused just like a null symbol.
    // Each refusal posts one error, which makes two.
    EXPECT_EQ(charset_converter_new(gensym("UTF-8"), gensym("utf-8")), nullptr);
    EXPECT_EQ(charset_converter_new(nullptr, gensym("utf-8")), nullptr);
    EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR,
                                      "charset: could not create new converter (bad or no character set supplied)"),
              2u);
    t_errorcode err = 0;
    // err is 0 before the call, so the -1 below comes from the refused name "utf8", which lacks
    // the hyphen.
    EXPECT_EQ(convert("utf8", "x", "utf-8", &err), "");
    EXPECT_EQ(err, -1);

    // Drops the earlier posts, so the message looked for below can only come from the conversion
    // to ASCII, which has no é.
    capture.clear();
    EXPECT_EQ(convert("utf-8", "caf\xC3\xA9", "us-ascii", &err), "");
    EXPECT_EQ(err, -1);
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "charset: error -1 converting character encodings"));
    EXPECT_EQ(convert("utf-8", "\xC3", "utf-16le", &err), "");   // cut inside a character
    EXPECT_EQ(err, -1);
    EXPECT_EQ(convert("ms-ansi", "\x81", "utf-8", &err), "");      // undefined in Windows Latin-1
    EXPECT_EQ(err, -1);

    char* out = nullptr;
    long outlen = 0;
    // A null encoding symbol and null input text are both reported as -1.
    EXPECT_EQ(charset_convert(nullptr, "x", 1, gensym("utf-8"), &out, &outlen), -1);
    EXPECT_EQ(charset_convert(gensym("utf-8"), nullptr, 1, gensym("utf-8"), &out, &outlen), -1);
}

TEST(Charset, ConverterObjectAnswersConvert)
{
    // A converter is tied to its pair of encodings when it is made and can then convert
    // repeatedly; the caller frees it with object_free.
    t_charset_converter* c = charset_converter_new(gensym("iso-8859-1"), gensym("utf-8"));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(object_classname(c), gensym("charset_converter"));
    char* out = nullptr;
    long outlen = 0;
    const char* in = "\xE9\xE8";
    // The arguments travel as pointer-sized values, so the byte count 2 is cast to a pointer and
    // the returned pointer is cast back to an error code.
    auto r = reinterpret_cast<t_ptr_int>(object_method(c, gensym("convert"), const_cast<char*>(in),
                                                       reinterpret_cast<void*>(2L), &out, &outlen));
    EXPECT_EQ(r, 0);
    EXPECT_EQ(std::string(out, static_cast<size_t>(outlen)), "\xC3\xA9\xC3\xA8");   // no terminator added
    sysmem_freeptr(out);
    // An empty input is an error for the converter object, not an empty result.
    EXPECT_EQ(charset_converter_convert(c, in, 0, &out, &outlen), -1);
    object_free(c);
}

TEST(Charset, EncodingSymbols)
{
    // A known name gives back its own symbol and an unknown one gives null, so the result can be
    // used directly as the encoding.
    for (const char* name :
         {"utf-8", "utf-16", "utf-16be", "utf-16le", "iso-8859-1", "us-ascii", "ms-ansi", "macroman", "shift_jis"})
        EXPECT_EQ(charset_encoding_checkvalid(gensym(name)), gensym(name)) << name;
    // Near misses are not corrected: other letter case, a missing hyphen and a common alias all
    // give null.
    for (const char* name : {"UTF-8", "utf8", "MacRoman", "latin1", ""})
        EXPECT_EQ(charset_encoding_checkvalid(gensym(name)), nullptr) << name;
}

TEST(Charset, Utf8Validity)
{
    // A length of -1 means the text runs to its terminator. The validity result and the ascii flag
    // are independent: "ab", zero, "c" is invalid with ascii 1, while "é" is valid with ascii 0.
    struct Case {
        std::string text;
        long length;
        long valid;
        char ascii;
    };
    const std::vector<Case> cases = {
        {"caf\xC3\xA9", -1, 1, 0},
        {"plain", -1, 1, 1},
        {"\xC0\x80", -1, 0, 0},
        {"\xC3", -1, 0, 0},
        {"\xC3\xA9", 1, 0, 0},                // cut by the length
        {std::string("ab\0c", 4), 4, 0, 1},   // a zero with bytes after it
        {std::string("ab\0", 3), 3, 1, 1},    // a zero as the last byte
        {"\xE2\x82\xAC", 3, 1, 0},
        {"\xF0\x9F\x98\x80", -1, 1, 0},
        {"\xF5\x80\x80\x80", -1, 0, 0},
        {"\x80", -1, 0, 0},
        {"\xED\xA0\x80", -1, 1, 0},           // an encoded surrogate is not rejected
        {"", -1, 1, 1},
    };
    for (const auto& c : cases) {
        // Preset to 7 so that a flag left unwritten is noticed; it has to be set for invalid text
        // too.
        char ascii = 7;
        EXPECT_EQ(charset_isvalidutf8(c.text.data(), c.length, &ascii), c.valid) << c.text;
        EXPECT_EQ(ascii, c.ascii) << c.text;
    }
    // Null text counts as invalid, and the pointer for the flag may be null here.
    EXPECT_EQ(charset_isvalidutf8(nullptr, -1, nullptr), 0);
}

TEST(Charset, EncodingGuess)
{
    // Each character is followed by a zero byte, with no mark in front, so only the position of
    // the zeros can tell the byte order. The next text puts the zeros first.
    std::string utf16le;
    for (char c : std::string("plain ascii text saved as utf-16 without a mark"))
        utf16le += std::string{c, '\0'};
    std::string utf16be;
    for (char c : std::string("short"))
        utf16be += std::string{'\0', c};
    struct Case {
        std::string text;
        const char* encoding;
    };
    // Marks decide the order when present. Text that is not valid UTF-8 falls back to "macroman",
    // as does the last row, whose two leading zeros fit neither UTF-16 pattern.
    const std::vector<Case> cases = {
        {"caf\xC3\xA9 cr\xC3\xA8me", "utf-8"},
        {"caf\xE9 cr\xE8me", "macroman"},
        {utf16le, "utf-16le"},
        {utf16be, "utf-16be"},
        {"\xFE\xFF\x00\x41", "utf-16be"},
        {"\xFF\xFE\x41\x00", "utf-16le"},
        {"\xE9", "macroman"},
        {std::string("\0\0ab", 4), "macroman"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(charset_whichencoding(c.text.data(), static_cast<long>(c.text.size()), nullptr),
                  gensym(c.encoding))
            << c.encoding;
}

TEST(Charset, CountingAndStepping)
{
    long bytes = 0;
    // The result counts characters and the second argument receives the bytes they take: three
    // characters of three bytes make 9.
    EXPECT_EQ(charset_utf8_count("\xE0\xB8\x81\xE0\xB8\x82\xE0\xB8\x83", &bytes), 3);   // three Thai characters
    EXPECT_EQ(bytes, 9);
    // The stray lead byte C3 counts as a character of one byte, so the count does not run past the
    // terminator.
    EXPECT_EQ(charset_utf8_count("a\xC3", &bytes), 2);   // cut short by the terminator
    EXPECT_EQ(bytes, 2);
    EXPECT_EQ(charset_utf8_count(nullptr, &bytes), 0);

    // é takes indexes 0 and 1, x is at 2, y at 3 and the terminator at 4. Two characters forward
    // from the start is therefore index 3.
    char text[] = "\xC3\xA9xy";
    long offset = 0;
    char* p = charset_utf8_offset(text, 2, &offset);
    EXPECT_EQ(p, text + 3);
    EXPECT_EQ(offset, 3);
    // The offset is measured in bytes from the pointer passed in and is negative when stepping
    // back. From index 3, one step lands on 2, and two steps land on 0, because the second byte of
    // é is skipped.
    char* back = charset_utf8_offset(p, -1, &offset);
    EXPECT_EQ(back, text + 2);
    EXPECT_EQ(offset, -1);
    EXPECT_EQ(charset_utf8_offset(p, -2, &offset), text);
    EXPECT_EQ(offset, -3);
    EXPECT_EQ(charset_utf8_offset(text, 10, &offset), text + 4);   // stops on the terminator
    EXPECT_EQ(charset_utf8_offset(nullptr, 1, &offset), nullptr);
}

TEST(Charset, MacRomanHelpers)
{
    long len = 0;
    char* mac = charset_utf8tomacroman("\xC3\xA9", -1, &len);   // the terminator is converted too
    ASSERT_NE(mac, nullptr);
    EXPECT_EQ(std::string(mac, static_cast<size_t>(len)), std::string("\x8E\0", 2));
    sysmem_freeptr(mac);
    // With an explicit length of 1 no terminator is converted, so len is just the two bytes of é,
    // unlike the -1 call above.
    char* utf = charset_macromantoutf8("\x8E", 1, &len);
    ASSERT_NE(utf, nullptr);
    EXPECT_EQ(std::string(utf, static_cast<size_t>(len)), "\xC3\xA9");
    sysmem_freeptr(utf);

    // The symbol versions are compared by pointer, since gensym gives one symbol for one name.
    // Going to Mac Roman, a name that is not UTF-8 comes back as it was; the opposite direction
    // makes no such test, so C3 A9 is read as the two characters √ and ©.
    EXPECT_EQ(charset_utf8tomacroman_sym(gensym("caf\xC3\xA9")), gensym("caf\x8E"));
    EXPECT_EQ(charset_utf8tomacroman_sym(gensym("plain")), gensym("plain"));
    EXPECT_EQ(charset_utf8tomacroman_sym(gensym("caf\x8E")), gensym("caf\x8E"));   // not UTF-8: unchanged
    EXPECT_EQ(charset_macromantoutf8_sym(gensym("caf\x8E")), gensym("caf\xC3\xA9"));
    EXPECT_EQ(charset_macromantoutf8_sym(gensym("plain")), gensym("plain"));
    // The plain helper converts whatever it is given, UTF-8 included.
    EXPECT_EQ(charset_macromantoutf8_sym(gensym("\xC3\xA9")), gensym("\xE2\x88\x9A\xC2\xA9"));
}

}  // namespace
