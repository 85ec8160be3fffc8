// The real executable on the display: each patcher window shows the menu bar
// of the interface definition; the user opens its File menu with the mouse and
// picks Close, and the command runs (the last window closes, so the run ends).
// Ctrl+W, the item's shortcut, does the same. The File menus of a patcher
// window and of the console open and stay open, with or without a window
// manager. File > Preferences... opens the preferences window, the item found
// by the keyboard from the menu's end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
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

int xdotool(const std::string& args)
{
    return std::system(("xdotool " + args + " >/dev/null 2>&1").c_str());
}

class MenuBar : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(std::getenv("DISPLAY") && server.ok()) << "gui tests run on an X display (xvfb-run -a)";
        ASSERT_EQ(std::system("command -v xdotool >/dev/null"), 0) << "xdotool is needed";
    }
    // A window found on the display, and where its content stands.
    struct Shown {
        Window w = 0;
        int x = 0, y = 0, width = 0, height = 0;
    };
    // Waits for the run's window of the title and takes its place.
    void find(const AppRun& app, const std::string& title, Shown& shown) const
    {
        shown.w = server.waitForWindow(title);
        ASSERT_NE(shown.w, 0u) << app.output();
        ASSERT_TRUE(server.geometry(shown.w, shown.x, shown.y, shown.width, shown.height));
    }
    // Starts the run on a document of the name and finds its window, once it
    // stands where the document's rectangle puts it (a place read too early
    // sends later clicks below the menu bar).
    void open(AppRun& app, const std::string& name, const std::string& text, Shown& shown) const
    {
        const fs::path doc = app.write((name + ".qorpat").c_str(), text);
        app.start({doc.string()});
        ASSERT_NO_FATAL_FAILURE(find(app, name, shown));
        int left = 0, top = 0;
        const size_t rect = text.find("\"rect\" : [");
        ASSERT_NE(rect, std::string::npos);
        ASSERT_EQ(std::sscanf(text.c_str() + rect, "\"rect\" : [ %d , %d", &left, &top), 2);
        EXPECT_TRUE(server.waitForPlace(shown.w, left, top, shown.x, shown.y, shown.width, shown.height,
                                        std::chrono::seconds(30)))
            << "the window never stood at its document's place: " << shown.x << ", " << shown.y;
    }
    xprobe::Server server;
};

// A click at (x, y) on the screen.
void clickAt(int x, int y)
{
    xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
}

bool near(xprobe::Rgb p, xprobe::Rgb q, int tolerance = 8)
{
    return std::abs(p.r - q.r) <= tolerance && std::abs(p.g - q.g) <= tolerance && std::abs(p.b - q.b) <= tolerance;
}

// Polls the screen until the pixel passes the test; false after the limit.
template <typename F>
bool pollPixel(const xprobe::Server& server, int x, int y, F test, std::chrono::seconds limit = std::chrono::seconds(30))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (test(server.screenPixel(x, y)))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    return false;
}

TEST_F(MenuBar, PickingCloseFromTheFileMenuClosesTheWindow)
{
    AppRun app;
    Shown shown;
    ASSERT_NO_FATAL_FAILURE(open(app, "menus", document(100, 100, 500, 300, "1.0, 1.0, 1.0, 1.0"), shown));
    const auto [w, x, y, width, height] = shown;
    // the bar's strip is not the patcher's white
    const xprobe::Rgb white{255, 255, 255};
    ASSERT_TRUE(server.waitForPixel(x + width - 5, y + height - 5, white));
    const xprobe::Rgb bar = server.screenPixel(x + width - 5, y + 5);
    EXPECT_LT(bar.r + bar.g + bar.b, 3 * 250) << "no menu bar at the top of the window";
    // File is the bar's first title; Close its fourth item, below two
    // separators. The menu is opened again whenever none shows (a click the
    // busy program took before its window handled events opens nothing), and
    // the open menu covers the patcher's white where its Close item shows.
    const int popups = server.popupsShown();
    const int left = x, top = y;   // plain copies for the lambda: clang 14 captures no structured bindings
    const auto openFileMenu = [&] {
        if (server.popupsShown() > popups)
            return true;
        clickAt(left + 20, top + 10);
        return server.waitForPopup(popups, std::chrono::seconds(5)) &&
               pollPixel(server, left + 45, top + 121, [](xprobe::Rgb p) { return p.r + p.g + p.b < 3 * 250; },
                         std::chrono::seconds(10));
    };
    bool opened = false;
    for (int i = 0; i < 10 && !opened; ++i)
        opened = openFileMenu();
    ASSERT_TRUE(opened) << "the File menu never opened\n" << app.output();
    EXPECT_TRUE(app.running()) << "opening a menu runs nothing";
    // a menu takes no click in its first moments (against a press that opened
    // it): click the item again until the run ends (bounded)
    int status = -1;
    for (int i = 0; i < 30 && status < 0 && app.pid > 0; ++i) {
        if (openFileMenu())
            clickAt(x + 45, y + 121);
        status = app.waitForExit(std::chrono::seconds(2));
    }
    EXPECT_EQ(status, 0) << app.output();
}

