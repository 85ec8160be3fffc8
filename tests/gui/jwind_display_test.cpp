// Window objects on a real display (run under xvfb-run): activation reaches
// the command target and the qor object, the window list's native handles,
// the desktop window rebuilt with the title bar and buttons asked for, and a
// new window's place: checked only under a window manager, and kept when a
// manager starts after the window showed.
#include <gtest/gtest.h>

#include "display_support.h"

#include <chrono>
#include <cstdlib>

#include "jpatcherlib/windows/QorTopLevelWindow.h"
#include "jpatcherlib/windows/jwind.h"
#include "juceext/XDisplay.h"
#include "method_cast.h"
#include "window_owner_double.h"
#include "x11_probe.h"

using namespace windowtest;

namespace {

using displaytest::pumpUntil;

class WindowOnDisplay : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        startToolkit();
        jwind_initclass();
    }
    void SetUp() override
    {
        ASSERT_TRUE(qor::xdisplay::available()) << "gui tests run on an X display (xvfb-run -a)";
        log().clear();
    }
    void TearDown() override
    {
        for (long i = jwind_getcount() - 1; i >= 0; --i)
            if (auto* w = reinterpret_cast<t_jwind*>(jwind_getat(i)))
                jwind_close(w);
    }
    static t_jwind* wind(Owner* o) { return reinterpret_cast<t_jwind*>(o->wind); }
};

TEST_F(WindowOnDisplay, ActivationReachesTheCommandTarget)
{
    Owner* a = openWindow("alpha");
    object_method(a->wind, gensym("vis"));
    ASSERT_TRUE(pumpUntil([&] { return wind(a)->active == 1; })) << "the shown window never became active";
    EXPECT_EQ(jwind_getactive(), a->wind);
    EXPECT_NE(std::find(log().begin(), log().end(), "activate alpha -1"), log().end());
    if (void* qor = gensym("qor")->s_thing) {
        EXPECT_EQ(object_attr_getobj(qor, gensym("activewindow")), a->wind);
    }

    Owner* b = openWindow("beta");
    object_method(b->wind, gensym("vis"));
    ASSERT_TRUE(pumpUntil([&] { return wind(b)->active == 1 && wind(a)->active == 0; }));
    EXPECT_NE(std::find(log().begin(), log().end(), "activate alpha 0"), log().end());
    EXPECT_EQ(jwind_gettopwindow(), b->wind);
    EXPECT_EQ(jwind_getnext(b->wind), a->wind);
    EXPECT_EQ(jwind_getprev(b->wind), a->wind);   // wraps from the front to the back

    // Hiding the active window clears the qor object's "activewindow", and the
    // focus changes the toolkit reports after the hiding never make the hidden
    // window active again.
    object_method(b->wind, gensym("invis"), nullptr);
    EXPECT_EQ(wind(b)->active, 0);
    EXPECT_NE(jwind_getactive(), b->wind);
    void* qor = gensym("qor")->s_thing;
    for (int pass = 0; pass < 50; ++pass) {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
        ASSERT_EQ(wind(b)->active, 0) << "the hidden window became active again, pass " << pass;
        if (qor) {
            ASSERT_NE(object_attr_getobj(qor, gensym("activewindow")), b->wind) << "pass " << pass;
        }
    }
    // the window left on screen, for a look (QOR_JWIND_SHOT names the file)
    if (const char* shotFile = std::getenv("QOR_JWIND_SHOT")) {
        QorTopLevelWindow* w = wind(a)->window;
        const juce::Image shot = w->createComponentSnapshot(w->getLocalBounds());
        juce::File f(shotFile);
        f.deleteFile();
        juce::FileOutputStream out(f);
        juce::PNGImageFormat().writeImageToStream(shot, out);
    }
}

TEST_F(WindowOnDisplay, NativeHandlesFindTheirWindowObjects)
{
    Owner* a = openWindow("handles");
    void* handle = object_method(a->wind, gensym("getsyswind"));
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(jwind_fromsyswind(handle), a->wind);
    EXPECT_EQ(jwind_fromsyswind(nullptr), nullptr);
    t_class* c = class_findbyname(gensym("nobox"), gensym("jwind"));
    auto lookup = fn_cast<t_object* (*)(long, void*)>(class_method(c, gensym("withnativehandle")));
    EXPECT_EQ(lookup(0, handle), a->wind);
}

