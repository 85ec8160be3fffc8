// A project's search path (slots of folders, the project folder itself first
// and searched recursively), its fast cache, and file lookup inside a
// project: the project's own items first, then its folders, then the global
// search, then the current default folder. The file layer reaches this
// through the hooks registered by project_searchpath_connect whenever the
// current event belongs to a project. Main thread only.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/files/path_internal.h"
#include "jpatcherlib/patcher/project.h"
#include "jpatcherlib/patcher/project_device.h"
#include "qor/qor.h"
#include "qor/qor_eventcontext.h"
#include "qor/qor_fileformat.h"
#include "qor/qor_inletoutlet.h"
#include "qor/qor_path.h"
#include "qor/qor_post.h"
#include "qor/qor_strings.h"
#include "qor/qor_sysmem.h"

namespace {

// Type code a global lookup must report before project_searchpath_doadd accepts the hit as a
// folder slot; a plain file of the same name is turned down.
constexpr t_fourcc k_fold = QOR_FOURCC('f', 'o', 'l', 'd');

// The first three names must match whole, the last two only at the start: "discarded-2" and
// "duplicates_old" are skipped, ".github" is not. The comparison is case-sensitive. Both walkers
// below use this test, so the cache and the listed search path leave out the same folders.
bool skipped_folder(const char* name)
{
    return !std::strcmp(name, ".git") || !std::strcmp(name, ".svn") || !std::strcmp(name, "_DeletedItems") ||
           !std::strncmp(name, "discarded", 9) || !std::strncmp(name, "duplicates", 10);
}

// A recursive slot searches at most this many subfolders: a project file
// naming a huge tree must not stall the program.
constexpr size_t k_maxsubfolders = 4096;

void warn_subfolder_limit(const char* full)
{
    // Both walkers call this from depth 0 alone, so one walk gives at most one message even when
    // the limit is reached many levels down.
    object_warn(nullptr, "the folder %s holds more than %zu subfolders: the rest are not searched", full,
                k_maxsubfolders);
}

// Every subfolder below folder, depth first, skipping the names above. The
// directory entries' own types decide (a stat only where they tell none).
void subfolders(short folder, std::vector<short>& out, int depth = 0)
{
    char full[MAX_PATH_CHARS];
    // The size of out is the count for the whole recursion, not for one level. A folder at depth
    // 64 is still read, but the calls made for its subfolders return here. These two limits also
    // bound the walk when a link leads back to a folder above it.
    if (depth > 64 || out.size() >= k_maxsubfolders || path_toabsolutesystempath(folder, "", full) != 0)
        return;
    DIR* dir = opendir(full);
    if (!dir)
        return;
    std::vector<std::string> names;
    while (struct dirent* d = readdir(dir)) {
        // Leaves out "." and "..", which would lead the walk back into the folder itself and its
        // parent. Other names with a leading dot pass this test.
        if (d->d_name[0] == '.' && (!d->d_name[1] || (d->d_name[1] == '.' && !d->d_name[2])))
            continue;
        bool isdir = d->d_type == DT_DIR;
        // stat follows links, so a link to a folder counts as a folder and is searched like one.
        // An entry whose stat fails, such as a dangling link, is dropped.
        if (d->d_type == DT_UNKNOWN || d->d_type == DT_LNK) {
            struct stat st;
            const std::string p = std::string(full) + "/" + d->d_name;
            isdir = stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        if (isdir && !skipped_folder(d->d_name))
            names.push_back(d->d_name);
    }
    // The names are copied and the directory closed before the recursion starts, so a deep tree
    // does not hold one open handle per level.
    closedir(dir);
    // readdir promises no order. Sorting makes the search order repeatable, which matters when two
    // subfolders hold a file of the same name.
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
        if (out.size() >= k_maxsubfolders) {
            // Deeper calls return silently; the outermost loop finds the count still at the limit
            // when it comes to its next name, and reports it there.
            if (depth == 0)
                warn_subfolder_limit(full);
            return;
        }
        short sub = 0;
        if (path_getpath(folder, n.c_str(), &sub) != 0)
            continue;
        // A folder is listed before its own subfolders: a, a/b, then c.
        out.push_back(sub);
        subfolders(sub, out, depth + 1);
    }
}

void collect_name(void* userdata, const char* name)
{
    // userdata is the vector passed along with this callback. The name is copied into a
    // std::string, so the caller's text need not outlive the call.
    static_cast<std::vector<std::string>*>(userdata)->push_back(name);
}

// Caches every subfolder below folder in the order and within the limits of
// subfolders() above, reading each folder once: its names come from the read
// that cached it.
void cache_subfolders(t_pathcache_fast* cache, short folder, std::vector<std::string>& names, size_t& added,
                      int depth)
{
    // The names arrive unfiltered from collect_name. They are filtered and sorted in the caller's
    // vector, with the same test and order as subfolders().
    names.erase(std::remove_if(names.begin(), names.end(), [](const std::string& n) { return skipped_folder(n.c_str()); }),
                names.end());
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
        // added is passed by reference through the whole recursion and plays the part that
        // out.size() plays in subfolders().
        if (added >= k_maxsubfolders) {
            if (depth == 0) {
                char full[MAX_PATH_CHARS];
                // On failure the text is emptied, so the warning does not print an uninitialised
                // buffer.
                if (path_toabsolutesystempath(folder, "", full) != 0)
                    full[0] = 0;
                warn_subfolder_limit(full);
            }
            return;
        }
        short sub = 0;
        if (path_getpath(folder, n.c_str(), &sub) != 0)
            continue;
        ++added;
        // Folder number 4096 is still cached, but its subfolders are not read. The same holds for
        // a folder found at depth 64, whose subfolders would belong to depth 65. This keeps the
        // cached set in step with the one subfolders() returns.
        if (depth + 1 > 64 || added >= k_maxsubfolders) {
            pathcache_fast_addfolder(cache, sub);   // its own subfolders are past the limits
            continue;
        }
        std::vector<std::string> inner;
        // One read does both jobs: it caches the files of sub and reports its subfolder names into
        // inner, which then drives the next level.
        pathcache_fast_addfolder_withsubfolders(cache, sub, collect_name, &inner);
        cache_subfolders(cache, sub, inner, added, depth + 1);
    }
}

