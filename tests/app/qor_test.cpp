// The real Qor executable, run from a temporary copy of the staged application
// tree with temporary HOME and XDG folders and no display: the start-up order
// on the system log, the console reaching the terminal, a clean quit, the one
// audio-engine message, and the command line's edge cases.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

size_t count_of(const std::string& text, const std::string& fragment)
{
    size_t n = 0;
    for (size_t at = text.find(fragment); at != std::string::npos; at = text.find(fragment, at + 1))
        ++n;
    return n;
}

struct AppRun {
    int status = -1;      // exit status, or -1 when it did not exit by itself
    std::string output;   // standard output and standard error
    std::string syslog;   // the system-log records, as written
};

// A temporary application tree: the staged one, with a start-up file that
// quits at the first tick unless told otherwise.
class AppTree {
public:
    explicit AppTree(bool quit_at_start = true)
    {
        char tmpl[] = "/tmp/qor_app_XXXXXX";
        root = mkdtemp(tmpl);
        fs::copy(QOR_STAGE_DIR, root / "tree", fs::copy_options::recursive);
        fs::create_directories(root / "home");
        fs::create_directories(root / "config");
        fs::create_directories(root / "docs");
        if (quit_at_start)
            std::ofstream(root / "tree/Yutbek/init/zz-quit.txt") << "; qor quit;\n";
    }
    ~AppTree() { fs::remove_all(root); }

    // A document whose print box posts "opened NAME" when it loads.
    fs::path doc(const char* name) const
    {
        fs::path p = root / "docs" / name;
        std::ofstream(p) << "{ \"patcher\" : { \"boxes\" : [\n"
                            "  { \"box\" : { \"id\" : \"obj-1\", \"qorclass\" : \"newobj\", \"text\" : \"loadbang\","
                            " \"patching_rect\" : [ 10.0, 10.0, 60.0, 22.0 ], \"numinlets\" : 1, \"numoutlets\" : 1 } },\n"
                            "  { \"box\" : { \"id\" : \"obj-2\", \"qorclass\" : \"newobj\", \"text\" : \"print opened\","
                            " \"patching_rect\" : [ 10.0, 50.0, 80.0, 22.0 ], \"numinlets\" : 1, \"numoutlets\" : 0 } } ],\n"
                            "  \"lines\" : [ { \"patchline\" : { \"source\" : [ \"obj-1\", 0 ], \"destination\" : [ \"obj-2\", 0 ] } } ] } }\n";
        return p;
    }

    // Runs the executable; sends SIGTERM after `term_after` when given, or as
    // soon as the system log holds `term_once_logged` when that is given.
    // `term_when`, when given, sends SIGTERM as soon as it answers true.
    AppRun run(const std::vector<std::string>& args, std::chrono::milliseconds term_after = {},
               const char* term_once_logged = nullptr, const std::function<bool()>& term_when = {}) const
    {
        fs::path exe = root / "tree/Qor.app/Contents/Linux-x86_64/Qor";
        fs::path out = root / "output.txt";
        fs::path log = root / "syslog.txt";
        std::vector<std::string> env = {"HOME=" + (root / "home").string(),
                                        "XDG_CONFIG_HOME=" + (root / "config").string(),
                                        "QOR_SYSLOG_CAPTURE=" + log.string(), "PATH=/usr/bin:/bin", "LANG=C"};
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
        pid_t pid = -1;
        int err = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        AppRun r;
        if (err != 0)
            return r;
        auto start = std::chrono::steady_clock::now();
        bool termed = false;
        int status = 0;
        for (;;) {
            pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid)
                break;
            auto elapsed = std::chrono::steady_clock::now() - start;
            if (!termed && ((term_after.count() && elapsed > term_after) ||
                            (term_once_logged && slurp(log).find(term_once_logged) != std::string::npos) ||
                            (term_when && term_when()))) {
                kill(pid, SIGTERM);
                termed = true;
            }
            if (elapsed > std::chrono::seconds(60)) {   // a hung application fails the test
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                r.output = slurp(out);
                return r;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.output = slurp(out);
        r.syslog = slurp(log);
        return r;
    }

    fs::path root;
};

const char* k_audio_texts[] = {"unable to get frameworks URL to load audio lib!",
                               "unable to get URL for audio lib bundle!", "unable to create bundle for audio lib!",
                               "unable to get init function from audio lib!"};

}  // namespace

