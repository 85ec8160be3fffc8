// Scheduler controls of the qor object: overdrive and its locks, the timer
// period, the scheduler's slop and throttles, the refresh rate of the system
// queue, the event interval and the suspension of loadbangs. Setters ignore
// values outside their bounds without a message. Main thread.
#include "core/object/class_methods.h"
#include "core/object/prelude.h"
#include "core/files/loader_patcher.h"
#include "core/app/qorobject.h"
#include "core/app/qorobject_internal.h"
#include "core/sched/sched_internal.h"
#include "core/sched/sched_main.h"

#include "qor/qor_atom.h"
#include "qor/qor_attr.h"
#include "qor/qor_class.h"
#include "qor/qor_object.h"
#include "qor/qor_symbol.h"

using namespace qor::qorobj;

namespace {

// Overdrive now and as requested; the locks of the debugger.
t_uint8 s_overdrive = 0;
// Written together with s_overdrive in qor_overdrive_apply and sched_reset, so the two agree
// between calls; the locks read s_overdrive, while checkpreempt answers with this one.
t_uint8 s_requested = 0;
// Stays within 0 to 127: qor_lockoverdrive stops counting at 127 so that the signed char can't
// overflow, and qor_unlockoverdrive returns early at 0.
signed char s_lockcount = 0;
// State found by the outermost lock, meaningful only while s_lockcount is above 0; the last
// release hands it back to qor_setoverdrive.
t_uint8 s_saved = 0;
char s_enablerefresh = 1;   // the "enablerefresh" preference points at this byte

void qor_preempt(t_qor*, t_atom_long n)
{
    qor_setoverdrive(n != 0);
}

void qor_checkpreempt(t_qor*, t_symbol* to)
{
    reply_long(to, s_requested ? 1 : 0);
}

void qor_lockoverdrive_m(t_qor*, long state)
{
    qor_lockoverdrive(state);
}

void qor_unlockoverdrive_m(t_qor*, long state)
{
    qor_unlockoverdrive(state);
}

void qor_interval(t_qor*, double ms)
{
    if (ms < 1 || ms > 20)
        return;
    systimer_setinterval(ms);
    if (void* q = QOR_CSYM(qor)->s_thing)
        typedmess(q, QOR_CSYM(optionsdirty), 0, nullptr);
}

void qor_sendinterval(t_qor*, t_symbol* to)
{
    reply_float(to, systimer_getinterval());
}

void qor_seteventinterval(t_qor* x, t_atom_long n)
{
    // Set through the attribute rather than the field, so that the attribute's own setter and
    // notifications take part; 0 and negative values change nothing.
    if (n > 0)
        object_attr_setlong(x, QOR_CSYM(eventinterval), n);
}

void qor_geteventinterval(t_qor* x, t_symbol* to)
{
    reply_long(to, x->eventinterval);
}

void qor_setslop(t_qor*, double ms)
{
    if (ms >= 1)
        sched_setslop(nullptr, ms);
}

void qor_getslop(t_qor*, t_symbol* to)
{
    double v = 0;
    // One function reads and writes: the setter passes null and at least 1, this getter an address
    // and -1, which the setter's guard never lets through. The out pointer comes first here but
    // second in the throttle calls.
    sched_setslop(&v, -1);
    reply_float(to, v);
}

void qor_setpollthrottle(t_qor*, t_atom_long n)
{
    if (n > 0)
        sched_setpollthrottle(static_cast<long>(n), nullptr);
}

void qor_getpollthrottle(t_qor*, t_symbol* to)
{
    long v = 0;
    sched_setpollthrottle(-1, &v);
    reply_long(to, v);
}

void qor_setqueuethrottle(t_qor*, t_atom_long n)
{
    if (n > 0)
        sched_setqueuethrottle(static_cast<long>(n), nullptr);
}

void qor_getqueuethrottle(t_qor*, t_symbol* to)
{
    long v = 0;
    sched_setqueuethrottle(-1, &v);
    reply_long(to, v);
}

void qor_setsysqelemthrottle(t_qor*, t_atom_long n)
{
    if (n > 0)
        sysqelem_setthrottle(static_cast<long>(n), nullptr);
}

void qor_getsysqelemthrottle(t_qor*, t_symbol* to)
{
    long v = 0;
    sysqelem_setthrottle(-1, &v);
    reply_long(to, v);
}

void qor_refreshrate(t_qor*, double hz)
{
    if (hz == 0)
        return;
    // Kept as a period in milliseconds, not as a rate: 50 Hz is stored as 1000 / 50 = 20. The zero
    // test above keeps the division finite.
    qor::sched::store_time(g_qor_flushrate, 1000.0 / hz);
}

void qor_getrefreshrate(t_qor*, t_symbol* to)
{
    const double ms = qor::sched::load_time(g_qor_flushrate);
    // Inverse of the setter: a stored 20 ms replies 50. A stored 0 replies 0 instead of being
    // divided by.
    reply_float(to, ms == 0 ? 0.0 : 1000.0 / ms);
}

void qor_enablerefresh(t_qor*, t_atom_long n)
{
    qor_setenablerefresh(n != 0);
}

void qor_getenablerefresh_m(t_qor*, t_symbol* to)
{
    reply_long(to, s_enablerefresh);
}

void qor_set(t_qor*, double ms)
{
    systimer_settime(ms);
}

void qor_takedump(t_qor*)
{
    sched_takedump();
}

void qor_printqueue(t_qor*)
{
    sched_printqueue();
}

void qor_printthreads(t_qor*)
{
    sched_printthreads();
}

void qor_resume(t_qor*, t_symbol*, long, t_atom*)
{
    sched_restart();
}

t_errorcode qor_loadbangsuspend(t_qor*, t_symbol*, long, t_atom*, t_atom* rv)
{
    if (rv)
        atom_setlong(rv, 0);
    loadbang_suspend();
    return QOR_ERR_NONE;
}

t_errorcode qor_loadbangresume(t_qor*, t_symbol*, long, t_atom*, t_atom* rv)
{
    if (rv)
        atom_setlong(rv, 0);
    loadbang_resume();
    return QOR_ERR_NONE;
}

}  // namespace

