// The preferences store, least form: nothing is read or written yet, so the
// qor object's attributes keep their defaults. Main thread.
#include "core/appsteps.h"

QOR_BEGIN_C

void preferences_preload(void) {}
void simpleprefs_init(void) {}
void preferences_startup(void) {}
void preferences_shutdown(void) {}

QOR_END_C
