// A small kernel class for container tests: instances know whether they are
// alive (their free function ran or not) and count the "poke" messages they get.
#pragma once

#include <mutex>
#include <set>

#include "qor/qor.h"
#include "method_cast.h"

namespace probe {

struct t_probe {
    t_object ob;
    long value;
    long pokes;
};

inline std::mutex g_mutex;
inline std::set<const void*> g_live;

inline void probe_free(t_probe* x)
{
    std::lock_guard lock(g_mutex);
    g_live.erase(x);
}

inline void* probe_poke(t_probe* x, void* amount)
{
    x->pokes++;
    x->value += reinterpret_cast<long>(amount);
    return reinterpret_cast<void*>(x->pokes);
}

inline t_class* probe_class()
{
    static t_class* c = [] {
        t_class* k = class_new("containers_probe", nullptr, as_method(probe_free), sizeof(t_probe), nullptr, 0);
        class_addmethod(k, as_method(probe_poke), "poke", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

inline t_probe* make(long value = 0)
{
    auto* x = static_cast<t_probe*>(object_alloc(probe_class()));
    x->value = value;
    x->pokes = 0;
    std::lock_guard lock(g_mutex);
    g_live.insert(x);
    return x;
}

inline bool alive(const void* x)
{
    std::lock_guard lock(g_mutex);
    return g_live.count(x) != 0;
}

inline t_object* obj(t_probe* x)
{
    return &x->ob;
}

}  // namespace probe
