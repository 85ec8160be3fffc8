// jpatcherlib/frame/FrameLook.cpp: see the header.
#include "jpatcherlib/frame/FrameLook.h"

#include "jpatcherlib/frame/StatusBarComponent.h"

namespace {

void gradient (juce::Graphics& g, int w, int h, bool vertical, juce::Colour a, juce::Colour b)
{
    if (vertical)
        g.setGradientFill (juce::ColourGradient (a, 0.0f, 0.0f, b, (float) w, 0.0f, false));
    else
        g.setGradientFill (juce::ColourGradient (a, 0.0f, 0.0f, b, 0.0f, (float) h, false));
    g.fillRect (0, 0, w, h);
}

}  // namespace

void paintBarBackground (juce::Graphics& g, int w, int h, bool vertical, bool active)
{
    if (active)
        gradient (g, w, h, vertical, juce::Colour (232, 232, 232), juce::Colour (208, 208, 208));
    else
        gradient (g, w, h, vertical, juce::Colour (244, 244, 244), juce::Colour (232, 232, 232));
    g.setColour (juce::Colour (160, 160, 160));
    if (vertical)
        g.drawVerticalLine (w - 1, 0.0f, (float) h);
    else
        g.drawHorizontalLine (h - 1, 0.0f, (float) w);
}

void paintStatusBarBackground (juce::Graphics& g, int w, int h, bool active)
{
    if (active)
        gradient (g, w, h, false, juce::Colour (222, 222, 222), juce::Colour (200, 200, 200));
    else
        gradient (g, w, h, false, juce::Colour (240, 240, 240), juce::Colour (228, 228, 228));
    g.setColour (juce::Colour (160, 160, 160));
    g.drawHorizontalLine (0, 0.0f, (float) w);
}

bool frameWindowIsActive (juce::Component* c)
{
    auto* top = c != nullptr ? c->getTopLevelComponent() : nullptr;
    return top != nullptr && StatusBarComponent::isActiveWindow (top);
}
