// Patcher files a project writes: a new project made from an open patcher
// (the patcher, its abstractions and the files its objects use copied into
// the new project folder), the "dependency_cache" of a patcher item renewed
// by loading the patcher and writing it back, and the file-usage messages
// ("addfile", "addfilename", "addfiletype") that copy used files into the
// project's category folders. Main thread only.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/files/filekind.h"
#include "core/files/loader_patcher.h"
#include "core/files/path_internal.h"
#include "core/object/class_methods.h"
#include "jpatcherlib/patcher/jbox.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/patcher/jpatcher_file.h"
#include "jpatcherlib/patcher/jpatcher_inner.h"
#include "jpatcherlib/patcher/project.h"
#include "qor/qor.h"
#include "qor/qor_binbuf.h"
#include "qor/qor_eventcontext.h"
#include "qor/qor_fileformat.h"
#include "qor/qor_post.h"
#include "qor/qor_jpatcher.h"
#include "qor/qor_patcherwalk.h"
#include "qor/qor_path.h"
#include "qor/qor_strings.h"
#include "core/object/prelude.h"

namespace {

namespace fs = std::filesystem;

// Casts a handler of whatever signature to the generic method type, so the compiler no longer
// checks it. The A_GIMME entries in project_addpatchermessages need handlers taking the object,
// the selector, an atom count and the atoms.
template <typename F> method pp_fn(F f)
{
    return qor::fn_cast<method>(f);
}

// An empty string means the folder has no absolute system path.
std::string pp_folder_text(short folder)
{
    char full[MAX_PATH_CHARS] = "";
    if (path_toabsolutesystempath(folder, "", full) != 0)
        return {};
    return full;
}

// A patcher's document written as a file in a folder (replaced atomically).
bool pp_write_patcher(t_jpatcher* p, const char* file, short folder)
{
    t_dictionary* d = dictionary_new();
    if (!d)
        return false;
    // The && chain keeps a half-filled dictionary from reaching disk: nothing is written unless
    // the whole patcher was appended. The dictionary is freed on either outcome.
    const bool ok = jpatcher_appendtodictionary(p, d) == QOR_ERR_NONE && dictionary_write(d, file, folder) == QOR_ERR_NONE;
    object_free(d);
    return ok;
}

// True for a patcher with a file name of its own. project_newfrompatcher uses this to pass over
// inner patchers that have none.
bool pp_has_file(t_jpatcher* p)
{
    return p->p_filename && p->p_filename->s_name[0];
}

// No namespace, "box" and the empty symbol all count as the box context. Comparing pointers is
// enough because gensym returns the same symbol for equal text.
bool pp_in_box_context(t_jpatcher* p)
{
    return !p->p_classnamespace || p->p_classnamespace == gensym("box") || p->p_classnamespace == gensym("");
}

// Every patcher inside p (not p itself), depth first.
template <typename F> void pp_each_subpatcher(t_jpatcher* p, F f, int depth = 0)
{
    // Stops runaway nesting: the walk goes through the boxes of patchers at depths 0 to 64 and no
    // deeper.
    if (depth > 64)
        return;
    for (t_object* b = jpatcher_get_firstobject(&p->p_ob); b; b = jbox_get_nextobject(b)) {
        t_object* o = jbox_get_object(b);
        if (!o)
            continue;
        // f runs on a patcher before the ones nested in it, so a callback that writes files
        // handles an outer patcher before its inner ones.
        jpatcher_each_inner(o, p, [&](t_jpatcher* sp) {
            f(sp);
            pp_each_subpatcher(sp, f, depth + 1);
        });
    }
}

// Every object of p and of the patchers inside it.
template <typename F> void pp_each_object(t_jpatcher* p, F f)
{
    // One callback serves twice, since pp_each_subpatcher leaves p itself out: it is called once
    // directly for p, then once for each nested patcher.
    auto boxes = [&](t_jpatcher* q) {
        for (t_object* b = jpatcher_get_firstobject(&q->p_ob); b; b = jbox_get_nextobject(b))
            if (t_object* o = jbox_get_object(b))
                f(o);
    };
    boxes(p);
    pp_each_subpatcher(p, boxes);
}

// The objects' "fileusage" messages evaluated with the project as "#CX".
void pp_iterate_fileusage(t_project* x, t_jpatcher* p)
{
    t_symbol* cx = gensym("#CX");
    t_symbol* usage = gensym("fileusage");
    pp_each_object(p, [&](t_object* o) {
        // Objects without a "fileusage" method are passed over before a buffer is made for them.
        if (!zgetfn(o, usage))
            return;
        t_binbuf* bb = binbuf_new();
        if (!bb)
            return;
        // The object only fills the buffer with messages; nothing is copied until binbuf_eval runs
        // them.
        object_method(o, usage, bb);
        // Messages in the buffer find their receiver through the symbol "#CX", so its s_thing
        // points at the project just for the evaluation. The former value is put back afterwards,
        // or whatever else was bound to "#CX" would lose its binding.
        void* saved = cx->s_thing;
        cx->s_thing = &x->p_ob;
        binbuf_eval(bb, 0, nullptr, nullptr);
        cx->s_thing = static_cast<t_object*>(saved);
        object_free(bb);
    });
}

// The suffix a renewed patcher file takes: ".qorhelp" for help files.
std::string pp_renewed_name(const char* name)
{
    std::string n = name;
    // The first dot splits the name, so every suffix counts and is replaced: "tone.help.old" has
    // the stem "tone" and the suffix ".help.old", which contains ".help", and becomes
    // "tone.qorhelp".
    const size_t dot = n.find('.');
    const std::string suffix = dot == std::string::npos ? "" : n.substr(dot);
    const std::string stem = dot == std::string::npos ? n : n.substr(0, dot);
    const bool help = suffix.find(".help") != std::string::npos || suffix.find(".qorhelp") != std::string::npos;
    return stem + (help ? ".qorhelp" : ".qorpat");
}

// "main.qorpat" -> "main.bak.qorpat" (the last suffix).
std::string pp_backup_name(const char* name)
{
    std::string n = name;
    // A name without a dot, or with only a leading one, has no suffix to keep, so ".bak" goes at
    // the end: "main" gives "main.bak" and ".main" gives ".main.bak".
    const size_t dot = n.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return n + ".bak";
    return n.substr(0, dot) + ".bak" + n.substr(dot);
}

// A missing argument reads as 0, so a short message still works with flags 0 and folder 0.
long pp_long_at(long ac, t_atom* av, long i)
{
    return i < ac ? static_cast<long>(atom_getlong(av + i)) : 0;
}

// Returns null both for a missing argument and for one that is not a symbol; the handlers below
// drop a message whose name comes back null.
t_symbol* pp_sym_at(long ac, t_atom* av, long i)
{
    return i < ac && atom_gettype(av + i) == A_SYM ? atom_getsym(av + i) : nullptr;
}

// A missing or empty type symbol gives 0, the same value project_fileusage_addfile passes when it
// has no type.
t_fourcc pp_type_of(t_symbol* s)
{
    t_fourcc type = 0;
    if (s && s->s_name[0])
        fileformat_symtofiletype(s, &type);
    return type;
}

// Arguments are flags, file name, folder id, in that order.
void pp_addfile(t_project* x, t_symbol*, long ac, t_atom* av)
{
    t_symbol* name = pp_sym_at(ac, av, 1);
    if (name)
        project_fileusage_addfile(x, pp_long_at(ac, av, 0), name->s_name, static_cast<short>(pp_long_at(ac, av, 2)));
}

// Takes the arguments of "addfile" plus a fourth, the type symbol, which may be left out.
void pp_addfiletype(t_project* x, t_symbol*, long ac, t_atom* av)
{
    t_symbol* name = pp_sym_at(ac, av, 1);
    if (name)
        project_fileusage_addfiletype(x, pp_long_at(ac, av, 0), name->s_name,
                                      static_cast<short>(pp_long_at(ac, av, 2)), pp_type_of(pp_sym_at(ac, av, 3)));
}

// Takes flags and a name but no folder: the project looks the file up itself.
void pp_addfilename(t_project* x, t_symbol*, long ac, t_atom* av)
{
    t_symbol* name = pp_sym_at(ac, av, 1);
    if (name)
        project_fileusage_addfilename(x, pp_long_at(ac, av, 0), name->s_name);
}

}  // namespace

