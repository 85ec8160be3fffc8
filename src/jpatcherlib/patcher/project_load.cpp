// What happens to a project over its life: opened from its file once per
// file (the list of loaded projects), reloaded without losing its state to a
// bad file, patcher items opened as the project's patchers (every lookup
// during the opening goes through the project), the project freed with the
// last patcher it opened, "openactions.txt", and the implicit items that the
// "dependency_cache" of its patcher files brings. Main thread only.
#include <cstring>
#include <filesystem>
#include <string>

#include "core/files/loader_patcher.h"
#include "core/files/path_internal.h"
#include "jpatcherlib/patcher/project.h"
#include "qor/qor.h"
#include "qor/qor_binbuf.h"
#include "qor/qor_eventcontext.h"
#include "qor/qor_fileformat.h"
#include "qor/qor_jpatcher.h"
#include "qor/qor_path.h"
#include "qor/qor_post.h"
#include "qor/qor_registry.h"
#include "qor/qor_sched.h"
#include "qor/qor_strings.h"
#include "core/object/prelude.h"

namespace {

// Null while no project is listed. project_load and remember_loaded make the list on demand, and
// project_unload frees it together with its last entry, so code here tests the pointer before
// using it. OBJ_FLAG_REF makes it a list of references: taking a project out does not free the
// project.
t_linklist* s_loaded = nullptr;

constexpr t_fourcc k_json = QOR_FOURCC('J', 'S', 'O', 'N');
constexpr t_fourcc k_text = QOR_FOURCC('T', 'E', 'X', 'T');
constexpr t_fourcc k_qorb = QOR_FOURCC('q', 'o', 'r', 'b');

// Searches the categories in order and returns the first match. An item that is not open holds
// null in its patcher field, so callers should pass a real patcher: null would match the first
// closed item.
t_dataspec* item_with_patcher(t_project* x, t_object* patcher)
{
    for (long c = 0; c < PROJECT_NUMCATEGORIES; ++c)
        for (t_llelem* e = x->items[c]->l_head; e; e = e->next)
            if (static_cast<t_dataspec*>(e->thing)->patcher == patcher)
                return static_cast<t_dataspec*>(e->thing);
    return nullptr;
}

// Freeing is put off because the callers are inside project_notify, which is still using x. Window
// and last patcher can each queue a call; the second then finds the project no longer alive and
// does nothing.
void free_later(t_project* x)
{
    defer_low(x, qor::fn_cast<method>(+[](t_project* p, t_symbol*, short, t_atom*) {
                  if (project_isalive(p))
                      object_free(p);
              }), nullptr,
              0, nullptr);
}

// Frees every implicit item left without parents.
void prune_implicit(t_project* x)
{
    // A return of 1 has the item removed and 0 keeps it. The test is for a null parents pointer,
    // not an empty list, which is why drop_links_to clears the pointer as soon as a list runs
    // empty. Explicit items stay, with or without parents.
    project_iterate_specs(
        x, [](t_dataspec* item, void*) -> long { return !item->isexplicit && !item->parents ? 1 : 0; }, nullptr);
}

// Takes out, from every item's parents list, the first reference to item.
void drop_links_to(t_project* x, t_dataspec* item)
{
    project_iterate_specs(
        x,
        [](t_dataspec* it, void* data) -> long {
            // The list is dropped and the pointer nulled when its last parent goes; an empty list
            // left here would keep the item alive in prune_implicit.
            if (it->parents && linklist_chuckobject(it->parents, data) >= 0 && linklist_getsize(it->parents) == 0) {
                linklist_chuck(it->parents);
                it->parents = nullptr;
            }
            // Removal is left to prune_implicit, so that the links can be built again before
            // anything is judged unused.
            return 0;
        },
        item);
}

long move_to_category(t_project* x, t_dataspec* item)
{
    // An item sits in one category list, so the search ends at the first list that gives it up.
    for (long c = 0; c < PROJECT_NUMCATEGORIES; ++c)
        if (linklist_chuckobject(x->items[c], item) >= 0)
            break;
    const long c = project_category_to_index(project_category_for_filekind(item->kind));
    if (c < 0)
        return -1;
    linklist_append(x->items[c], item);
    return 0;
}

// Looks the item up where it is recorded and, only if that fails, once more with hint as its
// folder; a hint of 0 means there is none. Updates missing, folder and kind, but leaves the item
// in its present category list: the caller compares and calls move_to_category.
void relocate(t_project* x, t_dataspec* item, short hint)
{
    char name[MAX_PATH_CHARS];
    short path = 0;
    long loc = item->local;
    item->missing = project_locate_dataspec(x, item, name, &path, &loc) != 0;
    if (item->missing && hint) {
        item->folder = hint;
        item->missing = project_locate_dataspec(x, item, name, &path, &loc) != 0;
        // The lookup may have found the file somewhere other than in the hinted folder, so the
        // folder that really holds it is kept.
        if (!item->missing)
            item->folder = path;
    }
    // The kind is read from the file itself, so it needs a folder on disk; an embedded item or an
    // unresolved path keeps the kind it had.
    if (!item->missing && path && path != PROJECT_EMBEDDED_PATH) {
        t_symbol* k = nullptr;
        if (filekind_getname(item->name, path, &k) == 0 && k)
            item->kind = k->s_name;
    }
}

}  // namespace

