// The real executable on the display: a patcher document named on the
// command line opens in a top-level window titled with the document's name,
// placed at the patcher's rectangle (also on a busy machine, whatever place a
// window manager chose first) and showing its background colour; the
// window manager's close request goes through the close protocol, and
// closing the last window ends the run in order.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

// Busy loops on every core, at the lowest priority, for as long as the object
// lives: the program and a window manager then handle their events late and
// interleaved as on a loaded machine. Each loop is a child process, ended by
// its id.
class MachineLoad {
public:
    MachineLoad()
    {
        const unsigned n = std::max(1u, std::thread::hardware_concurrency());
        const pid_t parent = getpid();
        for (unsigned i = 0; i < n; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                // ends with the test's process, however that ends
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                if (getppid() != parent)
                    _exit(0);
                (void) nice(19);
                for (;;)
                    __asm__ volatile("");   // a loop the compiler keeps
            }
            if (pid > 0)
                pids.push_back(pid);
        }
    }
    ~MachineLoad()
    {
        for (pid_t pid : pids) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    MachineLoad(const MachineLoad&) = delete;
    MachineLoad& operator=(const MachineLoad&) = delete;

private:
    std::vector<pid_t> pids;
};

class DocumentWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(std::getenv("DISPLAY") && server.ok()) << "gui tests run on an X display (xvfb-run -a)";
    }
    xprobe::Server server;
};

TEST_F(DocumentWindow, OpensTitledAtItsRectangleAndEndsTheRunWhenClosed)
{
    AppRun app;
    const fs::path doc = app.write("blue.qorpat", document(130, 110, 420, 260, "0.2, 0.4, 0.6, 1.0"));
    app.start({doc.string()});
    const Window w = server.waitForWindow("blue");
    ASSERT_NE(w, 0u) << app.output();

    int x = 0, y = 0, width = 0, height = 0;
    EXPECT_TRUE(server.waitForPlace(w, 130, 110, x, y, width, height));
    EXPECT_EQ(x, 130);
    EXPECT_EQ(y, 110);
    EXPECT_EQ(width, 420);
    EXPECT_EQ(height, 260);
    EXPECT_TRUE(server.closeWindow(w));
    EXPECT_EQ(app.waitForExit(), 0) << app.output();
    // Start-up had finished, and the shutdown saved the preferences.
    EXPECT_NE(app.syslog().find("startup call: eventcontext_end\n"), std::string::npos);
    EXPECT_TRUE(fs::exists(app.root / "config/Yutbek/qorpreferences.qorpref")) << app.output();
    EXPECT_EQ(app.output().find("X error"), std::string::npos) << app.output();
}

// On a busy machine a window manager's placement and the frame's size may
// reach the program in any order: a new window still ends at its document's
// place (repeated, a few runs in all).
TEST_F(DocumentWindow, StandsAtItsRectangleOnABusyMachine)
{
    MachineLoad load;
    for (int run = 0; run < 3; ++run) {
        AppRun app;
        app.writePreferences("{ \"preferences\" : { \"qoratstartup\" : 0 } }\n");
        const int left = 150 + 40 * run, top = 120 + 30 * run;
        const fs::path doc = app.write("busy.qorpat", document(left, top, 380, 240, "0.2, 0.4, 0.6, 1.0"));
        app.start({doc.string()});
        const Window w = server.waitForWindow("busy");
        ASSERT_NE(w, 0u) << app.output();
        int x = 0, y = 0, width = 0, height = 0;
        ASSERT_TRUE(server.waitUntilPlaced(w, x, y, width, height)) << "run " << run;
        EXPECT_EQ(std::vector<int>({x, y, width, height}), std::vector<int>({left, top, 380, 240})) << "run " << run;
        EXPECT_TRUE(server.closeWindow(w));
        EXPECT_EQ(app.waitForExit(), 0) << app.output();
    }
}

