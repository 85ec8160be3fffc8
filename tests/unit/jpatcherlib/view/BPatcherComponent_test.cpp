// A bpatcher's view: the held patcher's boxes show inside the box in the
// outer view (rendered into an image), follow the box's offset and a reload
// of the held patcher; click-through lets empty places of the held patcher
// through; module mode draws its frame; the inner view goes with the box.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "core/object/plugin_call.h"
#include "jpatcherlib/patcher/bpatcher.h"
#include "jpatcherlib/view/BPatcherComponent.h"
#include "jpatcherlib/view/jbpatcher_view.h"
#include "view_test_support.h"

namespace {

using namespace vtest;

// Each layer has its own colour, so a single pixel tells what was drawn there: red for a held box,
// blue for the held patcher's background, white for the outer patcher.
const juce::Colour red (255, 0, 0), blue (0, 0, 255), white (255, 255, 255);

// A held patcher with one red box at (10, 10, 40, 20); the boxes below give it
// a blue background (background mode 2: the box's colour).
const char* kChild = R"({"patcher":{"bgcolor":[0.0,0.0,1.0,1.0],"boxes":[
    {"box":{"qorclass":"vtest_paint","patching_rect":[10.0,10.0,40.0,20.0],"id":"obj-1"}}],"lines":[]}})";

// The box's "hittest", called as the box layer calls it.
QOR_CALLS_PLUGIN t_atom_long hitTest(t_jbox* b, t_object* view, double x, double y)
{
    using hit_fn = t_atom_long (*)(t_jbox*, t_object*, double, double);
    // The cast must name the exact argument types, since x and y are passed as doubles. A missing
    // method gives -1, which neither a hit (1) nor a miss (0) can be confused with.
    method f = zgetfn(b, gensym("hittest"));
    return f ? qor::fn_cast<hit_fn>(f)(b, view, x, y) : -1;
}

// Each test writes a small patcher file to a folder of its own and lets a bpatcher box load it by
// name. Opening a view on the outer patcher makes the box create a component for that view, and
// this component holds an inner view on the held patcher. The tests then probe pixels, hit tests
// and the count of living views. Views are freed by the tests themselves, the outer patcher by
// TearDown.
class BPatcherView : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        setup();
        jbpatcher_view_init();
        // A writable array and not a string constant, because mkdtemp replaces the X's in place.
        char tmpl[] = "/tmp/bpview-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        dir = tmpl;
        char name[MAX_FILENAME_CHARS];
        short folder = 0;
        ASSERT_EQ(path_frompathname(dir.c_str(), &folder, name), 0);
        // The unnamed stream closes at the end of this statement, so the file is complete before a
        // box loads it.
        std::ofstream(dir + "/child.qorpat") << kChild;
        p = ptest::newPatcher();
        p->p_bgcolor = {1, 1, 1, 1};
        // Gives the outer patcher the folder, so that a bare "child.qorpat" can be found beside
        // it.
        p->p_vol = folder;
    }
    void TearDown() override
    {
        // Still null if SetUp stopped before making the patcher.
        if (p)
            object_free(p);
        // Work left in the queue by the freeing runs before the folder is removed.
        runMainQueue();
        std::system(("rm -rf " + dir).c_str());
    }
    t_jbox* bpatcher(const char* more = "")
    {
        // The box's corner at (50, 40) is the base of the pixel sums in the tests. The extra
        // attributes come last in the text, after the common ones.
        return reinterpret_cast<t_jbox*>(newobject_sprintf(
            &p->p_ob, "@qorclass bpatcher @name child.qorpat @patching_rect 50 40 120 100 @bgmode 2 @bgcolor 0 0 1 1 %s",
            more));
    }
    std::string dir;
    t_jpatcher* p = nullptr;
};

