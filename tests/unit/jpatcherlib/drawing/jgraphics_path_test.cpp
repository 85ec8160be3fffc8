// Path construction and geometry: arcs and their angles, rounded rectangles,
// ovals against ellipses, path handles, matrices, rectangle helpers and colours.
#include <gtest/gtest.h>

#include <cmath>

#include "jgraphics_support.h"
#include "jpatcherlib/drawing/jgraphics_utils.h"
#include "qor/qor.h"
#include "qor/qor_jgraphics.h"

using qortest::Canvas;
using qortest::coverage;
using qortest::inkBounds;
using qortest::pixel;

namespace {

constexpr double kJgraphicsPathPi = 3.141592653589793;

// Returns the path by value and destroys the copied handle here, so callers have nothing to free.
// The context keeps its own path, which is why tests can call this twice in a row. The coordinates
// are device ones, with the user matrix already applied.
juce::Path pathOf(t_jgraphics* g)
{
    t_jpath* p = jgraphics_copy_path(g);
    juce::Path copy = *jgraphics_juce_path_from_path(p);
    jgraphics_path_destroy(p);
    return copy;
}

// Takes a position and a size, not two corners, and tol is an absolute distance. A failure is
// reported at a line in this helper, so look at the values to find which call it came from.
void expectBounds(const juce::Path& p, float x, float y, float w, float h, float tol = 0.01f)
{
    juce::Rectangle<float> b = p.getBounds();
    EXPECT_NEAR(b.getX(), x, tol);
    EXPECT_NEAR(b.getY(), y, tol);
    EXPECT_NEAR(b.getWidth(), w, tol);
    EXPECT_NEAR(b.getHeight(), h, tol);
}

TEST(JgraphicsPath, ArcAnglesRunFromPlusXTowardsPlusY)
{
    Canvas cv;
    jgraphics_arc(cv.g, 0, 0, 10, 0, kJgraphicsPathPi / 2);   // quarter from (10, 0) to (0, 10)
    juce::Path q = pathOf(cv.g);
    expectBounds(q, 0, 0, 10, 10);
    // Arc length is radius times angle: 10 * pi / 2 = 5 pi.
    EXPECT_NEAR(q.getLength(), 5 * kJgraphicsPathPi, 0.05);
    double x, y;
    jgraphics_get_current_point(cv.g, &x, &y);
    EXPECT_NEAR(x, 0, 1e-4);
    EXPECT_NEAR(y, 10, 1e-4);

    jgraphics_new_path(cv.g);
    jgraphics_arc(cv.g, 0, 0, 10, kJgraphicsPathPi / 2, 0);   // end becomes 2pi: three quarters
    EXPECT_NEAR(pathOf(cv.g).getLength(), 15 * kJgraphicsPathPi, 0.1);
    // The long way round passes (-10, 0) and (0, -10), so the bounds are those of the whole circle
    // although a quarter is absent.
    expectBounds(pathOf(cv.g), -10, -10, 20, 20);

    jgraphics_new_path(cv.g);
    jgraphics_arc_negative(cv.g, 0, 0, 10, kJgraphicsPathPi / 2, 0);   // the short quarter back
    EXPECT_NEAR(pathOf(cv.g).getLength(), 5 * kJgraphicsPathPi, 0.05);
    expectBounds(pathOf(cv.g), 0, 0, 10, 10);

    jgraphics_new_path(cv.g);
    // The sweep asked for is five turns, but the length stays at one circumference, 2 * pi * 10.
    jgraphics_arc(cv.g, 0, 0, 10, 0, 10 * kJgraphicsPathPi);   // exactly one full circle
    EXPECT_NEAR(pathOf(cv.g).getLength(), 20 * kJgraphicsPathPi, 0.1);
}

TEST(JgraphicsPath, ArcJoinsOnlyAfterALine)
{
    Canvas cv;
    jgraphics_move_to(cv.g, 50, 50);
    jgraphics_arc(cv.g, 0, 0, 10, 0, kJgraphicsPathPi / 2);
    EXPECT_NEAR(pathOf(cv.g).getLength(), 5 * kJgraphicsPathPi, 0.05);   // no line from (50, 50)

    jgraphics_new_path(cv.g);
    jgraphics_move_to(cv.g, 20, 0);
    jgraphics_line_to(cv.g, 20, 5);
    jgraphics_arc(cv.g, 0, 0, 10, 0, kJgraphicsPathPi / 2);
    // The parts are the line of 5, the join from (20, 5) to the arc's start at (10, 0), which is
    // sqrt(10 * 10 + 5 * 5), and the quarter arc.
    EXPECT_NEAR(pathOf(cv.g).getLength(), 5 + std::sqrt(125.0) + 5 * kJgraphicsPathPi, 0.1);
}

TEST(JgraphicsPath, ArcUnderAUserMatrixIsMapped)
{
    Canvas cv;
    // On a context the later call acts on the point first, so a user point p lands at 20 + 2p. The
    // matrix functions tested further down compose the other way round.
    jgraphics_translate(cv.g, 20, 20);
    jgraphics_scale(cv.g, 2, 2);
    jgraphics_move_to(cv.g, -3, 0);
    jgraphics_line_to(cv.g, -2, 0);
    jgraphics_arc(cv.g, 0, 0, 5, 0, kJgraphicsPathPi);
    // Device: a line (14, 20)-(16, 20), then the half circle of radius 10 about (20, 20).
    expectBounds(pathOf(cv.g), 10, 20, 20, 10, 0.05f);
    EXPECT_NEAR(pathOf(cv.g).getLength(), 2 + 14 + 10 * kJgraphicsPathPi, 0.1);   // line, join to (30, 20), half circle
}

TEST(JgraphicsPath, RoundedRectangleCornersAreLimited)
{
    struct Case {
        double ow, oh, area;
    };
    // ow and oh are full widths of the corner oval, so 20 gives radius 10 and an area of 800 -
    // 85.8 = 714.2.
    const double r = 10;
    const Case cases[] = {
        {0, 0, 40 * 20},                            // plain rectangle
        {20, 20, 40 * 20 - (4 - kJgraphicsPathPi) * r * r},      // quarter circles of radius 10
        {100, 20, 0},                               // oval wider than the box: box width
    };
    for (const Case& c : cases) {
        // A fresh canvas for each case keeps the coverage from adding up over the loop.
        Canvas cv(60, 40);
        jgraphics_rectangle_rounded(cv.g, 5, 5, 40, 20, c.ow, c.oh);
        jgraphics_fill(cv.g);
        // A corner width of 100 is cut to the box width of 40, which leaves an ellipse with half
        // axes 20 and 10. The expected area is therefore computed here, about 628.3.
        if (c.ow == 100)
            EXPECT_NEAR(coverage(cv.s), kJgraphicsPathPi * 20 * 10, 4) << "ellipse-like";
        else
            EXPECT_NEAR(coverage(cv.s), c.area, 1.5) << c.ow;
        // Rounding removes only the corners. The shape still touches all four sides, so the ink
        // box is the same in each case.
        EXPECT_EQ(inkBounds(cv.s), juce::Rectangle<int>(5, 5, 40, 20));
    }
}

TEST(JgraphicsPath, OvalIgnoresTheUserMatrixEllipseDoesNot)
{
    Canvas cv;
    jgraphics_scale(cv.g, 2, 2);
    jgraphics_oval(cv.g, 0, 0, 10, 10);
    expectBounds(pathOf(cv.g), 0, 0, 10, 10);
    jgraphics_new_path(cv.g);
    jgraphics_ellipse(cv.g, 0, 0, 10, 10);
    expectBounds(pathOf(cv.g), 0, 0, 20, 20);
}

TEST(JgraphicsPath, RelativeCallsAndCurrentPoint)
{
    Canvas cv;
    jgraphics_translate(cv.g, 5, 5);
    // The current point goes (1, 1), (11, 1), (11, 6), then (14, 9). The curve's three pairs are
    // all offsets from its start, so only the last pair, (3, 3), decides the end. The result is
    // read back in user units, without the translation by 5.
    jgraphics_move_to(cv.g, 1, 1);
    jgraphics_rel_line_to(cv.g, 10, 0);
    jgraphics_rel_move_to(cv.g, 0, 5);
    jgraphics_rel_curve_to(cv.g, 1, 1, 2, 2, 3, 3);
    double x, y;
    jgraphics_get_current_point(cv.g, &x, &y);
    EXPECT_NEAR(x, 14, 1e-5);
    EXPECT_NEAR(y, 9, 1e-5);
    jgraphics_close_path(cv.g);
    jgraphics_new_path(cv.g);
    jgraphics_get_current_point(cv.g, &x, &y);   // an empty path: (0, 0) mapped back
    EXPECT_NEAR(x, -5, 1e-5);
    EXPECT_NEAR(y, -5, 1e-5);
}

TEST(JgraphicsPath, BubbleHasItsArrowOnTheChosenSide)
{
    Canvas cv(80, 80);
    // The arrow tip is at (30, 5), 15 above the box top, so the height grows from 30 to 45 while
    // the width stays 40.
    jgraphics_bubble(cv.g, 10, 20, 40, 30, 5, 30, 5, 0, 0.5, 10);
    juce::Path p = pathOf(cv.g);
    expectBounds(p, 10, 5, 40, 45);
    // This point lies between the tip and the box top at y = 20, so it is inside only if the arrow
    // is part of the shape.
    EXPECT_TRUE(p.contains(30, 15));
    jgraphics_new_path(cv.g);
    // Side 3 puts the arrow on the right: the tip at x = 70 widens the bounds from 40 to 60.
    jgraphics_bubble(cv.g, 10, 20, 40, 30, 5, 70, 35, 3, 0.5, 10);
    expectBounds(pathOf(cv.g), 10, 20, 60, 30);
}

TEST(JgraphicsPath, AppendCopyAndRoundCorners)
{
    Canvas cv;
    auto* src = new juce::Path;
    src->addRectangle(0, 0, 4, 4);
    // A t_jpath handle is a juce::Path pointer under another type. The path must come from new,
    // because jgraphics_path_destroy releases it and the test never deletes it.
    t_jpath* handle = reinterpret_cast<t_jpath*>(src);
    jgraphics_scale(cv.g, 2, 2);
    jgraphics_append_path(cv.g, handle);
    expectBounds(pathOf(cv.g), 0, 0, 8, 8);
    jgraphics_path_roundcorners(cv.g, 2);
    // 32 is the perimeter of the 8 by 8 square; cutting across corners can only shorten it.
    EXPECT_LT(pathOf(cv.g).getLength(), 32);
    jgraphics_path_destroy(handle);
    jgraphics_path_destroy(nullptr);
}

TEST(JgraphicsPath, PathHandleGeometry)
{
    auto* p = new juce::Path;
    p->startNewSubPath(0, 0);
    p->lineTo(10, 0);
    t_jpath* h = reinterpret_cast<t_jpath*>(p);
    EXPECT_NEAR(jgraphics_path_getlength(h), 10, 1e-5);
    double x = -1, y = -1;
    jgraphics_path_getpointalongpath(h, 4, &x, &y);
    EXPECT_NEAR(x, 4, 1e-5);
    EXPECT_NEAR(y, 0, 1e-5);
    double nx, ny;
    // The point (3, 4) is chosen so that the two possible answers differ: it is 4 away from the
    // line, while its nearest point is 3 along it.
    EXPECT_NEAR(jgraphics_path_getnearestpoint(h, 3, 4, &nx, &ny), 4, 1e-4);   // distance from the point
    EXPECT_NEAR(nx, 3, 1e-4);
    EXPECT_EQ(jgraphics_path_intersectsline(h, 5, -5, 5, 5), 1);
    EXPECT_EQ(jgraphics_path_intersectsline(h, 15, -5, 15, 5), 0);
    // Stroking returns a second handle with its own lifetime, so both are destroyed below. Width 4
    // reaches 2 to each side of the line, and butt caps add nothing to its length of 10.
    t_jpath* stroked = jgraphics_path_createstroked(h, 4, JGRAPHICS_LINE_JOIN_MITER, JGRAPHICS_LINE_CAP_BUTT);
    juce::Rectangle<float> b = jgraphics_juce_path_from_path(stroked)->getBounds();
    EXPECT_NEAR(b.getHeight(), 4, 1e-4);
    EXPECT_NEAR(b.getWidth(), 10, 1e-4);
    jgraphics_path_destroy(stroked);
    jgraphics_path_destroy(h);
    EXPECT_EQ(jgraphics_path_getlength(nullptr), 0);
}

TEST(JgraphicsMatrix, OperationsApplyAfterTheMatrix)
{
    t_jmatrix a, b, r;
    jgraphics_matrix_init_translate(&a, 10, 0);
    jgraphics_matrix_init_scale(&b, 2, 2);
    // The first operand acts first: (0 + 10) * 2 = 20. The opposite order would give 10.
    jgraphics_matrix_multiply(&r, &a, &b);
    double x = 0, y = 0;
    jgraphics_matrix_transform_point(&r, &x, &y);
    EXPECT_EQ(x, 20);
    EXPECT_EQ(y, 0);

    jgraphics_matrix_init_rotate(&a, kJgraphicsPathPi / 2);
    EXPECT_NEAR(a.yx, 1, 1e-12);
    EXPECT_NEAR(a.xy, -1, 1e-12);
    jgraphics_matrix_init_identity(&a);
    jgraphics_matrix_translate(&a, 3, 4);
    jgraphics_matrix_scale(&a, 2, 2);   // after the translation: (0, 0) -> (6, 8)
    x = 0, y = 0;
    jgraphics_matrix_transform_point(&a, &x, &y);
    EXPECT_EQ(x, 6);
    EXPECT_EQ(y, 8);
    // x and y still hold (6, 8) from the previous step, so the inverse has to bring them back to
    // the origin.
    jgraphics_matrix_invert(&a);
    jgraphics_matrix_transform_point(&a, &x, &y);
    EXPECT_NEAR(x, 0, 1e-6);
    EXPECT_NEAR(y, 0, 1e-6);

    jgraphics_matrix_init(&a, 0, 0, 0, 0, 1, 2);   // singular: unchanged
    jgraphics_matrix_invert(&a);
    EXPECT_EQ(a.x0, 1);
    EXPECT_EQ(a.y0, 2);
}

TEST(JgraphicsRect, PointAndRectangleTests)
{
    const t_rect r = {10, 10, 20, 10};
    EXPECT_EQ(jgraphics_ptinrect(t_pt {10, 10}, r), 1);   // left edge in
    EXPECT_EQ(jgraphics_ptinrect(t_pt {30, 15}, r), 0);   // right edge out
    EXPECT_EQ(jgraphics_ptinrect(t_pt {29.9, 19.9}, r), 1);

    EXPECT_EQ(jgraphics_ptinroundedrect(t_pt {20, 15}, r, 4, 4), 1);
    EXPECT_EQ(jgraphics_ptinroundedrect(t_pt {10.2, 10.2}, r, 8, 8), 0);   // cut corner
    EXPECT_EQ(jgraphics_ptinroundedrect(t_pt {40, 15}, r, 4, 4), 0);

    const t_rect zero = {0, 0, 0, 10}, big = {-100, -100, 300, 300};
    // A rectangle without width intersects nothing, even when it lies wholly within the other one.
    EXPECT_EQ(jgraphics_rectintersectsrect(&zero, &big), 0);
    const t_rect a = {0, 0, 10, 10}, touching = {10, 0, 5, 5}, over = {9, 9, 5, 5};
    EXPECT_EQ(jgraphics_rectintersectsrect(&a, &touching), 0);
    // True is -1 in the two rectangle tests but 1 in the point tests, so callers should compare
    // with zero rather than with 1.
    EXPECT_EQ(jgraphics_rectintersectsrect(&a, &over), -1);
    EXPECT_EQ(jgraphics_rectcontainsrect(&big, &a), -1);
    EXPECT_EQ(jgraphics_rectcontainsrect(&a, &a), -1);
    EXPECT_EQ(jgraphics_rectcontainsrect(&a, &over), 0);

    EXPECT_EQ(jgraphics_round(0.5), 1);
    // Halves go up, not away from zero as with std::round, which would give -1 here.
    EXPECT_EQ(jgraphics_round(-0.5), 0);
    EXPECT_EQ(jgraphics_round(2.5), 3);
    EXPECT_EQ(jgraphics_round(2.4999), 2);
}

// Reports the same 200 by 150 display for any point, so the expected positions don't depend on the
// real screen.
int s_fakeWorkArea(double, double, t_rect* out)
{
    *out = {0, 0, 200, 150};
    return 1;
}

TEST(JgraphicsRect, PositionRectNearAPointThenInsideTheDisplay)
{
    jgraphics_set_workarea_function(s_fakeWorkArea);
    t_rect r = {0, 0, 40, 20};
    // With no reference the point is used: x is centred on it, 100 - 40 / 2, and y is 5 below it.
    rect_positionrect(nullptr, &r, 1 | 4, 5, 100, 100);
    EXPECT_EQ(r.x, 80);
    EXPECT_EQ(r.y, 105);
    r = {0, 0, 40, 20};
    // Unlimited, the rectangle would start at (170, 145) and end at (210, 165). It is pulled back
    // to end 10 short of each display edge.
    rect_positionrect(nullptr, &r, 1 | 4, 5, 190, 140);   // crosses right and bottom edges
    EXPECT_EQ(r.x, 200 - 40 - 10);
    EXPECT_EQ(r.y, 150 - 20 - 10);
    const t_rect ref = {10, 10, 50, 30};
    r = {0, 0, 10, 10};
    rect_positionrect(&ref, &r, 1 | 2, 0, -1, -1);   // centred on the reference
    EXPECT_EQ(r.x, 30);
    EXPECT_EQ(r.y, 20);
    // The hook outlives the test, so it is cleared to keep the fake display out of later ones.
    jgraphics_set_workarea_function(nullptr);
}

TEST(JgraphicsRect, NearAnAnchorPrefersBelowThenAbove)
{
    const t_rect container = {0, 0, 100, 100};
    t_rect r = {0, 0, 20, 30};
    t_rect anchor = {10, 40, 10, 10};   // 50 below, 40 above
    // Only the size of r matters as input, so it can be reused for the next anchors. The room
    // below, 50, exceeds its height of 30, so it goes right under the anchor, left edges aligned.
    jgraphics_position_one_rect_near_another_rect_but_keep_inside_a_third_rect(&r, &anchor, &container);
    EXPECT_EQ(r.x, 10);
    EXPECT_EQ(r.y, 50);
    anchor = {10, 60, 10, 10};   // 30 below: not more than H, so above
    jgraphics_position_one_rect_near_another_rect_but_keep_inside_a_third_rect(&r, &anchor, &container);
    EXPECT_EQ(r.y, 30);
    anchor = {90, 60, 10, 10};   // kept inside horizontally
    // Starting at the anchor's x of 90 it would end at 110, so it moves left to 100 - 20.
    jgraphics_position_one_rect_near_another_rect_but_keep_inside_a_third_rect(&r, &anchor, &container);
    EXPECT_EQ(r.x, 80);
}

TEST(JgraphicsColour, ConversionClampsAndRoundsHalvesUp)
{
    struct Case {
        double r, g, b, a;
        int R, G, B, A;
    };
    // Each channel is clamped to 0..1 and scaled by 255: 0.5 gives 127.5 and so 128, 0.25 gives
    // 63.75 and so 64.
    const Case cases[] = {
        {0.5, 0.25, 1.5, -1, 128, 64, 255, 0},
        {0.2, 0.6, -0.5, 1, 51, 153, 0, 255},
        {1, 1, 1, 1, 255, 255, 255, 255},
    };
    for (const Case& c : cases) {
        juce::Colour k = juce_color_from_doubles(c.r, c.g, c.b, c.a);
        qortest::expectColour(k, c.R, c.G, c.B, c.A);
    }
    t_jrgba back = jrgba_from_juce_color(juce::Colour((juce::uint8)255, (juce::uint8)0, (juce::uint8)51, (juce::uint8)255));
    EXPECT_DOUBLE_EQ(back.blue, 0.2);
}

TEST(JgraphicsColour, ValuesAndAtoms)
{
    // The nines are markers that show whether a failed conversion wrote to the colour.
    t_jrgba c = {9, 9, 9, 9};
    t_atom av[4];
    atom_setfloat(av, 0.1);
    atom_setfloat(av + 1, 0.2);
    EXPECT_EQ(atoms_to_jrgba(2, av, &c), -1);
    EXPECT_EQ(c.red, 9);
    atom_setlong(av + 2, 1);
    // Three atoms are enough: alpha then becomes 1, and an integer atom is read as a number like
    // the floats.
    EXPECT_EQ(atoms_to_jrgba(3, av, &c), 0);
    EXPECT_DOUBLE_EQ(c.red, 0.1);
    EXPECT_DOUBLE_EQ(c.blue, 1);
    EXPECT_DOUBLE_EQ(c.alpha, 1);
    t_atom out[4];
    jrgba_to_atoms(&c, out);
    EXPECT_DOUBLE_EQ(atom_getfloat(out + 3), 1);

    // The comparison is on the doubles themselves. An alpha of 0.999 would round to 255 just like
    // 1, yet the colours count as different.
    t_jrgba k = {0, 0, 0, 1}, k2 = {0, 0, 0, 0.999};
    EXPECT_EQ(jrgba_compare(&k, &k), 1);
    EXPECT_EQ(jrgba_compare(&k, &k2), 0);
    EXPECT_EQ(jrgba_compare(&k, nullptr), 0);
    t_jrgba wild = {2, -1, 0.5, 1.5};
    jgraphics_clip_rgba(&wild);
    EXPECT_EQ(wild.red, 1);
    EXPECT_EQ(wild.green, 0);
    EXPECT_EQ(wild.blue, 0.5);
    EXPECT_EQ(wild.alpha, 1);
    jrgba_copy(&wild, nullptr);
    jrgba_set(&wild, 0.1, 0.2, 0.3, 0.4);
    EXPECT_EQ(wild.alpha, 0.4);
    EXPECT_EQ(s_jrgb_boxgray.red, 0.86328);
    EXPECT_EQ(s_jrgb_magenta.green, 0);
}

}   // namespace
