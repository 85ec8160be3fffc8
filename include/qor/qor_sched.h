// Clocks, schedulers, the timer and its time base, queue elements and deferred
// calls.
//
// Time is a double in milliseconds (logical time). A clock is a timed callback
// on a scheduler; the global scheduler is polled by the timer thread (overdrive
// on) or by the main-thread tick (overdrive off); queue elements and deferred
// calls run on the main thread from the tick.
#pragma once

#include "qor/qor_types.h"
#include "qor/qor_systhread.h"

QOR_BEGIN_C

struct scheduler;
struct clock;

// A clock: a legacy object with the short header. The list head word holds the
// address of the list the clock is on (null while unset).
typedef struct clock {
    t_messlist* c_messlist;      // short object header
    t_ptr_int c_magic;
    struct clock* c_next;        // next clock in the list
    void* c_owner;               // argument of the callback
    method c_fn;                 // callback, called as fn(owner)
    t_int64 c_spare;             // 0
    struct clock** c_head;       // the list the clock is on, or null
    double c_due;                // sort key: logical time + extra offset
    double c_time;               // the logical time the clock was set for
    struct scheduler* c_sched;   // its scheduler (null: the global one)
    t_object* c_purgeowner;      // freeing this object removes the clock
    struct clock* c_prev;        // previous clock in a scheduler's list (kernel only)
} t_clock;

// A scheduler (class "scheduler", namespace "nobox").
typedef struct scheduler {
    t_object s_ob;
    t_object* s_owner;           // the object that owns it
    t_clock* s_clocks;           // sorted by due time, earliest first
    t_clock* s_everypoll;        // run at every poll or run
    double s_time;               // logical time
    t_critical s_clocklock;      // guards the two lists
    t_critical s_runlock;        // held while the scheduler runs (only tried)
    t_atom_long s_chained;       // its clocks live on the global scheduler's list
    t_clock* s_tail;             // last clock of s_clocks (kernel only)
} t_scheduler;

// A queue element: a plain record; its first word is the queue link.
typedef struct qelem {
    struct qelem* q_next;
    void* q_owner;               // argument of the callback
    method q_fn;                 // callback, called as fn(owner)
    t_int16 q_set;               // 1 while queued
    t_object* q_purgeowner;      // freeing this object removes the element
} t_qelem;

// A deferred call (legacy object, short header).
typedef struct defer_record {
    t_messlist* d_messlist;
    t_ptr_int d_magic;
    t_object* d_object;          // receiver
    t_symbol* d_selector;
    method d_fn;                 // called as fn(object, selector, count, atoms)
    t_int16 d_argc;
    t_atom* d_argv;              // owned copy, null for none
    void* d_qelem;               // t_qelem, or the sysqelem object of defer_sys_low
} t_defer;

// The record bound to "__takeover", through which an audio engine drives the
// scheduler. All fields 64-bit.
typedef struct sched_takeover {
    void (*action)(void);                 // systimer_takeaction
    void (*set_takeover)(void* engine);   // sched_set_takeover
    double time;                          // ms; advanced by the engine while it drives
    double samples_per_ms;                // 44.1
    double ms_per_sample;                 // 1/44.1
    double samples_per_ms2;
    double ms_per_sample2;
    double* timedummy;
    t_ptr_int zero;
    t_uint8* preempt;                     // address of the overdrive flag
} t_sched_takeover;

typedef void (*t_clock_fn)(void* owner);
typedef void (*t_qelem_fn)(void* owner);
typedef void (*t_defer_fn)(t_object* x, t_symbol* s, short argc, t_atom* argv);

// Overdrive: clocks run on the timer thread. Read only: the application object
// changes it through the scheduler, which wakes the timer thread for it.
extern t_uint8 g_qor_preempt;
// The refresh interval (ms), from the preference "refreshrate".
extern double g_qor_flushrate;
// The scheduler is stopped (Command-period); cleared by sched_restart.
extern t_uint8 g_qor_ouchstop;
// The application is suspended.
extern t_uint8 g_sched_suspended;
// 1 while the audio engine drives the scheduler.
extern t_uint8 g_sched_takeover;
// The takeover record.
extern t_sched_takeover g_sched_over;

