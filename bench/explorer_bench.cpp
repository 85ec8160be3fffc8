// bench/explorer_bench.cpp: the Explorer's refilter on a keystroke over a
// catalogue of 2,000 objects in 40 categories, against a plain std::vector
// filter of the same names with the same text match. Three steps: the
// in-memory filter (a filtered copy of the category data), the same plus the
// list's rebuild in an "obc" box shown in a patcher view (the whole
// keystroke before painting), and the reference. Each iteration types the
// next of the texts "m", "me", "met", "metr", "metro", "tro", "o", "ba".
#include <benchmark/benchmark.h>

#include <strings.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/object/prelude.h"
#include "core/sched/sched_internal.h"
#include "jpatcherlib/browser/explorer_filter.h"
#include "jpatcherlib/browser/obc.h"
#include "jpatcherlib/browser/objdata.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/view/PatcherComponent.h"
#include "jpatcherlib/view/patcherview.h"
#include "qor/qor.h"
#include "qor/qor_create.h"
#include "qor/qor_hashtab.h"
#include "qor/qor_path.h"

namespace fs = std::filesystem;

namespace {

constexpr int kObjects = 2000;
const char* const kTyped[] = {"m", "me", "met", "metr", "metro", "tro", "o", "ba"};
constexpr size_t kNumTyped = sizeof kTyped / sizeof kTyped[0];

struct Entry {
    std::string name, digest;
};

const std::vector<Entry>& entries()
{
    static std::vector<Entry>* v = nullptr;
    if (!v) {
        v = new std::vector<Entry>;
        const char* stems[] = {"metro", "bang", "line", "pack", "zob.matrix", "cycle~", "route", "delay"};
        uint32_t s = 7;
        for (int i = 0; i < kObjects; ++i) {
            s = s * 1664525u + 1013904223u;
            v->push_back({std::string(stems[s % 8]) + std::to_string(i), "does thing " + std::to_string(s % 977)});
        }
    }
    return *v;
}

// The catalogue file, loaded once as the category data.
void loadCatalogue()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    const fs::path dir = fs::temp_directory_path() / ("qor_explorer_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    {
        std::ofstream out(dir / "obj-qlookup.json");
        out << "{";
        const std::vector<Entry>& e = entries();
        for (size_t i = 0; i < e.size(); ++i)
            out << (i ? "," : "") << "\"" << e[i].name << "\": {\"digest\": \"" << e[i].digest
                << "\", \"category\": [\"Category " << (i % 40) << "\"]}";
        out << "}";
    }
    char leaf[MAX_PATH_CHARS] = {0};
    short path = 0;
    path_frompathname(dir.string().c_str(), &path, leaf);
    objdata_load("obj-qlookup.json", path, nullptr);
    fs::remove_all(dir);
}

void BM_ExplorerInMemoryFilter(benchmark::State& state)
{
    loadCatalogue();
    t_explorerfilter f;
    explorerfilter_init(&f);
    size_t k = 0;
    long kept = 0;
    for (auto _ : state) {
        f.search = gensym(kTyped[k++ % kNumTyped]);
        t_hashtab* t = objdata_performfilter(explorer_filteritem, &f, 0, 0, nullptr);
        kept += hashtab_getsize(t);
        objdata_freefilterresult(t);
    }
    benchmark::DoNotOptimize(kept);
}
BENCHMARK(BM_ExplorerInMemoryFilter)->Unit(benchmark::kMicrosecond);

void BM_ExplorerRefilterList(benchmark::State& state)
{
    loadCatalogue();
    jpatcher_api_init();
    patcherview_initclass();
    obc_initclass();
    auto* p = static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
    t_object* box = newobject_sprintf(p, "@qorclass obc @patching_rect 0 0 300 600");
    t_atom av[2];
    atom_setobj(av, p);
    atom_setsym(av + 1, gensym(""));
    auto* view = static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("patcherview"), 2, av));
    patcherview_get_component(view)->setBounds(0, 0, 400, 700);
    t_explorerfilter f;
    explorerfilter_init(&f);
    size_t k = 0;
    long shown = 0;
    for (auto _ : state) {
        f.search = gensym(kTyped[k++ % kNumTyped]);
        object_method(box, gensym("performfilter"), explorer_filteritem, &f, 0L, 1L, nullptr);
        shown += reinterpret_cast<long>(object_method(box, gensym("count")));
    }
    benchmark::DoNotOptimize(shown);
    object_free(p);
    sched_dequeue();
}
BENCHMARK(BM_ExplorerRefilterList)->Unit(benchmark::kMicrosecond);

// The reference: the same names and digests in a vector, the same match.
bool contains(const std::string& text, const char* search)
{
    const size_t n = std::strlen(search);
    for (size_t i = 0; i + n <= text.size(); ++i)
        if (strncasecmp(text.c_str() + i, search, n) == 0)
            return true;
    return false;
}

void BM_VectorFilterReference(benchmark::State& state)
{
    const std::vector<Entry>& e = entries();
    size_t k = 0;
    long kept = 0;
    for (auto _ : state) {
        const char* search = kTyped[k++ % kNumTyped];
        std::vector<const Entry*> out;
        for (const Entry& x : e) {
            const bool one = search[1] == 0;
            bool keep;
            if (one)
                keep = tolower(x.name[0]) == tolower(search[0]) ||
                       (x.name.find('.') != std::string::npos && x.name[x.name.find('.') + 1] == search[0]);
            else
                keep = contains(x.name, search) || contains(x.digest, search);
            if (keep)
                out.push_back(&x);
        }
        kept += static_cast<long>(out.size());
    }
    benchmark::DoNotOptimize(kept);
}
BENCHMARK(BM_VectorFilterReference)->Unit(benchmark::kMicrosecond);

}  // namespace
