// The real executable on the display: a double click on a subpatcher's box in
// a (locked) patcher window opens the subpatcher's window; once the parent
// window is raised over it, a second double click brings the open window back
// to the front. With or without a window manager.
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
bool seen(const xprobe::Server& server, int x, int y, xprobe::Rgb want, std::chrono::seconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    do {
        if (near(server.screenPixel(x, y), want, 4))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

// A green parent with a "p inner" box; the subpatcher is blue and its window
// asks for a place that overlaps the parent's right half.
const char* k_document =
    "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 60, 80, 420, 280 ], \"bgcolor\" : [ 0.0, 0.8, 0.0, 1.0 ],\n"
    "  \"title\" : \"outer\",\n"
    "  \"boxes\" : [ { \"box\" : { \"id\" : \"obj-1\", \"qorclass\" : \"newobj\", \"text\" : \"p inner\","
    " \"patching_rect\" : [ 30.0, 30.0, 70.0, 22.0 ],\n"
    "    \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 300, 160, 360, 240 ], \"bgcolor\" : [ 0.0, 0.0, 1.0, 1.0 ],"
    " \"title\" : \"inner\", \"boxes\" : [], \"lines\" : [] } } } ],\n"
    "  \"lines\" : [] } }\n";

class SubpatcherWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(std::getenv("DISPLAY") && server.ok()) << "gui tests run on an X display (xvfb-run -a)";
        ASSERT_EQ(std::system("command -v xdotool >/dev/null"), 0) << "xdotool is needed";
        app.writePreferences("{ \"preferences\" : { \"qoratstartup\" : 0 } }\n");
    }
    // Double-clicks the screen point until the window titled name shows
    // (bounded): a click in a window's first moments may go to its activation.
    Window doubleClickUntil(int x, int y, const char* name)
    {
        for (int i = 0; i < 10; ++i) {
            xdotool("mousemove --sync " + std::to_string(x) + " " + std::to_string(y));
            xdotool("click --repeat 2 --delay 60 1");
            const Window w = server.waitForWindow(name, std::chrono::seconds(3));
            if (w != 0)
                return w;
        }
        return 0;
    }
    xprobe::Server server;
    AppRun app;
    static constexpr int menuBar = 22;
};

TEST_F(SubpatcherWindow, ADoubleClickOnTheBoxOpensTheSubpatcherAndBringsItBackToTheFront)
{
    const fs::path doc = app.write("outer.qorpat", k_document);
    app.start({doc.string()});
    const Window outer = server.waitForWindow("outer");
    ASSERT_NE(outer, 0u) << app.output();
    int x = 0, y = 0, width = 0, height = 0;
    // where the document puts it (clicks aimed at a place read while the
    // window manager still moved it miss the box)
    server.waitForPlace(outer, 60, 80, x, y, width, height);
    const int top = y + menuBar;
    ASSERT_TRUE(seen(server, x + width - 20, y + height - 20, {0, 204, 0}, std::chrono::seconds(30))) << app.output();
    EXPECT_TRUE(server.windowsTitled("inner").empty()) << "the subpatcher shows before any click";

    // the box's middle, in the parent's content below the menu bar
    const int bx = x + 30 + 35, by = top + 30 + 11;
    const Window inner = doubleClickUntil(bx, by, "inner");
    ASSERT_NE(inner, 0u) << "a double click on the box opened no window\n" << app.output();
    int ix = 0, iy = 0, iw = 0, ih = 0;
    server.waitForPlace(inner, 300, 160, ix, iy, iw, ih);
    // a point that both windows cover: the inner window's body, inside the outer's
    const int px = std::max(ix, x) + 30, py = std::max(iy + menuBar, top) + 30;
    ASSERT_LT(px, x + width);
    ASSERT_LT(py, y + height);
    ASSERT_TRUE(bx < ix || by < iy) << "the inner window covers the box";
    EXPECT_TRUE(seen(server, px, py, {0, 0, 255}, std::chrono::seconds(30))) << "the subpatcher is not in front";

    // the parent comes over the inner window: a window manager raises it on a
    // click on its empty canvas, a bare server when asked to
    xdotool("mousemove --sync " + std::to_string(x + 20) + " " + std::to_string(y + height - 20));
    xdotool("click 1");
    if (!seen(server, px, py, {0, 204, 0}, std::chrono::seconds(3)))
        xdotool("windowraise " + std::to_string(outer));
    ASSERT_TRUE(seen(server, px, py, {0, 204, 0}, std::chrono::seconds(10))) << "the parent did not come to the front";

    // the second double click shows the open window again: in front
    bool front = false;
    for (int i = 0; i < 10 && !front; ++i) {
        xdotool("mousemove --sync " + std::to_string(bx) + " " + std::to_string(by));
        xdotool("click --repeat 2 --delay 60 1");
        front = seen(server, px, py, {0, 0, 255}, std::chrono::seconds(3));
    }
    EXPECT_TRUE(front) << "the open subpatcher window stayed behind its parent";
    EXPECT_EQ(server.windowsTitled("inner").size(), 1u) << "a second window for the same subpatcher";
    EXPECT_TRUE(app.running());
}

}  // namespace
