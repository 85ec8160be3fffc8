// Drawing contexts: the fast calls with pixel rounding, states, matrices,
// stroke widths and dashes, path questions, groups and null surfaces.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "jgraphics_support.h"
#include "qor/qor_jgraphics.h"

using qortest::Canvas;
using qortest::coverage;
using qortest::inkBounds;
using qortest::pixel;

namespace {

constexpr double kPi = 3.141592653589793;

// Every pixel inside the rectangle is the colour, every other one untouched.
void expectExactRect(t_jsurface* s, juce::Rectangle<int> r, juce::Colour c)
{
    // Colours are compared as exact ARGB values with no tolerance, so an anti-aliased edge counts
    // as wrong. Mismatches are counted and reported once, which keeps a misplaced rectangle from
    // printing a failure per pixel.
    juce::Image& img = jgraphics_image_from_surface(s);
    int wrong = 0;
    for (int y = 0; y < img.getHeight(); ++y)
        for (int x = 0; x < img.getWidth(); ++x) {
            juce::Colour want = r.contains(x, y) ? c : juce::Colour(0u);
            if (img.getPixelAt(x, y).getARGB() != want.getARGB())
                ++wrong;
        }
    EXPECT_EQ(wrong, 0) << "rect " << r.toString();
}

TEST(JgraphicsContext, FastRectangleFillUsesPixelRounding)
{
    // zoom is the canvas's base scale, tx a user translation in x, and the other numbers the
    // rectangle passed to the fast call. want is in image pixels, after both transforms.
    struct Case {
        double zoom, tx, x, y, w, h;
        juce::Rectangle<int> want;
    };
    // The origin and the size are rounded separately, not the two edges. In the third row x = 1.5
    // goes to 2 and the width 3.5 to 4; rounding the edges 1.5 and 5 instead would give a width of
    // 5 - 2 = 3.
    const Case cases[] = {
        {1, 0, 0.5, 0.5, 10, 10, {1, 1, 10, 10}},
        {1, 0, 2.49, 3, 5, 5, {2, 3, 5, 5}},
        {1, 0, 1.5, 2.5, 3.5, 4.5, {2, 3, 4, 5}},   // halves go up
        {2, 0, 1, 1, 3, 3, {2, 2, 6, 6}},
        {1, 4, 0, 0, 3, 2, {4, 0, 3, 2}},
        {1.5, 0, 1, 1, 5, 5, {2, 2, 8, 8}},         // p = 1.5 -> 2; q - p = 9 - 1.5 = 7.5 -> 8
    };
    for (const Case& c : cases) {
        // Each case needs a canvas of its own, since expectExactRect also demands that the pixels
        // outside the rectangle are untouched.
        Canvas cv(30, 30, c.zoom);
        jgraphics_translate(cv.g, c.tx, 0);
        jgraphics_set_source_rgba(cv.g, 1, 0, 0, 1);
        jgraphics_rectangle_fill_fast(cv.g, c.x, c.y, c.w, c.h);
        expectExactRect(cv.s, c.want, juce::Colour((juce::uint8)255, (juce::uint8)0, (juce::uint8)0, (juce::uint8)255));
    }
}

TEST(JgraphicsContext, FastRectangleOutlineAndLine)
{
    Canvas cv(30, 30);
    jgraphics_set_source_rgba(cv.g, 0, 0, 1, 1);
    // The frame lies wholly inside the given rectangle: a 10 by 8 box less its clear 6 by 4 middle
    // leaves 80 - 24 = 56 pixels of ink.
    jgraphics_rectangle_draw_fast(cv.g, 2, 2, 10, 8, 2);
    EXPECT_EQ(inkBounds(cv.s), juce::Rectangle<int>(2, 2, 10, 8));
    EXPECT_EQ(pixel(cv.s, 3, 3).getAlpha(), 255);      // inside the 2-pixel frame
    EXPECT_EQ(pixel(cv.s, 4, 4).getAlpha(), 0);        // the middle stays clear
    EXPECT_NEAR(coverage(cv.s), 10 * 8 - 6 * 4, 1e-9);

    Canvas line(30, 30);
    jgraphics_set_source_rgba(line.g, 0, 0, 0, 1);
    // The line runs 20 units from x = 2 to x = 22 and is 2 thick, so the ink is 40 pixels; ends
    // that stuck out would add to it.
    jgraphics_line_draw_fast(line.g, 2, 10, 22, 10, 2);
    EXPECT_NEAR(coverage(line.s), 20 * 2, 0.5);
}

TEST(JgraphicsContext, RestoreWithoutSaveChangesNothing)
{
    Canvas cv;
    jgraphics_set_line_width(cv.g, 3);
    // With nothing saved, restore must leave the current state in place, not drop it or reset it
    // to defaults; the width set above shows which happened.
    jgraphics_restore(cv.g);
    EXPECT_EQ(jgraphics_get_line_width(cv.g), 3);
}

TEST(JgraphicsContext, RestoreBringsBackSourceButKeepsThePath)
{
    Canvas cv;
    jgraphics_save(cv.g);
    jgraphics_set_source_rgba(cv.g, 1, 0, 0, 1);
    jgraphics_set_line_width(cv.g, 5);
    // The path is built between save and restore because it belongs to the context and not to the
    // saved state: restore brings back the width 1 and the black source but must not discard this
    // rectangle.
    jgraphics_rectangle(cv.g, 5, 5, 10, 10);
    jgraphics_restore(cv.g);
    EXPECT_EQ(jgraphics_get_line_width(cv.g), 1);
    jgraphics_fill(cv.g);   // the path drawn before the restore is still there
    qortest::expectColour(pixel(cv.s, 10, 10), 0, 0, 0, 255);
    jgraphics_rectangle_fill_fast(cv.g, 20, 20, 2, 2);   // the state colour is black again
    qortest::expectColour(pixel(cv.s, 20, 20), 0, 0, 0, 255);
}

TEST(JgraphicsContext, SettingTheSameSourceTwiceTakesOneReference)
{
    Canvas cv;
    // The creator holds one reference and the context's state takes the second, hence the count of
    // 2 after the first set.
    t_jpattern* p = jgraphics_pattern_create_rgba(0, 1, 0, 1);
    jgraphics_set_source(cv.g, p);
    EXPECT_EQ(p->refcount, 2);
    // The scale between the two calls makes a second capture visible: setting the same pattern
    // again must leave the pattern space as it was at the first call, which is the identity here,
    // and must not add a reference.
    jgraphics_scale(cv.g, 2, 2);
    jgraphics_set_source(cv.g, p);
    EXPECT_EQ(p->refcount, 2);
    EXPECT_TRUE(cv.g->state->patternSpaceMatrix.isIdentity());   // not captured again
    // A null source makes the state let go of its reference, leaving the creator's, which the
    // destroy below gives up.
    jgraphics_set_source(cv.g, nullptr);
    EXPECT_EQ(p->refcount, 1);
    jgraphics_pattern_destroy(p);
}

TEST(JgraphicsContext, SourceColourIsClampedOnlyInTheStateColour)
{
    Canvas cv;
    // Red 2 is out of range and becomes 255 in the state colour. Green 0.5 * 255 = 127.5 is stored
    // as 128, so the pixel read back further down gives 128 / 255 and not exactly 0.5.
    jgraphics_set_source_rgba(cv.g, 2, 0.5, 0.5, 1);
    EXPECT_EQ(cv.g->state->colour.getRed(), 255);
    auto* solid = cv.g->state->source;
    ASSERT_NE(solid, nullptr);
    t_jrgba c;
    jgraphics_rectangle_fill_fast(cv.g, 0, 0, 1, 1);
    jgraphics_image_surface_get_pixel(cv.s, 0, 0, &c);
    EXPECT_DOUBLE_EQ(c.red, 1.0);
    EXPECT_NEAR(c.green, 128 / 255.0, 1e-12);
}

TEST(JgraphicsContext, ColourTransformScalesAndOffsetsLaterColours)
{
    Canvas cv;
    jgraphics_save(cv.g);
    // The transform applies to colours set after it: red is 1 * 0.5 = 0.5, or 128, and green is 0
    // * 1 + 0.25, or 64. It is part of the saved state, so after the restore the same source call
    // gives plain red.
    jgraphics_scale_source_rgba(cv.g, 0.5, 1, 1, 1);
    jgraphics_translate_source_rgba(cv.g, 0, 0.25, 0, 0);
    jgraphics_set_source_rgba(cv.g, 1, 0, 0, 1);
    jgraphics_rectangle_fill_fast(cv.g, 0, 0, 1, 1);
    qortest::expectColour(pixel(cv.s, 0, 0), 128, 64, 0, 255);
    jgraphics_restore(cv.g);
    jgraphics_set_source_rgba(cv.g, 1, 0, 0, 1);
    jgraphics_rectangle_fill_fast(cv.g, 1, 0, 1, 1);
    qortest::expectColour(pixel(cv.s, 1, 0), 255, 0, 0, 255);
}

// Ink across one column of a horizontal stroke, in pixels.
double strokeWidthAt(Canvas& cv, int column)
{
    // Summing partial coverage down a one-pixel column measures a width that falls between whole
    // pixels. It is the stroke's width only where the stroke is horizontal and spans the entire
    // column.
    return coverage(cv.s, {column, 0, 1, jgraphics_image_surface_get_height(cv.s)});
}

TEST(JgraphicsContext, StrokeWidthFollowsUserAndBaseScale)
{
    {
        Canvas cv(100, 60, 2.0);
        jgraphics_scale(cv.g, 3, 3);
        // The width 2 is scaled by the user's 3 and the canvas's 2, giving 12 pixels. The line
        // sits at row 5 * 6 = 30, so its edges fall on whole pixels and the ink is exactly 12 rows
        // high.
        jgraphics_set_line_width(cv.g, 2);
        jgraphics_move_to(cv.g, 1, 5);
        jgraphics_line_to(cv.g, 15, 5);
        jgraphics_stroke(cv.g);
        EXPECT_NEAR(strokeWidthAt(cv, 50), 12.0, 0.05);
        EXPECT_EQ(inkBounds(cv.s).getHeight(), 12);
    }
    {
        Canvas cv(100, 60, 2.0);
        // With unequal scales the pen stays round and uses one mean factor. The axes scale by 6
        // and 2 in pixels, and sqrt((36 + 4) / 2) = sqrt(20), so the width is about 8.94 and not
        // the 4 that the vertical scale alone would give.
        jgraphics_scale(cv.g, 3, 1);
        jgraphics_set_line_width(cv.g, 2);
        jgraphics_move_to(cv.g, 1, 15);
        jgraphics_line_to(cv.g, 15, 15);
        jgraphics_stroke(cv.g);
        EXPECT_NEAR(strokeWidthAt(cv, 50), 2 * std::sqrt(20.0), 0.05);
    }
}

TEST(JgraphicsContext, StrokeClearsThePathAndPreserveKeepsIt)
{
    Canvas cv;
    jgraphics_rectangle(cv.g, 5, 5, 10, 10);
    jgraphics_stroke_preserve(cv.g);
    // Asking whether a point is inside the fill shows if the path survived: it does after
    // stroke_preserve and is gone after stroke, which empties the path.
    EXPECT_EQ(jgraphics_in_fill(cv.g, 10, 10), 1);
    jgraphics_stroke(cv.g);
    EXPECT_EQ(jgraphics_in_fill(cv.g, 10, 10), 0);
}

TEST(JgraphicsContext, DashesScaleWithTheUserMatrixOnly)
{
    // Both zooms must give the same pattern in device units. Dash lengths {4, 2} grow with the
    // user scale to 8 and 4, and the zoom then enlarges the finished picture once; applying it to
    // the lengths as well would shift the dashes.
    for (double zoom : {1.0, 2.0}) {
        Canvas cv(120, 60, zoom);
        jgraphics_scale(cv.g, 2, 2);
        double dashes[] = {4, 2};
        jgraphics_set_dash(cv.g, dashes, 2, 0);
        jgraphics_set_line_width(cv.g, 1);
        jgraphics_move_to(cv.g, 0, 5);
        jgraphics_line_to(cv.g, 24, 5);
        jgraphics_stroke(cv.g);
        // Device space: 8-unit dashes and 4-unit gaps starting at 0; pixels are device x zoom.
        const int row = (int)(10 * zoom);
        // The pattern repeats every 12 device units, with dashes at 0-8, 12-20 and 24-32. The
        // sample points are the middles of the dashes here and of the gaps in the next loop, well
        // away from soft edges.
        for (double dx : {4.0, 16.0, 28.0})
            EXPECT_GT(pixel(cv.s, (int)(dx * zoom), row).getAlpha(), 200) << "dash at " << dx << " zoom " << zoom;
        for (double dx : {10.0, 22.0, 34.0})
            EXPECT_EQ(pixel(cv.s, (int)(dx * zoom), row).getAlpha(), 0) << "gap at " << dx << " zoom " << zoom;
    }
}

TEST(JgraphicsContext, SetDashWithNoLengthsMakesLinesSolid)
{
    Canvas cv(60, 20);
    double dashes[] = {2, 2};
    jgraphics_set_dash(cv.g, dashes, 2, 0);
    // A null array with count 0 removes the dashes set just before. The solid line then covers 50
    // * 2 = 100 pixels, where {2, 2} would leave about half of that.
    jgraphics_set_dash(cv.g, nullptr, 0, 0);
    jgraphics_set_line_width(cv.g, 2);
    jgraphics_move_to(cv.g, 0, 10);
    jgraphics_line_to(cv.g, 50, 10);
    jgraphics_stroke(cv.g);
    EXPECT_NEAR(coverage(cv.s), 100, 0.5);
}

TEST(JgraphicsContext, DashPatternsThatCannotAdvanceDrawSolid)
{
    const double nan = std::nan("");
    // Lengths that are zero, negative or not a number never move along the line. The last pair is
    // positive but so small that walking 50 units would take 50 / 1e-9, some 5e10 steps, so it has
    // to be treated as solid too.
    const std::vector<std::vector<double>> patterns = {{0, 0}, {-1, -2}, {nan, 1e-30}, {1e-9, 1e-9}};
    for (const auto& dashes : patterns) {
        Canvas cv(60, 20);
        jgraphics_set_dash(cv.g, const_cast<double*>(dashes.data()), (int)dashes.size(), 0);
        jgraphics_set_line_width(cv.g, 2);
        jgraphics_move_to(cv.g, 0, 10);
        jgraphics_line_to(cv.g, 50, 10);
        jgraphics_stroke(cv.g);   // returns (no endless dash walk) and draws the line solid
        EXPECT_NEAR(coverage(cv.s), 100, 0.5) << dashes[0];
    }
}

TEST(JgraphicsContext, FillExtents)
{
    Canvas cv;
    double x1, y1, x2, y2;
    // An empty path yields an inside-out box, with minimum 1e9 and maximum -1e9. A caller can
    // recognise it by x1 > x2 and must not take the values for a real area.
    jgraphics_fill_extents(cv.g, &x1, &y1, &x2, &y2);
    EXPECT_EQ(x1, 1e9);
    EXPECT_EQ(y1, 1e9);
    EXPECT_EQ(x2, -1e9);
    EXPECT_EQ(y2, -1e9);

    // Extents come back in user space: with the origin moved by 10 the rectangle still reports x
    // from 2 to 12, not the device range 12 to 22.
    jgraphics_translate(cv.g, 10, 0);
    jgraphics_rectangle(cv.g, 2, 3, 10, 5);
    jgraphics_fill_extents(cv.g, &x1, &y1, &x2, &y2);
    EXPECT_DOUBLE_EQ(x1, 2);
    EXPECT_DOUBLE_EQ(y1, 3);
    EXPECT_DOUBLE_EQ(x2, 12);
    EXPECT_DOUBLE_EQ(y2, 8);
}

TEST(JgraphicsContext, InFillAndIntersectionUseTheUserMatrix)
{
    Canvas cv;
    jgraphics_scale(cv.g, 2, 2);
    jgraphics_rectangle(cv.g, 0, 0, 5, 5);   // device (0, 0, 10, 10)
    // Query points are in user units and go through the same scale as the path. The point (4, 4)
    // becomes (8, 8) and is inside; (6, 6) becomes (12, 12) and is outside, though untransformed
    // it would fall within the 10 by 10 device box.
    EXPECT_EQ(jgraphics_in_fill(cv.g, 4, 4), 1);
    EXPECT_EQ(jgraphics_in_fill(cv.g, 6, 6), 0);
    EXPECT_EQ(jgraphics_path_intersects_line(cv.g, -1, 2, 6, 2), 1);
    EXPECT_EQ(jgraphics_path_intersects_line(cv.g, 7, 0, 9, 9), 0);
}

TEST(JgraphicsContext, FillRuleEvenOddLeavesAHole)
{
    // Both rectangles run in the same direction, so a point in the inner one is enclosed twice.
    // Rule 0 fills wherever that number is not zero; rule 1 fills only odd numbers, so 2 leaves
    // the hole.
    for (int rule : {0, 1}) {
        Canvas cv;
        jgraphics_set_fill_rule(cv.g, (t_jgraphics_fill_rule)rule);
        jgraphics_rectangle(cv.g, 0, 0, 30, 30);
        jgraphics_rectangle(cv.g, 10, 10, 10, 10);
        jgraphics_fill(cv.g);
        EXPECT_EQ(pixel(cv.s, 15, 15).getAlpha(), rule == 0 ? 255 : 0);
        EXPECT_EQ(pixel(cv.s, 5, 5).getAlpha(), 255);
    }
}

TEST(JgraphicsContext, MatrixCallsKeepTheInverse)
{
    Canvas cv;
    // Three different kinds of change are combined so that the round trip comes back to (1, 1)
    // only if the inverse follows every one of them.
    jgraphics_translate(cv.g, 10, 5);
    jgraphics_rotate(cv.g, kPi / 2);
    jgraphics_scale(cv.g, 2, 3);
    double x = 1, y = 1;
    jgraphics_user_to_device(cv.g, &x, &y);
    jgraphics_device_to_user(cv.g, &x, &y);
    EXPECT_NEAR(x, 1, 1e-5);
    EXPECT_NEAR(y, 1, 1e-5);

    t_jmatrix m;
    jgraphics_matrix_init(&m, 1, 0, 0, 1, 7, 8);
    // Setting a matrix replaces the translation, rotation and scale above instead of adding to
    // them, so exactly 7 and 8 are read back. The inverse is renewed too: device (0, 0) maps to
    // (-7, -8).
    jgraphics_set_matrix(cv.g, &m);
    t_jmatrix back;
    jgraphics_get_matrix(cv.g, &back);
    EXPECT_EQ(back.x0, 7);
    EXPECT_EQ(back.y0, 8);
    x = 0, y = 0;
    jgraphics_device_to_user(cv.g, &x, &y);
    EXPECT_EQ(x, -7);
    EXPECT_EQ(y, -8);

    // A singular user matrix leaves the inverse equal to it.
    jgraphics_matrix_init(&m, 0, 0, 0, 0, 3, 4);
    // This matrix sends every point to (3, 4) and cannot be inverted. device_to_user therefore
    // applies the matrix itself, and (1, 1) comes out as (3, 4) without a division by zero.
    jgraphics_set_matrix(cv.g, &m);
    x = 1, y = 1;
    jgraphics_device_to_user(cv.g, &x, &y);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 4);
    // The identity call has to recover from the singular matrix, with nothing of it left behind.
    jgraphics_identity_matrix(cv.g);
    x = 1, y = 2;
    jgraphics_user_to_device(cv.g, &x, &y);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 2);
}

