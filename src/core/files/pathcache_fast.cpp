// The fast search-path cache: every file name of every search folder, keyed
// by its lower-cased full name (every entry of that name, in the order added:
// the first answers, the others wait) and by its lower-cased base name. A
// folder that leaves removes only its own entries, and the next duplicate of
// a name takes over. Each cached folder is watched; a change calls the cache's
// folder-changed callback (the lists rescan and re-add the folder); a cache
// without that callback watches nothing until one is set.
// Main thread; lookups lower-case into a stack buffer and touch the disk once
// per candidate. Dates and sizes are read when a question needs them. A
// folder's records and their names live in blocks the folder owns (a read of
// the folder takes one block for all of them), and the name tables are open
// tables without a node per name: caching a folder of many files costs a few
// allocations, not several per file.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unordered_map>
#include <vector>

#include "core/files/name_table.h"
#include "core/files/path_internal.h"
#include "core/files/pathcache.h"
#include "core/files/pathcache_db.h"
#include "qor/qor_jcrypto.h"
#include "qor/qor_post.h"
#include "qor/qor_strings.h"
#include "qor/qor_sysmem.h"
#include "qor/qor_systime.h"
#include "system/files/fsref.h"

// The cache's records: named types, as the cache's own record (declared in
// pathcache.h) holds tables of them.
namespace qor::pathcachefast {

struct FolderEntry;

// Its texts are zero-terminated and live in its folder's blocks.
struct FileEntry {
    std::string_view name;        // as stored on disk
    std::string_view lower;       // lower-cased full name
    std::string_view lowerbase;   // lower-cased name without its registered suffix (a prefix of lower)
    t_fourcc type;
    t_fourcc suffixtype;     // the registered type of its suffix, as the tables stood at
    unsigned long typegen;   // this count of their changes
    short path;
    bool stale;
    long flags;              // 1 another cached file has this name; 2 the warning was posted
    bool statted;
    char seen;               // what the folder's last read saw: 0 unknown, 1 file, 2 folder
    t_uint64 moddate;
    t_uint64 size;
    FolderEntry* folder;
};

using StrHash = qor::NameBytesHash;
using StrEq = qor::NameEq;
// The entries of one name in the order added; most names have one, kept
// without an allocation.
struct NameList {
    FileEntry* one = nullptr;
    std::vector<FileEntry*> many;

