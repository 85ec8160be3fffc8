// The click screen's numbered badge (see PrototypeButtonComponent.h).
#include "jpatcherlib/windows/PrototypeButtonComponent.h"

#include <cstdio>

#include "jpatcherlib/drawing/jgraphics_internal.h"
#include "jpatcherlib/view/BoxComponent.h"
#include "jpatcherlib/windows/JPatcherHolderComponent.h"

// A null box is accepted: the badge then has no zoom controller, follows nothing and is placed
// around the canvas origin.
PrototypeButtonComponent::PrototypeButtonComponent (BoxComponent* b, PatcherClickScreen* screen, long n)
    : ZoomableComponent (b != nullptr ? b->getZoomController() : nullptr), clickscreen (screen), value (n), box (b)
{
    shadow.setShadowProperties (juce::DropShadow (juce::Colours::black.withAlpha (0.6f), 2, {}));
    setComponentEffect (&shadow);
    setInterceptsMouseClicks (true, true);
    if (b != nullptr)
        b->addComponentListener (this);
    calculateSize();
}

PrototypeButtonComponent::~PrototypeButtonComponent()
{
    // The shadow is a member and is destroyed before the base component, which must not keep a
    // pointer to it.
    setComponentEffect (nullptr);
    // The box may have been deleted first; the pointer then reads null and there is nothing to
    // unregister from.
    if (auto* b = box.getComponent())
        b->removeComponentListener (this);
}

BoxComponent* PrototypeButtonComponent::getBoxComponent() const noexcept
{
    // The cast holds because the constructor alone sets this pointer, and from a BoxComponent.
    return static_cast<BoxComponent*> (box.getComponent());
}

juce::Font PrototypeButtonComponent::badgeFont()
{
    return jfont_make_font ("Arial", false, true, 14);
}

void PrototypeButtonComponent::calculateSize()
{
    char text[32];
    std::snprintf (text, sizeof text, "%ld", value);
    const juce::Font f = badgeFont();
    textwidth = juce::roundToInt (f.getStringWidthFloat (text));
    textheight = juce::roundToInt (f.getHeight());
}

void PrototypeButtonComponent::setValue (long n)
{
    value = n;
    // The new text is measured before the bounds are updated, since getBoundsCanvasRelative works
    // from the stored text size.
    calculateSize();
    updateComponentBounds();
    repaint();
}

void PrototypeButtonComponent::getBoundsCanvasRelative (double& x, double& y, double& w, double& h)
{
    double bx = 0, by = 0, bw = 0, bh = 0;
    if (BoxComponent* b = getBoxComponent())
        b->getBoundsCanvasRelative (bx, by, bw, bh);
    // Text of 20 by 16 gives a badge of 34 by 22. Over a box at (100, 50) that is 60 wide, it lies
    // at x = 100 + 30 - 17 = 113 and y = 50 - 11 = 39.
    w = textwidth + 14;
    h = textheight + 6;
    x = bx + bw / 2 - w / 2;
    y = by - h / 2;   // centred on the box's top edge
}

void PrototypeButtonComponent::paint (juce::Graphics& g, const juce::AffineTransform& t)
{
    juce::Graphics::ScopedSaveState save (g);
    g.addTransform (t);
    // The shift comes after the transform, so the pressed badge moves by one canvas unit, which
    // grows with the zoom.
    if (pressed)
        g.setOrigin (1, 1);
    // The margins of 14 and 6 must match those in getBoundsCanvasRelative, or the ellipse would
    // not fit the component.
    const juce::Rectangle<float> area (0, 0, (float) textwidth + 14, (float) textheight + 6);
    g.setColour (hovered ? colour.darker (0.4f) : colour);
    g.fillEllipse (area);
    char text[32];
    std::snprintf (text, sizeof text, "%ld", value);
    g.setColour (juce::Colours::white);
    g.setFont (badgeFont());
    g.drawText (text, area, juce::Justification::centred, false);
}

void PrototypeButtonComponent::mouseEnter (const juce::MouseEvent&)
{
    hovered = 1;
    repaint();
}

void PrototypeButtonComponent::mouseExit (const juce::MouseEvent&)
{
    hovered = 0;
    repaint();
}

void PrototypeButtonComponent::mouseDown (const juce::MouseEvent&)
{
    pressed = 1;
    repaint();
}

void PrototypeButtonComponent::mouseUp (const juce::MouseEvent& e)
{
    // The pressed state is reset before the click is handed on, because no member may be touched
    // after that call.
    pressed = 0;
    repaint();
    // a click, not a drag: the screen deletes the badge, so nothing follows
    if (e.mouseWasClicked() && clickscreen != nullptr)
        clickscreen->prototypeButtonClickedFor (getBoxComponent());
}
