// jpatcherlib/view/TrackingTooltipWindow.cpp: see the header. Mouse moves reach
// the window through the desktop's global mouse listener.
#include "jpatcherlib/view/TrackingTooltipWindow.h"

#include "jpatcherlib/view/BoxComponent.h"
#include "jpatcherlib/view/PatcherComponent.h"
#include "jpatcherlib/view/patcherview.h"

// Shows the tooltip text of whatever component lies under the mouse, in one reusable window driven
// in two ways. Normally each global mouse move restarts a timer, and when it fires the component
// under the pointer is looked up and its text shown. While tracking is on, moves are ignored and
// callers name the component through trackMouse instead. Both ways end in showFor, which places
// the window, and hideTip, which takes it down. The functions at the end forward to a single
// shared instance and do nothing until it has been made.
TrackingTooltipWindow::TrackingTooltipWindow (juce::Component* parent, int delayMs) : delay (juce::jmax (0, delayMs))
{
    setAlwaysOnTop (true);
    setOpaque (true);
    setInterceptsMouseClicks (false, false);
    if (parent != nullptr)
        parent->addChildComponent (this);
    juce::Desktop::getInstance().addGlobalMouseListener (this);
}

TrackingTooltipWindow::~TrackingTooltipWindow()
{
    // Unhooked before the timer is stopped, so that no later mouse move can start it again.
    juce::Desktop::getInstance().removeGlobalMouseListener (this);
    stopTimer();
    hideTip();
}

juce::Component* TrackingTooltipWindow::getTooltipComponent (juce::Point<int> screenPos)
{
    // Switches the boxes' hit testing for the length of this search. The loops below leave by
    // break or by their condition, never by return, so the mode is always switched back.
    BoxComponent::setSpecialHitTestMode (true);
    juce::Component* found = nullptr;
    auto& desktop = juce::Desktop::getInstance();
    // Runs from the frontmost desktop window to the rearmost. A window under the point that yields
    // no tooltip does not end the search; the next one behind it is tried.
    for (int i = desktop.getNumComponents(); --i >= 0 && found == nullptr;)
    {
        juce::Component* top = desktop.getComponent (i);
        if (top == nullptr || ! top->isShowing() || dynamic_cast<TrackingTooltipWindow*> (top) != nullptr)
            continue;
        const auto local = top->getLocalPoint (nullptr, screenPos);
        if (! top->contains (local))
            continue;
        // Climbs from the deepest component at the point, so a child without a tooltip of its own
        // gets that of its nearest ancestor with a non-empty one.
        for (juce::Component* c = top->getComponentAt (local); c != nullptr; c = c->getParentComponent())
            if (auto* client = dynamic_cast<juce::TooltipClient*> (c); client != nullptr && client->getTooltip().isNotEmpty())
            {
                found = c;
                break;
            }
    }
    BoxComponent::setSpecialHitTestMode (false);
    return found;
}

void TrackingTooltipWindow::startTracking()
{
    hideTip();
    tracking = true;
}

void TrackingTooltipWindow::stopTracking()
{
    hideTip();
    tracking = false;
}

void TrackingTooltipWindow::trackMouse (juce::Component* c)
{
    // The cast gives null for a null component as well as for one that is no tooltip client;
    // either way the tip now showing stays as it is.
    auto* client = dynamic_cast<juce::TooltipClient*> (c);
    if (client == nullptr)
        return;
    const juce::String text = client->getTooltip();
    if (text.isEmpty())
        return;
    // Cancels a pending look by the rest timer, which could otherwise replace this tip.
    stopTimer();
    showFor (text, juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt());
    repaint();
}

void TrackingTooltipWindow::hideTip()
{
    tip.clear();
    // With a parent component the window is never on the desktop and is only made invisible;
    // without one its native window is removed here and showFor adds it again.
    if (isOnDesktop())
        removeFromDesktop();
    setVisible (false);
}

