// jpatcherlib/view/PatcherViewport.h: the scrolling viewport of a patcher
// surface, with animated scrolling (33 ms steps towards a target that later
// requests may move) and clamping of the visible area to the content.
// Main thread only; its timer runs only while an animation runs.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class PatcherComponent;

class PatcherViewport final : public juce::Viewport,
                              private juce::Timer
{
public:
    explicit PatcherViewport (PatcherComponent* owner);
    ~PatcherViewport() override;

    static constexpr int kTimerPeriod = 33;

    // Stops a running animation; 0 ms scrolls at once, else animates.
    void setViewPosition (int x, int y, int milliseconds);
    // While an animation runs only its target moves; otherwise scrolls at once.
    void setViewPosition (int x, int y);
    int getViewPositionX() const noexcept;
    int getViewPositionY() const noexcept;
    bool isAnimating() const noexcept { return animationEnd != 0; }

    void constrainVisibleArea();
    void setConstrainViewPosition (bool b) noexcept { constrain = b; }

    void visibleAreaChanged (const juce::Rectangle<int>&) override;
    // One animation step (what the timer runs every 33 ms).
    void animationStep();

private:
    void timerCallback() override { animationStep(); }

    PatcherComponent* owner;
    int animationEnd = 0;
    int targetX = 0, targetY = 0;
    bool constrain = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatcherViewport)
};