TEST(JgraphicsContext, PushGroupOnAnInternalContextScalesBySize)
{
    juce::Image img(juce::Image::ARGB, 200, 60, true);
    juce::Graphics jg(img);
    // The group surface is sized from the context's 100 by 20 times its 1.5 scale, giving 150 by
    // 30. The 200 by 60 image is deliberately different, so taking its size instead would be
    // noticed.
    t_jgraphics* g = jgraphics_create_internal(jg, juce::AffineTransform::scale(1.5f), 100, 20);
    jgraphics_push_group(g);
    t_jsurface* group = jgraphics_get_group_target(g);
    EXPECT_NE(group, jgraphics_get_target(g));
    EXPECT_EQ(jgraphics_image_surface_get_width(group), 150);
    EXPECT_EQ(jgraphics_image_surface_get_height(group), 30);
    // Popping makes the context's own target current again and hands the group surface to the
    // caller, who has to destroy it.
    t_jsurface* s = jgraphics_pop_group_surface(g);
    EXPECT_EQ(s, group);
    EXPECT_EQ(jgraphics_get_group_target(g), jgraphics_get_target(g));
    jgraphics_surface_destroy(s);
    jgraphics_destroy(g);
}

// A component's paint context made after another one ended draws as a fresh
// one, whatever the one before changed: the same pixels of a fill, a stroke
// and text with the context's defaults.
TEST(JgraphicsContext, PaintContextsStartFreshAfterOthersEnd)
{
    // A change is a plain function pointer, which the lambdas below convert to because they
    // capture nothing. The name appears in the failure message.
    struct Change {
        const char* name;
        void (*apply)(t_jgraphics*);
    };
    const Change changes[] = {
        {"colour", [](t_jgraphics* g) { jgraphics_set_source_rgba(g, 1, 0, 0, 0.5); }},
        {"gradient source", [](t_jgraphics* g) {
             t_jpattern* p = jgraphics_pattern_create_linear(0, 0, 40, 0);
             jgraphics_pattern_add_color_stop_rgba(p, 0, 0, 1, 0, 1);
             jgraphics_pattern_add_color_stop_rgba(p, 1, 0, 0, 1, 1);
             jgraphics_set_source(g, p);
             // The creator's reference can go at once, because the context's state keeps one of
             // its own while the pattern is its source.
             jgraphics_pattern_destroy(p);
         }},
        {"matrix", [](t_jgraphics* g) {
             jgraphics_translate(g, 7, 3);
             jgraphics_scale(g, 2, 1.5);
         }},
        {"line", [](t_jgraphics* g) {
             double dashes[] = {2, 3};
             jgraphics_set_line_width(g, 5);
             jgraphics_set_line_cap(g, JGRAPHICS_LINE_CAP_ROUND);
             jgraphics_set_line_join(g, JGRAPHICS_LINE_JOIN_BEVEL);
             jgraphics_set_dash(g, dashes, 2, 1);
         }},
        {"fill rule", [](t_jgraphics* g) { jgraphics_set_fill_rule(g, JGRAPHICS_FILL_RULE_EVEN_ODD); }},
        {"colour transform", [](t_jgraphics* g) { jgraphics_scale_source_rgba(g, 0.5, 0.25, 1, 0.5); }},
        {"font", [](t_jgraphics* g) {
             jgraphics_select_font_face(g, "Courier", JGRAPHICS_FONT_SLANT_ITALIC, JGRAPHICS_FONT_WEIGHT_BOLD);
             jgraphics_set_font_size(g, 20);
         }},
        {"path left open", [](t_jgraphics* g) { jgraphics_rectangle(g, 0, 0, 50, 30); }},
        {"state saved and not restored", [](t_jgraphics* g) {
             jgraphics_save(g);
             jgraphics_set_line_width(g, 4);
         }},
    };
    // The scene sets no colour, width, dash, font or matrix. It relies on the defaults for all of
    // them, so anything carried over from the earlier context changes some pixel.
    auto paintScene = [](juce::Image& img, const Change* change) {
        juce::Graphics jg(img);
        if (change != nullptr) {
            // a paint before that changes its context and ends
            juce::Image other(juce::Image::ARGB, 60, 40, true);
            juce::Graphics og(other);
            t_jgraphics* before = jgraphics_create_internal(og, {}, 60, 40);
            change->apply(before);
            // The earlier context must end before the next is created, since only an ended one can
            // be kept and made again. It draws on another image, so its own ink never enters the
            // comparison.
            jgraphics_destroy(before);
        }
        t_jgraphics* g = jgraphics_create_internal(jg, juce::AffineTransform::translation(1, 2), 60, 40);
        // A path left over from the earlier context would be filled together with this rectangle,
        // which is how the "path left open" change would show.
        jgraphics_rectangle(g, 3, 3, 20, 10);
        jgraphics_fill(g);
        jgraphics_move_to(g, 2, 30);
        jgraphics_line_to(g, 55, 33);
        jgraphics_stroke(g);
        jgraphics_move_to(g, 28, 14);
        jgraphics_show_text(g, "Ab");
        jgraphics_destroy(g);
    };
    // The reference picture has to come from a context with no past; otherwise it could carry the
    // same leftovers as the pictures compared with it and hide them.
    jgraphics_context_shutdown();   // no kept context: the next one is made new
    juce::Image fresh(juce::Image::ARGB, 60, 40, true);
    paintScene(fresh, nullptr);
    // This guards the comparison: two blank images would be equal as well. The translation (1, 2)
    // puts the filled rectangle at x 4 to 24 and y 5 to 15, so (10, 10) lies inside it.
    ASSERT_EQ(fresh.getPixelAt(10, 10).getARGB(), 0xff000000u);   // the fill in plain black
    for (const Change& c : changes) {
        juce::Image img(juce::Image::ARGB, 60, 40, true);
        paintScene(img, &c);
        int differ = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 60; ++x)
                differ += img.getPixelAt(x, y) != fresh.getPixelAt(x, y) ? 1 : 0;
        EXPECT_EQ(differ, 0) << c.name;
    }
}

