// A patcher view in its window on a real display (run under xvfb-run): the
// view's "windowrect" is the desktop window's rectangle, read from and
// written to the window's peer; events in the window name the window once
// its native window is made (when it first shows).
#include <gtest/gtest.h>

#include "display_support.h"

#include <chrono>
#include <cstring>

#include "jpatcherlib/view/PatcherComponent.h"
#include "jpatcherlib/view/patcherview.h"
#include "jpatcherlib/view/viewtoolkit.h"
#include "jpatcherlib/windows/jwind.h"
#include "juceext/XDisplay.h"
#include "patcher_test_support.h"
#include "window_owner_double.h"

namespace {

using displaytest::pumpUntil;

std::vector<double> windowrect(t_object* view)
{
    double r[4] = {};
    object_attr_getdouble_array(view, gensym("windowrect"), 4, r);
    return {r[0], r[1], r[2], r[3]};
}

// A new patcher with the given default rectangle, its classes and the
// toolkit started on the display.
t_jpatcher* patcherOnDisplay(t_rect defrect)
{
    windowtest::startToolkit();
    EXPECT_TRUE(qor::xdisplay::available()) << "gui tests run on an X display (xvfb-run -a)";
    ptest::setupClasses();
    patcherview_initclass();
    jwind_initclass();
    t_jpatcher* p = ptest::newPatcher();
    p->p_defrect = defrect;
    return p;
}

// A new view of p (not shown yet).
t_object* newView(t_jpatcher* p)
{
    t_atom a;
    atom_setobj(&a, p);
    return static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("patcherview"), 1, &a));
}

TEST(ViewOnDisplay, WindowRectIsTheDesktopWindows)
{
    t_jpatcher* p = patcherOnDisplay({60, 70, 320, 240});
    ASSERT_FALSE(testing::Test::HasFailure());
    auto* view = newView(p);
    ASSERT_NE(view, nullptr);
    object_method(view, gensym("vis"));
    juce::ComponentPeer* peer = nullptr;
    ASSERT_TRUE(pumpUntil([&] { return (peer = patcherview_get_component(view)->getPeer()) != nullptr; }));
    const auto pos = peer->localToGlobal(juce::Point<int>());
    const auto size = peer->getBounds();
    EXPECT_EQ(windowrect(view), (std::vector<double>{double(pos.x), double(pos.y), double(size.getWidth()),
                                                     double(size.getHeight())}));

    t_atom r[4];
    for (int i = 0; i < 4; ++i)
        atom_setfloat(r + i, std::vector<double>{150.4, 160.6, 400, 300}[i]);
    ASSERT_EQ(object_attr_setvalueof(view, gensym("windowrect"), 4, r), QOR_ERR_NONE);
    EXPECT_TRUE(pumpUntil([&] { return peer->getBounds().getWidth() == 400 && peer->getBounds().getHeight() == 300; }))
        << "the peer takes the size";
    EXPECT_EQ(windowrect(view)[2], 400);
    EXPECT_EQ(windowrect(view)[3], 300);
    EXPECT_NE(object_attr_setvalueof(view, gensym("windowrect"), 3, r), QOR_ERR_NONE) << "needs four values";
    object_free(p);   // frees the view and its window
}

std::vector<double> rectOf(t_object* view)
{
    double r[4] = {};
    object_attr_getdouble_array(view, gensym("rect"), 4, r);
    return {r[0], r[1], r[2], r[3]};
}

// Hiding the only window view keeps the view's "rect" (its window's own
// rectangle on the screen) as the patcher's "defrect", so the next view of
// the patcher opens where the last one was, at its size: not the surface's
// place inside the window's frame, below the bars and shorter by them.
TEST(ViewOnDisplay, HidingKeepsItsWindowRectForTheNextView)
{
    t_jpatcher* p = patcherOnDisplay({120, 90, 420, 300});
    ASSERT_FALSE(testing::Test::HasFailure());
    auto* first = newView(p);
    ASSERT_NE(first, nullptr);
    object_method(first, gensym("vis"));
    ASSERT_TRUE(pumpUntil([&] { return patcherview_get_component(first)->isShowing(); }));
    const std::vector<double> shown = rectOf(first);
    ASSERT_GT(shown[2], 0);
    object_method(first, gensym("invis"));
    EXPECT_EQ((std::vector<double>{p->p_defrect.x, p->p_defrect.y, p->p_defrect.width, p->p_defrect.height}), shown);
    object_free(first);

    auto* second = newView(p);
    ASSERT_NE(second, nullptr);
    object_method(second, gensym("vis"));
    ASSERT_TRUE(pumpUntil([&] { return patcherview_get_component(second)->isShowing(); }));
    EXPECT_TRUE(pumpUntil([&] { return rectOf(second) == shown; }))
        << rectOf(second)[0] << " " << rectOf(second)[1] << " " << rectOf(second)[2] << " " << rectOf(second)[3]
        << " after " << shown[0] << " " << shown[1] << " " << shown[2] << " " << shown[3];
    object_free(p);
}

