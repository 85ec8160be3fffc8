// jpatcherlib/view/ChildrenOnlyPainting.h: painting of a container that draws
// nothing itself (a patcher surface's viewport, world and layers, and the
// surface and its content while they leave their area to their children and
// holder): its children, painted as the toolkit paints them. Main thread only.
//
// Before a component paints itself, the toolkit walks every descendant that is
// not opaque, down the whole tree, to cut opaque ones out of the component's
// clip. For a component that draws nothing that walk changes no pixel, yet
// each of a window's nested containers makes it over all of a patcher's boxes
// and their text fields. Installed as the component's cached image (the
// toolkit's one hook into painting a child), this paints the children without
// it: the same clips, order, sibling cuts and painting over children. A
// component that draws at times says when it draws nothing; when it draws, the
// toolkit paints it as usual. A box's picture paints its box the same way
// while nothing in it is opaque (paintWithoutCuts).
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class ChildrenOnlyPainting final : public juce::CachedComponentImage
{
public:
    // drawsNothing: whether the component's own paint would draw nothing now
    // (none: it never draws)
    explicit ChildrenOnlyPainting (juce::Component& owner, std::function<bool()> drawsNothing = {})
        : owner (owner), drawsNothing (std::move (drawsNothing))
    {
    }

    // Gives the component this painting (it owns it).
    static void install (juce::Component& c, std::function<bool()> drawsNothing = {})
    {
        c.setCachedComponentImage (new ChildrenOnlyPainting (c, std::move (drawsNothing)));
    }

    // Paints c whole at full opacity (as c.paintEntireComponent (g, true)
    // does) without the walk, when no descendant of c is opaque (the walk
    // would cut nothing) and c has no effect; false, nothing drawn, otherwise.
    static bool paintWithoutCuts (juce::Component& c, juce::Graphics& g);

    void paint (juce::Graphics&) override;
    // nothing is kept: repaints go on to the parent as without a cached image
    bool invalidateAll() override { return true; }
    bool invalidate (const juce::Rectangle<int>&) override { return true; }
    void releaseResources() override {}

private:
    juce::Component& owner;
    const std::function<bool()> drawsNothing;

    JUCE_DECLARE_NON_COPYABLE (ChildrenOnlyPainting)
};
