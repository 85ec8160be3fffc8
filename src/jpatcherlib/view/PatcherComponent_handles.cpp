// jpatcherlib/view/PatcherComponent_handles.cpp: the handles the selection
// brings up on the surface's adornment layer and the drags they start.
//
// A box that joins the selection while the view shows presentation gets its
// eight sizing handles; leaving the selection takes them away. A drag that
// begins on an enabled handle sizes the selected boxes, one that begins on a
// disabled handle (and is not taken by the box) moves them: both as one
// undoable drag of the surface, told to the listeners (begin, each step, end)
// so that the move and size assistance can snap each step. Selected cords get
// their two handles in an update that runs after the current message, so a
// burst of selection changes costs one update. Main thread only.
#include "jpatcherlib/view/PatcherComponent.h"

#include "core/object/debug_check.h"
#include "jpatcherlib/view/BoxComponent.h"
#include "jpatcherlib/view/BoxSizingComponent.h"
#include "jpatcherlib/view/PatcherLayerComponent.h"
#include "jpatcherlib/view/PatchlineComponent.h"
#include "jpatcherlib/view/PatchlineHandleComponent.h"
#include "qor/qor.h"

struct PatcherComponent::HandleState final : private juce::AsyncUpdater
{
    explicit HandleState (PatcherComponent& s) : surface (s) {}
    ~HandleState() override { cancelPendingUpdate(); }
    void schedule() { triggerAsyncUpdate(); }
    void handleAsyncUpdate() override { surface.updatePatchlineHandles(); }
    void cancel() { cancelPendingUpdate(); }

    PatcherComponent& surface;
    bool pressFromHandle = false;
    bool dragging = false;
    juce::Component::SafePointer<PatchlineHandleComponent> current;
};

PatcherComponent::HandleState& PatcherComponent::handles()
{
    if (handleState == nullptr)
        handleState = new HandleState (*this);
    return *handleState;
}

void PatcherComponent::releaseHandleState()
{
    delete handleState;
    handleState = nullptr;
}

// --- box sizing handles -----------------------------------------------------------------

void PatcherComponent::selectionAdornments (SelectableComponent* c, bool selected)
{
    if (auto* bc = dynamic_cast<BoxComponent*> (c))
    {
        auto& layer = getAdornmentLayer();
        for (int i = layer.getNumChildComponents(); --i >= 0;)
            if (auto* h = dynamic_cast<BoxSizingComponent*> (layer.getChildComponent (i)))
                if (h->getBoxComponent() == bc)
                    delete h;
        if (! selected || ! getPresentation())
            return;
        auto* box = reinterpret_cast<t_jbox*> (bc->getObject());
        for (int mode : { 3, 7, 1, 5, 0, 2, 4, 6 })   // corners above edges
        {
            auto* h = new BoxSizingComponent (bc, mode, BoxSizingComponent::isEnabledFor (box, mode));
            layer.addAndMakeVisible (h);
            h->updateComponentBounds();
        }
    }
    else if (dynamic_cast<PatchlineComponent*> (c) != nullptr)
        schedulePatchlineHandleUpdate();
}

void PatcherComponent::setPressFromSizingHandle (bool fromHandle)
{
    handles().pressFromHandle = fromHandle;
}

