// Two-way maps (the quickmap class, "nobox"): a first key finds its second key
// and the second its first. Keys are symbols or other pointer-sized values;
// neither table frees them. Main thread (the tables lock themselves).
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

// Defines and registers the class (part of the object layer's start-up).
QOR_INTERNAL void quickmap_initclass(void);

QOR_END_C
