// The real executable on the display: a project file named on the command
// line opens the project's window, which shows a header per category that
// holds items and a row per item below it; a row's menu (right-click) marks
// a patcher to open with the project; selecting an item and pressing
// backspace removes it from the project. Each change is checked in the
// project file on disk.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app_run.h"
#include "text_lines.h"
#include "x11_probe.h"

namespace {

namespace fs = std::filesystem;
using qor_gui::AppRun;

// Polls until the window shows `want` lines of text (bounded); the lines.
// The window's menu bar, when it has one, is a line of its own above the rows.
std::vector<std::pair<int, int>> prw_waitLines(const xprobe::Server& server, Window w, size_t want)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::vector<std::pair<int, int>> lines;
    while (std::chrono::steady_clock::now() < end) {
        int x = 0, y = 0, width = 0, height = 0;
        if (server.geometry(w, x, y, width, height)) {
            lines = text_lines::inWindow(server, x + 4, x + 160, y, y + height);
            if (!lines.empty() && lines.front().first < y + 20)
                lines.erase(lines.begin());   // the menu bar
            if (lines.size() == want)
                return lines;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return lines;
}

bool prw_fileHas(const fs::path& p, const std::string& text)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
        if (qor_gui::slurp(p).find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

bool prw_fileLacks(const fs::path& p, const std::string& text)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
        const std::string s = qor_gui::slurp(p);
        if (!s.empty() && s.find(text) == std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

TEST(ProjectWindowApp, ShowsTheItemsAndItsMenuAndBackspaceChangeTheFileOnDisk)
{
    xprobe::Server server;
    ASSERT_TRUE(std::getenv("DISPLAY") && server.ok()) << "gui tests run on an X display (xvfb-run -a)";
    ASSERT_EQ(std::system("command -v xdotool >/dev/null"), 0) << "xdotool is needed";
    AppRun app;
    app.writePreferences("{ \"preferences\" : { \"qoratstartup\" : 0 } }\n");
    const fs::path dir = app.root / "docs" / "Demo";
    for (const char* d : {"patchers", "data"})
        fs::create_directories(dir / d);
    app.write("Demo/patchers/main.qorpat", "{ \"patcher\" : { \"boxes\" : [], \"lines\" : [] } }\n");
    app.write("Demo/data/notes.txt", "notes\n");
    app.write("Demo/data/more.txt", "more\n");
    const fs::path file = app.write(
        "Demo/Demo.qorproj",
        "{ \"name\" : \"Demo\", \"version\" : 1, \"viewrect\" : [ 80, 90, 320, 400 ], \"autoorganize\" : 0,\n"
        "  \"contents\" : { \"patchers\" : { \"main.qorpat\" : { \"kind\" : \"patcher\", \"local\" : 1 } },\n"
        "                 \"data\" : { \"notes.txt\" : { \"kind\" : \"textfile\", \"local\" : 1 },\n"
        "                            \"more.txt\" : { \"kind\" : \"textfile\", \"local\" : 1 } } },\n"
        "  \"layout\" : { }, \"searchpath\" : { }, \"detailsvisible\" : 0 }\n");
    app.start({file.string()});
    const Window w = server.waitForWindow("Demo");
    ASSERT_NE(w, 0u) << app.output();
    int x = 0, y = 0, width = 0, height = 0;
    ASSERT_TRUE(server.waitUntilPlaced(w, x, y, width, height));
    // the pointer stays where the previous test on this display left it: a row
    // under it would show the hover colour, so it goes beside the window
    const int px = x > 20 ? 5 : x + width + 10;
    ASSERT_EQ(std::system(("xdotool mousemove " + std::to_string(px) + " 5").c_str()), 0);

    // two headers (Patchers, Data) and three items, one line of text each,
    // the rows one below the other in the project's order
    const auto lines = prw_waitLines(server, w, 5);
    if (const char* shot = std::getenv("QOR_PROJECTWINDOW_XWD"))
        std::system(("xwd -root -silent > " + std::string(shot)).c_str());
    ASSERT_EQ(lines.size(), 5u) << app.output();
    std::vector<int> mid;
    for (const auto& l : lines)
        mid.push_back((l.first + l.second) / 2);
    for (size_t i = 1; i < mid.size(); ++i)
        EXPECT_GT(mid[i] - mid[i - 1], 16) << "row " << i << " lies below the one before";
    // headers are shaded, item rows white or light blue-grey
    auto bright = [&](int row) {
        const auto p = server.screenPixel(x + width - 30, mid[row]);
        return (p.r + p.g + p.b) / 3;
    };
    for (int row : {0, 2})
        EXPECT_LT(bright(row), 240) << "header row " << row;
    for (int row : {1, 3, 4})
        EXPECT_GE(bright(row), 240) << "item row " << row;

    // the row menu of main.qorpat: right-click, and once the menu's window is
    // there, up twice from its top (past the last entry, "Update
    // Dependencies", disabled entries passed over) to "Open on Project Load"
    // and return: the project file marks the patcher top-level
    EXPECT_EQ(qor_gui::slurp(file).find("toplevel"), std::string::npos);
    const size_t windows = server.topLevels().size();
    ASSERT_TRUE(text_lines::xdotool("mousemove --sync " + std::to_string(x + 60) + " " + std::to_string(mid[1]) + " click 3"));
    bool menu = false;
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         !menu && std::chrono::steady_clock::now() < end;)
        menu = server.topLevels().size() > windows;
    if (const char* shot = std::getenv("QOR_PROJECTWINDOW_XWD"))
        std::system(("xwd -root -silent > " + std::string(shot) + ".menu").c_str());
    ASSERT_TRUE(menu) << "the row's menu opened" << app.output();
    text_lines::xdotool("key Up Up Return");
    EXPECT_TRUE(prw_fileHas(file, "\"toplevel\" : 1")) << qor_gui::slurp(file);

    // select notes.txt (the first row under Data) and press backspace: the
    // item goes from the window and from the file
    ASSERT_TRUE(text_lines::xdotool("mousemove --sync " + std::to_string(x + 60) + " " + std::to_string(mid[3]) + " click 1"));
    bool gone = false;
    for (int i = 0; i < 20 && !gone; ++i) {
        text_lines::xdotool("key BackSpace");
        gone = prw_fileLacks(file, "notes.txt");
    }
    EXPECT_TRUE(gone) << qor_gui::slurp(file) << app.output();
    // the pointer leaves the window, so that no row's tooltip (its full path) shows
    text_lines::xdotool("mousemove --sync " + std::to_string(x + width + 60) + " " + std::to_string(y + height + 60));
    EXPECT_NE(qor_gui::slurp(file).find("more.txt"), std::string::npos) << "the other items stay";
    EXPECT_TRUE(fs::exists(dir / "data" / "notes.txt")) << "the file itself stays on disk";
    EXPECT_EQ(prw_waitLines(server, w, 4).size(), 4u) << "one row fewer in the window";
    if (const char* shot = std::getenv("QOR_PROJECTWINDOW_XWD"))
        std::system(("xwd -root -silent > " + std::string(shot) + ".after").c_str());

    EXPECT_TRUE(server.closeWindow(w));
    EXPECT_EQ(app.waitForExit(), 0) << app.output();
}

}  // namespace
