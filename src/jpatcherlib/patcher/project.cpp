// The nobox class "project": creation and freeing of projects and their
// items, the category table (made once by project_init, the same for every
// project; its order is the order of every project's item lists), item lookup
// by name (case-blind, through a per-project index of lower-cased names), and
// where a project's folder and the default projects folders lie.
// Main thread only.
#include "jpatcherlib/patcher/project.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/files/name_table.h"
#include "core/files/path_internal.h"
#include "core/files/filekind.h"
#include "core/files/loader_patcher.h"
#include "core/object/class_methods.h"
#include "core/object/debug_check.h"
#include "core/object/prelude.h"
#include "qor/qor.h"
#include "qor/qor_fileformat.h"
#include "qor/qor_path.h"
#include "qor/qor_post.h"
#include "qor/qor_registry.h"
#include "qor/qor_sched.h"
#include "qor/qor_strings.h"
#include "qor/qor_sysmem.h"

namespace {

t_class* s_project_class = nullptr;
t_class* s_project_cx_class = nullptr;
// The rows are plain sysmem blocks that hold their own kind lists, so project_shutdown frees both
// by hand. Category pointers kept elsewhere go stale whenever s_categories_made changes.
t_linklist* s_categories = nullptr;
unsigned long s_categories_made = 0;   // counts each making and freeing of the table
t_symbol* s_none = nullptr;
// Zero means not settled yet: project_get_defaultpath then tries the path text in
// s_defaultpathsym, and after that the user folder. The text can be known long before the folder
// exists on disk.
short s_defaultpath[2] = {0, 0};              // projects, devices
t_symbol* s_defaultpathsym[2] = {nullptr, nullptr};

// Item names by their text, without regard to ASCII case (as the "C" locale
// lowers letters); a key views its item's name, an interned symbol's text.
struct NoCaseHash {
    // Letters are folded before they are mixed in, so "Kick.WAV" and "kick.wav" give the same
    // hash. This must fold exactly what NoCaseEq folds, or equal names would land in different
    // places and lookups would miss. The cast to unsigned char keeps bytes above 127 from being
    // sign-extended.
    size_t operator()(std::string_view s) const
    {
        uint64_t h = 1469598103934665603ULL;
        for (char c : s) {
            h ^= static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
            h *= 1099511628211ULL;
        }
        return static_cast<size_t>(h);
    }
};

struct NoCaseEq {
    // Only A to Z are folded. '[' (91) and '{' (123) also lie 32 apart, yet they stay different
    // because each character is range-checked before the offset is added.
    bool operator()(std::string_view a, std::string_view b) const
    {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i) {
            char x = a[i];
            char y = b[i];
            if (x != y && (x >= 'A' && x <= 'Z' ? x + ('a' - 'A') : x) != (y >= 'A' && y <= 'Z' ? y + ('a' - 'A') : y))
                return false;
        }
        return true;
    }
};

// Open table: no node per item to make and free.
using ItemIndex = qor::NameTable<t_dataspec*, NoCaseHash, NoCaseEq>;

// Projects alive now: deferred work checks its project is still here.
std::unordered_set<t_project*>& alive()
{
    // The set is made on the heap and not deleted, so it can still be used while other static
    // objects are being destroyed at exit.
    static auto* s = new std::unordered_set<t_project*>();
    return *s;
}

template <typename F> method as_method(F f)
{
    return reinterpret_cast<method>(f);
}

// A null pointer becomes the empty string, so callers can pass names on unchecked.
std::string lowered(const char* s)
{
    std::string out(s ? s : "");
    for (char& c : out)   // ASCII letters only, as the "C" locale lowers them
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + ('a' - 'A'));
    return out;
}

// The caller must have checked x->index, which is null during part of project_free.
ItemIndex& index_of(t_project* x)
{
    return *static_cast<ItemIndex*>(x->index);
}

// The key is a view into item->name and copies no text, so the name must be an interned symbol's
// text that outlives the entry. Items with an empty name are left out. Whoever changes an item's
// name must call index_remove before the change and index_add after it.
void index_add(t_project* x, t_dataspec* item)
{
    if (x->index && item && item->name && item->name[0]) {
        auto& slot = index_of(x).emplace(std::string_view(item->name));
        if (!slot.value)   // a name indexed already keeps its item
            slot.value = item;
    }
}

// The entry goes only when it points to this very item. If a second item has the same name,
// removing it leaves the first one findable.
void index_remove(t_project* x, t_dataspec* item)
{
    if (!x->index || !item || !item->name)
        return;
    auto* slot = index_of(x).find(std::string_view(item->name));
    if (slot && slot->value == item)
        index_of(x).erase(slot);
}

// The list holds interned symbols, which gensym gives back as the same pointer for the same text.
// That is why list_has can compare pointers instead of strings.
t_linklist* kindlist(std::initializer_list<const char*> kinds)
{
    t_linklist* l = linklist_new();
    linklist_flags(l, OBJ_FLAG_REF);
    for (const char* k : kinds)
        linklist_append(l, gensym(k));
    return l;
}

bool list_has(t_linklist* l, t_symbol* s)
{
    for (t_llelem* e = l ? l->l_head : nullptr; e; e = e->next)
        if (e->thing == s)
            return true;
    return false;
}

