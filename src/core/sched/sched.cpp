// Schedulers: the global scheduler (polled by the timer thread in overdrive,
// else by the main-thread tick), the main-thread scheduler, per-object
// schedulers run by their owners; the global poll with its MIDI input; stop,
// suspend and the named bindings other components find the scheduler by.
//
// Locks: per scheduler a clock lock (list changes only, never held over a
// callback) and a run lock (a whole poll or run, only ever tried). Order: run
// lock, then clock lock. The global scheduler's run lock is the global
// critical region g_timer_critical. Logical times are plain doubles read from
// other threads; they are accessed whole through atomic_ref.
#include <cstring>
#include <string>
#include <vector>

#include "core/object/globals.h"
#include "core/object/alerts.h"
#include "core/sched/critical_region.h"
#include "core/sched/sched_internal.h"
#include "core/sched/sched_main.h"
#include "core/object/prelude.h"
#include "core/sched/schedule.h"
#include "core/sched/systhread.h"
#include "qor/qor_atom.h"
#include "qor/qor_class.h"
#include "qor/qor_eventcontext.h"
#include "qor/qor_evnum.h"
#include "qor/qor_inletoutlet.h"
#include "qor/qor_obex.h"
#include "qor/qor_object.h"
#include "qor/qor_post.h"
#include "qor/qor_symbol.h"
#include "core/object/legacy_internal.h"
#include "core/object/objectlayer.h"

using namespace qor::sched;