bool type_known(const char* name, short path, t_fourcc* type)
{
    // A zero path fails before the file is asked about. The type goes through a local, so the
    // caller's value stays as it was on failure, and type may be null.
    t_fourcc t = 0;
    const bool ok = path && fileformat_filetype(name, path, &t, nullptr, 0, 0) != 0;
    if (ok && type)
        *type = t;
    return ok;
}

void add_unique(std::vector<short>& v, short p)
{
    // The first occurrence keeps its place and later duplicates are dropped, so the order of the
    // list remains the search order.
    for (short q : v)
        if (q == p)
            return;
    v.push_back(p);
}

// Item lookup by name (also with a wanted type's suffix appended).
long docontainsfile(t_project* x, char* name, short* outpath, const t_fourcc* types, short ntypes, t_dataspec** out,
                    long collectives)
{
    *out = nullptr;
    *outpath = 0;
    t_dataspec* item = nullptr;
    // A true answer means that no item goes by this name as given, so the name is tried again with
    // suffixes added. Otherwise item has been filled and this block is skipped.
    if (project_itemname_is_unique(x, name, &item)) {
        bool hassuffix = false;
        for (short t = 0; t < ntypes && !hassuffix; ++t) {
            t_symbol* sfx = nullptr;
            fileformat_typetofirstsuffix(types[t], &sfx);
            const char* suffix = sfx ? sfx->s_name : "";
            const size_t n = std::strlen(name), s = std::strlen(suffix);
            // Compares the tail without regard to case: for "drum.TXT" and ".txt", n is 8 and s is
            // 4, so the text from position 4 is compared. A name that is nothing but the suffix
            // does not count as having one.
            hassuffix = s && n > s && !strcasecmp(name + n - s, suffix);
        }
        // A name that already ends in a wanted suffix has had its exact try; going on would look
        // for names like "drum.txt.txt".
        if (hassuffix)
            return -1;
        // The order of types is the order of preference, as the loop ends with the first item
        // found. A type without a suffix is passed over, since it would repeat the name already
        // tried.
        for (short t = 0; t < ntypes && !item; ++t) {
            t_symbol* sfx = nullptr;
            fileformat_typetofirstsuffix(types[t], &sfx);
            const char* suffix = sfx ? sfx->s_name : "";
            if (!suffix[0])
                continue;
            std::string withsuffix = std::string(name) + suffix;
            project_itemname_is_unique(x, withsuffix.c_str(), &item);
        }
    }
    if (!item)
        return -1;
    *out = item;
    // The caller gets the item's stored spelling, including a suffix added above. The buffer
    // behind name must therefore hold MAX_PATH_CHARS.
    strncpy_zero(name, item->name, MAX_PATH_CHARS);
    // A non-local item stands for a file outside the project, so the global search answers for it.
    // Its flags argument is 1 when collectives are to be left out.
    if (!item->local)
        return project_locatefile_extended(name, outpath, nullptr, types, ntypes, collectives ? 0 : 1);
    // Folder 0 means no folder is remembered and the project's folders are searched. A remembered
    // folder is returned as it stands, without a look at the disk.
    if (item->folder == 0)
        return project_doresolvefile(x, name, outpath, collectives);
    *outpath = item->folder;
    return 0;
}