TEST_F(BPatcherView, TheHeldPatchersBoxesShowInsideTheOuterView)
{
    t_jbox* b = bpatcher();
    ASSERT_TRUE(b && jbpatcher_getpatcher(b));
    t_object* v = newView(p, 300, 220);
    ASSERT_NE(v, nullptr);
    BPatcherComponent* c = jbpatcher_componentforview(b, v);
    ASSERT_NE(c, nullptr) << "the box made a component for the view";
    ASSERT_NE(c->getInnerView(), nullptr);
    // The inner view must show the very patcher the box holds, not a second copy of it.
    EXPECT_EQ(patcherview_get_patcher(c->getInnerView()), reinterpret_cast<t_jpatcher*>(jbpatcher_getpatcher(b)));

    PatcherComponent* outer = patcherview_get_component(v);
    juce::Image img = outer->renderToImage();
    savePng(img, "qor_bpatcher_view.png");
    struct Case {
        double x, y;
        juce::Colour colour;
        const char* what;
    };
    // Points are in the outer patcher's coordinates. The first is the box's corner (50, 40), plus
    // the held box's place (10, 10), plus half its size (20, 10), which makes (80, 60).
    const Case cases[] = {
        {50 + 10 + 20, 40 + 10 + 10, red, "the held patcher's box"},
        {50 + 100, 40 + 80, blue, "the held patcher's background"},
        {50 + 5, 40 + 60, blue, "the held patcher's background, left of its box"},
        {250, 200, white, "the outer patcher beside the box"},
        {20, 20, white, "the outer patcher above the box"},
    };
    for (const Case& k : cases) {
        const juce::Colour got = canvasPixel(v, img, k.x, k.y);
        EXPECT_TRUE(near(got, k.colour)) << k.what << ": " << got.toDisplayString(false).toStdString();
    }

    // "offset" 20 30 moves the contents right and down
    jbpatcher_setoffset(b, 20, 30);
    double ox = 0, oy = 0;
    jbpatcher_getoffset(b, &ox, &oy);
    EXPECT_EQ(ox, 20);
    EXPECT_EQ(oy, 30);
    // An image is a snapshot, so the move shows only in a new one.
    img = outer->renderToImage();
    savePng(img, "qor_bpatcher_offset.png");
    // With the offset the red box covers 80 to 120 across and 80 to 100 down, so its centre is
    // (100, 90). The next point, (80, 55), was inside it before the move and now lies above it.
    EXPECT_TRUE(near(canvasPixel(v, img, 50 + 10 + 20 + 20, 40 + 10 + 10 + 30), red)) << "moved by the offset";
    EXPECT_TRUE(near(canvasPixel(v, img, 50 + 10 + 20, 40 + 10 + 5), blue)) << "no longer at its old place";
    object_free(v);
}

TEST_F(BPatcherView, AReloadShowsTheNewContentsAndFreeingTheBoxEndsItsView)
{
    t_jbox* b = bpatcher();
    t_object* v = newView(p, 300, 220);
    ASSERT_NE(v, nullptr);
    // The file is rewritten while the box already shows the old contents; only the "replace"
    // message makes the box read it again.
    std::ofstream(dir + "/child.qorpat") << R"({"patcher":{"bgcolor":[0.0,0.0,1.0,1.0],"boxes":[
        {"box":{"qorclass":"vtest_paint","patching_rect":[60.0,60.0,30.0,20.0],"id":"obj-1"}}],"lines":[]}})";
    object_method(b, gensym("replace"), gensym("child.qorpat"));
    // Looked up after the replacement, so that what is checked is the component and inner view now
    // in use.
    BPatcherComponent* c = jbpatcher_componentforview(b, v);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->getInnerView(), nullptr);
    EXPECT_EQ(patcherview_get_patcher(c->getInnerView()), reinterpret_cast<t_jpatcher*>(jbpatcher_getpatcher(b)));
    juce::Image img = patcherview_get_component(v)->renderToImage();
    // The new box's centre is (60 + 15, 60 + 10) inside the held patcher; the next point is the
    // centre of the old one.
    EXPECT_TRUE(near(canvasPixel(v, img, 50 + 75, 40 + 70), red)) << "the new box";
    EXPECT_TRUE(near(canvasPixel(v, img, 50 + 30, 40 + 20), blue)) << "the old box is gone";

    // Counted while both the outer and the inner view exist. The outer one outlives the box, so
    // the drop of one must be the inner view.
    const long views = patcherview_instancecount();
    object_free(b);
    EXPECT_EQ(patcherview_instancecount(), views - 1) << "the inner view went with the box";
    object_free(v);
}

TEST_F(BPatcherView, ClickThroughLetsEmptyPlacesReachTheParent)
{
    t_jbox* b = bpatcher("@clickthrough 1");
    t_object* v = newView(p, 300, 220);
    ASSERT_TRUE(zgetfn(b, gensym("hittest")));
    struct Case {
        double x, y;
        t_atom_long hit;
    };
    // Points are relative to the bpatcher box. (20, 15) falls on the held box, which spans 10 to
    // 50 across and 10 to 30 down; the other two miss it.
    for (Case k : {Case {20, 15, 1}, Case {100, 80, 0}, Case {5, 5, 0}})
        EXPECT_EQ(hitTest(b, v, k.x, k.y), k.hit) << k.x << "," << k.y;
    object_attr_setlong(b, gensym("clickthrough"), 0);
    EXPECT_EQ(hitTest(b, v, 100, 80), 1) << "without click-through every place is the box's";
    object_free(v);
}

