// The time base, the timer thread and the audio engine's takeover of the
// scheduler.
//
// The time base reads CLOCK_MONOTONIC (or, for tests, a virtual counter) in
// milliseconds since its first use. The timer's firings lie on a grid of
// absolute deadlines one period apart (the period counts from the previous
// deadline, not from when the work finished); each firing advances the
// scheduler's current time by one period and, in overdrive, polls the global
// scheduler on the timer thread.
//
// The thread only wakes for firings that have work: in overdrive, the firing
// whose poll reaches the global scheduler's first clock (every firing while
// every-poll clocks or waiting input need it). The firings in between, and all
// of them without overdrive, are counted from the clock instead: the current
// time is the grid's start time plus a period for each of its deadlines that
// has passed. The thread waits on a condition until its next firing, and
// setting an earlier clock, input, a change of overdrive or of the interval,
// and stop wake it to plan again.
#include "timing/systimer.h"

#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <time.h>

#include <atomic>
#include <cmath>
#include <limits>

#include "core/sched/sched_internal.h"
#include "core/sched/sched_main.h"
#include "qor/qor_post.h"
#include "qor/qor_symbol.h"

using namespace qor::sched;

namespace {

constexpr double k_minincrement = 1.0;
constexpr t_int64 k_never = std::numeric_limits<t_int64>::max();
constexpr double k_inf = std::numeric_limits<double>::infinity();

std::atomic<double> s_timer_current_time{0.0};
std::atomic<double> s_timer_increment{0.0};
std::atomic<t_int64> s_firecount{0};    // firings the thread ran
std::atomic<t_int64> s_wakecount{0};    // times the thread left its wait

// Time base.
std::atomic<bool> s_virtual{false};
std::atomic<t_int64> s_virtual_ns{0};
std::atomic<t_int64> s_start_ns{0};
std::atomic<bool> s_base_ready{false};

// The grid of firings, under s_time_mutex. The firing j lies at the raw
// deadline s_from_ns + j * period (in whole ms) and polls at the time ft(j);
// s_timer_current_time holds ft(0). While s_frozen (timer stopped, or a firing
// running on the thread) the stored current time is the current time as it
// stands; otherwise deadlines that passed count as firings.
pthread_mutex_t s_time_mutex = PTHREAD_MUTEX_INITIALIZER;
t_int64 s_from_ns = 0;
bool s_frozen = true;
t_int64 s_counted = 0;   // firings counted from the clock, not run

// Timer thread. Its state is guarded by s_mutex; s_cond wakes the thread
// (virtual time moved, a poke, or stop) and the stepper (the thread went idle).
pthread_mutex_t s_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t s_cond;
pthread_once_t s_cond_once = PTHREAD_ONCE_INIT;
pthread_t s_thread;
bool s_installed = false;      // thread running
t_int64 s_generation = 0;      // bumped by each stop: a thread of an older generation ends
bool s_idle = false;           // waiting for its next deadline
bool s_late = false;           // virtual time jumped: the thread wakes late and fires
t_int64 s_deadline_ns = 0;     // its next deadline (raw clock; k_never: none)
t_int64 s_pokes = 0;           // bumped by each poke
// A clock due at or before this time needs a poke to run in time (+inf while
// the thread plans or fires, -inf when its next firing is the earliest one).
std::atomic<double> s_poke_below{k_inf};
// The overdrive a pending change turns to (set before the flag changes).
std::atomic<bool> s_overdrive_next{false};
std::atomic<bool> s_resync{false};   // the next deadline counts from now
std::atomic<bool> s_started{false};
thread_local bool t_on_timer_thread = false;
// The overdrive the timer thread (and a takeover) was last told of.
std::atomic<t_uint8> s_applied_overdrive{0};

void init_cond()
{
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&s_cond, &attr);
    pthread_condattr_destroy(&attr);
}

pthread_cond_t* cond()
{
    pthread_once(&s_cond_once, init_cond);
    return &s_cond;
}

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

double base_ms(t_int64 raw)
{
    return static_cast<double>(raw - s_start_ns.load(std::memory_order_acquire)) * 1e-6;
}

