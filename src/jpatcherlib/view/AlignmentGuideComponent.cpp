// jpatcherlib/view/AlignmentGuideComponent.cpp: see the header. Main thread only.
#include "jpatcherlib/view/AlignmentGuideComponent.h"

#include <cmath>

#include "jpatcherlib/view/PatcherComponent.h"

// Draws the straight line between two canvas points, given in either order, as a translucent bar.
// It ignores the mouse, so clicks reach what lies beneath it.
AlignmentGuideComponent::AlignmentGuideComponent (PatcherComponent* owner, juce::Point<double> a, juce::Point<double> b)
    : ZoomableComponent (&owner->getZoomController()), p1 (a), p2 (b)
{
    setInterceptsMouseClicks (false, false);
    owner->getAdornmentLayer().addAndMakeVisible (this);
    updateComponentBounds();
}

void AlignmentGuideComponent::getBoundsCanvasRelative (double& x, double& y, double& w, double& h)
{
    x = juce::jmin (p1.x, p2.x);
    y = juce::jmin (p1.y, p2.y);
    w = std::abs (p1.x - p2.x);
    h = std::abs (p1.y - p2.y);
    // A level line from (10, 40) to (90, 40) has height 0 and would leave nothing to fill.
    if (w <= 0)
        w = 1;
    if (h <= 0)
        h = 1;
}

void AlignmentGuideComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0, 0, 205).withAlpha (0.6f));
}
