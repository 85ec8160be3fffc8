// Tempo-based events: callbacks at tick positions of a transport. One-shot
// events fire once (up to 3 ticks early) and leave their list; permanent
// events stay and fire each time the running transport passes them, so a seek
// back replays them. Each kind is driven by one scheduler clock of the
// transport. Lists are kept in ascending tick order (equal ticks in install
// order) and are changed only on the transport's scheduler thread.
#include <cmath>
#include <map>
#include <vector>

#include "core/object/prelude.h"
#include "core/object/plugin_call.h"
#include "itmlib/itm.h"
#include "qor/qor_class.h"
#include "qor/qor_object.h"
#include "qor/qor_post.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"

namespace {

t_class* s_itmclock_class = nullptr;

using qor::as_method;

t_itmclock* event_of(t_llelem* n)
{
    return static_cast<t_itmclock*>(n->thing);
}

// Event lists hold events they do not own. They are changed only on the
// transport's scheduler thread, so they take no lock.
t_linklist* ref_list()
{
    t_linklist* l = linklist_new();
    if (l) {
        linklist_flags(l, OBJ_FLAG_REF);
        linklist_readonly(l, 1);
    }
    return l;
}

// The one-shot list's nodes by tick, so that an install finds its place in
// logarithmic time. It mirrors the list while the list is in tick order; a
// seek that leaves the list out of order turns it off (installs then walk the
// list) until the list is in order again.
struct RegularIndex {
    std::multimap<double, t_llelem*> byTick;
    bool valid = true;
};

RegularIndex* index_of(t_itm* x)
{
    return static_cast<RegularIndex*>(x->regularindex);
}

t_llelem* new_node(t_itmclock* e)
{
    t_llelem* node = linklistelem_new();
    if (!node)
        return nullptr;
    node->thing = e;
    node->flags = OBJ_FLAG_REF;
    return node;
}

void place(t_linklist* list, t_llelem* node, t_llelem* before)
{
    if (before)
        linklist_insertnodeptr(list, node, before);
    else
        linklist_appendnode(list, node);
}

// Puts e into list before the first event whose tick is strictly later. In a
// list in tick order the walk starts at the tail: events are mostly scheduled
// after those pending.
void insert_sorted(t_linklist* list, t_itmclock* e, bool ordered)
{
    t_llelem* node = new_node(e);
    if (!node)
        return;
    t_llelem* before = nullptr;
    if (ordered) {
        t_llelem* after = list->l_tail;
        while (after && event_of(after)->time > e->time)
            after = after->prev;
        before = after ? after->next : list->l_head;
    } else {
        before = list->l_head;
        while (before && !(event_of(before)->time > e->time))
            before = before->next;
    }
    place(list, node, before);
    e->list = list;
    e->node = node;
}

void insert_regular(t_itm* x, t_itmclock* e)
{
    RegularIndex* ix = index_of(x);
    if (ix && !x->regularlist->l_head) {
        ix->byTick.clear();
        ix->valid = true;
    }
    if (!ix || !ix->valid) {
        insert_sorted(x->regularlist, e, false);
        return;
    }
    t_llelem* node = new_node(e);
    if (!node)
        return;
    // Mostly an event comes after all those pending: no search then.
    auto later = ix->byTick.empty() || ix->byTick.rbegin()->first <= e->time ? ix->byTick.end()
                                                                              : ix->byTick.upper_bound(e->time);
    place(x->regularlist, node, later == ix->byTick.end() ? nullptr : later->second);
    ix->byTick.emplace_hint(later, e->time, node);
    e->indexkey = e->time;
    e->list = x->regularlist;
    e->node = node;
}

void take_off(t_itmclock* e)
{
    if (e->list && e->node) {
        RegularIndex* ix = e->itm && e->list == e->itm->regularlist ? index_of(e->itm) : nullptr;
        if (ix && ix->valid && !ix->byTick.empty() && ix->byTick.begin()->second == e->node) {
            ix->byTick.erase(ix->byTick.begin());   // the first event, as a run takes them
        } else if (ix && ix->valid) {
            auto [from, to] = ix->byTick.equal_range(e->indexkey);
            for (auto it = from; it != to; ++it)
                if (it->second == e->node) {
                    ix->byTick.erase(it);
                    break;
                }
        }
        linklist_chuckptr(e->list, e->node);
    }
    e->list = nullptr;
    e->node = nullptr;
}

// After the ticks of the one-shot events changed: the index follows the list
// when it is still in order, else it is off.
void reindex(t_itm* x)
{
    RegularIndex* ix = index_of(x);
    if (!ix)
        return;
    ix->byTick.clear();
    ix->valid = true;
    double last = -INFINITY;
    for (t_llelem* n = x->regularlist->l_head; n; n = n->next) {
        t_itmclock* e = event_of(n);
        if (e->time < last) {
            ix->byTick.clear();
            ix->valid = false;
            return;
        }
        last = e->time;
        ix->byTick.emplace_hint(ix->byTick.end(), e->time, n);
        e->indexkey = e->time;
    }
}

t_linklist* perm_current(t_itm* x)
{
    return x->currenteventlist ? x->currenteventlist : x->permlist;
}

QOR_CALLS_PLUGIN void call(t_itmclock* e)
{
    if (e->fn)
        qor::fn_cast<void (*)(t_object*)>(e->fn)(e->owner);
}

// Runs the permanent list around tick m; answers the next event to wait for
// (null when none or when a callback sought), and whether the end was reached.
t_itmclock* itm_runperm(t_itm* x, double m, bool* end)
{
    *end = false;
    x->seeking = 0;
    t_linklist* list = perm_current(x);
    t_llelem* n = list->l_head;
    while (n) {
        t_itmclock* e = event_of(n);
        if (e->time > m + 1.0)
            return e;
        if (e->time < m - 1.0) {
            n = n->next;
            continue;
        }
        const double fired = e->time;
        x->currenttick = fired;
        call(e);
        x->lastperm = e;
        x->currenttick = 0.0;
        if (x->seeking)
            return nullptr;
        // The callback may have moved or removed events: carry on after the
        // one that fired, or after its tick when it left the list.
        t_llelem* here = linklist_objptr2nodeptr(list, e);
        if (here) {
            n = here->next;
        } else {
            n = list->l_head;
            while (n && event_of(n)->time <= fired)
                n = n->next;
        }
    }
    *end = true;
    return nullptr;
}

void itmclock_free(t_itmclock* e)
{
    itmclock_unset(e);
}

}  // namespace

