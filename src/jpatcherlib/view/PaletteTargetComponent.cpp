// A pulsing target mark: see PaletteTargetComponent.h.
#include "jpatcherlib/view/PaletteTargetComponent.h"

// Draws a red rounded frame with a small centre mark, and a 200 ms timer moves their shared
// opacity up and down until the component is destroyed.
PaletteTargetComponent::PaletteTargetComponent (AdornmentHost& o, int cx, int cy)
    : owner (o), x (cx), y (cy)
{
    startTimer (200);
}

PaletteTargetComponent::~PaletteTargetComponent()
{
    stopTimer();
}

void PaletteTargetComponent::updateComponentBounds()
{
    setBounds (owner.canvasToWorld (getBoundsCanvasRelative()));
}

void PaletteTargetComponent::timerCallback()
{
    alpha += step;
    // The direction turns only after a limit is passed, so alpha can go about one step beyond it,
    // to roughly 0.8 or 0.2.
    if (alpha > 0.7)
        step = -0.1;
    else if (alpha < 0.3)
        step = 0.1;
    repaint();
}

void PaletteTargetComponent::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::red.withAlpha ((float) alpha));
    g.drawRoundedRectangle (2.0f, 2.0f, (float) getWidth() - 4.0f, (float) getHeight() - 4.0f, 6.0f, 4.0f);
    g.fillRoundedRectangle ((float) (getWidth() / 2 - 3), (float) (getHeight() / 2 - 3), 6.0f, 6.0f, 2.0f);
}
