// jpatcherlib/view/PatchlineComponent.h: one patch cord in one patcher view.
// Main thread only.
//
// The component sits on the surface's cord layer (world pixels) with the
// bounding box of the cord's path as its rectangle. It draws nothing and
// decides no geometry itself: it asks the cord for its bounds ("getbounds"),
// has the cord paint itself ("paint") into a drawing context made on the
// toolkit graphics, and hands hit tests to the cord ("hittest"). It never takes
// mouse clicks: the surface finds the cord under the mouse with hitTest and
// handles the interaction. Around that it keeps the cord's watchpoint badge.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "jpatcherlib/view/SelectableComponent.h"
#include "qor/qor_geometry.h"
#include "qor/qor_object.h"

// What a cord component needs of the surface that hosts it.
class PatchlineSurface
{
public:
    virtual ~PatchlineSurface() = default;
    // The patcher view object the cord paints for.
    virtual t_object* getPatcherView() = 0;
    virtual double getZoomFactor() const = 0;
    // World pixel of canvas point (0, 0).
    virtual juce::Point<int> getCanvasOriginInWorld() const = 0;
    virtual juce::Point<double> worldToCanvas (juce::Point<int> world) const = 0;
    // The layer that holds badges and animations above the boxes; may be null.
    virtual juce::Component* getPatchingOverlay() = 0;
    // A watchpoint badge for the cord (owned by the caller), or null when the
    // surface shows none.
    virtual juce::Component* createPatchlineBadge (class PatchlineComponent&) { return nullptr; }
};

// A selectable component of the view: the surface keeps it in its selection
// and its cord lists like a box component. When the surface is a
// PatcherComponent it also follows the surface's zoom controller.
class PatchlineComponent final : public SelectableComponent,
                                 public juce::ChangeBroadcaster
{
public:
    PatchlineComponent (PatchlineSurface& surface, t_object* cord);
    ~PatchlineComponent() override;

    t_object* getObject() override { return cord; }
    t_symbol* getType() override;

    // The cord's bounding box in canvas coordinates ("getbounds").
    void getBoundsCanvasRelative (double& x, double& y, double& width, double& height) override;
    // Places the component over the cord's bounds on the cord layer (world
    // pixels), the smallest pixel rectangle that holds them.
    void updateComponentBounds() override;
    // Those world pixels for a cord on a surface, with or without a component.
    static juce::Rectangle<int> worldBounds (PatchlineSurface& surface, t_object* cord);
    // The world pixels of bounds a cord gave (canvas units).
    static juce::Rectangle<int> worldBounds (PatchlineSurface& surface, const t_rect& canvas);
    // The cord's bounds in canvas units ("getbounds").
    static t_rect canvasBounds (t_object* cord);

    // Clipped to the cord's bounds by the cord itself (the toolkit is told its
    // painting is unclipped), as the toolkit would clip it: it then skips its
    // walk over every later cord for each cord it paints. A cord with a
    // shadow is clipped by the toolkit (the shadow reaches past its bounds).
    void paint (juce::Graphics&) override;
    void paint (juce::Graphics&, const juce::AffineTransform& zoom) override;

    using juce::Component::hitTest;
    // True when the cord passes within the tolerance square around the point
    // (component pixels); the segment index goes to segment when asked.
    bool hitTest (int x, int y, int* segment);
    // True when the cord crosses the rectangle (world pixels).
    bool intersects (juce::Rectangle<int> world, int* segment);
    void getLongestSegmentCanvasRelative (double& x1, double& y1, double& x2, double& y2);

    void setSelected (bool);
    void setMouseIsOver (bool);
    void shadow();
    void noShadow();

    void updateBadge();
    void notify_linechanged();
    // The debugger stopped on the cord (its "pulsate" is on: the dot runs to
    // the badge and rests) or went on (the dot runs to the end and goes).
    void updatePulsation();
    // The cord's watchpoint recorded a message: the bubble shows it.
    void watchpointGotMessage();
    juce::Component* getBadge() const noexcept { return badge.getComponent(); }
    class PatchlineMessageAnimation* getAnimation() const noexcept;
    class WatchpointDisplayComponent* getWatchpointDisplay() const noexcept { return display.get(); }

    // The cord's place among the surface's cords, back to front: the order
    // the surface was told of them (set by the surface).
    int stackOrder = 0;

private:
    // Sets the effect, and whether the toolkit clips the cord's painting.
    void setEffect (juce::ImageEffectFilter*);

    PatchlineSurface& cordSurface;                       // the surface; not owned
    t_object* cord;                                      // the model owns the cord
    bool mouseOver = false;
    std::unique_ptr<juce::DropShadowEffect> shadowEffect;
    juce::Component::SafePointer<juce::Component> badge;
    juce::Component::SafePointer<juce::Component> animation;   // deletes itself after its last run
    std::unique_ptr<class WatchpointDisplayComponent> display;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatchlineComponent)
};
