// juceext/DesktopColourPanel.h: the desktop's colour panel, one window with
// a colour selector (alpha shown or not), shared by the whole program. One
// receiver object hears from it: "colorchanged" with a t_jrgba pointer when
// the user changes the colour, "panelclosing" when the window is closed. A
// colour the program sets is never sent back as a change. Main thread only;
// the window needs a display.
#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include "core/object/internal_linkage.h"
#include "qor/qor_jgraphics.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

// Makes the receiver the object that hears from the panel (set up on first use).
QOR_INTERNAL void cocoa_utils_colorpanel_init(t_object* receiver);
// Once set up: shows the panel in front with the colour, its opacity control
// shown or hidden by showalpha.
QOR_INTERNAL void cocoa_utils_colorpanel_show(const t_jrgba* colour, char showalpha);
// Once set up, and unless a colour is on its way: the colour shown.
QOR_INTERNAL void cocoa_utils_colorpanel_setcolor(const t_jrgba* colour);

QOR_END_C

// The panel's window and its selector, when made (for tests); and closing the
// window for good (at shutdown; the receiver hears "panelclosing" first when
// it was on screen).
juce::DocumentWindow* colorpanel_desktopwindow();
juce::ColourSelector* colorpanel_desktopselector();
void colorpanel_desktopclose();
