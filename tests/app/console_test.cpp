// The real executable run headless on the bundled demo: its console lines go
// to standard output, one per row; the system log (the start-up steps) reaches
// standard error only when asked for, by option or environment variable.
#include <gtest/gtest.h>

#include <cstdlib>

#include <unistd.h>

#include <algorithm>

#include "app_patch.h"

namespace {

using apppatch::fs::path;
using apppatch::slurp;

struct SplitRun {
    int status = -1;   // exit status, or -1 when it did not end in order
    std::string out;   // standard output
    std::string err;   // standard error
};

// Runs the demo with the extra arguments and environment; once standard
// output holds `until`, asks it to quit (SIGTERM, as Ctrl-C does). A run that
// never gets there is stopped after a bound, failing its test.
SplitRun run_demo(const apppatch::Tree& tree, std::vector<std::string> args, std::vector<std::string> env,
                  const char* until)
{
    path exe = tree.root / "tree/Qor.app/Contents/Linux-x86_64/Qor";
    path out = tree.root / "stdout.txt", err = tree.root / "stderr.txt";
    env.push_back("HOME=" + (tree.root / "home").string());
    env.push_back("XDG_CONFIG_HOME=" + (tree.root / "config").string());
    env.push_back("QOR_SYSLOG_CAPTURE=" + (tree.root / "syslog.txt").string());
    env.push_back("PATH=/usr/bin:/bin");
    env.push_back("LANG=C");
    // in sanitizer builds the sanitizers' settings (their suppressions of
    // system libraries' caches) carry over to the application
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
        if (const char* value = std::getenv(name))
        env.push_back(std::string(name) + "=" + value);
    args.push_back((tree.root / "tree/Yutbek/examples/demo.qorpat").string());
    std::string exes = exe.string();
    std::vector<char*> argv{exes.data()}, envp;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    int failed = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    SplitRun r;
    if (failed)
        return r;
    const auto start = std::chrono::steady_clock::now();
    bool termed = false;
    int status = 0;
    for (;;) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            break;
        const auto elapsed = std::chrono::steady_clock::now() - start;
        if (!termed && (slurp(out).find(until) != std::string::npos || elapsed > std::chrono::seconds(60))) {
            kill(pid, SIGTERM);
            termed = true;
        }
        if (elapsed > std::chrono::seconds(90)) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
}

TEST(HeadlessConsole, DemoPrintsItsPostsOnStandardOutputAndNothingElse)
{
    apppatch::Tree tree;
    SplitRun r = run_demo(tree, {}, {}, "peak: ");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::vector<std::string> lines = apppatch::lines_of(r.out);
    for (const char* post : {"sum: 7", "expr: 15", "routed: 2"})
        EXPECT_EQ(std::count(lines.begin(), lines.end(), post), 1) << post << "\n" << r.out;
    EXPECT_EQ(apppatch::lines_starting(r.out, "peak: 10").size(), 1u) << r.out;
    EXPECT_EQ(r.out.find("startup call: "), std::string::npos) << "the system log is not the terminal";
    EXPECT_EQ(r.err, "") << "nothing else on the terminal";
}

// The MIDI drivers load from the tree's "mididrivers" folder at start-up:
// without a sequencer "alsamidi" says once that ALSA MIDI is unavailable and
// stays unloaded; "loopback" loads, and its preferences file is written when
// the application quits.
TEST(HeadlessConsole, MidiDriversLoadFromTheirFolderAndLoopbackKeepsItsPreferences)
{
    apppatch::Tree tree;
    SplitRun r = run_demo(tree, {}, {}, "peak: ");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("No midi driver folder or default driver"), std::string::npos) << r.out;
    const size_t unavailable = apppatch::lines_starting(r.out, "alsamidi: error: no MIDI sequencer, ALSA MIDI is unavailable: ").size();
    if (access("/dev/snd/seq", R_OK | W_OK) == 0)
        EXPECT_EQ(unavailable, 0u) << r.out;
    else
        EXPECT_EQ(unavailable, 1u) << r.out;
    const std::string prefs = slurp(tree.root / "config/Yutbek/midi@loopback.txt");
    EXPECT_NE(prefs.find("#SM portabbrev innum \"Loopback 1\" 0;"), std::string::npos) << prefs;
    EXPECT_NE(prefs.find("#SM portenable \"Loopback 2\" 1 1;"), std::string::npos) << prefs;
    EXPECT_NE(prefs.find("#MD pairs 2;"), std::string::npos) << prefs;
}

// Either way of asking copies the system log, start-up steps included, to
// standard error; standard output keeps only the posts.
TEST(HeadlessConsole, SystemLogReachesStandardErrorWhenAsked)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> env;
    };
    for (const Case& c : {Case{"option", {"--log-to-stderr"}, {}}, Case{"environment", {}, {"QOR_LOG_STDERR=1"}}}) {
        apppatch::Tree tree;
        SplitRun r = run_demo(tree, c.args, c.env, "peak: ");
        ASSERT_EQ(r.status, 0) << c.name << "\n" << r.out << r.err;
        EXPECT_NE(r.err.find("startup call: path_getappfileref\n"), std::string::npos) << c.name << "\n" << r.err;
        EXPECT_NE(r.err.find("startup call: eventcontext_end\n"), std::string::npos) << c.name;
        EXPECT_EQ(r.out.find("startup call: "), std::string::npos) << c.name;
        EXPECT_EQ(apppatch::lines_starting(r.out, "sum: 7").size(), 1u) << c.name << "\n" << r.out;
        EXPECT_EQ(r.out.find("--log-to-stderr"), std::string::npos) << "the option is not a document to open";
        EXPECT_EQ(slurp(tree.root / "syslog.txt").find("--log-to-stderr"), std::string::npos) << c.name;
    }
}

}  // namespace
