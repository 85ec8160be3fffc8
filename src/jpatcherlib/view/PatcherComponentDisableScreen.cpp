// The screen over a disabled patcher view: see PatcherComponentDisableScreen.h.
#include "jpatcherlib/view/PatcherComponentDisableScreen.h"

// Covers the owner from corner to corner and follows its size as a listener until destroyed, so
// the owner must outlive the screen.
PatcherComponentDisableScreen::PatcherComponentDisableScreen (juce::Component& o)
    : owner (o)
{
    setInterceptsMouseClicks (true, true);
    setAlwaysOnTop (true);
    setBounds (0, 0, owner.getWidth(), owner.getHeight());
    owner.addComponentListener (this);
}

PatcherComponentDisableScreen::~PatcherComponentDisableScreen()
{
    owner.removeComponentListener (this);
}

void PatcherComponentDisableScreen::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    // The bounds are relative to the owner, so a move without a resize changes nothing here.
    if (wasResized)
        setBounds (0, 0, owner.getWidth(), owner.getHeight());
}

void PatcherComponentDisableScreen::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour ((juce::uint8) 245, (juce::uint8) 245, (juce::uint8) 245, 0.7f));
}
