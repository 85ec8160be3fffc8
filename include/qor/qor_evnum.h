// Event serial numbers: one counter for the main thread (from 0) and one
// shared by every other thread (from 100000). The schedulers and the queue
// service add 1 for each event they run; consumers keep per-event results by
// comparing numbers.
#pragma once

#include "qor/qor_types.h"

QOR_BEGIN_C

// The serial number of the calling thread's kind (main thread or other).
QOR_API t_atom_long evnum_get(void);
// Adds 1 to that number and clears the bound value of the empty symbol.
QOR_API void evnum_incr(void);

QOR_END_C
