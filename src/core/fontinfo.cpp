// Font number and name tables: not built yet; the start-up step makes nothing.
#include "core/appsteps.h"

QOR_BEGIN_C

void fontinfo_init(void) {}

QOR_END_C
