// Box colours: not built yet; the start-up step reads nothing.
#include "core/appsteps.h"

QOR_BEGIN_C

void boxcolor_init(void) {}

QOR_END_C
