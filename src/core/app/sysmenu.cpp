// System menu calls: the start-up step has nothing to do.
#include "core/app/appsteps.h"

QOR_BEGIN_C

void sysmenu_init(void) {}

QOR_END_C
