// Processes: launch of bundles and files with the argument cap, lookup by id
// and by bundle path, the running test (ended children, ids that are not
// processes), activation, and the watcher.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "console_capture.h"
#include "qor/qor.h"
#include "method_cast.h"

namespace fs = std::filesystem;

namespace {

// Launches real child processes and checks what the sysprocess calls report while they run and
// after they end. Bundles builds throwaway application folders. A launch gives a process id, which
// a Launched guard holds so that a failed assertion cannot leave the child running. Endings are
// seen through a watcher whose callback, on_ended, counts under a mutex and wakes the thread
// blocked in Ended::wait. The watcher has to be made before the Ended object it reports to is
// waited on, and freed before that object goes out of scope.
constexpr auto kGuard = std::chrono::seconds(30);   // only ends a failing run

// A temporary folder with application bundles whose executables are copies of
// /bin/sleep (which sleeps for the sum of its arguments).
class Bundles {
public:
    Bundles()
    {
        // mkdtemp writes the final name over the X's, so the template has to be a writable array
        // and not a string literal.
        char tmpl[] = "/tmp/qortest_proc_XXXXXX";
        root_ = mkdtemp(tmpl);
    }
    ~Bundles()
    {
        // With an error code remove_all reports a failure instead of throwing, which a destructor
        // must not do.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    // NAME.app/Contents/Linux-x86_64/EXE, with an Info.plist naming EXE when asked.
    std::string make(const std::string& name, const std::string& exe, bool plist)
    {
        const fs::path bundle = root_ / (name + ".app");
        const fs::path bin = bundle / "Contents" / "Linux-x86_64";
        fs::create_directories(bin);
        fs::copy_file("/bin/sleep", bin / exe, fs::copy_options::overwrite_existing);
        fs::permissions(bin / exe, fs::perms::owner_all);
        if (plist) {
            // The name is written with a space on each side, so the plist test passes only if the
            // launch trims it: " real-binary " has to start real-binary.
            std::ofstream(bundle / "Contents" / "Info.plist")
                << "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict>\n"
                << "  <key>CFBundleExecutable</key>\n  <string> " << exe << " </string>\n</dict></plist>\n";
        }
        return bundle.string();
    }
    fs::path root() const { return root_; }

private:
    fs::path root_;
};

// Signalled by a watcher's callback.
struct Ended {
    std::mutex mutex;
    std::condition_variable cond;
    int calls = 0;
    bool wait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate covers a callback that came before the wait began, as well as spurious
        // wake-ups. The result is false if no call has come when the guard time is over.
        return cond.wait_for(lock, kGuard, [this] { return calls > 0; });
    }
};

void on_ended(Ended* e)
{
    // Notifying with the lock held means the waiter cannot leave wait() until notify_all has
    // returned.
    std::lock_guard<std::mutex> lock(e->mutex);
    ++e->calls;
    e->cond.notify_all();
}

// Waits (through a watcher) until the process has ended.
bool wait_until_gone(t_processid pid)
{
    // This object lives on the stack while the watcher holds its address, so the watcher is freed
    // before the function returns. A watcher that could not be made gives false at once, without
    // waiting.
    Ended e;
    t_object* w = sysprocesswatcher_new(pid, as_method(on_ended), &e);
    const bool ended = w && e.wait();
    if (w)
        object_free(w);
    return ended;
}

// SIGKILL cannot be caught, but kill returns before the process is gone, so the running check has
// to follow the wait.
void stop(t_processid pid)
{
    kill(pid, SIGKILL);
    EXPECT_TRUE(wait_until_gone(pid));
    EXPECT_EQ(sysprocess_isrunning(pid), 0);
}

// The process's arguments. The system fills them in while the new program
// starts, which may still be going on when the launch has returned: read
// again until they are there.
// Ends a launched process that a failing test left running.
struct Launched {
    t_processid pid;
    ~Launched()
    {
        // The test for a positive id comes first because kill treats 0 as the caller's own process
        // group and -1 as every process it may signal. After stop() the process no longer runs and
        // nothing is sent.
        if (pid > 0 && sysprocess_isrunning(pid)) {
            kill(pid, SIGKILL);
            wait_until_gone(pid);
        }
    }
};

std::vector<std::string> cmdline(t_processid pid)
{
    std::vector<std::string> args;
    for (int attempt = 0; attempt < 100000 && args.empty(); ++attempt) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
        std::string arg;
        // The system ends each argument with a zero byte, so splitting there keeps spaces inside
        // an argument. A file that cannot be opened gives no arguments and counts as one more
        // attempt; after the last one the result is empty.
        while (std::getline(in, arg, '\0'))
            args.push_back(arg);
        if (args.empty())
            std::this_thread::yield();
    }
    return args;
}

