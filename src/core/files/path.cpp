// Path ids and the folder table; folder and file records; folder iteration.
// Every folder is registered once in the process-wide table and named from
// then on by its path id (-slot). Identity is the folder's device and inode:
// an index from (device, inode) to slot makes registration O(1). Records are
// never freed or moved (only the pointer array grows, by 512 slots), so a
// pointer from path_indexlookup stays valid. Any thread: every table access
// holds s_path_table_mutex. File records and iterators belong to their caller.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/object/debug_check.h"
#include "core/files/path_internal.h"
#include "qor/qor_charset.h"
#include "qor/qor_post.h"
#include "qor/qor_strings.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"
#include "system/files/fsref.h"

namespace {

// Key of the folder index. Both numbers are needed, since an inode is unique only within its own
// device.
struct DevIno {
    t_uint64 dev;
    t_uint64 ino;
    bool operator==(const DevIno& o) const { return dev == o.dev && ino == o.ino; }
};

// The index uses only the low bits of the hash, so the last step folds higher bits into them.
// Without it, device and inode differences that end up high in the product would count for little.
struct DevInoHash {
    size_t operator()(const DevIno& k) const noexcept
    {
        t_uint64 h = k.ino * 0x9E3779B97F4A7C15ULL ^ (k.dev + 0x632BE59BD9B4E019ULL + (k.ino << 6));
        return static_cast<size_t>(h ^ (h >> 29));
    }
};

qor::TrackedMutex<std::mutex> s_path_table_mutex;
t_pathobject** s_path_table = nullptr;   // slot n holds the folder of path id -n; slot 0 unused
// Logical size, checked before a slot is read. It can be smaller than s_path_alloc: growth from
// 1024 to 1536 allocates 2048 slots, so the next step to 2048 only raises this number.
long s_path_size = 0;       // capacity in slots: 1024, then 512 more at each growth
long s_path_alloc = 0;      // slots allocated behind it (grows geometrically, so growth stays cheap)
// Highest slot in use. It rises by one with each registration and never falls, so the ids given
// out so far are -1 down to -s_path_maxindex.
long s_path_maxindex = 0;
// Index from (device, inode) to slot: open addressing over twice the most
// slots 16-bit ids can name, so it never fills or rehashes. Slot 0: empty.
struct IndexEntry {
    t_uint64 dev;
    t_uint64 ino;
    long slot;
};
// Must stay a power of two, because index_probe wraps with a mask. With slots ending at 0x7FFF
// (32767) and at most one new entry per registration, at least half of the 65536 entries stay
// empty.
constexpr size_t k_index_size = 0x10000;
IndexEntry* s_path_index = nullptr;

// Position of the key, or of the empty entry where it would go.
size_t index_probe(const DevIno& k)
{
    size_t h = DevInoHash{}(k) & (k_index_size - 1);
    while (s_path_index[h].slot && (s_path_index[h].dev != k.dev || s_path_index[h].ino != k.ino))
        h = (h + 1) & (k_index_size - 1);
    return h;
}

// Folder records live in blocks that are never freed, so pointers stay valid.
constexpr long k_record_block = 512;
t_pathobject* s_record_block = nullptr;
// Starts as if a block were full, so the first call of new_record allocates one.
long s_record_used = k_record_block;

// Hands out the next record of the current block, uninitialised, so the caller must fill it whole.
// When malloc fails the counters stay as they were and the next call tries again.
t_pathobject* new_record()
{
    if (s_record_used == k_record_block) {
        auto* block = static_cast<t_pathobject*>(std::malloc(sizeof(t_pathobject) * k_record_block));
        if (!block)
            return nullptr;
        s_record_block = block;
        s_record_used = 0;
    }
    return &s_record_block[s_record_used++];
}

t_fileref s_appfileref;   // the application bundle, recorded at start-up
bool s_appfileref_set = false;

constexpr long k_initial_slots = 1024;
constexpr long k_grow_slots = 512;

// Caller holds the mutex, or path_allocate_internal was told it need not lock.
short allocate_locked(long capacity)
{
    if (capacity <= s_path_size)
        return 0;
    if (capacity > s_path_alloc) {
        // Doubling keeps copies rare: a request for 1536 slots with 1024 allocated gets 2048, and
        // a later one for 2560 gets 4096.
        long alloc = std::max(capacity, s_path_alloc * 2);
        auto** table = static_cast<t_pathobject**>(std::calloc(static_cast<size_t>(alloc), sizeof(t_pathobject*)));
        if (!table)
            return -1;
        if (s_path_table) {
            // Only the slots below the old size can be in use. The rest stay null from calloc,
            // which path_indexlookup relies on to tell unused slots. The records themselves do not
            // move, only the pointers to them.
            std::memcpy(table, s_path_table, sizeof(t_pathobject*) * static_cast<size_t>(s_path_size));
            std::free(s_path_table);
        }
        s_path_table = table;
        s_path_alloc = alloc;
    }
    s_path_size = capacity;
    if (!s_path_index) {
        s_path_index = static_cast<IndexEntry*>(std::calloc(k_index_size, sizeof(IndexEntry)));
        if (!s_path_index)
            return -1;
    }
    return 0;
}

// Fills a new slot with a copy of the record (caller holds the mutex).
short register_locked(t_pathobject* p, long at = -1)
{
    QOR_DEBUG_ASSERT(s_path_table_mutex.held_by_this_thread());
    if (!s_path_table && allocate_locked(k_initial_slots) != 0)
        return 0;
    long slot = s_path_maxindex + 1;   // slots are never emptied: the first empty one follows the highest
    // Slot 32767 is the last whose negative fits a 16-bit id. When slot 1024 is wanted at size
    // 1024, the table grows to 1536 first.
    if (slot > 0x7FFF || (slot >= s_path_size && allocate_locked(s_path_size + k_grow_slots) != 0))
        return 0;
    t_pathobject* copy = new_record();
    if (!copy)
        return 0;
    *copy = *p;
    short id = static_cast<short>(-slot);
    // The id goes into the table's copy and into the caller's record, so the caller's next
    // pathobject_genpath_dir returns at once.
    copy->p_path = id;
    p->p_path = id;
    s_path_table[slot] = copy;
    // Raised only after every step that can fail, so a failed registration leaves the slot free
    // for the next one.
    s_path_maxindex = slot;
    // a folder that reuses the inode of a vanished one takes over the index entry
    IndexEntry& e = s_path_index[at >= 0 ? static_cast<size_t>(at)
                                         : index_probe({copy->p_ref.r_dev, copy->p_ref.r_ino})];
    e = {copy->p_ref.r_dev, copy->p_ref.r_ino, slot};
    return id;
}

const t_fourcc k_fold = QOR_FOURCC('f', 'o', 'l', 'd');

// A registered folder's place changes when the folder moves: readers on other
// threads may be reading the old text, which stays valid (texts are interned
// and never freed), so the pointer is swapped whole.
void set_record_path(t_pathobject* rec, const char* path)
{
    // The release order pairs with the acquire load in path_syspath: a thread that sees the new
    // pointer also sees the finished text behind it.
    __atomic_store_n(&rec->p_ref.r_path, path, __ATOMIC_RELEASE);
}

// The registered record a lookup found by device and inode, seen again at
// another place (p, fresh from the disk): when its remembered place no longer
// leads to it, the folder was moved and the record takes the new place.
// Caller holds the mutex.
void follow_moved_locked(t_pathobject* rec, const t_pathobject* p)
{
    if (rec->p_ref.r_path == p->p_ref.r_path)   // interned: one pointer per text
        return;
    // Both places are checked, because one folder can be reachable by two paths. While the
    // remembered path still leads to it, the record keeps that path and does not switch with each
    // lookup.
    if (fsref_stillthere(&rec->p_ref) != 1 && fsref_stillthere(&p->p_ref) == 1)
        set_record_path(rec, p->p_ref.r_path);
}

// A text that ends in a slash is returned whole, so "/" names itself, while "/usr/lib" gives
// "lib". The result points into the argument.
const char* last_name(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash && slash[1] ? slash + 1 : path;
}

// The last name of a path text, NFC-normalised (names on disk may be stored
// decomposed), into out (MAX_FILENAME_CHARS bytes).
void last_name_nfc(const char* path, char* out)
{
    const char* name = last_name(path);
    char* conformed = nullptr;
    long size = 0;
    // The conformed text is a separate buffer that has to be freed here. When the conversion gives
    // none, the name is used as it stands on disk.
    if (qorstring_conform(name, -1, &conformed, &size) == 1 && conformed) {
        strncpy_zero(out, conformed, MAX_FILENAME_CHARS);
        sysmem_freeptr(conformed);
        return;
    }
    strncpy_zero(out, name, MAX_FILENAME_CHARS);
}

// Fills a file record (catalog data given or read now).
short fill_fileref(t_fileref* f, const t_qor_fsref* ref, const struct stat* given, t_symbol* name,
                   const t_pathobject* parent)
{
    // The record is wiped before the reference is copied in, so ref must not point into the same
    // record. fileref_getdatesandsize fills a separate one for this reason.
    std::memset(f, 0, sizeof *f);
    f->f_ref = *ref;
    struct stat st;
    if (given) {
        st = *given;
    } else if (short err = fsref_stat(ref, &st)) {
        return err;
    }
    if (S_ISDIR(st.st_mode)) {
        f->f_flags = FILEREF_FLAG_FOLDER;
        f->f_type = k_fold;
        // Zero leaves the package question open until fileref_ispackage has looked at the name.
        f->f_pkgstate = 0;
    } else {
        f->f_pkgstate = 2;
    }
    f->f_crdate = fsref_to1904(st.st_ctim.tv_sec);   // Linux keeps no creation date: the status change stands in
    f->f_moddate = fsref_to1904(st.st_mtim.tv_sec);
    f->f_accdate = fsref_to1904(st.st_atim.tv_sec);
    f->f_size = S_ISDIR(st.st_mode) ? 0 : static_cast<t_uint64>(st.st_size);
    // A zero f_crdate means that dates and size have not been read, so a real date of 0 is stored
    // as 1. Otherwise fileref_getdatesandsize would go back to the disk on each call.
    if (f->f_crdate == 0)
        f->f_crdate = 1;
    f->f_name = name;
    if (parent) {
        // pathobject_genpath_dir writes the id into the record it is given, so a copy stands in
        // for the const parent.
        t_pathobject p = *parent;
        f->f_parentpath = pathobject_genpath_dir(&p);
    }
    return 0;
}

}  // namespace

