// The file database: its file in the preferences folder, the schema as the
// sqlite3 shell reads it, the update of a search folder, second starts,
// removed files and orphans, names with quotes, "%" and "_", the rebuild of a
// file of another version or a damaged one, engine errors that keep the file,
// and a child killed in the middle of an update's commit.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <csignal>
#include <atomic>
#include <random>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/files/pathcache_db.h"
#include "core/sched/sched_internal.h"
#include "console_capture.h"
#include "fresh_process.h"
#include "kernel_boot.h"
#include "path_tree_support.h"

extern "C" int qor_sqlite_main(void);

namespace {

using namespace pathtree;

std::string shell(const std::string& file, const std::string& sql)
{
    const std::string script = file + ".test.sql";
    {
        std::ofstream out(script);
        out << sql << "\n";
    }
    const std::string cmd = "sqlite3 -batch '" + file + "' < '" + script + "' 2>&1";
    std::string text;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
            text.append(buf, n);
        ::pclose(p);
    }
    std::remove(script.c_str());
    return text;
}

bool ready() { return gensym("###QOR_DB_READY###")->s_thing != nullptr; }

// A pass-through file system layer under the SQL engine (made the default, so
// the "sqlite" class opens its files through it) that can fail reads or
// locks, and count the writes, syncs and truncations of the database's files
// and kill the process at a chosen one of them.
namespace faulty {

sqlite3_vfs* s_base = nullptr;
sqlite3_vfs s_vfs;
std::atomic<int> s_failreads{0};   // reads of a main database file answer an I/O error
std::atomic<int> s_faillocks{0};   // locks answer an I/O error
std::atomic<long> s_writes{0};     // writes, syncs and truncations counted since arming
std::atomic<bool> s_armed{false};
long s_killat = 0;                 // the counted operation that kills the process (0: none)

struct File {
    sqlite3_file base;
    sqlite3_file* real;
    bool main;
};

sqlite3_file* real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }

void counted()
{
    if (!s_armed.load())
        return;
    const long n = ++s_writes;
    if (s_killat && n == s_killat)
        ::raise(SIGKILL);
}

int xClose(sqlite3_file* f)
{
    const int rc = real(f)->pMethods ? real(f)->pMethods->xClose(real(f)) : SQLITE_OK;
    return rc;
}
int xRead(sqlite3_file* f, void* b, int n, sqlite3_int64 o)
{
    if (s_failreads.load() && reinterpret_cast<File*>(f)->main)
        return SQLITE_IOERR_READ;
    return real(f)->pMethods->xRead(real(f), b, n, o);
}
int xWrite(sqlite3_file* f, const void* b, int n, sqlite3_int64 o)
{
    counted();
    return real(f)->pMethods->xWrite(real(f), b, n, o);
}
int xTruncate(sqlite3_file* f, sqlite3_int64 size)
{
    counted();
    return real(f)->pMethods->xTruncate(real(f), size);
}
int xSync(sqlite3_file* f, int flags)
{
    counted();
    return real(f)->pMethods->xSync(real(f), flags);
}
int xFileSize(sqlite3_file* f, sqlite3_int64* s) { return real(f)->pMethods->xFileSize(real(f), s); }
int xLock(sqlite3_file* f, int l)
{
    if (s_faillocks.load())
        return SQLITE_IOERR_LOCK;
    return real(f)->pMethods->xLock(real(f), l);
}
int xUnlock(sqlite3_file* f, int l) { return real(f)->pMethods->xUnlock(real(f), l); }
int xCheckReservedLock(sqlite3_file* f, int* r) { return real(f)->pMethods->xCheckReservedLock(real(f), r); }
int xFileControl(sqlite3_file* f, int op, void* a) { return real(f)->pMethods->xFileControl(real(f), op, a); }
int xSectorSize(sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); }
int xDeviceCharacteristics(sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); }
int xShmMap(sqlite3_file* f, int i, int sz, int ext, void volatile** p)
{
    return real(f)->pMethods->xShmMap(real(f), i, sz, ext, p);
}
int xShmLock(sqlite3_file* f, int o, int n, int fl)
{
    if (s_faillocks.load())
        return SQLITE_IOERR_SHMLOCK;
    return real(f)->pMethods->xShmLock(real(f), o, n, fl);
}
void xShmBarrier(sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); }
int xShmUnmap(sqlite3_file* f, int d) { return real(f)->pMethods->xShmUnmap(real(f), d); }
int xFetch(sqlite3_file* f, sqlite3_int64 o, int n, void** p) { return real(f)->pMethods->xFetch(real(f), o, n, p); }
int xUnfetch(sqlite3_file* f, sqlite3_int64 o, void* p) { return real(f)->pMethods->xUnfetch(real(f), o, p); }

const sqlite3_io_methods s_methods = {3,        xClose,      xRead,       xWrite,      xTruncate,
                                      xSync,    xFileSize,   xLock,       xUnlock,     xCheckReservedLock,
                                      xFileControl, xSectorSize, xDeviceCharacteristics, xShmMap, xShmLock,
                                      xShmBarrier, xShmUnmap,  xFetch,      xUnfetch};

int xOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out)
{
    File* mine = reinterpret_cast<File*>(f);
    mine->real = reinterpret_cast<sqlite3_file*>(mine + 1);
    mine->main = (flags & SQLITE_OPEN_MAIN_DB) != 0;
    mine->base.pMethods = nullptr;
    const int rc = s_base->xOpen(s_base, name, mine->real, flags, out);
    if (mine->real->pMethods)
        mine->base.pMethods = &s_methods;
    return rc;
}

// Makes the layer the default, once per process.
void install()
{
    if (s_base)
        return;
    s_base = sqlite3_vfs_find(nullptr);
    s_vfs = *s_base;
    s_vfs.szOsFile = static_cast<int>(sizeof(File)) + s_base->szOsFile;
    s_vfs.zName = "qortest_faulty";
    s_vfs.xOpen = xOpen;
    sqlite3_vfs_register(&s_vfs, 1);
}

}  // namespace faulty

// Waits, with a bound, for the update thread to finish.
bool waitUpdate()
{
    for (int i = 0; i < 20000 && (pathcache_updating() || !ready()); ++i)
        systhread_sleep(-500);
    return !pathcache_updating() && ready();
}

struct FileDatabase : ::testing::Test {
    static void SetUpTestSuite()
    {
        qortest::bootKernel();
        boot();
        qor_sqlite_main();
        faulty::install();
    }
    Tree& tree = boot();
    fs::path prefs = tree.home / "dbprefs";
    fs::path folder = tree.root / "dbfolder";
    short folderId = 0;

