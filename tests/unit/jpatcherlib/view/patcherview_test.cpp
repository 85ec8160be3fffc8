// Patcher views without a display: made, shown and freed with their patcher,
// rendered into images and checked at the boxes' and cords' places before and
// after a move, a zoom and a scroll; the model's notices reaching two views;
// the window side's close protocol and activation; zoom refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "view_test_support.h"
#include "jpatcherlib/patcher/jpatcher_fileid.h"
#include "qor/qor_fileformat.h"

using namespace vtest;

namespace {

// Exercises patcher views in a headless process by building a patcher, opening views on it and
// checking what they render, count and answer. The fixture owns one white patcher per test, and
// helpers from the support header make coloured boxes, views and listeners. Messages go to a view
// by symbol, as callers in the program send them, and the effects are read back through
// attributes, component counts or pixels. Pixel checks name canvas positions, which are mapped
// through the view's zoom and scroll, so they hold wherever the surface lies in the image. Work
// queued for the main thread takes effect when the queue is run by hand, so its place in a test
// matters.
const t_jrgba kPatcherviewRed {1, 0, 0, 1};
const t_jrgba kPatcherviewBlue {0, 0, 1, 1};
// The same two colours as 8-bit values, for comparison with rendered pixels; the floating-point
// ones above are what the boxes paint with.
const juce::Colour patcherview_red (255, 0, 0), patcherview_blue (0, 0, 255), patcherview_white (255, 255, 255);

// Fixture that owns the patcher p. A test that frees p, directly or through a message, must set it
// to null, or TearDown frees it a second time.
class View : public ptest::PatcherTest {
protected:
    // The list of heard notices outlives a single test, so it is emptied here. The white
    // background gives the pixel tests a known colour wherever no box lies.
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        setup();
        heard().clear();
        p = ptest::newPatcher();
        p->p_bgcolor = {1, 1, 1, 1};
    }
    void TearDown() override
    {
        // Freeing the patcher also frees the views still open on it, so tests need not free their
        // views themselves.
        if (p)
            object_free(p);
        // Runs what is still queued while the listeners exist; the listeners go last.
        runMainQueue();
        freeListeners();
    }
    // Null once a test has ended the patcher itself.
    t_jpatcher* p = nullptr;
};

// Checks one pixel in the middle of each box, one on empty canvas and one on the cord. Box {20,
// 20, 40, 20} spans x 20 to 60 and y 20 to 40, so its centre is (40, 30); the second box's centre
// is (120, 130) in the same way.
TEST_F(View, RendersBoxesAndCordsWhereTheyLie)
{
    PaintBox* a = newPaintBox(p, {20, 20, 40, 20}, kPatcherviewRed);
    PaintBox* b = newPaintBox(p, {100, 120, 40, 20}, kPatcherviewBlue);
    ptest::connect(p, &a->ui.b, 0, &b->ui.b, 0);
    t_object* v = newView(p, 400, 300);
    ASSERT_NE(v, nullptr);
    PatcherComponent* c = patcherview_get_component(v);
    EXPECT_EQ(c->getNumBoxComponents(), 2);
    EXPECT_EQ(c->getNumCordComponents(), 1);

    juce::Image img = c->renderToImage();
    savePng(img, "qor_view_boxes.png");
    EXPECT_TRUE(near(canvasPixel(v, img, 40, 30), patcherview_red));
    EXPECT_TRUE(near(canvasPixel(v, img, 120, 130), patcherview_blue));
    EXPECT_TRUE(near(canvasPixel(v, img, 300, 250), patcherview_white));
    // the cord runs from the first box's outlet (bottom) to the second's inlet (top)
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    // The ends are asked of the line itself, so the test does not depend on where along a box its
    // outlet and inlet sit.
    jpatchline_get_startpoint(reinterpret_cast<t_object*>(jpatcher_get_firstline(&p->p_ob)), &x1, &y1);
    jpatchline_get_endpoint(reinterpret_cast<t_object*>(jpatcher_get_firstline(&p->p_ob)), &x2, &y2);
    const juce::Colour mid = canvasPixel(v, img, (x1 + x2) / 2, (y1 + y2) / 2);
    // The background has brightness 1, so anything below 0.8 shows that the cord was drawn there,
    // without fixing its colour or smoothing.
    EXPECT_LT(mid.getBrightness(), 0.8f) << "the cord's middle is drawn";
}

