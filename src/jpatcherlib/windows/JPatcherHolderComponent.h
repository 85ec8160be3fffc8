// JPatcherHolderComponent: the window of a patcher holder (jpatcherholder.h):
// a rounded, always-on-top, modal floating window around a palette's patcher
// surface, over which a PatcherClickScreen takes every mouse and key event,
// finds the box under the mouse and asks the client object what it means.
// A click outside or a loss of focus hides it. Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "jpatcherlib/windows/PrototypeButtonComponent.h"
#include "qor/qor_types.h"

class BoxComponent;
class PatcherClickScreen;

// A resizable window whose background is a rounded rectangle.
class RoundedResizableWindow : public juce::ResizableWindow
{
public:
    RoundedResizableWindow (const juce::String& name, bool addToDesktop);
    void paint (juce::Graphics&) override;
    void resized() override;
    virtual juce::Colour getBackgroundColor() = 0;
};

class JPatcherHolderComponent final : public RoundedResizableWindow
{
public:
    JPatcherHolderComponent (t_object* view, t_object* target, t_object* client);
    ~JPatcherHolderComponent() override;

    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override {}
    void focusLost (FocusChangeType) override {}
    void focusOfChildComponentChanged (FocusChangeType) override;
    void inputAttemptWhenModal() override;
    int getDesktopWindowStyleFlags() const override;
    juce::Colour getBackgroundColor() override;

    // The content rectangle: the window bounds less the border on each side.
    juce::Rectangle<double> getrect();
    void setrect (juce::Rectangle<double> content);
    void vis();
    void invis();
    // Hides after a dismissal: the click screen tells the client, the
    // holder hides, and the view given (or none) is sent "showtarget".
    void dismiss (t_object* showTargetOf, bool tellClient);
    // The surface leaves the window (the view owns it).
    void releaseSurface();

    PatcherClickScreen* getClickScreen() const noexcept { return clickscreen.get(); }
    juce::ComponentBoundsConstrainer* getOwnConstrainer() const noexcept { return constrainer.get(); }

    t_object* view;
    t_object* target;
    t_object* client;

private:
    std::unique_ptr<PatcherClickScreen> clickscreen;
    std::unique_ptr<juce::ComponentBoundsConstrainer> constrainer;
    juce::Component* surface = nullptr;
    t_uint8 closing = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JPatcherHolderComponent)
};

// The transparent screen over the held surface.
class PatcherClickScreen final : public juce::Component,
                                 private juce::ComponentListener
{
public:
    PatcherClickScreen (JPatcherHolderComponent* holder, juce::Component* surface, t_object* target, t_object* client,
                        t_object* view);
    ~PatcherClickScreen() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override {}

    void vis();
    void invis();
    BoxComponent* boxUnderMouse (const juce::MouseEvent&);
    void assignTrackingBox (t_object* box);
    // The badge over the tracked box: made when the client's "specialcount"
    // answer is not 0; a click on it ends the tracking and tells the client.
    void makePrototypeButton (BoxComponent* box);
    void prototypeButtonClickedFor (BoxComponent* box);
    PrototypeButtonComponent* getPrototypeButton() const noexcept { return protobutton.get(); }

    t_object* getTrackingBox() const noexcept { return trackingbox; }
    t_symbol* getCaption() const noexcept { return caption; }
    // The caption's label area under a tracked box's rectangle r (canvas
    // pixels) for a caption of the given width and font height.
    static juce::Rectangle<int> captionArea (juce::Rectangle<double> r, double textWidth, double fontHeight);

private:
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    // The client's answer to an action for a box, in rv (nothing on failure).
    bool ask (const char* action, t_object* box, t_atom* rv, const t_atom* extra = nullptr);
    void dismissFromClient (bool toTarget);

    t_object* target;
    JPatcherHolderComponent* holder;
    t_object* client;
    t_object* view;
    juce::ComponentDragger dragger;
    t_uint8 dragging = 0;
    t_object* trackingbox = nullptr;
    t_symbol* caption = nullptr;
    juce::Component::SafePointer<juce::Component> mousedownbox;
    juce::Component* patchercomponent;
    juce::Component::SafePointer<juce::Component> mouseoverbox;
    juce::uint32 lastkeytime = 0;
    int lastmousex = INT32_MIN, lastmousey = INT32_MIN;
    std::unique_ptr<PrototypeButtonComponent> protobutton;   // the badge; null when none

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatcherClickScreen)
};
