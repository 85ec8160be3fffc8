// jpatcherlib/view/PatchlineBadgeComponent.h: the round badge at the middle of
// a cord's longest segment that marks a watchpoint (its number on an orange
// disc for watch, red for break, both for break and watch) or a disabled cord
// (an x on red). It sits on the surface's patching overlay, zooms with the
// patcher and lets every click through. Main thread only.
#pragma once

#include "jpatcherlib/view/ZoomableComponent.h"

class PatchlineComponent;

class PatchlineBadgeComponent final : public ZoomableComponent,
                                      public juce::ChangeListener
{
public:
    explicit PatchlineBadgeComponent (PatchlineComponent& cord);
    ~PatchlineBadgeComponent() override;

    static const juce::Colour monitorColour, breakColour, disabledColour;

    using ZoomableComponent::paint;
    void paint (juce::Graphics&, const juce::AffineTransform&) override;
    void getBoundsCanvasRelative (double& x, double& y, double& w, double& h) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    // Distance along the cord's path of the path point nearest the badge's centre.
    float getPositionAlongPath() const noexcept { return positionAlongPath; }
    float getSize() const noexcept { return size; }

    // What the badge shows, read from the cord (tests read it too).
    struct Look
    {
        bool draws = false;
        float alpha = 0;
        long flags = 0;
        bool disabled = false;
        juce::String label;
    };
    Look getLook() const;

private:
    float size = 16.0f;
    PatchlineComponent* cord;                // not owned
    juce::DropShadowEffect shadow;
    float positionAlongPath = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatchlineBadgeComponent)
};
