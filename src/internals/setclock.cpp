// The time source "setclock": a named time base (pass, add, mul, interp, and
// the external modes ext and smpte) with a queue of scheduler clocks sorted by
// due time, ties in arrival order. A second setclock of the same name is a
// shadow that forwards everything to the first; freeing the owner hands the
// name on. All setclocks are listed from the bound value of "_clox".
//
// Threads: the scheduler that fires the update clock and the threads that send
// messages. The queue links clocks through their own next field with the
// queue head as their list, so clock_unset takes them out under the clock's
// scheduler lock; this file changes the queue under the same lock.
#include "internals/setclock.h"
#include "core/object/class_methods.h"
#include "core/object/prelude.h"

#include <cstdio>
#include <cstring>

#include "core/sched/critical_region.h"
#include "core/object/plugin_call.h"
#include "core/object/internal_linkage.h"
#include "internals/expr.h"
#include "core/sched/sched_internal.h"
#include "qor/qor_atom.h"
#include "qor/qor_class.h"
#include "qor/qor_inletoutlet.h"
#include "qor/qor_legacy.h"
#include "qor/qor_object.h"
#include "qor/qor_post.h"
#include "qor/qor_symbol.h"

// The transport-time code schedules through a setclock with these routines.
QOR_INTERNAL void time_setclock_routines(void (*fdelay)(t_object*, t_clock*, double),
                                         void (*unset)(t_object*, t_clock*), double (*gettime)(t_object*));

