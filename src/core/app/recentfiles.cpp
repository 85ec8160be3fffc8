// Recent files and projects (see recentfiles.h): two lists that callers,
// menus and plug-ins can ask, which the runtime never fills.
#include "core/app/recentfiles.h"
#include "core/object/prelude.h"

#include "core/app/preferences.h"
#include "qor/qor_atom.h"
#include "qor/qor_fileformat.h"
#include "qor/qor_path.h"
#include "qor/qor_preferences.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"

namespace {

// One remembered document, held by pointer in either the files or the projects list. Lookups
// compare menuid or fullpath and hand out the list's own record, not a copy.
struct t_recententry {
    t_symbol* filename;
    short path;
    t_fourcc type;
    long seconds;
    long menuid;
    t_symbol* fullpath;
};

t_linklist* s_recent_patcher_list = nullptr;
t_linklist* s_recent_project_list = nullptr;
bool s_recent_inited = false;

void recent_init()
{
    if (s_recent_inited)
        return;
    // Set before the lists are made and the file is read, so a call that comes back into list_of
    // during the read returns at once instead of starting over. A failed linklist_new is not
    // retried either.
    s_recent_inited = true;
    s_recent_patcher_list = linklist_new();
    s_recent_project_list = linklist_new();
    // Makes the list free its entries as plain memory rather than as objects, since a
    // t_recententry has no object header.
    if (s_recent_patcher_list)
        linklist_flags(s_recent_patcher_list, OBJ_FLAG_MEMORY);
    if (s_recent_project_list)
        linklist_flags(s_recent_project_list, OBJ_FLAG_MEMORY);
    textpreferences_read("recentitems.txt", 0, 0);
}

t_linklist* list_of(long which)
{
    recent_init();
    return which ? s_recent_project_list : s_recent_patcher_list;
}

// Linear scan that returns the first match in list order, or null. The key travels in arg because
// a plain function pointer can't carry a lambda's captures.
t_recententry* find(long which, bool (*match)(t_recententry*, void*), void* arg)
{
    t_linklist* l = list_of(which);
    if (!l)
        return nullptr;
    const t_atom_long n = linklist_getsize(l);
    for (t_atom_long i = 0; i < n; ++i) {
        auto* e = static_cast<t_recententry*>(linklist_getindex(l, i));
        if (e && match(e, arg))
            return e;
    }
    return nullptr;
}

}  // namespace

QOR_BEGIN_C

long recent_add(const char*, short, t_fourcc, long)
{
    return 0;
}

long recent_recentfile(t_object*, t_symbol* type, t_symbol* path, long)
{
    // Both conversions write only to locals that are then dropped; the result is 0 whatever they
    // find.
    if (type)
    {
        t_fourcc t = 0;
        fileformat_symtofiletype(type, &t);
    }
    if (path) {
        short id = 0;
        char name[MAX_FILENAME_CHARS];
        path_frompathname(path->s_name, &id, name);
    }
    return 0;
}

void recent_save(void) {}

void recent_enumerate_list(long which)
{
    list_of(which);
}

void recent_getlist_which(long which, long* count, t_atom** list)
{
    // Outputs are cleared first and set again only once the array is filled, so an early return, a
    // failed allocation included, leaves no half-built result.
    if (list)
        *list = nullptr;
    if (!count)
        return;
    *count = 0;
    t_linklist* l = list_of(which);
    const t_atom_long n = l ? linklist_getsize(l) : 0;
    if (n <= 0 || !list)
        return;
    auto* atoms = reinterpret_cast<t_atom*>(sysmem_newptr(static_cast<t_ptr_int>(sizeof(t_atom) * n)));
    if (!atoms)
        return;
    for (t_atom_long i = 0; i < n; ++i) {
        auto* e = static_cast<t_recententry*>(linklist_getindex(l, i));
        // An entry without a path still gets the empty symbol, so atom i stays matched to list
        // index i.
        atom_setsym(&atoms[i], e && e->fullpath ? e->fullpath : QOR_CSYM(empty));
    }
    *list = atoms;
    *count = static_cast<long>(n);
}

void recent_getlist(long* count, t_atom** list)
{
    recent_getlist_which(0, count, list);
}

void recent_project_getlist(long* count, t_atom** list)
{
    recent_getlist_which(1, count, list);
}

void* recent_fromcmd(long id)
{
    return find(0, [](t_recententry* e, void* a) { return e->menuid == *static_cast<long*>(a); }, &id);
}

void* recent_project_fromcmd(long id)
{
    return find(1, [](t_recententry* e, void* a) { return e->menuid == *static_cast<long*>(a); }, &id);
}

void* recent_fromname(t_symbol* path)
{
    // Symbols are unique per string, so comparing pointers compares the text; a path spelled
    // differently doesn't match.
    return find(0, [](t_recententry* e, void* a) { return e->fullpath == static_cast<t_symbol*>(a); }, path);
}

void* recent_project_fromname(t_symbol* path)
{
    return find(1, [](t_recententry* e, void* a) { return e->fullpath == static_cast<t_symbol*>(a); }, path);
}

QOR_END_C
