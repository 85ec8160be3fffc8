// Image surfaces: creation, decoding (and refusing undecodable bytes), shared
// files, caller memory, pixel access and locks, scrolling, drawing surfaces,
// PNG with resolution and JPEG output, bundle resources.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "console_capture.h"
#include "file_size_limit.h"
#include "jgraphics_support.h"
#include "qor/qor.h"
#include "qor/qor_jgraphics.h"

using qortest::Canvas;
using qortest::pixel;

namespace {

// Exercises image surfaces from creation to file output, mostly by writing known pixels and
// reading them back through the surface, the caller's memory or the encoded bytes. Small helpers
// build pictures, encode them as PNG or JPEG and put them into directories from makeTempDir, which
// falls back to /tmp itself when mkdtemp fails. Refusal matters as much as success here: bad
// bytes, impossible sizes and missing files must give null or an error value. Tests that could
// harm the test process, such as those with huge images, run under a resource limit. The last test
// compares the fast drawing with the toolkit's own, pixel by pixel.
std::string makeTempDir()
{
    char templ[] = "/tmp/qor_jgraphics_XXXXXX";
    const char* d = mkdtemp(templ);
    return d ? d : "/tmp";
}

juce::MemoryBlock encoded(const juce::Image& img, bool png)
{
    juce::MemoryBlock mb;
    juce::MemoryOutputStream out(mb, false);
    if (png) {
        juce::PNGImageFormat f;
        f.writeImageToStream(img, out);
    } else {
        juce::JPEGImageFormat f;
        f.writeImageToStream(img, out);
    }
    // The stream grows the block ahead of need, and flushing trims it to the bytes written.
    // Without this the block's size, which callers take as the length of the file, could be too
    // large.
    out.flush();
    return mb;
}

// Opaque marks in two opposite corners reveal a flipped or cropped result, and the green pixel of
// alpha 128 shows how partial cover survives. The remaining pixels stay cleared.
juce::Image testImage(juce::Image::PixelFormat fmt = juce::Image::ARGB)
{
    juce::Image img(fmt, 6, 4, true);
    img.setPixelAt(0, 0, juce::Colours::red);
    img.setPixelAt(5, 3, juce::Colours::blue);
    img.setPixelAt(2, 1, juce::Colour(0x8000ff00));
    return img;
}

// An existing file is replaced, which the sharing test needs when it puts a second picture under
// the same path.
void writeFile(const std::string& path, const juce::MemoryBlock& mb)
{
    juce::File(path).replaceWithData(mb.getData(), mb.getSize());
}

TEST(JgraphicsSurface, CreateClearedWithZeroSizesAsOne)
{
    t_jsurface* s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 0, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(jgraphics_image_surface_get_width(s), 1);
    EXPECT_EQ(jgraphics_image_surface_get_height(s), 1);
    // Starts at all ones, so the zeros checked below must have been written by the call.
    t_jrgba c = {1, 1, 1, 1};
    jgraphics_image_surface_get_pixel(s, 0, 0, &c);
    EXPECT_EQ(c.alpha, 0);
    EXPECT_EQ(c.red, 0);
    jgraphics_surface_destroy(s);

    t_jsurface* rgb = jgraphics_image_surface_create(JGRAPHICS_FORMAT_RGB24, 3, 2);
    EXPECT_EQ(jgraphics_image_from_surface(rgb).getFormat(), juce::Image::RGB);
    jgraphics_surface_destroy(rgb);
    // The value 7 is neither of the two formats used above, and it yields a single-channel image
    // instead of a failure.
    t_jsurface* other = jgraphics_image_surface_create((t_jgraphics_format)7, 3, 2);
    EXPECT_EQ(jgraphics_image_from_surface(other).getFormat(), juce::Image::SingleChannel);
    jgraphics_surface_destroy(other);
    // A zero size is raised to 1, but a negative one is refused.
    EXPECT_EQ(jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, -5, 3), nullptr);
}

