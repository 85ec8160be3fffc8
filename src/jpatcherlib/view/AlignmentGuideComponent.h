// jpatcherlib/view/AlignmentGuideComponent.h: a thin blue line on the
// surface's adornment layer that shows where a moved or sized box snapped.
// Main thread only.
#pragma once

#include "jpatcherlib/view/ZoomableComponent.h"

class PatcherComponent;

class AlignmentGuideComponent final : public ZoomableComponent
{
public:
    // Adds itself to the front of the owner's adornment layer and lays itself out.
    AlignmentGuideComponent (PatcherComponent* owner, juce::Point<double> a, juce::Point<double> b);

    // The line's canvas rectangle: a side at or below 0 becomes 1.
    void getBoundsCanvasRelative (double& x, double& y, double& w, double& h) override;
    void paint (juce::Graphics&) override;

    juce::Point<double> getStart() const noexcept { return p1; }
    juce::Point<double> getEnd() const noexcept { return p2; }

private:
    juce::Point<double> p1, p2;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AlignmentGuideComponent)
};
