// jpatcherlib/view/SizingPatcherComponentListener.h: the move and size
// assistance of a patcher surface. While boxes are moved or sized it corrects
// each step so that the lead box snaps to a nearby cord (the cord becomes
// vertical), to the edges and centres of other boxes and to the grid, shows
// blue guides where it snapped, and reports how far the boxes moved or grew
// in a bubble beside them ("layoutbubbles" on) or as the readout of the clue
// area. One per surface; it deletes itself when the surface goes.
// Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "jpatcherlib/view/PatcherComponentListener.h"
#include "qor/qor_jpatcher.h"

class AlignmentGuideComponent;

class SizingPatcherComponentListener final : public PatcherComponentListener,
                                             private juce::Timer
{
public:
    explicit SizingPatcherComponentListener (PatcherComponent* owner);
    ~SizingPatcherComponentListener() override;

    void moveBoxBegin (PatcherComponent*, bool mouseDriven) override;
    void movedBox (PatcherComponent*) override;
    void moveBoxEnd (PatcherComponent*) override;
    void sizeBoxBegin (PatcherComponent*, bool mouseDriven) override;
    void sizedBox (PatcherComponent*) override;
    void sizeBoxEnd (PatcherComponent*) override;
    void freeingPatcherComponent (PatcherComponent*) override;
    void timerCallback() override;

    // The snap step: corrects the lead box's rectangle (edge mask: 1 left,
    // 2 top, 4 right, 8 bottom, 16 a move) and applies the correction to
    // every moving box when mouse driven.
    void snapBoxes (PatcherComponent* surface, long n, t_atom* boxes, t_object* lead, long edgeMask);
    // Boxes whose rectangle meets the box's grown by 10 on every side (the
    // caller frees the list).
    static void getNearBoxes (t_jpatcher* p, bool presentation, t_object* box, long* count, t_atom** boxes);
    void showAt (PatcherComponent* surface, const t_rect& canvas, const juce::String& text);
    void freeAlignmentGuides (bool fade);

    AlignmentGuideComponent* getVerticalGuide() const noexcept { return verticalGuide; }
    AlignmentGuideComponent* getHorizontalGuide() const noexcept { return horizontalGuide; }
    // The last readout: its title (empty while a bubble shows it) and text;
    // both empty once the readout was cleared at the end of a drag.
    const juce::String& getReadoutTitle() const noexcept { return readoutTitle; }
    const juce::String& getReadoutText() const noexcept { return readoutText; }
    juce::Component* getBubble() const noexcept;
    // The listener of a surface, or null.
    static SizingPatcherComponentListener* of (PatcherComponent* surface);

private:
    void begin (bool mouseDriven);
    void end();
    void readout (PatcherComponent* surface, const t_rect& span, const juce::String& text, const char* one,
                  const char* several, long n);
    double threshold() const noexcept { return mouseDriven ? 5.0 : 0.0; }

    PatcherComponent* owner;   // not owned
    juce::Component::SafePointer<juce::Component> bubble;
    bool mouseDriven = true;
    AlignmentGuideComponent* verticalGuide = nullptr;     // on the owner's adornment layer; ours to delete
    AlignmentGuideComponent* horizontalGuide = nullptr;
    int guideLingerTime = 950;
    juce::String readoutTitle, readoutText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SizingPatcherComponentListener)
};
