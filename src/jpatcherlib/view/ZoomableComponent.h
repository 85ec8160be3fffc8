// jpatcherlib/view/ZoomableComponent.h: base of every component of a patcher
// view that is placed by a rectangle in canvas coordinates. It never sets its
// toolkit bounds itself: updateComponentBounds converts its canvas rectangle
// through the view's zoom controller. Paints through a transform from canvas
// units (relative to its top-left) to its pixels. Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class ZoomController;

class ZoomableComponent : public juce::Component
{
public:
    explicit ZoomableComponent (ZoomController* zoomController);
    ~ZoomableComponent() override;

    virtual void paint (juce::Graphics&, const juce::AffineTransform&) {}
    virtual void paintOverChildren (juce::Graphics&, const juce::AffineTransform&) {}
    virtual void getBoundsCanvasRelative (double& x, double& y, double& w, double& h) = 0;

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;

    // Takes the toolkit bounds from the canvas rectangle (animated while the
    // controller has an animation time and the component is visible).
    // Virtual: a component whose rectangle the zoom cannot give exactly (a
    // cord's path bounds) lays itself out.
    virtual void updateComponentBounds();

    ZoomController* getZoomController() const noexcept { return zoomController; }

protected:
    ZoomController* zoomController;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZoomableComponent)
};
