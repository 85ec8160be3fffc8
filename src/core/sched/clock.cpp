// Clocks: timed callbacks on a scheduler's list sorted by due time, and the
// list operations behind them.
//
// Any thread sets and unsets clocks. A scheduler's lists change only under
// its clock lock (the global scheduler's lock for a null or chained
// scheduler); the lock is never held while a callback runs. Clocks with equal
// due times keep the order in which they were set. The sorted list keeps a
// tail and back links, so setting a clock due at or after the last one appends
// at once and unsetting never walks.
#include <cstring>

#include "core/object/prelude.h"
#include "core/sched/critical_region.h"
#include "core/sched/sched_internal.h"
#include "qor/qor_eventcontext.h"
#include "qor/qor_obex.h"
#include "qor/qor_symbol.h"
#include "core/object/plugin_call.h"
#include "core/object/objectlayer.h"
#include "core/object/legacy_internal.h"

using namespace qor::sched;

namespace {

std::atomic<t_class*> s_clock_class{nullptr};
t_messlist* s_clock_ident = nullptr;

void clock_freefn(t_clock* x)
{
    clock_unset(x);
}

// Setup of the legacy class "clock": short header, no inlet; freeing unsets.
void c_clock(void*)
{
    c_new(QOR_CSYM(clock), fn_cast<method>(clock_freefn), sizeof(t_clock), 1, 1);
}

// Unlinks a set clock from whichever list holds it; caller holds that list's lock.
void unlink_locked(t_clock* x)
{
    t_clock** head = x->c_head;
    if (!head)
        return;
    t_scheduler* owner = list_owner(x);
    QOR_DEBUG_ASSERT(!owner || qor::region_held(owner->s_clocklock));
    if (owner && head == &owner->s_clocks) {
        list_unlink(owner, x);
    } else if (owner) {
        everypoll_unlink(owner, x);
    } else {
        // a list kept elsewhere (a clock source's own list): walk it
        for (t_clock** p = head; *p; p = &(*p)->c_next)
            if (*p == x) {
                *p = x->c_next;
                break;
            }
        x->c_next = nullptr;
        x->c_head = nullptr;
    }
}

void set_clock(t_clock* x, double time, double extra)
{
    if (!x)
        return;
    t_scheduler* list = applicable(x->c_sched);
    qor::CriticalScope lock(list->s_clocklock);
    unlink_locked(x);
    x->c_time = time;
    x->c_due = time + extra;
    list_insert(list, x);
    sched_wakeforclock(list, x->c_due);
}

double delay_base(t_clock* x)
{
    double now = 0;
    scheduler_gettime(x->c_sched, &now);
    return now;
}

}  // namespace

namespace qor::sched {

void list_insert(t_scheduler* owner, t_clock* c)
{
    QOR_DEBUG_ASSERT(qor::region_held(owner->s_clocklock));
    c->c_head = &owner->s_clocks;
    t_clock* after = owner->s_tail;
    // walk back from the tail past every clock due later; equal ones stay before
    while (after && after->c_due > c->c_due)
        after = after->c_prev;
    c->c_prev = after;
    if (after) {
        c->c_next = after->c_next;
        after->c_next = c;
    } else {
        c->c_next = owner->s_clocks;
        owner->s_clocks = c;
    }
    if (c->c_next)
        c->c_next->c_prev = c;
    else
        owner->s_tail = c;
}

void list_unlink(t_scheduler* owner, t_clock* c)
{
    QOR_DEBUG_ASSERT(qor::region_held(owner->s_clocklock));
    if (c->c_prev)
        c->c_prev->c_next = c->c_next;
    else
        owner->s_clocks = c->c_next;
    if (c->c_next)
        c->c_next->c_prev = c->c_prev;
    else
        owner->s_tail = c->c_prev;
    c->c_next = nullptr;
    c->c_prev = nullptr;
    c->c_head = nullptr;
}

void everypoll_unlink(t_scheduler* owner, t_clock* c)
{
    QOR_DEBUG_ASSERT(qor::region_held(owner->s_clocklock));
    for (t_clock** p = &owner->s_everypoll; *p; p = &(*p)->c_next)
        if (*p == c) {
            *p = c->c_next;
            break;
        }
    c->c_next = nullptr;
    c->c_prev = nullptr;
    c->c_head = nullptr;
}

void list_clear(t_scheduler* s)
{
    QOR_DEBUG_ASSERT(qor::region_held(s->s_clocklock));
    t_clock* c = s->s_clocks;
    while (c) {
        t_clock* next = c->c_next;
        c->c_next = nullptr;
        c->c_prev = nullptr;
        c->c_head = nullptr;
        c = next;
    }
    s->s_clocks = nullptr;
    s->s_tail = nullptr;
}

void clock_unset_live(t_clock* x)
{
    if (!x)
        return;
    t_scheduler* list = applicable(x->c_sched);
    qor::CriticalScope lock(list->s_clocklock);
    unlink_locked(x);
}

}  // namespace qor::sched

