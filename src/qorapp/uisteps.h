// Start-up, tick and shutdown steps of the drawing and window layers, which
// are not built yet: each does the least its place in the order needs.
// Main thread.
#pragma once

#include "bitwrap/bitwrap.h"   // bitwrap_init, bitwrap_quit
#include "core/internal_linkage.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

QOR_INTERNAL void sketch_init(void);
QOR_INTERNAL void jmenu_startup(void);
QOR_INTERNAL void swatches_shutdown(void);
QOR_INTERNAL void fontpanel_shutdown(void);
// Closes every temporary desktop window (popup menus and the like).
QOR_INTERNAL void jwind_close_temporaries(void);
// Tells every window object that the application became active (1) or not (0).
QOR_INTERNAL void jwind_notifyprocessactive(long active);
// Cancels the welcome screen once a document has opened.
QOR_INTERNAL void qor_cancelwelcome(void);

QOR_END_C
