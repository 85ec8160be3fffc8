// jpatcherlib/view/StraightCordComponent.h: a plain component for one patch
// cord, drawn as a gentle curve from the outlet's bottom centre to the inlet's
// top centre in the cord's colour. The surface makes cord components in one
// place (PatcherComponent::createCordComponent); the full cord component with
// its routed paths replaces this one there. Main thread only.
#pragma once

#include "jpatcherlib/view/SelectableComponent.h"

class StraightCordComponent final : public SelectableComponent
{
public:
    StraightCordComponent (PatcherComponent* surface, t_object* cord);

    void paint (juce::Graphics&, const juce::AffineTransform&) override;
    void getBoundsCanvasRelative (double& x, double& y, double& w, double& h) override;
    t_object* getObject() override { return cord; }
    t_symbol* getType() override;
    bool hitTest (int, int) override { return false; }

private:
    juce::Path canvasPath (double originX, double originY) const;

    t_object* cord;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StraightCordComponent)
};
