// Preferences across runs of the real executable, on a temporary copy of the
// staged application tree with temporary HOME and XDG_CONFIG_HOME: a value set
// in one run is read by the next, a killed run leaves the previous file whole,
// and an unreadable file gives the defaults with a line saying so.
#include <gtest/gtest.h>

#include <cstdlib>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct AppRun {
    int status = -1;   // exit status; -1 when killed or hung
    std::string output;
};

class Tree {
public:
    Tree()
    {
        char tmpl[] = "/tmp/qor_prefs_XXXXXX";
        root = mkdtemp(tmpl);
        fs::copy(QOR_STAGE_DIR, root / "tree", fs::copy_options::recursive);
        fs::create_directories(root / "home");
        fs::create_directories(root / "config");
    }
    ~Tree() { fs::remove_all(root); }

    fs::path prefs() const { return root / "config/Yutbek"; }
    fs::path prefsfile() const { return prefs() / "qorpreferences.qorpref"; }

    // The messages a start-up file sends this run.
    void startup(const std::string& messages) const
    {
        std::ofstream(root / "tree/Yutbek/init/zz-test.txt") << messages;
    }

    // Runs the executable on the documents; with kill_after set, kills it
    // (SIGKILL) then.
    AppRun run(std::chrono::milliseconds kill_after = {}, const std::vector<std::string>& documents = {}) const
    {
        fs::path exe = root / "tree/Qor.app/Contents/Linux-x86_64/Qor";
        fs::path out = root / "output.txt";
        std::vector<std::string> env = {"HOME=" + (root / "home").string(),
                                        "XDG_CONFIG_HOME=" + (root / "config").string(),
                                        "QOR_SYSLOG_CAPTURE=" + (root / "syslog.txt").string(),
                                        "PATH=/usr/bin:/bin", "LANG=C"};
        // in sanitizer builds the sanitizers' settings (their suppressions of
        // system libraries' caches) carry over to the application
        for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
            if (const char* value = std::getenv(name))
                env.push_back(std::string(name) + "=" + value);
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string exes = exe.string();
        std::vector<std::string> docs = documents;
        std::vector<char*> argv = {exes.data()};
        for (std::string& d : docs)
            argv.push_back(d.data());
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
        int status = 0;
        for (;;) {
            if (waitpid(pid, &status, WNOHANG) == pid)
                break;
            auto elapsed = std::chrono::steady_clock::now() - start;
            if ((kill_after.count() && elapsed > kill_after) || elapsed > std::chrono::seconds(60)) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.output = slurp(out);
        return r;
    }

    fs::path root;
};

// The value of a key in the preferences file as written ("key" : value).
std::string value_in(const std::string& file, const std::string& key)
{
    std::string k = "\"" + key + "\" : ";
    size_t at = file.find(k);
    if (at == std::string::npos)
        return "(absent)";
    size_t end = file.find_first_of(",\n", at + k.size());
    if (file[at + k.size()] == '[')
        end = file.find(']', at) + 1;
    return file.substr(at + k.size(), end - at - k.size());
}

}  // namespace

TEST(PreferencesAcrossRuns, AValueSetInOneRunIsThereInTheNext)
{
    Tree tree;
    tree.startup("; qor export_dpi 150;\n; qor quit;\n");
    AppRun first = tree.run();
    ASSERT_EQ(first.status, 0) << first.output;
    std::string written = slurp(tree.prefsfile());
    ASSERT_EQ(value_in(written, "export_dpi"), "150") << written;
    EXPECT_EQ(value_in(written, "default_fontname"), "\"Arial\"");

    // a key nobody declares, as a component not loaded in this run left it
    std::string edited = written;
    edited.insert(edited.find('{', edited.find("\"preferences\"")) + 1,
                  "\n\"someplugin_rect\" : [ 10, 20 ], \"politeautocompletion\" : 1,");
    std::ofstream(tree.prefsfile()) << edited;

    tree.startup("; qor quit;\n");   // this run changes nothing
    AppRun second = tree.run();
    ASSERT_EQ(second.status, 0) << second.output;
    std::string after = slurp(tree.prefsfile());
    EXPECT_EQ(value_in(after, "export_dpi"), "150") << "read at start-up, written back at quit\n" << after;
    EXPECT_EQ(value_in(after, "someplugin_rect"), "[ 10, 20 ]") << after;
    EXPECT_EQ(value_in(after, "politeautocompletion"), "(absent)") << "obsolete keys are dropped";
    EXPECT_EQ(second.output.find("could not be read"), std::string::npos) << second.output;
}

