// Internals shared by the scheduler's files (clocks, schedulers, queue
// elements, deferred calls, the timer): the legacy classes of the scheduler's
// own records, the sorted clock list and settings.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstring>

#include "core/object/internal_linkage.h"
#include "qor/qor_sched.h"
#include "qor/qor_systhread.h"
#include "qor/qor_types.h"
#include "core/object/prelude.h"

namespace qor::sched {

// A zeroed instance of one of the scheduler's legacy record classes. The class
// is defined by its setup function through the older class-setup calls (c_new
// inside obj_new's installation, on first use) and kept in `cls` afterwards.
void* legacy_new(std::atomic<t_class*>& cls, t_messlist** ident, method setupfn);

// Unsets a clock that other threads may set at the same time: whether it is
// set is read under the clock lock. Its scheduler must be alive.
void clock_unset_live(t_clock* x);

using qor::fn_cast;
using qor::is_object;

// The class record of a live kernel object (null for anything else).
inline t_class* class_of(const void* x)
{
    if (!qor::is_object(x) || !static_cast<const t_object*>(x)->o_messlist)
        return nullptr;
    return qor::header_class(static_cast<const t_object*>(x));
}

// Settings.
extern std::atomic<long> g_sched_throttle;    // most clocks per poll or run (20)
extern std::atomic<double> g_sched_slop;      // lateness under which a clock sees its own time (25)
extern std::atomic<long> g_sched_qthrottle;   // most queue elements per service (10)

// Plain words several threads touch.
inline double load_time(const double& t)
{
    return std::atomic_ref<const double>(t).load(std::memory_order_relaxed);
}
inline void store_time(double& t, double v)
{
    std::atomic_ref<double>(t).store(v, std::memory_order_relaxed);
}
inline t_uint8 load_flag(const t_uint8& f)
{
    return std::atomic_ref<const t_uint8>(f).load(std::memory_order_acquire);
}
inline void store_flag(t_uint8& f, t_uint8 v)
{
    std::atomic_ref<t_uint8>(f).store(v, std::memory_order_release);
}

// Sorted clock list of a scheduler, under its clock lock.
void list_insert(t_scheduler* owner, t_clock* c);      // by due time, after equal ones
void list_unlink(t_scheduler* owner, t_clock* c);      // c must be on owner's sorted list
void everypoll_unlink(t_scheduler* owner, t_clock* c);
// The scheduler whose sorted or every-poll list holds the set clock, or null
// when the clock is on a list kept elsewhere.
t_scheduler* list_owner(t_clock* c);
// Empties the scheduler's sorted list (clocks become unset).
void list_clear(t_scheduler* s);

// The scheduler whose lists and clock lock apply to s (the global one for a
// null or chained s).
t_scheduler* applicable(t_scheduler* s);

void evnum_bump();

// After a clock was set on s, due at the time given (0 for an every-poll
// clock): wakes the main-thread tick when it runs s, and the timer thread when
// it polls s and sleeps past that time.
void sched_wakeforclock(t_scheduler* s, double due);

// Console line of the stop chord.
constexpr const char* k_stop_text = "Choose Resume to restart the scheduler.";

// Command-period check of the main-thread tick: stops the scheduler when the
// chord is held and nothing disables the stop.
void check_stop_chord();

}  // namespace qor::sched

QOR_BEGIN_C

// A source of input the global scheduler's poll takes in turn with its clocks
// (the MIDI system's input buffer). The kernel knows no more of it than this.
typedef struct sched_pollsource {
    void (*init)(void);     // sched_midiinit: start the source
    void (*stop)(void);     // sched_close
    long (*active)(void);   // asked once per poll: non-zero when take may find input
    // Hands one waiting input to its receivers, timed no earlier than a second
    // before now; 1 when there was one, else 0.
    long (*take)(double now);
    // sched_midipacket_scheduler: one packet from a driver, handed over at time.
    void (*packet)(void* port, t_uint8* bytes, long length, t_scheduler* s, double time);
} t_sched_pollsource;

// Installs the poll source (kept by pointer; null removes it). Start-up.
QOR_INTERNAL void sched_setpollsource(const t_sched_pollsource* source);
QOR_INTERNAL const t_sched_pollsource* sched_getpollsource(void);

QOR_END_C

// Scheduler calls for the program itself (not exported to plug-ins).
QOR_BEGIN_C

