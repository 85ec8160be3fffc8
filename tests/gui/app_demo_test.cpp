// The README's first command on a display: scripts/run-demo.sh (told that the
// tree is built already) opens the bundled demo in its window beside the
// console window; the patcher shows its boxes and cords at their places and
// the drawing test box its pictures, the console holds the demo's posts in
// the order posted, and the run ends in order, exit status 0, when both
// windows are closed by the window manager's request, on the Quit command and
// when Ctrl-C reaches it from the terminal.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app_run.h"
#include "x11_probe.h"

namespace {

namespace fs = std::filesystem;
using qor_gui::AppRun;
using qor_gui::slurp;

constexpr int kBar = 22;   // the window's menu bar stands above the patcher

// Boxes of the demo, in patcher coordinates.
struct BoxAt {
    const char* text;
    int x, y, width, height;
};
const BoxAt kBoxes[] = {
    {"loadbang", 30, 20, 110, 22},       {"+ 4", 170, 100, 60, 22},        {"p square", 270, 140, 80, 22},
    {"expr $i1 * 2 + 1", 370, 140, 110, 22}, {"t b b b", 30, 280, 494, 22}, {"tirp~ 1024", 30, 360, 230, 22},
    {"print peak", 230, 480, 90, 22},
};

// Straight cords of the demo, each leaving an outlet at the left of a box and
// running down to the box below: the gap between them, in patcher coordinates.
struct CordAt {
    const char* between;
    int left, top, bottom;
};
const CordAt kCords[] = {
    {"loadbang, t b 3", 30, 42, 60},
    {"route hello, print routed", 30, 162, 180},
    {"+ 4, print sum", 170, 122, 140},
    {"t b b b, tirp~ 1024", 30, 302, 360},
    {"route 1, t b l", 30, 422, 440},
};

bool differs(xprobe::Rgb a, xprobe::Rgb b)
{
    return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 60;
}

using xprobe::clipboardText;
using xprobe::xdo;

class DemoCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(std::getenv("DISPLAY") && server.ok()) << "gui tests run on an X display (xvfb-run -a)";
    }

    // The README's command on a copy of the staged tree: the script finds the
    // tree in its build folder's stage/ and runs the executable in its place.
    void startDemo(AppRun& app)
    {
        fs::create_directory_symlink(app.root / "tree", app.root / "stage");
        app.startProgram(fs::path(QOR_SOURCE_DIR) / "scripts/run-demo.sh", {},
                         {"QOR_BUILD_DIR=" + app.root.string(), "QOR_NO_BUILD=1"});
    }

    xprobe::Server server;
};