// Runs three changes on one view in turn, each starting from the state the one before left: the
// box stays at (120, 40) for the zoom, and the factor returns to 1 before the scroll.
TEST_F(View, FollowsAMoveAZoomAndAScroll)
{
    PaintBox* a = newPaintBox(p, {20, 20, 40, 20}, kPatcherviewRed);
    newPaintBox(p, {600, 500, 40, 20}, kPatcherviewBlue);
    t_object* v = newView(p, 300, 200);
    PatcherComponent* c = patcherview_get_component(v);

    // move: the old place shows the background, the new one the box
    jbox_setrect(&a->ui.b, gensym("patching_rect"), 120, 40, 40, 20);
    // Anything the move left in the queue has to run before the picture is taken.
    runMainQueue();
    juce::Image img = c->renderToImage();
    // (30, 25) lies inside the old rectangle and clear of the new one, which starts at x 120, so a
    // box left painted at its old place would show here.
    EXPECT_TRUE(near(canvasPixel(v, img, 30, 25), patcherview_white)) << "old place";
    EXPECT_TRUE(near(canvasPixel(v, img, 140, 50), patcherview_red)) << "new place";

    // zoom 2: the box covers twice the pixels
    EXPECT_EQ(object_attr_setfloat(v, gensym("zoomfactor"), 2.0), QOR_ERR_NONE);
    EXPECT_DOUBLE_EQ(object_attr_getfloat(v, gensym("zoomfactor")), 2.0);
    img = c->renderToImage();
    savePng(img, "qor_view_zoom2.png");
    // Both points lie half a unit inside the box, which now spans x 120 to 160. They are 39 units
    // apart, so at zoom 2 they should be 78 pixels apart.
    const auto left = surfacePoint(v, 120.5, 50), right = surfacePoint(v, 159.5, 50);
    EXPECT_NEAR(right.x - left.x, 78, 1);
    EXPECT_TRUE(near(pixelAt(img, left), patcherview_red));
    EXPECT_TRUE(near(pixelAt(img, right), patcherview_red));
    // 161.5 is 1.5 units past the right edge, 3 pixels at this zoom, so smoothing at the edge
    // cannot tint it.
    EXPECT_TRUE(near(pixelAt(img, surfacePoint(v, 161.5, 50)), patcherview_white));

    // scroll to the far box: it comes into view at the top-left
    object_attr_setfloat(v, gensym("zoomfactor"), 1.0);
    // Ten units above and to the left of the far box at (600, 500). Its centre (620, 510) then
    // lies 30 and 20 units from the corner, well within a 300 by 200 view.
    t_pt to {590, 490};
    // A last argument of 0 jumps at once, so the picture can be taken straight away; the animation
    // tests below pass 1.
    object_method(v, gensym("scrollto"), &to, (void*)0);
    img = c->renderToImage();
    savePng(img, "qor_view_scrolled.png");
    const auto far = surfacePoint(v, 620, 510);
    EXPECT_TRUE(img.getBounds().contains(far));
    EXPECT_TRUE(near(pixelAt(img, far), patcherview_blue));
    t_rect vis {};
    object_method(v, gensym("getvisiblecanvasrect"), &vis);
    // Together with the next check, the visible part has to span the whole width of the box, x 600
    // to 640.
    EXPECT_LE(vis.x, 600);
    EXPECT_GE(vis.x + vis.width, 640);
}

