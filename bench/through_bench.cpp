// Named buses: an int sent through a send box to two receive boxes on the
// sender's scheduler, against the same int sent from an outlet straight to the
// two receivers. The bus adds its record lookups and one more outlet hop; it
// copies nothing.
#include <benchmark/benchmark.h>

#include "internals/builtins.h"
#include "qor/qor.h"

namespace {

struct Counter {
    t_object ob;
    t_atom_long sum;
};

void counter_int(Counter* x, t_atom_long n)
{
    x->sum += n;
}

t_class* counter_class()
{
    static t_class* c = [] {
        t_class* k = class_new("throughbench_counter", nullptr, nullptr, sizeof(Counter), nullptr, 0);
        class_addmethod(k, reinterpret_cast<method>(counter_int), "int", A_LONG, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

t_object* make_box(const char* cls, const char* name)
{
    t_atom a;
    atom_setsym(&a, gensym(name));
    return static_cast<t_object*>(object_new_typed(gensym("box"), gensym(cls), 1, &a));
}

void BM_direct_outlet_int(benchmark::State& state)
{
    auto* src = static_cast<Counter*>(object_alloc(counter_class()));
    void* out = outlet_new(src, nullptr);
    auto* a = static_cast<Counter*>(object_alloc(counter_class()));
    auto* b = static_cast<Counter*>(object_alloc(counter_class()));
    outlet_add(static_cast<t_outlet*>(out), a);
    outlet_add(static_cast<t_outlet*>(out), b);
    t_atom_long n = 0;
    for (auto _ : state)
        outlet_int(out, ++n);
    benchmark::DoNotOptimize(a->sum + b->sum);
    object_free(src);
    object_free(a);
    object_free(b);
}
BENCHMARK(BM_direct_outlet_int);

void BM_send_to_two_receives(benchmark::State& state)
{
    internals_initclass();
    t_object* r1 = make_box("receive", "throughbench_bus");
    t_object* r2 = make_box("receive", "throughbench_bus");
    t_object* s = make_box("send", "throughbench_bus");
    auto* a = static_cast<Counter*>(object_alloc(counter_class()));
    auto* b = static_cast<Counter*>(object_alloc(counter_class()));
    outlet_add(outlet_nth(r1, 0), a);
    outlet_add(outlet_nth(r2, 0), b);
    t_symbol* s_int = gensym("int");
    t_atom_long n = 0;
    for (auto _ : state)
        object_method(s, s_int, reinterpret_cast<void*>(++n));
    benchmark::DoNotOptimize(a->sum + b->sum);
    object_free(s);
    object_free(r1);
    object_free(r2);
    object_free(a);
    object_free(b);
}
BENCHMARK(BM_send_to_two_receives);

}  // namespace
