// Sketch pixel buffers: layout, float pixel access and its clamping, channel
// names and operations, flips, transposes, region copies and blends, and
// copies from outside images.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "jpatcherlib/opengl/sketch_glcontext.h"
#include "jpatcherlib/opengl/sketch_native_image.h"
#include "qor/qor.h"

// The calls under their C names, as code that names them declares them.
extern "C" {
// These declarations have to agree with the definitions: a mismatch in linkage with an earlier
// declaration stops the build, and a definition without C linkage leaves the calls below
// unresolved.
t_sketch_native_image* sketch_native_image_new(long width, long height);
t_sketch_context* sketch_getcontext_sys(void);
void* jglbox_new(t_object* box);
void probe_enable(long on);
long probe_getenable(void);
}

namespace {

// A unique_ptr skips its deleter when it holds null, so a refused size wrapped in a NativeImage
// frees nothing.
struct SketchNativeImageFree {
    void operator()(t_sketch_native_image* x) const { sketch_native_image_free(x); }
};
using NativeImage = std::unique_ptr<t_sketch_native_image, SketchNativeImageFree>;

// A refused size comes back as an empty pointer. Callers that use odd sizes must check it before
// they touch pixels.
NativeImage make(long w, long h) { return NativeImage(sketch_native_image_new(w, h)); }

// The members stand in the order of a pixel's bytes in memory, blue first, so at() and put() map
// them straight to offsets 0 to 3. The defaulted comparison covers all four, alpha included.
struct Bgra {
    int b, g, r, a;
    bool operator==(const Bgra&) const = default;
};
// EXPECT_EQ uses this to print both pixels when they differ.
std::ostream& operator<<(std::ostream& o, const Bgra& p) { return o << "(b" << p.b << " g" << p.g << " r" << p.r << " a" << p.a << ")"; }

Bgra at(t_sketch_native_image* x, long px, long py)
{
    // Rows are stepped by rowbytes, not by width * 4, because they can end in padding. In a buffer
    // 5 wide with 32 byte rows, pixel (1, 1) starts at 32 + 4 = 36, not at 24. The point isn't
    // checked, so it must lie inside the image.
    const unsigned char* p = x->data + py * x->rowbytes + px * 4;
    return {p[0], p[1], p[2], p[3]};
}

void put(t_sketch_native_image* x, long px, long py, Bgra c)
{
    // The same address as in at(). The casts keep only the low eight bits, so components must be 0
    // to 255 to read back equal.
    unsigned char* p = x->data + py * x->rowbytes + px * 4;
    p[0] = (unsigned char)c.b, p[1] = (unsigned char)c.g, p[2] = (unsigned char)c.r, p[3] = (unsigned char)c.a;
}

// Each pixel gets a colour that says where it is.
void numberPixels(t_sketch_native_image* x)
{
    // Blue holds the column and green the row, so pixel (2, 1) becomes {2, 1, 100, 255} and a
    // moved pixel still tells where it came from. This works for coordinates up to 255.
    for (long y = 0; y < x->height; y++)
        for (long i = 0; i < x->width; i++)
            put(x, i, y, {(int)i, (int)y, 100, 255});
}

} // namespace

