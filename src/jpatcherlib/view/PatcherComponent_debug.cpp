// jpatcherlib/view/PatcherComponent_debug.cpp: what the surface shows of the
// message debugger on its cords: watchpoint badges, the dot that runs along
// the cord the debugger stopped on, and the bubble of a recorded message.
// Main thread only.
#include "jpatcherlib/view/PatcherComponent.h"

#include "core/object/debug_check.h"
#include "jpatcherlib/view/PatchlineBadgeComponent.h"
#include "jpatcherlib/view/PatchlineComponent.h"

namespace
{
// The cord's component, made for a cord waiting for one when make is set (the
// debugger's dot and bubble need it); a waiting cord gets its badge when made.
PatchlineComponent* cordComponent (PatcherComponent& c, t_object* cord, bool make)
{
    return dynamic_cast<PatchlineComponent*> (make ? c.cordComponentFromCord (cord) : c.findCordComponent (cord));
}
} // namespace

juce::Component* PatcherComponent::createPatchlineBadge (PatchlineComponent& cord)
{
    auto* badge = new PatchlineBadgeComponent (cord);
    return badge;
}

void PatcherComponent::linenotify_pulsate (t_object* cord)
{
    QOR_ASSERT_MAIN_THREAD();
    if (auto* cc = cordComponent (*this, cord, true))
        cc->updatePulsation();
}

void PatcherComponent::linenotify_wiretap (t_object* cord)
{
    QOR_ASSERT_MAIN_THREAD();
    if (auto* cc = cordComponent (*this, cord, false))
    {
        cc->updateBadge();
        if (auto* badge = dynamic_cast<ZoomableComponent*> (cc->getBadge()))
            badge->updateComponentBounds();
    }
}

void PatcherComponent::linenotify_watchpoint_gotmessage (t_object* cord)
{
    QOR_ASSERT_MAIN_THREAD();
    if (auto* cc = cordComponent (*this, cord, true))
        cc->watchpointGotMessage();
}

void PatcherComponent::linenotify_cordshape (t_object* cord)
{
    QOR_ASSERT_MAIN_THREAD();
    if (auto* cc = cordComponent (*this, cord, false))
    {
        cc->updateBadge();
        cc->sendSynchronousChangeMessage();
        if (cc->isSelected())
            schedulePatchlineHandleUpdate();
        if (auto* badge = dynamic_cast<ZoomableComponent*> (cc->getBadge()))
            badge->updateComponentBounds();
    }
}
