// The tooltip window on a real display (run under xvfb-run): the component
// under a point that has a tip, a tip shown at once for a given component,
// tracking that hides a visible tip, and no timer left running once a tip is
// up or nothing was asked.
#include <gtest/gtest.h>

#include "display_support.h"
#include "jpatcherlib/view/TrackingTooltipWindow.h"
#include "juceext/XDisplay.h"
#include "window_owner_double.h"

using namespace windowtest;

namespace {

struct Tipped : juce::Component, juce::SettableTooltipClient {
};

// Mouse moves the desktop reported: a window manager mapping or moving windows
// under the pointer makes crossings that reach listeners as moves.
struct MoveCount : juce::MouseListener {
    MoveCount() { juce::Desktop::getInstance().addGlobalMouseListener(this); }
    ~MoveCount() override { juce::Desktop::getInstance().removeGlobalMouseListener(this); }
    void mouseMove(const juce::MouseEvent&) override { ++moves; }
    int moves = 0;
};

class TooltipOnDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        startToolkit();
        ASSERT_TRUE(qor::xdisplay::available()) << "gui tests run on an X display (xvfb-run -a)";
        top.setBounds(100, 100, 300, 200);
        tipped.setBounds(10, 10, 100, 50);
        tipped.setTooltip("volume");
        plain.setBounds(150, 10, 100, 50);
        top.addAndMakeVisible(tipped);
        top.addAndMakeVisible(plain);
        top.addToDesktop(0);
        top.setVisible(true);
        ASSERT_TRUE(displaytest::pumpUntil([&] { return top.isShowing(); }, std::chrono::milliseconds(10000)));
    }
    void TearDown() override { top.removeFromDesktop(); }
    juce::Component top;
    Tipped tipped;
    juce::Component plain;
};

TEST_F(TooltipOnDisplay, FindsTheComponentWithATipUnderAPoint)
{
    const auto origin = top.getScreenPosition();
    struct Case {
        const char* name;
        juce::Point<int> local;
        juce::Component* expected;
    };
    for (Case c : {Case{"on the tipped component", {20, 20}, &tipped}, Case{"on a component with no tip", {160, 20}, nullptr},
                   Case{"on the window itself", {120, 150}, nullptr}, Case{"outside every window", {-90, -90}, nullptr}})
        EXPECT_EQ(TrackingTooltipWindow::getTooltipComponent(origin + c.local), c.expected) << c.name;
    tipped.setTooltip({});
    EXPECT_EQ(TrackingTooltipWindow::getTooltipComponent(origin + juce::Point<int>(20, 20)), nullptr)
        << "an empty tip counts as none";
}

TEST_F(TooltipOnDisplay, TrackingShowsAtOnceAndHidesWhenAsked)
{
    TrackingTooltipWindow w(nullptr, 700);
    w.trackMouse(&plain);   // no tooltip client: nothing
    EXPECT_FALSE(w.isVisible());
    w.trackMouse(&tipped);
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.isOnDesktop());
    EXPECT_EQ(w.getTipText(), "volume");
    EXPECT_FALSE(w.isWaiting()) << "a tip shown leaves no timer running";

    EXPECT_TRUE(w.hideWhenMouseMoves());
    w.startTracking();   // hides the visible tip
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(w.isTracking());
    EXPECT_FALSE(w.hideWhenMouseIsClicked()) << "while tracking, a press keeps the tip";
    w.trackMouse(&tipped);
    EXPECT_TRUE(w.isVisible());
    w.setTracking(false);   // without hiding
    EXPECT_TRUE(w.isVisible());
    w.setTracking(true);
    MoveCount after;
    w.stopTracking();
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(w.isTracking());

    juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
    // a move after tracking ends rightly starts the wait for a rest
    if (after.moves == 0)
        EXPECT_FALSE(w.isWaiting()) << "with the mouse at rest nothing waits";
}

}  // namespace
