// Remote path synchronisation: the class "remoteqorpathsync". The instance
// made last tells its counterpart in a peer process (the object registered
// there under "remoteobjid") about every folder added to or removed from this
// process's search list as a whole; changes that arrive from the counterpart
// are applied with the busy flag set, so the list's hooks send nothing back.
//
// The remote client lives in a higher layer: it hands its calls over at
// start-up (path_setremotehooks); without them nothing is sent. Main thread.
#include <cstring>

#include "core/object/class_methods.h"
#include "core/object/prelude.h"
#include "core/files/path_internal.h"
#include "qor/qor_atom.h"
#include "qor/qor_atomarray.h"
#include "qor/qor_attr.h"
#include "qor/qor_class.h"
#include "qor/qor_object.h"
#include "qor/qor_path.h"
#include "qor/qor_registry.h"
#include "qor/qor_symbol.h"

using namespace qor;

namespace {

// ob comes first so that a pointer to the struct also serves as an object pointer. remoteobjid may
// be null; handle stays null until a notification needs it and is freed with the instance. busy is
// a count, so nested changes release it only when the outermost is done.
struct t_remoteqorpathsync {
    t_object ob;
    t_symbol* localobjid;
    t_symbol* remoteobjid;
    t_object* handle;
    long busy;
};

t_class* s_class = nullptr;
t_remoteqorpathsync* s_instance = nullptr;
t_path_remotehooks s_hooks = {};

void* remoteqorpathsync_new(t_symbol*, long ac, t_atom* av)
{
    auto* x = static_cast<t_remoteqorpathsync*>(object_alloc(s_class));
    if (!x)
        return nullptr;
    x->localobjid = symbol_unique();
    x->localobjid->s_thing = x;
    // registered too, so that a peer's "object_get" finds it by that name
    object_register(gensym("nobox"), x->localobjid, x);
    x->remoteobjid = ac > 0 && atom_gettype(av) == A_SYM ? atom_getsym(av) : nullptr;
    x->handle = nullptr;
    x->busy = 0;
    s_instance = x;
    return x;
}

void remoteqorpathsync_free(t_remoteqorpathsync* x)
{
    // The test keeps a newer instance active when an older one goes. Freeing the active one leaves
    // none, even if older instances still exist.
    if (s_instance == x)
        s_instance = nullptr;
    if (x->handle)
        object_free(x->handle);
    x->handle = nullptr;
    object_unregister(x);
    if (x->localobjid && x->localobjid->s_thing == x)
        x->localobjid->s_thing = nullptr;
}

void handlenotify(t_remoteqorpathsync* x, short path, t_symbol* selector, long value)
{
    if (x->busy)
        return;
    // The counterpart is looked up at the first notification, not in the constructor, and again at
    // later ones until a handle comes back; that handle is then reused.
    if (!x->handle && x->remoteobjid && s_hooks.getremoteurl && s_hooks.object_get) {
        if (t_symbol* url = s_hooks.getremoteurl())
            x->handle = s_hooks.object_get(url->s_name, x->remoteobjid);
    }
    if (!x->handle || !s_hooks.method_typed)
        return;
    char text[MAX_PATH_CHARS];
    if (path_topotentialname(path, "", text, 0) != 0 || !text[0])
        return;
    // The folder travels as text with a number behind it, the argument form that addpath and
    // removepath read.
    t_atom a[2];
    atom_setsym(a, gensym(text));
    atom_setlong(a + 1, value);
    s_hooks.method_typed(x->handle, selector, 2, a);
}

void remoteqorpathsync_notifypathadded(t_remoteqorpathsync* x, long path, long recursive)
{
    handlenotify(x, static_cast<short>(path), gensym("addpath"), recursive);
}

// Has to run while the path number still resolves, since handlenotify turns it into a name.
void remoteqorpathsync_notifypathwillberemoved(t_remoteqorpathsync* x, long path)
{
    handlenotify(x, static_cast<short>(path), gensym("removepath"), 0);
}

t_errorcode remoteqorpathsync_addpath(t_remoteqorpathsync* x, t_symbol*, long ac, t_atom* av, t_atom*)
{
    if (ac < 1 || atom_gettype(av) != A_SYM)
        return -1;
    const long recursive = ac > 1 ? static_cast<long>(atom_getlong(av + 1)) : 0;
    // The count must enclose the whole call, because hooks that run inside it are stopped by the
    // busy test in handlenotify.
    ++x->busy;
    path_addnamed(1, atom_getsym(av)->s_name, recursive);
    --x->busy;
    return 0;
}

t_errorcode remoteqorpathsync_removepath(t_remoteqorpathsync* x, t_symbol*, long ac, t_atom* av, t_atom*)
{
    if (ac < 1 || atom_gettype(av) != A_SYM)
        return -1;
    ++x->busy;
    path_removenamed(1, atom_getsym(av)->s_name);
    --x->busy;
    return 0;
}

// Builds a flat list in the form addpaths takes: two folders, the second recursive, give name, 0,
// name, 1. With no folder to report, rv is left as it was.
t_errorcode remoteqorpathsync_getallpaths(t_remoteqorpathsync*, t_symbol*, long, t_atom*, t_atom* rv)
{
    t_atomarray* pairs = nullptr;
    for (t_pathlink* l = g_path_pathlist_search; l; l = l->l_next) {
        // An entry whose root is another path is left out; the root's own entry, with its
        // recursive flag, stands for it.
        if (l->l_path != l->l_root)
            continue;
        char text[MAX_PATH_CHARS];
        if (path_topotentialname(l->l_path, "", text, 0) != 0)
            continue;
        if (!pairs)
            pairs = atomarray_new(0, nullptr);
        t_atom a[2];
        atom_setsym(a, gensym(text));
        atom_setlong(a + 1, l->l_recursive ? 1 : 0);
        atomarray_appendatoms(pairs, 2, a);
    }
    // The array passes to the caller through rv; without rv nobody else could free it.
    if (pairs && rv)
        atom_setobj(rv, pairs);
    else if (pairs)
        object_free(pairs);
    return 0;
}

t_errorcode remoteqorpathsync_addpaths(t_remoteqorpathsync* x, t_symbol* s, long ac, t_atom* av, t_atom* rv)
{
    // An incomplete pair is ignored: of 5 atoms, the pairs at 0 and 2 are added and the fifth is
    // dropped. A pair that addpath refuses does not stop the others.
    for (long i = 0; i + 1 < ac; i += 2)
        remoteqorpathsync_addpath(x, s, 2, av + i, rv);
    return 0;
}

}  // namespace

