// jpatcherlib/view/WatchpointDisplayComponent.h: the bubble beside a cord's
// badge that shows the message its watchpoint recorded last, for a moment.
// Made by the cord component on the first recorded message and kept until
// the cord component goes. Main thread only.
#pragma once

#include "jpatcherlib/windows/MyBubbleComponent.h"

class PatchlineComponent;

class WatchpointDisplayComponent final : public MyBubbleMessageComponent
{
public:
    explicit WatchpointDisplayComponent (PatchlineComponent& cord);

    // Shows the watchpoint's "lastmessage" pointing at the badge; nothing
    // without a watchpoint or without text. Answers the text shown.
    juce::String show (juce::Component* badge);

private:
    PatchlineComponent* cord;   // not owned

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WatchpointDisplayComponent)
};
