// jpatcherlib/view/PatcherComponent_cords.cpp: the surface as the host of its
// cord components (coordinates, the overlay for badges) and its cord search.
// Every cord component is a PatchlineComponent, made in createCordComponent.
// Main thread only.
#include "jpatcherlib/view/PatcherComponent.h"

#include <cmath>

#include "core/object/debug_check.h"
#include "core/object/prelude.h"
#include "jpatcherlib/view/PatcherLayerComponent.h"

namespace {
enum { kPatchercomponentCordsAdornmentLayer = 3, kPatchercomponentCordsPatchingOverlay = 4 };
}

juce::Point<int> PatcherComponent::getCanvasOriginInWorld() const
{
    return { ZoomController::kOrigin, ZoomController::kOrigin };
}

juce::Point<double> PatcherComponent::worldToCanvas (juce::Point<int> w) const
{
    double x = 0, y = 0;
    zoomController.worldToCanvas (w.x, w.y, x, y);
    return { x, y };
}

juce::Component* PatcherComponent::getPatchingOverlay()
{
    return layers[kPatchercomponentCordsPatchingOverlay];
}

juce::Component& PatcherComponent::getAdornmentLayer()
{
    return *layers[kPatchercomponentCordsAdornmentLayer];
}

SelectableComponent* PatcherComponent::createCordComponent (t_object* cord)
{
    return new PatchlineComponent (*this, cord);
}

PatchlineComponent* PatcherComponent::findCordAt (juce::Point<int> w, int* segment)
{
    QOR_ASSERT_MAIN_THREAD();
    // the square a hit may lie in, so most cords are passed over on their bounds
    const int reach = juce::jmax (1, (int) std::ceil (getZoomFactor() * 3.0)) + 1;
    for (int i = cordComponents.size(); --i >= 0;)   // the last made lies on top
    {
        auto* cc = static_cast<PatchlineComponent*> (cordComponents.getUnchecked (i));
        if (! cc->isVisible() || ! cc->getBounds().expanded (reach).contains (w))
            continue;
        if (cc->hitTest (w.x - cc->getX(), w.y - cc->getY(), segment))
            return cc;
    }
    return nullptr;
}

juce::Array<PatchlineComponent*> PatcherComponent::findCordsIn (juce::Rectangle<int> w)
{
    juce::Array<PatchlineComponent*> found;
    for (auto* c : cordComponents)
    {
        auto* cc = static_cast<PatchlineComponent*> (c);
        if (cc->isVisible() && cc->intersects (w, nullptr))
            found.add (cc);
    }
    return found;
}

void PatcherComponent::patchernotify_redraw()
{
    for (auto* cc : cordComponents)
        if (cc->isVisible())
            cc->updateComponentBounds();
    repaintAll();
}
