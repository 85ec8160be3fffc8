// jpatcherlib/view/PatcherComponent_culling.cpp: box components far outside
// the visible area wait outside their layer, invisible. The toolkit walks every
// child of a layer several times per paint (to clip what opaque children hide,
// then to paint), so a layer holding 10,000 boxes costs a walk over all of them
// even when 200 show; holding only what lies near the visible area keeps the
// cost of a paint with what is visible. The boxes a layer holds stay in the
// patcher's box order (back to front): one coming back is put by binary search
// on each box's place in the list, read again in one pass after the list
// changed. A box that lies far away when it comes to the surface gets no
// component at all until it comes near or something asks for it (selection,
// focus, editing, a lookup through the view): making a component and laying
// out its text for every box of a large patcher was most of the cost of
// opening its window. Main thread only.
#include "jpatcherlib/view/PatcherComponent.h"

#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/patcher/jpatcher_find.h"
#include "jpatcherlib/view/BoxComponent.h"
#include "jpatcherlib/view/PatcherLayerComponent.h"
#include "qor/qor.h"

#include <vector>

namespace {

// A box the surface was given (only boxes are).
t_jbox* pendingBox (t_object* o)
{
    return reinterpret_cast<t_jbox*> (o);
}

}  // namespace

int PatcherComponent::takeNewBoxOrder()
{
    // while the view hands over the patcher's boxes in list order, each new one is last
    if (replaying && ! boxOrderStale)
        return nextBoxOrder++;
    boxOrderStale = true;
    return -1;
}

void PatcherComponent::noteBoxOrderChanged (BoxComponent* bc)
{
    const int order = takeNewBoxOrder();
    if (order >= 0)
        bc->listOrder = order;
}

void PatcherComponent::refreshBoxOrder()
{
    boxOrderStale = false;
    nextBoxOrder = 0;
    if (patcher == nullptr || patcher->p_boxes == nullptr)
        return;
    for (void* b : jpatcher_list_items (patcher->p_boxes))
        if (BoxComponent* bc = findBoxComponent (static_cast<t_object*> (b)))
            bc->listOrder = nextBoxOrder++;
        else if (auto waiting = pendingBoxes.find (static_cast<t_object*> (b)); waiting != pendingBoxes.end())
            waiting->second = nextBoxOrder++;
        else
            ++nextBoxOrder;
}

void PatcherComponent::placeInLayer (BoxComponent* bc, juce::Component* layer)
{
    if (bc == nullptr || layer == nullptr)
        return;
    if (boxOrderStale)
        refreshBoxOrder();
    if (bc->getParentComponent() == layer)
        layer->removeChildComponent (bc);
    // the first child that comes after the box in the list; a child that is no
    // box (a fading picture) makes the search walk instead of halving. A box
    // after the last child (the view handing over its boxes in list order)
    // goes at the end at once.
    const auto& children = layer->getChildren();
    if (children.isEmpty())
    {
        layer->addChildComponent (bc);
        bc->notify_textmargins();   // the text field lays itself out only inside a layer
        return;
    }
    if (auto* last = dynamic_cast<BoxComponent*> (children.getLast()); last != nullptr && last->listOrder <= bc->listOrder)
    {
        layer->addChildComponent (bc);
        bc->notify_textmargins();
        return;
    }
    int lo = 0, hi = children.size();
    bool onlyBoxes = true;
    for (auto* c : children)
        if (dynamic_cast<BoxComponent*> (c) == nullptr)
        {
            onlyBoxes = false;
            break;
        }
    if (onlyBoxes)
    {
        while (lo < hi)
        {
            const int mid = (lo + hi) / 2;
            if (static_cast<BoxComponent*> (children.getUnchecked (mid))->listOrder > bc->listOrder)
                hi = mid;
            else
                lo = mid + 1;
        }
    }
    else
    {
        lo = children.size();
        for (int i = 0; i < children.size(); ++i)
            if (auto* other = dynamic_cast<BoxComponent*> (children.getUnchecked (i)); other != nullptr && other->listOrder > bc->listOrder)
            {
                lo = i;
                break;
            }
    }
    layer->addChildComponent (bc, lo);
    bc->notify_textmargins();
}

