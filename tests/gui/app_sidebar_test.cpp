// The real executable on the display: a patcher window's sidebar and the
// windows its commands open. Each sidebar command opens the drawer at the
// window's right with its own pane (Explorer, inspector, reference,
// console); the floating Explorer and the object palette open windows of
// their own; "openastext" shows the chosen file in a text editor window and
// "newtext" an untitled one. The runs end when the test ends: windows of
// the Explorer and the palette keep the program running.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app_run.h"
#include "x11_probe.h"

namespace {

namespace fs = std::filesystem;
using qor_gui::AppRun;
using Clock = std::chrono::steady_clock;

bool xdotool(const std::string& args)
{
    return std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()) == 0;
}

// The colours of a coarse grid over a screen rectangle.
std::vector<int> sample(const xprobe::Server& server, int x, int y, int width, int height)
{
    std::vector<int> out;
    for (int j = 1; j < 8; ++j)
        for (int i = 1; i < 8; ++i) {
            const xprobe::Rgb p = server.screenPixel(x + width * i / 8, y + height * j / 8);
            out.push_back((p.r << 16) | (p.g << 8) | p.b);
        }
    return out;
}

bool anyOf(const std::vector<Window>& ws)
{
    return !ws.empty();
}

class Sidebar : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(std::getenv("DISPLAY") && server.ok()) << "gui tests run on an X display (xvfb-run -a)";
        ASSERT_EQ(std::system("command -v xdotool >/dev/null"), 0) << "xdotool is needed";
        app.writePreferences("{ \"preferences\" : { \"qoratstartup\" : 0 } }\n");
    }

    // Opens a white patcher window titled "side" and gives it the keyboard.
    Window openPatcher()
    {
        const fs::path doc = app.write("side.qorpat",
            "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 60, 60, 360, 300 ], \"bgcolor\" : [ 1.0, 1.0, 1.0, 1.0 ],\n"
            "  \"title\" : \"side\", \"boxes\" : [], \"lines\" : [] } }\n");
        app.start({doc.string()});
        const Window w = server.waitForWindow("side");
        if (w == 0)
            return 0;
        server.waitForPlace(w, 60, 60, x, y, width, height);
        xdotool("mousemove --sync " + std::to_string(x + width / 2) + " " + std::to_string(y + height / 2) + " click 1");
        return w;
    }

    // Sends the key until the condition holds (a key may come before the
    // window has the keyboard), polling with a bound.
    template <typename F>
    bool keyUntil(const std::string& key, F done, std::chrono::seconds limit = std::chrono::seconds(30))
    {
        const auto end = Clock::now() + limit;
        auto next = Clock::now();
        while (Clock::now() < end) {
            if (Clock::now() >= next) {
                xdotool("key " + key);
                next = Clock::now() + std::chrono::seconds(5);
            }
            for (int i = 0; i < 10; ++i) {
                if (done())
                    return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        return done();
    }

    xprobe::Server server;
    AppRun app;
    int x = 0, y = 0, width = 0, height = 0;
};

TEST_F(Sidebar, EachSidebarCommandOpensTheDrawerWithItsOwnPane)
{
    const Window w = openPatcher();
    ASSERT_NE(w, 0u) << app.output();
    const int closedWidth = width;

    struct Pane {
        const char* command;
        const char* key;
    };
    const Pane panes[] = {
        {"sidebarexplorer", "ctrl+shift+e"},
        {"sidebarinspector", "ctrl+shift+i"},
        {"sidebarreference", "ctrl+shift+y"},
        {"sidebarconsole", "ctrl+shift+k"},
    };
    std::vector<std::vector<int>> seen;
    for (const Pane& pane : panes) {
        SCOPED_TRACE(pane.command);
        // the window widens by the drawer, and the drawer's pane settles on a picture
        // that no pane shown before it had
        std::vector<int> picture;
        const bool shown = keyUntil(pane.key, [&] {
            int gx = 0, gy = 0, gw = 0, gh = 0;
            if (!server.geometry(w, gx, gy, gw, gh) || gw < closedWidth + 200)
                return false;
            // the pane: below the drawer's tab bar, in the drawer's right part
            const int left = gx + gw - 200, top = gy + 22 + 40;
            std::vector<int> a = sample(server, left, top, 180, gh - 80);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            std::vector<int> b = sample(server, left, top, 180, gh - 80);
            if (a != b)
                return false;   // still animating or drawing
            for (const auto& before : seen)
                if (before == a)
                    return false;
            picture = a;
            return true;
        });
        EXPECT_TRUE(shown) << "the drawer did not show the pane\n" << app.output();
        if (shown)
            seen.push_back(picture);
    }
    EXPECT_EQ(seen.size(), 4u);

    // "sidebar" closes the open drawer: the window takes back its width
    EXPECT_TRUE(keyUntil("ctrl+shift+r", [&] {
        int gx = 0, gy = 0, gw = 0, gh = 0;
        return server.geometry(w, gx, gy, gw, gh) && gw < closedWidth + 50;
    })) << app.output();

    EXPECT_TRUE(server.closeWindow(w));
    EXPECT_EQ(app.waitForExit(), 0) << app.output();
}

TEST_F(Sidebar, TheFloatingExplorerAndThePaletteOpenWindowsOfTheirOwn)
{
    const Window w = openPatcher();
    ASSERT_NE(w, 0u) << app.output();
    EXPECT_TRUE(keyUntil("ctrl+shift+b", [&] { return anyOf(server.windowsTitled("Object Explorer")); }))
        << "no Object Explorer window\n" << app.output();

    // the palette opens in its holder over the patcher window; the patcher
    // window gets the keyboard back by a click at its top left, which the
    // Explorer's window does not cover
    xdotool("mousemove --sync " + std::to_string(x + 12) + " " + std::to_string(y + 40) + " click 1");
    EXPECT_TRUE(keyUntil("ctrl+shift+p", [&] { return anyOf(server.windowsTitled("PatcherHolder")); }))
        << "no palette window\n" << app.output();
    // its category tabs and its pictures are boxes of their own classes
    const std::string out = app.output();
    EXPECT_EQ(out.find("fpic: no such object"), std::string::npos) << out;
    EXPECT_EQ(out.find("tab: no such object"), std::string::npos) << out;
    EXPECT_EQ(out.find("can't find picture"), std::string::npos) << out;
    EXPECT_TRUE(app.running()) << "the program ended with the palette open\n" << out;
    xdotool("key Escape");

}

TEST_F(Sidebar, OpenAsTextShowsTheChosenFileAndNewTextAnUntitledEditor)
{
    const fs::path notes = app.write("notes.txt", "first line of the notes\n");
    const Window w = openPatcher();
    ASSERT_NE(w, 0u) << app.output();

    // the open dialog: the file's whole path typed into its name field, at the
    // dialog's foot above the buttons
    // File menu, its second item "Open as Text..."
    const auto end = Clock::now() + std::chrono::seconds(60);
    while (!anyOf(server.windowsTitled("Open")) && Clock::now() < end) {
        const int popups = server.popupsShown();
        xdotool("mousemove --sync " + std::to_string(x + 20) + " " + std::to_string(y + 10) + " click 1");
        if (!server.waitForPopup(popups, std::chrono::seconds(5)))
            continue;
        // the item clicked until the menu goes (a click that comes too soon
        // after the menu opened is not taken)
        xdotool("mousemove --sync " + std::to_string(x + 60) + " " + std::to_string(y + 56));
        for (int i = 0; i < 20 && server.popupsShown() > popups; ++i) {
            xdotool("click 1");
            for (int j = 0; j < 10 && server.popupsShown() > popups; ++j)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        for (int i = 0; i < 40 && !anyOf(server.windowsTitled("Open")); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(anyOf(server.windowsTitled("Open"))) << "no open dialog\n" << app.output();
    const Window dialog = server.waitForWindow("Open");
    int dx = 0, dy = 0, dw = 0, dh = 0;
    ASSERT_TRUE(server.waitUntilPlaced(dialog, dx, dy, dw, dh));
    xdotool("mousemove --sync " + std::to_string(dx + dw / 2) + " " + std::to_string(dy + dh - 55) + " click 1");
    xdotool("key ctrl+a");
    xdotool("type --delay 5 '" + notes.string() + "'");
    EXPECT_TRUE(keyUntil("Return", [&] { return anyOf(server.windowsTitled("notes.txt")); }))
        << "no editor window for the file\n" << app.output();

    EXPECT_TRUE(keyUntil("ctrl+shift+n", [&] {
        for (Window t : server.topLevels())
            if (server.title(t).rfind("Untitled", 0) == 0)
                return true;
        return false;
    })) << "no untitled editor window\n" << app.output();
}

}  // namespace