namespace {

t_class* s_scheduler_class = nullptr;
t_scheduler* s_global = nullptr;
std::atomic<t_scheduler*> s_mainthread{nullptr};
thread_local t_scheduler* s_current = nullptr;
std::atomic<long> s_scheduler_count{0};
std::atomic<long> s_schedulers_chained_to_global{0};
std::atomic<bool> s_sched_inpoll{false};
std::atomic<const t_sched_pollsource*> s_pollsource{nullptr};
std::atomic<bool> s_sched_ignorecmdperiod{false};
void* s_sched_suspendresume_out = nullptr;   // an outlet; "##suspend##" is bound to its address
// The main-thread tick's sleep (see sched_ticksleep).
std::atomic<bool> s_tick_asleep{false};
std::atomic<t_tickwake_hook> s_tickwake_hook{nullptr};

// The scheduler whose poll or run this thread is inside: its callbacks read
// its logical time as it stands, so that delays set in one callback keep
// their order. Inside the main-thread scheduler's run, the global time read
// is the one the run took as its target, for the same reason.
thread_local t_scheduler* t_running = nullptr;
thread_local bool t_global_fixed = false;
thread_local double t_global_fixed_time = 0;

// While the thread handles one event (sched_mainevent_begin to its matching
// end), the global time read outside a poll or run is the one read first in
// the event: delays set by one handler count from one base, even when a
// timer period passes between them.
thread_local int t_event_depth = 0;
thread_local bool t_event_fixed = false;
thread_local double t_event_base = 0;

// Marks this thread as inside s's poll or run, and puts back what was there.
struct RunningScope {
    t_scheduler* previous = t_running;
    bool previous_fixed = t_global_fixed;
    double previous_time = t_global_fixed_time;
    RunningScope(t_scheduler* s, bool fix_global, double global_time)
    {
        t_running = s;
        t_global_fixed = fix_global;
        t_global_fixed_time = global_time;
    }
    ~RunningScope()
    {
        t_running = previous;
        t_global_fixed = previous_fixed;
        t_global_fixed_time = previous_time;
    }
    RunningScope(const RunningScope&) = delete;
    RunningScope& operator=(const RunningScope&) = delete;
};

// The global scheduler's time for a thread outside its poll. The poll runs
// only at firings with work (the tick and the timer thread sleep in
// between), so its logical time is the time of the last poll, perhaps long
// past: a delay set now counts from the time a poll would run at now, the
// last firing in overdrive (the timer thread polls at the firing's time),
// else the current time (the tick's poll runs at it).
double global_now(t_scheduler* g)
{
    const double logical = load_time(g->s_time);
    if (t_running == g || systhread_istimerthread())
        return logical;   // in a poll (or a run the timer thread makes): exact
    if (t_global_fixed)
        return t_global_fixed_time;
    if (t_event_fixed)
        return t_event_base;
    const double moved = load_flag(g_qor_preempt) ? systimer_lastfiring() : systimer_polltime();
    const double now = moved > logical ? moved : logical;
    if (t_event_depth > 0) {
        t_event_fixed = true;
        t_event_base = now;
    }
    return now;
}


t_symbol* sym_S()
{
    static t_symbol* s = gensym("#S");
    return s;
}

void define_class()
{
    if (s_scheduler_class)
        return;
    t_class* c = class_new("scheduler", fn_cast<method>(scheduler_new), fn_cast<method>(scheduler_free),
                           sizeof(t_scheduler), nullptr, 0, 0);
    if (!c)
        return;
    class_register(QOR_CSYM(nobox), c);
    s_scheduler_class = c;
}

t_scheduler* make_scheduler(bool global)
{
    define_class();
    auto* s = static_cast<t_scheduler*>(object_alloc(s_scheduler_class));
    if (!s)
        return nullptr;
    s->s_owner = nullptr;
    s->s_clocks = nullptr;
    s->s_everypoll = nullptr;
    s->s_tail = nullptr;
    s->s_time = 0;
    s->s_chained = 0;
    critical_new(&s->s_clocklock);
    if (global)
        s->s_runlock = g_timer_critical;
    else
        critical_new(&s->s_runlock);
    s_scheduler_count.fetch_add(1, std::memory_order_relaxed);
    return s;
}

t_scheduler* global()
{
    if (!s_global) [[unlikely]]
        scheduler_init();
    return s_global;
}

void run_everypoll(t_scheduler* list)
{
    t_clock* c;
    {
        qor::CriticalScope lock(list->s_clocklock);
        c = list->s_everypoll;
    }
    while (c) {
        t_clock* next;
        {
            qor::CriticalScope lock(list->s_clocklock);
            next = c->c_head == &list->s_everypoll ? c->c_next : nullptr;
        }
        clock_execute(c);
        c = next;
    }
}

void empty_list(t_scheduler* list)
{
    qor::CriticalScope lock(list->s_clocklock);
    list_clear(list);
}

// Runs s's due clocks up to target (see scheduler_run); mark: call from a
// thread other than the main one that should count as a timer thread.
void run_scheduler(t_scheduler* s, double target, bool mark)
{
    if (load_flag(g_qor_ouchstop)) {
        empty_list(s);
        return;
    }
    if (mark)
        systhread_timerstacksetup();
    if (critical_tryenter(s->s_runlock) != 0)
        return;
    evnum_bump();
    t_scheduler* previous = s_current;
    s_current = s;
    // the main-thread tick's run has the global time as its target
    RunningScope running(s, !mark && s == s_mainthread.load(std::memory_order_acquire), target);
    run_everypoll(s);
    const long throttle = g_sched_throttle.load(std::memory_order_relaxed);
    const double slop = g_sched_slop.load(std::memory_order_relaxed);
    critical_enter(s->s_clocklock);
    for (long n = 0; n < throttle; ++n) {
        t_clock* c = s->s_clocks;
        if (!c || target < c->c_time)
            break;
        if (load_time(s->s_time) - c->c_due < slop)
            store_time(s->s_time, c->c_time);
        else
            store_time(s->s_time, target);
        list_unlink(s, c);
        critical_exit(s->s_clocklock);
        clock_execute(c);
        critical_enter(s->s_clocklock);
    }
    critical_exit(s->s_clocklock);
    store_time(s->s_time, target);
    s_current = previous;
    critical_exit(s->s_runlock);
}

// Removes the object's clocks from one list holder; collects scheduled-call
// records to free after unlocking.
void purge_from(t_scheduler* list, t_object* x, t_object** records, int& nrecords, int maxrecords)
{
    qor::CriticalScope lock(list->s_clocklock);
    for (t_clock* c = list->s_clocks; c;) {
        t_clock* next = c->c_next;
        if (c->c_purgeowner == x) {
            list_unlink(list, c);
            if (nrecords < maxrecords && schedule_isrecord(c->c_owner))
                records[nrecords++] = static_cast<t_object*>(c->c_owner);
        }
        c = next;
    }
    for (t_clock* c = list->s_everypoll; c;) {
        t_clock* next = c->c_next;
        if (c->c_purgeowner == x)
            everypoll_unlink(list, c);
        c = next;
    }
}

void suspendresume_out(t_object*, t_symbol*, short argc, t_atom* argv)
{
    if (s_sched_suspendresume_out && argc > 0)
        outlet_int(s_sched_suspendresume_out, atom_getlong(argv));
}

void defer_suspendresume(long value)
{
    t_atom a;
    atom_setlong(&a, value);
    defer_low(nullptr, fn_cast<method>(suspendresume_out), nullptr, 1, &a);
}

void resetcancel_call(t_object*, t_symbol*, long, t_atom*)
{
    sched_resetcancel();
}

}  // namespace

