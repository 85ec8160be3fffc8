// The project as the model of a project view: categories and their items
// answered by reference and index, the flags each row is drawn with, the
// selection kept across a rebuild, and files dropped on the view added as
// items. Main thread only.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/files/path_internal.h"
#include "core/object/class_methods.h"
#include "jpatcherlib/patcher/project.h"
#include "qor/qor.h"
#include "qor/qor_jdrag.h"
#include "qor/qor_path.h"
#include "qor/qor_strings.h"
#include "qor/qor_sysmem.h"
#include "core/object/prelude.h"

namespace {

// Brings functions of differing signatures to the one type the message table holds. The A_CANT
// entries describe no arguments, so a signature here has to agree with what the sender of the
// message passes.
template <typename F> method view_fn(F f)
{
    return qor::fn_cast<method>(f);
}

long category_index(void* ref)
{
    // The reference is compared as a pointer and not read, so a null or a foreign pointer can be
    // asked about and gives -1. headerselected and project_category_fromref rely on this.
    for (long c = 0; c < project_getnumcategories(); ++c)
        if (project_getcategoryreference(c) == ref)
            return c;
    return -1;
}

t_dataspec* item_at(t_project* x, void* ref, t_ptr_int index)
{
    const long c = category_index(ref);
    // An unknown category gives null before index is looked at, so callers test one result for
    // both cases.
    return c < 0 ? nullptr : project_getitem(x, c, static_cast<long>(index));
}

t_ptr_int getnumcategories(t_project*)
{
    return project_getnumcategories();
}

void* getcategoryreference(t_project*, t_ptr_int index)
{
    return project_getcategoryreference(static_cast<long>(index));
}

t_ptr_int getnumitemsforcategory(t_project* x, void* ref)
{
    const long c = category_index(ref);
    // A reference that is no category has no rows, and the view gets 0 instead of an error.
    return c < 0 ? 0 : project_getnumitems(x, c);
}

// Header texts are the category names with a capital first letter ("Patchers").
void* getcategoryheadername(t_project*, void* ref, const char** out)
{
    // Cleared first, so a reference that is no category leaves the view with null and not with an
    // old pointer.
    if (out)
        *out = nullptr;
    auto* cat = static_cast<t_project_category*>(ref);
    if (!cat || category_index(ref) < 0 || !out)
        return nullptr;
    // The capitalised text lives in a local buffer. Making it a symbol gives the view a string
    // that outlasts this call.
    char text[256];
    string_firstupper(cat->name->s_name, text);
    *out = gensym(text)->s_name;
    return nullptr;
}

void* getcategoryheadericon(t_project*, void*, const char** out)
{
    if (out)
        *out = "";
    return nullptr;
}

void* getitemincategory(t_project* x, void* ref, t_ptr_int index, const char** name, const char** kind, long* flags)
{
    t_dataspec* item = item_at(x, ref, index);
    // The name and kind handed out belong to the item and are not copies made for the view. Each
    // output may be null, and a row that does not exist yields null texts and no flags.
    if (name)
        *name = item ? item->name : nullptr;
    if (kind)
        *kind = item ? item->kind : nullptr;
    // The flags are added up as bits: an explicit, local and missing item gives 2 + 4 + 8 = 14.
    // The values are shared with the view that draws the row and cannot be renumbered here alone.
    if (flags) {
        *flags = 0;
        if (item) {
            *flags |= item->toplevel ? 1 : 0;
            *flags |= item->isexplicit ? 2 : 0;
            *flags |= item->local ? 4 : 0;
            *flags |= item->missing ? 8 : 0;
            *flags |= item->localchanged ? 16 : 0;
            *flags |= item->mark ? 32 : 0;
        }
    }
    return nullptr;
}

// One text shared by every call, overwritten by the next.
char s_pathtext[2048];

void* getitempathname(t_project* x, void* ref, t_ptr_int index, const char** out)
{
    // The text is emptied and handed out before the tests, so an early return gives the view an
    // empty text instead of the previous row's path.
    s_pathtext[0] = 0;
    if (out)
        *out = s_pathtext;
    if (category_index(ref) < 0)
        return nullptr;
    t_dataspec* item = item_at(x, ref, index);
    char name[MAX_PATH_CHARS];
    short path = 0;
    long loc = item ? item->local : 0;
    char full[MAX_PATH_CHARS];
    // A missing or embedded item has no file on disk to name, so its bare name is shown without a
    // search. Others are located, turned into a system path and conformed to slashes; if a step
    // fails, the text says so.
    if (item && (item->missing || item->folder == PROJECT_EMBEDDED_PATH))
        strncpy_zero(s_pathtext, item->name, sizeof s_pathtext);
    else if (item && project_locate_dataspec(x, item, name, &path, &loc) == 0 && path &&
             path != PROJECT_EMBEDDED_PATH && path_toabsolutesystempath(path, name, full) == 0)
        path_nameconform(full, s_pathtext, pathstyle_slash, pathtype_boot);
    else
        std::snprintf(s_pathtext, sizeof s_pathtext, "unable to locate %s", item ? item->name : "");
    return nullptr;
}

void* getfoldername(t_project* x, char* out)
{
    if (out)
        project_getprojectfoldername(x, out);
    return nullptr;
}

// The file of a path atom as folder and name; false when it names nothing.
bool split_path(t_atom* a, short* folder, char* name)
{
    // name is emptied first, so it can be read after a failure too. The path of a folder succeeds
    // with an empty name and the folder in folder, which the callers use to tell it from a file.
    t_symbol* s = atom_getsym(a);
    name[0] = 0;
    return s && s->s_name[0] && path_frompathname(s->s_name, folder, name) == 0;
}

t_ptr_int candropfiles(t_project*, void* ref, t_ptr_int def, t_ptr_int count, t_atom* argv)
{
    const long c = category_index(ref);
    // Over no category the caller's own default decides.
    if (c < 0)
        return def ? 1 : 0;
    if (count <= 0 || !argv)
        return 0;
    t_project_category* cat = project_getcategoryreference(c);
    for (t_ptr_int i = 0; i < count; ++i) {
        short folder = 0;
        char name[MAX_FILENAME_CHARS];
        // One unsuitable entry refuses the whole drop. A path that comes back without a file name
        // is refused here as well, although dropfiles knows how to add a folder.
        if (!split_path(argv + i, &folder, name) || !name[0])
            return 0;
        t_symbol* kind = nullptr;
        // A file whose kind cannot be told is offered to the category as a plain "file".
        if (filekind_getname(name, folder, &kind) != 0 || !kind)
            kind = gensym("file");
        if (!project_category_accepts_file(cat, kind->s_name))
            return 0;
    }
    return 1;
}

// Each dropped path becomes an item (a folder: everything in it); 1 when any was added.
t_ptr_int dropfiles(t_project* x, void* ref, t_ptr_int index, t_ptr_int count, t_atom* argv)
{
    const bool incategory = category_index(ref) >= 0;
    long added = 0;
    for (t_ptr_int i = 0; argv && i < count; ++i) {
        short folder = 0;
        char name[MAX_FILENAME_CHARS];
        if (!split_path(argv + i, &folder, name))
            continue;
        // The path was a folder as a whole. addfolder answers with a nonzero value on failure, so
        // a zero answer counts as one added.
        if (!name[0]) {
            added += object_method(x, gensym("addfolder"), reinterpret_cast<void*>(static_cast<t_ptr_int>(folder)))
                         ? 0
                         : 1;
            continue;
        }
        short sub = 0;
        // The split may also leave a folder's last component in name. If it resolves as a
        // subfolder it is added as one, and not as a file.
        if (path_getpath(folder, name, &sub) == 0 && sub) {
            added += object_method(x, gensym("addfolder"), reinterpret_cast<void*>(static_cast<t_ptr_int>(sub))) ? 0 : 1;
            continue;
        }
        // The row counts only for a drop inside a category; elsewhere -1 is passed in its place.
        added += project_add_file(x, name, folder, incategory ? static_cast<long>(index) : -1, nullptr);
    }
    // The view is rebuilt and the project marked changed once after the loop, and not at all if
    // nothing was added.
    if (added) {
        project_update_projectview(x);
        project_changed(x);
    }
    return added ? 1 : 0;
}

void* selected(t_project* x, void* ref, t_ptr_int index)
{
    // the selected item's parents are marked, the marks of others cleared
    t_dataspec* sel = ref ? item_at(x, ref, index) : nullptr;
    // sel is passed as the callback's data. With nothing selected it is null, the test fails for
    // every item and all marks are cleared.
    project_iterate_specs(
        x,
        [](t_dataspec* item, void* data) -> long {
            auto* s = static_cast<t_dataspec*>(data);
            item->mark = s && s->parents && linklist_objptr2index(s->parents, item) >= 0 ? 1 : 0;
            return 0;
        },
        sel);
    project_showdetails(x, sel, "");
    return nullptr;
}

void* cacheselection(t_project* x, void* ref, t_ptr_int index)
{
    // The item is remembered and not its row number, since a rebuild may put it in another row.
    x->cached_selection = item_at(x, ref, index);
    return nullptr;
}

void* restoreselection(t_project* x)
{
    // The pointer is used once and cleared. It is looked up in the lists by address and not read,
    // so an item deleted during the rebuild is simply not found and no row is selected.
    t_dataspec* item = x->cached_selection;
    x->cached_selection = nullptr;
    if (!item || !x->view)
        return nullptr;
    for (long c = 0; c < PROJECT_NUMCATEGORIES; ++c) {
        const long i = static_cast<long>(linklist_objptr2index(x->items[c], item));
        if (i >= 0)
            object_method(x->view, gensym("restoreselection"), project_getcategoryreference(c),
                          reinterpret_cast<void*>(static_cast<t_ptr_int>(i)));
    }
    return nullptr;
}


// The view hands the header's category reference; other callers a text.
void* headerselected(t_project* x, void* arg)
{
    // Decides by address whether arg is a category reference. Whatever is not one is read as text,
    // so callers must pass one of the two or null.
    const long c = category_index(arg);
    if (c >= 0) {
        char text[256];
        string_firstupper(project_getcategoryreference(c)->name->s_name, text);
        project_showdetails(x, nullptr, text);
    } else {
        project_showdetails(x, nullptr, arg ? static_cast<const char*>(arg) : "");
    }
    return nullptr;
}

t_ptr_int getdragdescription(t_project* x, void* ref, t_ptr_int index, t_symbol** name, t_symbol** role)
{
    t_dataspec* item = item_at(x, ref, index);
    if (!item)
        return 0;
    // Name and role go out as symbols, which outlast the item if it is removed while the drag is
    // under way.
    if (name)
        *name = gensym(item->name);
    if (role)
        *role = gensym(item->kind);
    return 1;
}

bool category_accepts_drag(t_project_category* cat, t_object* drag)
{
    // Without a list of accepted roles any role is let in; with one, a single match is enough. The
    // refused list is asked afterwards and wins, so a role matched by both lists is turned down.
    bool accepted = !cat->accepted;
    for (t_llelem* e = cat->accepted ? cat->accepted->l_head : nullptr; e && !accepted; e = e->next)
        accepted = jdrag_matchdragrole(drag, static_cast<t_symbol*>(e->thing), 0) != 0;
    for (t_llelem* e = cat->refused ? cat->refused->l_head : nullptr; e && accepted; e = e->next)
        accepted = jdrag_matchdragrole(drag, static_cast<t_symbol*>(e->thing), 0) == 0;
    return accepted;
}

long first_accepting(t_object* drag)
{
    // When several categories would take the drag, the lowest index gets it.
    for (long c = 0; c < project_getnumcategories(); ++c)
        if (category_accepts_drag(project_getcategoryreference(c), drag))
            return c;
    return -1;
}

t_ptr_int acceptsdrag(t_project*, void* ref, void*, t_object* drag)
{
    if (!drag)
        return 0;
    const long c = category_index(ref);
    // Over a category only that category is asked. Elsewhere the drag is welcome if some category
    // takes it, which is the one dragdrop then picks.
    if (c < 0)
        return first_accepting(drag) >= 0 ? 1 : 0;
    return category_accepts_drag(project_getcategoryreference(c), drag) ? 1 : 0;
}

t_ptr_int dragdrop(t_project* x, void* ref, t_ptr_int index, t_object* drag)
{
    if (!drag)
        return 0;
    long c = category_index(ref);
    if (c < 0) {
        c = first_accepting(drag);
        // The row belonged to no category, so it is dropped and the item goes to the end of the
        // list.
        index = -1;
    }
    if (c < 0)
        return 0;
    // The first string of the drag serves as the item's name. An empty one returns 1 without
    // changing anything.
    const char* text = jdrag_getitemstring(drag, 0, 0, nullptr);
    if (!text || !text[0])
        return 1;
    const std::string name = text;
    t_linklist* list = x->items[c];
    char lower[MAX_PATH_CHARS], other[MAX_PATH_CHARS];
    // Names are compared in lower case within this category's list, so "Kick.wav" and "kick.wav"
    // are the same item.
    string_tolower(name.c_str(), lower);
    t_dataspec* moved = nullptr;
    for (t_llelem* e = list->l_head; e; e = e->next) {
        auto* it = static_cast<t_dataspec*>(e->thing);
        if (!std::strcmp(string_tolower(it->name, other), lower)) {
            moved = it;
            break;
        }
    }
    // a drag from this project's own view reorders; a drag from elsewhere adds
    t_object* source = jdrag_getobject(drag, 0);
    const bool own = moved && source && x->view && source == x->view;
    if (moved && !own) {
        project_update_projectview(x);
        return 1;   // the item is there already
    }
    t_dataspec* item = moved;
    if (own) {
        const long from = static_cast<long>(linklist_objptr2index(list, moved));
        // Taken out without being freed, as the same item is put back below.
        linklist_chuckobject(list, moved);
        // With rows A, B, C, D and A dropped on row 2, the list becomes B, C, D and index becomes
        // 1; inserting at 1 + 1 gives B, C, A, D, so A still lands behind C.
        if (index >= 0 && from >= 0 && from <= index)
            --index;   // the rows below the taken one moved up
    } else {
        t_symbol* role = source ? object_attr_getsym(source, gensym("dragrole")) : nullptr;
        // Tested before the new item joins the list: only an item entering an empty category 0 is
        // created with this argument set.
        const bool patchers = c == 0 && linklist_getsize(list) == 0;
        item = project_create_dataspec(x, name.c_str(), role && role->s_name[0] ? role->s_name : nullptr, 1, 0,
                                       patchers ? 1 : 0, 0);
        if (!item)
            return 1;
    }
    // The item goes behind the row it was dropped on. Without a row, or on the last one, that is
    // the end of the list.
    if (index < 0 || index + 1 >= linklist_getsize(list))
        linklist_append(list, item);
    else
        linklist_insertindex(list, item, static_cast<long>(index + 1));
    project_update_projectview(x);
    project_changed(x);
    return 1;
}

// ---- contextual menus ----

const char* const k_headermenu[] = {"Add Existing File...", "Add New File..."};

bool locate(t_project* x, t_dataspec* item, long local, char* name, short* path)
{
    // the lookup follows the item's local flag: asked with the wanted one, then put back
    const t_uint32 saved = item->local;
    item->local = local ? 1 : 0;
    // The lookup writes its finding into this copy, which is then dropped; callers learn only
    // whether a file was found.
    long loc = local;
    *path = 0;
    const bool found = project_locate_dataspec(x, item, name, path, &loc) == 0 && *path;
    item->local = saved;
    return found;
}

bool found_globally(const char* itemname)
{
    char name[MAX_PATH_CHARS];
    // The lookup may rewrite its buffer, so it works on a copy and the item's name stays intact.
    strncpy_zero(name, itemname, sizeof name);
    short path = 0;
    t_fourcc type = 0;
    return project_locatefile_extended(name, &path, &type, nullptr, 0, 0) == 0;
}

bool found_in_project(t_project* x, const char* itemname)
{
    char name[MAX_PATH_CHARS];
    strncpy_zero(name, itemname, sizeof name);
    short path = 0;
    // The 0 leaves out the device's collective step, so the answer comes from the fast cache or
    // from the device's second lookup.
    return project_doresolvefile(x, name, &path, 0) == 0;
}

bool under_project_folder(t_project* x, const char* itemname)
{
    // Narrower than found_in_project: this reads the disk below the project's own folder, while
    // the other also covers the further folders of the search path. The menu needs both to tell a
    // project-local file from one on the search path.
    if (!project_has_path(x))
        return false;
    char name[MAX_PATH_CHARS];
    strncpy_zero(name, itemname, sizeof name);
    short path = 0;
    return path_resolvefile_recursive(name, x->folder, &path) == 0;
}

void* getcontextualmenu(t_project* x, void* ref, t_ptr_int index, long* count, t_symbol*** entries)
{
    if (!count || !entries)
        return nullptr;
    *count = 0;
    *entries = nullptr;
    t_dataspec* item = item_at(x, ref, index);
    std::vector<const char*> menu;
    // An embedded item of a device has no file of its own to reveal or replace, so its menu stops
    // after entry 0, and contextualmenuresult ignores higher choices.
    if (x->device && item && item->folder == PROJECT_EMBEDDED_PATH) {
        menu = {"Open"};
    } else if (item && project_has_path(x) && !item->missing && item->folder != PROJECT_EMBEDDED_PATH) {
        // The position of an entry is the choice number contextualmenuresult switches on, the
        // separator at 2 included. An entry that does not apply therefore stays in place with a
        // leading parenthesis instead of being left out.
        menu.push_back("Open");
        menu.push_back("Reveal in Finder");
        menu.push_back("-");
        menu.push_back(item->isexplicit ? "Remove From Project" : "Include in Project");
        if (item->isexplicit && project_spec_ispatcher(item))
            menu.push_back(item->toplevel ? "Don't Open on Project Load" : "Open on Project Load");
        else
            menu.push_back("(Open on Project Load");
        const bool inproject = found_in_project(x, item->name);
        const bool under = under_project_folder(x, item->name);
        // Entry 5 switches between versions and entry 6 copies a file in. For a global item with
        // no copy in the project, 5 offers to create one and 6 is disabled; with a copy in the
        // project's folder, 5 uses it and 6 overwrites it; with one on the search path only, 6
        // creates a local copy.
        if (item->local) {
            menu.push_back(found_globally(item->name) ? "Use Global Version" : "(Use Global Version");
            menu.push_back(under ? "(Overwrite Project-Local Version" : "Create Project-Local Version");
        } else {
            menu.push_back(!inproject ? "Create Project-Local Version"
                           : under    ? "Use Project-Local Version"
                                      : "Use Project-Searchpath Version");
            menu.push_back(!inproject ? "(Overwrite Project-Local Version"
                           : under    ? "Overwrite Project-Local Version"
                                      : "Create Project-Local Version");
        }
        menu.push_back(project_spec_ispatcher(item) ? "Update Dependencies" : "(Update Dependencies");
    } else {
        // Used for a missing item, for no item and for a project without a folder. Removal keeps
        // position 3, the same number as in the full menu.
        menu = {"(Open", "(Reveal in Finder", "-", "Remove From Project"};
    }
    // The array passes to the caller. The outputs are set after it is filled, so a failed
    // allocation leaves a count of 0 and null entries.
    auto** out = reinterpret_cast<t_symbol**>(sysmem_newptr(static_cast<t_ptr_int>(menu.size() * sizeof(t_symbol*))));
    if (!out)
        return nullptr;
    for (size_t i = 0; i < menu.size(); ++i)
        out[i] = gensym(menu[i]);
    *count = static_cast<long>(menu.size());
    *entries = out;
    return nullptr;
}

void reveal(t_project* x, t_dataspec* item)
{
    char name[MAX_PATH_CHARS];
    short path = 0;
    // An embedded item has no place in the file system to show, so nothing happens for it.
    if (!locate(x, item, item->local, name, &path) || path == PROJECT_EMBEDDED_PATH)
        return;
    // The workspace object serves this single call and is freed right after it.
    if (auto* ws = static_cast<t_object*>(object_new(gensym("nobox"), gensym("workspace")))) {
        object_method(ws, gensym("revealinfinder"), reinterpret_cast<void*>(static_cast<t_ptr_int>(path)), name);
        object_free(ws);
    }
}

// A file copied into the item's category folder; the item then points there.
bool localize(t_project* x, t_dataspec* item, const char* name, short from)
{
    t_project_category* cat = project_category_for_filekind(item->kind);
    short to = 0;
    // Nothing in the item has changed yet when this fails, so the caller can simply stop.
    if (!cat || project_copylocalfile(x, cat, name, from, &to) != 0)
        return false;
    // Forgetting the old folder makes the next lookup search the project, where the copy now is,
    // instead of returning the file it came from.
    item->folder = 0;
    return true;
}

void after_locality(t_project* x, t_dataspec* item, short folder)
{
    // The reference lives on this stack frame and borrows the item's name, so a receiver of the
    // notification must not keep it.
    t_project_itemref ref = {item->name, 0, folder};
    object_notify(x, gensym("modified"), &ref);
    project_update_projectview(x);
    project_changed(x);
}

void* contextualmenuresult(t_project* x, void* ref, t_ptr_int index, t_ptr_int choice)
{
    t_dataspec* item = item_at(x, ref, index);
    if (!item)
        return nullptr;
    if (x->device && item->folder == PROJECT_EMBEDDED_PATH && choice != 0)
        return nullptr;
    // a missing item's menu holds only "Remove From Project" as entry 3
    switch (choice) {
    case 0:
        if (!item->missing)
            project_open_dataspec(x, item);
        break;
    case 1:
        if (!item->missing)
            reveal(x, item);
        break;
    case 3:
        // The view lets go of its selection while the item still exists; project_delete_dataspec
        // may be about to remove it.
        if (x->view)
            object_method(x->view, gensym("deselect"));
        if (item->isexplicit) {
            project_delete_dataspec(x, item, 0);
        } else if (!item->missing && project_has_path(x)) {
            // An item that was not explicit becomes a full member, and its dependencies are then
            // gathered.
            item->isexplicit = 1;
            project_update_dependencies_forspec(x, item);
        }
        project_update_projectview(x);
        project_changed(x);
        break;
    case 4:
        // Repeats the menu's conditions, so a choice that was shown as disabled has no effect.
        if (item->isexplicit && project_spec_ispatcher(item) && !item->missing) {
            item->toplevel = item->toplevel ? 0 : 1;
            project_update_projectview(x);
            project_changed(x);
        }
        break;
    case 5: {
        if (item->missing)
            break;
        char name[MAX_PATH_CHARS];
        short path = 0;
        // Looks for the version being switched to, hence the opposite of the item's present flag.
        const bool found = locate(x, item, item->local ? 0 : 1, name, &path);
        // The local lookup falls back on the global search, so found does not prove that the
        // project has a copy; found_in_project settles that.
        if (found && !item->local && !found_in_project(x, item->name)) {
            // a global file made project-local: copied in first; a failed copy changes nothing
            if (!localize(x, item, name, path))
                break;
        }
        if (!found && item->local)
            break;   // no global version to use
        // The switch is the user's own choice, so the mark for a version that changed by itself is
        // cleared along with it.
        item->local = item->local ? 0 : 1;
        item->localchanged = 0;
        after_locality(x, item, path);
        break;
    }
    case 6: {
        if (item->missing)
            break;
        char name[MAX_PATH_CHARS];
        short path = 0;
        // The version in use now is the source of the copy, global or local. The item turns local
        // only after the copy has succeeded.
        if (!locate(x, item, item->local, name, &path) || path == PROJECT_EMBEDDED_PATH)
            break;
        if (!localize(x, item, name, path))
            break;
        item->local = 1;
        item->localchanged = 0;
        after_locality(x, item, path);
        break;
    }
    case 7:
        if (project_spec_ispatcher(item) && !item->missing)
            project_renew_dependencycache(x, item);
        break;
    default:
        break;
    }
    return nullptr;
}

void* getheadercontextualmenu(t_project*, void*, long* count, t_symbol*** entries)
{
    if (!count || !entries)
        return nullptr;
    // Entry 0 adds an existing file and entry 1 a new one, the numbers headercontextualmenuresult
    // tests. If the allocation fails, the count is 0 and the entries are null.
    auto** out = reinterpret_cast<t_symbol**>(sysmem_newptr(2 * sizeof(t_symbol*)));
    *count = out ? 2 : 0;
    *entries = out;
    if (out) {
        out[0] = gensym(k_headermenu[0]);
        out[1] = gensym(k_headermenu[1]);
    }
    return nullptr;
}

void* headercontextualmenuresult(t_project* x, void* ref, t_ptr_int choice)
{
    const long c = category_index(ref);
    // A new file is made for the category whose header was used, or with a null category if the
    // reference is unknown. Adding an existing file takes no category.
    if (choice == 1)
        project_do_add_newfile(x, c >= 0 ? project_getcategoryreference(c) : nullptr);
    else if (choice == 0)
        project_add_existingfile(x);
    return nullptr;
}

// Answers the click messages that need no action here; selecting a row or header arrives as a
// separate message.
void* ignore_row(t_project*) { return nullptr; }

}  // namespace