TEST(JgraphicsSurface, DecodesPngKeepingPixelsAndJpegAsRgb)
{
    juce::MemoryBlock png = encoded(testImage(), true);
    t_jsurface* s = jgraphics_image_surface_create_from_filedata(png.getData(), png.getSize());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(jgraphics_image_surface_get_width(s), 6);
    EXPECT_EQ(jgraphics_image_from_surface(s).getFormat(), juce::Image::ARGB);
    qortest::expectColour(pixel(s, 0, 0), 255, 0, 0, 255);
    qortest::expectColour(pixel(s, 5, 3), 0, 0, 255, 255);
    qortest::expectColour(pixel(s, 2, 1), 0, 255, 0, 128, 5);   // premultiplied round trip
    EXPECT_EQ(pixel(s, 1, 1).getAlpha(), 0);
    jgraphics_surface_destroy(s);

    // JPEG carries no alpha, so decoding from memory keeps the picture as RGB.
    juce::MemoryBlock jpg = encoded(testImage(juce::Image::RGB), false);
    t_jsurface* j = jgraphics_image_surface_create_from_filedata(jpg.getData(), jpg.getSize());
    ASSERT_NE(j, nullptr);
    EXPECT_EQ(jgraphics_image_from_surface(j).getFormat(), juce::Image::RGB);
    jgraphics_surface_destroy(j);

    // The same JPEG loaded from a file becomes format 0.
    std::string dir = makeTempDir();
    std::string path = dir + "/photo.jpg";
    writeFile(path, jpg);
    t_jsurface* f = jgraphics_image_surface_create_from_file(path.c_str(), 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(jgraphics_image_from_surface(f).getFormat(), juce::Image::ARGB);
    jgraphics_surface_destroy(f);
}

TEST(JgraphicsSurface, UndecodableBytesGiveNull)
{
    juce::MemoryBlock png = encoded(testImage(), true);
    juce::MemoryBlock jpg = encoded(testImage(juce::Image::RGB), false);
    // The order counts: entries 0, 3, 4 and 7 are picked by index after the loop and must be
    // refused, while the others may decode or not. New cases belong at the end.
    std::vector<std::string> cases;
    cases.emplace_back(static_cast<const char*>(png.getData()), png.getSize() / 2);   // truncated PNG
    std::string corrupt(static_cast<const char*>(png.getData()), png.getSize());
    // The signature takes 8 bytes and the IHDR chunk 25, so the header ends at byte 33 and the
    // declared size stays readable.
    for (size_t i = 40; i < corrupt.size(); i += 3)
        corrupt[i] = (char)(corrupt[i] ^ 0x5a);   // damaged data after the header
    cases.push_back(corrupt);
    std::string badHeader(static_cast<const char*>(png.getData()), png.getSize());
    // The width follows 8 signature bytes, 4 length bytes and 4 type letters, highest byte first.
    // The width of 6 thus becomes 0x7f000006, which is 2130706438.
    badHeader[16] = (char)0x7f;   // absurd width
    cases.push_back(badHeader);
    cases.emplace_back("\x89PNG\r\n\x1a\n", 8);                                       // signature only
    cases.emplace_back(static_cast<const char*>(jpg.getData()), 40);                  // truncated JPEG
    cases.emplace_back("\xff\xd8\xff\xe0 garbage", 13);
    cases.emplace_back("GIF89a\x01", 7);
    cases.emplace_back("not an image at all");
    for (const std::string& bytes : cases) {
        t_jsurface* s = jgraphics_image_surface_create_from_filedata(bytes.data(), bytes.size());
        if (s) {  // a damaged PNG may still decode when its CRCs are ignored; it must be sane
            EXPECT_GT(jgraphics_image_surface_get_width(s), 0);
        }
        // Refused inputs arrive here as null, so destroy must accept null too.
        jgraphics_surface_destroy(s);
    }
    EXPECT_EQ(jgraphics_image_surface_create_from_filedata(cases[0].data(), cases[0].size()), nullptr);
    EXPECT_EQ(jgraphics_image_surface_create_from_filedata(cases[3].data(), cases[3].size()), nullptr);
    EXPECT_EQ(jgraphics_image_surface_create_from_filedata(cases[4].data(), cases[4].size()), nullptr);
    EXPECT_EQ(jgraphics_image_surface_create_from_filedata(cases[7].data(), cases[7].size()), nullptr);
    // A null pointer with a length and a valid pointer with length zero are both refused.
    EXPECT_EQ(jgraphics_image_surface_create_from_filedata(nullptr, 10), nullptr);
    EXPECT_EQ(jgraphics_image_surface_create_from_filedata(png.getData(), 0), nullptr);
    EXPECT_EQ(jgraphics_image_surface_create_from_file("/nonexistent/x.png", 0), nullptr);
}

namespace {

// A field of /proc/self/status in bytes ("VmSize", "VmPeak").
long long statusBytes(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    // The colon makes the whole field name match, so a longer name with the same beginning is not
    // taken for it.
    const std::string key = std::string(field) + ":";
    // The figures are given in kB, and atoll skips the blanks before the number: a line showing
    // 2048 gives 2097152 bytes.
    while (std::getline(in, line))
        if (line.compare(0, key.size(), key) == 0)
            return std::atoll(line.c_str() + key.size()) * 1024;
    // A negative result makes the child below give up with code 10 when the size cannot be read.
    return -1;
}

// Computes the CRC-32 that PNG uses, one bit at a time. The term 0u - (c & 1u) is all ones when
// the low bit is set and zero otherwise, so the polynomial is applied without a branch. Bytes are
// taken as unsigned char because a negative char would spread its sign into the upper 24 bits.
uint32_t pngCrc(const std::string& bytes)
{
    uint32_t c = 0xffffffffu;
    for (unsigned char b : bytes) {
        c ^= b;
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
    }
    return c ^ 0xffffffffu;
}

// Highest byte first, as PNG stores its numbers: 65470 is 0xffbe and becomes the bytes 00 00 ff
// be.
std::string be32(uint32_t v)
{
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// The length counts the data alone, while the CRC covers the type letters and the data. An empty
// chunk such as IEND therefore has length 0 but still carries a CRC over its four letters.
std::string pngChunk(const char* type, const std::string& data)
{
    const std::string body = type + data;
    return be32(uint32_t(data.size())) + body + be32(pngCrc(body));
}

// A JPEG header declaring 65470 x 65279 pixels, three components, and one
// scan of a few bytes (progressive: SOF2; baseline: SOF0).
std::string hugeJpeg(bool progressive)
{
    std::string j("\xff\xd8", 2);
    // Lengths are passed explicitly because the pieces contain zero bytes, at which a plain
    // literal would end.
    j += std::string("\xff\xdb\x00\x43\x00", 5) + std::string(64, '\x01');
    j += std::string("\xff", 1) + (progressive ? '\xc2' : '\xc0');
    // A frame header gives the height before the width: fe ff is 65279 and ff be is 65470.
    j += std::string("\x00\x11\x08\xfe\xff\xff\xbe\x03\x01\x11\x00\x02\x11\x00\x03\x11\x00", 17);
    j += std::string("\xff\xc4\x00\x14\x00\x01", 6) + std::string(15, '\0') + std::string(1, '\0');
    j += std::string("\xff\xda\x00\x0c\x03\x01\x00\x02\x00\x03\x00\x00\x00\x00", 14);
    j += std::string(4, '\0') + std::string("\xff\xd9", 2);
    return j;
}

std::string hugePng()
{
    // Eight bits in each of four channels would need about 17 GB for this size, far beyond what
    // the child may allocate. The chunks carry correct CRCs, so a bad checksum cannot be what gets
    // the picture refused.
    std::string ihdr = be32(65470) + be32(65279) + std::string("\x08\x06\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr) + pngChunk("IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) +
           pngChunk("IEND", "");
}

}  // namespace

// A few bytes declaring an image of 65470 x 65279 pixels are refused from the
// header: the decoder never asks for the image's buffers. Each decode runs in a
// child process whose address space may grow by 2 GB at most; the child tells
// whether the decode was refused and how far its peak address space grew.
TEST(JgraphicsSurface, HugeDeclaredSizesAreRefusedBeforeDecoding)
{
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {{"progressive JPEG", hugeJpeg(true)}, {"baseline JPEG", hugeJpeg(false)}, {"PNG", hugePng()}};
    for (const Case& c : cases) {
        // Every case gets its own child because a lowered hard limit generally cannot be raised
        // again, and the remaining tests must not run under it.
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const long long size = statusBytes("VmSize"), peak = statusBytes("VmPeak");
            rlimit limit{};
            // The limit is counted from the present size, since the address space already in use
            // is included in it. The constant is a long long because 2 << 30 would overflow an
            // int.
            limit.rlim_cur = limit.rlim_max = rlim_t(size + (2LL << 30));
            if (size <= 0 || setrlimit(RLIMIT_AS, &limit) != 0)
                _exit(10);
            // The decoder is called directly, without a surface around it; an invalid image is its
            // way of refusing.
            const bool decoded = jgraphics_decode_image(c.bytes.data(), c.bytes.size()).isValid();
            const long long grown = statusBytes("VmPeak") - peak;
            // Code 11 means decoded, 12 refused but only after growing by more than 256 MB, and 0
            // refused cheaply. _exit leaves out the exit handlers and buffered output that the
            // child inherited from the test process.
            _exit(decoded ? 11 : grown > (256LL << 20) ? 12 : 0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // A child killed by a signal, as after an uncaught allocation failure, has no exit code,
        // so this is checked before the codes are read.
        ASSERT_TRUE(WIFEXITED(status)) << c.name << ": the decode ended the process";
        EXPECT_NE(WEXITSTATUS(status), 11) << c.name << ": decoded";
        EXPECT_NE(WEXITSTATUS(status), 12) << c.name << ": buffers for the whole image were asked for";
        EXPECT_EQ(WEXITSTATUS(status), 0) << c.name;
    }
}

// A positive path id is a folder inside an open collective: its file is read
// through a temporary copy, and a copy that cannot be made is said so.
TEST(JgraphicsSurface, CollectiveFileWithoutATemporaryCopyIsReported)
{
    qortest::ConsoleCapture capture;
    EXPECT_EQ(jgraphics_image_surface_create_from_file("pic.png", 7), nullptr);
    EXPECT_TRUE(capture.contains(POSTLEVEL_POST, "jgraphics_image_surface_create_from_file: unable to write temp file"));
    // Emptied so that the count below covers the second load alone.
    capture.clear();
    EXPECT_EQ(jgraphics_image_surface_create_from_file("/nonexistent/x.png", 0), nullptr);
    EXPECT_EQ(capture.size(), 0u) << "an ordinary missing file is no copy failure";
}

TEST(JgraphicsSurface, ReferencedFilesAreSharedWhileAlive)
{
    std::string dir = makeTempDir();
    std::string path = dir + "/icon.png";
    writeFile(path, encoded(testImage(), true));
    t_jsurface* a = jgraphics_image_surface_create_referenced(path.c_str(), 0);
    // The second request for the same path while the first surface is alive returns that very
    // surface and raises its count to 2.
    t_jsurface* b = jgraphics_image_surface_create_referenced(path.c_str(), 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->refcount, 2);
    jgraphics_surface_destroy(a);
    // This gives up the last reference, so the next request has to read the file again and finds
    // the new 9 by 9 picture.
    jgraphics_surface_destroy(b);
    writeFile(path, encoded(juce::Image(juce::Image::ARGB, 9, 9, true), true));
    t_jsurface* c = jgraphics_image_surface_create_referenced(path.c_str(), 0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->refcount, 1);
    EXPECT_EQ(jgraphics_image_surface_get_width(c), 9);   // decoded again
    jgraphics_surface_destroy(c);
}

// Counts the runs of the release callback. It must outlive the surface, which keeps a pointer to
// it as the callback's argument.
struct Released {
    int calls = 0;
};
void onRelease(void* arg)
{
    static_cast<Released*>(arg)->calls++;
}

TEST(JgraphicsSurface, CallerMemoryIsDrawnIntoAndReleased)
{
    std::vector<unsigned char> mem(8 * 12, 0);   // 2 x 3 pixels, stride 8 (ARGB)
    Released rel;
    t_jsurface* s = jgraphics_image_surface_create_for_data(mem.data(), JGRAPHICS_FORMAT_ARGB32, 2, 3, 8,
                                                            onRelease, &rel);
    ASSERT_NE(s, nullptr);
    t_jgraphics* g = jgraphics_create(s);
    jgraphics_set_source_rgba(g, 1, 0, 0, 1);
    jgraphics_rectangle_fill_fast(g, 1, 2, 1, 1);
    jgraphics_destroy(g);
    // Row 2 starts at byte 16 and pixel 1 four bytes later, so the result is read at byte 20 of
    // the caller's own buffer while the surface is still alive.
    const unsigned char* p = mem.data() + 2 * 8 + 4;   // pixel (1, 2): B, G, R, A
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[2], 255);
    EXPECT_EQ(p[3], 255);
    // The context is already gone at this point, so the zero shows that only the end of the
    // surface releases the memory.
    EXPECT_EQ(rel.calls, 0);
    jgraphics_surface_destroy(s);
    EXPECT_EQ(rel.calls, 1);
    // Four ARGB pixels need 16 bytes a row, and only 8 are offered.
    EXPECT_EQ(jgraphics_image_surface_create_for_data(mem.data(), JGRAPHICS_FORMAT_ARGB32, 4, 3, 8, nullptr,
                                                      nullptr),
              nullptr);   // a stride too small for the width
}

TEST(JgraphicsSurface, PremultipliesCallerMemory)
{
    unsigned char px[12] = {200, 100, 50, 128, 10, 20, 30, 0, 10, 20, 30, 255};
    t_jsurface* s = jgraphics_image_surface_create_for_data_premult(px, JGRAPHICS_FORMAT_ARGB32, 3, 1, 12, nullptr,
                                                                    nullptr);
    ASSERT_NE(s, nullptr);
    // Each colour is multiplied by alpha / 255: 200 * 128 / 255 gives 100. Alpha 0 clears the
    // colour and alpha 255 leaves it unchanged. The comparison is made on px itself because the
    // conversion happens in place.
    const unsigned char want[12] = {100, 50, 25, 128, 0, 0, 0, 0, 10, 20, 30, 255};
    EXPECT_EQ(std::memcmp(px, want, 12), 0);
    jgraphics_surface_destroy(s);
}

TEST(JgraphicsSurface, PixelsAndLocks)
{
    t_jsurface* s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 10, 10);
    // Components are limited to 0..1 before they are stored: 1.2 becomes 255, -0.5 becomes 0, and
    // 0.5 is rounded to 128.
    jgraphics_image_surface_set_pixel(s, 2, 3, t_jrgba {1.2, -0.5, 0.5, 1});
    qortest::expectColour(pixel(s, 2, 3), 255, 0, 128, 255);
    jgraphics_image_surface_set_pixel(s, 20, 3, t_jrgba {1, 1, 1, 1});   // outside: nothing
    // The fives must be overwritten, since a read outside the surface answers with a transparent
    // pixel and does not leave the output alone.
    t_jrgba out = {5, 5, 5, 5};
    jgraphics_image_surface_get_pixel(s, -1, 0, &out);
    EXPECT_EQ(out.alpha, 0);

    int line = 0, stride = 0;
    unsigned char* a = jgraphics_image_surface_lockpixels(s, 0, 0, 10, 10, &line, &stride);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(stride, 4);
    // Rows may be padded, so the distance between them is at least, and not exactly, 10 pixels of
    // 4 bytes.
    EXPECT_GE(line, 40);
    juce::Image::BitmapData* first = s->locked;
    // Locks again without unlocking first. The new pointer lies 5 rows and 5 pixels after the old
    // one, so both locks see the same memory.
    unsigned char* b = jgraphics_image_surface_lockpixels(s, 5, 5, 2, 2, nullptr, nullptr);
    EXPECT_EQ(b, a + 5 * line + 5 * 4);
    EXPECT_NE(s->locked, nullptr);
    (void)first;   // released by the second lock (no leak under the sanitizer build)
    // Byte 3 of a pixel is its alpha; the change is read back through the surface after the
    // unlock.
    b[3] = 255;
    jgraphics_image_surface_unlockpixels(s, b);
    EXPECT_EQ(s->locked, nullptr);
    EXPECT_EQ(pixel(s, 5, 5).getAlpha(), 255);
    // Columns 8 to 12 leave the 10-pixel surface, and an area that is only partly inside is
    // refused whole instead of being cut down.
    EXPECT_EQ(jgraphics_image_surface_lockpixels(s, 8, 8, 5, 5, nullptr, nullptr), nullptr);   // outside
    EXPECT_EQ(jgraphics_image_surface_lockpixels_readonly(s, -1, 0, 1, 1, nullptr, nullptr), nullptr);

    jgraphics_image_surface_clear(s, 0, 0, 10, 10);
    EXPECT_EQ(pixel(s, 2, 3).getAlpha(), 0);
    jgraphics_surface_destroy(s);
}

TEST(JgraphicsSurface, ScrollMovesPixelsAndReportsTheExposedArea)
{
    t_jsurface* s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 100, 100);
    jgraphics_image_surface_set_pixel(s, 50, 20, t_jrgba {1, 0, 0, 1});
    t_jpath* exposed = nullptr;
    // Moving everything down by 10 takes the pixel from (50, 20) to (50, 30) and leaves the top 10
    // rows without a source. That strip comes back as a path which the caller has to destroy.
    jgraphics_image_surface_scroll(s, 0, 0, 100, 100, 0, 10, &exposed);
    ASSERT_NE(exposed, nullptr);
    juce::Rectangle<float> b = jgraphics_juce_path_from_path(exposed)->getBounds();
    EXPECT_EQ(b, juce::Rectangle<float>(0, 0, 100, 10));
    jgraphics_path_destroy(exposed);
    EXPECT_EQ(pixel(s, 50, 30).getRed(), 255);
    jgraphics_surface_destroy(s);
}

