// Receivers for inlet, outlet, registry and proxy tests: a class whose
// instances record what reaches them (numbers, lists, notifications) and the
// order in which instances were reached, and a stand-in top-level patcher.
#pragma once

#include <atomic>
#include <mutex>
#include <set>
#include <vector>

#include "qor/qor.h"
#include "method_cast.h"

namespace wires {

struct t_rx {
    t_object ob;
    int tag;
    long ints, floats, bangs, lists, in1n, ft1n, notifies;
    t_atom_long last_int, in1;
    double last_float, ft1;
    t_symbol* last_sel;
    long last_ac;
    t_atom last_av[4];
    t_symbol* notify_msg;
    void* notify_data;
    t_object* notify_sender;
    t_outlet* out;     // the object's own outlet, made by tests that need it
    long resend;       // >0: every int received is sent on `out` again (count down, -1 forever)
    long inlet_seen;   // proxy_getinlet at the last message
    t_atom_long numloc;
    long monitors;
    t_symbol* monitor_sel;
    t_atom_long monitor_value;
    long monitor_ac;
    t_symbol* monitor_argsym;
};

inline std::mutex g_mutex;
inline std::set<const void*> g_live;
inline std::vector<int> g_order;
// Receivers may be fed from several threads at once: what they record is
// written under this lock (never held while they send on).
inline std::mutex g_rx_mutex;

inline void rx_note(t_rx* x)
{
    std::lock_guard lock(g_mutex);
    g_order.push_back(x->tag);
}

inline void rx_int(t_rx* x, t_atom_long n)
{
    const long inlet = proxy_getinlet(&x->ob);
    bool resend = false;
    {
        std::lock_guard lock(g_rx_mutex);
        x->ints++;
        x->last_int = n;
        x->inlet_seen = inlet;
        if (x->resend && x->out) {
            if (x->resend > 0)
                x->resend--;
            resend = true;
        }
    }
    rx_note(x);
    if (resend)
        outlet_int(x->out, n + 1);
}
inline void rx_float(t_rx* x, double f)
{
    const long inlet = proxy_getinlet(&x->ob);
    {
        std::lock_guard lock(g_rx_mutex);
        x->floats++;
        x->last_float = f;
        x->inlet_seen = inlet;
    }
    rx_note(x);
}
inline void rx_bang(t_rx* x)
{
    const long inlet = proxy_getinlet(&x->ob);
    {
        std::lock_guard lock(g_rx_mutex);
        x->bangs++;
        x->inlet_seen = inlet;
    }
    rx_note(x);
}
inline void rx_in1(t_rx* x, t_atom_long n)
{
    std::lock_guard lock(g_rx_mutex);
    x->in1n++;
    x->in1 = n;
}
inline void rx_ft1(t_rx* x, double f)
{
    std::lock_guard lock(g_rx_mutex);
    x->ft1n++;
    x->ft1 = f;
}
inline void rx_anything(t_rx* x, t_symbol* s, long ac, t_atom* av)
{
    const long inlet = proxy_getinlet(&x->ob);
    std::lock_guard lock(g_rx_mutex);
    x->lists++;
    x->last_sel = s;
    x->last_ac = ac;
    x->inlet_seen = inlet;
    for (long i = 0; i < ac && i < 4; ++i)
        x->last_av[i] = av[i];
}
inline void* rx_notify(t_rx* x, t_symbol* sender_name, t_symbol* msg, void* sender, void* data)
{
    (void)sender_name;
    std::lock_guard lock(g_rx_mutex);
    x->notifies++;
    x->notify_msg = msg;
    x->notify_data = data;
    x->notify_sender = static_cast<t_object*>(sender);
    return nullptr;
}
inline void* rx_monitor(t_rx* x, t_symbol* s, long ac, t_atom* av)
{
    std::lock_guard lock(g_rx_mutex);
    x->monitors++;
    x->monitor_sel = s;
    x->monitor_value = (ac > 0 && av && av[0].a_type == A_LONG) ? av[0].a_w.w_long : 0;
    x->monitor_ac = ac;
    x->monitor_argsym = (ac > 0 && av && av[0].a_type == A_SYM) ? av[0].a_w.w_sym : nullptr;
    return nullptr;
}
inline void rx_free(t_rx* x)
{
    std::lock_guard lock(g_mutex);
    g_live.erase(x);
}

// Receivers with int, float, bang, in1, ft1, "list"/"anything" and notify.
inline t_class* rx_class()
{
    static t_class* c = [] {
        t_class* k = class_new("wires_rx", nullptr, as_method(rx_free), sizeof(t_rx), nullptr, 0);
        class_addmethod(k, as_method(rx_int), "int", A_LONG, 0);
        class_addmethod(k, as_method(rx_float), "float", A_FLOAT, 0);
        class_addmethod(k, as_method(rx_bang), "bang", 0);
        class_addmethod(k, as_method(rx_in1), "in1", A_LONG, 0);
        class_addmethod(k, as_method(rx_ft1), "ft1", A_FLOAT, 0);
        class_addmethod(k, as_method(rx_anything), "anything", A_GIMME, 0);
        class_addmethod(k, as_method(rx_notify), "notify", A_CANT, 0);
        class_addmethod(k, as_method(rx_monitor), "monitor", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

// Receivers that only have "anything" (and notify), a class of its own.
inline t_class* rx_anything_class()
{
    static t_class* c = [] {
        t_class* k = class_new("wires_rx_anything", nullptr, as_method(rx_free), sizeof(t_rx), nullptr, 0);
        class_addmethod(k, as_method(rx_anything), "anything", A_GIMME, 0);
        class_addmethod(k, as_method(rx_notify), "notify", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

// Receivers with an "int" method only: the list spreads over their inlets.
inline t_class* rx_int_class()
{
    static t_class* c = [] {
        t_class* k = class_new("wires_rx_int", nullptr, as_method(rx_free), sizeof(t_rx), nullptr, 0);
        class_addmethod(k, as_method(rx_int), "int", A_LONG, 0);
        class_addmethod(k, as_method(rx_in1), "in1", A_LONG, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

inline t_rx* make(int tag = 0, t_class* c = rx_class())
{
    auto* x = static_cast<t_rx*>(object_alloc(c));
    x->tag = tag;
    std::lock_guard lock(g_mutex);
    g_live.insert(x);
    return x;
}

inline bool alive(const void* x)
{
    std::lock_guard lock(g_mutex);
    return g_live.count(x) != 0;
}

inline std::vector<int> take_order()
{
    std::lock_guard lock(g_mutex);
    std::vector<int> v;
    v.swap(g_order);
    return v;
}

// A stand-in top-level patcher: a "jpatcher" that names no parent.
struct t_patcher_double {
    t_object ob;
    t_object* parent;
};

inline void* patcher_getparent(t_patcher_double* x, t_object** out)
{
    if (out)
        *out = x->parent;
    return nullptr;
}

inline t_class* patcher_class()
{
    static t_class* c = [] {
        t_class* k = class_new("jpatcher", nullptr, nullptr, sizeof(t_patcher_double), nullptr, 0);
        class_addmethod(k, as_method(patcher_getparent), "getparent", A_CANT, 0);
        // not registered: the program's real patcher class stays the one found by name
        return k;
    }();
    return c;
}

inline t_object* make_patcher(t_object* parent = nullptr)
{
    auto* p = static_cast<t_patcher_double*>(object_alloc(patcher_class()));
    p->parent = parent;
    return &p->ob;
}

inline void put_in_patcher(t_object* x, t_object* patcher)
{
    object_obex_storeflags(x, gensym("#P"), patcher, OBJ_FLAG_REF);
}

}  // namespace wires
