// The real executable on the display: the qor object's "midisetup" opens the
// MIDI Setup window, which lists the loopback driver's ports (two input rows
// then two output rows, striped by direction); clicking "On" reaches the
// driver, and a letter and an offset chosen from the cells' menus are kept
// (the driver's preferences file holds them once the program quits). A
// double click on a MIDI object shows its port pop-up menu.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app_run.h"
#include "x11_probe.h"

namespace {

namespace fs = std::filesystem;
using qor_gui::AppRun;

bool xdotool(const std::string& args)
{
    return std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()) == 0;
}

bool near(xprobe::Rgb a, xprobe::Rgb b, int tolerance = 3)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// The row stripes: inputs .96 .97 .835 and .99 .99 .878, outputs .90 .95 .937
// and .933 1. 1.
const xprobe::Rgb kIn[2] = {{245, 247, 213}, {252, 252, 224}};
const xprobe::Rgb kOut[2] = {{230, 242, 239}, {238, 255, 255}};

struct Band {
    bool input;
    int top, bottom;
    int middle() const { return (top + bottom) / 2; }
};

// The stripes down a column of the screen, top to bottom: runs of one stripe
// colour at least 10 pixels high.
std::vector<Band> bands(const xprobe::Server& server, int x, int top, int bottom)
{
    std::vector<Band> out;
    int runTop = -1, kind = -1;   // kind: 0..1 inputs, 2..3 outputs
    auto close = [&](int y) {
        if (kind >= 0 && y - runTop >= 10)
            out.push_back({kind < 2, runTop, y - 1});
        kind = -1;
    };
    for (int y = top; y < bottom; ++y) {
        const xprobe::Rgb p = server.screenPixel(x, y);
        int k = -1;
        for (int i = 0; i < 2; ++i) {
            if (near(p, kIn[i]))
                k = i;
            if (near(p, kOut[i]))
                k = 2 + i;
        }
        if (k != kind) {
            close(y);
            if (k >= 0) {
                kind = k;
                runTop = y;
            }
        }
    }
    close(bottom);
    return out;
}

// Polls until the point no longer shows the colour (a menu opened over it).
bool changes(const xprobe::Server& server, int x, int y, xprobe::Rgb was, int seconds = 10)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (!near(server.screenPixel(x, y), was, 1))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool waitForOutput(const AppRun& app, const std::string& text)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
        if (app.output().find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Chooses an item of the menu a click on the cell at (x, y) opens: the
// menu opens with the cell's current item under the pointer and the items
// after it over the rows below it, down over the empty space below the ports
// (whose stripes, unlike the ports' rows, never change with the selection);
// a nudge lights the current item and the keys move down from it.
void chooseFromCellMenu(const xprobe::Server& server, int x, int y, int downs)
{
    const int probeY = y + 6 * 21;   // the empty space below the ports: never selected
    const xprobe::Rgb before = server.screenPixel(x + 20, probeY);
    // A click the machine delays between its press and its release is a held
    // press to the menu, which then takes its current item on the release
    // and closes (the value stays): the menu is opened again (bounded) until
    // it stays open for the keys, which would otherwise reach the window.
    bool open = false;
    for (int attempt = 0; attempt < 3 && !open; ++attempt) {
        ASSERT_TRUE(xdotool("mousemove --sync " + std::to_string(x) + " " + std::to_string(y)));
        ASSERT_TRUE(xdotool("click 1"));
        ASSERT_TRUE(changes(server, x + 20, probeY, before)) << "the cell's menu opens over the rows below";
        // the current item, under the pointer, lights once the pointer moves
        // over it; the keys move from the lit item, so wait for the light first
        const xprobe::Rgb unlit = server.screenPixel(x + 20, y);
        ASSERT_TRUE(xdotool("mousemove_relative --sync 2 0"));
        changes(server, x + 20, y, unlit, 2);   // bounded; an item lit already shows no change
        open = !near(server.screenPixel(x + 20, probeY), before, 1);
    }
    ASSERT_TRUE(open) << "the cell's menu closed by itself three times";
    for (int i = 0; i < downs; ++i)
        ASSERT_TRUE(xdotool("key Down"));
    ASSERT_TRUE(xdotool("key Return"));
    // the menu closes: the rows below show their stripes again
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end && !near(server.screenPixel(x + 20, probeY), before, 1))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(near(server.screenPixel(x + 20, probeY), before, 1)) << "the menu closes";
}

