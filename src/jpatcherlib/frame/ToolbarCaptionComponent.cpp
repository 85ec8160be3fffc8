// jpatcherlib/frame/ToolbarCaptionComponent.cpp: see the header. Without a
// display the caption is placed but never joins the desktop.
#include "jpatcherlib/frame/ToolbarCaptionComponent.h"

#include "jpatcherlib/frame/MessageBarComponent.h"
#include "juceext/XDisplay.h"

namespace {

// An empty rectangle stands for no known work area, either without a display or when no monitor is
// found for the point; place() then skips the fitting to the screen.
juce::Rectangle<int> displayArea (juce::Point<int> p)
{
    if (! qor::xdisplay::available())
        return {};
    if (auto* d = juce::Desktop::getInstance().getDisplays().getDisplayForPoint (p))
        return d->userArea;
    return {};
}

}  // namespace

std::function<juce::Rectangle<int> (juce::Point<int>)> ToolbarCaptionComponent::workAreaAt = displayArea;

ToolbarCaptionComponent::ToolbarCaptionComponent (const juce::String& t, bool enabled, bool statusBar)
    : text (t), font (frameSystemFont (14.0f).boldened()), enabledLook (enabled), statusBarShown (statusBar)
{
    // The caption takes no mouse events, so appearing near the pointer does not end the hover over
    // its anchor.
    setAlwaysOnTop (true);
    setInterceptsMouseClicks (false, false);
    setWantsKeyboardFocus (false);
}

ToolbarCaptionComponent::~ToolbarCaptionComponent()
{
    setVisible (false);
}

void ToolbarCaptionComponent::showBelow (juce::Component* c)
{
    if (c == nullptr)
        return;
    const auto p = c->getScreenPosition();
    // With a parent 40 pixels high and the component at y 5, the height is 40 + 3 - 5 = 38, which
    // puts the anchor's lower edge 3 pixels below the parent.
    const int h = c->getParentComponent() != nullptr ? c->getParentComponent()->getHeight() + 3 - c->getY() : c->getHeight();
    showBelowGlobalRect (p.x, p.y, c->getWidth(), h);
}

void ToolbarCaptionComponent::showBelowGlobalRect (int x, int y, int width, int height)
{
    anchor = { x, y, width, height };
    updatePosition();
    setVisible (true);
    // A caption already on the desktop only moves, so repeated calls do not create its window
    // again.
    if (qor::xdisplay::available() && ! isOnDesktop())
        addToDesktop (juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresMouseClicks
                      | juce::ComponentPeer::windowIgnoresKeyPresses);
}

void ToolbarCaptionComponent::setText (const juce::String& t)
{
    if (t == text)
        return;
    text = t;
    updatePosition();
    repaint();
}

// An anchor at 100, 50 of 40 x 20 with a 60 x 14 text gives x = 100 + 20 - 30 = 90 and y = 72, in
// bounds of 65 x 18. If the area ends at 80, then 72 + 18 = 90 is too low and y becomes 50 - 14 -
// 6 = 30, or 10 with a status bar.
juce::Rectangle<int> ToolbarCaptionComponent::place (juce::Rectangle<int> a, int tw, int th, juce::Rectangle<int> area,
                                                     bool statusBar)
{
    int x = a.getX() + a.getWidth() / 2 - tw / 2;
    int y = a.getY() + a.getHeight() + 2;
    if (! area.isEmpty())
    {
        if (x < area.getX())
            x = area.getX();
        else if (x + tw + 5 > area.getRight())
            x = area.getRight() - tw - 5;
        if (y < area.getY())
            y = area.getY();
        else if (y + th + 4 > area.getBottom())
            y = a.getY() - th - (statusBar ? 26 : 6);
    }
    return { x, y, tw + 5, th + 4 };
}

void ToolbarCaptionComponent::updatePosition()
{
    const int tw = (int) font.getStringWidthFloat (text);
    const int th = juce::roundToInt (font.getHeight());
    // The point lies below the anchor, so the monitor is picked by where the caption would land
    // and not by where the anchor is.
    const juce::Point<int> probe (anchor.getX() + anchor.getWidth() / 2,
                                  anchor.getY() + anchor.getHeight() + anchor.getHeight() / 2 + 2);
    setBounds (place (anchor, tw, th, workAreaAt ? workAreaAt (probe) : juce::Rectangle<int>(), statusBarShown));
}

void ToolbarCaptionComponent::paint (juce::Graphics& g)
{
    g.setColour (enabledLook ? juce::Colours::black.withAlpha (0.75f) : juce::Colour (128, 128, 128).withAlpha (0.82f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
    g.setColour (juce::Colours::white);
    g.setFont (font);
    g.drawText (text, getLocalBounds(), juce::Justification::centred, false);
}
