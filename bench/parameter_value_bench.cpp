// A parameter value set through object_parameter_value_set (real value, speed
// limit 0) until the owner outputs it with outlet_float, against calling the
// owner's "setvalueof" directly with the same value. The value path should
// cost at most ten times the direct call and allocate nothing.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstddef>

#include "param_owner_support.h"
#include "parameter/param_class.h"
#include "qor/qor.h"

// Heap allocations of the process (operator new and the kernel's memory both
// come from malloc), counted while the value path runs.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_realloc(void*, size_t);
namespace {
std::atomic<long> g_allocations{0};
std::atomic<bool> g_counting{false};
}
extern "C" void* malloc(size_t n)
{
    if (g_counting.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}
extern "C" void* realloc(void* p, size_t n)
{
    if (g_counting.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, n);
}

namespace {

struct Fixture {
    t_scheduler* sched = nullptr;
    t_object* patcher = nullptr;
    pvtest::PvalBox* box = nullptr;
    t_param_object* p = nullptr;

    Fixture()
    {
        pvtest::setupPval();
        sched = scheduler_new();
        patcher = static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
        object_obex_storeflags(patcher, gensym("#S"), reinterpret_cast<t_object*>(sched), OBJ_FLAG_REF);
        box = pvtest::newPval(patcher);
        object_attr_setlong(box, gensym("parameter_enable"), 1);
        p = companion_of(&box->b.b_ob);
        object_attr_setlong(p, gensym("parameter_type"), PARAM_TYPE_FLOAT);
        object_attr_setfloat(p, gensym("parameter_mmin"), 0);
        object_attr_setfloat(p, gensym("parameter_mmax"), 1000);
        object_attr_setfloat(p, gensym("parameter_speedlim"), 0);
        object_attr_setsym(p->valueof_attr, gensym("parameter_longname"), gensym("bench"));
        param_object_loadfn(p);
    }
    ~Fixture()
    {
        object_free(patcher);
        object_free(sched);
    }
};

Fixture& fixture()
{
    static Fixture* f = new Fixture;
    return *f;
}

void BM_ParameterValueSet(benchmark::State& state)
{
    Fixture& f = fixture();
    double v = 0;
    const long told = f.box->told;
    g_allocations = 0;
    g_counting = true;
    for (auto _ : state) {
        v = v < 999 ? v + 1 : 0;
        double n = 0, r = v;
        object_parameter_value_set(&f.box->b.b_ob, 1, &n, &r, 0);
        benchmark::DoNotOptimize(r);
    }
    g_counting = false;
    state.counters["allocations"] = static_cast<double>(g_allocations.load());
    if (f.box->told - told != static_cast<long>(state.iterations()))
        state.SkipWithError("the owner was not told every value");
}

void BM_OwnerSetvalueofDirect(benchmark::State& state)
{
    Fixture& f = fixture();
    double v = 0;
    for (auto _ : state) {
        v = v < 999 ? v + 1 : 0;
        t_atom a;
        atom_setfloat(&a, v);
        object_setvalueof(&f.box->b.b_ob, 1, &a);
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_OwnerSetvalueofDirect);
BENCHMARK(BM_ParameterValueSet);

}   // namespace