TEST(SketchNativeImage, RowsAreSixteenByteAlignedAndTheRecordDescribesThePixels)
{
    struct Case { long w, h, rowbytes; };
    // Four bytes a pixel, rounded up to a multiple of 16: 10 wide is 40 and becomes 48, 5 wide is
    // 20 and becomes 32, while 16 wide is exactly 64 and gains nothing.
    for (auto c : {Case{10, 3, 48}, Case{16, 1, 64}, Case{1, 1, 16}, Case{5, 2, 32}}) {
        NativeImage x = make(c.w, c.h);
        ASSERT_TRUE(x) << c.w;
        EXPECT_EQ(sketch_native_image_getrowstride(x.get()), c.rowbytes) << c.w;
        EXPECT_EQ(sketch_native_image_getwidth(x.get()), c.w);
        EXPECT_EQ(sketch_native_image_getheight(x.get()), c.h);
        // With an aligned start and a stride that is a multiple of 16, each row starts aligned
        // too.
        EXPECT_EQ(((uintptr_t)x->data) % 16, 0u);
        EXPECT_EQ(x->planecount, 4);
        EXPECT_EQ(x->bitdepth, 8);
        ASSERT_NE(x->cgimage, nullptr);
        // The inner image record points at the same pixels and holds no copy, so a change to the
        // buffer shows through both.
        EXPECT_EQ(x->cgimage->data, x->data);
        EXPECT_EQ(x->cgimage->rowbytes, c.rowbytes);
    }
    EXPECT_EQ(sketch_native_image_getwidth(nullptr), -1);
    EXPECT_EQ(sketch_native_image_getheight(nullptr), -1);
    // A zero or negative side gives null, not an empty image.
    EXPECT_EQ(sketch_native_image_new(0, 4), nullptr);
    EXPECT_EQ(sketch_native_image_new(4, -1), nullptr);
    sketch_native_image_free(nullptr);
}

TEST(SketchNativeImage, FloatPixelsClampAndTruncateAndRefuseOutsidePoints)
{
    NativeImage x = make(4, 3);
    // The arguments run red, green, blue, alpha, while Bgra lists blue first, so this fill reads
    // back as {3, 2, 1, 4}.
    sketch_native_image_clearchar(x.get(), 1, 2, 3, 4);
    // 1.5 clamps to 1 and gives 255, -0.2 clamps to 0, and 0.5 * 255 = 127.5 is cut to 127, not
    // rounded to 128.
    ASSERT_EQ(sketch_native_image_setpixelfloat(x.get(), 1, 2, 1.5, -0.2, 0.5, 1), 0);
    EXPECT_EQ(at(x.get(), 1, 2), (Bgra{127, 0, 255, 255}));
    double r, g, b, a;
    ASSERT_EQ(sketch_native_image_getpixelfloat(x.get(), 1, 2, &r, &g, &b, &a), 0);
    EXPECT_DOUBLE_EQ(r, 1.0);
    EXPECT_DOUBLE_EQ(g, 0.0);
    // The stored byte is what comes back: 127 / 255 is about 0.498, so 0.5 doesn't survive the
    // round trip exactly.
    EXPECT_NEAR(b, 0.498, 0.001);
    EXPECT_DOUBLE_EQ(a, 1.0);

    struct Point { long x, y; };
    // One step beyond each of the four edges of the 4 x 3 image.
    for (auto p : {Point{-1, 0}, Point{4, 0}, Point{0, -1}, Point{0, 3}}) {
        // 42 can't come from a real pixel, so finding it afterwards shows that a refused read
        // leaves its output alone.
        r = g = b = a = 42;
        EXPECT_EQ(sketch_native_image_getpixelfloat(x.get(), p.x, p.y, &r, &g, &b, &a), -1) << p.x << "," << p.y;
        EXPECT_EQ(r, 42);
        EXPECT_EQ(sketch_native_image_setpixelfloat(x.get(), p.x, p.y, 1, 1, 1, 1), -1);
    }
    for (long y = 0; y < 3; y++)                     // nothing outside was written
        for (long i = 0; i < 4; i++) {
            if (!(i == 1 && y == 2)) {
                EXPECT_EQ(at(x.get(), i, y), (Bgra{3, 2, 1, 4})) << i << "," << y;
            }
        }
}