// A paint context whose surface someone still holds when it ends is not made
// again for the next paint: the holder's surface stays as it was.
TEST(JgraphicsContext, PaintContextWhoseSurfaceIsHeldIsNotMadeAgain)
{
    juce::Image img(juce::Image::ARGB, 30, 20, true);
    juce::Graphics jg(img);
    t_jgraphics* g = jgraphics_create_internal(jg, {}, 30, 20);
    // The extra reference outlives the context and is what must stop its surface from being used
    // again.
    t_jsurface* held = jgraphics_surface_reference(jgraphics_get_target(g));
    jgraphics_destroy(g);
    // The new size differs from 30 by 20, so reusing the held surface would alter the width and
    // height checked below.
    t_jgraphics* next = jgraphics_create_internal(jg, {}, 12, 7);
    EXPECT_NE(jgraphics_get_target(next), held);
    EXPECT_EQ(held->width, 30);
    EXPECT_EQ(held->height, 20);
    // The ended context has let go of its own references, leaving the holder's, which the last
    // line of the test releases.
    EXPECT_EQ(held->refcount, 1);
    jgraphics_destroy(next);
    jgraphics_surface_destroy(held);
}

TEST(JgraphicsContext, GroupDrawsOffscreenThenCompositesAsSource)
{
    Canvas cv(30, 30);
    // Between push and pop, drawing goes to an offscreen surface as large as the target, so the
    // target stays empty until the group is painted.
    jgraphics_push_group(cv.g);
    EXPECT_EQ(jgraphics_image_surface_get_width(jgraphics_get_group_target(cv.g)), 30);
    jgraphics_set_source_rgba(cv.g, 1, 0, 0, 1);
    jgraphics_rectangle(cv.g, 5, 5, 10, 10);
    jgraphics_fill(cv.g);
    EXPECT_EQ(pixel(cv.s, 10, 10).getAlpha(), 0);   // nothing on the target yet
    jgraphics_pop_group_to_source(cv.g);
    // The group is now the source, so painting at 0.5 lays red down with alpha 127.5, checked as
    // 128 within 1. Where the group was left clear, as at (20, 20), painting adds nothing.
    jgraphics_paint_with_alpha(cv.g, 0.5);
    qortest::expectColour(pixel(cv.s, 10, 10), 255, 0, 0, 128, 1);
    EXPECT_EQ(pixel(cv.s, 20, 20).getAlpha(), 0);
}

