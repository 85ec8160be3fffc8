// The sketch object: sizes and double scale, drawing with its GL messages into
// pixels that read back, CPU pixel edits kept by later drawing, copies between
// sketches and sketch images, world and screen points, GL error reports, and
// a machine without GL (one clear error; pixels still work).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <cstdlib>
#include <vector>

#include <juce_graphics/juce_graphics.h>
#include <unistd.h>
#include <cstdio>

#include "atom_makers.h"
#include "core/object/prelude.h"
#include "console_capture.h"
#include "jpatcherlib/opengl/sketch.h"
#include "jpatcherlib/opengl/sketch_image.h"
#include "qor/qor_jgraphics.h"
#include "qor/qor.h"

using qortest::F;
using qortest::L;
using qortest::O;
using qortest::S;

namespace {

struct SketchObjectFree {
    void operator()(t_object* x) const { object_free(x); }
};
using SketchObject = std::unique_ptr<t_object, SketchObjectFree>;

SketchObject make(const char* cls, std::vector<t_atom> args)
{
    return SketchObject(static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym(cls), (long)args.size(), args.data())));
}

void sketch_send(t_object* x, const char* msg, std::vector<t_atom> args = {})
{
    object_method_typed(x, gensym(msg), (long)args.size(), args.data(), nullptr);
}

// The floats a gimmeback message answers.
std::vector<double> ask(t_object* x, const char* msg, std::vector<t_atom> args, t_atom_long* code = nullptr)
{
    t_atom rv {};
    t_atom result {};
    object_method_typed(x, gensym(msg), (long)args.size(), args.data(), &rv);
    (void)result;
    std::vector<double> out;
    // An answer of several numbers comes as an atomarray object, which this function must free. av
    // points into the array's own atoms, so they are copied out before the free. A lone float
    // gives one entry, and any other answer gives an empty vector, which a caller can tell by its
    // size.
    if (atom_gettype(&rv) == A_OBJ) {
        auto* list = static_cast<t_atomarray*>(atom_getobj(&rv));
        long ac = 0;
        t_atom* av = nullptr;
        atomarray_getatoms(list, &ac, &av);
        for (long i = 0; i < ac; i++)
            out.push_back(atom_getfloat(av + i));
        object_free(list);
    } else if (atom_gettype(&rv) == A_FLOAT) {
        out.push_back(atom_getfloat(&rv));
    }
    (void)code;
    return out;
}

std::array<int, 4> rgba255(t_object* x, long px, long py)
{
    // getpixel answers colour parts from 0 to 1 in red, green, blue, alpha order; adding 0.5
    // before the cast rounds to the nearest byte, so 127 / 255 reads back as 127. Missing values
    // stay -1, which equals no real byte and so fails the comparison.
    auto v = ask(x, "getpixel", {L(px), L(py)});
    std::array<int, 4> out {-1, -1, -1, -1};
    for (size_t i = 0; i < v.size() && i < 4; i++)
        out[i] = (int)(v[i] * 255 + 0.5);
    return out;
}

// Asks the object by message, so it works for sketches and sketch images alike. Fetch the pointer
// afresh after anything that may resize or rebuild the pixels, since an older one may no longer be
// theirs.
t_sketch_native_image* native(t_object* x) { return static_cast<t_sketch_native_image*>(object_method(x, gensym("getnative"))); }

class Sketch : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Runs once before the suite's first test. The variable is set before sketch_init so that
        // Mesa finds it when GL starts, and the final 0 leaves a driver already chosen in the
        // environment alone. Tests of the other suites do not pass through here and call
        // sketch_init themselves.
        setenv("GALLIUM_DRIVER", "llvmpipe", 0);
        sketch_init();
    }
    void SetUp() override
    {
        if (!sketch_gl_available())
            GTEST_SKIP() << "no OpenGL here: " << sketch_gl_unavailable_reason();
    }
};

// A quad over world x -2..0 (the left half of a 2 : 1 sketch), in the 2D set-up.
void leftHalf(t_object* x)
{
    // The height of the view is world y -1..1 and the width follows the aspect ratio, so a 2 : 1
    // sketch shows x from -2 to 2. The corners go round the edge in order, as a GL quad needs; in
    // a 20 pixel wide sketch the quad fills columns 0 to 9.
    sketch_send(x, "glbegin", {S("quads")});
    for (auto [vx, vy] : {std::pair{-2.0, -1.0}, {0.0, -1.0}, {0.0, 1.0}, {-2.0, 1.0}})
        sketch_send(x, "glvertex", {F(vx), F(vy), F(0)});
    sketch_send(x, "glend");
}

TEST_F(Sketch, SizesClampAtConstructionAndDoubleScaleDoublesTheBuffer)
{
    SketchObject x = make("sketch", {L(5), L(5000)});
    ASSERT_TRUE(x);
    t_sketch_native_image* n = native(x.get());
    ASSERT_NE(n, nullptr);
    // The limits seen here are of the doubled buffer: 5 ends as 16 and 5000 as 4096. The size
    // attribute below takes 4, which construction would not, and doubles it to 8.
    EXPECT_EQ(n->width, 16);
    EXPECT_EQ(n->height, 4096);
    object_attr_setlong_array(x.get(), gensym("size"), 2, std::array<t_atom_long, 2>{4, 4}.data());
    n = native(x.get());
    EXPECT_EQ(n->width, 8);
    EXPECT_EQ(n->height, 8);

    // nofsaa suspends double scale: "fsaa" reads 0 while it holds 1
    object_method(x.get(), gensym("nofsaa"), (void*)1);
    EXPECT_EQ(object_attr_getlong(x.get(), gensym("fsaa")), 0);
    EXPECT_EQ(native(x.get())->width, 4);
    object_attr_setlong(x.get(), gensym("fsaa"), 1);            // stored, no rebuild
    EXPECT_EQ(native(x.get())->width, 4);
    object_method(x.get(), gensym("nofsaa"), (void*)0);
    EXPECT_EQ(object_attr_getlong(x.get(), gensym("fsaa")), 1);
    EXPECT_EQ(native(x.get())->width, 8);
}

