// The project file: a project as one dictionary (written as JSON with
// dictionary_write, which replaces the file atomically), read back key by key.
// A dictionary is checked whole before anything is read from it: one whose
// name or value types are wrong is refused and the project stays as it was;
// a refused file is then never written over (project_initload).
// Folder paths are stored twice, absolute ("bootpath") and relative to the
// project folder ("projectrelativepath"), so a moved project folder still
// finds its own subfolders. Main thread only.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "jpatcherlib/patcher/project.h"
#include "qor/qor.h"
#include "qor/qor_atomarray.h"
#include "qor/qor_charset.h"
#include "qor/qor_path.h"
#include "qor/qor_post.h"
#include "qor/qor_sched.h"
#include "qor/qor_strings.h"
#include "qor/qor_sysmem.h"
#include "core/object/prelude.h"

namespace {

// The longest relative path without its terminating zero. path_torelativepath may write k_relmax +
// 1 characters, so each output buffer must be at least that large.
constexpr size_t k_relmax = 2048;

// The keys are literals: each one's symbol is made once.
t_symbol* key(const char* k)
{
    // a small table by the literal's address answers first; the map holds every key
    static std::pair<const char*, t_symbol*> recent[64] = {};
    // The table goes by the pointer, not by the text, so `k` must be a string that keeps its
    // address and contents. The address is shifted by two bits and cut to 64 slots: literals 256
    // bytes apart share a slot, and the later one pushes the earlier out of this table but not out
    // of the map.
    auto& slot = recent[(reinterpret_cast<uintptr_t>(k) >> 2) & 63];
    if (slot.first == k)
        return slot.second;
    static std::unordered_map<const char*, t_symbol*> made;
    // One lookup both finds and inserts. Equal texts at different addresses get separate entries
    // that hold the same symbol.
    auto [it, fresh] = made.try_emplace(k, nullptr);
    if (fresh)
        it->second = gensym(k);
    slot = {k, it->second};
    return it->second;
}

// Tries the boot style first and the absolute style when that fails. On failure `out` is the empty
// text, so callers may test either the result or the text; they pass buffers of MAX_PATH_CHARS.
bool conform(const char* in, char* out)
{
    out[0] = 0;
    if (!in || !in[0])
        return false;
    if (path_nameconform(in, out, pathstyle_default, pathtype_boot) != 0 &&
        path_nameconform(in, out, pathstyle_default, pathtype_absolute) != 0)
        out[0] = 0;
    return out[0] != 0;
}

// stat follows symbolic links, so a link to a folder counts as a folder.
bool is_folder(const std::string& p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const char* p)
{
    struct stat st;
    return p && p[0] && stat(p, &st) == 0;
}

// The folder's full path, conformed; empty when none can be made.
std::string folder_text(short folder)
{
    char raw[MAX_PATH_CHARS];
    char out[MAX_PATH_CHARS];
    if (!folder || path_topathname(folder, "", raw) != 0 || !conform(raw, out))
        return {};
    return out;
}

// A folder path text to a path id (0 when it names no existing folder).
short folder_from_text(const char* text)
{
    // Tested on disk first: a text that names a file, or nothing at all, gives 0 before any path
    // id is asked for.
    if (!text || !text[0] || !is_folder(text))
        return 0;
    short p = 0;
    char name[MAX_FILENAME_CHARS] = "";
    if (path_frompathname(text, &p, name) != 0)
        return 0;
    // A leaf left over means the id is the parent's, so the folder's own id is looked up from
    // parent and name.
    if (name[0]) {
        short sub = 0;
        return path_getpath(p, name, &sub) == 0 ? sub : 0;
    }
    return p;
}

// ---- checking a dictionary before it is read ----

bool is_number(const t_atom& a)
{
    return a.a_type == A_LONG || a.a_type == A_FLOAT;
}

// Each check asks for the value first and whether the key is there only when
// the value could not be read: one lookup for an entry present and well formed.
bool entry_number(t_dictionary* d, const char* k)
{
    // True for a number and for an absent key, false for any other value. Keys are optional
    // throughout; it is a wrong type that gets a dictionary refused.
    t_symbol* s = key(k);
    t_atom a;
    if (dictionary_getatom(d, s, &a) == QOR_ERR_NONE)
        return is_number(a);
    return !dictionary_hasentry(d, s);
}

bool entry_text(t_dictionary* d, const char* k)
{
    t_symbol* s = key(k);
    // Text may be held as a string or as a symbol, and both pass.
    // project_dictionary_getconformedstring reads the same two forms.
    if (dictionary_entryisstring(d, s))
        return true;
    t_atom a;
    if (dictionary_getatom(d, s, &a) == QOR_ERR_NONE)
        return a.a_type == A_SYM;
    return !dictionary_hasentry(d, s);
}

bool entry_dict(t_dictionary* d, const char* k)
{
    t_symbol* s = key(k);
    return dictionary_entryisdictionary(d, s) || !dictionary_hasentry(d, s);
}

// The entry's dictionary; null when it is absent or holds something else
// (dictionary_getdictionary answers an error for both).
t_dictionary* sub_dict(t_dictionary* d, t_symbol* k)
{
    t_object* o = nullptr;
    if (dictionary_getdictionary(d, k, &o) != QOR_ERR_NONE)
        return nullptr;
    return reinterpret_cast<t_dictionary*>(o);
}

// Calls f(key) for each key until one answers false, and returns false in that case. A null
// dictionary counts as one without keys, so the result of sub_dict can be passed straight in.
template <typename F> bool all_keys(t_dictionary* d, F f)
{
    long n = 0;
    t_symbol** keys = nullptr;
    if (!d || dictionary_getkeys_ordered(d, &n, &keys) != QOR_ERR_NONE)
        return true;
    bool ok = true;
    for (long i = 0; i < n && ok; ++i)
        ok = f(keys[i]);
    // The key array is freed on an early stop too; the symbols in it outlive it.
    dictionary_freekeys(d, n, keys);
    return ok;
}

bool check_viewrect(t_dictionary* d)
{
    if (!dictionary_hasentry(d, key("viewrect")))
        return true;
    long argc = 0;
    t_atom* argv = nullptr;
    // Exactly four values are needed, because header_from_dict later reads four without counting
    // them again.
    if (dictionary_getatoms(d, key("viewrect"), &argc, &argv) != QOR_ERR_NONE || argc != 4)
        return false;
    for (long i = 0; i < 4; ++i)
        if (!is_number(argv[i]))
            return false;
    return true;
}

// A null item fails, which is how check_project catches an entry that is no dictionary.
bool check_item(t_dictionary* item)
{
    if (!item || !entry_text(item, "kind") || !entry_number(item, "local") || !entry_number(item, "toplevel"))
        return false;
    t_dictionary* s = sub_dict(item, key("singleton"));
    // sub_dict gives null both for an absent key and for one of the wrong type; asking for the key
    // tells them apart, and just the absent one passes.
    if (!s)
        return !dictionary_hasentry(item, key("singleton"));   // absent, or no dictionary
    return entry_text(s, "bootpath") && entry_text(s, "projectrelativepath");
}

bool check_slot(t_dictionary* slot)
{
    return slot && entry_text(slot, "path") && entry_text(slot, "bootpath") &&
           entry_text(slot, "projectrelativepath") && entry_text(slot, "label") && entry_number(slot, "recursive") &&
           entry_number(slot, "enabled");
}

// Why a dictionary cannot be read as a project, naming the key at fault;
// empty when it can be read.
std::string check_project(t_dictionary* d)
{
    if (!entry_text(d, "name"))
        return "\"name\" is no text";
    for (const char* k : {"version", "creationdate", "modificationdate", "autoorganize", "hideprojectwindow",
                          "showdependencies", "autolocalize", "detailsvisible", "preferlocal"})
        if (!entry_number(d, k))
            return std::string("\"") + k + "\" is no number";
    if (!check_viewrect(d))
        return "\"viewrect\" is not four numbers";
    for (const char* k : {"contents", "searchpath", "layout"})
        if (!entry_dict(d, k))
            return std::string("\"") + k + "\" is no dictionary";
    std::string why;
    t_dictionary* contents = sub_dict(d, key("contents"));
    // `why` is the real result of this walk. The first fault fills it and answers false, which
    // stops the inner and then the outer loop, so the message names the first faulty key.
    all_keys(contents, [&](t_symbol* cat) {
        t_dictionary* c = sub_dict(contents, cat);
        if (!c) {
            why = std::string("the category \"") + cat->s_name + "\" of \"contents\" is no dictionary";
            return false;
        }
        return all_keys(c, [&](t_symbol* name) {
            // An item without a name is refused as well, since the key is the item's file name.
            if (name->s_name[0] && check_item(sub_dict(c, name)))
                return true;
            why = std::string("the item \"") + name->s_name + "\" of \"contents\" is malformed";
            return false;
        });
    });
    if (!why.empty())
        return why;
    t_dictionary* sp = sub_dict(d, key("searchpath"));
    all_keys(sp, [&](t_symbol* k) {
        if (check_slot(sub_dict(sp, k)))
            return true;
        why = std::string("the slot \"") + k->s_name + "\" of \"searchpath\" is malformed";
        return false;
    });
    return why;
}

// A float is cut towards zero, so 1.9 reads as 1. `def` is returned when the value cannot be read.
t_atom_long get_long(t_dictionary* d, const char* k, t_atom_long def)
{
    t_atom a;
    if (dictionary_getatom(d, key(k), &a) != QOR_ERR_NONE)
        return def;
    return a.a_type == A_FLOAT ? static_cast<t_atom_long>(a.a_w.w_float) : atom_getlong(&a);
}

void append_folder_paths(t_dictionary* out, short folder, short projectfolder)
{
    const std::string boot = folder_text(folder);
    // A folder without a path leaves `out` as it was, with neither key in it.
    if (boot.empty())
        return;
    dictionary_appendstring(out, key("bootpath"), boot.c_str());
    const std::string pf = folder_text(projectfolder);
    char rel[k_relmax + 1];
    // The relative path is left out when the project has no folder or when the two paths have no
    // common root.
    if (!pf.empty() && path_torelativepath(pf.c_str(), boot.c_str(), rel) == 0)
        dictionary_appendstring(out, key("projectrelativepath"), rel);
}

// The folder named by `boot`, or else by `rel` from the project folder; 0
// when neither names an existing folder (either may be null).
short folder_from_texts(t_project* x, const char* boot, const char* rel)
{
    short folder = folder_from_text(boot);
    if (folder)
        return folder;
    const short pf = project_getprojectfolder(x);
    if (rel && pf) {
        char name[MAX_FILENAME_CHARS];
        short parent = 0;
        if (path_fromrelativepath(pf, rel, name, &parent) == 0) {
            // An empty name means the path led to a folder directly; otherwise `parent` holds it
            // and its own id is looked up.
            if (!name[0])
                folder = parent;
            else if (path_getpath(parent, name, &folder) != 0)
                folder = 0;
        }
    }
    return folder;
}

// The folder named by "bootpath", or else by "projectrelativepath" from the
// project folder; 0 when neither names an existing folder.
short folder_from_entry(t_project* x, t_dictionary* d, const char* bootkey)
{
    // A null `bootkey` skips the absolute path, for a caller that has already found that folder
    // gone. Both texts are copies and are freed below.
    char* boot = bootkey ? project_dictionary_getconformedstring(d, key(bootkey)) : nullptr;
    char* rel = project_dictionary_getconformedstring(d, key("projectrelativepath"));
    const short folder = folder_from_texts(x, boot, rel);
    if (boot)
        sysmem_freeptr(boot);
    if (rel)
        sysmem_freeptr(rel);
    return folder;
}

// An item name as stored, normalized when it holds non-ASCII bytes.
std::string conformed_name(const char* text)
{
    // Plain ASCII comes back unchanged. The first byte of 0x80 or more sends the whole text
    // through qorstring_conform once; if that fails, the text is used as it is.
    for (const char* p = text; *p; ++p) {
        if (static_cast<unsigned char>(*p) >= 0x80) {
            char* out = nullptr;
            long size = 0;
            if (qorstring_conform(text, static_cast<long>(std::strlen(text)), &out, &size) == 1 && out) {
                std::string n = out;
                sysmem_freeptr(out);
                return n;
            }
            break;
        }
    }
    return text;
}

// One item of the contents into the project: an item of the same name
// already there is marked explicit (or replaced when it is missing).
void load_item(t_project* x, const char* name, t_symbol* kind, long local, long toplevel, short folder)
{
    t_dataspec* existing = nullptr;
    // A name found already is not added again: a present item takes over the stored flags but
    // keeps its kind and folder, while one marked missing is deleted and made anew.
    if (!project_itemname_is_unique(x, name, &existing)) {
        if (!existing->missing) {
            existing->isexplicit = 1;
            existing->local = static_cast<t_uint32>(local);
            existing->toplevel = static_cast<t_uint32>(toplevel);
            return;
        }
        project_delete_dataspec(x, existing, 1);
    }
    t_dataspec* spec = project_create_dataspec(x, name, kind ? kind->s_name : nullptr, 1, local,
                                               toplevel, folder);
    if (!spec)
        return;
    // An item the project did not accept still belongs to this function, so it is freed here.
    if (project_add_dataspec(x, spec) != 0) {
        object_error(&x->p_ob, "project: error adding dataspec for %s (invalid data type)", name);
        project_free_dataspec(x, spec);
        return;
    }
    project_add_dependencies_forspec(x, spec, 0);
    // Opening is put off, and the callback gets the item's name instead of a pointer: by then the
    // item may have been deleted or replaced, so it is looked up again in a project that is still
    // alive.
    if (!x->noopen && spec->toplevel && project_spec_ispatcher(spec)) {
        t_atom a;
        atom_setsym(&a, gensym(spec->name));
        defer_low(x, qor::fn_cast<method>(+[](t_project* p, t_symbol*, short, t_atom* av) {
                      t_dataspec* item = nullptr;
                      if (project_isalive(p) && !project_itemname_is_unique(p, atom_getsym(av)->s_name, &item))
                          project_open_dataspec(p, item);
                  }),
                  nullptr, 1, &a);
    }
}

}  // namespace

