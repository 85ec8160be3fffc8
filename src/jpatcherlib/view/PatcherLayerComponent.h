// jpatcherlib/view/PatcherLayerComponent.h: one of the six stacked layers of a
// patcher surface (background boxes, boxes, cords, adornments, patching
// overlay, presentation overlay). Draws nothing itself; owns its children.
// Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class PatcherComponent;

class PatcherLayerComponent final : public juce::Component
{
public:
    PatcherLayerComponent (PatcherComponent* owner, const juce::String& name);
    ~PatcherLayerComponent() override;

    // The layer holds no cached image of its own (the slot stays empty), so
    // buffering is only a flag the surface keeps for the cord layer.
    void setBuffered (bool b) noexcept             { buffered = b; }
    bool isBuffered() const noexcept               { return buffered; }
    void invalidateBufferedImage() noexcept        {}

private:
    PatcherComponent* owner;
    bool buffered = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatcherLayerComponent)
};