// --- clocks --------------------------------------------------------------------
QOR_API t_clock* clock_new(void* owner, method fn);
QOR_API t_clock* clock_new_withscheduler(void* owner, method fn, t_scheduler* s);
QOR_API void clock_unset(t_clock* x);
QOR_API void clock_delay(t_clock* x, t_atom_long ms);
QOR_API void clock_fdelay(t_clock* x, double ms);
QOR_API void clock_fdelay2(t_clock* x, double ms, double extra);
QOR_API void clock_set(t_clock* x, t_atom_long time);
QOR_API void clock_fset2(t_clock* x, double time, double extra);
QOR_API void clock_everytime_set(t_clock* x);
// The API call "clock_gettime" (the C library has a function of that name in
// this process, so the kernel defines it under this name; the API table hands
// it over as "clock_gettime").
QOR_API double qor_clock_gettime(void);
QOR_API void clock_getftime(double* time);
#define QOR_SCHED_API_ALIASES(X) X(clock_gettime, qor_clock_gettime)

// --- schedulers ----------------------------------------------------------------
QOR_API t_scheduler* scheduler_new(void);
QOR_API t_scheduler* scheduler_get(void);
QOR_API t_scheduler* scheduler_set(t_scheduler* s);
QOR_API t_scheduler* scheduler_fromobject(t_object* x);
QOR_API void scheduler_gettime(t_scheduler* s, double* time);
QOR_API void scheduler_settime(t_scheduler* s, double time);
QOR_API void scheduler_shift(t_scheduler* s, double ms);
QOR_API void scheduler_run(t_scheduler* s, double target);

// --- global scheduler control --------------------------------------------------
QOR_API short isr(void);
QOR_API void sched_set_takeover(void* engine);

// --- timer and time base -------------------------------------------------------
QOR_API double systimer_gettime(void);
QOR_API long isr_set(long value);
QOR_API long inisr_set(long value);
QOR_API long substack2(void);

// --- queue elements ------------------------------------------------------------
QOR_API t_qelem* qelem_new(void* owner, method fn);
QOR_API void qelem_set(t_qelem* q);
QOR_API void qelem_front(t_qelem* q);
QOR_API void qelem_unset(t_qelem* q);
QOR_API void qelem_free(t_qelem* q);
QOR_API void qelem_idleset(t_qelem* q);
QOR_API void qelem_idlefront(t_qelem* q);
QOR_API void qelem_idleunset(t_qelem* q);

QOR_API short sched_idledequeue(void);


// --- deferred calls ------------------------------------------------------------
QOR_API void* defer(void* ob, method fn, t_symbol* sym, short argc, t_atom* argv);
QOR_API void* defer_low(void* ob, method fn, t_symbol* sym, short argc, t_atom* argv);
QOR_API void* defer_medium(void* ob, method fn, t_symbol* sym, short argc, t_atom* argv);
QOR_API void* defer_front(void* ob, method fn, t_symbol* sym, short argc, t_atom* argv);
QOR_API void* defer_sys_low(void* ob, method fn, t_symbol* sym, short argc, t_atom* argv);

QOR_END_C

#ifdef __cplusplus
static_assert(sizeof(t_clock) == 96 && offsetof(t_clock, c_next) == 16 && offsetof(t_clock, c_owner) == 24 &&
              offsetof(t_clock, c_fn) == 32 && offsetof(t_clock, c_spare) == 40 && offsetof(t_clock, c_head) == 48 &&
              offsetof(t_clock, c_due) == 56 && offsetof(t_clock, c_time) == 64 &&
              offsetof(t_clock, c_sched) == 72 && offsetof(t_clock, c_purgeowner) == 80);
static_assert(offsetof(t_scheduler, s_owner) == 32 && offsetof(t_scheduler, s_clocks) == 40 &&
              offsetof(t_scheduler, s_everypoll) == 48 && offsetof(t_scheduler, s_time) == 56 &&
              offsetof(t_scheduler, s_clocklock) == 64 && offsetof(t_scheduler, s_runlock) == 72 &&
              offsetof(t_scheduler, s_chained) == 80);
static_assert(sizeof(t_qelem) == 40 && offsetof(t_qelem, q_owner) == 8 && offsetof(t_qelem, q_fn) == 16 &&
              offsetof(t_qelem, q_set) == 24 && offsetof(t_qelem, q_purgeowner) == 32);
static_assert(sizeof(t_defer) == 64 && offsetof(t_defer, d_object) == 16 && offsetof(t_defer, d_selector) == 24 &&
              offsetof(t_defer, d_fn) == 32 && offsetof(t_defer, d_argc) == 40 && offsetof(t_defer, d_argv) == 48 &&
              offsetof(t_defer, d_qelem) == 56);
static_assert(sizeof(t_sched_takeover) == 80 && offsetof(t_sched_takeover, time) == 16 &&
              offsetof(t_sched_takeover, timedummy) == 56 && offsetof(t_sched_takeover, preempt) == 72);
#endif