// Setting the selection attributes reads back what was set and tells the
// view's clients once: "attr_modified" with the attribute.
TEST_F(View, SelectedLinesAndBoxesReadBackWithOneNotice)
{
    PaintBox* a = newPaintBox(p, {20, 20, 40, 20}, kPatcherviewRed);
    PaintBox* b = newPaintBox(p, {100, 120, 40, 20}, kPatcherviewBlue);
    t_jpatchline* l = ptest::connect(p, &a->ui.b, 0, &b->ui.b, 0);
    t_object* v = newView(p, 400, 300);
    // Listening starts after the boxes and the cord are made; what is heard from here on comes
    // from the attribute calls.
    listen(v);
    struct Case {
        const char* attr;
        t_object* object;
    };
    // The two attributes go through the same steps, each with an object of its own kind: a cord
    // for the lines, a box for the boxes.
    for (Case k : {Case {"selectedlines", &l->l_ob}, Case {"selectedboxes", &a->ui.b.b_ob}}) {
        // Emptied for each attribute, so the second count does not include notices from the first.
        heard().clear();
        t_atom one;
        atom_setobj(&one, k.object);
        ASSERT_EQ(object_attr_setvalueof(v, gensym(k.attr), 1, &one), QOR_ERR_NONE) << k.attr;
        long ac = 0;
        t_atom* av = nullptr;
        // With a count of 0 and a null pointer the getter allocates the atoms, and the caller has
        // to free them, as is done below.
        ASSERT_EQ(object_attr_getvalueof(v, gensym(k.attr), &ac, &av), QOR_ERR_NONE) << k.attr;
        ASSERT_EQ(ac, 1) << k.attr;
        EXPECT_EQ(atom_getobj(av), k.object) << k.attr;
        sysmem_freeptr(av);
        // The notice carries the attribute object as its data. Comparing with it keeps changes of
        // other attributes out of the count.
        t_object* attr = static_cast<t_object*>(object_attr_get(v, gensym(k.attr)));
        int notices = 0;
        for (const Heard& h : heard())
            if (h.message == "attr_modified" && h.data == attr)
                ++notices;
        EXPECT_EQ(notices, 1) << k.attr;
    }
}

// A refused value must leave the old factor standing, so each refusal is followed by a read of the
// attribute.
TEST_F(View, ZoomRefusesFactorsThatAreNotPositiveAndFinite)
{
    t_object* v = newView(p, 300, 200);
    // NaN needs its own case because every ordered comparison with it is false: a plain test for z
    // <= 0 would let it through.
    for (double z : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        EXPECT_NE(object_attr_setfloat(v, gensym("zoomfactor"), z), QOR_ERR_NONE) << z;
        EXPECT_DOUBLE_EQ(object_attr_getfloat(v, gensym("zoomfactor")), 1.0) << z;
    }
    // A change as small as 1.005 leaves the factor reading exactly 1.0, whereas 1.5 is taken as
    // given.
    object_attr_setfloat(v, gensym("zoomfactor"), 1.005);
    EXPECT_DOUBLE_EQ(object_attr_getfloat(v, gensym("zoomfactor")), 1.0);
    object_attr_setfloat(v, gensym("zoomfactor"), 1.5);
    EXPECT_DOUBLE_EQ(object_attr_getfloat(v, gensym("zoomfactor")), 1.5);
    // A rectangle of width 0 gives no factor that would fit it to the view. It is refused, and the
    // zoom of 1.5 set above remains.
    double rect[4] = {0, 0, 0, 100};
    EXPECT_NE(object_attr_setdouble_array(v, gensym("visiblecanvasrect"), 4, rect), QOR_ERR_NONE) << "no width";
    EXPECT_DOUBLE_EQ(object_attr_getfloat(v, gensym("zoomfactor")), 1.5);
}