TEST(SketchNativeImage, ChannelsByNameAndTheirOperations)
{
    struct Name { const char* name; long channel; };
    // A channel's number is its byte offset within the pixel, which is why blue is 0 and red is 2.
    // Names are case sensitive: "Red" is as unknown as "hue".
    for (auto n : {Name{"red", 2}, Name{"green", 1}, Name{"blue", 0}, Name{"alpha", 3}, Name{"Red", -1}, Name{"hue", -1}})
        EXPECT_EQ(sketch_native_image_channel_sym2int(gensym(n.name)), n.channel) << n.name;

    NativeImage x = make(3, 2);
    sketch_native_image_clearfloat(x.get(), 0, 0, 0, 1);
    EXPECT_EQ(sketch_native_image_clearchannelfloat(x.get(), 2, 0.5), 0);
    EXPECT_EQ(at(x.get(), 2, 1), (Bgra{0, 0, 127, 255}));
    // The valid channels are 0 to 3, so these are the nearest values outside. The two copy calls
    // put the bad number first in the destination's place, then in the source's.
    for (long bad : {-1L, 4L}) {
        EXPECT_EQ(sketch_native_image_clearchannelchar(x.get(), bad, 9), -1);
        EXPECT_EQ(sketch_native_image_adjustchannel(x.get(), bad, 1, 0), -1);
        EXPECT_EQ(sketch_native_image_copychannel(x.get(), x.get(), 0, bad, 0, 1), -1);
        EXPECT_EQ(sketch_native_image_copychannel(x.get(), x.get(), 0, 0, bad, 1), -1);
    }

    // adjust: offset o = 0.1*255 -> 25, scale k = 2*256; 127 -> 25 + 254 clamps to 255; 0 -> 25
    EXPECT_EQ(sketch_native_image_adjustchannel(x.get(), 2, 2.0, 0.1), 0);
    EXPECT_EQ(at(x.get(), 0, 0).r, 255);
    EXPECT_EQ(sketch_native_image_adjustchannel(x.get(), 0, 1.0, 0.1), 0);
    EXPECT_EQ(at(x.get(), 0, 0).b, 25);
    // Blue is 25 from the step before, so a scale of -1 gives -25. Starting from 0, this line
    // couldn't show the clamp.
    EXPECT_EQ(sketch_native_image_adjustchannel(x.get(), 0, -1.0, 0.0), 0);   // negative results clamp to 0
    EXPECT_EQ(at(x.get(), 0, 0).b, 0);
    EXPECT_EQ(at(x.get(), 0, 0).a, 255);                                        // other channels untouched
}

TEST(SketchNativeImage, ChannelCopiesInvertBlendAndCoverTheSmallerRegion)
{
    // The sizes differ on purpose: 2 x 3 and 3 x 2 share only a 2 x 2 region, which is all that
    // gets copied.
    NativeImage src = make(2, 3), dst = make(3, 2);
    sketch_native_image_clearchar(src.get(), 200, 0, 0, 255);                  // red 200
    sketch_native_image_clearchar(dst.get(), 0, 0, 100, 255);                  // blue 100
    // The destination channel comes before the source channel, so this writes red into blue. The
    // later copies each start from the blue left by the one before: 200, then 55, then 127.
    ASSERT_EQ(sketch_native_image_copychannel(dst.get(), src.get(), 0, 0, 2, 1), 0);
    EXPECT_EQ(at(dst.get(), 1, 1).b, 200);
    EXPECT_EQ(at(dst.get(), 2, 0).b, 100);                                      // outside the 2 x 2 region
    ASSERT_EQ(sketch_native_image_copychannel(dst.get(), src.get(), SKETCH_COPY_INVERT, 0, 2, 1), 0);
    // 255 - 200 = 55.
    EXPECT_EQ(at(dst.get(), 0, 0).b, 55);
    // blend half: (128*200 + 128*55) >> 8 = 127
    ASSERT_EQ(sketch_native_image_copychannel(dst.get(), src.get(), SKETCH_COPY_BLEND, 0, 2, 0.5), 0);
    EXPECT_EQ(at(dst.get(), 0, 0).b, 127);
    // an alpha beyond 1 extrapolates but never wraps around the byte
    ASSERT_EQ(sketch_native_image_copychannel(dst.get(), src.get(), SKETCH_COPY_BLEND, 0, 2, 3.0), 0);
    // 3 * 200 - 2 * 127 = 346, which is held at 255. Cut to a byte it would have been 90.
    EXPECT_EQ(at(dst.get(), 0, 0).b, 255);
    EXPECT_EQ(sketch_native_image_copychannel(nullptr, src.get(), 0, 0, 0, 1), -1);
}

