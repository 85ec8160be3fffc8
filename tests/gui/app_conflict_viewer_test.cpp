// The real executable on the display: a collective named on the command
// line whose entry disagrees with the file of the same name on disk opens
// its patcher and, beside it, the conflict viewer with a row for that entry.
// "Use Disk Version" chosen in the row's Action menu, then Merge Conflicts
// (Ctrl+Shift+G): the disk file keeps its bytes and the collective's version
// is kept aside in the merge's discarded folder. The default choice of a
// changed file ("Use Device Version") would have written the collective's
// bytes over the disk file: the test tells the two apart on disk.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "app_run.h"
#include "collective_bytes.h"
#include "text_lines.h"
#include "x11_probe.h"

namespace {

namespace fs = std::filesystem;
using qor_gui::AppRun;
using text_lines::xdotool;

std::string cv_patcher(const char* marker)
{
    return std::string("{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 60, 80, 360, 220 ], \"boxes\" : [ ],\n"
                       "  \"lines\" : [ ], \"description\" : \"") +
           marker + "\" } }\n";
}

// The files of that name anywhere below the folder.
std::vector<fs::path> cv_findBelow(const fs::path& folder, const std::string& name)
{
    std::vector<fs::path> out;
    std::error_code ec;
    if (!fs::exists(folder, ec))
        return out;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file() && it->path().filename() == name)
            out.push_back(it->path());
    return out;
}

// The colours of a strip of the screen (a cell), to see it redrawn.
std::vector<int> cv_strip(const xprobe::Server& server, int x0, int x1, int y)
{
    std::vector<int> out;
    for (int x = x0; x < x1; x += 2) {
        const xprobe::Rgb p = server.screenPixel(x, y);
        out.push_back(p.r * 65536 + p.g * 256 + p.b);
    }
    return out;
}

// The top-level windows that were not there before.
std::vector<Window> cv_newWindows(const xprobe::Server& server, const std::vector<Window>& before)
{
    std::vector<Window> out;
    for (Window w : server.topLevels())
        if (std::find(before.begin(), before.end(), w) == before.end())
            out.push_back(w);
    return out;
}

// On a failure the screen is kept as conflict_viewer_failure.xwd in the
// test's working folder (taken while the program still runs).
struct ShotOnFailure {
    ~ShotOnFailure()
    {
        if (::testing::Test::HasFailure())
            (void)std::system("xwd -root -silent -out conflict_viewer_failure.xwd 2>/dev/null");
    }
};