QOR_BEGIN_C

char* project_dictionary_getconformedstring(t_dictionary* d, t_symbol* k)
{
    if (!d || !k || !dictionary_hasentry(d, k))
        return nullptr;
    const char* text = nullptr;
    t_atom a;
    if (dictionary_entryisstring(d, k)) {
        if (dictionary_getstring(d, k, &text) != QOR_ERR_NONE)
            return nullptr;
    } else if (dictionary_getatom(d, k, &a) == QOR_ERR_NONE && a.a_type == A_SYM) {
        text = a.a_w.w_sym->s_name;
    }
    if (!text)
        return nullptr;
    bool ascii = true;
    for (const char* p = text; *p; ++p)
        if (static_cast<unsigned char>(*p) >= 0x80)
            ascii = false;
    if (!ascii) {
        char* out = nullptr;
        long size = 0;
        // The conformed text is already a new allocation and is handed over as it is; on failure
        // the raw text is copied below.
        if (qorstring_conform(text, static_cast<long>(std::strlen(text)), &out, &size) == 1 && out)
            return out;
    }
    const size_t n = std::strlen(text);
    char* copy = static_cast<char*>(sysmem_newptr(static_cast<long>(n + 1)));
    if (copy)
        std::memcpy(copy, text, n + 1);
    return copy;
}