QOR_BEGIN_C

// ---- loading ----

t_project* project_load(const char* filename, short folder)
{
    if (!filename)
        return nullptr;
    if (s_loaded) {
        for (t_llelem* e = s_loaded->l_head; e; e = e->next) {
            auto* p = static_cast<t_project*>(e->thing);
            char file[MAX_FILENAME_CHARS];
            snprintf(file, sizeof file, "%s.qorproj", p->name->s_name);
            // Name and folder must both agree. "Song.qorproj" in two different folders gives two
            // projects, while asking twice for the same one shows the loaded project again.
            if (!std::strcmp(file, filename) && project_getprojectfolder(p) == folder) {
                object_method(p, gensym("vis"));
                return p;
            }
        }
    } else {
        s_loaded = linklist_new();
        linklist_flags(s_loaded, OBJ_FLAG_REF);
    }
    std::string name = filename;
    // "Song.qorproj" is cut at position 4 to "Song"; a name without the extension is used as it
    // is.
    const size_t dot = name.find(".qorproj");
    if (dot != std::string::npos)
        name.resize(dot);
    // The 0 is the noopen argument, so a project loaded this way may open; project_clone passes 1
    // instead.
    t_project* p = project_new(gensym(name.c_str()), folder, 0);
    if (p)
        linklist_append(s_loaded, p);  // the list was made above
    else if (linklist_getsize(s_loaded) == 0) {
        // A failed load must not leave an empty list behind, because a null pointer is what stands
        // for "nothing loaded".
        object_free(s_loaded);
        s_loaded = nullptr;
    }
    return p;
}

// Only takes the project off the list; freeing x is left to the caller. A project that was never
// listed passes through without harm.
void project_unload(t_project* x)
{
    if (!s_loaded)
        return;
    linklist_chuckobject(s_loaded, x);
    if (linklist_getsize(s_loaded) == 0) {
        object_free(s_loaded);
        s_loaded = nullptr;
    }
}

namespace {

// For projects made here without going through project_load. There is no check for duplicates, so
// call it once per project.
void remember_loaded(t_project* p)
{
    if (!s_loaded) {
        s_loaded = linklist_new();
        linklist_flags(s_loaded, OBJ_FLAG_REF);
    }
    linklist_append(s_loaded, p);
}

// The folder test comes first because is_empty also answers true for a file of zero bytes. With
// the error_code forms a path that can't be read gives false instead of throwing, and so counts as
// not empty.
bool empty_folder(const std::filesystem::path& p)
{
    std::error_code ec;
    return std::filesystem::is_directory(p, ec) && std::filesystem::is_empty(p, ec);
}

}  // namespace

