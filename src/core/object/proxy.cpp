// Proxy inlets: a small object behind a general inlet that calls its owner with
// the message unchanged, after recording the inlet's number where the owner can
// find it (a word of the owner's record, and per thread for proxy_getinlet).
//
// Deliveries run on the sending thread. The active proxy and number are
// thread_local, so deliveries on different threads never see each other's
// numbers; the owner's word is plain and shared. Every value a delivery sets
// is restored when it returns, so nested deliveries leave the outer number.
#include <mutex>

#include "core/object/class_methods.h"
#include "core/object/prelude.h"
#include "core/object/count16.h"
#include "core/object/inletoutlet_internal.h"
#include "core/object/plugin_call.h"
#include "core/object/proxy_internal.h"
#include "qor/qor_post.h"
#include "qor/qor_symbol.h"

using namespace qor::objectlayer;

namespace {

t_class* s_proxy_class = nullptr;
std::once_flag s_proxy_once;

// The proxy whose delivery runs on this thread, and its number. One record,
// reached without a call (the kernel is linked into the executable).
struct Active {
    t_proxy* proxy = nullptr;
    t_atom_long num = 0;
};
constinit thread_local Active t_active __attribute__((tls_model("initial-exec")));

using fn_void = void* (*)(void*);
using fn_long = void* (*)(void*, t_atom_long);
using fn_double = void* (*)(void*, double);
using fn_gimme = void* (*)(void*, t_symbol*, long, t_atom*);

// Runs `call` with the proxy's number in force, then restores what was there.
template <typename F>
void deliver(t_proxy* x, F&& call)
{
    // Deliveries through different proxies of one owner may run on several
    // threads at once: the owner's number word is read and written whole.
    t_atom_long* loc = x->p_numloc;
    t_atom_long saved = 0;
    if (loc) {
        saved = __atomic_load_n(loc, __ATOMIC_RELAXED);
        __atomic_store_n(loc, x->p_num, __ATOMIC_RELAXED);
    }
    Active& active = t_active;
    const Active saved_active = active;
    active.proxy = x;
    active.num = x->p_num;
    call();
    t_active = saved_active;
    if (loc)
        __atomic_store_n(loc, saved, __ATOMIC_RELAXED);
}

// The owner's method, called through the prototype it was declared with.
template <typename Fn, typename... Args>
QOR_CALLS_PLUGIN void call_owner(method m, Args... args)
{
    fn_cast<Fn>(m)(args...);
}

void proxy_bang(t_proxy* x)
{
    deliver(x, [x] {
        if (x->p_bang)
            call_owner<fn_void>(x->p_bang, x->p_owner);
        else
            noentenderr(x->p_owner, qor::wires::wsyms().bang);
    });
}

void proxy_int(t_proxy* x, t_atom_long n)
{
    deliver(x, [x, n] {
        if (x->p_int)
            call_owner<fn_long>(x->p_int, x->p_owner, n);
        else
            noentenderr(x->p_owner, qor::wires::wsyms().int_);
    });
}

void proxy_float(t_proxy* x, double f)
{
    deliver(x, [x, f] {
        if (x->p_float)
            call_owner<fn_double>(x->p_float, x->p_owner, f);
        else
            noentenderr(x->p_owner, qor::wires::wsyms().float_);
    });
}

void proxy_list(t_proxy* x, t_symbol* s, long ac, t_atom* av)
{
    deliver(x, [x, s, ac, av] {
        if (x->p_list)
            call_owner<fn_gimme>(x->p_list, x->p_owner, s, ac, av);
        else
            typedmess(x->p_owner, s, qor::clamp_count16(ac), av);
    });
}

void proxy_anything(t_proxy* x, t_symbol* s, long ac, t_atom* av)
{
    deliver(x, [x, s, ac, av] {
        if (x->p_map)
            object_method(x->p_owner, x->p_map, s, reinterpret_cast<void*>(ac), av);
        else
            typedmess(x->p_owner, s, qor::clamp_count16(ac), av);
    });
}

void proxy_anythingmap(t_proxy* x, t_symbol* s)
{
    x->p_map = s;
}

void proxy_free(t_proxy*)
{
}

t_proxy* proxy_make(void* owner, long n, long* stuffloc)
{
    if (proxy_initclass() != QOR_ERR_NONE || !is_object(owner))
        return nullptr;
    auto* x = static_cast<t_proxy*>(object_alloc(s_proxy_class));
    if (!x)
        return nullptr;
    const auto& sy = qor::wires::wsyms();
    x->p_numloc = reinterpret_cast<t_atom_long*>(stuffloc);
    x->p_owner = static_cast<t_object*>(owner);
    x->p_num = n;
    x->p_int = zgetfn(owner, sy.int_);
    x->p_bang = zgetfn(owner, sy.bang);
    x->p_float = zgetfn(owner, sy.float_);
    x->p_list = zgetfn(owner, sy.list);
    x->p_map = nullptr;
    x->p_inlet = nullptr;
    if (stuffloc)
        *stuffloc = 0;
    return x;
}

}  // namespace

