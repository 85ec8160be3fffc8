// jpatcherlib/frame/FrameLook.cpp: see the header.
#include "jpatcherlib/frame/FrameLook.h"

#include "jpatcherlib/frame/StatusBarComponent.h"
#include "juceext/QorLookAndFeel.h"

// Passes each bar's painting on to QorLookAndFeel, the status bar as not vertical, and asks
// StatusBarComponent whether the component's top-level window is active, with a null component
// counting as not active.
void paintBarBackground (juce::Graphics& g, int w, int h, bool vertical, bool active)
{
    QorLookAndFeel::paintBarBackground (g, w, h, vertical, active);
}

void paintStatusBarBackground (juce::Graphics& g, int w, int h, bool active)
{
    QorLookAndFeel::paintStatusBarBackground (g, w, h, false, active);
}

bool frameWindowIsActive (juce::Component* c)
{
    auto* top = c != nullptr ? c->getTopLevelComponent() : nullptr;
    return top != nullptr && StatusBarComponent::isActiveWindow (top);
}
