// bench/itm_event_bench.cpp: 1,000 pending tempo-based events on a running
// transport, scheduled and then fired, against std::multimap insert and
// erase (in key order, calling the same no-op) of the same ticks.
// "Ascending": each event is later than the pending ones (the common case);
// "Shuffled": the same ticks in random order.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "itmlib/itm.h"
#include "qor/qor.h"

namespace {

constexpr long kEvents = 1000;

void noop(t_object*) {}

method noop_method()
{
    return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(noop));
}

std::vector<double> ticks(bool shuffled)
{
    std::vector<double> t;
    for (long i = 0; i < kEvents; ++i)
        t.push_back(10.0 + 7.0 * static_cast<double>(i));
    if (shuffled)
        std::shuffle(t.begin(), t.end(), std::mt19937(42));
    return t;
}

void itm_bench(benchmark::State& state, bool shuffled)
{
    t_scheduler* s = scheduler_new();
    t_scheduler* previous = scheduler_set(s);
    t_itm* x = itm_new(gensym("itm_event_bench"), s, nullptr);
    std::vector<t_itmclock*> events;
    for (long i = 0; i < kEvents; ++i)
        events.push_back(itmclock_new(nullptr, nullptr, noop_method(), nullptr, 0));
    const std::vector<double> at = ticks(shuffled);
    itm_resume(x);
    for (auto _ : state) {
        for (long i = 0; i < kEvents; ++i)
            itmclock_set(events[i], x, nullptr, at[i]);
        x->syncticks = 1e12;   // every event is due: the runs fire them all
        while (x->regularlist->l_head)
            itm_tick(x);
        x->syncticks = 0;
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
    for (t_itmclock* e : events)
        object_free(e);
    object_free(x);
    scheduler_set(previous);
    object_free(s);
}

void multimap_bench(benchmark::State& state, bool shuffled)
{
    const std::vector<double> at = ticks(shuffled);
    std::multimap<double, method> m;
    for (auto _ : state) {
        for (long i = 0; i < kEvents; ++i)
            m.emplace(at[i], noop_method());
        while (!m.empty()) {
            auto it = m.begin();
            reinterpret_cast<void (*)(t_object*)>(reinterpret_cast<void (*)(void)>(it->second))(nullptr);
            m.erase(it);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}

void BM_itm_schedule_fire_ascending(benchmark::State& state)
{
    itm_bench(state, false);
}

void BM_multimap_insert_erase_ascending(benchmark::State& state)
{
    multimap_bench(state, false);
}

void BM_itm_schedule_fire_shuffled(benchmark::State& state)
{
    itm_bench(state, true);
}

void BM_multimap_insert_erase_shuffled(benchmark::State& state)
{
    multimap_bench(state, true);
}

}  // namespace

BENCHMARK(BM_itm_schedule_fire_ascending);
BENCHMARK(BM_multimap_insert_erase_ascending);
BENCHMARK(BM_itm_schedule_fire_shuffled);
BENCHMARK(BM_multimap_insert_erase_shuffled);