    void SetUp() override
    {
        if (std::system("command -v sqlite3 >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "the sqlite3 shell is not installed (scripts/install-deps.sh installs it)";
        fs::create_directories(prefs);
        write(folder / "alpha.txt", "a");
        write(folder / "it's 50%_off \"x\".txt", "q");
        write(folder / "its 50xaoff \"x\".txt", "near miss");
        write(folder / ".hidden.txt", "h");
        folderId = idOf(folder);
        ASSERT_NE(folderId, 0);
        path_addsearchpath(folderId, 0);
        pathcache_setpacing(0);
    }
    void TearDown() override
    {
        pathcache_free();
        pathcache_db_setenable(0, 0);
        pathcache_setpacing(1);
        if (folderId)
            path_remove(&g_path_pathlist_search, folderId, 1);
        std::error_code ec;
        fs::remove_all(folder, ec);
        fs::remove_all(prefs, ec);
    }
    void start()
    {
        pathcache_db_setenable(1, idOf(prefs));
        pathcache_db_new();
        ASSERT_NE(pathcache_db(), nullptr);
        ASSERT_TRUE(waitUpdate());
    }
    std::string file() { return pathcache_db_filepath(); }
    std::string q(const std::string& sql) { return shell(file(), sql); }
};

TEST_F(FileDatabase, FirstStartBuildsTheSchemaAndIndexesTheSearchFolder)
{
    start();
    // The file's name: the application folder's path name, separators as "-",
    // lower-cased, in the preferences folder.
    char app[MAX_PATH_CHARS];
    path_topathname(path_getapppath(), "", app);
    std::string expect;
    for (const char* p = app; *p; ++p)
        expect += (*p == '/' || *p == ':' || *p == '\\') ? '-' : static_cast<char>(std::tolower(*p));
    expect += ".x64.db3";
    EXPECT_EQ(pathcache_db_filename(), expect);
    EXPECT_TRUE(fs::exists(prefs / expect));

    const std::string schema = q(".schema");
    const char* tables[][2] = {
        {"environment", "id\tINTEGER PRIMARY KEY NOT NULL,\tkey\tVARCHAR(256),\tvalue\tTEXT"},
        {"paths", "path_id\tINTEGER PRIMARY KEY NOT NULL,\tpathname\tVARCHAR(256),\tfullpath\tVARCHAR(512),\t"
                  "date_modified\tVARCHAR(256),\tsignature\tVARCHAR(256)"},
        {"files", "file_id\tINTEGER PRIMARY KEY NOT NULL,\tpath_id_ext\tINTEGER,\ttype_id_ext\tINTEGER,\t"
                  "filename\tVARCHAR(256),\tdate_created\tVARCHAR(256),\tdate_modified\tVARCHAR(256),\t"
                  "size\tINTEGER,\tvalidity\tINTEGER"},
        {"objects", "object_id\tINTEGER PRIMARY KEY NOT NULL,\tfile_id_ext\tINTEGER,\tname\tVARCHAR(256),\t"
                    "role_id_ext\tINTEGER,\ttyped_usage_count\tINTEGER,\tflags\tINTEGER,\ttags\tTEXT,\t"
                    "description\tTEXT"},
        {"metadata", "metadata_id\tINTEGER PRIMARY KEY NOT NULL,\tobject_id_ext\tINTEGER,\tclass\tVARCHAR(256),\t"
                     "data\tTEXT,\tobject_name\tVARCHAR(256),\tobject_role_id_ext\tINTEGER"},
        {"types", "type_id\tINTEGER PRIMARY KEY NOT NULL,\tfcc\tCHAR(4),\tsuffix\tVARCHAR(64),\t"
                  "description\tVARCHAR(256)"},
        {"roles", "role_id\tINTEGER PRIMARY KEY NOT NULL,\trolename\tVARCHAR(256),\tshow_suffix\tINTEGER"},
        {"docs", "doc_id\tINTEGER PRIMARY KEY NOT NULL,\tobject_id_ext\tINTEGER,\tdoc_title\tVARCHAR(256),\t"
                 "doc_type\tVARCHAR(256),\tdoc_content\tINTEGER"},
    };
    size_t at = 0;
    for (auto& t : tables) {
        SCOPED_TRACE(t[0]);
        const std::string stmt = std::string("CREATE TABLE ") + t[0] + "\t(\t" + t[1] + "\t);";
        const size_t pos = schema.find(stmt);
        ASSERT_NE(pos, std::string::npos) << schema;
        EXPECT_GE(pos, at);   // created in this order
        at = pos;
    }
    EXPECT_EQ(q("SELECT value FROM environment WHERE key = 'version';"), "6.1.0\n");
    EXPECT_EQ(q("SELECT role_id, rolename, show_suffix FROM roles WHERE role_id <= 3 ORDER BY role_id;"),
              "1|file|1\n2|folder|1\n3|object|0\n");
    EXPECT_EQ(q("SELECT fcc, description FROM types WHERE type_id <= 4 ORDER BY type_id;"),
              "fold|Folder\n|None\n    |None\niLaI|Internal Object\n");
    char full[MAX_PATH_CHARS];
    path_topathname(folderId, "", full);
    EXPECT_EQ(q("SELECT count(*) FROM paths WHERE fullpath = '" + std::string(full) + "';"), "1\n");
    EXPECT_EQ(q("SELECT filename, validity FROM files JOIN paths ON files.path_id_ext = paths.path_id "
                "WHERE paths.pathname = 'dbfolder' ORDER BY filename;"),
              "alpha.txt|1\nit's 50%_off \"x\".txt|1\nits 50xaoff \"x\".txt|1\n");
    // The exact name finds its one object, never the near miss.
    EXPECT_EQ(q("SELECT count(*) FROM objects WHERE name = 'it''s 50%_off \"x\".txt';"), "1\n");
    t_db_result* r = nullptr;
    ASSERT_EQ(db_query(pathcache_db(), &r, "SELECT name FROM objects WHERE name = %s",
                       db_sqlliteral("it's 50%_off \"x\".txt").c_str()),
              0);
    EXPECT_EQ(db_result_numrecords(r), 1);
    object_free(r);
}

TEST_F(FileDatabase, SecondStartInsertsNoFileAndARemovedFileBecomesAnOrphan)
{
    start();
    const std::string before = q("SELECT count(*), max(file_id) FROM files;");
    pathcache_free();
    EXPECT_FALSE(ready());
    start();
    EXPECT_EQ(q("SELECT count(*), max(file_id) FROM files;"), before);
    EXPECT_EQ(q("SELECT count(*) FROM files WHERE validity = 1 AND filename = 'alpha.txt';"), "1\n");

    pathcache_free();
    fs::remove(folder / "alpha.txt");
    // The fast cache is built again without the file: the folder's signature changes.
    path_buildcache();
    start();
    EXPECT_EQ(q("SELECT validity FROM files WHERE filename = 'alpha.txt';"), "-1\n");
    pathcache_flushorphans();   // "db.flushorphans"
    EXPECT_EQ(q("SELECT count(*) FROM files WHERE filename = 'alpha.txt';"), "0\n");
    EXPECT_EQ(q("SELECT count(*) FROM objects WHERE name = 'alpha.txt';"), "0\n");
}

TEST_F(FileDatabase, AnotherVersionOrADamagedFileIsKeptAsOldAndRebuilt)
{
    start();
    pathcache_free();
    ASSERT_EQ(q("UPDATE environment SET value = '5.0.0' WHERE key = 'version';"), "");
    start();
    const fs::path old = prefs / (std::string(pathcache_db_filename()) + ".old");
    ASSERT_TRUE(fs::exists(old));
    EXPECT_EQ(shell(old.string(), "SELECT value FROM environment WHERE key = 'version';"), "5.0.0\n");
    EXPECT_EQ(q("SELECT value FROM environment WHERE key = 'version';"), "6.1.0\n");
    EXPECT_EQ(q("SELECT count(*) FROM files WHERE filename = 'alpha.txt';"), "1\n");

    // A file that is no database at all.
    pathcache_free();
    write(file(), std::string(70000, 'z'));
    start();
    EXPECT_EQ(read(old).size(), 70000u);
    EXPECT_EQ(q("SELECT value FROM environment WHERE key = 'version';"), "6.1.0\n");
}

// A damaged file that cannot be put aside (a folder with contents holds its
// ".old" name) stays where it is, whole: the database is off for the run.
TEST_F(FileDatabase, ADamagedFileThatCannotBeMovedAsideIsKept)
{
    start();
    pathcache_free();
    const fs::path old = prefs / (std::string(pathcache_db_filename()) + ".old");
    fs::create_directories(old);
    write(old / "inside.txt", "keeps the folder");
    const std::string damaged(70000, 'z');
    write(file(), damaged);
    qortest::ConsoleCapture capture;
    pathcache_db_setenable(1, idOf(prefs));
    pathcache_db_new();
    EXPECT_EQ(pathcache_db(), nullptr) << "no database for this run";
    EXPECT_EQ(read(file()), damaged) << "the damaged file is kept";
    EXPECT_TRUE(fs::exists(old / "inside.txt"));
    bool said = false;
    for (const std::string& line : capture.syslog())
        said = said || line.find("could not be moved aside") != std::string::npos;
    EXPECT_TRUE(said) << ::testing::PrintToString(capture.syslog());
    fs::remove_all(old);
    fs::remove(file());
}

}  // namespace

namespace {

// Whether python3 reads the file as JSON; "" when it does, else its complaint.
std::string jsonProblem(const fs::path& file)
{
    const std::string cmd = "python3 -c 'import json,sys; json.load(open(sys.argv[1], encoding=\"utf-8\"))' '" +
                            file.string() + "' 2>&1";
    std::string text;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
            text.append(buf, n);
        if (::pclose(p) != 0 && text.empty())
            text = "python3 failed";
    }
    return text;
}

TEST_F(FileDatabase, SimpleDocSearchWritesJsonThatParses)
{
    pathcache_role_define(gensym("reffile"), 1);
    start();
    t_database* db = pathcache_db();
    const long role = std::atol(q("SELECT role_id FROM roles WHERE rolename = 'reffile';").c_str());
    ASSERT_GT(role, 0);
    std::string longtext;
    for (int i = 0; i < 3000; ++i)
        longtext += "\xC3\xA9\\";   // "é" and a backslash: the cut falls between characters and escapes
    const char* contents[] = {"say \"hi\" at 50%_off with a \\ and\ta tab\nand a line", "50xaoff is no hit",
                              longtext.c_str()};
    const char* names[] = {"alpha.txt", "its 50xaoff \"x\".txt", "it's 50%_off \"x\".txt"};
    for (int i = 0; i < 3; ++i) {
        const long obj = std::atol(
            q(std::string("SELECT object_id FROM objects WHERE name = ") + db_sqlliteral(names[i]) + ";").c_str());
        ASSERT_GT(obj, 0) << names[i];
        ASSERT_EQ(db_query(db, nullptr, "UPDATE objects SET role_id_ext = %ld WHERE object_id = %ld", role, obj), 0);
        ASSERT_EQ(db_query(db, nullptr,
                           "INSERT INTO docs (doc_title, doc_type, doc_content, object_id_ext) VALUES (%s, 'reffile', "
                           "%s, %ld)",
                           db_sqlliteral(names[i]).c_str(), db_sqlliteral(i == 2 ? "50%_off" : contents[i]).c_str(), obj),
                  0);
    }
    // the long text is stored whole through the engine object, past the 4095-character statement limit
    const std::string longsql = "UPDATE docs SET doc_content = " + db_sqlliteral(longtext.c_str()) +
                                " WHERE doc_title = " + db_sqlliteral(names[2]);
    ASSERT_EQ(object_method(db, gensym("execstring"), longsql.c_str(), nullptr), nullptr);

    const fs::path out = prefs / "results.json";
    pathcache_db_simpledocsearch(gensym(out.c_str()), gensym("\"50%_off\""));
    ASSERT_TRUE(fs::exists(out));
    EXPECT_EQ(jsonProblem(out), "");
    const std::string text = read(out);
    EXPECT_NE(text.find("\"name\" : \"alpha.txt\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"name\" : \"it's 50%_off \\\"x\\\".txt\""), std::string::npos) << text;
    EXPECT_EQ(text.find("50xaoff"), std::string::npos) << "\"_\" and \"%\" match only themselves";
    EXPECT_NE(text.find("say \\\"hi\\\" at 50%_off with a \\\\ and a tab and a line"), std::string::npos) << text;
    for (const std::string& line : [&] {
             std::vector<std::string> v;
             std::istringstream in(text);
             for (std::string l; std::getline(in, l);)
                 v.push_back(l);
             return v;
         }())
        EXPECT_LE(line.size(), 4095u);

    // No hit at all: the empty group.
    pathcache_db_simpledocsearch(gensym(out.c_str()), gensym("nothing like this"));
    EXPECT_EQ(read(out), "{\n\t\"results\" : {\n\t}\n}\n");
}

}  // namespace

