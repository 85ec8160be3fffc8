// bench/menus_bench.cpp: building the interface from a definition file of
// 400 commands and 40 menus against reading the same file into dictionaries
// alone (each reads one dictionary and frees one per round: the reader keeps
// the interface dictionary and frees the one it replaces); opening a 50-item menu with its "updatecommand" round against
// building the same toolkit popup menu directly.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

#include "jpatcherlib/commands/QorMenuModel.h"
#include "jpatcherlib/commands/jmenu.h"
#include "qor/qor_atom.h"
#include "qor/qor_class.h"
#include "qor/qor_dictionary.h"
#include "qor/qor_object.h"
#include "qor/qor_path.h"
#include "qor/qor_symbol.h"

namespace {

namespace fs = std::filesystem;

// Two shared fixtures serve two pairs of benchmarks. The definition file is written once to a
// temporary directory, then read either into commands and menus, which freeBuilt() removes by name
// after each round, or into a plain dictionary. The fifty-item menu is built once in memory with a
// target object that answers its update round, and is compared with filling a popup by hand. The
// counts divide evenly, 400 / 40 = 10, so each command appears in exactly one menu.
constexpr int k_commands = 400, k_menus = 40;

// Owns a directory on disk: the constructor writes the file and resolves the directory to the
// short path id that the readers take along with the file name; the destructor deletes the
// directory and its contents.
struct DefinitionFile {
    fs::path dir;
    short path = 0;
    DefinitionFile()
    {
        // The process id keeps two runs at the same time from sharing, and deleting, one
        // directory.
        dir = fs::temp_directory_path() / ("qor_menus_bench_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        std::ostringstream o;
        o << "{ \"interface\" : { \"commands\" : [\n";
        // Letters cycle through 26 and every third command adds shift, so shortcuts repeat every
        // 78 commands: 0 and 78 both get "shift a", while 1 gets "b".
        for (int i = 0; i < k_commands; ++i)
            o << (i ? ",\n" : "") << "{ \"message\" : \"bc" << i << "\", \"label\" : \"Command " << i
              << "\", \"target\" : \"owner\", \"shortcut\" : \"" << (i % 3 ? "" : "shift ") << char('a' + i % 26)
              << "\" }";
        o << "],\n \"menus\" : [\n";
        for (int m = 0; m < k_menus; ++m) {
            o << (m ? ",\n" : "") << "{ \"id\" : \"bm" << m << "\", \"label\" : \"Menu " << m << "\", \"commands\" : [";
            // Menu m lists bc(10m) to bc(10m + 9) with a "-" entry before the sixth: menu 3 holds
            // bc30 to bc34, "-", then bc35 to bc39.
            for (int i = 0; i < k_commands / k_menus; ++i)
                o << (i ? ", " : "") << (i == 5 ? "\"-\", " : "") << "\"bc" << (m * (k_commands / k_menus) + i) << "\"";
            o << "] }";
        }
        o << "],\n \"menubar\" : { \"id\" : \"bbar\", \"menus_runtime\" : [ \"bm0\", \"bm1\", \"bm2\" ] } } }\n";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before anything can read it.
        std::ofstream(dir / "bench_interface.json") << o.str();
        path_frompathname(dir.string().c_str(), &path, nullptr);
    }
    ~DefinitionFile() { fs::remove_all(dir); }
};

DefinitionFile& file()
{
    static DefinitionFile f;
    return f;
}

// Finds what was built by the names the constructor generated, so both loops must follow its "bc"
// and "bm" numbering. A name that was not built is skipped. Without this, the last round's
// commands and menus would still be registered when the next one reads the file.
void freeBuilt()
{
    for (int i = 0; i < k_commands; ++i)
        if (t_jcommand* c = jcommand_lookup(gensym(("bc" + std::to_string(i)).c_str())))
            object_free(c);
    for (int m = 0; m < k_menus; ++m)
        if (t_jmenu* menu = jmenu_lookup(gensym(("bm" + std::to_string(m)).c_str())))
            object_free(menu);
}

void BM_InterfaceFromFile(benchmark::State& state)
{
    jmenu_init();
    for (auto _ : state) {
        benchmark::DoNotOptimize(jmenu_interface_fromjsonfile("bench_interface.json", file().path));
        // Freeing 400 commands and 40 menus is teardown, so it stays out of the measured time.
        state.PauseTiming();
        freeBuilt();
        state.ResumeTiming();
    }
}

void BM_DictionaryFromFile(benchmark::State& state)
{
    for (auto _ : state) {
        t_dictionary* d = nullptr;
        dictionary_read("bench_interface.json", file().path, &d);
        benchmark::DoNotOptimize(d);
        object_free(d);   // as the interface reader frees the dictionary it replaces
    }
}

// A target that enables every command it is asked about.
struct Target {
    // Must stay the first member: object_alloc() returns the address of the object header, which
    // is cast to Target.
    t_object header;
};
t_atom_long target_updatecommand(Target*, t_symbol*, t_atom_long*)
{
    return 1;
}

// Built once through fifty() and has no destructor, so the menu, its commands and the target last
// until the process ends. A second instance would register the same class and command names again.
struct FiftyItems {
    t_jmenu* menu = nullptr;
    Target* target = nullptr;
    FiftyItems()
    {
        juce::initialiseJuce_GUI();
        jmenu_init();
        t_class* c = class_new("menubenchtarget", nullptr, nullptr, sizeof(Target), nullptr, A_CANT, 0);
        class_addmethod(c, reinterpret_cast<method>(target_updatecommand), "updatecommand", A_CANT, 0);
        class_register(gensym("nobox"), c);
        target = static_cast<Target*>(object_alloc(c));
        t_atom av[50];
        for (int i = 0; i < 50; ++i) {
            const std::string name = "fifty" + std::to_string(i);
            jcommand_new(gensym(name.c_str()), gensym(("Item " + std::to_string(i)).c_str()), gensym("owner"), nullptr,
                         nullptr, nullptr, nullptr, "", 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
            // The menu refers to its commands by name, so each symbol here must match the one just
            // given to jcommand_new().
            atom_setsym(av + i, gensym(name.c_str()));
        }
        menu = jmenu_new(gensym("fiftymenu"), gensym("Fifty"), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                         50, av);
    }
};

FiftyItems& fifty()
{
    static FiftyItems f;
    return f;
}

void BM_Open50ItemMenuWithUpdate(benchmark::State& state)
{
    FiftyItems& f = fifty();
    for (auto _ : state) {
        // The update comes before the popup is made, so the popup is built from the state the
        // target has just answered for.
        jmenu_update(f.menu, &f.target->header);
        juce::PopupMenu popup = QorMenuModel::makeMenu(f.menu->platform, nullptr, true);
        benchmark::DoNotOptimize(popup.getNumItems());
    }
}

void BM_Build50ItemPopupDirectly(benchmark::State& state)
{
    // Called only for its side effect: the constructor initialises JUCE's GUI, which this
    // benchmark also needs when it runs alone.
    fifty();
    juce::StringArray texts;
    for (int i = 0; i < 50; ++i)
        texts.add("Item " + juce::String(i));
    for (auto _ : state) {
        juce::PopupMenu popup;
        // Ids run from 4353 to 4402, clear of 0, which JUCE reserves for a menu dismissed without
        // a choice. Each item is enabled and unticked.
        for (int i = 0; i < 50; ++i)
            popup.addItem(4353 + i, texts[i], true, false);
        benchmark::DoNotOptimize(popup.getNumItems());
    }
}

}  // namespace

// A fixed count makes both file benchmarks read the file 60 times per run, whatever each round
// costs.
BENCHMARK(BM_InterfaceFromFile)->Unit(benchmark::kMicrosecond)->Iterations(60);
BENCHMARK(BM_DictionaryFromFile)->Unit(benchmark::kMicrosecond)->Iterations(60);
BENCHMARK(BM_Open50ItemMenuWithUpdate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Build50ItemPopupDirectly)->Unit(benchmark::kMicrosecond);
