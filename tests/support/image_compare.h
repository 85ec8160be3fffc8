// Pixel comparison for drawing and view tests.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace qortest {

// How many pixels differ between two images of the same bounds; -1 when their
// bounds differ.
inline long differingPixels(const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return -1;
    long n = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            n += a.getPixelAt(x, y) != b.getPixelAt(x, y);
    return n;
}

}  // namespace qortest
