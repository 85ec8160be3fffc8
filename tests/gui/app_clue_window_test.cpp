// The real executable on the display: with "Clue Window at Startup" on in the
// saved preferences, the clue window titled "Clue" opens during start-up;
// with it off (the default) no clue window opens.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "app_run.h"
#include "x11_probe.h"

namespace {

namespace fs = std::filesystem;
using qor_gui::AppRun;

std::string document()
{
    return R"({ "patcher" : { "fileversion" : 1, "rect" : [ 20, 40, 300, 200 ], "boxes" : [ ], "lines" : [ ] } }
)";
}

class ClueWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(std::getenv("DISPLAY") && server.ok()) << "gui tests run on an X display (xvfb-run -a)";
    }
    xprobe::Server server;
};

TEST_F(ClueWindow, OpensAtStartupOnlyWhenItsPreferenceIsOn)
{
    for (const int on : {1, 0}) {
        AppRun app;
        app.writePreferences("{ \"preferences\" : { \"cluewindow_startup\" : " + std::to_string(on) + " } }\n");
        const fs::path doc = app.write("empty.qorpat", document());
        app.start({doc.string()});
        // the document opens after the start-up steps, the clue window's among them
        const Window patcher = server.waitForWindow("empty");
        ASSERT_NE(patcher, 0u) << app.output();
        if (on)
            EXPECT_NE(server.waitForWindow("Clue", std::chrono::seconds(30)), 0u) << app.output();
        else
            EXPECT_TRUE(server.windowsTitled("Clue").empty());
        EXPECT_TRUE(server.closeWindow(patcher));
        EXPECT_EQ(app.waitForExit(), 0) << app.output();
    }
}

}  // namespace
