// The real executable on the display: the console window titled "Qor" opens
// at start-up and shows the posts as rows, an error row in the error colour
// before the rows printed after it; clicking a row and pressing Ctrl+C puts
// that row's text on the system clipboard, Ctrl+A then Ctrl+C every row's, in
// the order posted, and the Edit menu's Copy the selected row's. Closing the
// document window still ends the run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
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

// A patcher whose unknown box posts an error while it loads, then whose
// loadbang prints "first" and "second".
std::string document()
{
    return R"({ "patcher" : { "fileversion" : 1, "rect" : [ 20, 40, 300, 200 ],
  "boxes" : [
    { "box" : { "id" : "obj-1", "qorclass" : "newobj", "text" : "loadbang", "patching_rect" : [ 10, 10, 60, 22 ] } },
    { "box" : { "id" : "obj-2", "qorclass" : "newobj", "text" : "t b b", "patching_rect" : [ 10, 50, 60, 22 ] } },
    { "box" : { "id" : "obj-3", "qorclass" : "newobj", "text" : "print first", "patching_rect" : [ 10, 90, 80, 22 ] } },
    { "box" : { "id" : "obj-4", "qorclass" : "newobj", "text" : "print second", "patching_rect" : [ 100, 90, 80, 22 ] } },
    { "box" : { "id" : "obj-5", "qorclass" : "newobj", "text" : "nosuchthing", "patching_rect" : [ 10, 130, 80, 22 ] } } ],
  "lines" : [
    { "patchline" : { "source" : [ "obj-1", 0 ], "destination" : [ "obj-2", 0 ] } },
    { "patchline" : { "source" : [ "obj-2", 1 ], "destination" : [ "obj-3", 0 ] } },
    { "patchline" : { "source" : [ "obj-2", 0 ], "destination" : [ "obj-4", 0 ] } } ] } }
)";
}

using xprobe::clipboardText;
using xprobe::xdo;

// Polls until the clipboard holds text that differs from `before`.
std::string newClipboardText(const std::string& before)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::string now;
    while (std::chrono::steady_clock::now() < end) {
        now = clipboardText();
        if (!now.empty() && now != before)
            return now;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return now;
}

bool near(xprobe::Rgb p, int r, int g, int b, int tol = 3)
{
    return std::abs(p.r - r) <= tol && std::abs(p.g - g) <= tol && std::abs(p.b - b) <= tol;
}

// A selected row's colour.
bool isSelected(xprobe::Rgb p)
{
    return near(p, 166, 171, 191, 4);
}

// The pixels of the column from top to bottom that show a selected row.
int selectedPixels(const xprobe::Server& server, int column, int top, int bottom)
{
    int n = 0;
    for (int y = top; y < bottom; ++y)
        n += isSelected(server.screenPixel(column, y)) ? 1 : 0;
    return n;
}

// Polls until the condition holds; false after the limit.
template <typename F>
bool pollUntil(F condition, std::chrono::milliseconds limit = std::chrono::seconds(30))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class ConsoleWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(std::getenv("DISPLAY") && server.ok()) << "gui tests run on an X display (xvfb-run -a)";
    }
    xprobe::Server server;
};