TEST(JgraphicsSurface, DrawingASurfaceUsesTheStateAlphaAndPixelRounding)
{
    t_jsurface* src = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            jgraphics_image_surface_set_pixel(src, x, y, t_jrgba {0, 0, 1, 1});
    Canvas cv(20, 20);
    // Only the alpha of this colour matters: the image stays blue and takes the opacity 0.5, and
    // the black is not used.
    jgraphics_set_source_rgba(cv.g, 0, 0, 0, 0.5);
    jgraphics_image_surface_draw(cv.g, src, t_rect {0, 0, 4, 4}, t_rect {2.5, 2.5, 8, 8});
    // The position 2.5 becomes 3 here, whereas the fast drawing below takes 2.5 to 2. The two
    // calls round differently, and both results are fixed by this test.
    EXPECT_EQ(qortest::inkBounds(cv.s, 0), juce::Rectangle<int>(3, 3, 8, 8));
    qortest::expectColour(pixel(cv.s, 6, 6), 0, 0, 255, 128, 1);

    Canvas fast(20, 20);
    jgraphics_translate(fast.g, 2.5, 3.5);   // halves to even: (2, 4)
    jgraphics_image_surface_draw_fast(fast.g, src);
    EXPECT_EQ(qortest::inkBounds(fast.s), juce::Rectangle<int>(2, 4, 4, 4));
    jgraphics_surface_destroy(src);
}

