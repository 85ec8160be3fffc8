// jpatcherlib/view/PatcherContentComponent.h: the component a patcher view's
// viewport scrolls: paints the patcher's background, holds the world
// component, takes the keyboard focus and passes mouse events to its surface.
// Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

class PatcherComponent;

// The focus order of a locked view: from a box, Tab goes to the box its
// "nextfocus" names (by scripting name, else by box id) and shift-Tab to the
// one its "prevfocus" names, when that box shows a component that wants the
// keyboard focus; otherwise both go to the content component (where the
// surface passes the focus it is given).
class PatcherKeyboardFocusTraverser final : public juce::KeyboardFocusTraverser
{
public:
    explicit PatcherKeyboardFocusTraverser (PatcherComponent* owner) : owner (owner) {}
    juce::Component* getNextComponent (juce::Component* current) override;
    juce::Component* getPreviousComponent (juce::Component* current) override;
    juce::Component* getDefaultComponent (juce::Component* parent) override;

private:
    juce::Component* named (juce::Component* current, const char* attribute) const;
    PatcherComponent* owner;
};

class PatcherContentComponent final : public juce::Component
{
public:
    explicit PatcherContentComponent (PatcherComponent* owner);
    ~PatcherContentComponent() override;

    void paint (juce::Graphics&) override;
    // What paint fills the content with: the patcher's background colour, or
    // nothing while the holder's painting shows through.
    std::optional<juce::Colour> getBackgroundFill() const;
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
    // Tab and shift-Tab follow the boxes' "nextfocus" and "prevfocus".
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;

    PatcherComponent* getOwner() const noexcept { return owner; }

private:
    PatcherComponent* owner;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatcherContentComponent)
};
