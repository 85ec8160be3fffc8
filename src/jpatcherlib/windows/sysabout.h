// The about box: a window with the program's version, a button that copies
// the support information to the clipboard, the credits and the legal notice.
// The `qor` object's "about" shows it. Main thread only.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

// Shows the about box (builds its window when there is none, else brings it
// forward); answers the about object (the class "sysabout" in "nobox", one
// instance for the run). The flag is not read.
QOR_INTERNAL t_object* sysabout_show(long flag);
// The about window's patcher; null while it is not built (tests read it).
QOR_INTERNAL t_object* sysabout_patcher(void);

QOR_END_C