    bool empty() const { return !one && many.empty(); }
    size_t size() const { return one ? 1 : many.size(); }
    FileEntry* front() const { return one ? one : many.front(); }
    FileEntry* const* begin() const { return one ? &one : many.data(); }
    FileEntry* const* end() const { return one ? &one + 1 : many.data() + many.size(); }
    void push_back(FileEntry* e)
    {
        if (empty()) {
            one = e;
            return;
        }
        if (one) {
            many.push_back(one);
            one = nullptr;
        }
        many.push_back(e);
    }
    // Removes the entry; false when it is not listed.
    bool erase(FileEntry* e)
    {
        if (one) {
            if (one != e)
                return false;
            one = nullptr;
            return true;
        }
        auto at = std::find(many.begin(), many.end(), e);
        if (at == many.end())
            return false;
        many.erase(at);
        if (many.size() == 1) {
            one = many.front();
            many.clear();
        }
        return true;
    }
};

// Names to their lists. Keys view the text of the first entry of their list
// (entries never move); when that entry leaves, the key is re-pointed at the
// next one.
using NameTable = qor::NameTable<NameList, StrHash, StrEq>;

// Blocks of memory a folder's records and names are carved from; they go
// with the folder. A record taken out before then keeps its place until the
// folder is read again or leaves.
class Arena {
public:
    // n bytes aligned for any record; `hint` more are likely to follow.
    void* take(size_t n, size_t hint = 0)
    {
        n = (n + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
        if (n > left_) {
            const size_t size = std::max(n + hint, size_t(1024));
            blocks_.push_back(std::make_unique<char[]>(size));
            at_ = blocks_.back().get();
            left_ = size;
        }
        void* p = at_;
        at_ += n;
        left_ -= n;
        return p;
    }

private:
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* at_ = nullptr;
    size_t left_ = 0;
};

}  // namespace qor::pathcachefast

struct pathcache_fast;

namespace qor::pathcachefast {

struct FolderEntry {
    std::vector<FileEntry*> files;   // folder order; they live in `arena`
    Arena arena;
    short path;
    std::string syspath;
    void* watcher;
    pathcache_fast* cache;
};

}  // namespace qor::pathcachefast

using qor::pathcachefast::FileEntry;
using qor::pathcachefast::FolderEntry;
using qor::pathcachefast::NameList;
using qor::pathcachefast::NameTable;

struct pathcache_fast {
    std::unordered_map<short, std::unique_ptr<FolderEntry>> folders;
    NameTable basenames;
    NameTable files;
    t_pathcache_folderchanged callback;
    void* userdata;
    long trusting = 0;   // while set, lookups believe the folders' last read
};

namespace {

t_pathcache_fast* s_pathcache_fast = nullptr;

// Names are compared without case in ASCII (as the "C" locale lowers): bytes
// of UTF-8 sequences stay as they are, and no call is made per byte.
inline char lower_ascii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}


void stat_entry(FileEntry* e)
{
    if (e->statted)
        return;
    e->statted = true;
    std::string full = e->folder->syspath + (e->folder->syspath.size() > 1 ? "/" : "");
    full += e->name;
    struct stat st;
    if (::stat(full.c_str(), &st) == 0) {
        e->moddate = fsref_to1904(st.st_mtim.tv_sec);
        e->size = S_ISDIR(st.st_mode) ? 0 : static_cast<t_uint64>(st.st_size);
    }
}

// The file's type as path_extendedfileinfo gives it without a type list (the
// registered type of its suffix; a folder is 'fold' or its package type),
// with one stat of its full path. False when the file is gone.
bool real_type(FileEntry* e)
{
    if (e->seen && e->folder->cache && e->folder->cache->trusting) {
        if (e->seen == 2) {
            t_fourcc pkg = 0;
            e->type = fileformat_ispackage(e->name.data(), nullptr, &pkg) ? pkg : QOR_FOURCC('f', 'o', 'l', 'd');
        } else {
            // the suffix's type found when the file was added, unless the tables changed since
            e->type = e->typegen == fileformat_tables_generation() ? e->suffixtype
                                                                   : fileformat_quicktype(e->name.data());
        }
        return true;
    }
    char full[MAX_PATH_CHARS];
    int n = std::snprintf(full, sizeof full, "%s%s%s", e->folder->syspath.c_str(),
                          e->folder->syspath.size() > 1 ? "/" : "", e->name.data());
    if (n < 0 || static_cast<size_t>(n) >= sizeof full)
        return false;
    struct stat st;
    if (::stat(full, &st) != 0)
        return false;
    if (S_ISDIR(st.st_mode)) {
        t_fourcc pkg = 0;
        e->type = fileformat_ispackage(e->name.data(), nullptr, &pkg) ? pkg : QOR_FOURCC('f', 'o', 'l', 'd');
    } else {
        e->type = fileformat_quicktype(e->name.data());
    }
    return true;
}

// Removes one entry from the list of its key; `text` picks the entry's text
// the table is keyed by (full name or base name).
void erase_from(NameTable& table, std::string_view FileEntry::*text, FileEntry* e)
{
    NameTable::Slot* it = table.find(e->*text);
    if (!it)
        return;
    auto& v = it->value;
    bool wasfirst = !v.empty() && v.front() == e;
    if (!v.erase(e))
        return;
    if (v.empty()) {
        table.erase(it);
        return;
    }
    if (wasfirst) {
        if (text == &FileEntry::lower)
            v.front()->flags = v.size() > 1 ? 1 : 0;   // the next duplicate takes over, its warning still to come
        if (it->key.data() == (e->*text).data())
            it->key = v.front()->*text;   // the same text: the slot stays where it is
    }
}

void unlink_entry(t_pathcache_fast* c, FileEntry* e)
{
    erase_from(c->files, &FileEntry::lower, e);
    erase_from(c->basenames, &FileEntry::lowerbase, e);
}

void folder_changed(void* userdata, const char*, short)
{
    auto* f = static_cast<FolderEntry*>(userdata);
    if (f->cache && f->cache->callback)
        f->cache->callback(f->cache->userdata, f->path);
}

// Starts watching a cached folder, unless it is watched already.
void watch(FolderEntry* f)
{
    if (f->watcher)
        return;
    f->watcher = filewatcher_new_callback(folder_changed, f, f->path, nullptr);
    if (f->watcher)
        filewatcher_start(f->watcher);
}

// `hint`: bytes the folder's next records are likely to need (for its block).
FileEntry* add_file(t_pathcache_fast* c, FolderEntry* f, const char* name, size_t len, short path, t_fourcc type,
                    size_t hint = 0)
{
    if (!len || name[0] == '.')
        return nullptr;
    // the record and its two texts (name and lower-cased name, each ended by a zero) in one piece
    void* mem = f->arena.take(sizeof(FileEntry) + 2 * (len + 1), hint);
    auto* e = new (mem) FileEntry();
    char* text = static_cast<char*>(mem) + sizeof(FileEntry);
    std::memcpy(text, name, len);
    text[len] = 0;
    char* lower = text + len + 1;
    for (size_t i = 0; i < len; ++i)
        lower[i] = lower_ascii(name[i]);
    lower[len] = 0;
    e->name = std::string_view(text, len);
    e->lower = std::string_view(lower, len);
    size_t baselen = len;
    t_fourcc suffixtype = 0;
    e->typegen = fileformat_tables_generation();
    fileformat_typeandbase(e->lower.data(), len, &suffixtype, &baselen);
    e->suffixtype = suffixtype;
    e->type = type ? type : suffixtype;
    e->path = path;
    e->stale = false;
    e->flags = 0;
    e->statted = false;
    e->seen = 0;
    e->moddate = 0;
    e->size = 0;
    e->folder = f;
    // base name: the name less the suffix registered for its own type
    e->lowerbase = e->lower.substr(0, baselen);
    c->basenames.emplace(e->lowerbase).value.push_back(e);
    auto& same = c->files.emplace(e->lower).value;
    if (!same.empty())
        same.front()->flags |= 1;
    same.push_back(e);
    f->files.push_back(e);
    return e;
}

long type_rank(t_fourcc t, const t_fourcc* types, short n)
{
    for (short i = 0; i < n; ++i)
        if (types[i] == t)
            return i;
    return -1;
}

std::string text_of(const FileEntry* e)
{
    char text[MAX_PATH_CHARS];
    if (path_topathname(e->path, e->name.data(), text) != 0)
        return e->folder->syspath + "/" + std::string(e->name);
    return text;
}

}  // namespace

