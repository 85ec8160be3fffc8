// jpatcherlib/view/PatcherLayerComponent.cpp: see the header. Main thread only.
#include "jpatcherlib/view/PatcherLayerComponent.h"

PatcherLayerComponent::PatcherLayerComponent (PatcherComponent* o, const juce::String& name)
    : juce::Component (name), owner (o)
{
    setInterceptsMouseClicks (false, true);
    juce::ignoreUnused (owner);
}

PatcherLayerComponent::~PatcherLayerComponent()
{
    deleteAllChildren();
}
