// Patcher-level helpers that use only messages and class names.
#include <climits>

#include "core/object/prelude.h"
#include "core/object/objectlayer.h"
#include "jpatcherlib/patcher/jbox_varname.h"
#include "core/object/plugin_call.h"
#include "qor/qor_atom.h"
#include "qor/qor_create.h"
#include "qor/qor_jpatcher.h"
#include "qor/qor_patcherwalk.h"
#include "qor/qor_symbol.h"

using qor::objectlayer::fn_cast;

namespace {

// Each walk step asks at most this many subpatchers of one object, so an
// object that answers every index cannot hold the walk forever.
constexpr long k_max_subpatchers = 1L << 20;

bool has_classname(t_object* x, t_symbol* name)
{
    return x && object_classname(x) == name;
}

t_symbol* sym_jpatcher()
{
    static t_symbol* const s = QOR_CSYM(jpatcher);
    return s;
}

// The object that a "get..." method writes, or null when it has none.
t_object* written_object(t_object* x, t_symbol* sel)
{
    if (!object_getmethod(x, sel))
        return nullptr;
    t_object* out = nullptr;
    object_method(x, sel, &out);
    return out;
}

// One walk over one window's object: each subpatcher gets `sel`; with a walk
// record it also gets the function, argument, table and stop flag.
void walk_step(t_object* x, t_symbol* sel, t_patcher_walk* walk)
{
    static t_symbol* const s_patcher = QOR_CSYM(patcher);
    static t_symbol* const s_getvnewobj = gensym("getvnewobj");
    static t_symbol* const s_getparent = gensym("getparent");
    t_ptr_int localstop = 0;
    t_ptr_int* stop = walk ? &walk->stop : &localstop;
    t_object* cur = x;
    long index = 0;
    while (!*stop && index < k_max_subpatchers) {
        t_object* sub = object_subpatcher(cur, &index, walk ? walk->arg : nullptr);
        if (!sub)
            break;
        if (sub != cur)
            cur = object_attr_getobj(cur, s_patcher);
        if (sub == cur && (written_object(sub, s_getvnewobj) || written_object(sub, s_getparent)))
            continue;   // the patcher of a box, or not top-level
        if (walk)
            object_method(sub, sel, walk->fn, walk->arg, walk->visited, stop);
        else
            object_method(sub, sel);
    }
}

}  // namespace

QOR_BEGIN_C

long ispatcher(t_object* x)
{
    return has_classname(x, sym_jpatcher()) ? 1 : 0;
}

long isbpatcher(t_object* x)
{
    static t_symbol* const s = QOR_CSYM(bpatcher);
    return has_classname(x, s) ? 1 : 0;
}

long isnewex(t_object* x)
{
    static t_symbol* const s = QOR_CSYM(newobj);
    return has_classname(x, s) ? 1 : 0;
}

long newex_knows(t_object* x, t_symbol* selector)
{
    if (!isnewex(x) || !selector)
        return 0;
    static t_symbol* const s_understands = QOR_CSYM(understands);
    t_atom arg;
    t_atom rv;
    atom_setsym(&arg, selector);
    atom_setlong(&rv, 0);
    if (object_method_typed(x, s_understands, 1, &arg, &rv) != QOR_ERR_NONE)
        return 0;
    return (atom_gettype(&rv) == A_LONG && atom_getlong(&rv) != 0) ? -1 : 0;
}

QOR_CALLS_PLUGIN t_object* object_subpatcher(t_object* x, long* index, void* arg)
{
    static t_symbol* const s_subpatcher = QOR_CSYM(subpatcher);
    if (!x || !index)
        return nullptr;
    t_messlist* m = getml(x, s_subpatcher);
    if (!m || !m->m_fun)
        return nullptr;
    t_object* result = nullptr;
    if (m->m_type[0] == A_GIMMEBACK) {
        t_atom av;
        t_atom rv;
        atom_setlong(&av, *index);
        atom_setobj(&rv, nullptr);
        using gimmeback_fn = t_errorcode (*)(void*, t_symbol*, long, t_atom*, t_atom*);
        fn_cast<gimmeback_fn>(m->m_fun)(x, s_subpatcher, 1, &av, &rv);
        result = atom_gettype(&rv) == A_OBJ ? static_cast<t_object*>(atom_getobj(&rv)) : nullptr;
    } else {
        using word_fn = void* (*)(void*, t_ptr_int, void*);
        result = static_cast<t_object*>(fn_cast<word_fn>(m->m_fun)(x, *index, arg));
    }
    if (*index < LONG_MAX)
        ++*index;
    return result;
}

void patcher_doeachdo(t_object* x, t_patcher_walk* walk)
{
    static t_symbol* const s_traverseunique = gensym("traverseunique");
    if (walk)
        walk_step(x, s_traverseunique, walk);
}

void patcher_cleareachdo(t_object* x)
{
    static t_symbol* const s_traverseclear = gensym("traverseclear");
    walk_step(x, s_traverseclear, nullptr);
}

// What the window list calls for each window: its owner, the walk word and the
// window. A nonzero answer would end the walk over the windows.
static long each_window_cb(t_object* owner, void* walk, t_object*)
{
    patcher_doeachdo(owner, static_cast<t_patcher_walk*>(walk));
    return 0;
}

QOR_CALLS_PLUGIN void patcher_eachdo(method fn, void* arg)
{
    if (!fn)
        return;
    t_class* c = class_findbyname(QOR_CSYM(nobox), QOR_CSYM(jwind));
    if (!c)
        return;
    t_messlist* iterate = class_fastmess(c, QOR_CSYM(iterate));
    if (!iterate || !iterate->m_fun)
        return;
    t_patcher_walk walk = {fn, arg, hashtab_new(0), 0};
    if (!walk.visited)
        return;
    hashtab_flags(walk.visited, 1);   // the table only marks patchers, never frees them
    // The window class's "iterate" takes an ignored word, the function and its argument.
    using window_fn = long (*)(t_object*, void*, t_object*);
    using iterate_fn = long (*)(long, window_fn, void*);
    fn_cast<iterate_fn>(iterate->m_fun)(0, each_window_cb, &walk);
    object_free(walk.visited);
}

t_object* vpatcher_new(t_int64 left, t_int64 top, t_int64 right, t_int64 bottom)
{
    t_symbol* waiting = gensym("#PO");
    if (void* x = waiting->s_thing) {
        waiting->s_thing = nullptr;
        return static_cast<t_object*>(x);
    }
    t_atom av[6];
    atom_setfloat(&av[0], static_cast<float>(left));
    atom_setfloat(&av[1], static_cast<float>(top));
    atom_setfloat(&av[2], static_cast<float>(right - left));
    atom_setfloat(&av[3], static_cast<float>(bottom - top));
    atom_setlong(&av[4], 1);
    atom_setlong(&av[5], 0);
    return static_cast<t_object*>(object_new_typed(QOR_CSYM(nobox), sym_jpatcher(), 6, av));
}

long patcher_boxname(void*, t_object* box, t_symbol** s)
{
    if (!box || !s)
        return -1;
    *s = jbox_get_varname(box);
    return 0;
}

void helpstring(void*, ...)
{
}

QOR_END_C