QOR_BEGIN_C

t_pathcache_fast* pathcache_fast_new(void)
{
    auto* c = new (std::nothrow) pathcache_fast;
    if (!c)
        return nullptr;
    c->callback = nullptr;
    c->userdata = nullptr;
    return c;
}

void pathcache_fast_free(t_pathcache_fast* c)
{
    if (!c)
        return;
    for (auto& [id, f] : c->folders)
        if (f->watcher)
            filewatcher_free(f->watcher);
    delete c;
}

void pathacache_fast_setfolderchangedcallback(t_pathcache_fast* c, t_pathcache_folderchanged fn, void* userdata)
{
    if (!c)
        return;
    c->callback = fn;
    c->userdata = userdata;
    // folders cached before anyone listened are watched from now on
    if (fn)
        for (auto& [id, f] : c->folders)
            watch(f.get());
}

short pathcache_fast_removefolder(t_pathcache_fast* c, short path)
{
    if (!c)
        return -1;
    auto it = c->folders.find(path);
    if (it == c->folders.end())
        return -1;
    FolderEntry* f = it->second.get();
    if (f->watcher)
        filewatcher_free(f->watcher);
    for (FileEntry* e : f->files)
        unlink_entry(c, e);
    c->folders.erase(it);
    return 0;
}

short pathcache_fast_addfolder(t_pathcache_fast* c, short path)
{
    return pathcache_fast_addfolder_withsubfolders(c, path, nullptr, nullptr);
}

