// The built-in arithmetic, comparison, logic and shift operator classes: not
// built yet; the start-up step defines nothing.
#include "core/app/appsteps.h"

QOR_BEGIN_C

void obj2_init(void) {}

QOR_END_C