TEST(Application, StartsInOrderAndQuitsCleanly)
{
    AppTree tree;
    AppRun r = tree.run({});
    ASSERT_EQ(r.status, 0) << r.output;
    // The order of the logged steps, by anchors spread over the whole table.
    std::vector<std::string> anchors = {"path_getappfileref", "machoglue_init", "obex_init", "m_obj_init",
                                        "get_qorversion", "sched_init", "jpatcher_api_init",
                                        "jdatatest_initclass", "jdataview_initclass", "jdatatree_initclass",
                                        "jinspector_initclass", "startup_load(init)", "ad_load",
                                        "startup_load(extensions)", "sched_start", "internals_initclass",
                                        "path_setdefault", "kernel_init", "translation_getpreferredlanguage",
                                        "eventcontext_end"};
    size_t at = 0;
    for (const std::string& a : anchors) {
        size_t found = r.syslog.find("startup call: " + a + "\n", at);
        ASSERT_NE(found, std::string::npos) << a;
        at = found;
    }
    // the 60 steps, the steps of the patcher library's own start-up that
    // this build defines (the data view classes, the inspector, the clue window, the web and
    // GL view boxes, the documentation window, the reference sidebar and the
    // sidebar controller, the text editor, the object catalogue, the Explorer,
    // the browser boxes, the palettes, the colour panel, the reference list,
    // the markup box, the help popover, the sound-file object, the audio
    // device and plug-in wrappers, the project view, the dictionary view, the
    // host device window, the patcher holders and the older drawing calls
    // among them), the interface element labels, and the two that path_init
    // logs inside its own
    EXPECT_EQ(count_of(r.syslog, "startup call: "), 119u);
    for (const char* step : {"jpatcher_syms_init", "patcherview_initclass", "jbpatcher_initclass", "jpreset_initclass",
                             "jpatcherholder_initclass", "jpopupholder_initclass",
                             "refbar_initclass", "markup_initclass", "refbarwindow_initclass", "drawercontroller_initclass",
                             "helpover_initclass", "jpatcher_registerfileformats", "jpluginwrapper_initclass",
                             "projectview_initclass", "dictionaryview_initclass", "livewind_initclass", "qd_initclass"})
        EXPECT_EQ(count_of(r.syslog, std::string("startup call: ") + step + "\n"), 1u) << step;
    EXPECT_EQ(count_of(r.syslog, "startup call: single_open"), 0u) << "standalone mode is off";
    EXPECT_EQ(count_of(r.syslog, "startup call: showclue"), 0u);
    EXPECT_NE(r.syslog.find("code: en, name English\n"), std::string::npos);
}

TEST(Application, MissingAudioEngineGivesOneMessageOnTheTerminal)
{
    AppTree tree;
    fs::remove_all(tree.root / "tree/Qor.app/Contents/Frameworks/QorAudioAPI.framework");
    AppRun r = tree.run({});
    ASSERT_EQ(r.status, 0) << r.output;
    size_t total = 0;
    for (const char* t : k_audio_texts)
        total += count_of(r.output, t);
    EXPECT_EQ(total, 1u) << r.output;
    EXPECT_EQ(count_of(r.output, "unable to create bundle for audio lib!"), 1u) << "the frameworks folder is empty";
}

TEST(Application, ShippedAudioEngineLoadsSilently)
{
    AppTree tree;
    AppRun r = tree.run({});
    ASSERT_EQ(r.status, 0) << r.output;
    for (const char* t : k_audio_texts)
        EXPECT_EQ(count_of(r.output, t), 0u) << t;
}

TEST(Application, AudioEngineWithoutItsInitFunction)
{
    AppTree tree;
    // Any shared library without "z_sysinit" stands in for a broken framework.
    fs::path framework = tree.root / "tree/Qor.app/Contents/Frameworks/QorAudioAPI.framework";
    fs::remove_all(framework);
    fs::create_directories(framework);
    fs::copy_file("/usr/lib/x86_64-linux-gnu/libz.so.1", framework / "libQorAudioAPI.so.1");
    AppRun r = tree.run({});
    ASSERT_EQ(r.status, 0) << r.output;
    size_t total = 0;
    for (const char* t : k_audio_texts)
        total += count_of(r.output, t);
    EXPECT_EQ(total, 1u) << r.output;
    EXPECT_EQ(count_of(r.output, "unable to get init function from audio lib!"), 1u) << r.output;
}