// The project's folders with each wanted type's suffix in place of the name's.
long resolvefile_extended(t_project* x, char* name, short* outpath, const t_fourcc* types, short ntypes)
{
    if (!types || ntypes <= 0)
        return -1;
    // The work is done on copies, so name keeps its text unless a file is found. With types whose
    // first suffixes are .wav and .aif, "kick.aif" is cut to "kick" and tried as "kick.wav", then
    // "kick.aif".
    char base[MAX_PATH_CHARS];
    strncpy_zero(base, name, MAX_PATH_CHARS);
    fileformat_stripsuffix(base, types, ntypes);
    for (short t = 0; t < ntypes; ++t) {
        t_symbol* sfx = nullptr;
        fileformat_typetofirstsuffix(types[t], &sfx);
        const char* suffix = sfx ? sfx->s_name : "";
        char tried[MAX_PATH_CHARS];
        snprintf(tried, sizeof tried, "%s%s", base, suffix);
        if (project_doresolvefile(x, tried, outpath, 1) == 0) {
            strncpy_zero(name, tried, MAX_PATH_CHARS);
            return 0;
        }
    }
    return -1;
}

long locate_hook(char* name, short* outpath, t_fourcc* outtype, const t_fourcc* types, short ntypes, long flags,
                 short* result)
{
    // The return value says whether a project took the question, not whether the file was found. 0
    // leaves *result untouched; 1 means the project has searched, with *result 0 for a hit and 1
    // for a miss.
    t_project* x = event_getproject();
    if (!x)
        return 0;
    *result = project_locatefile_flags(x, name, outpath, outtype, types, ntypes, nullptr, flags) == 0 ? 0 : 1;
    return 1;
}

long searchpath_hook(long* count, short** paths)
{
    // Same convention as locate_hook: 1 means a project has answered, even if the answer is an
    // empty list with a count of 0 and null paths.
    t_project* x = event_getproject();
    if (!x)
        return 0;
    project_getsearchpath(x, count, paths);
    return 1;
}

}  // namespace

QOR_BEGIN_C

long project_docontainsfile(t_project* x, char* name, short* outpath, const t_fourcc* types, short ntypes,
                            t_dataspec** item, long collectives)
{
    // The inner lookup writes its item without a test, so it gets a local and the caller may pass
    // a null item. With a missing argument item is cleared but *outpath is not touched.
    t_dataspec* found = nullptr;
    short path = 0;
    if (!x || !name || !outpath) {
        if (item)
            *item = nullptr;
        return -1;
    }
    // An item can come back together with a failing result: the name is known to the project, but
    // its file was not located.
    const long r = docontainsfile(x, name, &path, types, ntypes, &found, collectives);
    *outpath = path;
    if (item)
        *item = found;
    return r;
}

long project_containsfile(t_project* x, char* name, short* outpath, const t_fourcc* types, short ntypes,
                          t_dataspec** item)
{
    return project_docontainsfile(x, name, outpath, types, ntypes, item, 1);
}