// State of one pass over a folder. cur is overwritten by each step and folder is a private copy of
// the table's record. position is 1 until entries are read and -1 after a failed open; count is
// the number of folders reported that were not taken as packages.
struct folderiter {
    t_fileref cur;
    t_pathobject folder;
    long count;
    long position;
    DIR* dir;
};

QOR_BEGIN_C

// ---- folder table ----

short path_allocate_internal(long capacity, long lock)
{
    if (lock) {
        std::lock_guard lk(s_path_table_mutex);
        return allocate_locked(capacity);
    }
    return allocate_locked(capacity);
}

short path_allocate(long capacity)
{
    return path_allocate_internal(capacity, 1);
}

// Id 0 stands for the default folder and positive values name nothing. path_defaultfolder is
// called before the mutex is taken, so it may use the table itself. The pointer returned belongs
// to the table and must not be freed.
t_pathobject* path_indexlookup(short path)
{
    if (path == 0)
        path = path_defaultfolder();
    if (path >= 0)
        return nullptr;
    // A long holds the negated value even for -32768, which has no positive counterpart in 16
    // bits.
    long slot = -static_cast<long>(path);
    std::lock_guard lk(s_path_table_mutex);
    if (slot >= s_path_size)
        return nullptr;
    t_pathobject* p = s_path_table[slot];
    if (!p)
        cpost("path_indexlookup: NULL pointer at %d", static_cast<int>(slot));
    return p;
}