TEST_F(DemoCommand, ShowsThePatcherAndItsPostsAndEndsWhenBothWindowsClose)
{
    AppRun app;
    startDemo(app);
    const Window patcher = server.waitForWindow("demo");
    ASSERT_NE(patcher, 0u) << app.output();
    const Window console = server.waitForWindow("Qor");
    ASSERT_NE(console, 0u) << app.output();
    int x = 0, y = 0, width = 0, height = 0;
    EXPECT_TRUE(server.waitForPlace(patcher, 20, 80, x, y, width, height));
    EXPECT_EQ(std::vector<int>({x, y, width, height}), std::vector<int>({20, 80, 700, 542}));
    y += kBar;

    // The patcher's white background, read where nothing stands, once the
    // window has painted.
    const xprobe::Rgb white{255, 255, 255};
    ASSERT_TRUE(server.waitForPixel(x + 450, y + 250, white, 8)) << "the patcher's background";
    const xprobe::Rgb bg = server.screenPixel(x + 450, y + 250);
    const auto frameAt = [&](int px, int py) {
        for (int dx = -1; dx <= 1; ++dx)
            if (differs(server.screenPixel(px + dx, py), bg))
                return true;
        return false;
    };
    // The drawing test box paints its pictures: the clock's blue hands in the
    // second (the last box of the document: once it shows, all do), the
    // gradient's dark sphere in the first.
    const auto clockHands = [&] {
        int blue = 0;
        for (int py = y + 110; py < y + 175; py += 2)
            for (int px = x + 615; px < x + 680; px += 2) {
                const xprobe::Rgb c = server.screenPixel(px, py);
                blue += c.b > 200 && c.r < 170 && c.g < 170;
            }
        return blue;
    };
    int blue = 0;
    for (int i = 0; i < 300 && (blue = clockHands()) < 10; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_GE(blue, 10) << "no clock hands";
    const xprobe::Rgb sphere = server.screenPixel(x + 510 + 42, y + 100 + 50);
    EXPECT_LT(sphere.r + sphere.g + sphere.b, 120) << "no sphere";

    for (const BoxAt& b : kBoxes) {
        const int mid = y + b.y + b.height / 2;
        EXPECT_TRUE(frameAt(x + b.x, mid)) << b.text << ": no left edge";
        EXPECT_TRUE(frameAt(x + b.x + b.width - 1, mid)) << b.text << ": no right edge";
        EXPECT_FALSE(differs(server.screenPixel(x + b.x - 6, mid), bg)) << b.text << ": paint left of the box";
    }
    for (const CordAt& c : kCords) {
        const int mid = y + (c.top + c.bottom) / 2;
        int dark = 0;
        for (int px = x + c.left + 2; px <= x + c.left + 18; ++px)
            dark += differs(server.screenPixel(px, mid), bg);
        EXPECT_GE(dark, 1) << c.between << ": no cord";
        EXPECT_LE(dark, 6) << c.between << ": more than a cord";
        EXPECT_FALSE(differs(server.screenPixel(x + c.left + 40, mid), bg)) << c.between << ": paint beside the cord";
    }
    // The console's rows, copied: the demo's posts in the order posted.
    int cx = 0, cy = 0, cw = 0, ch = 0;
    ASSERT_TRUE(server.waitUntilPlaced(console, cx, cy, cw, ch));
    std::string rows;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (rows.find("peak: 10") == std::string::npos && std::chrono::steady_clock::now() < end) {
        xdo("mousemove " + std::to_string(cx + 200) + " " + std::to_string(cy + kBar + 30) + " click 1");
        xdo("key ctrl+a");
        xdo("key ctrl+c");
        rows = clipboardText();
        if (rows.find("peak: 10") == std::string::npos)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    size_t at = 0;
    for (const char* post : {"tirp~, version", "expr: 15", "square: 49", "sum: 7", "routed: 2", "dsp: on",
                             "peak: 10"}) {
        const size_t found = rows.find(post, at);
        EXPECT_NE(found, std::string::npos) << post << " (in order)\n" << rows;
        if (found != std::string::npos)
            at = found;
    }

    // Closing the console leaves the run going with the patcher's window;
    // closing that one too ends it.
    EXPECT_TRUE(server.closeWindow(console));
    EXPECT_TRUE(app.running());
    EXPECT_TRUE(server.closeWindow(patcher));
    EXPECT_EQ(app.waitForExit(), 0) << app.output();
    const std::string out = app.output();
    EXPECT_NE(out.find("Starting Qor."), std::string::npos) << out;
    EXPECT_EQ(out.find("sum: 7"), std::string::npos) << "the posts went to the console window, not the terminal";
    EXPECT_EQ(out.find("X error"), std::string::npos) << out;
    // the shutdown ran: it saved the preferences
    EXPECT_TRUE(fs::exists(app.root / "config/Yutbek/qorpreferences.qorpref")) << out;
}

// The other ways to quit end the run in order too, with its windows open:
// Ctrl-C in the terminal, and the Quit command's key in the patcher window.
TEST_F(DemoCommand, EndsInOrderOnCtrlCAndOnTheQuitCommand)
{
    for (const bool signal : {true, false}) {
        const char* way = signal ? "Ctrl-C" : "the Quit command";
        AppRun app;
        startDemo(app);
        const Window patcher = server.waitForWindow("demo");
        ASSERT_NE(patcher, 0u) << way << "\n" << app.output();
        ASSERT_NE(server.waitForWindow("Qor"), 0u) << way << "\n" << app.output();
        if (signal) {
            ASSERT_EQ(kill(app.pid, SIGINT), 0);
        } else {
            int x = 0, y = 0, width = 0, height = 0;
            server.waitForPlace(patcher, 20, 80, x, y, width, height);
            xdo("mousemove " + std::to_string(x + 450) + " " + std::to_string(y + kBar + 250) + " click 1");
            xdo("key ctrl+q");
        }
        EXPECT_EQ(app.waitForExit(), 0) << way << "\n" << app.output();
        EXPECT_TRUE(fs::exists(app.root / "config/Yutbek/qorpreferences.qorpref")) << way << "\n" << app.output();
        EXPECT_TRUE(server.windowsTitled("demo").empty()) << way;
    }
}

}  // namespace