long project_containsfile_nocollectives(t_project* x, char* name, short* outpath, const t_fourcc* types,
                                        short ntypes, t_dataspec** item)
{
    // The final 0 reaches both branches of the lookup: a non-local item is searched globally with
    // flag 1, and project_doresolvefile leaves out its first device step.
    return project_docontainsfile(x, name, outpath, types, ntypes, item, 0);
}

short project_resolvefile(t_project* x, char* name, short* outpath)
{
    return x && name && outpath ? project_doresolvefile(x, name, outpath, 1) : -1;
}

long project_locatefile(t_project* x, char* name, short* outpath, t_fourcc* outtype, const t_fourcc* types,
                        short ntypes, long* local)
{
    // local is both a question and an answer. Set to 0 on entry it asks for the global version
    // first; on a hit it tells where the file was found. Null states no preference and gets no
    // report.
    return project_locatefile_flags(x, name, outpath, outtype, types, ntypes, local, 0);
}

long project_object_locatefile(t_project* x, char* name, short* outpath, t_fourcc* outtype, const t_fourcc* types,
                               short ntypes, long flags)
{
    return project_locatefile_flags(x, name, outpath, outtype, types, ntypes, nullptr, flags);
}

long project_searchpath_doadd(t_project* x, t_symbol* folder, long recursive, long index, long enabled,
                              t_symbol* label)
{
    short path = 0;
    t_project_searchpath_entry* slot = nullptr;
    const bool real = folder && folder->s_name[0] && std::strcmp(folder->s_name, "<none>") != 0;
    if (real) {
        char name[MAX_FILENAME_CHARS] = "";
        short parent = 0;
        if (path_frompathname(folder->s_name, &parent, name) == 0) {
            // An empty name means the whole path was itself a folder, now held in parent.
            // Otherwise the last component has to be a subfolder of parent.
            if (!name[0])
                path = parent;
            else if (path_getpath(parent, name, &path) != 0)
                path = 0;
        }
        // Text that is no usable path is looked up by name in the global search, on a copy because
        // the search may rewrite its buffer. Failure returns before the list has been touched.
        if (!path) {
            char buf[MAX_PATH_CHARS];
            strncpy_zero(buf, folder->s_name, MAX_PATH_CHARS);
            t_fourcc type = 0;
            short found = 0;
            if (project_locatefile_extended(buf, &found, &type, nullptr, 0, 0) != 0 || type != k_fold ||
                path_getpath(found, buf, &path) != 0)
                return -1;
        }
        for (t_llelem* e = x->searchpath->l_head; e; e = e->next) {
            auto* s = static_cast<t_project_searchpath_entry*>(e->thing);
            if (s->path == path) {
                // A folder appears in one slot at most. Its old slot is taken out of the list
                // without being freed, then filled anew below, so adding a known folder moves it
                // and replaces its settings and label.
                linklist_chuckobject(x->searchpath, s);
                slot = s;
                break;
            }
        }
    } else {
        folder = gensym("<none>");
    }
    if (!slot)
        slot = reinterpret_cast<t_project_searchpath_entry*>(sysmem_newptrclear(sizeof(t_project_searchpath_entry)));
    if (!slot)
        return -1;
    slot->owner = x;
    slot->folder = folder;
    slot->path = path;
    slot->recursive = recursive ? 1 : 0;
    slot->enabled = enabled ? 1 : 0;
    slot->label = label ? label : gensym("");
    // The project's own folder goes to the front whatever index was asked for, and is forced to be
    // recursive and enabled.
    if (path && path == x->folder && project_has_path(x)) {
        slot->self = 1;
        slot->recursive = 1;
        slot->enabled = 1;
        return static_cast<long>(linklist_insertindex(x->searchpath, slot, 0));
    }
    // A reused slot may have been the project's own before the project's folder changed, so the
    // mark is taken off explicitly.
    slot->self = 0;
    if (index < 0)
        return static_cast<long>(linklist_append(x->searchpath, slot));
    // The index counts the list after an old slot was taken out: with A, B, C, adding A again at 1
    // gives B, A, C.
    return static_cast<long>(linklist_insertindex(x->searchpath, slot, index));
}

