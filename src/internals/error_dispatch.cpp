// Error listeners.
//
// Any thread. The list of listeners is guarded by a mutex, which is released
// before the listeners are called (a listener's answer may post again, or take
// locks that a poster holds); a listener freed meanwhile fails the check-word
// test and is skipped.
#include "internals/error_dispatch.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core/console.h"
#include "qor/qor_atom.h"
#include "qor/qor_attr.h"
#include "qor/qor_object.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"

namespace {

std::mutex g_mutex;
t_object** g_listeners = nullptr;
long g_count = 0;
long g_capacity = 0;

}  // namespace

QOR_INTERNAL void error_subscribe(t_object* x)
{
    if (!x)
        return;
    std::lock_guard<std::mutex> lock(g_mutex);
    for (long i = 0; i < g_count; ++i)
        if (g_listeners[i] == x)
            return;
    if (g_count == g_capacity) {
        long capacity = g_capacity ? g_capacity * 2 : 8;
        auto* grown = static_cast<t_object**>(std::realloc(g_listeners, capacity * sizeof(t_object*)));
        if (!grown)
            return;
        g_listeners = grown;
        g_capacity = capacity;
    }
    g_listeners[g_count++] = x;
}

QOR_INTERNAL void error_unsubscribe(t_object* x)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    for (long i = 0; i < g_count; ++i) {
        if (g_listeners[i] == x) {
            std::memmove(g_listeners + i, g_listeners + i + 1, (g_count - i - 1) * sizeof(t_object*));
            --g_count;
            return;
        }
    }
}

QOR_INTERNAL long error_subscribercount(void)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_count;
}

QOR_INTERNAL void error_dispatch(t_object* x, const char* text)
{
    std::vector<t_object*> listeners;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_count == 0)
            return;
        listeners.assign(g_listeners, g_listeners + g_count);
    }

    std::vector<t_atom> atoms;
    if (x) {
        t_symbol* name = console_postername(x);
        std::string prefix = name && name->s_name ? name->s_name : "";
        prefix += ':';
        t_atom a;
        atom_setsym(&a, gensym(prefix.c_str()));
        atoms.push_back(a);
    }
    // the text read as message text: quoted words, numbers, commas and semicolons
    long ac = 0;
    t_atom* av = nullptr;
    if (text && *text && atom_setparse(&ac, &av, text) == QOR_ERR_NONE && av) {
        atoms.insert(atoms.end(), av, av + ac);
        sysmem_freeptr(av);
    }
    if (atoms.size() > 32767)
        atoms.resize(32767);

    static t_symbol* const s_error = gensym("error");
    for (t_object* listener : listeners) {
        if (listener->o_magic != OBJECT_MAGIC)
            continue;
        typedmess(listener, s_error, static_cast<short>(atoms.size()), atoms.data());
    }
}
