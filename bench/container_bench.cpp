// Linked lists against std::vector (append, access by index) and hash tables
// against std::unordered_map (store, lookup) on the same items and symbol keys.
// A list takes its mutex on every call and walks from the head for an index; a
// table has a fixed slot count (59 by default), so lookups slow down past a few
// hundred keys: the sizes below show both.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "qor/qor.h"

namespace {

// Compares the library's list and hash table with their standard counterparts on identical data.
// The append and store benchmarks build and destroy a whole container in each timed pass and
// report items per second. The index and lookup benchmarks fill a container once and time a single
// access per pass, cycling through what was stored. List items are integers cast to pointers,
// shifted by one so that item 0 is not null, and are not dereferenced here.
void* item(t_atom_long i)
{
    return reinterpret_cast<void*>(i + 1);
}

// The names are built and interned once, on the first call. The benchmarks call this before their
// timed loops, so making strings and symbols is not measured. There are 4096 keys and the callers
// index without a check, so a benchmark argument must not exceed that.
const std::vector<t_symbol*>& keys()
{
    static const std::vector<t_symbol*> k = [] {
        std::vector<t_symbol*> v;
        for (int i = 0; i < 4096; ++i)
            v.push_back(gensym(("container_bench_key_" + std::to_string(i)).c_str()));
        return v;
    }();
    return k;
}

// --- append -------------------------------------------------------------------

void BM_linklist_append(benchmark::State& state)
{
    const t_atom_long n = state.range(0);
    for (auto _ : state) {
        t_linklist* x = linklist_new();
        // The items are bare integers and not objects, so the list is marked as holding plain data
        // before anything goes in; freeing it must not try to free them.
        linklist_flags(x, OBJ_FLAG_DATA);
        for (t_atom_long i = 0; i < n; ++i)
            linklist_append(x, item(i));
        benchmark::DoNotOptimize(x);
        // Freeing is inside the timed pass, just as the vector in the counterpart is destroyed at
        // the end of each pass.
        object_free(x);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_vector_push_back(benchmark::State& state)
{
    const t_atom_long n = state.range(0);
    for (auto _ : state) {
        // No reserve, so the regrowth of the vector is part of the cost of appending.
        std::vector<void*> v;
        for (t_atom_long i = 0; i < n; ++i)
            v.push_back(item(i));
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// --- access by index ----------------------------------------------------------

void BM_linklist_getindex(benchmark::State& state)
{
    const t_atom_long n = state.range(0);
    t_linklist* x = linklist_new();
    linklist_flags(x, OBJ_FLAG_DATA);
    for (t_atom_long i = 0; i < n; ++i)
        linklist_append(x, item(i));
    // Stepping through the indices averages over near and far positions: with 1000 items, a walk
    // from the head passes about 500 on average. The wrap by comparison keeps a division out of
    // the timed loop.
    t_atom_long i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(linklist_getindex(x, i));
        if (++i == n)
            i = 0;
    }
    object_free(x);
}

void BM_vector_index(benchmark::State& state)
{
    const t_atom_long n = state.range(0);
    std::vector<void*> v;
    for (t_atom_long i = 0; i < n; ++i)
        v.push_back(item(i));
    t_atom_long i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(v[static_cast<size_t>(i)]);
        if (++i == n)
            i = 0;
    }
}

// --- store --------------------------------------------------------------------

void BM_hashtab_store(benchmark::State& state)
{
    const size_t n = static_cast<size_t>(state.range(0));
    const auto& k = keys();
    for (auto _ : state) {
        // Zero asks for the default slot count. With 59 slots, 16 keys can spread out, while 1000
        // keys average about 17 to a slot.
        t_hashtab* x = hashtab_new(0);
        for (size_t i = 0; i < n; ++i)
            hashtab_storelong(x, k[i], static_cast<t_atom_long>(i));
        benchmark::DoNotOptimize(x);
        object_free(x);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}

void BM_unordered_map_store(benchmark::State& state)
{
    const size_t n = static_cast<size_t>(state.range(0));
    const auto& k = keys();
    for (auto _ : state) {
        // Hashes the symbol's pointer and not its text, and grows its bucket array as keys arrive,
        // which the timing includes.
        std::unordered_map<t_symbol*, t_atom_long> m;
        for (size_t i = 0; i < n; ++i)
            m[k[i]] = static_cast<t_atom_long>(i);
        benchmark::DoNotOptimize(m.size());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}

// --- lookup -------------------------------------------------------------------

void BM_hashtab_lookup(benchmark::State& state)
{
    const size_t n = static_cast<size_t>(state.range(0));
    const auto& k = keys();
    t_hashtab* x = hashtab_new(0);
    for (size_t i = 0; i < n; ++i)
        hashtab_storelong(x, k[i], static_cast<t_atom_long>(i));
    size_t i = 0;
    t_atom_long v = 0;
    for (auto _ : state) {
        // i stays below n, so each lookup is for a stored key; the cost of a miss is not measured.
        hashtab_lookuplong(x, k[i], &v);
        benchmark::DoNotOptimize(v);
        if (++i == n)
            i = 0;
    }
    object_free(x);
}

void BM_unordered_map_lookup(benchmark::State& state)
{
    const size_t n = static_cast<size_t>(state.range(0));
    const auto& k = keys();
    std::unordered_map<t_symbol*, t_atom_long> m;
    for (size_t i = 0; i < n; ++i)
        m[k[i]] = static_cast<t_atom_long>(i);
    size_t i = 0;
    for (auto _ : state) {
        // The iterator is used without a test against end(), which holds only because the first n
        // keys were all stored above.
        benchmark::DoNotOptimize(m.find(k[i])->second);
        if (++i == n)
            i = 0;
    }
}

}  // namespace

BENCHMARK(BM_linklist_append)->Arg(16)->Arg(1000);
BENCHMARK(BM_vector_push_back)->Arg(16)->Arg(1000);
BENCHMARK(BM_linklist_getindex)->Arg(16)->Arg(1000);
BENCHMARK(BM_vector_index)->Arg(16)->Arg(1000);
BENCHMARK(BM_hashtab_store)->Arg(16)->Arg(1000);
BENCHMARK(BM_unordered_map_store)->Arg(16)->Arg(1000);
BENCHMARK(BM_hashtab_lookup)->Arg(16)->Arg(1000);
BENCHMARK(BM_unordered_map_lookup)->Arg(16)->Arg(1000);
