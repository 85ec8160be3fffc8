// The window list as plug-ins see it: the count of top-level windows, the
// window object at an index, the active one, and the next untitled name.
// Main thread.
#pragma once

#include "qor/qor_types.h"

QOR_BEGIN_C

// The number of the toolkit's top-level windows (every kind, not only documents).
QOR_API long jwind_getcount(void);
// The window object at an index, or null when that window is no document window.
QOR_API t_object* jwind_getat(long index);
// The window object of the active top-level window, or null.
QOR_API t_object* jwind_getactive(void);
// "Untitled1", "Untitled2" ...: one more on every call, never reset.
QOR_API t_symbol* jwind_nextuntitled(void);

QOR_END_C