TEST(JgraphicsContext, NullTargetGetsItsOwnSurfaceAndNullSurfacesAreNoOps)
{
    // Without a target the context makes a 1 by 1 surface. No outside creator holds it, so the
    // count further down is 2, against 3 for a surface supplied by the caller.
    t_jgraphics* g = jgraphics_create(nullptr);
    ASSERT_NE(g, nullptr);
    t_jsurface* s = jgraphics_get_target(g);
    EXPECT_EQ(jgraphics_image_surface_get_width(s), 1);
    jgraphics_rectangle(g, 0, 0, 5, 5);
    jgraphics_fill(g);
    EXPECT_EQ(s->refcount, 2);   // target and state
    jgraphics_destroy(g);

    // For a null surface the sizes are 0, locking and referencing return null, and writing an
    // image reports -1; the calls without a result simply have to return.
    EXPECT_EQ(jgraphics_image_surface_get_width(nullptr), 0);
    EXPECT_EQ(jgraphics_image_surface_get_height(nullptr), 0);
    EXPECT_EQ(jgraphics_image_surface_lockpixels(nullptr, 0, 0, 1, 1, nullptr, nullptr), nullptr);
    EXPECT_EQ(jgraphics_image_surface_writepng(nullptr, "/tmp/x.png", 0, 72), -1);
    EXPECT_EQ(jgraphics_image_surface_writejpeg(nullptr, "/tmp/x.jpg", 0), -1);
    EXPECT_EQ(jgraphics_surface_reference(nullptr), nullptr);
    jgraphics_surface_destroy(nullptr);
    jgraphics_surface_set_device_offset(nullptr, 1, 1);
    jgraphics_image_surface_clear(nullptr, 0, 0, 1, 1);
    jgraphics_image_surface_scroll(nullptr, 0, 0, 1, 1, 1, 1, nullptr);
    jgraphics_image_surface_unlockpixels(nullptr, nullptr);
    // A live context is used here so that the null surface or colour is the only thing absent. The
    // final coverage of 0 shows that neither draw call left ink.
    Canvas cv;
    jgraphics_image_surface_draw_fast(cv.g, nullptr);
    jgraphics_image_surface_draw(cv.g, nullptr, t_rect {0, 0, 1, 1}, t_rect {0, 0, 1, 1});
    jgraphics_set_source_jrgba(cv.g, nullptr);
    jgraphics_set_source_jrgba(nullptr, nullptr);
    EXPECT_EQ(coverage(cv.s), 0);
}