// The caller gets its own copy: a later move of the folder changes the table's record but not this
// one.
short pathobject_frompath(t_pathobject* dst, short path)
{
    t_pathobject* p = path_indexlookup(path);
    if (!p || !dst)
        return -1;
    *dst = *p;
    return 0;
}

// The copy comes from sysmem_newptr and belongs to the caller, who releases it with
// sysmem_freeptr.
t_pathobject* pathobject_newfrompath(short path)
{
    t_pathobject* p = path_indexlookup(path);
    if (!p)
        return nullptr;
    auto* copy = reinterpret_cast<t_pathobject*>(sysmem_newptr(sizeof(t_pathobject)));
    if (copy)
        *copy = *p;
    return copy;
}

// When both records carry an id the ids decide, without a look at device and inode. Null equals
// nothing, not even another null.
long pathobject_equal(const t_pathobject* a, const t_pathobject* b)
{
    if (!a || !b)
        return 0;
    if (a->p_path && b->p_path)
        return a->p_path == b->p_path;
    return fsref_same(&a->p_ref, &b->p_ref);
}

// Finds the id of a folder without ever registering it. On a hit the id is also stored in the
// record; 0 means unknown, which includes the time before the index exists.
short pathobject_lookup(t_pathobject* p)
{
    if (!p || !p->p_ref.r_path)
        return 0;
    std::lock_guard lk(s_path_table_mutex);
    if (!s_path_index)
        return 0;
    const IndexEntry& e = s_path_index[index_probe({p->p_ref.r_dev, p->p_ref.r_ino})];
    // The index compares device and inode only, and an inode can be reused by a later folder, so
    // the record found must also pass fsref_same.
    if (!e.slot || !fsref_same(&s_path_table[e.slot]->p_ref, &p->p_ref))
        return 0;
    follow_moved_locked(s_path_table[e.slot], p);
    p->p_path = static_cast<short>(-e.slot);
    return p->p_path;
}

// Registers without a lookup, so the folder gets a fresh id even if it has one, and the index then
// leads to the newest. pathobject_genpath_dir is the call that reuses an existing id.
short path_newfrompathobject(t_pathobject* p)
{
    if (!p || !p->p_ref.r_path)
        return 0;
    std::lock_guard lk(s_path_table_mutex);
    return register_locked(p);
}

// The usual way from a folder record to its id: an id already in the record is returned as it is,
// a known folder gets its old id, and an unknown one is registered. The result is 0 on failure.
short pathobject_genpath_dir(t_pathobject* p)
{
    if (!p)
        return 0;
    if (p->p_path)
        return p->p_path;
    if (!p->p_ref.r_path)
        return 0;
    // lookup and insertion under one lock, so two threads never register one folder twice
    std::lock_guard lk(s_path_table_mutex);
    if (!s_path_table && allocate_locked(k_initial_slots) != 0)
        return 0;
    // The position stays right for register_locked below, because the mutex is held throughout and
    // the index never rehashes, even if the table grows.
    size_t at = index_probe({p->p_ref.r_dev, p->p_ref.r_ino});
    const IndexEntry& e = s_path_index[at];
    if (e.slot && fsref_same(&s_path_table[e.slot]->p_ref, &p->p_ref)) {
        follow_moved_locked(s_path_table[e.slot], p);
        p->p_path = static_cast<short>(-e.slot);
        return p->p_path;
    }
    return register_locked(p, static_cast<long>(at));
}