// Needs no patcher: the controller converts between canvas and world coordinates with two bare
// components. The canvas origin lies at world 32768, and each coordinate is scaled by the zoom,
// rounded and offset by itself.
TEST(ZoomControllerConversions, CornersRoundOnTheirOwnAndSaturate)
{
    juce::Component owner, world;
    ZoomController z(&owner, &world);
    int x = 0, y = 0;
    // 10.4 rounds to 10 and 20.5 to 21, giving 32768 + 10 = 32778 and 32768 + 21 = 32789. The
    // second corner below rounds from its own position, not from the first corner plus a rounded
    // size.
    z.canvasToWorld(10.4, 20.5, x, y);
    EXPECT_EQ(x, 32778);
    EXPECT_EQ(y, 32789);
    z.canvasToWorld(40.4, 60.5, x, y);
    EXPECT_EQ(x, 32808);
    EXPECT_EQ(y, 32829);
    ASSERT_TRUE(z.ZoomTo(2.0));
    double cx = 0, cy = 0;
    // One world pixel past the origin is half a canvas unit at zoom 2.
    z.worldToCanvas(32769, 32768, cx, cy);
    EXPECT_DOUBLE_EQ(cx, 0.5);
    // Positions left of the origin stay valid: -1 times 2 gives 32768 - 2 = 32766.
    z.canvasToWorld(-1, 0, x, y);
    EXPECT_EQ(x, 32766);
    // Converting a double that is out of range to int is undefined in C++, so the result has to be
    // clamped to the limits of int before the conversion.
    z.canvasToWorld(1e300, -1e300, x, y);
    EXPECT_EQ(x, std::numeric_limits<int>::max());
    EXPECT_EQ(y, std::numeric_limits<int>::min());
    // A float reaches only about 3.4e38. The refused factor must leave the 2.0 set earlier in
    // place.
    EXPECT_FALSE(z.ZoomTo(1e300)) << "too large for the single-precision transform";
    EXPECT_DOUBLE_EQ(z.getZoom(), 2.0);
}

// Both views listen before any box exists, so the log covers the boxes' whole lives. The
// components are counted after the creations and again after the frees, which shows that both
// surfaces followed the model.
TEST_F(View, EveryNoticeReachesBothViewsInOrder)
{
    t_object* v1 = newView(p, 300, 200);
    t_object* v2 = newView(p, 300, 200);
    listen(v1);
    listen(v2);
    PaintBox* a = newPaintBox(p, {20, 20, 40, 20}, kPatcherviewRed);
    PaintBox* b = newPaintBox(p, {20, 80, 40, 20}, kPatcherviewBlue);
    t_jpatchline* cord = ptest::connect(p, &a->ui.b, 0, &b->ui.b, 0);
    for (t_object* v : {v1, v2}) {
        EXPECT_EQ(patcherview_get_component(v)->getNumBoxComponents(), 2);
        EXPECT_EQ(patcherview_get_component(v)->getNumCordComponents(), 1);
    }
    jbox_sethidden(&a->ui.b, 1);
    // Looked up in the second view, since a notice that stopped at the first would leave this
    // component visible.
    EXPECT_FALSE(patcherview_get_component(v2)->boxComponentFromBox(&a->ui.b.b_ob)->isVisible());
    jbox_sethidden(&a->ui.b, 0);
    // The cord is freed before the box it ends at, while both of its ends still exist.
    object_free(cord);
    object_free(b);
    for (t_object* v : {v1, v2}) {
        EXPECT_EQ(patcherview_get_component(v)->getNumBoxComponents(), 1);
        EXPECT_EQ(patcherview_get_component(v)->getNumCordComponents(), 0);
    }
    std::vector<std::string> got;
    for (const Heard& h : heard())
        if (h.message.rfind("boxnotify_", 0) == 0)
            got.push_back(std::string(h.view == v1 ? "1 " : "2 ") + h.message);
    // Two boxes made and one freed give three events, each heard from view 1 and then from view 2,
    // so six entries. Hiding the box and freeing the cord add none with this prefix.
    const std::vector<std::string> want = {"1 boxnotify_newobject", "2 boxnotify_newobject", "1 boxnotify_newobject",
                                           "2 boxnotify_newobject", "1 boxnotify_freeobject", "2 boxnotify_freeobject"};
    EXPECT_EQ(got, want);
}