// A click on File in the bar of the window w, whose content starts at (x, y),
// opens the menu below the title, and it stays open: the pointer moved onto
// its second item lights that item up; Escape closes it again. Under a window
// manager the click also activates the window, and the manager answers (when
// its rules let the activation through) with a synthetic ConfigureNotify that
// repeats the window's place: that answer must not close the menu. The test
// sends it itself, as the manager does after framing a window and after an
// activation, so the case is met with or without a manager.
void fileMenuOpensAndStays(const xprobe::Server& server, Window w, int x, int y, const char* where)
{
    SCOPED_TRACE(where);
    server.sendPlaceConfirmation(w);
    // the menu's grey (the look's menu background) where its second item's
    // right part shows, right of the item's text and left of any shortcut
    // (the menu's items are in the look's 14-point bold font)
    const xprobe::Rgb menuGrey{200, 200, 200};
    const int px = x + 160, py = y + 56;
    const xprobe::Rgb before = server.screenPixel(px, py);
    ASSERT_FALSE(near(before, menuGrey)) << "no menu may show there yet";
    clickAt(x + 20, y + 10);
    ASSERT_TRUE(pollPixel(server, px, py, [&](xprobe::Rgb p) { return near(p, menuGrey); })) << "the menu did not open";
    server.sendPlaceConfirmation(w);
    xdotool("mousemove " + std::to_string(px) + " " + std::to_string(py));
    EXPECT_TRUE(pollPixel(server, px, py, [&](xprobe::Rgb p) { return !near(p, menuGrey) && !near(p, before); }))
        << "the menu closed before the pointer reached its item";
    xdotool("key Escape");
    EXPECT_TRUE(pollPixel(server, px, py, [&](xprobe::Rgb p) { return near(p, before, 2); })) << "Escape left it open";
}

TEST_F(MenuBar, FileOpensInThePatcherWindowAndInTheConsoleAndStaysOpen)
{
    AppRun app;
    app.withoutAlsaMidi();   // the console's first row is a plain one
    // the patcher left of the console, so that both bars show whole
    app.writePreferences("{ \"preferences\" : { \"qorwindow_rect\" : [ 480, 60, 460, 360 ] } }\n");
    const fs::path doc = app.write("filemenu.qorpat", document(40, 60, 400, 300, "0.0, 0.8, 0.0, 1.0"));
    app.start({doc.string()});
    const Window console = server.waitForWindow("Qor");
    ASSERT_NE(console, 0u) << app.output();
    Shown shown;
    ASSERT_NO_FATAL_FAILURE(find(app, "filemenu", shown));
    server.waitForPlace(shown.w, 40, 60, shown.x, shown.y, shown.width, shown.height);
    const auto [w, x, y, width, height] = shown;
    // the patcher shows its green
    ASSERT_TRUE(server.waitForPixel(x + width - 30, y + height - 30, xprobe::Rgb{0, 204, 0}, 8));
    fileMenuOpensAndStays(server, w, x, y, "the patcher window");

    int cx = 0, cy = 0, cw = 0, ch = 0;
    server.waitForPlace(console, 480, 60, cx, cy, cw, ch);
    // the console's rows show (its table is painted) before its bar is clicked
    ASSERT_TRUE(pollPixel(server, cx + 190, cy + 56, [](xprobe::Rgb p) { return p.r + p.g + p.b > 3 * 230; }));
    fileMenuOpensAndStays(server, console, cx, cy, "the console");
    EXPECT_TRUE(app.running());
}

// The File menu opened with the mouse, its Preferences... item reached with
// the keyboard (Up from no item is the last, Quit; Up again the item above
// its separator) and taken with Return: the preferences window shows.
TEST_F(MenuBar, PreferencesFromTheFileMenuOpensThePreferencesWindow)
{
    AppRun app;
    app.writePreferences("{ \"preferences\" : { \"qoratstartup\" : 0 } }\n");
    Shown shown;
    ASSERT_NO_FATAL_FAILURE(open(app, "prefs", document(100, 100, 500, 300, "1.0, 1.0, 1.0, 1.0"), shown));
    const auto [w, x, y, width, height] = shown;
    ASSERT_TRUE(server.waitForPixel(x + width - 5, y + height - 5, xprobe::Rgb{255, 255, 255}));
    EXPECT_TRUE(server.windowsTitled("Preferences").empty());
    const xprobe::Rgb menuGrey{200, 200, 200};
    Window prefs = 0;
    // a menu's first moments, or a window manager's activation, may take a
    // key: the whole gesture is tried again (bounded)
    for (int i = 0; i < 5 && prefs == 0; ++i) {
        clickAt(x + 20, y + 10);
        if (!pollPixel(server, x + 190, y + 56, [&](xprobe::Rgb p) { return near(p, menuGrey); },
                       std::chrono::seconds(10)))
            continue;
        xdotool("key Up");
        xdotool("key Up");
        xdotool("key Return");
        prefs = server.waitForWindow("Preferences", std::chrono::seconds(5));
        if (prefs == 0)
            xdotool("key Escape");
    }
    ASSERT_NE(prefs, 0u) << "no preferences window\n" << app.output();
    int px = 0, py = 0, pw = 0, ph = 0;
    ASSERT_TRUE(server.geometry(prefs, px, py, pw, ph));
    EXPECT_GT(pw, 100);
    EXPECT_GT(ph, 100);
    EXPECT_TRUE(app.running()) << "the run ended: Quit was taken instead";
}