short pathobject_genpath(t_pathobject* p)
{
    return pathobject_genpath_dir(p);
}

short pathobject_genpath_pack(t_pathobject* p, long)
{
    return pathobject_genpath_dir(p);
}

// Accepts existing folders only. The record gets id 0, meaning not looked up yet;
// pathobject_genpath_dir supplies the id.
short pathobject_fromfsref(t_pathobject* dst, const t_qor_fsref* ref)
{
    if (!dst || !ref)
        return -1;
    struct stat st;
    if (fsref_stat(ref, &st) != 0 || !S_ISDIR(st.st_mode))
        return -1;
    dst->p_path = 0;
    dst->p_ref = *ref;
    return 0;
}

short path_fromfsref(const t_qor_fsref* ref)
{
    t_pathobject p;
    if (pathobject_fromfsref(&p, ref) != 0)
        return 0;
    return pathobject_genpath_dir(&p);
}

short path_fromsyspath(const char* syspath)
{
    t_qor_fsref ref;
    struct stat st;
    if (fsref_make(syspath, &ref, &st) != 0 || !S_ISDIR(st.st_mode))
        return 0;
    t_pathobject p{0, ref};
    return pathobject_genpath_dir(&p);
}

// The text is interned, so the pointer stays readable after the folder moves, though it then shows
// the old place. Ask again for the current one.
const char* path_syspath(short path)
{
    t_pathobject* p = path_indexlookup(path);
    if (!p)
        return nullptr;
    return __atomic_load_n(&p->p_ref.r_path, __ATOMIC_ACQUIRE);
}

// Rewrites the remembered text of the moved folder and of each registered folder below it, so
// their ids go on working without a disk access. Both paths must be absolute; trailing slashes are
// dropped so that the prefix test works.
void path_foldermoved(const char* from, const char* to)
{
    if (!from || !to || from[0] != '/' || to[0] != '/')
        return;
    std::string old = from;
    while (old.size() > 1 && old.back() == '/')
        old.pop_back();
    std::string now = to;
    while (now.size() > 1 && now.back() == '/')
        now.pop_back();
    if (old == "/" || old == now)
        return;
    std::lock_guard lk(s_path_table_mutex);
    for (long slot = 1; slot <= s_path_maxindex && slot < s_path_size; ++slot) {
        t_pathobject* rec = s_path_table[slot];
        if (!rec || !rec->p_ref.r_path)
            continue;
        const char* text = rec->p_ref.r_path;
        const size_t n = old.size();
        // The prefix must end at a name boundary: "/a/b" matches "/a/b" and "/a/b/c" but not
        // "/a/bc".
        if (std::strncmp(text, old.c_str(), n) != 0 || (text[n] != 0 && text[n] != '/'))
            continue;
        // The tail keeps its leading slash: with "/a/b" moved to "/x/y", "/a/b/c" becomes "/x/y"
        // plus "/c".
        const std::string moved = now + (text + n);
        set_record_path(rec, fsref_intern(moved.c_str(), moved.size()));
    }
}

short pathname_fromfsref(short* path, char* name, const t_qor_fsref* ref)
{
    if (!path || !name || !ref || !ref->r_path)
        return -1;
    return path_frompathname(ref->r_path, path, name);
}

// An empty or null name means the folder itself. Otherwise path_sysname joins folder and name, and
// its failure or that of fsref_make gives -1.
short path_tofsref(short path, const char* name, t_qor_fsref* ref)
{
    if (!ref)
        return -1;
    char sys[MAX_PATH_CHARS];
    if (!name || !*name) {
        const char* s = path_syspath(path);
        if (!s)
            return -1;
        return fsref_make(s, ref, nullptr) == 0 ? 0 : -1;
    }
    if (!path_sysname(path, name, sys, sizeof sys))
        return -1;
    return fsref_make(sys, ref, nullptr) == 0 ? 0 : -1;
}

short pathobject_tofsref(const t_pathobject* p, t_qor_fsref* ref)
{
    if (!p || !ref)
        return -1;
    *ref = p->p_ref;
    return 0;
}

short fileref_tofsref(const t_fileref* f, t_qor_fsref* ref)
{
    if (!f || !ref)
        return -1;
    *ref = f->f_ref;
    return 0;
}

