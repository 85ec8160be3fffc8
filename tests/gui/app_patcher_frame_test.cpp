// The real executable on the display: the frame around a patcher. A box whose
// outlets overflow the stack reports an obtrusive error: the message bar shows
// it above the patcher, and clicking the bar flashes the box. A subpatcher
// marked to show on a tab opens as a tab of its parent's window, not in a
// window of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "app_run.h"
#include "x11_probe.h"

namespace {

namespace fs = std::filesystem;
using qor_gui::AppRun;

bool xdotool(const std::string& args)
{
    return std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()) == 0;
}

bool near(xprobe::Rgb a, xprobe::Rgb b, int tolerance)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// Polls a point for a colour, every 20 ms, for at most the limit.
bool seen(const xprobe::Server& server, int x, int y, xprobe::Rgb want, int tolerance, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    do {
        if (near(server.screenPixel(x, y), want, tolerance))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

class PatcherFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(std::getenv("DISPLAY") && server.ok()) << "gui tests run on an X display (xvfb-run -a)";
        app.writePreferences("{ \"preferences\" : { \"qoratstartup\" : 0 } }\n");
    }
    xprobe::Server server;
    AppRun app;
    static constexpr int menuBar = 22;
};

TEST_F(PatcherFrame, AnObtrusiveErrorShowsInTheMessageBarAndAClickRevealsTheBox)
{
    // "t b" sends into itself: the overflow guard stops it and reports the error
    const fs::path doc = app.write("loop.qorpat",
        "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 100, 100, 420, 260 ], \"bgcolor\" : [ 1.0, 1.0, 1.0, 1.0 ],\n"
        "  \"boxes\" : [ { \"box\" : { \"id\" : \"obj-1\", \"qorclass\" : \"newobj\", \"text\" : \"loadbang\","
        " \"patching_rect\" : [ 20.0, 20.0, 60.0, 22.0 ] } },\n"
        "  { \"box\" : { \"id\" : \"obj-2\", \"qorclass\" : \"newobj\", \"text\" : \"t b\","
        " \"patching_rect\" : [ 20.0, 80.0, 40.0, 22.0 ] } } ],\n"
        "  \"lines\" : [ { \"patchline\" : { \"source\" : [ \"obj-1\", 0 ], \"destination\" : [ \"obj-2\", 0 ] } },\n"
        "  { \"patchline\" : { \"source\" : [ \"obj-2\", 0 ], \"destination\" : [ \"obj-2\", 0 ] } } ] } }\n");
    app.start({doc.string()});
    const Window w = server.waitForWindow("loop");
    ASSERT_NE(w, 0u) << app.output();
    int x = 0, y = 0, width = 0, height = 0;
    server.waitForPlace(w, 100, 100, x, y, width, height);
    const int top = y + menuBar;

    // the pale yellow bar under the menu bar, the patcher below it
    EXPECT_TRUE(seen(server, x + 300, top + 2, {255, 241, 180}, 10, std::chrono::seconds(30))) << app.output();
    const int area = top + 26;
    EXPECT_TRUE(seen(server, x + 300, area + 100, {255, 255, 255}, 2, std::chrono::seconds(5)));

    // a click on the bar flashes the box: a green tinge around it, fading after a second
    ASSERT_TRUE(xdotool("mousemove --sync " + std::to_string(x + 250) + " " + std::to_string(top + 13)));
    ASSERT_TRUE(xdotool("click 1"));
    EXPECT_TRUE(seen(server, x + 17, area + 91, {219, 255, 169}, 16, std::chrono::milliseconds(1500)))
        << "no tinge around the box";

    EXPECT_TRUE(server.closeWindow(w));
    EXPECT_EQ(app.waitForExit(), 0) << app.output();
}

TEST_F(PatcherFrame, ASubpatcherShownOnATabOpensInItsParentsWindow)
{
    const fs::path doc = app.write("tabbed.qorpat",
        "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 100, 100, 420, 260 ], \"bgcolor\" : [ 1.0, 1.0, 1.0, 1.0 ],\n"
        "  \"title\" : \"tabbed\",\n"
        "  \"boxes\" : [ { \"box\" : { \"id\" : \"obj-1\", \"qorclass\" : \"newobj\", \"text\" : \"p inner\","
        " \"patching_rect\" : [ 20.0, 20.0, 60.0, 22.0 ],\n"
        "    \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 0, 0, 200, 100 ], \"bgcolor\" : [ 0.0, 0.0, 1.0, 1.0 ],"
        " \"title\" : \"inner\", \"showontab\" : 1, \"boxes\" : [], \"lines\" : [] } } } ],\n"
        "  \"lines\" : [] } }\n");
    app.start({doc.string()});
    const Window w = server.waitForWindow("tabbed");
    ASSERT_NE(w, 0u) << app.output();
    int x = 0, y = 0, width = 0, height = 0;
    server.waitForPlace(w, 100, 100, x, y, width, height);
    const int top = y + menuBar;
    // the root patcher's page shows below a 26-pixel tab bar
    EXPECT_TRUE(seen(server, x + 300, top + 26 + 100, {255, 255, 255}, 2, std::chrono::seconds(30))) << app.output();
    EXPECT_FALSE(near(server.screenPixel(x + 300, top + 10), {255, 255, 255}, 2)) << "no tab bar";
    EXPECT_TRUE(server.windowsTitled("inner").empty()) << "the subpatcher opened a window of its own";

    // the second tab shows the subpatcher's page
    ASSERT_TRUE(xdotool("mousemove --sync " + std::to_string(x + 110) + " " + std::to_string(top + 13)));
    ASSERT_TRUE(xdotool("click 1"));
    EXPECT_TRUE(seen(server, x + 300, top + 26 + 100, {0, 0, 255}, 2, std::chrono::seconds(10))) << app.output();

    EXPECT_TRUE(server.closeWindow(w));
    EXPECT_EQ(app.waitForExit(), 0) << app.output();
}

}  // namespace