t_symbol* project_dictionary_getconformedsym(t_dictionary* d, t_symbol* k)
{
    // The value may be a string or a symbol. Text that is ASCII to its end becomes a symbol
    // directly; otherwise project_dictionary_getconformedstring makes a conformed copy that lasts
    // just long enough for gensym.
    if (!d || !k)
        return nullptr;
    // plain ASCII text needs no conforming: its symbol is made without a copy
    const char* plain = nullptr;
    t_atom a;
    if (dictionary_entryisstring(d, k)) {
        if (dictionary_getstring(d, k, &plain) != QOR_ERR_NONE)
            return nullptr;
    } else if (dictionary_getatom(d, k, &a) == QOR_ERR_NONE && a.a_type == A_SYM) {
        plain = a.a_w.w_sym->s_name;
    }
    if (!plain)
        return nullptr;
    const char* p = plain;
    while (*p && static_cast<unsigned char>(*p) < 0x80)
        ++p;
    if (!*p)
        return gensym(plain);
    char* text = project_dictionary_getconformedstring(d, k);
    if (!text)
        return nullptr;
    t_symbol* s = gensym(text);
    sysmem_freeptr(text);
    return s;
}

t_dictionary* project_serialize_contents(t_project* x)
{
    t_dictionary* contents = dictionary_new();
    for (long c = 0; c < PROJECT_NUMCATEGORIES; ++c) {
        // A category with no items is left out. One whose items are all skipped below is still
        // written, as an empty dictionary.
        t_linklist* l = x->items[c];
        if (!l || !l->l_head)
            continue;
        t_dictionary* cat = dictionary_new();
        for (t_llelem* e = l->l_head; e; e = e->next) {
            auto* item = static_cast<t_dataspec*>(e->thing);
            // Just the items marked explicit are stored, and an embedded patcher has no file to
            // name. Both are skipped.
            if (!item->isexplicit || item->folder == PROJECT_EMBEDDED_PATH)
                continue;
            t_dictionary* d = dictionary_new();
            dictionary_appendsym(d, key("kind"), gensym(item->kind ? item->kind : "file"));
            // Written just when set: project_deserialize_contents takes an absent "local" or
            // "toplevel" as 0.
            if (item->local)
                dictionary_appendlong(d, key("local"), 1);
            if (item->toplevel)
                dictionary_appendlong(d, key("toplevel"), 1);
            if (item->folder) {
                t_dictionary* s = dictionary_new();
                // Without a project folder there is nothing to be relative to; passing 0 leaves
                // just the absolute path.
                append_folder_paths(s, item->folder, project_has_path(x) ? x->folder : 0);
                dictionary_appenddictionary(d, key("singleton"), reinterpret_cast<t_object*>(s));
            }
            // From here the category's dictionary holds `d`, so freeing the outermost dictionary
            // is enough for the caller.
            dictionary_appenddictionary(cat, gensym(item->name), reinterpret_cast<t_object*>(d));
        }
        dictionary_appenddictionary(contents, project_getcategoryreference(c)->name, reinterpret_cast<t_object*>(cat));
    }
    return contents;
}

t_dictionary* project_serialize_searchpath(t_project* x)
{
    t_dictionary* out = dictionary_new();
    long n = 0;
    const std::string pf = project_has_path(x) ? folder_text(x->folder) : std::string();
    for (t_llelem* e = x->searchpath ? x->searchpath->l_head : nullptr; e; e = e->next) {
        auto* slot = static_cast<t_project_searchpath_entry*>(e->thing);
        // The project's own slot is not stored; deserialize_checked puts it back with
        // project_searchpath_addself. A slot without a path id is skipped too.
        if (slot->self || !slot->path)
            continue;
        t_dictionary* d = dictionary_new();
        char boot[MAX_PATH_CHARS];
        if (conform(slot->folder->s_name, boot)) {
            dictionary_appendstring(d, key("bootpath"), boot);
            char rel[k_relmax + 1];
            if (!pf.empty() && path_torelativepath(pf.c_str(), boot, rel) == 0)
                dictionary_appendstring(d, key("projectrelativepath"), rel);
        }
        dictionary_appendsym(d, key("label"), slot->label ? slot->label : gensym(""));
        dictionary_appendlong(d, key("recursive"), slot->recursive ? 1 : 0);
        dictionary_appendlong(d, key("enabled"), slot->enabled ? 1 : 0);
        char k[32];
        // The counter moves for written slots only, so skipped ones leave no gap: own slot, A, B
        // are stored as A under "0" and B under "1".
        snprintf(k, sizeof k, "%ld", n++);
        dictionary_appenddictionary(out, gensym(k), reinterpret_cast<t_object*>(d));
    }
    return out;
}

