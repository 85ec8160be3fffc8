// The time base, the timer thread and the audio engine's takeover of the
// scheduler.
//
// The time base reads CLOCK_MONOTONIC (or, for tests, a virtual counter) in
// milliseconds since its first use. The timer thread sleeps to absolute
// deadlines (clock_nanosleep with TIMER_ABSTIME, timer slack 1 ns, SCHED_FIFO
// when allowed) so the period counts from the previous deadline, not from when
// the work finished; each firing advances the scheduler's current time by one
// period and, in overdrive, polls the global scheduler on this thread.
// The current time is written by the timer thread and the resync paths and
// read by the main-thread tick: an atomic double.
#include "timing/systimer.h"

#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <time.h>

#include <atomic>
#include <cmath>

#include "core/sched/sched_internal.h"
#include "qor/qor_post.h"
#include "qor/qor_symbol.h"

using namespace qor::sched;

namespace {

constexpr double k_minincrement = 1.0;

std::atomic<double> s_timer_current_time{0.0};
std::atomic<double> s_timer_increment{0.0};
std::atomic<t_int64> s_firecount{0};

// Time base.
std::atomic<bool> s_virtual{false};
std::atomic<t_int64> s_virtual_ns{0};
std::atomic<t_int64> s_start_ns{0};
std::atomic<bool> s_base_ready{false};

// Timer thread. Its state is guarded by s_mutex; s_cond wakes the thread
// (virtual time moved, or stop) and the stepper (the thread went idle).
pthread_mutex_t s_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t s_cond = PTHREAD_COND_INITIALIZER;
pthread_t s_thread;
bool s_installed = false;      // thread running
t_int64 s_generation = 0;      // bumped by each stop: a thread of an older generation ends
bool s_idle = false;           // waiting for its next deadline
t_int64 s_deadline_ns = 0;     // its next deadline (raw clock)
std::atomic<bool> s_resync{false};   // the next deadline counts from now
std::atomic<bool> s_started{false};

t_int64 raw_now_ns()
{
    if (s_virtual.load(std::memory_order_acquire))
        return s_virtual_ns.load(std::memory_order_acquire);
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<t_int64>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void base_init()
{
    bool expected = false;
    if (s_base_ready.load(std::memory_order_acquire))
        return;
    const t_int64 now = raw_now_ns();
    t_int64 zero = 0;
    s_start_ns.compare_exchange_strong(zero, now);
    s_base_ready.compare_exchange_strong(expected, true);
}

t_int64 period_ns()
{
    const double p = s_timer_increment.load(std::memory_order_relaxed);
    return static_cast<t_int64>(std::trunc(p)) * 1000000;
}

void try_realtime()
{
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_FIFO) + 10;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);   // needs rtprio; carry on without
}

// Waits until the raw clock reaches the deadline; false when asked to stop.
bool wait_deadline(t_int64 deadline, t_int64 generation)
{
    if (s_virtual.load(std::memory_order_acquire)) {
        pthread_mutex_lock(&s_mutex);
        s_deadline_ns = deadline;
        s_idle = true;
        pthread_cond_broadcast(&s_cond);
        while (generation == s_generation && s_virtual_ns.load(std::memory_order_acquire) < deadline)
            pthread_cond_wait(&s_cond, &s_mutex);
        s_idle = false;
        const bool go = generation == s_generation;
        pthread_mutex_unlock(&s_mutex);
        return go;
    }
    timespec ts;
    ts.tv_sec = static_cast<time_t>(deadline / 1000000000);
    ts.tv_nsec = static_cast<long>(deadline % 1000000000);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
    pthread_mutex_lock(&s_mutex);
    const bool go = generation == s_generation;
    pthread_mutex_unlock(&s_mutex);
    return go;
}