void project_searchpath_addself(t_project* x)
{
    if (!project_has_path(x))
        return;
    for (t_llelem* e = x->searchpath->l_head; e;) {
        // Deleting a slot frees its list element, so the next one is fetched beforehand.
        t_llelem* next = e->next;
        auto* s = static_cast<t_project_searchpath_entry*>(e->thing);
        if (s->self)
            linklist_deleteindex(x->searchpath, linklist_objptr2index(x->searchpath, s));
        e = next;
    }
    char full[MAX_PATH_CHARS];
    // The -1 does not matter here: project_searchpath_doadd recognises the project's folder and
    // puts it at index 0.
    if (path_topathname(x->folder, "", full) == 0)
        project_searchpath_doadd(x, gensym(full), 1, -1, 1, nullptr);
}

void project_searchpath_clear(t_project* x)
{
    // The emptied list stays in place for new slots. The fast cache is not touched and keeps
    // answering from the old folders until project_searchpath_rebuild runs.
    if (x->searchpath)
        linklist_clear(x->searchpath);
}

void project_searchpath_free(t_project* x)
{
    if (x->fastcache)
        pathcache_fast_free(x->fastcache);
    // Null lets this be called again without harm and makes project_doresolvefile skip its cache
    // step.
    x->fastcache = nullptr;
}

void project_searchpath_rebuild(t_project* x)
{
    // Must be called after the slots change: the cache is a copy of their folders, made anew in
    // slot order.
    project_searchpath_free(x);
    x->fastcache = pathcache_fast_new();
    for (t_llelem* e = x->searchpath ? x->searchpath->l_head : nullptr; e; e = e->next) {
        auto* s = static_cast<t_project_searchpath_entry*>(e->thing);
        if (!s->enabled || !s->path)
            continue;
        if (!s->recursive) {
            pathcache_fast_addfolder(x->fastcache, s->path);
            continue;
        }
        std::vector<std::string> names;
        pathcache_fast_addfolder_withsubfolders(x->fastcache, s->path, collect_name, &names);
        // The count starts again for each slot, so one huge tree does not use up the allowance of
        // the next slot.
        size_t added = 0;
        cache_subfolders(x->fastcache, s->path, names, added, 0);
    }
}

short project_locatefile_extended(char* name, short* outpath, t_fourcc* outtype, const t_fourcc* types, short ntypes,
                                  long flags)
{
    // The default folder is swapped for the application's during the search, so a file in the
    // current default cannot pass for a global hit; that folder has its turn at the end of
    // project_locatefile_flags. It is put back before returning, found or not.
    const short def = path_getdefault();
    path_setdefault(path_getapppath(), 0);
    const short r = locatefile_extended_flags_internal(name, outpath, outtype, types, ntypes, flags);
    path_setdefault(def, 0);
    return r;
}

// Asks up to three sources and stops at the first hit: the device's own collective, the fast
// cache, then the device once more with its last argument 0. Without a cache or a device the
// matching steps are skipped. A miss leaves *outpath at 0.
short project_doresolvefile(t_project* x, char* name, short* outpath, long collectives)
{
    *outpath = 0;
    // a frozen device finds its files in its own collective first
    if (x->device && collectives && project_device_resolvefile(x, name, outpath, 1) == 0)
        return 0;
    t_fourcc type = 0;
    if (x->fastcache && pathcache_fast_locatefile(x->fastcache, name, outpath, &type, nullptr, 0) == 0)
        return 0;
    if (x->device && project_device_resolvefile(x, name, outpath, 0) == 0)
        return 0;
    *outpath = 0;
    return -1;
}