TEST(SketchNativeImage, FlipsMirrorAndTransposeSwapsAxes)
{
    NativeImage x = make(3, 2);
    numberPixels(x.get());
    // The first switch mirrors left to right, the second top to bottom. With three columns the
    // middle one stays put, as the check of (1, 1) shows.
    ASSERT_EQ(sketch_native_image_flip(x.get(), 1, 0), 0);
    EXPECT_EQ(at(x.get(), 0, 0), (Bgra{2, 0, 100, 255}));
    EXPECT_EQ(at(x.get(), 1, 1), (Bgra{1, 1, 100, 255}));
    // Flips work in place, so the pixels are numbered afresh before the next one.
    numberPixels(x.get());
    ASSERT_EQ(sketch_native_image_flip(x.get(), 1, 1), 0);
    EXPECT_EQ(at(x.get(), 0, 0), (Bgra{2, 1, 100, 255}));
    EXPECT_EQ(at(x.get(), 2, 1), (Bgra{0, 0, 100, 255}));

    NativeImage thin = make(1, 3);
    numberPixels(thin.get());
    // A single column has nothing to swap with, so each pixel must stay as it was.
    sketch_native_image_flip(thin.get(), 1, 0);
    for (long y = 0; y < 3; y++)
        EXPECT_EQ(at(thin.get(), 0, y), (Bgra{0, (int)y, 100, 255}));

    // The target has the source's sides exchanged: 3 x 2 turns into 2 x 3, and target pixel (i, y)
    // takes source pixel (y, i).
    NativeImage t = make(2, 3);
    numberPixels(x.get());
    ASSERT_EQ(sketch_native_image_swapxy(t.get(), x.get()), 0);
    for (long y = 0; y < 3; y++)
        for (long i = 0; i < 2; i++)
            EXPECT_EQ(at(t.get(), i, y), (Bgra{(int)y, (int)i, 100, 255})) << i << "," << y;
    EXPECT_EQ(sketch_native_image_swapxy(nullptr, x.get()), -1);
    EXPECT_EQ(sketch_native_image_flip(nullptr, 1, 1), -1);
}

TEST(SketchNativeImage, RegionCopiesClipAtTheEdges)
{
    struct Case {
        const char* what;
        long dx, dy, sx, sy, w, h;
        long firstX, firstY;       // where the source's (sx', sy') landed
        long srcX, srcY;           // that source pixel
        long copiedW, copiedH;     // size of the copied block (from firstX, firstY)
    };
    // A destination offset of -1 drops source column 0, so column 1 lands at 0 and two of three
    // columns remain. A negative source origin is instead moved to 0 with the size kept, so the
    // full 2 x 2 block arrives. A size of 0 x 0 means the whole source.
    const Case cases[] = {
        {"plain", 1, 1, 0, 0, 3, 3, 1, 1, 0, 0, 3, 3},
        {"left of the destination", -1, 0, 0, 0, 3, 3, 0, 0, 1, 0, 2, 3},
        {"above the destination", 0, -2, 0, 0, 3, 3, 0, 0, 0, 2, 3, 1},
        {"past the right edge", 4, 0, 0, 0, 3, 3, 4, 0, 0, 0, 1, 3},
        {"negative source origin", 0, 0, -5, 0, 2, 2, 0, 0, 0, 0, 2, 2},
        {"whole source", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 4},
    };
    for (const Case& c : cases) {
        NativeImage src = make(4, 4), dst = make(5, 5);
        numberPixels(src.get());
        sketch_native_image_clearchar(dst.get(), 9, 9, 9, 9);
        // The size is passed twice, and alpha sits between the first width and height, which is
        // easy to misplace.
        ASSERT_EQ(sketch_native_image_copypixels(dst.get(), src.get(), 0, c.dx, c.dy, c.w, 1.0, c.h, c.sx, c.sy, c.w, c.h), 0);
        for (long y = 0; y < 5; y++) {
            for (long i = 0; i < 5; i++) {
                // Pixels outside the expected block must still hold the fill of 9, so a copy that
                // spills over fails as surely as one that falls short.
                const bool inside = i >= c.firstX && i < c.firstX + c.copiedW && y >= c.firstY && y < c.firstY + c.copiedH;
                const Bgra want = inside ? Bgra{(int)(c.srcX + i - c.firstX), (int)(c.srcY + y - c.firstY), 100, 255} : Bgra{9, 9, 9, 9};
                EXPECT_EQ(at(dst.get(), i, y), want) << c.what << " at " << i << "," << y;
            }
        }
    }
    NativeImage a = make(2, 2), b = make(2, 2);
    sketch_native_image_clearchar(b.get(), 9, 9, 9, 9);
    // 2 is the first column past the right edge and 7 lies well beyond it.
    for (long dx : {2L, 7L})                                    // nothing to copy is still a success
        EXPECT_EQ(sketch_native_image_copypixels(b.get(), a.get(), 0, dx, 0, 2, 1, 2, 0, 0, 2, 2), 0);
    EXPECT_EQ(sketch_native_image_copypixels(b.get(), a.get(), 0, 0, -3, 2, 1, 2, 0, 0, 2, 2), 0);
    EXPECT_EQ(at(b.get(), 0, 0), (Bgra{9, 9, 9, 9}));
    EXPECT_EQ(sketch_native_image_copypixels(nullptr, a.get(), 0, 0, 0, 0, 1, 0, 0, 0, 0, 0), -1);
}

