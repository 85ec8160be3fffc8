// jpatcherlib/frame/FrameAnimation.h: one window-bounds animation of a patcher
// frame: linear from the component's bounds to a target over a duration. Time
// goes forward by advance(); in the application a timer calls it with the
// real elapsed time, tests call it with explicit steps (manualTime), so no
// test waits on the clock. Starting again replaces the running animation.
// Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class FrameAnimation final : private juce::Timer
{
public:
    FrameAnimation() = default;
    ~FrameAnimation() override { stopTimer(); }

    // Animates c (parent or screen coordinates, as c's bounds) to target.
    void animate (juce::Component* c, juce::Rectangle<int> target, int milliseconds);
    // Moves time forward; at the end the component takes the target and
    // onFinished runs (after isAnimating() became false).
    void advance (int milliseconds);
    // Stops where it is, without onFinished.
    void stop();
    bool isAnimating() const noexcept { return animating; }
    juce::Rectangle<int> getDestination() const noexcept { return target; }

    std::function<void()> onFinished;

    // When set, no timer runs: only advance() moves animations (tests).
    static bool manualTime;
    static constexpr int frameDuration = 200;

private:
    void timerCallback() override;

    juce::Component::SafePointer<juce::Component> component;
    juce::Rectangle<int> start, target;
    int duration = 0, elapsed = 0;
    bool animating = false;
    juce::uint32 lastTick = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FrameAnimation)
};
