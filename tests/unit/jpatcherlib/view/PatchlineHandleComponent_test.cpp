// Cord handles: where the two diamonds sit on long, short and very short
// cords, their shape across the cord, the hit test inside the diamond only,
// that they come with the cord selection after the update, paint in their
// colours, and that a handle under the mouse outlives its cord's deselection
// until the mouse leaves it.
#include <gtest/gtest.h>

#include "jpatcherlib/drawing/jpatchline_draw.h"
#include "jpatcherlib/view/PatchlineHandleComponent.h"
#include "view_test_support.h"

using namespace vtest;

namespace {

std::vector<PatchlineHandleComponent*> handlesOf(PatcherComponent* c)
{
    std::vector<PatchlineHandleComponent*> out;
    auto& layer = c->getAdornmentLayer();
    for (int i = 0; i < layer.getNumChildComponents(); ++i)
        if (auto* h = dynamic_cast<PatchlineHandleComponent*>(layer.getChildComponent(i)))
            out.push_back(h);
    return out;
}

class CordHandles : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        setup();
        curved = jpatchline_getcurved();
        jpatchline_setcurved(0, 0, 0);
        p = ptest::newPatcher();
        p->p_bgcolor = {1, 1, 1, 1};
        a = &newPaintBox(p, {40, 20, 40, 20}, {0.8, 0.8, 0.8, 1})->ui.b;
        v = newView(p, 300, 300);
        runMainQueue();
        c = patcherview_get_component(v);
    }
    void TearDown() override
    {
        object_free(p);
        runMainQueue();
        jpatchline_setcurved(curved, 0, 0);
    }
    // A straight vertical cord of the given length from a's outlet.
    t_jpatchline* cordOf(double length)
    {
        t_jbox* b = &newPaintBox(p, {40, 0, 40, 20}, {0.8, 0.8, 0.8, 1})->ui.b;
        t_jpatchline* l = ptest::connect(p, a, 0, b, 0);
        double sx, sy, ex, ey;
        jpatchline_getstartpoint(l, &sx, &sy);
        jpatchline_getendpoint(l, &ex, &ey);
        t_rect r {40, 0, 40, 20};
        r.y = sy + length;
        jbox_set_rect_for_sym(&b->b_ob, gensym("patching_rect"), &r);
        runMainQueue();
        return l;
    }
    void select(t_jpatchline* l)
    {
        t_atom at;
        atom_setobj(&at, l);
        c->setSelectedLines(1, &at);
        c->updatePatchlineHandles();
    }
    PatchlineComponent* comp(t_jpatchline* l) { return dynamic_cast<PatchlineComponent*>(c->cordComponentFromCord(&l->l_ob)); }

    long curved = 0;
    t_jpatcher* p = nullptr;
    t_jbox* a = nullptr;
    t_object* v = nullptr;
    PatcherComponent* c = nullptr;
};

TEST_F(CordHandles, SitNearTheEndsOrOnStubsOfShortCords)
{
    struct Case {
        double length;
        double startA, startB, endA, endB;   // offsets along y from the cord's start point
    };
    for (Case k : {Case{100, 2, 12, 88, 98}, Case{20, 0, 10, 10, 20}, Case{8, -5, 5, 3, 13}}) {
        t_jpatchline* l = cordOf(k.length);
        double sx, sy;   // where the drawn path starts
        jgraphics_path_getpointalongpath(jpatchline_getpath(l), 0, &sx, &sy);
        {
        PatchlineHandleComponent start(c, comp(l), 0), end(c, comp(l), 1);
        double x, y, w, h;
        start.getBoundsCanvasRelative(x, y, w, h);
        end.getBoundsCanvasRelative(x, y, w, h);
        EXPECT_NEAR(start.getTipA().y, sy + k.startA, 0.01) << k.length;
        EXPECT_NEAR(start.getTipB().y, sy + k.startB, 0.01) << k.length;
        EXPECT_NEAR(end.getTipA().y, sy + k.endA, 0.01) << k.length;
        EXPECT_NEAR(end.getTipB().y, sy + k.endB, 0.01) << k.length;
        EXPECT_NEAR(start.getHotPoint().y, sy + k.startA + 5, 0.01) << k.length;
        EXPECT_NEAR(start.getTipA().x, sx, 0.01) << k.length;
        EXPECT_EQ(w, 20.0);
        }
        object_free(l);
        runMainQueue();
    }
}

