// jpatcherlib/view/ZoomableComponent.cpp: see the header. Main thread only.
#include "jpatcherlib/view/ZoomableComponent.h"

#include "jpatcherlib/view/ZoomController.h"

// Places a component by converting its canvas rectangle to pixels of its parent, and hands the
// controller's transform to the paint overloads that subclasses fill in. Without a controller it
// paints with the identity transform and leaves its bounds alone.
ZoomableComponent::ZoomableComponent (ZoomController* zc) : zoomController (zc)
{
}

ZoomableComponent::~ZoomableComponent()
{
    // Children are deleted here, so they must come from new and have no other owner.
    deleteAllChildren();
}

void ZoomableComponent::paint (juce::Graphics& g)
{
    paint (g, zoomController != nullptr ? zoomController->getTransform() : juce::AffineTransform());
}

void ZoomableComponent::paintOverChildren (juce::Graphics& g)
{
    paintOverChildren (g, zoomController != nullptr ? zoomController->getTransform() : juce::AffineTransform());
}

void ZoomableComponent::updateComponentBounds()
{
    if (zoomController == nullptr)
        return;
    double x = 0, y = 0, w = 0, h = 0;
    getBoundsCanvasRelative (x, y, w, h);
    auto* parent = getParentComponent();
    int left = 0, top = 0, right = 0, bottom = 0;
    zoomController->canvasToComponentPosition (parent, x, y, left, top);
    // Both corners are rounded, not the size: in the world at zoom 1, x = 10.4 and w = 10.4 give
    // edges 10 and 21 past the origin, 11 pixels wide.
    zoomController->canvasToComponentPosition (parent, x + w, y + h, right, bottom);
    const juce::Rectangle<int> r (left, top, juce::jmax (0, right - left), juce::jmax (0, bottom - top));
    if (isVisible() && zoomController->getAnimationTime() > 0)
        zoomController->getAnimator().animateComponent (this, r, 1.0f, zoomController->getAnimationTime(), false, 1.0, 1.0);
    else
        setBounds (r);
}
