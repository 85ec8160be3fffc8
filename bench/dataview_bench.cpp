// The data view against plain JUCE and the standard library on the same
// 100,000 texts: appending the rows and scrolling a 300 x 400 table to the
// end (against a juce::TableListBox over a std::vector of the texts), and
// sorting by a text column (against std::stable_sort of the texts).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/object/prelude.h"
#include "jpatcherlib/dataview/DataViewComponent.h"
#include "qor/qor.h"

namespace {

// Measures a large table in two ways: filling it, scrolling to its last row and painting it, and
// sorting it by text. All four benchmarks draw on one list of generated lines. The data view
// receives only row handles, and its client turns a handle back into a line when asked for a
// cell's text; the plain table's model holds its own copy of the strings. Painting goes to an
// off-screen image, so no window is needed.
constexpr long kRows = 100000;

// Generated once from a fixed seed and kept for the whole run. The number is taken modulo 1000003,
// so equal lines can occur and a sort may meet ties.
const std::vector<std::string>& texts()
{
    static std::vector<std::string>* v = nullptr;
    if (!v) {
        v = new std::vector<std::string>;
        uint32_t s = 2024;
        for (long i = 0; i < kRows; ++i) {
            s = s * 1664525u + 1013904223u;
            v->push_back("line " + std::to_string(s % 1000003) + " of the console");
        }
    }
    return *v;
}

// Rows are indices + 1 into the texts.
struct Client {
    // Comes first, so that a pointer to a Client can also be used as a pointer to a t_object.
    t_object ob;
};

// Handles start at 1 so that the first row is not a null pointer: handle 1 reads text 0. At most
// size - 1 bytes are copied, which leaves room for the terminating zero, so size must be at least
// 1.
void client_getcelltext(Client*, t_symbol*, void* row, char* text, long size)
{
    const std::string& t = texts()[static_cast<size_t>(reinterpret_cast<intptr_t>(row) - 1)];
    size_t n = std::min(t.size(), static_cast<size_t>(size - 1));
    std::memcpy(text, t.data(), n);
    text[n] = 0;
}

t_object* newClient()
{
    // The static initializer registers the class on the first call only; later calls just allocate
    // another instance.
    static t_class* c = [] {
        t_class* k = class_new("dvbench_client", nullptr, nullptr, sizeof(Client), nullptr, 0);
        class_addmethod(k, qor::as_method(client_getcelltext), "getcelltext", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return static_cast<t_object*>(object_alloc(c));
}

// Holds the rows for the juce table, which asks for the count and paints the cells through these
// overrides.
struct PlainModel final : juce::TableListBoxModel {
    std::vector<std::string> rows;
    int getNumRows() override { return static_cast<int>(rows.size()); }
    void paintRowBackground(juce::Graphics& g, int row, int, int, bool) override
    {
        g.fillAll(row & 1 ? juce::Colour(0xfff2f2f2) : juce::Colours::white);
    }
    void paintCell(juce::Graphics& g, int row, int, int w, int h, bool) override
    {
        g.setColour(juce::Colours::black);
        g.drawText(juce::String::fromUTF8(rows[static_cast<size_t>(row)].c_str()), 3, 0, w - 6, h,
                   juce::Justification::centredLeft, true);
    }
};

// Paints the component and its children at once on the calling thread. A component without a
// window gets no paint calls of its own, so without this the drawing would go unmeasured.
void render(juce::Component& c)
{
    juce::Image img(juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g(img);
    c.paintEntireComponent(g, false);
}

void BM_DataView_AppendAndScrollToEnd(benchmark::State& state)
{
    // Creating the message manager makes this thread the message thread, which juce components
    // expect to be used from.
    juce::MessageManager::getInstance();
    t_object* client = newClient();
    std::vector<void*> rows(static_cast<size_t>(kRows));
    for (long i = 0; i < kRows; ++i)
        rows[static_cast<size_t>(i)] = reinterpret_cast<void*>(i + 1);
    for (auto _ : state) {
        auto* dv = static_cast<t_object*>(jdataview_new());
        jdataview_setclient(dv, client);
        jcolumn_setwidth(jdataview_addcolumn(dv, gensym("text"), nullptr, 1), 280);
        jdataview_patchervis(dv, nullptr, nullptr);
        // The view taken from the data view's list is owned here. At the end of the pass the order
        // matters: the patcher is reported invisible, then the view is deleted, and only then is
        // the data view freed.
        std::unique_ptr<DataViewComponent> view(jdv(dv)->views->front());
        view->setBounds(0, 0, 300, 400);
        jdataview_addrows(dv, kRows, rows.data());
        jdataview_showrow(dv, rows.back());
        render(*view);
        jdataview_patcherinvis(dv, nullptr);
        view.reset();
        object_free(dv);
    }
    object_free(client);
}

void BM_PlainTable_AppendAndScrollToEnd(benchmark::State& state)
{
    juce::MessageManager::getInstance();
    for (auto _ : state) {
        // Declared before the table, which keeps a pointer to it, so the table is destroyed first.
        PlainModel model;
        juce::TableListBox table("plain", &model);
        table.getHeader().addColumn("text", 1, 280);
        table.setBounds(0, 0, 300, 400);
        for (const std::string& t : texts())
            model.rows.push_back(t);
        // The list box keeps its own row count, so it has to be told about the new rows before it
        // can scroll to the last one.
        table.updateContent();
        table.scrollToEnsureRowIsOnscreen(static_cast<int>(model.rows.size()) - 1);
        render(table);
    }
}

void BM_DataView_SortByText(benchmark::State& state)
{
    t_object* client = newClient();
    auto* dv = static_cast<t_object*>(jdataview_new());
    jdataview_setclient(dv, client);
    jdataview_addcolumn(dv, gensym("text"), nullptr, 1);
    std::vector<void*> rows(static_cast<size_t>(kRows));
    for (long i = 0; i < kRows; ++i)
        rows[static_cast<size_t>(i)] = reinterpret_cast<void*>(i + 1);
    long fwd = 1;
    for (auto _ : state) {
        state.PauseTiming();
        // Refilling in the original order, with the clock stopped, gives each pass the same
        // unsorted input; otherwise later passes would sort rows already in order.
        jdataview_clear(dv);
        jdataview_addrows(dv, kRows, rows.data());
        state.ResumeTiming();
        jdataview_sort(dv, gensym("text"), fwd);
    }
    object_free(dv);
    object_free(client);
}

void BM_StableSort_Texts(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh unsorted copy for each pass, made off the clock for the same reason as the
        // refill above.
        std::vector<std::string> v = texts();
        state.ResumeTiming();
        std::stable_sort(v.begin(), v.end(),
                         [](const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; });
        benchmark::DoNotOptimize(v.data());
    }
}

} // namespace

BENCHMARK(BM_DataView_AppendAndScrollToEnd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainTable_AppendAndScrollToEnd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DataView_SortByText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StableSort_Texts)->Unit(benchmark::kMillisecond);
