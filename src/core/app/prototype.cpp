// Object prototypes: not built yet; the start-up step reads nothing.
#include "core/app/appsteps.h"

QOR_BEGIN_C

void prototype_init5(void) {}

QOR_END_C
