// Process-wide switches that belong to neighbouring subsystems and that the
// kernel reads: the application's debug switch and the memory-low flag.
#pragma once

#include "qor/qor_types.h"

QOR_BEGIN_C

// Extra console posts when non-zero.
extern t_int16 g_qor_debug;
// Set by the allocator layer when it runs short; cleared and tested by the loaders.
extern t_int16 g_qor_memislow;

QOR_END_C