void* timer_thread(void* arg)
{
    const auto generation = reinterpret_cast<t_int64>(arg);
    try_realtime();
    t_int64 deadline = raw_now_ns();   // primed to fire at once
    for (;;) {
        if (!wait_deadline(deadline, generation))
            break;
        s_resync = false;
        mactimer_isr();
        if (s_resync)
            deadline = raw_now_ns() + period_ns();
        else
            deadline += period_ns();
    }
    pthread_mutex_lock(&s_mutex);
    pthread_cond_broadcast(&s_cond);
    pthread_mutex_unlock(&s_mutex);
    return nullptr;
}

// Waits until the timer thread (when running) has handled every firing due
// at the current virtual time.
void wait_timer_idle()
{
    pthread_mutex_lock(&s_mutex);
    while (s_installed &&
           !(s_idle && s_deadline_ns > s_virtual_ns.load(std::memory_order_acquire)))
        pthread_cond_wait(&s_cond, &s_mutex);
    pthread_mutex_unlock(&s_mutex);
}

void virtual_step(t_int64 ns)
{
    pthread_mutex_lock(&s_mutex);
    s_virtual_ns.fetch_add(ns, std::memory_order_acq_rel);
    pthread_cond_broadcast(&s_cond);
    pthread_mutex_unlock(&s_mutex);
    wait_timer_idle();
}

}  // namespace

QOR_BEGIN_C

t_uint8 g_sched_takeover = 0;
t_sched_takeover g_sched_over = {};

// --- time source ----------------------------------------------------------------

void systimer_usevirtualtime(long on)
{
    s_virtual.store(on != 0, std::memory_order_release);
}

long systimer_isvirtual(void)
{
    return s_virtual.load(std::memory_order_acquire) ? 1 : 0;
}

void systimer_virtual_advance(double ms)
{
    t_int64 left = static_cast<t_int64>(std::llround(ms * 1e6));
    while (left > 0) {
        const t_int64 step = left < 1000000 ? left : 1000000;
        virtual_step(step);
        left -= step;
    }
}

void systimer_virtual_jump(double ms)
{
    const t_int64 ns = static_cast<t_int64>(std::llround(ms * 1e6));
    if (ns > 0)
        virtual_step(ns);
}

t_int64 systimer_firecount(void)
{
    return s_firecount.load(std::memory_order_relaxed);
}

// --- platform layer -------------------------------------------------------------

void mactimer_init(void)
{
    base_init();
}

double mactimer_gettime(void)
{
    base_init();
    return static_cast<double>(raw_now_ns() - s_start_ns.load(std::memory_order_acquire)) * 1e-6;
}

void mactimer_settime(double t)
{
    base_init();
    const double now = mactimer_gettime();
    s_start_ns.fetch_add(static_cast<t_int64>((now - t) * 1000000.0), std::memory_order_acq_rel);
}

void mactimer_start(void)
{
    pthread_mutex_lock(&s_mutex);
    if (s_installed) {
        pthread_mutex_unlock(&s_mutex);
        return;
    }
    base_init();
    if (s_timer_increment.load(std::memory_order_relaxed) == 0)
        s_timer_increment.store(1.0, std::memory_order_relaxed);
    s_idle = false;
    if (pthread_create(&s_thread, nullptr, timer_thread, reinterpret_cast<void*>(s_generation)) != 0) {
        pthread_mutex_unlock(&s_mutex);
        cpost("mactimer: couldn't start the timer thread");
        return;
    }
    s_installed = true;
    pthread_mutex_unlock(&s_mutex);
    if (s_virtual.load(std::memory_order_acquire))
        wait_timer_idle();   // the first firing happens now, not at some later moment
}

void mactimer_stop(void)
{
    pthread_mutex_lock(&s_mutex);
    if (!s_installed) {
        pthread_mutex_unlock(&s_mutex);
        return;
    }
    ++s_generation;
    s_installed = false;
    s_idle = false;
    pthread_cond_broadcast(&s_cond);
    const pthread_t thread = s_thread;
    pthread_mutex_unlock(&s_mutex);
    if (pthread_equal(pthread_self(), thread))
        pthread_detach(thread);   // stopped from its own poll: it ends after this firing
    else
        pthread_join(thread, nullptr);
}

