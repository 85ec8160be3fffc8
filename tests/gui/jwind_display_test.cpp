// Window objects on a real display (run under xvfb-run): activation reaches
// the command target and the qor object, the window list's native handles,
// and the desktop window rebuilt with the title bar and buttons asked for.
#include <gtest/gtest.h>

#include "display_support.h"

#include <chrono>

#include "jpatcherlib/windows/QorTopLevelWindow.h"
#include "jpatcherlib/windows/jwind.h"
#include "juceext/XDisplay.h"
#include "method_cast.h"
#include "window_owner_double.h"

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

    // Hiding the active window clears the qor object's "activewindow".
    object_method(b->wind, gensym("invis"), nullptr);
    if (void* qor = gensym("qor")->s_thing) {
        EXPECT_NE(object_attr_getobj(qor, gensym("activewindow")), b->wind);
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

}  // namespace