// Makes or reuses the folder, creates the project in it, sorts the folder and lists the project.
// The name is also an output: when it is taken, the replacement is written back into the caller's
// buffer, which therefore needs room for MAX_FILENAME_CHARS.
t_project* project_newatpath(char* name, short folder, long noopen, long overwrite)
{
    namespace fs = std::filesystem;
    char base[MAX_PATH_CHARS];
    if (!name || !name[0] || path_toabsolutesystempath(folder, "", base) != 0)
        return nullptr;
    const fs::path parent = base;
    std::error_code ec;
    // an existing entry is reused only when it is an empty folder and overwriting
    // was asked for; anything else keeps its contents and the new project takes
    // another name
    if (fs::exists(parent / name, ec) && !(overwrite && empty_folder(parent / name))) {
        std::string tried;
        // With "Song" and "Song-1" present, n = 1 is refused and n = 2 gives "Song-2".
        for (long n = 1;; ++n) {
            tried = std::string(name) + "-" + std::to_string(n);
            if (!fs::exists(parent / tried, ec))
                break;
        }
        object_warn(nullptr, "The project %s already exists. Using the name %s instead", name, tried.c_str());
        strncpy_zero(name, tried.c_str(), MAX_FILENAME_CHARS);
    }
    short made = 0;
    // The lookup succeeds for the empty folder being reused; only when it fails is a folder
    // created. Both calls leave the folder's id in made.
    if (path_getpath(folder, name, &made) != 0 && path_createfolder(folder, name, &made) != 0)
        return nullptr;
    t_project* p = project_new(gensym(name), made, noopen);
    if (!p)
        return nullptr;
    project_organize_setup(p, 0);
    // Once listed, a later project_load of the same file finds this project instead of opening a
    // second one.
    remember_loaded(p);
    return p;
}

// Copies the whole folder on disk, renames the project file in it, writes the present state under
// the new name and opens the result with noopen set. The source needs a folder of its own, a
// folder argument of 0 means the default path, and a failed step returns null.
t_project* project_clone(t_project* x, const char* name, short folder)
{
    namespace fs = std::filesystem;
    if (!x || !name || !name[0] || !project_has_path(x))
        return nullptr;
    if (!folder)
        folder = project_get_defaultpath(nullptr);
    char from[MAX_PATH_CHARS], to[MAX_PATH_CHARS];
    if (path_toabsolutesystempath(x->folder, "", from) != 0 || path_toabsolutesystempath(folder, "", to) != 0)
        return nullptr;
    const fs::path dest = fs::path(to) / name;
    std::error_code ec;
    // The copy goes only to a new place or into an empty folder, so it can't mix with or overwrite
    // existing files.
    if (fs::exists(dest, ec) && !empty_folder(dest)) {
        object_error(&x->p_ob, "cannot clone project %s to %s: a folder of that name is there already",
                     x->name->s_name, dest.c_str());
        return nullptr;
    }
    fs::copy(from, dest, fs::copy_options::recursive, ec);
    if (ec)
        return nullptr;
    // The project file bears the project's name: cloning "Song" as "Tune" turns "Song.qorproj"
    // into "Tune.qorproj". If the source had no such file, the write below creates it.
    const std::string oldfile = std::string(x->name->s_name) + ".qorproj";
    const std::string newfile = std::string(name) + ".qorproj";
    if (fs::exists(dest / oldfile, ec))
        fs::rename(dest / oldfile, dest / newfile, ec);
    short clonefolder = 0;
    char n[MAX_FILENAME_CHARS];
    if (path_frompathname(dest.c_str(), &clonefolder, n) != 0)
        return nullptr;
    // When n is not empty, the id stands for the parent folder and n for the clone's own folder,
    // so one more step down is needed.
    if (n[0] && path_getpath(clonefolder, n, &clonefolder) != 0)
        return nullptr;
    // the copy gets the project as it is now, items not yet written included
    t_dictionary* d = project_serialize(x);
    // If the project can't be serialized, the copied file is read back and serves as the base
    // instead.
    if (!d && (dictionary_read(newfile.c_str(), clonefolder, &d) != QOR_ERR_NONE || !d))
        return nullptr;
    // the new name takes the old one's place in the file (appended when there was none)
    dictionary_appendsym(d, gensym("name"), gensym(name));
    const t_errorcode err = dictionary_write(d, newfile.c_str(), clonefolder);
    object_free(d);
    if (err)
        return nullptr;
    return project_new(gensym(name), clonefolder, 1);
}