// The patcher's background colour fills the window's empty area below the menu
// bar and the box is painted at its rectangle.
TEST_F(DocumentWindow, ShowsThePatchersBackgroundAndBoxes)
{
    AppRun app;
    const fs::path doc = app.write("bluebg.qorpat", document(130, 110, 420, 260, "0.2, 0.4, 0.6, 1.0"));
    app.start({doc.string()});
    const Window w = server.waitForWindow("bluebg");
    ASSERT_NE(w, 0u) << app.output();
    int x = 0, y = 0, width = 0, height = 0;
    server.waitForPlace(w, 130, 110, x, y, width, height);
    // The patcher shows below the window's menu bar (22 pixels high).
    y += 22;
    height -= 22;
    const xprobe::Rgb blue{51, 102, 153};
    for (auto [px, py] : {std::pair{x + 5, y + 5}, {x + width / 2, y + height / 2}, {x + width - 5, y + height - 5}})
        EXPECT_TRUE(server.waitForPixel(px, py, blue)) << "at " << px << ", " << py;
    // The box (20, 20, 60 x 22 in the patcher) is painted at its rectangle: its
    // frame shows at its left and right edges, the background just outside them.
    const auto differs = [](xprobe::Rgb a, xprobe::Rgb b) {
        return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 30;
    };
    const auto edgeAt = [&](int column) {
        for (int dx = -1; dx <= 1; ++dx)
            if (differs(server.screenPixel(x + column + dx, y + 31), blue))
                return true;
        return false;
    };
    EXPECT_TRUE(edgeAt(20)) << "no left edge of the box";
    EXPECT_TRUE(edgeAt(79)) << "no right edge of the box";
    EXPECT_FALSE(differs(server.screenPixel(x + 12, y + 31), blue)) << "paint left of the box";
    EXPECT_FALSE(differs(server.screenPixel(x + 90, y + 31), blue)) << "paint right of the box";
    EXPECT_TRUE(server.closeWindow(w));
    EXPECT_EQ(app.waitForExit(), 0) << app.output();
}

// The bundled demo shows the text of its object boxes: dark text pixels inside
// the first box ("loadbang" at 30, 20, 110 x 22), on its white fill.
TEST_F(DocumentWindow, TheDemosBoxesShowTheirText)
{
    AppRun app;
    // no console window at start-up, which could stand over the demo's window
    app.writePreferences("{ \"preferences\" : { \"qoratstartup\" : 0 } }\n");
    app.start({(app.root / "tree/Yutbek/examples/demo.qorpat").string()});
    const Window w = server.waitForWindow("demo");
    const int bar = 22;   // the window's menu bar stands above the patcher
    ASSERT_NE(w, 0u) << app.output();
    int x = 0, y = 0, width = 0, height = 0;
    server.waitForPlace(w, 20, 80, x, y, width, height);
    const auto inkInFirstBox = [&] {
        int dark = 0;
        for (int py = y + bar + 24; py < y + bar + 39; ++py)
            for (int px = x + 34; px < x + 136; ++px) {
                const xprobe::Rgb c = server.screenPixel(px, py);
                dark += c.r + c.g + c.b < 300;
            }
        return dark;
    };
    // the window paints shortly after it maps (until then it is black): look
    // again for a bounded while, until the box's white fill shows beside its text
    const auto boxPainted = [&] {
        const xprobe::Rgb c = server.screenPixel(x + 130, y + bar + 31);
        return c.r + c.g + c.b > 600;
    };
    int dark = 0;
    for (int i = 0; i < 300 && (!boxPainted() || (dark = inkInFirstBox()) < 20); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_GE(dark, 20) << "no text in the first box";
    // left of the text's start and below its line the box is plain
    int stray = 0;
    for (int py = y + bar + 24; py < y + bar + 39; ++py) {
        const xprobe::Rgb c = server.screenPixel(x + 33, py);
        stray += c.r + c.g + c.b < 300;
    }
    EXPECT_EQ(stray, 0) << "ink left of the text margin";
    EXPECT_TRUE(server.closeWindow(w));
    EXPECT_EQ(app.waitForExit(), 0) << app.output();
}

TEST_F(DocumentWindow, TheRunGoesOnUntilTheLastWindowCloses)
{
    AppRun app;
    const fs::path a = app.write("first.qorpat", document(40, 40, 300, 200, "0.8, 0.1, 0.1, 1.0"));
    const fs::path b = app.write("second.qorpat", document(400, 300, 300, 200, "0.1, 0.7, 0.2, 1.0"));
    app.start({a.string(), b.string()});
    const Window wa = server.waitForWindow("first");
    const Window wb = server.waitForWindow("second");
    ASSERT_NE(wa, 0u) << app.output();
    ASSERT_NE(wb, 0u) << app.output();

    // The first window goes; the run and the second window stay.
    EXPECT_TRUE(server.closeWindow(wa));
    EXPECT_TRUE(server.windowsTitled("first").empty());
    EXPECT_TRUE(app.running());
    EXPECT_EQ(server.windowsTitled("second").size(), 1u);

    EXPECT_TRUE(server.closeWindow(wb));
    EXPECT_EQ(app.waitForExit(), 0) << app.output();
}

}  // namespace