TEST(MidiSetupWindow, ListsTheLoopbackPortsKeepsEditsAndTellsTheDriver)
{
    xprobe::Server server;
    ASSERT_TRUE(std::getenv("DISPLAY") && server.ok()) << "gui tests run on an X display (xvfb-run -a)";
    AppRun app;
    app.writePreferences("{ \"preferences\" : { \"qoratstartup\" : 0 } }\n");
    // an old-format text holding only a message to the qor object: the MIDI
    // Setup window is the program's one window
    const fs::path doc = app.write("opener.pat", "qor v2;\nqor midisetup;\n");
    app.startProgram(app.root / "tree/Qor.app/Contents/Linux-x86_64/Qor", {doc.string()}, {"QOR_LOOPBACK_TRACE=1"});
    const Window w = server.waitForWindow("MIDI Setup");
    ASSERT_NE(w, 0u) << app.output();
    int x = 0, y = 0, width = 0, height = 0;
    ASSERT_TRUE(server.waitUntilPlaced(w, x, y, width, height));

    // columns Type 50, On 29, Name 180, Abbrev 60, Offset 60: the stripes
    // down the right end of the Name column, once painted
    std::vector<Band> rows;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
        // (where the window stands now: it may still be moved to its place)
        if (!server.geometry(w, x, y, width, height))
            continue;
        rows = bands(server, x + 79 + 170, y, y + height);
        if (rows.size() >= 4 && !rows[2].input && !rows[3].input && rows[3].bottom - rows[3].top > 15)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // the empty space below the rows carries on in the input stripes
    ASSERT_GE(rows.size(), 4u) << app.output();
    EXPECT_TRUE(rows[0].input && rows[1].input && !rows[2].input && !rows[3].input);
    EXPECT_TRUE(rows.size() == 4 || rows[4].input);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(rows[i].bottom - rows[i].top + 1, 21, 2) << "one row of 21 pixels at " << rows[i].top;
    // the names are written in the Name column
    int ink = 0;
    for (int yy = rows[0].top; yy <= rows[0].bottom; ++yy)
        for (int xx = x + 79; xx < x + 79 + 120; ++xx)
            ink += server.screenPixel(xx, yy).r < 128 ? 1 : 0;
    EXPECT_GT(ink, 30) << "\"Loopback 1\" in the first row";

    // "On" of the second output row: off, and the driver is told
    ASSERT_TRUE(xdotool("mousemove --sync " + std::to_string(x + 50 + 14) + " " + std::to_string(rows[3].middle())));
    ASSERT_TRUE(xdotool("click 1"));
    EXPECT_TRUE(waitForOutput(app, "portenable output Loopback 2 0 (was 1)")) << app.output();

    // the first input's letter: "c" (three below "_"); its offset: 32 (two below 0)
    chooseFromCellMenu(server, x + 79 + 180 + 30, rows[0].middle(), 3);
    chooseFromCellMenu(server, x + 79 + 180 + 60 + 30, rows[0].middle(), 2);

    // closing the last window quits, and the drivers' preferences are written
    EXPECT_TRUE(server.closeWindow(w));
    ASSERT_EQ(app.waitForExit(), 0) << app.output();
    const std::string prefs = qor_gui::slurp(app.root / "config/Yutbek/midi@loopback.txt");
    EXPECT_NE(prefs.find("#SM portabbrev innum \"Loopback 1\" 3;"), std::string::npos) << prefs;
    EXPECT_NE(prefs.find("#SM portoffset innum \"Loopback 1\" 32;"), std::string::npos) << prefs;
    EXPECT_NE(prefs.find("#SM portenable \"Loopback 2\" 0 1;"), std::string::npos) << prefs;
    EXPECT_NE(prefs.find("#SM portenable \"Loopback 1\" 1 0;"), std::string::npos) << "the other rows are as they were";
}