void TrackingTooltipWindow::showFor (const juce::String& text, juce::Point<int> screenPos)
{
    tip = text;
    // A point on no display falls back to a square of 16384 pixels from the origin.
    const auto area = juce::Desktop::getInstance().getDisplays().getDisplayForPoint (screenPos) != nullptr
                          ? juce::Desktop::getInstance().getDisplays().getDisplayForPoint (screenPos)->userArea
                          : juce::Rectangle<int> (0, 0, 1 << 14, 1 << 14);
    setBounds (getLookAndFeel().getTooltipBounds (text, screenPos, area));
    if (getParentComponent() == nullptr && ! isOnDesktop())
        addToDesktop (juce::ComponentPeer::windowHasDropShadow | juce::ComponentPeer::windowIsTemporary
                      | juce::ComponentPeer::windowIgnoresKeyPresses | juce::ComponentPeer::windowIgnoresMouseClicks);
    setVisible (true);
    toFront (false);
}

void TrackingTooltipWindow::paint (juce::Graphics& g)
{
    getLookAndFeel().drawTooltip (g, tip, getWidth(), getHeight());
}

void TrackingTooltipWindow::timerCallback()
{
    stopTimer();   // one look per rest of the mouse
    const auto pos = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();
    if (juce::Component* c = getTooltipComponent (pos))
        if (auto* client = dynamic_cast<juce::TooltipClient*> (c))
            showFor (client->getTooltip(), pos);
}

void TrackingTooltipWindow::mouseMove (const juce::MouseEvent&)
{
    if (tracking)
        return;   // the tip follows trackMouse
    if (isVisible() && hideWhenMouseMoves())
        hideTip();
    startTimer (delay);   // restarted by every move: the tip comes after a rest
}

void TrackingTooltipWindow::mouseDown (const juce::MouseEvent&)
{
    if (! hideWhenMouseIsClicked())
        return;
    // Unlike the wheel, a click also drops the pending look, so no tip appears until the mouse
    // moves again.
    stopTimer();
    hideTip();
}

void TrackingTooltipWindow::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&)
{
    if (! tracking)
        hideTip();
}

// ---------------------------------------------------------------------------
// The application's window and the view layer's calls on it.

namespace {
// Freed by the toolkit's shutdown, never by an exit-time destructor (the
// desktop it listens to may be gone by then).
TrackingTooltipWindow* s_tooltip = nullptr;
}

TrackingTooltipWindow* patcherview_tooltipwindow()
{
    return s_tooltip;
}

void patcherview_maketooltipwindow()
{
    // A second call keeps the existing window. The null parent makes it a desktop window, and 700
    // is the rest in milliseconds before a tip.
    if (s_tooltip == nullptr)
        s_tooltip = new TrackingTooltipWindow (nullptr, 700);
}

void patcherview_freetooltipwindow()
{
    delete s_tooltip;
    // Cleared so that the calls below turn into no-ops and the window can be made anew.
    s_tooltip = nullptr;
}

QOR_BEGIN_C

void patcherview_track_tooltip_for_component (void* component)
{
    // The pointer must have been a juce::Component* when it became void*; one taken from another
    // base class could hold a different address.
    if (s_tooltip != nullptr)
        s_tooltip->trackMouse (static_cast<juce::Component*> (component));
}

void patcherview_track_tooltip (t_object* view, t_object* box)
{
    if (s_tooltip == nullptr)
        return;
    PatcherComponent* surface = view != nullptr ? patcherview_get_component (view) : nullptr;
    // A missing view, surface or box passes null, which trackMouse ignores.
    s_tooltip->trackMouse (surface != nullptr && box != nullptr ? surface->boxComponentFromBox (box) : nullptr);
}

void patcherview_stop_tooltip_tracking (void)
{
    if (s_tooltip != nullptr)
        s_tooltip->stopTracking();
}

void patcherview_start_tooltip_tracking (void)
{
    if (s_tooltip != nullptr)
        s_tooltip->startTracking();
}

long patcherview_get_tooltip_tracking (void)
{
    return s_tooltip != nullptr && s_tooltip->isTracking() ? 1 : 0;
}

void patcherview_set_tooltip_tracking (long flag)
{
    if (s_tooltip != nullptr)
        s_tooltip->setTracking (flag != 0);
}

QOR_END_C
