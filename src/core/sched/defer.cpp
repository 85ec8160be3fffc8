// Deferred calls: a method call with copied arguments, run later on the main
// thread through a queue element (or at once when already there, for defer and
// defer_medium).
//
// Any thread defers. Every pending call to an object is dropped when the
// object is freed, whatever its priority: calls through the main queue carry
// the receiver as purge owner, and the purge also finds calls on the system
// queue by their receiver. A call thus never reaches a freed object.
#include <cstring>

#include "core/sched/sched_internal.h"
#include "qor/qor_eventcontext.h"
#include "qor/qor_obex.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"
#include "core/object/plugin_call.h"
#include "core/object/objectlayer.h"
#include "core/object/legacy_internal.h"

using namespace qor::sched;

namespace {

std::atomic<t_class*> s_defer_class{nullptr};
t_messlist* s_defer_ident = nullptr;
t_symbol* ps_idlepriority = nullptr;

// Setup of the legacy class of deferred-call records: short header, no inlet.
void defer_setup(void*)
{
    c_new(gensym("defer"), fn_cast<method>(defer_free), sizeof(t_defer), 1, 1);
}

QOR_CALLS_PLUGIN void call_now(void* ob, method fn, t_symbol* sym, short argc, t_atom* argv)
{
    if (fn)
        fn_cast<t_defer_fn>(fn)(static_cast<t_object*>(ob), sym, argc, argv);
}

t_defer* record_new(void* ob, method fn, t_symbol* sym, short argc, t_atom* argv)
{
    auto* x = static_cast<t_defer*>(legacy_new(s_defer_class, &s_defer_ident, fn_cast<method>(defer_setup)));
    if (!x)
        return nullptr;
    x->d_object = static_cast<t_object*>(ob);
    x->d_selector = sym;
    x->d_fn = fn;
    if (argc > 0 && argv) {
        x->d_argv = reinterpret_cast<t_atom*>(sysmem_newptr(static_cast<t_ptr_int>(argc * sizeof(t_atom))));
        if (!x->d_argv) {
            freeobject(reinterpret_cast<t_object*>(x));
            return nullptr;
        }
        std::memcpy(x->d_argv, argv, static_cast<size_t>(argc) * sizeof(t_atom));
        x->d_argc = argc;
    }
    return x;
}

// Queues through the main queue, at the tail or the head.
void* queue_call(void* ob, method fn, t_symbol* sym, short argc, t_atom* argv, bool front)
{
    t_defer* x = record_new(ob, fn, sym, argc, argv);
    if (!x)
        return nullptr;
    t_qelem* q = qelem_new(x, fn_cast<method>(defer_exec));
    if (!q) {
        freeobject(reinterpret_cast<t_object*>(x));
        return nullptr;
    }
    x->d_qelem = q;
    // idle-priority calls get the receiver as purge owner too: they must not
    // outlive it any more than the others
    if (is_object(ob))
        qelem_setowner(q, static_cast<t_object*>(ob));
    if (front)
        qelem_front(q);
    else
        qelem_set(q);
    return x;
}

void sys_exec(void* owner, void*)
{
    defer_exec(static_cast<t_defer*>(owner));
}

}  // namespace

QOR_BEGIN_C

void defer_init(void)
{
    ps_idlepriority = gensym("idlepriority");
}

void* defer(void* ob, method fn, t_symbol* sym, short argc, t_atom* argv)
{
    if (systhread_ismainthread()) {
        call_now(ob, fn, sym, argc, argv);
        return nullptr;
    }
    return defer_low(ob, fn, sym, argc, argv);
}

void* defer_medium(void* ob, method fn, t_symbol* sym, short argc, t_atom* argv)
{
    return defer(ob, fn, sym, argc, argv);
}

void* defer_low(void* ob, method fn, t_symbol* sym, short argc, t_atom* argv)
{
    return queue_call(ob, fn, sym, argc, argv, false);
}

void* defer_front(void* ob, method fn, t_symbol* sym, short argc, t_atom* argv)
{
    return queue_call(ob, fn, sym, argc, argv, true);
}

void* defer_sys_low(void* ob, method fn, t_symbol* sym, short argc, t_atom* argv)
{
    t_defer* x = record_new(ob, fn, sym, argc, argv);
    if (!x)
        return nullptr;
    t_object* e = sysqelem_new(x, fn_cast<method>(sys_exec));
    if (!e) {
        freeobject(reinterpret_cast<t_object*>(x));
        return nullptr;
    }
    x->d_qelem = e;
    if (is_object(ob))
        object_obex_needsqueuepurge_set(ob, 1);   // the purge finds it by receiver
    sysqelem_set(e);
    return x;
}

void defer_exec(t_defer* x)
{
    if (!x)
        return;
    if (x->d_fn && (!x->d_object || is_object(x->d_object))) {
        if (t_eventcontext* ec = eventcontext_get(); ec && ec->ec_object == reinterpret_cast<t_object*>(x))
            ec->ec_object = x->d_object;
        call_now(x->d_object, x->d_fn, x->d_selector, x->d_argc, x->d_argv);
    }
    freeobject(reinterpret_cast<t_object*>(x));
}

void defer_free(t_defer* x)
{
    sysmem_freeptr(x->d_argv);
    x->d_argv = nullptr;
    void* q = x->d_qelem;
    x->d_qelem = nullptr;
    if (!q)
        return;
    if (is_object(q))
        freeobject(static_cast<t_object*>(q));   // a sysqelem: unsets itself
    else
        qelem_free(static_cast<t_qelem*>(q));
}

QOR_END_C
