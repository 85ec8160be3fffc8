// The path layer's hot paths beside their references:
// - registering 10 000 new folders in the folder table against inserting the
//   same (device, inode) keys into std::unordered_map (and looking up folders
//   already registered against unordered_map::find);
// - building the fast cache of a generated tree of 5 000 folders and 50 000
//   files against a std::filesystem::recursive_directory_iterator walk of it;
// - looking up an existing file by name through the cache against one stat of
//   its full path.
// Path ids are 16-bit, so the table holds at most 32 767 folders per process:
// the registration runs twice (20 000 folders) and the tree takes 5 000 more.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "core/files/path_internal.h"
#include "core/files/pathcache.h"
#include "qor/qor.h"

namespace {

namespace fs = std::filesystem;

// The folder table's room limits this number. Two repetitions of 10 000, the 2 000 known folders
// and the tree's 5 000 make 27 000, below 32 767; with 13 000 here the sum would be 33 000 and no
// longer fit.
constexpr int kFolders = 10000;
constexpr int kKnown = 2000;   // the table holds 32 767 folders: 2 x 10 000 new, 2 000 known, the tree
// Shared by all callers of freshRecords() and never set back, so no inode is handed out twice in a
// process. That is what makes the second repetition register new folders instead of finding those
// of the first.
uint64_t s_next_ino = 1u << 30;

struct Key {
    uint64_t dev, ino;
    bool operator==(const Key& o) const { return dev == o.dev && ino == o.ino; }
};
// The multiplication binds before the xor, so consecutive inodes, as freshRecords() makes them,
// are spread over the whole 64 bits. The final shift folds the high bits into the low ones, which
// would otherwise depend on the low input bits alone.
struct KeyHash {
    size_t operator()(const Key& k) const noexcept
    {
        uint64_t h = k.ino * 0x9E3779B97F4A7C15ULL ^ (k.dev + 0x632BE59BD9B4E019ULL + (k.ino << 6));
        return static_cast<size_t>(h ^ (h >> 29));
    }
};

// The records name no real folder. All carry the same path text and device 77, so the inode alone
// tells them apart, and p_path starts at 0, the state of a record without an id.
std::vector<t_pathobject> freshRecords(int count = kFolders)
{
    std::vector<t_pathobject> v(static_cast<size_t>(count));
    const char* path = "/bench/folder";
    for (auto& p : v) {
        p.p_path = 0;
        p.p_ref = {path, 77, s_next_ino++, 0};
    }
    return v;
}

// Making the records is kept out of the measured time by the pause. Each call adds a lasting entry
// to the process-wide table, so every repetition needs records of its own.
void BM_register_new_folders(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto records = freshRecords();
        state.ResumeTiming();
        for (auto& p : records)
            benchmark::DoNotOptimize(pathobject_genpath_dir(&p));
    }
    state.SetItemsProcessed(state.iterations() * kFolders);
}
// The iteration count is fixed because the library would otherwise repeat the loop until its
// timing is steady, taking another 10 000 table entries each time.
BENCHMARK(BM_register_new_folders)->Iterations(1)->Repetitions(2)->Unit(benchmark::kMicrosecond);

void BM_unordered_map_insert(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto records = freshRecords();
        // A new map for each iteration, with no space reserved, so its growth from empty is part
        // of what is measured.
        std::unordered_map<Key, long, KeyHash> map;
        state.ResumeTiming();
        long slot = 0;
        for (auto& p : records)
            map.emplace(Key{p.p_ref.r_dev, p.p_ref.r_ino}, ++slot);
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * kFolders);
}
BENCHMARK(BM_unordered_map_insert)->Iterations(1)->Repetitions(2)->Unit(benchmark::kMicrosecond);

// Registering folders that are registered already (records with id 0).
std::vector<t_pathobject>& knownRecords()
{
    // The static initialiser runs once, so these 2 000 folders take table entries a single time,
    // however often the library calls the benchmarks that use them.
    static std::vector<t_pathobject> v = [] {
        auto r = freshRecords(kKnown);
        for (auto& p : r)
            pathobject_genpath_dir(&p);
        return r;
    }();
    return v;
}

