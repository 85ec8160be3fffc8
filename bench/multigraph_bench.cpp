// Graph scheduler: nodes per second through acquire/release on one thread
// (a wide graph of independent nodes and a chain), against a bare
// lock/unlock pair per node as the reference; and a pass of 16 independent
// work units of about 50 µs on a four-worker iterator against the same units
// run one after another (the ratio is the speed-up).
#include <benchmark/benchmark.h>

#include <mutex>
#include <vector>

#include "qor/qor.h"

namespace {

constexpr long kNodes = 1000;

struct Built {
    t_multigraph* g = multigraph_new(nullptr, 0);
    std::vector<t_multinode*> nodes;
    Built(long count, bool chain)
    {
        for (long i = 0; i < count; ++i) {
            nodes.push_back(multinode_new(1, 1, nullptr, OBJ_FLAG_REF));
            multigraph_add(g, nodes.back());
            if (chain && i)
                multigraph_connect(g, nodes[i - 1], 0, nodes[i], 0, nullptr, 0);
        }
    }
    ~Built() { object_free(g); }
};

void BM_reference_lock_pairs(benchmark::State& state)
{
    std::mutex m;
    long n = 0;
    for (auto _ : state) {
        for (long i = 0; i < kNodes; ++i) {
            m.lock();
            ++n;
            m.unlock();
            m.lock();
            ++n;
            m.unlock();
        }
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_reference_lock_pairs);

void run_passes(benchmark::State& state, bool chain)
{
    Built b(kNodes, chain);
    t_multigraph_scheduler* s = multigraph_scheduler_new(b.g);
    for (auto _ : state) {
        while (t_multinode* n = multigraph_scheduler_acquire(s))
            multigraph_scheduler_release(s, n);
        multigraph_scheduler_complete(s);
    }
    state.SetItemsProcessed(state.iterations() * kNodes);
    object_free(s);
}

void BM_scheduler_wide(benchmark::State& state)
{
    run_passes(state, false);
}
BENCHMARK(BM_scheduler_wide);

void BM_scheduler_chain(benchmark::State& state)
{
    run_passes(state, true);
}
BENCHMARK(BM_scheduler_chain);

constexpr long kUnits = 16;

double work_unit(double seed)
{
    double x = seed;
    for (long i = 0; i < 50000; ++i)
        x = x * 1.0000001 + 0.1;
    return x;
}

void BM_units_serial(benchmark::State& state)
{
    double r = 0;
    for (auto _ : state)
        for (long i = 0; i < kUnits; ++i)
            benchmark::DoNotOptimize(r += work_unit(static_cast<double>(i)));
}
BENCHMARK(BM_units_serial)->UseRealTime();

void unit_callback(t_sysparallel_worker*, t_multinode* n, void*)
{
    benchmark::DoNotOptimize(work_unit(static_cast<double>(reinterpret_cast<uintptr_t>(n) & 7)));
}

void BM_units_iterator4(benchmark::State& state)
{
    Built b(kUnits, false);
    t_multigraph_scheduler* s = multigraph_scheduler_new(b.g);
    t_multigraph_parallel_iterator* it = multigraph_parallel_iterator_new(s, nullptr, unit_callback, 4, 0);
    for (auto _ : state) {
        multigraph_parallel_iterator_execute(it);
        multigraph_scheduler_complete(s);
    }
    multigraph_parallel_iterator_free(it);
    object_free(s);
}
BENCHMARK(BM_units_iterator4)->UseRealTime();

}  // namespace