TEST_F(Sketch, DrawsShapesItsMessagesDescribeIntoReadablePixels)
{
    for (t_atom_long fsaa : {0, 1}) {
        SketchObject x = make("sketch", {L(20), L(10), S("@fsaa"), L(fsaa)});
        ASSERT_TRUE(x);
        EXPECT_EQ(rgba255(x.get(), 15, 5), (std::array<int, 4>{255, 255, 255, 255})) << "set-up clears to white";
        sketch_send(x.get(), "glcolor", {F(1), F(0), F(0)});
        leftHalf(x.get());
        EXPECT_EQ(rgba255(x.get(), 2, 2), (std::array<int, 4>{255, 0, 0, 255})) << fsaa;
        EXPECT_EQ(rgba255(x.get(), 8, 8), (std::array<int, 4>{255, 0, 0, 255})) << fsaa;
        EXPECT_EQ(rgba255(x.get(), 12, 5), (std::array<int, 4>{255, 255, 255, 255})) << fsaa;

        // half-transparent blue blends over the red with the set-up's blending
        sketch_send(x.get(), "glcolor", {F(0), F(0), F(1), F(0.5)});
        sketch_send(x.get(), "glrect", {F(-2), F(-1), F(2), F(1)});
        sketch_send(x.get(), "glfinish");
        const auto mixed = rgba255(x.get(), 2, 2);
        // Blue at alpha 0.5 over red leaves 0.5 x 255 = 127.5 in both red and blue; the slack
        // covers either rounding.
        EXPECT_NEAR(mixed[0], 128, 2) << fsaa;
        EXPECT_NEAR(mixed[2], 127, 2) << fsaa;
    }
}

TEST_F(Sketch, ClearsAndCpuPixelsSurviveLaterDrawing)
{
    SketchObject x = make("sketch", {L(16), L(16), S("@fsaa"), L(0)});
    sketch_send(x.get(), "glclearcolor", {F(0), F(1), F(0), F(1)});
    sketch_send(x.get(), "glclear");
    sketch_send(x.get(), "setpixel", {L(15), L(15), F(1), F(0), F(1)});
    EXPECT_EQ(rgba255(x.get(), 0, 0), (std::array<int, 4>{0, 255, 0, 255}));    // the clear reached the pixels first
    EXPECT_EQ(rgba255(x.get(), 15, 15), (std::array<int, 4>{255, 0, 255, 255}));
    sketch_send(x.get(), "glcolor", {F(0), F(0), F(0)});
    // The quad fills x -1..0 and y 0..1, columns and rows 0 to 7 of the 16, so the pixel at (15,
    // 15) is not drawn over. It keeps its colour only if the edit made on the CPU is carried into
    // what GL draws on next.
    sketch_send(x.get(), "glbegin", {S("quads")});
    for (auto [vx, vy] : {std::pair{-1.0, 0.0}, {0.0, 0.0}, {0.0, 1.0}, {-1.0, 1.0}})
        sketch_send(x.get(), "glvertex", {F(vx), F(vy), F(0)});
    sketch_send(x.get(), "glend");
    EXPECT_EQ(rgba255(x.get(), 15, 15), (std::array<int, 4>{255, 0, 255, 255}));
    EXPECT_EQ(rgba255(x.get(), 2, 2), (std::array<int, 4>{0, 0, 0, 255}));
    // outside the buffer: opaque black, nothing written
    EXPECT_EQ(rgba255(x.get(), 16, 0), (std::array<int, 4>{0, 0, 0, 255}));
    // The write at column -1 must be dropped: were it clamped to column 0 instead, the next check
    // would find white there and not the cleared green.
    sketch_send(x.get(), "setpixel", {L(-1), L(15), F(1), F(1), F(1)});
    EXPECT_EQ(rgba255(x.get(), 0, 15), (std::array<int, 4>{0, 255, 0, 255}));
}

TEST_F(Sketch, WorldAndScreenPointsConvertBothWays)
{
    for (t_atom_long fsaa : {0, 1}) {
        // The view is 4 world units across 40 pixels, 10 pixels a unit, at either scale because
        // screen points are logical. So (30, 5) is (30 - 20) / 10 = 1 and (10 - 5) / 10 = 0.5; the
        // slack of 0.06 is just over half a pixel.
        SketchObject x = make("sketch", {L(40), L(20), S("@fsaa"), L(fsaa)});
        auto origin = ask(x.get(), "worldtoscreen", {F(0), F(0), F(0)});
        ASSERT_EQ(origin.size(), 3u);
        EXPECT_NEAR(origin[0], 20, 0.5) << fsaa;
        EXPECT_NEAR(origin[1], 10, 0.5) << fsaa;
        auto corner = ask(x.get(), "worldtoscreen", {F(-2), F(1), F(0)});
        EXPECT_NEAR(corner[0], 0, 0.5);
        EXPECT_NEAR(corner[1], 0, 0.5);
        auto world = ask(x.get(), "screentoworld", {F(30), F(5)});      // depth of the origin
        ASSERT_EQ(world.size(), 3u);
        EXPECT_NEAR(world[0], 1.0, 0.06) << fsaa;
        EXPECT_NEAR(world[1], 0.5, 0.06) << fsaa;
        EXPECT_NEAR(world[2], 0.0, 1e-6) << fsaa;
    }
}