// The box's view calls under their own names, as a plug-in calls them: the
// hit test answers as the message does, a view made and freed by name, and
// the held boxes hear "recreate_vis" / "recreate_invis" with the inner view.
TEST_F(BPatcherView, ViewCallsByNameAnswerAsTheMessages)
{
    t_jbox* b = bpatcher("@clickthrough 1");
    t_object* v = newView(p, 300, 220);
    for (auto [x, y] : {std::pair<double, double> {20, 15}, {100, 80}})
        EXPECT_EQ(jbpatcher_hittest(b, v, x, y), hitTest(b, v, x, y)) << x << "," << y;
    // A null box is answered with 0, the same as a miss.
    EXPECT_EQ(jbpatcher_hittest(nullptr, v, 20, 15), 0);
    BPatcherComponent* c = jbpatcher_componentforview(b, v);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->getInnerView(), nullptr);
    // No result is checked for these calls: they pass if they return, also for a null view or a
    // null box.
    jbpatcher_recreate_vis(b, v);
    jbpatcher_recreate_invis(b, v);
    jbpatcher_recreate_vis(b, nullptr);   // no component for that view: nothing
    jbpatcher_recreate_vis(nullptr, v);
    // A point on the held box, so the mouse calls aim at something inside the held patcher.
    t_pt pt {20, 15};
    jbpatcher_mousedown(b, v, pt, 0);
    jbpatcher_mousedrag(b, v, pt, 0);
    jbpatcher_mouseup(b, v, pt, 0);
    t_object* second = newView(p, 200, 200);
    // The first view is still open here, so the box has to keep a component for each view at once.
    ASSERT_NE(jbpatcher_componentforview(b, second), nullptr) << "each view has the box's component";
    object_free(second);
    object_free(v);
}

TEST_F(BPatcherView, ModuleModeDrawsItsFrameAndSquares)
{
    struct Case {
        double w;
        long n, i;
        double x;
    };
    // Squares run from 4 at the left to 106 at the right in a box 120 wide. The middle one of
    // three is halfway, (4 + 106) / 2 = 55, and a single square takes the left place.
    for (Case k : {Case {120, 1, 0, 4}, Case {120, 2, 0, 4}, Case {120, 2, 1, 106}, Case {120, 3, 1, 55}})
        EXPECT_EQ(jbpatcher_module_squarex(k.w, k.n, k.i), k.x) << k.n << " squares, square " << k.i;

    t_jbox* b = bpatcher("@modulemode 1");
    t_object* v = newView(p, 300, 220);
    juce::Image img = patcherview_get_component(v)->renderToImage();
    savePng(img, "qor_bpatcher_module.png");
    // The title band is 18 high and the left band 6 wide, so the first two points lie 9 and 2
    // pixels into them. The held box's corner moves to (50 + 6 + 10, 40 + 18 + 10) = (66, 68), and
    // the red point (68, 70) is just inside it.
    const juce::Colour frame(128, 128, 128);
    EXPECT_TRUE(near(canvasPixel(v, img, 50 + 30, 40 + 9), frame)) << "the title band";
    EXPECT_TRUE(near(canvasPixel(v, img, 50 + 2, 40 + 50), frame)) << "the left band";
    // the contents sit inside the bands: the red box starts 6 right and 18 down
    EXPECT_TRUE(near(canvasPixel(v, img, 50 + 6 + 12, 40 + 18 + 12), red));
    (void)b;
    object_free(v);
}


TEST_F(BPatcherView, TheContextMenusNewViewShowsTheHeldPatcher)
{
    t_jbox* b = bpatcher();
    t_object* v = newView(p, 300, 220);
    // Taken after the outer view has opened, so that the outer view and the box's inner one are
    // already counted.
    const long views = patcherview_instancecount();
    // Item 2 opens a further view on the held patcher and answers it; the test frees that view
    // itself.
    t_object* made = jbpatcher_contextmenu_item(b, 2);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(patcherview_instancecount(), views + 1);
    EXPECT_EQ(patcherview_get_patcher(made), reinterpret_cast<t_jpatcher*>(jbpatcher_getpatcher(b)));
    object_free(made);
    // An item number without an action answers null.
    EXPECT_EQ(jbpatcher_contextmenu_item(b, 3), nullptr) << "no such item";
    object_free(v);
}

}  // namespace