short pathobject_subfolder(const t_pathobject* p, const char* name, t_pathobject* dst)
{
    if (!p || !name || !dst || !p->p_ref.r_path || !*name)
        return -1;
    char sys[MAX_PATH_CHARS];
    const char* base = p->p_ref.r_path;
    // The root already ends in its slash: "/" and "usr" give "/usr", while "/home" and "usr" need
    // one between them.
    int n = std::snprintf(sys, sizeof sys, "%s%s%s", base, base[1] ? "/" : "", name);
    // snprintf returns the length it needed, so a value at or above the buffer size means the path
    // was cut and would name something else.
    if (n < 0 || static_cast<size_t>(n) >= sizeof sys)
        return -1;
    t_qor_fsref ref;
    struct stat st;
    if (fsref_make(sys, &ref, &st) != 0 || !S_ISDIR(st.st_mode))
        return -1;
    dst->p_path = 0;
    dst->p_ref = ref;
    return 0;
}

// Works through a temporary, so the record is unchanged when the subfolder does not exist.
short pathobject_subfolder_inplace(t_pathobject* p, const char* name)
{
    t_pathobject out;
    if (pathobject_subfolder(p, name, &out) != 0)
        return -1;
    *p = out;
    return 0;
}

// Finds a subfolder by name and registers it if it is new. outpath may be null, and holds 0 after
// a failure.
short path_getpath(short path, const char* name, short* outpath)
{
    if (outpath)
        *outpath = 0;
    t_pathobject* folder = path_indexlookup(path);
    t_pathobject sub;
    if (!folder || pathobject_subfolder(folder, name, &sub) != 0)
        return -1;
    short id = pathobject_genpath_dir(&sub);
    if (!id)
        return -1;
    if (outpath)
        *outpath = id;
    return 0;
}

short path_getpath_pack(short path, const char* name, short* outpath, long)
{
    return path_getpath(path, name, outpath);
}

// Works on the path text alone: the last name is cut off and the rest is looked up on disk. The
// root has no parent and gives -1.
short pathobject_getparent(const t_pathobject* p, t_pathobject* dst)
{
    if (!p || !dst || !p->p_ref.r_path)
        return -1;
    const char* s = p->p_ref.r_path;
    if (std::strcmp(s, "/") == 0)
        return -1;
    char buf[MAX_PATH_CHARS];
    strncpy_zero(buf, s, sizeof buf);
    char* slash = std::strrchr(buf, '/');
    if (!slash)
        return -1;
    // For "/usr" the only slash is the root itself and must stay; for "/usr/lib" the cut falls on
    // the slash and leaves "/usr".
    if (slash == buf)
        slash[1] = 0;
    else
        *slash = 0;
    t_qor_fsref ref;
    if (fsref_make(buf, &ref, nullptr) != 0)
        return -1;
    dst->p_path = 0;
    dst->p_ref = ref;
    return 0;
}

short pathobject_getparent_inplace(t_pathobject* p)
{
    t_pathobject out;
    if (pathobject_getparent(p, &out) != 0)
        return -1;
    *p = out;
    return 0;
}

short fileref_getparent(t_fileref* f, t_pathobject* dst)
{
    if (!f || !dst)
        return -1;
    // pathobject_getparent reads only the path text, so a file's reference can pose as a folder
    // record here.
    t_pathobject self{0, f->f_ref};
    return pathobject_getparent(&self, dst);
}

// Needs a parent to succeed, so the root gives -1 and an empty name. Success also registers the
// parent folder, even when the caller does not ask for its id.
short path_getname(short path, char* name, short* parent)
{
    if (name)
        name[0] = 0;
    if (parent)
        *parent = 0;
    t_pathobject* p = path_indexlookup(path);
    t_pathobject up;
    if (!p || pathobject_getparent(p, &up) != 0)
        return -1;
    if (name)
        pathobject_getname(p, name);
    short id = pathobject_genpath_dir(&up);
    if (!id)
        return -1;
    if (parent)
        *parent = id;
    return 0;
}

short pathobject_getname(const t_pathobject* p, char* name)
{
    if (!name)
        return -1;
    name[0] = 0;
    if (!p || !p->p_ref.r_path)
        return -1;
    last_name_nfc(p->p_ref.r_path, name);
    return 0;
}

// The root folder of a volume: "/", or a mount point (its parent lies on
// another device). True also when the platform cannot answer.
long pathobject_isroot(const t_pathobject* p)
{
    if (!p || !p->p_ref.r_path)
        return 1;
    if (std::strcmp(p->p_ref.r_path, "/") == 0)
        return 1;
    struct stat self, parent;
    if (::stat(p->p_ref.r_path, &self) != 0)
        return 1;
    std::string up = std::string(p->p_ref.r_path) + "/..";
    if (::stat(up.c_str(), &parent) != 0)
        return 1;
    // A different device marks a mount point. The same device and inode means that ".." leads back
    // to the folder itself, as it does at the top of the tree.
    return self.st_dev != parent.st_dev || self.st_ino == parent.st_ino;
}

// An unknown id counts as a root, because pathobject_isroot answers 1 for null. Loops that climb
// to the root therefore end on a bad id as well.
long path_isroot(short path)
{
    return pathobject_isroot(path_indexlookup(path));
}

// The date is set to 0 before the disk is read, so it is defined even when the result is -1.
short pathobject_getmoddate(const t_pathobject* p, t_uint64* date)
{
    if (date)
        *date = 0;
    struct stat st;
    if (!p || fsref_stat(&p->p_ref, &st) != 0)
        return -1;
    if (date)
        *date = fsref_to1904(st.st_mtim.tv_sec);
    return 0;
}