namespace qor::sched {

std::atomic<long> g_sched_throttle{20};
std::atomic<double> g_sched_slop{25.0};

void* legacy_new(std::atomic<t_class*>& cls, t_messlist** ident, method setupfn)
{
    if (t_class* c = cls.load(std::memory_order_acquire)) [[likely]]
        return object_alloc(c);
    void* x = obj_new(ident, setupfn);   // installs the class once, under the installation lock
    if (x)
        cls.store(object_class(x), std::memory_order_release);
    return x;
}

t_scheduler* applicable(t_scheduler* s)
{
    if (!s || s->s_chained)
        return global();
    return s;
}

t_scheduler* list_owner(t_clock* c)
{
    t_clock** head = c->c_head;
    if (!head)
        return nullptr;
    t_scheduler* candidates[3] = {c->c_sched, global(), s_mainthread.load(std::memory_order_acquire)};
    for (t_scheduler* s : candidates)
        if (s && (head == &s->s_clocks || head == &s->s_everypoll))
            return s;
    return nullptr;
}

void evnum_bump()
{
    evnum_incr();
}

void check_stop_chord()
{
    if (load_flag(g_sched_suspended) || s_sched_ignorecmdperiod.load(std::memory_order_relaxed) ||
        load_flag(g_qor_disable_schedstop))
        return;
    if (!CmdPeriodDown())
        return;
    ouchstring("%s", k_stop_text);
    sched_stop();
}

}  // namespace qor::sched

namespace qor::sched {

void sched_wakeforclock(t_scheduler* s, double due)
{
    if (s == s_global) {
        sched_wakemaintick();
        systimer_wake(due);
    } else if (s == s_mainthread.load(std::memory_order_acquire)) {
        sched_wakemaintick();
    }
}

}  // namespace qor::sched

namespace {

// The ms until the first clock of s falls due after now, at most `due`; 0 when
// every-poll clocks wait.
double clocks_due(t_scheduler* s, double now, double due)
{
    if (!s)
        return due;
    qor::CriticalScope lock(s->s_clocklock);
    if (s->s_everypoll)
        return 0;
    if (s->s_clocks) {
        const double wait = s->s_clocks->c_due - now;
        if (wait < due)
            due = wait > 0 ? wait : 0;
    }
    return due;
}

}  // namespace

QOR_BEGIN_C

t_uint8 g_qor_ouchstop = 0;
t_uint8 g_sched_suspended = 0;

// --- schedulers ------------------------------------------------------------------

void scheduler_init(void)
{
    if (s_global)
        return;
    s_global = make_scheduler(true);
}

t_scheduler* scheduler_new(void)
{
    return make_scheduler(false);
}

void scheduler_free(t_scheduler* s)
{
    if (!s)
        return;
    if (s_current == s)
        s_current = nullptr;
    t_scheduler* list = applicable(s);
    {
        qor::CriticalScope lock(list->s_clocklock);
        for (t_clock* c = list->s_clocks; c;) {
            t_clock* next = c->c_next;
            if (c->c_sched == s || list == s)
                list_unlink(list, c);
            c = next;
        }
        for (t_clock* c = list->s_everypoll; c;) {
            t_clock* next = c->c_next;
            if (c->c_sched == s || list == s)
                everypoll_unlink(list, c);
            c = next;
        }
    }
    critical_free(s->s_clocklock);
    if (s->s_runlock != g_timer_critical)
        critical_free(s->s_runlock);
    if (s->s_chained)
        s_schedulers_chained_to_global.fetch_sub(1, std::memory_order_relaxed);
    s_scheduler_count.fetch_sub(1, std::memory_order_relaxed);
}