t_dictionary* project_serialize(t_project* x)
{
    t_dictionary* d = dictionary_new();
    if (!d)
        return nullptr;
    // A device project takes its name from its device when it is read, so none is stored.
    if (!x->device)
        dictionary_appendsym(d, key("name"), x->name);
    dictionary_appendlong(d, key("version"), 1);
    dictionary_appendlong(d, key("creationdate"), static_cast<t_atom_long>(systime_datetoseconds(&x->created)));
    dictionary_appendlong(d, key("modificationdate"), static_cast<t_atom_long>(systime_datetoseconds(&x->modified)));
    // With the window open, the stored rectangle is first brought up to date from the view, so
    // serializing also changes x->viewrect. With it closed, the last known rectangle is written.
    if (x->window && x->view) {
        long argc = 0;
        t_atom* argv = nullptr;
        if (object_attr_getvalueof(x->view, gensym("rect"), &argc, &argv) == QOR_ERR_NONE && argc == 4)
            x->viewrect = {atom_getfloat(argv), atom_getfloat(argv + 1), atom_getfloat(argv + 2),
                           atom_getfloat(argv + 3)};
        // The attribute call allocates the atoms, and they are freed even when there were not four
        // of them.
        if (argv)
            sysmem_freeptr(argv);
    }
    t_atom r[4];
    atom_setfloat(r, x->viewrect.x);
    atom_setfloat(r + 1, x->viewrect.y);
    atom_setfloat(r + 2, x->viewrect.width);
    atom_setfloat(r + 3, x->viewrect.height);
    dictionary_appendatoms(d, key("viewrect"), 4, r);
    dictionary_appendlong(d, key("autoorganize"), x->autoorganize ? 1 : 0);
    dictionary_appendlong(d, key("hideprojectwindow"), x->hideprojectwindow ? 1 : 0);
    dictionary_appendlong(d, key("showdependencies"), x->showdependencies ? 1 : 0);
    dictionary_appendlong(d, key("autolocalize"), x->autolocalize ? 1 : 0);
    dictionary_appenddictionary(d, key("contents"), reinterpret_cast<t_object*>(project_serialize_contents(x)));
    // Written empty. The plain reader accepts just an empty "layout", so anything put in here
    // would send the file to the dictionary reader.
    dictionary_appenddictionary(d, key("layout"), reinterpret_cast<t_object*>(dictionary_new()));
    dictionary_appenddictionary(d, key("searchpath"), reinterpret_cast<t_object*>(project_serialize_searchpath(x)));
    dictionary_appendlong(d, key("detailsvisible"), x->detailsvisible ? 1 : 0);
    return d;
}

void project_deserialize_searchpath(t_project* x, t_dictionary* d)
{
    // Each branch answers true, so a slot that cannot be used is dropped and the ones after it are
    // still read.
    all_keys(d, [&](t_symbol* k) {
        t_dictionary* slot = sub_dict(d, k);
        if (!slot)
            return true;
        // "path" is preferred and "bootpath" used when there is none; project_serialize_searchpath
        // writes the second.
        char* text = project_dictionary_getconformedstring(slot, key("path"));
        if (!text)
            text = project_dictionary_getconformedstring(slot, key("bootpath"));
        std::string folder = text ? text : "";
        if (text)
            sysmem_freeptr(text);
        // The relative path is tried just when the stored folder does not exist. Without a
        // relative path the stored one is added even though it is not there.
        if (!folder.empty() && !exists(folder.c_str()) && dictionary_hasentry(slot, key("projectrelativepath"))) {
            const short found = folder_from_entry(x, slot, nullptr);
            char full[MAX_PATH_CHARS];
            if (!found || path_topathname(found, "", full) != 0)
                return true;   // the entry is dropped
            folder = full;
        }
        if (folder.empty())
            return true;
        t_symbol* label = project_dictionary_getconformedsym(slot, key("label"));
        // A slot that does not say otherwise is enabled and not recursive.
        project_searchpath_doadd(x, gensym(folder.c_str()), get_long(slot, "recursive", 0), -1,
                                 get_long(slot, "enabled", 1), label);
        return true;
    });
}

void project_deserialize_contents(t_project* x, t_dictionary* d)
{
    all_keys(d, [&](t_symbol* cat) {
        // An unknown category earns a warning but its items are still loaded: load_item is given
        // the item's kind, not the category it was listed under.
        if (project_resolve_catname(x, cat->s_name, nullptr) < 0)
            object_warn(&x->p_ob, "invalid category %s in project %s", cat->s_name, x->name->s_name);
        t_dictionary* items = sub_dict(d, cat);
        // A category that holds no dictionary arrives as null, which all_keys treats as empty.
        all_keys(items, [&](t_symbol* k) {
            t_dictionary* item = sub_dict(items, k);
            if (!item)
                return true;
            std::string name = conformed_name(k->s_name);
            const long local = get_long(item, "local", 0) ? 1 : 0;
            const long toplevel = get_long(item, "toplevel", 0) ? 1 : 0;
            t_symbol* kind = project_dictionary_getconformedsym(item, key("kind"));
            short folder = 0;
            // An item without "singleton" keeps folder 0, as does one whose folder is found by
            // neither path.
            if (t_dictionary* s = sub_dict(item, key("singleton")))
                folder = folder_from_entry(x, s, "bootpath");
            load_item(x, name.c_str(), kind, local, toplevel, folder);
            return true;
        });
        return true;
    });
}

QOR_END_C