short path_getmoddate(short path, t_uint64* date)
{
    t_pathobject* p = path_indexlookup(path);
    if (!p) {
        if (date)
            *date = 0;
        return -1;
    }
    return pathobject_getmoddate(p, date);
}

// ---- file records ----

short fileref_fromfsref(t_fileref* f, const t_qor_fsref* ref)
{
    if (!f || !ref)
        return -1;
    return fill_fileref(f, ref, nullptr, nullptr, nullptr) ? -1 : 0;
}

short fileref_fromfsref_no_alias_resolution(t_fileref* f, const t_qor_fsref* ref)
{
    return fileref_fromfsref(f, ref);
}

short pathobject_tofileref(const t_pathobject* p, t_fileref* f)
{
    if (!p || !f)
        return -1;
    if (fill_fileref(f, &p->p_ref, nullptr, nullptr, nullptr))
        return -1;
    return 0;
}

// An empty name gives the record of the folder itself. Otherwise the item must exist, and it may
// be a file or a folder.
short pathobject_getfileref_name(const t_pathobject* p, t_fileref* f, const char* name)
{
    if (!p || !f || !p->p_ref.r_path)
        return -1;
    if (!name || !*name)
        return pathobject_tofileref(p, f);
    char sys[MAX_PATH_CHARS];
    const char* base = p->p_ref.r_path;
    int n = std::snprintf(sys, sizeof sys, "%s%s%s", base, base[1] ? "/" : "", name);
    if (n < 0 || static_cast<size_t>(n) >= sizeof sys)
        return -1;
    t_qor_fsref ref;
    struct stat st;
    if (fsref_make(sys, &ref, &st) != 0)
        return -1;
    char last[MAX_PATH_CHARS];
    path_lastname(name, last);
    // The stat data from fsref_make is passed on, which saves a second read of the same item.
    if (fill_fileref(f, &ref, &st, gensym(last), p))
        return -1;
    return 0;
}

short pathobject_getfileref_name_no_alias_resolution(const t_pathobject* p, t_fileref* f, const char* name)
{
    return pathobject_getfileref_name(p, f, name);
}

short fileref_frompath(t_fileref* f, short path, const char* name)
{
    if (!f)
        return -1;
    // With id 0 a name that has separators is parsed as a path text of its own. A plain name falls
    // through and is looked for in the default folder.
    if (path == 0 && name && path_namehasseparators(name, nullptr))
        return fileref_fromstring(f, name);
    t_pathobject* p = path_indexlookup(path);
    if (!p)
        return -1;
    return pathobject_getfileref_name(p, f, name);
}

// True for files and folders alike: the item exists if a full record of it can be filled.
long path_exists(short path, const char* name)
{
    t_fileref f;
    return fileref_frompath(&f, path, name) == 0;
}

// The name is worked out from the path on the first call and kept in the record as a symbol, so
// the record cannot be const. A name set when the record was filled is used as it is.
short fileref_getname(t_fileref* f, char* name)
{
    if (!f || !name)
        return -1;
    if (!f->f_name) {
        if (!f->f_ref.r_path)
            return -1;
        char conformed[MAX_FILENAME_CHARS];
        last_name_nfc(f->f_ref.r_path, conformed);
        f->f_name = gensym(conformed);
    }
    strncpy_zero(name, f->f_name->s_name, MAX_FILENAME_CHARS);
    return 0;
}

// The parent is found and registered on the first call, then kept. A failure leaves 0, so the next
// call tries again.
short fileref_getparentpath(t_fileref* f)
{
    if (!f)
        return 0;
    if (!f->f_parentpath) {
        t_pathobject up;
        if (fileref_getparent(f, &up) == 0)
            f->f_parentpath = pathobject_genpath_dir(&up);
    }
    return f->f_parentpath;
}

long fileref_ispackage(t_fileref* f)
{
    if (!f)
        return 0;
    if ((f->f_flags & FILEREF_FLAG_PACKAGE) || f->f_pkgstate)
        return 1;
    char name[MAX_FILENAME_CHARS];
    if (fileref_getname(f, name) != 0)
        return 0;
    t_fourcc t = 0;
    // A hit is stored together with the type, which spares fileref_getfiletype its own search. A
    // miss is not stored, so the name is tested again on the next call.
    if (fileformat_ispackage(name, nullptr, &t)) {
        f->f_pkgstate = 1;
        f->f_type = t;
        f->f_flags |= FILEREF_FLAG_TYPEKNOWN;
        return 1;
    }
    return 0;
}

// Only the flag counts here: a folder that fileref_ispackage recognised by name still passes until
// the package flag is set, as fileref_forcepackage and path_foldernextfile do.
long fileref_isfolder(const t_fileref* f)
{
    return f && (f->f_flags & FILEREF_FLAG_FOLDER) && !(f->f_flags & FILEREF_FLAG_PACKAGE);
}

