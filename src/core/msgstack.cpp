// The message stack and debugger: least form (see msgstack.h). Main thread.
#include "core/msgstack.h"

QOR_BEGIN_C

void msg_stack_init(void) {}

long msg_debug_intraceloop(void)
{
    return 0;
}

void msg_debug_pollautostep(void) {}

QOR_END_C