TEST_F(Sketch, CopiesPixelsToAndFromSketchImages)
{
    SketchObject x = make("sketch", {L(20), L(20)});                         // double scale
    sketch_send(x.get(), "glcolor", {F(1), F(0), F(0)});
    sketch_send(x.get(), "glrect", {F(-1), F(-1), F(0), F(1)});
    sketch_send(x.get(), "glfinish");
    SketchObject img = make("sketch_image", {O(x.get())});
    ASSERT_TRUE(img);
    t_sketch_native_image* n = native(img.get());
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->width, 20);
    EXPECT_EQ(n->height, 20);
    EXPECT_EQ(rgba255(img.get(), 3, 3), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(rgba255(img.get(), 15, 3), (std::array<int, 4>{255, 255, 255, 255}));

    // an image copied back into a plain sketch lands at its place
    SketchObject y = make("sketch", {L(20), L(20), S("@fsaa"), L(0)});
    sketch_send(y.get(), "gldisable", {S("blend")});
    // After the image come the place in the sketch (5, 0), the start in the image (0, 0) and the
    // size 5 x 5. The red lands on columns 5 to 9 and rows 0 to 4, so (7, 2) is red and columns 2
    // and 11 stay white. Blending is off so that the pixels replace what is there.
    sketch_send(y.get(), "copypixels", {O(img.get()), L(5), L(0), L(0), L(0), L(5), L(5)});
    EXPECT_EQ(rgba255(y.get(), 7, 2), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(rgba255(y.get(), 2, 2), (std::array<int, 4>{255, 255, 255, 255}));
    EXPECT_EQ(rgba255(y.get(), 11, 2), (std::array<int, 4>{255, 255, 255, 255}));
    // and it is kept by the drawing that follows
    sketch_send(y.get(), "glcolor", {F(0), F(0), F(1)});
    // Columns 15 to 19, well away from the copied block, so the red below can only be the copy
    // having lasted.
    sketch_send(y.get(), "glrect", {F(0.5), F(-1), F(1), F(1)});
    sketch_send(y.get(), "glend");
    EXPECT_EQ(rgba255(y.get(), 7, 2), (std::array<int, 4>{255, 0, 0, 255}));
}

TEST_F(Sketch, GlErrorsAreReportedAtTheNextLabelledStep)
{
    SketchObject x = make("sketch", {L(8), L(8)});
    qortest::ConsoleCapture capture;
    // GL keeps an error flag until it is asked for, so the bad hint says nothing by itself; the
    // set-up run by default2d checks for errors at labelled steps, and the error is reported under
    // the step that finds it, poly_mode, not under the hint.
    sketch_send(x.get(), "glhint", {S("nothing"), S("nicest")});                // target 0: an invalid enumeration
    sketch_send(x.get(), "default2d");
    EXPECT_TRUE(capture.contains("sketch - sketch poly_mode:: GL Error: Invalid enumeration"))
        << (capture.size() ? capture.texts().front() : std::string("no line"));
}

TEST(SketchWithoutGl, PostsOneClearErrorAndKeepsItsPixels)
{
    sketch_init();
    // Turns GL off after sketch_init, so the test runs the same on machines that have it. The
    // choice is not tied to one sketch, so it is set back at the end for the tests that follow.
    sketch_gl_setbackend(SKETCH_GL_NONE);
    qortest::ConsoleCapture capture;
    SketchObject x = make("sketch", {L(8), L(8), S("@fsaa"), L(0)});
    SketchObject y = make("sketch", {L(8), L(8)});
    ASSERT_TRUE(x);
    EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, "OpenGL is not available"), 1u);
    sketch_send(x.get(), "glclear");
    sketch_send(x.get(), "glbegin", {S("quads")});
    sketch_send(x.get(), "glvertex", {F(0), F(0), F(0)});
    sketch_send(x.get(), "glend");
    sketch_send(x.get(), "setpixel", {L(1), L(1), F(1), F(0), F(0)});
    EXPECT_EQ(rgba255(x.get(), 1, 1), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(rgba255(x.get(), 2, 2), (std::array<int, 4>{255, 255, 255, 255}));
    EXPECT_EQ(ask(x.get(), "worldtoscreen", {F(0), F(0), F(0)}), (std::vector<double>{0, 0, 0}));
    sketch_gl_setbackend(SKETCH_GL_AUTO);
}

