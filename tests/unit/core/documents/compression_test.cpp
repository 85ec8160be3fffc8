// Compressed patcher text: the exact framed and headless forms of a small
// input, line cutting, round trips through texts that were reformatted or
// wrapped in other text, the marker search, and damaged or hostile payloads.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "qor/qor.h"

namespace {

// Both markers are 38 characters long. The search tests and the size sums below rest on that
// length.
const std::string kBegin = "----------begin_qor5_patcher----------";
const std::string kEnd = "-----------end_qor5_patcher-----------";

// A handle that frees itself.
struct Handle {
    // Starts at size 0. The functions under test resize the handle to fit their result, so a test
    // never sets a size unless it wants old content in place.
    Handle()
        : h(sysmem_newhandle(0))
    {
    }
    ~Handle() { sysmem_freehandle(h); }
    // The destructor frees h, so a copy would free the same handle a second time.
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    // The zero-terminated text in the handle.
    std::string text() const { return *h ? std::string(*h) : std::string(); }
    // The whole handle, every byte.
    std::string bytes() const { return std::string(*h, static_cast<size_t>(sysmem_handlesize(h))); }
    t_ptr_int size() const { return sysmem_handlesize(h); }
    t_handle h;
};

std::string framed(const std::string& payload)
{
    Handle out;
    // EXPECT and not ASSERT, because the ASSERT macros of googletest return without a value and
    // cannot stand in a function that returns one.
    EXPECT_EQ(compression_compressjson(payload.data(), static_cast<t_int32>(payload.size()), out.h), 0);
    return out.text();
}

std::string headless(const std::string& payload)
{
    Handle out;
    EXPECT_EQ(compression_compressjson_headless(payload.data(), static_cast<t_int32>(payload.size()), out.h), 0);
    return out.text();
}

// Decompresses a framed text; "<-1>" when refused.
std::string unframe(const std::string& text)
{
    Handle out;
    if (compression_decompressjson(text.c_str(), static_cast<t_int32>(text.size()), out.h) != 0)
        return "<-1>";
    // Success means at least one byte, since even an empty text is stored as its terminating zero.
    // The check looks at the whole handle because text() stops at the first zero byte and could
    // not tell.
    EXPECT_EQ(out.bytes().back(), '\0') << "zero-terminated";
    return out.text();
}

// Unlike unframe(), this expects 0 for every input. The headless reader answers 0 even for damaged
// text and hands out what it could read, which the damage test below depends on.
std::string unframeHeadless(const std::string& text)
{
    Handle out;
    EXPECT_EQ(compression_decompressjson_headless(text.c_str(), static_cast<t_int32>(text.size()), out.h), 0);
    return out.text();
}

std::vector<std::string> splitCR(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\r') {
            // The piece runs up to the carriage return and leaves it out, so "a\rb\r" gives "a"
            // and "b". Text after the last carriage return is not added to the list but fails the
            // check below.
            lines.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    EXPECT_EQ(start, text.size()) << "every line ends with a carriage return";
    return lines;
}

std::string replaceAll(std::string s, const std::string& from, const std::string& to)
{
    // The search goes on behind the inserted text. Without that step, turning "\r" into "\r\n"
    // would find the new "\r" again and never end. For the same reason from must not be empty.
    for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
        s.replace(at, from.size(), to);
    return s;
}

std::string sampleJson(size_t entries)
{
    std::string s = "{\n\t\"patcher\" : {\n";
    // The numbers jump about (0, 919, 838, ...) so that the entries are not plain repeats of each
    // other. Each entry ends with a comma, and the "end" member after the loop closes the list
    // validly, even for 0 entries.
    for (size_t i = 0; i < entries; ++i)
        s += "\t\t\"box" + std::to_string(i) + "\" : [ " + std::to_string(i * 7919 % 1000) + ", \"text " +
             std::to_string(i) + "\" ],\n";
    s += "\t\t\"end\" : 1\n\t}\n}\n";
    return s;
}

// Bytes that deflate cannot shrink (stored as they are).
std::string incompressible(size_t n)
{
    std::string s;
    // 37 is odd, so the first 256 values are all different (11, 48, 85, ...). With no repeated run
    // in the input, deflate finds nothing to refer back to.
    for (size_t i = 0; i < n; ++i)
        s += static_cast<char>((i * 37 + 11) % 256);
    return s;
}

TEST(CompressedText, ExactFormsOfASmallInput)
{
    // zlib level 9 of {"a":1} is 78 da ab 56 4a 54 b2 32 ac 05 00 08 2a 02 09 (15 bytes)
    const std::string payload = "15.3o8pVoDUxJCqE..BpHPB";
    const std::string expected = "<pre><code>\r" + kBegin + "\r" + payload + "\r" + kEnd + "\r</code></pre>\r";

    Handle out;
    ASSERT_EQ(compression_compressjson("{\"a\":1}", 7, out.h), 0);
    EXPECT_EQ(out.text(), expected);
    // The handle is larger than the text: 23 + 115 + 0 = 138 bytes, while the text takes 128
    // characters and its zero byte. The sum pins the allocated size, not the text length.
    EXPECT_EQ(out.size(), 23 + 115 + (23 + 12) / 60);
    // Reads the literal and not the output from above, so the reader is tested apart from the
    // writer.
    EXPECT_EQ(unframe(expected), "{\"a\":1}");

    Handle bare;
    ASSERT_EQ(compression_compressjson_headless("{\"a\":1}", 7, bare.h), 0);
    EXPECT_EQ(bare.text(), payload);
    EXPECT_EQ(bare.size(), 23 + 11);
    EXPECT_EQ(unframeHeadless(payload), "{\"a\":1}");
}

TEST(CompressedText, EmptyInputStillHasAPayload)
{
    // header, empty final block and checksum: 78 da 03 00 00 00 00 01
    EXPECT_EQ(headless(""), "8.3o8......D.");
    Handle out;
    // 13 is the length without the terminator. Only the first full stop ends the size; the later
    // ones are payload characters.
    ASSERT_EQ(compression_decompressjson_headless("8.3o8......D.", 13, out.h), 0);
    EXPECT_EQ(out.bytes(), std::string(1, '\0'));
    EXPECT_EQ(unframe(framed("")), "");
}

TEST(CompressedText, PayloadIsCutIntoLinesOf60)
{
    struct Case {
        size_t bytes;                 // incompressible input
        std::vector<size_t> lines;    // lengths of the payload lines
    };
    // Three bytes become four characters and there is no padding. 87 bytes are 29 groups, so 116
    // characters, and with "87." that makes 119 = 60 + 59. 88 bytes leave one over, which adds two
    // characters: 3 + 118 = 121 = 60 + 60 + 1.
    const Case cases[] = {
        {76, {60, 59}},       // 87 bytes deflated: "87." + 116 characters
        {77, {60, 60, 1}},    // 88 bytes deflated: "88." + 118 characters
        {30, {55}},
    };
    for (const Case& c : cases) {
        const std::string input = incompressible(c.bytes);
        const std::vector<std::string> lines = splitCR(framed(input));
        ASSERT_EQ(lines.size(), c.lines.size() + 4) << c.bytes;
        EXPECT_EQ(lines.front(), "<pre><code>");
        EXPECT_EQ(lines[1], kBegin);
        EXPECT_EQ(lines[lines.size() - 2], kEnd);
        EXPECT_EQ(lines.back(), "</code></pre>");
        std::string joined;
        for (size_t i = 0; i < c.lines.size(); ++i) {
            EXPECT_EQ(lines[2 + i].size(), c.lines[i]) << c.bytes << " line " << i;
            joined += lines[2 + i];
        }
        EXPECT_EQ(joined, headless(input)) << "the framed payload is the headless one";
    }
}

TEST(CompressedText, SurvivesReformattingAndSurroundingText)
{
    const std::string json = sampleJson(40);
    const std::string text = framed(json);
    // Each edit keeps the payload characters in their order and only adds or swaps what lies
    // between them. The last one also puts single and double dashes outside the frame, which must
    // not be taken for a marker.
    const std::pair<const char*, std::function<std::string(const std::string&)>> edits[] = {
        {"unchanged", [](const std::string& s) { return s; }},
        {"LF line ends", [](const std::string& s) { return replaceAll(s, "\r", "\n"); }},
        {"CR LF line ends", [](const std::string& s) { return replaceAll(s, "\r", "\r\n"); }},
        {"indented", [](const std::string& s) { return "    " + replaceAll(s, "\r", "\r    "); }},
        {"mail quoting", [](const std::string& s) { return "> " + replaceAll(s, "\r", "\n> "); }},
        {"text around it",
         [](const std::string& s) { return "Here is the patch - try it:\n\n" + s + "\nThanks -- J.\n"; }},
    };
    for (const auto& [name, edit] : edits)
        EXPECT_EQ(unframe(edit(text)), json) << name;
}

TEST(CompressedText, LargeTextsRoundTrip)
{
    const std::string json = sampleJson(20000);   // several steps of handle growth
    EXPECT_EQ(unframe(framed(json)), json);
    EXPECT_EQ(unframeHeadless(headless(json)), json);
    // the payload of a framed text, alone, reads as a headless text
    const std::vector<std::string> lines = splitCR(framed(json));
    std::string payload;
    // Skips the two lines before the payload and the two after it. Writing i + 2 < size avoids a
    // subtraction that would wrap for a short list. The pieces are joined with line feeds, so the
    // headless reader has to skip those too.
    for (size_t i = 2; i + 2 < lines.size(); ++i)
        payload += lines[i] + "\n";
    EXPECT_EQ(unframeHeadless(payload), json);
}

TEST(CompressedText, MarkerSearch)
{
    struct Case {
        std::string text;
        long expected;
    };
    // A marker counts only if it starts more than 38 characters before the end. kBegin + "x" has
    // 39 characters with the marker at 0, so it is found; in "x" + kBegin it starts at 1, which is
    // too late. The case with the zero byte has room enough, so only the zero stops that search.
    const Case cases[] = {
        {kBegin, 0},                                   // the marker only within the last 38 characters
        {"x" + kBegin, 0},
        {kBegin + "x", 1},
        {"ab" + kBegin + "cd", 1},
        {std::string("a\0", 2) + kBegin + "xyz", 0},   // after the first zero byte
        {"-" + kBegin.substr(1, 20) + "x", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compression_istextcompressedjson(c.text.data(), static_cast<t_int32>(c.text.size())), c.expected)
            << c.text;
    }
    EXPECT_EQ(compression_istextcompressedjson(nullptr, 100), 0);
    const std::string signed_text = framed("{}");
    EXPECT_EQ(compression_istextcompressedjson(signed_text.data(), static_cast<t_int32>(signed_text.size())), 1);
}

TEST(CompressedText, RefusalsLeaveTheHandleAlone)
{
    Handle out;
    ASSERT_EQ(sysmem_resizehandle(out.h, 4), 0);
    // Copies "old" with its zero byte, so the comparisons below cover the size and all four bytes
    // of the handle.
    std::memcpy(*out.h, "old", 4);
    // The text holds a good headless payload, which shows that the framed reader refuses for want
    // of a marker and does not fall back to the other form.
    const std::string text = "no marker here, only 15.3o8pVoDUxJCqE..BpHPB";
    EXPECT_EQ(compression_decompressjson(text.c_str(), static_cast<t_int32>(text.size()), out.h), -1);
    EXPECT_EQ(out.bytes(), std::string("old", 4));
    EXPECT_EQ(compression_decompressjson(nullptr, 10, out.h), -1);
    EXPECT_EQ(compression_compressjson(nullptr, 5, out.h), -1);
    EXPECT_EQ(compression_compressjson("abc", -1, out.h), -1);
    EXPECT_EQ(out.bytes(), std::string("old", 4));
}

TEST(CompressedText, DamagedPayloadsGiveWhatCameBefore)
{
    const std::string json = sampleJson(3000);
    const std::string payload = headless(json);
    struct Case {
        const char* name;
        std::string text;
        size_t min_size;   // bytes of the original certainly read before the damage
        size_t max_size;
    };
    // The last five characters carry at most 30 bits, fewer than the 32 of the checksum that ends
    // the stream. Cutting them leaves the compressed data whole, so the full text is expected.
    // Half a payload must give something, but not everything.
    const Case cases[] = {
        {"truncated", payload.substr(0, payload.size() / 2), 1, json.size() - 1},
        {"checksum cut off", payload.substr(0, payload.size() - 5), json.size(), json.size()},
        {"no full stop", "3o8pVoDUxJCqE", 0, 0},
        {"only a size", "15.", 0, 0},
        {"standard base 64", "eNqrVkpUsjKsBQAIKgIJ", 0, 0},
    };
    for (const Case& c : cases) {
        const std::string out = unframeHeadless(c.text);
        // compare() cuts the range at the end of json, so an output longer than the original fails
        // here as well. An empty output passes, which is why the smallest size is checked
        // separately.
        EXPECT_EQ(json.compare(0, out.size(), out), 0) << c.name << ": a prefix of the original";
        EXPECT_GE(out.size(), c.min_size) << c.name;
        EXPECT_LE(out.size(), c.max_size) << c.name;
    }
    // A changed character may change what inflates before the damage is seen;
    // it still answers 0 with a terminated text of bounded size.
    std::string flipped = payload;
    // Picks 'B' if the character is already 'A', so that the payload really changes.
    flipped[payload.size() / 2] = flipped[payload.size() / 2] == 'A' ? 'B' : 'A';
    Handle out;
    EXPECT_EQ(compression_decompressjson_headless(flipped.c_str(), static_cast<t_int32>(flipped.size()), out.h), 0);
    EXPECT_LE(out.text().size(), 2 * json.size());
}

TEST(CompressedText, DeclaredSizeIsNotTrusted)
{
    // The size in front claims far more than the characters hold: the stream
    // still reads, and nothing near that size is allocated.
    const std::string payload = headless("{\"a\":1}");
    // The body keeps its full stop, so putting another number in front gives a well-formed payload
    // again.
    const std::string body = payload.substr(payload.find('.'));
    // The sizes are the largest unsigned 32-bit value, a number too large for 64 bits, and one
    // that still fits a signed 32-bit integer.
    for (const char* size : {"4294967295", "99999999999999999999", "2000000000"})
        EXPECT_EQ(unframeHeadless(size + body), "{\"a\":1}") << size;
    // One byte is not even the whole two-byte zlib header, so nothing can be inflated.
    EXPECT_EQ(unframeHeadless("1" + body), "") << "a short size drops the rest";
}

}  // namespace
