// How an interface placeholder looks in a view: a grey frame over hatching
// in the placeholder colour with the missing class's name in parentheses,
// and no name in a box too small for the smallest size.
#include <gtest/gtest.h>

#include "console_capture.h"
#include "jpatcherlib/patcher/jpatcher_edit.h"
#include "jpatcherlib/view/juibogus_view.h"
#include "view_test_support.h"

using namespace vtest;

namespace {

class PlaceholderView : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        setup();
        juibogus_view_init();
        p = ptest::newPatcher();
    }
    void TearDown() override
    {
        object_free(p);
        runMainQueue();
    }
    t_jbox* placeholder(double x, double y, double w, double h)
    {
        qortest::ConsoleCapture quiet;   // "no such object" is expected
        char json[256];
        snprintf(json, sizeof json, R"({"box":{"qorclass":"nosuchui","patching_rect":[%g,%g,%g,%g]}})", x, y, w, h);
        return ptest::boxFromJson(p, json);
    }
    // Pixels of the canvas area that are hatching (warm, lighter than the
    // text) and that are text (dark grey).
    struct Count {
        int hatch = 0, text = 0, other = 0;
    };
    Count count(t_object* v, const juce::Image& img, double x, double y, double w, double h)
    {
        Count c;
        for (double cy = y + 1.5; cy < y + h - 1; cy += 1)
            for (double cx = x + 1.5; cx < x + w - 1; cx += 1) {
                const juce::Colour k = canvasPixel(v, img, cx, cy);
                if (k.getRed() < 200 && k.getGreen() < 200 && k.getBlue() < 200)
                    ++c.text;
                else if (k.getRed() > k.getBlue() + 10 && k.getRed() < 250)
                    ++c.hatch;
                else
                    ++c.other;
            }
        return c;
    }
    t_jpatcher* p = nullptr;
};

TEST_F(PlaceholderView, ShowsTheMissingClassOverHatching)
{
    t_jbox* big = placeholder(40, 30, 160, 60);
    t_jbox* tiny = placeholder(40, 140, 16, 12);
    ASSERT_TRUE(big && tiny);
    ASSERT_TRUE(zgetfn(&big->b_ob, gensym("paint")));
    t_object* v = newView(p, 260, 200);
    ASSERT_TRUE(v);
    juce::Image img = patcherview_get_component(v)->renderToImage();
    savePng(img, "qor_juibogus_view.png");

    const Count inBig = count(v, img, 40, 30, 160, 60);
    EXPECT_GT(inBig.hatch, 160 * 60 / 20) << "hatching fills the box";
    EXPECT_GT(inBig.text, 30) << "the name is drawn";
    const Count inTiny = count(v, img, 40, 140, 16, 12);
    EXPECT_GT(inTiny.hatch, 4) << "a small box is hatched too";
    EXPECT_EQ(inTiny.text, 0) << "no size from 10 up fits a box this small";
    const Count beside = count(v, img, 210, 30, 40, 60);
    EXPECT_EQ(beside.hatch + beside.text, 0) << "nothing outside the boxes";
    // the frame's grey along the top edge of the big box
    EXPECT_TRUE(near(canvasPixel(v, img, 120, 30), juce::Colour(204, 204, 204), 30))
        << canvasPixel(v, img, 120, 30).toDisplayString(false).toStdString();
    object_free(v);
}

}  // namespace
