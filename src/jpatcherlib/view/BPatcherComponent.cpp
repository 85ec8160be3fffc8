// jpatcherlib/view/BPatcherComponent.cpp: the component a bpatcher box shows
// in one view of its parent patcher, holding an inner view of the held
// patcher. The component takes no clicks itself; its children (the inner
// view) do, and then only where the box's hit test lets them (click-through
// leaves empty places to the parent patcher). Main thread only.
#include "jpatcherlib/view/BPatcherComponent.h"

#include "core/object/debug_check.h"
#include "jpatcherlib/patcher/bpatcher.h"
#include "jpatcherlib/view/BoxComponent.h"
#include "jpatcherlib/view/PatcherComponent.h"
#include "jpatcherlib/view/PatcherViewport.h"
#include "jpatcherlib/view/jbpatcher_view.h"
#include "jpatcherlib/view/patcherview.h"
#include "qor/qor.h"

namespace
{
// Embeds an inner view of a patcher inside a bpatcher box and keeps its scrolling, zoom and edges
// in step with the box and the parent view. attachToPatcher builds the inner view and ends in
// zoomTo, which ends in updateOffset; resized ends there too, so the contents are placed by one
// routine. Each step first checks that the inner view exists, since the component may be empty.
// boxAttr reads the box's settings at the moment of use, so nothing is cached here.
long boxAttr (t_jbox* box, const char* name)
{
    return static_cast<long> (object_attr_getlong (box, gensym (name)));
}
} // namespace

BPatcherComponent::BPatcherComponent (t_jbox* b, t_object* parent)
    : box (b), parentView (parent)
{
    QOR_ASSERT_MAIN_THREAD();
    setInterceptsMouseClicks (false, true);
}

// Attaching null frees the inner view while this component is still whole; the view was given a
// pointer to it as its holder.
BPatcherComponent::~BPatcherComponent()
{
    QOR_ASSERT_MAIN_THREAD();
    attachToPatcher (nullptr);
}

void BPatcherComponent::attachToPatcher (t_object* patcher)
{
    QOR_ASSERT_MAIN_THREAD();
    if (innerView != nullptr)
    {
        // The member is cleared before the free, so a resized or zoomTo call arriving meanwhile
        // finds no inner view and returns.
        t_object* v = innerView;
        innerView = nullptr;
        object_free (v);
    }
    // This only detaches the children and deletes none of them.
    removeAllChildren();
    if (patcher == nullptr || ! jpatcher_is_patcher (patcher))
        return;
    t_atom av[4];
    atom_setobj (av, patcher);
    atom_setsym (av + 1, gensym ("bpatcher_holder"));
    atom_setobj (av + 2, this);
    atom_setobj (av + 3, parentView);
    innerView = static_cast<t_object*> (object_new_typed (gensym ("nobox"), gensym ("patcherview"), 4, av));
    if (innerView == nullptr)
        return;
    object_attr_setlong (innerView, gensym ("enablehscroll"), boxAttr (box, "enablehscroll"));
    object_attr_setlong (innerView, gensym ("enablevscroll"), boxAttr (box, "enablevscroll"));
    object_method (innerView, gensym ("vis"));
    // The zoom comes last because it also sets the offset, which needs the finished view. Without
    // a parent view the contents show at 1.0.
    zoomTo (parentView != nullptr ? patcherview_get_zoomfactor (parentView) : 1.0);
}

void BPatcherComponent::resized()
{
    PatcherComponent* inner = innerView != nullptr ? patcherview_get_component (innerView) : nullptr;
    if (inner == nullptr)
        return;
    auto* viewport = inner->getViewport();
    // The scroll position is read before setBounds, which may shift it, and put back afterwards.
    const auto position = viewport != nullptr ? viewport->getViewPosition() : juce::Point<int>();
    auto area = getLocalBounds();
    if (boxAttr (box, "modulemode"))
        area = area.withTrimmedTop (jbpatcher_module_band).withTrimmedBottom (jbpatcher_module_band)
                   .withTrimmedLeft (jbpatcher_module_side).withTrimmedRight (jbpatcher_module_side);
    inner->setBounds (area);
    if (viewport != nullptr)
        viewport->setViewPosition (position.x, position.y);
    updateOffset();
}

void BPatcherComponent::updateOffset()
{
    PatcherComponent* inner = innerView != nullptr ? patcherview_get_component (innerView) : nullptr;
    if (inner == nullptr)
        return;
    // The offset is negated to give the canvas point shown at the top left: an offset of (-40,
    // -20) in a 300 by 200 component gives the span 40, 20, 300, 200.
    double ox = 0, oy = 0;
    jbpatcher_getoffset (box, &ox, &oy);
    t_atom span[4];
    atom_setfloat (span, -ox);
    atom_setfloat (span + 1, -oy);
    atom_setfloat (span + 2, getWidth());
    atom_setfloat (span + 3, getHeight());
    object_attr_setvalueof (innerView, gensym ("minimumviewspan"), 4, span);
    // The bounds take in the new span first, because a viewport cannot scroll beyond its content.
    inner->doUpdateBounds();
    inner->scrollViewportTo (-ox, -oy, false);
}

void BPatcherComponent::zoomTo (double factor)
{
    if (innerView == nullptr)
        return;
    object_attr_setfloat (innerView, gensym ("zoomfactor"), factor);
    updateOffset();
}

bool BPatcherComponent::hitTest (int x, int y)
{
    if (! juce::Component::hitTest (x, y))
        return false;
    const auto mods = juce::ModifierKeys::currentModifiers;
    // Returning false also keeps the click from the inner view, so it falls through to the box.
    if (boxAttr (box, "lockeddragscroll") && mods.isCommandDown() && mods.isShiftDown())
        return false;   // the box drag-scrolls its contents
    if (auto* bc = findParentComponentOfClass<BoxComponent>())
    {
        // The box component expects its own coordinates, so the point is converted first.
        const auto p = bc->getLocalPoint (this, juce::Point<int> (x, y));
        return bc->hitTest (p.x, p.y);
    }
    return true;
}

void BPatcherComponent::paintOverChildren (juce::Graphics& g)
{
    if (boxAttr (box, "modulemode"))
        jbpatcher_module_draw (this, g);
    const auto r = getLocalBounds().toFloat();
    if (boxAttr (box, "border"))
    {
        g.setColour (juce::Colours::black);
        g.drawRect (r, 1.0f);
    }
    else if (parentView != nullptr && ! patcherview_get_locked (parentView))
    {
        g.setColour (juce::Colours::lightblue);
        g.drawRect (r, 1.0f);
    }
}
