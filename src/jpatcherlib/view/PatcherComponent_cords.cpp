// jpatcherlib/view/PatcherComponent_cords.cpp: the surface as the host of its
// cord components (coordinates, the overlay for badges) and its cord search.
// Every cord component is a PatchlineComponent, made in createCordComponent.
// A cord whose path lies outside the visible area waits without a component
// (a large patcher's window opens with only the cords it shows) until its
// path comes near, a search looks where it lies, or something asks for it;
// made ones stay. Each cord keeps its place among the cords, the order the
// surface was told of them, made early or late. Main thread only.
#include "jpatcherlib/view/PatcherComponent.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "core/object/debug_check.h"
#include "core/object/prelude.h"
#include "jpatcherlib/drawing/jpatchline_draw.h"
#include "jpatcherlib/view/PatcherLayerComponent.h"

namespace {
enum { kPatchercomponentCordsAdornmentLayer = 3, kPatchercomponentCordsPatchingOverlay = 4 };

// Where a cord without a component may lie (canvas units): for a patch cord a
// rectangle that holds its path, read from its ends without building the
// path (building and keeping the path of every cord of a large patcher, most
// of them far outside the window, was a third of the cost of showing it);
// another cord's own bounds.
t_rect waitingCordBounds (t_object* cord)
{
    if (object_class (cord) != jpatchline_class())
        return PatchlineComponent::canvasBounds (cord);
    t_rect r {};
    jpatchline_getouterbounds (reinterpret_cast<t_jpatchline*> (cord), &r);
    return r;
}
}  // namespace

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

juce::Rectangle<int> PatcherComponent::cordWorldBounds (t_object* cord) const
{
    return PatchlineComponent::worldBounds (*const_cast<PatcherComponent*> (this), cord);
}

juce::Rectangle<int> PatcherComponent::cordWorldBounds (const t_rect& canvas) const
{
    return PatchlineComponent::worldBounds (*const_cast<PatcherComponent*> (this), canvas);
}

juce::Rectangle<int> PatcherComponent::pendingCordWorldBounds (t_object* cord, PendingCord& waiting) const
{
    if (! waiting.boundsKnown)
    {
        waiting.bounds = waitingCordBounds (cord);
        waiting.boundsKnown = true;
    }
    return cordWorldBounds (waiting.bounds);
}

bool PatcherComponent::wouldCullCord (t_object* cord, PendingCord* kept) const
{
    if (! cullingEnabled || world == nullptr || viewport == nullptr || cord == nullptr)
        return false;
    // a cord with no path yet lies nowhere so far: it is made
    const t_rect canvas = waitingCordBounds (cord);
    if (kept != nullptr)
    {
        kept->bounds = canvas;
        kept->boundsKnown = true;
    }
    const auto bounds = cordWorldBounds (canvas);
    return ! bounds.isEmpty() && ! makeArea().intersects (bounds);
}

bool PatcherComponent::makeCordIfNear (t_object* cord)
{
    // read anew: the cord tells of a change this way
    auto waiting = pendingCords.find (cord);
    if (waiting == pendingCords.end() || wouldCullCord (cord, &waiting->second))
        return false;
    makeCordComponent (cord, waiting->second.order);
    return true;
}

void PatcherComponent::makeCordsReaching (const juce::Rectangle<int>& area)
{
    // a waiting cord lies outside the visible area: an area inside it meets none
    if (pendingCords.empty() || (cullingEnabled && world != nullptr && viewport != nullptr && makeArea().contains (area)))
        return;
    makeCordComponentsNear (area);
}

void PatcherComponent::makeCordComponentsNear (const juce::Rectangle<int>& area)
{
    if (pendingCords.empty())
        return;
    std::vector<std::pair<int, t_object*>> near;
    for (auto& waiting : pendingCords)
    {
        const auto bounds = cullingEnabled ? pendingCordWorldBounds (waiting.first, waiting.second) : juce::Rectangle<int>();
        if (! cullingEnabled || bounds.isEmpty() || area.intersects (bounds))
            near.emplace_back (waiting.second.order, waiting.first);
    }
    // made in their order, each goes last among those made so far
    std::sort (near.begin(), near.end());
    for (const auto& [order, cord] : near)
        if (pendingCords.count (cord) != 0)   // making one calls into cords, which may free another
            makeCordComponent (cord, order);
}

void PatcherComponent::makeAllCordComponents()
{
    QOR_ASSERT_MAIN_THREAD();
    const bool was = cullingEnabled;
    cullingEnabled = false;
    makeCordComponentsNear ({});
    cullingEnabled = was;
}

PatchlineComponent* PatcherComponent::findCordAt (juce::Point<int> w, int* segment)
{
    QOR_ASSERT_MAIN_THREAD();
    // the square a hit may lie in, so most cords are passed over on their bounds
    const int reach = juce::jmax (1, (int) std::ceil (getZoomFactor() * 3.0)) + 1;
    makeCordsReaching (juce::Rectangle<int> (w.x, w.y, 1, 1).expanded (reach));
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
    makeCordsReaching (w);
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
    // the paths may all have changed (the curved setting, the cords' look)
    for (auto& waiting : pendingCords)
        waiting.second.boundsKnown = false;
    // a waiting cord whose path now reaches the visible area comes in
    if (world != nullptr && viewport != nullptr)
        makeCordComponentsNear (makeArea());
    repaintAll();
}
