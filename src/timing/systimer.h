// Kernel side of the timer: the time source switch for tests and the layer
// under the system-timer calls.
//
// With the virtual source, the time base reads a counter that only moves when
// told to, and the timer thread waits for that counter instead of the system
// clock: tests step time and, when the step returns, every firing due by then
// has run (on the timer thread).
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

// Switches the time source (1 virtual, 0 the system's monotonic clock). Set it
// before the time base is first used.
QOR_INTERNAL void systimer_usevirtualtime(long on);
QOR_INTERNAL long systimer_isvirtual(void);
// Moves virtual time forward in steps of at most 1 ms, letting a running timer
// thread handle each step: a punctual timer.
QOR_INTERNAL void systimer_virtual_advance(double ms);
// Moves virtual time forward at once: the timer thread wakes up late.
QOR_INTERNAL void systimer_virtual_jump(double ms);
// Number of firings of the timer task so far: those the thread ran and those
// counted from the clock while it slept.
QOR_INTERNAL t_int64 systimer_firecount(void);
// Number of times the timer thread has left its wait (its wake-ups).
QOR_INTERNAL t_int64 systimer_wakecount(void);
// 1 while the timer thread waits with no firing planned (nothing to poll).
QOR_INTERNAL long systimer_asleep(void);

// The platform layer.
QOR_INTERNAL void mactimer_init(void);
QOR_INTERNAL void mactimer_start(void);
QOR_INTERNAL void mactimer_stop(void);
QOR_INTERNAL void mactimer_isr(void);
QOR_INTERNAL double mactimer_gettime(void);
QOR_INTERNAL void mactimer_settime(double t);

QOR_END_C