// Sends malformed or irrelevant notices straight to the view. It must neither pass them on to its
// listeners nor make or drop a box component.
TEST_F(View, NoticesThatNameNothingChangeNothing)
{
    t_object* v = newView(p, 300, 200);
    listen(v);
    PaintBox* a = newPaintBox(p, {20, 20, 40, 20}, kPatcherviewRed);
    // Making the box has already been heard; emptying the list leaves just what the calls below
    // cause.
    heard().clear();
    t_atom av[2];
    atom_setsym(av, gensym("newobject"));
    object_method_typed(v, gensym("boxnotify"), 1, av, nullptr);   // no box
    atom_setobj(av + 1, nullptr);
    object_method_typed(v, gensym("boxnotify"), 2, av, nullptr);   // null box
    atom_setsym(av, gensym("varname_set"));
    atom_setobj(av + 1, &a->ui.b.b_ob);
    object_method_typed(v, gensym("boxnotify"), 2, av, nullptr);
    EXPECT_TRUE(heard().empty());
    EXPECT_EQ(patcherview_get_component(v)->getNumBoxComponents(), 1);
    // the patcher's "rect" does nothing; its "free" ends the view even while shown
    object_method(v, gensym("vis"));
    atom_setsym(av, gensym("rect"));
    atom_setobj(av + 1, &p->p_ob);
    object_method_typed(v, gensym("patchernotify"), 2, av, nullptr);
    // The shown view is still attached to its patcher after the notice.
    EXPECT_EQ(jpatcher_getnumviews(p), 1);
}

TEST_F(View, LivesAndDiesWithItsPatcher)
{
    // Counts are compared with this starting value, so views that exist for other reasons do not
    // disturb the test.
    const long before = patcherview_instancecount();
    newPaintBox(p, {20, 20, 40, 20}, kPatcherviewRed);
    t_object* v1 = newView(p, 300, 200);
    newView(p, 300, 200);
    // One view is shown and the other is not, so the free below covers both states.
    object_method(v1, gensym("vis"));
    EXPECT_EQ(patcherview_instancecount(), before + 2);
    EXPECT_EQ(object_attr_getlong(p, gensym("numviews")), 2);
    object_free(p);   // frees both views through the patcher's "free" notice
    p = nullptr;
    EXPECT_EQ(patcherview_instancecount(), before);
}

// Changes made off the main thread wait in the queue. Freeing a view in between must take it out
// of their reach while the other view still gets them.
TEST_F(View, AViewFreedWhileNoticesWaitIsNotReached)
{
    PaintBox* a = newPaintBox(p, {20, 20, 40, 20}, kPatcherviewRed);
    t_object* v1 = newView(p, 300, 200);
    t_object* v2 = newView(p, 300, 200);
    // Joined at once, so both notices are queued before the view is freed and the order is the
    // same on every run.
    std::thread([&] {
        jbox_sethidden(&a->ui.b, 1);
        jpatcher_patchernotify(p, gensym("redraw"));
    }).join();
    object_free(v1);   // the queued notices are still waiting
    runMainQueue();
    // The remaining view has hidden the box, which shows that the queued notices were delivered
    // and not dropped along with the freed view.
    EXPECT_FALSE(patcherview_get_component(v2)->boxComponentFromBox(&a->ui.b.b_ob)->isVisible());
    EXPECT_EQ(jpatcher_getnumviews(p), 1);
}

TEST_F(View, ClosingDuringAScrollAnimationStopsIt)
{
    newPaintBox(p, {900, 900, 40, 20}, kPatcherviewRed);
    t_object* v = newView(p, 200, 150);
    t_pt to {800, 800};
    object_method(v, gensym("scrollto"), &to, (void*)1);
    EXPECT_TRUE(patcherview_get_component(v)->getViewport()->isAnimating());
    object_method(v, gensym("close"));   // the only view of an unnamed top-level patcher: frees the patcher
    p = nullptr;
    // Dispatching for 50 ms gives a timer left over from the animation the time to fire, which
    // would touch freed memory.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);   // no timer of a freed viewport may run
}

TEST_F(View, AnimatedScrollEndsOnItsTarget)
{
    newPaintBox(p, {900, 900, 40, 20}, kPatcherviewRed);
    t_object* v = newView(p, 200, 150);
    PatcherViewport* vp = patcherview_get_component(v)->getViewport();
    t_pt to {500, 400};
    object_method(v, gensym("scrollto"), &to, (void*)1);
    // Read before the first step: while the animation runs, the viewport's own getters already
    // answer the place it is heading for.
    const int tx = vp->getViewPositionX(), ty = vp->getViewPositionY();
    EXPECT_GT(tx, 0);
    // The limit of 100 steps makes an animation that never settles fail the check below instead of
    // hanging the test.
    for (int i = 0; i < 100 && vp->isAnimating(); ++i)
        vp->animationStep();   // steps without waiting: the remaining distance shrinks each step
    // One more step after the end has to be harmless and leave the position alone.
    vp->animationStep();
    EXPECT_FALSE(vp->isAnimating());
    // The qualified call reads JUCE's own position, where the surface really is, and compares it
    // with the target announced at the start.
    EXPECT_EQ(vp->juce::Viewport::getViewPositionX(), tx);
    EXPECT_EQ(vp->juce::Viewport::getViewPositionY(), ty);
}