// An id no process can have.
t_processid impossible_pid()
{
    long max = 4194304;
    if (std::FILE* f = std::fopen("/proc/sys/kernel/pid_max", "r")) {
        if (std::fscanf(f, "%ld", &max) != 1)
            max = 4194304;
        std::fclose(f);
    }
    // Linux hands out ids below pid_max, so the limit itself is the first unused value: with
    // 4194304 the highest id is 4194303.
    return static_cast<t_processid>(max);
}

// The call hands over a block that is released with sysmem_freeptr, so the text is copied before
// that. Failure gives an empty string.
std::string bundle_path_of(t_processid pid)
{
    char* path = nullptr;
    if (sysprocess_getpath(pid, &path) != 0 || !path)
        return {};
    std::string s(path);
    sysmem_freeptr(path);
    return s;
}

}  // namespace

TEST(SysProcess, OwnProcess)
{
    EXPECT_EQ(sysprocess_getcurrentid(), getpid());
    EXPECT_EQ(sysprocess_isrunning(getpid()), 1);
    EXPECT_NE(sysprocess_fitsarch(getpid()), 0);
    // The test program is not inside a bundle, so its path is that of the executable itself.
    EXPECT_EQ(bundle_path_of(getpid()), fs::read_symlink("/proc/self/exe").string());
    EXPECT_EQ(sysprocess_activate(getpid()), 0);
}

TEST(SysProcess, IdsThatAreNoProcessAreNeitherRunningNorKnown)
{
    // To kill, zero and negative ids mean groups of processes, so a bare kill(pid, 0) probe could
    // succeed for them; they must still count as not running.
    for (t_processid pid : {0, -1, -12345, impossible_pid()}) {
        EXPECT_EQ(sysprocess_isrunning(pid), 0) << pid;
        EXPECT_EQ(sysprocess_fitsarch(pid), 0) << pid;
        EXPECT_EQ(sysprocess_activate(pid), -1) << pid;
        // Starting from a non-null value shows that a failed call clears the pointer and does not
        // merely leave it alone.
        char* path = reinterpret_cast<char*>(0x1);
        EXPECT_EQ(sysprocess_getpath(pid, &path), -1) << pid;
        EXPECT_EQ(path, nullptr);
    }
    EXPECT_EQ(sysprocess_getpath(getpid(), nullptr), -1);
}

TEST(SysProcess, LaunchedBundleIsFoundByPathAndGivesItsBundlePath)
{
    Bundles b;
    const std::string bundle = b.make("Sleeper", "Sleeper", false);
    const t_processid pid = sysprocess_launch(bundle.c_str(), "1000");
    ASSERT_GT(pid, 0);
    // Declared after the Bundles object, the guard is destroyed first, so the child ends before
    // its folder is removed.
    Launched guard{pid};
    EXPECT_EQ(sysprocess_isrunning(pid), 1);
    EXPECT_NE(sysprocess_fitsarch(pid), 0);
    // the bundle, not the executable inside it
    EXPECT_EQ(bundle_path_of(pid), fs::canonical(bundle).string());
    EXPECT_EQ(sysprocess_getid(bundle.c_str()), pid);
    // A trailing slash must not hide the match.
    EXPECT_EQ(sysprocess_getid((bundle + "/").c_str()), pid);
    // The first argument is built on the bundle path as it was passed, while the path looked up
    // above is compared in canonical form, with links resolved.
    EXPECT_EQ(cmdline(pid), (std::vector<std::string>{bundle + "/Contents/Linux-x86_64/Sleeper", "1000"}));
    stop(pid);
    EXPECT_EQ(sysprocess_getid(bundle.c_str()), 0);
}

