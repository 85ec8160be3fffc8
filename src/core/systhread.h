// Kernel-internal parts of the thread layer: the priority scale mapping.
#pragma once

#include "qor/qor_systhread.h"

QOR_BEGIN_C

// Maps the -30..30 scale onto [min, max] (truncated); min when the range is empty.
QOR_INTERNAL int systhread_priority_to_system(t_ptr_int priority, int min, int max);
// Maps a system priority in [min, max] back onto -30..30 (truncated); 0 when the range is empty.
QOR_INTERNAL t_ptr_int systhread_priority_from_system(int priority, int min, int max);

QOR_END_C
