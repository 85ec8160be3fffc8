// jpatcherlib/view/SelectableComponent.cpp: see the header. Main thread only.
#include "jpatcherlib/view/SelectableComponent.h"

#include "jpatcherlib/view/PatcherComponent.h"

// Keeps the selected state in the component's property set, where an unset property reads as not
// selected, and takes the zoom controller from the surface, or none without a surface.
const juce::Identifier SelectableComponent::PROP_SELECTED ("selected");

SelectableComponent::SelectableComponent (PatcherComponent* s)
    : ZoomableComponent (s != nullptr ? &s->getZoomController() : nullptr), surface (s)
{
}

bool SelectableComponent::isSelected() const
{
    return (bool) getProperties().getWithDefault (PROP_SELECTED, false);
}