// Hiding the window treats the views of a patcher differently: with another view left the hidden
// one is freed, but the last one is kept and merely becomes invisible.
TEST_F(View, CloseProtocolAndActivation)
{
    t_object* v1 = newView(p, 300, 200);
    // Starts at -1 so that the 0 expected below must have been written by the method.
    short answer = -1;
    object_method(v1, gensym("okclose"), (void*)"", &answer);
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(object_method(v1, gensym("forbidclose")), nullptr);
    t_object* v2 = newView(p, 300, 200);
    object_method(v2, gensym("vis"));
    object_method(v2, gensym("hidewindow"));   // one of two views: freed
    EXPECT_EQ(jpatcher_getnumviews(p), 1);
    object_method(v1, gensym("vis"));
    object_method(v1, gensym("hidewindow"));   // the only view: hidden
    EXPECT_EQ(jpatcher_getnumviews(p), 1);
    EXPECT_EQ(object_attr_getchar(v1, gensym("visible")), 0);
    object_attr_setchar(v1, gensym("locked"), 0);
    EXPECT_EQ(object_attr_getchar(v1, gensym("locked")), 1) << "views stay locked";
    EXPECT_EQ(object_method(v1, gensym("subpatcher"), (void*)0, nullptr), p);
    // The view holds one patcher, at index 0; a higher index answers null, which ends a caller's
    // loop.
    EXPECT_EQ(object_method(v1, gensym("subpatcher"), (void*)1, nullptr), nullptr);
    object_method(v1, gensym("activate"), (void*)1);
    // Activating twice must not toggle: the view is still active afterwards, and a single 0 ends
    // it.
    object_method(v1, gensym("activate"), (void*)1);
    EXPECT_EQ(object_attr_getchar(v1, gensym("active")), 1);
    object_method(v1, gensym("activate"), (void*)0);
    EXPECT_EQ(object_attr_getchar(v1, gensym("active")), 0);
}

