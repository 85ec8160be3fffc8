// The key and keyup classes: not built yet. Their shared outlets
// (g_key_outlets, g_keyup_outlets) stay null, so key entry feeds nothing.
#include "core/appsteps.h"

QOR_BEGIN_C

void key_initclass(void) {}
void keyup_initclass(void) {}

QOR_END_C