namespace {

TEST_F(FileDatabase, MetadataIsQueuedUntilReadyStoredOnceAndSurvivesExportAndImport)
{
    // The object of alpha.txt gets the role "file".
    start();
    ASSERT_EQ(db_query(pathcache_db(), nullptr, "UPDATE objects SET role_id_ext = 1 WHERE name = 'alpha.txt'"), 0);
    pathcache_free();
    // Sent while there is no database: queued, stored by the update's end.
    t_atom role;
    atom_setsym(&role, gensym("file"));
    pathcache_addmetadata(gensym("alpha.txt"), &role, gensym("tag"), gensym("it's \"tagged\""), 1);
    start();
    EXPECT_EQ(q("SELECT class, data FROM metadata WHERE object_name = 'alpha.txt';"), "tag|it's \"tagged\"\n");
    EXPECT_EQ(q("SELECT tags FROM objects WHERE name = 'alpha.txt';"), "it's \"tagged\"\n");
    // The same entry again changes nothing; a second tag joins the summary.
    pathcache_addmetadata(gensym("alpha.txt"), &role, gensym("tag"), gensym("it's \"tagged\""), 1);
    pathcache_addmetadata(gensym("alpha.txt"), &role, gensym("tag"), gensym("50%_off"), 1);
    pathcache_addmetadata(gensym("alpha.txt"), &role, gensym("description"), gensym("first"), 1);
    EXPECT_EQ(q("SELECT count(*) FROM metadata WHERE object_name = 'alpha.txt';"), "3\n");
    EXPECT_EQ(q("SELECT tags, description FROM objects WHERE name = 'alpha.txt';"),
              "it's \"tagged\", 50%_off|first\n");
    // A role nobody defined stores nothing.
    atom_setsym(&role, gensym("nosuchrole"));
    pathcache_addmetadata(gensym("alpha.txt"), &role, gensym("tag"), gensym("lost"), 0);
    EXPECT_EQ(q("SELECT count(*) FROM metadata WHERE data = 'lost';"), "0\n");

    const fs::path out = prefs / "meta.json";
    pathcache_exportmetadata(gensym(out.c_str()));
    ASSERT_TRUE(fs::exists(out));
    ASSERT_EQ(q("DELETE FROM metadata;"), "");
    pathcache_importmetadata(gensym(out.c_str()));
    EXPECT_EQ(q("SELECT class, data FROM metadata WHERE object_name = 'alpha.txt' ORDER BY data;"),
              "tag|50%_off\ndescription|first\ntag|it's \"tagged\"\n");
}

}  // namespace

