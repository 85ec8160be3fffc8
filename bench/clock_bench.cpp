// bench/clock_bench.cpp: setting and unsetting one clock among 10, 100 and 1000
// pending clocks, against std::multimap insert/erase of the same keys.
// "Tail": the new time is at or after every pending one (the common case);
// "Middle": it lands in the middle of the list.
#include <benchmark/benchmark.h>

#include <map>
#include <vector>

#include "qor/qor.h"
#include "core/sched/sched_internal.h"

namespace {

// Measures what one extra timer costs while many others are pending. Pending fills a private
// scheduler with n clocks at times 0 to n - 1, and the multimap benchmarks hold the same keys.
// Each timed pass adds one entry and takes it out again, so the number pending stays at n
// throughout. The callback does nothing, as only the scheduling is of interest.
void noop(void*) {}

method noop_method()
{
    return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(noop));
}

// Owns the scheduler and its clocks. The destructor frees the clocks first, while the scheduler
// they were created on still exists.
struct Pending {
    t_scheduler* s;
    std::vector<t_clock*> clocks;
    explicit Pending(long n) : s(scheduler_new())
    {
        for (long i = 0; i < n; ++i) {
            clocks.push_back(clock_new_withscheduler(nullptr, noop_method(), s));
            clock_fset(clocks.back(), static_cast<double>(i));
        }
    }
    ~Pending()
    {
        for (t_clock* c : clocks)
            freeobject(reinterpret_cast<t_object*>(c));
        object_free(s);
    }
};

void BM_clock_set_unset_tail(benchmark::State& state)
{
    Pending p(state.range(0));
    t_clock* c = clock_new_withscheduler(nullptr, noop_method(), p.s);
    // The last pending clock is at n - 1, so time n falls behind all of them.
    const double t = static_cast<double>(state.range(0));
    for (auto _ : state) {
        clock_fset(c, t);
        clock_unset(c);
    }
    // The extra clock is not in Pending's list, so it is freed here, before p goes out of scope
    // and takes the scheduler with it.
    freeobject(reinterpret_cast<t_object*>(c));
}

void BM_clock_set_unset_middle(benchmark::State& state)
{
    Pending p(state.range(0));
    t_clock* c = clock_new_withscheduler(nullptr, noop_method(), p.s);
    // The half keeps the time off every pending one: with 10 clocks it is 5.5, between those at 5
    // and 6.
    const double t = static_cast<double>(state.range(0)) / 2 + 0.5;
    for (auto _ : state) {
        clock_fset(c, t);
        clock_unset(c);
    }
    freeobject(reinterpret_cast<t_object*>(c));
}

void multimap_bench(benchmark::State& state, double t)
{
    std::multimap<double, void*> m;
    for (long i = 0; i < state.range(0); ++i)
        m.emplace(static_cast<double>(i), nullptr);
    for (auto _ : state) {
        auto it = m.emplace(t, nullptr);
        // Erasing through the iterator removes just the new entry and needs no second search by
        // key.
        m.erase(it);
    }
}

void BM_multimap_insert_erase_tail(benchmark::State& state)
{
    multimap_bench(state, static_cast<double>(state.range(0)));
}

void BM_multimap_insert_erase_middle(benchmark::State& state)
{
    multimap_bench(state, static_cast<double>(state.range(0)) / 2 + 0.5);
}

}  // namespace

BENCHMARK(BM_clock_set_unset_tail)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_multimap_insert_erase_tail)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_clock_set_unset_middle)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_multimap_insert_erase_middle)->Arg(10)->Arg(100)->Arg(1000);
