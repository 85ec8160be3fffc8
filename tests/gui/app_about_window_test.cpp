// The real executable on the display: the qor object's "about" (sent here by
// a start-up file) opens the about box, 545 by 499 on its dark ground with the
// version line at its top left and its picture (shipped in the tree) in the
// middle; a click on its button puts the support information on the system
// clipboard.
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
    app.start({doc.string()});
    const Window about = server.waitForWindow(" ");
    ASSERT_NE(about, 0u) << app.output();
    int x = 0, y = 0, w = 0, h = 0;
    ASSERT_TRUE(server.geometry(about, x, y, w, h));
    EXPECT_EQ(w, 545);
    EXPECT_EQ(h, 499);
    // the dark ground, and light pixels of the version line's text at the top
    // left of the patcher's area (below the window's bar)
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool ground = false, text = false;
    int top = y;
    while (std::chrono::steady_clock::now() < end && !(ground && text)) {
        ground = near(server.screenPixel(x + 300, y + 200), 41, 43, 48);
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

}  // namespace