t_scheduler* scheduler_getglobal(long which)
{
    if (which != 1)
        return global();
    t_scheduler* m = s_mainthread.load(std::memory_order_acquire);
    if (m)
        return m;
    static std::atomic_flag making = ATOMIC_FLAG_INIT;
    while (making.test_and_set(std::memory_order_acquire)) {
    }
    m = s_mainthread.load(std::memory_order_acquire);
    if (!m) {
        m = make_scheduler(false);
        s_mainthread.store(m, std::memory_order_release);
    }
    making.clear(std::memory_order_release);
    return m;
}

t_scheduler* scheduler_get(void)
{
    return s_current ? s_current : global();
}

t_scheduler* scheduler_set(t_scheduler* s)
{
    t_scheduler* previous = s_current ? s_current : global();
    s_current = s;
    return previous;
}

// x's scheduler: its own "#S", else its patcher's (kept in x's "#S" when
// `remember`), else the global one.
static t_scheduler* scheduler_of(t_object* x, bool remember)
{
    if (!is_object(x))
        return global();
    t_object* patcher = nullptr;
    t_object* found = obex_scheduler_peek(x, &patcher);
    if (is_object(found))
        return reinterpret_cast<t_scheduler*>(found);
    if (is_object(patcher)) {
        t_object* above = nullptr;
        found = obex_scheduler_peek(patcher, &above);
        if (is_object(found)) {
            if (remember)
                object_obex_store(x, sym_S(), found);
            return reinterpret_cast<t_scheduler*>(found);
        }
    }
    return global();
}

t_scheduler* scheduler_fromobject(t_object* x)
{
    return scheduler_of(x, true);
}

t_scheduler* scheduler_peekobject(t_object* x)
{
    return scheduler_of(x, false);
}

void sched_mainevent_begin(void)
{
    ++t_event_depth;
}

void sched_mainevent_end(void)
{
    if (t_event_depth <= 0)
        return;   // unmatched: nothing to release
    if (--t_event_depth == 0)
        t_event_fixed = false;
}

void scheduler_gettime(t_scheduler* s, double* time)
{
    if (!time)
        return;
    t_scheduler* g = global();
    if (!s || s->s_chained || s == g) {
        *time = global_now(g);
        return;
    }
    double t = load_time(s->s_time);
    if (t == 0) {
        t = load_time(g->s_time);
        store_time(s->s_time, t);
    }
    if (t_running != s && s == s_mainthread.load(std::memory_order_acquire)) {
        // the tick gives the main-thread scheduler the global time; between
        // ticks it moves on with the global time
        const double now = global_now(g);
        if (now > t)
            t = now;
    }
    *time = t;
}

void scheduler_settime(t_scheduler* s, double time)
{
    if (!s) {
        store_time(global()->s_time, time);
        store_time(g_sched_over.time, time);
        return;
    }
    store_time(s->s_time, time);
}

void scheduler_shift(t_scheduler* s, double ms)
{
    if (!s)
        return;
    qor::CriticalScope lock(s->s_clocklock);
    store_time(s->s_time, load_time(s->s_time) + ms);
    for (t_clock* c = s->s_clocks; c; c = c->c_next)
        if (c->c_sched == s) {
            c->c_time += ms;
            c->c_due += ms;
        }
}

void scheduler_run(t_scheduler* s, double target)
{
    if (s)
        run_scheduler(s, target, true);
}

