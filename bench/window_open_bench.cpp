// Opening a 1,000-box patcher document in a window, up to its first painted
// frame, beside loading the same document headless. Needs a display (run
// under xvfb-run -a); without one the window case reports an error.
// The window is the application's own document window; both cases free the
// patcher again (closing the window frees it). The window case counts the CPU
// time of its phases: loading, showing (the view and its components), the
// first frame and closing.
#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <ctime>
#include <string>

#include "core/files/loader_patcher.h"
#include "jpatcherlib/windows/QorTopLevelWindow.h"
#include "jpatcherlib/windows/jwind.h"
#include "juceext/XDisplay.h"
#include "qor/qor.h"
#include "jpatcherlib/view/patcherview.h"

namespace {

t_class* s_pass = nullptr;

void* pass_new(t_symbol*, long, t_atom*)
{
    t_object* x = static_cast<t_object*>(object_alloc(s_pass));
    inlet_new(x, nullptr);
    outlet_new(x, nullptr);
    return x;
}

void setup()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // as the application does first: the probe makes the window-manager atoms
    // a bare server lacks before the toolkit reads them (without them every
    // bounds change of a shown box asks the server about a missing atom)
    qor::xdisplay::available();
    juce::initialiseJuce_GUI();
    jpatcher_api_init();
    jwind_initclass();
    patcherview_initclass();   // the real view shows documents in windows
    s_pass = class_new("wbench_pass", reinterpret_cast<method>(pass_new), nullptr, sizeof(t_object), nullptr,
                       A_GIMME, 0);
    class_register(gensym("box"), s_pass);
}

const std::string& document()
{
    static std::string d;
    if (!d.empty())
        return d;
    d = "{\"patcher\":{\"fileversion\":1,\"rect\":[40.0,40.0,800.0,600.0],\"bgcolor\":[0.9,0.9,0.85,1.0],\"boxes\":[";
    for (long i = 1; i <= 1000; ++i) {
        if (i > 1)
            d += ",";
        d += "{\"box\":{\"qorclass\":\"newobj\",\"text\":\"wbench_pass " + std::to_string(i) +
             "\",\"patching_rect\":[" + std::to_string(10 + (i % 25) * 60) + ".0," + std::to_string(10 + (i / 25) * 30) +
             ".0,50.0,22.0],\"id\":\"obj-" + std::to_string(i) + "\",\"numinlets\":2,\"numoutlets\":1}}";
    }
    d += "],\"lines\":[";
    for (long i = 1; i < 1000; ++i) {
        if (i > 1)
            d += ",";
        d += "{\"patchline\":{\"source\":[\"obj-" + std::to_string(i) + "\",0],\"destination\":[\"obj-" +
             std::to_string(i + 1) + "\",0]}}";
    }
    d += "]}}";
    return d;
}

t_object* load()
{
    const std::string& doc = document();
    return lowload_jpatcher_frombuffer(doc.c_str(), static_cast<t_ptr_int>(doc.size()));
}

void BM_open_headless(benchmark::State& state)
{
    setup();
    for (auto _ : state) {
        t_object* p = load();
        if (!p) {
            state.SkipWithError("load failed");
            break;
        }
        object_free(p);
    }
}

void BM_open_in_window(benchmark::State& state)
{
    setup();
    if (!qor::xdisplay::available()) {
        state.SkipWithError("no display");
        return;
    }
    // the process's CPU milliseconds of each phase, as counters
    double tl = 0, tv = 0, tp = 0, tc = 0;
    auto cpu = [] {
        timespec t {};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
    };
    for (auto _ : state) {
        const double t0 = cpu();
        t_object* p = load();
        if (!p) {
            state.SkipWithError("load failed");
            break;
        }
        const double t1 = cpu();
        object_method(p, gensym("vis"));
        const double t2 = cpu();
        auto* w = reinterpret_cast<t_jwind*>(jwind_getat(jwind_getcount() - 1));
        if (!w || !w->window || !w->window->getPeer()) {
            state.SkipWithError("no window");
            break;
        }
        w->window->getPeer()->performAnyPendingRepaintsNow();   // the first frame
        const double t3 = cpu();
        jwind_close(w);   // frees the window and the patcher
        const double t4 = cpu();
        tl += t1 - t0;
        tv += t2 - t1;
        tp += t3 - t2;
        tc += t4 - t3;
    }
    const double n = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["load_ms"] = tl / n;
    state.counters["show_ms"] = tv / n;
    state.counters["first_frame_ms"] = tp / n;
    state.counters["close_ms"] = tc / n;
}

BENCHMARK(BM_open_headless)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_open_in_window)->Unit(benchmark::kMillisecond);

}  // namespace
