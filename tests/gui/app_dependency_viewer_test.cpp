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
#include "text_lines.h"
#include "x11_probe.h"

namespace {

namespace fs = std::filesystem;
using qor_gui::AppRun;

using text_lines::pressUntil;
using text_lines::xdotool;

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
    ASSERT_TRUE(server.waitUntilPlaced(w, x, y, width, height));
    ASSERT_TRUE(xdotool("mousemove --sync " + std::to_string(x + width / 2) + " " +
                            std::to_string(y + height / 2) + " click 1"));

    // the shortcut again until the viewer's window shows (keys reach the
    // patcher window once the click has given it the focus)
    Window v = 0;
    for (int i = 0; i < 20 && v == 0; ++i) {
        xdotool("key ctrl+shift+d");
        v = server.waitForWindow("depsfixture Dependencies", std::chrono::seconds(2));
        if (v == 0)
            v = server.waitForWindow("depsfixture.qorpat Dependencies", std::chrono::seconds(1));
    }
    ASSERT_NE(v, 0u) << app.output();
    ASSERT_TRUE(server.waitUntilPlaced(v, x, y, width, height));

    // menu bar, column header and the two rows: four lines of text once drawn
    ASSERT_TRUE(pressUntil(server, v, "", 4)) << app.output();
    ASSERT_TRUE(server.geometry(v, x, y, width, height));
    const auto lines = text_lines::inWindow(server, x + 8, x + 200, y, y + height);
    ASSERT_EQ(lines.size(), 4u);
    const int firstRow = (lines[2].first + lines[2].second) / 2;
    EXPECT_GT(lines[3].first - lines[2].first, 14) << "one row below the other";

    // select the first row (in its Type cell: a click on a declared name edits
    // it), remove it: three lines; undo: four again
    ASSERT_TRUE(xdotool("mousemove --sync " + std::to_string(x + 300) + " " + std::to_string(firstRow) +
                            " click 1"));
    EXPECT_TRUE(pressUntil(server, v, "ctrl+shift+x", 3)) << "the removed declaration's row goes" << app.output();
    EXPECT_TRUE(pressUntil(server, v, "ctrl+z", 4)) << "undo brings it back";

    EXPECT_TRUE(server.closeWindow(v));
    EXPECT_TRUE(server.closeWindow(w));
    EXPECT_EQ(app.waitForExit(), 0) << app.output();
}

}  // namespace