TEST(PreferencesAcrossRuns, AKilledRunLeavesThePreviousFileWhole)
{
    Tree tree;
    tree.startup("; qor export_dpi 150;\n; qor quit;\n");
    ASSERT_EQ(tree.run().status, 0);
    const std::string before = slurp(tree.prefsfile());
    ASSERT_EQ(value_in(before, "export_dpi"), "150");
    // what a write cut short leaves: a partial temporary file beside the real one
    std::ofstream(tree.prefs() / ".qorpreferences.qorpref.a1b2c3") << "{ \"preferences\" : { \"export_d";

    tree.startup("; qor export_dpi 300;\n");   // no quit: the run is killed
    AppRun killed = tree.run(std::chrono::milliseconds(3000));
    EXPECT_NE(killed.status, 0);
    EXPECT_EQ(slurp(tree.prefsfile()), before);

    tree.startup("; qor quit;\n");
    AppRun next = tree.run();
    ASSERT_EQ(next.status, 0) << next.output;
    EXPECT_EQ(value_in(slurp(tree.prefsfile()), "export_dpi"), "150");
    EXPECT_EQ(next.output.find("could not be read"), std::string::npos) << next.output;
    EXPECT_FALSE(fs::exists(tree.prefs() / ".qorpreferences.qorpref.a1b2c3")) << "left-overs are removed";
}

struct BadFile {
    const char* what;
    std::string bytes;   // written as the preferences file; empty name: a folder in its place
    bool folder;
};

TEST(PreferencesAcrossRuns, AnUnreadableFileGivesTheDefaultsAndALine)
{
    const BadFile cases[] = {
        {"garbage", "garbage {{{ ]]", false},
        {"cut JSON", "{ \"preferences\" : { \"export_dpi\" : 15", false},
        {"another top key", "{ \"prefs\" : { \"export_dpi\" : 150 } }", false},
        {"not an object under the key", "{ \"preferences\" : [ 1, 2, 3 ] }", false},
        {"empty file", "", false},
        {"binary bytes", std::string("\x00\xff\xfe{\x01\"", 6), false},
        {"a folder in its place", "", true},
    };
    for (const BadFile& c : cases) {
        Tree tree;
        tree.startup("; qor export_dpi 150;\n; qor quit;\n");
        ASSERT_EQ(tree.run().status, 0) << c.what;
        if (c.folder) {
            std::filesystem::remove(tree.prefsfile());
            std::filesystem::create_directories(tree.prefsfile());
        } else {
            std::ofstream(tree.prefsfile(), std::ios::binary) << c.bytes;
        }
        tree.startup("; qor quit;\n");
        AppRun r = tree.run();
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.output;
        EXPECT_NE(r.output.find("preferences: qorpreferences.qorpref could not be read; the default preferences are "
                                "used"),
                  std::string::npos)
            << c.what << "\n" << r.output;
        if (!c.folder) {
            EXPECT_EQ(value_in(slurp(tree.prefsfile()), "export_dpi"), "72") << c.what << ": the defaults, written anew";
        }
    }
}

// An old-format text patcher of "r NAME" boxes, each into "print NAME", whose
// text then sends the qor object one getter per name: each reply shows on the
// terminal as "NAME: value".
std::string probe_patcher(const std::vector<std::pair<std::string, std::string>>& getters)
{
    std::string text = "qor v2;\n#N vpatcher 10 59 610 459;\n";
    for (const auto& [getter, name] : getters)
        text += "#P newex 20 20 60 196617 r " + name + ";\n#P newex 20 50 60 196617 print " + name +
                ";\n#P connect 1 0 0 0;\n";
    text += "#P pop;\n";
    for (const auto& [getter, name] : getters)
        text += "qor " + getter + " " + name + ";\n";
    return text;
}