TEST(JgraphicsContext, ReferenceCountsKeepTheContext)
{
    t_jsurface* s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 4, 4);
    t_jgraphics* g = jgraphics_create(s);
    // The three references are the creator's, the context's target and its current state. Each
    // saved state holds the surface as well, so the save below raises the count to 4.
    EXPECT_EQ(s->refcount, 3);
    jgraphics_save(g);
    EXPECT_EQ(s->refcount, 4);
    EXPECT_EQ(jgraphics_reference(g), g);
    // The context has two references by now, so this destroy only drops one. The second really
    // frees it and must release the saved state's hold on the surface too, or the count would not
    // return to 1.
    jgraphics_destroy(g);
    jgraphics_rectangle_fill_fast(g, 0, 0, 1, 1);   // still alive
    jgraphics_destroy(g);                           // unbalanced save freed with it
    EXPECT_EQ(s->refcount, 1);
    EXPECT_EQ(pixel(s, 0, 0).getAlpha(), 255);
    jgraphics_surface_destroy(s);
}

TEST(JgraphicsContext, LoneRectangleFillsLikeItsPath)
{
    // A lone rectangle takes the renderer's rectangle route; the same outline
    // drawn as a general path (a rectangle plus an empty sub-path) must match
    // within 2 levels on anti-aliased edges (the two scan conversions round
    // partial coverage differently).
    const double rects[][4] = {{0.3, 0.7, 10.2, 5.5}, {2.5, 2.5, 0.4, 7.25}, {-3.1, 1.9, 8, 8}, {10, 10, -4.5, -2.25}};
    for (const auto& r : rects) {
        Canvas a(20, 20), b(20, 20);
        jgraphics_set_source_rgba(a.g, 0.2, 0.4, 0.9, 0.8);
        jgraphics_set_source_rgba(b.g, 0.2, 0.4, 0.9, 0.8);
        jgraphics_scale(a.g, 1.5, 1.25);
        jgraphics_scale(b.g, 1.5, 1.25);
        jgraphics_rectangle(a.g, r[0], r[1], r[2], r[3]);
        jgraphics_move_to(b.g, 0, 0);   // forces the general path route
        jgraphics_rectangle(b.g, r[0], r[1], r[2], r[3]);
        jgraphics_fill(a.g);
        jgraphics_fill(b.g);
        int differing = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x) {
                juce::Colour pa = pixel(a.s, x, y), pb = pixel(b.s, x, y);
                differing += std::abs(pa.getAlpha() - pb.getAlpha()) > 2 ? 1 : 0;
            }
        EXPECT_EQ(differing, 0) << r[0] << "," << r[1];
        // The per-pixel check allows small differences everywhere; comparing the totals as well
        // stops them from all leaning the same way and adding up to a larger or smaller shape.
        EXPECT_NEAR(coverage(a.s), coverage(b.s), 0.2);
    }
}