TEST(JgraphicsSurface, DeviceOffsetMovesTheOrigin)
{
    Canvas cv(20, 20);
    double x = -1, y = -1;
    // Either output may be null when the caller wants just one coordinate.
    jgraphics_surface_get_device_offset(cv.s, &x, nullptr);
    EXPECT_EQ(x, 0);
    jgraphics_surface_set_device_offset(cv.s, 5, 6);
    jgraphics_surface_get_device_offset(cv.s, &x, &y);
    EXPECT_EQ(y, 6);
    // The rectangle is drawn at (0, 0) and lands at (5, 6), so the offset applies to a context
    // that was already there when it was set.
    jgraphics_rectangle_fill_fast(cv.g, 0, 0, 2, 2);
    EXPECT_EQ(qortest::inkBounds(cv.s), juce::Rectangle<int>(5, 6, 2, 2));
}

// Reads back what the string version of be32 writes. The bytes are widened before shifting because
// a byte of 0x80 or more shifted by 24 would not fit a signed int.
uint32_t be32(const unsigned char* p)
{
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

TEST(JgraphicsSurface, WritesPngWithResolutionAndJpeg)
{
    std::string dir = makeTempDir();
    t_jsurface* s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 5, 5);
    jgraphics_image_surface_set_pixel(s, 1, 1, t_jrgba {0, 1, 0, 1});
    std::string png = dir + "/out.png";
    ASSERT_EQ(jgraphics_image_surface_writepng(s, png.c_str(), 0, 72), 0);
    juce::MemoryBlock bytes;
    juce::File(png).loadFileAsData(bytes);
    const auto* b = static_cast<const unsigned char*>(bytes.getData());
    // The search finds the type letters of the chunk, so its data begins 4 bytes further on: two
    // resolutions of 4 bytes each, then a unit byte at 12, where 1 stands for the metre.
    const void* at = memmem(b, bytes.getSize(), "pHYs", 4);
    ASSERT_NE(at, nullptr);
    const auto* chunk = static_cast<const unsigned char*>(at);
    // 72 / 0.0254 is 2834.6, rounded to 2835.
    EXPECT_EQ(be32(chunk + 4), 2835u);   // 72 dpi in pixels per metre
    EXPECT_EQ(be32(chunk + 8), 2835u);
    EXPECT_EQ(chunk[12], 1);
    t_jsurface* back = jgraphics_image_surface_create_from_filedata(bytes.getData(), bytes.getSize());
    ASSERT_NE(back, nullptr);
    qortest::expectColour(pixel(back, 1, 1), 0, 255, 0, 255);
    jgraphics_surface_destroy(back);

    std::string jpg = dir + "/out.jpg";
    EXPECT_EQ(jgraphics_image_surface_writejpeg(s, jpg.c_str(), 0), 0);
    EXPECT_GT(juce::File(jpg).getSize(), 0);
    // Missing directories are not created on the way; the write fails with -1.
    EXPECT_EQ(jgraphics_image_surface_writepng(s, (dir + "/missing/dir/x.png").c_str(), 0, 72), -1);

    void* data = nullptr;
    long size = -1;
    // Type 2 produces nothing and sets the size to 0, while types 0 and 1 below give PNG and JPEG.
    // The caller frees each buffer with sysmem_freeptr.
    jgraphics_write_image_surface_to_filedata(s, 2, &data, &size);
    EXPECT_EQ(size, 0);
    sysmem_freeptr(data);
    jgraphics_write_image_surface_to_filedata(s, 0, &data, &size);
    ASSERT_GT(size, 8);
    EXPECT_EQ(std::memcmp(data, "\x89PNG", 4), 0);
    sysmem_freeptr(data);
    jgraphics_write_image_surface_to_filedata(s, 1, &data, &size);
    ASSERT_GT(size, 3);
    EXPECT_EQ(static_cast<unsigned char*>(data)[0], 0xFF);
    sysmem_freeptr(data);
    jgraphics_surface_destroy(s);
}

