// The standalone form: an application bundle renamed MyPatch.app that carries
// MyPatch.qzf in its Contents folder opens the collective at start-up and
// loads its top-level patcher, whose abstraction comes out of the collective
// too. The collective is written here byte by byte, as the file format stands.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app_patch.h"
#include "collective_bytes.h"

namespace {

using collective_bytes::collective;

TEST(Standalone, TheBundlesCollectiveOpensItsPatcher)
{
    apppatch::Tree tree;
    namespace fs = std::filesystem;
    fs::rename(tree.root / "tree/Qor.app", tree.root / "tree/MyPatch.app");
    // the loadbang reaches the abstraction first (made earlier), then quits
    const std::string top = apppatch::patcher_json({"qt_inside 5", "loadbang", "if 1 then send qor quit"},
                                                   {{1, 0, 2, 0}});
    const std::string inside =
        apppatch::patcher_json({"loadbang", "t #1", "print standalone"}, {{0, 0, 1, 0}, {1, 0, 2, 0}});
    std::ofstream(tree.root / "tree/MyPatch.app/Contents/MyPatch.qzf", std::ios::binary)
        << collective({{"MyPatch.qorpat", top, 0x11}, {"qt_inside.qorpat", inside, 0}});
    // a disk copy of the abstraction that must not be the one used
    std::ofstream(tree.root / "tree/qt_inside.qorpat")
        << apppatch::patcher_json({"loadbang", "print fromdisk"}, {{0, 0, 1, 0}});
    fs::path exe = tree.root / "tree/MyPatch.app/Contents/Linux-x86_64/Qor";
    ASSERT_TRUE(fs::exists(exe));
    const apppatch::Run r = tree.run({}, std::chrono::seconds(90), {}, "MyPatch.app");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(apppatch::lines_starting(r.output, "standalone:"), std::vector<std::string>{"standalone: 5"}) << r.output;
    EXPECT_TRUE(apppatch::lines_starting(r.output, "fromdisk").empty()) << r.output;
    EXPECT_EQ(r.output.find("No such object"), std::string::npos) << r.output;
}

}  // namespace

namespace {

// A collective named on the command line opens with its flagged patcher loaded.
TEST(Standalone, ACollectiveOnTheCommandLineLoadsItsPatcher)
{
    apppatch::Tree tree;
    const std::string top = apppatch::patcher_json(
        {"loadbang", "t fromcollective", "print opened", "if 1 then send qor quit"},
        {{0, 0, 1, 0}, {1, 0, 2, 0}, {0, 0, 3, 0}});
    const std::string quiet = apppatch::patcher_json({"loadbang", "print notflagged"}, {{0, 0, 1, 0}});
    const std::filesystem::path doc = tree.root / "docs" / "bundle.qzf";
    std::ofstream(doc, std::ios::binary) << collective({{"top.qorpat", top, 0x1}, {"quiet.qorpat", quiet, 0}});
    const apppatch::Run r = tree.run({doc.string()});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(apppatch::lines_starting(r.output, "opened:"), std::vector<std::string>{"opened: fromcollective "})
        << r.output;
    EXPECT_TRUE(apppatch::lines_starting(r.output, "notflagged").empty()) << r.output;
}

}  // namespace