// A view has no document of its own: without an owner that answers them, the
// file messages give the patcher's kind, "saveto" and "rawsave" answer that
// nothing was saved, and the out-pointer messages answer what the view has.
TEST_F(View, DocumentAndComponentMessagesWithoutAnOwner)
{
    t_object* v = newView(p, 300, 200);
    ASSERT_NE(v, nullptr);
    // Messages return their result as a pointer; going through an integer of pointer size keeps
    // negative answers such as -1 intact.
    const auto answer = [](void* r) { return static_cast<long>(reinterpret_cast<t_ptr_int>(r)); };
    // Checks that each message has a method, so the answers tested below come from real methods.
    for (const char* m : {"gettypelist", "getdefext", "getdeftype", "refcountoverride", "rawsave", "saveto",
                          "patchercontentcomponent", "nativewindow", "getcontainedcomponent"})
        EXPECT_NE(zgetfn(v, gensym(m)), nullptr) << m;

    long count = 0;
    t_fourcc* types = nullptr;
    EXPECT_EQ(answer(object_method(v, gensym("gettypelist"), &count, &types)), 0);
    ASSERT_EQ(count, 1);
    ASSERT_NE(types, nullptr);
    EXPECT_EQ(types[0], jpatcher_filetype(p));
    // The list of types is allocated for the caller, who frees it.
    sysmem_freeptr(types);
    EXPECT_EQ(answer(object_method(v, gensym("gettypelist"), nullptr, nullptr)), -1);

    t_fourcc type = 0;
    object_method(v, gensym("getdeftype"), &type);
    EXPECT_EQ(type, jpatcher_filetype(p));

    char ext[MAX_FILENAME_CHARS] = "";
    object_method(v, gensym("getdefext"), ext);
    t_symbol* first = nullptr;
    fileformat_typetofirstsuffix(jpatcher_filetype(p), &first);
    // The extension follows the first suffix registered for the file type, with ".qorpat" as the
    // fallback when there is none.
    EXPECT_STREQ(ext, first && first->s_name[0] ? first->s_name : ".qorpat");
    t_symbol* filename = p->p_filename;
    // A name ending in ".help" gives the help extension instead. The old name is put back so that
    // the later messages see the patcher as it was.
    p->p_filename = gensym("tour.help");
    object_method(v, gensym("getdefext"), ext);
    EXPECT_STREQ(ext, ".qorhelp");
    p->p_filename = filename;

    EXPECT_EQ(answer(object_method(v, gensym("refcountoverride"))), 0);
    const char allowmod = p->p_allowmod;
    const short vol = p->p_vol;
    // The two fields are set together for this answer and restored right after, so that neither
    // saving below nor freeing the patcher meets the changed values.
    p->p_allowmod = 1;
    p->p_vol = -3;
    EXPECT_EQ(answer(object_method(v, gensym("refcountoverride"))), 1) << "opened for modification from the search path";
    p->p_allowmod = allowmod;
    p->p_vol = vol;

    long handled = 0;
    EXPECT_EQ(answer(object_method(v, gensym("rawsave"), &handled)), -1);
    EXPECT_EQ(handled, 0);
    // A null out-pointer must be tolerated and gives the same answer.
    EXPECT_EQ(answer(object_method(v, gensym("rawsave"), nullptr)), -1);
    EXPECT_NE(answer(object_method(v, gensym("saveto"), "x.qorpat", reinterpret_cast<void*>(0))), 0)
        << "nothing was written";

    // Starts as a non-null dummy, so a method that writes null can be told from one that writes
    // nothing. It is reset before each of the following calls for the same reason.
    void* out = reinterpret_cast<void*>(1);
    object_method(v, gensym("patchercontentcomponent"), &out);
    EXPECT_EQ(out, static_cast<void*>(patcherview_get_component(v)->getContentComponent()));
    out = reinterpret_cast<void*>(1);
    object_method(v, gensym("nativewindow"), &out);
    EXPECT_EQ(out, nullptr) << "no window, no desktop peer";
    PaintBox* b = newPaintBox(p, {20, 20, 40, 20}, kPatcherviewRed);
    runMainQueue();
    out = reinterpret_cast<void*>(1);
    object_method(v, gensym("getcontainedcomponent"), &b->ui.b, &out);
    // A box that paints itself has no component inside it to hand out.
    EXPECT_EQ(out, nullptr);
    t_object* root = nullptr;
    object_method(v, gensym("rootpatcherview"), &root);
    EXPECT_EQ(root, v) << "no window: its own root";
}

// "titleoverride": 0 for an untitled patcher's view; 1 once the view has a
// title, or the patcher a window title set explicitly.
TEST_F(View, TitleOverrideSaysWhetherTheTitleIsGiven)
{
    t_object* v = newView(p, 300, 200);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(object_attr_getlong(v, gensym("titleoverride")), 0);
    t_symbol* title = p->p_title;
    // Written straight into the field. The attribute goes to 1 and back to 0 with it, so the
    // answer is worked out at each read and not remembered.
    p->p_title = gensym("Named");
    EXPECT_EQ(object_attr_getlong(v, gensym("titleoverride")), 1);
    p->p_title = title;
    EXPECT_EQ(object_attr_getlong(v, gensym("titleoverride")), 0);
    // The patcher is untitled again by now, so the view's own title alone accounts for the 1.
    object_attr_setsym(v, gensym("title"), gensym("View Title"));
    EXPECT_EQ(object_attr_getlong(v, gensym("titleoverride")), 1);
}

