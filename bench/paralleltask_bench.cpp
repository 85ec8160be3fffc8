// Parallel tasks: four independent work units of about 100 µs each, run by a
// four-worker task (three pool threads and the caller) against the same four
// units run one after another on the calling thread. The ratio of the two
// real times is the speed-up (>= 3 expected on four free cores).
#include <benchmark/benchmark.h>

#include "qor/qor.h"

namespace {

constexpr long kUnits = 4;
constexpr long kIterations = 100000;   // a dependent chain: roughly 100 µs

double work_unit(double seed)
{
    double x = seed;
    for (long i = 0; i < kIterations; ++i)
        x = x * 1.0000001 + 0.1;
    return x;
}

struct Results {
    double value[kUnits];
};

void worker(t_sysparallel_worker* w)
{
    auto* r = static_cast<Results*>(w->data);
    r->value[w->id] = work_unit(static_cast<double>(w->id));
}

void BM_units_serial(benchmark::State& state)
{
    Results r{};
    for (auto _ : state) {
        for (long i = 0; i < kUnits; ++i)
            r.value[i] = work_unit(static_cast<double>(i));
        benchmark::DoNotOptimize(r);
    }
    state.counters["units"] = kUnits;
}
BENCHMARK(BM_units_serial)->UseRealTime();

void BM_units_paralleltask(benchmark::State& state)
{
    Results r{};
    t_sysparallel_task* task = sysparallel_task_new(
        &r, reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(worker)), kUnits);
    for (auto _ : state) {
        if (sysparallel_task_execute(task) != 0)
            state.SkipWithError("pool busy");
        benchmark::DoNotOptimize(r);
    }
    object_free(task);
    state.counters["units"] = kUnits;
}
BENCHMARK(BM_units_paralleltask)->UseRealTime();

// The hand-off alone: four workers that do nothing, against a plain call.
void empty_worker(t_sysparallel_worker*)
{
}

void BM_handoff_paralleltask(benchmark::State& state)
{
    t_sysparallel_task* task = sysparallel_task_new(
        nullptr, reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(empty_worker)), kUnits);
    for (auto _ : state)
        sysparallel_task_execute(task);
    object_free(task);
}
BENCHMARK(BM_handoff_paralleltask)->UseRealTime();

}  // namespace
