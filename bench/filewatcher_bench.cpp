// One file changed among 100 folders of 100 files: the watcher's change event
// to the fast cache read again (the one-second delay skipped: the update runs
// as soon as the event has arrived), beside the reference, reading that
// folder with readdir and stat of every entry. Both make the same one-byte
// write first; the ratio is the cost of the event's delivery and the cache's
// update over a plain re-read of the folder.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/files/pathcache.h"
#include "qor/qor.h"

namespace {

namespace fs = std::filesystem;

void reread(void* userdata, short path)
{
    // as the application's callback does: the folder is read again in place
    pathcache_fast_addfolder(static_cast<t_pathcache_fast*>(userdata), path);
}

struct Tree {
    std::string dir;
    t_pathcache_fast* cache = nullptr;
    short changed = 0;        // the folder holding the changed file
    std::string changedpath;
    int fd = -1;              // the changed file, kept open
    void* watcher = nullptr;

    Tree()
    {
        char tmpl[] = "/tmp/watchbench-XXXXXX";
        dir = ::mkdtemp(tmpl);
        for (int f = 0; f < 100; ++f) {
            const std::string folder = dir + "/folder" + std::to_string(f);
            fs::create_directory(folder);
            for (int i = 0; i < 100; ++i)
                std::ofstream(folder + "/file" + std::to_string(i) + ".txt") << "x";
        }
        cache = pathcache_fast_new();
        pathacache_fast_setfolderchangedcallback(cache, reread, cache);
        for (int f = 0; f < 100; ++f) {
            short id = 0;
            char name[MAX_FILENAME_CHARS];
            path_frompathname((dir + "/folder" + std::to_string(f) + "/file0.txt").c_str(), &id, name);
            pathcache_fast_addfolder(cache, id);
            if (f == 50) {
                changed = id;
                changedpath = dir + "/folder50";
            }
        }
        // the changed file, one of the folder's hundred, named only there
        fs::rename(changedpath + "/file50.txt", changedpath + "/changed.txt");
        pathcache_fast_addfolder(cache, changed);
        fd = ::open((changedpath + "/changed.txt").c_str(), O_WRONLY | O_CLOEXEC);
        watcher = folder_entry_getwatcher(pathcache_fast_getfolderentry(cache, changed));
    }
    ~Tree()
    {
        ::close(fd);
        pathcache_fast_free(cache);
        fs::remove_all(dir);
    }
};

Tree& tree()
{
    static Tree* t = new Tree;
    return *t;
}

void BM_watcher_event_to_updated_cache(benchmark::State& state)
{
    Tree& t = tree();
    char byte = 'a';
    for (auto _ : state) {
        const long before = filewatcher_eventcount();
        if (::pwrite(t.fd, &byte, 1, 0) != 1)
            state.SkipWithError("write failed");
        byte = byte == 'z' ? 'a' : byte + 1;
        long spins = 0;
        while (filewatcher_eventcount() == before) {
            if (++spins > 200000000) {
                state.SkipWithError("no change event arrived");
                break;
            }
        }
        filewatcher_update(t.watcher);   // the delay's end, now
    }
    char name[MAX_PATH_CHARS] = "changed.txt";
    short path = 0;
    t_fourcc type = 0;
    const short r = pathcache_fast_locatefile(t.cache, name, &path, &type, nullptr, 0);
    if (r != 0 || path != t.changed) {
        state.SkipWithError("the cache lost the file");
    }
}

void BM_readdir_and_stat_of_the_folder(benchmark::State& state)
{
    Tree& t = tree();
    char byte = 'a';
    for (auto _ : state) {
        if (::pwrite(t.fd, &byte, 1, 0) != 1)
            state.SkipWithError("write failed");
        byte = byte == 'z' ? 'a' : byte + 1;
        DIR* d = ::opendir(t.changedpath.c_str());
        long entries = 0;
        while (struct dirent* e = ::readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            struct stat st;
            if (::fstatat(::dirfd(d), e->d_name, &st, 0) == 0)
                ++entries;
        }
        ::closedir(d);
        benchmark::DoNotOptimize(entries);
    }
}

BENCHMARK(BM_watcher_event_to_updated_cache);
BENCHMARK(BM_readdir_and_stat_of_the_folder);

}  // namespace
