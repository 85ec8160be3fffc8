// jpatcherlib/view/BPatcherComponent.h: what a bpatcher box shows in one view
// of its parent patcher: an inner patcher view of the held patcher, placed
// inside this component by a "bpatcher_holder" instead of a window. The box
// makes one per parent view ("newpatcherview") and hands it to that view's box
// component, which owns it from then on. Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "jpatcherlib/patcher/jbox.h"

class BPatcherComponent final : public juce::Component
{
public:
    BPatcherComponent (t_jbox* box, t_object* parentView);
    ~BPatcherComponent() override;

    bool hitTest (int x, int y) override;
    void paint (juce::Graphics&) override {}
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    // Drops the inner view and, for a patcher, makes one of it (null: none).
    void attachToPatcher (t_object* patcher);
    // Shows the held patcher's canvas point (-offset x, -offset y) at the top left.
    void updateOffset();
    void zoomTo (double factor);

    t_jbox* getBox() const noexcept { return box; }
    t_object* getInnerView() const noexcept { return innerView; }
    t_object* getParentView() const noexcept { return parentView; }

private:
    t_jbox* box;                   // the bpatcher box; it outlives the component
    t_object* innerView = nullptr; // owned
    t_object* parentView;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BPatcherComponent)
};