void BM_register_known_folders(benchmark::State& state)
{
    auto& records = knownRecords();
    for (auto _ : state) {
        // The loop variable is a copy on purpose: clearing p_path in it leaves the shared record
        // untouched, and each call starts from a record without an id.
        for (auto p : records) {
            p.p_path = 0;
            benchmark::DoNotOptimize(pathobject_genpath_dir(&p));
        }
    }
    state.SetItemsProcessed(state.iterations() * kKnown);
}
BENCHMARK(BM_register_known_folders)->Unit(benchmark::kMicrosecond);

void BM_unordered_map_find(benchmark::State& state)
{
    auto& records = knownRecords();
    // Filled before the timed loop from the same records that the folder table is asked for, so
    // both sides look up the same 2 000 keys and only find() is measured.
    std::unordered_map<Key, long, KeyHash> map;
    long slot = 0;
    for (auto& p : records)
        map.emplace(Key{p.p_ref.r_dev, p.p_ref.r_ino}, ++slot);
    for (auto _ : state) {
        for (auto& p : records)
            benchmark::DoNotOptimize(map.find(Key{p.p_ref.r_dev, p.p_ref.r_ino}));
    }
    state.SetItemsProcessed(state.iterations() * kKnown);
}
BENCHMARK(BM_unordered_map_find)->Unit(benchmark::kMicrosecond);

// A generated tree: 50 top folders, each with 99 subfolders (5 000 folders),
// 10 files in every folder (50 000 files) of the kinds a support folder holds.
struct GenTree {
    fs::path root;
    std::vector<short> ids;
    std::string lookupname;
    std::string lookupfull;
    GenTree()
    {
        // This must be a writable array, since mkdtemp replaces the X characters in place.
        char tmpl[] = "/tmp/qor_pathbench_XXXXXX";
        root = ::mkdtemp(tmpl);
        static const char* const suffixes[] = {".qorpat", ".qorhelp", ".txt", ".js", ".png"};
        int n = 0;
        for (int top = 0; top < 50; ++top) {
            fs::path t = root / ("top" + std::to_string(top));
            for (int sub = 0; sub < 100; ++sub) {
                // Subfolder 0 stands for the top folder itself, which gives 50 x (1 + 99) = 5 000
                // folders and lets the top folders hold files too.
                fs::path f = sub == 0 ? t : t / ("sub" + std::to_string(sub));
                fs::create_directories(f);
                // n runs on through the whole tree, so every file name is unique and a lookup by
                // name has one possible answer. The temporary stream closes its file at the end of
                // the statement.
                for (int k = 0; k < 10; ++k, ++n)
                    std::ofstream(f / ("file" + std::to_string(n) + suffixes[k % 5])) << "x";
            }
        }
        t_pathlink* list = nullptr;
        short rootid = 0;
        char name[MAX_FILENAME_CHARS];
        path_frompathname(root.c_str(), &rootid, name);
        path_build(&list, rootid, 1);
        // The ids are copied because the list is freed below. The root is left out, as it holds
        // only the top folders and no files.
        for (t_pathlink* l = list; l; l = l->l_next)
            if (l->l_path != rootid)
                ids.push_back(l->l_path);
        path_freelist(list);
        // The name follows from the numbering: 31412 / 1000 gives top31, the remaining 412 / 10
        // gives sub41, and the last digit 2 picks the third suffix, ".txt". Changing the folder
        // counts, files per folder or suffixes means working out both strings again.
        lookupname = "file31412.txt";
        lookupfull = (root / "top31/sub41/file31412.txt").string();
    }
    ~GenTree() { fs::remove_all(root); }
};

GenTree& tree()
{
    // Built at the first call and removed from disk at process exit. Callers fetch it before their
    // timed loop, so writing 50 000 files is never measured.
    static GenTree t;
    return t;
}

