// Sketch strokes: line strips and ribbons drawn from their points into the
// sketch's pixels, with constant and splined colours, widths and outlines,
// repeated points, and a stroke left open when the next one begins.
// (2D set-up, 40 x 40 pixels: one world unit is 20 pixels, origin at the centre.)
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <vector>

#include "atom_makers.h"
#include "jpatcherlib/opengl/sketch.h"
#include "qor/qor.h"

using qortest::F;
using qortest::L;
using qortest::S;

namespace {

struct SketchStrokeObjectFree {
    void operator()(t_object* x) const { object_free(x); }
};
using StrokeObject = std::unique_ptr<t_object, SketchStrokeObjectFree>;

void sketch_stroke_send(t_object* x, const char* msg, std::vector<t_atom> args = {})
{
    object_method_typed(x, gensym(msg), (long)args.size(), args.data(), nullptr);
}

struct Rgb {
    int r, g, b;
};

class SketchStroke : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("GALLIUM_DRIVER", "llvmpipe", 0);
        sketch_init();
        if (!sketch_gl_available())
            GTEST_SKIP() << "no OpenGL here: " << sketch_gl_unavailable_reason();
        std::vector<t_atom> args {L(40), L(40), S("@fsaa"), L(0)};
        x.reset(static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("sketch"), (long)args.size(), args.data())));
        ASSERT_TRUE(x);
    }
    Rgb at(long px, long py)
    {
        t_sketch_native_image* n = reinterpret_cast<t_sketch*>(x.get())->native;
        const unsigned char* p = n->data + py * n->rowbytes + px * 4;
        // The native bytes run blue, green, red, so they are swapped into r, g, b here. Callers
        // must keep px and py within 0..39, as nothing checks them.
        return {p[2], p[1], p[0]};
    }
    bool white(long px, long py)
    {
        const Rgb c = at(px, py);
        return c.r == 255 && c.g == 255 && c.b == 255;
    }
    void points(std::initializer_list<std::pair<double, double>> pts)
    {
        for (auto [px, py] : pts)
            sketch_stroke_send(x.get(), "strokepoint", {F(px), F(py)});
    }
    StrokeObject x;
};

TEST_F(SketchStroke, LineStrokesDrawThroughTheirEndsInTheirColour)
{
    sketch_stroke_send(x.get(), "beginstroke");
    sketch_stroke_send(x.get(), "strokeparam", {S("color"), F(1), F(0), F(0)});
    points({{-1, 0.5}, {0, 0.5}, {1, 0.5}});
    EXPECT_TRUE(white(20, 10));                              // nothing drawn before endstroke
    sketch_stroke_send(x.get(), "endstroke");
    // endstroke drops the record of the open stroke; strokepoint needs a new beginstroke after it.
    EXPECT_EQ(reinterpret_cast<t_sketch*>(x.get())->stroke, nullptr);
    bool red = false;
    // World y 0.5 falls on the border of rows 9 and 10, so the line may be painted in either.
    for (long y = 9; y <= 10; y++)
        red = red || (at(20, y).r == 255 && at(20, y).g == 0);
    EXPECT_TRUE(red);
    EXPECT_TRUE(white(20, 20));
}

TEST_F(SketchStroke, RibbonsCoverTheirWidthAlongTheCurve)
{
    sketch_stroke_send(x.get(), "beginstroke", {S("basic2d")});
    sketch_stroke_send(x.get(), "strokeparam", {S("outline"), L(0)});
    sketch_stroke_send(x.get(), "strokeparam", {S("color"), F(0), F(0), F(1)});
    sketch_stroke_send(x.get(), "strokeparam", {S("scale"), F(0.5)});
    points({{-0.8, 0}, {0, 0}, {0, 0}, {0.8, 0}});           // a repeated point keeps the direction
    sketch_stroke_send(x.get(), "endstroke");
    struct Probe {
        long px, py;
        bool inked;
    };
    // The scale is the ribbon's whole width: 0.5 is 10 pixels, about rows 15 to 24. Rows 16 and 23
    // lie just inside; rows 12 and 28 are blank, though a half-width of 0.5 would reach them. The
    // ends at x -0.8 and 0.8 are columns 4 and 36, so 8 and 32 are inked and 1 and 38 are not.
    for (auto p : {Probe{20, 20, true}, Probe{20, 16, true}, Probe{20, 23, true}, Probe{8, 20, true}, Probe{32, 20, true},
                   Probe{20, 12, false}, Probe{20, 28, false}, Probe{1, 20, false}, Probe{38, 20, false}}) {
        EXPECT_EQ(!white(p.px, p.py), p.inked) << p.px << "," << p.py;
        if (p.inked) {
            EXPECT_EQ(at(p.px, p.py).b, 255) << p.px << "," << p.py;
        }
    }
}

TEST_F(SketchStroke, AColourGivenAfterThePointsVariesAlongTheStroke)
{
    sketch_stroke_send(x.get(), "beginstroke", {S("basic2d")});
    sketch_stroke_send(x.get(), "strokeparam", {S("outline"), L(0)});
    sketch_stroke_send(x.get(), "strokeparam", {S("scale"), F(0.5)});
    sketch_stroke_send(x.get(), "strokeparam", {S("color"), F(1), F(0), F(0)});
    points({{-0.9, 0}, {-0.3, 0}});
    // Sent between points, the colour applies to those that follow and leaves the two already
    // given red.
    sketch_stroke_send(x.get(), "strokeparam", {S("color"), F(0), F(0), F(1)});
    points({{0.3, 0}, {0.9, 0}});
    sketch_stroke_send(x.get(), "endstroke");
    // The stroke's ends at x -0.9 and 0.9 are columns 2 and 38, so these probes sit one pixel
    // inside. The limits of 200 and 60 allow for a little of the other colour mixed in along the
    // curve.
    const Rgb leftEnd = at(3, 20), rightEnd = at(37, 20);
    EXPECT_GT(leftEnd.r, 200);
    EXPECT_LT(leftEnd.b, 60);
    EXPECT_GT(rightEnd.b, 200);
    EXPECT_LT(rightEnd.r, 60);
}

TEST_F(SketchStroke, ANewStrokeDrawsTheOpenOneFirst)
{
    sketch_stroke_send(x.get(), "beginstroke", {S("basic2d")});
    sketch_stroke_send(x.get(), "strokeparam", {S("scale"), F(0.4)});
    sketch_stroke_send(x.get(), "strokeparam", {S("color"), F(0), F(1), F(0)});
    sketch_stroke_send(x.get(), "strokeparam", {S("outcolor"), F(0), F(0), F(0)});  // outline in its own colour: per-segment form
    points({{-0.5, -0.5}, {0.5, -0.5}});
    // beginstroke with a stroke still open must draw that one before it starts collecting points,
    // or its points would be lost. Its ribbon is 8 pixels wide about row 30, so (20, 30) is in the
    // fill, clear of the black outline, and reads green.
    sketch_stroke_send(x.get(), "beginstroke");
    EXPECT_FALSE(white(20, 30));
    EXPECT_EQ(at(20, 30).g, 255);
    sketch_stroke_send(x.get(), "strokepoint", {F(0), F(0), F(0)});               // one point: an empty strip
    sketch_stroke_send(x.get(), "endstroke");
    // (20, 20) is where the single point lies, and the green ribbon, about rows 26 to 33, does not
    // reach it, so ink here could only come from the one-point stroke.
    EXPECT_TRUE(white(20, 20));
    sketch_stroke_send(x.get(), "strokepoint", {F(1), F(1)});                      // no stroke: ignored
}

}  // namespace
