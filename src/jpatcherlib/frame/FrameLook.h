// jpatcherlib/frame/FrameLook.h: the backgrounds of a patcher window's bars
// (toolbar, bookmarks, drawer, tab and status bars), painted by the
// application look-and-feel: a grey gradient, darker in the active window;
// the status bar flat grey between two hairlines. Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

void paintBarBackground (juce::Graphics&, int width, int height, bool vertical, bool active);
void paintStatusBarBackground (juce::Graphics&, int width, int height, bool active);
// Whether the component's nearest top-level window is the active one.
bool frameWindowIsActive (juce::Component*);