TEST(JgraphicsSurface, AWriteCutShortKeepsTheOldPicture)
{
    std::string dir = makeTempDir();
    const std::string png = dir + "/kept.png";
    // The old content need not be a picture, since only its 64 bytes are compared afterwards.
    const std::string old(64, 'o');
    std::ofstream(png, std::ios::binary) << old;
    t_jsurface* s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 200, 200);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)   // noise, so the picture compresses to far more than the limit
            jgraphics_image_surface_set_pixel(s, x, y, t_jrgba {(x * 37 % 255) / 255.0, (y * 91 % 255) / 255.0,
                                                                ((x ^ y) % 255) / 255.0, 1});
    // the write fails part way: no file may grow past 1 KB
    const int status = qortest::runWithFileSizeLimit(
        1024, [&] { return jgraphics_image_surface_writepng(s, png.c_str(), 0, 72) == 0 ? 0 : 1; });
    EXPECT_EQ(status, 1) << "a write cut short is reported";
    std::ifstream in(png, std::ios::binary);
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == old) << "the old picture is kept whole";
    jgraphics_surface_destroy(s);
}

TEST(JgraphicsSurface, ResourcesFoundByExtensionAndMissingOnesAnswerMinusOne)
{
    std::string bundle = makeTempDir() + "/thing.qzo";
    juce::File res(bundle + "/Contents/Resources");
    ASSERT_TRUE(res.createDirectory());
    writeFile(bundle + "/Contents/Resources/logo.png", encoded(testImage(), true));

    // Both outputs start with values that cannot pass for an answer, so the null and the 0 checked
    // below must come from the failing call.
    void* data = reinterpret_cast<void*>(1);
    unsigned long size = 77;
    t_atom ext[1];
    atom_setsym(ext, gensym("png"));
    EXPECT_EQ(jgraphics_get_resource_data(bundle.c_str(), "nothing", 1, ext, &data, &size), -1);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(jgraphics_get_resource_data(nullptr, "logo", 1, ext, &data, &size), -1);
    // The name is given without its extension, which is taken from the list of atoms: logo and png
    // together find logo.png.
    EXPECT_EQ(jgraphics_get_resource_data(bundle.c_str(), "logo", 1, ext, &data, &size), 0);
    EXPECT_GT(size, 8u);
    sysmem_freeptr(data);

    // No list of extensions is passed here; the PNG is found from the bare name alone.
    t_jsurface* s = jgraphics_image_surface_create_from_resource(bundle.c_str(), "logo");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(jgraphics_image_surface_get_width(s), 6);
    jgraphics_surface_destroy(s);
    EXPECT_EQ(jgraphics_image_surface_create_from_resource(bundle.c_str(), "nothing"), nullptr);
}

