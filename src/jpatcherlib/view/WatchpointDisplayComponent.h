// jpatcherlib/view/WatchpointDisplayComponent.h: the bubble beside a cord's
// badge that shows the message its watchpoint recorded last, for a moment.
// Made by the cord component on the first recorded message and kept until
// the cord component goes. Main thread only.
#pragma once

#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

class PatchlineComponent;

class WatchpointDisplayComponent final
{
public:
    explicit WatchpointDisplayComponent (PatchlineComponent& cord);
    ~WatchpointDisplayComponent();

    // Shows the watchpoint's "lastmessage" pointing at the badge; nothing
    // without a watchpoint or without text. Answers the text shown.
    juce::String show (juce::Component* badge);

private:
    PatchlineComponent* cord;   // not owned
    // the bubble the window floor makes (view_hooks.h); none without it. It
    // deletes itself once faded out, so it is deleted here only while still there.
    juce::Component::SafePointer<juce::Component> bubble;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WatchpointDisplayComponent)
};