namespace {

using qor::as_method;

// MODE_NONE marks a setclock that keeps no time: its mode word was unknown, or its name was
// already bound to something else. Messages such as bang and clock return early on it.
enum { MODE_NONE = 0, MODE_PASS = 1, MODE_ADD = 2, MODE_EXT = 4, MODE_INTERP = 5, MODE_MUL = 6, MODE_SMPTE = 7 };

// The t_object header must stay first, because pointers are cast between t_object and t_setclock.
// Only a setclock without a master keeps live timing state; a shadow has its own outlet, but its
// messages work on the fields of its root.
struct t_setclock {
    t_object ob;
    void* outlet;
    t_clock* update;       // null until set up
    // Sorted by c_due and linked through c_next. The clocks belong to whoever made them; the queue
    // only links them.
    t_clock* queue;
    t_symbol* name;
    long mode;
    // While due clocks are firing this holds the due time of the one being called, afterwards the
    // time the setclock has reached.
    double time;
    double reftime;
    double mult;
    // Milliseconds between two ticks of the update clock, counted in the driver's time if there is
    // one.
    double interval;
    double incr;
    // In interp mode, the running time multiplied by 1024; incr then has the same scale.
    double accum;
    double lastin;
    double base;
    // The setclock whose queue holds the update clock; null means the ordinary scheduler.
    t_setclock* driver;
    t_setclock* next;
    // Null in the setclock that owns the name, otherwise the one this shadow forwards to.
    t_setclock* master;
    t_symbol* modesym;
    char listed;           // in the global list
};

t_class* s_setclock_class = nullptr;

// The external times; nothing in this system sets them.
double s_exttime = 0.0;
double s_smptetime = 0.0;

t_symbol* clox()
{
    static t_symbol* s = gensym("_clox");
    return s;
}

// Returns a reference to the symbol's own s_thing, so assigning to the result changes the bound
// list head itself.
t_setclock*& list_head()
{
    return *reinterpret_cast<t_setclock**>(&clox()->s_thing);
}

bool is_setclock(void* o)
{
    return o && s_setclock_class && object_class(o) == s_setclock_class;
}

// Shadows are made pointing straight at a root, so one step is the usual case. The limit of 1000
// steps ends the walk even if the links formed a ring.
t_setclock* root(t_setclock* x)
{
    for (int guard = 0; x && x->master && guard < 1000; ++guard)
        x = x->master;
    return x;
}

double sched_now()
{
    double t = 0.0;
    clock_getftime(&t);
    return t;
}

// The clock lock of the clock's scheduler, which guards this object's queue too.
t_critical clock_lock(t_clock* clk)
{
    return scheduler_get_clock_critical(clk->c_sched);
}

// The clock may still wait in some other list, so it is unset before its c_next is reused. Passing
// entries with an equal due time keeps arrival order: with 10, 20, 20 queued, a new 20 goes last.
void enqueue(t_setclock* x, t_clock* c, double due)
{
    clock_unset(c);
    qor::CriticalScope lock(clock_lock(c));
    c->c_time = due;
    c->c_due = due;
    t_clock** p = &x->queue;
    while (*p && (*p)->c_due <= due)
        p = &(*p)->c_next;
    c->c_next = *p;
    *p = c;
    // Records which list the clock is in, so that clock_unset can later unlink it without being
    // told the setclock.
    c->c_head = &x->queue;
}

// Takes the first clock when it is due at or before `now`.
t_clock* take_due(t_setclock* x, double now)
{
    t_clock* c = x->queue;
    if (!c || c->c_due > now)
        return nullptr;
    qor::CriticalScope lock(clock_lock(c));
    // The lock is found through the first clock, so the head had to be read once without it.
    // Another thread may have changed the queue meanwhile, hence the second read and test.
    c = x->queue;
    if (!c || c->c_due > now)
        return nullptr;
    x->queue = c->c_next;
    c->c_next = nullptr;
    c->c_head = nullptr;
    return c;
}

// Fires the due clocks, each seeing its own due time as the setclock's time.
QOR_CALLS_PLUGIN void dequeue(t_setclock* x, double now)
{
    // Each clock is unlinked before its function runs, so the function may schedule it again.
    // Delays count from the due time, not from now: with now at 100, a clock due at 40 that
    // re-arms itself by 30 fires at 40, 70 and 100, then waits for 130.
    while (t_clock* c = take_due(x, now)) {
        x->time = c->c_due;
        if (c->c_fn)
            qor::fn_cast<void (*)(void*)>(c->c_fn)(c->c_owner);
    }
    x->time = now;
}

// These modes advance through their own update clock. Pass and add move only when a message
// arrives, so they are not re-armed.
bool periodic(long mode)
{
    return mode == MODE_EXT || mode == MODE_INTERP || mode == MODE_MUL || mode == MODE_SMPTE;
}

void schedule_update(t_setclock* x, double delay)
{
    if (!x->update)
        return;
    if (x->driver)
        setclock_fdelay(&x->driver->ob, x->update, delay);
    else
        clock_fdelay(x->update, delay);
}

// Serves both as the update clock's function and as a direct call after input. It works out the
// new time by mode, fires what has come due and re-arms the periodic modes. Pass and add use the
// default branch, since their time was set before the call.
void setclock_tick(t_setclock* x)
{
    double now = x->time;
    switch (x->mode) {
    case MODE_MUL:
        // With interval 5 and mult 2, incr is 2.5, so this time gains 2.5 for every 5 ms tick.
        now = x->time + x->incr;
        x->reftime = sched_now();
        break;
    case MODE_INTERP: {
        x->accum += x->incr;
        // The ramp must not run past the last input. As base is one more than the time at that
        // input, a start at 100 with input 50 gives 101 + 50 - 1 = 150 as the limit.
        double limit = x->base + x->lastin - 1.0;
        now = x->accum / 1024.0;
        if (now > limit)
            now = limit;
        break;
    }
    case MODE_EXT:
    case MODE_SMPTE: {
        now = x->mode == MODE_EXT ? s_exttime : s_smptetime;
        double jump = now - x->time;
        // A leap of more than 500 either way counts as a relocation: queued clocks move along and
        // keep their remaining wait. Going from 1000 to 5000 turns a due time of 1200 into 5200.
        // Adding the same amount to all entries leaves the sort order intact. Smaller changes
        // leave due times alone, so clocks passed over simply fire.
        if (jump > 500.0 || jump < -500.0) {
            if (x->queue) {
                qor::CriticalScope lock(clock_lock(x->queue));
                for (t_clock* c = x->queue; c; c = c->c_next) {
                    c->c_due += jump;
                    c->c_time += jump;
                }
            }
        }
        break;
    }
    default:
        break;
    }
    dequeue(x, now);
    if (periodic(x->mode))
        schedule_update(x, x->interval);
}

// A missing or empty word means pass. An unknown one clears ok and gives MODE_NONE, leaving the
// error report to the caller.
long mode_of(t_symbol* s, bool* ok)
{
    *ok = true;
    if (!s || s == QOR_CSYM(empty) || s == gensym("pass"))
        return MODE_PASS;
    if (s == QOR_CSYM(add))
        return MODE_ADD;
    if (s == gensym("ext"))
        return MODE_EXT;
    if (s == QOR_CSYM(interp))
        return MODE_INTERP;
    if (s == gensym("mul"))
        return MODE_MUL;
    if (s == QOR_CSYM(smpte))
        return MODE_SMPTE;
    *ok = false;
    return MODE_NONE;
}

// Makes x the owner of its name. It runs for a new setclock on a free name and again for a shadow
// that inherits the name, so the update clock is created only if there is none yet.
void setup(t_setclock* x)
{
    if (!x->update)
        x->update = clock_new(x, as_method(setclock_tick));
    x->name->s_thing = x;
    bool ok;
    x->mode = mode_of(x->modesym, &ok);
    if (!ok)
        object_error(&x->ob, "setclock: no mode %s", x->modesym->s_name);
    switch (x->mode) {
    case MODE_EXT:
    case MODE_SMPTE:
        x->time = x->reftime = 0.0;
        break;
    case MODE_MUL:
        x->time = x->reftime = sched_now();
        // The division relies on mult never being zero: the constructor replaces 0 by 1, and input
        // of 0 is ignored.
        x->incr = x->interval / x->mult;
        x->accum = 0.0;
        break;
    default:
        break;
    }
    // Interp is left out because it has no ramp to run until the first input arrives.
    if (x->mode == MODE_EXT || x->mode == MODE_SMPTE || x->mode == MODE_MUL)
        schedule_update(x, 0.0);
}

// --- messages (each acts on the master) ---

void sc_input(t_setclock* s, double v)
{
    t_setclock* x = root(s);
    switch (x->mode) {
    case MODE_PASS:
        x->time = v;
        setclock_tick(x);
        break;
    case MODE_ADD:
        x->time += v;
        setclock_tick(x);
        break;
    case MODE_MUL:
        if (v != 0.0) {
            x->mult = v;
            x->incr = x->interval / v;
            x->accum = 0.0;
            if (x->update)
                clock_unset(x->update);
            schedule_update(x, 0.0);
        }
        break;
    // Input is a distance to cover, and the time since the previous input predicts how long that
    // takes. The old ramp is first completed, firing clocks it had not reached. If that ends at
    // 100 and 50 arrives 100 ms after the last input, interval 5 gives incr = 50 * 5 * 1024 / 100
    // = 2560, or 2.5 per tick, starting from base 101.
    case MODE_INTERP: {
        double now = sched_now();
        x->time = x->base + x->lastin - 1.0;
        dequeue(x, x->time);
        x->base = x->time + 1.0;
        x->lastin = v;
        double d = now - x->reftime;
        // Two inputs at the same scheduler time would otherwise divide by zero.
        if (d <= 0.0)
            d = 1.0;
        x->incr = v * x->interval * 1024.0 / d;
        x->accum = 1024.0 * x->base;
        x->reftime = now;
        if (x->update)
            clock_unset(x->update);
        schedule_update(x, 0.0);
        break;
    }
    default:
        break;
    }
}

void sc_int(t_setclock* x, t_atom_long n)
{
    sc_input(x, static_cast<double>(n));
}

void sc_float(t_setclock* x, double f)
{
    sc_input(x, f);
}

// Limits the interval to 0.001 through 50000 ms. Mul mode derives incr from the interval, so it is
// recomputed here to keep the rate unchanged; the new spacing applies when the update clock is
// next armed.
void sc_ft1(t_setclock* s, double f)
{
    t_setclock* x = root(s);
    if (!(f >= 0.001))   // NaN included
        f = 0.001;
    if (f > 50000.0)
        f = 50000.0;
    x->interval = f;
    if (x->mode == MODE_MUL) {
        x->incr = x->interval / x->mult;
        x->accum = 0.0;
    }
}

void sc_set(t_setclock* s, double v)
{
    t_setclock* x = root(s);
    if (x->mode == MODE_PASS || x->mode == MODE_ADD)
        x->time = v;
    else
        x->time += v;
    setclock_tick(x);
}

// The time comes from the root, but it leaves through the outlet of the setclock that got the
// bang, which may be a shadow.
void sc_bang(t_setclock* s)
{
    t_setclock* x = root(s);
    if (x->mode == MODE_NONE)
        return;
    outlet_float(s->outlet, x->time);
}

void sc_clock(t_setclock* s, t_symbol* name)
{
    t_setclock* x = root(s);
    if (x->mode == MODE_NONE)
        return;
    if (!name || name == QOR_CSYM(empty)) {
        x->driver = nullptr;
    } else {
        void* o = name->s_thing;
        // Its own root is refused as well, since the update clock would then wait in the very
        // queue that it has to advance.
        if (!is_setclock(o) || root(static_cast<t_setclock*>(o)) == x) {
            object_error(&s->ob, "%s not a setclock", name->s_name);
            return;
        }
        x->driver = root(static_cast<t_setclock*>(o));
    }
    // The pending update still sits in the old time base, so it is taken out and armed again under
    // the new one.
    if (periodic(x->mode) && x->update) {
        clock_unset(x->update);
        schedule_update(x, 0.0);
    }
}

// Acts only in interp mode. accum must be 1024 times base for the ramp to continue from v: a reset
// to 10 stores 10240. Without an argument the reset goes to 0.
void sc_reset(t_setclock* s, t_symbol*, long argc, t_atom* argv)
{
    t_setclock* x = root(s);
    if (x->mode != MODE_INTERP)
        return;
    double v = argc > 0 ? atom_getfloat(argv) : 0.0;
    x->time = x->base = x->reftime = v;
    x->accum = 1024.0 * v;
}

void sc_dblclick(t_setclock* s)
{
    t_setclock* x = root(s);
    post("setclock %s at %.4f:", x->name->s_name, x->time);
    long i = 0;
    for (t_clock* c = x->queue; c; c = c->c_next, ++i) {
        auto* owner = static_cast<t_object*>(c->c_owner);
        post(" %ld time %.4f fun %lx owner %s", i, c->c_due,
             static_cast<unsigned long>(reinterpret_cast<t_ptr_uint>(c->c_fn)),
             owner && object_class(owner) ? object_classname(owner)->s_name : "?");
    }
}

void sc_assist(t_setclock*, void*, long m, long a, char* s)
{
    if (m == 1)
        std::strcpy(s, a == 0 ? " Time Values or Adjustments" : " Time Update Interval");
    else
        std::strcpy(s, " Current Time of Clock (bang Message)");
}

// Takes a name, an optional mode word and an optional number. The index moves on only past a
// symbol, so the number may directly follow the name, which leaves the mode at pass.
void* setclock_new(t_symbol*, long argc, t_atom* argv)
{
    if (argc < 1 || argv[0].a_type != A_SYM || !argv[0].a_w.w_sym) {
        object_error(static_cast<t_object*>(QOR_CSYM(hash_B)->s_thing), "setclock: bad arguments");
        return nullptr;
    }
    auto* x = static_cast<t_setclock*>(object_alloc(s_setclock_class));
    if (!x)
        return nullptr;
    x->name = argv[0].a_w.w_sym;
    x->modesym = QOR_CSYM(empty);
    long at = 1;
    if (argc > at && argv[at].a_type == A_SYM) {
        x->modesym = argv[at].a_w.w_sym;
        ++at;
    }
    x->mult = 1.0;
    if (argc > at && (argv[at].a_type == A_LONG || argv[at].a_type == A_FLOAT)) {
        double m = atom_getfloat(argv + at);
        x->mult = m == 0.0 ? 1.0 : m;
    }
    x->update = nullptr;
    x->queue = nullptr;
    x->mode = MODE_NONE;
    x->time = x->reftime = x->incr = x->accum = x->lastin = x->base = 0.0;
    x->interval = 5.0;
    x->driver = x->next = x->master = nullptr;
    x->listed = 0;
    floatin(x, 1);
    x->outlet = outlet_new(x, "float");
    void* bound = x->name->s_thing;
    // A shadow copies the mode once and never gets an update clock while it has a master. If the
    // name is bound to another kind of object, the setclock is still returned, but stays unlisted
    // with MODE_NONE.
    if (bound && is_setclock(bound)) {
        x->master = root(static_cast<t_setclock*>(bound));
        x->mode = x->master->mode;
    } else if (bound) {
        object_error(&x->ob, "%s in use", x->name->s_name);
        return x;
    } else {
        setup(x);
    }
    x->next = list_head();
    list_head() = x;
    x->listed = 1;
    return x;
}

void unlist(t_setclock* x)
{
    for (t_setclock** p = &list_head(); *p; p = &(*p)->next)
        if (*p == x) {
            *p = x->next;
            break;
        }
    x->next = nullptr;
    x->listed = 0;
}

// Order matters: the queue is emptied first so that no clock keeps a c_head into freed memory,
// then the update clock goes, and last the name and the links from other setclocks.
void setclock_free(t_setclock* x)
{
    // detach every queued clock
    while (t_clock* c = x->queue) {
        qor::CriticalScope lock(clock_lock(c));
        // If the head changed before the lock was held, the loop starts over with the new head,
        // whose own lock is then used.
        if (x->queue != c)
            continue;
        x->queue = c->c_next;
        c->c_next = nullptr;
        c->c_head = nullptr;
    }
    if (x->update) {   // a setclock whose name was in use never got one
        clock_unset(x->update);
        freeobject(reinterpret_cast<t_object*>(x->update));
        x->update = nullptr;
    }
    if (x->listed) {
        // hand the name on to the first shadow of this one
        t_setclock* heir = nullptr;
        for (t_setclock* s = list_head(); s; s = s->next) {
            if (s == x || s->master != x)
                continue;
            // New setclocks are put at the front of the list, so the heir is the youngest shadow.
            // The remaining shadows are pointed at it, which keeps them one step from their root.
            if (!heir) {
                heir = s;
                s->master = nullptr;
            } else {
                s->master = heir;
            }
        }
        // setup rebinds the name to the heir and gives it an update clock. With no heir, the name
        // is cleared only if it still points to x, so freeing a shadow leaves the binding alone.
        if (heir)
            setup(heir);
        else if (!x->master && x->name->s_thing == x)
            x->name->s_thing = nullptr;
        // drivers that named this one fall back to the scheduler
        for (t_setclock* s = list_head(); s; s = s->next)
            if (s->driver == x)
                s->driver = nullptr;
        unlist(x);
    }
}

void routine_fdelay(t_object* sc, t_clock* c, double ms)
{
    setclock_fdelay(sc, c, ms);
}

void routine_unset(t_object* sc, t_clock* c)
{
    setclock_unset(sc, c);
}

double routine_gettime(t_object* sc)
{
    return setclock_fgettime(sc);
}

}  // namespace

