// Font map lists: not built yet; the start-up step makes nothing.
#include "core/appsteps.h"

QOR_BEGIN_C

void fontmap_init(void) {}

QOR_END_C