TEST_F(WindowOnDisplay, TitleBarAndButtonsRebuildTheDesktopWindow)
{
    Owner* a = openWindow("chrome");
    object_method(a->wind, gensym("vis"));
    QorTopLevelWindow* w = wind(a)->window;
    const auto bounds = w->getBounds();
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(a->wind, gensym("canclose"))), 128);

    object_attr_setlong(a->wind, gensym("hasclose"), 0);
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(a->wind, gensym("canclose"))), 0);
    EXPECT_EQ(object_attr_getlong(a->wind, gensym("hasclose")), 0);

    object_attr_setlong(a->wind, gensym("hastitlebar"), 0);
    EXPECT_EQ(object_attr_getlong(a->wind, gensym("hastitlebar")), 0);
    EXPECT_NE(w->getDesktopWindowStyleFlags() & QorTopLevelWindow::noTitleBarStyle, 0);
    EXPECT_FALSE(w->isUsingNativeTitleBar());
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->getBounds(), bounds);   // rebuilt in place

    // Going full screen and back without a title bar never brings one back.
    object_attr_setlong(a->wind, gensym("fullscreen"), 1);
    object_attr_setlong(a->wind, gensym("fullscreen"), 0);
    EXPECT_FALSE(w->isUsingNativeTitleBar());
    object_attr_setlong(a->wind, gensym("hastitlebar"), 1);
    EXPECT_TRUE(w->isUsingNativeTitleBar());
}

// Where the server has the window's top left corner, and whether that is p.
bool standsAt(QorTopLevelWindow* w, juce::Point<int> p)
{
    auto* peer = w->getPeer();
    int x = 0, y = 0;
    return peer != nullptr && qor::xdisplay::screenPosition(peer->getNativeHandle(), x, y) && juce::Point<int>(x, y) == p;
}

bool framed(QorTopLevelWindow* w)
{
    auto* peer = w->getPeer();
    if (peer == nullptr)
        return false;
    const auto frame = peer->getFrameSizeIfPresent();
    return frame && (frame->getTop() > 0 || frame->getLeft() > 0);
}

// Pumps until the window's place is no longer checked and it has stood at p
// for several polls in a row (a manager may move it again a moment after).
bool settlesAt(QorTopLevelWindow* w, juce::Point<int> p)
{
    int inARow = 0;
    return pumpUntil([&] {
        inARow = !w->isBeingPlaced() && standsAt(w, p) ? inARow + 1 : 0;
        return inARow >= 10;
    });
}

QorTopLevelWindow* showAt(Owner* o, juce::Rectangle<int> r)
{
    QorTopLevelWindow* w = reinterpret_cast<t_jwind*>(o->wind)->window;
    w->setBounds(r);   // the owner's record keeps the window's bounds
    object_method(o->wind, gensym("vis"));
    return w;
}

TEST_F(WindowOnDisplay, PlaceIsCheckedOnlyUnderAManagerAndOneThatStartsLaterKeepsIt)
{
    xprobe::Server server;
    ASSERT_TRUE(server.ok());
    if (server.windowManagerRunning()) {
        // under a manager: checked until it stands at its place, then left alone
        QorTopLevelWindow* w = showAt(openWindow("managed place"), {160, 150, 300, 200});
        EXPECT_TRUE(w->isBeingPlaced());
        EXPECT_TRUE(settlesAt(w, {160, 150})) << "the window never stood at its place";
        return;
    }
    // bare: it stands where asked at once, and nothing is checked meanwhile
    QorTopLevelWindow* first = showAt(openWindow("bare place"), {140, 130, 300, 200});
    EXPECT_FALSE(first->isBeingPlaced());
    EXPECT_TRUE(first->awaitsWindowManager());
    EXPECT_TRUE(settlesAt(first, {140, 130}));
    // a move the program asks meanwhile becomes its place
    first->setAskedBounds({150, 140, 300, 200});
    EXPECT_TRUE(settlesAt(first, {150, 140}));

    if (!xprobe::WindowManager::installed())
        GTEST_SKIP() << "openbox is not installed (scripts/install-deps.sh installs it)";
    xprobe::WindowManager wm;
    ASSERT_TRUE(wm.start(server)) << "openbox did not take the display";
    EXPECT_TRUE(qor::xdisplay::windowManagerRunning());
    // the manager frames the window shown before it came: it stays at its place
    ASSERT_TRUE(pumpUntil([&] { return framed(first); })) << "the manager never framed the window";
    EXPECT_TRUE(settlesAt(first, {150, 140})) << "the window left its place when the manager framed it";
    // a window shown now is checked until it stands at its place
    QorTopLevelWindow* second = showAt(openWindow("later place"), {360, 240, 300, 200});
    EXPECT_TRUE(second->isBeingPlaced());
    EXPECT_TRUE(settlesAt(second, {360, 240})) << "the window shown under the manager never stood at its place";
    EXPECT_EQ(qor::xdisplay::errorCount(), 0);
}

}  // namespace
