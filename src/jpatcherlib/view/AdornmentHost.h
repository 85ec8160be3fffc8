// jpatcherlib/view/AdornmentHost.h: what the view adornments (tinges, target
// marks, drop badges) need of the surface that hosts them. Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class TingeComponent;

class AdornmentHost
{
public:
    virtual ~AdornmentHost() = default;
    virtual double getZoomFactor() const = 0;
    // World pixel of canvas point (0, 0); adornments live in world pixels.
    virtual juce::Point<int> getCanvasOriginInWorld() const = 0;
    // The layer above the boxes that holds tinges and targets.
    virtual juce::Component& getAdornmentLayer() = 0;

    // The current non-sticky tinge; a tinge clears it when it goes.
    TingeComponent* currentTinge = nullptr;

    // World pixels of a canvas rectangle.
    juce::Rectangle<int> canvasToWorld (juce::Rectangle<double> r) const
    {
        const double z = getZoomFactor();
        const auto o = getCanvasOriginInWorld();
        return juce::Rectangle<double> (r.getX() * z + o.x, r.getY() * z + o.y, r.getWidth() * z, r.getHeight() * z)
            .getSmallestIntegerContainer();
    }
};
