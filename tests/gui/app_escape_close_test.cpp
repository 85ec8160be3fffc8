// The real executable on the display: the preferences window and the about
// box, opened by a start-up file, close on Escape as they do with Ctrl+W,
// and the run goes on (the document window stays). Runs bare and under a
// window manager (scripts/with-window-manager.sh).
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

struct EscapeCase {
    const char* name;     // the test's own label
    const char* message;  // the qor object's message opening the window
    const char* title;    // the window's title
    int clickX, clickY;   // a quiet point inside the window (from its top left) to take the focus
};

class EscapeCloses : public ::testing::TestWithParam<EscapeCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(std::getenv("DISPLAY") && server.ok()) << "gui tests run on an X display (xvfb-run -a)";
    }
    xprobe::Server server;
};

TEST_P(EscapeCloses, EscapeClosesTheWindowAndTheRunGoesOn)
{
    const EscapeCase& c = GetParam();
    AppRun app;
    app.writePreferences("{ \"preferences\" : { \"qoratstartup\" : 0 } }\n");
    std::ofstream(app.root / "tree/Yutbek/init/zz-open.txt") << "; qor " << c.message << ";\n";
    const fs::path doc = app.write("stays.qorpat",
                                   "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 20, 40, 200, 120 ], "
                                   "\"boxes\" : [ ], \"lines\" : [ ] } }\n");
    app.start({doc.string()});
    ASSERT_NE(server.waitForWindow("stays"), 0u) << app.output();
    const Window w = server.waitForWindow(c.title);
    ASSERT_NE(w, 0u) << app.output();
    int x = 0, y = 0, width = 0, height = 0;
    ASSERT_TRUE(server.waitUntilPlaced(w, x, y, width, height));

    // Escape reaches the window once it holds the focus: focus it, press,
    // and repeat (bounded) until the window is gone
    bool gone = false;
    for (int i = 0; i < 30 && !gone; ++i) {
        xprobe::xdo("mousemove " + std::to_string(x + c.clickX) + " " + std::to_string(y + c.clickY) + " click 1");
        xprobe::xdo("windowfocus " + std::to_string(w));
        xprobe::xdo("key Escape");
        for (int j = 0; j < 20 && !gone; ++j) {
            gone = server.windowsTitled(c.title).empty();
            if (!gone)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    EXPECT_TRUE(gone) << c.title << " still shows after Escape\n" << app.output();
    EXPECT_TRUE(app.running()) << "closing the window ended the run\n" << app.output();
    EXPECT_FALSE(server.windowsTitled("stays").empty()) << "the document window went too";
}

const EscapeCase k_cases[] = {
    {"AboutBox", "about", "About Qor", 300, 200},
    {"Preferences", "preferences", "Preferences", 20, 60},
};

INSTANTIATE_TEST_SUITE_P(Windows, EscapeCloses, ::testing::ValuesIn(k_cases),
                         [](const ::testing::TestParamInfo<EscapeCase>& info) { return std::string(info.param.name); });

}  // namespace
