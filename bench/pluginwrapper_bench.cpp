// The plug-in wrapper's "perform" (the owner's call with its channel buffers
// and MIDI event buffers, the method looked up once as an owner keeps it)
// against the same instance's processBlock called directly on a buffer that
// refers to the same channels, 512-frame stereo blocks. The plug-in is mda's
// LV2 delay when mda-lv2 is installed, else the in-process test plug-in
// (a gain), so the wrapper's own share stands out more.
#include <benchmark/benchmark.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "core/object/prelude.h"
#include "jpatcherlib/audio/jpluginwrapper.h"
#include "plugin_format_support.h"
#include "qor/qor.h"

namespace {

constexpr long k_frames = 512;

struct Rig {
    t_object* wrapper = nullptr;
    juce::AudioPluginInstance* instance = nullptr;
    std::vector<float> left = std::vector<float>(k_frames, 0.25f), right = std::vector<float>(k_frames, -0.25f);
    float* channels[2] = {left.data(), right.data()};
    t_midieventbuf* in = midieventbuf_new(64);
    t_midieventbuf* out = midieventbuf_new(64);
};

Rig& rig(bool lv2)
{
    auto make = [](bool useLv2) {
        auto* r = new Rig;
        static const bool started = (juce::initialiseJuce_GUI(), true);
        (void)started;
        jpluginwrapper_initclass();
        char name[MAX_PATH_CHARS];
        short folder = 0;
        if (useLv2) {
            path_frompathname("/usr/lib/lv2", &folder, name);
            r->wrapper = static_cast<t_object*>(object_new(gensym("nobox"), gensym("jpluginwrapper"), gensym("LV2"),
                                                           "mda.lv2", folder, (t_object*)nullptr,
                                                           "http://drobilla.net/plugins/mda/Delay", (t_atom_long)0));
        } else {
            jpluginwrapper_addformat(std::make_unique<qortest::TestPluginFormat>("BenchFormat"));
            path_frompathname("/tmp", &folder, name);
            r->wrapper = static_cast<t_object*>(object_new(gensym("nobox"), gensym("jpluginwrapper"),
                                                           gensym("BenchFormat"), ".", folder, (t_object*)nullptr,
                                                           "", (t_atom_long)0));
        }
        if (r->wrapper) {
            object_method(r->wrapper, gensym("setsamplerateandvectorsize"), (void*)44100L, (void*)k_frames);
            r->instance = jpluginwrapper_instance(r->wrapper);
        }
        return r;
    };
    static Rig* withLv2 = std::filesystem::exists("/usr/lib/lv2/mda.lv2/Delay.so") ? make(true) : nullptr;
    static Rig* inProcess = make(false);
    return lv2 && withLv2 ? *withLv2 : *inProcess;
}

using t_performfn = void (*)(t_object*, float**, long, long, t_midieventbuf*, t_midieventbuf*);

void BM_perform(benchmark::State& state)
{
    Rig& r = rig(state.range(0) != 0);
    if (!r.instance) {
        state.SkipWithError("no plug-in");
        return;
    }
    const auto perform = qor::fn_cast<t_performfn>(object_getmethod(r.wrapper, gensym("perform")));
    for (auto _ : state) {
        perform(r.wrapper, r.channels, 2, k_frames, r.in, r.out);
        benchmark::DoNotOptimize(r.left[0]);
    }
}

void BM_processBlock_direct(benchmark::State& state)
{
    Rig& r = rig(state.range(0) != 0);
    if (!r.instance) {
        state.SkipWithError("no plug-in");
        return;
    }
    juce::AudioBuffer<float> buffer(r.channels, 2, (int)k_frames);
    juce::MidiBuffer midi;
    for (auto _ : state) {
        r.instance->processBlock(buffer, midi);
        benchmark::DoNotOptimize(r.left[0]);
    }
}

double fastest(const std::vector<double>& v)
{
    return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
}

// 1: mda's delay (LV2); 0: the in-process gain. On a shared machine compare
// the fastest of several repetitions (--benchmark_repetitions=N adds "min").
BENCHMARK(BM_perform)->Arg(1)->Arg(0)->ComputeStatistics("min", fastest);
BENCHMARK(BM_processBlock_direct)->Arg(1)->Arg(0)->ComputeStatistics("min", fastest);

}   // namespace