namespace {

// What a project file says besides its search path and contents.
struct Header {
    t_symbol* name = nullptr;   // null when the file names none
    t_atom_long version = 1;
    // The has_ members record whether the file gave a value, so that deserialize_checked leaves
    // the project's own value alone where it did not.
    bool has_created = false;
    bool has_modified = false;
    t_atom_long created = 0;
    t_atom_long modified = 0;
    bool has_viewrect = false;
    double viewrect[4] = {};
    // in the order of k_flags
    bool has_flag[6] = {};
    bool flag[6] = {};
};

// The order matters in three places: Header's flag arrays, the `fields` array in
// deserialize_checked, and the test there of index 0 for "autoorganize". A new key has to be added
// to all of them.
constexpr const char* k_flags[6] = {"autoorganize",     "preferlocal",  "hideprojectwindow",
                                    "showdependencies", "autolocalize", "detailsvisible"};

Header header_from_dict(t_dictionary* d)
{
    Header h;
    h.name = project_dictionary_getconformedsym(d, key("name"));
    h.version = get_long(d, "version", 1);
    h.has_created = dictionary_hasentry(d, key("creationdate"));
    h.created = get_long(d, "creationdate", 0);
    h.has_modified = dictionary_hasentry(d, key("modificationdate"));
    h.modified = get_long(d, "modificationdate", 0);
    if (dictionary_hasentry(d, key("viewrect"))) {
        long argc = 0;
        t_atom* argv = nullptr;
        // The result is not tested because check_viewrect has already made sure of four numbers;
        // this function must not be given an unchecked dictionary.
        dictionary_getatoms(d, key("viewrect"), &argc, &argv);
        h.has_viewrect = true;
        for (int i = 0; i < 4; ++i)
            h.viewrect[i] = atom_getfloat(argv + i);
    }
    for (int i = 0; i < 6; ++i) {
        h.has_flag[i] = dictionary_hasentry(d, key(k_flags[i]));
        h.flag[i] = h.has_flag[i] && get_long(d, k_flags[i], 0);
    }
    return h;
}

// Reads what a checked file says into the project: the header, then the
// search path (when `searchpath` is not null), then the contents through
// `contents(x)`. -1 when the file names another project.
template <typename F> long deserialize_checked(t_project* x, const Header& h, t_dictionary* searchpath, F contents)
{
    if (!x->device) {
        // Names are symbols, so comparing pointers compares texts. A file without a name is
        // accepted. The mismatch is found before any header value is applied.
        if (h.name && h.name != x->name) {
            object_error(&x->p_ob, "wrong name");
            return -1;
        }
    } else {
        // a device project is named by its device; without that name the
        // project keeps the one it has (or none) and reading goes on
        t_symbol* name = nullptr;
        if (object_obex_lookupsym(x->device, gensym("##devicename##"), &name) != QOR_ERR_NONE || !name ||
            !name->s_name[0]) {
            object_error(&x->p_ob, "bad name");
            if (!x->name)
                x->name = gensym("");
        } else {
            x->name = name;
        }
    }
    if (!x->name || !x->name->s_name[0])
        object_warn(&x->p_ob, "project has invalid name (project_deserialize()): what went wrong?");
    // An embedded project without a device keeps its marker; for every other project the folder is
    // asked for again.
    x->folder = x->folder == PROJECT_EMBEDDED_PATH && !x->device ? x->folder : project_getprojectfolder(x);
    if (h.version > 1)
        object_warn(&x->p_ob, "project %s created with a newer version of Qor", x->name->s_name);
    if (h.has_created)
        systime_secondstodate(static_cast<t_uint64>(h.created), &x->created);
    if (h.has_modified)
        systime_secondstodate(static_cast<t_uint64>(h.modified), &x->modified);
    if (h.has_viewrect)
        x->viewrect = {h.viewrect[0], h.viewrect[1], h.viewrect[2], h.viewrect[3]};
    // The addresses must stand in the order of k_flags, since one index runs through both.
    char* fields[6] = {&x->autoorganize,     &x->preferlocal,  &x->hideprojectwindow,
                       &x->showdependencies, &x->autolocalize, &x->detailsvisible};
    for (int i = 0; i < 6; ++i)
        if (h.has_flag[i])
            *fields[i] = h.flag[i] ? 1 : 0;
    // Runs just when the file stated "autoorganize", and after the new value has been stored.
    if (h.has_flag[0])
        project_organize_setup(x, 1);
    // The search path is complete before the contents are read: cleared, filled from the file,
    // given the project's own slot, then rebuilt. The items loaded afterwards depend on its
    // folders having been read.
    project_searchpath_clear(x);
    if (searchpath)
        project_deserialize_searchpath(x, searchpath);
    project_searchpath_addself(x);
    project_searchpath_rebuild(x);
    // the folders were read just now: the items are found in what was read
    pathcache_fast_trustscans(x->fastcache, 1);
    contents(x);
    // The trust covers this one load; it is switched off again because folders can change on disk
    // afterwards.
    pathcache_fast_trustscans(x->fastcache, 0);
    return 0;
}

// Reads a dictionary check_project has passed into the project.
long deserialize_checked(t_project* x, t_dictionary* d)
{
    // `contents` may be null, in which case the project ends up with its header and search path
    // alone.
    t_dictionary* contents = sub_dict(d, key("contents"));
    return deserialize_checked(x, header_from_dict(d), sub_dict(d, key("searchpath")), [&](t_project* p) {
        if (contents)
            project_deserialize_contents(p, contents);
    });
}

// ---- the plain form the project writes, read without a dictionary ----
//
// The file as project_write makes it (one JSON object of the known keys, in
// any order, each once; numbers where numbers go; printable ASCII strings
// without escapes; an empty "layout" and "searchpath") is read straight from
// its text: the whole text is scanned first and nothing is made until it has
// passed, so a file that stops being plain halfway leaves nothing behind.
// Anything else (another encoding, escapes, comments, extra keys, a search
// path, texts the dictionary reader would turn into other atoms) is left to
// dictionary_read, which reads every file.

struct PlainItem {
    // The texts here point into the file's buffer, where PlainScan ended each with a zero. The
    // buffer must therefore live as long as the items, and project_initload declares it before the
    // Plain that uses it.
    const char* name;
    const char* kind;   // null when absent
    t_atom_long local;
    t_atom_long toplevel;
    bool singleton;
    const char* boot;   // null when absent
    const char* rel;    // null when absent
};

// A range in Plain::items, so all items share one vector. Categories of two and three items are
// stored as first 0, count 2 and first 2, count 3.
struct PlainCategory {
    const char* name;
    size_t first;
    size_t count;
};

struct Plain {
    Header header;
    std::vector<PlainCategory> categories;
    std::vector<PlainItem> items;
};

// Each key of an object at most once: once(bit) is false the second time.
class Once {
public:
    bool operator()(unsigned bit)
    {
        // Each key has a bit of its own in the set. A repeated key makes the scan fail, and the
        // file goes to the dictionary reader instead.
        if (seen_ & bit)
            return false;
        seen_ |= bit;
        return true;
    }

private:
    unsigned seen_ = 0;
};

class PlainScan {
public:
    // Scanning changes the text, because closing quotes become zeros. After a failed scan the
    // buffer is no longer JSON, and project_initload has the file read again from disk.
    PlainScan(char* text, size_t len) : p_(text), end_(text + len) {}

    bool project(Plain& out)
    {
        Once once;
        const bool ok = object([&](const char* k, size_t n) {
            Header& h = out.header;
            if (is(k, n, "name")) {
                const char* text = nullptr;
                if (!once(1u << 0) || !value_text(&text))
                    return false;
                h.name = gensym(text);
                return true;
            }
            if (is(k, n, "version"))
                return once(1u << 1) && integer(&h.version);
            // The single = is meant: the assignment runs after the number was read and gives true
            // as the result of the whole chain.
            if (is(k, n, "creationdate"))
                return once(1u << 2) && integer(&h.created) && (h.has_created = true);
            if (is(k, n, "modificationdate"))
                return once(1u << 3) && integer(&h.modified) && (h.has_modified = true);
            if (is(k, n, "viewrect"))
                return once(1u << 4) && viewrect(h);
            if (is(k, n, "contents"))
                return once(1u << 5) && contents(out);
            // Just an empty object passes here and for "searchpath". Any content makes the scan
            // fail, so that nothing in it is dropped unseen.
            if (is(k, n, "layout"))
                return once(1u << 6) && empty_object();
            if (is(k, n, "searchpath"))
                return once(1u << 7) && empty_object();
            for (int i = 0; i < 6; ++i) {
                if (n == std::strlen(k_flags[i]) && !std::memcmp(k, k_flags[i], n)) {
                    t_atom_long v = 0;
                    // The flags use the bits after the eight keys above: index 0 is bit 8 and
                    // index 5 is bit 13.
                    if (!once(1u << (8 + i)) || !integer(&v))
                        return false;
                    h.has_flag[i] = true;
                    h.flag[i] = v != 0;
                    return true;
                }
            }
            return false;
        });
        skip_white();
        // Success needs the whole text to be used up, so anything but white space after the
        // closing brace is refused.
        return ok && p_ == end_;
    }

private:
    char* p_;
    char* end_;
    // the item names of the category being read, by hash (open addressing,
    // at most half full): no allocation per name
    std::vector<std::pair<size_t, const char*>> names_;
    // How many slots of the table are in use; add_name grows the table by it.
    size_t named_ = 0;

    static size_t hash_of(const char* s, size_t n) { return std::hash<std::string_view>()(std::string_view(s, n)); }