// Showing a patcher in a window asks the window manager's state of the window
// (whether it is minimised) of the server once, not at each of the dozen
// questions showing asks whether something is showing (each a round trip);
// showing the view again asks once more. The window shows all the same.
TEST(ViewOnDisplay, ShowingAsksTheWindowManagersStateOfItsWindowOnce)
{
    t_jpatcher* p = patcherOnDisplay({100, 80, 320, 240});
    ASSERT_FALSE(testing::Test::HasFailure());
    { const qor::xdisplay::KeptWindowStates putInPlace; }   // the toolkit's questions are counted from here
    struct Step {
        const char* what;
        const char* message;
        bool toPatcher;
    };
    t_object* view = nullptr;
    for (const Step& s : {Step {"the patcher shown", "vis", true}, Step {"the view hidden", "invis", false},
                          Step {"the view shown again", "vis", false}}) {
        SCOPED_TRACE(s.what);
        const int before = qor::xdisplay::windowStateQueries();
        object_method(s.toPatcher ? reinterpret_cast<t_object*>(p) : view, gensym(s.message));
        EXPECT_LE(qor::xdisplay::windowStateQueries() - before, 1);
        if (view == nullptr)
            view = jpatcher_get_firstview(reinterpret_cast<t_object*>(p));
        ASSERT_NE(view, nullptr);
        if (std::strcmp(s.message, "vis") == 0)
            EXPECT_TRUE(pumpUntil([&] { return patcherview_get_component(view)->isShowing(); }));
    }
    object_free(p);
}

// Showing a patcher in a window reads the time of the user's last action in
// it once, not as it raises the window and again as it gives it the focus
// (a round trip each); showing the view again reads it once more.
TEST(ViewOnDisplay, ShowingReadsTheUserTimeOfItsWindowOnce)
{
    t_jpatcher* p = patcherOnDisplay({120, 90, 320, 240});
    ASSERT_FALSE(testing::Test::HasFailure());
    { const qor::xdisplay::KeptWindowStates putInPlace; }   // the toolkit's questions are counted from here
    t_object* view = nullptr;
    for (const char* step : {"vis", "invis", "vis"}) {
        SCOPED_TRACE(step);
        const int before = qor::xdisplay::userTimeQueries();
        object_method(view != nullptr ? view : reinterpret_cast<t_object*>(p), gensym(step));
        EXPECT_LE(qor::xdisplay::userTimeQueries() - before, 1);
        if (view == nullptr)
            view = jpatcher_get_firstview(reinterpret_cast<t_object*>(p));
        ASSERT_NE(view, nullptr);
        if (std::strcmp(step, "vis") == 0)
            EXPECT_TRUE(pumpUntil([&] { return patcherview_get_component(view)->isShowing(); }));
    }
    object_free(p);
}

// A second patcher shown beside a first one's window (which has the keyboard
// focus) asks the server the window manager's state of each window once: the
// new window, taking the native title bar as it is made, gives the focus back
// to the first window, which asks twice whether that window is minimised.
TEST(ViewOnDisplay, ShowingASecondPatcherAsksEachWindowsStateOnce)
{
    t_jpatcher* first = patcherOnDisplay({100, 80, 320, 240});
    ASSERT_FALSE(testing::Test::HasFailure());
    { const qor::xdisplay::KeptWindowStates putInPlace; }   // the toolkit's questions are counted from here
    object_method(reinterpret_cast<t_object*>(first), gensym("vis"));
    t_object* firstView = jpatcher_get_firstview(reinterpret_cast<t_object*>(first));
    ASSERT_NE(firstView, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return patcherview_get_component(firstView)->isShowing(); }));
    ASSERT_TRUE(pumpUntil([&] { return juce::Component::getCurrentlyFocusedComponent() != nullptr; }))
        << "the first window takes the focus as it shows";
    t_jpatcher* second = ptest::newPatcher();
    second->p_defrect = {140, 120, 320, 240};
    const int before = qor::xdisplay::windowStateQueries();
    object_method(reinterpret_cast<t_object*>(second), gensym("vis"));
    EXPECT_LE(qor::xdisplay::windowStateQueries() - before, 2);
    t_object* secondView = jpatcher_get_firstview(reinterpret_cast<t_object*>(second));
    ASSERT_NE(secondView, nullptr);
    EXPECT_TRUE(pumpUntil([&] { return patcherview_get_component(secondView)->isShowing(); }));
    object_free(second);
    object_free(first);
}

// A window has no peer before it first shows: the view's steps that look for
// it then (made, moved to full screen, asked to name the event context) find
// none and carry on; once it shows, events in it name the window.
TEST(ViewOnDisplay, AWindowNotShownYetHasNoPeerAndEventsNameItOnceShown)
{
    t_jpatcher* p = patcherOnDisplay({80, 90, 300, 200});
    ASSERT_FALSE(testing::Test::HasFailure());
    auto* view = newView(p);
    ASSERT_NE(view, nullptr);
    t_object* wind = reinterpret_cast<t_patcherview*>(view)->wind;
    ASSERT_NE(wind, nullptr);
    juce::ComponentPeer* peer = reinterpret_cast<juce::ComponentPeer*>(1);
    object_method(wind, gensym("getcomponentpeer"), &peer);
    EXPECT_EQ(peer, nullptr) << "no native window before the first show";
    object_method(view, gensym("seteventcontextparam"), wind);
    object_method(view, gensym("fullscreen"), wind, reinterpret_cast<void*>(t_ptr_int(0)));

    object_method(view, gensym("vis"));
    ASSERT_TRUE(pumpUntil([&] { return patcherview_get_component(view)->isShowing(); }));
    object_method(wind, gensym("getcomponentpeer"), &peer);
    ASSERT_NE(peer, nullptr);
    EXPECT_EQ(peer, patcherview_get_component(view)->getPeer());
    EXPECT_EQ(viewtoolkit_get_eventcontext_object(peer), wind) << "events in the shown window name it";
    object_free(p);
}

}  // namespace
