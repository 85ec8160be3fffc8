// Target marks: a 20-unit square at the point, pulsing between 0.2 and 0.8.
#include <gtest/gtest.h>

#include "adornment_test_support.h"
#include "jpatcherlib/view/PaletteTargetComponent.h"

namespace {

TEST(Target, SquareAtThePointThatPulses)
{
    FakeAdornmentHost host;
    host.zoom = 2;
    PaletteTargetComponent t(host, 10, 20);
    t.updateComponentBounds();
    EXPECT_EQ(t.getBounds(), juce::Rectangle<int>(32788, 32808, 40, 40));
    std::vector<double> seen;
    for (int i = 0; i < 13; ++i) {
        t.timerCallback();
        seen.push_back(std::round(t.getAlpha() * 10) / 10);
    }
    EXPECT_EQ(seen, (std::vector<double> {0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.7, 0.6, 0.5, 0.4, 0.3, 0.2, 0.3}));
    juce::Image img = snapshot(t);
    // the outline keeps its pixel size at zoom 2: 4 pixels thick from (2, 2); the centre dot is red
    EXPECT_GT(img.getPixelAt(3, 20).getAlpha(), 0);
    EXPECT_EQ(img.getPixelAt(10, 10).getAlpha(), 0);
    EXPECT_GT(img.getPixelAt(20, 20).getRed(), 0);
}

}  // namespace
