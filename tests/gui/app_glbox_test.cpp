// The real executable on the display: a plug-in box that shows a sketch
// through a "jglbox" view appears inside its patcher window, the sketch's
// pixels where the box is, and hears when the window moves.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "app_run.h"
#include "x11_probe.h"

namespace {

namespace fs = std::filesystem;
using qor_gui::AppRun;

size_t count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Polls the run's output until it holds more than `than` copies of the text.
bool waitForCount(const AppRun& app, const std::string& what, size_t than)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
        if (count(app.output(), what) > than)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

}  // namespace

TEST(GLViewBox, ShowsItsSketchWhereTheBoxIsAndHearsTheWindowMove)
{
    xprobe::Server server;
    ASSERT_TRUE(std::getenv("DISPLAY") && server.ok()) << "gui tests run on an X display (xvfb-run -a)";
    AppRun app;
    fs::create_directories(app.root / "tree/Yutbek/externals");
    fs::copy(QOR_TEST_PLUGIN_DIR "/qtestglbox.qzo", app.root / "tree/Yutbek/externals/qtestglbox.qzo",
             fs::copy_options::recursive);
    app.writePreferences("{ \"preferences\" : { \"qoratstartup\" : 0 } }\n");
    const fs::path doc = app.write("glview.qorpat",
                                   "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 700, 600, 300, 200 ],"
                                   " \"bgcolor\" : [ 1.0, 1.0, 1.0, 1.0 ],\n"
                                   "  \"boxes\" : [ { \"box\" : { \"id\" : \"obj-1\", \"qorclass\" : \"qtestglbox\","
                                   " \"patching_rect\" : [ 40.0, 50.0, 160.0, 80.0 ] } } ],\n  \"lines\" : [] } }\n");
    app.start({doc.string()});
    const Window w = server.waitForWindow("glview");
    ASSERT_NE(w, 0u) << app.output();
    ASSERT_TRUE(waitForCount(app, "qtestglbox: view made", 0)) << app.output();
    if (app.output().find("OpenGL is not available") != std::string::npos)
        GTEST_SKIP() << "no OpenGL on this machine: " << app.output();
    int x = 0, y = 0, width = 0, height = 0;
    server.waitForPlace(w, 700, 600, x, y, width, height);
    // the window's menu bar stands above the patcher (22 pixels); the box
    // spans x 40..200, y 50..130 of the patcher
    const int midY = y + 22 + 90;
    EXPECT_TRUE(server.waitForPixel(x + 70, midY, {0, 255, 0}, 3)) << "the sketch's green half\n" << app.output();
    EXPECT_TRUE(server.waitForPixel(x + 170, midY, {0, 0, 255}, 3)) << "the sketch's blue half";
    EXPECT_TRUE(server.waitForPixel(x + 250, midY, {255, 255, 255}, 3)) << "beside the box: the patcher";
    EXPECT_TRUE(server.waitForPixel(x + 120, y + 22 + 30, {255, 255, 255}, 3)) << "above the box: the patcher";

    // moving the window tells the box its view moved
    const size_t before = count(app.output(), "qtestglbox: moved");
    ASSERT_EQ(std::system(("xdotool windowmove " + std::to_string(w) + " 40 60 >/dev/null 2>&1").c_str()), 0);
    EXPECT_TRUE(waitForCount(app, "qtestglbox: moved", before)) << app.output();
    server.requestClose(w);
    EXPECT_EQ(app.waitForExit(), 0) << app.output();
}