TEST(Application, CommandLineStopsAtTheRemoteServerArguments)
{
    AppTree tree;
    std::string a = tree.doc("a.qorpat").string(), b = tree.doc("b.qorpat").string();
    AppRun r = tree.run({a, "/sms", "7400", b});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(count_of(r.output, "bang\n"), 1u) << "only a.qorpat opens\n" << r.output;
    EXPECT_EQ(count_of(r.syslog, "unable to open"), 0u);
}

// "/sms PORT": the remote-object server listens on 127.0.0.1:PORT from
// start-up on and answers a peer's request.
TEST(Application, SmsPortServesAPeerOnLoopback)
{
    AppTree tree(false);
    // a free port
    int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(probe);
    const char sent[] = "remote message object_get \"nothing\"\0\r\n";
    const std::string request(sent, sizeof sent - 1);
    std::atomic<bool> done{false};
    std::string reply;
    std::thread peer([&] {
        // tries while the application starts (bounded), then one exchange
        for (int i = 0; i < 3000 && reply.empty(); ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0
                && ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
                char c;
                pollfd p = {fd, POLLIN, 0};
                while (::poll(&p, 1, 10000) == 1 && ::recv(fd, &c, 1, 0) == 1) {
                    reply += c;
                    if (c == '\n')
                        break;
                }
            }
            ::close(fd);
            if (reply.empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        done = true;
    });
    AppRun r = tree.run({"/sms", std::to_string(ntohs(a.sin_port))}, {}, nullptr, [&] { return done.load(); });
    peer.join();
    const char expected[] = "remote message object_get_response -1 0\0\r\n";
    EXPECT_EQ(reply, std::string(expected, sizeof expected - 1));
    EXPECT_EQ(r.status, 0) << r.output;
}

TEST(Application, CommandLineEdgeCases)
{
    AppTree tree;
    std::string blank = tree.doc("my file.qorpat").string();
    AppRun r = tree.run({"-psn_0_12345", "-verbose", "\"" + blank + "\"", "/no/such/x.qorpat", "xov_", "xov_7",
                      tree.doc("after.qorpat").string()});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(count_of(r.output, "bang\n"), 1u) << "the quoted path opens, after.qorpat does not\n" << r.output;
    EXPECT_EQ(count_of(r.syslog, "Qor: unable to open /no/such/x.qorpat\n"), 1u) << r.syslog;
    EXPECT_EQ(count_of(r.syslog, "Qor: unable to open xov_\n"), 1u) << "xov_ without a number is a path";

    EXPECT_EQ(count_of(r.output, "psn"), 0u);
    EXPECT_EQ(count_of(r.syslog, "psn"), 0u);
    EXPECT_EQ(count_of(r.output, "verbose"), 0u);
}

// A document on the command line that cannot be opened is an error in the
// console (standard output without a display), naming the file and why, as
// well as the system log's line; the documents after it still open.
TEST(Application, DocumentThatCannotBeOpenedIsReportedInTheConsole)
{
    AppTree tree;
    struct Case {
        std::string arg;
        const char* why;
    };
    std::vector<Case> cases = {{(tree.root / "docs/missing.qorpat").string(), "No such file or directory"},
                               {"no-such-folder/missing.qorpat", "No such file or directory"}};
    if (geteuid() != 0) {   // the superuser reads every file
        fs::path locked = tree.doc("locked.qorpat");
        fs::permissions(locked, fs::perms::none);
        cases.push_back({locked.string(), "Permission denied"});
    }
    std::vector<std::string> args;
    for (const Case& c : cases)
        args.push_back(c.arg);
    args.push_back(tree.doc("after.qorpat").string());
    AppRun r = tree.run(args);
    ASSERT_EQ(r.status, 0) << r.output;
    for (const Case& c : cases) {
        EXPECT_EQ(count_of(r.output, "Qor: unable to open " + c.arg + ": " + c.why), 1u) << r.output;
        EXPECT_EQ(count_of(r.syslog, "Qor: unable to open " + c.arg + "\n"), 1u) << r.syslog;
    }
    EXPECT_EQ(count_of(r.output, "bang\n"), 1u) << "after.qorpat opens\n" << r.output;
}

TEST(Application, TerminationSignalShutsDownInOrder)
{
    AppTree tree(false);
    // the signal comes once start-up has ended, however long that takes
    AppRun r = tree.run({}, {}, "startup call: eventcontext_end\n");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.syslog.find("startup call: eventcontext_end\n"), std::string::npos);
}

