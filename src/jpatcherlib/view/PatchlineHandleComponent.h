// jpatcherlib/view/PatchlineHandleComponent.h: the two diamond handles of a
// selected patch cord, green a little way after its start and red a little
// way before its end, on the surface's adornment layer. On a cord shorter
// than both handles they stand on vertical stubs at its ends. Presses and
// drags go to the surface as on any locked view. Also the surface's cord
// listener, which in locked views only lets go of handles of freed cords.
// Main thread only.
#pragma once

#include "jpatcherlib/view/PatcherComponentListener.h"
#include "jpatcherlib/view/ZoomableComponent.h"

class PatchlineComponent;
class PatcherComponent;
struct _jbox;

class PatchlineHandleComponent final : public ZoomableComponent,
                                       public juce::ComponentListener
{
public:
    PatchlineHandleComponent (PatcherComponent* surface, PatchlineComponent* cord, int index);
    ~PatchlineHandleComponent() override;

    // Listens to another cord component (null: none; the handle then has no bounds).
    void moveHandleToPatchline (PatchlineComponent* cord);
    PatchlineComponent* getPatchline() const noexcept { return cord; }
    // The cord's source box (index 0) or destination box, and its outlet or inlet number.
    struct _jbox* getBox() const;
    long getIndex() const;
    int getHandleIndex() const noexcept { return index; }

    void getBoundsCanvasRelative (double& x, double& y, double& w, double& h) override;
    using ZoomableComponent::paint;
    void paint (juce::Graphics&, const juce::AffineTransform&) override;
    bool hitTest (int x, int y) override;
    void componentMovedOrResized (juce::Component&, bool, bool) override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void updateMouseCursor (const juce::ModifierKeys&);

    juce::Point<float> getHotPoint() const noexcept { return hot; }
    juce::Point<float> getTipA() const noexcept { return tipA; }
    juce::Point<float> getTipB() const noexcept { return tipB; }
    // The diamond in canvas coordinates (rebuilt when missing); null without a cord.
    const juce::Path* getShape();

private:
    PatcherComponent* surface;   // not owned
    PatchlineComponent* cord;    // not owned
    int index;
    juce::Point<float> hot, tipA, tipB;
    std::unique_ptr<juce::Path> shape;
    juce::Colour strokeColour, fillColour;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatchlineHandleComponent)
};

class PatchlinePatcherComponentListener final : public PatcherComponentListener,
                                                private juce::Timer
{
public:
    explicit PatchlinePatcherComponentListener (PatcherComponent* surface);
    ~PatchlinePatcherComponentListener() override;
    void freeingLine (PatcherComponent*, juce::Component* cord) override;
    void mouseDownOverLine (PatcherComponent*) override;
    void freeingPatcherComponent (PatcherComponent*) override;
    void timerCallback() override {}

private:
    PatcherComponent* surface;   // not owned
    juce::Component::SafePointer<juce::Component> hovered, menuButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatchlinePatcherComponentListener)
};
