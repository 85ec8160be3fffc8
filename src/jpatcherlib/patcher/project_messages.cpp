// The messages of the class "project": search-path slots (0-based indices,
// the self slot fixed at index 0), lookup, items added and removed, the
// project as a dictionary, and its notices. One table, added by project_init.
// Main thread only.
#include <cstring>

#include "core/object/class_methods.h"
#include "core/object/prelude.h"
#include "jpatcherlib/patcher/project.h"
#include "qor/qor.h"
#include "qor/qor_path.h"
#include "qor/qor_post.h"
#include "qor/qor_strings.h"

namespace {

// Gives functions of different signatures the one type that the message table holds. The cast
// checks nothing, so the argument types written beside a function in the table must fit its real
// parameters.
template <typename F> method message_fn(F f)
{
    return qor::fn_cast<method>(f);
}

// Turns an index from a message into a slot, or null when there is no search path or the index is
// out of range: with three slots, 0 to 2 are valid. Slot 0 is returned like the others, so callers
// that change slots must refuse it themselves.
t_project_searchpath_entry* slot_numbered(t_project* x, long index)
{
    if (!x->searchpath || index < 0 || index >= linklist_getsize(x->searchpath))
        return nullptr;
    return static_cast<t_project_searchpath_entry*>(linklist_getindex(x->searchpath, index));
}

// project_itemname_is_unique returns false and fills item when the name is taken. The answer is
// therefore 1 only for an existing item that is not local; an unknown or null name gives 0.
t_atom_long filewantsglobal(t_project* x, t_symbol* name)
{
    t_dataspec* item = nullptr;
    return name && !project_itemname_is_unique(x, name->s_name, &item) && !item->local ? 1 : 0;
}

void setfilewantsglobal(t_project* x, t_symbol* name, t_atom_long flag)
{
    t_dataspec* item = nullptr;
    // The flag is the reverse of the stored field: 1 for global sets local to 0. Names that no
    // item has are ignored.
    if (name && !project_itemname_is_unique(x, name->s_name, &item))
        item->local = flag ? 0 : 1;
}

t_atom_long getsearchpath(t_project* x, long* count, short** paths)
{
    return project_getsearchpath(x, count, paths);
}

void* serialize(t_project* x)
{
    return project_serialize(x);
}

t_atom_long deserialize(t_project* x, t_dictionary* d)
{
    return project_deserialize(x, d);
}

void update(t_project* x)
{
    project_update_projectview(x);
}

void releaseresources(t_project* x)
{
    // Each slot is nulled after its watcher is freed, so that project_filewatchers_start can make
    // new ones later and nothing is freed twice. The reference in the loop is needed for this.
    for (auto& w : x->watchers) {
        if (w)
            filewatcher_free(w);
        w = nullptr;
    }
}

// Gives the class an answer to a message that needs no action from a project.
void ignore_message(t_project*) {}

t_atom_long getdefaultpath(t_project* x)
{
    return project_get_defaultpath(x);
}

}  // namespace

QOR_BEGIN_C

t_atom_long project_searchpath_add(t_project* x, t_symbol*, long argc, t_atom* argv)
{
    // Only the path is required. Missing arguments mean not recursive, index -1, enabled and no
    // label: a path followed by 1 adds a recursive, enabled slot.
    if (argc < 1 || atom_gettype(argv) != A_SYM)
        return -1;
    const long recursive = argc > 1 ? static_cast<long>(atom_getlong(argv + 1)) : 0;
    const long index = argc > 2 ? static_cast<long>(atom_getlong(argv + 2)) : -1;
    const long enabled = argc > 3 ? static_cast<long>(atom_getlong(argv + 3)) : 1;
    t_symbol* label = argc > 4 ? atom_getsym(argv + 4) : nullptr;
    const long r = project_searchpath_doadd(x, atom_getsym(argv), recursive, index, enabled, label);
    // A new slot can make missing files available, so the items are looked up again, but only when
    // the slot was really added.
    if (r >= 0)
        project_update_dataspecs(x);
    return r;
}

