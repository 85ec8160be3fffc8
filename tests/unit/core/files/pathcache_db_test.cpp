// The file database: its file in the preferences folder, the schema as the
// sqlite3 shell reads it, the update of a search folder, second starts,
// removed files and orphans, names with quotes, "%" and "_", and the rebuild
// of a file of another version.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/files/pathcache_db.h"
#include "core/sched/sched_internal.h"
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
        {"ignore", folder.string() + "/*", "helpfile",
         "alpha.txt,h.qorhelp,it's 50%_off \"x\".txt,its 50xaoff \"x\".txt,p.qorpat,p2.qorpat,"},
        {"ignore", folder.string(), "helpfile",
         "alpha.txt,h2.qorhelp,it's 50%_off \"x\".txt,its 50xaoff \"x\".txt,p.qorpat,p2.qorpat,"},
        {"include", folder.string(), "patcher", "h2.qorhelp,p.qorpat,p2.qorpat,"},
        {"include", folder.string() + "/*", "helpfile",
         "alpha.txt,h.qorhelp,h2.qorhelp,it's 50%_off \"x\".txt,its 50xaoff \"x\".txt,p.qorpat,"},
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