QOR_BEGIN_C

long project_fileusage_addfiletype(t_project* x, long flags, const char* name, short folder, t_fourcc type)
{
    // Bit 0 of flags tells the project to leave the file out. A project without a path has no
    // folders to copy into.
    if (!x || !name || !name[0] || (flags & 1) || !project_has_path(x))
        return 0;
    char file[MAX_PATH_CHARS];
    // Only the last part of a path is kept, so "sounds/kick.wav" is handled as "kick.wav" within
    // the given folder. If no last part can be taken, the name is used whole.
    if (path_lastname(name, file) != 0 || !file[0])
        strncpy_zero(file, name, sizeof file);
    t_symbol* kind = nullptr;
    // The kind chooses the category and so the target folder. A file whose kind cannot be told is
    // filed under "file".
    if (filekind_getname_typed(file, folder, type, &kind) != 0 || !kind)
        kind = gensym("file");
    t_project_category* cat = project_category_for_filekind(kind->s_name);
    if (!cat)
        return 0;
    const short to = project_getpathforcategory(x, cat);
    // A file of that name already in the category folder is kept, so several objects naming the
    // same file cause one copy. Like the other early exits this returns 0; 1 means a copy was
    // really made.
    if (!to || path_exists(to, file))
        return 0;
    return project_copylocalfile(x, cat, file, folder, nullptr) == 0 ? 1 : 0;
}

