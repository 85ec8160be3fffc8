// The interface definition (commands, menus, toolbars): not built yet; the
// start-up step reads nothing.
#include "core/app/appsteps.h"

QOR_BEGIN_C

void interface_init(void) {}

QOR_END_C