    // False when the category already has an item of this name.
    bool add_name(const char* s)
    {
        const size_t n = std::strlen(s);
        const size_t h = hash_of(s, n);
        // Grows before the table would be more than half full. With 64 slots, the 33rd name gives
        // 66 > 64 and the table goes to 128. Sizes stay powers of two, which lets `size - 1` serve
        // as the mask.
        if ((named_ + 1) * 2 > names_.size()) {
            std::vector<std::pair<size_t, const char*>> old(names_.empty() ? 64 : names_.size() * 2);
            old.swap(names_);
            // Entries move by their stored hash, without reading the names again. They are known
            // to differ, so the first empty slot will do.
            for (const auto& e : old)
                if (e.second)
                    for (size_t i = e.first & (names_.size() - 1);; i = (i + 1) & (names_.size() - 1))
                        if (!names_[i].second) {
                            names_[i] = e;
                            break;
                        }
        }
        // Starts at the hash's slot and steps on, wrapping at the end. At least half of the slots
        // are empty, so the search ends at a match or an empty slot.
        for (size_t i = h & (names_.size() - 1);; i = (i + 1) & (names_.size() - 1)) {
            auto& slot = names_[i];
            if (!slot.second) {
                slot = {h, s};
                ++named_;
                return true;
            }
            // The hash is compared first, so strcmp runs just for names that very likely match.
            if (slot.first == h && !std::strcmp(slot.second, s))
                return false;
        }
    }

    // The slots are emptied but the table keeps its size, so the next category does not have to
    // grow it again.
    void clear_names()
    {
        std::fill(names_.begin(), names_.end(), std::pair<size_t, const char*>(0, nullptr));
        named_ = 0;
    }

    void skip_white()
    {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\t' || *p_ == '\r'))
            ++p_;
    }

    // Skips white space, then consumes `c` if it is next. Otherwise the character stays, so a
    // caller can go on to try another.
    bool take(char c)
    {
        skip_white();
        if (p_ < end_ && *p_ == c) {
            ++p_;
            return true;
        }
        return false;
    }

    // A string of printable ASCII without escapes; its closing quote becomes
    // the text's terminating zero. Texts the reader or gensym would treat
    // apart (empty, overlong, a leading '-' or '$', ";" and ",") are refused.
    bool text(const char** out, size_t* len)
    {
        if (!take('"'))
            return false;
        char* start = p_;
        // Built once: true for 0x20 to 0x7e except the quote and the backslash. A control
        // character, an escape or a byte of 0x80 and up ends the loop below at something that is
        // no quote, and the text is refused.
        static const auto plain = [] {
            std::array<bool, 256> t{};
            for (int c = 0x20; c < 0x7f; ++c)
                t[static_cast<size_t>(c)] = c != '"' && c != '\\';
            return t;
        }();
        while (p_ < end_ && plain[static_cast<unsigned char>(*p_)])
            ++p_;
        if (p_ == end_ || *p_ != '"')
            return false;
        const size_t n = static_cast<size_t>(p_ - start);
        // Refused here means left to the dictionary reader, not rejected as a file. A text of 256
        // characters still passes, one of 257 does not.
        if (n == 0 || n > 256 || start[0] == '-' || start[0] == '$' || (n == 1 && (start[0] == ';' || start[0] == ',')))
            return false;
        *p_++ = 0;
        *out = start;
        *len = n;
        return true;
    }

    bool value_text(const char** out)
    {
        size_t n = 0;
        return text(out, &n);
    }

    // N counts the literal's terminating zero, hence N - 1. The lengths are compared first, so
    // memcmp stays inside the key.
    template <size_t N> static bool is(const char* k, size_t n, const char (&word)[N])
    {
        return n == N - 1 && !std::memcmp(k, word, N - 1);
    }

    // An object's members, each read by member(key, its length) after its colon.
    template <typename F> bool object(F member)
    {
        if (!take('{'))
            return false;
        if (take('}'))
            return true;
        // A comma must be followed by another member, so {"a":1,} fails at the missing key.
        do {
            const char* k = nullptr;
            size_t n = 0;
            // `member` has to consume its value completely, since the comma or the closing brace
            // is expected right after it.
            if (!text(&k, &n) || !take(':') || !member(k, n))
                return false;
        } while (take(','));
        return take('}');
    }

    bool empty_object() { return take('{') && take('}'); }

    // The digits of a JSON number at p_ (sign, integer, fraction, exponent);
    // false when there are none in the JSON form.
    bool number_text(const char** first, const char** last, bool* integral)
    {
        // Works on a copy of the position and moves p_ at the end, so a failed attempt consumes
        // nothing but white space.
        skip_white();
        const char* p = p_;
        if (p < end_ && *p == '-')
            ++p;
        const char* digits = p;
        while (p < end_ && *p >= '0' && *p <= '9')
            ++p;
        // At least one digit is needed, and a leading zero must stand alone: "0" and "-0.5" pass
        // here, "07" and "-" do not.
        if (p == digits || (*digits == '0' && p - digits > 1))
            return false;
        *integral = true;
        if (p < end_ && *p == '.') {
            const char* frac = ++p;
            while (p < end_ && *p >= '0' && *p <= '9')
                ++p;
            if (p == frac)
                return false;
            *integral = false;
        }
        // Any exponent makes the number a float, even one with a whole value such as 1e3.
        if (p < end_ && (*p == 'e' || *p == 'E')) {
            ++p;
            if (p < end_ && (*p == '+' || *p == '-'))
                ++p;
            const char* exp = p;
            while (p < end_ && *p >= '0' && *p <= '9')
                ++p;
            if (p == exp)
                return false;
            *integral = false;
        }
        *first = p_;
        *last = p;
        p_ = const_cast<char*>(p);
        return true;
    }

    // An integer of at most 18 digits (a float, or a longer one, is left to
    // the dictionary reader).
    bool integer(t_atom_long* out)
    {
        const char* first = nullptr;
        const char* last = nullptr;
        bool integral = false;
        if (!number_text(&first, &last, &integral) || !integral)
            return false;
        const bool negative = *first == '-';
        // The sign is not counted. Eighteen digits reach at most 999999999999999999, below the
        // 64-bit limit of about 9.2e18, so the loop below cannot overflow there. "-12" has length
        // 3, thus two digits; v becomes 1, then 12, and is returned as -12.
        if (last - first - (negative ? 1 : 0) > 18)
            return false;
        t_atom_long v = 0;
        for (const char* p = first + (negative ? 1 : 0); p < last; ++p)
            v = v * 10 + (*p - '0');
        *out = negative ? -v : v;
        return true;
    }

    bool real(double* out)
    {
        const char* first = nullptr;
        const char* last = nullptr;
        bool integral = false;
        if (!number_text(&first, &last, &integral))
            return false;
        if (integral) {
            t_atom_long v = 0;
            // number_text has already moved past the number, so the position is set back and
            // integer() reads it again with its limit on digits.
            p_ = const_cast<char*>(first);
            if (!integer(&v))
                return false;
            *out = static_cast<double>(v);
            return true;
        }
        double v = 0.0;
        // from_chars does not depend on the locale, so "." is the decimal point everywhere. The
        // number must be used up to its last character and be finite; 1e999 is out of range and is
        // refused.
        const auto r = std::from_chars(first, last, v);
        if (r.ec != std::errc() || r.ptr != last || !std::isfinite(v))
            return false;
        *out = v;
        return true;
    }