short pathcache_fast_addfolder_withsubfolders(t_pathcache_fast* c, short path, t_pathcache_subfolder fn,
                                              void* userdata)
{
    if (!c)
        return -1;
    const char* sys = path_syspath(path);
    if (!sys)
        return -1;
    DIR* dir = ::opendir(sys);
    if (!dir)
        return -1;
    // A folder read again keeps its watcher: no change between two reads is
    // missed, and no watch is dropped and made anew.
    void* keptwatcher = nullptr;
    if (auto it = c->folders.find(path); it != c->folders.end()) {
        keptwatcher = it->second->watcher;
        it->second->watcher = nullptr;
        pathcache_fast_removefolder(c, path);
    }
    auto f = std::make_unique<FolderEntry>();
    f->path = path;
    f->syspath = sys;
    f->cache = c;
    f->watcher = nullptr;
    std::string names;   // the folder's names, each ended by a zero byte
    std::vector<char> kinds;   // what each is, when the directory entry tells
    std::string full;
    while (struct dirent* d = ::readdir(dir)) {
        const char* n = d->d_name;
        if (fn && !(n[0] == '.' && (!n[1] || (n[1] == '.' && !n[2])))) {
            bool isdir = d->d_type == DT_DIR;
            if (d->d_type == DT_UNKNOWN || d->d_type == DT_LNK) {
                full.assign(sys).append("/").append(n);
                struct stat st;
                isdir = ::stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
            }
            if (isdir)
                fn(userdata, n);
        }
        if (n[0] == '.')
            continue;   // ".", "..", ".DS_Store" and every hidden name
        names.append(n, std::strlen(n) + 1);
        kinds.push_back(d->d_type == DT_REG ? 1 : d->d_type == DT_DIR ? 2 : 0);
    }
    ::closedir(dir);
    f->files.reserve(kinds.size());
    // room for the whole folder at once: the tables grow once, not name by name
    c->files.reserve_more(kinds.size());
    c->basenames.reserve_more(kinds.size());
    // and one block for every record and its texts
    const size_t block = kinds.size() * (sizeof(FileEntry) + alignof(std::max_align_t)) + 2 * names.size();
    size_t k = 0;
    for (size_t at = 0; at < names.size(); ++k) {
        size_t len = std::strlen(names.data() + at);
        if (FileEntry* e = add_file(c, f.get(), names.data() + at, len, path, 0, block))
            e->seen = kinds[k];
        at += len + 1;
    }
    FolderEntry* raw = f.get();
    c->folders.emplace(path, std::move(f));
    if (keptwatcher) {
        raw->watcher = keptwatcher;
        filewatcher_setuserdata(keptwatcher, raw);
        return 0;
    }
    // a cache nobody listens to needs no watch (its folders are watched once
    // a folder-changed callback is set)
    if (c->callback)
        watch(raw);
    return 0;
}

short pathcache_fast_locatefile(t_pathcache_fast* c, char* name, short* outpath, t_fourcc* outtype,
                                const t_fourcc* types, short ntypes)
{
    if (!c || !name)
        return -1;
    size_t len = strnlen(name, 511);
    char lowered[512];
    for (size_t i = 0; i < len; ++i)
        lowered[i] = lower_ascii(name[i]);
    lowered[len] = 0;
    std::string_view F(lowered, len);
    char base[512];
    std::memcpy(base, lowered, len + 1);
    if (types && ntypes > 0)
        fileformat_stripsuffix(base, types, ntypes);
    std::string_view B(base);
    FileEntry* answer = nullptr;
    if (!types || ntypes <= 0 || B != F) {
        NameTable::Slot* it = c->files.find(F);
        while (it && !it->value.empty()) {
            FileEntry* e = it->value.front();
            if (real_type(e)) {
                answer = e;
                break;
            }
            // gone from disk: it leaves the table, and the next of that name is tried
            erase_from(c->basenames, &FileEntry::lowerbase, e);
            erase_from(c->files, &FileEntry::lower, e);
            e->stale = true;
            it = c->files.find(F);
        }
    } else {
        if (NameTable::Slot* it = c->basenames.find(B)) {
            long best = -1;
            std::vector<FileEntry*> stale;
            for (FileEntry* e : it->value) {
                if (!real_type(e)) {
                    e->stale = true;
                    stale.push_back(e);
                    continue;
                }
                long rank = type_rank(e->type, types, ntypes);
                if (rank < 0)
                    continue;
                if (e->lower == F) {
                    answer = e;
                    break;
                }
                if (best < 0 || rank < best) {
                    best = rank;
                    answer = e;
                }
            }
            for (auto s = stale.rbegin(); s != stale.rend(); ++s) {
                FileEntry* e = *s;
                unlink_entry(c, e);
                auto& files = e->folder->files;
                files.erase(std::remove(files.begin(), files.end(), e), files.end());
            }
        }
    }
    if (!answer)
        return -1;
    if ((answer->flags & 1) && !(answer->flags & 2)) {
        post("Warning: you have multiple files in your search path with the name %s", answer->name.data());
        post("  using this file: %s", text_of(answer).c_str());
        answer->flags |= 2;
    }
    strncpy_zero(name, answer->name.data(), MAX_PATH_CHARS);
    if (outpath)
        *outpath = answer->path;
    if (outtype)
        *outtype = answer->type;
    return 0;
}

