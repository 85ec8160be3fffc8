// The cord component: its place on the cord layer, its pixels (only within
// its bounds), the hit square at each zoom, the rectangle test and the
// longest segment.
#include <gtest/gtest.h>

#include <cmath>

#include "patcher_test_support.h"
#include "jpatcherlib/drawing/jpatchline_draw.h"
#include "jpatcherlib/view/PatchlineComponent.h"
#include "jpatcherlib/view/patcherview.h"

using namespace ptest;

namespace {

constexpr int kOrigin = 32768;

struct FakeSurface : PatchlineSurface {
    t_object* view = nullptr;   // a real headless view of the test's patcher
    double zoom = 1.0;
    t_object* getPatcherView() override { return view; }
    double getZoomFactor() const override { return zoom; }
    juce::Point<int> getCanvasOriginInWorld() const override { return {kOrigin, kOrigin}; }
    juce::Point<double> worldToCanvas(juce::Point<int> w) const override
    {
        return {(w.x - kOrigin) / zoom, (w.y - kOrigin) / zoom};
    }
    juce::Component* getPatchingOverlay() override { return nullptr; }
};

class CordComponent : public PatcherTest {
protected:
    void SetUp() override
    {
        PatcherTest::SetUp();
        juce::MessageManager::getInstance();
        jpatchline_draw_init();
        jpatchline_setcurved(1, 0, 0);
        p = newPatcher();
        a = newBox(p, "ptest_ui", {20, 20, 50, 20, 1, 1});
        b = newBox(p, "ptest_ui", {20, 120, 50, 20, 1, 1});
        l = connect(p, a, 0, b, 0);
        patcherview_initclass();
        t_atom av[2];
        atom_setobj(av, p);
        atom_setsym(av + 1, gensym(""));
        surface.view = static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("patcherview"), 2, av));
        jpatchline_getstartpoint(l, &sx, &sy);
    }
    void TearDown() override
    {
        object_free(surface.view);
        object_free(p);
    }

    t_jpatcher* p = nullptr;
    t_jbox *a = nullptr, *b = nullptr;
    t_jpatchline* l = nullptr;
    double sx = 0, sy = 0;
    FakeSurface surface;
};

