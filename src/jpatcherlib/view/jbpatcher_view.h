// The bpatcher box in its parent's views: its components, the holder class
// that places an inner patcher view inside a component, the box's view
// messages and the module drawing (see jbpatcher_view.cpp). Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/object/internal_linkage.h"
#include "jpatcherlib/patcher/jbox.h"

class BPatcherComponent;

// Module mode: the title and bottom bands' height and the side bands' width.
constexpr int jbpatcher_module_band = 18;
constexpr int jbpatcher_module_side = 6;

// Square positions of a module's n inlets or outlets (x of square i) in a box of width w.
double jbpatcher_module_squarex (double w, long n, long i);
// Draws the module frame, squares and buttons over the component.
void jbpatcher_module_draw (BPatcherComponent* c, juce::Graphics& g);

QOR_BEGIN_C

// Adds the view messages to the bpatcher class, makes "bpatcher_holder" and
// hands the model its view hooks. Once, when the view classes start.
QOR_INTERNAL void jbpatcher_view_init(void);
// The box's component in that parent view, or null.
QOR_INTERNAL BPatcherComponent* jbpatcher_componentforview(t_jbox* box, t_object* parentView);

QOR_END_C
