// Running the real Qor executable on patchers written by a test: a temporary
// copy of the staged application tree with temporary HOME and XDG folders and
// no display, a patcher document made from box texts and cords, and the
// console lines the run printed on the terminal.
#pragma once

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

extern char** environ;

namespace apppatch {

namespace fs = std::filesystem;

// A cord: from outlet `outlet` of box `from` to inlet `inlet` of box `to`
// (boxes counted from 0 in the order given).
struct Cord {
    int from, outlet, to, inlet;
};

inline std::string json_text(const std::string& s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// A patcher document of object boxes holding these texts, joined by the cords.
inline std::string patcher_json(const std::vector<std::string>& boxes, const std::vector<Cord>& cords)
{
    std::ostringstream o;
    o << "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 100.0, 100.0, 600.0, 400.0 ],\n  \"boxes\" : [\n";
    for (size_t i = 0; i < boxes.size(); ++i) {
        o << "    { \"box\" : { \"id\" : \"obj-" << i + 1 << "\", \"qorclass\" : \"newobj\", \"text\" : "
          << json_text(boxes[i]) << ", \"patching_rect\" : [ 20.0, " << 20 + 30 * i << ".0, 150.0, 22.0 ] } }"
          << (i + 1 < boxes.size() ? "," : "") << "\n";
    }
    o << "  ],\n  \"lines\" : [\n";
    for (size_t i = 0; i < cords.size(); ++i) {
        const Cord& c = cords[i];
        o << "    { \"patchline\" : { \"source\" : [ \"obj-" << c.from + 1 << "\", " << c.outlet
          << " ], \"destination\" : [ \"obj-" << c.to + 1 << "\", " << c.inlet << " ] } }"
          << (i + 1 < cords.size() ? "," : "") << "\n";
    }
    o << "  ] } }\n";
    return o.str();
}

inline std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The lines of a text.
inline std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        out.push_back(line);
    return out;
}

// The lines that start with a prefix, in order.
inline std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix)
{
    std::vector<std::string> out;
    for (const std::string& l : lines_of(text))
        if (l.compare(0, prefix.size(), prefix) == 0)
            out.push_back(l);
    return out;
}

struct Run {
    int status = -1;      // exit status, or -1 when it did not exit by itself
    std::string output;   // standard output and standard error
};

class Tree {
public:
    Tree()
    {
        char tmpl[] = "/tmp/qor_patch_XXXXXX";
        root = mkdtemp(tmpl);
        fs::copy(QOR_STAGE_DIR, root / "tree", fs::copy_options::recursive);
        fs::create_directories(root / "home");
        fs::create_directories(root / "config");
        fs::create_directories(root / "docs");
    }
    ~Tree() { fs::remove_all(root); }
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    fs::path write(const char* name, const std::string& text) const
    {
        fs::path p = root / "docs" / name;
        std::ofstream(p) << text;
        return p;
    }

    // Runs the executable on the arguments until it quits; a run that does not
    // quit within `limit` is terminated (and then killed), so a hung run fails
    // its test instead of hanging it. The bound is generous: a sanitizer
    // build on a busy machine can take tens of seconds to start and to check
    // its memory at exit. `workdir`, when given, is the folder it
    // starts in; `app` names the application bundle in the tree.
    Run run(const std::vector<std::string>& args, std::chrono::seconds limit = std::chrono::seconds(90),
            const fs::path& workdir = {}, const std::string& app = "Qor.app") const
    {
        fs::path exe = root / "tree" / app / "Contents/Linux-x86_64/Qor";
        fs::path out = root / "output.txt";
        std::vector<std::string> env = {"HOME=" + (root / "home").string(),
                                        "XDG_CONFIG_HOME=" + (root / "config").string(), "PATH=/usr/bin:/bin",
                                        "LANG=C"};
        // in sanitizer builds the sanitizers' settings (their suppressions of
        // system libraries' caches) carry over to the application
        for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
            if (const char* value = std::getenv(name))
                env.push_back(std::string(name) + "=" + value);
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
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (!workdir.empty())
            posix_spawn_file_actions_addchdir_np(&actions, workdir.c_str());
        pid_t pid = -1;
        int err = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        Run r;
        if (err != 0)
            return r;
        const auto start = std::chrono::steady_clock::now();
        bool termed = false;
        int status = 0;
        for (;;) {
            if (waitpid(pid, &status, WNOHANG) == pid)
                break;
            const auto elapsed = std::chrono::steady_clock::now() - start;
            if (!termed && elapsed > limit) {
                kill(pid, SIGTERM);
                termed = true;
            }
            if (elapsed > limit + std::chrono::seconds(10)) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                r.output = slurp(out);
                return r;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        r.status = termed ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.output = slurp(out);
        return r;
    }

    fs::path root;
};

}  // namespace apppatch
