// The size constrainer that limits one child of a window: each edge a user
// drags moves or resizes the window by the correction the child's limits
// ask for; the bottom edge clamps the window itself.
#include <gtest/gtest.h>

#include "jpatcherlib/windows/ChildComponentBoundsConstrainer.h"

namespace {

using R = juce::Rectangle<int>;

struct EdgeCase {
    const char* name;
    R proposed;
    bool top, left, bottom, right;
    R expected;
};

TEST(ChildConstrainer, ClampsTheChildAndMovesTheWindowByTheCorrection)
{
    juce::Component parent, child;
    parent.setBounds(0, 0, 400, 300);
    parent.addAndMakeVisible(child);
    child.setBounds(0, 20, 400, 280);   // the child sits below a 20-pixel strip
    ChildComponentBoundsConstrainer c;
    c.setChild(&child);
    c.setSizeLimits(100, 80, 500, 350);
    const R previous(10, 10, 400, 300);
    const EdgeCase cases[] = {
        {"right edge within the limits", {10, 10, 450, 300}, false, false, false, true, {10, 10, 450, 300}},
        {"right edge past the maximum", {10, 10, 600, 300}, false, false, false, true, {10, 10, 500, 300}},
        {"right edge under the minimum", {10, 10, 50, 300}, false, false, false, true, {10, 10, 100, 300}},
        {"left edge past the minimum", {350, 10, 60, 300}, false, true, false, false, {310, 10, 60, 300}},
        {"top edge past the minimum of the child", {10, 250, 400, 60}, true, false, false, false, {10, 210, 400, 60}},
        {"bottom edge below the minimum stops the window", {10, 10, 400, 40}, false, false, true, false, {10, 10, 400, 80}},
        {"bottom edge above the maximum", {10, 10, 400, 900}, false, false, true, false, {10, 10, 400, 350}},
    };
    for (const EdgeCase& e : cases) {
        R b = e.proposed;
        c.checkBounds(b, previous, {}, e.top, e.left, e.bottom, e.right);
        EXPECT_EQ(b, e.expected) << e.name;
    }
}

TEST(ChildConstrainer, DoesNothingOnceTheChildIsGone)
{
    ChildComponentBoundsConstrainer c;
    c.setSizeLimits(50, 50, 32768, 32768);
    {
        juce::Component child;
        c.setChild(&child);
    }
    EXPECT_EQ(c.getChild(), nullptr);
    R b(0, 0, 10, 10);
    c.checkBounds(b, {0, 0, 400, 300}, {}, true, true, true, true);
    EXPECT_EQ(b, R(0, 0, 10, 10));
}

}  // namespace