TEST_F(MenuBar, TheItemsShortcutRunsTheCommand)
{
    AppRun app;
    Shown shown;
    ASSERT_NO_FATAL_FAILURE(open(app, "keys", document(120, 120, 400, 260, "1.0, 1.0, 1.0, 1.0"), shown));
    const auto [w, x, y, width, height] = shown;
    clickAt(x + width / 2, y + height / 2);
    // keys reach the window once it has taken the focus from the click: press
    // again until the run ends (bounded)
    int status = -1;
    for (int i = 0; i < 30 && status < 0 && app.pid > 0; ++i) {
        xdotool("key ctrl+w");
        status = app.waitForExit(std::chrono::seconds(2));
    }
    EXPECT_EQ(status, 0) << app.output();
}

// A menu with nothing in it (Extras, with no extras in the tree) opens with
// one disabled entry, and the bar goes on opening menus after it: the bar
// closes its open title only when the menu it opened is dismissed, and an
// empty menu that never opened left it waiting for good, deaf to every click.
TEST_F(MenuBar, AnEmptyMenuLeavesTheBarOpeningMenus)
{
    AppRun app;
    Shown shown;
    ASSERT_NO_FATAL_FAILURE(open(app, "emptymenu", document(60, 80, 500, 300, "1.0, 1.0, 1.0, 1.0"), shown));
    const auto [w, x, y, width, height] = shown;
    const xprobe::Rgb white{255, 255, 255};
    ASSERT_TRUE(server.waitForPixel(x + width - 5, y + height - 5, white));
    ASSERT_TRUE(!fs::exists(app.root / "tree/Yutbek/extras") || fs::is_empty(app.root / "tree/Yutbek/extras"))
        << "the tree has extras: the Extras menu is not empty";
    const xprobe::Rgb menuGrey{200, 200, 200};
    // Extras is the bar's sixth title (File Edit Run Dependencies Project
    // Extras); its menu's left margin shows below it
    const int ex = x + 345, mx = x + 322, my = y + 30;
    server.sendPlaceConfirmation(w);
    clickAt(ex, y + 10);
    EXPECT_TRUE(pollPixel(server, mx, my, [&](xprobe::Rgb p) { return near(p, menuGrey); }, std::chrono::seconds(20)))
        << "the empty menu showed nothing";
    xdotool("key Escape");
    // File's second item, as in the tests above; a click may go to closing the
    // last menu: the click is tried again (bounded)
    const int px = x + 160, py = y + 56;
    bool opened = false;
    for (int i = 0; i < 5 && !opened; ++i) {
        clickAt(x + 20, y + 10);
        opened = pollPixel(server, px, py, [&](xprobe::Rgb p) { return near(p, menuGrey); }, std::chrono::seconds(5));
    }
    EXPECT_TRUE(opened) << "after the empty menu the bar opens no menu";
    xdotool("key Escape");
    EXPECT_TRUE(app.running());
}

// A termination signal while a menu is open closes the menu and ends the run
// in order (status 0), as it does with no menu open.
TEST_F(MenuBar, ATerminationSignalEndsTheRunWhileAMenuIsOpen)
{
    AppRun app;
    Shown shown;
    ASSERT_NO_FATAL_FAILURE(open(app, "termmenu", document(40, 60, 400, 300, "0.0, 0.8, 0.0, 1.0"), shown));
    const auto [w, x, y, width, height] = shown;
    ASSERT_TRUE(server.waitForPixel(x + width - 30, y + height - 30, xprobe::Rgb{0, 204, 0}, 8));
    const xprobe::Rgb menuGrey{200, 200, 200};
    const int px = x + 190, py = y + 56;
    server.sendPlaceConfirmation(w);
    clickAt(x + 20, y + 10);
    ASSERT_TRUE(pollPixel(server, px, py, [&](xprobe::Rgb p) { return near(p, menuGrey); })) << "the menu did not open";
    kill(app.pid, SIGTERM);
    EXPECT_EQ(app.waitForExit(std::chrono::seconds(30)), 0) << app.output();
}

}  // namespace
