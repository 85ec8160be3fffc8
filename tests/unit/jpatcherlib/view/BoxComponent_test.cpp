// What a box component paints over and around the box object's own drawing:
// the light blue ring while files are dragged over it, and the heat colour of
// the CPU-usage display, each gone again once it ends.
#include <gtest/gtest.h>

#include "view_test_support.h"

using namespace vtest;

namespace {

const t_jrgba kRed {1, 0, 0, 1};
const juce::Colour boxcomponent_red(255, 0, 0), boxcomponent_white(255, 255, 255);

class BoxPaint : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        setup();
        p = ptest::newPatcher();
        p->p_bgcolor = {1, 1, 1, 1};
        a = newPaintBox(p, {40, 40, 60, 30}, kRed);
        v = newView(p, 300, 200);
        bc = patcherview_get_component(v)->boxComponentFromBox(&a->ui.b.b_ob);
    }
    void TearDown() override
    {
        object_free(p);
        runMainQueue();
    }
    juce::Colour at(double cx, double cy) { return canvasPixel(v, patcherview_get_component(v)->renderToImage(), cx, cy); }
    t_jpatcher* p = nullptr;
    PaintBox* a = nullptr;
    t_object* v = nullptr;
    BoxComponent* bc = nullptr;
};

TEST_F(BoxPaint, FilesDraggedOverTheBoxRingIt)
{
    ASSERT_NE(bc, nullptr);
    const juce::Colour ring(202, 229, 238);   // light blue at 0.65 over white
    struct Point {
        const char* where;
        double x, y;
    };
    const Point outside[] = {{"left edge", 39, 55}, {"top edge", 70, 39}, {"right edge", 101, 55}, {"bottom edge", 70, 71}};
    for (const Point& pt : outside)
        EXPECT_TRUE(near(at(pt.x, pt.y), boxcomponent_white)) << pt.where << " before";
    bc->fileDragEnter({"/tmp/a.wav"}, 10, 10);
    EXPECT_TRUE(bc->isFileDragHover());
    juce::Image img = patcherview_get_component(v)->renderToImage();
    savePng(img, "qor_view_filedrag_ring.png");
    for (const Point& pt : outside)
        EXPECT_TRUE(near(canvasPixel(v, img, pt.x, pt.y), ring)) << pt.where << ": " << canvasPixel(v, img, pt.x, pt.y).toString();
    EXPECT_TRUE(near(canvasPixel(v, img, 70, 55), boxcomponent_red)) << "the box still draws itself inside";
    bc->fileDragExit({"/tmp/a.wav"});
    for (const Point& pt : outside)
        EXPECT_TRUE(near(at(pt.x, pt.y), boxcomponent_white)) << pt.where << " after";
}

TEST_F(BoxPaint, TheHeatColourCoversTheBoxUntilTransparent)
{
    ASSERT_NE(bc, nullptr);
    EXPECT_EQ(bc->getHeatColour().getAlpha(), 0);
    bc->setHeatColour(juce::Colour(0, 0, 255).withAlpha(0.5f));
    EXPECT_TRUE(near(at(70, 55), juce::Colour(127, 0, 128))) << at(70, 55).toString();
    EXPECT_TRUE(near(at(30, 55), boxcomponent_white)) << "only over the box";
    bc->setHeatColour(juce::Colours::transparentBlack);
    EXPECT_TRUE(near(at(70, 55), boxcomponent_red));
}

}  // namespace