t_atom_long project_searchpath_remove(t_project* x, t_atom_long index)
{
    // Index 0 is refused before the lookup, and the self mark is tested as well, so the project's
    // own slot can't be removed.
    t_project_searchpath_entry* s = index >= 1 ? slot_numbered(x, static_cast<long>(index)) : nullptr;
    if (!s || s->self)
        return -1;
    linklist_deleteindex(x->searchpath, index);
    project_update_dataspecs(x);
    return 0;
}

void project_searchpath_list(t_project* x)
{
    // The numbers printed are those that the remove, reorder, recursive and enable messages take.
    long i = 0;
    for (t_llelem* e = x->searchpath ? x->searchpath->l_head : nullptr; e; e = e->next, ++i) {
        auto* s = static_cast<t_project_searchpath_entry*>(e->thing);
        object_post(&x->p_ob, "%ld: %s (e: %d, r: %d)", i, s->folder->s_name, s->enabled, s->recursive);
    }
}

// Moves one slot and keeps the self slot first: it can't be moved, and a target of 0 or less sends
// the slot to the end instead of to the front.
t_atom_long project_searchpath_reorder(t_project* x, t_atom_long from, t_atom_long to)
{
    t_project_searchpath_entry* s = from >= 1 ? slot_numbered(x, static_cast<long>(from)) : nullptr;
    if (!s || s->self)
        return -1;
    // The entry is only unlinked, not deleted as in project_searchpath_remove, because the same
    // pointer goes back in below.
    linklist_chuckindex(x->searchpath, from);
    // The target is counted after the removal. With slots 0 1 2 3, moving 1 to 2 leaves 0 2 3 and
    // then gives 0 2 1 3; moving 1 to 3 meets a size of 3 and appends.
    if (to <= 0 || to >= linklist_getsize(x->searchpath))
        linklist_append(x->searchpath, s);
    else
        linklist_insertindex(x->searchpath, s, to);
    // No rebuild takes place here; project_notify does it when the search-path window closes.
    x->searchpath_dirty = 1;
    return 0;
}

t_atom_long project_searchpath_recursive(t_project* x, t_atom_long index, t_atom_long flag)
{
    t_project_searchpath_entry* s = slot_numbered(x, static_cast<long>(index));
    // Index 0 passes slot_numbered, so the self mark is what keeps the project's own slot
    // unchanged.
    if (!s || s->self)
        return -1;
    s->recursive = flag ? 1 : 0;
    return 0;
}

t_atom_long project_searchpath_enable(t_project* x, t_atom_long index, t_atom_long flag)
{
    t_project_searchpath_entry* s = slot_numbered(x, static_cast<long>(index));
    if (!s || s->self)
        return -1;
    s->enabled = flag ? 1 : 0;
    return 0;
}

t_atom_long project_searchpath_locatefile(t_project* x, t_symbol* name, t_atom_long global)
{
    if (!name)
        return -1;
    char buf[MAX_PATH_CHARS];
    // The lookup takes a writable buffer, so it works on a copy and the symbol's own text stays
    // untouched.
    strncpy_zero(buf, name->s_name, MAX_PATH_CHARS);
    long local = global ? 0 : 1;
    short path = 0;
    // Only the question whether the file exists is answered, 0 for found and -1 for not found; the
    // folder found is dropped.
    return project_locatefile_flags(x, buf, &path, nullptr, nullptr, 0, &local, 0) == 0 ? 0 : -1;
}

t_atom_long project_add(t_project* x, t_symbol* name, t_atom_long folder)
{
    // Returns 0 for success and -1 for failure, whereas project_add_toplevelpatcher answers 1 and
    // 0.
    return name && project_add_file(x, name->s_name, static_cast<short>(folder), -1, nullptr) ? 0 : -1;
}