long project_locatefile_flags(t_project* x, char* name, short* outpath, t_fourcc* outtype, const t_fourcc* types,
                              short ntypes, long* local, long flags)
{
    if (!name || !name[0])
        return -1;
    // The searches below may rewrite name. This copy gives the caller its own text back when
    // everything fails.
    const std::string kept = name;
    // path_splitnames may fill either part with up to a whole path
    char folderpart[MAX_PATH_CHARS] = "";
    char filepart[MAX_PATH_CHARS] = "";
    path_splitnames(name, folderpart, filepart);
    const bool ispath = folderpart[0] && filepart[0];
    bool triedglobal = false;
    short path = 0;
    // Asking for the global version, or giving a name with a folder part, puts the global search
    // first; triedglobal keeps it from being repeated further down.
    if ((local && *local == 0) || ispath) {
        triedglobal = true;
        if (project_locatefile_extended(name, outpath, outtype, types, ntypes, flags) == 0)
            return 0;
        // Undoes what the failed search may have done to name. From here a path goes on as its
        // file part alone: "sounds/kick.wav" becomes "kick.wav".
        strncpy_zero(name, ispath ? filepart : kept.c_str(), MAX_PATH_CHARS);
    }
    const bool wantglobal = local && *local == 0;
    const long collectives = (flags & LOCATEFILE_NOCOLLECTIVES) ? 0 : 1;
    t_dataspec* item = nullptr;
    // A stated preference must agree with the item: *local 1 takes local items, 0 takes the
    // others, and a null local takes either.
    if (project_docontainsfile(x, name, &path, types, ntypes, &item, collectives) == 0 && item && path &&
        (!local || (item->local == 1) == !wantglobal)) {
        if (!collectives || type_known(name, path, outtype)) {
            if (local)
                *local = item->local;
            *outpath = path;
            return 0;
        }
    }
    // Reached when no suitable item answered. Wanted suffixes are tried only with collectives
    // allowed, and a hit counts only if its type can be told. It is reported as local, having come
    // from the project's own sources.
    short resolved = 0;
    if (project_doresolvefile(x, name, &resolved, collectives) == 0 ||
        (collectives && resolvefile_extended(x, name, &resolved, types, ntypes) == 0)) {
        if (type_known(name, resolved, outtype)) {
            if (local)
                *local = 1;
            *outpath = resolved;
            return 0;
        }
    }
    if (local)
        *local = 0;
    if (!triedglobal && project_locatefile_extended(name, outpath, outtype, types, ntypes, flags) == 0)
        return 0;
    // project_locatefile_extended has put the default folder back by now, so this is the caller's
    // current one. A hit here is reported as local.
    short def = 0;
    if (path_resolvefile(name, path_getdefault(), &def) == 0 && def && type_known(name, def, outtype)) {
        if (local)
            *local = 1;
        *outpath = def;
        return 0;
    }
    strncpy_zero(name, kept.c_str(), MAX_PATH_CHARS);
    return -1;
}

// Returns 0 when the item's file is known and another value otherwise. nameout must hold
// MAX_PATH_CHARS and may receive another spelling than the item's. local, if given, is written
// only on the routes that search, so the caller should set it beforehand.
long project_locate_dataspec(t_project* x, t_dataspec* item, char* nameout, short* pathout, long* local)
{
    strncpy_zero(nameout, item->name, MAX_PATH_CHARS);
    *pathout = 0;
    if (item->folder == PROJECT_EMBEDDED_PATH) {
        if (!item->embedded)
            return -1;
        *pathout = PROJECT_EMBEDDED_PATH;
        return 0;
    }
    // The remembered folder is checked against the disk first, which spares a search as long as
    // the file has not moved.
    if (item->folder && path_exists(item->folder, item->name)) {
        *pathout = item->folder;
        return 0;
    }
    if (item->local) {
        if (project_doresolvefile(x, nameout, pathout, 1) == 0) {
            // The file turned up elsewhere in the project, so the stale folder is forgotten;
            // docontainsfile would otherwise hand it out unchecked.
            item->folder = 0;
            if (local)
                *local = 1;
            return 0;
        }
        // Asks for the local version, but the global search may still answer. loc then comes back
        // as 0, which is how project_update_dataspecs notices that a local item has become global.
        long loc = 1;
        if (project_locatefile_flags(x, nameout, pathout, nullptr, nullptr, 0, &loc, 0) != 0)
            return 1;
        if (local)
            *local = loc;
        return 0;
    }
    long loc = 0;
    const long r = project_locatefile_flags(x, nameout, pathout, nullptr, nullptr, 0, &loc, 0);
    if (local)
        *local = loc;
    return r;
}