TEST(SketchImage, MessagesEditItsPixels)
{
    sketch_init();
    SketchObject img = make("sketch_image", {});
    ASSERT_TRUE(img);
    EXPECT_EQ(native(img.get())->width, 32);
    EXPECT_EQ(rgba255(img.get(), 31, 31), (std::array<int, 4>{0, 0, 0, 255}));
    EXPECT_EQ(rgba255(img.get(), 32, 0), (std::array<int, 4>{0, 0, 0, 255}));

    // alpha keying by distance from green: tolerance 0.1 (25.6), fade 0.2 (51.2)
    struct Key { int green; int alpha; };
    SketchObject key = make("sketch_image", {L(5), L(1)});
    // The distances from 255 are 0, 25, 51, 76 and 255. The first two are within 25.6 and turn
    // clear, 51 is inside the fade that follows the tolerance and gets a part alpha, and the last
    // two keep full alpha.
    const Key keys[] = {{255, 0}, {230, 0}, {204, 129}, {179, 255}, {0, 255}};
    for (long i = 0; i < 5; i++)
        sketch_send(key.get(), "setpixel", {L(i), L(0), F(0), F(keys[i].green / 255.0), F(0), F(1)});
    sketch_send(key.get(), "alphachroma", {F(0), F(1), F(0), F(0.1), F(0.2), F(0), F(1)});
    for (long i = 0; i < 5; i++)
        EXPECT_EQ(rgba255(key.get(), i, 0)[3], keys[i].alpha) << "green " << keys[i].green;

    // transposing swaps the size; flipping with no arguments mirrors both ways
    SketchObject t = make("sketch_image", {L(3), L(2)});
    sketch_send(t.get(), "setpixel", {L(2), L(0), F(1), F(1), F(1), F(1)});
    // The white pixel goes from (2, 0) to (0, 2) as the image turns from 3 x 2 to 2 x 3; the flip
    // then takes it to (1 - 0, 2 - 2) = (1, 0).
    sketch_send(t.get(), "swapxy");
    EXPECT_EQ(native(t.get())->width, 2);
    EXPECT_EQ(native(t.get())->height, 3);
    EXPECT_EQ(rgba255(t.get(), 0, 2), (std::array<int, 4>{255, 255, 255, 255}));
    sketch_send(t.get(), "flip");
    EXPECT_EQ(rgba255(t.get(), 1, 0), (std::array<int, 4>{255, 255, 255, 255}));

    // channel copies take only sketch images; unknown channel names do nothing
    SketchObject a = make("sketch_image", {L(2), L(2)});
    sketch_send(a.get(), "clear", {F(0.5), F(0), F(0), F(1)});
    // Sent to the destination: the red of a, 0.5 stored as 127, goes into the blue of t, whose
    // other channels keep their values. The images differ in height, 2 against 3 rows, and the
    // rows checked are in both.
    sketch_send(t.get(), "copychannel", {O(a.get()), S("red"), S("blue")});
    EXPECT_EQ(rgba255(t.get(), 0, 0)[2], 127);
    sketch_send(t.get(), "clearchannel", {S("purple"), F(1)});
    EXPECT_EQ(rgba255(t.get(), 0, 1), (std::array<int, 4>{0, 0, 127, 255}));
    // A file that can't be found still gives an object, only one without pixels: its native image
    // is null, and setpixel on it must return without writing anything.
    SketchObject missing = make("sketch_image", {S("no-such-file.png")});
    ASSERT_TRUE(missing);
    sketch_send(missing.get(), "setpixel", {L(0), L(0), F(1), F(1), F(1)});
    EXPECT_EQ(native(missing.get()), nullptr);
}

TEST_F(Sketch, BoundImagesTextureShapesAndThreeDimensionalSetUpsLightThem)
{
    SketchObject x = make("sketch", {L(20), L(20), S("@fsaa"), L(0)});
    SketchObject img = make("sketch_image", {L(5), L(3)});
    sketch_send(img.get(), "clear", {F(0), F(1), F(0), F(1)});
    sketch_send(img.get(), "setpixel", {L(4), L(2), F(1), F(0), F(0), F(1)});   // the last pixel repeats to the texture's edges
    sketch_send(x.get(), "glbindtexture", {O(img.get())});
    auto* rec = reinterpret_cast<t_sketch*>(x.get());
    EXPECT_EQ(rec->texturewidth, 8);
    EXPECT_EQ(rec->textureheight, 4);
    ASSERT_NE(rec->texturebuffer, nullptr);
    // Texel 3 * 8 + 7 is the last of the 8 x 4 buffer. The mask drops the top byte, the alpha,
    // leaving red, green and blue from high to low.
    EXPECT_EQ(rec->texturebuffer[3 * 8 + 7] & 0xffffff, 0xff0000u);
    EXPECT_EQ(rec->texturebuffer[0] & 0xffffff, 0x00ff00u);
    sketch_send(x.get(), "glcolor", {F(1), F(1), F(1)});
    sketch_send(x.get(), "glbegin", {S("quads")});
    for (auto [s, t] : {std::pair{0.0, 0.0}, {0.5, 0.0}, {0.5, 0.5}, {0.0, 0.5}}) {
        sketch_send(x.get(), "gltexcoord", {F(s), F(t)});
        // A texture coordinate of 0 maps to world -1 and 0.5 to world 0, so the quad is the lower
        // left quarter, columns 0 to 9 and rows 10 to 19, and shows only the first half of the
        // texture each way. The red corner texel stays out, and (5, 15) reads green.
        sketch_send(x.get(), "glvertex", {F(2 * s - 1), F(2 * t - 1), F(0)});
    }
    sketch_send(x.get(), "glend");
    EXPECT_EQ(rgba255(x.get(), 5, 15), (std::array<int, 4>{0, 255, 0, 255}));
    sketch_send(x.get(), "gldisable", {S("texture")});

    sketch_send(x.get(), "default3d");
    sketch_send(x.get(), "glcolor", {F(1), F(0), F(0)});
    sketch_send(x.get(), "moveto", {F(0), F(0), F(0)});                       // glvertex moved the pen
    sketch_send(x.get(), "sphere", {F(0.5)});
    const auto centre = rgba255(x.get(), 10, 10);
    EXPECT_GT(centre[0], 100);
    EXPECT_LT(centre[1], 40);
    EXPECT_EQ(rgba255(x.get(), 1, 1), (std::array<int, 4>{255, 255, 255, 255}));
}