namespace {

// A patcher file whose boxes are (class, text) pairs (comments name their
// class the older way, "maxclass"); a box whose class is "patcher" holds the
// next boxes up to "end" as its nested patcher.
std::string patcherJson(const std::vector<std::pair<std::string, std::string>>& boxes, const std::string& extra = "")
{
    std::string out = "{ \"patcher\" : { " + extra + "\"boxes\" : [ ";
    int depth = 0;
    bool first = true;
    for (auto& [cls, text] : boxes) {
        if (cls == "end") {
            out += " ] } } }";
            --depth;
            first = false;
            continue;
        }
        if (!first)
            out += ", ";
        first = false;
        if (cls == "patcher") {
            out += "{ \"box\" : { \"qorclass\" : \"newobj\", \"text\" : \"p sub\", \"patcher\" : { \"boxes\" : [ ";
            ++depth;
            first = true;
            continue;
        }
        out += "{ \"box\" : { \"" + std::string(cls == "comment" ? "maxclass" : "qorclass") + "\" : \"" + cls + "\", \"text\" : \"" + text + "\" } }";
    }
    out += " ] } }";
    return out;
}

TEST_F(FileDatabase, PatchersAreTaggedByTheBoxesTheyHoldAndTheirTextIsSearchable)
{
    pathcache_role_define(gensym("patcher"), 0);
    struct Case {
        const char* file;
        std::vector<std::pair<std::string, std::string>> boxes;
        const char* tags;   // sorted, joined by ","
    };
    const Case cases[] = {
        {"inlets.qorpat", {{"inlet", ""}, {"outlet", ""}, {"newobj", "+ 1"}}, "abstraction"},
        {"spectral.qorpat", {{"newobj", "fftin~ 1"}, {"newobj", "in~ 1"}, {"inlet", ""}}, "pfft"},
        {"voice.qorpat", {{"newobj", "in~ 1"}, {"newobj", "cycle~ 440"}}, "poly"},
        {"osc.qorpat", {{"newobj", "cycle~ 440"}}, "kux"},
        {"bendargs.qorpat", {{"newobj", "bendin 1"}}, ""},
        {"bendexact.qorpat", {{"newobj", "bendin"}}, "midi"},
        {"notes.qorpat", {{"newobj", "makenote 60 4"}, {"newobj", "zob.matrix"}}, "midi,zobrin"},
        // nested inlets give no "abstraction"; a nested MIDI box still counts
        {"nested.qorpat", {{"patcher", ""}, {"inlet", ""}, {"newobj", "notein"}, {"end", ""}}, "midi"},
        {"plain.qorpat", {{"message", "hello \\\"there\\\"\\tfriend"}, {"comment", "a  remark"}}, ""},
    };
    for (const Case& c : cases)
        write(folder / c.file, patcherJson(c.boxes));
    write(folder / "described.qorpat",
          patcherJson({{"inlet", ""}}, "\"digest\" : \"Adds \\\"one\\\"\", \"tags\" : \"alpha beta\", "));
    write(folder / "broken.qorpat", "{ this is no json");
    path_remove(&g_path_pathlist_search, folderId, 1);
    path_addsearchpath(folderId, 0);   // the fast cache sees the new files
    start();

    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string name = fs::path(c.file).stem().string();
        std::string tags = q("SELECT data FROM metadata JOIN objects ON metadata.object_id_ext = objects.object_id "
                             "WHERE class = 'tag' AND objects.name = '" + name + "' ORDER BY data;");
        for (char& ch : tags)
            if (ch == '\n')
                ch = ',';
        if (!tags.empty())
            tags.pop_back();
        EXPECT_EQ(tags, c.tags);
    }
    // The summary of tags, the digest as description (linked at the update's end).
    EXPECT_EQ(q("SELECT description FROM objects WHERE name = 'described';"), "Adds \"one\"\n");
    const std::string tags = q("SELECT tags FROM objects WHERE name = 'described';");
    for (const char* t : {"alpha", "beta", "abstraction"})
        EXPECT_NE(tags.find(t), std::string::npos) << tags;
    // The collected text: runs of white space as one blank, double quotes as single ones.
    EXPECT_EQ(q("SELECT doc_type, doc_content FROM docs WHERE doc_title = 'plain';"),
              "patcher|hello 'there' friend a remark \n");
    EXPECT_EQ(q("SELECT count(*) FROM objects WHERE name = 'broken';"), "1\n");
    // A second start harvests nothing again: the same rows.
    const std::string before = q("SELECT count(*) FROM metadata; SELECT count(*) FROM docs;");
    pathcache_free();
    start();
    EXPECT_EQ(q("SELECT count(*) FROM metadata; SELECT count(*) FROM docs;"), before);
    for (const Case& c : cases)
        fs::remove(folder / c.file);
}

TEST_F(FileDatabase, ReferencePagesGiveTitlesDescriptionsAndMetadataUnlessPrivate)
{
    pathcache_role_define(gensym("reffile"), 0);
    // reference pages are text files whose kind the file types give
    fileformat_add(gensym(".xml"), gensym("TEXT"), 0, gensym("XML document"), gensym(""));
    fileformat_add(gensym(".qorref.xml"), gensym("TEXT"), 0, gensym("Reference page"), gensym("reffile"));
    write(folder / "metro.qorref.xml",
          "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ybkobject name=\"metro\" kind=\"object\">\r\n"
          "<digest>\n  Output a bang &quot;often&quot;  \n</digest>\n<description>Ticks at a rate</description>\n"
          "<metadatalist><metadata name=\"tag\">Timing</metadata><metadata name=\"author\" /></metadatalist>\n"
          "</ybkobject>\n");
    write(folder / "secret.qorref.xml",
          "<ybkobject name=\"secret\" kind=\"object\" private=\"1\"><digest>Hidden</digest>"
          "<metadatalist><metadata name=\"tag\">Nope</metadata></metadatalist></ybkobject>");
    write(folder / "bad.qorref.xml", "<ybkobject name=\"bad\"><digest>unclosed");
    path_remove(&g_path_pathlist_search, folderId, 1);
    path_addsearchpath(folderId, 0);
    // the object the page describes has no file of its own
    pathcache_addvirtual(gensym("internal"), gensym("metro"), nullptr);
    start();
    EXPECT_EQ(q("SELECT doc_title, doc_type FROM docs JOIN objects ON docs.object_id_ext = objects.object_id "
                "JOIN files ON objects.file_id_ext = files.file_id WHERE filename = 'metro.qorref.xml';"),
              "metro Reference|reffile\n");
    EXPECT_NE(q("SELECT doc_content FROM docs WHERE doc_title = 'metro Reference';").find("Ticks at a rate"),
              std::string::npos);
    EXPECT_EQ(q("SELECT class, data FROM metadata WHERE object_name = 'metro' AND object_role_id_ext = 3 "
                "ORDER BY class;"),
              "author|no value\ndescription|Output a bang 'often'\ntag|Timing\n");
    EXPECT_EQ(q("SELECT data FROM metadata WHERE object_name = 'metro.qorref.xml' AND class = 'description';"),
              "metro reference\n");
    // linked to the internal object by the update's end
    EXPECT_EQ(q("SELECT tags, description, flags FROM objects WHERE name = 'metro' AND role_id_ext = 3;"),
              "Timing|Output a bang 'often'|2\n");
    EXPECT_EQ(q("SELECT count(*) FROM docs WHERE doc_title LIKE '%secret%';"), "0\n");
    EXPECT_EQ(q("SELECT count(*) FROM metadata WHERE data IN ('Nope', 'Hidden');"), "0\n");
    EXPECT_EQ(q("SELECT count(*) FROM docs WHERE doc_title LIKE '%bad%';"), "0\n");
    EXPECT_EQ(q("SELECT count(*) FROM files WHERE filename = 'bad.qorref.xml' AND validity = 1;"), "1\n");
}