TEST_F(CordComponent, SitsOverTheCordsBoundsAndPaintsIt)
{
    for (double zoom : {1.0, 2.0}) {
        surface.zoom = zoom;
        PatchlineComponent c(surface, &l->l_ob);
        c.updateComponentBounds();
        t_rect r {};
        jpatchline_getbounds(l, &r);
        EXPECT_EQ(c.getX(), (int)std::floor(r.x * zoom) + kOrigin) << zoom;
        EXPECT_EQ(c.getY(), (int)std::floor(r.y * zoom) + kOrigin) << zoom;
        // a new cord reads as unselected, and selecting it is seen and undone
        EXPECT_FALSE(c.isSelected()) << zoom;
        c.setSelected(true);
        EXPECT_TRUE(c.isSelected()) << zoom;
        c.setSelected(false);
        EXPECT_FALSE(c.isSelected()) << zoom;
        bool self = true, children = true;
        c.getInterceptsMouseClicks(self, children);
        EXPECT_FALSE(self || children);

        juce::Image img(juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
        {
            juce::Graphics g(img);
            c.paintEntireComponent(g, true);
        }
        // the cord runs down the component's middle column, nothing beside it
        const int x = (int)std::trunc((std::trunc(sx) + 0.5) * zoom) + kOrigin - c.getX();
        EXPECT_GT(img.getPixelAt(x, img.getHeight() / 2).getAlpha(), 200) << zoom;
        EXPECT_EQ(img.getPixelAt(0, img.getHeight() / 2).getAlpha(), 0) << zoom;
        if (zoom == 2.0) {
            juce::File f = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("qor_cordcomponent.png");
            f.deleteFile();
            juce::FileOutputStream out(f);
            juce::PNGImageFormat().writeImageToStream(img, out);
        }
    }
}

TEST_F(CordComponent, PaintsNothingPastItsBoundsInItsLayer)
{
    // bounds cut short of the cord's drawing, in a parent as a layer paints
    // it: the cord draws within its bounds only, clipping itself or, with a
    // shadow, clipped by the toolkit
    for (bool shadowed : {false, true}) {
        SCOPED_TRACE(shadowed ? "shadowed" : "plain");
        juce::Component layer;
        layer.setBounds(0, 0, 2 * kOrigin, 2 * kOrigin);
        PatchlineComponent c(surface, &l->l_ob);
        c.updateComponentBounds();
        layer.addAndMakeVisible(c);
        c.setBounds(c.getBounds().withTrimmedBottom(40));
        if (shadowed)
            c.shadow();
        EXPECT_EQ(c.isPaintingUnclipped(), !shadowed);
        // the picture shows the layer around the cord, its corner at (20, 20)
        const juce::Point<int> shift(20 - c.getX(), 20 - c.getY());
        const auto cut = c.getBounds() + shift;
        juce::Image img(juce::Image::ARGB, 200, 200, true);
        {
            juce::Graphics g(img);
            g.setOrigin(shift);
            layer.paintEntireComponent(g, true);
        }
        int inside = 0, outside = 0;
        for (int y = 0; y < img.getHeight(); ++y)
            for (int x = 0; x < img.getWidth(); ++x)
                if (img.getPixelAt(x, y).getAlpha() != 0)
                    ++(cut.contains(x, y) ? inside : outside);
        EXPECT_GT(inside, 0);
        EXPECT_EQ(outside, 0);
        layer.removeChildComponent(&c);
    }
}

TEST_F(CordComponent, HitSquareFollowsTheZoom)
{
    // the hit square: 3 pixels at zoom 1 (half 1), 1 at 0.1, 6 at 2 (half 3)
    struct Case {
        double zoom;
        int offset;   // pixels right of the cord
        bool hit;
    };
    for (Case k : {Case {1.0, 1, true}, Case {1.0, 3, false}, Case {2.0, 3, true}, Case {2.0, 5, false},
                   Case {0.1, 0, true}, Case {0.1, 1, false}}) {
        surface.zoom = k.zoom;
        PatchlineComponent c(surface, &l->l_ob);
        c.updateComponentBounds();
        const int cordx = (int)std::floor((std::trunc(sx) + 0.5) * k.zoom) + kOrigin - c.getX();
        int segment = 42;
        EXPECT_EQ(c.hitTest(cordx + k.offset, c.getHeight() / 2, &segment), k.hit)
            << "zoom " << k.zoom << " offset " << k.offset;
        if (k.hit) {
            EXPECT_EQ(segment, 0);
        }
    }
}

TEST_F(CordComponent, RectangleCoveringTheCordHitsWithoutAsking)
{
    PatchlineComponent c(surface, &l->l_ob);
    c.updateComponentBounds();
    int segment = 42;
    EXPECT_TRUE(c.intersects(c.getBounds().expanded(4), &segment));
    EXPECT_EQ(segment, 42);
    EXPECT_FALSE(c.intersects(c.getBounds().translated(500, 0), &segment));
}

// A cord object that knows its bounds but answers "hittest" with an error.
struct BadCord {
    t_object ob;
};
void badcord_getbounds(BadCord*, t_rect* r)
{
    *r = {0, 0, 100, 100};
}
t_atom_long badcord_hittest(BadCord*, t_symbol*, long, t_atom*, t_atom*)
{
    return -1;
}

TEST_F(CordComponent, CordThatFailsTheHitTestIsNeverHit)
{
    static t_class* c = nullptr;
    if (!c) {
        c = class_new("pltest_badcord", nullptr, nullptr, sizeof(BadCord), nullptr, 0);
        class_addmethod(c, qor::as_method(badcord_getbounds), "getbounds", A_CANT, 0);
        class_addmethod(c, qor::as_method(badcord_hittest), "hittest", A_GIMMEBACK, 0);
        class_addattr(c, attr_offset_new("disabled", gensym("char"), 0, nullptr, nullptr, 0));
        class_register(gensym("nobox"), c);
    }
    auto* bad = static_cast<BadCord*>(object_alloc(c));
    {
        PatchlineComponent comp(surface, &bad->ob);
        comp.updateComponentBounds();
        EXPECT_FALSE(comp.hitTest(50, 50, nullptr));
    }
    object_free(bad);
}

TEST_F(CordComponent, LongestSegmentKeepsTheFirstOfEqualOnes)
{
    PatchlineComponent c(surface, &l->l_ob);
    double x1, y1, x2, y2;
    c.getLongestSegmentCanvasRelative(x1, y1, x2, y2);
    double ex, ey;
    jpatchline_getendpoint(l, &ex, &ey);
    EXPECT_DOUBLE_EQ(x1, sx);
    EXPECT_DOUBLE_EQ(y2, ey);   // two points: one segment, the longest

    t_atom av[4];
    atom_setfloat(av, sx);
    atom_setfloat(av + 1, sy + 20);
    atom_setfloat(av + 2, sx);
    atom_setfloat(av + 3, ey - 20);
    object_attr_setvalueof(l, gensym("midpoints"), 4, av);
    c.getLongestSegmentCanvasRelative(x1, y1, x2, y2);
    EXPECT_DOUBLE_EQ(y1, sy + 20);   // the middle piece is the longest
}

}  // namespace
