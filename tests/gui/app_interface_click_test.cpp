// The real executable on the display: a click (xdotool) on an interface box of
// a plug-in bundle in a locked patcher window reaches the box object, which
// posts the press and the release with the point in its own frame.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "x11_probe.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// One run of the staged executable in a temporary copy of its tree, with the
// test bundle among its externals.
class ClickRun {
public:
    ClickRun()
    {
        char tmpl[] = "/tmp/qor_click_XXXXXX";
        root = mkdtemp(tmpl);
        fs::copy(QOR_STAGE_DIR, root / "tree", fs::copy_options::recursive);
        fs::create_directories(root / "tree/Yutbek/externals");
        fs::copy(QOR_TEST_PLUGIN_DIR "/qtestclick.qzo", root / "tree/Yutbek/externals/qtestclick.qzo",
                 fs::copy_options::recursive);
        for (const char* d : {"home", "config/Yutbek", "docs"})
            fs::create_directories(root / d);
        // no console window at start-up: the box's posts reach standard output
        std::ofstream(root / "config/Yutbek/qorpreferences.qorpref")
            << "{ \"preferences\" : { \"qoratstartup\" : 0 } }\n";
    }
    ~ClickRun()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        fs::remove_all(root);
    }

    void start(const fs::path& doc)
    {
        const fs::path exe = root / "tree/Qor.app/Contents/Linux-x86_64/Qor";
        const char* display = std::getenv("DISPLAY");
        std::vector<std::string> env = {"HOME=" + (root / "home").string(),
                                        "XDG_CONFIG_HOME=" + (root / "config").string(),
                                        "DISPLAY=" + std::string(display ? display : ""), "PATH=/usr/bin:/bin",
                                        "LANG=C"};
        for (const char* name : {"XAUTHORITY", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
            if (const char* value = std::getenv(name))
                env.push_back(std::string(name) + "=" + value);
        std::vector<char*> envp, argv;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string exes = exe.string(), docs = doc.string();
        argv = {exes.data(), docs.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string out = (root / "output.txt").string();
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
    }

    std::string output() const { return slurp(root / "output.txt"); }

    // Waits (bounded) until the output holds the text.
    bool waitForOutput(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(10)) const
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (output().find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    int waitForExit(std::chrono::seconds limit = std::chrono::seconds(20))
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (std::chrono::steady_clock::now() < end) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

    fs::path root;
    pid_t pid = -1;
};

bool xdotool(const std::string& args)
{
    return std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace

TEST(InterfaceClick, AClickOnAPluginBoxReachesItInItsFrame)
{
    xprobe::Server server;
    ASSERT_TRUE(std::getenv("DISPLAY") && server.ok()) << "gui tests run on an X display (xvfb-run -a)";
    ClickRun app;
    const fs::path doc = app.root / "docs/clicks.qorpat";
    std::ofstream(doc) << "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 800, 650, 300, 200 ],"
                          " \"bgcolor\" : [ 1.0, 1.0, 1.0, 1.0 ],\n"
                          "  \"boxes\" : [ { \"box\" : { \"id\" : \"obj-1\", \"qorclass\" : \"qtestclick\","
                          " \"patching_rect\" : [ 40.0, 50.0, 80.0, 60.0 ] } } ],\n  \"lines\" : [] } }\n";
    app.start(doc);
    const Window w = server.waitForWindow("clicks");
    ASSERT_NE(w, 0u) << app.output();
    int x = 0, y = 0, width = 0, height = 0;
    server.waitForPlace(w, 800, 650, x, y, width, height);
    // the box is painted before it is clicked: the window handles events then
    ASSERT_TRUE(server.waitForPixel(x + 80, y + 80, {255, 128, 0}, 3)) << app.output();

    // the window's menu bar stands above the patcher (22 pixels)
    ASSERT_TRUE(xdotool("mousemove --sync " + std::to_string(x + 50) + " " + std::to_string(y + 22 + 65)));
    ASSERT_TRUE(xdotool("click 1"));
    EXPECT_TRUE(app.waitForOutput("qtestclick: mousedown 10 15 16")) << app.output();
    EXPECT_TRUE(app.waitForOutput("qtestclick: mouseup 10 15 16")) << app.output();

    // a click beside the box reaches nothing: a click on the box after it
    // (the program takes events in order) is the second press the box sees
    const auto count = [&](const std::string& what) {
        const std::string out = app.output();
        size_t n = 0;
        for (size_t at = out.find(what); at != std::string::npos; at = out.find(what, at + 1))
            ++n;
        return n;
    };
    ASSERT_TRUE(xdotool("mousemove --sync " + std::to_string(x + 250) + " " + std::to_string(y + 150)));
    ASSERT_TRUE(xdotool("click 1"));
    ASSERT_TRUE(xdotool("mousemove --sync " + std::to_string(x + 50) + " " + std::to_string(y + 22 + 65)));
    ASSERT_TRUE(xdotool("click 1"));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (count("mouseup") < 2 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(count("mouseup"), 2u) << app.output();
    EXPECT_EQ(count("mousedown"), 2u) << app.output();
    server.requestClose(w);
    EXPECT_EQ(app.waitForExit(), 0) << app.output();
}
