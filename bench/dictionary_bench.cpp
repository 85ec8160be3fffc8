// Dictionary store and lookup with 10, 100 and 10000 keys beside
// std::unordered_map keyed by the same symbol pointers. Lookups go through a
// key index that grows with the dictionary (its 59-slot table is only filled
// when a table call asks for it), so the time per key should stay flat: the
// sizes show it. Then a document read into a dictionary that holds one already,
// beside the same document read into a new dictionary that replaces the old
// one. Last, a string value replaced while another thread reads. Lookups in a
// dictionary read from JSON text cost what they cost in one stored to, short
// ones included.
#include <benchmark/benchmark.h>

#include <atomic>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "qor/qor.h"

namespace {

const std::vector<t_symbol*>& keys()
{
    static const std::vector<t_symbol*> k = [] {
        std::vector<t_symbol*> v;
        for (int i = 0; i < 10000; ++i)
            v.push_back(gensym(("dictionary_bench_key_" + std::to_string(i)).c_str()));
        return v;
    }();
    return k;
}

// Stores the first n keys, each with its index as value.
t_dictionary* fillDictionary(t_dictionary* d, const std::vector<t_symbol*>& k, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        dictionary_appendlong(d, k[i], static_cast<t_atom_long>(i));
    return d;
}

void fillMap(std::unordered_map<t_symbol*, t_atom>& m, const std::vector<t_symbol*>& k, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        t_atom a;
        atom_setlong(&a, static_cast<t_atom_long>(i));
        m[k[i]] = a;
    }
}

void BM_dictionary_store(benchmark::State& state)
{
    const size_t n = static_cast<size_t>(state.range(0));
    const auto& k = keys();
    for (auto _ : state)
        object_free(fillDictionary(dictionary_new(), k, n));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}

void BM_unordered_map_store(benchmark::State& state)
{
    const size_t n = static_cast<size_t>(state.range(0));
    const auto& k = keys();
    for (auto _ : state) {
        std::unordered_map<t_symbol*, t_atom> m;
        fillMap(m, k, n);
        benchmark::DoNotOptimize(m.size());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}

enum class Made { Stored, Readonly, FromJson };

// The first n keys with their indices as values, read back from JSON text.
t_dictionary* readDictionary(size_t n)
{
    const auto& k = keys();
    std::string text = "{";
    for (size_t i = 0; i < n; ++i)
        text += (i ? ", \"" : "\"") + std::string(k[i]->s_name) + "\": " + std::to_string(i);
    t_jsonreader* r = jsonreader_new();
    t_atom result;
    atom_setobj(&result, nullptr);
    jsonreader_parse(r, (text + "}").c_str(), &result);
    object_free(r);
    return static_cast<t_dictionary*>(atom_getobj(&result));
}

void lookupDictionary(benchmark::State& state, Made made)
{
    const size_t n = static_cast<size_t>(state.range(0));
    const auto& k = keys();
    t_dictionary* d = made == Made::FromJson ? readDictionary(n) : fillDictionary(dictionary_new(), k, n);
    if (made == Made::Readonly)
        dictionary_readonly(d, 1);
    size_t i = 0;
    for (auto _ : state) {
        t_atom_long v = 0;
        dictionary_getlong(d, k[i], &v);
        benchmark::DoNotOptimize(v);
        if (++i == n)
            i = 0;
    }
    object_free(d);
}

void BM_dictionary_lookup(benchmark::State& state)
{
    lookupDictionary(state, Made::Stored);
}

void BM_dictionary_lookup_readonly(benchmark::State& state)
{
    lookupDictionary(state, Made::Readonly);
}

// Read from JSON text (readonly, its short ones with no index to begin with).
void BM_dictionary_lookup_from_json(benchmark::State& state)
{
    lookupDictionary(state, Made::FromJson);
}

void BM_unordered_map_lookup(benchmark::State& state)
{
    const size_t n = static_cast<size_t>(state.range(0));
    const auto& k = keys();
    std::unordered_map<t_symbol*, t_atom> m;
    fillMap(m, k, n);
    size_t i = 0;
    for (auto _ : state) {
        auto it = m.find(k[i]);
        benchmark::DoNotOptimize(it->second.a_w.w_long);
        if (++i == n)
            i = 0;
    }
}

// A document of n keys (numbers, every fourth a text), as a saved state.
std::string documentText(size_t n)
{
    const auto& k = keys();
    std::string text = "{";
    for (size_t i = 0; i < n; ++i) {
        text += i ? ", \"" : "\"";
        text += k[i]->s_name;
        text += i % 4 ? "\": " + std::to_string(i) : "\": \"text " + std::to_string(i) + "\"";
    }
    return text + "}";
}

// The document read into a dictionary that holds the last one read: its
// entries are given back as the load replaces them.
void BM_dictionary_load_into(benchmark::State& state)
{
    const std::string text = documentText(static_cast<size_t>(state.range(0)));
    const long bytes = static_cast<long>(text.size());
    t_dictionary* d = dictionary_new();
    dictionary_deserializeblob(d, bytes, text.c_str());
    for (auto _ : state)
        benchmark::DoNotOptimize(dictionary_deserializeblob(d, bytes, text.c_str()));
    object_free(d);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * state.range(0)));
}