long project_getsearchpath(t_project* x, long* count, short** paths)
{
    *count = 0;
    *paths = nullptr;
    std::vector<short> folders;
    // Folders of the items come before those of the slots, and each category is walked from its
    // last item to its first. Missing and embedded items have no folder to offer.
    for (long c = 0; c < PROJECT_NUMCATEGORIES; ++c)
        for (t_llelem* e = x->items[c]->l_tail; e; e = e->prev) {
            auto* item = static_cast<t_dataspec*>(e->thing);
            if (item->missing || item->folder == PROJECT_EMBEDDED_PATH)
                continue;
            char name[MAX_PATH_CHARS];
            short p = 0;
            long loc = item->local;
            if (project_locate_dataspec(x, item, name, &p, &loc) == 0 && p)
                add_unique(folders, p);
        }
    for (t_llelem* e = x->searchpath->l_head; e; e = e->next) {
        auto* s = static_cast<t_project_searchpath_entry*>(e->thing);
        if (!s->enabled || !s->path)
            continue;
        add_unique(folders, s->path);
        if (s->recursive) {
            std::vector<short> subs;
            // This list is read from the disk at each call, not from the fast cache, with the
            // subfolder limit counted per slot.
            subfolders(s->path, subs);
            for (short p : subs)
                add_unique(folders, p);
        }
    }
    // An empty list is a success with null paths; -1 is kept for a failed allocation. In both
    // cases *count stays 0.
    if (folders.empty())
        return 0;
    *paths = reinterpret_cast<short*>(sysmem_newptr(static_cast<long>(folders.size() * sizeof(short))));
    if (!*paths)
        return -1;
    // The block is a copy that nothing here holds on to; it passes to the caller.
    std::memcpy(*paths, folders.data(), folders.size() * sizeof(short));
    *count = static_cast<long>(folders.size());
    return 0;
}

short path_resolvefile_recursive(char* name, short folder, short* outpath)
{
    if (!folder || !name || !outpath)
        return -1;
    // The folder itself goes first, then its subfolders in walk order. On a miss the error of the
    // last attempt is returned.
    short err = path_resolvefile(name, folder, outpath);
    if (err == 0)
        return 0;
    std::vector<short> subs;
    subfolders(folder, subs);
    for (short s : subs) {
        err = path_resolvefile(name, s, outpath);
        if (err == 0)
            return 0;
    }
    return err;
}

void project_update_dataspecs(t_project* x)
{
    // The callback is a plain function pointer and cannot capture, so the project travels a second
    // time as its data argument.
    project_iterate_specs(
        x,
        [](t_dataspec* item, void* data) -> long {
            auto* p = static_cast<t_project*>(data);
            char name[MAX_PATH_CHARS];
            short path = 0;
            long loc = item->local;
            if (project_locate_dataspec(p, item, name, &path, &loc) != 0) {
                item->missing = 1;
            } else {
                item->missing = 0;
                // Compares where the file was found with what the item says. An item marked local
                // whose file is now found globally gets local 0 and localchanged 1, which the view
                // passes on as a row flag.
                if ((loc ? 1u : 0u) != item->local) {
                    item->localchanged = 1;
                    item->local = loc ? 1 : 0;
                }
            }
            return 0;
        },
        x);
    project_update_projectview(x);
}

t_project* event_getproject(void)
{
    t_class* pc = class_findbyname(gensym("nobox"), gensym("project"));
    // Walks from the current event context outwards, so the innermost context that belongs to a
    // project decides. A context without an object is passed over.
    for (t_eventcontext* ec = eventcontext_get(); ec; ec = ec->ec_previous) {
        t_object* top = nullptr;
        t_object* o = ec->ec_object;
        if (o) {
            // The event's object may be the project itself; otherwise the "project" attribute of
            // its top patcher is asked.
            if (pc && object_class(o) == pc)
                return reinterpret_cast<t_project*>(o);
            top = object_top_patcher(o);
        }
        if (top && object_attr_get(top, gensym("project"))) {
            t_object* project = object_attr_getobj(top, gensym("project"));
            if (project)
                return reinterpret_cast<t_project*>(project);
        }
    }
    return nullptr;
}

void project_searchpath_connect(void)
{
    path_setprojecthooks(locate_hook, searchpath_hook);
}

QOR_END_C
