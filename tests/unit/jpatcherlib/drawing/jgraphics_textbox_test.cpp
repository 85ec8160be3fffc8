// Text fitted into a rectangle: the largest whole size that fits the area
// less the inset, drawn inside the rectangle; nothing when even the smallest
// size does not fit.
#include <gtest/gtest.h>

#include "jgraphics_support.h"
#include "jpatcherlib/drawing/jgraphics_textbox.h"
#include "qor/qor_jgraphics.h"

using qortest::Canvas;
using qortest::coverage;
using qortest::inkBounds;

namespace {

// Whether the text at that size is narrower and lower than the area.
bool fits(const char* text, double size, double w, double h)
{
    // This has to be the font jgraphics_textbox fits with, or the sizes measured here say nothing
    // about its result.
    t_jfont* f = jfont_create("Arial", JGRAPHICS_FONT_SLANT_NORMAL, JGRAPHICS_FONT_WEIGHT_BOLD, size);
    double tw = 0, th = 0;
    jfont_text_measure(f, text, &tw, &th);
    jfont_destroy(f);
    // Text exactly as wide or as high as the area counts as not fitting.
    return tw < w && th < h;
}

}  // namespace

TEST(JgraphicsTextbox, TheLargestSizeThatFitsIsDrawnInsideTheRectangle)
{
    const t_jrgba black {0, 0, 0, 1};
    struct Case {
        double w, h;
    };
    for (Case c : {Case{200, 60}, Case{120, 40}, Case{80, 30}, Case{300, 200}}) {
        Canvas canvas(320, 220);
        const double size = jgraphics_textbox(canvas.g, "(nosuchui)", t_rect {10, 10, c.w, c.h}, &black, 9, "Arial",
                                              0.1, 10, 24, 0, 1);
        // The inset of 0.1 takes a tenth off each dimension once: 200 by 60 leaves 180 by 54.
        const double aw = c.w * 0.9, ah = c.h * 0.9;
        if (fits("(nosuchui)", 24, aw, ah)) {
            EXPECT_EQ(size, 24) << c.w << "x" << c.h << ": the largest size when it fits";
        } else {
            // The size 24 did not fit, so the answer must lie from 10 up; a 0 for no fit stops the
            // test here.
            ASSERT_GE(size, 10) << c.w << "x" << c.h;
            EXPECT_TRUE(fits("(nosuchui)", size, aw, ah)) << c.w << "x" << c.h;
            EXPECT_FALSE(fits("(nosuchui)", size + 1, aw, ah)) << c.w << "x" << c.h << ": one size up does not fit";
        }
        const juce::Rectangle<int> ink = inkBounds(canvas.s);
        ASSERT_FALSE(ink.isEmpty()) << c.w << "x" << c.h;
        // For the 200 wide case the limits are 10 + 20 - 1 = 29 on the left and 10 + 200 + 1 = 211
        // on the right, with one pixel of slack for soft glyph edges.
        EXPECT_GE(ink.getX(), 10 + int(c.w * 0.1) - 1) << "left of the inset";
        EXPECT_GE(ink.getY(), 10 + int(c.h * 0.1) - 1) << "above the inset";
        EXPECT_LE(ink.getRight(), 10 + int(c.w) + 1);
        EXPECT_LE(ink.getBottom(), 10 + int(c.h) + 1);
    }
}

TEST(JgraphicsTextbox, NothingIsDrawnWhenEvenTheSmallestSizeDoesNotFit)
{
    const t_jrgba black {0, 0, 0, 1};
    Canvas canvas(100, 100);
    // Less the inset, 20 by 8 leaves 18 by 7.2, too small for the text at size 10.
    EXPECT_EQ(jgraphics_textbox(canvas.g, "(nosuchui)", t_rect {5, 5, 20, 8}, &black, 9, "Arial", 0.1, 10, 24, 0, 1), 0);
    EXPECT_EQ(jgraphics_textbox(canvas.g, "(x)", t_rect {5, 5, 0, 0}, &black, 9, "Arial", 0.1, 10, 24, 0, 1), 0);
    EXPECT_EQ(jgraphics_textbox(canvas.g, nullptr, t_rect {5, 5, 90, 90}, &black, 9, "Arial", 0.1, 10, 24, 0, 1), 0);
    EXPECT_EQ(jgraphics_textbox(canvas.g, "(x)", t_rect {5, 5, 90, 90}, &black, 9, "Arial", 0.1, 24, 10, 0, 1), 0)
        << "sizes the wrong way round";
    // The calls share one canvas, so this single check shows that none of them drew.
    EXPECT_EQ(coverage(canvas.s), 0);
}