t_int64 period_ns()
{
    const double p = s_timer_increment.load(std::memory_order_relaxed);
    const t_int64 ns = static_cast<t_int64>(std::trunc(p)) * 1000000;
    return ns > 0 ? ns : 1000000;
}

bool overdrive_ahead()
{
    return load_flag(g_qor_preempt) || s_overdrive_next.load(std::memory_order_acquire);
}

// The time the firing j of the grid polls at: one period more for each
// firing, or, where that has drifted more than a period from the time base at
// its deadline (a fractional period primed in whole ms), the time base's
// reading there, as a firing that resyncs would take.
double grid_time(t_int64 j)
{
    const double period = s_timer_increment.load(std::memory_order_relaxed);
    const double c = s_timer_current_time.load(std::memory_order_relaxed) + static_cast<double>(j) * period;
    const double r = base_ms(s_from_ns + j * period_ns());
    return (r - c > period || c - r > period) ? r : c;
}

// Under s_time_mutex: the grid's deadlines passed by now.
t_int64 passed(t_int64 now)
{
    if (s_frozen || now < s_from_ns)
        return 0;
    return (now - s_from_ns) / period_ns() + 1;
}

// Under s_time_mutex: the current time at now (the time after the last
// firing passed).
double current_at(t_int64 now)
{
    const t_int64 n = passed(now);
    if (n == 0)
        return s_timer_current_time.load(std::memory_order_relaxed);
    return grid_time(n - 1) + s_timer_increment.load(std::memory_order_relaxed);
}

// Under s_time_mutex: counts the grid's deadlines passed by now as firings
// and moves the grid's start past them (before the time, the period or the
// grid changes).
void count_passed(t_int64 now)
{
    const t_int64 n = passed(now);
    if (n == 0)
        return;
    const double after = current_at(now);
    s_counted += n;
    s_from_ns += n * period_ns();
    s_timer_current_time.store(after, std::memory_order_relaxed);
}

struct TimeLock {
    TimeLock() { pthread_mutex_lock(&s_time_mutex); }
    ~TimeLock() { pthread_mutex_unlock(&s_time_mutex); }
    TimeLock(const TimeLock&) = delete;
    TimeLock& operator=(const TimeLock&) = delete;
};

// Wakes the thread to plan again.
void poke()
{
    pthread_mutex_lock(&s_mutex);
    ++s_pokes;
    s_idle = false;   // a stepper waits until the thread has planned again
    pthread_cond_broadcast(cond());
    pthread_mutex_unlock(&s_mutex);
}

void try_realtime()
{
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_FIFO) + 10;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);   // needs rtprio; carry on without
}

// The raw deadline of the next firing that has work, and the time below
// which a newly set clock needs a poke. Reads the scheduler without s_mutex.
t_int64 plan(double& poke_below)
{
    poke_below = k_inf;
    const double due = overdrive_ahead() ? sched_timerdue() : -1;
    TimeLock lock;
    if (due < 0)
        return k_never;
    // the first firing whose poll reaches due: by the grid's times, or, where
    // the grid resyncs to the time base, by the time base
    const double period = s_timer_increment.load(std::memory_order_relaxed);
    const double pms = static_cast<double>(period_ns()) * 1e-6;
    const double limit = static_cast<double>(k_never - s_from_ns) / static_cast<double>(period_ns()) - 2;
    double j = std::ceil((due - s_timer_current_time.load(std::memory_order_relaxed)) / period - 1e-9);
    if (!(j > 0))
        j = 0;
    if (j >= limit)
        return k_never;
    if (grid_time(static_cast<t_int64>(j)) < due) {
        const double by_base = std::ceil((due - base_ms(s_from_ns)) / pms - 1e-9);
        j = by_base > j + 1 ? by_base : j + 1;
        if (j >= limit)
            return k_never;
    }
    const auto jj = static_cast<t_int64>(j);
    poke_below = jj > 0 ? grid_time(jj - 1) : -k_inf;
    return s_from_ns + jj * period_ns();
}

enum class Woke { stop, poke, due, late };