void itmclock_initclass(void)
{
    if (s_itmclock_class)
        return;
    s_itmclock_class = class_new("itmclock", as_method(itmclock_new), as_method(itmclock_free), (long)sizeof(t_itmclock), nullptr,
                                 A_CANT, 0);
    if (s_itmclock_class)
        class_register(QOR_CSYM(nobox), s_itmclock_class);
}

void itm_events_init(t_itm* x)
{
    x->regularlist = ref_list();
    x->permlist = ref_list();
    x->tickclock = clock_new_withscheduler(x, as_method(itm_tick), x->scheduler);
    x->permclock = clock_new_withscheduler(x, as_method(itm_permtick), x->scheduler);
    x->eventlists = hashtab_new(0);
    x->currenteventlist = nullptr;
    x->regularindex = new RegularIndex;
}

void itm_events_free(t_itm* x)
{
    if (x->tickclock) {
        clock_unset(x->tickclock);
        freeobject(reinterpret_cast<t_object*>(x->tickclock));
        x->tickclock = nullptr;
    }
    if (x->permclock) {
        clock_unset(x->permclock);
        freeobject(reinterpret_cast<t_object*>(x->permclock));
        x->permclock = nullptr;
    }
    // Events belong to their owners: they are only marked as not installed,
    // so that a later unset never reaches the freed lists.
    auto forget = [x](t_linklist* l) {
        for (t_llelem* n = l ? l->l_head : nullptr; n; n = n->next) {
            t_itmclock* e = event_of(n);
            if (e->itm == x) {
                e->itm = nullptr;
                e->list = nullptr;
                e->node = nullptr;
            }
        }
    };
    forget(x->regularlist);
    forget(x->permlist);
    if (x->eventlists) {
        long n = 0;
        t_symbol** keys = nullptr;
        hashtab_getkeys(x->eventlists, &n, &keys);
        for (long i = 0; i < n; ++i) {
            t_object* l = nullptr;
            if (hashtab_lookup(x->eventlists, keys[i], &l) == QOR_ERR_NONE)
                forget(reinterpret_cast<t_linklist*>(l));
        }
        if (keys)
            sysmem_freeptr(keys);
        object_free(x->eventlists);
        x->eventlists = nullptr;
    }
    x->currenteventlist = nullptr;
    if (x->regularlist)
        object_free(x->regularlist);
    if (x->permlist)
        object_free(x->permlist);
    x->regularlist = x->permlist = nullptr;
    delete index_of(x);
    x->regularindex = nullptr;
}