QOR_INTERNAL void clock_free(t_clock* x);
QOR_INTERNAL void clock_setowner(t_clock* x, t_object* owner);
QOR_INTERNAL void clock_fset(t_clock* x, double time);
QOR_INTERNAL void clock_insert(t_clock* x, double time);
QOR_INTERNAL void clock_execute(t_clock* x);
QOR_INTERNAL void object_getftime(void* x, double* time);
QOR_INTERNAL void scheduler_init(void);
QOR_INTERNAL t_scheduler* scheduler_getglobal(long which);
// The scheduler scheduler_fromobject answers for x, without keeping the
// patcher's in x's store (for an object being freed).
QOR_INTERNAL t_scheduler* scheduler_peekobject(t_object* x);
QOR_INTERNAL void scheduler_chaintoglobal(t_scheduler* s, t_atom_long flag);
QOR_INTERNAL void scheduler_purgeclocks(t_scheduler* s, t_object* x);
// Removes the object's purge-owned clocks from its scheduler and from the global
// and main-thread schedulers (object teardown).
QOR_INTERNAL void scheduler_purgeobject(t_object* x);
QOR_INTERNAL void scheduler_tickmainthread(void);
QOR_INTERNAL long scheduler_any_threads_possible(void);
QOR_INTERNAL long scheduler_allchainedtoglobal(void);
QOR_INTERNAL t_clock** scheduler_getclkset(t_scheduler* s);
QOR_INTERNAL t_critical scheduler_get_clock_critical(t_scheduler* s);
QOR_INTERNAL t_critical scheduler_get_timer_critical(t_scheduler* s);
QOR_INTERNAL void scheduler_free(t_scheduler* s);
QOR_INTERNAL void sched_poll(long frommainthread);
QOR_INTERNAL void sched_takepoll(long frommainthread, double now);
QOR_INTERNAL void sched_setpollthrottle(long n, long* old);
QOR_INTERNAL void sched_setslop(double* old, double ms);
QOR_INTERNAL void sched_restart(void);
QOR_INTERNAL void sched_stop(void);
QOR_INTERNAL void sched_suspend(void);
QOR_INTERNAL void sched_resume(void);
QOR_INTERNAL short sched_ignorecancel(short flag);
QOR_INTERNAL void sched_resetcancel(void);
QOR_INTERNAL short sched_isinpoll(void);
QOR_INTERNAL void sched_init(void);
QOR_INTERNAL void sched_midiinit(void);
QOR_INTERNAL void sched_start(void);
QOR_INTERNAL void sched_close(void);
QOR_INTERNAL void sched_midipacket(void* port, t_uint8* bytes, long length, double time);
QOR_INTERNAL void sched_midipacket_scheduler(void* port, t_uint8* bytes, long length, t_scheduler* s, double time);
QOR_INTERNAL void sched_takedump(void);
QOR_INTERNAL void sched_printqueue(void);
QOR_INTERNAL void sched_printthreads(void);
QOR_INTERNAL void sched_preempt(long oldvalue, long newvalue);
QOR_INTERNAL void systimer_settime(double t);
QOR_INTERNAL void systimer_setinterval(double ms);
QOR_INTERNAL double systimer_getinterval(void);
QOR_INTERNAL void systimer_start(void);
QOR_INTERNAL void systimer_stop(void);
QOR_INTERNAL long systimer_started(void);
QOR_INTERNAL void systimer_pollaction(void);
QOR_INTERNAL void systimer_takeaction(void);
QOR_INTERNAL void systimer_notifystartiovector(void);
QOR_INTERNAL void systimer_dosynctakeovertime(double tolerance);
// The scheduler's current time (what sched_poll runs against).
QOR_INTERNAL double systimer_currenttime(void);
// The time the timer's last firing polled at (or would have, had it polled),
// -infinity while the timer is stopped.
QOR_INTERNAL double systimer_lastfiring(void);
// The time the main-thread tick's poll would run at now (the current time),
// -infinity while the timer is stopped.
QOR_INTERNAL double systimer_polltime(void);
// Any thread, after setting a clock on the global scheduler due at the time
// given (0: every poll): wakes the timer thread when, in overdrive, it sleeps
// past a firing that would run it.
QOR_INTERNAL void systimer_wake(double due);
// What the timer thread's poll has to do: -1 nothing (no clock set on the
// global scheduler, no input waiting), 0 work at every poll (every-poll
// clocks or waiting input), else the due time of the first clock.
QOR_INTERNAL double sched_timerdue(void);
QOR_INTERNAL void qelem_idlefree(t_qelem* q);
QOR_INTERNAL void qelem_setowner(t_qelem* q, t_object* owner);
QOR_INTERNAL void qelem_critical_enter(void);
QOR_INTERNAL void qelem_critical_exit(void);
QOR_INTERNAL void sched_dequeue(void);
QOR_INTERNAL void sched_purgeqelems(t_object* x);
QOR_INTERNAL void sched_setqueuethrottle(long n, long* old);
QOR_INTERNAL short sched_isinqueue(void);
QOR_INTERNAL void* sched_disablequeue(void* value);
// The system queue (class "sysqelem"): flushed at most once per refresh interval.
QOR_INTERNAL t_object* sysqelem_new(void* owner, method fn);
QOR_INTERNAL void sysqelem_initclass(void);
QOR_INTERNAL void sysqelem_set(t_object* e);
QOR_INTERNAL void sysqelem_unset(t_object* e);
QOR_INTERNAL void sysqelem_dequeue(void);
QOR_INTERNAL void sysqelem_setthrottle(long n, long* old);
QOR_INTERNAL void defer_init(void);
QOR_INTERNAL void defer_exec(t_defer* x);
QOR_INTERNAL void defer_free(t_defer* x);

// The main-thread tick's sleep. Between ticks with nothing due, the tick may
// sleep: sched_ticksleep marks it asleep and answers how long it may sleep
// (0: work is waiting, tick again soon; else the ms until the next clock it
// runs falls due, at most `longest`). Anything queued for the tick meanwhile
// (a queue element, a deferred call, a clock of the global or main-thread
// scheduler) calls the wake hook once, from the queueing thread, and the tick
// is awake again. sched_tickawake marks it awake without a hook call.
typedef void (*t_tickwake_hook)(void);
QOR_INTERNAL void sched_settickwakehook(t_tickwake_hook hook);
QOR_INTERNAL double sched_ticksleep(double longest);
QOR_INTERNAL void sched_tickawake(void);
QOR_INTERNAL long sched_tickasleep(void);
// Any thread, after queueing work for the tick: wakes it when it sleeps.
QOR_INTERNAL void sched_wakemaintick(void);
// Any thread, after queueing input for the global scheduler's poll source:
// wakes whichever polls it (the tick, or the timer thread in overdrive).
QOR_INTERNAL void sched_wakeforinput(void);
// Main-thread queues: 0 when an element waits, the ms until the system queue
// flushes its waiting elements, -1 when both are empty.
QOR_INTERNAL double sched_queuedue(void);

QOR_END_C
