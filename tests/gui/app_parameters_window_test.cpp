// The real executable on the display, bare and under a window manager
// (openbox): a double-click on a parameter's box in its locked patcher opens
// the parameters window ("Parameter Objects in ..."), whose table shows the
// parameter's row; a new number typed into the row's Value cell reaches the
// parameter, which the cell then shows as its owner has it (read back through
// the parameter from the box). Closed and opened again, the window comes back
// at the size (and, without a window manager, the place) it was closed at.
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
using qor_gui::slurp;

bool pw_xdo(const std::string& args)
{
    return std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()) == 0;
}

// The patcher: one parameter (a "param_tester" box) named "gainknob", a Float
// 0..1 whose initial value 0.5 is applied when it loads. It stands below
// where the parameters window opens.
std::string pw_document()
{
    return R"({ "patcher" : { "fileversion" : 1, "rect" : [ 60, 560, 320, 180 ], "bgcolor" : [ 1.0, 1.0, 1.0, 1.0 ],
  "boxes" : [ { "box" : { "id" : "obj-1", "qorclass" : "newobj", "text" : "param_tester",
    "patching_rect" : [ 40.0, 40.0, 90.0, 22.0 ], "saved_object_attributes" : { "parameter_enable" : 1 },
    "saved_attribute_attributes" : { "valueof" : { "parameter_longname" : "gainknob", "parameter_type" : 0,
      "parameter_mmax" : 1.0, "parameter_speedlim" : 0, "parameter_initial_enable" : 1,
      "parameter_initial" : [ 0.5 ] } } } } ],
  "lines" : [] } }
)";
}

// The right-most column with dark (text) pixels in the band, or -1.
int pw_inkRight(const xprobe::Server& server, int x0, int x1, int y0, int y1)
{
    for (int x = x1 - 1; x >= x0; --x)
        for (int y = y0; y < y1; ++y)
            if (server.screenPixel(x, y).r < 100)
                return x;
    return -1;
}

class ParametersWindow : public ::testing::TestWithParam<bool> {
protected:
    void run();
    xprobe::Server server;
};

