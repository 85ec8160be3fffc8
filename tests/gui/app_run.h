// The real executable run by a gui test: a temporary copy of the staged
// application tree with its own home and configuration folders, the
// executable started in it on the test's display, its output and system log
// read back, its exit awaited with a bound.
#pragma once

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

namespace qor_gui {

namespace fs = std::filesystem;

inline std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A temporary copy of the staged tree and one run of the executable in it,
// on the display the test runs on.
class AppRun {
public:
    AppRun()
    {
        char tmpl[] = "/tmp/qor_gui_XXXXXX";
        root = mkdtemp(tmpl);
        fs::copy(QOR_STAGE_DIR, root / "tree", fs::copy_options::recursive);
        for (const char* d : {"home", "config", "docs"})
            fs::create_directories(root / d);
    }
    ~AppRun()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        fs::remove_all(root);
    }

    // Preferences the run starts with (the support folder's preferences file).
    void writePreferences(const std::string& text) const
    {
        fs::create_directories(root / "config/Yutbek");
        std::ofstream(root / "config/Yutbek/qorpreferences.qorpref") << text;
    }

    // Leaves the ALSA MIDI driver out of the tree (the loopback driver stays),
    // for a test that reads the console's rows by place: without a sequencer
    // device that driver posts its error as the first row.
    void withoutAlsaMidi() const { fs::remove_all(root / "tree/Yutbek/mididrivers/alsamidi.qzo"); }

    fs::path write(const char* name, const std::string& text) const
    {
        fs::path p = root / "docs" / name;
        std::ofstream(p) << text;
        return p;
    }

    void start(const std::vector<std::string>& args)
    {
        startProgram(root / "tree/Qor.app/Contents/Linux-x86_64/Qor", args, {});
    }

    // Starts another program (a script that ends by running the executable)
    // with the run's environment and the extra variables ("NAME=value").
    void startProgram(const fs::path& exe, const std::vector<std::string>& args, const std::vector<std::string>& extra)
    {
        const char* display = std::getenv("DISPLAY");
        std::vector<std::string> env = {"HOME=" + (root / "home").string(),
                                        "XDG_CONFIG_HOME=" + (root / "config").string(),
                                        "QOR_SYSLOG_CAPTURE=" + (root / "syslog.txt").string(),
                                        "DISPLAY=" + std::string(display ? display : ""), "PATH=/usr/bin:/bin",
                                        "LANG=C"};
        // the display's authority and, in sanitizer builds, the sanitizers'
        // settings (their suppressions of system libraries' caches) carry over
        for (const char* name : {"XAUTHORITY", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
            if (const char* value = std::getenv(name))
                env.push_back(std::string(name) + "=" + value);
        env.insert(env.end(), extra.begin(), extra.end());
        std::vector<char*> envp, argv;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string exes = exe.string();
        argv.push_back(exes.data());
        std::vector<std::string> copies = args;
        for (std::string& a : copies)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string out = (root / "output.txt").string();
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
    }

    // The exit status once the run ended by itself within the limit; -1
    // when it did not (it is then killed).
    int waitForExit(std::chrono::seconds limit = std::chrono::seconds(60))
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

    bool running() const { return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0; }
    std::string output() const { return slurp(root / "output.txt"); }
    std::string syslog() const { return slurp(root / "syslog.txt"); }

    fs::path root;
    pid_t pid = -1;
};

}  // namespace qor_gui
