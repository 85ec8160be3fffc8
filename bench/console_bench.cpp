// bench/console_bench.cpp: the console's post queue.
// - object_poststring of 80-byte lines from 1 and 8 threads against appending
//   the same lines under a std::mutex to a std::vector<std::string>. In both,
//   thread 0 empties the store every 256 of its posts (a drain whose rows are
//   thrown away; a swap of the vector), so the queue never overflows.
// - Draining 10 000 queued lines into row records against building the same
//   number of row records from the same texts.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core/object/console.h"
#include "qor/qor.h"

namespace {

const std::string k_line(80, 'p');
constexpr int kEmptyEvery = 256;

// A row as a console viewer keeps it.
struct Row {
    t_object* object;
    t_symbol* name;
    std::string text;
    long level;
    long order;
};

struct RowStore {
    std::vector<Row> rows;
    t_console_receiver receiver()
    {
        return {[](void* ctx, t_object* x, t_symbol* name, const char* text, long level) -> void* {
                    auto& rows = static_cast<RowStore*>(ctx)->rows;
                    rows.push_back({x, name, text, level, static_cast<long>(rows.size())});
                    return reinterpret_cast<void*>(rows.size());
                },
                [](void* ctx, void* row, const char* text) {
                    Row& r = static_cast<RowStore*>(ctx)->rows[reinterpret_cast<size_t>(row) - 1];
                    r.text.append(" ").append(text);
                },
                [](void*, long) {}, this};
    }
};

RowStore g_store;

// Rows that are handed over and thrown away: posting is measured, not rows.
const t_console_receiver k_discard = {[](void*, t_object*, t_symbol*, const char*, long) -> void* {
                                          return reinterpret_cast<void*>(1);
                                      },
                                      [](void*, void*, const char*) {}, [](void*, long) {}, nullptr};

void use_store_receiver()
{
    t_console_receiver r = g_store.receiver();
    console_setreceiver(&r);
}

void BM_object_poststring(benchmark::State& state)
{
    if (state.thread_index() == 0)
        console_setreceiver(&k_discard);
    int n = 0;
    for (auto _ : state) {
        object_poststring(nullptr, 0, 7, k_line.c_str());
        if (state.thread_index() == 0 && ++n % kEmptyEvery == 0)
            console_drain();
    }
    if (state.thread_index() == 0)
        console_drain();
}
BENCHMARK(BM_object_poststring)->Threads(1)->Threads(8)->UseRealTime();

std::mutex g_ref_mutex;
std::vector<std::string> g_ref_lines;

void BM_mutex_vector_append(benchmark::State& state)
{
    int n = 0;
    for (auto _ : state) {
        {
            std::lock_guard lock(g_ref_mutex);
            g_ref_lines.emplace_back(k_line);
        }
        if (state.thread_index() == 0 && ++n % kEmptyEvery == 0) {
            std::vector<std::string> taken;
            {
                std::lock_guard lock(g_ref_mutex);
                taken.swap(g_ref_lines);
            }
        }
    }
    if (state.thread_index() == 0) {
        std::lock_guard lock(g_ref_mutex);
        g_ref_lines.clear();
    }
}
BENCHMARK(BM_mutex_vector_append)->Threads(1)->Threads(8)->UseRealTime();

constexpr int kDrainLines = 10000;

void BM_drain_10000_lines(benchmark::State& state)
{
    use_store_receiver();
    g_store.rows.reserve(kDrainLines);
    for (auto _ : state) {
        state.PauseTiming();
        g_store.rows.clear();
        for (int i = 0; i < kDrainLines; ++i)
            object_poststring(nullptr, 0, 7, k_line.c_str());
        state.ResumeTiming();
        console_drain();
    }
    state.SetItemsProcessed(state.iterations() * kDrainLines);
}
BENCHMARK(BM_drain_10000_lines);

void BM_build_10000_rows(benchmark::State& state)
{
    std::vector<char*> texts(kDrainLines);
    std::vector<Row> rows;
    rows.reserve(kDrainLines);
    for (auto _ : state) {
        state.PauseTiming();
        rows.clear();
        for (char*& t : texts)
            t = strdup(k_line.c_str());   // the queue's copies, made while posting
        state.ResumeTiming();
        for (char* t : texts) {
            rows.push_back({nullptr, gensym(""), t, 0, static_cast<long>(rows.size())});
            free(t);
        }
        benchmark::DoNotOptimize(rows.data());
    }
    state.SetItemsProcessed(state.iterations() * kDrainLines);
}
BENCHMARK(BM_build_10000_rows);

}  // namespace
