// Event contexts and user gestures.
//
// Contexts form a per-thread stack through their previous field. Records come
// from a pool of 32 claimed by compare-and-swap (no allocation while at most 32
// are open across all threads); beyond that from the memory layer. Only the
// pool is shared between threads; a record is released by the thread that
// claimed it. Gestures are per thread.
#include <atomic>

#include "core/sched/eventcontext_internal.h"
#include "core/sched/sched_internal.h"
#include "qor/qor_eventcontext.h"
#include "qor/qor_linklist.h"
#include "qor/qor_object.h"
#include "qor/qor_sysmem.h"
#include "core/object/plugin_call.h"

using namespace qor::sched;

namespace {

t_eventcontext g_eventcontextpool[EVENTCONTEXT_POOLSIZE];
thread_local t_eventcontext* s_current = nullptr;
thread_local t_usergesture* s_gesture = nullptr;

std::atomic_ref<t_int32> inuse(t_eventcontext& r)
{
    return std::atomic_ref<t_int32>(r.ec_inuse);
}

bool in_pool(const t_eventcontext* c)
{
    return c >= g_eventcontextpool && c < g_eventcontextpool + EVENTCONTEXT_POOLSIZE;
}

// `ec_inuse` of a record its caller keeps while it is linked (only the owning
// thread reads or writes it).
constexpr t_int32 kCallerKept = 2;

struct Subscriber {
    method fn;
    void* data;
};

// Calls every subscriber in the order added and frees the list.
QOR_CALLS_PLUGIN void call_subscribers(t_usergesture* g)
{
    if (!g->ug_subscribers)
        return;
    const t_atom_long n = linklist_getsize(g->ug_subscribers);
    for (t_atom_long i = 0; i < n; ++i) {
        auto* sub = static_cast<Subscriber*>(linklist_getindex(g->ug_subscribers, i));
        if (sub && sub->fn)
            fn_cast<t_usergesture_fn>(sub->fn)(sub->data);
    }
    object_free(g->ug_subscribers);
    g->ug_subscribers = nullptr;
}

}  // namespace

QOR_BEGIN_C

void eventcontext_startup(void)
{
    for (auto& r : g_eventcontextpool) {
        r.ec_class = 0;
        r.ec_variant = 0;
        r.ec_datum = nullptr;
        r.ec_object = nullptr;
        r.ec_previous = nullptr;
        inuse(r).store(0, std::memory_order_release);
    }
}

void eventcontext_init(void) {}

t_eventcontext* eventcontext_new(t_int64 ec_class, t_int64 variant, void* datum, t_object* object)
{
    t_eventcontext* c = nullptr;
    for (auto& r : g_eventcontextpool) {
        // a record seen in use is passed without a locked exchange
        if (inuse(r).load(std::memory_order_relaxed) != 0)
            continue;
        t_int32 expected = 0;
        if (inuse(r).compare_exchange_strong(expected, 1, std::memory_order_seq_cst)) {
            c = &r;
            break;
        }
    }
    if (!c) {
        c = reinterpret_cast<t_eventcontext*>(sysmem_newptrclear(sizeof(t_eventcontext)));
        if (!c)
            return nullptr;
    }
    c->ec_class = ec_class;
    c->ec_variant = variant;
    c->ec_datum = datum;
    c->ec_object = object;
    c->ec_previous = nullptr;
    return c;
}

void eventcontext_free(t_eventcontext* c)
{
    if (!c)
        return;
    if (!in_pool(c) && c->ec_inuse == kCallerKept) {
        c->ec_inuse = 0;   // the caller's memory: unlinked, not freed
        return;
    }
    if (in_pool(c)) {
        c->ec_class = 0;
        c->ec_variant = 0;
        c->ec_datum = nullptr;
        c->ec_object = nullptr;
        c->ec_previous = nullptr;
        inuse(*c).store(0, std::memory_order_release);
    } else {
        sysmem_freeptr(c);
    }
}

t_eventcontext* eventcontext_begin(t_int64 ec_class, t_int64 variant, void* datum, t_object* object)
{
    t_eventcontext* c = eventcontext_new(ec_class, variant, datum, object);
    if (!c)
        return nullptr;
    c->ec_previous = s_current;
    s_current = c;
    return c;
}

void eventcontext_push(t_eventcontext* c, t_int64 ec_class, t_int64 variant, void* datum, t_object* object)
{
    c->ec_class = ec_class;
    c->ec_variant = variant;
    c->ec_datum = datum;
    c->ec_object = object;
    c->ec_inuse = kCallerKept;
    c->ec_previous = s_current;
    s_current = c;
}

void eventcontext_unlink(t_eventcontext* c)
{
    if (!c || c->ec_inuse != kCallerKept)
        return;   // ended already
    for (t_eventcontext** at = &s_current; *at; at = &(*at)->ec_previous)
        if (*at == c) {
            *at = c->ec_previous;
            break;
        }
    c->ec_inuse = 0;
}

void eventcontext_end(void)
{
    t_eventcontext* c = s_current;
    if (!c)
        return;
    s_current = c->ec_previous;
    eventcontext_free(c);
}

t_eventcontext* eventcontext_get(void)
{
    return s_current;
}

t_eventcontext* eventcontext_set(t_eventcontext* context)
{
    t_eventcontext* previous = s_current;
    s_current = context;
    return previous;
}

long eventcontext_poolinuse(void)
{
    long n = 0;
    for (auto& r : g_eventcontextpool)
        n += inuse(r).load(std::memory_order_acquire) ? 1 : 0;
    return n;
}

// --- user gestures ---------------------------------------------------------------

t_usergesture* usergesture_new(t_int64 id)
{
    auto* g = reinterpret_cast<t_usergesture*>(sysmem_newptrclear(sizeof(t_usergesture)));
    if (g)
        g->ug_id = id;
    return g;
}

void usergesture_free(t_usergesture* g)
{
    if (!g)
        return;
    call_subscribers(g);
    sysmem_freeptr(g);
}

t_usergesture* usergesture_begin(t_int64 id)
{
    // a gesture still open (its end never came: a press without a release)
    // ends before the next begins, so none is lost
    if (s_gesture)
        usergesture_end();
    t_usergesture* g = usergesture_new(id);
    s_gesture = g;
    return g;
}

void usergesture_end(void)
{
    t_usergesture* g = s_gesture;
    s_gesture = nullptr;
    usergesture_free(g);
}

t_usergesture* usergesture_get(void)
{
    return s_gesture;
}

void usergesture_set(t_usergesture* gesture)
{
    s_gesture = gesture;
}

long usergesture_add_live_undo_subscriber(method fn, void* data)
{
    t_usergesture* g = s_gesture;
    if (!g)
        return 0;
    if (!g->ug_subscribers) {
        g->ug_subscribers = linklist_new();
        if (!g->ug_subscribers)
            return 0;
        linklist_flags(g->ug_subscribers, OBJ_FLAG_MEMORY);
    }
    const t_atom_long n = linklist_getsize(g->ug_subscribers);
    for (t_atom_long i = 0; i < n; ++i) {
        auto* sub = static_cast<Subscriber*>(linklist_getindex(g->ug_subscribers, i));
        if (sub && sub->fn == fn && sub->data == data)
            return 0;
    }
    auto* sub = reinterpret_cast<Subscriber*>(sysmem_newptr(sizeof(Subscriber)));
    if (!sub)
        return 0;
    sub->fn = fn;
    sub->data = data;
    linklist_append(g->ug_subscribers, sub);
    return 1;
}

QOR_END_C
