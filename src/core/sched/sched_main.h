// The main thread's side of the scheduler: turning overdrive on and off, and
// the events the main thread handles.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

// Turns overdrive on or off: the one writer of g_qor_preempt. Wakes the timer
// thread to plan for the change (and the main-thread tick when the global
// scheduler's clocks become its own again).
QOR_INTERNAL void sched_setoverdrive(long on);
// Main-thread tick: applies a change of g_qor_preempt written without the
// setter (by a plug-in writing the exported flag).
QOR_INTERNAL void sched_checkoverdrive(void);
// The main thread starts and ends handling one event (a tick, a mouse or key
// event, a menu command); pairs nest. Inside, the global and main-thread
// schedulers' time read outside their own poll or run is fixed at its first
// reading, so that every delay the event sets counts from one base; the end of
// the outermost pair releases it.
QOR_INTERNAL void sched_mainevent_begin(void);
QOR_INTERNAL void sched_mainevent_end(void);

QOR_END_C

namespace qor::sched {

// One event the main thread handles (see sched_mainevent_begin).
struct MainEventScope {
    MainEventScope() { sched_mainevent_begin(); }
    ~MainEventScope() { sched_mainevent_end(); }
    MainEventScope(const MainEventScope&) = delete;
    MainEventScope& operator=(const MainEventScope&) = delete;
};

}  // namespace qor::sched
