// jpatcherlib/view/TrackingTooltipWindow.cpp: see the header. Main thread only.
#include "jpatcherlib/view/TrackingTooltipWindow.h"

#include <memory>

#include "core/object/debug_check.h"
#include "jpatcherlib/view/BoxComponent.h"
#include "jpatcherlib/view/jmouse.h"

namespace {

// deleted with the toolkit's other objects at its shutdown
TrackingTooltipWindow* s_window = nullptr;

}  // namespace

TrackingTooltipWindow::TrackingTooltipWindow (juce::Component* parent, int delayMs)
    : juce::TooltipWindow (parent, delayMs)
{
}

TrackingTooltipWindow::~TrackingTooltipWindow()
{
    if (s_window == this)
        s_window = nullptr;
}

void TrackingTooltipWindow::startTracking()
{
    if (isVisible())
        hideTip();
    tracking = true;
}

void TrackingTooltipWindow::stopTracking()
{
    if (isVisible())
        hideTip();
    tracking = false;
}

void TrackingTooltipWindow::trackMouse (juce::Component* c)
{
    trackedText = {};
    auto* client = dynamic_cast<juce::TooltipClient*> (c);
    if (client == nullptr)
        return;
    const juce::String text = client->getTooltip();
    if (text.isEmpty())
        return;
    trackedText = text;
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        return;   // nowhere to show it
    displayTip (juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt(), text);
    repaint();
}

juce::String TrackingTooltipWindow::getTipFor (juce::Component& c)
{
    // a box's tip belongs to the shape its own hit test accepts
    if (auto* bc = dynamic_cast<BoxComponent*> (&c))
    {
        BoxComponent::setSpecialHitTestMode (true);
        const auto p = bc->getMouseXYRelative();
        const bool inside = bc->hitTest (p.x, p.y);
        BoxComponent::setSpecialHitTestMode (false);
        if (! inside)
            return {};
    }
    return juce::TooltipWindow::getTipFor (c);
}

TrackingTooltipWindow* TrackingTooltipWindow::get()
{
    QOR_ASSERT_MAIN_THREAD();
    if (s_window == nullptr && juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        s_window = new TrackingTooltipWindow (nullptr, 700);
    return s_window;
}

void TrackingTooltipWindow::release()
{
    delete s_window;
}

QOR_BEGIN_C

void patcherview_start_tooltip_tracking (void)
{
    if (auto* w = TrackingTooltipWindow::get())
        w->startTracking();
}

void patcherview_stop_tooltip_tracking (void)
{
    if (auto* w = TrackingTooltipWindow::get())
        w->stopTracking();
}

void patcherview_set_tooltip_tracking (long on)
{
    if (auto* w = TrackingTooltipWindow::get())
        w->setTracking (on != 0);
}

long patcherview_get_tooltip_tracking (void)
{
    auto* w = TrackingTooltipWindow::get();
    return w != nullptr && w->isTracking() ? 1 : 0;
}

void patcherview_track_tooltip (void)
{
    auto* w = TrackingTooltipWindow::get();
    if (w == nullptr)
        return;
    const auto p = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();
    w->trackMouse (juce::Desktop::getInstance().findComponentAt (p));
}

QOR_END_C

void patcherview_track_tooltip_for_component (juce::Component* c)
{
    if (auto* w = TrackingTooltipWindow::get())
        w->trackMouse (c);
}
