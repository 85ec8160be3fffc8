// Kernel-internal parts of the thread layer: the priority scale mapping.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_systhread.h"

QOR_BEGIN_C

// Maps the -30..30 scale onto [min, max] (truncated); min when the range is empty.
QOR_INTERNAL int systhread_priority_to_system(t_ptr_int priority, int min, int max);
// Maps a system priority in [min, max] back onto -30..30 (truncated); 0 when the range is empty.
QOR_INTERNAL t_ptr_int systhread_priority_from_system(int priority, int min, int max);

QOR_INTERNAL t_errorcode systhread_detach(t_systhread thread);
// Stack bookkeeping.
QOR_INTERNAL t_ptr_uint systhread_getstacksize(void);
QOR_INTERNAL void* systhread_getstackbase(void);
QOR_INTERNAL void systhread_getstackinfo(void** top, void** limit);
QOR_INTERNAL void systhread_timerstacksetup(void);
QOR_INTERNAL void systhread_mainstacksetup(void);
QOR_INTERNAL short systhread_stackcheck(void);   // 1 when the caller's frame is below the limit
// Start-up step, run first: thread key, main thread record, lazy-lock mutex.
QOR_INTERNAL void systhread_init(void);

QOR_END_C