void fileref_forcepackage(t_fileref* f, long on)
{
    if (!f)
        return;
    if (on)
        f->f_flags |= FILEREF_FLAG_PACKAGE;
    else
        f->f_flags &= ~static_cast<t_uint64>(FILEREF_FLAG_PACKAGE);
}

// The first answer is kept in the record, so a later call returns it whatever its quick argument
// says. quick judges by the name alone; the slower way also takes the parent folder into account.
t_fourcc fileref_getfiletype(t_fileref* f, long quick)
{
    if (!f)
        return 0;
    if (f->f_flags & FILEREF_FLAG_TYPEKNOWN)
        return f->f_type;
    t_fourcc t = 0;
    if (f->f_flags & FILEREF_FLAG_FOLDER) {
        if (f->f_pkgstate == 1 || fileref_ispackage(f))
            t = f->f_type;
        else
            t = k_fold;
    } else {
        char name[MAX_FILENAME_CHARS];
        fileref_getname(f, name);
        if (quick) {
            t = fileformat_quicktype(name);
        } else {
            short parent = fileref_getparentpath(f);
            fileformat_filetype_foldertest(name, parent, &t, nullptr, 0, 1, 0);
        }
    }
    f->f_type = t;
    f->f_flags |= FILEREF_FLAG_TYPEKNOWN;
    return t;
}

// Each output may be null, and all are zeroed first, so a failure leaves no stale values. Dates
// and size come from the record and are read from disk only while f_crdate is 0.
short fileref_getdatesandsize(t_fileref* f, t_uint64* moddate, t_uint64* accdate, t_uint64* crdate, t_uint64* size)
{
    if (moddate)
        *moddate = 0;
    if (accdate)
        *accdate = 0;
    if (crdate)
        *crdate = 0;
    if (size)
        *size = 0;
    if (!f)
        return -1;
    if (!f->f_crdate) {
        t_fileref fresh;
        // A separate record takes the fresh data, because filling this one would wipe its type,
        // flags and parent id.
        if (fill_fileref(&fresh, &f->f_ref, nullptr, f->f_name, nullptr))
            return -1;
        f->f_crdate = fresh.f_crdate;
        f->f_moddate = fresh.f_moddate;
        f->f_accdate = fresh.f_accdate;
        f->f_size = fresh.f_size;
    }
    if (moddate)
        *moddate = f->f_moddate;
    if (accdate)
        *accdate = f->f_accdate;
    if (crdate)
        *crdate = f->f_crdate;
    if (size)
        *size = f->f_size;
    return 0;
}

short fileref_getsize(t_fileref* f, t_uint64* size)
{
    return fileref_getdatesandsize(f, nullptr, nullptr, nullptr, size);
}

short fileref_getdates(t_fileref* f, t_uint64* moddate, t_uint64* accdate, t_uint64* crdate)
{
    return fileref_getdatesandsize(f, moddate, accdate, crdate, nullptr);
}

// A null date leaves that time on disk as it is, through UTIME_OMIT. The last argument is ignored.
short fileref_setdates(t_fileref* f, const t_uint64* moddate, const t_uint64* accdate, t_uint64)
{
    if (!f || !f->f_ref.r_path)
        return -1;
    struct timespec ts[2];
    ts[0].tv_nsec = UTIME_OMIT;
    ts[1].tv_nsec = UTIME_OMIT;
    if (accdate) {
        ts[0].tv_sec = fsref_from1904(*accdate);
        ts[0].tv_nsec = 0;
    }
    if (moddate) {
        ts[1].tv_sec = fsref_from1904(*moddate);
        ts[1].tv_nsec = 0;
    }
    if (::utimensat(AT_FDCWD, f->f_ref.r_path, ts, 0) != 0)
        return -1;
    f->f_crdate = 0;   // read again on the next question
    return 0;
}

short fileref_resolvealias(t_fileref* f, long, long* isfolder, long* wasalias)
{
    // No item is an alias here: symbolic links are followed silently.
    if (wasalias)
        *wasalias = 0;
    if (isfolder)
        *isfolder = f ? fileref_isfolder(f) : 0;
    return f ? 0 : -1;
}

// Gives a copy of the record made by path_recordapp, and -1 until that has succeeded.
short fileref_fromapp(t_fileref* f)
{
    if (!f || !s_appfileref_set)
        return -1;
    *f = s_appfileref;
    return 0;
}

short pathobject_getfileref_potential(const t_pathobject*, t_fileref*, const char*)
{
    return -1;
}

