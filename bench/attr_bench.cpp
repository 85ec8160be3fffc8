// Attributes by name: object_attr_setlong / object_attr_getlong on a class
// attribute (offset field) and on a per-object value-holding attribute,
// against a direct write and read of the same field in the same run. And reads
// of many class attributes of one object in turn (as a document's reader sets
// a dozen for every box), against reads of one of them over and over.
#include <benchmark/benchmark.h>

#include "qor/qor.h"

namespace {

struct Owner {
    t_object ob;
    t_atom_long value;
    t_atom_long other[6];
};

Owner* owner()
{
    static Owner* x = [] {
        t_class* c = class_new("attrbench_owner", nullptr, nullptr, sizeof(Owner), nullptr, 0);
        class_addattr(c, attr_offset_new("value", gensym("long"), 0, nullptr, nullptr, offsetof(Owner, value)));
        for (int i = 0; i < 6; ++i) {   // a few neighbours in the class table
            char name[16];
            snprintf(name, sizeof name, "other%d", i);
            class_addattr(c, attr_offset_new(name, gensym("long"), 0, nullptr, nullptr,
                                             offsetof(Owner, other) + i * sizeof(t_atom_long)));
        }
        class_register(gensym("nobox"), c);
        auto* o = static_cast<Owner*>(object_alloc(c));
        object_addattr(o, attribute_new("held", gensym("long"), 0, nullptr, nullptr));
        return o;
    }();
    return x;
}

void BM_direct_field_write(benchmark::State& state)
{
    Owner* x = owner();
    volatile t_atom_long* field = &x->value;
    t_atom_long v = 0;
    for (auto _ : state)
        *field = ++v;
    benchmark::DoNotOptimize(x->value);
}
BENCHMARK(BM_direct_field_write);

void BM_direct_field_read(benchmark::State& state)
{
    Owner* x = owner();
    volatile t_atom_long* field = &x->value;
    for (auto _ : state)
        benchmark::DoNotOptimize(*field);
}
BENCHMARK(BM_direct_field_read);

// Writes and reads the named attribute of the owner, one call a step.
void attrSetlong(benchmark::State& state, const char* attr)
{
    Owner* x = owner();
    t_symbol* name = gensym(attr);
    t_atom_long v = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(object_attr_setlong(x, name, ++v));
}

void attrGetlong(benchmark::State& state, const char* attr)
{
    Owner* x = owner();
    t_symbol* name = gensym(attr);
    for (auto _ : state)
        benchmark::DoNotOptimize(object_attr_getlong(x, name));
}

void BM_attr_setlong_class_attribute(benchmark::State& state)
{
    attrSetlong(state, "value");
}
BENCHMARK(BM_attr_setlong_class_attribute);

void BM_attr_getlong_class_attribute(benchmark::State& state)
{
    attrGetlong(state, "value");
}
BENCHMARK(BM_attr_getlong_class_attribute);

// An object of a class with 40 attributes of its own (none on the object).
struct Many {
    t_object ob;
    t_atom_long values[40];
};
constexpr int kManyNames = 40;

Many* many()
{
    static Many* x = [] {
        t_class* c = class_new("attrbench_many", nullptr, nullptr, sizeof(Many), nullptr, 0);
        for (int i = 0; i < kManyNames; ++i) {
            char name[16];
            snprintf(name, sizeof name, "many%d", i);
            class_addattr(c, attr_offset_new(name, gensym("long"), 0, nullptr, nullptr,
                                             offsetof(Many, values) + i * sizeof(t_atom_long)));
        }
        class_register(gensym("nobox"), c);
        return static_cast<Many*>(object_alloc(c));
    }();
    return x;
}

t_symbol* manyName(int i)
{
    char name[16];
    snprintf(name, sizeof name, "many%d", i);
    return gensym(name);
}

// The reference: one of the 40 read again at every step.
void BM_attr_getlong_one_of_many(benchmark::State& state)
{
    Many* x = many();
    t_symbol* name = manyName(0);
    for (auto _ : state)
        benchmark::DoNotOptimize(object_attr_getlong(x, name));
}
BENCHMARK(BM_attr_getlong_one_of_many);

// The 40 read in turn, one a step: each lookup is remembered as well as one
// read over and over, whatever addresses the names and class have.
void BM_attr_getlong_many_in_turn(benchmark::State& state)
{
    Many* x = many();
    t_symbol* names[kManyNames];
    for (int i = 0; i < kManyNames; ++i)
        names[i] = manyName(i);
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(object_attr_getlong(x, names[i]));
        i = i + 1 == kManyNames ? 0 : i + 1;
    }
}
BENCHMARK(BM_attr_getlong_many_in_turn);

void BM_attr_setlong_own_attribute(benchmark::State& state)
{
    attrSetlong(state, "held");
}
BENCHMARK(BM_attr_setlong_own_attribute);

void BM_attr_getlong_own_attribute(benchmark::State& state)
{
    attrGetlong(state, "held");
}
BENCHMARK(BM_attr_getlong_own_attribute);

}  // namespace
