// Start-up, tick and shutdown steps of the drawing and window layers; those
// not built yet do the least their place in the order needs.
// Main thread.
#pragma once

#include "bitwrap/bitwrap.h"   // bitwrap_init, bitwrap_quit
#include "jpatcherlib/windows/jwind.h"   // jwind_close_temporaries, jwind_notifyprocessactive
#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

QOR_INTERNAL void sketch_init(void);
QOR_INTERNAL void jmenu_startup(void);
QOR_INTERNAL void fontpanel_shutdown(void);
// The display step of the start-up: the drawing layer, then the window
// classes (windows are made only later, when first asked for, and only when
// a display exists).
QOR_INTERNAL void qorapp_display_init(void);
// Cancels the welcome screen once a document has opened.
QOR_INTERNAL void qor_cancelwelcome(void);

QOR_END_C
