// What the in-process display tests share: running the message loop until a
// condition holds, within a bound, and counting ink in a screenshot.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>

namespace displaytest {

// Runs the message loop until the condition holds; false after the limit.
template <typename F>
bool pumpUntil(F condition, std::chrono::milliseconds limit = std::chrono::milliseconds(30000))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    }
    return true;
}

// Pixels of the area darker than the brightness given.
inline int darkPixels(const juce::Image& img, juce::Rectangle<int> area, float below = 0.5f)
{
    int dark = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            dark += img.getPixelAt(x, y).getBrightness() < below ? 1 : 0;
    return dark;
}

}  // namespace displaytest