// An object that is null or no setclock falls back to the plain scheduler, so callers need not
// test first. Otherwise the delay counts from the root's time: at 100, a delay of 50 is due at
// 150. Shadows thus share one queue.
void setclock_fdelay(t_object* o, t_clock* c, double delay)
{
    if (!c)
        return;
    if (!is_setclock(o)) {
        clock_fdelay(c, delay);
        return;
    }
    t_setclock* x = root(reinterpret_cast<t_setclock*>(o));
    enqueue(x, c, x->time + delay);
}

void setclock_delay(t_object* o, t_clock* c, t_atom_long delay)
{
    setclock_fdelay(o, c, static_cast<double>(delay));
}

// The object is not needed, because the clock itself knows the list it is linked in.
void setclock_unset(t_object*, t_clock* c)
{
    clock_unset(c);
}

double setclock_fgettime(t_object* o)
{
    if (!is_setclock(o))
        return sched_now();
    t_setclock* x = root(reinterpret_cast<t_setclock*>(o));
    switch (x->mode) {
    case MODE_PASS:
    case MODE_ADD:
    case MODE_MUL:
        return x->time;
    case MODE_EXT:
        return s_exttime;
    case MODE_SMPTE:
        return s_smptetime;
    default:
        return sched_now();
    }
}

