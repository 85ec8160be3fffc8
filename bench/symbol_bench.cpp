// gensym against std::unordered_map<std::string, ...> on the same 10 000 texts:
// lookup of existing texts, and making new ones. The texts are made of varied
// syllables, as names are. The table's buckets hash only the first 8
// characters, so a family of texts sharing them shares one chain: the pairs
// of shared prefixes and of file-like names measure that.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "qor/qor.h"

namespace {

constexpr int kTexts = 10000;

// A name of 2 to 4 syllables and a number, all chosen by the seed.
std::string nameFor(uint64_t seed)
{
    static const char* const syllables[] = {"ka", "lo", "mi", "ne", "po", "ru", "sa", "ti", "vo", "ze",
                                            "bar", "dim", "fox", "gul", "hep", "jin", "qua", "wex"};
    std::string name;
    uint64_t x = seed * 6364136223846793005ull + 1442695040888963407ull;
    int count = 2 + static_cast<int>((x >> 60) % 3);
    for (int k = 0; k < count; k++) {
        name += syllables[(x >> (8 * k)) % 18];
        x = x * 6364136223846793005ull + 1442695040888963407ull;
    }
    return name + "_" + std::to_string(seed % 997);
}

std::vector<std::string> makeTexts(const char* prefix, int round)
{
    std::vector<std::string> texts;
    texts.reserve(kTexts);
    for (int i = 0; i < kTexts; i++)
        texts.push_back(nameFor(static_cast<uint64_t>(round) * kTexts + i) + prefix);
    return texts;
}

const std::vector<std::string>& hitTexts()
{
    static const std::vector<std::string> texts = [] {
        auto t = makeTexts("_hit", 0);
        for (auto& s : t)
            gensym(s.c_str());
        return t;
    }();
    return texts;
}

// Looks up the texts in turn, through gensym or a map filled with them.
void gensymHits(benchmark::State& state, const std::vector<std::string>& texts)
{
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(gensym(texts[i].c_str()));
        if (++i == texts.size())
            i = 0;
    }
}

void mapHits(benchmark::State& state, const std::vector<std::string>& texts)
{
    std::unordered_map<std::string, t_symbol> map;
    for (auto& s : texts)
        map.emplace(s, t_symbol{});
    size_t i = 0;
    for (auto _ : state) {
        // The map needs a std::string key, as a caller holding a C text would build.
        benchmark::DoNotOptimize(&map.find(texts[i].c_str())->second);
        if (++i == texts.size())
            i = 0;
    }
}

// Adds a batch of texts new to the table per iteration (symbols are never freed).
template <typename Add>
void newBatches(benchmark::State& state, int& round, Add add)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto texts = makeTexts("_new", ++round);
        state.ResumeTiming();
        for (auto& s : texts)
            add(s);
    }
    state.SetItemsProcessed(state.iterations() * kTexts);
}

void BM_gensym_hit(benchmark::State& state)
{
    gensymHits(state, hitTexts());
}
BENCHMARK(BM_gensym_hit);

void BM_unordered_map_hit(benchmark::State& state)
{
    mapHits(state, hitTexts());
}
BENCHMARK(BM_unordered_map_hit);

// 10 000 texts that share their first 8 characters: one bucket, one chain.
// Goal: a hit among them within 2x of BM_gensym_hit (distinct texts).
const std::vector<std::string>& sharedPrefixTexts()
{
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> t;
        for (int i = 0; i < kTexts; i++)
            t.push_back("sharedpf_" + std::to_string(i));
        for (auto& s : t)
            gensym(s.c_str());
        return t;
    }();
    return texts;
}

void BM_gensym_hit_shared_prefix(benchmark::State& state)
{
    gensymHits(state, sharedPrefixTexts());
}
BENCHMARK(BM_gensym_hit_shared_prefix);

void BM_unordered_map_hit_shared_prefix(benchmark::State& state)
{
    mapHits(state, sharedPrefixTexts());
}
BENCHMARK(BM_unordered_map_hit_shared_prefix);

// 10 000 file-like names ("file123.txt", "kick_0042.wav", "take 7.aif"): a
// family of names shares its first 8 characters in many ways, as the files of a
// project do. Goal: a hit among them within 2x of BM_gensym_hit (distinct texts).
const std::vector<std::string>& fileNameTexts()
{
    static const std::vector<std::string> texts = [] {
        static const char* const kinds[] = {".txt", ".wav", ".aif", ".json", ".qorpat"};
        std::vector<std::string> t;
        for (int i = 0; i < kTexts; i++) {
            const std::string n = std::to_string(i);
            switch (i % 4) {
            case 0: t.push_back("file" + n + kinds[i % 5]); break;
            case 1: t.push_back("kick_" + std::string(4 - std::min<size_t>(4, n.size()), '0') + n + ".wav"); break;
            case 2: t.push_back("take " + n + kinds[(i / 4) % 5]); break;
            default: t.push_back("samples/loop_" + n + ".aif"); break;
            }
        }
        for (auto& s : t)
            gensym(s.c_str());
        return t;
    }();
    return texts;
}

void BM_gensym_hit_file_names(benchmark::State& state)
{
    gensymHits(state, fileNameTexts());
}
BENCHMARK(BM_gensym_hit_file_names);

void BM_unordered_map_hit_file_names(benchmark::State& state)
{
    mapHits(state, fileNameTexts());
}
BENCHMARK(BM_unordered_map_hit_file_names);

// Runs after the hits, so that every hit sees the same table.
void BM_gensym_new(benchmark::State& state)
{
    static int round = 0;
    newBatches(state, round, [](const std::string& s) { benchmark::DoNotOptimize(gensym(s.c_str())); });
}
BENCHMARK(BM_gensym_new)->Iterations(20);

void BM_unordered_map_insert(benchmark::State& state)
{
    static int round = 0;
    std::unordered_map<std::string, t_symbol> map;
    newBatches(state, round,
               [&](const std::string& s) { benchmark::DoNotOptimize(&map.try_emplace(s.c_str()).first->second); });
}
BENCHMARK(BM_unordered_map_insert)->Iterations(20);

}  // namespace
