// bench/plugin_call_bench.cpp: a call made by a plug-in through QorAPI (the
// stub jumps through its slot to the kernel) against the same loop compiled
// into the application and calling the kernel directly. Two calls: gensym of
// an existing name, and outlet_int to a connected object.
#include <benchmark/benchmark.h>

#include "core/files/loader.h"
#include "core/files/nametab_internal.h"
#include "system/files/bundle.h"
#include "system/macho/machoglue.h"
#include "test_plugin_paths.h"
#include "qor/qor.h"
#include "qor/qor_nametab.h"

namespace {

// The timed loop makes one call through a function pointer for every 1 000 kernel calls, so the
// cost of entering the loop hardly counts in the time per call.
constexpr long k_calls = 1000;

typedef void (*t_gensym_loop)(const char*, long);
typedef void (*t_outlet_loop)(void*, long);

// The object header has to come first, because the pointer from object_alloc is used as a t_sink.
// The sending object uses only out, the receiving one only last.
struct t_sink {
    t_object ob;
    void* out;
    t_atom_long last;
};

t_class* s_sink_class = nullptr;

// Does no more than one store, so the outlet benchmarks measure the way to the method and not its
// work.
void sink_int(t_sink* x, t_atom_long n)
{
    x->last = n;
}

// The reference loops: the plug-in's loops, calling the kernel directly.
__attribute__((noinline)) void direct_gensym(const char* name, long n)
{
    for (long i = 0; i < n; ++i) {
        // The pointer itself is volatile, so every result must be stored and the compiler cannot
        // drop the assignment.
        t_symbol* volatile s = gensym(name);
        (void)s;
    }
}

// Kept out of line so that it is entered by a real call, as the plug-in's loop is.
__attribute__((noinline)) void direct_outlet(void* outlet, long n)
{
    for (long i = 0; i < n; ++i)
        outlet_int(outlet, i);
}

struct Setup {
    t_gensym_loop plug_gensym = nullptr;
    t_outlet_loop plug_outlet = nullptr;
    void* outlet = nullptr;

    Setup()
    {
        bundle_setmainpath(QOR_TEST_STAGE_APP);
        machoglue_init();
        external_init();
        // Ties the class name to the plug-in's file; this has to come before object_new below asks
        // for that name.
        nametab_add(gensym("qtestplug"), gensym(QOR_TEST_PLUGIN_DIR "/qtestplug.qzo"), gensym(""));
        void* x = object_new(gensym("box"), gensym("qtestplug"));
        // On failure both loop pointers stay null, which the two benchmarks through QorAPI check
        // before timing.
        if (!x)
            return;
        // The method's return value is itself the address of a loop inside the plug-in. Fetching
        // it once keeps the method lookup out of the measured time.
        plug_gensym = reinterpret_cast<t_gensym_loop>(object_method(x, gensym("benchgensym")));
        plug_outlet = reinterpret_cast<t_outlet_loop>(object_method(x, gensym("benchoutlet")));
        // object_alloc fills the constructor's place, but both sinks below are made by calling it
        // directly.
        s_sink_class = class_new("bench_plugin_sink", reinterpret_cast<method>(reinterpret_cast<void (*)()>(object_alloc)),
                                 nullptr, sizeof(t_sink), nullptr, 0);
        class_addmethod(s_sink_class, reinterpret_cast<method>(reinterpret_cast<void (*)()>(sink_int)), "int", A_LONG, 0);
        class_register(gensym("nobox"), s_sink_class);
        auto* from = static_cast<t_sink*>(object_alloc(s_sink_class));
        auto* to = static_cast<t_sink*>(object_alloc(s_sink_class));
        from->out = outlet_new(from, nullptr);
        // Both outlet benchmarks send through this one connection, so each call ends in sink_int
        // of the same object.
        outlet_add(static_cast<t_outlet*>(from->out), to);
        outlet = from->out;
        gensym("bench_existing_name");
    }
};

Setup& setup()
{
    static Setup s;
    return s;
}

// Does not call setup(), so the name may be new at the very first gensym; from then on it exists.
void BM_gensym_direct(benchmark::State& state)
{
    for (auto _ : state)
        direct_gensym("bench_existing_name", k_calls);
    state.SetItemsProcessed(state.iterations() * k_calls);
}

void BM_gensym_through_qorapi(benchmark::State& state)
{
    t_gensym_loop loop = setup().plug_gensym;
    if (!loop) {
        state.SkipWithError("test plug-in not loaded");
        return;
    }
    for (auto _ : state)
        loop("bench_existing_name", k_calls);
    state.SetItemsProcessed(state.iterations() * k_calls);
}

void BM_outlet_int_direct(benchmark::State& state)
{
    void* out = setup().outlet;
    for (auto _ : state)
        direct_outlet(out, k_calls);
    state.SetItemsProcessed(state.iterations() * k_calls);
}

void BM_outlet_int_through_qorapi(benchmark::State& state)
{
    t_outlet_loop loop = setup().plug_outlet;
    if (!loop) {
        state.SkipWithError("test plug-in not loaded");
        return;
    }
    // The same outlet as in the direct benchmark, so the two differ only in where the loop was
    // compiled.
    void* out = setup().outlet;
    for (auto _ : state)
        loop(out, k_calls);
    state.SetItemsProcessed(state.iterations() * k_calls);
}

}  // namespace

BENCHMARK(BM_gensym_direct);
BENCHMARK(BM_gensym_through_qorapi);
BENCHMARK(BM_outlet_int_direct);
BENCHMARK(BM_outlet_int_through_qorapi);
