// bench/consolewindow_bench.cpp: the console window's drain. 10 000 queued
// 80-byte lines drained into the console's rows (row objects, each keeping
// its queued text, in the viewer's rows, handed to its data view in batches of
// 128) against building the same number of plain row records from the same
// texts.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <juce_events/juce_events.h>

#include "core/object/console.h"
#include "jpatcherlib/console/jqorwindow.h"
#include "qor/qor.h"

namespace {

const std::string k_line(80, 'p');
constexpr int kLines = 10000;

// A row as plain data: what a console row holds.
struct Row {
    t_object* object;
    t_symbol* name;
    std::string text;
    long level;
    long order;
};

void BM_drain_10000_lines_into_console_rows(benchmark::State& state)
{
    juce::MessageManager::getInstance();
    jqorwindow_initclass();
    jqorwindow_getinstance();
    while (console_drain() > 0) {
    }
    qorviewer_clearall(nullptr);
    for (auto _ : state) {
        state.PauseTiming();
        qorviewer_clearall(nullptr);
        for (int i = 0; i < kLines; ++i)
            object_poststring(nullptr, 0, 7, k_line.c_str());
        state.ResumeTiming();
        console_drain();
    }
    qorviewer_clearall(nullptr);
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_drain_10000_lines_into_console_rows);

void BM_build_10000_plain_rows(benchmark::State& state)
{
    std::vector<char*> texts(kLines);
    std::vector<Row> rows;
    rows.reserve(kLines);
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
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_build_10000_plain_rows);

}  // namespace
