// The display of a device window ("livewind"): the component that shows a
// patcher view's component clipped to the visible part of the device, the
// holder window that carries it inside the host's native window, and the
// helpers that attach windows to their parents.
//
// On X11 the holder is embedded in the host's window (an X child window of
// the host's XID), so it moves and clips with it; its position is a plain
// offset from the top-left corner of the host window. Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "qor/qor_types.h"

// Shows the view's component inside the host window.
class LiveDeviceComponent : public juce::Component {
public:
    LiveDeviceComponent(t_object* owner, t_object* assoc);
    ~LiveDeviceComponent() override;

    void paint(juce::Graphics& g) override;
    void focusOfChildComponentChanged(FocusChangeType cause) override;

    // "vis": shows the view's component inside the native window given.
    void makeVisible(void* windowhandle);
    // "invis": hides the display; the holder window goes away.
    void makeInvisible();
    // Applies the livewind's "devicerects" (8 values) to this component and
    // to the view's component.
    void updateDeviceRects();

    t_object* owner;                  // the livewind
    t_object* assoc;                  // the patcher view
    juce::Component* child = nullptr; // the view's component while shown inside

private:
    juce::Component* viewComponent() const;
};

// A borderless window embedded in a native parent window, carrying one
// component. It follows the component's moves and deletes itself when the
// component is hidden; the component stays alive.
class LiveDeviceCompHolder : public juce::Component, public juce::ComponentListener {
public:
    LiveDeviceCompHolder(juce::Component& carried);
    ~LiveDeviceCompHolder() override;

    void componentMovedOrResized(juce::Component& c, bool moved, bool resized) override;
    void componentVisibilityChanged(juce::Component& c) override;
    void componentBeingDeleted(juce::Component& c) override;

    // Places the window at held_bounds, an offset in the parent window.
    void reposition();

    juce::Rectangle<int> held_bounds;
    bool repositioning = false;
};

// Carries the component in a new holder embedded in the native parent window
// (an X window id). Answers the holder, or null when there is no display or
// no parent window.
LiveDeviceCompHolder* AddAsChildWindow(juce::Component* component, void* parentwindow);

// The parent of the native window of the component's peer takes the keyboard
// focus; nothing happens without a peer or a parent window.
void MakeParentKeyWindow(juce::Component* component);

// The native window of the component becomes a transient window of the
// parent component's window (kept above it by window managers).
void AssociateWithParent(juce::Component* component, juce::Component* parent);

// Undoes AssociateWithParent.
void DisassociateFromParent(juce::Component* component);

// Rounding of doubles to the nearest integer, halves upward.
int livewind_nearest(double v);
