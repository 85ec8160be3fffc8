// A component shown through a path, with no display: clicks outside the
// path miss, clicks inside reach the content at the same local position,
// and the content is painted only inside the path, with a grey outline.
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "juceext/ClippedToPathComponent.h"

namespace {

// Drives a ClippedToPathComponent directly, with hand-made mouse events and snapshots in place of
// a window. Each test calls startToolkit first, since JUCE components need the running toolkit;
// the static inside makes the start happen once per process. Recorder is the content: it logs the
// position of each press and fills itself red, so a test can read both where a click arrived and
// which pixels the path let through.
void startToolkit()
{
    static const bool started = (juce::initialiseJuce_GUI(), true);
    (void)started;
}

struct Recorder : juce::Component {
    void mouseDown(const juce::MouseEvent& e) override { downs.push_back(e.getPosition()); }
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::red); }
    std::vector<juce::Point<int>> downs;
};

// Passing c as both event and originating component makes p a position local to c. The event and
// its press share one time and place, so this is a single click without a drag.
juce::MouseEvent eventAt(juce::Component& c, juce::Point<float> p, juce::ModifierKeys mods)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), p, mods,
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                            juce::MouseInputSource::defaultTiltY, &c, &c, now, p, now, 1, false);
}

TEST(ClippedToPath, HitsOnlyInsideThePath)
{
    startToolkit();
    ClippedToPathComponent c;
    c.setBounds(0, 0, 100, 100);
    juce::Path circle;
    circle.addEllipse(0, 0, 100, 100);
    c.setClippingPath(circle);
    EXPECT_TRUE(c.hitTest(50, 50));
    // Inside the bounds but outside the circle: (3, 3) is about 66 from the centre (50, 50), and
    // the radius is 50.
    EXPECT_FALSE(c.hitTest(3, 3));
    EXPECT_FALSE(c.hitTest(150, 50));
    EXPECT_NE(c.getHolderPeer(), nullptr);
    EXPECT_EQ(c.getHolderPeer()->getNativeHandle(), nullptr);
}

TEST(ClippedToPath, ClicksReachTheContentAtTheSamePlace)
{
    startToolkit();
    juce::Component parent;
    parent.setBounds(0, 0, 300, 300);
    ClippedToPathComponent c;
    parent.addAndMakeVisible(c);
    c.setBounds(40, 40, 100, 100);
    juce::Path square;
    square.addRectangle(0, 0, 100, 100);
    c.setClippingPath(square);
    Recorder content;
    c.setContentComponent(&content);
    // The content starts at the component's own origin, not at the 40, 40 it has in the parent.
    EXPECT_EQ(content.getBounds(), juce::Rectangle<int>(0, 0, 100, 100));
    EXPECT_TRUE(c.isComponentContentComponentOrHolderComponent(&content));
    EXPECT_FALSE(c.isComponentContentComponentOrHolderComponent(&parent));
    const auto down = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier);
    c.mouseDown(eventAt(c, {30.0f, 45.0f}, down));
    c.mouseUp(eventAt(c, {30.0f, 45.0f}, juce::ModifierKeys()));
    ASSERT_EQ(content.downs.size(), 1u);
    EXPECT_EQ(content.downs.front(), juce::Point<int>(30, 45));
    // content is declared after c and so destroyed before it; it is taken out while both still
    // exist.
    c.setContentComponent(nullptr);
    EXPECT_EQ(content.getParentComponent(), nullptr);   // detached, not deleted
}

TEST(ClippedToPath, PaintsTheContentInsideThePathAndAGreyOutline)
{
    startToolkit();
    ClippedToPathComponent c;
    c.setBounds(0, 0, 100, 100);
    juce::Path circle;
    circle.addEllipse(10, 10, 80, 80);
    c.setClippingPath(circle);

    juce::Image empty = c.createComponentSnapshot(c.getLocalBounds(), false);
    EXPECT_EQ(empty.getPixelAt(50, 50).getAlpha(), 0);   // no content: the clear image
    // The circle spans x 10 to 90, so its outline passes through the leftmost point (10, 50).
    EXPECT_EQ(empty.getPixelAt(10, 50), juce::Colours::grey);

    Recorder content;
    c.setContentComponent(&content);
    juce::Image img = c.createComponentSnapshot(c.getLocalBounds(), false);
    EXPECT_EQ(img.getPixelAt(50, 50), juce::Colours::red);
    EXPECT_EQ(img.getPixelAt(2, 2).getAlpha(), 0);   // outside the path
    c.setContentComponent(nullptr);
}

}  // namespace