void ParametersWindow::run()
{
    ASSERT_TRUE(std::getenv("DISPLAY") && server.ok()) << "gui tests run on an X display (xvfb-run -a)";
    ASSERT_EQ(std::system("command -v xdotool >/dev/null"), 0) << "xdotool is needed";
    const bool managed = GetParam();
    // the suite also runs under a window manager of its own (scripts/test.sh):
    // then the managed case uses that one and the bare case has no display to run on
    const bool outer = server.windowManagerRunning();
    if (outer && !managed)
        GTEST_SKIP() << "a window manager already runs on this display; the bare case runs in the bare pass";
    xprobe::WindowManager wm;
    if (managed && !outer) {
        if (std::system("command -v openbox >/dev/null") != 0)
            GTEST_SKIP() << "openbox is not installed (scripts/install-deps.sh installs it)";
        ASSERT_TRUE(wm.start(server)) << "openbox did not take the display";
    }
    AppRun app;
    app.writePreferences("{ \"preferences\" : { \"qoratstartup\" : 0 } }\n");
    const fs::path doc = app.write("paramfix.qorpat", pw_document());
    app.start({doc.string()});
    const Window p = server.waitForWindow("paramfix");
    ASSERT_NE(p, 0u) << app.output();
    int x = 0, y = 0, width = 0, height = 0;
    server.waitForPlace(p, 60, 560, x, y, width, height);
    // painted (the box's frame is dark) before it is clicked
    const int boxX = x + 85, boxY = y + 22 + 51;
    for (int i = 0; i < 100 && pw_inkRight(server, x + 30, x + 150, y + 22 + 30, y + 22 + 75) < 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));

    // a double-click on the box opens the window (again until it shows: the
    // first click may only give the window the focus)
    Window v = 0;
    for (int i = 0; i < 10 && v == 0; ++i) {
        pw_xdo("mousemove --sync " + std::to_string(boxX) + " " + std::to_string(boxY) + " click --repeat 2 --delay 60 1");
        v = server.waitForWindow("Parameter Objects in paramfix", std::chrono::seconds(3));
        if (v == 0)
            v = server.waitForWindow("Parameter Objects in paramfix.qorpat", std::chrono::seconds(1));
    }
    ASSERT_NE(v, 0u) << app.output();
    ASSERT_TRUE(server.waitUntilPlaced(v, x, y, width, height));
    EXPECT_EQ(width, 1050);
    EXPECT_EQ(height, 300);
    if (!managed) {
        EXPECT_EQ(x, 50);
        EXPECT_EQ(y, 100);
    }

    // the first row, below the menu bar and the column header: its Value cell
    // is the last column, which takes the spare width
    const int rowY = y + 22 + 22 + 9;
    const int valueX0 = x + width - 300, valueX1 = x + width - 10;
    // drawn (the rows are light where a window not yet drawn is black)
    for (int i = 0; i < 100 && server.screenPixel(x + width - 20, rowY).r < 200; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int before = -1;
    for (int i = 0; i < 100 && (before = pw_inkRight(server, valueX0, valueX1, rowY - 6, rowY + 6)) < 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_GE(before, 0) << "the row shows its value" << app.output();

    // a new value typed into the cell: the cell then shows the owner's value
    // (a double-click on the cell's text opens its editor)
    // the cell as it shows now, and once its editor opened (polled: the
    // editor draws over the cell)
    const auto cell = [&] {
        std::vector<int> px;
        for (int cx = valueX0; cx < valueX1; cx += 3)
            for (int cy = rowY - 8; cy <= rowY + 8; cy += 4) {
                const xprobe::Rgb c = server.screenPixel(cx, cy);
                px.push_back((c.r << 16) | (c.g << 8) | c.b);
            }
        return px;
    };
    const std::vector<int> shown = cell();
    pw_xdo("mousemove --sync " + std::to_string(before - 8) + " " + std::to_string(rowY) +
           " click --repeat 2 --delay 80 1");
    for (int i = 0; i < 60 && cell() == shown; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pw_xdo("key ctrl+a");
    pw_xdo("type --delay 40 0.8125");
    pw_xdo("key Return");
    int after = before;
    for (int i = 0; i < 100 && after <= before + 6; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        after = pw_inkRight(server, valueX0, valueX1, rowY - 6, rowY + 6);
    }
    EXPECT_GT(after, before + 6) << "\"0.8125\" is wider than \"0.5\"" << app.output();

    // a new size (and place), closed, opened again: where it was left
    pw_xdo("windowsize " + std::to_string(v) + " 900 260");
    if (!managed)
        pw_xdo("windowmove " + std::to_string(v) + " 120 140");
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(server.geometry(v, x, y, width, height));
        if (width == 900 && height == 260 && (managed || (x == 120 && y == 140)))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(server.closeWindow(v)) << app.output();
    Window again = 0;
    for (int i = 0; i < 10 && again == 0; ++i) {
        pw_xdo("mousemove --sync " + std::to_string(boxX) + " " + std::to_string(boxY) + " click --repeat 2 --delay 60 1");
        again = server.waitForWindow("Parameter Objects in paramfix", std::chrono::seconds(3));
        if (again == 0)
            again = server.waitForWindow("Parameter Objects in paramfix.qorpat", std::chrono::seconds(1));
    }
    ASSERT_NE(again, 0u) << app.output();
    ASSERT_TRUE(server.waitUntilPlaced(again, x, y, width, height));
    EXPECT_EQ(width, 900);
    EXPECT_EQ(height, 260);
    if (!managed) {
        EXPECT_EQ(x, 120);
        EXPECT_EQ(y, 140);
    }

    EXPECT_TRUE(server.closeWindow(again));
    EXPECT_TRUE(server.closeWindow(p));
    EXPECT_EQ(app.waitForExit(), 0) << app.output();
}

TEST_P(ParametersWindow, OpensFromTheBoxTakesAValueEditAndReopensWhereItWasLeft)
{
    run();
}

INSTANTIATE_TEST_SUITE_P(Display, ParametersWindow, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "UnderOpenbox" : "Bare"; });

}  // namespace
