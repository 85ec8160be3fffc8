// The tick clock of the random-number calls (not exported to plug-ins).
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

QOR_BEGIN_C
// Sixtieths of a second since an arbitrary start, at least 1.
QOR_INTERNAL t_uint32 TickCount(void);
QOR_END_C