// Waits until the raw clock reaches the deadline, a poke or a stop.
Woke wait_deadline(t_int64 deadline, t_int64 generation, t_int64 pokes)
{
    pthread_mutex_lock(&s_mutex);
    if (generation == s_generation && pokes == s_pokes) {   // else poked while planning
        s_deadline_ns = deadline;
        s_idle = true;
        pthread_cond_broadcast(cond());
    }
    const bool virt = s_virtual.load(std::memory_order_acquire);
    timespec ts;
    ts.tv_sec = static_cast<time_t>(deadline / 1000000000);
    ts.tv_nsec = static_cast<long>(deadline % 1000000000);
    for (;;) {
        if (generation != s_generation || pokes != s_pokes)
            break;
        if (virt) {
            if (s_virtual_ns.load(std::memory_order_acquire) >= deadline)
                break;
            pthread_cond_wait(cond(), &s_mutex);
        } else if (deadline == k_never) {
            pthread_cond_wait(cond(), &s_mutex);
        } else if (pthread_cond_timedwait(cond(), &s_mutex, &ts) == ETIMEDOUT) {
            break;
        }
    }
    s_idle = false;
    s_wakecount.fetch_add(1, std::memory_order_relaxed);
    Woke woke = generation != s_generation ? Woke::stop : pokes != s_pokes ? Woke::poke : Woke::due;
    if (woke == Woke::poke && s_late)
        woke = Woke::late;
    s_late = false;
    pthread_mutex_unlock(&s_mutex);
    return woke;
}

// Runs the firing planned for the deadline (the first one of the grid when
// the grid has moved past it), however late: a late firing resyncs.
void fire(t_int64 planned)
{
    t_int64 deadline;
    {
        TimeLock lock;
        const t_int64 now = raw_now_ns();
        if (now < s_from_ns)
            return;
        t_int64 j = planned > s_from_ns ? (planned - s_from_ns) / period_ns() : 0;
        const t_int64 last = (now - s_from_ns) / period_ns();
        if (j > last)
            j = last;
        s_timer_current_time.store(grid_time(j), std::memory_order_relaxed);
        s_counted += j;
        deadline = s_from_ns + j * period_ns();
        s_frozen = true;
    }
    s_resync = false;
    mactimer_isr();
    TimeLock lock;
    s_from_ns = (s_resync ? raw_now_ns() : deadline) + period_ns();
    s_frozen = false;
}

void* timer_thread(void* arg)
{
    const auto generation = reinterpret_cast<t_int64>(arg);
    t_on_timer_thread = true;
    try_realtime();
    for (;;) {
        t_int64 pokes;
        pthread_mutex_lock(&s_mutex);
        const bool stopping = generation != s_generation;
        pokes = s_pokes;
        s_late = false;   // a jump before planning: the plan sees the new time
        s_poke_below.store(k_inf, std::memory_order_seq_cst);
        pthread_mutex_unlock(&s_mutex);
        if (stopping)
            break;
        double poke_below;
        const t_int64 deadline = plan(poke_below);
        s_poke_below.store(poke_below, std::memory_order_seq_cst);
        const Woke woke = wait_deadline(deadline, generation, pokes);
        s_poke_below.store(k_inf, std::memory_order_seq_cst);
        if (woke == Woke::stop)
            break;
        if (woke == Woke::due)
            fire(deadline);
        else if (woke == Woke::late)
            fire(0);
    }
    pthread_mutex_lock(&s_mutex);
    pthread_cond_broadcast(cond());
    pthread_mutex_unlock(&s_mutex);
    return nullptr;
}

// Tells the timer thread (and a takeover) of the overdrive the flag now
// holds, once per change whichever thread sees it first; the main-thread tick
// takes the global scheduler's clocks back when it goes off.
void apply_overdrive(t_uint8 v)
{
    const t_uint8 old = s_applied_overdrive.exchange(v, std::memory_order_acq_rel);
    if (old == v)
        return;
    sched_preempt(old, v);
    if (!v)
        sched_wakemaintick();
}

// Waits until the timer thread (when running) has handled every firing due
// at the current virtual time.
void wait_timer_idle()
{
    pthread_mutex_lock(&s_mutex);
    while (s_installed &&
           !(s_idle && s_deadline_ns > s_virtual_ns.load(std::memory_order_acquire)))
        pthread_cond_wait(cond(), &s_mutex);
    pthread_mutex_unlock(&s_mutex);
}

