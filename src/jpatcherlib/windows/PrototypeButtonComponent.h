// The numbered badge the patcher holder's click screen may show over the box
// it tracks: a green ellipse centred on the box's top edge with a number in
// it, following the box's moves and size changes; a click on it is handed to
// the click screen. Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "jpatcherlib/view/ZoomableComponent.h"

class BoxComponent;
class PatcherClickScreen;

class PrototypeButtonComponent final : public ZoomableComponent,
                                       private juce::ComponentListener
{
public:
    PrototypeButtonComponent (BoxComponent* box, PatcherClickScreen* screen, long value);
    ~PrototypeButtonComponent() override;

    void setValue (long n);
    long getValue() const noexcept { return value; }
    BoxComponent* getBoxComponent() const noexcept;
    bool isHovered() const noexcept { return hovered != 0; }

    void getBoundsCanvasRelative (double& x, double& y, double& w, double& h) override;
    void paint (juce::Graphics& g, const juce::AffineTransform& t) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    // The badge's colour (before it darkens under the mouse).
    static juce::Colour badgeColour() { return juce::Colour (102, 124, 46); }

private:
    void componentMovedOrResized (juce::Component&, bool, bool) override { updateComponentBounds(); }
    void calculateSize();
    static juce::Font badgeFont();

    int textwidth = 0, textheight = 0;
    juce::Colour colour = badgeColour();
    juce::uint8 hovered = 0, pressed = 0;
    PatcherClickScreen* clickscreen;
    long value = 0;
    juce::Component::SafePointer<juce::Component> box;   // the box component it sits on
    juce::DropShadowEffect shadow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PrototypeButtonComponent)
};
