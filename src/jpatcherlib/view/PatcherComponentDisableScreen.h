// jpatcherlib/view/PatcherComponentDisableScreen.h: a light screen over a
// disabled patcher view that takes every click, so nothing under it gets one.
// Follows the size of the view it covers. Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class PatcherComponentDisableScreen final : public juce::Component,
                                            private juce::ComponentListener
{
public:
    explicit PatcherComponentDisableScreen (juce::Component& owner);
    ~PatcherComponentDisableScreen() override;

    void paint (juce::Graphics&) override;

private:
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;

    juce::Component& owner;   // the surface it covers; not owned

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatcherComponentDisableScreen)
};
