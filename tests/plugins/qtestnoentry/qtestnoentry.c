// Test plug-in "qtestnoentry": a bundle whose code has neither "main" nor
// "ext_main" (its one function is not an entry point).
#include "qor/qor.h"

void qtestnoentry_setup(void* r)
{
    post("qtestnoentry: never called");
}
