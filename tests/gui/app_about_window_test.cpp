// The real executable on the display: the qor object's "about" (sent here by
// a start-up file) opens the about box, titled "About Qor" as the menu item
// that opens it, 545 by 499 on its dark ground with the version line at its
// top left and its picture (shipped in the tree) in the middle, and no menu
// bar, shown as one native window (its look is settled before it is made,
// not by making it anew); a click on its button puts the support information
// on the system clipboard. Ctrl+W closes it, bar or not, and the run goes on.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "app_run.h"
#include "x11_probe.h"

namespace {

namespace fs = std::filesystem;
using qor_gui::AppRun;

class AboutWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(std::getenv("DISPLAY") && server.ok()) << "gui tests run on an X display (xvfb-run -a)";
    }
    xprobe::Server server;
};

bool near(xprobe::Rgb p, int r, int g, int b, int tol = 6)
{
    return std::abs(p.r - r) <= tol && std::abs(p.g - g) <= tol && std::abs(p.b - b) <= tol;
}

TEST_F(AboutWindow, ShowsTheVersionAndItsButtonCopiesTheSupportInformation)
{
    AppRun app;
    // no console window, so nothing covers the box
    app.writePreferences("{ \"preferences\" : { \"qoratstartup\" : 0 } }\n");
    std::ofstream(app.root / "tree/Yutbek/init/zz-about.txt") << "; qor about;\n";
    const fs::path doc = app.write("plain.qorpat",
                                   "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 20, 40, 200, 120 ], "
                                   "\"boxes\" : [ ], \"lines\" : [ ] } }\n");
    xprobe::WindowWatch watch;
    ASSERT_TRUE(watch.ok());
    app.start({doc.string()});
    Window about = server.waitForWindow("About Qor");
    ASSERT_NE(about, 0u) << app.output();
    int x = 0, y = 0, w = 0, h = 0;
    ASSERT_TRUE(server.waitUntilPlaced("About Qor", about, x, y, w, h));
    EXPECT_EQ(w, 545);
    EXPECT_EQ(h, 499);
    EXPECT_EQ(watch.shownTitled("About Qor"), 1) << "the about box showed as more than one native window";
    // the dark ground, and light pixels of the version line's text at the top
    // left of the patcher's area (below the window's bar)
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool ground = false, text = false;
    int top = y;
    while (std::chrono::steady_clock::now() < end && !(ground && text)) {
        ground = near(server.screenPixel(x + 300, y + 180), 41, 43, 48);
        for (top = y; top < y + 60 && !near(server.screenPixel(x + 300, top), 41, 43, 48); ++top) {
        }
        text = false;
        for (int px = x + 17; px < x + 120 && !text; ++px)
            for (int py = top + 1; py < top + 14 && !text; ++py) {
                const xprobe::Rgb p = server.screenPixel(px, py);
                text = p.r > 180 && p.g > 180 && p.b > 180;
            }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(ground) << "the about box's dark ground";
    EXPECT_TRUE(text) << "the version line";
    EXPECT_EQ(top, y) << "the dark ground starts at the window's top: no menu bar above it";
    // the picture, found in the tree: the light top edge of its first box
    bool picture = false;
    for (int i = 0; i < 200 && !picture; ++i) {
        picture = near(server.screenPixel(x + 150, top + 80), 215, 215, 215, 12) ||
                  near(server.screenPixel(x + 150, top + 81), 215, 215, 215, 12);
        if (!picture)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(picture) << "the about box's picture did not show";

    xprobe::xdo("mousemove " + std::to_string(x + 255 + 120) + " " + std::to_string(top + 9) + " click 1");
    std::string clip;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until && clip.find("osversion") == std::string::npos) {
        clip = xprobe::clipboardText();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_NE(clip.find("\"osversion\""), std::string::npos) << clip;
    EXPECT_NE(clip.find("Linux Version"), std::string::npos) << clip;
    EXPECT_NE(clip.find("\"version\""), std::string::npos) << clip;
}

// The box has no menu bar, yet the program's shortcuts reach it: Ctrl+W
// closes it (the document window and the run stay).
TEST_F(AboutWindow, CtrlWClosesItWithoutAMenuBar)
{
    AppRun app;
    app.writePreferences("{ \"preferences\" : { \"qoratstartup\" : 0 } }\n");
    std::ofstream(app.root / "tree/Yutbek/init/zz-about.txt") << "; qor about;\n";
    const fs::path doc = app.write("stays.qorpat",
                                   "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 20, 40, 200, 120 ], "
                                   "\"boxes\" : [ ], \"lines\" : [ ] } }\n");
    app.start({doc.string()});
    ASSERT_NE(server.waitForWindow("stays"), 0u) << app.output();
    Window about = server.waitForWindow("About Qor");
    ASSERT_NE(about, 0u) << app.output();
    int x = 0, y = 0, w = 0, h = 0;
    ASSERT_TRUE(server.waitUntilPlaced("About Qor", about, x, y, w, h));
    // the keys reach the box once it holds the focus: focus it, press, and
    // repeat (bounded) until it is gone
    bool gone = false;
    for (int i = 0; i < 30 && !gone; ++i) {
        xprobe::xdo("mousemove " + std::to_string(x + 300) + " " + std::to_string(y + 180) + " click 1");
        xprobe::xdo("windowfocus " + std::to_string(about));
        xprobe::xdo("key ctrl+w");
        for (int j = 0; j < 20 && !gone; ++j) {
            gone = server.windowsTitled("About Qor").empty();
            if (!gone)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    EXPECT_TRUE(gone) << "the about box still shows after Ctrl+W\n" << app.output();
    EXPECT_TRUE(app.running()) << app.output();
    EXPECT_FALSE(server.windowsTitled("stays").empty()) << "the document window went too";
}

}  // namespace
