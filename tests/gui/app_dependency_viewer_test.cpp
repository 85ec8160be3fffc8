// The real executable on the display: Dependencies (Ctrl+Shift+D) in a
// patcher window that declares two files opens the dependency viewer, whose
// table shows a row per declaration; Remove Dependency (Ctrl+Shift+X) on the
// selected row takes its row away, and Undo (Ctrl+Z) in the viewer brings it
// back.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app_run.h"
#include "x11_probe.h"

namespace {

namespace fs = std::filesystem;
using qor_gui::AppRun;

bool dpv_xdotool(const std::string& args)
{
    return std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs of screen lines holding dark (text) pixels between x0 and x1, top to
// bottom: one per line of text (the menu bar, the column header, the rows).
std::vector<std::pair<int, int>> dpv_textLines(const xprobe::Server& server, int x0, int x1, int top, int bottom)
{
    std::vector<std::pair<int, int>> out;
    int start = -1, clean = 0;
    for (int y = top; y < bottom; ++y) {
        bool ink = false;
        for (int x = x0; x < x1 && !ink; x += 1)
            ink = server.screenPixel(x, y).r < 110;
        if (ink) {
            if (start < 0)
                start = y;
            clean = 0;
        } else if (start >= 0 && ++clean >= 4) {
            out.push_back({start, y - clean});
            start = -1;
        }
    }
    if (start >= 0)
        out.push_back({start, bottom});
    return out;
}

// Presses the keys until the window's lines of text number `want` (bounded).
bool dpv_pressUntil(const xprobe::Server& server, Window w, const std::string& keys, size_t want)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
        int x = 0, y = 0, width = 0, height = 0;
        if (server.geometry(w, x, y, width, height) &&
            dpv_textLines(server, x + 8, x + 200, y, y + height).size() == want)
            return true;
        if (!keys.empty())
            dpv_xdotool("key " + keys);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    return false;
}

TEST(DependencyViewerWindow, ListsTheDeclarationsAndUndoesARemoval)
{
    xprobe::Server server;
    ASSERT_TRUE(std::getenv("DISPLAY") && server.ok()) << "gui tests run on an X display (xvfb-run -a)";
    ASSERT_EQ(std::system("command -v xdotool >/dev/null"), 0) << "xdotool is needed";
    AppRun app;
    app.writePreferences("{ \"preferences\" : { \"qoratstartup\" : 0 } }\n");
    const fs::path doc = app.write(
        "depsfixture.qorpat",
        "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 60, 80, 420, 260 ], \"boxes\" : [], \"lines\" : [],\n"
        "  \"dependencies\" : [ { \"name\" : \"alpha_notes.txt\", \"type\" : \"TEXT\" },\n"
        "                       { \"name\" : \"beta_media\", \"type\" : \"fold\" } ] } }\n");
    app.start({doc.string()});
    const Window w = server.waitForWindow("depsfixture");
    ASSERT_NE(w, 0u) << app.output();
    int x = 0, y = 0, width = 0, height = 0;
    ASSERT_TRUE(server.geometry(w, x, y, width, height));
    ASSERT_TRUE(dpv_xdotool("mousemove --sync " + std::to_string(x + width / 2) + " " +
                            std::to_string(y + height / 2) + " click 1"));

    // the shortcut again until the viewer's window shows (keys reach the
    // patcher window once the click has given it the focus)
    Window v = 0;
    for (int i = 0; i < 20 && v == 0; ++i) {
        dpv_xdotool("key ctrl+shift+d");
        v = server.waitForWindow("depsfixture Dependencies", std::chrono::seconds(2));
        if (v == 0)
            v = server.waitForWindow("depsfixture.qorpat Dependencies", std::chrono::seconds(1));
    }
    ASSERT_NE(v, 0u) << app.output();
    ASSERT_TRUE(server.geometry(v, x, y, width, height));

    // menu bar, column header and the two rows: four lines of text once drawn
    ASSERT_TRUE(dpv_pressUntil(server, v, "", 4)) << app.output();
    ASSERT_TRUE(server.geometry(v, x, y, width, height));
    const auto lines = dpv_textLines(server, x + 8, x + 200, y, y + height);
    ASSERT_EQ(lines.size(), 4u);
    const int firstRow = (lines[2].first + lines[2].second) / 2;
    EXPECT_GT(lines[3].first - lines[2].first, 14) << "one row below the other";

    // select the first row (in its Type cell: a click on a declared name edits
    // it), remove it: three lines; undo: four again
    ASSERT_TRUE(dpv_xdotool("mousemove --sync " + std::to_string(x + 300) + " " + std::to_string(firstRow) +
                            " click 1"));
    EXPECT_TRUE(dpv_pressUntil(server, v, "ctrl+shift+x", 3)) << "the removed declaration's row goes" << app.output();
    EXPECT_TRUE(dpv_pressUntil(server, v, "ctrl+z", 4)) << "undo brings it back";

    EXPECT_TRUE(server.closeWindow(v));
    EXPECT_TRUE(server.closeWindow(w));
    EXPECT_EQ(app.waitForExit(), 0) << app.output();
}

}  // namespace
