// jpatcherlib/view/BoxComponent_drop.cpp: the program's own drags dropped on a
// box. The box receives them relative to the view; the component names itself
// as the recipient, so the drag keeps the drop point on screen. Main thread only.
#include "jpatcherlib/view/BoxComponent.h"

#include "jpatcherlib/view/PatcherComponent.h"

t_object* BoxComponent::getDragReceiver()
{
    return box;
}

t_object* BoxComponent::getDragReference()
{
    return getSurface() != nullptr ? getSurface()->getView() : nullptr;
}

void BoxComponent::itemDropped (const SourceDetails& details)
{
    setRecipientComponent (this);
    DragRecipient::itemDropped (details);
}