void mactimer_isr(void)
{
    s_firecount.fetch_add(1, std::memory_order_relaxed);
    const double period = s_timer_increment.load(std::memory_order_relaxed);
    const double now = mactimer_gettime();
    const double d = now - s_timer_current_time.load(std::memory_order_relaxed);
    if (d > period || d < -period) {
        s_timer_current_time.store(now, std::memory_order_relaxed);
        s_resync = true;
    }
    if (load_flag(g_qor_preempt))
        systimer_pollaction();
    s_timer_current_time.store(s_timer_current_time.load(std::memory_order_relaxed) + period,
                               std::memory_order_relaxed);
}

// --- system timer ---------------------------------------------------------------

double systimer_gettime(void)
{
    return mactimer_gettime();
}

void systimer_settime(double t)
{
    s_timer_current_time.store(t, std::memory_order_relaxed);
    mactimer_settime(t);
}

double systimer_currenttime(void)
{
    return s_timer_current_time.load(std::memory_order_relaxed);
}

void systimer_setinterval(double ms)
{
    s_timer_increment.store(ms > k_minincrement ? ms : k_minincrement, std::memory_order_relaxed);
}

double systimer_getinterval(void)
{
    return s_timer_increment.load(std::memory_order_relaxed);
}

void systimer_start(void)
{
    if (s_started.load(std::memory_order_acquire))
        return;
    gensym("systimer_notifystartiovector")->s_thing = fn_cast<void*>(systimer_notifystartiovector);
    mactimer_start();
    s_started.store(true, std::memory_order_release);
}

void systimer_stop(void)
{
    if (!s_started.load(std::memory_order_acquire))
        return;
    mactimer_stop();
    s_started.store(false, std::memory_order_release);
}

long systimer_started(void)
{
    return s_started.load(std::memory_order_acquire) ? 1 : 0;
}

void systimer_pollaction(void)
{
    sched_poll(0);
}

void systimer_takeaction(void)
{
    if (!load_flag(g_qor_preempt))
        return;   // the main-thread tick polls
    systimer_dosynctakeovertime(100);
    sched_takepoll(0, load_time(g_sched_over.time));
}

void systimer_notifystartiovector(void)
{
    systimer_dosynctakeovertime(1);
}

void systimer_dosynctakeovertime(double tolerance)
{
    const double engine = load_time(g_sched_over.time);
    const double d = systimer_gettime() - engine;
    if (d > tolerance || d < -tolerance) {
        s_timer_current_time.store(engine, std::memory_order_relaxed);
        mactimer_settime(engine);
    }
}

void sched_set_takeover(void* engine)
{
    if (engine && !load_flag(g_sched_takeover)) {
        if (load_flag(g_qor_preempt))
            systimer_stop();
        store_time(g_sched_over.time, systimer_gettime());
        store_flag(g_sched_takeover, 1);
    } else if (!engine && load_flag(g_sched_takeover)) {
        if (load_flag(g_qor_preempt)) {
            systimer_settime(load_time(g_sched_over.time));
            systimer_start();
        }
        store_flag(g_sched_takeover, 0);
    }
}

void sched_preempt(long oldvalue, long newvalue)
{
    if (!load_flag(g_sched_takeover))
        return;
    if (oldvalue && !newvalue) {
        systimer_settime(load_time(g_sched_over.time));
        systimer_start();
    } else if (!oldvalue && newvalue) {
        systimer_stop();
        store_time(g_sched_over.time, systimer_gettime());
    }
}

long isr_set(long)
{
    post("isr_set: not supported!");
    return 0;
}

long inisr_set(long)
{
    post("inisr_set: not supported!");
    return 0;
}

long substack2(void)
{
    post("substack2: not supported!");
    return 0;
}

QOR_END_C
