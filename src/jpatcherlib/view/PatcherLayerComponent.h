// jpatcherlib/view/PatcherLayerComponent.h: one of the six stacked layers of a
// patcher surface (background boxes, boxes, cords, adornments, patching
// overlay, presentation overlay). Draws nothing itself; owns its children.
// Main thread only.
//
// A layer that takes no clicks itself but lets its children take them answers
// the toolkit's hit test (asked on every pointer move, once for each layer
// from the top down) by whether a visible child under the point takes it. The
// toolkit's own answer walks every child; a box layer instead keeps a grid of
// its children's bounds and tests only the children whose bounds touch the
// point's cell. The grid follows the toolkit's notices to the parent (a child
// added, removed, reordered, moved, resized or transformed) and the number of
// children; visibility and a child's own hit test are read when asked.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class PatcherComponent;

class PatcherLayerComponent final : public juce::Component
{
public:
    PatcherLayerComponent (PatcherComponent* owner, const juce::String& name);
    ~PatcherLayerComponent() override;

    // The layer keeps no picture of its own (its cached-image slot holds only
    // the painting of its children, ChildrenOnlyPainting), so buffering is
    // only a flag the surface keeps for the cord layer.
    void setBuffered (bool b) noexcept             { buffered = b; }
    bool isBuffered() const noexcept               { return buffered; }
    void invalidateBufferedImage() noexcept        {}

    // Hit tests answer from a grid of the children's bounds (box layers).
    void setIndexed (bool shouldIndex);
    bool isIndexed() const noexcept                { return grid != nullptr; }

    bool hitTest (int x, int y) override;
    void childrenChanged() override;
    void childBoundsChanged (juce::Component* child) override;

    // The children the grid would test at a pixel of the layer, for tests:
    // every child whose bounds touch the pixel's cell. Empty when not indexed.
    juce::Array<juce::Component*> getCandidatesAt (juce::Point<int> p);

private:
    struct Grid;

    PatcherComponent* owner;
    bool buffered = false;
    std::unique_ptr<Grid> grid;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatcherLayerComponent)
};