void itmclock_install(t_itmclock* e, t_itm* x, t_symbol* eventlist)
{
    if (!e || !x || !x->regularlist)
        return;
    t_itmclock* next = nullptr;
    if (e->permanent) {
        take_off(e);
        t_linklist* target = x->permlist;
        if (eventlist && eventlist != QOR_CSYM(empty)) {
            t_object* found = nullptr;
            if (hashtab_lookup(x->eventlists, eventlist, &found) == QOR_ERR_NONE && found) {
                target = reinterpret_cast<t_linklist*>(found);
            } else if (t_linklist* made = ref_list()) {
                hashtab_store(x->eventlists, eventlist, reinterpret_cast<t_object*>(made));
                target = made;
            }
        }
        insert_sorted(target, e, true);
        next = itm_checkperm(x, target, itm_getticks(x));
    } else {
        if (e->itm)
            itmclock_unset(e);
        e->itm = x;
        insert_regular(x, e);
        e->installedrunning = itm_getstate(x) > 0 ? 1 : 0;
    }
    e->itm = x;
    if (e->permanent) {
        if (next)
            itm_pokeperm(x, next);
    } else if (x->regularlist->l_head) {
        // The tick clock already set for an unchanged first event stays as it is.
        if (x->regularlist->l_head->thing == e || !x->tickclock->c_head)
            itm_poke(x, event_of(x->regularlist->l_head)->time);
    }
}

double itm_getfuturems(t_itm* x, double ticks)
{
    if (itm_isinternal(x))
        return (ticks - x->syncticks) * x->mspertick + x->synctime;
    return itm_now(x) + (ticks - itm_getticks(x)) * x->mspertick;
}

void itm_poke(t_itm* x, double ticks)
{
    const double d = itm_getfuturems(x, ticks) - itm_now(x);
    clock_fdelay(x->tickclock, d > 0.0 ? d : 0.0);
}

void itm_pokeperm(t_itm* x, t_itmclock* e)
{
    x->nextperm = e->time;
    const double d = itm_getfuturems(x, e->time) - itm_now(x);
    clock_fdelay(x->permclock, d > 0.0 ? d : 0.0);
}

t_itmclock* itm_checkperm(t_itm*, t_linklist* list, double ticks)
{
    for (t_llelem* n = list ? list->l_head : nullptr; n; n = n->next)
        if (event_of(n)->time >= ticks)
            return event_of(n);
    return nullptr;
}

void itm_repoke(t_itm* x)
{
    if (x->regularlist && x->regularlist->l_head)
        itm_poke(x, event_of(x->regularlist->l_head)->time);
    if (t_itmclock* e = itm_checkperm(x, perm_current(x), itm_getticks(x)))
        itm_pokeperm(x, e);
}

void itm_tick(t_itm* x)
{
    if (!itm_getstate(x))
        return;
    x->seeking = 0;
    const double now = itm_getticks(x);
    for (t_int64 n = 0; n < x->maxevents; ++n) {
        t_llelem* head = x->regularlist->l_head;
        if (!head)
            return;
        t_itmclock* e = event_of(head);
        if (e->time > now + 3.0) {
            itm_poke(x, e->time);
            return;
        }
        take_off(e);
        e->itm = nullptr;
        x->currenttick = e->time;
        call(e);
        x->currenttick = 0.0;
        if (x->seeking)
            return;
    }
    // The run stopped at its limit: events still due run on the next tick.
    if (x->regularlist->l_head)
        itm_poke(x, event_of(x->regularlist->l_head)->time);
}

void itm_permtick(t_itm* x)
{
    if (!itm_getstate(x))
        return;
    x->lastperm = nullptr;
    const double cur = itm_getticks(x);
    double m = x->nextperm;
    if (m < 0.0 || cur > m + 5.0 || cur < m)
        m = cur;
    bool end = false;
    t_itmclock* next = itm_runperm(x, m, &end);
    if (!itm_getstate(x))
        return;
    if (next) {
        itm_pokeperm(x, next);
    } else if (!end) {
        if (x->seeking)
            m = itm_getticks(x);
        if (t_itmclock* e = itm_checkperm(x, perm_current(x), m))
            itm_pokeperm(x, e);
    }
}

void itm_seekshift(t_itm* x, double oldticks, double newticks)
{
    for (t_llelem* n = x->regularlist ? x->regularlist->l_head : nullptr; n; n = n->next) {
        t_itmclock* e = event_of(n);
        const double t = e->time;
        if (e->quantum > 0) {
            const double d = newticks - t;
            if (d > 3.0 || d < 0.0) {
                const double q = (double)e->quantum;
                const double k = q * std::trunc(newticks / q);
                e->time = newticks > k ? k + q : k;
            }
        } else {
            double d = t - oldticks;
            if (d < 0.0 && !e->installedrunning)
                d = 0.0;
            e->time = newticks + d;
        }
    }
    reindex(x);
}