TEST(SketchNativeImage, RegionBlendsWeighBySourceAlphaOrAConstant)
{
    struct Case {
        const char* what;
        long flags;
        double alpha;
        Bgra src, dst, want;
    };
    // Blending leaves the destination's alpha alone, as the 77 shows. With the constant flag the
    // source's alpha is ignored: a source alpha of 0 at 0.5 still halves 200 to 100. A plain copy
    // ignores the alpha argument, and with the constant flag it writes an opaque 255.
    const Case cases[] = {
        {"opaque blend replaces", SKETCH_COPY_BLEND, 1.0, {10, 20, 30, 255}, {200, 200, 200, 77}, {10, 20, 30, 77}},
        {"half alpha source", SKETCH_COPY_BLEND, 1.0, {0, 0, 0, 128}, {200, 100, 50, 255}, {100, 50, 25, 255}},
        {"constant alpha", SKETCH_COPY_BLEND | SKETCH_COPY_CONSTANT_ALPHA, 0.5, {0, 0, 0, 0}, {200, 100, 50, 255}, {100, 50, 25, 255}},
        {"constant alpha one replaces", SKETCH_COPY_BLEND | SKETCH_COPY_CONSTANT_ALPHA, 1.0, {1, 2, 3, 0}, {9, 9, 9, 9}, {1, 2, 3, 9}},
        {"copy with constant alpha", SKETCH_COPY_CONSTANT_ALPHA, 1.0, {1, 2, 3, 0}, {9, 9, 9, 9}, {1, 2, 3, 255}},
        {"copy takes the whole pixel", 0, 0.2, {1, 2, 3, 4}, {9, 9, 9, 9}, {1, 2, 3, 4}},
        {"alpha clamps above one", SKETCH_COPY_BLEND, 7.0, {10, 20, 30, 255}, {0, 0, 0, 0}, {10, 20, 30, 0}},
    };
    for (const Case& c : cases) {
        NativeImage src = make(1, 1), dst = make(1, 1);
        put(src.get(), 0, 0, c.src);
        put(dst.get(), 0, 0, c.dst);
        ASSERT_EQ(sketch_native_image_copypixels(dst.get(), src.get(), c.flags, 0, 0, 0, c.alpha, 0, 0, 0, 0, 0), 0);
        EXPECT_EQ(at(dst.get(), 0, 0), c.want) << c.what;
    }
}