TEST_F(CordHandles, TheDiamondLiesAcrossTheCordAndOnlyItHits)
{
    t_jpatchline* l = cordOf(100);
    PatchlineHandleComponent h(c, comp(l), 0);
    c->getAdornmentLayer().addAndMakeVisible(h);
    h.updateComponentBounds();
    const juce::Path* shape = h.getShape();
    ASSERT_NE(shape, nullptr);
    const auto box = shape->getBounds();
    EXPECT_NEAR(box.getWidth(), 10.0f, 0.01f) << "side corners 5 left and right of a vertical cord";
    EXPECT_NEAR(box.getHeight(), 10.0f, 0.01f);
    EXPECT_TRUE(h.hitTest(h.getWidth() / 2, h.getHeight() / 2)) << "the hot point";
    EXPECT_FALSE(h.hitTest(1, 1)) << "inside the square, outside the diamond";
    c->getAdornmentLayer().removeChildComponent(&h);
}

TEST_F(CordHandles, ComeWithTheSelectionAndPaint)
{
    t_jpatchline* l = cordOf(100);
    EXPECT_TRUE(handlesOf(c).empty());
    select(l);
    auto hs = handlesOf(c);
    ASSERT_EQ(hs.size(), 2u);
    juce::Image img = c->renderToImage();
    savePng(img, "qor_cord_handles.png");
    for (auto* h : hs) {
        const auto hot = h->getHotPoint();
        const juce::Colour got = canvasPixel(v, img, hot.x + 2, hot.y);
        const juce::Colour want = h->getHandleIndex() == 0 ? juce::Colours::lightgreen : juce::Colours::red;
        // a 30 % tint over the white background and the black cord's neighbourhood
        EXPECT_GT(h->getHandleIndex() == 0 ? got.getGreen() - got.getRed() : got.getRed() - got.getGreen(), 20)
            << h->getHandleIndex() << " " << got.toString() << " " << want.toString();
    }
    // deselected while the mouse is over one: that one stays until the mouse leaves
    c->setPatchlineHandleComponent(hs[0]);
    c->deselectAll();
    c->updatePatchlineHandles();
    ASSERT_EQ(handlesOf(c).size(), 1u);
    c->setPatchlineHandleComponent(nullptr);
    c->updatePatchlineHandles();
    EXPECT_TRUE(handlesOf(c).empty());
}

TEST_F(CordHandles, AFreedCordLeavesItsHandlesWithoutBounds)
{
    t_jpatchline* l = cordOf(100);
    select(l);
    ASSERT_EQ(handlesOf(c).size(), 2u);
    object_free(l);
    runMainQueue();
    for (auto* h : handlesOf(c)) {
        EXPECT_EQ(h->getPatchline(), nullptr);
        EXPECT_TRUE(h->getBounds().isEmpty());
    }
    c->updatePatchlineHandles();
    EXPECT_TRUE(handlesOf(c).empty());
}

TEST_F(CordHandles, TheCordSearchAnswersTheHandledCordFirst)
{
    // two cords from the same outlet to boxes one under the other: they overlap down to the first box
    t_jbox* b = &newPaintBox(p, {40, 140, 40, 20}, {0.8, 0.8, 0.8, 1})->ui.b;
    t_jbox* b2 = &newPaintBox(p, {40, 240, 40, 20}, {0.8, 0.8, 0.8, 1})->ui.b;
    t_jpatchline* near = ptest::connect(p, a, 0, b, 0);
    t_jpatchline* far = ptest::connect(p, a, 0, b2, 0);
    runMainQueue();
    double sx, sy;
    jpatchline_getstartpoint(near, &sx, &sy);
    int wx = 0, wy = 0;
    c->getZoomController().canvasToWorld(sx, sy + 50, wx, wy);
    for (t_jpatchline* handled : {near, far}) {
        auto* h = new PatchlineHandleComponent(c, comp(handled), 0);
        c->getAdornmentLayer().addAndMakeVisible(h);
        c->setPatchlineHandleComponent(h);
        EXPECT_EQ(c->getPatchLineAtWorld({wx, wy}, nullptr), comp(handled));
        c->setPatchlineHandleComponent(nullptr);   // its cord is not selected: the handle goes
        c->updatePatchlineHandles();
        EXPECT_TRUE(handlesOf(c).empty());
    }
}

}  // namespace
