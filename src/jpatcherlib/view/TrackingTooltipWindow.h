// jpatcherlib/view/TrackingTooltipWindow.h: the application's one tooltip
// window. Behaves as the toolkit's tooltip window (a tip after 700 ms of rest
// over a component with a tooltip), and can track: while tracking, a box with
// hint tracking shows its tip at once and the tip follows the mouse over it.
// Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class TrackingTooltipWindow final : public juce::TooltipWindow,
                                    private juce::DeletedAtShutdown
{
public:
    TrackingTooltipWindow (juce::Component* parent, int delayMs);
    ~TrackingTooltipWindow() override;

    // Hides a visible tip, then tracks (resp. stops tracking).
    void startTracking();
    void stopTracking();
    void setTracking (bool b) noexcept  { tracking = b; }
    bool isTracking() const noexcept    { return tracking; }
    // Shows the component's tooltip now, next to the mouse; nothing for a
    // component that is no tooltip client or has an empty tip.
    void trackMouse (juce::Component* c);
    // The text shown last by trackMouse (empty when nothing was shown).
    const juce::String& getTrackedText() const noexcept { return trackedText; }

    // The application's window, made on first use; null when the toolkit's
    // graphical layer is not started.
    static TrackingTooltipWindow* get();
    static void release();

    juce::String getTipFor (juce::Component&) override;

private:
    bool tracking = false;
    juce::String trackedText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackingTooltipWindow)
};