TEST(ConflictViewerWindow, ListsTheConflictAndMergeKeepsTheChosenDiskVersion)
{
    xprobe::Server server;
    ASSERT_TRUE(std::getenv("DISPLAY") && server.ok()) << "gui tests run on an X display (xvfb-run -a)";
    ASSERT_EQ(std::system("command -v xdotool >/dev/null"), 0) << "xdotool is needed";
    AppRun app;
    app.writePreferences("{ \"preferences\" : { \"qoratstartup\" : 0 } }\n");
    // the disk file, beside the collective (the opened file's folder is searched)
    const std::string diskBytes = cv_patcher("the disk version, edited since the collective was built");
    const fs::path disk = app.write("cv_shared.qorpat", diskBytes);
    const std::string deviceBytes = cv_patcher("collective");
    // the entry's date, in seconds since 1904: a day before now
    const auto deviceDate = static_cast<uint32_t>(std::time(nullptr) + 2082844800LL - 86400);
    const fs::path doc = app.root / "docs" / "cvfixture.qzf";
    std::ofstream(doc, std::ios::binary) << collective_bytes::collective(
        {{"cvfixture.qorpat", cv_patcher("top"), 0x1}, {"cv_shared.qorpat", deviceBytes, 0, 0x4a534f4e, deviceDate}});
    app.start({doc.string()});

    const ShotOnFailure shot;
    const Window v = server.waitForWindow("cvfixture Conflicts");
    ASSERT_NE(v, 0u) << "opening the collective's patcher opens its conflict viewer\n" << app.output();
    int x = 0, y = 0, width = 0, height = 0;
    ASSERT_TRUE(server.waitUntilPlaced(v, x, y, width, height));

    // the menu bar, the column header, the one row and the toolbar's buttons
    // at the bottom
    ASSERT_TRUE(text_lines::pressUntil(server, v, "", 4)) << app.output();
    ASSERT_TRUE(server.geometry(v, x, y, width, height));
    const auto lines = text_lines::inWindow(server, x + 8, x + 200, y, y + height);
    ASSERT_EQ(lines.size(), 4u);
    const int row = (lines[2].first + lines[2].second) / 2;
    EXPECT_GT(lines[2].first - lines[1].second, 4) << "the row stands below the header";
    EXPECT_GT(lines[3].first - lines[2].second, 100) << "no second row";
    // the columns by their share of the window (Name 200, Device Version 160,
    // Action 140 of 660): the row's cells all hold text
    auto at = [&](int of660) { return x + width * of660 / 660; };
    for (int from : {4, 204, 364, 504})
        EXPECT_FALSE(
            text_lines::inWindow(server, at(from), at(from + 130), lines[2].first, lines[2].second + 1).empty())
            << "a cell of the row at " << from;

    // the Action cell's menu: its third item is "Use Disk Version"
    const int actionX = at(430);
    const std::vector<int> before = cv_strip(server, at(362), at(498), row);
    bool chosen = false;
    for (int attempt = 0; attempt < 5 && !chosen; ++attempt) {
        const std::vector<Window> windows = server.topLevels();
        ASSERT_TRUE(xdotool("mousemove --sync " + std::to_string(actionX) + " " + std::to_string(row) + " click 1"));
        Window menu = 0;
        for (int i = 0; i < 50 && menu == 0; ++i) {
            for (Window w : cv_newWindows(server, windows)) {
                int mx = 0, my = 0, mw = 0, mh = 0;
                if (server.geometry(w, mx, my, mw, mh) && mh > 30 && mh < 200)
                    menu = w;
            }
            if (menu == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (menu == 0)
            continue;
        int mx = 0, my = 0, mw = 0, mh = 0;
        ASSERT_TRUE(server.geometry(menu, mx, my, mw, mh));
        // three items of equal height: onto the last one, then a click on it
        // until the menu goes (a click that comes too soon after the menu
        // opened is not taken; Return takes the item under the pointer)
        ASSERT_TRUE(xdotool("mousemove --sync " + std::to_string(mx + mw / 2) + " " +
                            std::to_string(my + mh * 5 / 6)));
        for (int i = 0; i < 20 && server.mapped(menu); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            xdotool(i % 2 == 0 ? "click 1" : "key Return");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // the menu gone, the cell shows another text
        for (int i = 0; i < 50 && !chosen; ++i) {
            chosen = !server.mapped(menu) && cv_strip(server, at(362), at(498), row) != before;
            if (!chosen)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    ASSERT_TRUE(chosen) << "the Action cell shows the choice" << app.output();

    // merge: the collective's version goes to the discarded folder, the disk file stays
    const fs::path mergeFolder = app.root / "docs" / "cvfixture";
    std::vector<fs::path> kept;
    for (int i = 0; i < 60 && kept.empty(); ++i) {
        xdotool("key ctrl+shift+g");
        for (int j = 0; j < 10 && kept.empty(); ++j) {
            for (const fs::path& p : cv_findBelow(mergeFolder, "cv_shared.qorpat"))
                if (p.string().find("/discarded/") != std::string::npos)
                    kept.push_back(p);
            if (kept.empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    ASSERT_EQ(kept.size(), 1u) << "one merge, one copy kept aside\n" << app.output();
    EXPECT_EQ(qor_gui::slurp(kept.front()), deviceBytes) << "the collective's version is what was kept aside";
    EXPECT_EQ(qor_gui::slurp(disk), diskBytes) << "the disk file the user chose keeps its bytes";
    EXPECT_EQ(cv_findBelow(mergeFolder, "cv_shared.qorpat").size(), 1u) << "no other copy written";

    EXPECT_TRUE(server.closeWindow(v));
    for (Window w : server.windowsTitled("cvfixture"))
        EXPECT_TRUE(server.closeWindow(w));
    EXPECT_EQ(app.waitForExit(), 0) << app.output();
}

}  // namespace
