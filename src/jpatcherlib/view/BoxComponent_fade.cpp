// jpatcherlib/view/BoxComponent_fade.cpp: the box component's picture for its
// fade-out and its heat colour. Main thread only.
#include "jpatcherlib/view/BoxComponent.h"

#include "jpatcherlib/view/TextfieldComponent.h"

void BoxComponent::setHeatColour (juce::Colour c)
{
    if (c == heatColour)
        return;
    heatColour = c;
    repaint();
}

juce::Image BoxComponent::createFadePicture (bool objectDrawing)
{
    if (getWidth() <= 0 || getHeight() <= 0)
        return {};
    if (objectDrawing)
        return createComponentSnapshot (getLocalBounds(), true, 1.0f);
    // the box's own fill, frame and text only: neither the object's drawing
    // nor a component it handed the view, which may already be gone with it
    juce::Image picture (juce::Image::ARGB, getWidth(), getHeight(), true);
    juce::Graphics g (picture);
    const juce::ScopedValueSetter<bool> off (objectDrawingOff, true);
    ZoomableComponent::paint (g);
    if (auto* t = getTextfieldComponent(); t != nullptr && t->isVisible())
    {
        juce::Graphics::ScopedSaveState state (g);
        g.setOrigin (t->getPosition());
        t->paintEntireComponent (g, true);
    }
    ZoomableComponent::paintOverChildren (g);
    return picture;
}