TEST_F(FileDatabase, AFolderJoiningTheSearchPathIsIndexedAndALeavingOneIsGone)
{
    start();
    const fs::path later = tree.root / "dblater";
    write(later / "late.txt", "l");
    write(later / "it's 50%_later.txt", "q");
    const short laterId = idOf(later);
    ASSERT_NE(laterId, 0);
    path_addsearchpath(laterId, 0);
    // The main thread's passes start the add-folder thread; poll with a bound.
    for (int i = 0; i < 20000 && pathcache_addfolder_working(); ++i) {
        sched_dequeue();
        systhread_sleep(-500);
    }
    ASSERT_FALSE(pathcache_addfolder_working());
    EXPECT_EQ(q("SELECT filename, validity FROM files JOIN paths ON files.path_id_ext = paths.path_id "
                "WHERE paths.pathname = 'dblater' ORDER BY filename;"),
              "it's 50%_later.txt|1\nlate.txt|1\n");
    // A change noticed in the folder (one file gone): its rows are marked gone
    // and the listing brings back those still there.
    fs::remove(later / "late.txt");
    path_pathcache_notifyfolderchanged(nullptr, laterId);
    for (int i = 0; i < 20000 && pathcache_addfolder_working(); ++i) {
        sched_dequeue();
        systhread_sleep(-500);
    }
    EXPECT_EQ(q("SELECT filename, validity FROM files JOIN paths ON files.path_id_ext = paths.path_id "
                "WHERE paths.pathname = 'dblater' ORDER BY filename;"),
              "it's 50%_later.txt|1\nlate.txt|-1\n");
    path_remove(&g_path_pathlist_search, laterId, 1);
    EXPECT_EQ(q("SELECT DISTINCT validity FROM files JOIN paths ON files.path_id_ext = paths.path_id "
                "WHERE paths.pathname = 'dblater';"),
              "-1\n");
    pathcache_flushorphans();
    EXPECT_EQ(q("SELECT count(*) FROM objects WHERE name = 'late.txt';"), "0\n");
    std::error_code ec;
    fs::remove_all(later, ec);
}

TEST_F(FileDatabase, FiltersSkipKindsInAFolderOrEveryFolderBelowIt)
{
    const fs::path sub = folder / "sub";
    write(folder / "h.qorhelp", "{}");
    write(folder / "p.qorpat", "{}");
    write(sub / "h2.qorhelp", "{}");
    write(sub / "p2.qorpat", "{}");
    const short subId = idOf(sub);
    ASSERT_NE(subId, 0);
    path_remove(&g_path_pathlist_search, folderId, 1);
    path_addsearchpath(folderId, 0);
    path_addsearchpath(subId, 0);
    struct Case {
        const char* value;
        std::string folderkey;
        const char* kind;
        const char* files;   // the indexed files of both folders, by name
    };
    const Case cases[] = {
        // the subfolder has a row of its own (kind "folder") where its kind is not filtered out
        {"ignore", folder.string() + "/*", "helpfile",
         "alpha.txt,h.qorhelp,it's 50%_off \"x\".txt,its 50xaoff \"x\".txt,p.qorpat,p2.qorpat,sub,"},
        {"ignore", folder.string(), "helpfile",
         "alpha.txt,h2.qorhelp,it's 50%_off \"x\".txt,its 50xaoff \"x\".txt,p.qorpat,p2.qorpat,sub,"},
        {"include", folder.string(), "patcher", "h2.qorhelp,p.qorpat,p2.qorpat,"},
        {"include", folder.string() + "/*", "helpfile",
         "alpha.txt,h.qorhelp,h2.qorhelp,it's 50%_off \"x\".txt,its 50xaoff \"x\".txt,p.qorpat,sub,"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.value) + " " + c.folderkey + " " + c.kind);
        pathcache_clearfilters();
        pathcache_filter(gensym(c.value), gensym(c.folderkey.c_str()), gensym(c.kind));
        start();
        std::string files = q("SELECT filename FROM files WHERE validity = 1 AND path_id_ext IN "
                              "(SELECT path_id FROM paths WHERE pathname IN ('dbfolder', 'sub')) ORDER BY filename;");
        for (char& ch : files)
            if (ch == '\n')
                ch = ',';
        EXPECT_EQ(files, c.files);
        pathcache_free();
        fs::remove(file());
    }
    pathcache_clearfilters();
    path_remove(&g_path_pathlist_search, subId, 1);
}

TEST_F(FileDatabase, ObjectsWithoutFilesResetAndDump)
{
    write(folder / "bund.qzo", "bundle");
    path_remove(&g_path_pathlist_search, folderId, 1);
    path_addsearchpath(folderId, 0);
    start();
    const std::string bundle = q("SELECT file_id FROM files WHERE filename = 'bund.qzo';");
    ASSERT_NE(bundle, "");
    // the application's own row, 0 when the search path does not hold it
    std::string app = q("SELECT file_id FROM files WHERE filename = 'Qor.app';");
    if (app.empty())
        app = "0\n";
    // Entered on the main thread once the update has finished.
    pathcache_addvirtual(gensym("internal"), gensym(""), nullptr);   // dropped, holds nothing back
    pathcache_addvirtual(gensym("internal"), gensym("it's 50%_box"), nullptr);
    pathcache_addvirtual(gensym("internal"), gensym("it's 50%_box"), nullptr);
    pathcache_addvirtual(gensym("alias"), gensym("thru"), gensym("nosuchbundle"));
    pathcache_addvirtual(gensym("external"), gensym("ext"), gensym("bund"));
    pathcache_addvirtual(gensym("bogus"), gensym("never"), nullptr);
    sched_dequeue();
    EXPECT_EQ(q("SELECT name, flags, role_id_ext, file_id_ext FROM objects WHERE flags > 1 ORDER BY name;"),
              "ext|2|3|" + bundle + "it's 50%_box|2|3|" + app + "thru|4|3|" + app);

    // The dump: seven tables beside the named file, the docs not among them.
    const fs::path dump = prefs / "snap";
    pathcache_dump(gensym(dump.c_str()));
    for (const char* t : {"environment", "files", "metadata", "objects", "paths", "roles", "types"})
        EXPECT_TRUE(fs::exists(prefs / (std::string("snap.") + t + ".qordbtable"))) << t;
    EXPECT_FALSE(fs::exists(prefs / "snap.docs.qordbtable"));

    // The reset: every table dropped and built again from the search path.
    pathcache_reset();
    ASSERT_TRUE(waitUpdate());
    EXPECT_EQ(q("SELECT count(*) FROM objects WHERE flags > 1;"), "0\n");
    EXPECT_EQ(q("SELECT role_id, rolename FROM roles WHERE role_id <= 3 ORDER BY role_id;"),
              "1|file\n2|folder\n3|object\n");
    EXPECT_EQ(q("SELECT count(*) FROM files WHERE filename = 'alpha.txt' AND validity = 1;"), "1\n");
}

}  // namespace

namespace {

TEST_F(FileDatabase, KindsAndTypesRegisteredWhileItIsOpenAreToldToIt)
{
    start();
    fileformat_add(gensym(".zedq"), gensym("ZEDQ"), 0, gensym("Zed's file"), gensym("zedkind"));
    EXPECT_EQ(q("SELECT fcc, description FROM types WHERE suffix = '.zedq';"), "ZEDQ|Zed's file\n");
    t_atom av[3];
    atom_setsym(av, gensym("zedkind"));
    atom_setsym(av + 1, gensym("@showextension"));
    atom_setlong(av + 2, 1);
    filekind_define(nullptr, nullptr, 3, av);   // "definekind"
    EXPECT_EQ(q("SELECT show_suffix FROM roles WHERE rolename = 'zedkind';"), "1\n");
}

}  // namespace

