// The time source "setclock": a named time base with its own queue of clocks.
// Runs on the scheduler that fires its update clock and on the threads that
// send it messages; the queue changes under the clocks' scheduler lock.
#pragma once

#include "qor/qor_types.h"
#include "qor/qor_sched.h"

QOR_BEGIN_C

// A null setclock means the scheduler itself.
QOR_API void setclock_fdelay(t_object* x, t_clock* c, double delay);
QOR_API void setclock_delay(t_object* x, t_clock* c, t_atom_long delay);
QOR_API void setclock_unset(t_object* x, t_clock* c);
QOR_API double setclock_fgettime(t_object* x);
QOR_API t_atom_long setclock_gettime(t_object* x);
QOR_API void setclock_getftime(t_object* x, double* time);

QOR_END_C
