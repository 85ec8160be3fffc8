// The project's search path as the search-path window sees it: numbered
// slots from 1 (slot 1 is the project's own folder and cannot be edited),
// their names, folders and flags, slots added, changed and removed, and the
// list of every folder searched. Edits set the dirty flag; the fast cache is
// rebuilt when the window closes. Main thread only.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/object/class_methods.h"
#include "jpatcherlib/patcher/project.h"
#include "qor/qor.h"
#include "qor/qor_path.h"
#include "qor/qor_post.h"
#include "qor/qor_sysmem.h"
#include "core/object/prelude.h"

namespace {

template <typename F> method fn(F f)
{
    return qor::fn_cast<method>(f);
}

// Turns a slot number counted from 1 into a list index counted from 0: slot 3 is index 2. Zero,
// negative numbers, numbers past the end and a missing list all give null, which callers must
// check.
t_project_searchpath_entry* slot_at(t_project* x, t_ptr_int slot)
{
    if (!x->searchpath || slot < 1 || slot > linklist_getsize(x->searchpath))
        return nullptr;
    return static_cast<t_project_searchpath_entry*>(linklist_getindex(x->searchpath, static_cast<long>(slot - 1)));
}

bool empty_slot(const t_project_searchpath_entry* s)
{
    return !s->path || !s->folder || !std::strcmp(s->folder->s_name, "<none>");
}

// rfind with position 0 is a prefix test, so "discarded 2" and "duplicates-old" are skipped too,
// while the first three names must match exactly.
bool skipped(const std::string& name)
{
    return name == ".git" || name == ".svn" || name == "_DeletedItems" || name.rfind("discarded", 0) == 0 ||
           name.rfind("duplicates", 0) == 0;
}

// Every subfolder below dir, depth first, in name order.
void subfolders(const std::filesystem::path& dir, std::string& out, int depth)
{
    namespace fs = std::filesystem;
    // Limits the recursion; symbolic links are also left out below, so a link back to a parent
    // cannot cause a loop.
    if (depth > 64)
        return;
    // Errors go into ec instead of being thrown, so a folder that cannot be read adds no lines and
    // the rest of the listing goes on.
    std::error_code ec;
    std::vector<fs::path> found;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec) && !skipped(it->path().filename().string()))
            found.push_back(it->path());
    // A directory iterator gives no fixed order, so the entries are sorted to keep the list the
    // same from run to run.
    std::sort(found.begin(), found.end());
    for (const fs::path& p : found) {
        out += p.string();
        out += '\n';
        subfolders(p, out, depth + 1);
    }
}

t_ptr_int getprefsize(t_project* x)
{
    return x->searchpath ? linklist_getsize(x->searchpath) : 0;
}

t_ptr_int isreadonly(t_project*, t_ptr_int slot)
{
    return slot == 1 ? 1 : 0;
}

void getname(t_project* x, t_ptr_int slot, t_symbol** out)
{
    if (!out)
        return;
    // Slot 1 has this fixed name whatever its label says.
    if (slot == 1) {
        *out = gensym("project default");
        return;
    }
    t_project_searchpath_entry* s = slot_at(x, slot);
    if (s && s->label && s->label->s_name[0]) {
        *out = s->label;
        return;
    }
    // An unlabelled slot is named by its place after the project folder: slot 3 becomes
    // "project_searchpath_2". The name is not stored, so it changes when an earlier slot is
    // removed.
    char name[64];
    std::snprintf(name, sizeof name, "project_searchpath_%d", static_cast<int>(slot - 1));
    *out = gensym(name);
}

void setname(t_project* x, t_ptr_int slot, t_symbol* name)
{
    t_project_searchpath_entry* s = slot_at(x, slot);
    // self marks the project's own folder, which the setters and removeslot refuse to change.
    if (!s || s->self)
        return;
    s->label = name && std::strcmp(name->s_name, "<none>") ? name : gensym("");
    x->searchpath_dirty = 1;
}

void getpath(t_project* x, t_ptr_int slot, t_symbol** out)
{
    if (!out)
        return;
    // A missing slot or folder gives the empty symbol, so the caller does not receive a null
    // symbol.
    t_project_searchpath_entry* s = slot_at(x, slot);
    *out = s && s->folder ? s->folder : gensym("");
}

void setpath(t_project* x, t_ptr_int slot, t_symbol* folder)
{
    if (slot < 1 || !x->searchpath)
        return;
    t_project_searchpath_entry* old = slot_at(x, slot);
    if (old && old->self)
        return;
    const long index = static_cast<long>(slot - 1);
    // With no entry at this slot a new one is added: not recursive, enabled and without a label.
    if (!old) {
        if (project_searchpath_doadd(x, folder, 0, index, 1, nullptr) < 0)
            object_error(&x->p_ob, "cannot add search path %s", folder ? folder->s_name : "");
        x->searchpath_dirty = 1;
        return;
    }
    // the old slot goes only once the new one is in its place
    linklist_chuckindex(x->searchpath, index);
    // The old entry was taken off the list but not freed, so its recursive, enabled and label
    // values can be copied to the new one. If the new folder is refused, the same entry goes back
    // at the same index and the dirty flag is left alone.
    if (project_searchpath_doadd(x, folder, old->recursive, index, old->enabled, old->label) < 0) {
        linklist_insertindex(x->searchpath, old, index);
        object_error(&x->p_ob, "cannot use %s as a search path", folder ? folder->s_name : "");
        return;
    }
    // The old entry is no longer in the list, so it has to be freed by hand.
    sysmem_freeptr(old);
    x->searchpath_dirty = 1;
}