namespace {

// The database files in a folder (the file, its log), by the part after the name.
std::vector<fs::path> databaseFiles(const fs::path& folder)
{
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string n = e.path().filename().string();
        if (n.find(".x64.db3") != std::string::npos && n.find(".old") == std::string::npos)
            out.push_back(e.path());
    }
    return out;
}

// Gives the database files in the folder the name given (keeping "-wal" and
// "-shm" after it).
void renameDatabase(const fs::path& folder, const std::string& name)
{
    for (const fs::path& p : databaseFiles(folder)) {
        const std::string n = p.filename().string();
        const std::string tail = n.substr(n.find(".x64.db3") + 8);
        if (n != name + tail)
            fs::rename(p, folder / (name + tail));
    }
}

TEST_F(FileDatabase, AnEngineErrorKeepsTheFileAndLeavesTheDatabaseOffUntilTheNextStart)
{
    struct Case {
        const char* what;
        std::atomic<int>* fault;
    } const cases[] = {
        {"a read that fails", &faulty::s_failreads},
        {"a lock that fails", &faulty::s_faillocks},
    };
    start();
    ASSERT_EQ(q("UPDATE objects SET typed_usage_count = 4 WHERE name = 'alpha.txt';"), "");
    pathcache_free();
    const std::string before = read(file());
    const fs::path old = prefs / (std::string(pathcache_db_filename()) + ".old");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(old);
        qortest::ConsoleCapture capture;
        c.fault->store(1);
        pathcache_db_setenable(1, idOf(prefs));
        pathcache_db_new();
        c.fault->store(0);
        EXPECT_EQ(pathcache_db(), nullptr) << "no database for this run";
        EXPECT_FALSE(pathcache_updating());
        EXPECT_FALSE(fs::exists(old)) << "nothing moved aside";
        EXPECT_EQ(read(file()), before) << "the file is kept as it is";
        bool said = false;
        for (const std::string& line : capture.syslog())
            said = said || (line.find("is kept as it is") != std::string::npos &&
                            line.find(file()) != std::string::npos);
        EXPECT_TRUE(said) << ::testing::PrintToString(capture.syslog()) << ::testing::PrintToString(capture.texts());
    }
    // The next start finds everything as it was.
    start();
    EXPECT_FALSE(fs::exists(old));
    EXPECT_EQ(q("SELECT typed_usage_count FROM objects WHERE name = 'alpha.txt';"), "4\n");
}

TEST_F(FileDatabase, ADroppedTableRebuildsTheFileAndADroppedIndexIsMadeAgain)
{
    struct Case {
        const char* drop;
        bool table;
    } const cases[] = {
        {"files", true},
        {"environment", true},
        {"docs", true},
        {"files_path", false},
        {"objects_file", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drop);
        start();
        ASSERT_EQ(q("UPDATE objects SET typed_usage_count = 6 WHERE name = 'alpha.txt';"), "");
        pathcache_free();
        const fs::path old = prefs / (std::string(pathcache_db_filename()) + ".old");
        fs::remove(old);
        ASSERT_EQ(q(std::string(c.table ? "DROP TABLE " : "DROP INDEX ") + c.drop + ";"), "");
        start();
        // every table and index is there again, and the files are listed
        const std::string names = q("SELECT name FROM sqlite_master ORDER BY name;");
        for (const char* n : {"docs", "environment", "files", "files_path", "metadata", "metadata_object", "objects",
                              "objects_file", "paths", "paths_fullpath", "roles", "types"})
            EXPECT_NE(names.find(std::string(n) + "\n"), std::string::npos) << n << " in " << names;
        EXPECT_EQ(q("SELECT count(*) FROM files WHERE filename = 'alpha.txt' AND validity = 1;"), "1\n");
        EXPECT_EQ(q("SELECT value FROM environment WHERE key = 'version';"), "6.1.0\n");
        EXPECT_EQ(q("PRAGMA integrity_check;"), "ok\n");
        if (c.table) {
            // a new file; the damaged one kept beside it
            ASSERT_TRUE(fs::exists(old));
            EXPECT_EQ(shell(old.string(), std::string("SELECT count(*) FROM sqlite_master WHERE name = '") + c.drop +
                                              "';"),
                      "0\n");
        } else {
            // only the index is made again: the rows and their counts stay
            EXPECT_FALSE(fs::exists(old));
            EXPECT_EQ(q("SELECT typed_usage_count FROM objects WHERE name = 'alpha.txt';"), "6\n");
        }
        pathcache_free();
        fs::remove(file());
        fs::remove(old);
    }
}

// The child of the kill test: updates the database found in the folder named
// by QOR_FILEDB_PREFS over the folder QOR_FILEDB_FOLDER, counting the writes,
// syncs and truncations of its files from the start of the update to the
// database's close, and killing itself at the one numbered QOR_FILEDB_KILLAT
// (none when 0). It writes the count to QOR_FILEDB_COUNT.
TEST(FileDatabaseChild, DISABLED_UpdateOfTheSearchFolder)
{
    const char* folder = std::getenv("QOR_FILEDB_FOLDER");
    const char* prefs = std::getenv("QOR_FILEDB_PREFS");
    const char* killat = std::getenv("QOR_FILEDB_KILLAT");
    const char* count = std::getenv("QOR_FILEDB_COUNT");
    ASSERT_TRUE(folder && prefs && killat && count);
    qortest::bootKernel();
    boot();
    qor_sqlite_main();
    faulty::install();
    const short folderId = idOf(folder);
    ASSERT_NE(folderId, 0);
    path_addsearchpath(folderId, 0);
    pathcache_setpacing(0);
    pathcache_db_setenable(1, idOf(prefs));
    pathcache_init();
    renameDatabase(prefs, pathcache_db_filename());
    faulty::s_killat = std::atol(killat);
    faulty::s_writes.store(0);
    faulty::s_armed.store(true);
    pathcache_db_new();
    ASSERT_NE(pathcache_db(), nullptr);
    ASSERT_TRUE(waitUpdate());
    pathcache_free();
    faulty::s_armed.store(false);
    std::ofstream(count) << faulty::s_writes.load();
}