// The reference: the document read into a new dictionary, the last one freed.
void BM_dictionary_load_new(benchmark::State& state)
{
    const std::string text = documentText(static_cast<size_t>(state.range(0)));
    t_dictionary* d = dictionary_fromjson(text.c_str());
    for (auto _ : state) {
        t_dictionary* next = dictionary_fromjson(text.c_str());
        object_free(d);
        d = next;
    }
    object_free(d);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * state.range(0)));
}

// A string value replaced again and again while another thread reads the
// dictionary (as a patch rewriting a value while audio reads): each
// replacement retires the old string, to be given back once the reads
// running then have ended.
void BM_dictionary_replace_string_beside_reader(benchmark::State& state)
{
    t_dictionary* d = dictionary_new();
    t_symbol* key = gensym("dictionary_bench_replaced");
    t_symbol* other = gensym("dictionary_bench_read");
    dictionary_appendlong(d, other, 1);
    dictionary_appendstring(d, key, "first");
    std::atomic<bool> stop{false};
    std::atomic<bool> reading{false};
    std::thread reader([&] {
        t_atom_long v = 0;
        while (!stop.load(std::memory_order_relaxed)) {
            dictionary_getlong(d, other, &v);
            reading.store(true, std::memory_order_relaxed);
        }
        benchmark::DoNotOptimize(v);
    });
    while (!reading.load(std::memory_order_relaxed))
        std::this_thread::yield();
    for (auto _ : state)
        dictionary_appendstring(d, key, "a value written again");
    stop = true;
    reader.join();
    object_free(d);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

}  // namespace

BENCHMARK(BM_dictionary_store)->Arg(10)->Arg(100)->Arg(10000);
BENCHMARK(BM_unordered_map_store)->Arg(10)->Arg(100)->Arg(10000);
BENCHMARK(BM_dictionary_lookup)->Arg(4)->Arg(10)->Arg(100)->Arg(10000);
BENCHMARK(BM_dictionary_lookup_readonly)->Arg(10)->Arg(100)->Arg(10000);
BENCHMARK(BM_dictionary_lookup_from_json)->Arg(4)->Arg(10)->Arg(10000);
BENCHMARK(BM_unordered_map_lookup)->Arg(10)->Arg(100)->Arg(10000);
BENCHMARK(BM_dictionary_load_into)->Arg(10)->Arg(100)->Arg(10000);
BENCHMARK(BM_dictionary_load_new)->Arg(10)->Arg(100)->Arg(10000);
BENCHMARK(BM_dictionary_replace_string_beside_reader)->UseRealTime();
