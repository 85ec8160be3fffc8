// The console window at start-up and quit. Main thread.
#pragma once

#include "core/object/internal_linkage.h"

QOR_BEGIN_C

// With a display, makes the console and shows its window when the qor
// object's "qoratstartup" is on; without one the console's rows stay on
// standard output.
QOR_INTERNAL void qorapp_console_startup(long display);
// Writes the console's column widths and frees it; later lines go to
// standard output.
QOR_INTERNAL void qorapp_console_shutdown(void);

QOR_END_C
