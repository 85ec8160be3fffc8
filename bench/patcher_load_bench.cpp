// Loading a patcher document (JSON text to a running patcher with all its
// boxes and cords, then freeing it) beside RapidJSON parsing the same text
// into its DOM. The argument is the number of object boxes: 10,000 boxes, and
// documents of about 1 MB (4,000 boxes) and 10 MB (40,000 boxes); each box
// has a cord to the next one. BM_qor_load_beside_open loads with another such
// patcher open.
#include <benchmark/benchmark.h>

#include <rapidjson/document.h>

#include <malloc.h>
#include <sys/resource.h>
#include <time.h>
#include <string>

#include "core/files/loader_patcher.h"
#include "core/object/blockcache.h"
#include "qor/qor.h"
#include "qor/qor_json.h"

namespace {

t_class* s_pass = nullptr;

void* pass_new(t_symbol*, long, t_atom*)
{
    t_object* x = static_cast<t_object*>(object_alloc(s_pass));
    inlet_new(x, nullptr);
    outlet_new(x, nullptr);
    return x;
}

void setup()
{
    jpatcher_api_init();
    if (s_pass)
        return;
    s_pass = class_new("pbench_pass", reinterpret_cast<method>(pass_new), nullptr, sizeof(t_object), nullptr,
                       A_GIMME, 0);
    class_register(gensym("box"), s_pass);
}

std::string document(long boxes)
{
    std::string d = "{\"patcher\":{\"fileversion\":1,\"rect\":[10.0,20.0,800.0,600.0],\"boxes\":[";
    for (long i = 1; i <= boxes; ++i) {
        if (i > 1)
            d += ",";
        d += "{\"box\":{\"qorclass\":\"newobj\",\"text\":\"pbench_pass " + std::to_string(i) +
             " some arguments 1.5\",\"patching_rect\":[" + std::to_string(10 + (i % 50) * 60) + ".0," +
             std::to_string(10 + (i / 50) * 30) + ".0,80.0,22.0],\"id\":\"obj-" + std::to_string(i) +
             "\",\"numinlets\":2,\"numoutlets\":1,\"fontsize\":12.0,\"fontname\":\"Arial\"}}";
    }
    d += "],\"lines\":[";
    for (long i = 1; i < boxes; ++i) {
        if (i > 1)
            d += ",";
        d += "{\"patchline\":{\"source\":[\"obj-" + std::to_string(i) + "\",0],\"destination\":[\"obj-" +
             std::to_string(i + 1) + "\",0],\"hidden\":0,\"midpoints\":[],\"disabled\":0}}";
    }
    d += "]}}";
    return d;
}

// Memory handed out now: the C library's (blocks in use and mapped blocks) and
// the block cache's slab pages, in bytes.
double heldBytes()
{
    const struct mallinfo2 mi = mallinfo2();
    return static_cast<double>(mi.uordblks) + static_cast<double>(mi.hblkhd) +
           static_cast<double>(qor::blockcache::slab_bytes());
}

// Of those, what data holds: less the blocks the kernel's block cache keeps
// unused (freed temporaries waiting to be handed out again).
double liveBytes()
{
    return heldBytes() - static_cast<double>(qor::blockcache::idle_bytes());
}

// The process's peak resident memory so far, in bytes.
double peakResident()
{
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_maxrss) * 1024.0;
}

// CPU time of the process so far, in milliseconds.
double cpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) * 1e-6;
}

// Page faults of the process so far (minor and major).
long pageFaults()
{
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_minflt + ru.ru_majflt;
}

const std::string& cached(long boxes)
{
    static std::string docs[3];
    const int slot = boxes == 4000 ? 0 : boxes == 10000 ? 1 : 2;
    if (docs[slot].empty())
        docs[slot] = document(boxes);
    return docs[slot];
}

// A patcher loaded from the document's text.
t_object* load(const std::string& doc)
{
    return lowload_jpatcher_frombuffer(doc.c_str(), static_cast<t_ptr_int>(doc.size()));
}

// Times making an object and freeing it at each iteration; a failed make
// ends the run with `failed`.
template <typename Make>
void time_made_and_freed(benchmark::State& state, Make&& make, const char* failed)
{
    for (auto _ : state) {
        t_object* p = make();
        if (!p) {
            state.SkipWithError(failed);
            break;
        }
        object_free(p);
    }
}

