// jpatcherlib/opengl/GLBoxComponent.h: the component that hosts a "jglbox"
// view inside a box of a patcher view. It watches the patcher view's
// component and tells the box when the view moves; mouse events over it go
// on to the box component, so clicks, right clicks and drags reach the box
// as if the view were not there. Its child, the native view, shows the
// pixels of the sketch the plug-in gave the "jglbox". Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "jpatcherlib/opengl/jglbox.h"

// The native view handed out by "nativewindow": shows a sketch's pixels,
// scaled to its bounds; repaints when told the sketch changed.
class QorGLView final : public juce::Component
{
public:
    explicit QorGLView (t_jglbox* owner);
    void paint (juce::Graphics&) override;
    void sketchChanged();      // the next paint reads the sketch's pixels again
    void detach() { jglbox = nullptr; sketchChanged(); }

private:
    t_jglbox* jglbox;
    juce::Image cache;
    bool stale = true;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QorGLView)
};

class GLBoxComponent final : public juce::Component,
                             private juce::ComponentMovementWatcher
{
public:
    GLBoxComponent (t_jglbox* jglbox, t_object* patcherview, juce::Component* viewComponent, juce::Component* boxComponent);
    ~GLBoxComponent() override;

    QorGLView* getNativeView() { return &nativeView; }
    // The "jglbox" is gone: show nothing more, tell nobody.
    void detach();
    void resized() override;
    void paint (juce::Graphics&) override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

private:
    // The watcher's form, which compares places within the window, is not
    // used: the listener's form below compares the view's place on screen,
    // so a move of the window counts too, once.
    void componentMovedOrResized (bool wasMoved, bool wasResized) override;
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void componentPeerChanged() override {}
    void componentVisibilityChanged() override {}
    // Passes an event on to the box component unless it started there.
    template <typename Handler>
    void forward (const juce::MouseEvent& e, Handler handler);

    t_jglbox* jglbox;
    t_object* patcherview;
    juce::Component::SafePointer<juce::Component> boxComponent;
    QorGLView nativeView;
    juce::Rectangle<int> lastScreenBounds;     // of the watched view component
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GLBoxComponent)
};
