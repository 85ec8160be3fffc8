// The real executable on the display: a double click on a "dvwindow" box in
// a (locked) patcher window opens the "Dictionary" window, whose tree shows
// the sample dictionary: rows 20 pixels high, striped white and pale blue,
// with their text in black from the left. With or without a window manager.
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

const char* k_document =
    "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 40, 60, 300, 200 ], \"bgcolor\" : [ 0.0, 0.8, 0.0, 1.0 ],\n"
    "  \"title\" : \"dvhost\",\n"
    "  \"boxes\" : [ { \"box\" : { \"id\" : \"obj-1\", \"qorclass\" : \"newobj\", \"text\" : \"dvwindow\","
    " \"patching_rect\" : [ 30.0, 30.0, 70.0, 22.0 ] } } ],\n"
    "  \"lines\" : [] } }\n";

class DictionaryWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(std::getenv("DISPLAY") && server.ok()) << "gui tests run on an X display (xvfb-run -a)";
        ASSERT_EQ(std::system("command -v xdotool >/dev/null"), 0) << "xdotool is needed";
        app.writePreferences("{ \"preferences\" : { \"qoratstartup\" : 0 } }\n");
    }
    xprobe::Server server;
    AppRun app;
    static constexpr int menuBar = 22;
};

TEST_F(DictionaryWindow, ADoubleClickOpensTheSampleDictionaryAsATree)
{
    const fs::path doc = app.write("dvhost.qorpat", k_document);
    app.start({doc.string()});
    const Window host = server.waitForWindow("dvhost");
    ASSERT_NE(host, 0u) << app.output();
    int x = 0, y = 0, width = 0, height = 0;
    server.waitForPlace(host, 40, 60, x, y, width, height);
    const int top = y + menuBar;
    const auto greenBy = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < greenBy &&
           !near(server.screenPixel(x + width - 20, y + height - 20), {0, 204, 0}, 4))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));

    // double-click the box (again, bounded, when a click went to activation)
    Window dict = 0;
    for (int i = 0; i < 10 && dict == 0; ++i) {
        xdotool("mousemove --sync " + std::to_string(x + 30 + 35) + " " + std::to_string(top + 30 + 11));
        xdotool("click --repeat 2 --delay 60 1");
        dict = server.waitForWindow("Dictionary", std::chrono::seconds(3));
    }
    ASSERT_NE(dict, 0u) << "a double click on the dvwindow box opened no window\n" << app.output();
    int dx = 0, dy = 0, dw = 0, dh = 0;
    ASSERT_TRUE(server.waitUntilPlaced(dict, dx, dy, dw, dh));
    EXPECT_EQ(dw, 600);

    // The tree's rows from the top of the content, 20 pixels each, striped
    // from their left: the odd rows pale blue, the even ones white. A row
    // starts at its indent; the line just below its top holds no text.
    const xprobe::Rgb pale{243, 246, 250};
    auto paleAt = [&](int py) {
        for (int px = dx; px < dx + 160; ++px)
            if (near(server.screenPixel(px, py), pale, 1))
                return true;
        return false;
    };
    bool striped = false;
    int content = dy;
    std::string seenRows;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end && !striped) {
        server.geometry(dict, dx, dy, dw, dh);   // a window manager may still be placing it
        int first = -1;
        for (int py = dy; py < dy + 120 && first < 0; ++py)
            if (paleAt(py))
                first = py;
        if (first >= 0) {
            content = first - 20;   // the first pale line is row 1's top
            seenRows.clear();
            for (int row = 0; row < 18; ++row)
                seenRows += paleAt(content + row * 20 + 1) ? 'p' : 'w';
            striped = seenRows == "wpwpwpwpwpwpwpwpwp";
        }
        if (!striped)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(striped) << "rows seen: " << seenRows << "\n" << app.output();

    // dark text at the left of the first row ("orphan: billy") and of the
    // nested rows, and none at the far right
    auto inked = [&](int row, int from, int to) {
        for (int px = dx + from; px < dx + to; ++px)
            for (int py = content + row * 20 + 4; py < content + row * 20 + 16; ++py) {
                const xprobe::Rgb p = server.screenPixel(px, py);
                if (p.r < 90 && p.g < 90 && p.b < 90)
                    return true;
            }
        return false;
    };
    EXPECT_TRUE(inked(0, 2, 120)) << "the first row's text";
    EXPECT_TRUE(inked(13, 2, 200)) << "the most deeply nested row's text";
    EXPECT_FALSE(inked(0, dw - 60, dw - 10)) << "text at the far right of the first row";
    EXPECT_TRUE(app.running());
}

}  // namespace
