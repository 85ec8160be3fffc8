// bench/patcherview_idle_bench.cpp: a patcher of 200 boxes and 300 cords shown
// in its window, left alone for 5 s with the message loop running, against an
// empty toolkit window of the same size left alone as long in the same run.
// Nothing changing means no work: the counters report the box paints seen
// while idle (should be 0) and the processor time of each run (the view's
// should match the empty window's: a running timer would show there). Needs a
// display (xvfb-run -a); without one the benchmarks are skipped. The
// application's event tick runs in both, as in the application.
#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <sys/resource.h>

#include <atomic>
#include <vector>

#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/view/PatcherComponent.h"
#include "jpatcherlib/view/patcherview.h"
#include "jpatcherlib/windows/QorTopLevelWindow.h"
#include "jpatcherlib/windows/jwind.h"
#include "juceext/XDisplay.h"
#include "qor/qor.h"
#include "qorapp/qorapplication.h"
#include "core/app/main.h"

namespace {

constexpr int kIdleMs = 5000;
std::atomic<long> s_paints {0};

struct PaintBox {
    t_jbox b;
};

t_class* s_class = nullptr;

template <typename F>
method m(F f)
{
    return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f));
}

void paintbox_paint(PaintBox* x, t_object* view)
{
    ++s_paints;
    t_jgraphics* g = patcherview_get_jgraphics(view);
    static const t_jrgba grey {0.8, 0.8, 0.85, 1};
    jgraphics_set_source_jrgba(g, &grey);
    jgraphics_rectangle(g, 0, 0, x->b.b_patching_rect.width, x->b.b_patching_rect.height);
    jgraphics_fill(g);
}

void* paintbox_new(t_symbol*, long argc, t_atom* argv)
{
    auto* x = static_cast<PaintBox*>(object_alloc(s_class));
    jbox_new(&x->b, 0, argc, argv);
    x->b.b_object = &x->b.b_ob;
    inlet_new(x, nullptr);
    outlet_new(x, nullptr);
    jbox_ready(&x->b);
    return x;
}

void paintbox_free(PaintBox* x)
{
    jbox_free(&x->b);
}

bool setup()
{
    static bool ready = false;
    if (ready)
        return true;
    if (!qor::xdisplay::available())
        return false;
    juce::initialiseJuce_GUI();
    qorapplication_init(nullptr);   // the kernel's event tick
    jpatcher_api_init();
    patcherview_initclass();
    jwind_initclass();
    t_class* c = class_new("bench_idlebox", m(paintbox_new), m(paintbox_free), sizeof(PaintBox), nullptr, A_GIMME, 0);
    jbox_initclass(c, 0);
    class_addmethod(c, m(paintbox_paint), "paint", A_CANT, 0);
    class_register(gensym("box"), c);
    s_class = c;
    ready = true;
    return true;
}

t_jpatcher* makePatcher()
{
    auto* p = static_cast<t_jpatcher*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
    p->p_bgcolor = {1, 1, 1, 1};
    p->p_defrect = {50, 50, 1280, 800};
    std::vector<t_object*> boxes;
    for (int i = 0; i < 200; ++i) {
        t_dictionary* d = dictionary_new();
        t_atom r[4];
        atom_setfloat(r, 10 + (i % 20) * 60.0);
        atom_setfloat(r + 1, 10 + (i / 20) * 60.0);
        atom_setfloat(r + 2, 50);
        atom_setfloat(r + 3, 20);
        dictionary_appendatoms(d, gensym("patching_rect"), 4, r);
        t_atom av[2];
        atom_setobj(av, p);
        atom_setobj(av + 1, d);
        boxes.push_back(static_cast<t_object*>(object_new_typed(gensym("box"), gensym("bench_idlebox"), 2, av)));
        object_free(d);
    }
    for (int i = 0; i < 300; ++i) {
        t_atom av[5];
        atom_setobj(av, p);
        atom_setobj(av + 1, boxes[i % 200]);
        atom_setlong(av + 2, 0);
        atom_setobj(av + 3, boxes[(i % 200 + 1 + i / 200) % 200]);
        atom_setlong(av + 4, 0);
        object_new_typed(gensym("nobox"), gensym("jpatchline"), 5, av);
    }
    return p;
}

double cpuMs()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// Runs the message loop for the idle time; answers the processor time used.
double idle(benchmark::State& state)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(500);   // first frames and settling
    s_paints = 0;
    const double before = cpuMs();
    const t_int64 ticks = qor_tick_serial();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(kIdleMs);
    const double used = cpuMs() - before;
    state.counters["paints"] = static_cast<double>(s_paints.load());
    // kernel ticks per second while idle
    state.counters["ticks_per_s"] = static_cast<double>(qor_tick_serial() - ticks) * 1000.0 / kIdleMs;
    state.counters["cpu_ms"] = used;
    return used;
}

void BM_view_idle_5s(benchmark::State& state)
{
    if (!setup()) {
        state.SkipWithError("no display");
        return;
    }
    for (auto _ : state) {
        t_jpatcher* p = makePatcher();
        object_method(p, gensym("vis"));
        if (jwind_getcount() == 0) {
            state.SkipWithError("no window");
            object_free(p);
            break;
        }
        idle(state);
        object_free(p);
    }
}

void BM_reference_empty_window_idle_5s(benchmark::State& state)
{
    if (!setup()) {
        state.SkipWithError("no display");
        return;
    }
    for (auto _ : state) {
        juce::DocumentWindow w("reference", juce::Colours::white, juce::DocumentWindow::allButtons);
        w.setBounds(50, 50, 1280, 800);
        w.setVisible(true);
        idle(state);
    }
}

BENCHMARK(BM_reference_empty_window_idle_5s)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_view_idle_5s)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