bool PatcherComponent::dragByHandle (const juce::MouseEvent& e)
{
    if (handleState == nullptr || ! handleState->pressFromHandle)
        return false;
    if (pressPart != HitSizingHandle && pressPart != HitBox)
        return true;   // the press went nowhere (the box ignores clicks): the drag does nothing
    const auto q = worldPosition (e);
    const double zoom = getZoomFactor();
    const double dx = (q.x - pressPosition.x) / zoom, dy = (q.y - pressPosition.y) / zoom;
    if (! handleState->dragging)
    {
        handleState->dragging = true;
        if (pressPart == HitSizingHandle)
        {
            beginSizeSelectedBoxes (true, static_cast<SizingMode> (juce::jlimit<juce::int64> (0, 7, pressIndex)));
            for (int i = listeners.size(); --i >= 0;)
                if (i < listeners.size())
                    listeners.getUnchecked (i)->sizeBoxBegin (this, true);
        }
        else
        {
            beginMoveSelectedBoxes (true);
            for (int i = listeners.size(); --i >= 0;)
                if (i < listeners.size())
                    listeners.getUnchecked (i)->moveBoxBegin (this, true);
        }
    }
    if (sizing)
    {
        sizeBoxes (dx, dy);
        notifyListeners (&PatcherComponentListener::sizedBox);
    }
    else if (moving)
    {
        moveBoxes (dx, dy);
        notifyListeners (&PatcherComponentListener::movedBox);
    }
    lastMousePosition = q;
    return true;
}

void PatcherComponent::endHandleDrag()
{
    if (handleState == nullptr)
        return;
    const bool dragged = handleState->dragging;
    handleState->dragging = false;
    handleState->pressFromHandle = false;
    if (! dragged)
        return;
    if (sizing)
    {
        endSizeBoxes();
        notifyListeners (&PatcherComponentListener::sizeBoxEnd);
    }
    else if (moving)
    {
        endMoveBoxes();
        notifyListeners (&PatcherComponentListener::moveBoxEnd);
    }
}

// --- cord handles -----------------------------------------------------------------------

void PatcherComponent::setPatchlineHandleComponent (PatchlineHandleComponent* h)
{
    auto& state = handles();
    auto* old = state.current.getComponent();
    state.current = h;
    if (h == nullptr && old != nullptr)
    {
        auto* cord = old->getPatchline();
        if (cord == nullptr || ! selectedLines.contains (cord))
            delete old;
        schedulePatchlineHandleUpdate();
    }
}

PatchlineHandleComponent* PatcherComponent::getPatchlineHandleComponent() const
{
    return handleState != nullptr ? handleState->current.getComponent() : nullptr;
}

SelectableComponent* PatcherComponent::getHandledPatchline() const
{
    auto* h = getPatchlineHandleComponent();
    return h != nullptr ? h->getPatchline() : nullptr;
}

void PatcherComponent::detachPatchlineHandles (PatchlineComponent* cord)
{
    auto& layer = getAdornmentLayer();
    for (int i = layer.getNumChildComponents(); --i >= 0;)
        if (auto* h = dynamic_cast<PatchlineHandleComponent*> (layer.getChildComponent (i)))
            if (h->getPatchline() == cord)
            {
                h->moveHandleToPatchline (nullptr);
                h->setBounds ({});
            }
}

void PatcherComponent::schedulePatchlineHandleUpdate()
{
    handles().schedule();
}

void PatcherComponent::updatePatchlineHandles()
{
    QOR_ASSERT_MAIN_THREAD();
    auto& state = handles();
    state.cancel();
    auto* current = state.current.getComponent();
    auto& layer = getAdornmentLayer();
    for (int i = layer.getNumChildComponents(); --i >= 0;)
        if (auto* h = dynamic_cast<PatchlineHandleComponent*> (layer.getChildComponent (i)))
            if (h != current)
                delete h;
    if (current != nullptr)
    {
        current->updateComponentBounds();
        return;
    }
    for (auto* s : selectedLines)
        if (auto* cord = dynamic_cast<PatchlineComponent*> (s))
        {
            long ac = 0;
            t_atom* av = nullptr;
            object_attr_getvalueof (cord->getObject(), gensym ("allpoints"), &ac, &av);
            sysmem_freeptr (av);
            const int points = (int) (ac / 2);
            for (int index : { 0, points - 1 })
            {
                auto* h = new PatchlineHandleComponent (this, cord, index);
                layer.addAndMakeVisible (h);
                h->updateComponentBounds();
            }
        }
}
