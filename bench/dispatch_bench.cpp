// Message dispatch: object_method and typedmess with two converted arguments
// against a plain indirect call through a function pointer, and typed dispatch
// on a class with 5 methods (list scan) against one with 30 (method table).
#include <benchmark/benchmark.h>

#include <string>

#include "qor/qor.h"

namespace {

// Times one message sent to an object by plain indirect call, by object_method and by typedmess.
// make_class registers a class whose instances are Target, and small_target and large_target each
// keep one instance of such a class, with 5 and 30 methods. "words" takes two pointer-sized
// arguments as they come, while "two" declares a long and a float, so typedmess has arguments to
// convert. The sums live in the object and carry on from one benchmark to the next; no result is
// read from them.
struct Target {
    t_object ob;
    t_atom_long sum;
    double fsum;
};

void* take_two(Target* x, t_atom_long a, double b)
{
    x->sum += a;
    x->fsum += b;
    return x;
}

void* take_words(Target* x, void* a, void* b)
{
    x->sum += reinterpret_cast<t_ptr_int>(a) + reinterpret_cast<t_ptr_int>(b);
    return x;
}

template <typename F>
method as_method(F f)
{
    // The step through void (*)(void) avoids the compiler's warning about casting between unlike
    // function types. The pointer must still be called with the function's real signature.
    return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f));
}

// A registered class with `filler` extra methods before the measured ones.
t_class* make_class(const char* name, int filler)
{
    t_class* c = class_new(name, nullptr, nullptr, sizeof(Target), nullptr, 0);
    // The two measured methods come on top of the fillers: 3 gives 5 methods, 28 gives 30.
    for (int i = 0; i < filler; ++i)
        class_addmethod(c, as_method(take_words), ("filler" + std::to_string(i)).c_str(), A_CANT, 0);
    class_addmethod(c, as_method(take_words), "words", A_CANT, 0);
    class_addmethod(c, as_method(take_two), "two", A_LONG, A_FLOAT, 0);
    class_register(gensym("nobox"), c);
    return c;
}

Target* small_target()
{
    // Static, because the library may run a benchmark function several times and the class must be
    // registered just once.
    static Target* x = static_cast<Target*>(object_alloc(make_class("dispatchbench_small", 3)));
    return x;
}

Target* large_target()
{
    static Target* x = static_cast<Target*>(object_alloc(make_class("dispatchbench_large", 28)));
    return x;
}

void BM_plain_indirect_call(benchmark::State& state)
{
    Target* x = small_target();
    // volatile makes each iteration load the pointer again, so the call can't be inlined.
    void* (*volatile fn)(Target*, void*, void*) = take_words;
    for (auto _ : state)
        benchmark::DoNotOptimize(fn(x, reinterpret_cast<void*>(1), reinterpret_cast<void*>(2)));
}
BENCHMARK(BM_plain_indirect_call);

void BM_object_method(benchmark::State& state)
{
    Target* x = small_target();
    t_symbol* s = gensym("words");
    for (auto _ : state)
        benchmark::DoNotOptimize(object_method(x, s, reinterpret_cast<void*>(1), reinterpret_cast<void*>(2)));
}
BENCHMARK(BM_object_method);

void typed_two(benchmark::State& state, Target* x)
{
    t_symbol* s = gensym("two");
    t_atom av[2];
    atom_setfloat(&av[0], 3.7);   // converted to a long
    atom_setlong(&av[1], 2);      // converted to a float
    for (auto _ : state)
        benchmark::DoNotOptimize(typedmess(x, s, 2, av));
}

void BM_typedmess_two_converted_5_methods(benchmark::State& state)
{
    typed_two(state, small_target());
}
BENCHMARK(BM_typedmess_two_converted_5_methods);

void BM_typedmess_two_converted_30_methods(benchmark::State& state)
{
    typed_two(state, large_target());
}
BENCHMARK(BM_typedmess_two_converted_30_methods);

void BM_object_method_30_methods(benchmark::State& state)
{
    Target* x = large_target();
    t_symbol* s = gensym("words");
    for (auto _ : state)
        benchmark::DoNotOptimize(object_method(x, s, reinterpret_cast<void*>(1), reinterpret_cast<void*>(2)));
}
BENCHMARK(BM_object_method_30_methods);

}  // namespace