namespace qor::qorobj {

void sched_addmethods(t_class* c)
{
    // Each type list has to match the C parameters after the object, for example A_FLOAT with
    // double and A_GIMMEBACK with symbol, count, atoms and result atom. A_CANT keeps the two lock
    // methods out of reach of patcher messages; only C code calls them.
    qor::add_messages(c, {
        {"set", as_method(qor_set), {A_FLOAT}},
        {"preempt", as_method(qor_preempt), {A_LONG}},
        {"lockoverdrive", as_method(qor_lockoverdrive_m), {A_CANT}},
        {"unlockoverdrive", as_method(qor_unlockoverdrive_m), {A_CANT}},
        {"checkpreempt", as_method(qor_checkpreempt), {A_SYM}},
        {"interval", as_method(qor_interval), {A_FLOAT}},
        {"sendinterval", as_method(qor_sendinterval), {A_SYM}},
        {"takedump", as_method(qor_takedump), {}},
        {"seteventinterval", as_method(qor_seteventinterval), {A_LONG}},
        {"geteventinterval", as_method(qor_geteventinterval), {A_SYM}},
        {"setslop", as_method(qor_setslop), {A_FLOAT}},
        {"getslop", as_method(qor_getslop), {A_SYM}},
        {"setpollthrottle", as_method(qor_setpollthrottle), {A_LONG}},
        {"getpollthrottle", as_method(qor_getpollthrottle), {A_SYM}},
        {"setqueuethrottle", as_method(qor_setqueuethrottle), {A_LONG}},
        {"getqueuethrottle", as_method(qor_getqueuethrottle), {A_SYM}},
        {"setsysqelemthrottle", as_method(qor_setsysqelemthrottle), {A_LONG}},
        {"getsysqelemthrottle", as_method(qor_getsysqelemthrottle), {A_SYM}},
        {"printthreads", as_method(qor_printthreads), {}},
        {"printqueue", as_method(qor_printqueue), {}},
        {"refreshrate", as_method(qor_refreshrate), {A_FLOAT}},
        {"getrefreshrate", as_method(qor_getrefreshrate), {A_SYM}},
        {"enablerefresh", as_method(qor_enablerefresh), {A_LONG}},
        {"getenablerefresh", as_method(qor_getenablerefresh_m), {A_SYM}},
        {"resume", as_method(qor_resume), {A_GIMME}},
        {"loadbangsuspend", as_method(qor_loadbangsuspend), {A_GIMMEBACK}},
        {"loadbangresume", as_method(qor_loadbangresume), {A_GIMMEBACK}},
    });
}

void sched_reset(void)
{
    // Takes the start state from the shared flag without calling sched_setoverdrive. Clearing the
    // count drops open locks, so their later releases are ignored.
    s_overdrive = qor::sched::load_flag(g_qor_preempt);
    s_requested = s_overdrive;
    s_lockcount = 0;
    s_saved = 0;
    s_enablerefresh = 1;
}

}  // namespace qor::qorobj

