// What a box component paints over and around the box object's own drawing:
// the light blue ring while files are dragged over it, and the heat colour of
// the CPU-usage display, each gone again once it ends.
#include <gtest/gtest.h>

#include "boxtext_test_support.h"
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

// An object box fills its body with its "bgcolor" (white unless set), so a
// patcher of another colour does not show through it; its frame and text
// stay on top.
namespace {

class ObjectBoxFill : public btest::TextFixture {};

TEST_F(ObjectBoxFill, TheBodyShowsTheBoxBackgroundNotThePatchers)
{
    const juce::Colour green(0, 204, 0), white(255, 255, 255), red(255, 0, 0);
    p->p_bgcolor = {0, 0.8, 0, 1};
    t_jbox* plain = box("newobj", "vtest_thing", {20, 20, 110, 22});
    t_jbox* tinted = box("newobj", "vtest_thing", {20, 80, 110, 22}, R"(,"bgcolor":[1.0,0.0,0.0,1.0])");
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(tinted, nullptr);
    // a saved "bgcolor" is the box's own
    double given[4] = {};
    ASSERT_EQ(object_attr_getdouble_array(&tinted->b_ob, gensym("bgcolor"), 4, given), 4);
    EXPECT_EQ(std::vector<double>(given, given + 4), std::vector<double>({1, 0, 0, 1}));
    t_object* v = vtest::newView(p, 300, 200);
    const juce::Image img = patcherview_get_component(v)->renderToImage();
    vtest::savePng(img, "qor_view_objectbox_fill.png");
    // right of the text, inside the frame
    EXPECT_TRUE(vtest::near(vtest::canvasPixel(v, img, 120, 31), white)) << vtest::canvasPixel(v, img, 120, 31).toString();
    EXPECT_TRUE(vtest::near(vtest::canvasPixel(v, img, 120, 91), red)) << vtest::canvasPixel(v, img, 120, 91).toString();
    EXPECT_TRUE(vtest::near(vtest::canvasPixel(v, img, 200, 150), green)) << "the patcher around the boxes";
    // the frame still shows at the box's edge, and the text over the fill
    EXPECT_FALSE(vtest::near(vtest::canvasPixel(v, img, 20, 31), white));
    int dark = 0;
    for (int x = 24; x < 90; ++x)
        dark += vtest::canvasPixel(v, img, x, 31).getBrightness() < 0.5f ? 1 : 0;
    EXPECT_GT(dark, 0) << "the text shows over the fill";
    // the fill follows a change of "bgcolor"
    t_atom c[4];
    atom_setfloat(c, 0.0);
    atom_setfloat(c + 1, 0.0);
    atom_setfloat(c + 2, 1.0);
    atom_setfloat(c + 3, 1.0);
    EXPECT_EQ(object_attr_setvalueof(&plain->b_ob, gensym("bgcolor"), 4, c), QOR_ERR_NONE);
    // (a view out of any window is not redrawn by the patcher: the box is repainted here)
    patcherview_get_component(v)->boxComponentFromBox(&plain->b_ob)->repaint();
    const juce::Image after = patcherview_get_component(v)->renderToImage();
    EXPECT_TRUE(vtest::near(vtest::canvasPixel(v, after, 120, 31), juce::Colour(0, 0, 255)))
        << vtest::canvasPixel(v, after, 120, 31).toString();
}

}  // namespace
