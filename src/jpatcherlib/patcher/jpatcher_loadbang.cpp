// The loadbang, closebang passes of a patcher, its place in the load-time
// bang queue and its list of patcher variables. Each patcher runs its own
// loadbang pass (at most once per tick): "preset" boxes first, then every
// other box, then "loadbang", "loadmess" and "patcherargs" boxes.
//
// Main thread.
#include <vector>

#include "core/object/prelude.h"
#include "core/app/main.h"
#include "internals/loadbang.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/patcher/jpatcher_messages.h"
#include "jpatcherlib/patcher/jpatcher_find.h"
#include "jpatcherlib/patcher/jpatcher_syms.h"
#include "qor/qor_class.h"
#include "qor/qor_jpatcher.h"
#include "qor/qor_object.h"
#include "qor/qor_registry.h"
#include "qor/qor_symbol.h"

namespace {

// Copies the box pointers into a vector, so the loops that send messages run over a fixed snapshot
// while p_boxes may gain boxes. A patcher with no list, or an empty one, gives an empty vector.
std::vector<t_jbox*> boxes_of(t_jpatcher* p)
{
    std::vector<t_jbox*> v;
    if (!p->p_boxes)
        return v;
    const t_atom_long n = linklist_getsize(p->p_boxes);
    if (n <= 0)
        return v;
    v.resize(static_cast<size_t>(n));
    const t_atom_long got = linklist_makearray(p->p_boxes, reinterpret_cast<void**>(v.data()), n);
    // Trims the vector to the number of pointers actually filled in; a negative count is treated
    // as none.
    v.resize(static_cast<size_t>(got < 0 ? 0 : got));
    return v;
}

// Maps a class to its pass by comparing symbol pointers: "preset" gives 0, "loadmess" gives 2, and
// a class not named here gives 1.
long pass_of(t_symbol* cls)
{
    static t_symbol* const s_preset = QOR_CSYM(preset);
    static t_symbol* const s_loadbang = QOR_CSYM(loadbang);
    static t_symbol* const s_loadmess = gensym("loadmess");
    static t_symbol* const s_patcherargs = gensym("patcherargs");
    if (cls == s_preset)
        return 0;
    if (cls == s_loadbang || cls == s_loadmess || cls == s_patcherargs)
        return 2;
    return 1;
}

}  // namespace

QOR_BEGIN_C

void jpatcher_getnextloadbang_m(t_jpatcher* p, t_object** out)
{
    if (out)
        *out = p->p_nextloadbang;
}

void jpatcher_setnextloadbang_m(t_jpatcher* p, t_object* next)
{
    p->p_nextloadbang = next;
}

// The queue link under its own names, for plug-ins; a null patcher reads none.
void jpatcher_getnextloadbang(t_jpatcher* p, t_object** result)
{
    if (!result)
        return;
    *result = nullptr;
    if (p)
        jpatcher_getnextloadbang_m(p, result);
}

void jpatcher_setnextloadbang(t_jpatcher* p, t_object* next)
{
    if (p)
        jpatcher_setnextloadbang_m(p, next);
}


QOR_END_C

namespace {

long tree_step(t_jpatcher* p, void*)
{
    // The order matters: "clean" goes out after the bangs, so it follows whatever they changed in
    // the patcher.
    object_method(&p->p_ob, gensym("loadbang"));
    object_method(&p->p_ob, gensym("clean"));
    return 0;
}

void tree_walker(t_object* patcher)
{
    // An object that is no patcher cannot be traversed, so it gets the same two messages directly.
    if (!jpatcher_is_patcher(patcher)) {
        object_method(patcher, gensym("loadbang"));
        object_method(patcher, gensym("clean"));
        return;
    }
    long result = 0;
    jpatcher_traverse_flags(reinterpret_cast<t_jpatcher*>(patcher), tree_step, nullptr, &result, 2);
}

}  // namespace

QOR_BEGIN_C

