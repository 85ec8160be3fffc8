// Cursors set over boxes and views, the object under the pointer, displays
// without a display, and the tracking tooltip that follows a box's hint.
#include <gtest/gtest.h>

#include "input_test_support.h"
#include "jpatcherlib/view/TrackingTooltipWindow.h"
#include "jpatcherlib/view/jmouse.h"

using namespace itest;

namespace {

// Fixture that gives each test a fresh patcher and an empty recs() log. The window is left null
// here; the tests that need hit testing or pointer moves make it themselves on a view of p.
class Mouse : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        itest::setupInput();
        recs().clear();
        p = ptest::newPatcher();
    }
    void TearDown() override
    {
        // The window was built on a view of p, so it goes before the patcher does. The queue is
        // run last, so that work deferred while freeing does not reach the next test.
        window.reset();
        if (p)
            object_free(p);
        vtest::runMainQueue();
    }
    t_jpatcher* p = nullptr;
    std::unique_ptr<Window> window;
};

TEST_F(Mouse, CursorsGoOnTheBoxInEveryViewOrOnTheViewsContent)
{
    RecBox* b = newRec(p, {40, 30, 60, 40});
    t_object* v1 = vtest::newView(p, 200, 200);
    t_object* v2 = vtest::newView(p, 200, 200);
    // Looks the component up anew on each call, so the same box can be compared between two views.
    auto cursorOf = [&](t_object* v) {
        return patcherview_get_component(v)->boxComponentFromBox(&b->b.b_ob)->getMouseCursor();
    };
    // With a view given, the box's component in that view alone changes; v2 keeps the normal
    // cursor.
    jmouse_setcursor(v1, &b->b.b_ob, JMOUSE_CURSOR_CROSSHAIR);
    EXPECT_EQ(cursorOf(v1), juce::MouseCursor(juce::MouseCursor::CrosshairCursor));
    EXPECT_EQ(cursorOf(v2), juce::MouseCursor(juce::MouseCursor::NormalCursor));
    jmouse_setcursor(nullptr, &b->b.b_ob, JMOUSE_CURSOR_POINTINGHAND);   // every view of its patcher
    EXPECT_EQ(cursorOf(v1), juce::MouseCursor(juce::MouseCursor::PointingHandCursor));
    EXPECT_EQ(cursorOf(v2), juce::MouseCursor(juce::MouseCursor::PointingHandCursor));
    // A view without a box means the cursor goes on the view's content component.
    jmouse_setcursor(v2, nullptr, JMOUSE_CURSOR_IBEAM);
    EXPECT_EQ(patcherview_get_component(v2)->getContentComponent()->getMouseCursor(),
              juce::MouseCursor(juce::MouseCursor::IBeamCursor));
    jmouse_setcursor(nullptr, nullptr, JMOUSE_CURSOR_WAIT);   // nothing, no crash
    // 42 is no cursor type. The box had the pointing hand until now, so the normal cursor shows
    // that a bad type resets the cursor instead of leaving the old one.
    jmouse_setcursor(v1, &b->b.b_ob, (t_jmouse_cursortype) 42);
    EXPECT_EQ(cursorOf(v1), juce::MouseCursor(juce::MouseCursor::NormalCursor));
}

// A box far outside its view waits without a component: a cursor set on it
// makes none, and the component made when it comes near has that cursor.
TEST_F(Mouse, ACursorSetOnABoxWaitingForItsComponentShowsOnceItIsMade)
{
    RecBox* far = newRec(p, {3000, 3000, 60, 40});
    t_object* v = vtest::newView(p, 200, 200);
    PatcherComponent* c = patcherview_get_component(v);
    ASSERT_TRUE(c->isBoxComponentPending(&far->b.b_ob));
    jmouse_setcursor(nullptr, &far->b.b_ob, JMOUSE_CURSOR_CROSSHAIR);   // through every view of its patcher
    EXPECT_TRUE(c->isBoxComponentPending(&far->b.b_ob)) << "setting a cursor makes no component";
    // The box's corner at 3000 ends up 10 units inside the view's top left corner. The queue is
    // run before looking for the component, so that anything the scroll deferred is done.
    t_pt to {2990, 2990};
    object_method(v, gensym("scrollto"), &to, (void*)0);
    vtest::runMainQueue();
    BoxComponent* bc = c->findBoxComponent(&far->b.b_ob);
    ASSERT_NE(bc, nullptr);
    EXPECT_EQ(bc->getMouseCursor(), juce::MouseCursor(juce::MouseCursor::CrosshairCursor));
    jmouse_setcursor(v, &far->b.b_ob, JMOUSE_CURSOR_IBEAM);   // a made one takes it at once
    EXPECT_EQ(bc->getMouseCursor(), juce::MouseCursor(juce::MouseCursor::IBeamCursor));
}