t_atom_long project_addfolder(t_project* x, t_atom_long folder)
{
    // Adds the files of a folder and, by recursion, of its subfolders. The result is -1 only when
    // the given folder can't be opened; files that are refused and subfolders that can't be read
    // are passed over.
    t_folderiter* it = path_openfolder(static_cast<short>(folder));
    if (!it)
        return -1;
    t_fourcc type = 0;
    char name[MAX_FILENAME_CHARS];
    while (path_foldernextfile(it, &type, name, 0)) {
        short sub = 0;
        if (type == QOR_FOURCC('f', 'o', 'l', 'd')) {
            if (path_getpath(static_cast<short>(folder), name, &sub) == 0)
                project_addfolder(x, sub);
        } else {
            project_add_file(x, name, static_cast<short>(folder), -1, nullptr);
        }
    }
    // The iterator belongs to this call and is closed once the loop has ended; each level of the
    // recursion has its own.
    path_closefolder(it);
    return 0;
}

t_atom_long project_add_toplevelpatcher(t_project* x, t_symbol* name, t_atom_long folder)
{
    t_dataspec* item = nullptr;
    if (!name || !project_add_file(x, name->s_name, static_cast<short>(folder), -1, &item))
        return 0;
    // Marked before it is opened. The result of 1 stands for the item having been added, even if
    // opening it fails.
    item->toplevel = 1;
    project_open_dataspec(x, item);
    return 1;
}

void project_deleteitem(t_project* x, void* category, t_atom_long index)
{
    // The index counts within the given category. Implicit items are refused: they follow from
    // their parents' dependencies and go when no parent is left.
    t_dataspec* item = project_getitem(x, project_category_fromref(category), static_cast<long>(index));
    if (!item || !item->isexplicit)
        return;
    project_delete_dataspec(x, item, 0);
    project_update_projectview(x);
    project_changed(x);
}

void project_addmessages(t_class* c)
{
    // The types in braces describe the arguments to the caller, so changing a function's
    // parameters means changing its row as well. In "snapshot" the last 1 makes
    // project_consolidate return through project_snapshot before it touches a file.
    qor::add_messages(c, {
        {"locatefile", message_fn(project_searchpath_locatefile), {A_SYM, A_DEFLONG}},
        {"addsearchpath", message_fn(project_searchpath_add), {A_GIMME}},
        {"removesearchpath", message_fn(project_searchpath_remove), {A_LONG}},
        {"listsearchpath", message_fn(project_searchpath_list), {0}},
        {"reordersearchpath", message_fn(project_searchpath_reorder), {A_LONG, A_LONG}},
        {"recursivesearchpath", message_fn(project_searchpath_recursive), {A_LONG, A_LONG}},
        {"enablesearchpath", message_fn(project_searchpath_enable), {A_LONG, A_LONG}},
        {"filewantsglobal", message_fn(filewantsglobal), {A_CANT}},
        {"setfilewantsglobal", message_fn(setfilewantsglobal), {A_CANT}},
        {"getsearchpath", message_fn(getsearchpath), {A_CANT}},
        {"getdefaultpath", message_fn(getdefaultpath), {A_CANT}},
        {"add", message_fn(project_add), {A_CANT}},
        {"addfolder", message_fn(project_addfolder), {A_CANT}},
        {"addtoplevelpatcher", message_fn(project_add_toplevelpatcher), {A_CANT}},
        {"deleteitem", message_fn(project_deleteitem), {A_CANT}},
        {"serialize", message_fn(serialize), {A_CANT}},
        {"deserialize", message_fn(deserialize), {A_CANT}},
        {"update", message_fn(update), {A_CANT}},
        {"releaseresources", message_fn(releaseresources), {A_CANT}},
        {"notify", message_fn(project_notify), {A_CANT}},
        {"filechanged", message_fn(project_filechanged), {A_CANT}},
        {"snapshot", message_fn(+[](t_project* x) { project_consolidate(x, 1, 1); }), {A_CANT}},
        {"parentpatcher_changed", message_fn(ignore_message), {A_CANT}},
    });
    project_addviewmessages(c);
    project_addwindowmessages(c);
    project_addpathslotmessages(c);
}

QOR_END_C