TEST(SketchImage, ReadsImageFilesAndRescales)
{
    sketch_init();
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    char dir[] = "/tmp/qor_sketch_image_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string file = std::string(dir) + "/dot.png";
    {
        // The block ends the output stream's life before the image is read, so that the whole file
        // is on disk by then.
        juce::Image img(juce::Image::ARGB, 6, 3, true);
        img.setPixelAt(1, 2, juce::Colour::fromRGBA(10, 20, 30, 255));
        img.setPixelAt(4, 0, juce::Colour::fromRGBA(200, 0, 0, 128));
        juce::FileOutputStream out(juce::File(juce::CharPointer_UTF8(file.c_str())));
        ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(img, out));
    }
    SketchObject img = make("sketch_image", {S(file.c_str())});
    ASSERT_TRUE(img);
    t_sketch_native_image* n = native(img.get());
    ASSERT_NE(n, nullptr) << "the file was read";
    EXPECT_EQ(n->width, 6);
    EXPECT_EQ(n->height, 3);
    EXPECT_EQ(rgba255(img.get(), 1, 2), (std::array<int, 4>{10, 20, 30, 255}));
    const auto half = rgba255(img.get(), 4, 0);                         // not premultiplied
    // Premultiplying stores 200 x 128 / 255 = 100 to the nearest byte, and dividing back gives 100
    // x 255 / 128 = 199, so the red may come back a little off.
    EXPECT_NEAR(half[0], 200, 4);                                     // through a premultiplied decode
    EXPECT_NEAR(half[3], 128, 1);

    qortest::ConsoleCapture capture;
    t_atom missing = S("no-such-image.png");
    // sent as a patch sends it: the typed call answers -1
    EXPECT_EQ(t_ptr_int(typedmess(img.get(), gensym("read"), 1, &missing)), -1) << "the message answers -1";
    EXPECT_TRUE(capture.contains("sketch_image: can't find file no-such-image.png"));
    EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, "arguments for message"), 0u);
    EXPECT_EQ(native(img.get())->width, 6) << "a failed read keeps the pixels";

    SketchObject flat = make("sketch_image", {L(8), L(8)});
    sketch_send(flat.get(), "clear", {F(0.2), F(0.4), F(0.6), F(1)});
    // The factors divide: 8 x 8 becomes 4 x 4. In an image of one colour, averaging neighbours
    // changes nothing, so the result is still 0.2, 0.4 and 0.6 of 255, or 51, 102 and 153.
    sketch_send(flat.get(), "scale", {L(2), L(2)});
    ASSERT_EQ(native(flat.get())->width, 4);
    EXPECT_EQ(native(flat.get())->height, 4);
    const auto c = rgba255(flat.get(), 2, 2);
    EXPECT_NEAR(c[0], 51, 2);
    EXPECT_NEAR(c[1], 102, 2);
    EXPECT_NEAR(c[2], 153, 2);
    // rmdir removes only an empty directory, so the file goes first.
    std::remove(file.c_str());
    rmdir(dir);
}

// The logical-pixel box of the pixels that are not white, or empty (minx > maxx).
struct InkBox {
    // The minimums start far above the 4096 pixel limit of a buffer side and the maximums below 0,
    // so the first inked pixel replaces all four; with no ink maxx stays under minx, which is what
    // empty() tests.
    long minx = 1 << 20, miny = 1 << 20, maxx = -1, maxy = -1;
    bool empty() const { return maxx < minx; }
};

InkBox inkBox(t_object* x, long scale)
{
    t_sketch_native_image* n = native(x);
    InkBox box;
    for (long y = 0; y < n->height; y++)
        for (long px = 0; px < n->width; px++) {
            const unsigned char* p = n->data + y * n->rowbytes + px * 4;
            // Unlike a test for pure white, this ignores the faint edge pixels of antialiased
            // glyphs, whose three channels all stay above 200.
            if (p[0] > 200 && p[1] > 200 && p[2] > 200)
                continue;
            box.minx = std::min(box.minx, px / scale), box.maxx = std::max(box.maxx, px / scale);
            box.miny = std::min(box.miny, y / scale), box.maxy = std::max(box.maxy, y / scale);
        }
    return box;
}

// A 60 x 20 sketch with its pen at screen (30, 10), drawing red 12-point text.
SketchObject textSketch(t_atom_long fsaa, const char* halign, const char* valign)
{
    SketchObject x = make("sketch", {L(60), L(20), S("@fsaa"), L(fsaa)});
    sketch_send(x.get(), "glcolor", {F(1), F(0), F(0)});
    sketch_send(x.get(), "fontsize", {F(12)});
    sketch_send(x.get(), "textalign", {S(halign), S(valign)});
    sketch_send(x.get(), "moveto", {F(0), F(0), F(0)});
    return x;
}

