// The desktop colour panel on a display: the receiver hears the user's
// colours and the closing of the panel, never a colour the program set (nor
// one it sets back while it hears a change); nothing happens before set-up.
#include <gtest/gtest.h>

#include <juce_gui_extra/juce_gui_extra.h>

#include <string>
#include <vector>

#include "juceext/DesktopColourPanel.h"
#include "juceext/XDisplay.h"
#include "kernel_boot.h"
#include "method_cast.h"
#include "qor/qor.h"

namespace {

struct Receiver {
    t_object ob;
};

std::vector<std::string> g_heard;
t_jrgba g_last {};
bool g_setBack = false;

void receiver_colorchanged(Receiver*, t_jrgba* c)
{
    g_last = *c;
    g_heard.push_back("colorchanged");
    if (g_setBack) {
        // an echo the panel must not take while the change travels
        const t_jrgba other {0.0, 0.0, 1.0, 1.0};
        cocoa_utils_colorpanel_setcolor(&other);
    }
}

void receiver_panelclosing(Receiver*)
{
    g_heard.push_back("panelclosing");
}

t_class* receiverClass()
{
    static t_class* c = [] {
        t_class* k = class_new("colourpanel_receiver", nullptr, nullptr, sizeof(Receiver), nullptr, 0);
        class_addmethod(k, as_method(receiver_colorchanged), "colorchanged", A_CANT, 0);
        class_addmethod(k, as_method(receiver_panelclosing), "panelclosing", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

TEST(DesktopColourPanel, TheReceiverHearsTheUsersColoursAndTheClosingOnly)
{
    qortest::bootKernel();
    static const bool started = (juce::initialiseJuce_GUI(), true);
    (void)started;
    const t_jrgba red {1.0, 0.0, 0.0, 1.0};
    cocoa_utils_colorpanel_show(&red, 1);
    EXPECT_EQ(colorpanel_desktopwindow(), nullptr) << "nothing before set-up";
    if (!qor::xdisplay::available())
        GTEST_SKIP() << "the panel's window needs a display";

    auto* r = static_cast<Receiver*>(object_alloc(receiverClass()));
    g_heard.clear();
    cocoa_utils_colorpanel_init(&r->ob);
    cocoa_utils_colorpanel_show(&red, 1);
    ASSERT_NE(colorpanel_desktopwindow(), nullptr);
    EXPECT_TRUE(colorpanel_desktopwindow()->isVisible());
    juce::ColourSelector* sel = colorpanel_desktopselector();
    ASSERT_NE(sel, nullptr);
    EXPECT_EQ(sel->getCurrentColour(), juce::Colours::red);

    const t_jrgba half {0.0, 1.0, 0.0, 0.5};
    cocoa_utils_colorpanel_setcolor(&half);
    EXPECT_EQ(sel->getCurrentColour(), juce::Colour::fromFloatRGBA(0.0f, 1.0f, 0.0f, 0.5f));
    EXPECT_TRUE(g_heard.empty()) << "colours the program sets are not sent back";

    // the user picks a colour; what the receiver sets back meanwhile is not taken
    g_setBack = true;
    sel->setCurrentColour(juce::Colour(0xff336699), juce::dontSendNotification);
    sel->sendSynchronousChangeMessage();   // what the selector broadcasts when the user edits
    g_setBack = false;
    ASSERT_EQ(g_heard, std::vector<std::string>{"colorchanged"});
    EXPECT_NEAR(g_last.red, 0x33 / 255.0, 1e-6);
    EXPECT_NEAR(g_last.green, 0x66 / 255.0, 1e-6);
    EXPECT_NEAR(g_last.blue, 0x99 / 255.0, 1e-6);
    EXPECT_NEAR(g_last.alpha, 1.0, 1e-6);
    EXPECT_EQ(sel->getCurrentColour(), juce::Colour(0xff336699));

    // without the opacity control the colour stays
    cocoa_utils_colorpanel_show(nullptr, 0);
    ASSERT_NE(colorpanel_desktopselector(), nullptr);
    EXPECT_EQ(colorpanel_desktopselector()->getCurrentColour(), juce::Colour(0xff336699));

    colorpanel_desktopwindow()->closeButtonPressed();
    EXPECT_EQ(g_heard, (std::vector<std::string>{"colorchanged", "panelclosing"}));
    EXPECT_FALSE(colorpanel_desktopwindow()->isVisible());
    colorpanel_desktopclose();
    cocoa_utils_colorpanel_init(nullptr);
    object_free(r);
}

}  // namespace
