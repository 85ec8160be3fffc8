// Two-way maps (the quickmap class). Not built yet: the class set-up step
// defines nothing. Main thread.
#pragma once

#include "qor/qor_types.h"

QOR_BEGIN_C

QOR_INTERNAL void quickmap_initclass(void);

QOR_END_C
