// The real executable on the display: each patcher window shows the menu bar
// of the interface definition; the user opens its File menu with the mouse and
// picks Close, and the command runs (the last window closes, so the run ends).
// Ctrl+W, the item's shortcut, does the same.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app_run.h"
#include "x11_probe.h"

namespace {

namespace fs = std::filesystem;
using qor_gui::AppRun;
using qor_gui::slurp;

// A patcher document with one box, a window rectangle and a background.
std::string document(int x, int y, int w, int h, const char* bg)
{
    std::ostringstream o;
    o << "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ " << x << ", " << y << ", " << w << ", " << h
      << " ], \"bgcolor\" : [ " << bg << " ],\n"
      << "  \"boxes\" : [ { \"box\" : { \"id\" : \"obj-1\", \"qorclass\" : \"newobj\", \"text\" : \"loadbang\","
         " \"patching_rect\" : [ 20.0, 20.0, 60.0, 22.0 ] } } ],\n  \"lines\" : [] } }\n";
    return o.str();
}

int xdotool(const std::string& args)
{
    return std::system(("xdotool " + args + " >/dev/null 2>&1").c_str());
}

class MenuBar : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(std::getenv("DISPLAY") && server.ok()) << "gui tests run on an X display (xvfb-run -a)";
        ASSERT_EQ(std::system("command -v xdotool >/dev/null"), 0) << "xdotool is needed";
    }
    xprobe::Server server;
};

TEST_F(MenuBar, PickingCloseFromTheFileMenuClosesTheWindow)
{
    AppRun app;
    const fs::path doc = app.write("menus.qorpat", document(100, 100, 500, 300, "1.0, 1.0, 1.0, 1.0"));
    app.start({doc.string()});
    const Window w = server.waitForWindow("menus");
    ASSERT_NE(w, 0u) << app.output();
    int x = 0, y = 0, width = 0, height = 0;
    ASSERT_TRUE(server.geometry(w, x, y, width, height));
    // the bar's strip is not the patcher's white
    const xprobe::Rgb white{255, 255, 255};
    ASSERT_TRUE(server.waitForPixel(x + width - 5, y + height - 5, white));
    const xprobe::Rgb bar = server.screenPixel(x + width - 5, y + 5);
    EXPECT_LT(bar.r + bar.g + bar.b, 3 * 250) << "no menu bar at the top of the window";
    // File is the bar's first title; Close its fourth item, below two separators
    xdotool("mousemove " + std::to_string(x + 20) + " " + std::to_string(y + 10) + " click 1");
    // the open menu covers the patcher's white where its Close item shows
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
        const xprobe::Rgb p = server.screenPixel(x + 45, y + 121);
        if (p.r + p.g + p.b < 3 * 250)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(app.running()) << "opening a menu runs nothing";
    // a menu takes no click in its first moments (against a press that opened
    // it): click the item again until the run ends (bounded)
    int status = -1;
    for (int i = 0; i < 30 && status < 0 && app.pid > 0; ++i) {
        xdotool("mousemove " + std::to_string(x + 45) + " " + std::to_string(y + 121) + " click 1");
        status = app.waitForExit(std::chrono::seconds(2));
    }
    EXPECT_EQ(status, 0) << app.output();
}

TEST_F(MenuBar, TheItemsShortcutRunsTheCommand)
{
    AppRun app;
    const fs::path doc = app.write("keys.qorpat", document(120, 120, 400, 260, "1.0, 1.0, 1.0, 1.0"));
    app.start({doc.string()});
    const Window w = server.waitForWindow("keys");
    ASSERT_NE(w, 0u) << app.output();
    int x = 0, y = 0, width = 0, height = 0;
    ASSERT_TRUE(server.geometry(w, x, y, width, height));
    xdotool("mousemove " + std::to_string(x + width / 2) + " " + std::to_string(y + height / 2) + " click 1");
    // keys reach the window once it has taken the focus from the click: press
    // again until the run ends (bounded)
    int status = -1;
    for (int i = 0; i < 30 && status < 0 && app.pid > 0; ++i) {
        xdotool("key ctrl+w");
        status = app.waitForExit(std::chrono::seconds(2));
    }
    EXPECT_EQ(status, 0) << app.output();
}

}  // namespace
