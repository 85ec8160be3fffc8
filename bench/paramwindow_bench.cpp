// The parameters window's table: a page scroll (show the row one page on,
// draw the table) with 10,000 parameters against the same with 100, in one
// run. The data view keeps components for the visible rows only, so the
// ratio should stay near 1 (goal: at most 1.2).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "jpatcherlib/console/param_hub_window.h"
#include "jpatcherlib/dataview/DataViewComponent.h"
#include "jpatcherlib/dataview/jdataview_internal.h"
#include "jpatcherlib/view/patcherview.h"
#include "param_bench_owners.h"
#include "param_owner_support.h"
#include "parameter/param_class.h"
#include "parameter/param_hub.h"
#include "qor/qor.h"
#include "qor/qor_jdataview.h"

namespace {

struct Table {
    t_scheduler* sched = nullptr;
    t_object* patcher = nullptr;
    t_object* dv = nullptr;
    std::vector<void*> rows;
    std::unique_ptr<DataViewComponent> view;

    explicit Table(int count)
    {
        juce::MessageManager::getInstance();
        pvtest::setupPval();
        patcherview_initclass();
        jdataview_initclass();
        param_hub_window_initclass();
        sched = scheduler_new();
        patcher = parambench::newPatcher(sched);
        for (int i = 0; i < count; ++i)
            parambench::addFloatParam(patcher, i);
        auto* hub = reinterpret_cast<t_param_hub*>(parameter_get_hub_for_patcher(patcher, 0));
        param_hub_gather(hub, 0);
        param_hub_swap_data(hub);
        t_object* window = param_hub_window_show(hub);
        dv = param_hub_windata_getdataview(param_hub_window_getbox(window));
        void** all = jdataview_getallrows(dv);
        const long n = jdataview_getnumrows(dv);
        rows.assign(all, all + n);
        sysmem_freeptr(all);
        jdataview_patchervis(dv, nullptr, nullptr);
        view.reset(jdv(dv)->views->back());
        view->setBounds(0, 0, 1050, 300);
        if (n != count)
            std::fprintf(stderr, "%ld rows for %d parameters\n", n, count);
    }
};

Table& table(int count)
{
    static Table* small = nullptr;
    static Table* large = nullptr;
    Table*& t = count <= 100 ? small : large;
    if (!t)
        t = new Table(count);
    return *t;
}

void render(juce::Component& c)
{
    juce::Image img(juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g(img);
    c.paintEntireComponent(g, false);
}

void BM_ParamWindowPageScroll(benchmark::State& state)
{
    Table& t = table(static_cast<int>(state.range(0)));
    const size_t page = 14;   // rows in a 300-pixel table
    size_t at = 0;
    for (auto _ : state) {
        at = (at + page) % (t.rows.size() - page);
        jdataview_showrow(t.dv, t.rows[at + page - 1]);
        render(*t.view);
    }
}

}  // namespace

// 100 parameters is the reference for 10,000
BENCHMARK(BM_ParamWindowPageScroll)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);
