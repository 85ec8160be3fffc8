// Two-way maps: the class set-up step of the object layer's start-up. The
// class itself is not built yet.
#include "core/quickmap.h"

QOR_BEGIN_C

void quickmap_initclass(void) {}

QOR_END_C
