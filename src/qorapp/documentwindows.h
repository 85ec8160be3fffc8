// Opening a patcher document into a window while the patcher view is not in
// the program: a patcher that is shown ("vis") gets a window object whose
// owner is a small stand-in for the view, with the patcher's title, window
// rectangle and background colour. Main thread.
#pragma once

#include "core/internal_linkage.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

// Gives the patcher class its "vis" when it has none and a display exists;
// does nothing once the patcher view provides "vis" itself. Called by the
// display step of the start-up, before any document opens.
QOR_INTERNAL void documentwindows_install(void);

QOR_END_C
