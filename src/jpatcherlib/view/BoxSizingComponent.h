// jpatcherlib/view/BoxSizingComponent.h: one of the eight square handles on
// the frame of a selected box while the view shows presentation. An enabled
// handle sizes the selected boxes from its corner or edge; a disabled (grey)
// one counts as a press on the box body and moves them. The handle follows
// its box and the zoom; the surface does the moving and sizing. Lives on the
// surface's adornment layer. Main thread only.
#pragma once

#include "jpatcherlib/view/ZoomableComponent.h"

class BoxComponent;
struct _jbox;

class BoxSizingComponent final : public ZoomableComponent,
                                 public juce::ComponentListener
{
public:
    // 0 top-left, 1 top, 2 top-right, 3 right, 4 bottom-right, 5 bottom,
    // 6 bottom-left, 7 left (the surface's SizingMode).
    BoxSizingComponent (BoxComponent* box, int mode, bool enabled);
    ~BoxSizingComponent() override;

    // Whether a box's handle of this mode sizes (from the box's grow flags).
    static bool isEnabledFor (const struct _jbox* box, int mode);
    // The handle's square in canvas units for a box component and mode.
    static void getBoundsCanvasRelativeForBox (BoxComponent* box, int mode, double& x, double& y, double& w, double& h);

    void getBoundsCanvasRelative (double& x, double& y, double& w, double& h) override;
    using ZoomableComponent::paint;
    void paint (juce::Graphics&, const juce::AffineTransform&) override;
    void componentMovedOrResized (juce::Component&, bool, bool) override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    BoxComponent* getBoxComponent() const noexcept { return boxComponent; }
    int getMode() const noexcept { return mode; }
    bool isEnabledHandle() const noexcept { return enabled; }

private:
    BoxComponent* boxComponent;   // not owned
    int mode;
    bool enabled;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BoxSizingComponent)
};