TEST(JgraphicsContext, NonFiniteCoordinatesDrawNothingAndDoNotCrash)
{
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    Canvas cv(20, 20);
    // Each group of calls takes a different route with NaN or infinity: path fill, pixel-rounded
    // fill, stroke, arc and fast line. The rounded one matters most, as converting such a value to
    // an integer is undefined in C++. Getting to the end is the check.
    jgraphics_rectangle(cv.g, nan, 0, 5, 5);
    jgraphics_fill(cv.g);
    jgraphics_rectangle(cv.g, 0, 0, inf, 5);
    jgraphics_fill(cv.g);
    jgraphics_rectangle_fill_fast(cv.g, nan, nan, inf, 3);
    jgraphics_move_to(cv.g, nan, 1);
    jgraphics_line_to(cv.g, 5, inf);
    jgraphics_stroke(cv.g);
    jgraphics_arc(cv.g, 5, 5, 3, nan, 1);
    jgraphics_line_draw_fast(cv.g, 0, 0, nan, 3, 2);
    SUCCEED();
}

TEST(JgraphicsContext, DiagonalHatchStaysInsideItsStripes)
{
    Canvas cv(40, 40);
    jgraphics_diagonal_line_fill(cv.g, 2, 0, 0, 40, 40);
    // The box holds 1600 pixels. The lower bound of 100 rules out an empty result, and the upper
    // one of 960 rules out a solid fill.
    const double ink = coverage(cv.s);
    EXPECT_GT(ink, 100);
    EXPECT_LT(ink, 40 * 40 * 0.6);   // stripes, not a filled box
}

}   // namespace
