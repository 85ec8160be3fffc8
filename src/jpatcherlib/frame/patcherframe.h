// jpatcherlib/frame/patcherframe.h: what a patcher view asks of its window
// frame, in plain calls on the frame pointer the view keeps ("frame" of
// t_patcherview). Every call does nothing for a null frame. Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "qor/qor_types.h"

// Makes the view's frame (the view must have a patcher component), stores it
// in the view, and grows the view's window by the bars it shows.
void patcherview_makeframe (t_object* view);
// Deletes the view's frame; the patcher component stays the view's.
void patcherview_freeframe (t_object* view);
// A patcher notice: "obtrusiveerror" and "tabschanged" reach the frame.
void patcherframe_patchernotify (void* frame, t_symbol* notice);
// A bar attribute of the view changed: "toolbarvisible", "statusbarvisible",
// "bookmarksbarvisible"; or "toolbarid".
void patcherframe_viewattrchanged (void* frame, t_symbol* attr, long value);
// The side drawer: opened with the content component, its tab buttons
// showing the tab named; closed; whether it is open.
void patcherframe_opendrawer (void* frame, juce::Component* content, t_symbol* activetab);
void patcherframe_closedrawer (void* frame);
bool patcherframe_draweropen (void* frame);
