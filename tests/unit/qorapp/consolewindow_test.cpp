// The console at start-up and its preferences, in the application's start-up
// order: without a display no console is made (rows stay on standard
// output); the window rectangle preference keeps its width and height at
// 100 at least and answers the rectangle it keeps.
#include <gtest/gtest.h>

#include <initializer_list>

#include <juce_events/juce_events.h>

#include "app_boot.h"
#include "jpatcherlib/console/jqorwindow.h"
#include "qor/qor.h"
#include "qorapp/consolewindow.h"

namespace {

TEST(ConsoleAtStartup, WithoutADisplayNoConsoleIsMade)
{
    juce::MessageManager::getInstance();
    qorapp_console_startup(0);
    EXPECT_EQ(jqorwindow_getrowcount(), -1);
    EXPECT_EQ(jqorwindow_getview(), nullptr);
}

struct RectCase {
    double in[4];
    double kept[4];
};

TEST(ConsoleAtStartup, WindowRectanglePreferenceKeepsAtLeast100)
{
    juce::MessageManager::getInstance();
    jqorwindow_initclass();
    void* q = gensym("qor")->s_thing;
    ASSERT_NE(q, nullptr);
    for (const RectCase& c : std::initializer_list<RectCase>{{{10, 20, 50, 300}, {10, 20, 100, 300}},
                                                             {{0, 0, 575, 20}, {0, 0, 575, 100}},
                                                             {{730, 100, 575, 480}, {730, 100, 575, 480}}}) {
        t_atom r[4];
        for (int i = 0; i < 4; ++i)
            atom_setfloat(r + i, c.in[i]);
        ASSERT_EQ(object_attr_setvalueof(q, gensym("qorwindow_rect"), 4, r), QOR_ERR_NONE);
        double saved[4];
        jqorwindow_getsavedrect(saved);
        long ac = 0;
        t_atom* av = nullptr;
        ASSERT_EQ(object_attr_getvalueof(q, gensym("qorwindow_rect"), &ac, &av), QOR_ERR_NONE);
        ASSERT_EQ(ac, 4);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(saved[i], c.kept[i]) << c.in[2] << "x" << c.in[3] << " at " << i;
            EXPECT_EQ(atom_getfloat(av + i), c.kept[i]) << c.in[2] << "x" << c.in[3] << " at " << i;
        }
        sysmem_freeptr(av);
    }
}

}  // namespace