long project_reload(t_project* x)
{
    // the file is checked before anything goes: a bad file leaves the project as it is
    return project_initload(x);
}

long project_openactions_read(t_project* x)
{
    // Having no folder or no file is normal and returns 0. A read error is returned as it is, and
    // nothing from the file is evaluated.
    if (!project_has_path(x) || !path_exists(x->folder, "openactions.txt"))
        return 0;
    t_binbuf* b = binbuf_new();
    const short err = binbuf_read(b, const_cast<char*>("openactions.txt"), x->folder, 0);
    if (!err)
        binbuf_eval(b, 0, nullptr, nullptr);
    object_free(b);
    return err;
}

// ---- opening items ----

long project_open_dataspec(t_project* x, t_dataspec* item)
{
    if (!x || !item)
        return 0;
    // An open item is brought to the front rather than loaded again; this keeps one patcher per
    // item and openpatchers in step with them.
    if (item->patcher) {
        object_method(item->patcher, gensym("front"));
        return 1;
    }
    // The context names the project as the owner of lookups made while loading. It must be closed
    // by eventcontext_end, so don't return early between the two calls.
    eventcontext_begin(EVENTCONTEXT_CLASS_LOADING, 0, nullptr, &x->p_ob);
    long result = 0;
    t_object* patcher = nullptr;
    char name[MAX_PATH_CHARS];
    short path = 0;
    long loc = item->local;
    if (project_locate_dataspec(x, item, name, &path, &loc) == 0) {
        // An embedded item already has its patcher in memory, so no file type is asked for.
        if (path == PROJECT_EMBEDDED_PATH) {
            patcher = item->embedded;
        } else {
            t_fourcc type = 0;
            fileformat_filetype(name, path, &type, nullptr, 0, 1);
            // These three types load as a patcher that the project then tracks. Other known types
            // go to dropload, which yields only a result: they are not attached or counted. Type 0
            // opens nothing.
            if (type == k_json || type == k_text || type == k_qorb) {
                patcher = static_cast<t_object*>(fileload_type(name, path, type));
                result = 1;
            } else if (type) {
                result = dropload(name, path) ? 1 : 0;
            }
        }
    }
    if (patcher) {
        // The patcher learns its project before it is shown. Attaching it is what brings its
        // "free" to project_notify, where the count raised here is lowered again.
        object_attr_setobj(patcher, gensym("project"), &x->p_ob);
        object_method(patcher, gensym("vis"));
        object_attach_byptr(x, patcher);
        item->patcher = patcher;
        ++x->openpatchers;
        result = 1;
    }
    eventcontext_end();
    return result;
}