long project_fileusage_addfile(t_project* x, long flags, const char* name, short folder)
{
    return project_fileusage_addfiletype(x, flags, name, folder, 0);
}

long project_fileusage_addfilename(t_project* x, long flags, const char* name)
{
    if (!x || !name || !name[0] || (flags & 1))
        return 0;
    char found[MAX_PATH_CHARS];
    // The lookup gets a writable copy of the name, and what that buffer holds afterwards is passed
    // on together with the folder and type found.
    strncpy_zero(found, name, sizeof found);
    short path = 0;
    t_fourcc type = 0;
    long local = 0;
    if (project_locatefile_flags(x, found, &path, &type, nullptr, 0, &local, 0) != 0)
        return 0;
    return project_fileusage_addfiletype(x, flags, found, path, type);
}

void project_addpatchermessages(t_class* c)
{
    qor::add_messages(c, {
        {"addfile", pp_fn(pp_addfile), {A_GIMME}},
        {"addfiletype", pp_fn(pp_addfiletype), {A_GIMME}},
        {"addfilename", pp_fn(pp_addfilename), {A_GIMME}},
    });
}

t_project* project_newfrompatcher(t_object* patcher)
{
    // Only a top-level patcher is accepted; one nested in another patcher is refused.
    if (!patcher || !jpatcher_is_patcher(patcher) || jpatcher_get_parentpatcher(patcher))
        return nullptr;
    auto* p = reinterpret_cast<t_jpatcher*>(patcher);
    t_project* x = project_asknew(1);
    if (!x)
        return nullptr;
    // Category 0 is where the patcher and its abstractions are written; a folder id of 0 means
    // there is no such folder.
    const short patchers = project_getpathforcategory(x, project_getcategoryreference(0));
    const std::string file = std::string(x->name->s_name) + ".qorpat";
    if (!patchers || !pp_write_patcher(p, file.c_str(), patchers)) {
        // the open patcher stays as it was
        object_error(patcher, "project: could not write %s into the new project %s", file.c_str(),
                     x->name->s_name);
        object_free(x);
        return nullptr;
    }
    // its abstractions, each once, beside it; files of those names already there are kept
    bool ok = true;
    // A copy is named after p_name, or else after the file name without its last suffix:
    // "lib/voice.qorpat" gives "voice.qorpat". The exists check below makes an abstraction used
    // five times be written once, and also protects the main patcher file just written.
    pp_each_subpatcher(p, [&](t_jpatcher* sp) {
        if (!pp_has_file(sp) || !pp_in_box_context(sp))
            return;
        const std::string sub = (sp->p_name && sp->p_name->s_name[0]
                                     ? std::string(sp->p_name->s_name)
                                     : fs::path(sp->p_filename->s_name).stem().string()) +
                                ".qorpat";
        if (path_exists(patchers, sub.c_str()))
            return;
        if (!pp_write_patcher(sp, sub.c_str(), patchers)) {
            object_error(patcher, "project: could not write %s into the new project %s", sub.c_str(),
                         x->name->s_name);
            // The walk goes on after a failure, so the other abstractions are still written and
            // each failure gets its own message.
            ok = false;
        }
    });
    // This asks the live objects which files they use, so it must come before the patcher is
    // freed.
    pp_iterate_fileusage(x, p);
    if (!ok) {
        // the project folder keeps what was written; the patcher stays open
        project_changed(x);
        object_free(x);
        return nullptr;
    }
    // From here the original patcher is gone and must not be touched. It is freed only after every
    // patcher write has succeeded, so a failed write leaves the user's patcher open.
    object_free(patcher);
    project_searchpath_rebuild(x);
    // The folder id travels as a pointer-sized integer because the message takes untyped
    // arguments. The search path is rebuilt first so that the project already knows its new
    // folders.
    object_method(x, gensym("addtoplevelpatcher"), gensym(file.c_str()),
                  reinterpret_cast<void*>(static_cast<t_ptr_int>(patchers)));
    project_changed(x);
    char projfile[MAX_FILENAME_CHARS];
    std::snprintf(projfile, sizeof projfile, "%s.qorproj", x->name->s_name);
    recent_add(projfile, x->folder, QOR_FOURCC('q', 'P', 'r', 'j'), 0);
    project_vis(x);
    return x;
}