TEST_F(Sketch, TextLandsWhereItsAlignmentPutsItAgainstThePen)
{
    struct Case { const char* halign; const char* valign; };
    for (t_atom_long fsaa : {0, 1})
        for (Case c : {Case{"left", "bottom"}, Case{"right", "bottom"}, Case{"center", "top"}}) {
            SketchObject x = textSketch(fsaa, c.halign, c.valign);
            const auto info = ask(x.get(), "gettextinfo", {S("HHH")});
            ASSERT_EQ(info.size(), 2u);
            const double w = info[0];
            EXPECT_GT(w, 12) << c.halign;
            sketch_send(x.get(), "text", {S("HHH")});
            const InkBox ink = inkBox(x.get(), fsaa ? 2 : 1);
            ASSERT_FALSE(ink.empty()) << c.halign << " " << fsaa;
            const std::string what = std::string(c.halign) + "/" + c.valign + " fsaa " + std::to_string(fsaa);
            if (c.halign == std::string("left")) {
                EXPECT_GE(ink.minx, 30) << what;
                EXPECT_NEAR(ink.maxx, 30 + w, 3) << what;
            } else if (c.halign == std::string("right")) {
                EXPECT_LE(ink.maxx, 30) << what;
                EXPECT_NEAR(ink.minx, 30 - w, 3) << what;
            } else {
                EXPECT_NEAR((ink.minx + ink.maxx) / 2.0, 30, 2) << what;
            }
            // H has no part below the baseline, so its lowest ink marks where the baseline is: at
            // or above row 10, the pen's row.
            if (c.valign == std::string("bottom")) {
                EXPECT_LE(ink.maxy, 10) << what << ": capitals sit on the baseline";
                EXPECT_LE(ink.miny, 5) << what;
            } else {
                EXPECT_GE(ink.miny, 10) << what << ": top-aligned text hangs below the pen";
            }
            // the text takes the current colour: its darkest ink is red
            int reddest = 0;
            for (long py = ink.miny; py <= ink.maxy; py++)
                for (long px = ink.minx; px <= ink.maxx; px++) {
                    const auto c = rgba255(x.get(), px, py);
                    // Red over white leaves green and blue equal and lowers them with coverage, so
                    // red minus green measures how much ink a pixel has: 255 when full, about 127
                    // at half. Text in black or grey would give 0.
                    if (c[1] == c[2] && c[0] - c[1] > reddest)
                        reddest = c[0] - c[1];
                }
            EXPECT_GT(reddest, 150) << what;
        }
}

TEST_F(Sketch, LeftAlignedTextMovesThePenAndOtherAlignmentsLeaveIt)
{
    for (const char* halign : {"left", "right"}) {
        SketchObject x = textSketch(0, halign, "bottom");
        const double w = ask(x.get(), "gettextinfo", {S("H")})[0];
        sketch_send(x.get(), "text", {S("H")});
        const InkBox once = inkBox(x.get(), 1);
        sketch_send(x.get(), "text", {S("H")});
        const InkBox twice = inkBox(x.get(), 1);
        if (halign == std::string("left")) {
            EXPECT_NEAR(twice.maxx - once.maxx, w, 1.5) << "the second H follows the first";
        } else {
            EXPECT_EQ(twice.minx, once.minx) << "both end at the unmoved pen";
            EXPECT_EQ(twice.maxx, once.maxx);
        }
        // later GL drawing keeps the text
        sketch_send(x.get(), "glcolor", {F(0), F(0), F(1)});
        // Columns 55 to 59, right of the text. If this drawing wiped the text, the leftmost ink
        // would jump to 55.
        sketch_send(x.get(), "glrect", {F(2.5), F(-1), F(3), F(1)});
        sketch_send(x.get(), "glend");
        EXPECT_EQ(inkBox(x.get(), 1).minx, twice.minx) << halign;
    }
}

// A stand-in for the matrix extension: matrices of byte cells found by name,
// answering "getinfo", "setinfo" (resizing, keeping their plane count),
// "lock" and "getdata" through the extension's dispatch entry point.
struct FakeMatrix {
    // The header comes first so that a FakeMatrix pointer also serves as a t_object pointer.
    t_object header;
    t_sketch_matrix_info info;
    std::vector<unsigned char> cells;
    long locked;
    long lockcalls;

    void resize()
    {
        const t_atom_long h = info.dimcount > 1 ? info.dim[1] : 1;
        // Byte cells packed without padding: a 4-plane matrix 4 cells wide has a cell stride of 4
        // and a row stride of 16. Every resize zeroes the cells, so a non-zero cell in a check was
        // written afterwards.
        info.dimstride[0] = info.planecount;
        info.dimstride[1] = info.dim[0] * info.planecount;
        cells.assign((size_t)(info.dim[0] * h * info.planecount), 0);
    }
};

std::map<t_symbol*, FakeMatrix*>& matrices()
{
    // Keyed by symbol pointer, which works because gensym gives the same symbol for the same name.
    // The map does not own the matrices; each NamedMatrix adds and removes its own.
    static std::map<t_symbol*, FakeMatrix*> m;
    return m;
}

void* fakeMethod(void* x, t_symbol* s, void* p1, void*, void*, void*, void*, void*, void*, void*)
{
    auto* m = static_cast<FakeMatrix*>(x);
    if (s == gensym("getinfo")) {
        *static_cast<t_sketch_matrix_info*>(p1) = m->info;
    } else if (s == gensym("setinfo")) {
        const auto* in = static_cast<t_sketch_matrix_info*>(p1);
        // The plane count in the request is passed over, so a 3-plane matrix stays one, which is
        // how a caller can meet a matrix it can't fill even after resizing it.
        m->info.dimcount = in->dimcount;
        m->info.dim[0] = in->dim[0];
        m->info.dim[1] = in->dim[1];
        m->info.type = in->type;
        m->resize();
    } else if (s == gensym("lock")) {
        // Answers the state before the call, which lets the caller put it back when done;
        // lockcalls counts both calls.
        m->lockcalls++;
        const long previous = m->locked;
        m->locked = (long)(t_ptr_int)p1;
        return (void*)(t_ptr_int)previous;
    } else if (s == gensym("getdata")) {
        return m->cells.empty() ? nullptr : m->cells.data();
    }
    return nullptr;
}
void* fakeFind(t_symbol* name)
{
    auto it = matrices().find(name);
    return it == matrices().end() ? nullptr : it->second;
}
void* fakeOther() { return nullptr; }

