// JPopupHolderComponent: the bare desktop component of a popup holder window
// (jpopupholder.h): a rounded background in the patcher's colour with an
// optional border around the held patcher's surface, optionally dragged by
// its background, following another window, and modal while it dismisses on
// outside clicks. It never takes the keyboard focus. Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "jpatcherlib/windows/WindowFollower.h"
#include "juceext/ClippedToPathComponent.h"
#include "qor/qor_types.h"

class JPopupHolderComponent final : public juce::Component
{
public:
    explicit JPopupHolderComponent (t_object* view);
    ~JPopupHolderComponent() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override {}
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics&) override;
    void focusGained (FocusChangeType) override {}
    void focusLost (FocusChangeType) override {}
    void focusOfChildComponentChanged (FocusChangeType) override {}
    void resized() override;
    void inputAttemptWhenModal() override;

    // The content rectangle: the bounds less the border on every side.
    juce::Rectangle<double> getrect() const;
    void setrect (juce::Rectangle<double> content);
    void vis (bool modal);
    void invis();
    void setPatcherComponent (juce::Component* surface);
    void setupClickScreenComponent();
    void followComponent (juce::Component* c);
    juce::Colour getBackgroundColor() const;

    juce::Component* getClickScreen() const noexcept { return clickscreen.get(); }
    WindowFollower* getFollower() const noexcept     { return follower.get(); }

    // Where a popup of bounds b goes so that its inner part (20 pixels in
    // from every side) touches the work area m, keeping clear of the
    // toolbar button t when it can. Pure geometry, shared with the tests.
    static juce::Rectangle<int> keepOnScreen (juce::Rectangle<int> b, juce::Rectangle<int> t, juce::Rectangle<int> m);

    t_object* view;
    std::unique_ptr<WindowFollower> follower;
    std::unique_ptr<ClippedToPathComponent> clipper;   // only while clipping
    juce::Component* patchercomponent = nullptr;
    juce::Component::SafePointer<juce::Component> content;
    std::unique_ptr<juce::Component> clickscreen;
    int dragx = 0, dragy = 0;
    t_uint8 modal = 0, candragbackground = 0, clickscreenshouldblockmouse = 0, clipping = 0;
    juce::Colour bordercolour { juce::Colour::fromRGBA (85, 85, 85, 255) };
    float borderthickness = 3.0f;
    float cornersize = 10.0f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JPopupHolderComponent)
};
