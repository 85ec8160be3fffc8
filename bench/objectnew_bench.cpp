// Object creation by class name: object_new_typed with three attribute
// arguments ("@a 1 @b 2 @c 3", applied by the constructor through its
// attributes), object_new with three word arguments, against `new` of a plain
// C++ object with three fields. Each iteration makes and frees one object.
#include <benchmark/benchmark.h>

#include "qor/qor.h"

namespace {

// The header must stay first. The three fields are reached in two ways: by byte offset through the
// attributes, or directly in words_new.
struct Three {
    t_object ob;
    t_atom_long a, b, c;
};

struct Plain {
    long a, b, c;
};

// Null until define_classes has run, which also uses it as its "already done" flag.
t_class* s_typed = nullptr;
t_class* s_words = nullptr;

template <typename F>
method as_method(F f)
{
    return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f));
}

// As an A_GIMME constructor it gets the arguments as atoms and leaves them to attr_args_process,
// which sets the fields through the class's attributes.
void* typed_new(t_symbol*, long ac, t_atom* av)
{
    auto* x = static_cast<Three*>(object_alloc(s_typed));
    attr_args_process(x, static_cast<short>(ac), av);
    return x;
}

// The arguments arrive as pointer-sized words and are cast back to integers, so no atoms or
// attributes are involved.
void* words_new(void* a, void* b, void* c)
{
    auto* x = static_cast<Three*>(object_alloc(s_words));
    x->a = reinterpret_cast<t_ptr_int>(a);
    x->b = reinterpret_cast<t_ptr_int>(b);
    x->c = reinterpret_cast<t_ptr_int>(c);
    return x;
}

// Each object benchmark calls this first, so either can run alone or in any order; later calls
// return at once.
void define_classes()
{
    if (s_typed)
        return;
    s_typed = class_new("bench_new_three", as_method(typed_new), nullptr, sizeof(Three), nullptr, A_GIMME, 0);
    // The attribute name is what "@a" refers to, and offsetof ties it to the field. Renaming
    // either side needs the matching change in the argument list.
    class_addattr(s_typed, attr_offset_new("a", gensym("long"), 0, nullptr, nullptr, offsetof(Three, a)));
    class_addattr(s_typed, attr_offset_new("b", gensym("long"), 0, nullptr, nullptr, offsetof(Three, b)));
    class_addattr(s_typed, attr_offset_new("c", gensym("long"), 0, nullptr, nullptr, offsetof(Three, c)));
    class_register(gensym("nobox"), s_typed);
    s_words = class_new("bench_new_words", as_method(words_new), nullptr, sizeof(Three), nullptr, A_CANT, 0);
    class_register(gensym("nobox"), s_words);
}

void BM_object_new_typed_three_attribute_arguments(benchmark::State& state)
{
    define_classes();
    // Names and values alternate, giving a = 1, b = 2, c = 3. The array and the symbols are
    // prepared once, so the loop times only creation and freeing.
    t_atom av[6];
    atom_setsym(&av[0], gensym("@a"));
    atom_setlong(&av[1], 1);
    atom_setsym(&av[2], gensym("@b"));
    atom_setlong(&av[3], 2);
    atom_setsym(&av[4], gensym("@c"));
    atom_setlong(&av[5], 3);
    t_symbol* ns = gensym("nobox");
    t_symbol* name = gensym("bench_new_three");
    for (auto _ : state) {
        void* x = object_new_typed(ns, name, 6, av);
        benchmark::DoNotOptimize(x);
        object_free(x);
    }
}

void BM_object_new_three_word_arguments(benchmark::State& state)
{
    define_classes();
    t_symbol* ns = gensym("nobox");
    t_symbol* name = gensym("bench_new_words");
    for (auto _ : state) {
        void* x = object_new(ns, name, reinterpret_cast<void*>(1), reinterpret_cast<void*>(2),
                             reinterpret_cast<void*>(3));
        benchmark::DoNotOptimize(x);
        object_free(x);
    }
}

void BM_cpp_new_three_fields(benchmark::State& state)
{
    long n = 0;
    for (auto _ : state) {
        auto* x = new Plain{n, n + 1, n + 2};
        // C++ lets a compiler remove a matching new and delete; letting the pointer escape here
        // keeps the allocation in the loop.
        benchmark::DoNotOptimize(x);
        delete x;
        ++n;
    }
}

}  // namespace

BENCHMARK(BM_object_new_typed_three_attribute_arguments);
BENCHMARK(BM_object_new_three_word_arguments);
BENCHMARK(BM_cpp_new_three_fields);