TEST_F(Mouse, TheObjectUnderThePointerIsTheBoxOrThePatcher)
{
    RecBox* b = newRec(p, {40, 30, 60, 40});
    t_object* v = vtest::newView(p, 300, 200);
    vtest::runMainQueue();
    window = std::make_unique<Window>(v, 300, 200);
    PatcherComponent* s = window->surface;
    // The box covers x 40 to 100 and y 30 to 70: the point (50, 45) is in it, while (250, 150) is
    // empty canvas and answers with the patcher.
    EXPECT_EQ(jmouse_objectforcomponent(s->getComponentAt(vtest::surfacePoint(v, 50, 45))), &b->b.b_ob);
    EXPECT_EQ(jmouse_objectforcomponent(s->getComponentAt(vtest::surfacePoint(v, 250, 150))), &p->p_ob);
    // The viewport stands for neither a box nor the patcher's canvas, so it has no object, and
    // neither has a null component.
    EXPECT_EQ(jmouse_objectforcomponent(s->getViewport()), nullptr);
    EXPECT_EQ(jmouse_objectforcomponent(nullptr), nullptr);
}

TEST_F(Mouse, DisplaysBeyondTheListGiveAnEmptyRectangle)
{
    // Starts with nonzero values, so the zero width and height below must have been written by the
    // failing call.
    t_rect r {1, 2, 3, 4};
    // Indices count from 0, so n is the first one past the end, however many displays the machine
    // has.
    const long n = jmonitor_getnumdisplays();
    EXPECT_NE(jmonitor_getdisplayrect(0, n, &r), QOR_ERR_NONE);
    EXPECT_EQ(r.width, 0);
    EXPECT_EQ(r.height, 0);
    EXPECT_EQ(jmonitor_getdisplayrect(0, -1, &r), QOR_ERR_GENERIC);
    EXPECT_EQ(jmonitor_getdisplayrect(0, 0, nullptr), QOR_ERR_INVALID_PTR);
}

TEST_F(Mouse, AHintTrackingBoxShowsItsTipAtOnceWhileThePointerIsOverIt)
{
    RecBox* b = newRec(p, {40, 30, 60, 40});
    RecBox* plain = newRec(p, {140, 30, 60, 40});
    // The second box gets neither tracking nor a hint and serves as the contrast at the end.
    b->b.b_hinttrack = 1;
    object_attr_setsym(&b->b.b_ob, gensym("hint"), gensym("turn me"));
    t_object* v = vtest::newView(p, 300, 200);
    vtest::runMainQueue();
    window = std::make_unique<Window>(v, 300, 200);
    // The tooltip window is shared, not owned by the fixture: it is made here when there is none,
    // and freed at the end in that case alone.
    const bool made = patcherview_tooltipwindow() == nullptr;
    if (made)
        patcherview_maketooltipwindow();
    auto* tips = patcherview_tooltipwindow();
    ASSERT_NE(tips, nullptr);
    // Both points are inside the box, and the tip is checked straight after the moves, with no
    // wait for a delay.
    window->move(vtest::surfacePoint(v, 50, 45));
    window->move(vtest::surfacePoint(v, 55, 45));
    EXPECT_TRUE(tips->isTracking());
    EXPECT_EQ(tips->getTipText(), "turn me");
    window->move(vtest::surfacePoint(v, 250, 150));
    EXPECT_FALSE(tips->isTracking()) << "leaving the box stops tracking";
    // (150, 45) is inside the plain box, which starts at x 140: being over a box is not enough to
    // start tracking.
    window->move(vtest::surfacePoint(v, 150, 45));
    EXPECT_FALSE(tips->isTracking());
    (void) plain;
    if (made)
        patcherview_freetooltipwindow();
}

}  // namespace