// Returns 0 on success and -1 on failure. When the file takes a new name the old item is deleted,
// so callers must not use their item pointer after this call.
long project_renew_dependencycache(t_project* x, t_dataspec* item)
{
    if (!x || !item || !project_spec_ispatcher(item) || item->missing || item->folder == PROJECT_EMBEDDED_PATH)
        return -1;
    // Remembered now because closing clears item->patcher; the last step uses it to open the item
    // again.
    const bool wasopen = item->patcher != nullptr;
    if (wasopen) {
        // the project stays while its patcher closes for the rewrite
        item->reopen = 1;
        object_method(item->patcher, gensym("wclose"));
        item->reopen = 0;
        if (item->patcher)
            return -1;   // it would not close
    }
    char name[MAX_PATH_CHARS];
    short path = 0;
    long local = item->local;
    // Resolves the item to a real name and folder. The names and paths below come from this result
    // rather than from item->name.
    if (project_locate_dataspec(x, item, name, &path, &local) != 0 || path == PROJECT_EMBEDDED_PATH) {
        object_error(&x->p_ob, "project: cannot locate %s to update its dependencies", item->name);
        return -1;
    }
    const std::string dir = pp_folder_text(path);
    const std::string renewed = pp_renewed_name(name);
    const std::string backup = pp_backup_name(name);
    // the patcher loaded as the project would load it, then written back
    eventcontext_begin(EVENTCONTEXT_CLASS_LOADING, 0, nullptr, &x->p_ob);
    // The load and the building of the dictionary both happen inside the event context, with the
    // project as its object. The dictionary has to be filled before the loaded patcher is freed,
    // because it is made from the live patcher.
    auto* loaded = reinterpret_cast<t_jpatcher*>(jpatcher_load(name, path, 0, nullptr));
    t_dictionary* d = loaded ? dictionary_new() : nullptr;
    const bool built = d && jpatcher_appendtodictionary(loaded, d) == QOR_ERR_NONE;
    eventcontext_end();
    if (loaded)
        object_free(loaded);
    if (!built) {
        if (d)
            object_free(d);
        object_error(&x->p_ob, "project: could not load %s to update its dependencies", name);
        return -1;
    }
    // Watching stops so that the project does not react to its own backup and rewrite. Every
    // return below this line must start the watchers again.
    project_filewatchers_stop(x);
    std::error_code ec;
    // The backup comes first, and a failed copy blocks the write, so the file is never replaced
    // without a backup. For "main.qorpat" this leaves "main.bak.qorpat" beside it.
    fs::copy_file(fs::path(dir) / name, fs::path(dir) / backup, fs::copy_options::overwrite_existing, ec);
    const bool written = !ec && dictionary_write(d, renewed.c_str(), path) == QOR_ERR_NONE;
    object_free(d);
    if (!written) {
        // With ec clear the backup was made but the write failed, so the backup is removed again.
        // If the copy itself failed there is nothing to remove.
        if (!ec)
            fs::remove(fs::path(dir) / backup, ec);
        project_filewatchers_start(x);
        object_error(&x->p_ob, "project: could not write %s in %s", renewed.c_str(), dir.c_str());
        return -1;
    }
    item->nocache = 0;
    if (renewed != item->name) {
        // the renewed file is the item now, under its new name, in the category of its kind
        const long isexplicit = item->isexplicit, toplevel = item->toplevel, itemlocal = item->local;
        const short itemfolder = item->folder;
        t_dataspec* other = nullptr;
        // Another item that already has the new name is deleted first, so the project does not end
        // up with two items of one name.
        if (!project_itemname_is_unique(x, renewed.c_str(), &other) && other != item)
            project_delete_dataspec(x, other, 1);
        project_delete_dataspec(x, item, 1);
        project_searchpath_rebuild(x);   // the new file is found by the project's own folders
        item = project_create_dataspec(x, renewed.c_str(), "patcher", isexplicit, itemlocal, toplevel, itemfolder);
        if (!item || project_add_dataspec(x, item) != 0) {
            // An item that could not be added does not belong to the project, so it is freed here.
            // The old item is already deleted by then, which is why the view and the changed state
            // are still updated.
            if (item)
                sysmem_freeptr(item);
            project_filewatchers_start(x);
            project_update_projectview(x);
            project_changed(x);
            return -1;
        }
    }
    project_filewatchers_start(x);
    // Runs on the final item, which may be the new one, once its file is on disk.
    project_update_dependencies_forspec(x, item);
    project_update_projectview(x);
    project_changed(x);
    if (wasopen)
        project_open_dataspec(x, item);
    return 0;
}

QOR_END_C
