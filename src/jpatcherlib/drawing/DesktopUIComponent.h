// DesktopUIComponent: the toolkit window behind a desktop window
// (qor/qor_jdesktopui.h), with the timers it keeps for its owner. Paints,
// hit tests, mouse and wheel events go to the owner's methods; a fade timer
// of 33 ms fades it in and out. Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "qor/qor_jdesktopui.h"

class DesktopUITimer final : public juce::Timer
{
public:
    DesktopUITimer (DesktopUIComponent& w, t_symbol* selector, void* data);
    ~DesktopUITimer() override;
    void timerCallback() override;

    DesktopUIComponent& window;
    t_symbol* selector;
    void* data;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DesktopUITimer)
};

class DesktopUIComponent final : public juce::Component, private juce::Timer
{
public:
    DesktopUIComponent (t_object* owner, long flags);
    ~DesktopUIComponent() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics&) override;

    void setVisibleFading (bool visible);
    float getOpacity() const noexcept { return opacity; }
    bool isFading() const noexcept    { return isTimerRunning(); }
    // One step of the fade at the given millisecond count (tests drive it).
    void fadeStep (juce::uint32 now);

    t_object* owner;
    long flags;
    int fadein = 0, fadeout = 0;
    t_jgraphics* paintcontext = nullptr;
    float opacity = 1.0f;
    float fadingin = 0.0f;
    juce::uint32 fadeend = 0;
    juce::Array<DesktopUITimer*> timers;

private:
    void timerCallback() override;
    void sendMouse (const char* selector, const juce::MouseEvent&);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DesktopUIComponent)
};
