// jpatcherlib/frame/ToolbarCaptionComponent.h: the small dark label shown under
// a toolbar item (or a box) while the mouse is over it: always on top, it
// ignores the mouse and the keyboard, and moves above its anchor when it would
// leave the bottom of the screen. Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class ToolbarCaptionComponent final : public juce::Component
{
public:
    ToolbarCaptionComponent (const juce::String& text, bool enabledLook, bool statusBarShown);
    ~ToolbarCaptionComponent() override;

    // Below the component: its screen position and width, and as height its
    // parent's height + 3 - its y (its own height without a parent).
    void showBelow (juce::Component*);
    void showBelowGlobalRect (int x, int y, int width, int height);
    void setText (const juce::String&);
    const juce::String& getText() const noexcept { return text; }
    juce::Rectangle<int> getShowBelowLocation() const noexcept { return anchor; }
    void paint (juce::Graphics&) override;

    // The caption's screen bounds for a text of that size below the anchor,
    // kept inside the work area (pure geometry).
    static juce::Rectangle<int> place (juce::Rectangle<int> anchor, int textWidth, int textHeight,
                                       juce::Rectangle<int> workArea, bool statusBarShown);
    // The work area of the monitor holding a point; empty without a display.
    static std::function<juce::Rectangle<int> (juce::Point<int>)> workAreaAt;

private:
    void updatePosition();

    juce::String text;
    juce::Font font;
    bool enabledLook, statusBarShown;
    juce::Rectangle<int> anchor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ToolbarCaptionComponent)
};