QOR_BEGIN_C

void project_addviewmessages(t_class* c)
{
    // The names are what the view sends, so renaming one here cuts that message off without a
    // compile error. The functions themselves are private to this file and reached through this
    // table.
    qor::add_messages(c, {
        {"getnumcategories", view_fn(getnumcategories), {A_CANT}},
        {"getcategoryreference", view_fn(getcategoryreference), {A_CANT}},
        {"getnumitemsforcategory", view_fn(getnumitemsforcategory), {A_CANT}},
        {"getcategoryheadername", view_fn(getcategoryheadername), {A_CANT}},
        {"getitemincategory", view_fn(getitemincategory), {A_CANT}},
        {"getitempathname", view_fn(getitempathname), {A_CANT}},
        {"candropfiles", view_fn(candropfiles), {A_CANT}},
        {"dropfiles", view_fn(dropfiles), {A_CANT}},
        {"categoryitemselected", view_fn(selected), {A_CANT}},
        {"categoryitemclicked", view_fn(ignore_row), {A_CANT}},
        {"categoryitemdoubleclicked", view_fn(+[](t_project* x, void* ref, t_ptr_int index) -> void* {
             // A double click beside the rows finds no item and opens nothing.
             if (t_dataspec* item = item_at(x, ref, index))
                 project_open_dataspec(x, item);
             return nullptr;
         }),
         {A_CANT}},
        {"headeritemclicked", view_fn(ignore_row), {A_CANT}},
        {"headeritemselected", view_fn(headerselected), {A_CANT}},
        {"getcategoryheadericon", view_fn(getcategoryheadericon), {A_CANT}},
        {"getfoldername", view_fn(getfoldername), {A_CANT}},
        {"getdragdescription", view_fn(getdragdescription), {A_CANT}},
        {"acceptsdrag", view_fn(acceptsdrag), {A_CANT}},
        {"dragdrop", view_fn(dragdrop), {A_CANT}},
        {"getcontextualmenu", view_fn(getcontextualmenu), {A_CANT}},
        {"contextualmenuresult", view_fn(contextualmenuresult), {A_CANT}},
        {"getheadercontextualmenu", view_fn(getheadercontextualmenu), {A_CANT}},
        {"headercontextualmenuresult", view_fn(headercontextualmenuresult), {A_CANT}},
        {"regenerate_cacheselection", view_fn(cacheselection), {A_CANT}},
        {"regenerate_restoreselection", view_fn(restoreselection), {A_CANT}},
    });
}

// A category given as a view's reference or as an index.
long project_category_fromref(void* ref)
{
    const long c = category_index(ref);
    // A value that matches no reference is taken as the number itself, so a pointer holding 2
    // gives 2. The number is returned without a range test.
    return c >= 0 ? c : static_cast<long>(reinterpret_cast<t_ptr_int>(ref));
}

QOR_END_C