TEST_F(ConsoleWindow, ShowsThePostsInTheirColoursAndCopiesTheSelectedRows)
{
    AppRun app;
    app.withoutAlsaMidi();
    // the console window where the test screen shows it whole
    app.writePreferences("{ \"preferences\" : { \"qorwindow_rect\" : [ 400, 100, 560, 400 ] } }\n");
    const fs::path doc = app.write("posts.qorpat", document());
    app.start({doc.string()});
    const Window console = server.waitForWindow("Qor");
    ASSERT_NE(console, 0u) << app.output();
    const Window patcher = server.waitForWindow("posts");
    ASSERT_NE(patcher, 0u) << app.output();
    int x = 0, y = 0, width = 0, height = 0;
    EXPECT_TRUE(server.waitForPlace(console, 400, 100, x, y, width, height));
    EXPECT_EQ(x, 400);
    EXPECT_EQ(y, 100);

    // Rows from the top: find the error row (its colour, on an even or an odd
    // line) on a column where no text is drawn.
    const int column = x + 320;
    int errorTop = -1, errorBottom = -1;
    const auto isError = [](xprobe::Rgb p) { return near(p, 255, 191, 189) || near(p, 238, 179, 177); };
    // A busy machine can show the window half painted: look again until the
    // row is there whole (or the bound passes).
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const auto wholeRow = [&] { return errorTop >= 0 && errorBottom - errorTop + 1 >= 12; };
    while (!wholeRow() && std::chrono::steady_clock::now() < end) {
        errorTop = errorBottom = -1;
        for (int py = y + 10; py < y + height; ++py) {
            if (isError(server.screenPixel(column, py))) {
                if (errorTop < 0)
                    errorTop = py;
                errorBottom = py;
            } else if (errorTop >= 0) {
                break;
            }
        }
        if (!wholeRow())
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_GE(errorTop, 0) << "no row in the error colour\n" << app.output();
    const int rowHeight = errorBottom - errorTop + 1;
    EXPECT_GE(rowHeight, 12);
    EXPECT_LE(rowHeight, 30);
    // The two printed rows follow it, plain: white and light grey in turn.
    const xprobe::Rgb next1 = server.screenPixel(column, errorBottom + rowHeight / 2 + 1);
    const xprobe::Rgb next2 = server.screenPixel(column, errorBottom + rowHeight + rowHeight / 2 + 1);
    const auto isPlain = [](xprobe::Rgb p) { return near(p, 255, 255, 255) || near(p, 245, 245, 245); };
    EXPECT_TRUE(isPlain(next1)) << next1.r << " " << next1.g << " " << next1.b;
    EXPECT_TRUE(isPlain(next2)) << next2.r << " " << next2.g << " " << next2.b;
    EXPECT_FALSE(near(next1, next2.r, next2.g, next2.b, 1)) << "rows alternate";

    // Click the error row, copy: its text alone. The keys go once the row
    // shows selected and the window has the keys.
    xdo("mousemove " + std::to_string(x + 100) + " " + std::to_string(errorTop + rowHeight / 2) + " click 1");
    EXPECT_TRUE(pollUntil([&] { return isSelected(server.screenPixel(column, errorTop + rowHeight / 2)); }))
        << "the clicked row never showed selected";
    EXPECT_TRUE(server.waitForFocus(console));
    xdo("key ctrl+c");
    const std::string one = newClipboardText("");
    EXPECT_NE(one.find("nosuchthing: No such object"), std::string::npos) << one << "\n" << app.output();
    EXPECT_EQ(std::count(one.begin(), one.end(), '\n'), 1) << one;

    // Select every row, copy: the lines in the order posted.
    xdo("key ctrl+a");
    EXPECT_TRUE(pollUntil([&] { return isSelected(server.screenPixel(column, errorBottom + rowHeight / 2 + 1)); }))
        << "the rows never showed selected";
    xdo("key ctrl+c");
    const std::string all = newClipboardText(one);
    const size_t error = all.find("nosuchthing: No such object\n");
    const size_t first = all.find("first: bang\n");
    const size_t second = all.find("second: bang\n");
    ASSERT_NE(error, std::string::npos) << all;
    ASSERT_NE(first, std::string::npos) << all;
    ASSERT_NE(second, std::string::npos) << all;
    EXPECT_LT(error, first) << all;
    EXPECT_LT(first, second) << all;

    // The Edit menu's Copy copies the selected rows too: click the row after
    // the error one ("first"), then Edit, then its Copy entry.
    xdo("mousemove " + std::to_string(x + 100) + " " + std::to_string(errorBottom + rowHeight / 2 + 1) + " click 1");
    EXPECT_TRUE(pollUntil([&] { return !isSelected(server.screenPixel(column, errorTop + rowHeight / 2)); }))
        << "the click kept the other rows selected";
    const int popups = server.popupsShown();
    xdo("mousemove " + std::to_string(x + 67) + " " + std::to_string(y + 11) + " click 1");
    EXPECT_TRUE(server.waitForPopup(popups)) << "the Edit menu never opened";
    // a menu takes no click in its first moment open: its Copy entry is
    // clicked until the menu has gone (a bounded number of times)
    for (int i = 0; i < 50 && server.popupsShown() > popups; ++i) {
        xdo("mousemove " + std::to_string(x + 88) + " " + std::to_string(y + 110) + " click 1");
        pollUntil([&] { return server.popupsShown() <= popups; }, std::chrono::milliseconds(500));
    }
    EXPECT_LE(server.popupsShown(), popups) << "the Edit menu stayed open";
    const std::string fromMenu = newClipboardText(all);
    EXPECT_EQ(fromMenu, "first: bang\n") << app.output();

    // The console window alone does not keep the run going.
    EXPECT_TRUE(server.closeWindow(patcher));
    EXPECT_EQ(app.waitForExit(), 0) << app.output();
    EXPECT_EQ(app.output().find("first: bang"), std::string::npos) << "the rows went to the window, not the terminal";
}

// The console window's place survives the run: the rectangle saved at quit is
// the window's own, menu bar included, so the next run opens it where it was
// (a view rectangle taken below the bar moved it down and shrank it each run).
TEST_F(ConsoleWindow, ItsSavedRectangleIsTheWindowsOwn)
{
    AppRun app;
    app.writePreferences("{ \"preferences\" : { \"qorwindow_rect\" : [ 400, 100, 560, 400 ] } }\n");
    const fs::path doc = app.write("posts.qorpat", document());
    app.start({doc.string()});
    const Window console = server.waitForWindow("Qor");
    ASSERT_NE(console, 0u) << app.output();
    const Window patcher = server.waitForWindow("posts");
    ASSERT_NE(patcher, 0u) << app.output();
    int x = 0, y = 0, width = 0, height = 0;
    EXPECT_TRUE(server.waitForPlace(console, 400, 100, x, y, width, height));
    EXPECT_EQ(std::vector<int>({x, y, width, height}), std::vector<int>({400, 100, 560, 400}));
    EXPECT_TRUE(server.closeWindow(patcher));
    ASSERT_EQ(app.waitForExit(), 0) << app.output();
    const std::string saved = slurp(app.root / "config/Yutbek/qorpreferences.qorpref");
    EXPECT_NE(saved.find("\"qorwindow_rect\" : [ 400.0, 100.0, 560.0, 400.0 ]"), std::string::npos) << saved;
}

// With "Qor Window at Startup" off the console is made when first shown: the
// lines posted before then (here while the document loads) wait for it and
// are its first rows, in order; meanwhile they go to the terminal, once.
TEST_F(ConsoleWindow, LinesPostedBeforeItIsFirstShownAreItsFirstRows)
{
    AppRun app;
    app.writePreferences("{ \"preferences\" : { \"qoratstartup\" : 0, "
                         "\"qorwindow_rect\" : [ 400, 100, 560, 400 ] } }\n");
    const fs::path doc = app.write("posts.qorpat", document());
    app.start({doc.string()});
    const Window patcher = server.waitForWindow("posts");
    ASSERT_NE(patcher, 0u) << app.output();
    EXPECT_TRUE(server.windowsTitled("Qor").empty()) << "no console window at start-up";
    // Window > Console, by its key, in the document window
    int px = 0, py = 0, pw = 0, ph = 0;
    server.waitForPlace(patcher, 20, 40, px, py, pw, ph);
    xdo("mousemove " + std::to_string(px + pw / 2) + " " + std::to_string(py + ph / 2) + " click 1");
    EXPECT_TRUE(server.waitForFocus(patcher));
    xdo("key ctrl+shift+m");
    const Window console = server.waitForWindow("Qor");
    ASSERT_NE(console, 0u) << app.output();
    int x = 0, y = 0, width = 0, height = 0;
    server.waitForPlace(console, 400, 100, x, y, width, height);
    xdo("mousemove " + std::to_string(x + 100) + " " + std::to_string(y + 60) + " click 1");
    const int column = x + 320;
    int clicked = 0;
    EXPECT_TRUE(pollUntil([&] { return (clicked = selectedPixels(server, column, y, y + height)) > 0; }))
        << "the clicked row never showed selected";
    EXPECT_TRUE(server.waitForFocus(console));
    xdo("key ctrl+a");
    EXPECT_TRUE(pollUntil([&] { return selectedPixels(server, column, y, y + height) > clicked; }))
        << "the other rows never showed selected";
    xdo("key ctrl+c");
    const std::string all = newClipboardText("");
    const size_t error = all.find("nosuchthing: No such object");
    const size_t first = all.find("first: bang\n");
    const size_t second = all.find("second: bang\n");
    ASSERT_NE(error, std::string::npos) << all << "\n" << app.output();
    ASSERT_NE(first, std::string::npos) << all;
    ASSERT_NE(second, std::string::npos) << all;
    EXPECT_LT(error, first) << all;
    EXPECT_LT(first, second) << all;
    EXPECT_TRUE(server.closeWindow(patcher));
    EXPECT_EQ(app.waitForExit(), 0) << app.output();
    const std::string out = app.output();
    size_t seen = 0;
    for (size_t at = out.find("first: bang"); at != std::string::npos; at = out.find("first: bang", at + 1))
        ++seen;
    EXPECT_EQ(seen, 1u) << "written to the terminal when posted, not again at quit\n" << out;
}

}  // namespace