void jpatcher_loadbangfun(t_jbox* b, long pass)
{
    if (!b)
        return;
    t_object* o = jbox_getobject(b);
    // The held object's class decides the pass; a box without an object is judged by its own
    // class. Since jpatcher_loadbang offers each box in its snapshots to all three passes, this
    // test is what keeps a box to one bang.
    t_object* named = o ? o : &b->b_ob;
    if (pass_of(object_classname(named)) != pass)
        return;
    static t_symbol* const s_loadbang = QOR_CSYM(loadbang);
    // The box's own method has priority, and the held object is asked only when the box has none.
    // Comparing o with the box avoids a second lookup on the same object.
    if (zgetfn(&b->b_ob, s_loadbang))
        object_method(&b->b_ob, s_loadbang);
    else if (o && o != &b->b_ob && !jpatcher_is_patcher(o) && zgetfn(o, s_loadbang))
        object_method(o, s_loadbang);   // a held subpatcher has its own pass from the queue
}

void jpatcher_loadbang(t_jpatcher* p)
{
    if (!p)
        return;
    const t_atom_long serial = static_cast<t_atom_long>(qor_tick_serial()) + 1;   // never 0, the initial value
    if (p->p_loadbangserial == serial)
        return;
    // Stored before anything is sent, so a bang that leads back here within the same tick returns
    // at the test above. Tick serial 0, for example, is stored as 1.
    p->p_loadbangserial = serial;
    object_notify(p, gensym("loadbang_start"), nullptr);
    object_notify(p, gensym("loadbang_parameter"), nullptr);
    const char* notices[] = {"loadbang_pattr", "loadbang_internal", "loadbang_loadbang"};
    for (long pass = 0; pass < 3; ++pass) {
        object_notify(p, gensym(notices[pass]), nullptr);
        // The snapshot is taken anew for each pass: an ordinary box made by a preset in pass 0 is
        // still banged in pass 1, but one made during pass 1 is missed.
        for (t_jbox* b : boxes_of(p))
            jpatcher_loadbangfun(b, pass);
    }
    object_notify(p, gensym("loadbang_end"), nullptr);
}

void jpatcher_closebangfun(t_jbox* b)
{
    t_object* o = b ? jbox_getobject(b) : nullptr;
    static t_symbol* const s_closebang = QOR_CSYM(closebang);
    // Unlike the loadbang, only the held object is asked, never the box itself.
    if (o && zgetfn(o, s_closebang))
        object_method(o, s_closebang, gensym("bang"));
}

void jpatcher_closebang(t_jpatcher* p)
{
    if (!p)
        return;
    // No tick serial is checked here, so every call sends the closebangs again.
    for (t_jbox* b : boxes_of(p))
        jpatcher_closebangfun(b);
}

t_errorcode jpatcher_addpvar(t_jpatcher* p, t_object* pvar)
{
    if (!p || !p->p_pvars || !pvar)
        return QOR_ERR_GENERIC;
    // Success is tested with >= 0 because 0 is a valid result, the index of the first entry.
    return linklist_append(p->p_pvars, pvar) >= 0 ? QOR_ERR_NONE : QOR_ERR_GENERIC;
}

t_errorcode jpatcher_deletepvar(t_jpatcher* p, t_object* pvar)
{
    if (!p || !p->p_pvars || !pvar)
        return QOR_ERR_GENERIC;
    return linklist_chuckobject(p->p_pvars, pvar) >= 0 ? QOR_ERR_NONE : QOR_ERR_GENERIC;
}

static void pvars_send(t_jpatcher* p, t_symbol* selector, t_symbol* name)
{
    if (!p || !p->p_pvars || linklist_getsize(p->p_pvars) == 0)
        return;
    // The pointers are collected before any message goes out, so a variable that changes p_pvars
    // in response cannot shift the indexes being read.
    std::vector<t_object*> pvars;
    for (t_atom_long i = 0, n = linklist_getsize(p->p_pvars); i < n; ++i)
        pvars.push_back(static_cast<t_object*>(linklist_getindex(p->p_pvars, i)));
    for (t_object* v : pvars)
        if (zgetfn(v, selector))
            object_method(v, selector, name);
}

void jpatcher_connectpvars(t_jpatcher* p, t_symbol* name)
{
    pvars_send(p, gensym("connectsym"), name);
}

void jpatcher_disconnectpvars(t_jpatcher* p, t_symbol* name)
{
    pvars_send(p, gensym("disconnectsym"), name);
}

void jpatcher_clearpvars(t_jpatcher* p, t_symbol* name)
{
    pvars_send(p, gensym("clearconnectsym"), name);
}

// The loadbang walk of the patcher tree goes through the patchers' boxes.
void jpatcher_loadbang_init(void)
{
    loadbang_settreewalker(tree_walker);
}

QOR_END_C