    bool viewrect(Header& h)
    {
        if (!take('['))
            return false;
        // A comma is asked for before each value but the first. A fifth value would leave a comma
        // where the closing bracket is due.
        for (int i = 0; i < 4; ++i)
            if ((i && !take(',')) || !real(&h.viewrect[i]))
                return false;
        h.has_viewrect = true;
        return take(']');
    }

    bool contents(Plain& out)
    {
        return object([&](const char* cat, size_t) {
            // A repeated category is refused. The list is searched from its start each time, which
            // suits a short list.
            for (const PlainCategory& c : out.categories)
                if (!std::strcmp(c.name, cat))
                    return false;
            // The count is not known yet; it is filled in after the items, as the growth of
            // `out.items`.
            out.categories.push_back({cat, out.items.size(), 0});
            // Names must be unique within one category, so the same name may appear again in
            // another.
            clear_names();
            const bool ok = object([&](const char* name, size_t) {
                if (!add_name(name))
                    return false;
                PlainItem item = {name, nullptr, 0, 0, false, nullptr, nullptr};
                // The local variable hides the member function of the same name, hence `this->`.
                if (!this->item(item))
                    return false;
                out.items.push_back(item);
                return true;
            });
            out.categories.back().count = out.items.size() - out.categories.back().first;
            return ok;
        });
    }