void scheduler_chaintoglobal(t_scheduler* s, t_atom_long flag)
{
    if (!s || s == global())
        return;
    flag = flag ? 1 : 0;
    t_scheduler* g = global();
    // Always the global scheduler's lock first, then s's; the chained state is
    // read only under both, so concurrent callers change it (and the count) once.
    qor::CriticalScope global_lock(g->s_clocklock);
    qor::CriticalScope lock(s->s_clocklock);
    if (s->s_chained == flag)
        return;
    t_scheduler* from = s->s_chained ? g : s;
    t_scheduler* to = s->s_chained ? s : g;
    s_schedulers_chained_to_global.fetch_add(flag ? 1 : -1, std::memory_order_relaxed);
    s->s_chained = flag;
    for (t_clock* c = from->s_clocks; c;) {
        t_clock* next = c->c_next;
        if (c->c_sched == s) {
            list_unlink(from, c);
            c->c_due = c->c_time;   // the extra offset is dropped
            list_insert(to, c);
        }
        c = next;
    }
}

void scheduler_purgeclocks(t_scheduler* s, t_object* x)
{
    if (!x)
        return;
    t_object* records[64];
    int n = 0;
    for (;;) {
        n = 0;
        purge_from(applicable(s), x, records, n, 64);
        for (int i = 0; i < n; ++i)
            schedule_purgefree(records[i]);
        if (n < 64)
            break;
    }
}

void scheduler_purgeobject(t_object* x)
{
    if (!x)
        return;
    t_scheduler* own = scheduler_fromobject(x);
    t_scheduler* g = global();
    t_scheduler* m = s_mainthread.load(std::memory_order_acquire);
    scheduler_purgeclocks(own, x);
    if (applicable(own) != g)
        scheduler_purgeclocks(g, x);
    if (m && applicable(m) != applicable(own))
        scheduler_purgeclocks(m, x);
}

void scheduler_tickmainthread(void)
{
    t_scheduler* m = s_mainthread.load(std::memory_order_acquire);
    if (!m)
        return;
    double now;
    scheduler_gettime(nullptr, &now);   // the global time, as of the timer's last firing
    if (m->s_clocks || m->s_everypoll)
        run_scheduler(m, now, false);
    else
        store_time(m->s_time, now);
}

long scheduler_any_threads_possible(void)
{
    if (load_flag(g_qor_preempt))
        return 1;
    const long others = s_scheduler_count.load(std::memory_order_relaxed) - 1 -
                        (s_mainthread.load(std::memory_order_relaxed) ? 1 : 0);
    return others > s_schedulers_chained_to_global.load(std::memory_order_relaxed) ? 1 : 0;
}

long scheduler_allchainedtoglobal(void)
{
    const long others = s_scheduler_count.load(std::memory_order_relaxed) - 1 -
                        (s_mainthread.load(std::memory_order_relaxed) ? 1 : 0);
    return others <= s_schedulers_chained_to_global.load(std::memory_order_relaxed) ? 1 : 0;
}

t_clock** scheduler_getclkset(t_scheduler* s)
{
    return &applicable(s)->s_clocks;
}

t_critical scheduler_get_clock_critical(t_scheduler* s)
{
    return applicable(s)->s_clocklock;
}

t_critical scheduler_get_timer_critical(t_scheduler* s)
{
    return applicable(s)->s_runlock;
}

// --- the global poll -------------------------------------------------------------

void sched_poll(long frommainthread)
{
    sched_takepoll(frommainthread, systimer_currenttime());
}

void sched_takepoll(long frommainthread, double now)
{
    t_scheduler* g = global();
    if (load_flag(g_qor_ouchstop)) {
        empty_list(g);
        return;
    }
    if (!frommainthread)
        systhread_timerstacksetup();
    if (critical_tryenter(g->s_runlock) != 0)
        return;
    RunningScope running(g, false, 0);
    store_time(g->s_time, now);
    evnum_bump();
    s_sched_inpoll.store(true, std::memory_order_relaxed);
    const t_sched_pollsource* source = s_pollsource.load(std::memory_order_acquire);
    const bool midi = source && source->active && source->take && source->active() != 0;
    run_everypoll(g);
    const double T = now;
    const long throttle = g_sched_throttle.load(std::memory_order_relaxed);
    const double slop = g_sched_slop.load(std::memory_order_relaxed);
    for (long n = 0; n < throttle; ++n) {
        store_time(g->s_time, T);
        bool took_packet = false;
        if (midi && source->take(T)) {
            took_packet = true;
            store_time(g->s_time, T);
        }
        t_clock* c;
        {
            qor::CriticalScope lock(g->s_clocklock);
            c = g->s_clocks;
            if (c && !(c->c_due > load_time(g->s_time))) {
                list_unlink(g, c);
                if (T - c->c_due < slop)
                    store_time(g->s_time, c->c_time);
            } else {
                c = nullptr;
            }
        }
        if (c)
            clock_execute(c);
        if (!c && !took_packet)
            break;
    }
    store_time(g->s_time, T);
    s_sched_inpoll.store(false, std::memory_order_relaxed);
    critical_exit(g->s_runlock);
}

