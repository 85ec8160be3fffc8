// The search-path lists (search, default, support, start-up, help, action),
// the preference slots of the search path, the skip list used while walking
// folders, the rescan of a folder that changed on disk, and the start-up steps
// that build the first lists from the application tree. Main thread: the lists
// have no lock of their own (other threads work on path_copylist copies).
#include <cstdlib>
#include <dirent.h>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

#include "core/object/prelude.h"
#include "core/files/path_internal.h"
#include "core/files/pathcache.h"
#include "core/files/pathcache_db.h"
#include "qor/qor_atom.h"
#include "qor/qor_post.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"
#include "system/files/fsref.h"

// Folder ids are kept in singly linked lists, where each entry also records the folder whose
// addition brought it in (l_root) and the folder directly above it (l_parent). Texts and messages
// are resolved to an id, path_build appends that folder and, when asked, walks its subfolders;
// removal and rescans later use the root and parent fields to find what belongs together. Changes
// to the search list made through the entry functions are passed on to the caches, and additions
// or removals of whole folders to the remote peer. The preference slots only remember texts, flags
// and labels beside the lists, so changing a slot does not by itself change a list. At start-up
// the standalone check must be set before path_init, which lists the support folder ahead of the
// application folder.
QOR_BEGIN_C
t_pathlink* g_path_pathlist_search = nullptr;
// Replaced as a whole by path_setdefault and path_setdefaultlist; its first entry is the default
// folder.
t_pathlink* g_path_pathlist_default = nullptr;
// Filled at start-up in standalone mode only, with the folders below the bundle's "Contents".
t_pathlink* g_path_pathlist_support = nullptr;
t_pathlink* g_path_pathlist_startup = nullptr;
t_pathlink* g_path_pathlist_help = nullptr;
t_pathlink* g_path_pathlist_action = nullptr;
// path_init publishes the address of this variable on a symbol, so it has to keep its place and
// type.
short g_pref_resnum = -1;
QOR_END_C

