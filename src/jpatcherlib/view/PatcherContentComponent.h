// jpatcherlib/view/PatcherContentComponent.h: the component a patcher view's
// viewport scrolls: paints the patcher's background, holds the world
// component, takes the keyboard focus and passes mouse events to its surface.
// Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class PatcherComponent;

class PatcherContentComponent final : public juce::Component
{
public:
    explicit PatcherContentComponent (PatcherComponent* owner);
    ~PatcherContentComponent() override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    bool keyStateChanged (bool isKeyDown) override;
    // Events on empty canvas go to the surface's own handlers unchanged.
    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

    PatcherComponent* getOwner() const noexcept { return owner; }

private:
    PatcherComponent* owner;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatcherContentComponent)
};
