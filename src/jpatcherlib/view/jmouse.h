// jpatcherlib/view/jmouse.h: the view layer's mouse, keyboard and display
// calls that plug-ins do not reach (the exported ones are in qor/qor_jmouse.h). Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/object/internal_linkage.h"
#include "qor/qor_jmouse.h"

QOR_BEGIN_C
// The box under the pointer, or the patcher of the view under it; null when none.
QOR_INTERNAL t_object* jmouse_getobject(void);
// The modifier word read from the keyboard now (never the repeat bit).
QOR_INTERNAL long jkeyboard_getcurrentmodifiers_realtime(void);
// The factor every wheel turn over a box is scaled by (1 at start).
QOR_INTERNAL void jgraphics_setscrollmultiplier(double value);
QOR_INTERNAL float jgraphics_getscrollmultiplier(void);
QOR_END_C

// The object a component under the pointer stands for: a box component's box,
// a patcher content component's patcher; null for anything else.
t_object* jmouse_objectforcomponent(juce::Component* c);
// The tooltip-tracking calls of the application's tooltip window.
#include "jpatcherlib/view/TrackingTooltipWindow.h"