TEST_F(FileDatabase, AnUpdateKilledAtAnyWriteOfItsCommitLeavesTheLastCommittedState)
{
    // The committed state: the folder's files, a typed count and a tag.
    for (int i = 0; i < 40; ++i)
        write(folder / ("first" + std::to_string(i) + ".txt"), "1");
    path_remove(&g_path_pathlist_search, folderId, 1);
    path_addsearchpath(folderId, 0);
    start();
    ASSERT_EQ(q("UPDATE objects SET typed_usage_count = 9, role_id_ext = 1 WHERE name = 'alpha.txt';"), "");
    t_atom role;
    atom_setsym(&role, gensym("file"));
    pathcache_addmetadata(gensym("alpha.txt"), &role, gensym("tag"), gensym("kept"), 0);
    pathcache_free();
    const std::string filesBefore = q("SELECT file_id || ':' || filename FROM files ORDER BY file_id;");
    const std::string objectsBefore =
        q("SELECT object_id || ':' || name || ':' || typed_usage_count FROM objects ORDER BY object_id;");
    const std::string metadataBefore = q("SELECT metadata_id || ':' || data FROM metadata ORDER BY metadata_id;");
    const std::string maxFile = q("SELECT max(file_id) FROM files;");
    const std::string maxObject = q("SELECT max(object_id) FROM objects;");
    ASSERT_NE(filesBefore, "");
    const fs::path committed = tree.root / "dbcommitted";
    fs::remove_all(committed);
    fs::create_directories(committed);
    for (const fs::path& p : databaseFiles(prefs))
        fs::copy_file(p, committed / p.filename());

    // The update to be killed: many new files, some gone.
    for (int i = 0; i < 1500; ++i)
        write(folder / ("second file with a longer name " + std::to_string(i) + ".txt"), "2");
    for (int i = 0; i < 5; ++i)
        fs::remove(folder / ("first" + std::to_string(i) + ".txt"));
    path_remove(&g_path_pathlist_search, folderId, 1);
    path_addsearchpath(folderId, 0);   // the fast cache sees the change

    const fs::path scratch = tree.root / "dbscratch";
    const fs::path countFile = tree.root / "dbcount.txt";
    // Runs the child on a copy of the committed state; its exit status.
    auto child = [&](long killat) {
        fs::remove_all(scratch);
        fs::create_directories(scratch);
        for (const auto& e : fs::directory_iterator(committed))
            fs::copy_file(e.path(), scratch / e.path().filename());
        ::setenv("QOR_FILEDB_FOLDER", folder.c_str(), 1);
        ::setenv("QOR_FILEDB_PREFS", scratch.c_str(), 1);
        ::setenv("QOR_FILEDB_KILLAT", std::to_string(killat).c_str(), 1);
        ::setenv("QOR_FILEDB_COUNT", countFile.c_str(), 1);
        const int status = qortest::runTestInNewProcess("FileDatabaseChild.DISABLED_UpdateOfTheSearchFolder");
        for (const char* v : {"QOR_FILEDB_FOLDER", "QOR_FILEDB_PREFS", "QOR_FILEDB_KILLAT", "QOR_FILEDB_COUNT"})
            ::unsetenv(v);
        // the files under this process's name, for the shell and for Qor
        renameDatabase(scratch, pathcache_db_filename());
        return status;
    };
    // A whole update first: how many writes it makes, and the state it commits.
    ASSERT_EQ(child(0), 0);
    const long total = std::atol(read(countFile).c_str());
    ASSERT_GT(total, 3);
    const std::string scratchFile = (scratch / pathcache_db_filename()).string();
    const std::string filesAfter = shell(scratchFile, "SELECT count(*) FROM files;");

    // Kill points: the first and last writes and others drawn at random.
    std::vector<long> points{1, 2, total};
    std::mt19937 rng(20261216);
    std::uniform_int_distribution<long> pick(1, total);
    while (points.size() < 24 && static_cast<long>(points.size()) < total)
        points.push_back(pick(rng));
    int killed = 0, sound = 0;
    const std::string committedCount =
        shell((committed / databaseFiles(committed).front().filename()).string(), "SELECT count(*) FROM files;");
    for (long at : points) {
        SCOPED_TRACE("killed at write " + std::to_string(at) + " of " + std::to_string(total));
        const int status = child(at);
        killed += status == 128 + SIGKILL;
        EXPECT_EQ(status, 128 + SIGKILL);
        // The sqlite3 shell: a sound file holding every earlier row, and
        // either the whole update or none of it.
        const std::string integrity = shell(scratchFile, "PRAGMA integrity_check;");
        const std::string files = shell(scratchFile, "SELECT file_id || ':' || filename FROM files WHERE file_id <= " +
                                                         maxFile + " ORDER BY file_id;");
        const std::string objects = shell(scratchFile, "SELECT object_id || ':' || name || ':' || typed_usage_count "
                                                       "FROM objects WHERE object_id <= " + maxObject +
                                                           " ORDER BY object_id;");
        const std::string metadata =
            shell(scratchFile, "SELECT metadata_id || ':' || data FROM metadata ORDER BY metadata_id;");
        const std::string count = shell(scratchFile, "SELECT count(*) FROM files;");
        const bool whole = count == filesAfter || count == committedCount;
        EXPECT_EQ(integrity, "ok\n");
        EXPECT_EQ(files, filesBefore);
        EXPECT_EQ(objects, objectsBefore);
        EXPECT_EQ(metadata, metadataBefore);
        EXPECT_TRUE(whole) << count;
        sound += integrity == "ok\n" && files == filesBefore && objects == objectsBefore &&
                 metadata == metadataBefore && whole;
        // Qor opens it as it is: no rebuild, the rows there.
        fs::remove(prefs / pathcache_db_filename());
        for (const auto& e : fs::directory_iterator(scratch))
            fs::copy_file(e.path(), prefs / e.path().filename(), fs::copy_options::overwrite_existing);
        qortest::ConsoleCapture capture;
        start();
        EXPECT_FALSE(fs::exists(prefs / (std::string(pathcache_db_filename()) + ".old")));
        EXPECT_EQ(capture.syslogCount("Qor: db update complete\n"), 1u);
        EXPECT_EQ(q("SELECT typed_usage_count FROM objects WHERE name = 'alpha.txt';"), "9\n");
        EXPECT_EQ(q("SELECT count(*) FROM files WHERE validity = 1 AND filename LIKE 'second file%';"), "1500\n");
        pathcache_free();
        for (const fs::path& p : databaseFiles(prefs))
            fs::remove(p);
    }
    std::cout << "kill test: " << points.size() << " kill points among " << total << " writes, " << killed
              << " killed, " << sound << " left a sound file with every earlier row\n";
    for (int i = 0; i < 1500; ++i)
        fs::remove(folder / ("second file with a longer name " + std::to_string(i) + ".txt"));
    for (int i = 0; i < 40; ++i)
        fs::remove(folder / ("first" + std::to_string(i) + ".txt"));
    fs::remove_all(scratch);
    fs::remove_all(committed);
}

}  // namespace

