// The window messages a patcher keeps until it has a view (see the header).
// Main thread. The group lives in the patcher's "pending view messages" slot,
// which the patcher frees with itself.
#include "jpatcherlib/patcher/jpatcher_vismessages.h"
#include "jpatcherlib/patcher/jpatcher_messages.h"

#include <vector>

#include "core/object/debug_check.h"
#include "core/object/prelude.h"
#include "jpatcherlib/patcher/jbox.h"
#include "jpatcherlib/patcher/jpatcher_edit.h"
#include "jpatcherlib/patcher/jpatcher_find.h"
#include "jpatcherlib/patcher/jpatcher_views.h"
#include "jpatcherlib/patcher/jundo.h"
#include "qor/qor.h"

namespace {

t_jundo_commandgroup* pending(t_jpatcher* p)
{
    return reinterpret_cast<t_jundo_commandgroup*>(p->p_pendingviewmessages);
}

}  // namespace

QOR_BEGIN_C

// "selectbox" box: the first view opens the box's text with all of it selected;
// without a view the box's moniker waits for one.
void jpatcher_selectbox_m(t_jpatcher* p, t_symbol*, long argc, t_atom* argv)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!p || argc < 1 || !argv)
        return;
    t_jbox* b = jpatcher_boxfromatom(p, argv);
    if (!b)
        return;
    if (t_object* v = jpatcher_getfirstview(p)) {
        t_atom a[2];
        atom_setobj(a, &b->b_ob);
        object_method_typed(v, gensym("begineditbox"), 1, a, nullptr);
        atom_setlong(a, 0);
        atom_setlong(a + 1, -1);
        object_method_typed(v, gensym("seteditboxhighlightedregion"), 2, a, nullptr);
        return;
    }
    t_atom a;
    atom_setobj(&a, jpatcher_monikerforobject(p, &b->b_ob));
    if (atom_getobj(&a))
        jpatcher_appendvismessage(p, gensym("selectbox"), 1, &a);
}


// "grabfocus" box (typed, so a patch can send it): each view gives the box's
// component the keyboard focus (the box notice "grabfocus"); answers -1 (the
// typed call's result) without atoms or without such a box.
t_errorcode jpatcher_grabfocus_m(t_jpatcher* p, t_symbol*, long argc, t_atom* argv)
{
    QOR_ASSERT_MAIN_THREAD();
    t_jbox* b = p && argc > 0 && argv ? jpatcher_boxfromatom(p, argv) : nullptr;
    if (!b)
        return QOR_ERR_GENERIC;
    jpatcher_boxnotify(p, &b->b_ob, gensym("grabfocus"));
    return QOR_ERR_NONE;
}

t_errorcode jpatcher_appendvismessage(t_jpatcher* p, t_symbol* s, long argc, t_atom* argv)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!p || !s || argc < 0 || (argc > 0 && !argv))
        return QOR_ERR_GENERIC;
    if (!p->p_pendingviewmessages)
        p->p_pendingviewmessages = reinterpret_cast<t_object*>(jundo_commandgroup_new("vismessages"));
    // the command takes the atoms (and any objects in them) whether or not it is made
    t_jundo_command* c = jundo_command_new("", s, argc, argv);
    if (!c || !pending(p))
        return QOR_ERR_OUT_OF_MEM;
    if (jundo_commandgroup_append(pending(p), &c->c_ob) != QOR_ERR_NONE) {
        object_free(c);
        return QOR_ERR_GENERIC;
    }
    return QOR_ERR_NONE;
}

long jpatcher_getnumvismessages(t_jpatcher* p)
{
    return p ? jundo_commandgroup_getsize(pending(p)) : 0;
}

void jpatcher_runvismessages(t_jpatcher* p)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!p || !p->p_pendingviewmessages || jpatcher_getnumviews(p) == 0)
        return;
    // taken off the patcher first: what the run keeps again starts a new group
    t_jundo_commandgroup* g = pending(p);
    p->p_pendingviewmessages = nullptr;
    jundo_commandgroup_execute(g, &p->p_ob);
    object_free(g);
}

void jpatcher_window_forward(t_jpatcher* p, long argc, t_atom* argv)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!p || argc < 1 || !argv || atom_gettype(argv) != A_SYM)
        return;
    if (t_object* v = jpatcher_getfirstview(p)) {
        t_atom rv;
        object_method_typed(v, gensym("window"), argc, argv, &rv);
        return;
    }
    if (atom_getsym(argv) == gensym("getsize"))
        return;   // answered by the object that asked, through its own outlet
    bool nogrow = false;
    for (long i = 0; i < argc; ++i) {
        if (atom_gettype(argv + i) == A_SYM && atom_getsym(argv + i) == gensym("nogrow"))
            nogrow = true;
        // kept messages own the objects in them: one handed in by a patch is not ours to keep
        if (atom_gettype(argv + i) == A_OBJ) {
            object_error(&p->p_ob, "window: an object argument cannot wait for the window");
            return;
        }
    }
    if (nogrow && p->p_oldformat) {
        p->p_statusbarvisible = 0;
        p->p_toolbarvisible = 0;
    }
    jpatcher_appendvismessage(p, gensym("window"), argc, argv);
}

QOR_END_C