// Binds the stand-in as the extension (once per process).
void bindFakeExtension()
{
    static bool bound = false;
    if (bound)
        return;
    // The loop below goes by position: entry 0 gets fakeMethod, entry 2 fakeFind and the other ten
    // fakeOther, so the order and the count of 12 must stay in step with it.
    const char* selectors[] = {"exp_zob_object_method", "exp_zob_object_getmethod", "exp_zob_object_findregistered",
                               "exp_qor_zob_obex_zobob_get", "exp_qor_zob_method_is_attr",
                               "exp_qor_zob_method_is_undocumented", "exp_qor_zob_method_is_groupreference",
                               "exp_qor_zob_obex_attrlist_get", "exp_zob_mop_ioproc_tosym",
                               "exp_qor_zob_classex_get", "exp_qor_defer_method", "exp_qor_zob_usurp_method"};
    t_class* c = class_new("sketch_test_zobrin", nullptr, nullptr, sizeof(t_object), nullptr, 0);
    for (int i = 0; i < 12; ++i)
        class_addmethod(c, i == 0 ? qor::as_method(fakeMethod) : i == 2 ? qor::as_method(fakeFind) : qor::as_method(fakeOther), selectors[i], A_CANT, 0);
    class_register(gensym("nobox"), c);
    static void* extension = object_alloc(c);      // lives as long as the process, as the extension would
    // The extension is reached through the zobrin symbol's s_thing, so this is what makes matrix
    // messages work. It stays set for the rest of the process, so later tests see the extension
    // too.
    gensym("zobrin")->s_thing = static_cast<t_object*>(extension);
    bound = true;
}

// A matrix registered under a name for the test's length.
struct NamedMatrix {
    // Shared by all the matrices and rewritten with the same marker by each. The object's
    // o_messlist points at entry 1, so the marker is found in the entry just before it.
    static inline t_messlist list[2] = {};
    FakeMatrix m {};
    t_symbol* name;
    NamedMatrix(const char* n, t_atom_long planes, t_atom_long w, t_atom_long h) : name(gensym(n))
    {
        const t_ptr_int marker = 0x5A4F4221;    // the extension's objects' kind marker
        std::memcpy(list[0].m_type, &marker, sizeof(marker));
        m.header.o_messlist = &list[1];
        m.header.o_magic = 0x68CEBD9B;
        m.info.type = gensym("char");
        m.info.planecount = planes;
        m.info.dimcount = 2;
        m.info.dim[0] = w;
        m.info.dim[1] = h;
        m.resize();
        // The map keeps the address of the member m, so a NamedMatrix must stay where it was
        // built. A second one of the same name would take over the entry, and whichever ended
        // first would remove it.
        matrices()[name] = &m;
    }
    ~NamedMatrix() { matrices().erase(name); }
};

// The answer of a typed message sent as a patch sends it.
long answer(t_object* x, const char* msg, const char* name)
{
    t_atom arg = S(name);
    return (long)t_ptr_int(typedmess(x, gensym(msg), 1, &arg));
}

TEST(SketchImage, MatrixMessagesNeedTheExtensionAndAFourPlaneByteMatrix)
{
    sketch_init();
    SketchObject img = make("sketch_image", {L(4), L(2)});
    EXPECT_EQ(answer(img.get(), "tonamedmatrix", "m"), -1) << "without the extension";
    EXPECT_EQ(answer(img.get(), "fromnamedmatrix", "m"), -1);
    bindFakeExtension();
    EXPECT_EQ(answer(img.get(), "tonamedmatrix", "nowhere"), -1) << "no matrix of that name";

    // cells hold alpha, red, green, blue; the lock state is put back
    NamedMatrix m("sketch_test_m", 4, 1, 1);
    m.m.locked = 0;
    sketch_send(img.get(), "setpixel", {L(3), L(1), F(1), F(0.5), F(0), F(1)});
    EXPECT_EQ(answer(img.get(), "tonamedmatrix", "sketch_test_m"), 0);
    EXPECT_EQ(m.m.info.dim[0], 4);
    EXPECT_EQ(m.m.info.dim[1], 2);
    // The matrix was 1 x 1 and took the image's 4 x 2. A row stride of 16 puts pixel (3, 1) at
    // byte 1 * 16 + 3 * 4 = 28, where alpha 1, red 1, green 0.5 and blue 0 lie as 255, 255, 127,
    // 0.
    const unsigned char* cell = m.m.cells.data() + 1 * m.m.info.dimstride[1] + 3 * 4;
    EXPECT_EQ((std::array<int, 4>{cell[0], cell[1], cell[2], cell[3]}), (std::array<int, 4>{255, 255, 127, 0}));
    EXPECT_EQ(m.m.locked, 0);
    EXPECT_EQ(m.m.lockcalls, 2);

    // a 3-plane matrix is resized but takes nothing; nor does one of floats give anything
    NamedMatrix three("sketch_test_three", 3, 1, 1);
    EXPECT_EQ(answer(img.get(), "tonamedmatrix", "sketch_test_three"), -1);
    EXPECT_EQ(three.m.info.dim[0], 4);
    EXPECT_TRUE(std::all_of(three.m.cells.begin(), three.m.cells.end(), [](unsigned char c) { return c == 0; }));
    NamedMatrix floats("sketch_test_float", 4, 2, 2);
    floats.m.info.type = gensym("float32");
    EXPECT_EQ(answer(img.get(), "fromnamedmatrix", "sketch_test_float"), -1);
    EXPECT_EQ(native(img.get())->width, 4) << "the image is kept";
    // a matrix whose rows claim less room than their cells is refused, not overrun
    NamedMatrix bad("sketch_test_bad", 4, 8, 2);
    // Eight cells of 4 bytes need a row of 32 bytes, so a row stride of 8 contradicts the matrix's
    // own dimensions.
    bad.m.info.dimstride[1] = 8;
    EXPECT_EQ(answer(img.get(), "fromnamedmatrix", "sketch_test_bad"), -1);
}