QOR_BEGIN_C

void remoteqorpathsync_initclass(void)
{
    // Later calls do nothing. This must run before an instance is made, as the constructor
    // allocates from s_class.
    if (s_class)
        return;
    t_class* c = class_new("remoteqorpathsync", as_method(remoteqorpathsync_new), as_method(remoteqorpathsync_free),
                           sizeof(t_remoteqorpathsync), nullptr, A_GIMME, 0);
    add_private_methods(c, {
        {"notifypathadded", as_method(remoteqorpathsync_notifypathadded)},
        {"notifypathwillberemoved", as_method(remoteqorpathsync_notifypathwillberemoved)},
    });
    add_messages(c, {
        {"addpath", as_method(remoteqorpathsync_addpath), {A_GIMMEBACK}},
        {"removepath", as_method(remoteqorpathsync_removepath), {A_GIMMEBACK}},
        {"getallpaths", as_method(remoteqorpathsync_getallpaths), {A_GIMMEBACK}},
        {"addpaths", as_method(remoteqorpathsync_addpaths), {A_GIMMEBACK}},
    });
    class_addattr(c, attr_offset_new("localobjid", gensym("symbol"), 0, nullptr, nullptr,
                                     static_cast<long>(offsetof(t_remoteqorpathsync, localobjid))));
    class_addattr(c, attr_offset_new("remoteobjid", gensym("symbol"), 0, nullptr, nullptr,
                                     static_cast<long>(offsetof(t_remoteqorpathsync, remoteobjid))));
    class_register(gensym("nobox"), c);
    s_class = c;
}

void path_setremotehooks(const t_path_remotehooks* hooks)
{
    // The table is copied, so the caller's struct need not outlive the call. Null clears all
    // hooks, but a handle already fetched is kept.
    s_hooks = hooks ? *hooks : t_path_remotehooks{};
}

void remoteqorpathsync_pathadded(short path, long recursive)
{
    if (s_instance)
        remoteqorpathsync_notifypathadded(s_instance, path, recursive);
}

void remoteqorpathsync_pathwillberemoved(short path)
{
    if (s_instance)
        remoteqorpathsync_notifypathwillberemoved(s_instance, path);
}

QOR_END_C