    bool item(PlainItem& item)
    {
        Once once;
        return object([&](const char* k, size_t n) {
            if (is(k, n, "kind"))
                return once(1u << 0) && value_text(&item.kind);
            if (is(k, n, "local"))
                return once(1u << 1) && integer(&item.local);
            if (is(k, n, "toplevel"))
                return once(1u << 2) && integer(&item.toplevel);
            if (is(k, n, "singleton")) {
                if (!once(1u << 3))
                    return false;
                // Set even for an empty singleton object; project_initload then finds no folder
                // text and uses folder 0.
                item.singleton = true;
                unsigned inner = 0;
                return object([&](const char* sk, size_t sn) {
                    // A second "bootpath" fails this test and falls through to the refusal at the
                    // end, as an unknown key does.
                    if (is(sk, sn, "bootpath") && !(inner & 1u)) {
                        inner |= 1u;
                        return value_text(&item.boot);
                    }
                    if (is(sk, sn, "projectrelativepath") && !(inner & 2u)) {
                        inner |= 2u;
                        return value_text(&item.rel);
                    }
                    return false;
                });
            }
            return false;
        });
    }
};

// The whole file at `full` (its bytes, then a zero), or false when it cannot
// be read.
bool read_whole(const char* full, std::unique_ptr<char[]>& out, size_t& size)
{
    const int fd = ::open(full, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    // Just a regular file has a size that tells how much there is to read.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok) {
        size = static_cast<size_t>(st.st_size);
        // One byte more than the file, for the terminating zero. The nothrow form gives null
        // instead of throwing, and that is tested on the next step.
        out.reset(new (std::nothrow) char[size + 1]);
        ok = out != nullptr;
        size_t got = 0;
        // A read may return less than was asked for, so the loop goes on until `size` bytes are
        // there. An interrupted call is repeated; an end before that, as when the file shrank
        // meanwhile, is a failure. An empty file succeeds without a read.
        while (ok && got < size) {
            const ssize_t n = ::read(fd, out.get() + got, size - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                ok = false;
            else
                got += static_cast<size_t>(n);
        }
        if (ok)
            out[size] = 0;
    }
    ::close(fd);
    return ok;
}

// Lets project_plainread_enable switch the plain reader off, so that each file goes through the
// dictionary reader.
long s_plain_enabled = 1;
// 1 when the latest project_initload that found its file took the plain path, 0 when it went to
// the dictionary reader.
long s_plain_last = 0;

}  // namespace

QOR_BEGIN_C

long project_deserialize(t_project* x, t_dictionary* d)
{
    if (!x || !d)
        return -1;
    // The whole dictionary is checked before the first change to the project, so a refused one
    // leaves it as it was.
    const std::string why = check_project(d);
    if (!why.empty()) {
        object_error(&x->p_ob, "project %s: %s; nothing read", x->name ? x->name->s_name : "", why.c_str());
        return -1;
    }
    return deserialize_checked(x, d);
}

// A project file that is there but cannot be read is never written over:
// the project opens empty, says which file and key are at fault, and keeps
// the file as it is until it is read again after a mend (reloading) or the
// project is saved under another name (cloning).
long project_initload(t_project* x)
{
    if (!project_has_path(x))
        return -1;
    char file[MAX_FILENAME_CHARS];
    snprintf(file, sizeof file, "%s.qorproj", x->name->s_name);
    // An absent file is a plain -1: no error is posted and x->fileunread is not set, so
    // project_write is not held back by it.
    if (!path_exists(x->folder, file))
        return -1;
    char full[MAX_PATH_CHARS] = "";
    const bool located = path_toabsolutesystempath(x->folder, file, full) == 0;
    // Without a full path the bare file name serves for the messages, and the plain reader is
    // skipped because it opens the file by its full path.
    if (!located)
        strncpy_zero(full, file, sizeof full);
    // Sets the mark that makes project_write refuse, posts the reason and gives the -1 to return.
    auto refuse = [&](const std::string& why) {
        x->fileunread = 1;
        object_error(&x->p_ob,
                     "project file %s not read: %s; it is kept as it is and not written over until the project "
                     "is saved under another name",
                     full, why.c_str());
        return -1L;
    };
    // Takes items off the tail until each category is empty. It is called after a file has passed
    // its checks, so a file refused by them does not cost the project its items.
    auto clear_items = [&]() {
        for (long c = 0; c < PROJECT_NUMCATEGORIES; ++c)
            while (x->items[c]->l_tail) {
                auto* item = static_cast<t_dataspec*>(x->items[c]->l_tail->thing);
                project_delete_dataspec(x, item, 1);
            }
    };
    s_plain_last = 0;
    std::unique_ptr<char[]> text;
    size_t size = 0;
    Plain plain;
    long err = 0;
    // Tried in order, stopping at the first failure: switched on, full path known, file read, text
    // plain. Nothing in the project has changed when it falls to the dictionary reader.
    if (s_plain_enabled && located && read_whole(full, text, size) && PlainScan(text.get(), size).project(plain)) {
        s_plain_last = 1;
        clear_items();
        // The null search path is right for this form, since the scan accepts just an empty one.
        err = deserialize_checked(x, plain.header, nullptr, [&](t_project* p) {
            project_index_reserve(p, plain.items.size());
            t_symbol* kind = nullptr;
            for (const PlainCategory& c : plain.categories) {
                if (project_resolve_catname(p, c.name, nullptr) < 0)
                    object_warn(&p->p_ob, "invalid category %s in project %s", c.name, p->name->s_name);
                for (size_t i = c.first; i < c.first + c.count; ++i) {
                    const PlainItem& item = plain.items[i];
                    // items of one kind follow each other: its symbol is made once for the run
                    if (item.kind && (!kind || std::strcmp(kind->s_name, item.kind) != 0))
                        kind = gensym(item.kind);
                    // Without "singleton" the folder is 0. Otherwise the two texts are tried as in
                    // the dictionary form, absolute first.
                    const short folder = item.singleton ? folder_from_texts(p, item.boot, item.rel) : 0;
                    load_item(p, item.name, item.kind ? kind : nullptr, item.local ? 1 : 0, item.toplevel ? 1 : 0,
                              folder);
                }
            }
        });
    } else {
        t_dictionary* d = nullptr;
        if (dictionary_read(file, x->folder, &d) != QOR_ERR_NONE || !d)
            return refuse("it is no valid project file (no JSON object, or cut short)");
        // Checked before clear_items, so the items of an earlier load survive a refused file.
        const std::string why = check_project(d);
        if (!why.empty()) {
            object_free(d);
            return refuse(why);
        }
        clear_items();
        err = deserialize_checked(x, d);
        object_free(d);
    }
    // The one error deserialize_checked returns is the wrong name. By now the items have been
    // cleared, so the project stays empty and the file is kept from being overwritten.
    if (err)
        return refuse("its \"name\" is not the project's");
    // The file has been read, so project_write may replace it again.
    x->fileunread = 0;
    project_update_projectview(x);
    // Deferred, so the project may be gone by then; the callback tests for that first.
    defer_low(x, qor::fn_cast<method>(+[](t_project* p, t_symbol*, short, t_atom*) {
                  if (project_isalive(p))
                      project_openactions_read(p);
              }),
              nullptr, 0, nullptr);
    return 0;
}

void project_plainread_enable(long on)
{
    s_plain_enabled = on ? 1 : 0;
}

long project_plainread_last(void)
{
    return s_plain_last;
}

t_errorcode project_write(t_project* x)
{
    // Refuses for a project without a folder and while its file counts as unread, so a file that
    // could not be read is not replaced by an emptier one.
    if (!project_has_path(x) || x->fileunread)
        return QOR_ERR_GENERIC;
    t_dictionary* d = project_serialize(x);
    if (!d)
        return QOR_ERR_OUT_OF_MEM;
    char file[MAX_FILENAME_CHARS];
    snprintf(file, sizeof file, "%s.qorproj", x->name->s_name);
    const t_errorcode err = dictionary_write(d, file, x->folder);
    object_free(d);
    return err;
}

// Builds a path that leads from the folder to `path`. `out` must hold k_relmax + 1 characters.
// From the existing folder /a/P, the folder /a/P/media gives "./media", /a/P itself gives "." and
// /a gives "..".
short path_torelativepath(const char* folderpath, const char* path, char* out)
{
    out[0] = 0;
    char f[MAX_PATH_CHARS];
    char p[MAX_PATH_CHARS];
    if (!conform(folderpath, f) || !conform(path, p))
        return -1;
    std::string a = f;
    std::string b = p;
    size_t start = 0;
    // When not both paths start with "/", the part before the first slash must be the same in
    // both. If it differs, no relative path exists: `out` gets the path itself and the answer is
    // -1.
    if (!(a[0] == '/' && b[0] == '/')) {
        const size_t va = a.find('/');
        const size_t vb = b.find('/');
        if (a.substr(0, va) != b.substr(0, vb)) {
            strncpy_zero(out, path, k_relmax);
            return -1;
        }
        start = va == std::string::npos ? a.size() : va;
    }
    // A slash is added to paths that are folders on disk, so that the folder's last part counts as
    // one level in the comparison below.
    if (is_folder(a) && a.back() != '/')
        a += '/';
    if (is_folder(b) && b.back() != '/')
        b += '/';
    size_t i = start;
    size_t shared = start;
    while (i < a.size() && i < b.size() && a[i] == b[i]) {
        // `shared` moves just past whole path parts. For /a/P/ and /a/Pad/x/ the letters agree up
        // to "/a/P", but `shared` stays at 3, after "/a/", and the result is "../Pad/x".
        if (a[i] == '/')
            shared = i + 1;
        ++i;
    }
    std::string rel;
    if (i == a.size() && i < b.size()) {
        rel = "./" + b.substr(shared);
    } else if (i == a.size() && i == b.size()) {
        rel = ".";
    } else {
        long ups = 0;
        // Each slash left in the folder's path is one level to climb. For /a/P/ with `shared` at 3
        // the rest is "P/", which gives one "../".
        for (size_t k = shared; k < a.size(); ++k)
            if (a[k] == '/')
                ++ups;
        // No slash is left when the folder is not on disk and so got none at its end.
        if (ups == 0)
            rel = "./";
        for (long k = 0; k < ups; ++k)
            rel += "../";
        rel += b.substr(shared);
    }
    // The slash added above for comparing is taken off again, which turns "./media/" into
    // "./media" and "../" into "..".
    if (rel.size() > 1 && rel.back() == '/')
        rel.pop_back();
    if (rel.size() > k_relmax)
        return -1;
    strncpy_zero(out, rel.c_str(), k_relmax + 1);
    return 0;
}

short path_fromrelativepath(short folder, const char* relativepath, char* outname, short* outfolder)
{
    // Both outputs are cleared before the arguments are checked, so a failure up to the last call
    // leaves an empty name and folder 0.
    if (outname)
        outname[0] = 0;
    if (outfolder)
        *outfolder = 0;
    if (!relativepath || !outname || !outfolder || !folder)
        return -1;
    std::string text = relativepath;
    // the first separator decides the patterns: "/" or "\\"; any other fails
    const char found = path_getseparator(relativepath);
    if (found && found != '/' && found != '\\')
        return -1;
    // A text without a separator, such as "..", "." or a bare name, is handled as if "/" were
    // used.
    const char s = found ? found : '/';
    const std::string up = std::string("..") + s;
    const std::string here = std::string(".") + s;
    short at = folder;
    std::string rest;
    // Moves `at` to its parent. It answers false at the top, where there is no parent, and the
    // path is then refused.
    auto go_up = [&]() {
        char own[MAX_FILENAME_CHARS];
        short parent = 0;
        if (path_getname(at, own, &parent) != 0 || !parent)
            return false;
        at = parent;
        return true;
    };
    if (text == "..") {
        if (!go_up())
            return -1;
    } else if (text != ".") {
        size_t pos = 0;
        if (text.compare(0, here.size(), here) == 0)
            pos = here.size();
        size_t found;
        while ((found = text.find(up, pos)) != std::string::npos) {
            if (!go_up())
                return -1;
            pos = found + up.size();
        }
        rest = text.substr(pos);
    }
    // The rest is joined to a path written with "/", so backslashes are turned round first.
    for (char& c : rest)
        if (c == '\\')
            c = '/';
    char full[MAX_PATH_CHARS];
    if (path_topathname(at, "", full) != 0)
        return -1;
    std::string joined = full;
    if (!rest.empty()) {
        if (joined.back() != '/')
            joined += '/';
        joined += rest;
    }
    // Longer paths are refused, so what is passed on fits a MAX_PATH_CHARS buffer with its
    // terminating zero.
    if (joined.size() >= MAX_PATH_CHARS)
        return -1;
    // The result is a folder plus a name, and the name may be empty; folder_from_texts handles
    // both outcomes.
    return path_frompathname(joined.c_str(), outfolder, outname);
}

QOR_END_C