// Handles three things: a resized view is laid out again, a closed search-path window triggers a
// pending rebuild, and a freed window or patcher is forgotten. The project itself goes when
// neither its window nor a patcher is left, whichever closes last.
void project_notify(t_project* x, t_symbol* s, t_symbol* msg, void* sender, void* data)
{
    (void)s;
    // Only the window's first view counts, and only its "rect"; other attribute changes end here
    // without work.
    if (msg == gensym("attr_modified") && x->window && sender == jpatcher_get_firstview(x->window)) {
        if (data && object_method(data, gensym("getname")) == gensym("rect"))
            project_layout_window(x);
        return;
    }
    if (msg == gensym("wclose") && sender == x->searchpath_window) {
        // Edits such as project_searchpath_reorder only mark the path dirty, so a series of them
        // costs one rebuild when the window closes.
        if (x->searchpath_dirty)
            project_searchpath_rebuild(x);
        x->searchpath_dirty = 0;
        return;
    }
    if (msg != gensym("free"))
        return;
    if (sender && sender == x->window) {
        // the window's last place is kept in the project file
        if (t_object* view = jpatcher_get_firstview(x->window)) {
            long ac = 0;
            t_atom* av = nullptr;
            // The four atoms are position, then size. 100 80 600 400 is stored, while 100 80 0 0
            // fails the size test and the earlier rectangle stays.
            if (object_attr_getvalueof(view, gensym("rect"), &ac, &av) == QOR_ERR_NONE && ac >= 4 &&
                atom_getfloat(av + 2) > 0 && atom_getfloat(av + 3) > 0)
                x->viewrect = {atom_getfloat(av), atom_getfloat(av + 1), atom_getfloat(av + 2), atom_getfloat(av + 3)};
            // The call allocated the atoms because av was null, so they are freed here, whether or
            // not they were used.
            if (av)
                sysmem_freeptr(av);
            object_detach_byptr(x, view);
        }
        object_detach_byptr(x, x->window);
        x->window = nullptr;
        project_changed(x);
        x->view = nullptr;
        // These pointers belong to parts of the window and must not outlive it.
        x->details_text = x->details_frame = nullptr;
        // With patchers still open the project stays; the branch below frees it when the last of
        // them closes.
        if (x->openpatchers == 0)
            free_later(x);
        return;
    }
    if (t_dataspec* item = item_with_patcher(x, static_cast<t_object*>(sender))) {
        // The pointer is cleared first, since the patcher is on its way out and a later open must
        // load a new one.
        item->patcher = nullptr;
        object_detach_byptr(x, sender);
        if (x->openpatchers > 0)
            --x->openpatchers;
        // a patcher closed to be written again (reopen) does not end the project
        if (!x->window && x->openpatchers == 0 && !item->reopen)
            free_later(x);
    }
}

// ---- dependencies ----

void project_add_dependencies_forspec(t_project* x, t_dataspec* parent, int depth)
{
    // Reads the dependency cache stored in the parent's patcher file, finds or creates an item for
    // each name, links it to the parent and goes on into newly added patchers. Items already
    // present are not followed, so A using B using A comes to an end; the depth limit of 32 also
    // bounds long chains.
    if (!x->showdependencies || !project_spec_ispatcher(parent) || depth > 32)
        return;
    char name[MAX_PATH_CHARS];
    short path = 0;
    long loc = parent->local;
    if (project_locate_dataspec(x, parent, name, &path, &loc) != 0)
        return;
    t_dictionary* d = nullptr;
    if (path == PROJECT_EMBEDDED_PATH) {
        if (!parent->embedded)
            return;
        d = dictionary_new();
        // The live patcher writes itself into the dictionary; a result other than 0 means failure,
        // and the half-filled dictionary is thrown away.
        if (object_method(parent->embedded, gensym("appendtodictionary"), d)) {
            object_free(d);
            return;
        }
    } else if (dictionary_read(name, path, &d) != QOR_ERR_NONE || !d) {
        return;
    }
    t_object* patcherdict = nullptr;
    t_object* cache = nullptr;
    if (dictionary_getdictionary(d, gensym("patcher"), &patcherdict) != QOR_ERR_NONE ||
        dictionary_getatomarray(reinterpret_cast<t_dictionary*>(patcherdict), gensym("dependency_cache"), &cache) !=
            QOR_ERR_NONE ||
        !cache) {
        // Records that this patcher was read but carries no cache, as distinct from one whose
        // cache is empty; a later successful read clears the mark.
        parent->nocache = 1;
        object_free(d);
        return;
    }
    parent->nocache = 0;
    long ac = 0;
    t_atom* av = nullptr;
    atomarray_getatoms(reinterpret_cast<t_atomarray*>(cache), &ac, &av);
    for (long i = 0; i < ac; ++i) {
        if (!atomisdictionary(av + i))
            continue;
        auto* entry = static_cast<t_dictionary*>(atom_getobj(av + i));
        t_symbol* dname = project_dictionary_getconformedsym(entry, gensym("name"));
        if (!dname || !dname->s_name[0])
            continue;
        t_symbol* type = nullptr;
        dictionary_getsym(entry, gensym("type"), &type);
        t_symbol* kind = nullptr;
        const char* suffix = std::strrchr(dname->s_name, '.');
        // Only the text after the last dot counts: "kick.v2.wav" is looked up as "wav". A name
        // without a dot leaves kind null.
        if (suffix)
            filekind_suffixtokindname(gensym(suffix + 1), type, &kind);
        // Dependencies are expected beside their parent. An embedded parent has no folder on disk,
        // so it gives no hint.
        short hint = parent->folder == PROJECT_EMBEDDED_PATH ? 0 : parent->folder;
        if (char* boot = project_dictionary_getconformedstring(entry, gensym("bootpath"))) {
            short p = 0;
            char n[MAX_FILENAME_CHARS] = "";
            // A bootpath takes precedence over the parent's folder. If a last name n remains, it
            // is resolved as a subfolder; if that fails, the earlier hint stays.
            if (path_frompathname(boot, &p, n) == 0)
                hint = n[0] ? (path_getpath(p, n, &p) == 0 ? p : hint) : p;
            sysmem_freeptr(boot);
        }
        t_dataspec* item = nullptr;
        bool isnew = false;
        // True means that no item has this name yet, so one is created; otherwise item now points
        // to the existing one.
        if (project_itemname_is_unique(x, dname->s_name, &item)) {
            const bool patcherkind = kind && !std::strcmp(kind->s_name, "patcher");
            item = project_create_dataspec(x, dname->s_name, patcherkind ? "patcher" : nullptr, 0, parent->local, 0, 0);
            if (!item)
                continue;
            if (item->missing && hint)
                relocate(x, item, hint);
            item->localchanged = 0;
            isnew = true;
        } else if (item != parent) {
            const char* oldkind = item->kind;
            const t_uint32 oldmissing = item->missing;
            relocate(x, item, hint);
            // Kinds are compared by address. Equal text at another address costs no more than
            // taking the item out and appending it to the same category.
            if (item->missing != oldmissing || item->kind != oldkind)
                move_to_category(x, item);
        } else {
            // A patcher that lists itself gets no link; as its own parent it would never be
            // pruned.
            continue;
        }
        if (!item->parents) {
            item->parents = linklist_new();
            linklist_flags(item->parents, OBJ_FLAG_REF);
        }
        linklist_append(item->parents, parent);
        if (isnew) {
            if (project_add_dataspec(x, item) != 0) {
                object_error(&x->p_ob, "project: error adding dataspec for %s (invalid data type)", dname->s_name);
                // The item never reached a category list, so nothing else would free it or its
                // parents list.
                if (item->parents)
                    linklist_chuck(item->parents);
                item->parents = nullptr;
                sysmem_freeptr(item);
                continue;
            }
            project_add_dependencies_forspec(x, item, depth + 1);
        }
    }
    object_free(d);
}