// The lines of a text that start with a prefix.
std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, prefix.size(), prefix) == 0)
            out.push_back(line);
    return out;
}

TEST(PreferencesAcrossRuns, SettingsSetByMessageAreSavedAndTakeEffectInTheNextRun)
{
    Tree tree;
    tree.startup("; qor fixwidthratio 1.5; qor enablerefresh 0; qor setsysqelemthrottle 500;\n"
                 "; qor autoboxedit_patching 1; qor setdlgtofilepath 1;\n; qor quit;\n");
    AppRun first = tree.run();
    ASSERT_EQ(first.status, 0) << first.output;
    const std::string written = slurp(tree.prefsfile());
    EXPECT_EQ(value_in(written, "fixwidthratio"), "1.5") << written;
    EXPECT_EQ(value_in(written, "enablerefresh"), "0") << written;
    EXPECT_EQ(value_in(written, "setsysqelemthrottle"), "500") << written;
    EXPECT_EQ(value_in(written, "autoboxedit_patching"), "1") << written;
    EXPECT_EQ(value_in(written, "savedialogshowsfilelocation"), "1") << written;

    // the next run reads them back into what the box layer, the refresh and
    // the redraw queue use: the getters report those values
    const fs::path probe = tree.root / "probe.pat";
    std::ofstream(probe) << probe_patcher({{"getfixwidthratio", "qt_fwr"},
                                           {"getenablerefresh", "qt_er"},
                                           {"getsysqelemthrottle", "qt_sq"},
                                           {"getautoboxedit_patching", "qt_abe"},
                                           {"getsetdlgtofilepath", "qt_dlg"}});
    tree.startup("; qor quit;\n");
    AppRun second = tree.run({}, {probe.string()});
    ASSERT_EQ(second.status, 0) << second.output;
    const std::pair<const char*, const char*> expected[] = {
        {"qt_fwr: ", "qt_fwr: 1.500000"}, {"qt_er: ", "qt_er: 0"},  {"qt_sq: ", "qt_sq: 500"},
        {"qt_abe: ", "qt_abe: 1"},        {"qt_dlg: ", "qt_dlg: 1"},
    };
    for (const auto& [prefix, line] : expected)
        EXPECT_EQ(lines_starting(second.output, prefix), std::vector<std::string>{line}) << second.output;
}

TEST(PreferencesAcrossRuns, TheClueWindowOpensAtStartupOnlyWhenItsPreferenceIsOn)
{
    Tree tree;
    const fs::path syslog = tree.root / "syslog.txt";
    // off by default: start-up passes the step by (each run's log on its own)
    fs::remove(syslog);
    tree.startup("; qor quit;\n");
    AppRun first = tree.run();
    ASSERT_EQ(first.status, 0) << first.output;
    EXPECT_EQ(slurp(syslog).find("startup call: showclue\n"), std::string::npos);

    // switched on in one run (as showing the window does), saved at quit
    tree.startup("; qor cluewindow_startup 1;\n; qor quit;\n");
    AppRun second = tree.run();
    ASSERT_EQ(second.status, 0) << second.output;
    EXPECT_EQ(value_in(slurp(tree.prefsfile()), "cluewindow_startup"), "1");

    // the next run reads it back before the step asks, and opens the window there
    fs::remove(syslog);
    tree.startup("; qor quit;\n");
    AppRun third = tree.run();
    ASSERT_EQ(third.status, 0) << third.output;
    const std::string log = slurp(syslog);
    const size_t shown = log.find("startup call: showclue\n");
    ASSERT_NE(shown, std::string::npos) << log;
    EXPECT_LT(log.find("startup call: kernel_init\n"), shown);
    EXPECT_GT(log.find("startup call: pathcache_new\n"), shown);
}