// Asks the kernel for the path behind an open descriptor through its link in /proc, then splits it
// into name and registered parent folder. Handles with f_data set or a negative f_refnum are
// refused.
short path_infoforopensysfile(t_filehandle fh, char* name, short* parent)
{
    if (!fh || fh->f_data || fh->f_refnum < 0)
        return -1;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", static_cast<int>(fh->f_refnum));
    char sys[MAX_PATH_CHARS];
    // readlink writes no terminator, so one byte is kept back for it.
    ssize_t n = ::readlink(link, sys, sizeof sys - 1);
    if (n <= 0)
        return -1;
    sys[n] = 0;
    char* slash = std::strrchr(sys, '/');
    // Pipes and sockets have link texts such as "pipe:[123]", with no slash, and so no folder to
    // report.
    if (!slash)
        return -1;
    // The name has to be copied before the cut below, which for a file directly under "/"
    // overwrites its first letter.
    if (name)
        strncpy_zero(name, slash + 1, MAX_FILENAME_CHARS);
    if (slash == sys)
        slash[1] = 0;
    else
        *slash = 0;
    short id = path_fromsyspath(sys);
    if (!id)
        return -1;
    if (parent)
        *parent = id;
    return 0;
}

// Records the application bundle's file record (the platform's application
// bundle: the folder ending in ".app" that holds the executable, found from
// /proc/self/exe; QOR_APP_BUNDLE names another one for tests).
void path_recordapp(const char* bundlepath)
{
    t_qor_fsref ref;
    if (!bundlepath || fsref_make(bundlepath, &ref, nullptr) != 0)
        return;
    if (fill_fileref(&s_appfileref, &ref, nullptr, nullptr, nullptr) != 0)
        return;
    // Set last, so fileref_fromapp does not hand out a record whose first filling failed.
    s_appfileref_set = true;
}

// ---- folder iteration ----

t_folderiter* path_openfolder(short path)
{
    if (path > 0)
        return nullptr;
    t_pathobject* p = path_indexlookup(path);
    if (!p)
        return nullptr;
    auto* it = static_cast<t_folderiter*>(std::calloc(1, sizeof(t_folderiter)));
    if (!it)
        return nullptr;
    it->folder = *p;
    it->position = 1;
    return it;
}

// Returns 1 for each item and 0 at the end or on failure. The directory opens on the first call
// and stays open after the last item, until path_closefolder.
short path_foldernextfile(t_folderiter* it, t_fourcc* type, char* name, short flags)
{
    if (!it)
        return 0;
    if (!it->dir) {
        if (it->position != 1)
            return 0;   // closed, or a failed open
        it->dir = ::opendir(it->folder.p_ref.r_path);
        if (!it->dir) {
            it->position = -1;
            return 0;
        }
    }
    const char* base = it->folder.p_ref.r_path;
    for (;;) {
        errno = 0;
        struct dirent* d = ::readdir(it->dir);
        if (!d)
            return 0;
        ++it->position;
        const char* n = d->d_name;
        if (std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0 || std::strcmp(n, ".DS_Store") == 0)
            continue;
        struct stat st;
        // Flag 0 follows symbolic links, so a link to a folder is reported as a folder, with the
        // device and inode of its target but the path of the link.
        if (::fstatat(::dirfd(it->dir), n, &st, 0) != 0)
            continue;   // a dangling link or an item that vanished
        char sys[MAX_PATH_CHARS];
        int len = std::snprintf(sys, sizeof sys, "%s%s%s", base, base[1] ? "/" : "", n);
        if (len < 0 || static_cast<size_t>(len) >= sizeof sys)
            continue;   // a path the buffers cannot hold is not reported
        t_qor_fsref ref{fsref_intern(sys, static_cast<size_t>(len)), static_cast<t_uint64>(st.st_dev), static_cast<t_uint64>(st.st_ino), 0};
        // The stat data is given, so this call reads nothing from disk and cannot fail.
        fill_fileref(&it->cur, &ref, &st, gensym(n), nullptr);
        it->cur.f_parentpath = it->folder.p_path;
        if (it->cur.f_flags & FILEREF_FLAG_FOLDER) {
            // Without the flag, a folder recognised as a package is marked so and left out of
            // count; with it, the package test is skipped and the folder counts.
            if ((flags & PATH_REPORTPACKAGEASFOLDER) || !fileref_ispackage(&it->cur)) {
                ++it->count;
            } else {
                it->cur.f_flags |= FILEREF_FLAG_PACKAGE;
            }
        }
        // The flag is inverted into the quick argument: without PATH_FOLDER_SNIFF the type of a
        // file comes from its name alone.
        t_fourcc t = fileref_getfiletype(&it->cur, !(flags & PATH_FOLDER_SNIFF));
        // Only the reported type is replaced; the record in cur keeps the type just found.
        if ((flags & PATH_REPORTPACKAGEASFOLDER) && (it->cur.f_flags & FILEREF_FLAG_FOLDER))
            t = k_fold;
        if (type)
            *type = t;
        if (name)
            strncpy_zero(name, n, MAX_PATH_CHARS);
        return 1;
    }
}

// Also ends the life of the record that path_folderiter_current returned, since it lies inside the
// iterator.
void path_closefolder(t_folderiter* it)
{
    if (!it)
        return;
    if (it->dir)
        ::closedir(it->dir);
    std::free(it);
}

// The current entry's record of an iterator (the fast cache reads dates and sizes from it).
const t_fileref* path_folderiter_current(const t_folderiter* it)
{
    return it ? &it->cur : nullptr;
}

QOR_END_C