void BM_qor_load(benchmark::State& state)
{
    setup();
    const std::string& doc = cached(state.range(0));
    // One untimed load first: a large document otherwise runs once, on memory
    // the process has never touched, while small ones and RapidJSON run warm.
    // The first load of the process also gives the memory a loaded box holds:
    // what the C library handed out while the patcher is loaded (later loads
    // reuse the blocks the first one freed, so run one size per process for it).
    // live_per_box leaves out blocks the cache keeps for reuse (the parsed
    // document's, freed by now); peak_rss_per_box is the growth of the
    // process's peak resident memory over that load, temporaries included.
    static bool first = true;
    static double held = -1.0, live = -1.0, peak = -1.0, first_faults = -1.0, first_ms = -1.0;
    const long faults_first = pageFaults();
    const double cpu_first = cpuMs();
    const double before = heldBytes();
    const double live_before = liveBytes();
    const double peak_before = peakResident();
    if (t_object* p = load(doc)) {
        if (first) {
            const auto boxes = static_cast<double>(state.range(0));
            held = (heldBytes() - before) / boxes;
            live = (liveBytes() - live_before) / boxes;
            peak = (peakResident() - peak_before) / boxes;
        }
        object_free(p);
        // the page faults and CPU time of the first load and its freeing (memory
        // the process had not touched yet): what a load costs in a fresh process
        if (first) {
            first_faults = static_cast<double>(pageFaults() - faults_first);
            first_ms = cpuMs() - cpu_first;
        }
        first = false;
    }
    if (held >= 0.0) {
        state.counters["held_per_box"] = held;
        state.counters["live_per_box"] = live;
        state.counters["peak_rss_per_box"] = peak;
        state.counters["first_load_faults"] = first_faults;
        state.counters["first_load_cpu_ms"] = first_ms;
    }
    // page faults of the timed loads (steady state: the untimed load above has
    // already touched the memory a load needs)
    const long faults_before = pageFaults();
    time_made_and_freed(state, [&doc] { return load(doc); }, "load failed");
    if (state.iterations() > 0)
        state.counters["faults_per_iter"] =
            static_cast<double>(pageFaults() - faults_before) / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
    state.counters["bytes"] = static_cast<double>(doc.size());
    // time per box (the counter is inverted: seconds per box, shown as us)
    state.counters["us_per_box"] = benchmark::Counter(
        static_cast<double>(state.range(0)) * 1e-6,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The same load while another patcher of as many boxes stays open: what a
// load costs should not grow with what other documents hold.
void BM_qor_load_beside_open(benchmark::State& state)
{
    setup();
    const std::string& doc = cached(state.range(0));
    t_object* open = load(doc);
    if (!open) {
        state.SkipWithError("load failed");
        return;
    }
    // one untimed load first, as BM_qor_load has
    if (t_object* p = load(doc))
        object_free(p);
    time_made_and_freed(state, [&doc] { return load(doc); }, "load failed");
    object_free(open);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}

void BM_rapidjson_dom(benchmark::State& state)
{
    const std::string& doc = cached(state.range(0));
    {
        rapidjson::Document warm;
        warm.Parse(doc.c_str(), doc.size());
    }
    for (auto _ : state) {
        rapidjson::Document d;
        d.Parse(doc.c_str(), doc.size());
        benchmark::DoNotOptimize(d.HasParseError());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}

// The parse alone: the JSON text to the document's dictionaries, then freeing
// them (the first and last steps of a load). doc_bytes_per_box is the memory
// the parsed document holds, per box.
void BM_qor_parse(benchmark::State& state)
{
    setup();
    const std::string& doc = cached(state.range(0));
    t_jsonreader* reader = jsonreader_new();
    const auto parse = [&]() -> t_object* {
        t_atom out;
        atom_setobj(&out, nullptr);
        if (jsonreader_parse_len(reader, doc.c_str(), static_cast<t_atom_long>(doc.size()), &out) != QOR_ERR_NONE)
            return nullptr;
        return atom_gettype(&out) == A_OBJ ? static_cast<t_object*>(atom_getobj(&out)) : nullptr;
    };
    const double before = liveBytes();
    t_object* warm = parse();
    if (!warm) {
        state.SkipWithError("parse failed");
        object_free(reader);
        return;
    }
    state.counters["doc_bytes_per_box"] = (liveBytes() - before) / static_cast<double>(state.range(0));
    object_free(warm);
    time_made_and_freed(state, parse, "parse failed");
    object_free(reader);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}

// The rest of a load: the patcher made from a freshly parsed document, then
// freed with its boxes and cords. The parse before and the document's freeing
// after are left out of the time, so that with BM_qor_parse it splits
// BM_qor_load into its halves (what they do not add up to is what each half
// costs the other: caches, the memory the document holds).
void BM_qor_build(benchmark::State& state)
{
    setup();
    const std::string& doc = cached(state.range(0));
    t_jsonreader* reader = jsonreader_new();
    const auto parse = [&]() -> t_dictionary* {
        t_atom out;
        atom_setobj(&out, nullptr);
        if (jsonreader_parse_len(reader, doc.c_str(), static_cast<t_atom_long>(doc.size()), &out) != QOR_ERR_NONE)
            return nullptr;
        return atom_gettype(&out) == A_OBJ ? static_cast<t_dictionary*>(atom_getobj(&out)) : nullptr;
    };
    const auto build = [](t_dictionary* d) -> t_object* {
        const short nested = lowload_preload(1);
        t_object* made = jpatcher_load_fromdictionary(nullptr, 1, d, 0, nullptr);
        lowload_postload(made, nested);
        return made;
    };
    // one untimed round first, as BM_qor_load has
    t_dictionary* d = parse();
    t_object* warm = d ? build(d) : nullptr;
    if (warm)
        object_free(warm);
    if (d)
        object_free(d);
    if (!warm) {
        state.SkipWithError("build failed");
        object_free(reader);
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        d = parse();
        state.ResumeTiming();
        t_object* p = d ? build(d) : nullptr;
        if (p)
            object_free(p);
        state.PauseTiming();
        if (d)
            object_free(d);
        state.ResumeTiming();
        if (!p) {
            state.SkipWithError("build failed");
            break;
        }
    }
    object_free(reader);
}

}  // namespace

BENCHMARK(BM_qor_load)->Arg(4000)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_qor_load_beside_open)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_qor_parse)->Arg(4000)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_qor_build)->Arg(4000)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_rapidjson_dom)->Arg(4000)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);
