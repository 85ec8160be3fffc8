// jpatcherlib/view/PatcherWorldComponent.h: the very large component whose
// pixels are world coordinates; holds the six layers and draws nothing.
// Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class PatcherWorldComponent final : public juce::Component
{
public:
    PatcherWorldComponent() : juce::Component ("world") { setInterceptsMouseClicks (false, true); }
    ~PatcherWorldComponent() override { deleteAllChildren(); }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatcherWorldComponent)
};