// The atom's type decides, not its value: the float 1.0 is refused although it is a whole number.
// The integer 5 is accepted and reads back as 1.
TEST_F(View, ScrollFlagsTakeOnlyIntegers)
{
    t_object* v = newView(p, 300, 200);
    t_atom a;
    atom_setfloat(&a, 1.0);
    EXPECT_NE(object_attr_setvalueof(v, gensym("enablehscroll"), 1, &a), QOR_ERR_NONE);
    atom_setlong(&a, 5);
    // Set under one name and read under the other, which shows that both names reach the same
    // flag.
    EXPECT_EQ(object_attr_setvalueof(v, gensym("hashorizscroll"), 1, &a), QOR_ERR_NONE);
    EXPECT_EQ(object_attr_getchar(v, gensym("enablehscroll")), 1);
}

TEST_F(View, PatcherVisMakesOneHeadlessView)
{
    object_method(p, gensym("vis"));
    object_method(p, gensym("vis"));
    EXPECT_EQ(jpatcher_getnumviews(p), 1) << "without a window class one view, not one per vis";
    t_object* v = jpatcher_getfirstview(p);
    EXPECT_EQ(object_attr_getchar(v, gensym("visible")), 1);
    // The patcher passes its zoom on to the view it already has.
    object_attr_setfloat(p, gensym("zoomfactor"), 2.0);
    EXPECT_DOUBLE_EQ(object_attr_getfloat(v, gensym("zoomfactor")), 2.0);
}

// A box asks for a redraw while its view is not showing; showing the view
// spends the request. However the box was painted before (never, in a
// picture of the whole surface, alone in a picture of the box), the view
// shows the box as it is now, not a kept picture of it.
TEST_F(View, ShowingAViewRedrawsWhatItHasPaintedOfItsBoxes)
{
    const juce::Colour patcherview_green (0, 255, 0);
    // What has drawn the box before the change: nothing, the whole surface, or a picture of the
    // box by itself.
    enum Painted { never, withSurface, alone };
    const struct {
        const char* name;
        Painted painted;
    } cases[] = {
        {"never painted", never},
        {"painted with its surface", withSurface},
        {"painted alone", alone},
    };
    for (const auto& c : cases) {
        // Every case builds a patcher of its own, so no kept picture or pending request carries
        // over; the fixture's p is not used.
        t_jpatcher* q = ptest::newPatcher();
        q->p_bgcolor = {1, 1, 1, 1};
        PaintBox* b = newPaintBox(q, {20, 20, 40, 20}, kPatcherviewRed);
        t_object* v = newView(q, 200, 100);
        PatcherComponent* surface = patcherview_get_component(v);
        BoxComponent* bc = surface->boxComponentFromBox(&b->ui.b.b_ob);
        ASSERT_NE(bc, nullptr) << c.name;
        ASSERT_NE(bc->getCachedComponentImage(), nullptr) << c.name << ": the box keeps a picture of itself";
        EXPECT_FALSE(bc->hasPainted()) << c.name;
        if (c.painted == withSurface) {
            EXPECT_TRUE(near(canvasPixel(v, surface->renderToImage(), 40, 30), patcherview_red)) << c.name;
        }
        if (c.painted == alone) {
            const juce::Image box = bc->createComponentSnapshot(bc->getLocalBounds(), true, 1.0f);
            EXPECT_TRUE(near(box.getPixelAt(bc->getWidth() / 2, bc->getHeight() / 2), patcherview_red)) << c.name;
        }
        EXPECT_EQ(bc->hasPainted(), c.painted != never) << c.name;

        // Changing the field tells nobody; the redraw request on the next line is what makes the
        // kept picture out of date.
        b->colour = {0, 1, 0, 1};
        jbox_redraw(&b->ui.b);
        // A nonzero mode marks a request still waiting. Had it been spent while the view was
        // hidden, showing the view could bring back the red picture.
        EXPECT_NE(b->ui.b.b_redrawmode, 0) << c.name << ": waits for a view that shows";
        object_method(v, gensym("vis"));
        EXPECT_EQ(b->ui.b.b_redrawmode, 0) << c.name << ": showing spends the request";
        EXPECT_TRUE(near(canvasPixel(v, surface->renderToImage(), 40, 30), patcherview_green)) << c.name;
        // Frees the view along with its patcher; the queue is then emptied before the next case
        // begins.
        object_free(q);
        runMainQueue();
    }
}

}  // namespace
