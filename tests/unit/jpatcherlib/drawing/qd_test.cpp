// The pen-and-port drawing calls: each shape drawn through a "qd" state
// equals the same shape drawn with jgraphics directly, pixel for pixel;
// colours convert through 16 bits and back; rectangles convert and test
// points; recording builds a path and draws nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "jgraphics_support.h"
#include "jpatcherlib/drawing/qd.h"
#include "qor/qor.h"
#include "qor/qor_jgraphics.h"

using qortest::Canvas;
using qortest::pixel;

namespace {

// Used to write the reference arcs' angles in radians; the qd calls take theirs in degrees.
constexpr double kQdPi = 3.141592653589793;

// The number of pixels where the two canvases differ.
int differences(const Canvas& a, const Canvas& b, int w, int h)
{
    // Whole colours are compared, alpha included, so a single step in one antialiased edge pixel
    // counts as a difference.
    int n = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (pixel(a.s, x, y) != pixel(b.s, x, y))
                ++n;
    return n;
}

// Counts the pixels with any alpha at all, whatever their colour, so faint edge pixels count too.
// This keeps a comparison of two blank canvases from passing as a match.
int inked(const Canvas& c, int w, int h)
{
    int n = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (pixel(c.s, x, y).getAlpha() != 0)
                ++n;
    return n;
}

// One row of the table: the same picture drawn by two routes. The callables capture the test's
// locals by reference, so a row must not outlive the test body that builds it.
struct Shape {
    const char* name;
    std::function<void(t_qd*)> qd;
    std::function<void(t_jgraphics*)> reference;
};

TEST(Qd, EachShapeEqualsTheSameShapeDrawnWithJgraphics)
{
    Rect r;
    // As x, y, width and height this is 10, 20, 60, 40, with its centre at (40, 40) and radii of
    // 30 and 20; the references below use those numbers.
    qd_SetRect(&r, 10, 20, 70, 60);   // left 10, top 20, right 70, bottom 60
    // The pen's width and height. A framed oval, round rectangle or arc stays inside the
    // rectangle, so its centre line is inset by half the pen: 10 + 1.5 = 11.5 for the left, and 60
    // - 3 = 57 for the width.
    const double p = 3;
    auto red = [](t_jgraphics* g) { jgraphics_set_source_rgba(g, 1, 0, 0, 1); };
    const Shape shapes[] = {
        {"FrameRect", [&](t_qd* q) { qd_FrameRect(q, &r); },
         [&](t_jgraphics* g) { red(g); jgraphics_rectangle_draw_fast(g, 10, 20, 60, 40, p); }},
        {"PaintRect", [&](t_qd* q) { qd_PaintRect(q, &r); },
         [&](t_jgraphics* g) { red(g); jgraphics_rectangle_fill_fast(g, 10, 20, 60, 40); }},
        {"FrameOval", [&](t_qd* q) { qd_FrameOval(q, &r); },
         [&](t_jgraphics* g) { red(g); jgraphics_ellipse(g, 11.5, 21.5, 57, 37); jgraphics_set_line_width(g, p); jgraphics_stroke(g); }},
        {"PaintOval", [&](t_qd* q) { qd_PaintOval(q, &r); },
         [&](t_jgraphics* g) { red(g); jgraphics_ellipse(g, 10, 20, 60, 40); jgraphics_fill(g); }},
        {"FrameRoundRect", [&](t_qd* q) { qd_FrameRoundRect(q, &r, 12, 8); },
         [&](t_jgraphics* g) { red(g); jgraphics_rectangle_rounded(g, 11.5, 21.5, 57, 37, 12, 8); jgraphics_set_line_width(g, p); jgraphics_stroke(g); }},
        {"FrameArc from twelve to three o'clock", [&](t_qd* q) { qd_FrameArc(q, &r, 0, 90); },
         [&](t_jgraphics* g) {
             // Zero degrees is twelve o'clock for qd and 1.5 pi here, so 0 to 90 degrees becomes
             // 1.5 pi to 2 pi. The radii lose half the pen: 30 - 1.5 = 28.5 and 20 - 1.5 = 18.5.
             red(g);
             jgraphics_ovalarc(g, 40, 40, 28.5, 18.5, 1.5 * kQdPi, 2 * kQdPi);
             jgraphics_set_line_width(g, p);
             jgraphics_stroke(g);
         }},
        {"PaintArc", [&](t_qd* q) { qd_PaintArc(q, &r, 90, 180); },
         [&](t_jgraphics* g) {
             // The last argument of the qd call is a sweep, not an end angle: starting at 90 and
             // sweeping 180 ends at 270 degrees, hence 2 pi to 3 pi. A painted arc has no pen, so
             // the radii stay whole.
             red(g);
             jgraphics_ovalarc(g, 40, 40, 30, 20, 2 * kQdPi, 3 * kQdPi);
             // The line to the centre makes the filled shape a wedge rather than the segment cut
             // off by a chord.
             jgraphics_line_to(g, 40, 40);
             jgraphics_close_path(g);
             jgraphics_fill(g);
         }},
        {"a straight line, square caps", [&](t_qd* q) { qd_MoveTo(q, 10, 10); qd_LineTo(q, 10, 70); },
         [&](t_jgraphics* g) {
             // The pen hangs below and to the right of its position, so the stroke's centre line
             // lies half a pen further on: 10 + 1.5 = 11.5. With square caps the ink runs from y =
             // 10 to y = 73, the full pen at both ends.
             red(g);
             jgraphics_move_to(g, 11.5, 11.5);
             jgraphics_line_to(g, 11.5, 71.5);
             jgraphics_set_line_width(g, p);
             jgraphics_set_line_cap(g, JGRAPHICS_LINE_CAP_SQUARE);
             jgraphics_stroke(g);
         }},
        {"a slanted line, round caps", [&](t_qd* q) { qd_MoveTo(q, 10, 10); qd_Line(q, 50, 40); },
         [&](t_jgraphics* g) {
             // qd_Line moves by a distance, where qd_LineTo goes to a point: 10 + 50 + 1.5 = 61.5
             // and 10 + 40 + 1.5 = 51.5.
             red(g);
             jgraphics_move_to(g, 11.5, 11.5);
             jgraphics_line_to(g, 61.5, 51.5);
             jgraphics_set_line_width(g, p);
             jgraphics_set_line_cap(g, JGRAPHICS_LINE_CAP_ROUND);
             jgraphics_stroke(g);
         }},
        {"a recorded polygon, painted", [&](t_qd* q) {
             // Between the open and the close, the moves and lines go into the path instead of
             // onto the canvas.
             qd_OpenPoly(q);
             qd_MoveTo(q, 10, 10);
             qd_LineTo(q, 70, 10);
             qd_LineTo(q, 40, 70);
             t_jpath* poly = qd_ClosePoly(q);
             // A failed ASSERT leaves only this lambda; the loop below still goes on to compare
             // the canvases.
             ASSERT_NE(poly, nullptr);
             qd_PaintPoly(q, poly);
             qd_KillPoly(q, poly);
         },
         [&](t_jgraphics* g) {
             // The corners are not shifted by half a pen, since the recorded points themselves
             // bound the filled area.
             red(g);
             jgraphics_move_to(g, 10, 10);
             jgraphics_line_to(g, 70, 10);
             jgraphics_line_to(g, 40, 70);
             jgraphics_close_path(g);
             jgraphics_fill(g);
         }},
    };
    for (const Shape& s : shapes) {
        SCOPED_TRACE(s.name);
        // Fresh canvases for each shape, so ink from one row cannot hide a difference in the next.
        Canvas a(80, 80), b(80, 80);
        t_qd* q = qd_new(a.g);
        ASSERT_NE(q, nullptr);
        t_jrgba fore {1, 0, 0, 1};
        qd_SetForeJColor(q, &fore);
        qd_PenSize(q, p, p);
        s.qd(q);
        s.reference(b.g);
        EXPECT_GT(inked(a, 80, 80), 20) << "the shape draws something";
        EXPECT_EQ(differences(a, b, 80, 80), 0);
        // The state goes before the canvas whose context it was made with.
        object_free(q);
    }
}

TEST(Qd, ColoursGoThroughSixteenBitsAndEraseKeepsTheForeground)
{
    Canvas c(20, 20);
    t_qd* q = qd_new(c.g);
    // Full scale is 65535, so 32768 becomes 32768 / 65535, about 0.5000076. The tight tolerance
    // below tells that from a division by 65536, which would give exactly 0.5.
    RGBColor in {65535, 32768, 0};
    qd_RGBForeColor(q, &in);
    t_jrgba fore {};
    qd_GetForeJColor(q, &fore);
    EXPECT_DOUBLE_EQ(fore.red, 1.0);
    EXPECT_NEAR(fore.green, 32768 / 65535.0, 1e-12);
    EXPECT_DOUBLE_EQ(fore.alpha, 1.0);
    RGBColor out {};
    qd_GetForeColor(q, &out);
    EXPECT_EQ(out.red, 65535);
    EXPECT_EQ(out.green, 32768);
    EXPECT_EQ(out.blue, 0);

    // erasing paints the background and leaves the source at the foreground
    t_jrgba back {0, 0, 1, 1};
    // The erase covers the left half and the paint the right half, so each can be read from its
    // own pixel.
    qd_SetBackJColor(q, &back);
    Rect all;
    qd_SetRect(&all, 0, 0, 10, 20);
    qd_EraseRect(q, &all);
    Rect rest;
    qd_SetRect(&rest, 10, 0, 20, 20);
    qd_PaintRect(q, &rest);
    EXPECT_EQ(pixel(c.s, 5, 5), juce::Colour(0, 0, 255));
    EXPECT_EQ(pixel(c.s, 15, 5).getRed(), 255) << "painted in the foreground after the erase";

    // a copied state draws alike; its context stays its own
    Canvas d(20, 20);
    t_qd* copy = qd_new(d.g);
    // The destination comes first: the copy takes the colours of q but keeps the context it was
    // made with.
    qd_copystate(copy, q);
    t_jrgba copied {};
    qd_GetBackJColor(copy, &copied);
    EXPECT_DOUBLE_EQ(copied.blue, 1.0);
    EXPECT_EQ(copy->context, d.g);

    // re-initialised: black on black, pen 1 by 1 at the origin
    qd_PenSize(q, 4, 4);
    // Moves the pen off the origin so that the reset below has something to undo.
    qd_MoveTo(q, 5, 6);
    qd_initialize(q, d.g);
    // Starts at values the pen should not report, so an untouched output would show.
    double px = -1, py = -1;
    qd_GetPenLoc(q, &px, &py);
    EXPECT_EQ(px, 0);
    EXPECT_EQ(py, 0);
    EXPECT_EQ(q->penwidth, 1);
    EXPECT_EQ(q->context, d.g);
    object_free(copy);
    object_free(q);
}

TEST(Qd, RectanglesConvertAndTestPoints)
{
    // The wanted Rect is written top, left, bottom, right, while the input is x, y, width, height.
    struct Case {
        t_rect in;
        Rect want;
    };
    for (const Case& c : {Case{{-0.5, 2.7, 1.9, 3.9}, {2, 0, 6, 1}}, Case{{10, 20, 30, 40}, {20, 10, 60, 40}}}) {
        Rect out {};
        // Edges are summed first and then cut toward zero. In the first case the bottom is 2.7 +
        // 3.9 = 6.6, giving 6, where cutting each part first would give 5; the left, -0.5, becomes
        // 0 and not -1.
        qd_TRectToRect(&c.in, &out);
        EXPECT_EQ(out.left, c.want.left);
        EXPECT_EQ(out.top, c.want.top);
        EXPECT_EQ(out.right, c.want.right);
        EXPECT_EQ(out.bottom, c.want.bottom);
    }
    Rect r;
    qd_SetRect(&r, 10, 20, 30, 60);
    // The inset moves both sides in, to 12, 23, 28, 57, and the offset then shifts all four edges
    // by one. That leaves a width of 16 and a height of 34.
    qd_InsetRect(&r, 2, 3);
    qd_OffsetRect(&r, 1, 1);
    EXPECT_EQ(r.left, 13);
    EXPECT_EQ(r.top, 24);
    EXPECT_EQ(r.right, 29);
    EXPECT_EQ(r.bottom, 58);
    t_rect t {};
    qd_RectToTRect(&r, &t);
    EXPECT_EQ(t.width, 16);
    EXPECT_EQ(t.height, 34);
    t_rect u = t;
    EXPECT_TRUE(qd_EqualTRect(&t, &u));
    qd_InsetTRect(&u, 1, 2);
    EXPECT_EQ(u.width, 14);
    EXPECT_FALSE(qd_EqualTRect(&t, &u));
    // all four edges count as inside
    EXPECT_TRUE(qd_TPtInTRect(&t, t.x, t.y));
    EXPECT_TRUE(qd_TPtInTRect(&t, t.x + t.width, t.y + t.height));
    // Just past the right edge, at 29.01, is already outside.
    EXPECT_FALSE(qd_TPtInTRect(&t, t.x + t.width + 0.01, t.y));
    Rect z {};
    // Keeps the size but moves the corner to the origin, so the right edge equals the width.
    qd_TRectToRectZero(&t, &z);
    EXPECT_EQ(z.left, 0);
    EXPECT_EQ(z.right, 16);
}

TEST(Qd, RecordingBuildsAPathOfItsOwnKindAndDrawsNothing)
{
    Canvas c(40, 40);
    t_qd* q = qd_new(c.g);
    qd_OpenPoly(q);
    qd_OpenRgn(q);   // ignored: a polygon is recording
    qd_MoveTo(q, 0, 0);
    qd_LineTo(q, 10, 0);
    qd_LineTo(q, 10, 10);
    // The wrong close returns null and leaves the recording running, as the polygon's own close
    // still succeeds after it.
    EXPECT_EQ(qd_CloseRgn(q), nullptr) << "the other kind";
    t_jpath* poly = qd_ClosePoly(q);
    ASSERT_NE(poly, nullptr);
    EXPECT_EQ(qd_ClosePoly(q), nullptr) << "nothing recording any more";
    EXPECT_EQ(inked(c, 40, 40), 0);
    qd_KillPoly(q, poly);

    // pixels through 16-bit colours
    RGBColor green {0, 65535, 0};
    // Fractions are dropped rather than rounded: (3.7, 4.2) lands on pixel (3, 4), which is read
    // back below.
    qd_SetCPixel(c.s, 3.7, 4.2, &green);
    RGBColor got {};
    qd_GetCPixel(c.s, &got, 3, 4);
    EXPECT_EQ(got.green, 65535);
    EXPECT_EQ(got.red, 0);
    object_free(q);
}

}  // namespace
