// The application's window images when a run ends by a signal, without
// closing its windows: the toolkit paints each window into a shared-memory
// segment that the run and the X server both attach. While the windows paint,
// every segment the run made is already marked for removal; once the run is
// killed (SIGKILL) or interrupted as the screenshot script ends the demo
// (SIGINT), and the server has let go, none of them stays allocated.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "app_run.h"
#include "shm_segments.h"
#include "x11_probe.h"

namespace {

namespace fs = std::filesystem;
using qor_gui::AppRun;

// Polls until the process of that id has no segment left; false after the limit.
bool noSegmentLeft(pid_t creator, std::chrono::seconds limit = std::chrono::seconds(30))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!shmtest::segmentsMadeBy(creator).empty()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

TEST(WindowImages, NoSegmentOfARunStaysWhenASignalEndsIt)
{
    xprobe::Server server;
    ASSERT_TRUE(std::getenv("DISPLAY") && server.ok()) << "gui tests run on an X display (xvfb-run -a)";
    struct Case {
        const char* how;
        int signal;
    };
    for (const Case& c : {Case {"killed", SIGKILL}, Case {"interrupted, as the screenshot script ends it", SIGINT}}) {
        SCOPED_TRACE(c.how);
        AppRun app;
        // the README's demo command, as the screenshot script runs it: the
        // script's process becomes the executable's
        fs::create_directory_symlink(app.root / "tree", app.root / "stage");
        app.startProgram(fs::path(QOR_SOURCE_DIR) / "scripts/run-demo.sh", {},
                         {"QOR_BUILD_DIR=" + app.root.string(), "QOR_NO_BUILD=1"});
        const pid_t run = app.pid;
        const Window patcher = server.waitForWindow("demo");
        ASSERT_NE(patcher, 0u) << app.output();
        ASSERT_NE(server.waitForWindow("Qor"), 0u) << app.output();
        // the patcher has painted: its white background shows below the menu bar
        int x = 0, y = 0, width = 0, height = 0;
        ASSERT_TRUE(server.waitUntilPlaced(patcher, x, y, width, height));
        ASSERT_TRUE(server.waitForPixel(x + 450, y + 22 + 250, xprobe::Rgb {255, 255, 255}, 8)) << app.output();

        const auto made = shmtest::segmentsMadeBy(run);
        ASSERT_FALSE(made.empty()) << "the windows paint through shared memory";
        for (const shmtest::Segment& s : made)
            EXPECT_TRUE(s.markedForRemoval()) << "a window image is not marked while the run paints\n"
                                              << shmtest::describe(made);

        ASSERT_EQ(kill(run, c.signal), 0);
        app.waitForExit();
        EXPECT_TRUE(noSegmentLeft(run)) << "segments stayed after the run ended\n"
                                        << shmtest::describe(shmtest::segmentsMadeBy(run));
        shmtest::removeLeft(run);
    }
}

}  // namespace
