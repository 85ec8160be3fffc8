// Where a window whose title strip left the displays moves to: onto the work
// area whose corner is nearest, and up by half its height besides when it
// went off the bottom.
#include <gtest/gtest.h>

#include "jpatcherlib/windows/QorTopLevelWindow.h"

namespace {

using R = juce::Rectangle<int>;

struct StripCase {
    const char* name;
    R strip;
    int height;
    juce::Point<int> offset;
};

TEST(OffDisplay, TitleStripMovesBackOntoTheNearestWorkArea)
{
    const juce::Array<R> areas{R(0, 0, 1024, 768), R(1024, 0, 800, 600)};
    const StripCase cases[] = {
        {"inside", {100, 100, 300, 20}, 200, {0, 0}},
        {"across both displays", {900, 100, 300, 20}, 200, {0, 0}},
        {"30 below the bottom", {100, 798, 300, 20}, 200, {0, -(50 + 100)}},
        {"left of the first display", {-50, 100, 300, 20}, 200, {50, 0}},
        {"above the second display", {1100, -10, 300, 20}, 200, {0, 10}},
        {"past the right of the second", {1700, 100, 300, 20}, 200, {-176, 0}},
    };
    for (const StripCase& c : cases)
        EXPECT_EQ(QorTopLevelWindow::offDisplayOffset(c.strip, c.height, areas), c.offset) << c.name;
}

TEST(OffDisplay, NoDisplaysNoMove)
{
    EXPECT_EQ(QorTopLevelWindow::offDisplayOffset(R(-500, -500, 10, 10), 100, {}), juce::Point<int>());
}

}  // namespace