TEST(SysProcess, LaunchUsesTheExecutableNamedByInfoPlist)
{
    Bundles b;
    // Only real-binary exists in this bundle, so a launch that used the bundle's name would find
    // nothing to start.
    const std::string bundle = b.make("Named", "real-binary", true);
    const t_processid pid = sysprocess_launch(bundle.c_str(), "1000");
    ASSERT_GT(pid, 0);
    Launched guard{pid};
    const std::vector<std::string> args = cmdline(pid);
    ASSERT_FALSE(args.empty());
    EXPECT_EQ(args[0], bundle + "/Contents/Linux-x86_64/real-binary");
    stop(pid);
}

TEST(SysProcess, LaunchSplitsArgumentsAtSpacesAndKeepsEight)
{
    Bundles b;
    const std::string bundle = b.make("Args", "Args", false);
    const std::string exe = bundle + "/Contents/Linux-x86_64/Args";
    struct Case {
        const char* text;
        std::vector<std::string> args;
        const char* skipped;   // null: no error
    };
    // Runs of spaces count as one separator. The message quotes the raw text from the ninth
    // argument on: in the last case the four spaces before 9 are dropped, but the two before 10
    // and the one at the end stay. All arguments are numbers because sleep would exit on anything
    // else.
    const Case cases[] = {
        {"  1000   2  ", {"1000", "2"}, nullptr},
        {"1000 2 3 4 5 6 7 8", {"1000", "2", "3", "4", "5", "6", "7", "8"}, nullptr},
        {"1000 2 3 4 5 6 7 8 9 10", {"1000", "2", "3", "4", "5", "6", "7", "8"},
         "sysprocess_launch: too many arguments, skipping 9 10"},
        {"1000 2 3 4 5 6 7 8    9  10 ", {"1000", "2", "3", "4", "5", "6", "7", "8"},
         "sysprocess_launch: too many arguments, skipping 9  10 "},
    };
    for (const Case& c : cases) {
        // A new capture for each case keeps an error from an earlier case out of the check for
        // none.
        qortest::ConsoleCapture capture;
        const t_processid pid = sysprocess_launch(bundle.c_str(), c.text);
        ASSERT_GT(pid, 0) << c.text;
        Launched guard{pid};
        std::vector<std::string> expected{exe};
        expected.insert(expected.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(cmdline(pid), expected) << c.text;
        if (c.skipped)
            EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, c.skipped)) << c.text;
        else
            EXPECT_EQ(capture.lines(POSTLEVEL_ERROR).size(), 0u) << c.text;
        stop(pid);
    }
}

TEST(SysProcess, LaunchWithoutAnExecutableStartsNothing)
{
    Bundles b;
    fs::create_directories(b.root() / "Empty.app" / "Contents");
    std::ofstream(b.root() / "plain.txt") << "not a program";
    // The bundle holds a runnable BadPlist, so a result of 0 shows that the launch does not fall
    // back to the bundle's name when the plist names something unusable.
    const std::string bad = b.make("BadPlist", "BadPlist", false);
    std::ofstream(fs::path(bad) / "Contents" / "Info.plist")
        << "<key>CFBundleExecutable</key><string>../../../bin/sh</string>";
    for (const std::string& path : {(b.root() / "Empty.app").string(), (b.root() / "plain.txt").string(),
                                    (b.root() / "missing.app").string(), bad, std::string()}) {
        const t_processid pid = sysprocess_launch(path.c_str(), "1000");
        // The guard also accepts 0, the expected result, and then does nothing.
        Launched guard{pid};
        EXPECT_EQ(pid, 0) << path;
    }
    EXPECT_EQ(sysprocess_launch(nullptr, "1000"), 0);
    EXPECT_EQ(sysprocess_launch((b.root() / "Nowhere").c_str(), nullptr), 0);
}

