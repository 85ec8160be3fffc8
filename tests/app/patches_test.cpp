// The real executable on patchers written here: loadbang into the built-in
// objects into print, an abstraction saved beside its document, and cycle~
// into tirp~ into print on the null audio driver, reading the lines the print
// boxes put on the terminal.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "app_patch.h"

namespace {

using apppatch::Cord;

// One chain of boxes fired by its own loadbang (box 0 of the chain, added
// here); the chain's print box posts under `label`.
struct Chain {
    std::vector<std::string> boxes;   // after the loadbang
    std::vector<Cord> cords;          // box numbers within the chain, the loadbang being 0
    const char* label;
    std::vector<std::string> lines;   // what `label` prints, in order
};

TEST(Patches, LoadbangIntoBuiltinObjectsIntoPrint)
{
    const std::vector<Chain> chains = {
        // trigger sends right to left; print shows each message kind
        {{"t b 3 1.5 foo", "print trig"},
         {{0, 0, 1, 0}, {1, 0, 2, 0}, {1, 1, 2, 0}, {1, 2, 2, 0}, {1, 3, 2, 0}},
         "trig",
         {"trig: foo ", "trig: 1.500000", "trig: 3", "trig: bang"}},
        {{"b 2", "print bb"}, {{0, 0, 1, 0}, {1, 0, 2, 0}, {1, 1, 2, 0}}, "bb", {"bb: bang", "bb: bang"}},
        {{"t 3", "swap 9", "print swap"},
         {{0, 0, 1, 0}, {1, 0, 2, 0}, {2, 0, 3, 0}, {2, 1, 3, 0}},
         "swap",
         {"swap: 3", "swap: 9"}},
        // a send reaches its receive without a cord
        {{"t 42", "s qt_bus", "r qt_bus", "print bus"}, {{0, 0, 1, 0}, {1, 0, 2, 0}, {3, 0, 4, 0}}, "bus", {"bus: 42"}},
        // two receives of one name: the one made later gets the message first
        {{"t b", "s qt_two", "r qt_two", "t 1", "r qt_two", "t 2", "print two"},
         {{0, 0, 1, 0}, {1, 0, 2, 0}, {3, 0, 4, 0}, {4, 0, 7, 0}, {5, 0, 6, 0}, {6, 0, 7, 0}},
         "two",
         {"two: 2", "two: 1"}},
        // a value made with atoms shares them with a value made without
        {{"v qt_val", "print val", "v qt_val 1 2"}, {{0, 0, 1, 0}, {1, 0, 2, 0}}, "val", {"val: 1 2"}},
        {{"pack b 9", "route a b", "print route"}, {{0, 0, 1, 0}, {1, 0, 2, 0}, {2, 1, 3, 0}}, "route", {"route: 9"}},
        {{"pack c 9", "route a b", "print unmatched"},
         {{0, 0, 1, 0}, {1, 0, 2, 0}, {2, 2, 3, 0}},
         "unmatched",
         {"unmatched: c 9"}},
        {{"t 3", "sel 1 3", "print sel"}, {{0, 0, 1, 0}, {1, 0, 2, 0}, {2, 1, 3, 0}, {2, 2, 3, 0}}, "sel", {"sel: bang"}},
        {{"t 4", "sel 1 3", "print rejected"},
         {{0, 0, 1, 0}, {1, 0, 2, 0}, {2, 0, 3, 0}, {2, 1, 3, 0}, {2, 2, 3, 0}},
         "rejected",
         {"rejected: 4"}},
        {{"t 8", "gate 2 1", "print gate"}, {{0, 0, 1, 0}, {1, 0, 2, 1}, {2, 0, 3, 0}, {2, 1, 3, 0}}, "gate", {"gate: 8"}},
        {{"t 8", "gate 2", "print closed"}, {{0, 0, 1, 0}, {1, 0, 2, 1}, {2, 0, 3, 0}, {2, 1, 3, 0}}, "closed", {}},
        {{"t 5", "switch 2 1", "print switch"}, {{0, 0, 1, 0}, {1, 0, 2, 1}, {2, 0, 3, 0}}, "switch", {"switch: 5"}},
        {{"pack 4 5", "unpack 0 0", "print unpack"},
         {{0, 0, 1, 0}, {1, 0, 2, 0}, {2, 0, 3, 0}, {2, 1, 3, 0}},
         "unpack",
         {"unpack: 5", "unpack: 4"}},
        {{"pack hello 2.5 x", "print list"}, {{0, 0, 1, 0}, {1, 0, 2, 0}}, "list", {"list: hello 2.5 x"}},
    };
    std::vector<std::string> boxes;
    std::vector<Cord> cords;
    for (const Chain& c : chains) {
        const int base = static_cast<int>(boxes.size());
        boxes.push_back("loadbang");
        boxes.insert(boxes.end(), c.boxes.begin(), c.boxes.end());
        for (const Cord& k : c.cords)
            cords.push_back({base + k.from, k.outlet, base + k.to, k.inlet});
    }
    apppatch::Tree tree;
    std::ofstream(tree.root / "tree/Yutbek/init/zz-quit.txt") << "; qor quit;\n";
    const auto doc = tree.write("builtins.qorpat", apppatch::patcher_json(boxes, cords));
    const apppatch::Run r = tree.run({doc.string()});
    ASSERT_EQ(r.status, 0) << r.output;
    for (const Chain& c : chains)
        EXPECT_EQ(apppatch::lines_starting(r.output, std::string(c.label) + ":"), c.lines)
            << c.label << "\n" << r.output;
    EXPECT_EQ(r.output.find("No such object"), std::string::npos) << r.output;
}

// A document whose box names an abstraction saved beside it, opened by its
// full path from another working folder: the abstraction is found in the
// document's folder and gets the box's argument.
TEST(Patches, AbstractionBesideTheDocumentIsFound)
{
    apppatch::Tree tree;
    std::ofstream(tree.root / "tree/Yutbek/init/zz-quit.txt") << "; qor quit;\n";
    tree.write("qt_beside.qorpat",
               apppatch::patcher_json({"loadbang", "t #1", "print beside"}, {{0, 0, 1, 0}, {1, 0, 2, 0}}));
    const auto doc = tree.write("main.qorpat", apppatch::patcher_json({"qt_beside 7"}, {}));
    const apppatch::Run r = tree.run({doc.string()}, std::chrono::seconds(90), tree.root / "home");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(apppatch::lines_starting(r.output, "beside:"), std::vector<std::string>{"beside: 7"}) << r.output;
    EXPECT_EQ(r.output.find("No such object"), std::string::npos) << r.output;
}

// cycle~ 1000 into tirp~ on the null driver, started and stopped from the
// patch; the patch quits once the first peak is printed.
TEST(Patches, CycleIntoTirpPrintsItsPeakOnTheNullDriver)
{
    const std::vector<std::string> boxes = {
        "loadbang",                     // 0
        "t b b b",                      // 1
        "if 1 then send dsp start",     // 2
        "if 1 then send dsp status",    // 3
        "cycle~ 1000",                  // 4
        "tirp~ 1024",                   // 5
        "route 1",                      // 6
        "t b b l",                      // 7
        "print peak",                   // 8
        "if 1 then send dsp stop",      // 9
        "if 1 then send qor quit",      // 10
    };
    const std::vector<Cord> cords = {{0, 0, 1, 0}, {1, 2, 2, 0}, {1, 1, 3, 0}, {1, 0, 5, 0}, {4, 0, 5, 0},
                                     {5, 0, 6, 0}, {6, 0, 7, 0}, {7, 2, 8, 0}, {7, 1, 9, 0}, {7, 0, 10, 0}};
    apppatch::Tree tree;
    const auto doc = tree.write("dsp.qorpat", apppatch::patcher_json(boxes, cords));
    const apppatch::Run r = tree.run({doc.string()});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(apppatch::lines_starting(r.output, "dsp: "),
              std::vector<std::string>{"dsp: on, driver null, sample rate 44100, vector size 64"})
        << r.output;
    const std::vector<std::string> peaks = apppatch::lines_starting(r.output, "peak: ");
    ASSERT_EQ(peaks.size(), 1u) << r.output;
    char* end = nullptr;
    const double freq = std::strtod(peaks[0].c_str() + 6, &end);
    const double amp = std::strtod(end, nullptr);
    // within one bin of 44100 / 1024 Hz; the weighted amplitude of a full-scale sine under the
    // Blackman window (its mean 0.42, times the square root of 2 of the level model)
    EXPECT_NEAR(freq, 1000.0, 44100.0 / 1024.0) << peaks[0];
    EXPECT_NEAR(amp, 0.42 * std::sqrt(2.0), 0.42 * std::sqrt(2.0) * 0.03) << peaks[0];
}

}  // namespace