void PatcherComponent::applyCulling (BoxComponent* bc, const juce::Rectangle<int>& area)
{
    t_jbox* b = bc->getJbox();
    // a box not laid out yet (no bounds) is not culled: it lies nowhere so far
    const bool culled = cullingEnabled && ! bc->getBounds().isEmpty() && ! area.intersects (bc->getBounds());
    bc->setCulled (culled);
    juce::Component* layer = getLayer (b->b_background ? 0 : 1);
    if (culled)
    {
        if (bc->getParentComponent() == layer && ! bc->hasKeyboardFocus (true))
            layer->removeChildComponent (bc);
    }
    else if (bc->getParentComponent() != layer)
        placeInLayer (bc, layer);
}

void PatcherComponent::relayoutWaitingBoxes()
{
    for (auto* bc : boxComponents)
        if (bc->getParentComponent() == nullptr)
            bc->updateComponentBounds();
}

juce::Rectangle<int> PatcherComponent::boxWorldBounds (t_jbox* b) const
{
    // as the component lays itself out, to the bit: its rectangle with the
    // margin on each side, the far corner its origin plus its size
    const t_rect& r = getPresentation() && b->b_presentation ? b->b_presentation_rect : b->b_patching_rect;
    const double m = BoxComponent::getMargin();
    const double x = r.x - m, y = r.y - m, w = r.width + 2 * m, h = r.height + 2 * m;
    int left = 0, top = 0, right = 0, bottom = 0;
    zoomController.canvasToWorld (x, y, left, top);
    zoomController.canvasToWorld (x + w, y + h, right, bottom);
    return { left, top, juce::jmax (0, right - left), juce::jmax (0, bottom - top) };
}

juce::Rectangle<int> PatcherComponent::makeArea() const
{
    // what shows: a component made is painted at once, while the margin the
    // made ones keep around the visible area would only make more of them.
    // A view without a size yet takes the margin's area.
    const auto shown = viewport->getViewArea();
    return shown.isEmpty() ? cullArea() : shown.translated (-world->getX(), -world->getY());
}

bool PatcherComponent::wouldCull (t_jbox* b) const
{
    if (! cullingEnabled || world == nullptr || viewport == nullptr || b == nullptr)
        return false;
    const auto bounds = boxWorldBounds (b);
    return ! bounds.isEmpty() && ! makeArea().intersects (bounds);
}

bool PatcherComponent::makeIfNear (t_object* box)
{
    if (pendingBoxes.count (box) == 0 || wouldCull (pendingBox (box)))
        return false;
    makeBoxComponent (box, -1);
    return true;
}

void PatcherComponent::makeBoxComponentsNear (const juce::Rectangle<int>& area)
{
    if (pendingBoxes.empty())
        return;
    std::vector<t_object*> near;
    for (const auto& waiting : pendingBoxes)
    {
        const auto bounds = boxWorldBounds (pendingBox (waiting.first));
        if (! cullingEnabled || bounds.isEmpty() || area.intersects (bounds))
            near.push_back (waiting.first);
    }
    if (near.empty())
        return;
    // each takes the place counted for it with the made ones' (a box freed
    // since does not change how they compare); making one calls into its
    // object, which may change the list or free a box still waiting
    if (boxOrderStale)
        refreshBoxOrder();
    for (t_object* box : near)
        if (auto waiting = pendingBoxes.find (box); waiting != pendingBoxes.end())
            makeBoxComponent (box, waiting->second);
}

void PatcherComponent::makeAllBoxComponents()
{
    QOR_ASSERT_MAIN_THREAD();
    const bool was = cullingEnabled;
    cullingEnabled = false;
    makeBoxComponentsNear ({});
    cullingEnabled = was;
    updateCulling();
}