TEST(JgraphicsSurface, FileTypesTable)
{
    long count = 0;
    t_fourcc* types = nullptr;
    // Starts at 1 so that the 0 is seen to be written. The test accordingly leaves the returned
    // table alone and does not free it.
    char alloc = 1;
    jgraphics_getfiletypes(nullptr, &count, &types, &alloc);
    EXPECT_EQ(count, 34);
    EXPECT_EQ(alloc, 0);
    EXPECT_EQ(types[0], (t_fourcc)0x4D6F6F56);   // 'MooV'
    // Index 33 is the last of the 34 entries, so checking both ends fixes the order of the table
    // as well as its length.
    EXPECT_EQ(types[33], (t_fourcc)0x73766720);  // 'svg '
}

}   // namespace

namespace {

// A source with every kind of pixel: opaque, half and barely covered, empty.
t_jsurface* patternedSurface(t_jgraphics_format format, int w, int h)
{
    t_jsurface* s = jgraphics_image_surface_create(format, w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The sum of the coordinates picks the opacity, so equal values run along diagonals:
            // (0, 0) is opaque, (1, 0) half covered, (1, 1) has about 5 of 255, and (2, 1) is
            // empty.
            const double a = ((x + y) % 4 == 0) ? 1.0 : ((x + y) % 4 == 1) ? 0.5 : ((x + y) % 4 == 2) ? 0.02 : 0.0;
            // Red grows with x and green with y, so a picture that is moved by a single pixel no
            // longer matches.
            jgraphics_image_surface_set_pixel(s, x, y, t_jrgba {x / double(w), y / double(h), 0.7, a});
        }
    return s;
}

// Gives the drawing three kinds of ground to blend with: a transparent border above and at the
// sides, a half-transparent block in rows 2 to 10, and opaque white from row 11 down.
juce::Image backdrop()
{
    juce::Image img(juce::Image::ARGB, 24, 20, true);
    juce::Graphics g(img);
    g.setColour(juce::Colour(0x8040a0c0));
    g.fillRect(2, 2, 20, 9);
    g.setColour(juce::Colours::white);
    g.fillRect(0, 11, 24, 9);
    return img;
}

}  // namespace

