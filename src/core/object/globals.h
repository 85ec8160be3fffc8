// Process-wide switches that belong to neighbouring subsystems and that the
// kernel reads: the application's debug switch and the memory-low flag.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

// Extra console posts when non-zero.
extern t_int16 g_qor_debug;
// Set by the allocator layer when it runs short; cleared and tested by the loaders.
extern t_int16 g_qor_memislow;

// Command-period stop disabled; an alert is open.
extern t_uint8 g_qor_disable_schedstop;
extern t_uint8 g_qor_inadvise;
// g_qor_preempt (overdrive) and g_qor_flushrate are declared in qor/qor_sched.h.

// Non-zero while the stop chord (Command and period) is held.
QOR_INTERNAL short CmdPeriodDown(void);
// Replaces the key-state query (tests hold the chord without a keyboard); null
// restores the platform's.
typedef short (*t_cmdperiod_query)(void);
QOR_INTERNAL void cmdperiod_setquery(t_cmdperiod_query query);

QOR_END_C
