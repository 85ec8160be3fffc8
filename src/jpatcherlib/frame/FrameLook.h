// jpatcherlib/frame/FrameLook.h: the backgrounds of a patcher window's bars
// (bookmarks, drawer, tab and status bars): a soft grey gradient, lighter in
// the active window, with a dividing line. Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

void paintBarBackground (juce::Graphics&, int width, int height, bool vertical, bool active);
void paintStatusBarBackground (juce::Graphics&, int width, int height, bool active);
// Whether the component's nearest top-level window is the active one.
bool frameWindowIsActive (juce::Component*);
