// The disable screen: covers the whole view, follows its size, takes the clicks.
#include <gtest/gtest.h>

#include "adornment_test_support.h"
#include "jpatcherlib/view/PatcherComponentDisableScreen.h"

namespace {

struct Clickable : juce::Component {
    int clicks = 0;
    void mouseDown(const juce::MouseEvent&) override { ++clicks; }
};

TEST(DisableScreen, CoversTheViewAndTakesItsClicks)
{
    juce::MessageManager::getInstance();
    juce::Component view;
    view.setBounds(0, 0, 300, 200);
    view.setVisible(true);
    Clickable box;
    box.setBounds(10, 10, 50, 20);
    view.addAndMakeVisible(box);
    {
        PatcherComponentDisableScreen screen(view);
        view.addAndMakeVisible(screen);
        EXPECT_EQ(screen.getBounds(), view.getLocalBounds());
        EXPECT_EQ(view.getComponentAt(20, 20), &screen);   // a click on the box reaches the screen
        view.setSize(500, 400);
        EXPECT_EQ(screen.getBounds(), juce::Rectangle<int>(0, 0, 500, 400));
        view.setTopLeftPosition(30, 30);                      // a move changes nothing
        EXPECT_EQ(screen.getPosition(), juce::Point<int>(0, 0));
        juce::Image img = snapshot(screen);
        const juce::Colour c = img.getPixelAt(5, 5);
        EXPECT_NEAR(c.getAlpha(), 178, 2);
    }
    EXPECT_EQ(view.getComponentAt(20, 20), &box);
}

}  // namespace
