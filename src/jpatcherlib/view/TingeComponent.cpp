// A tinge over a region of a patcher view: see TingeComponent.h.
#include "jpatcherlib/view/TingeComponent.h"

// Paints a translucent rounded rectangle over a canvas region, as a child of its host's adornment
// layer, and fades it on a timer. Unless sticky, show() arms a one-second wait whose first tick
// begins the fade; fade() begins it directly.
TingeComponent::TingeComponent (juce::Rectangle<double> rect, AdornmentHost& o)
    : canvasRect (rect.expanded (4)), owner (o)
{
    setInterceptsMouseClicks (false, false);
}

TingeComponent::~TingeComponent()
{
    // A newer tinge may already be the host's current one, and its pointer must survive this
    // deletion.
    if (owner.currentTinge == this)
        owner.currentTinge = nullptr;
}

void TingeComponent::show (bool sticky)
{
    owner.getAdornmentLayer().addAndMakeVisible (this);   // the front of the layer
    updateComponentBounds();
    alpha = 0.5;
    fading = false;
    if (! sticky)
        startTimer (1000);
}

void TingeComponent::fade()
{
    fading = true;
    startTimer (100);
}

void TingeComponent::updateComponentBounds()
{
    setBounds (owner.canvasToWorld (canvasRect));
}

void TingeComponent::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour ((juce::uint8) 183, (juce::uint8) 255, (juce::uint8) 83, (float) alpha));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), (float) (9.0 * owner.getZoomFactor()));
}

void TingeComponent::timerCallback()
{
    if (! fading)
    {
        stopTimer();
        startTimer (100);
        fading = true;
    }
    repaint();
    // Ten ticks bring 0.5 to about zero and the eleventh deletes, so the object must come from
    // new.
    if (alpha <= 1e-9)   // 0.5 in steps of 0.05: zero, give or take rounding
    {
        delete this;
        return;
    }
    alpha -= 0.05;
}
