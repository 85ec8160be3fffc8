// jpatcherlib/view/PatcherComponent_dragover.cpp: drag-over badges. While
// boxes are moved or sized, every box that overlaps a dragged box is asked
// "testdragoverfeedback" with it (and a dragged box that understands the
// message is asked about each box it overlaps); a nonzero answer puts a badge
// in the corner of the box that would take the drop. The badges live on the
// patching overlay, named "<box address>_dofbadge", and go when the drag ends.
// The surface owns them. Main thread only.
#include "jpatcherlib/view/PatcherComponent.h"

#include <algorithm>

#include "core/object/plugin_call.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/view/BoxComponent.h"
#include "jpatcherlib/view/DragoverFeedbackBadgeComponent.h"
#include "qor/qor.h"

namespace
{
t_symbol* testSym()
{
    static t_symbol* s = gensym ("testdragoverfeedback");
    return s;
}

// The box itself answers, else the object it holds.
t_object* answerer (t_object* box)
{
    if (box == nullptr)
        return nullptr;
    if (zgetfn (box, testSym()))
        return box;
    t_object* held = jbox_isbox (box) ? jbox_getobject (reinterpret_cast<t_jbox*> (box)) : nullptr;
    return held != nullptr && held != box && zgetfn (held, testSym()) ? held : nullptr;
}

QOR_CALLS_PLUGIN bool accepts (t_object* box, t_object* other)
{
    t_object* o = answerer (box);
    return o != nullptr && object_method (o, testSym(), other) != nullptr;
}

bool overlap (const t_rect& a, const t_rect& b)
{
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// The boxes of the patcher whose rectangle overlaps the box's.
std::vector<t_object*> overlapping (t_jpatcher* p, t_object* box, t_symbol* rectname)
{
    std::vector<t_object*> out;
    t_rect r {};
    if (p == nullptr || jbox_get_rect_for_sym (box, rectname, &r) != QOR_ERR_NONE)
        return out;
    for (long i = 0; i < linklist_getsize (p->p_boxes); ++i)
    {
        auto* x = static_cast<t_object*> (linklist_getindex (p->p_boxes, i));
        t_rect xr {};
        if (x != nullptr && jbox_get_rect_for_sym (x, rectname, &xr) == QOR_ERR_NONE && overlap (r, xr))
            out.push_back (x);
    }
    return out;
}

juce::String badgeId (t_object* box)
{
    return juce::String::formatted ("%lx_dofbadge", (unsigned long) (juce::pointer_sized_uint) box);
}
} // namespace

juce::Component* PatcherComponent::findDragoverBadge (t_object* box) const
{
    const juce::String id = badgeId (box);
    for (auto* b : dragoverBadges)
        if (b->getComponentID() == id)
            return b;
    return nullptr;
}

void PatcherComponent::deleteDragoverBadge (juce::Component* badge)
{
    if (badge != nullptr)
        dragoverBadges.removeObject (badge);
}

void PatcherComponent::addDragoverFeedbackBadge (BoxComponent* on, t_object* object)
{
    juce::Component* overlay = getPatchingOverlay();
    if (on == nullptr || overlay == nullptr)
        return;
    juce::Component::SafePointer<BoxComponent> safe (on);
    auto rect = [safe]
    {
        double x = 0, y = 0, w = 0, h = 0;
        if (safe != nullptr)
            safe->getBoundsCanvasRelative (x, y, w, h);
        return juce::Rectangle<double> (x, y, w, h);
    };
    auto* badge = new DragoverFeedbackBadgeComponent (*this, rect, on->getObject(), object, 16.0f);
    dragoverBadges.add (badge);
    overlay->addAndMakeVisible (badge);
    badge->updateComponentBounds();
    badge->repaint();
}

void PatcherComponent::updateDragoverFeedback (bool clear)
{
    if (! clear && ! moving && ! sizing)
        return;
    t_symbol* rectname = gensym (getPresentation() ? "presentation_rect" : "patching_rect");
    std::vector<t_object*> dragged;   // dragged boxes that themselves answer the test
    for (auto* m : movingSet)
    {
        t_object* b = m->getObject();
        juce::Component* badge = findDragoverBadge (b);
        bool accepted = false;
        for (t_object* x : clear ? std::vector<t_object*>() : overlapping (patcher, b, rectname))
        {
            if (answerer (x) == nullptr)
                continue;
            if (x == b)
            {
                if (dragged.size() < 256)
                    dragged.push_back (b);
                continue;
            }
            if (! accepts (x, b))
                continue;
            if (badge == nullptr)
            {
                addDragoverFeedbackBadge (m, x);
                badge = findDragoverBadge (b);
            }
            else if (auto* d = dynamic_cast<DragoverFeedbackBadgeComponent*> (badge))
                d->updateComponentBounds();
            accepted = true;
        }
        if (badge != nullptr && (clear || ! accepted))
            deleteDragoverBadge (badge);
    }
    std::vector<t_object*> hits;
    for (t_object* b : dragged)
        for (t_object* x : overlapping (patcher, b, rectname))
        {
            if (x == b || ! accepts (b, x))
                continue;
            if (auto* d = dynamic_cast<DragoverFeedbackBadgeComponent*> (findDragoverBadge (x)))
                d->updateComponentBounds();
            else
                addDragoverFeedbackBadge (boxComponentFromBox (x), b);
            hits.push_back (x);
        }
    for (t_object* old : dragoverHits)
        if (std::find (hits.begin(), hits.end(), old) == hits.end())
            deleteDragoverBadge (findDragoverBadge (old));
    dragoverHits = hits;
}