QOR_BEGIN_C

t_errorcode proxy_initclass(void)
{
    std::call_once(s_proxy_once, [] {
        t_class* c = class_new("proxy", nullptr, fn_cast<method>(proxy_free), sizeof(t_proxy), nullptr, 0);
        if (!c)
            return;
        qor::add_messages(c, {
            {"bang", fn_cast<method>(proxy_bang), {}},
            {"int", fn_cast<method>(proxy_int), {A_LONG}},
            {"float", fn_cast<method>(proxy_float), {A_FLOAT}},
            {"list", fn_cast<method>(proxy_list), {A_GIMME}},
            {"anything", fn_cast<method>(proxy_anything), {A_GIMME}},
            {"anythingmap", fn_cast<method>(proxy_anythingmap), {A_CANT}},
        });
        class_register(QOR_CSYM(nobox), c);
        s_proxy_class = c;
    });
    return s_proxy_class ? QOR_ERR_NONE : QOR_ERR_GENERIC;
}

void* proxy_new(void* x, long n, long* stuffloc)
{
    t_proxy* p = proxy_make(x, n, stuffloc);
    if (!p)
        return nullptr;
    p->p_inlet = c_inlet_new(static_cast<t_object*>(x), &p->p_ob, nullptr, nullptr);
    return p;
}

void* proxy_append(void* x, long n, long* stuffloc)
{
    t_proxy* p = proxy_make(x, n, stuffloc);
    if (!p)
        return nullptr;
    p->p_inlet = inlet_append(static_cast<t_object*>(x), &p->p_ob, nullptr, nullptr);
    return p;
}

void* proxy_new_forinlet(void* x, long n, long* stuffloc, t_inlet* inlet)
{
    t_proxy* p = proxy_make(x, n, stuffloc);
    if (!p)
        return nullptr;
    p->p_inlet = inlet;
    if (inlet)
        inlet->i_dest = &p->p_ob;
    return p;
}

void proxy_setinletptr(void* proxy, t_inlet* inlet)
{
    auto* p = static_cast<t_proxy*>(proxy);
    if (!p)
        return;
    if (p->p_inlet)
        p->p_inlet->i_dest = p->p_owner;
    p->p_inlet = inlet;
    if (inlet)
        inlet->i_dest = &p->p_ob;
}

t_inlet* proxy_getinletptr(void* proxy)
{
    return proxy ? static_cast<t_proxy*>(proxy)->p_inlet : nullptr;
}

void proxy_delete(void* proxy)
{
    auto* p = static_cast<t_proxy*>(proxy);
    if (!is_object(p))
        return;
    if (p->p_inlet)
        inlet_delete(p->p_inlet);
    p->p_inlet = nullptr;
    object_free(p);
}

long proxy_getinlet(t_object* master)
{
    t_proxy* active = t_active.proxy;
    if (!active || !is_object(master))
        return 0;
    t_class* c = object_class(master);
    if (!c || c->c_shortheader)
        return 0;
    for (auto* i = reinterpret_cast<t_inlet*>(master->o_inlet); i; i = i->i_next)
        if (i->i_dest == &active->p_ob)
            return static_cast<long>(t_active.num);
    return 0;
}

void noentenderr(t_object* x, t_symbol* s)
{
    object_error(x, "%s doesn't understand \"%s\"", object_classname(x)->s_name, s ? s->s_name : "");
}

QOR_END_C