void getflags(t_project* x, t_ptr_int slot, t_atom_long* flags)
{
    t_project_searchpath_entry* s = slot_at(x, slot);
    // The flags value is 0 or 1, where 1 means that subfolders are searched too.
    if (flags)
        *flags = s && s->recursive ? 1 : 0;
}

void setflags(t_project* x, t_ptr_int slot, t_ptr_int flags)
{
    t_project_searchpath_entry* s = slot_at(x, slot);
    if (!s || s->self)
        return;
    // Only bit 0 is used; other bits are ignored.
    s->recursive = (flags & 1) ? 1 : 0;
    x->searchpath_dirty = 1;
}

void addslot(t_project* x, t_ptr_int slot, t_symbol* folder, t_ptr_int flags, t_symbol* label)
{
    if (slot < 2 || !x->searchpath)
        return;   // slot 1 is the project's own folder
    const long size = static_cast<long>(linklist_getsize(x->searchpath));
    // A slot beyond the next free one becomes -1 instead of an index past the end. With 3 entries,
    // slot 4 gives index 3 and slot 5 gives -1.
    const long index = slot - 1 > size ? -1 : static_cast<long>(slot - 1);
    if (label && !std::strcmp(label->s_name, "<none>"))
        label = nullptr;
    if (project_searchpath_doadd(x, folder, flags & 1, index, 1, label) < 0) {
        object_error(&x->p_ob, "cannot add search path %s", folder ? folder->s_name : "");
        return;
    }
    x->searchpath_dirty = 1;
}

void removeslot(t_project* x, t_ptr_int slot)
{
    t_project_searchpath_entry* s = slot_at(x, slot);
    if (!s || s->self)
        return;
    // Later entries move down by one, so slot numbers a caller still holds for them are out of
    // date.
    linklist_deleteindex(x->searchpath, static_cast<long>(slot - 1));
    x->searchpath_dirty = 1;
}

// Returns a new zero-terminated text handle with one folder per line, which the caller owns. Null
// means there are no slots or no memory.
t_handle listpaths(t_project* x)
{
    if (!x->searchpath || linklist_getsize(x->searchpath) == 0)
        return nullptr;
    std::string out;
    for (t_llelem* e = x->searchpath->l_head; e; e = e->next) {
        auto* s = static_cast<t_project_searchpath_entry*>(e->thing);
        char full[MAX_PATH_CHARS];
        // Slots that are empty or do not resolve to a system path are left out of the text.
        if (empty_slot(s) || path_toabsolutesystempath(s->path, "", full) != 0)
            continue;
        std::string f = full;
        // Trailing slashes are cut, so "/a/b//" becomes "/a/b", but a lone "/" stays.
        while (f.size() > 1 && f.back() == '/')
            f.pop_back();
        out += f;
        out += '\n';
        // Subfolders follow directly after their parent, which keeps the list in slot order.
        if (s->recursive)
            subfolders(f, out, 0);
    }
    // The extra byte holds the terminator, so a list with no usable slots still gives a valid
    // handle with empty text.
    t_handle h = sysmem_newhandle(static_cast<t_ptr_int>(out.size() + 1));
    if (!h)
        return nullptr;
    std::memcpy(*h, out.c_str(), out.size() + 1);
    return h;
}

}  // namespace

QOR_BEGIN_C

void project_addpathslotmessages(t_class* c)
{
    // A_CANT passes the arguments through unchecked, so each handler's parameters must match
    // exactly what callers of its message send.
    qor::add_messages(c, {
        {"pathslot_getprefsize", fn(getprefsize), {A_CANT}},
        {"pathslot_isreadonly", fn(isreadonly), {A_CANT}},
        {"pathslot_getname", fn(getname), {A_CANT}},
        {"pathslot_setname", fn(setname), {A_CANT}},
        {"pathslot_getpath", fn(getpath), {A_CANT}},
        {"pathslot_setpath", fn(setpath), {A_CANT}},
        {"pathslot_getflags", fn(getflags), {A_CANT}},
        {"pathslot_setflags", fn(setflags), {A_CANT}},
        {"pathslot_addslot", fn(addslot), {A_CANT}},
        {"pathslot_removeslot", fn(removeslot), {A_CANT}},
        {"pathslot_listpaths", fn(listpaths), {A_CANT}},
    });
}

QOR_END_C