void project_update_dependencies_forspec(t_project* x, t_dataspec* item)
{
    // The order matters: old links go, links are rebuilt from the file as it is now, and only then
    // are orphans removed. If a patcher listed a.wav and b.wav and now lists only a.wav, b.wav
    // ends without parents and goes, unless it is explicit or another patcher uses it.
    drop_links_to(x, item);
    project_add_dependencies_forspec(x, item, 0);
    prune_implicit(x);
}

t_errorcode project_showdependencies_attr_set(t_project* x, void*, long argc, t_atom* argv)
{
    if (!argc || !argv)
        return QOR_ERR_NONE;
    const char on = atom_getlong(argv) ? 1 : 0;
    if (on && x->showdependencies)
        return QOR_ERR_NONE;
    // Set before the rebuild below, because project_add_dependencies_forspec returns at once while
    // the flag is 0.
    x->showdependencies = on;
    project_iterate_specs(
        x,
        [](t_dataspec* item, void*) -> long {
            // Explicit items lose their links too, but stay; implicit ones are removed. Turning
            // the option on thus starts from explicit items alone.
            if (item->parents) {
                linklist_chuck(item->parents);
                item->parents = nullptr;
            }
            return item->isexplicit ? 0 : 1;
        },
        nullptr);
    if (on)
        for (t_llelem* e = x->items[0]->l_head; e; e = e->next)
            project_add_dependencies_forspec(x, static_cast<t_dataspec*>(e->thing), 0);
    project_update_projectview(x);
    return QOR_ERR_NONE;
}

QOR_END_C