TEST(SysProcess, LaunchedPlainExecutableThatEndsIsReapedAndNoLongerRunning)
{
    // Null stands for no arguments. The child may have ended before the watcher is made, and the
    // callback is still expected.
    const t_processid pid = sysprocess_launch("/bin/true", nullptr);
    ASSERT_GT(pid, 0);
    Launched guard{pid};
    // an ended child that nobody waits for would stay a zombie and look alive
    EXPECT_TRUE(wait_until_gone(pid));
    EXPECT_EQ(sysprocess_isrunning(pid), 0);
}

TEST(SysProcess, GetIdOfMissingOrUnlaunchedPathIsZero)
{
    Bundles b;
    // The bundle is complete but never launched, so the lookup has to go by running processes and
    // not by what is on disk.
    const std::string idle = b.make("Idle", "Idle", false);
    EXPECT_EQ(sysprocess_getid(idle.c_str()), 0);
    EXPECT_EQ(sysprocess_getid((b.root() / "nothing.app").c_str()), 0);
    EXPECT_EQ(sysprocess_getid(""), 0);
    EXPECT_EQ(sysprocess_getid(nullptr), 0);
}

TEST(SysProcess, WatcherCallsBackOnceWhenTheProcessEnds)
{
    Bundles b;
    const std::string bundle = b.make("Watched", "Watched", false);
    const t_processid pid = sysprocess_launch(bundle.c_str(), "1000");
    ASSERT_GT(pid, 0);
    Launched guard{pid};
    Ended e;
    t_object* w = sysprocesswatcher_new(pid, as_method(on_ended), &e);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(object_attr_getlong(w, gensym("pid")), pid);
    EXPECT_EQ(object_classname(w), gensym("sysprocesswatcher"));
    kill(pid, SIGTERM);
    ASSERT_TRUE(e.wait());
    // Freeing joins the watcher's thread, so the count can be read without the mutex and a second
    // call could not come later.
    object_free(w);
    EXPECT_EQ(e.calls, 1);
    EXPECT_EQ(sysprocess_isrunning(pid), 0);
}

TEST(SysProcess, FreedWatcherNeverCallsBack)
{
    Bundles b;
    const std::string bundle = b.make("Unwatched", "Unwatched", false);
    const t_processid pid = sysprocess_launch(bundle.c_str(), "1000");
    ASSERT_GT(pid, 0);
    Launched guard{pid};
    Ended e;
    t_object* w = sysprocesswatcher_new(pid, as_method(on_ended), &e);
    ASSERT_NE(w, nullptr);
    object_free(w);   // joins the watcher's thread
    // stop() makes a watcher of its own, so the end of the process has been seen by the time the
    // freed watcher's count is checked.
    stop(pid);
    EXPECT_EQ(e.calls, 0);
}

namespace {

struct SelfFreeing {
    std::atomic<t_object*> watcher{nullptr};   // stored here while the watcher's thread runs
    Ended ended;
};

// Signals only after object_free has returned, so the test's wait succeeds only if freeing from
// the watcher's own thread does not block on that thread.
void free_own_watcher(SelfFreeing* s)
{
    object_free(s->watcher.load());
    on_ended(&s->ended);
}

}  // namespace

TEST(SysProcess, WatcherMayBeFreedFromItsOwnCallback)
{
    Bundles b;
    const std::string bundle = b.make("SelfFree", "SelfFree", false);
    const t_processid pid = sysprocess_launch(bundle.c_str(), "1000");
    ASSERT_GT(pid, 0);
    Launched guard{pid};
    SelfFreeing s;
    s.watcher = sysprocesswatcher_new(pid, as_method(free_own_watcher), &s);
    ASSERT_NE(s.watcher.load(), nullptr);
    // The kill comes after the pointer is stored, so the callback finds the watcher in place; the
    // sleeping child would not end by itself in the meantime.
    kill(pid, SIGKILL);
    EXPECT_TRUE(s.ended.wait());
    EXPECT_EQ(sysprocess_isrunning(pid), 0);
}
