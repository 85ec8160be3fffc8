// The platform helpers' window order on a real display (run under
// xvfb-run): front to back over the program's windows, the front-most's
// previous window being the back-most and the back-most having no next one.
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <memory>

#include "display_support.h"
#include "juceext/PlatformHelpers.h"
#include "juceext/XDisplay.h"
#include "window_owner_double.h"

namespace {

TEST(WindowOrder, FrontToBackWithTheFrontMostsPreviousBeingTheBackMost)
{
    windowtest::startToolkit();
    ASSERT_TRUE(qor::xdisplay::available()) << "gui tests run on an X display (xvfb-run -a)";
    std::unique_ptr<juce::Component> w[3];
    for (int i = 0; i < 3; ++i) {
        w[i] = std::make_unique<juce::Component>();
        w[i]->setBounds(100 + 40 * i, 100 + 40 * i, 200, 150);
        w[i]->addToDesktop(juce::ComponentPeer::windowHasTitleBar);
        w[i]->setVisible(true);
        w[i]->toFront(false);   // w[2] ends in front
    }
    // a window manager restacks them in its own time: the order is read
    // once the front and back ones stand there (bounded)
    displaytest::pumpUntil([&] { return cocoa_utils_topwindow() == w[2].get() && cocoa_utils_bottomwindow() == w[0].get(); },
                           std::chrono::milliseconds(10000));
    juce::Component child;
    w[1]->addAndMakeVisible(child);   // a view inside a window stands for its window
    EXPECT_EQ(cocoa_utils_topwindow(), w[2].get());
    EXPECT_EQ(cocoa_utils_bottomwindow(), w[0].get());
    EXPECT_EQ(cocoa_utils_nextwindow(w[2].get()), w[1].get());
    EXPECT_EQ(cocoa_utils_nextwindow(&child), w[0].get());
    EXPECT_EQ(cocoa_utils_nextwindow(w[0].get()), nullptr) << "the back-most has no next window";
    EXPECT_EQ(cocoa_utils_prevwindow(w[0].get()), w[1].get());
    EXPECT_EQ(cocoa_utils_prevwindow(w[2].get()), w[0].get()) << "the front-most's previous is the back-most";
    juce::Component loose;
    EXPECT_EQ(cocoa_utils_nextwindow(&loose), nullptr) << "not a window of the list";
    EXPECT_EQ(cocoa_utils_prevwindow(&loose), nullptr);
    w[1]->removeChildComponent(&child);
}

}  // namespace