void make_categories()
{
    // The order matters beyond display: row 0, "patchers", is the one project_add_file tests when
    // it picks a top-level item. A row's place is also its index into x->items, so
    // PROJECT_NUMCATEGORIES has to cover all rows, since category_list refuses any index past it.
    s_categories = linklist_new();
    ++s_categories_made;
    linklist_flags(s_categories, OBJ_FLAG_DATA);
    struct Row {
        const char* name;
        t_linklist* accepted;
        t_linklist* refused;
    };
    // A null accepted list means every kind is welcome unless refused. "audiofile" therefore goes
    // to row 1, while "file", which no list names, falls through to "other". "collective" is
    // accepted by no row and refused by "other", so it has no category and project_add_dataspec
    // turns such an item down.
    const Row rows[] = {
        {"patchers", kindlist({"patcher", "helpfile", "clipping"}), nullptr},
        {"media", kindlist({"audiofile", "moviefile", "imagefile", "vectorimagefile"}), nullptr},
        {"code", kindlist({"javascript", "shader", "java", "lua", "fyxzob", "fyxdsp"}), nullptr},
        {"data", kindlist({"textfile", "xmlfile", "json", "material", "model"}), nullptr},
        {"externals", kindlist({"object"}), nullptr},
        {"other", nullptr,
         kindlist({"patcher", "helpfile", "fyxzob", "fyxdsp", "audiofile", "moviefile", "imagefile", "vectorimagefile",
                   "javascript", "shader", "java", "lua", "fyxzob", "fyxdsp", "textfile", "xmlfile", "json", "material",
                   "model", "collective", "object"})},
    };
    for (const Row& r : rows) {
        auto* c = reinterpret_cast<t_project_category*>(sysmem_newptrclear(sizeof(t_project_category)));
        c->name = gensym(r.name);
        c->accepted = r.accepted;
        c->refused = r.refused;
        linklist_append(s_categories, c);
    }
}

// An index of -1 gives null, so the answer of project_category_to_index can be passed in without a
// check of its own.
t_linklist* category_list(t_project* x, long index)
{
    if (!x->items || index < 0 || index >= PROJECT_NUMCATEGORIES)
        return nullptr;
    return x->items[index];
}

// The record lives on this stack frame, so a receiver may use it only while the notice runs and
// must copy what it wants to keep.
void notify_item(t_project* x, t_symbol* notice, const t_dataspec* item, short path)
{
    t_project_itemref ref = {item->name, 0, path};
    object_notify(x, notice, &ref);
}

// Takes out, from every item's parents, the first reference to gone; implicit
// items left without parents are freed too.
void unlink_parents(t_project* x, t_dataspec* gone)
{
    struct Visit {
        t_dataspec* gone;
    } visit{gone};
    project_iterate_specs(
        x,
        [](t_dataspec* item, void* data) -> long {
            auto* v = static_cast<Visit*>(data);
            if (item == v->gone || !item->parents)
                return 0;
            if (linklist_chuckobject(item->parents, v->gone) >= 0 || true) {
                if (linklist_getsize(item->parents) == 0) {
                    linklist_chuck(item->parents);
                    item->parents = nullptr;
                    if (!item->isexplicit)
                        return 1;
                }
            }
            return 0;
        },
        &visit);
}

// Runs later from the project's qelem, so the view may be gone by then and is tested here, not
// where the update was asked for.
void qelem_update(t_project* x)
{
    if (x->view)
        object_method(x->view, gensym("refresh"));
}

void project_nothing(t_project*) {}

t_symbol* path_symbol(short path)
{
    char text[MAX_PATH_CHARS];
    if (!path || path_topathname(path, "", text) != 0)
        return nullptr;
    return gensym(text);
}

}  // namespace

QOR_BEGIN_C

