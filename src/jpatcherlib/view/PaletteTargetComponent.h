// jpatcherlib/view/PaletteTargetComponent.h: a pulsing red target mark at a
// canvas point of a patcher view. Main thread only.
#pragma once

#include "jpatcherlib/view/AdornmentHost.h"

class PaletteTargetComponent final : public juce::Component,
                                     private juce::Timer
{
public:
    PaletteTargetComponent (AdornmentHost& owner, int canvasX, int canvasY);
    ~PaletteTargetComponent() override;

    juce::Rectangle<double> getBoundsCanvasRelative() const { return { (double) x, (double) y, 20, 20 }; }
    void updateComponentBounds();
    double getAlpha() const noexcept { return alpha; }

    void paint (juce::Graphics&) override;
    // One pulse step (every 200 ms).
    void timerCallback() override;

private:
    AdornmentHost& owner;
    int x, y;
    double alpha = 0.2;
    double step = 0.1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PaletteTargetComponent)
};
