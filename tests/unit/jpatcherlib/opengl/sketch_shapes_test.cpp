// Sketch shapes: pen moves and where each figure leaves the pen, slice and
// primitive settings, and the pixels and bounds of drawn figures and solids
// (2D set-up, 40 x 40 pixels: one world unit is 20 pixels, the origin at the
// centre).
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

// Passed to unique_ptr as its deleter. The pointer skips it when null, so a fixture whose SetUp
// skipped before making a sketch frees nothing.
struct ObjectFree {
    void operator()(t_object* x) const { object_free(x); }
};
using Object = std::unique_ptr<t_object, ObjectFree>;

Object makeSketch()
{
    // With fsaa off the buffer is exactly as large as asked for, so a buffer pixel is also a
    // logical pixel and the checks can index the bytes without scaling.
    std::vector<t_atom> args {L(40), L(40), S("@fsaa"), L(0)};
    return Object(static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("sketch"), (long)args.size(), args.data())));
}

void send(t_object* x, const char* msg, std::vector<t_atom> args = {})
{
    object_method_typed(x, gensym(msg), (long)args.size(), args.data(), nullptr);
}

t_sketch* rec(const Object& x) { return reinterpret_cast<t_sketch*>(x.get()); }

// The box around every pixel that is not white: left, top, right, bottom (-1s when none).
std::array<long, 4> inkBounds(const Object& x)
{
    t_sketch_native_image* n = rec(x)->native;
    std::array<long, 4> b {-1, -1, -1, -1};
    for (long y = 0; y < n->height; y++)
        for (long i = 0; i < n->width; i++) {
            const unsigned char* p = n->data + y * n->rowbytes + i * 4;
            if (p[0] == 255 && p[1] == 255 && p[2] == 255)
                continue;
            // b[0] is -1 only until the first inked pixel, which seeds all four sides; later ones
            // widen the box. Ink at (12, 5) gives {12, 5, 12, 5}, then ink at (10, 7) gives {10,
            // 5, 12, 7}.
            if (b[0] < 0) {
                b = {i, y, i, y};
                continue;
            }
            b[0] = std::min(b[0], i), b[1] = std::min(b[1], y), b[2] = std::max(b[2], i), b[3] = std::max(b[3], y);
        }
    return b;
}

bool inked(const Object& x, long px, long py)
{
    t_sketch_native_image* n = rec(x)->native;
    const unsigned char* p = n->data + py * n->rowbytes + px * 4;
    return !(p[0] == 255 && p[1] == 255 && p[2] == 255);
}

class SketchShapes : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The last 0 keeps a driver already chosen in the environment. The call comes before
        // sketch_init so that Mesa sees the variable when GL is first started.
        setenv("GALLIUM_DRIVER", "llvmpipe", 0);
        sketch_init();
        if (!sketch_gl_available())
            GTEST_SKIP() << "no OpenGL here: " << sketch_gl_unavailable_reason();
        x = makeSketch();
        ASSERT_TRUE(x);
        // Black ink, as inkBounds and inked count a pixel as drawn only when it is not pure white.
        send(x.get(), "glcolor", {F(0), F(0), F(0)});
    }
    Object x;
};

TEST_F(SketchShapes, FiguresLeaveThePenWhereTheyEnd)
{
    struct Step {
        const char* msg;
        std::vector<double> args;
        std::array<float, 3> pen;
    };
    // One sketch runs all the steps, so each expected pen builds on the steps before it. line and
    // move add to the pen (0.1 + 1 = 1.1), moveto and lineto set it, figures given by points leave
    // it at their last point, and circle and sphere leave it alone. Inserting or reordering a step
    // changes the later expectations.
    const Step steps[] = {
        {"line", {1, 0, 0}, {1, 0, 0}},
        {"line", {1, 0, 0}, {2, 0, 0}},
        {"circle", {0.5}, {2, 0, 0}},
        {"moveto", {0.1, 0.2, 0.3}, {0.1f, 0.2f, 0.3f}},
        {"move", {1, 1, 1}, {1.1f, 1.2f, 1.3f}},
        {"lineto", {-1, -1, 0}, {-1, -1, 0}},
        {"linesegment", {0, 0, 0, 0.5, 0.25, 0}, {0.5f, 0.25f, 0}},
        {"point", {0.25, 0.5, 0}, {0.25f, 0.5f, 0}},
        {"quad", {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0.5}, {0, 1, 0.5f}},
        {"frametri", {0, 0, 0, 1, 0, 0, 1, 1, -0.5}, {1, 1, -0.5f}},
        {"sphere", {0.2}, {1, 1, -0.5f}},
    };
    for (const Step& s : steps) {
        std::vector<t_atom> av;
        for (double v : s.args)
            av.push_back(F(v));
        send(x.get(), s.msg, av);
        for (int i = 0; i < 3; i++)
            EXPECT_FLOAT_EQ(rec(x)->pen[i], s.pen[i]) << s.msg << " coordinate " << i;
    }
}

