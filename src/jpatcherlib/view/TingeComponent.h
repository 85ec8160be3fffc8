// jpatcherlib/view/TingeComponent.h: a green tinge over a region of a patcher
// view (found boxes, inspected objects), shown for a second and faded out, or
// kept until asked to fade when sticky. Main thread only.
#pragma once

#include "jpatcherlib/view/AdornmentHost.h"

class TingeComponent final : public juce::Component,
                             private juce::Timer
{
public:
    // rect: canvas coordinates; the tinge covers it grown by 4 on every side.
    TingeComponent (juce::Rectangle<double> rect, AdornmentHost& owner);
    ~TingeComponent() override;

    void show (bool sticky);
    // Starts the fade at once (100 ms steps); the tinge deletes itself at the end.
    void fade();
    juce::Rectangle<double> getBoundsCanvasRelative() const { return canvasRect; }
    void updateComponentBounds();
    double getAlpha() const noexcept { return alpha; }
    bool isFading() const noexcept { return fading; }

    void paint (juce::Graphics&) override;
    // One step of the fade (the timer's tick).
    void timerCallback() override;

private:
    juce::Rectangle<double> canvasRect;
    double alpha = 0.5;
    bool fading = false;
    AdornmentHost& owner;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TingeComponent)
};