bool waitUntil(const std::function<bool()>& test)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        if (test())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// A double click on a notein box pops up its port menu with its left edge 50
// pixels left of the pointer and its top just below it (no port chosen yet);
// a click elsewhere cancels it. (What the menu lists and what a choice does
// are tested in process, with the menu answered by the test.)
TEST(MidiPortMenu, ADoubleClickPopsUpThePortMenuBesideThePointer)
{
    xprobe::Server server;
    ASSERT_TRUE(std::getenv("DISPLAY") && server.ok()) << "gui tests run on an X display (xvfb-run -a)";
    AppRun app;
    app.writePreferences("{ \"preferences\" : { \"qoratstartup\" : 0 } }\n");
    const fs::path doc = app.write("ports.qorpat",
        "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 100, 100, 320, 220 ], \"bgcolor\" : [ 1.0, 1.0, 1.0, 1.0 ],\n"
        "  \"boxes\" : [ { \"box\" : { \"id\" : \"obj-1\", \"qorclass\" : \"newobj\", \"text\" : \"notein\","
        " \"patching_rect\" : [ 40.0, 50.0, 80.0, 22.0 ] } } ],\n  \"lines\" : [] } }\n");
    app.start({doc.string()});
    const Window w = server.waitForWindow("ports");
    ASSERT_NE(w, 0u) << app.output();
    int x = 0, y = 0, width = 0, height = 0;
    server.waitForPlace(w, 100, 100, x, y, width, height);
    const int menuBar = 22;
    // the box is painted (its frame) where the window stands now (a window
    // may still be moved to its place after it first shows) before it is clicked
    ASSERT_TRUE(waitUntil([&] {
        return server.geometry(w, x, y, width, height) && server.screenPixel(x + 40, y + menuBar + 60).r < 200 &&
               near(server.screenPixel(x + 20, y + menuBar + 60), {255, 255, 255});
    })) << app.output();
    const int mx = x + 80, my = y + menuBar + 61;
    const int probeX = mx + 110, probeY = my + 30;   // canvas beside the box, inside the menu once it opens
    const xprobe::Rgb canvas = server.screenPixel(probeX, probeY);
    ASSERT_TRUE(near(server.screenPixel(mx - 48, my + 10), canvas, 1));

    ASSERT_TRUE(xdotool("mousemove --sync " + std::to_string(mx) + " " + std::to_string(my)));
    ASSERT_TRUE(xdotool("click --repeat 2 --delay 80 1"));
    ASSERT_TRUE(waitUntil([&] { return !near(server.screenPixel(probeX, probeY), canvas, 1); }))
        << "the menu opens" << app.output();
    EXPECT_FALSE(near(server.screenPixel(mx - 48, my + 10), canvas, 1)) << "the menu reaches 50 pixels left";
    EXPECT_TRUE(near(server.screenPixel(mx - 54, my + 10), canvas, 1)) << "and no further";
    EXPECT_TRUE(near(server.screenPixel(mx + 110, my - 6), canvas, 1)) << "its top is below the pointer";

    ASSERT_TRUE(xdotool("mousemove --sync " + std::to_string(x + width - 20) + " " + std::to_string(y + height - 20)));
    ASSERT_TRUE(xdotool("click 1"));
    EXPECT_TRUE(waitUntil([&] { return near(server.screenPixel(probeX, probeY), canvas, 1); })) << "a click elsewhere closes it";
    EXPECT_TRUE(server.closeWindow(w));
    EXPECT_EQ(app.waitForExit(), 0) << app.output();
}

}  // namespace