TEST_F(SketchShapes, SliceCountsAndStripPrimitives)
{
    struct Slice {
        std::vector<t_atom_long> args;
        std::array<t_atom_long, 4> counts;
    };
    // One count fills all four; with two, the third and fourth take the first, so 10 5 becomes 10
    // 5 10 10. The empty message comes last and so shows that it zeroes the counts and does not
    // keep the previous ones.
    for (const Slice& c : {Slice{{20}, {20, 20, 20, 20}}, Slice{{10, 5}, {10, 5, 10, 10}}, Slice{{}, {0, 0, 0, 0}}}) {
        std::vector<t_atom> av;
        for (t_atom_long v : c.args)
            av.push_back(L(v));
        send(x.get(), "shapeslice", av);
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(rec(x)->shapeslice[i], c.counts[i]) << c.args.size() << " arguments, count " << i;
    }
    struct Prim {
        const char* name;
        t_atom_long prim;
    };
    // triangle_fan comes straight after tri_grid, so the quad strip expected for it can only come
    // from the message setting it, not from a value left over.
    for (auto p : {Prim{"points", GL_POINTS}, Prim{"tri_grid", GL_TRIANGLE_STRIP}, Prim{"triangle_fan", GL_QUAD_STRIP},
                   Prim{"whatever", GL_QUAD_STRIP}}) {
        send(x.get(), "shapeprim", {S(p.name)});
        EXPECT_EQ(rec(x)->shapeprim, p.prim) << p.name;
    }
}

TEST_F(SketchShapes, FlatFiguresCoverTheirBounds)
{
    struct Case {
        const char* msg;
        std::vector<double> args;
        std::array<long, 4> bounds;     // left, top, right, bottom pixels, with a pixel of slack
    };
    // A world point lands at column 20 + 20x and row 20 - 20y. The quad from -0.5 to 0.5 spans 10
    // to 30, so its last covered pixel is 29; the triangle's top at y 0 is row 20 and its base at
    // y -1 ends in row 39.
    const Case cases[] = {
        {"quad", {-0.5, -0.5, 0, 0.5, -0.5, 0, 0.5, 0.5, 0, -0.5, 0.5, 0}, {10, 10, 29, 29}},
        {"tri", {-1, -1, 0, 0, -1, 0, -1, 0, 0}, {0, 20, 19, 39}},
        {"circle", {0.5}, {10, 10, 29, 29}},
        {"ellipse", {0.5, 0.25}, {10, 15, 29, 24}},
        {"circle", {0.5, 0, 180}, {10, 10, 29, 19}},                // the upper half disc
        {"plane", {0.5}, {10, 10, 29, 29}},
        {"cube", {0.25}, {15, 15, 24, 24}},
        {"sphere", {0.5}, {10, 10, 29, 29}},
        {"roundedplane", {0.1, 0.5, 0.25}, {10, 15, 29, 24}},
        {"roundedplane", {2, 1, 0.5}, {0, 10, 39, 29}},             // the radius clamps to the half-height
    };
    for (const Case& c : cases) {
        send(x.get(), "glclear");
        send(x.get(), "moveto", {F(0), F(0), F(0)});           // the solids are drawn around the pen
        std::vector<t_atom> av;
        for (double v : c.args)
            av.push_back(F(v));
        send(x.get(), c.msg, av);
        const auto b = inkBounds(x);
        for (int i = 0; i < 4; i++)
            EXPECT_NEAR(b[i], c.bounds[i], 1) << c.msg << " " << c.args.size() << " arguments, bound " << i;
    }
}

TEST_F(SketchShapes, FramesDrawOnlyTheRimAndOrientationTurnsSolids)
{
    send(x.get(), "glclear");
    send(x.get(), "framecircle", {F(0.5)});
    EXPECT_FALSE(inked(x, 20, 20));
    // The rim at x 0.5 falls on the border of columns 29 and 30, and either may get the ink.
    EXPECT_TRUE(inked(x, 29, 20) || inked(x, 30, 20));

    // turned 90 degrees about x, the disc is edge-on: a line through the centre
    send(x.get(), "glclear");
    send(x.get(), "shapeorient", {F(90), F(0), F(0)});
    send(x.get(), "circle", {F(0.5)});
    const auto b = inkBounds(x);
    EXPECT_LE(b[3] - b[1], 2);
    EXPECT_FALSE(inked(x, 20, 14));

    // rounded corners leave the very corner of the box blank, the edge middles filled
    send(x.get(), "glclear");
    // The orientation outlasts the figure it was set for, so it is put back before the plane.
    send(x.get(), "shapeorient", {F(0), F(0), F(0)});
    send(x.get(), "roundedplane", {F(0.25), F(0.5), F(0.5)});
    // The 0.25 radius is 5 pixels, its arc centred on (15, 15). The middle of pixel (10, 10) is
    // about 6.4 away from that, outside the corner.
    EXPECT_FALSE(inked(x, 10, 10));
    EXPECT_TRUE(inked(x, 20, 10));
    EXPECT_TRUE(inked(x, 10, 20));
    EXPECT_TRUE(inked(x, 20, 20));

    // a cube with one slice has no cells and draws nothing
    send(x.get(), "glclear");
    send(x.get(), "shapeorient", {F(0), F(0), F(0)});
    send(x.get(), "shapeslice", {L(1)});
    send(x.get(), "cube", {F(0.5)});
    EXPECT_EQ(inkBounds(x)[0], -1);
}

}  // namespace
