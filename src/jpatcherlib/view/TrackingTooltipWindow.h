// jpatcherlib/view/TrackingTooltipWindow.h: the application's one tooltip
// window. Shows the tip of the component under the mouse after a rest of
// `delay` ms, found with the boxes' own hit test; in tracking mode the tip
// stays up while the mouse is pressed or moved and follows trackMouse.
// Main thread only. Its timer runs only between a mouse move and the tip it
// leads to: a mouse at rest costs nothing.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

class TrackingTooltipWindow final : public juce::Component,
                                    private juce::Timer
{
public:
    TrackingTooltipWindow (juce::Component* parent, int delayMs);
    ~TrackingTooltipWindow() override;

    void startTracking();          // hides a visible tip, then tracks
    void stopTracking();           // hides a visible tip, then stops tracking
    void setTracking (bool b) noexcept { tracking = b; }
    bool isTracking() const noexcept { return tracking; }
    // Shows the component's tip at the mouse now; nothing for a component
    // that is no tooltip client or has no tip.
    void trackMouse (juce::Component* c);

    // The component at the screen point with a non-empty tip, found with the
    // boxes' own hit test; null when none.
    static juce::Component* getTooltipComponent (juce::Point<int> screenPos);

    bool hideWhenMouseMoves() const noexcept     { return ! tracking; }
    bool hideWhenMouseIsClicked() const noexcept { return ! tracking; }

    const juce::String& getTipText() const noexcept { return tip; }
    bool isWaiting() const noexcept { return isTimerRunning(); }
    void hideTip();

    void paint (juce::Graphics&) override;

private:
    void timerCallback() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void showFor (const juce::String& text, juce::Point<int> screenPos);

    int delay;
    bool tracking = false;
    juce::String tip;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackingTooltipWindow)
};

// The application's tooltip window, made and freed with the view toolkit
// (700 ms); null outside that time.
TrackingTooltipWindow* patcherview_tooltipwindow();
void patcherview_maketooltipwindow();
void patcherview_freetooltipwindow();

struct _jpatcher;
QOR_BEGIN_C
// Each does nothing while there is no tooltip window.
QOR_INTERNAL void patcherview_track_tooltip_for_component(void* component);
QOR_INTERNAL void patcherview_track_tooltip(t_object* view, t_object* box);
QOR_INTERNAL void patcherview_stop_tooltip_tracking(void);
QOR_INTERNAL void patcherview_start_tooltip_tracking(void);
QOR_INTERNAL long patcherview_get_tooltip_tracking(void);
QOR_INTERNAL void patcherview_set_tooltip_tracking(long flag);
QOR_END_C