QOR_BEGIN_C

t_clock* clock_new_withscheduler(void* owner, method fn, t_scheduler* s)
{
    auto* x = static_cast<t_clock*>(legacy_new(s_clock_class, &s_clock_ident, fn_cast<method>(c_clock)));
    if (!x)
        return nullptr;
    x->c_owner = owner;
    x->c_fn = fn;
    x->c_sched = s ? s : scheduler_getglobal(0);
    if (is_object(owner)) {
        x->c_purgeowner = static_cast<t_object*>(owner);
        object_obex_needsschedpurge_set(owner, 1);
    }
    return x;
}

t_clock* clock_new(void* owner, method fn)
{
    t_scheduler* s = is_object(owner) ? scheduler_fromobject(static_cast<t_object*>(owner)) : nullptr;
    return clock_new_withscheduler(owner, fn, s);
}

void clock_free(t_clock* x)
{
    if (x)
        freeobject(reinterpret_cast<t_object*>(x));
}

void clock_setowner(t_clock* x, t_object* owner)
{
    if (!x)
        return;
    x->c_purgeowner = owner;
    if (is_object(owner))
        object_obex_needsschedpurge_set(owner, 1);
}

void clock_unset(t_clock* x)
{
    // an unset clock is left alone: its scheduler may be gone already
    if (!x || !x->c_head)
        return;
    t_scheduler* list = applicable(x->c_sched);
    qor::CriticalScope lock(list->s_clocklock);
    unlink_locked(x);
}

void clock_fdelay(t_clock* x, double ms)
{
    if (x)
        set_clock(x, delay_base(x) + ms, 0);
}

void clock_delay(t_clock* x, t_atom_long ms)
{
    clock_fdelay(x, ms < 0 ? 0.0 : static_cast<double>(ms));
}

void clock_fdelay2(t_clock* x, double ms, double extra)
{
    if (x)
        set_clock(x, delay_base(x) + ms, extra);
}

void clock_fset(t_clock* x, double time)
{
    set_clock(x, time, 0);
}

void clock_set(t_clock* x, t_atom_long time)
{
    set_clock(x, static_cast<double>(time), 0);
}

void clock_fset2(t_clock* x, double time, double extra)
{
    set_clock(x, time, extra);
}

void clock_insert(t_clock* x, double time)
{
    set_clock(x, time, 0);
}

void clock_everytime_set(t_clock* x)
{
    if (!x)
        return;
    t_scheduler* list = applicable(x->c_sched);
    qor::CriticalScope lock(list->s_clocklock);
    unlink_locked(x);
    x->c_next = nullptr;
    x->c_prev = nullptr;
    t_clock** p = &list->s_everypoll;
    while (*p)
        p = &(*p)->c_next;
    *p = x;
    x->c_head = &list->s_everypoll;
    sched_wakeforclock(list, 0);
}

QOR_CALLS_PLUGIN void clock_execute(t_clock* x)
{
    eventcontext_begin(EVENTCONTEXT_CLASS_SCHEDULER, EVENTCONTEXT_VARIANT_NONE, nullptr,
                       static_cast<t_object*>(x->c_owner));
    if (x->c_fn)
        fn_cast<t_clock_fn>(x->c_fn)(x->c_owner);
    eventcontext_end();
}

double qor_clock_gettime(void)
{
    double t = 0;
    scheduler_gettime(scheduler_get(), &t);
    return t;
}

void clock_getftime(double* time)
{
    if (time)
        *time = qor_clock_gettime();
}

void object_getftime(void* x, double* time)
{
    if (!time)
        return;
    scheduler_gettime(scheduler_fromobject(static_cast<t_object*>(x)), time);
}

QOR_END_C