void BM_cache_build(benchmark::State& state)
{
    GenTree& t = tree();
    for (auto _ : state) {
        t_pathcache_fast* c = pathcache_fast_new();
        // The ids were collected by GenTree, so this measures filling the cache without the walk
        // that finds the folders. Freeing the cache is left out by the pause below.
        for (short id : t.ids)
            pathcache_fast_addfolder(c, id);
        benchmark::DoNotOptimize(pathcache_fast_getsize(c));
        state.PauseTiming();
        pathcache_fast_free(c);
        state.ResumeTiming();
    }
    state.counters["folders"] = static_cast<double>(t.ids.size());
}
BENCHMARK(BM_cache_build)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_recursive_directory_walk(benchmark::State& state)
{
    GenTree& t = tree();
    for (auto _ : state) {
        // The walk visits folders as well as files, so n ends at 5 000 + 50 000 = 55 000.
        size_t n = 0;
        for (auto& e : fs::recursive_directory_iterator(t.root)) {
            benchmark::DoNotOptimize(e.path().c_str());
            ++n;
        }
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_recursive_directory_walk)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The whole step: walking the tree into a search list, then the cache.
void BM_list_and_cache_build(benchmark::State& state)
{
    GenTree& t = tree();
    short rootid = 0;
    char name[MAX_FILENAME_CHARS];
    path_frompathname(t.root.c_str(), &rootid, name);
    for (auto _ : state) {
        t_pathlink* list = nullptr;
        path_build(&list, rootid, 1);
        t_pathcache_fast* c = pathcache_fast_new();
        // The links go in unfiltered, unlike the ids kept by GenTree, so the root is added too if
        // the list contains it.
        for (t_pathlink* l = list; l; l = l->l_next)
            pathcache_fast_addfolder(c, l->l_path);
        state.PauseTiming();
        pathcache_fast_free(c);
        path_freelist(list);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_list_and_cache_build)->Unit(benchmark::kMillisecond)->MinTime(2.0);

t_pathcache_fast* lookupCache()
{
    // One cache serves both lookup benchmarks and lives as long as the process; it is filled
    // during the static initialisation, before either timed loop starts.
    static t_pathcache_fast* c = [] {
        t_pathcache_fast* cache = pathcache_fast_new();
        for (short id : tree().ids)
            pathcache_fast_addfolder(cache, id);
        return cache;
    }();
    return c;
}

void BM_cache_lookup(benchmark::State& state)
{
    t_pathcache_fast* c = lookupCache();
    const t_fourcc types[] = {QOR_FOURCC('T', 'E', 'X', 'T')};
    char buf[MAX_PATH_CHARS];
    for (auto _ : state) {
        // Copies nine characters and the terminating null. The name is written afresh each time,
        // so nothing the call may do to the buffer reaches the next iteration. It has no suffix,
        // so the type list is passed along with it.
        std::memcpy(buf, "file31412", 10);
        short path = 0;
        t_fourcc type = 0;
        if (pathcache_fast_locatefile(c, buf, &path, &type, types, 1) != 0)
            state.SkipWithError("not found");
        benchmark::DoNotOptimize(path);
    }
}
BENCHMARK(BM_cache_lookup);

void BM_cache_lookup_fullname(benchmark::State& state)
{
    t_pathcache_fast* c = lookupCache();
    char buf[MAX_PATH_CHARS];
    for (auto _ : state) {
        // Thirteen characters and the null. The suffix is part of the name here, so no type list
        // is given.
        std::memcpy(buf, "file31412.txt", 14);
        short path = 0;
        t_fourcc type = 0;
        if (pathcache_fast_locatefile(c, buf, &path, &type, nullptr, 0) != 0)
            state.SkipWithError("not found");
        benchmark::DoNotOptimize(path);
    }
}
BENCHMARK(BM_cache_lookup_fullname);

void BM_stat_full_path(benchmark::State& state)
{
    // The full path was put together in GenTree, so the loop holds the system call and no string
    // work.
    const std::string& full = tree().lookupfull;
    for (auto _ : state) {
        struct stat st;
        benchmark::DoNotOptimize(::stat(full.c_str(), &st));
    }
}
BENCHMARK(BM_stat_full_path);

}  // namespace