// --- the main-thread tick's sleep ---------------------------------------------------
//
// The tick marks itself asleep before it reads what is due, and a thread that
// queues work marks it awake after queueing, each side under the lock of the
// list it touches: either the tick sees the work, or the queueing thread sees
// the mark and calls the wake hook.

void sched_settickwakehook(t_tickwake_hook hook)
{
    s_tickwake_hook.store(hook, std::memory_order_release);
}

double sched_ticksleep(double longest)
{
    s_tick_asleep.store(true);
    double due = longest > 0 ? longest : 0;
    const double queued = sched_queuedue();
    if (queued >= 0 && queued < due)
        due = queued;
    t_scheduler* g = global();
    if (due > 0 && !load_flag(g_qor_preempt)) {
        // the tick polls the global scheduler and its input source
        const t_sched_pollsource* source = s_pollsource.load(std::memory_order_acquire);
        if (source && source->active && source->active() != 0) {
            due = 0;
        } else {
            // clocks count from the scheduler's time, set at its last poll;
            // the later of it and the timer's time wakes the tick no later
            const double polled = load_time(g->s_time), timer = systimer_currenttime();
            due = clocks_due(g, timer > polled ? timer : polled, due);
        }
    }
    if (due > 0) {
        double now;
        scheduler_gettime(nullptr, &now);
        due = clocks_due(s_mainthread.load(std::memory_order_acquire), now, due);
    }
    if (due <= 0)
        s_tick_asleep.store(false);
    return due;
}

double sched_timerdue(void)
{
    const t_sched_pollsource* source = s_pollsource.load(std::memory_order_acquire);
    if (source && source->active && source->take && source->active() != 0)
        return 0;
    t_scheduler* g = global();
    qor::CriticalScope lock(g->s_clocklock);
    if (g->s_everypoll)
        return 0;
    return g->s_clocks ? g->s_clocks->c_due : -1;
}

void sched_wakeforinput(void)
{
    sched_wakemaintick();
    systimer_wake(0);
}

void sched_tickawake(void)
{
    s_tick_asleep.store(false);
}

long sched_tickasleep(void)
{
    return s_tick_asleep.load() ? 1 : 0;
}

void sched_wakemaintick(void)
{
    if (!s_tick_asleep.load() || !s_tick_asleep.exchange(false))
        return;
    if (t_tickwake_hook hook = s_tickwake_hook.load(std::memory_order_acquire))
        hook();
}

void sched_setpollthrottle(long n, long* old)
{
    if (old)
        *old = g_sched_throttle.load(std::memory_order_relaxed);
    if (n != -1)
        g_sched_throttle.store(n, std::memory_order_relaxed);
}

void sched_setslop(double* old, double ms)
{
    if (old)
        *old = g_sched_slop.load(std::memory_order_relaxed);
    if (ms != -1)
        g_sched_slop.store(ms, std::memory_order_relaxed);
}

void sched_restart(void)
{
    store_flag(g_qor_ouchstop, 0);
}

void sched_stop(void)
{
    store_flag(g_qor_ouchstop, 1);
    empty_list(global());
}

void sched_suspend(void)
{
    store_flag(g_sched_suspended, 1);
    if (g_qor_debug)
        post("sched_suspend");
    defer_suspendresume(0);
}

void sched_resume(void)
{
    store_flag(g_sched_suspended, 0);
    if (g_qor_debug)
        post("sched_resume");
    defer_suspendresume(1);
}

