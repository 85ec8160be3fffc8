// The first build of the file database over 10,000 files in 200 search
// folders (pacing off), against an nftw walk with stat of the same tree.
#include <benchmark/benchmark.h>

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/files/pathcache_db.h"
#include "qor/qor.h"

// Times a build of the file database from nothing and sets it beside a plain walk over the same
// files. The first use of tree() writes 200 folders of 50 files, adds each folder to the search
// path and only then enables the database, with its own folder beside the tree. Each build
// iteration first drops the cache and its files off the clock, then starts a build and waits for
// its end.
extern "C" int qor_sqlite_main(void);

namespace {

namespace fs = std::filesystem;

constexpr int k_folders = 200;
constexpr int k_files = 50;

short idOf(const fs::path& folder)
{
    short id = 0;
    char name[MAX_FILENAME_CHARS] = {0};
    // A name left over means the path was not taken as a folder, and 0 is returned for that as for
    // a failure.
    if (path_frompathname(folder.c_str(), &id, name) != 0 || name[0])
        return 0;
    return id;
}

struct Tree {
    fs::path root;
    fs::path prefs;
    Tree()
    {
        qor_sqlite_main();
        char tmpl[] = "/tmp/qor_filedb_index_XXXXXX";
        root = ::mkdtemp(tmpl);
        prefs = root / "prefs";
        fs::create_directories(prefs);
        for (int f = 0; f < k_folders; ++f) {
            const fs::path d = root / "tree" / ("folder" + std::to_string(f));
            fs::create_directories(d);
            for (int i = 0; i < k_files; ++i)
                std::ofstream(d / ("file" + std::to_string(i) + ".txt")) << i;
            path_addsearchpath(idOf(d), 0);
        }
        pathcache_setpacing(0);
        pathcache_db_setenable(1, idOf(prefs));
    }
};

Tree& tree()
{
    static Tree t;
    return t;
}

void BM_FirstBuildOfTheDatabase(benchmark::State& state)
{
    Tree& t = tree();
    for (auto _ : state) {
        state.PauseTiming();
        // The cache is let go before its files are deleted, so that the next build finds nothing
        // to reuse.
        pathcache_free();
        for (const auto& e : fs::directory_iterator(t.prefs))
            fs::remove(e.path());
        state.ResumeTiming();
        pathcache_db_new();
        // The update can outlast the call that starts it, so the wait belongs to the measured
        // time.
        while (pathcache_updating())
            systhread_sleep(-100);
    }
    const std::string count = "files";
    benchmark::DoNotOptimize(count);
}
BENCHMARK(BM_FirstBuildOfTheDatabase)->Unit(benchmark::kMillisecond);

// At file scope because nftw passes its callback no user pointer.
long s_seen = 0;
int visit(const char* p, const struct stat*, int flag, struct FTW*)
{
    struct stat st;
    if (flag == FTW_F && ::stat(p, &st) == 0)
        ++s_seen;
    return 0;
}

void BM_NftwWalkWithStatReference(benchmark::State& state)
{
    Tree& t = tree();
    const std::string top = (t.root / "tree").string();
    for (auto _ : state) {
        // Reset for each walk, so that a full one ends at 10,000 rather than adding up.
        s_seen = 0;
        ::nftw(top.c_str(), visit, 32, FTW_PHYS);
        benchmark::DoNotOptimize(s_seen);
    }
}
BENCHMARK(BM_NftwWalkWithStatReference)->Unit(benchmark::kMillisecond);

}  // namespace
