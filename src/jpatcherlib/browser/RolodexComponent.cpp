// The rolodex strip: layout, mouse selection and painting. Main thread only.
#include "jpatcherlib/browser/RolodexComponent.h"

#include <cmath>

#include "core/object/prelude.h"
#include "qor/qor.h"

// Cuts the strip's height into numTabs equal bands and publishes the chosen band as an attribute
// of the box. Press, drag and release all go through selectAt, which divides by the tabHeight that
// resized computes. paint uses the same height, so the letters lie where the mouse finds them, and
// also reads the selection and the hover flag.
RolodexComponent::RolodexComponent (t_object* b) : box (b) {}

void RolodexComponent::resized()
{
    tabHeight = getHeight() > 0 ? static_cast<float> (getHeight()) / numTabs : 0.0f;
}

void RolodexComponent::setSelectedTab (int index)
{
    if (index == selected)
        return;
    selected = index;
    object_attr_setlong (box, gensym ("selectedtab"), index);
    repaint();
}

void RolodexComponent::selectAt (float y)
{
    if (tabHeight <= 0.0f)
        return;
    // With 10-pixel tabs, y = 35 gives tab 3, the letter C. floor keeps a drag above the strip
    // negative: y = -1 gives -1, where the cast alone would give 0 and select the first tab.
    setSelectedTab (static_cast<int> (std::floor (y / tabHeight)));
}

void RolodexComponent::mouseEnter (const juce::MouseEvent&)
{
    hover = true;
    repaint();
}

void RolodexComponent::mouseExit (const juce::MouseEvent&)
{
    hover = false;
    repaint();
}

void RolodexComponent::mouseDown (const juce::MouseEvent& e) { selectAt (e.position.y); }
void RolodexComponent::mouseDrag (const juce::MouseEvent& e) { selectAt (e.position.y); }
void RolodexComponent::mouseUp (const juce::MouseEvent& e) { selectAt (e.position.y); }

void RolodexComponent::drawTab (juce::Graphics& g, float x, float y, float w, float h)
{
    juce::ColourGradient grad (juce::Colour (239, 239, 239), 0.0f, 0.0f, juce::Colour (163, 163, 163), w + 8.0f, 0.0f,
                               false);
    grad.addColour (0.5, juce::Colour (163, 163, 163));
    const float th = font.getHeight() + 4.0f;
    if (h >= th)
    {
        // A tall tab gets a plate of text height, centred: the 12-point font makes th 16, so a
        // 30-pixel tab draws it 7 pixels down.
        y = std::round (y + h / 2.0f - th / 2.0f);
        h = th;
    }
    g.setGradientFill (grad);
    // Starts 8 pixels left of the component for x = 2, so only the right-hand corners show as
    // round.
    g.fillRoundedRectangle (x - 10.0f, y, w + 8.0f, h, 3.0f);
}

void RolodexComponent::paint (juce::Graphics& g)
{
    g.setFont (font);
    const float w = static_cast<float> (getWidth() - 2);
    for (int i = 0; i < numTabs; ++i)
    {
        const float y = static_cast<float> (i) * tabHeight;
        if (i == selected)
        {
            drawTab (g, 2.0f, y, w, tabHeight);
            g.setColour (juce::Colour (30, 30, 30));
        }
        else
            g.setColour (hover ? juce::Colours::white : juce::Colour (180, 180, 180));
        g.drawText (juce::String::charToString (static_cast<juce::juce_wchar> (letters[i])),
                    juce::Rectangle<float> (2.0f, y, w, tabHeight).toNearestInt(), juce::Justification::centredLeft,
                    false);
    }
}