QOR_BEGIN_C

void qor_setoverdrive(long state)
{
    t_object* q = qor_object();
    t_symbol* overdrive = QOR_CSYM(overdrive);
    // Goes through the attribute when the qor object exists and has it; otherwise the state is
    // applied directly, so callers need not wait for the object.
    if (q && object_attr_get(q, overdrive))
        object_attr_setchar(q, overdrive, state ? 1 : 0);
    else
        qor_overdrive_apply(state);
}

void qor_overdrive_apply(long state)
{
    const t_uint8 v = state ? 1 : 0;
    sched_setoverdrive(v);
    s_overdrive = v;
    s_requested = v;
}

long qor_overdrive_state(void)
{
    return s_overdrive;
}

long qor_overdrive_requested(void)
{
    return s_requested;
}

void qor_lockoverdrive(long state)
{
    // Only the outermost lock saves; a nested one would replace the state to restore with a forced
    // one.
    if (s_lockcount == 0)
        s_saved = s_overdrive;
    // A nested lock can't turn overdrive off once it is on: after lock(1), lock(0) asks for 1. The
    // test must precede the increment, or an outermost lock(0) would be raised to 1 as well.
    if (state == 0 && s_overdrive && s_lockcount > 0)
        state = 1;
    if (s_lockcount < 127)
        ++s_lockcount;
    qor_setoverdrive(state);
}

// A release without a matching lock is ignored: the count never goes below 0.
void qor_unlockoverdrive(long state)
{
    if (s_lockcount <= 0)
        return;
    --s_lockcount;
    // With overdrive on, an outermost lock(0) saves 1 and its release requests 1 again, whatever
    // the argument. While outer locks remain, a nonzero argument with overdrive on requests 0 and
    // the other cases request 1.
    if (s_lockcount == 0)
        qor_setoverdrive(s_saved);
    else if (s_overdrive && state != 0)
        qor_setoverdrive(0);
    else
        qor_setoverdrive(1);
}

long qor_overdrive_lockcount(void)
{
    return s_lockcount;
}

long qor_getenablerefresh(void)
{
    return s_enablerefresh;
}

void qor_setenablerefresh(long on)
{
    s_enablerefresh = on ? 1 : 0;
}

char* qor_enablerefresh_byte(void)
{
    // Writes through this pointer bypass the reduction to 0 or 1 in qor_setenablerefresh, and the
    // getters return the byte as it stands.
    return &s_enablerefresh;
}

QOR_END_C