namespace {

TEST_F(FileDatabase, SubfoldersHaveRowsSuffixesShareTypesWhateverTheirCaseAndPagesKeepTheirKind)
{
    write(folder / "sub" / "inner.txt", "i");
    write(folder / "upper.TXT", "u");
    write(folder / "lower.txt", "l");
    // a page named like a vignette whose suffix no kind claims
    write(folder / "plain.qorvig.xml", "<vignette name=\"plain\"><header1>d</header1></vignette>");
    path_remove(&g_path_pathlist_search, folderId, 1);
    path_addsearchpath(folderId, 0);
    start();
    struct Case {
        const char* sql;
        const char* answer;
    } const cases[] = {
        // the subfolder: a file row of type "fold" and an object of the role "folder"
        {"SELECT types.fcc, files.size FROM files JOIN types ON files.type_id_ext = types.type_id "
         "WHERE filename = 'sub' AND path_id_ext = (SELECT path_id FROM paths WHERE pathname = 'dbfolder');",
         "fold|0\n"},
        {"SELECT objects.name, roles.rolename FROM objects JOIN roles ON objects.role_id_ext = roles.role_id "
         "JOIN files ON objects.file_id_ext = files.file_id WHERE files.filename = 'sub';",
         "sub|folder\n"},
        // ".TXT" and ".txt" are one type row
        {"SELECT count(DISTINCT type_id_ext) FROM files WHERE filename IN ('upper.TXT', 'lower.txt');", "1\n"},
        {"SELECT count(*) FROM types WHERE suffix LIKE '.txt';", "1\n"},
        // the page's kind is what the kinds say of it, not its double suffix
        {"SELECT roles.rolename FROM objects JOIN roles ON objects.role_id_ext = roles.role_id "
         "JOIN files ON objects.file_id_ext = files.file_id WHERE files.filename = 'plain.qorvig.xml';",
         "file\n"},
        {"SELECT count(*) FROM docs WHERE doc_type = 'vignette';", "0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(q(c.sql), c.answer);
    }
    // A rescan keeps one row per subfolder.
    pathcache_free();
    start();
    EXPECT_EQ(q("SELECT count(*) FROM files WHERE filename = 'sub';"), "1\n");
    fs::remove_all(folder / "sub");
}

TEST_F(FileDatabase, TheModulesHelpersAnswerAsOtherFilesExpect)
{
    // Dates: the database's text and back.
    struct DateCase {
        t_ptr_uint seconds;
    } const dates[] = {{0}, {86400 * 365}, {3900000000u}};
    for (const DateCase& c : dates) {
        char text[32] = {0}, reference[32] = {0};
        pathcache_datetostring(c.seconds, text);
        db_util_datetostring(c.seconds, reference);
        EXPECT_STREQ(text, reference);
        t_ptr_uint back = 1;
        EXPECT_EQ(pathcache_stringtodate(text, &back), db_util_stringtodate(text, nullptr));
        EXPECT_EQ(back, db_util_stringtodate(text, nullptr));
    }
    // Four-char types: the four bytes in reading order and a zero; a zero
    // byte stays a zero (the text ends there).
    struct TypeCase {
        t_fourcc type;
        const char bytes[5];
    } const types[] = {
        {QOR_FOURCC('T', 'E', 'X', 'T'), {'T', 'E', 'X', 'T', 0}},
        {0, {0, 0, 0, 0, 0}},
        {QOR_FOURCC('A', 'B', 0, 0), {'A', 'B', 0, 0, 0}},
        {QOR_FOURCC('f', 'o', 'l', 'd'), {'f', 'o', 'l', 'd', 0}},
        {QOR_FOURCC(' ', ' ', ' ', ' '), {' ', ' ', ' ', ' ', 0}},
    };
    for (const TypeCase& c : types) {
        char out[5] = {'x', 'x', 'x', 'x', 'x'};
        pathcache_getFCC_from_long(c.type, out);
        EXPECT_EQ(std::string(out, 5), std::string(c.bytes, 5)) << c.type;
    }
    // Suffixes: what stripping took off, or null.
    struct SuffixCase {
        const char* name;
        const char* stripped;
        const char* suffix;   // null: none
    } const suffixes[] = {
        {"song.qorpat", "song", ".qorpat"},
        {"page.qorref.xml", "page", ".qorref.xml"},
        {"song.qorpat", "song.qorpat", nullptr},
        {"song", "song", nullptr},
        {"song.qorpat", "other", nullptr},
    };
    for (const SuffixCase& c : suffixes) {
        const char* got = pathcache_getsuffix(c.name, c.stripped);
        if (c.suffix)
            EXPECT_STREQ(got, c.suffix) << c.name;
        else
            EXPECT_EQ(got, nullptr) << c.name;
    }
    // The module's start: the database path as a symbol.
    pathcache_db_setenable(1, idOf(prefs));
    pathcache_init();
    ASSERT_NE(s_sym_dbpath, nullptr);
    EXPECT_EQ(std::string(s_sym_dbpath->s_name), (prefs / pathcache_db_filename()).string());
}

TEST_F(FileDatabase, QueuedMetadataIsStoredWhenTheQueueIsEmptiedAndOnlyOnce)
{
    // a file of its own: the queue keeps its entries for the process's life and
    // pushes them into every later database, where other tests read alpha.txt's
    write(folder / "queued.txt", "q");
    start();
    ASSERT_EQ(q("UPDATE objects SET role_id_ext = 1 WHERE name = 'queued.txt';"), "");
    pathcache_free();
    t_atom role;
    atom_setsym(&role, gensym("file"));
    pathcache_addmetadata(gensym("queued.txt"), &role, gensym("tag"), gensym("dequeued"), 1);   // no database: queued
    pathcache_db_setenable(1, idOf(prefs));
    pathcache_db_new();
    ASSERT_TRUE(waitUpdate());
    EXPECT_EQ(q("SELECT count(*) FROM metadata WHERE data = 'dequeued';"), "1\n");
    pathcache_metadata_dequeue();   // as the end of an update does
    pathcache_metadata_dequeue();
    EXPECT_EQ(q("SELECT count(*) FROM metadata WHERE data = 'dequeued';"), "1\n");
}

// A probe bound to "qor" that counts "newfilebrowser" and holds the
// preference (preferences are the attributes of the object bound to "qor").
struct BrowserProbe {
    t_object ob;
    char filebrowseratstartup;
};
std::atomic<int> s_browsers{0};
void probe_newfilebrowser(BrowserProbe*, t_symbol*, long, t_atom*) { ++s_browsers; }

// A probe of a new class of that name, bound to "qor" in place of what was
// bound there (left in before).
t_object* browser_probe_bind(const char* classname, void** before)
{
    t_class* c = class_new(classname, nullptr, nullptr, sizeof(BrowserProbe), nullptr, 0);
    class_addattr(c, attr_offset_new("filebrowseratstartup", gensym("char"), 0, nullptr, nullptr,
                                     offsetof(BrowserProbe, filebrowseratstartup)));
    class_addmethod(c, reinterpret_cast<method>(reinterpret_cast<void (*)()>(probe_newfilebrowser)), "newfilebrowser",
                    A_GIMME, 0);
    class_register(gensym("nobox"), c);
    auto* probe = static_cast<t_object*>(object_alloc(c));
    *before = gensym("qor")->s_thing;
    gensym("qor")->s_thing = probe;
    return probe;
}

TEST_F(FileDatabase, NoFileBrowserIsOpenedWhenOneWasOpenedAlready)
{
    QORTEST_IN_FRESH_PROCESS();
    void* before = nullptr;
    t_object* probe = browser_probe_bind("filedb_browserprobe", &before);
    preferences_setchar("filebrowseratstartup", 1);
    ASSERT_EQ(preferences_getchar("filebrowseratstartup"), 1);
    s_browsers = 0;
    pathcache_newfilebrowseropened();   // as a file browser opened by the user says
    EXPECT_NE(s_browser_already_opened, 0);
    start();
    for (int i = 0; i < 10; ++i)
        sched_dequeue();
    EXPECT_EQ(s_browsers.load(), 0);
    pathcache_free();
    gensym("qor")->s_thing = before;
    object_free(probe);
}

TEST_F(FileDatabase, TheFirstUpdateOfTheProcessOpensAFileBrowserWhenThePreferenceAsks)
{
    QORTEST_IN_FRESH_PROCESS();
    void* before = nullptr;
    t_object* probe = browser_probe_bind("filedb_browserprobe2", &before);
    preferences_setchar("filebrowseratstartup", 1);
    ASSERT_EQ(preferences_getchar("filebrowseratstartup"), 1);
    s_browsers = 0;
    start();
    for (int i = 0; i < 10 && !s_browsers.load(); ++i)
        sched_dequeue();
    EXPECT_EQ(s_browsers.load(), 1);
    pathcache_free();
    start();   // a second update of the process opens none
    for (int i = 0; i < 10; ++i)
        sched_dequeue();
    EXPECT_EQ(s_browsers.load(), 1);
    gensym("qor")->s_thing = before;
    object_free(probe);
}

}  // namespace