void pathcache_fast_trustscans(t_pathcache_fast* c, long on)
{
    if (c)
        c->trusting = on ? 1 : 0;
}

short pathcache_fast_getfoldersignature(t_pathcache_fast* c, short path, char** out)
{
    if (out)
        *out = nullptr;
    if (!c)
        return -1;
    auto it = c->folders.find(path);
    if (it == c->folders.end())
        return -1;
    std::string buf;
    buf.reserve(4096);
    char num[64];
    for (FileEntry* e : it->second->files) {
        stat_entry(e);
        buf += e->name;
        std::snprintf(num, sizeof num, "%lu%lu", static_cast<unsigned long>(e->moddate),
                      static_cast<unsigned long>(e->size));
        buf += num;
        buf += '\0';
    }
    char* digest = nullptr;
    if (md5_hash(buf.data(), static_cast<t_ptr_int>(buf.size()), &digest) != 0 || !digest)
        return -1;
    if (out)
        *out = digest;
    else
        sysmem_freeptr(digest);
    return 0;
}

short pathcache_fast_getfolderlatestmoddate(t_pathcache_fast* c, short path, t_uint64* date)
{
    if (date)
        *date = 0;
    if (!c)
        return -1;
    auto it = c->folders.find(path);
    if (it == c->folders.end())
        return -1;
    t_uint64 newest = 0;
    for (FileEntry* e : it->second->files) {
        stat_entry(e);
        newest = std::max(newest, e->moddate);
    }
    if (date)
        *date = newest;
    return 0;
}

long pathcache_fast_getsize(t_pathcache_fast* c)
{
    return c ? static_cast<long>(c->files.size()) : 0;
}

void pathcache_fast_dumpfolder(t_pathcache_fast* c, short path)
{
    if (!c)
        return;
    auto it = c->folders.find(path);
    if (it == c->folders.end())
        return;
    FolderEntry* f = it->second.get();
    char* sig = nullptr;
    pathcache_fast_getfoldersignature(c, path, &sig);
    t_uint64 newest = 0;
    pathcache_fast_getfolderlatestmoddate(c, path, &newest);
    t_datetime d{};
    systime_secondstodate(newest, &d);
    char text[MAX_PATH_CHARS];
    if (path_topathname(path, nullptr, text) != 0)
        text[0] = 0;
    cpost("folder: %s    %4lu-%02lu-%02lu %02lu:%02lu:%02lu    %s\n", sig ? sig : "",
          static_cast<unsigned long>(d.year), static_cast<unsigned long>(d.month),
          static_cast<unsigned long>(d.day), static_cast<unsigned long>(d.hour),
          static_cast<unsigned long>(d.minute), static_cast<unsigned long>(d.second), text);
    if (sig)
        sysmem_freeptr(sig);
    for (FileEntry* e : f->files) {
        stat_entry(e);
        t_datetime fd{};
        systime_secondstodate(e->moddate, &fd);
        char t[5];
        fileformat_typetostring(e->type, t);
        for (int i = 0; i < 4; ++i)
            if (!t[i])
                t[i] = ' ';
        cpost("%10lu    '%c%c%c%c'    %4u-%02u-%02u %02u:%02u:%02u    %s\n", static_cast<unsigned long>(e->size),
              t[0], t[1], t[2], t[3], fd.year, fd.month, fd.day, fd.hour, fd.minute, fd.second, e->name.data());
    }
    cpost("%s\n", std::string(76, '-').c_str());
}