TEST(SketchNativeImage, DoubleScaleAveragesOrRepeatsBlocks)
{
    NativeImage big = make(4, 4), small = make(2, 2);
    numberPixels(big.get());
    ASSERT_EQ(sketch_native_image_copypixels(small.get(), big.get(), SKETCH_COPY_SRC_DOUBLE, 0, 0, 0, 1, 0, 0, 0, 0, 0), 0);
    // block (2..3, 0..1): blue (2+3+2+3)/4 = 2, green (0+0+1+1)/4 = 0
    EXPECT_EQ(at(small.get(), 1, 0), (Bgra{2, 0, 100, 255}));
    // Block (2..3, 2..3): blue (2+3+2+3)/4 and green (2+2+3+3)/4 are both 2.5, cut to 2.
    EXPECT_EQ(at(small.get(), 1, 1), (Bgra{2, 2, 100, 255}));

    // The small image still holds averages, so it is numbered again before it serves as the
    // source.
    numberPixels(small.get());
    sketch_native_image_clearchar(big.get(), 0, 0, 0, 0);
    // The offset counts logical pixels, so 1 means real column 2. Each source pixel fills a 2 x 2
    // block, and source column 1 falls off the right edge.
    ASSERT_EQ(sketch_native_image_copypixels(big.get(), small.get(), SKETCH_COPY_DST_DOUBLE, 1, 0, 0, 1, 0, 0, 0, 0, 0), 0);
    // logical destination is 2 x 2; the source lands at logical (1, 0), clipped to one column
    for (long y = 0; y < 4; y++)
        for (long i = 0; i < 4; i++)
            EXPECT_EQ(at(big.get(), i, y), (i >= 2 ? Bgra{0, (int)(y / 2), 100, 255} : Bgra{0, 0, 0, 0})) << i << "," << y;
}

TEST(SketchNativeImage, OutsideImagesAreConvertedFromRedFirstBytes)
{
    unsigned char rgba[2 * 8] = {10, 20, 30, 40, 50, 60, 70, 80, 1, 2, 3, 4, 5, 6, 7, 8};
    t_sketch_pixelimage four = {rgba, 2, 2, 8, 32, 8, 0};
    NativeImage x(sketch_native_image_newfromcgimage(&four));
    ASSERT_TRUE(x);
    EXPECT_EQ(at(x.get(), 0, 0), (Bgra{30, 20, 10, 40}));
    EXPECT_EQ(at(x.get(), 1, 1), (Bgra{7, 6, 5, 8}));

    // Each row has 6 bytes of colour and 2 of padding, so the second row starts at byte 8. With no
    // alpha in the source, the result is opaque.
    unsigned char rgb[2 * 8] = {10, 20, 30, 40, 50, 60, 0, 0, 1, 2, 3, 4, 5, 6, 0, 0};
    t_sketch_pixelimage three = {rgb, 2, 2, 8, 24, 8, 0};
    NativeImage y(sketch_native_image_newfromcgimage(&three));
    ASSERT_TRUE(y);
    EXPECT_EQ(at(y.get(), 1, 0), (Bgra{60, 50, 40, 255}));
    EXPECT_EQ(at(y.get(), 0, 1), (Bgra{3, 2, 1, 255}));

    // Four pixels of 4 bytes need 16 bytes but a row has 8. Accepting this would read beyond the
    // end of the array on the second row.
    t_sketch_pixelimage shortRows = {rgba, 4, 2, 8, 32, 8, 0};     // rows claim more pixels than bytes
    EXPECT_EQ(sketch_native_image_newfromcgimage(&shortRows), nullptr);
    t_sketch_pixelimage noData = {nullptr, 2, 2, 8, 32, 8, 0};
    EXPECT_EQ(sketch_native_image_newfromcgimage(&noData), nullptr);
    EXPECT_EQ(sketch_native_image_newfromcgimage(nullptr), nullptr);

}

TEST(InterfaceCalls, UnderTheirCNames)
{
    t_sketch_native_image* n = sketch_native_image_new(3, 2);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->width, 3);
    EXPECT_EQ(n->height, 2);
    sketch_native_image_free(n);
    // The current context outlives a single test, so this relies on earlier tests in the same
    // process having destroyed theirs.
    EXPECT_EQ(sketch_getcontext_sys(), nullptr) << "no context is current";
    EXPECT_EQ(jglbox_new(nullptr), nullptr) << "no box, no view";
    // The setting is put back at the end so that other tests find it as it was.
    const long was = probe_getenable();
    probe_enable(1);
    EXPECT_EQ(probe_getenable(), 1);
    probe_enable(was);
}
