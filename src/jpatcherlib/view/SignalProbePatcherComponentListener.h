// jpatcherlib/view/SignalProbePatcherComponentListener.h: the signal probe of
// a patcher surface. When probing is switched on and the mouse moves onto a
// cord, the cord's source is asked for the value flowing through it; a signal
// cord gets a bubble at the mouse with the value and a twelve-segment meter,
// refreshed every 100 ms until the mouse leaves the cord. Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "jpatcherlib/view/PatcherComponentListener.h"
#include "qor/qor_types.h"

// The global switch ("probeenable"); off at start.
QOR_BEGIN_C
void probe_enable (long on);
long probe_getenable();
QOR_END_C

class SignalBubbleMessageComponent final : public juce::Component
{
public:
    SignalBubbleMessageComponent();
    void setText (const juce::String& t);
    const juce::String& getText() const noexcept { return text; }
    void setLevel (double l) noexcept { level = l; }
    double getLevel() const noexcept  { return level; }
    // Segments lit for a level: 3 dB each, 12 for 1.0; non-finite levels count
    // as 0 (+infinity as clipping).
    static int litSegments (double level, int segments);
    void paint (juce::Graphics&) override;

private:
    juce::String text;
    double level = 0.0;
    int segments = 12;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SignalBubbleMessageComponent)
};

class SignalProbePatcherComponentListener final : public PatcherComponentListener,
                                                  private juce::Timer
{
public:
    explicit SignalProbePatcherComponentListener (PatcherComponent* surface);
    ~SignalProbePatcherComponentListener() override;

    void freeingPatcherComponent (PatcherComponent*) override { delete this; }
    void mouseEnterLine (PatcherComponent*) override;
    void mouseExitLine (PatcherComponent*) override;
    void mouseEnterLineLocked (PatcherComponent* s) override { mouseEnterLine (s); }
    void mouseExitLineLocked (PatcherComponent* s) override  { mouseExitLine (s); }
    void freeingLine (PatcherComponent*, juce::Component* cord) override;

    // The value text ("%.4f" for a number, else the atoms' text) and the level.
    void getProbeValue (juce::String& text, double& level);
    // Formats the value atoms as the bubble shows them.
    static juce::String probeText (long count, const t_atom* atoms);
    void timerCallback() override;

    SignalBubbleMessageComponent* getBubble() const noexcept { return bubble.get(); }
    t_object* getProbedCord() const noexcept { return probedCord; }

private:
    PatcherComponent* surface;
    std::unique_ptr<SignalBubbleMessageComponent> bubble;
    t_object* probedCord = nullptr;
    bool probeWithoutBubble = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SignalProbePatcherComponentListener)
};