void pathcache_fast_dump(t_pathcache_fast* c)
{
    if (!c)
        return;
    cpost("pathcache_fast_dump: %d folders, %d files, and %d basenames\n", static_cast<int>(c->folders.size()),
          static_cast<int>(c->files.size()), static_cast<int>(c->basenames.size()));
    for (auto& [id, f] : c->folders)
        pathcache_fast_dumpfolder(c, id);
}

t_folder_entry* pathcache_fast_getfolderentry(t_pathcache_fast* c, short path)
{
    if (!c)
        return nullptr;
    auto it = c->folders.find(path);
    return it == c->folders.end() ? nullptr : reinterpret_cast<t_folder_entry*>(it->second.get());
}

void* folder_entry_getwatcher(t_folder_entry* folder)
{
    auto* f = reinterpret_cast<FolderEntry*>(folder);
    return f ? f->watcher : nullptr;
}

t_uint64 folder_entry_getlatestmoddate(t_folder_entry* folder)
{
    auto* f = reinterpret_cast<FolderEntry*>(folder);
    if (!f)
        return 0;
    t_uint64 newest = 0;
    for (FileEntry* e : f->files) {
        stat_entry(e);
        newest = std::max(newest, e->moddate);
    }
    return newest;
}

t_file_entry* pathcache_fast_addfile(t_pathcache_fast* c, t_folder_entry* folder, const char* name, short path,
                                     t_fourcc type)
{
    auto* f = reinterpret_cast<FolderEntry*>(folder);
    if (!c || !f || !name || f->cache != c)
        return nullptr;
    size_t len = strnlen(name, MAX_FILENAME_CHARS - 1);
    return reinterpret_cast<t_file_entry*>(add_file(c, f, name, len, path, type));
}

void folder_entry_removefile(t_folder_entry* folder, t_file_entry* file)
{
    auto* f = reinterpret_cast<FolderEntry*>(folder);
    auto* e = reinterpret_cast<FileEntry*>(file);
    if (!f || !e || e->folder != f)
        return;
    auto at = std::find(f->files.begin(), f->files.end(), e);
    if (at == f->files.end())
        return;
    if (f->cache)
        unlink_entry(f->cache, e);   // the next file of that name, in another folder, takes over
    f->files.erase(at);
}

void pathcache_fast_dumpsignatures(t_pathcache_fast* c)
{
    if (!c)
        return;
    for (auto& [id, f] : c->folders) {
        char* sig = nullptr;
        if (pathcache_fast_getfoldersignature(c, id, &sig) == 0) {
            char name[MAX_FILENAME_CHARS];
            path_getname(id, name, nullptr);
            cpost("%s    %s\n", sig, name);
            sysmem_freeptr(sig);
        }
    }
}

t_pathcache_fast* path_getcache(void)
{
    return s_pathcache_fast;
}

void path_buildcache(void)
{
    if (s_pathcache_fast) {
        cpost("error: s_pathcache_fast is already allocated!");
        t_pathcache_fast* old = s_pathcache_fast;
        s_pathcache_fast = nullptr;
        pathcache_fast_free(old);
    }
    t_pathcache_fast* c = pathcache_fast_new();
    if (!c)
        return;
    pathacache_fast_setfolderchangedcallback(c, path_pathcache_notifyfolderchanged, nullptr);
    for (t_pathlink* l = g_path_pathlist_search; l; l = l->l_next)
        pathcache_fast_addfolder(c, l->l_path);
    s_pathcache_fast = c;
}

void path_dumppathcache(void)
{
    pathcache_fast_dump(s_pathcache_fast);
}

void pathcache_new(void)
{
    // The file database starts only when "db.enable" was set before this step.
    pathcache_db_new();
}

QOR_END_C