// Drawing a surface at whole pixels gives exactly the toolkit's own image
// drawing, whatever the opacity, the clip, the place (partly outside) and the
// formats.
TEST(JgraphicsSurface, FastDrawMatchesTheToolkitsImageDrawing)
{
    struct Case {
        const char* name;
        t_jgraphics_format format;
        double alpha, tx, ty;
        int clip;   // 0 none, 1 a rectangle, 2 two rectangles, 3 an ellipse
        int originX, originY;   // the toolkit Graphics' own origin
    };
    // The source is 13 by 11 pixels on a ground of 24 by 20. Placed at (-4, -3) it shows 9 by 8 of
    // them, and at (18, 15) only 6 by 5.
    const Case cases[] = {
        {"opaque", JGRAPHICS_FORMAT_ARGB32, 1.0, 3, 4, 0, 0, 0},
        {"half opacity", JGRAPHICS_FORMAT_ARGB32, 0.5, 3, 4, 0, 0, 0},
        {"faint", JGRAPHICS_FORMAT_ARGB32, 0.01, 3, 4, 0, 0, 0},
        {"transparent source", JGRAPHICS_FORMAT_ARGB32, 0.0, 3, 4, 0, 0, 0},
        {"rgb source", JGRAPHICS_FORMAT_RGB24, 1.0, 5, 2, 0, 0, 0},
        {"rgb half", JGRAPHICS_FORMAT_RGB24, 0.5, 5, 2, 0, 0, 0},
        {"partly left and above", JGRAPHICS_FORMAT_ARGB32, 1.0, -4, -3, 0, 0, 0},
        {"partly right and below", JGRAPHICS_FORMAT_ARGB32, 0.75, 18, 15, 0, 0, 0},
        {"rounded place", JGRAPHICS_FORMAT_ARGB32, 1.0, 2.5, 3.5, 0, 0, 0},
        {"rectangle clip", JGRAPHICS_FORMAT_ARGB32, 1.0, 3, 4, 1, 0, 0},
        {"two rectangles", JGRAPHICS_FORMAT_ARGB32, 0.6, 3, 4, 2, 0, 0},
        {"ellipse clip", JGRAPHICS_FORMAT_ARGB32, 1.0, 3, 4, 3, 0, 0},
        {"moved origin", JGRAPHICS_FORMAT_ARGB32, 1.0, 3, 4, 2, 5, -2},
        {"moved origin, ellipse", JGRAPHICS_FORMAT_ARGB32, 0.9, 1, 1, 3, -3, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        t_jsurface* src = patternedSurface(c.format, 13, 11);
        // Both pictures get the same preparation, so the drawing call is the only thing that can
        // make them differ. The origin is set first because the clip coordinates are counted from
        // it.
        auto prepare = [&c](juce::Graphics& g) {
            g.setOrigin(c.originX, c.originY);
            if (c.clip == 1)
                g.reduceClipRegion(4, 5, 9, 6);
            if (c.clip == 2) {
                juce::RectangleList<int> list;
                list.add({0, 0, 7, 7});
                list.add({9, 8, 10, 5});
                g.reduceClipRegion(list);
            }
            if (c.clip == 3) {
                juce::Path p;
                p.addEllipse(2.3f, 3.1f, 14.6f, 11.2f);
                g.reduceClipRegion(p);
            }
        };
        juce::Image expected = backdrop();
        {
            juce::Graphics g(expected);
            prepare(g);
            // This context draws nothing. It turns the components into the state's colour, so that
            // the toolkit's drawing uses exactly the opacity that the fast drawing will see.
            t_jgraphics* jg = jgraphics_create_internal(g, juce::AffineTransform(), 24, 20);
            jgraphics_set_source_rgba(jg, 0.2, 0.3, 0.4, c.alpha);
            g.setColour(jg->state->colour);   // the image's opacity is the source colour's alpha
            jgraphics_destroy(jg);
            // what the fast drawing must equal: the toolkit's drawing at the rounded place
            g.drawImageAt(jgraphics_image_from_surface(src), (int)std::nearbyint(c.tx), (int)std::nearbyint(c.ty));
        }
        juce::Image got = backdrop();
        {
            juce::Graphics g(got);
            prepare(g);
            t_jgraphics* jg = jgraphics_create_internal(g, juce::AffineTransform(), 24, 20);
            jgraphics_set_source_rgba(jg, 0.2, 0.3, 0.4, c.alpha);
            // The place is passed on unrounded, so the fast drawing has to find the whole pixel
            // itself: (2.5, 3.5) must come out as (2, 4).
            jgraphics_translate(jg, c.tx, c.ty);
            jgraphics_image_surface_draw_fast(jg, src);
            jgraphics_destroy(jg);
        }
        // Mismatches are counted so that a bad case gives one failure, named by the trace, instead
        // of up to 480. The comparison is exact and allows no tolerance.
        int differing = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 24; ++x)
                if (got.getPixelAt(x, y) != expected.getPixelAt(x, y))
                    ++differing;
        EXPECT_EQ(differing, 0);
        jgraphics_surface_destroy(src);
    }
}
