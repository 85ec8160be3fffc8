// str_tr with a language active against std::unordered_map<std::string,
// std::string> lookup of the same 10 000 texts (all of them translated). The
// translation call interns the text, then looks the symbol up in the table.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/app/translation.h"
#include "qor/qor.h"

namespace {

namespace fs = std::filesystem;
constexpr int kTexts = 10000;

// Repeatable text for an index: the multiplication wraps modulo 2^32, and its three lowest base-14
// digits pick the words. Index 1 gives digits 5, 8, 13, so "Object Clear Grid 1". The index at the
// end keeps texts distinct even when their words match.
std::string textFor(int i)
{
    static const char* const words[] = {"Open", "Save", "Patcher", "Window", "Inspector", "Object", "Colour",
                                        "Font", "Clear", "Paste", "Audio", "Status", "Zoom", "Grid"};
    std::string t;
    unsigned x = static_cast<unsigned>(i) * 2654435761u;
    for (int k = 0; k < 3; ++k, x /= 14)
        t += std::string(k ? " " : "") + words[x % 14];
    return t + " " + std::to_string(i);
}

struct Fixture {
    std::vector<std::string> texts;
    std::unordered_map<std::string, std::string> reference;
    fs::path root;
    Fixture()
    {
        // The process id keeps simultaneous runs out of each other's folder.
        root = fs::temp_directory_path() / ("qor_trbench_" + std::to_string(::getpid()));
        fs::create_directories(root / "fr");
        std::ofstream csv(root / "fr" / "bench.csv");
        for (int i = 0; i < kTexts; ++i) {
            texts.push_back(textFor(i));
            const std::string fr = "fr " + texts.back();
            reference[texts.back()] = fr;
            // The texts contain no quotes or commas, so the fields need no escaping.
            csv << "\"" << texts.back() << "\",\"" << fr << "\"\n";
        }
        // Closing flushes the rows to disk before the folder is read below.
        csv.close();
        short folder = 0;
        char name[MAX_FILENAME_CHARS] = "";
        // Activation is tried only if the path resolves. A failure is just printed here; BM_StrTr
        // finds it with its own check.
        if (path_frompathname((root / "fr").c_str(), &folder, name) != 0 ||
            translation_activatefolder(gensym("fr"), folder) != 0)
            std::fprintf(stderr, "translation_bench: the language folder could not be read\n");
    }
    ~Fixture() { fs::remove_all(root); }
};

Fixture& fixture()
{
    // Built on first use and shared by both benchmarks; its destructor removes the folder at
    // program exit.
    static Fixture f;
    return f;
}

void BM_StrTr(benchmark::State& state)
{
    Fixture& f = fixture();
    // Checks one known text first: without an active translation the loop would time something
    // other than successful lookups.
    if (std::string(str_tr(f.texts[7].c_str())) != f.reference[f.texts[7]]) {
        state.SkipWithError("no language active");
        return;
    }
    for (auto _ : state)
        for (const std::string& t : f.texts)
            benchmark::DoNotOptimize(str_tr(t.c_str()));
    // One iteration runs through all the texts, so the reported rate is per lookup, as in the map
    // case.
    state.SetItemsProcessed(state.iterations() * kTexts);
}
BENCHMARK(BM_StrTr);

void BM_UnorderedMapLookup(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state)
        for (const std::string& t : f.texts) {
            // the key as a std::string already: no copy is made per lookup
            auto it = f.reference.find(t);
            benchmark::DoNotOptimize(it == f.reference.end() ? t.c_str() : it->second.c_str());
        }
    state.SetItemsProcessed(state.iterations() * kTexts);
}
BENCHMARK(BM_UnorderedMapLookup);

}  // namespace
