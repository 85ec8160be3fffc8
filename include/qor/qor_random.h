// Random generators: the minimal standard congruential generator (16807,
// 2^31 - 1) with a 32-entry shuffle table. Two process-wide generators share a
// seed; a caller may also keep its own generator state.
#pragma once

#include "qor/qor_types.h"

QOR_BEGIN_C

// Stores the seed in both process-wide generators (0: the tick count).
QOR_API void rand_setseed(t_int32 seed);
// The next number, 1 to 2^31 - 2. A call that overlaps a step of generator 1
// is served by generator 2.
QOR_API t_int32 rerand(void);
// One step of generator 1 (or 2) with the given seed variable.
QOR_API t_int32 ran1(t_int32* seed);
QOR_API t_int32 ran2(t_int32* seed);
// One step of a caller-held generator; the output is left in *last.
QOR_API void ran1s(t_int32* seed, t_int32* table, t_int32* last);

QOR_END_C