void itm_updatepermtimesignature(t_itm* x)
{
    if (!x->permlist || !x->permlist->l_head)
        return;
    std::vector<t_itmclock*> events;
    for (t_llelem* n = x->permlist->l_head; n; n = n->next)
        events.push_back(event_of(n));
    for (t_itmclock* e : events)
        if (e->timeobject)
            time_updatetimesignature(e->timeobject);
    t_itmclock* e = itm_checkperm(x, x->permlist, itm_getticks(x));
    if (e && e != x->lastperm)
        itm_pokeperm(x, e);
}

extern "C" {

QOR_API t_itmclock* itmclock_new(t_object* owner, t_object* timeobj, method fn, void* data, long permanent)
{
    if (!s_itmclock_class)
        itmclock_initclass();
    auto* e = static_cast<t_itmclock*>(object_alloc(s_itmclock_class));
    if (!e)
        return nullptr;
    e->time = 0.0;
    e->fn = fn;
    e->data = data;
    e->owner = owner;
    e->permanent = permanent;
    e->quantum = 0;
    e->itm = nullptr;
    e->timeobject = timeobj;
    e->installedrunning = 0;
    e->list = nullptr;
    e->node = nullptr;
    e->indexkey = 0.0;
    return e;
}

QOR_API void itmclock_set(t_itmclock* e, t_itm* x, t_symbol* eventlist, double ticks)
{
    if (!e || !x)
        return;
    e->time = ticks;
    itmclock_install(e, x, eventlist);
}

QOR_API void itmclock_delay(t_itmclock* e, t_itm* x, t_symbol* eventlist, t_atom_long quantum, double delay)
{
    if (!e || !x)
        return;
    e->quantum = quantum;
    e->time = itm_getticks(x) + delay;
    itmclock_install(e, x, eventlist);
}

QOR_API void itmclock_unset(t_itmclock* e)
{
    if (!e || !e->itm)
        return;
    take_off(e);
    e->itm = nullptr;
}

QOR_API void* itm_switcheventlist(t_itm* x, t_symbol* name)
{
    if (!x)
        return nullptr;
    t_linklist* list = x->permlist;
    if (name) {
        t_object* found = nullptr;
        list = hashtab_lookup(x->eventlists, name, &found) == QOR_ERR_NONE ? reinterpret_cast<t_linklist*>(found)
                                                                           : nullptr;
    }
    x->currenteventlist = list;
    if (list)
        x->eventlistchanged = 1;
    return list;
}

QOR_API void itm_deleteeventlist(t_itm* x, t_symbol* name)
{
    if (!x || !name)
        return;
    t_object* found = nullptr;
    if (hashtab_lookup(x->eventlists, name, &found) != QOR_ERR_NONE || !found)
        return;
    auto* list = reinterpret_cast<t_linklist*>(found);
    if (x->currenteventlist == list) {
        x->currenteventlist = x->permlist;
        x->eventlistchanged = 1;
    }
    for (t_llelem* n = list->l_head; n; n = n->next) {
        t_itmclock* e = event_of(n);
        e->itm = nullptr;
        e->list = nullptr;
        e->node = nullptr;
    }
    hashtab_chuckkey(x->eventlists, name);
    object_free(list);   // a reference list: the events stay
}

QOR_API void itm_geteventlistnames(t_itm* x, long* count, t_symbol*** names)
{
    if (count)
        *count = 0;
    if (names)
        *names = nullptr;
    if (x && count && names)
        hashtab_getkeys(x->eventlists, count, names);
}

QOR_API void itm_eventlistseek(t_itm* x)
{
    if (x)
        x->eventlistchanged = 1;
}

QOR_API void itm_dump(t_itm* x)
{
    if (!x)
        return;
    auto lines = [](t_linklist* l) {
        for (t_llelem* n = l ? l->l_head : nullptr; n; n = n->next) {
            t_itmclock* e = event_of(n);
            if (!e->owner)
                post("<no owner> %.2f", e->time);
            else if (!qor::is_object(e->owner))
                post("BAD OWNER -- this is not good");
            else
                post("%s %.2f", object_classname(e->owner)->s_name, e->time);
        }
    };
    const char* name = x->name ? x->name->s_name : "";
    post("%s regular list:", name);
    lines(x->regularlist);
    post("%s permanent list:", name);
    lines(x->permlist);
    post("%s current eventlist:", name);
    if (x->currenteventlist)
        lines(x->currenteventlist);
}

}  // extern "C"