// Truncates toward zero, so 12.9 gives 12. Converting NaN or an out-of-range double to an integer
// is undefined in C++, so NaN becomes 0 and large values are clamped. The upper constant rounds to
// 2 to the 63rd as a double, which is why the test includes equality.
t_atom_long setclock_gettime(t_object* o)
{
    double t = setclock_fgettime(o);
    if (!(t == t))
        return 0;
    if (t >= 9223372036854775807.0)
        return INT64_MAX;
    if (t <= -9223372036854775808.0)
        return INT64_MIN;
    return static_cast<t_atom_long>(t);
}

void setclock_getftime(t_object* o, double* time)
{
    double t = setclock_fgettime(o);
    if (time)
        *time = t;
}

void setclock_initclass(void)
{
    // A second call returns here, so the class is registered once.
    if (s_setclock_class)
        return;
    t_class* c = class_new("setclock", as_method(setclock_new), as_method(setclock_free), static_cast<long>(sizeof(t_setclock)),
                           nullptr, A_GIMME, 0);
    qor::add_messages(c, {
        {"int", as_method(sc_int), {A_LONG}},
        {"float", as_method(sc_float), {A_FLOAT}},
        {"ft1", as_method(sc_ft1), {A_FLOAT}},
        {"set", as_method(sc_set), {A_FLOAT}},
        {"bang", as_method(sc_bang), {}},
        {"clock", as_method(sc_clock), {A_DEFSYM}},
        {"reset", as_method(sc_reset), {A_GIMME}},
        {"delay", as_method(setclock_delay), {A_CANT}},
        {"fdelay", as_method(setclock_fdelay), {A_CANT}},
        {"unset", as_method(setclock_unset), {A_CANT}},
        {"dblclick", as_method(sc_dblclick), {A_CANT}},
        {"assist", as_method(sc_assist), {A_CANT}},
    });
    class_register(QOR_CSYM(box), c);
    s_setclock_class = c;
    // Hands the transport-time code its entry points as function pointers, so it can schedule
    // through a setclock by way of the three small wrappers above.
    time_setclock_routines(routine_fdelay, routine_unset, routine_gettime);
}