// A signal that comes while the kernel is still starting waits for the end of
// start-up, then shuts down in order as well.
TEST(Application, TerminationSignalDuringStartupShutsDownInOrder)
{
    AppTree tree(false);
    AppRun r = tree.run({}, {}, "startup call: path_getappfileref\n");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.syslog.find("startup call: eventcontext_end\n"), std::string::npos) << r.syslog;
}

TEST(Application, UnknownStartupFilesAreSkipped)
{
    AppTree tree;
    fs::create_directories(tree.root / "tree/Yutbek/init/a-subfolder");
    std::ofstream(tree.root / "tree/Yutbek/extensions/notes.xyz") << "nothing to load\n";
    AppRun r = tree.run({});
    EXPECT_EQ(r.status, 0) << r.output;
}

namespace {

// What the sqlite3 shell prints for statements on a database file.
std::string sqlite_shell(const fs::path& file, const std::string& sql)
{
    const fs::path script = file.string() + ".test.sql";
    std::ofstream(script) << sql << "\n";
    const std::string cmd = "sqlite3 -batch '" + file.string() + "' < '" + script.string() + "' 2>&1";
    std::string text;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            text.append(buf, n);
        pclose(p);
    }
    fs::remove(script);
    return text;
}

}  // namespace

TEST(Application, FileDatabaseIsBuiltWhenAnInitFileEnablesIt)
{
    if (std::system("command -v sqlite3 >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "the sqlite3 shell is not installed (scripts/install-deps.sh installs it)";
    AppTree tree(false);
    std::ofstream(tree.root / "tree/Yutbek/init/database.txt") << "qor db.enable 1;\n";
    fs::create_directories(tree.root / "tree/Yutbek/models");
    std::ofstream(tree.root / "tree/Yutbek/models/it's 50%_off.txt") << "q";
    std::ofstream(tree.root / "tree/Yutbek/models/its 50xaoff.txt") << "near miss";
    AppRun r = tree.run({}, {}, "Qor: db update complete\n");
    ASSERT_NE(r.syslog.find("Qor: starting db update (schema version 6.1.0)\n"), std::string::npos) << r.syslog;
    ASSERT_NE(r.syslog.find("Qor: db update complete\n"), std::string::npos) << r.syslog;
    // The file in the preferences folder, named after the application folder.
    fs::path db;
    for (const auto& e : fs::recursive_directory_iterator(tree.root / "config"))
        if (e.path().string().size() > 8 && e.path().string().ends_with(".x64.db3"))
            db = e.path();
    ASSERT_FALSE(db.empty());
    EXPECT_NE(db.filename().string().find("-tree"), std::string::npos) << db;
    EXPECT_EQ(sqlite_shell(db, ".tables"), "docs         files        objects      roles      \n"
                                           "environment  metadata     paths        types      \n");
    EXPECT_EQ(sqlite_shell(db, "SELECT rolename FROM roles WHERE role_id <= 3 ORDER BY role_id;"),
              "file\nfolder\nobject\n");
    EXPECT_EQ(sqlite_shell(db, "SELECT count(*) FROM objects WHERE name = 'it''s 50%_off.txt';"), "1\n")
        << sqlite_shell(db, "SELECT fullpath FROM paths;");
    const std::string files = sqlite_shell(db, "SELECT count(*), max(file_id) FROM files;");

    // A second start inserts no file row.
    AppRun again = tree.run({}, {}, "Qor: db update complete\n");
    ASSERT_NE(again.syslog.find("Qor: db update complete\n"), std::string::npos) << again.syslog;
    EXPECT_EQ(sqlite_shell(db, "SELECT count(*), max(file_id) FROM files;"), files);
}