short sched_ignorecancel(short flag)
{
    const short previous = load_flag(g_qor_inadvise);
    if (flag) {
        store_flag(g_qor_inadvise, 1);
        s_sched_ignorecmdperiod.store(true, std::memory_order_relaxed);
    } else {
        store_flag(g_qor_inadvise, 0);
        schedule_delay(nullptr, fn_cast<method>(resetcancel_call), 1000, nullptr, 0, nullptr);
    }
    return previous;
}

void sched_resetcancel(void)
{
    s_sched_ignorecmdperiod.store(false, std::memory_order_relaxed);
}

short sched_isinpoll(void)
{
    if (scheduler_any_threads_possible())
        return systhread_istimerthread();
    return s_sched_inpoll.load(std::memory_order_relaxed) ? 1 : 0;
}

short isr(void)
{
    return systhread_istimerthread();
}

void sched_init(void)
{
    scheduler_init();
    gensym("##suspend##")->s_thing = &s_sched_suspendresume_out;
    gensym("##_initialenable_##")->s_thing = reinterpret_cast<void*>(1);
    gensym("sched_start")->s_thing = fn_cast<void*>(systimer_start);
    g_sched_over.action = systimer_takeaction;
    g_sched_over.set_takeover = sched_set_takeover;
    g_sched_over.samples_per_ms = 44.1;
    g_sched_over.ms_per_sample = 1.0 / 44.1;
    g_sched_over.samples_per_ms2 = 44.1;
    g_sched_over.ms_per_sample2 = 1.0 / 44.1;
    static double s_sched_timedummy = 0;
    g_sched_over.timedummy = &s_sched_timedummy;
    g_sched_over.zero = 0;
    g_sched_over.preempt = &g_qor_preempt;
    gensym("__takeover")->s_thing = &g_sched_over;
    gensym("sched_midipacket_scheduler")->s_thing = fn_cast<void*>(sched_midipacket_scheduler);
    gensym("sched_disablequeue")->s_thing = fn_cast<void*>(sched_disablequeue);
    sysqelem_initclass();
}

void sched_setpollsource(const t_sched_pollsource* source)
{
    s_pollsource.store(source, std::memory_order_release);
}

const t_sched_pollsource* sched_getpollsource(void)
{
    return s_pollsource.load(std::memory_order_acquire);
}

void sched_midiinit(void)
{
    const t_sched_pollsource* source = s_pollsource.load(std::memory_order_acquire);
    if (source && source->init)
        source->init();
}

void sched_start(void)
{
    systimer_start();
}

void sched_close(void)
{
    systimer_stop();
    const t_sched_pollsource* source = s_pollsource.load(std::memory_order_acquire);
    if (source && source->stop)
        source->stop();
}

void sched_midipacket(void* port, t_uint8* bytes, long length, double time)
{
    sched_midipacket_scheduler(port, bytes, length, nullptr, time);
}

void sched_midipacket_scheduler(void* port, t_uint8* bytes, long length, t_scheduler* s, double time)
{
    const t_sched_pollsource* source = s_pollsource.load(std::memory_order_acquire);
    if (source && source->packet)
        source->packet(port, bytes, length, s, time);
}

void sched_takedump(void)
{
    t_scheduler* g = global();
    post("time %.4f", load_time(g->s_time));
    // the lines are made under the clock lock and posted after it: posting
    // takes the console's lock, which is held while clocks are unset
    std::vector<std::string> lines;
    {
        qor::CriticalScope lock(g->s_clocklock);
        long i = 1;
        for (t_clock* c = g->s_clocks; c; c = c->c_next, ++i) {
            const char* format = "%3ld: t %8.2f %8.2f %5ld";
            const long spare = static_cast<long>(c->c_spare);
            const int n = std::snprintf(nullptr, 0, format, i, c->c_due, c->c_time, spare);
            std::string line(n > 0 ? static_cast<size_t>(n) : 0, '\0');
            std::snprintf(line.data(), line.size() + 1, format, i, c->c_due, c->c_time, spare);
            lines.push_back(std::move(line));
        }
    }
    for (const std::string& line : lines)
        post("%s", line.c_str());
}

void sched_printthreads(void) {}

QOR_END_C