TEST_F(Sketch, PixelsRoundTripThroughAMatrix)
{
    bindFakeExtension();
    for (t_atom_long fsaa : {0, 1}) {
        SketchObject x = make("sketch", {L(24), L(12), S("@fsaa"), L(fsaa)});
        sketch_send(x.get(), "glcolor", {F(1), F(0), F(0)});
        leftHalf(x.get());
        sketch_send(x.get(), "glcolor", {F(0), F(0.5), F(1)});
        sketch_send(x.get(), "glrect", {F(0.5), F(-0.5), F(1.5), F(0.5)});
        sketch_send(x.get(), "glend");
        sketch_send(x.get(), "setpixel", {L(23), L(0), F(0.25), F(0.75), F(0.5), F(1)});

        SketchObject out = make("sketch_image", {O(x.get())});
        NamedMatrix m("sketch_test_trip", 4, 1, 1);
        ASSERT_EQ(answer(out.get(), "tonamedmatrix", "sketch_test_trip"), 0);
        SketchObject in = make("sketch_image", {});
        ASSERT_EQ(answer(in.get(), "fromnamedmatrix", "sketch_test_trip"), 0);
        ASSERT_EQ(native(in.get())->width, 24);
        ASSERT_EQ(native(in.get())->height, 12);

        // back into a sketch of the same scale: every pixel as drawn
        SketchObject back = make("sketch", {L(24), L(12), S("@fsaa"), L(fsaa)});
        sketch_send(back.get(), "gldisable", {S("blend")});
        // A width and height of 0 mean the whole image.
        sketch_send(back.get(), "copypixels", {O(in.get()), L(0), L(0), L(0), L(0), L(0), L(0)});
        int differing = 0;
        for (long py = 0; py < 12; py++)
            for (long px = 0; px < 24; px++) {
                const auto a = rgba255(x.get(), px, py), b = rgba255(back.get(), px, py);
                for (int i = 0; i < 4; i++)
                    differing += std::abs(a[i] - b[i]) > 1;
            }
        EXPECT_EQ(differing, 0) << "fsaa " << fsaa;
        // Equal pictures could both be blank, so one drawn pixel is checked for its colour.
        EXPECT_EQ(rgba255(back.get(), 2, 2), (std::array<int, 4>{255, 0, 0, 255}));
    }
}

TEST(SketchImage, ItsDrawingSurfaceIsAPremultipliedCopyMadeOnce)
{
    sketch_init();
    SketchObject img = make("sketch_image", {L(2), L(1)});
    ASSERT_TRUE(img);
    // half-transparent red and opaque blue
    sketch_send(img.get(), "setpixel", {L(0), L(0), F(1), F(0), F(0), F(128 / 255.0)});
    sketch_send(img.get(), "setpixel", {L(1), L(0), F(0), F(0), F(1), F(1)});
    auto* s = static_cast<t_jsurface*>(object_method(img.get(), gensym("get_image_surface")));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(object_method(img.get(), gensym("get_image_surface")), (void*)s) << "made once";
    EXPECT_EQ(jgraphics_image_surface_get_width(s), 2);
    EXPECT_EQ(jgraphics_image_surface_get_height(s), 1);
    auto pixel = [s](int px) {
        t_jrgba c {};
        jgraphics_image_surface_get_pixel(s, px, 0, &c);
        return c;
    };
    // the surface's pixels as stored: colour already weighed by alpha
    const t_jrgba red = pixel(0);
    EXPECT_NEAR(red.alpha, 128 / 255.0, 0.01);
    // Full red at alpha 128 / 255 = 0.502 is stored as 1 x 0.502, so red equals alpha; an
    // unmultiplied copy would read 1.
    EXPECT_NEAR(red.red, red.alpha, 0.02);
    EXPECT_NEAR(red.green, 0.0, 0.01);
    const t_jrgba blue = pixel(1);
    EXPECT_NEAR(blue.blue, 1.0, 0.01);

    // later pixel edits stay out of the surface
    sketch_send(img.get(), "setpixel", {L(1), L(0), F(0), F(1), F(0), F(1)});
    EXPECT_NEAR(pixel(1).blue, 1.0, 0.01);

    SketchObject missing = make("sketch_image", {S("no-such-file.png")});
    EXPECT_EQ(object_method(missing.get(), gensym("get_image_surface")), nullptr) << "no pixels, no surface";
}

}  // namespace