char* string_tolower(const char* text, char* out)
{
    // A null text gives an empty string. The caller's buffer needs room for the text and its
    // closing zero, and may be the text itself, since each character is read before its place is
    // written. The cast to unsigned char is required because tolower is undefined for negative
    // values other than EOF.
    size_t i = 0;
    for (; text && text[i]; ++i)
        out[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
    out[i] = 0;
    return out;
}

char* string_toupper(const char* text, char* out)
{
    size_t i = 0;
    for (; text && text[i]; ++i)
        out[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    out[i] = 0;
    return out;
}

char* string_firstupper(const char* text, char* out)
{
    // "hELLO" becomes "Hello": everything is lowered first, then the first character is raised.
    // The test keeps an empty string as it is.
    string_tolower(text, out);
    if (out[0])
        out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
    return out;
}

long project_getnumcategories(void)
{
    return s_categories ? static_cast<long>(linklist_getsize(s_categories)) : 0;
}

t_project_category* project_getcategoryreference(long index)
{
    return s_categories ? static_cast<t_project_category*>(linklist_getindex(s_categories, index)) : nullptr;
}

// A missing list sets no limit, so a category with neither list would take every kind. Symbols are
// compared by pointer, which is why the kind name is interned first.
long project_category_accepts_file(t_project_category* category, const char* kindname)
{
    if (!category || !kindname)
        return 0;
    t_symbol* k = gensym(kindname);
    if (category->accepted && !list_has(category->accepted, k))
        return 0;
    if (category->refused && list_has(category->refused, k))
        return 0;
    return 1;
}

t_project_category* project_category_for_filekind(const char* kind)
{
    if (!kind)
        return nullptr;
    // the category table is fixed once made: each kind's answer is kept
    static std::unordered_map<t_symbol*, t_project_category*> answers;
    // The answers point into the category table, so they are valid for one making of it. When the
    // counter has moved on, all of them are dropped before any is used, including the one kept for
    // the last kind.
    static unsigned long answered_for = 0;
    static t_symbol* last_kind = nullptr;   // items mostly come in runs of one kind
    static t_project_category* last_answer = nullptr;
    if (answered_for != s_categories_made) {
        answers.clear();
        answered_for = s_categories_made;
        last_kind = nullptr;
    }
    if (last_kind && !std::strcmp(last_kind->s_name, kind))
        return last_answer;
    t_symbol* k = gensym(kind);
    // From here on both ways out must set last_answer as well, or the next call with the same kind
    // would return another kind's category.
    last_kind = k;
    if (auto it = answers.find(k); it != answers.end())
        return last_answer = it->second;
    t_project_category* found = nullptr;
    for (t_llelem* e = s_categories ? s_categories->l_head : nullptr; e && !found; e = e->next)
        if (project_category_accepts_file(static_cast<t_project_category*>(e->thing), k->s_name))
            found = static_cast<t_project_category*>(e->thing);
    // A null answer is kept too, so a kind without a category, such as "collective", does not
    // search the table again.
    answers.emplace(k, found);
    last_answer = found;
    return found;
}

long project_category_to_index(t_project_category* category)
{
    // The test for a missing table comes before the kept answer, so no index is given out after
    // project_shutdown. The counter is compared as well as the pointer, because a new table may
    // have a row at an address the old one used.
    if (!s_categories || !category)
        return -1;
    // the table is fixed once made: the last category's place is kept until it is made again
    static t_project_category* last = nullptr;
    static long last_index = -1;
    static unsigned long last_made = 0;
    if (category == last && last_made == s_categories_made)
        return last_index;
    const long index = static_cast<long>(linklist_objptr2index(s_categories, category));
    last = category;
    last_index = index;
    last_made = s_categories_made;
    return index;
}

long project_resolve_catname(t_project*, const char* name, t_project_category** category)
{
    if (category)
        *category = nullptr;
    // The index is counted along with the walk, so "Media" gives 1 and an unknown name gives -1. A
    // null name becomes the empty string, which matches no category.
    const std::string want = lowered(name);
    long i = 0;
    for (t_llelem* e = s_categories ? s_categories->l_head : nullptr; e; e = e->next, ++i) {
        auto* c = static_cast<t_project_category*>(e->thing);
        if (lowered(c->name->s_name) == want) {
            if (category)
                *category = c;
            return i;
        }
    }
    return -1;
}

long project_folderinproject(t_project* x, const char* foldername)
{
    return project_resolve_catname(x, foldername, nullptr) >= 0 ? 1 : 0;
}

long project_spec_ispatcher(const t_dataspec* item)
{
    return item && item->kind && (!std::strcmp(item->kind, "patcher") || !std::strcmp(item->kind, "helpfile"));
}

// ---- items ----

t_dataspec* project_init_dataspec(t_project*, const char* name, const char* kind, long isexplicit, long local,
                                  long toplevel, short folder)
{
    // The item returned belongs to the caller: it is in no list and not in the index until
    // project_add_dataspec or project_add_file puts it there. Its name and kind point to interned
    // text, so neither is freed with the item.
    if (!name || !name[0])
        return nullptr;
    auto* item = reinterpret_cast<t_dataspec*>(sysmem_newptrclear(sizeof(t_dataspec)));
    if (!item)
        return nullptr;
    item->name = gensym(name)->s_name;
    item->isexplicit = isexplicit ? 1 : 0;
    item->local = local ? 1 : 0;
    item->toplevel = toplevel ? 1 : 0;
    item->folder = folder;
    if (kind && kind[0]) {
        // items are mostly made in runs of one kind: the last kind's symbol is kept
        static t_symbol* last_kind = nullptr;
        if (!last_kind || std::strcmp(last_kind->s_name, kind) != 0)
            last_kind = gensym(kind);
        item->kind = last_kind->s_name;
    } else {
        // Without a given kind the file name's suffix decides, and "file" is the fallback, so
        // item->kind is not left null here.
        t_symbol* k = nullptr;
        if (filekind_getname_fromfilename(name, 0, &k) != 0 || !k)
            k = gensym("file");
        item->kind = k->s_name;
    }
    return item;
}

t_dataspec* project_create_dataspec(t_project* x, const char* name, const char* kind, long isexplicit, long local,
                                    long toplevel, short folder)
{
    // A file that can't be found still gives an item, marked missing, so the project remembers the
    // entry. Null means that the name was empty, that memory ran out, or that the file was turned
    // down below.
    t_dataspec* item = project_init_dataspec(x, name, kind, isexplicit, local, toplevel, folder);
    if (!item)
        return nullptr;
    char found[MAX_PATH_CHARS];
    short path = 0;
    long foundlocal = item->local;
    if (project_locate_dataspec(x, item, found, &path, &foundlocal) != 0) {
        // This replaces a kind that project_init_dataspec may have guessed from the suffix: with
        // no kind given, a missing "a.wav" is a plain "file".
        item->kind = gensym(kind && kind[0] ? kind : "file")->s_name;
        item->missing = 1;
        return item;
    }
    if (x->folder != PROJECT_EMBEDDED_PATH && !x->device && path > 0) {
        // A bare free is enough because the item is in no list, has no index entry and no watcher
        // yet. The check applies to projects that are neither embedded nor a device.
        sysmem_freeptr(item);   // found in a collective
        return nullptr;
    }
    // The stored folder is kept only when the file was really found in it; otherwise 0 leaves the
    // place to be looked up.
    if (path != item->folder)
        item->folder = 0;
    // The search may answer with another spelling of the name. The item takes that one, interned,
    // before anything is indexed under it.
    if (std::strcmp(found, item->name) != 0)
        item->name = gensym(found)->s_name;
    if (path != PROJECT_EMBEDDED_PATH) {
        // the kind from the name's suffix where it tells one; else from the file itself
        t_symbol* k = nullptr;
        static t_symbol* const s_file = gensym("file");
        if (filekind_getname_fromfilename(item->name, 0, &k) != 0 || !k || k == s_file)
            if (filekind_getname(item->name, path, &k) != 0)
                k = nullptr;
        // When neither the suffix nor the file tells a kind, the one set by project_init_dataspec
        // stays.
        if (k)
            item->kind = k->s_name;
    }
    // The place where the file was found overrides the caller's local flag. localchanged records
    // that the two differed.
    if ((foundlocal ? 1u : 0u) != item->local) {
        item->localchanged = 1;
        item->local = foundlocal ? 1 : 0;
    }
    item->missing = 0;
    return item;
}

t_dataspec* project_create_dataspec_forfile(t_project* x, const char* name, short folder, long isexplicit, long local,
                                            long toplevel, long)
{
    // The folder number picks the route: 0 searches through project_create_dataspec, which may
    // return an item marked missing, while a negative folder must hold the file right now or the
    // answer is null. Positive folders are refused, as in project_add_file.
    if (folder > 0)
        return nullptr;
    if (folder == 0)
        return project_create_dataspec(x, name, nullptr, isexplicit, local, toplevel, 0);
    if (!path_exists(folder, name))
        return nullptr;
    t_dataspec* item = project_init_dataspec(x, name, nullptr, isexplicit, local, toplevel, folder);
    t_symbol* k = nullptr;
    if (item && filekind_getname(name, folder, &k) == 0 && k)
        item->kind = k->s_name;
    return item;
}

long project_add_dataspec(t_project* x, t_dataspec* item)
{
    // On success the project's list holds the item. On -1 nothing was taken over, and the caller
    // still has to free it.
    if (!x || !item)
        return -1;
    const long c = project_category_to_index(project_category_for_filekind(item->kind));
    t_linklist* l = category_list(x, c);
    if (!l)
        return -1;
    linklist_append(l, item);
    index_add(x, item);
    static t_symbol* const s_add = gensym("add");
    notify_item(x, s_add, item, item->missing ? 0 : item->folder);
    return 0;
}

void project_free_dataspec(t_project* x, t_dataspec* item)
{
    if (!item)
        return;
    // The item must already be out of its category list when this is called; the callers here
    // unlink it first. The index entry goes before anything else, so that code run by closing the
    // patcher can't find the dying item by name.
    index_remove(x, item);
    // Folder and name are copied now because the "delete" notice goes out after the item's memory
    // is freed. The name pointer stays good since it is interned text, not part of the item.
    const short path = item->missing ? 0 : item->folder;
    const char* name = item->name;
    if (item->watcher)
        filewatcher_free(item->watcher);
    if (item->parents)
        linklist_chuck(item->parents);
    if (item->patcher) {
        // The project detaches and clears item->patcher before the window closes, so the close
        // doesn't come back to this project as a notice about an item that is half gone.
        object_detach_byptr(x, item->patcher);
        t_object* p = item->patcher;
        item->patcher = nullptr;
        if (x->openpatchers > 0)
            --x->openpatchers;
        if (item->embedded == p) {
            // a device belongs to its host: it stays open and only forgets the project
            if (object_attr_getobj(p, gensym("project")) == &x->p_ob)
                object_attr_setobj(p, gensym("project"), nullptr);
        } else {
            object_method(p, gensym("wclose"));
        }
    }
    sysmem_freeptr(item);
    t_project_itemref ref = {name, 0, path};
    static t_symbol* const s_delete = gensym("delete");
    object_notify(x, s_delete, &ref);
}

void project_delete_dataspec(t_project* x, t_dataspec* item, long force)
{
    if (!x || !item)
        return;
    // Without force, an item that other items still depend on isn't removed but merely stops being
    // explicit. A file added by hand and also used by a patcher thus stays listed as a dependency.
    // With force it goes regardless of its parents.
    if (!force && item->parents && linklist_getsize(item->parents) > 0) {
        item->isexplicit = 0;
        return;
    }
    for (long c = 0; c < PROJECT_NUMCATEGORIES; ++c)
        if (x->items && linklist_chuckobject(x->items[c], item) >= 0)
            break;
    index_remove(x, item);
    unlink_parents(x, item);
    project_free_dataspec(x, item);
}

long project_itemname_is_unique(t_project* x, const char* name, t_dataspec** item)
{
    if (item)
        *item = nullptr;
    // The answer is 1 when the name is free and 0 when it is taken, with the holder in *item.
    // While the index is gone, as in part of project_free, every name counts as free.
    if (!x || !x->index || !name)
        return 1;
    auto* slot = index_of(x).find(std::string_view(name));
    if (!slot)
        return 1;
    if (item)
        *item = slot->value;
    return 0;
}

void project_index_reserve(t_project* x, size_t more)
{
    if (x && x->index)
        index_of(x).reserve_more(more);
}

// The callback steers the walk: 1 removes and frees the item, 2 stops at once and makes the result
// -1, and other values go on. A walk that reaches the end returns 0. Categories go in table order,
// but the items of each from last to first.
long project_iterate_specs(t_project* x, t_project_itemfn fn, void* data)
{
    for (long c = 0; x && x->items && c < PROJECT_NUMCATEGORIES; ++c) {
        t_linklist* l = x->items[c];
        t_llelem* e = l->l_tail;
        while (e) {
            // The next step is read before the callback runs, since the current element may be
            // freed below. A callback must therefore not remove the preceding item itself.
            t_llelem* prev = e->prev;
            auto* item = static_cast<t_dataspec*>(e->thing);
            const long r = fn(item, data);
            if (r == 2)
                return -1;
            if (r == 1) {
                linklist_chuckobject(l, item);
                project_free_dataspec(x, item);
            }
            e = prev;
        }
    }
    return 0;
}

long project_itfn_counttoplevel(t_dataspec* item, void* counter)
{
    if (item->toplevel)
        ++*static_cast<long*>(counter);
    return 0;
}

long project_itfn_fixpatcherspecname(t_project* x, t_dataspec* item, t_object* patcher)
{
    // Only an embedded patcher can rename its item this way, and an unchanged or empty file name
    // is ignored. The result is 1 when the name changed.
    if (!x || !item || !patcher || item->embedded != patcher)
        return 0;
    t_symbol* file = object_attr_getsym(patcher, gensym("filename"));
    if (!file || !file->s_name[0] || (item->name && std::strcmp(item->name, file->s_name) == 0))
        return 0;
    // The old entry has to go while item->name still holds the old text; after the change the
    // lookup would search under the new name and leave the old key behind.
    index_remove(x, item);
    item->name = file->s_name;
    index_add(x, item);
    project_add_dependencies_forspec(x, item, 0);
    project_update_projectview(x);
    return 1;
}

void project_update_projectview(t_project* x)
{
    // The refresh is left to the qelem, so callers may ask for it in the middle of a change to the
    // lists.
    if (x && x->update_qelem)
        qelem_set(static_cast<t_qelem*>(x->update_qelem));
}

long project_getnumitems(t_project* x, long category)
{
    t_linklist* l = x ? category_list(x, category) : nullptr;
    return l ? static_cast<long>(linklist_getsize(l)) : 0;
}

t_dataspec* project_getitem(t_project* x, long category, long index)
{
    t_linklist* l = x ? category_list(x, category) : nullptr;
    return l ? static_cast<t_dataspec*>(linklist_getindex(l, index)) : nullptr;
}

long project_add_file(t_project* x, const char* name, short folder, long index, t_dataspec** out)
{
    // The result is 1 only when a new item was made. If the name is taken by an item that is
    // present, that item becomes explicit, the result is 0 and *out stays null.
    if (out)
        *out = nullptr;
    if (!x || !name || !name[0] || folder > 0)
        return 0;
    t_symbol* kind = nullptr;
    if (filekind_getname(name, folder, &kind) != 0 || !kind)
        kind = gensym("file");
    t_project_category* cat = project_category_for_filekind(kind->s_name);
    const long c = project_category_to_index(cat);
    if (c < 0)
        return 0;
    t_dataspec* existing = nullptr;
    if (!project_itemname_is_unique(x, name, &existing)) {
        if (!existing->missing) {
            if (!existing->isexplicit) {
                existing->isexplicit = 1;
                project_update_projectview(x);
            }
            return 0;
        }
        // A missing item gives way to the real file. It is deleted with force, because otherwise
        // an item with parents would stay and keep the name.
        project_delete_dataspec(x, existing, 1);
    }
    long local = 1;
    short fixed = folder;
    char buf[MAX_PATH_CHARS];
    short found = 0;
    strncpy_zero(buf, name, MAX_PATH_CHARS);
    // If the general search finds the file in this very folder, the folder needn't be stored and
    // the item isn't local. If only the project's own lookup finds it there, the folder is dropped
    // too but the item stays local. Failing both, fixed keeps the folder, as the file couldn't be
    // found again without it.
    if (project_locatefile_extended(buf, &found, nullptr, nullptr, 0, 0) == 0 && found == folder) {
        local = 0;
        fixed = 0;
    } else {
        // The buffer is filled again because the first search works on it in place and may have
        // changed it.
        strncpy_zero(buf, name, MAX_PATH_CHARS);
        if (project_doresolvefile(x, buf, &found, 1) == 0 && found == folder)
            fixed = 0;
    }
    // The first item of the "patchers" category becomes the top-level one. This must be settled
    // before the insertion below, while the list is still empty.
    const long toplevel = c == 0 && linklist_getsize(x->items[0]) == 0;
    t_dataspec* item = project_create_dataspec_forfile(x, name, fixed, 1, local, toplevel, fixed != 0);
    if (!item)
        return 0;
    if (index >= 0)
        linklist_insertindex(x->items[c], item, index + 1);
    else
        linklist_append(x->items[c], item);
    index_add(x, item);
    // The notice carries the folder the caller gave, since the item's own folder may have been set
    // to 0 above.
    notify_item(x, gensym("add"), item, folder);
    project_add_dependencies_forspec(x, item, 0);
    if (out)
        *out = item;
    project_update_projectview(x);
    return 1;
}

// ---- folders ----

long project_has_path(t_project* x)
{
    if (!x->name || !x->name->s_name[0]) {
        object_warn(&x->p_ob, "project has invalid name (project_has_path()): what went wrong?");
        return 0;
    }
    return x->folder != 0 && x->folder != PROJECT_EMBEDDED_PATH;
}

char* project_getprojectfoldername(t_project* x, char* text)
{
    std::string n = x->name ? x->name->s_name : "";
    if (x->device) {
        // A device "Synth.aqzd" gets the folder name "Synth Project". The length test leaves a
        // name that is nothing but the suffix uncut. The caller's buffer must hold
        // MAX_FILENAME_CHARS.
        if (n.size() > 5 && n.compare(n.size() - 5, 5, ".aqzd") == 0)
            n.resize(n.size() - 5);
        n += " Project";
    }
    strncpy_zero(text, n.c_str(), MAX_FILENAME_CHARS);
    return text;
}

short project_getprojectfolder(t_project* x)
{
    if (!x->name || !x->name->s_name[0]) {
        object_warn(&x->p_ob, "project has invalid name (project_getprojectfolder()): what went wrong?");
        return 0;
    }
    const short def = project_get_defaultpath(x);
    short folder = x->folder;
    // A project without a folder of its own is looked for under the default folder by name, and
    // nothing is created if it isn't there.
    if (folder == 0 || folder == PROJECT_EMBEDDED_PATH) {
        char name[MAX_FILENAME_CHARS];
        project_getprojectfoldername(x, name);
        short sub = 0;
        if (!def || path_getpath(def, name, &sub) != 0)
            return 0;
        folder = sub;
    }
    // The default folder itself doesn't count as a project's folder, so the answer is 0 rather
    // than the place that all projects share.
    return folder == def ? 0 : folder;
}

short project_setdefaultpath(short folder, long devices)
{
    const int k = devices ? 1 : 0;
    std::string sub = devices ? "Qor Host Devices" : "Projects";
    char own[MAX_FILENAME_CHARS] = "";
    short parent = 0;
    short base = folder;
    // A folder that already has the wanted name is used as it is: given ".../Projects", the base
    // becomes its parent and the same folder is found again, instead of ".../Projects/Projects".
    // Given ".../Docs", the result is ".../Docs/Projects".
    if (path_getname(folder, own, &parent) == 0 &&
        (sub == own || (!devices && !std::strcmp(own, "Qor 6 Projects")))) {
        sub = own;
        base = parent;
    }
    short made = 0;
    // The folder is opened if it exists and created if not. When both fail, the base is returned
    // and the stored default stays as it was.
    if (path_getpath(base, sub.c_str(), &made) != 0 && path_createfolder(base, sub.c_str(), &made) != 0)
        return base;
    s_defaultpath[k] = made;
    s_defaultpathsym[k] = path_symbol(made);
    return made;
}

short project_get_defaultpath(t_project* x)
{
    const int k = x && x->device ? 1 : 0;
    if (s_defaultpath[k])
        return s_defaultpath[k];
    // The stored text may name a folder that doesn't exist yet. A name left over after the
    // conversion is that last part, which is opened or created here, on first real need.
    if (s_defaultpathsym[k] && s_defaultpathsym[k]->s_name[0]) {
        short p = 0;
        char name[MAX_FILENAME_CHARS];
        if (path_frompotentialpathname(s_defaultpathsym[k]->s_name, &p, name) == 0 && p) {
            short sub = 0;
            if (name[0] && path_getpath(p, name, &sub) != 0 && path_createfolder(p, name, &sub) != 0)
                return 0;
            s_defaultpath[k] = name[0] ? sub : p;
            return s_defaultpath[k];
        }
    }
    const short user = path_userqorfolder();
    return user ? project_setdefaultpath(user, k) : 0;
}

void project_getdefaultpotentialpath(char* text, long devices)
{
    const int k = devices ? 1 : 0;
    // This gives the text without creating a folder, and keeps it for the next call. The buffer
    // must hold MAX_PATH_CHARS; it comes back empty when no user folder is known, and then nothing
    // is kept.
    if (s_defaultpathsym[k]) {
        strncpy_zero(text, s_defaultpathsym[k]->s_name, MAX_PATH_CHARS);
        return;
    }
    text[0] = 0;
    if (s_defaultpath[k]) {
        path_topathname(s_defaultpath[k], "", text);
    } else if (short user = path_userqorfolder()) {
        path_topotentialname(user, devices ? "Qor Host Devices" : "Projects", text, 0);
    }
    if (text[0])
        s_defaultpathsym[k] = gensym(text);
}

void project_setdefaultpotentialpath(char* text, long devices)
{
    if (!text || !text[0])
        return;
    const int k = devices ? 1 : 0;
    const char* sub = devices ? "Qor Host Devices" : "Projects";
    short p = 0;
    char name[MAX_FILENAME_CHARS];
    // The text is both input and output: the caller gets back the path that was really stored. If
    // it can't be converted it comes back empty, and the previous default stays.
    if (path_frompotentialpathname(text, &p, name) != 0) {
        text[0] = 0;
        return;
    }
    std::string last = name;
    short existing = 0;
    const bool isfolder = name[0] ? path_getpath(p, name, &existing) == 0 : (existing = p, true);
    if (isfolder) {
        char own[MAX_FILENAME_CHARS] = "";
        path_getname(existing, own, nullptr);
        // An existing folder with another name gets the standard name added below it. In the
        // branch further down, a last part that doesn't exist yet is replaced by the standard name
        // instead.
        if (std::strcmp(own, sub) != 0 && (devices || std::strcmp(own, "Qor 6 Projects") != 0))
            path_topotentialname(existing, sub, text, 0);
    } else if (last != sub) {
        path_topotentialname(p, sub, text, 0);
    }
    // The old default folder is removed here if empty, which needs its number, so this has to come
    // before the number is set to 0.
    project_clean_defaultpath(devices);
    s_defaultpath[k] = 0;
    s_defaultpathsym[k] = gensym(text);
}

void project_clean_defaultpath(long devices)
{
    const int k = devices ? 1 : 0;
    const short p = s_defaultpath[k];
    if (!p)
        return;
    t_folderiter* it = path_openfolder(p);
    if (!it)
        return;
    t_fourcc type = 0;
    char name[MAX_FILENAME_CHARS];
    // A folder counts as empty when the first step of the iterator finds nothing. One with any
    // entry is left alone, and so is its stored number.
    const bool empty = path_foldernextfile(it, &type, name, 0) == 0;
    path_closefolder(it);
    if (!empty)
        return;
    char own[MAX_FILENAME_CHARS];
    short parent = 0;
    if (path_getname(p, own, &parent) == 0 && parent)
        path_deletefile(own, parent);
    // Only the number is forgotten. The text remains, so project_get_defaultpath can make the
    // folder again when it is next needed.
    s_defaultpath[k] = 0;
}

short project_path_is_valid(t_project* x, short folder)
{
    if (folder == 0 || folder == PROJECT_EMBEDDED_PATH || folder == project_get_defaultpath(x))
        return 0;
    return folder;
}

// ---- the class ----

t_project* project_new(t_symbol* name, short folder, long noopen)
{
    QOR_ASSERT_MAIN_THREAD();
    // The folder is checked before anything is allocated, so a refusal has nothing to undo. The
    // home folder, the root and a folder named "Desktop" are refused.
    if (folder != 0 && folder != PROJECT_EMBEDDED_PATH) {
        char full[MAX_PATH_CHARS];
        if (path_topathname(folder, "", full) != 0)
            return nullptr;
        char home[MAX_PATH_CHARS] = "";
        path_nameconform("~", home, pathstyle_default, pathtype_absolute);
        std::string h = home;
        while (h.size() > 1 && h.back() == '/')
            h.pop_back();
        std::string f = full;
        std::string trimmed = f;
        // Trailing slashes go so that the comparisons work: "/a/Desktop/" becomes "/a/Desktop"
        // with the last part "Desktop". The size test keeps the root as "/" instead of emptying
        // it.
        while (trimmed.size() > 1 && trimmed.back() == '/')
            trimmed.pop_back();
        const size_t slash = trimmed.rfind('/');
        const std::string last = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
        if (trimmed == h || trimmed == "/" || last == "Desktop") {
            const char* n = name ? name->s_name : "";
            object_error(nullptr, "The project '%s' appears to have been moved to an inappropriate location (%s).", n,
                         full);
            object_error(nullptr, "Please put the %s.qorproj file back in its original enclosing folder and try again.",
                         n);
            return nullptr;
        }
    }
    if (!name || !name->s_name[0]) {
        object_warn(nullptr, "a project without a name is like a day without sunshine. fatal.");
        return nullptr;
    }
    if (!s_project_class)
        return nullptr;
    auto* x = static_cast<t_project*>(object_alloc(s_project_class));
    if (!x)
        return nullptr;
    // The index has to exist before the load below adds items, because index_add silently does
    // nothing without one.
    x->index = new ItemIndex();
    alive().insert(x);
    x->items = reinterpret_cast<t_linklist**>(sysmem_newptrclear(sizeof(t_linklist*) * PROJECT_NUMCATEGORIES));
    for (long c = 0; c < PROJECT_NUMCATEGORIES; ++c) {
        x->items[c] = linklist_new();
        linklist_flags(x->items[c], OBJ_FLAG_DATA);
    }
    x->name = name;
    x->folder = folder;
    x->autoorganize = 1;
    x->preferlocal = 1;
    x->showdependencies = 1;
    x->noopen = noopen ? 1 : 0;
    x->viewrect = {0, 0, 300, 500};
    x->update_qelem = qelem_new(x, qor::fn_cast<method>(qelem_update));
    systime_datetime(&x->created);
    x->modified = x->created;
    object_register(gensym("nobox"), symbol_unique(), x);
    x->searchpath = linklist_new();
    linklist_flags(x->searchpath, OBJ_FLAG_MEMORY);
    // The project's own folder joins the search path before its contents are loaded. An embedded
    // project has no folder to add or load from, so its search path is just rebuilt.
    if (folder != PROJECT_EMBEDDED_PATH) {
        project_searchpath_addself(x);
        project_initload(x);
        if (!x->fastcache)
            project_searchpath_rebuild(x);
    } else {
        project_searchpath_rebuild(x);
    }
    x->searchpath_dirty = 0;
    return x;
}

long project_isalive(t_project* x)
{
    // The pointer is only looked up in the set and not followed, so deferred work may ask about a
    // project that has been freed.
    return x && alive().count(x) ? 1 : 0;
}

void project_free(t_project* x)
{
    // Leaving the set comes first, so deferred work that asks during the steps below already
    // treats the project as gone.
    alive().erase(x);
    project_unload(x);
    project_window_free(x);
    project_filewatchers_free(x);
    for (auto& w : x->watchers) {
        if (w)
            filewatcher_free(w);
        w = nullptr;
    }
    if (x->searchpath_window) {
        object_detach_byptr(x, x->searchpath_window);
        object_free(x->searchpath_window);
        x->searchpath_window = nullptr;
    }
    if (x->items) {
        // with no patcher to close (nothing that could look an item up while
        // the items go) the index goes whole instead of name by name
        bool patchers = false;
        for (long c = 0; c < PROJECT_NUMCATEGORIES && !patchers; ++c)
            for (t_llelem* e = x->items[c] ? x->items[c]->l_head : nullptr; e && !patchers; e = e->next)
                patchers = static_cast<t_dataspec*>(e->thing)->patcher != nullptr;
        if (!patchers) {
            delete static_cast<ItemIndex*>(x->index);
            // With the index null, index_remove returns at once for every item, and the second
            // delete near the end gets a null pointer, which C++ allows.
            x->index = nullptr;
        }
        for (long c = 0; c < PROJECT_NUMCATEGORIES; ++c) {
            t_linklist* l = x->items[c];
            // The tail is read afresh on each round and unlinked before its item is freed, so the
            // list doesn't hold a freed item while notices go out.
            while (l && l->l_tail) {
                auto* item = static_cast<t_dataspec*>(l->l_tail->thing);
                linklist_chuckptr(l, l->l_tail);
                project_free_dataspec(x, item);
            }
            if (l)
                linklist_chuck(l);
        }
        sysmem_freeptr(x->items);
        x->items = nullptr;
    }
    project_searchpath_free(x);
    if (x->searchpath)
        object_free(x->searchpath);
    x->searchpath = nullptr;
    // The qelem is freed after the items and the search path, so a view update asked for while
    // they are torn down still has a valid qelem to set.
    if (x->update_qelem)
        qelem_free(static_cast<t_qelem*>(x->update_qelem));
    delete static_cast<ItemIndex*>(x->index);
    x->index = nullptr;
    // Unregistering comes last because freeing the items above still sends "delete" notices in the
    // project's name.
    object_unregister(x);
}

QOR_END_C

namespace {

// One setter serves several flags, with the field's byte offset fixed at compile time. It writes a
// single char, so the field must be one, and any nonzero value is stored as 1. A call without
// arguments changes nothing.
template <size_t Offset> t_errorcode set_flag(t_project* x, void*, long argc, t_atom* argv)
{
    if (argc && argv)
        reinterpret_cast<char*>(x)[Offset] = atom_getlong(argv) ? 1 : 0;
    return QOR_ERR_NONE;
}

void add_flag_attr(t_class* c, const char* name, size_t offset, method setter, const char* label)
{
    t_object* a = attr_offset_new(name, gensym("char"), 0, nullptr, setter, static_cast<long>(offset));
    if (!a)
        return;
    class_addattr(c, a);
    class_attr_addattr_format(c, name, "style", gensym("symbol"), 0, "s", gensym("onoff"));
    class_attr_addattr_format(c, name, "category", gensym("symbol"), 0, "s", gensym("Project"));
    class_attr_addattr_format(c, name, "label", gensym("symbol"), 0, "s", gensym(label));
}

void* project_ctor(t_symbol* name, short folder, long noopen)
{
    return project_new(name, folder, noopen);
}

// The object just refers to the project and the list. The class is registered without a free
// method, so both must outlive it and stay with their owners.
void* project_cx_new(t_object* project, t_object* list)
{
    auto* x = static_cast<t_project_cx*>(object_alloc(s_project_cx_class));
    if (x) {
        x->project = project;
        x->dependencylist = list;
    }
    return x;
}

void project_cx_forward(t_project_cx* x, t_symbol* s, long argc, t_atom* argv)
{
    // The selector is passed on unchanged, so "addfile" sent here arrives at the dependency list
    // as "addfile" with the same arguments.
    if (x->dependencylist)
        object_method_typed(x->dependencylist, s, argc, argv, nullptr);
}

}  // namespace

QOR_BEGIN_C

void project_init(void)
{
    // The table is checked apart from the classes: after project_shutdown a further call makes the
    // categories again but doesn't register the classes twice.
    if (!s_categories)
        make_categories();
    if (s_project_class)
        return;
    s_none = gensym("<none>");
    gensym("project");
    t_class* c = class_new("project", as_method(project_ctor), as_method(project_free),
                           static_cast<long>(sizeof(t_project)), nullptr, A_CANT, 0);
    qor::add_messages(c, {
        {"addpathname", as_method(project_nothing), {A_CANT}},
        {"copyfolder", as_method(project_nothing), {A_CANT}},
        {"makefolder", as_method(project_nothing), {A_CANT}},
    });
    project_addmessages(c);
    project_addpatchermessages(c);
    add_flag_attr(c, "autoorganize", offsetof(t_project, autoorganize),
                  as_method(project_autoorganize_attr_set), "Keep Project Folder Organized");
    add_flag_attr(c, "hideprojectwindow", offsetof(t_project, hideprojectwindow),
                  as_method(set_flag<offsetof(t_project, hideprojectwindow)>), "Hide Project Window After Opening");
    add_flag_attr(c, "showdependencies", offsetof(t_project, showdependencies),
                  as_method(project_showdependencies_attr_set), "Show Patcher Dependencies");
    add_flag_attr(c, "autolocalize", offsetof(t_project, autolocalize),
                  as_method(set_flag<offsetof(t_project, autolocalize)>), "Always Localize Project Items");
    if (t_object* a = attr_offset_new("name", gensym("symbol"), ATTR_SET_OPAQUE_USER | ATTR_SET_OPAQUE, nullptr,
                                      nullptr, static_cast<long>(offsetof(t_project, name)))) {
        class_addattr(c, a);
        class_attr_addattr_parse(c, "name", "invisible", gensym("long"), 0, "1");
    }
    class_register(gensym("nobox"), c);
    // Set after registration; until then project_new returns null.
    s_project_class = c;

    t_class* cx = class_new("project_cx", as_method(project_cx_new), nullptr, static_cast<long>(sizeof(t_project_cx)),
                            nullptr, A_CANT, 0);
    qor::add_messages(cx, {
        {"addfile", as_method(project_cx_forward), {A_GIMME}},
        {"addfiletype", as_method(project_cx_forward), {A_GIMME}},
        {"addfilename", as_method(project_cx_forward), {A_GIMME}},
        {"addpathname", as_method(project_cx_forward), {A_GIMME}},
        {"copyfolder", as_method(project_nothing), {A_CANT}},
        {"makefolder", as_method(project_nothing), {A_CANT}},
    });
    class_register(gensym("nobox"), cx);
    s_project_cx_class = cx;
    project_searchpath_connect();
    loader_setprojecthook(project_loaderhook);
}

t_errorcode project_shutdown(void)
{
    // The kind lists and then the row are freed by hand, and linklist_chuck afterwards drops just
    // the list, whose elements are no longer valid.
    for (t_llelem* e = s_categories ? s_categories->l_head : nullptr; e; e = e->next) {
        auto* row = static_cast<t_project_category*>(e->thing);
        if (row->accepted)
            object_free(row->accepted);
        if (row->refused)
            object_free(row->refused);
        sysmem_freeptr(row);
    }
    if (s_categories)
        linklist_chuck(s_categories);
    s_categories = nullptr;
    // Counting the freeing as well makes the answers kept in project_category_for_filekind stale,
    // so no pointer to a freed row is handed out.
    ++s_categories_made;
    project_clean_defaultpath(0);
    project_clean_defaultpath(1);
    return QOR_ERR_NONE;
}

QOR_END_C