namespace {

// One preference slot. A slot whose text is the none symbol counts as free, even if it still has a
// label.
struct PathPref {
    t_symbol* text;
    t_symbol* label;
    // Nonzero when the folder was added with its subfolders.
    t_atom_long flags;
};

// Null until path_expandsearchnames first makes it, so code that indexes it calls that function
// first. Slot n lives at index n - 1.
std::vector<PathPref>* s_path_searchpath = nullptr;   // slots numbered from 1
// Null until a help path is set; path_getprefstring reads null as the none symbol.
t_symbol* s_path_helpname = nullptr;
// Holds symbols and compares them by pointer, which works because gensym gives the same symbol for
// the same name.
std::unordered_set<t_symbol*>* s_path_skiptab = nullptr;
// The names in the skip table count only while this is on. Start-up turns it on just for the
// support folder's walk, so that equally named folders elsewhere are still listed.
bool s_path_enableskiplist = false;
long s_path_builddepth = 0;
// The folder that holds the application bundle, not the bundle itself; 0 while unknown.
short s_apppath = 0;
short s_supportpath = 0;
// The bundle's "Contents" folder; 0 while unknown.
short s_contentspath = 0;
bool s_standalone = false;   // decided once by path_init
t_path_standalonecheck s_standalone_check = nullptr;

t_symbol* none()
{
    return QOR_CSYM(angle_none);
}

// Types 0 and 2 share the start-up list; an unknown type gives null, which callers must test. The
// result is the address of the global head, since the list functions recognise the search list by
// that address.
t_pathlink** list_for_type(long type)
{
    switch (type) {
    case 0:
    case 2: return &g_path_pathlist_startup;
    case 1: return &g_path_pathlist_search;
    case 3: return &g_path_pathlist_help;
    default: return nullptr;
    }
}

// The fast cache and the file database follow the search list.
void cache_add(short path)
{
    // The fast cache may not exist yet, while the file database is told in either case.
    if (t_pathcache_fast* c = path_getcache())
        pathcache_fast_addfolder(c, path);
    pathcache_addfolder(path);
}

void cache_remove(short path)
{
    if (t_pathcache_fast* c = path_getcache())
        pathcache_fast_removefolder(c, path);
    pathcache_removefolder(path, 0);
}

// Unlinks and frees one entry of a list (the search list also leaves the cache).
void unlink_entry(t_pathlink** list, t_pathlink* victim)
{
    // Walking by the address of each link lets the first entry be unlinked like any other. A
    // victim that is not in the list is left alone and not freed.
    for (t_pathlink** at = list; *at; at = &(*at)->l_next) {
        if (*at == victim) {
            *at = victim->l_next;
            // This compares addresses, so a caller has to pass the global head itself; with a
            // local copy of the pointer the caches would keep the folder.
            if (list == &g_path_pathlist_search)
                cache_remove(victim->l_path);
            pathlink_free(victim);
            return;
        }
    }
}

t_pathlink* find(t_pathlink* list, short path)
{
    for (t_pathlink* l = list; l; l = l->l_next)
        if (l->l_path == path)
            return l;
    return nullptr;
}

// Names starting with a dot are skipped at all times, other names only while the skip list is
// enabled.
bool skip_name(const char* name)
{
    return name[0] == '.' || path_checkskiplist(gensym(name));
}

// The names of a folder's subfolders in directory order, packages (bundles)
// excluded, as an iteration with packages counted as files gives them; a
// directory entry's own type spares a status read for everything but links.
void subfolders(short path, std::vector<std::string>& out)
{
    const char* sys = path_syspath(path);
    if (!sys)
        return;
    DIR* dir = ::opendir(sys);
    if (!dir)
        return;
    while (struct dirent* d = ::readdir(dir)) {
        const char* n = d->d_name;
        if (std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0 || std::strcmp(n, ".DS_Store") == 0)
            continue;
        bool isdir = d->d_type == DT_DIR;
        // Some file systems report no entry type, and a link reports only that it is a link.
        // Status flags of 0 follow the link, so a link to a folder counts as a folder and a broken
        // link is dropped.
        if (d->d_type == DT_LNK || d->d_type == DT_UNKNOWN) {
            struct stat st;
            isdir = ::fstatat(::dirfd(dir), n, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        if (!isdir || fileformat_ispackage(n, nullptr, nullptr) || skip_name(n))
            continue;
        // Names are gathered first and the directory closed before the caller descends, so a deep
        // tree does not hold one open directory per level.
        out.emplace_back(n);
    }
    ::closedir(dir);
}

// A list being built: its tail and the ids it holds, so that appending during
// a walk of thousands of folders costs no walk of the list.
struct Builder {
    t_pathlink** list;
    // Address of the link where the next entry goes: the head of an empty list, otherwise the
    // l_next of the last entry. It points into the list, so no entry may be removed while a
    // Builder is in use.
    t_pathlink** tail;
    // Must mirror the list's ids; an entry added to the list by other means would go unnoticed
    // here and could be listed twice.
    std::unordered_set<short> present;

    explicit Builder(t_pathlink** l) : list(l), tail(l)
    {
        for (t_pathlink* e = *l; e; e = e->l_next) {
            present.insert(e->l_path);
            tail = &e->l_next;
        }
    }

    // Appends a new entry; false (nothing added) when the id is listed.
    bool append(short path, short root, short parent, long recursive)
    {
        // One insert both tests and records the id, so the duplicate check costs the same however
        // long the list is.
        if (!present.insert(path).second)
            return false;
        t_pathlink* entry = pathlink_new(path, root, parent, recursive);
        if (!entry)
            return false;
        *tail = entry;
        tail = &entry->l_next;
        // As in pathlink_append, the caches follow only the search list. The peer hears of the top
        // folder alone, where path equals root, and not of each subfolder the walk finds.
        if (list == &g_path_pathlist_search) {
            cache_add(path);
            if (path == root)   // a folder added as a whole: the peer is told
                remoteqorpathsync_pathadded(path, recursive);
        }
        return true;
    }
};

// Walks the subfolders of a folder depth-first; descends only into folders
// that were newly appended, so a listed subfolder stops the descent.
void walk(Builder& b, short path, short root)
{
    ++s_path_builddepth;
    {
        std::vector<std::string> folders;
        // The names are a snapshot taken before the descent; one that no longer resolves to a
        // folder id is passed over below.
        subfolders(path, folders);
        for (const auto& n : folders) {
            short sub = 0;
            if (path_getpath(path, n.c_str(), &sub) != 0)
                continue;
            if (b.append(sub, root, path, 1))
                walk(b, sub, root);
        }
    }
    --s_path_builddepth;
}

// Rescan walk: appends new subfolders, clears the marks of listed ones. A
// listed subfolder that another walk added (the support folder inside the
// application folder) keeps itself and what is below it, and is left to that
// walk: descending into it would list what its own walk skipped.
void rescan_walk(short path, short root)
{
    {
        std::vector<std::string> folders;
        subfolders(path, folders);
        for (const auto& n : folders) {
            short sub = 0;
            if (path_getpath(path, n.c_str(), &sub) != 0)
                continue;
            if (t_pathlink* l = find(g_path_pathlist_search, sub)) {
                if (l->l_root != root) {
                    // Clearing the marks on the whole subtree protects folders owned by another
                    // root, because this walk does not visit them to clear the marks one by one.
                    path_settemp(g_path_pathlist_search, sub, 1, 0);
                    continue;
                }
                l->l_temp = 0;
            } else {
                // A new entry starts with l_temp 0 and so survives the sweep. It goes to the end
                // of the list rather than beside its siblings, so it is searched after the folders
                // already there.
                t_pathlink* entry = pathlink_new(sub, root, path, 1);
                t_pathlink* existing = nullptr;
                if (!pathlink_append(&g_path_pathlist_search, entry, &existing))
                    pathlink_free(entry);
            }
            // Unlike the first walk, this one also descends into folders that were already listed,
            // since a change may lie deeper down.
            rescan_walk(sub, root);
        }
    }
}

// "/a/b" gives "/a", "/a" gives "/", and a text without a slash gives an empty string, which ends
// the upward search in path_getappfileref.
std::string syspath_parent(const std::string& p)
{
    size_t slash = p.rfind('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? std::string("/") : p.substr(0, slash);
}

}  // namespace

QOR_BEGIN_C

t_pathlink* pathlink_new(short path, short root, short parent, long recursive)
{
    // The zeroed memory leaves l_next null and l_temp clear. The entry belongs to the caller until
    // a list takes it.
    auto* l = static_cast<t_pathlink*>(std::calloc(1, sizeof(t_pathlink)));
    if (!l)
        return nullptr;
    l->l_path = path;
    l->l_root = root;
    l->l_parent = parent;
    l->l_recursive = static_cast<short>(recursive ? 1 : 0);
    return l;
}

void pathlink_free(t_pathlink* entry)
{
    std::free(entry);
}

// Returns 1 when the list has taken ownership of the entry. On 0 the caller still owns it and must
// free it; if the cause was a duplicate id, the listed entry is given out through existing. The
// scan covers the whole list, so long walks use Builder instead.
long pathlink_append(t_pathlink** list, t_pathlink* entry, t_pathlink** existing)
{
    if (existing)
        *existing = nullptr;
    if (!list || !entry)
        return 0;
    t_pathlink** at = list;
    for (; *at; at = &(*at)->l_next) {
        if ((*at)->l_path == entry->l_path) {
            if (existing)
                *existing = *at;
            return 0;
        }
    }
    entry->l_next = nullptr;
    *at = entry;
    if (list == &g_path_pathlist_search) {
        cache_add(entry->l_path);
        if (entry->l_path == entry->l_root)   // a folder added as a whole: the peer is told
            remoteqorpathsync_pathadded(entry->l_path, entry->l_recursive);
    }
    return 1;
}

short path_build(t_pathlink** list, short path, long recursive)
{
    // Id 0 stands for no folder and counts as nothing to do rather than as an error.
    if (!list || path == 0)
        return 0;
    // Only the recursive form is refused, as it would walk the entire file system; the root can
    // still be added alone.
    if (recursive && path_isroot(path)) {
        object_error(nullptr, "cannot build search path from root directory");
        return -1;
    }
    Builder b(list);
    // The result is not needed: a folder already listed keeps its old root and flags, and its
    // subfolders are still walked when recursive is set.
    b.append(path, path, 0, recursive);
    if (recursive)
        walk(b, path, path);
    return 0;
}

// Slot 0 leaves the preferences alone, a positive slot stores the folder's text there, and a
// negative one looks for a free slot. The return value is that of the list change alone.
short path_addpath(short path, long recursive, long slot)
{
    short r = path_build(&g_path_pathlist_search, path, recursive);
    if (slot) {
        char text[MAX_PATH_CHARS];
        if (path_topathname(path, nullptr, text) == 0)
            path_setprefstring(1, slot, gensym(text), recursive ? 1 : 0, none());
    }
    return r;
}

short path_addnamed(long listtype, const char* text, long recursive)
{
    t_pathlink** list = list_for_type(listtype);
    // Type 2 is turned away here although list_for_type maps it to the start-up list;
    // path_makefromsymbol accepts it.
    if (!list || listtype == 2)
        return 0;
    short id = 0;
    char name[MAX_FILENAME_CHARS];
    // A name left over means the text did not resolve as a whole to a folder, so it is refused.
    if (path_frompathname(text, &id, name) != 0 || name[0])
        return -1;
    return path_build(list, id, recursive);
}

short path_addsearchpath(short path, short parent)
{
    // The new entry joins the root of the first listed folder, so removing that root with
    // path_removepath takes this entry along. In an empty list the folder becomes its own root.
    short root = g_path_pathlist_search ? g_path_pathlist_search->l_path : path;
    t_pathlink* entry = pathlink_new(path, root, parent, 0);
    t_pathlink* existing = nullptr;
    if (!pathlink_append(&g_path_pathlist_search, entry, &existing))
        pathlink_free(entry);
    return 0;
}

short path_makefromsymbol(long listtype, t_symbol* text, long recursive)
{
    // No text is a normal case for an unset preference, so it returns 0, as an unknown list type
    // does; -1 is kept for a text that does not lead to a folder.
    if (!text || text == none() || !text->s_name[0])
        return 0;
    t_pathlink** list = list_for_type(listtype);
    if (!list)
        return 0;
    short id = 0;
    char name[MAX_FILENAME_CHARS];
    if (path_frompathname(text->s_name, &id, name) != 0 || name[0])
        return -1;
    return path_build(list, id, recursive);
}

// Goes by l_parent and leaves the folder's own entry in place. Without recursive only direct
// children go, and entries below them stay listed.
short path_removechildren(t_pathlink** list, short path, long recursive)
{
    if (!list)
        return -1;
    bool again = true;
    // Unlinking frees entries and the recursive call may remove several, so the scan restarts from
    // the head after every removal instead of following a pointer that may be gone.
    while (again) {
        again = false;
        for (t_pathlink* l = *list; l; l = l->l_next) {
            if (l->l_parent == path && l->l_path != path) {
                short child = l->l_path;
                if (recursive)
                    path_removechildren(list, child, 1);
                // The child is looked up again by id because the recursive call has changed the
                // list since l was read.
                if (t_pathlink* c = find(*list, child))
                    unlink_entry(list, c);
                again = true;
                break;
            }
        }
    }
    return 0;
}

// Works by parent, whatever root the entries have, while path_removefromlist works by root.
// Returns -1 when the folder itself is not listed, though its children may have been removed by
// then.
short path_remove(t_pathlink** list, short path, long withchildren)
{
    if (!list)
        return -1;
    if (withchildren)
        path_removechildren(list, path, 1);
    t_pathlink* l = find(*list, path);
    if (!l)
        return -1;
    unlink_entry(list, l);
    return 0;
}

// Takes out everything that one addition brought in. If support folder S inside application folder
// A was added first with its own root, removing A leaves S and the folders below it. An id that is
// no entry's root removes nothing and still returns 0.
short path_removefromlist(t_pathlink** list, short path)
{
    if (!list)
        return -1;
    t_pathlink** at = list;
    while (*at) {
        t_pathlink* l = *at;
        if (l->l_root == path) {
            // The peer is told before the entry is unlinked, so the folder is still listed during
            // the call.
            if (list == &g_path_pathlist_search && l->l_path == path)
                remoteqorpathsync_pathwillberemoved(path);
            *at = l->l_next;
            if (list == &g_path_pathlist_search)
                cache_remove(l->l_path);
            pathlink_free(l);
        } else {
            at = &l->l_next;
        }
    }
    return 0;
}

short path_removepath(short path)
{
    return path_removefromlist(&g_path_pathlist_search, path);
}

short path_removenamed(long, const char* text)
{
    short id = 0;
    char name[MAX_FILENAME_CHARS];
    if (path_frompathname(text, &id, name) != 0 || name[0])
        return -1;
    return path_removefromlist(&g_path_pathlist_search, id);
}

void path_setdefault(short path, long recursive)
{
    // Folder ids are negative; 0 or a positive id leaves the current default list as it is.
    if (path >= 0)
        return;
    path_freelist(g_path_pathlist_default);
    g_path_pathlist_default = nullptr;
    path_build(&g_path_pathlist_default, path, recursive);
}

void path_restoredefault(short path)
{
    path_setdefault(path, 0);
}

void path_setdefaultlist(t_pathlink* list)
{
    // The copy is made before the old list is freed, so the default list itself may be passed in.
    t_pathlink* copy = path_copylist(list);
    path_freelist(g_path_pathlist_default);
    g_path_pathlist_default = copy;
}

short path_getdefault(void)
{
    return g_path_pathlist_default ? g_path_pathlist_default->l_path : 0;
}

short path_defaultfolder(void)
{
    return path_getdefault();
}

// The copy belongs to the caller, who frees it with path_freelist. Temporary marks are not copied.
// If memory runs out, the copy ends early but is still a valid list.
t_pathlink* path_copylist(const t_pathlink* list)
{
    t_pathlink* head = nullptr;
    t_pathlink** tail = &head;
    for (const t_pathlink* l = list; l; l = l->l_next) {
        t_pathlink* c = pathlink_new(l->l_path, l->l_root, l->l_parent, l->l_recursive);
        if (!c)
            break;
        *tail = c;
        tail = &c->l_next;
    }
    return head;
}

// Frees entries without telling the caches or the peer, and leaves the caller's head pointer
// dangling until it is reset, so it suits copies and the default list rather than the live search
// list.
void path_freelist(t_pathlink* list)
{
    while (list) {
        t_pathlink* next = list->l_next;
        pathlink_free(list);
        list = next;
    }
}

// Starts when *path is 0 and then steps from the id last given. Being based on ids, it holds no
// pointer between calls; if the current folder has been removed meanwhile, it returns -1 as at the
// end of the list. Each step scans from the head.
short path_getnext(const t_pathlink* list, short* path)
{
    if (!path)
        return -1;
    if (*path == 0) {
        if (!list)
            return -1;
        *path = list->l_path;
        return 0;
    }
    for (const t_pathlink* l = list; l; l = l->l_next) {
        if (l->l_path == *path) {
            if (!l->l_next)
                return -1;
            *path = l->l_next->l_path;
            return 0;
        }
    }
    return -1;
}

short path_getnextlink(const t_pathlink* list, const t_pathlink** entry)
{
    if (!entry)
        return -1;
    // A null *entry starts at the head. The entry must still be in the list on the next call,
    // since its l_next is read.
    const t_pathlink* next = *entry ? (*entry)->l_next : list;
    if (!next)
        return -1;
    *entry = next;
    return 0;
}

long path_listcount(const t_pathlink* list)
{
    long n = 0;
    for (const t_pathlink* l = list; l; l = l->l_next)
        ++n;
    return n;
}

// Gives the live entry of the search list, not a copy; the pointer is good only until that folder
// is removed.
t_pathlink* path_topathlink(short path)
{
    return find(g_path_pathlist_search, path);
}

void path_settemp(t_pathlink* list, short path, long withchildren, long value)
{
    if (t_pathlink* l = find(list, path))
        l->l_temp = static_cast<t_int32>(value);
    // Children are found by scanning the whole list for each folder, because an entry links upward
    // to its parent but not down to its children.
    if (withchildren)
        for (t_pathlink* l = list; l; l = l->l_next)
            if (l->l_parent == path && l->l_path != path)
                path_settemp(list, l->l_path, 1, value);
}

void path_addtoskiplist(t_symbol* name)
{
    if (!name)
        return;
    if (!s_path_skiptab)
        s_path_skiptab = new std::unordered_set<t_symbol*>;
    s_path_skiptab->insert(name);
}

long path_checkskiplist(t_symbol* name)
{
    return s_path_enableskiplist && s_path_skiptab && s_path_skiptab->count(name);
}

void path_enableskiplist(long on)
{
    s_path_enableskiplist = on != 0;
}

// Compares just the last part of each listed folder's path, with case. The first match in list
// order wins, so the order of additions decides between folders of the same name.
short nameinpath(const char* name, short* path)
{
    if (!name || !*name)
        return -1;
    char last[MAX_FILENAME_CHARS];
    for (t_pathlink* l = g_path_pathlist_search; l; l = l->l_next) {
        t_pathobject* p = path_indexlookup(l->l_path);
        if (p && pathobject_getname(p, last) == 0 && std::strcmp(last, name) == 0) {
            if (path)
                *path = l->l_path;
            return 0;
        }
    }
    return -1;
}

short path_nameinpath(const char* name, short path, short* outpath)
{
    if (!name || !*name)
        return -1;
    char last[MAX_FILENAME_CHARS];
    for (t_pathlink* l = g_path_pathlist_search; l; l = l->l_next) {
        // Considers the folder itself and its direct children; folders further down do not match.
        if (l->l_path != path && l->l_parent != path)
            continue;
        t_pathobject* p = path_indexlookup(l->l_path);
        if (p && pathobject_getname(p, last) == 0 && std::strcmp(last, name) == 0) {
            if (outpath)
                *outpath = l->l_path;
            return 0;
        }
    }
    return -1;
}

// Searches from the specific to the general: the application folder, "support" in the bundle's
// contents, the support folder, and last the whole search list. Each of the first three is tried
// by its own name and then through its listed children, so a match there wins over an earlier
// entry of the search list.
short path_sysnameinpath(const char* name, short* path)
{
    if (!name || !*name)
        return -1;
    char last[MAX_FILENAME_CHARS];
    auto named = [&](short id) {
        t_pathobject* p = path_indexlookup(id);
        return p && pathobject_getname(p, last) == 0 && std::strcmp(last, name) == 0;
    };
    auto answer = [&](short id) {
        if (path)
            *path = id;
        return short(0);
    };
    if (s_apppath) {
        if (named(s_apppath))
            return answer(s_apppath);
        short found = 0;
        if (path_nameinpath(name, s_apppath, &found) == 0)
            return answer(found);
    }
    if (s_contentspath) {
        short support = 0;
        if (path_getpath(s_contentspath, "support", &support) == 0) {
            if (named(support))
                return answer(support);
            short found = 0;
            if (path_nameinpath(name, support, &found) == 0)
                return answer(found);
        }
    }
    if (s_supportpath) {
        if (named(s_supportpath))
            return answer(s_supportpath);
        short found = 0;
        if (path_nameinpath(name, s_supportpath, &found) == 0)
            return answer(found);
    }
    return nameinpath(name, path);
}

void path_printlist(const t_pathlink* list)
{
    char text[MAX_PATH_CHARS];
    for (const t_pathlink* l = list; l; l = l->l_next)
        if (path_topathname(l->l_path, nullptr, text) == 0)
            post(" %s", text);
}

t_handle path_tobuffer(const t_pathlink* list)
{
    std::string all;
    char text[MAX_PATH_CHARS];
    for (const t_pathlink* l = list; l; l = l->l_next) {
        if (path_topathname(l->l_path, nullptr, text) == 0) {
            all += text;
            all += '\n';
        }
    }
    // One extra byte holds the closing zero, so an empty list gives a handle holding just that
    // byte. The size is checked before copying, and the caller owns the handle.
    t_handle h = sysmem_newhandle(static_cast<t_ptr_int>(all.size() + 1));
    if (h && sysmem_handlesize(h) == static_cast<t_ptr_int>(all.size() + 1))
        std::memcpy(*h, all.c_str(), all.size() + 1);
    return h;
}

long path_getsearchpath_forcontext(long* count, short** paths)
{
    // The project of the current event supplies a search path of its own
    // (through the hook the patcher library registers); otherwise none.
    if (count)
        *count = 0;
    if (paths)
        *paths = nullptr;
    if (t_path_projectsearchpath hook = path_getprojectsearchpathhook())
        hook(count, paths);
    return 0;
}

// ---- preference slots ----

long path_expandsearchnames(long slot)
{
    if (slot == 0)
        return 0;
    PathPref empty{none(), none(), 0};
    if (!s_path_searchpath) {
        size_t n = slot > 16 ? static_cast<size_t>(slot) : 16;
        s_path_searchpath = new std::vector<PathPref>(n, empty);
        return slot <= 0 ? 1 : slot;
    }
    auto& slots = *s_path_searchpath;
    if (slot > 0) {
        if (static_cast<size_t>(slot) > slots.size())
            slots.resize(static_cast<size_t>(slot), empty);
        return slot;
    }
    for (size_t i = 0; i < slots.size(); ++i)
        if (slots[i].text == none())
            return static_cast<long>(i + 1);
    slots.resize(slots.size() + 10, empty);
    return static_cast<long>(slots.size());
}

void path_fillsearchnames(long first)
{
    if (!s_path_searchpath)
        return;
    // first is a count of slots to keep: 3 clears index 3 onward, which is slot 4 and up, and 0 or
    // less clears them all. The table keeps its size.
    for (size_t i = first > 0 ? static_cast<size_t>(first) : 0; i < s_path_searchpath->size(); ++i)
        (*s_path_searchpath)[i] = {none(), none(), 0};
}

short path_setprefstring(long listtype, long slot, t_symbol* text, t_atom_long flags, t_symbol* label)
{
    if (!text)
        text = none();
    // There is one help path, so slot, flags and label are ignored for it.
    if (listtype == 3) {
        s_path_helpname = text;
        return 0;
    }
    if (listtype != 1)
        return 0;
    t_symbol* stored = text;
    // Texts are stored in conformed form; if the conversion fails, the text is kept as given.
    if (text != none()) {
        char conf[MAX_PATH_CHARS];
        if (path_nameconform(text->s_name, conf, pathstyle_default, pathtype_keep) == 0)
            stored = gensym(conf);
    }
    long n = path_expandsearchnames(slot);
    // Slot 0 comes back as 0 from path_expandsearchnames, so for the search path it is refused
    // here.
    if (n <= 0)
        return -1;
    (*s_path_searchpath)[static_cast<size_t>(n - 1)] = {stored, label ? label : none(), flags};
    return 0;
}

short path_getprefstring(long listtype, long slot, t_symbol** text)
{
    if (!text)
        return 0;
    t_symbol* raw = QOR_CSYM(empty);
    if (listtype == 3) {
        raw = s_path_helpname ? s_path_helpname : none();
    } else if (listtype == 1) {
        // Called for its side effect: it makes the table on first use, so the size is at least 1
        // and the clamped index below is valid.
        path_expandsearchnames(1);
        long n = static_cast<long>(s_path_searchpath->size());
        // A slot out of range reads the nearest one: with 16 slots, 0 reads slot 1 and 40 reads
        // slot 16.
        long i = slot < 1 ? 1 : slot > n ? n : slot;
        raw = (*s_path_searchpath)[static_cast<size_t>(i - 1)].text;
    } else if (listtype == 0) {
        raw = gensym("qor-startup");
    }
    if (raw == none() || !raw->s_name[0]) {
        *text = raw;
    } else {
        char conf[MAX_PATH_CHARS];
        if (path_nameconform(raw->s_name, conf, pathstyle_default, pathtype_keep) == 0) {
            *text = gensym(conf);
        } else {
            object_error(nullptr, "path_getprefstring: path_nameconform");
            *text = raw;
        }
    }
    // Returns 1 only when the help path is unset; an unset search slot is told by its text, the
    // none symbol.
    return (listtype == 3 && raw == none()) ? 1 : 0;
}

short path_getpreflabel(long, long slot, t_symbol** label)
{
    path_expandsearchnames(1);
    long n = static_cast<long>(s_path_searchpath->size());
    long i = slot < 1 ? 1 : slot > n ? n : slot;
    if (label)
        *label = (*s_path_searchpath)[static_cast<size_t>(i - 1)].label;
    return 0;
}

short path_getprefflags(long, long slot, t_atom_long* flags)
{
    path_expandsearchnames(1);
    long n = static_cast<long>(s_path_searchpath->size());
    long i = slot < 1 ? 1 : slot > n ? n : slot;
    if (flags)
        *flags = (*s_path_searchpath)[static_cast<size_t>(i - 1)].flags;
    return 0;
}

// The number of the last slot with a text or a label, so free slots in between are counted: with
// slots 1 and 5 in use it is 5. It is at least 1, even with no table.
long path_getprefsize(long listtype)
{
    if (listtype != 1 || !s_path_searchpath)
        return 1;
    long last = 1;
    for (size_t i = 0; i < s_path_searchpath->size(); ++i) {
        const auto& p = (*s_path_searchpath)[i];
        if (p.text != none() || p.label != none())
            last = static_cast<long>(i + 1);
    }
    return last;
}

void path_saveprefpaths(void) {}
void path_setpermanent(void) {}

// ---- rescan ----

void path_pathcache_notifyfolderchanged(void*, short path)
{
    const char* sys = path_syspath(path);
    struct stat st;
    // A folder that was deleted or replaced by a file takes all its listed descendants with it.
    if (!sys || ::stat(sys, &st) != 0 || !S_ISDIR(st.st_mode)) {
        path_remove(&g_path_pathlist_search, path, 1);
        return;
    }
    t_pathlink* entry = find(g_path_pathlist_search, path);
    // Mark and sweep: clear every mark, mark this folder and what is listed below it, let the walk
    // unmark what it still finds, then drop the rest. Clearing the whole list first matters, as a
    // mark left from elsewhere would remove an unrelated folder.
    if (entry && entry->l_recursive) {
        for (t_pathlink* l = g_path_pathlist_search; l; l = l->l_next)
            l->l_temp = 0;
        path_settemp(g_path_pathlist_search, path, 1, 1);
        // the support folder's walk skips the same names as at start-up
        const bool wasskipping = s_path_enableskiplist;
        if (entry->l_root == s_supportpath && s_supportpath != 0)
            path_enableskiplist(1);
        rescan_walk(path, entry->l_root);
        // Restores the earlier state rather than turning the list off, in case the caller had it
        // enabled.
        path_enableskiplist(wasskipping ? 1 : 0);
        // The walk visits only subfolders, so the changed folder's own mark has to be cleared here
        // or the sweep would remove it.
        if (t_pathlink* self = find(g_path_pathlist_search, path))
            self->l_temp = 0;
        bool again = true;
        while (again) {
            again = false;
            for (t_pathlink* l = g_path_pathlist_search; l; l = l->l_next) {
                if (l->l_temp) {
                    // This frees l, so the loop leaves at once and scans again from the head.
                    unlink_entry(&g_path_pathlist_search, l);
                    again = true;
                    break;
                }
            }
        }
    }
    if (find(g_path_pathlist_search, path)) {
        // the database marks the folder's rows gone; the fast cache reads it
        // again in place, keeping its watcher, and the database re-lists it
        pathcache_removefolder(path, 0);
        cache_add(path);
    }
}

// ---- start-up ----

void path_getappfileref(void)
{
    const char* env = std::getenv("QOR_APP_BUNDLE");
    // Only an absolute path is accepted from the environment, and it is recorded as given, without
    // checking for an ".app" suffix.
    if (env && env[0] == '/') {
        path_recordapp(env);
        return;
    }
    char exe[MAX_PATH_CHARS];
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return;
    // readlink writes no closing zero; the size passed above keeps one byte free for it.
    exe[n] = 0;
    // the bundle is the nearest enclosing folder named "*.app"; a bare
    // executable stands for itself
    std::string p = exe;
    // For "/opt/Foo.app/Contents/bin/foo" the parents tried are ".../bin", ".../Contents" and then
    // "/opt/Foo.app", which is recorded.
    for (std::string up = syspath_parent(p); !up.empty() && up != "/"; up = syspath_parent(up)) {
        if (up.size() > 4 && up.compare(up.size() - 4, 4, ".app") == 0) {
            path_recordapp(up.c_str());
            return;
        }
    }
    path_recordapp(exe);
}

short path_getapppath(void)
{
    return s_apppath;
}

short path_getsupportpath(void)
{
    // Standalone mode reports no support folder.
    return s_standalone ? 0 : s_supportpath;
}

short path_contentspath(void)
{
    return s_contentspath;
}

void path_setstandalonecheck(t_path_standalonecheck check)
{
    s_standalone_check = check;
}

long path_isstandalone(void)
{
    return s_standalone ? 1 : 0;
}

void path_getboot(void)
{
    // one volume: the root of the file system, under the fixed boot-volume name
}

static void path_getplugpaths(void)
{
    short support = 0;
    // Without a subfolder of this name the application folder itself serves as the support folder.
    if (path_getpath(s_apppath, "Yutbek", &support) != 0)
        support = s_apppath;
    s_supportpath = support;
    path_addtoskiplist(gensym("docs"));
    path_addtoskiplist(gensym("examples"));
    path_addtoskiplist(gensym("translations"));
    // Enabled for this one walk only. When the support folder is a folder of its own, the later
    // walk of the application folder finds it already listed and does not descend, so the skipped
    // names inside it stay out.
    path_enableskiplist(1);
    path_build(&g_path_pathlist_search, s_supportpath, 1);
    path_enableskiplist(0);
}

static void path_getapppaths(void)
{
    // A bundle lying directly in the root has the root as its application folder, which is not
    // listed at all. A standalone application lists this folder without its subfolders, as they
    // need not belong to it.
    if (s_apppath && !path_isroot(s_apppath))
        path_build(&g_path_pathlist_search, s_apppath, s_standalone ? 0 : 1);
    if (s_standalone && s_contentspath) {
        path_build(&g_path_pathlist_search, s_contentspath, 1);
        path_build(&g_path_pathlist_support, s_contentspath, 1);
    }
}

void path_init(void)
{
    remoteqorpathsync_initclass();
    gensym("addpath");
    gensym("removepath");
    none();
    path_getboot();
    s_supportpath = 0;
    path_setexistingfile(nullptr, 0);
    path_allocate(1024);
    t_fileref app;
    if (fileref_fromapp(&app) == 0) {
        std::string bundle = app.f_ref.r_path;
        // For a bundle "/opt/Foo.app" the application folder is "/opt" and the contents folder
        // "/opt/Foo.app/Contents".
        s_apppath = path_fromsyspath(syspath_parent(bundle).c_str());
        s_contentspath = path_fromsyspath((bundle + "/Contents").c_str());
    }
    if (s_apppath)
        path_setdefault(s_apppath, 0);   // the application folder alone, however often the layer starts
    // Has to be settled before the two start-up steps below: the first is left out in standalone
    // mode, and the second chooses its folders by it. Without a check the mode is off.
    s_standalone = s_standalone_check && s_standalone_check() != 0;
    if (!s_standalone) {
        cpost("startup call: %s\n", "path_getplugpaths");
        if (s_apppath)
            path_getplugpaths();
    }
    cpost("startup call: %s\n", "path_getapppaths");
    path_getapppaths();
    // The symbols carry the addresses of the head pointers, not the lists, so they stay right when
    // a list is rebuilt or becomes empty; a reader has to dereference once more to reach the first
    // entry.
    gensym("__pathlist_search__")->s_thing = reinterpret_cast<void*>(&g_path_pathlist_search);
    gensym("__pathlist_startup__")->s_thing = reinterpret_cast<void*>(&g_path_pathlist_startup);
    gensym("__pathlist_help__")->s_thing = reinterpret_cast<void*>(&g_path_pathlist_help);
    gensym("__pathlist_default__")->s_thing = reinterpret_cast<void*>(&g_path_pathlist_default);
    gensym("__pref_resfile__")->s_thing = reinterpret_cast<void*>(&g_pref_resnum);
    gensym("__locatefile_extended_flags__")->s_thing = reinterpret_cast<void*>(&locatefile_extended_flags);
    gensym("__path_getsearchpath_forcontext__")->s_thing =
        reinterpret_cast<void*>(&path_getsearchpath_forcontext);
    gensym("##temppath##")->s_thing = reinterpret_cast<void*>(&path_tempfolder);
}

void path_initprefs(void)
{
    packages_path_build();
}

void path_getprefpaths(void)
{
    packages_path_build();
}

QOR_END_C

QOR_BEGIN_C

void path_setsearchpath(void*, t_symbol* s, long argc, t_atom* argv)
{
    long i = 0;
    long slot = -1;
    if (i < argc && atom_gettype(argv + i) == A_LONG)
        slot = static_cast<long>(atom_getlong(argv + i++));
    t_symbol* text = none();
    if (i < argc && atom_gettype(argv + i) == A_SYM)
        text = atom_getsym(argv + i++);
    t_symbol* label = none();
    if (i < argc && atom_gettype(argv + i) == A_SYM)
        label = atom_getsym(argv + i++);
    long recursive = !(s && std::strcmp(s->s_name, "setsearchpath_nonrecursive") == 0);
    // The folder is added to what is already listed; a folder the slot named before stays in the
    // search list.
    if (text != none())
        path_makefromsymbol(1, text, recursive);
    // The slot is written even if the folder could not be found, so the preference keeps a text
    // whose folder is absent for now.
    path_setprefstring(1, slot, text, recursive, label);
}

void path_sethelppath(void*, t_symbol*, long argc, t_atom* argv)
{
    t_symbol* text = QOR_CSYM(empty);
    if (argc > 0 && atom_gettype(argv) == A_SYM)
        text = atom_getsym(argv);
    // Adds to the help list, whose earlier entries stay; only the remembered help name is replaced
    // below.
    if (text != none())
        path_makefromsymbol(3, text, 1);
    path_setprefstring(3, 0, text, 0, none());
}

void path_setactionpath(void*, t_symbol*, long, t_atom*) {}

QOR_END_C
