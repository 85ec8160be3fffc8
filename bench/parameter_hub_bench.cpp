// Saving and restoring the values of 1,000 automated parameters as the host's
// JSON text through the hub, against writing and reading the same 1,000
// name-value pairs with the JSON writer and reader alone. Goals: saving at
// most 2x the plain write, restoring (values applied to the owners) at most
// 3x the plain read.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "param_bench_owners.h"
#include "param_owner_support.h"
#include "parameter/param_class.h"
#include "parameter/param_hub.h"
#include "parameter/param_hub_save.h"
#include "qor/qor.h"

namespace {

constexpr int kCount = 1000;

// Shared by the four benchmarks, so names, hub and saved text describe one set of parameters. It
// has no destructor: what it builds stays alive until the process ends.
struct Fixture {
    t_scheduler* sched = nullptr;
    t_object* patcher = nullptr;
    t_param_hub* hub = nullptr;
    std::vector<t_symbol*> names;
    std::string saved;

    Fixture()
    {
        pvtest::setupPval();
        sched = scheduler_new();
        patcher = parambench::newPatcher(sched);
        for (int i = 0; i < kCount; ++i) {
            t_param_object* r = parambench::addFloatParam(patcher, i);
            // Values cycle through 0.00 to 0.99, inside the float range 0 to 1: parameter 250 gets
            // 0.5. BM_JsonWritePairs repeats this formula, so keep the two in step.
            r->parameter_automation_value = (i % 100) / 100.0;
            names.push_back(r->parameter_longname);
        }
        hub = reinterpret_cast<t_param_hub*>(parameter_get_hub_for_patcher(patcher, 0));
        // Runs once all owners exist and before the first save; the count check below reads
        // curdata after the swap.
        param_hub_gather(hub, 0);
        param_hub_swap_data(hub);
        t_handle h = nullptr;
        param_hub_saveparamstojson(hub, &h);
        // The text is copied before the handle is freed; a null handle or null contents give an
        // empty string.
        saved = h && *h ? *h : "";
        if (h)
            sysmem_freehandle(h);
        // A shortfall is only printed: the benchmarks still run, but then on fewer than kCount
        // automated parameters.
        if (hub->curdata->automated_count != kCount)
            std::fprintf(stderr, "only %ld of %d parameters are automated\n",
                         static_cast<long>(hub->curdata->automated_count), kCount);
    }
};

// Built on the first call, which each benchmark makes ahead of its loop, so the setup is not
// timed.
Fixture& fixture()
{
    static Fixture* f = new Fixture;
    return *f;
}

void BM_HubSaveParamsJson(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        t_handle h = nullptr;
        param_hub_saveparamstojson(f.hub, &h);
        benchmark::DoNotOptimize(h);
        sysmem_freehandle(h);
    }
}

void BM_JsonWritePairs(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        t_dictionary* d = dictionary_new();
        // Filling the dictionary is timed too, so the reference pays for collecting the pairs as
        // well as for writing them.
        for (int i = 0; i < kCount; ++i)
            dictionary_appendfloat(d, f.names[static_cast<size_t>(i)], static_cast<float>((i % 100) / 100.0));
        t_jsonwriter* w = jsonwriter_new();
        jsonwriter_writedictionary(w, d);
        t_handle h = nullptr;
        jsonwriter_getoutput(w, &h);
        // The text is used and freed after the writer is gone, so it has to be detached before
        // object_free(w).
        jsonwriter_detachoutput(w, 1);
        object_free(w);
        object_free(d);
        benchmark::DoNotOptimize(h);
        sysmem_freehandle(h);
    }
}

void BM_HubRestoreParamsJson(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(param_hub_restoreparamsfromjson(f.hub, f.saved.c_str()));
}

void BM_JsonReadPairs(benchmark::State& state)
{
    Fixture& f = fixture();
    std::vector<double> values(kCount);
    for (auto _ : state) {
        t_jsonreader* r = jsonreader_new();
        t_atom result;
        // Gives atom_getobj a defined value to read even if the parser leaves the atom untouched.
        atom_setobj(&result, nullptr);
        jsonreader_parse(r, f.saved.c_str(), &result);
        auto* d = static_cast<t_dictionary*>(atom_getobj(&result));
        // Looking up each value by name counts towards the reference, on top of the parse.
        for (int i = 0; i < kCount; ++i)
            dictionary_getfloat(d, f.names[static_cast<size_t>(i)], &values[static_cast<size_t>(i)]);
        object_free(d);
        object_free(r);
        benchmark::DoNotOptimize(values.data());
    }
}

BENCHMARK(BM_JsonWritePairs);
BENCHMARK(BM_HubSaveParamsJson);
BENCHMARK(BM_JsonReadPairs);
BENCHMARK(BM_HubRestoreParamsJson);

}   // namespace
