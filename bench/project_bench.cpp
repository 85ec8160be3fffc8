// Loading a project of 1,000 items (each a file in the project's "data"
// folder) against dictionary_read of the same project file: the project reads
// the file the same way, then builds its fast cache from the folder and
// locates every item in it.
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "jpatcherlib/patcher/project.h"
#include "qor/qor.h"

namespace {

struct Fixture {
    std::string root;
    short folder = 0;

    Fixture()
    {
        char tmpl[] = "/tmp/projbench-XXXXXX";
        root = mkdtemp(tmpl);
        const std::string dir = root + "/Bench";
        mkdir(dir.c_str(), 0755);
        mkdir((dir + "/data").c_str(), 0755);
        std::string json = "{\"name\":\"Bench\",\"version\":1,\"contents\":{\"data\":{";
        for (int i = 0; i < 1000; ++i) {
            const std::string name = "file" + std::to_string(i) + ".txt";
            std::ofstream(dir + "/data/" + name) << "x";
            json += (i ? "," : "") + std::string("\"") + name + "\":{\"kind\":\"textfile\",\"local\":1}";
        }
        json += "}},\"layout\":{},\"searchpath\":{}}";
        std::ofstream(dir + "/Bench.qorproj") << json;
        char name[MAX_FILENAME_CHARS];
        short parent = 0;
        path_frompathname(dir.c_str(), &parent, name);
        if (!name[0])
            folder = parent;
        else
            path_getpath(parent, name, &folder);
    }
    ~Fixture() { std::system(("rm -rf '" + root + "'").c_str()); }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void BM_project_load_1000_items(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        t_project* p = project_new(gensym("Bench"), f.folder, 1);
        if (!p || project_getnumitems(p, 3) != 1000) {
            state.SkipWithError("the project did not load its 1,000 items");
            break;
        }
        object_free(p);
    }
}
BENCHMARK(BM_project_load_1000_items)->Unit(benchmark::kMillisecond);

void BM_dictionary_read_same_file(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        t_dictionary* d = nullptr;
        dictionary_read("Bench.qorproj", f.folder, &d);
        benchmark::DoNotOptimize(d);
        object_free(d);
    }
}
BENCHMARK(BM_dictionary_read_same_file)->Unit(benchmark::kMillisecond);

}  // namespace