void virtual_step(t_int64 ns, bool late)
{
    pthread_mutex_lock(&s_mutex);
    s_virtual_ns.fetch_add(ns, std::memory_order_acq_rel);
    if (late && s_installed) {   // the wake-up the thread was due for comes now
        s_late = true;
        ++s_pokes;
        s_idle = false;
    }
    pthread_cond_broadcast(cond());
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
        virtual_step(step, false);
        left -= step;
    }
}

void systimer_virtual_jump(double ms)
{
    const t_int64 ns = static_cast<t_int64>(std::llround(ms * 1e6));
    if (ns > 0)
        virtual_step(ns, true);
}

t_int64 systimer_firecount(void)
{
    TimeLock lock;
    return s_firecount.load(std::memory_order_relaxed) + s_counted + passed(raw_now_ns());
}

t_int64 systimer_wakecount(void)
{
    return s_wakecount.load(std::memory_order_relaxed);
}

long systimer_asleep(void)
{
    pthread_mutex_lock(&s_mutex);
    const long asleep = s_installed && s_idle && s_deadline_ns == k_never ? 1 : 0;
    pthread_mutex_unlock(&s_mutex);
    return asleep;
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
    // rounded, so that the time base reads t now to the nanosecond
    s_start_ns.fetch_add(static_cast<t_int64>(std::llround((now - t) * 1000000.0)), std::memory_order_acq_rel);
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
    {
        TimeLock lock;   // the first firing is due at once
        s_from_ns = raw_now_ns();
        s_frozen = false;
    }
    s_idle = false;
    if (pthread_create(&s_thread, nullptr, timer_thread, reinterpret_cast<void*>(s_generation)) != 0) {
        pthread_mutex_unlock(&s_mutex);
        TimeLock lock;
        s_frozen = true;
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
    pthread_cond_broadcast(cond());
    const pthread_t thread = s_thread;
    pthread_mutex_unlock(&s_mutex);
    {
        TimeLock lock;   // the current time stands still until the next start
        count_passed(raw_now_ns());
        s_frozen = true;
    }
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
    TimeLock lock;
    count_passed(raw_now_ns());
    s_timer_current_time.store(t, std::memory_order_relaxed);
    mactimer_settime(t);
}

double systimer_currenttime(void)
{
    if (t_on_timer_thread)   // its own firings: the stored time stands
        return s_timer_current_time.load(std::memory_order_relaxed);
    TimeLock lock;
    return current_at(raw_now_ns());
}

double systimer_lastfiring(void)
{
    if (!s_started.load(std::memory_order_acquire))
        return -k_inf;
    TimeLock lock;
    return current_at(raw_now_ns()) - s_timer_increment.load(std::memory_order_relaxed);
}

double systimer_polltime(void)
{
    if (!s_started.load(std::memory_order_acquire))
        return -k_inf;
    return systimer_currenttime();
}

void systimer_setinterval(double ms)
{
    {
        TimeLock lock;   // deadlines passed count with the period they had
        count_passed(raw_now_ns());
        s_timer_increment.store(ms > k_minincrement ? ms : k_minincrement, std::memory_order_relaxed);
    }
    if (s_started.load(std::memory_order_acquire))
        poke();
}

void systimer_wake(double due)
{
    if (t_on_timer_thread || !overdrive_ahead() || !s_started.load(std::memory_order_acquire))
        return;   // the thread plans after its own poll; without overdrive it polls nothing
    if (!(due <= s_poke_below.load(std::memory_order_seq_cst)))
        return;
    poke();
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
        TimeLock lock;
        count_passed(raw_now_ns());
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

void sched_setoverdrive(long on)
{
    const t_uint8 v = on ? 1 : 0;
    // the flag first: the timer thread, woken below, plans with the new value
    store_flag(g_qor_preempt, v);
    apply_overdrive(v);
}

void sched_checkoverdrive(void)
{
    const t_uint8 v = load_flag(g_qor_preempt);
    if (v != s_applied_overdrive.load(std::memory_order_acquire)) [[unlikely]]
        apply_overdrive(v);
}

void sched_preempt(long oldvalue, long newvalue)
{
    // the timer thread polls only in overdrive: it plans again for the change
    s_overdrive_next.store(newvalue != 0, std::memory_order_release);
    if (s_started.load(std::memory_order_acquire))
        poke();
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
