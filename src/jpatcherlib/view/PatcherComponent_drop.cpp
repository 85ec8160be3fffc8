// jpatcherlib/view/PatcherComponent_drop.cpp: the program's own drags dropped
// on empty canvas. The patcher receives them relative to the view; the drop
// point reaches it in canvas coordinates (truncated to integers) and the drag
// keeps the point on screen. Main thread only.
#include "jpatcherlib/view/PatcherComponent.h"

#include "jpatcherlib/patcher/jdrag.h"
#include "jpatcherlib/patcher/jpatcher.h"

t_object* PatcherComponent::getDragReceiver()
{
    return patcher != nullptr ? &patcher->p_ob : nullptr;
}

t_object* PatcherComponent::getDragReference()
{
    return view;
}

void PatcherComponent::itemDropped (const SourceDetails& details)
{
    const auto g = localPointToGlobal (details.localPosition);
    double cx = 0, cy = 0;
    zoomController.componentPositionToCanvas (this, details.localPosition.x, details.localPosition.y, cx, cy);
    if (t_object* drag = getDrag (details.description))
        jdrag_setglobalcoords (drag, g.x, g.y);
    SourceDetails canvas (details.description, details.sourceComponent.get(),
                          juce::Point<int> ((int) cx, (int) cy));
    DragRecipient::itemDropped (canvas);
}
