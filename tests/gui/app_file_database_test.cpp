// The real executable with "qor db.enable 1;" in an init file of its tree:
// the database file appears in the preferences folder with its eight tables
// as Debian's sqlite3 shell reads them; the library of patchers in the
// application folder is indexed and harvested, so the Explorer's
// "Abstractions" query (run here by the shell on the application's file)
// lists the patcher with inlet boxes; a folder made while the application
// runs is indexed, a removed file is marked gone; a second start inserts no
// file row.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app_run.h"
#include "x11_probe.h"

namespace {

namespace fs = std::filesystem;
using qor_gui::AppRun;

std::string shell(const fs::path& db, const std::string& sql)
{
    const fs::path script = db.string() + ".test.sql";
    std::ofstream(script) << sql << "\n";
    const std::string cmd = "sqlite3 -batch '" + db.string() + "' < '" + script.string() + "' 2>&1";
    std::string text;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
            text.append(buf, n);
        ::pclose(p);
    }
    fs::remove(script);
    return text;
}

// Polls the shell's answer until it is `want`, with a bound; the last answer.
std::string waitFor(const fs::path& db, const std::string& sql, const std::string& want)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::string got;
    while (std::chrono::steady_clock::now() < end) {
        if (fs::exists(db) && (got = shell(db, sql)) == want)
            return got;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return got;
}

std::string patcher(const std::string& boxes)
{
    return "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 40, 60, 300, 200 ], \"boxes\" : [ " + boxes + " ] } }\n";
}

std::string box(const char* cls, const char* text)
{
    return std::string("{ \"box\" : { \"id\" : \"obj-1\", \"qorclass\" : \"") + cls + "\", \"text\" : \"" + text +
           "\", \"patching_rect\" : [ 10, 10, 60, 22 ] } }";
}

fs::path databaseIn(const fs::path& folder)
{
    if (fs::exists(folder))
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().string().size() > 8 && e.path().string().ends_with(".x64.db3"))
                return e.path();
    return {};
}

// The Explorer's "Abstractions" query, as its query kind words it.
const char* const k_abstractions =
    "SELECT DISTINCT name, rolename FROM metadata JOIN objects ON metadata.object_id_ext = objects.object_id "
    "JOIN files ON objects.file_id_ext = files.file_id JOIN roles ON objects.role_id_ext = roles.role_id "
    "WHERE flags < 8 AND role_id_ext IN (SELECT role_id FROM roles WHERE rolename = 'patcher') AND "
    "class = 'tag' AND data LIKE 'abstraction' AND ((validity > -1) OR flags & 2) ORDER BY name ASC;";

class FileDatabaseApp : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(std::getenv("DISPLAY") && server.ok()) << "gui tests run on an X display (xvfb-run -a)";
        if (std::system("command -v sqlite3 >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "the sqlite3 shell is not installed (scripts/install-deps.sh installs it)";
    }
    xprobe::Server server;
};

TEST_F(FileDatabaseApp, TheLibraryIsIndexedHarvestedAndFollowed)
{
    AppRun app;
    const fs::path tree = app.root / "tree";
    std::ofstream(tree / "Yutbek/init/zz-filedatabase.txt") << "qor db.enable 1;\n";
    const fs::path library = tree / "library";
    fs::create_directories(library);
    std::ofstream(library / "adder.qorpat") << patcher(box("inlet", "") + ", " + box("newobj", "+ 1"));
    std::ofstream(library / "song.qorpat") << patcher(box("newobj", "cycle~ 440"));
    const fs::path doc = app.write("front.qorpat", patcher(box("newobj", "t b")));
    app.start({doc.string()});
    const Window window = server.waitForWindow("front");
    ASSERT_NE(window, 0u) << app.output();

    const fs::path prefs = app.root / "config/Yutbek";
    fs::path db;
    for (int i = 0; i < 600 && (db = databaseIn(prefs)).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_FALSE(db.empty()) << app.output();
    // the file's name: the application folder's path, separators as "-", lower-cased
    std::string expect = tree.string();
    for (char& c : expect)
        c = c == '/' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(db.filename().string(), "linux-" + expect + ".x64.db3");

    EXPECT_EQ(waitFor(db, k_abstractions, "adder|patcher\n"), "adder|patcher\n") << app.syslog();
    const std::string schema = shell(db, ".tables");
    for (const char* t : {"docs", "environment", "files", "metadata", "objects", "paths", "roles", "types"})
        EXPECT_NE(schema.find(t), std::string::npos) << t << "\n" << schema;
    EXPECT_EQ(shell(db, "SELECT role_id, rolename FROM roles WHERE role_id <= 3 ORDER BY role_id;"),
              "1|file\n2|folder\n3|object\n");
    EXPECT_EQ(shell(db, "SELECT data FROM metadata WHERE object_name = 'song' AND class = 'tag';"), "kux\n");
    EXPECT_NE(app.syslog().find("Qor: db update complete"), std::string::npos);

    // A folder made in the application folder while it runs is indexed; a
    // removed file is marked gone.
    fs::create_directories(library / "later");
    std::ofstream(library / "later/late.qorpat") << patcher(box("outlet", ""));
    EXPECT_EQ(waitFor(db, "SELECT validity FROM files WHERE filename = 'late.qorpat';", "1\n"), "1\n");
    fs::remove(library / "song.qorpat");
    EXPECT_EQ(waitFor(db, "SELECT validity FROM files WHERE filename = 'song.qorpat';", "-1\n"), "-1\n");
    EXPECT_EQ(waitFor(db, k_abstractions, "adder|patcher\nlate|patcher\n"), "adder|patcher\nlate|patcher\n");

    EXPECT_TRUE(server.closeWindow(window));
    ASSERT_EQ(app.waitForExit(), 0) << app.output();

    // A second start: the same rows, no file inserted.
    const std::string before = shell(db, "SELECT count(*), max(file_id) FROM files;");
    app.start({doc.string()});
    const Window again = server.waitForWindow("front");
    ASSERT_NE(again, 0u) << app.output();
    // the system log is appended to: the second run's update is the second line
    auto updates = [&app] {
        const std::string log = app.syslog();
        size_t n = 0;
        for (size_t at = 0; (at = log.find("Qor: db update complete", at)) != std::string::npos; ++at)
            ++n;
        return n;
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end && updates() < 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(updates(), 2u);
    EXPECT_EQ(shell(db, "SELECT count(*), max(file_id) FROM files;"), before);
    EXPECT_TRUE(server.closeWindow(again));
    EXPECT_EQ(app.waitForExit(), 0) << app.output();
}

}  // namespace
