// The message stack and debugger, in the least form the start-up and the
// kernel tick need: the class set-up step and the trace-loop state. The
// debugger itself is not built yet, so it is never in its trace loop.
#pragma once

#include "qor/qor_types.h"

QOR_BEGIN_C

// Start-up step: the message-stack classes (none yet).
QOR_INTERNAL void msg_stack_init(void);
// Non-zero while the debugger waits inside a traced message.
QOR_INTERNAL long msg_debug_intraceloop(void);
// Lets the debugger take an automatic step when one is due.
QOR_INTERNAL void msg_debug_pollautostep(void);

QOR_END_C
