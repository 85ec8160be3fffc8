// The database access functions on the SQL engine classes, with the database
// file read back by the system's sqlite3 shell where it fits.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "console_capture.h"
#include "file_size_limit.h"
#include "core/files/database.h"
#include "kernel_boot.h"
#include "qor/qor.h"

// Declared here by hand; the C linkage has to match the definition or the program won't link.
extern "C" int qor_sqlite_main(void);

namespace {

namespace fs = std::filesystem;

struct TempDir {
    fs::path dir;
    TempDir()
    {
        // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to
        // a literal.
        char tmpl[] = "/tmp/qor_db_XXXXXX";
        dir = ::mkdtemp(tmpl);
    }
    ~TempDir()
    {
        // The error code version is used because an exception must not leave a destructor.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

// The shell exits with 0 only if the command is found. Tests use this to leave out the checks that
// need a second program, so they still run where sqlite3 is not installed.
bool haveShell() { return std::system("command -v sqlite3 >/dev/null 2>&1") == 0; }

// What the sqlite3 shell prints for a statement on a file (list mode).
std::string shell(const fs::path& file, const std::string& sql)
{
    // The SQL goes through a file rather than the command line, so quotes, percent signs and line
    // breaks in it need no escaping. Only the paths are quoted, in single quotes, and so must not
    // contain one.
    const fs::path script = file.string() + ".sql";
    {
        // The inner block closes the stream, so the whole script is on disk before sqlite3 starts
        // to read it.
        std::ofstream out(script);
        out << sql << "\n";
    }
    // Error output is joined to the normal output, so a failing statement shows up as a difference
    // in the compared text instead of being lost.
    const std::string cmd = "sqlite3 -batch '" + file.string() + "' < '" + script.string() + "' 2>&1";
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

// Boots the kernel and then the SQL engine once for all tests. Each test gets its own directory
// and one main database object, which TearDown closes before the directory is removed with the
// fixture. db_close sets the pointer to null, so a test may close db itself, or never open it, and
// TearDown still runs.
struct Database : ::testing::Test {
    static void SetUpTestSuite()
    {
        qortest::bootKernel();
        qor_sqlite_main();
    }
    TempDir tmp;
    t_database* db = nullptr;
    void TearDown() override { db_close(&db); }
    std::string file(const char* name) { return (tmp.dir / name).string(); }
};

TEST_F(Database, OpenMapsTheBootVolumeToTheRootAndSharesByName)
{
    const std::string path = file("a.db3");
    // The volume name, a colon and the absolute path; the filename attribute below must hold the
    // path alone, with the volume part gone.
    const std::string volumeForm = std::string(path_bootvolumename()) + ":" + path;
    ASSERT_EQ(db_open(gensym("qortest_share"), volumeForm.c_str(), &db), 0);
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(object_attr_getsym(db, gensym("filename"))->s_name, path);
    EXPECT_EQ(db_query(db, nullptr, "CREATE TABLE t (v TEXT)"), 0);
    EXPECT_EQ(db_query(db, nullptr, "INSERT INTO t (v) VALUES ('one')"), 0);

    // A second object by the name alone reaches the same database.
    t_database* second = nullptr;
    // With a null file name the database is looked up by its name alone. The row inserted through
    // db must be visible through second, which shows that both use one database and not two
    // connections to different ones.
    ASSERT_EQ(db_open(gensym("qortest_share"), nullptr, &second), 0);
    t_db_result* r = nullptr;
    EXPECT_EQ(db_query(second, &r, "SELECT v FROM t"), 0);
    EXPECT_EQ(db_result_numrecords(r), 1);
    EXPECT_STREQ(db_result_string(r, 0, 0), "one");
    // The result belongs to the caller and is freed apart from the database object.
    object_free(r);
    db_close(&second);
    EXPECT_EQ(second, nullptr);
    if (haveShell()) {
        EXPECT_EQ(shell(path, "SELECT v FROM t;"), "one\n");
    }

    // Opening again at the same address frees the first object: the name is
    // free again, so the name alone now makes a new, empty database.
    ASSERT_EQ(db_open(gensym("qortest_other"), nullptr, &db), 0);
    ASSERT_EQ(db_open(gensym("qortest_share"), nullptr, &second), 0);
    // A nonzero answer is the success here: the new database has no table t, whereas the shared
    // one would have answered 0.
    EXPECT_NE(db_query(second, &r, "SELECT v FROM t"), 0);
    db_close(&second);
}

TEST_F(Database, QueryLengthLimitAndNullDatabase)
{
    ASSERT_EQ(db_open(gensym("qortest_len"), nullptr, &db), 0);
    const std::string head = "SELECT '";
    // 4095 characters run; 4096 are refused with the overrun line.
    std::string fits = head + std::string(4095 - head.size() - 1, 'x') + "'";
    // The 8 characters of head, 4086 times x and the closing quote make 4095. The text below has
    // one x more, 4087, and so 4096.
    ASSERT_EQ(fits.size(), 4095u);
    t_db_result* r = nullptr;
    // The query text is a printf-style format, so a ready-made statement is passed as the argument
    // of "%s"; a percent sign in it would otherwise be taken as a conversion.
    EXPECT_EQ(db_query(db, &r, "%s", fits.c_str()), 0);
    EXPECT_EQ(db_result_numrecords(r), 1);
    EXPECT_EQ(std::string(db_result_string(r, 0, 0)).size(), 4095u - head.size() - 1);
    qortest::ConsoleCapture capture;
    std::string over = head + std::string(4095 - head.size(), 'x') + "'";
    ASSERT_EQ(over.size(), 4096u);
    EXPECT_EQ(db_query(db, &r, "%s", over.c_str()), -1);
    // The overrun is reported in the system log, not as a console line.
    EXPECT_EQ(capture.syslogCount("DB: Query Overrun!\n"), 1u);
    object_free(r);

    // A null database: nothing sent, 0 everywhere the table says so.
    EXPECT_EQ(db_query(nullptr, nullptr, "anything"), 0);
    EXPECT_EQ(db_result_numrecords(nullptr), 0);
    EXPECT_EQ(db_result_numfields(nullptr), 0);
    EXPECT_EQ(db_result_nextrecord(nullptr), nullptr);
    // The view functions answer -1 for null, unlike the query and result functions above, which
    // answer 0 or null.
    EXPECT_EQ(db_view_setquery(nullptr, const_cast<char*>("SELECT 1")), -1);
    EXPECT_EQ(db_view_getresult(nullptr, nullptr), -1);
    // An engine error is the statement's nonzero answer.
    EXPECT_NE(db_query(db, nullptr, "SELEKT nothing"), 0);
}

struct TableCase {
    const char* table;
    const char* column;
};

TEST_F(Database, TablesAndColumns)
{
    const std::string path = file("t.db3");
    ASSERT_EQ(db_open(gensym("qortest_tables"), path.c_str(), &db), 0);
    // The id column is the table name without a final s, plus _id: files gives file_id and objects
    // gives object_id. data has no final s and is kept whole. The name s leaves nothing in front,
    // so its column is just _id.
    const TableCase cases[] = {{"files", "file_id"}, {"s", "_id"}, {"data", "data_id"}, {"objects", "object_id"}};
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.table);
        EXPECT_EQ(db_query_table_new(db, c.table), 0);
        t_db_result* r = nullptr;
        ASSERT_EQ(db_query(db, &r, "PRAGMA table_info(%s)", c.table), 0);
        ASSERT_EQ(db_result_numrecords(r), 1);
        EXPECT_STREQ(db_result_string(r, 0, 1), c.column);
        EXPECT_STREQ(db_result_string(r, 0, 2), "INTEGER");
        object_free(r);
    }
    // Without a constraint the three-part form; with one, four parts.
    EXPECT_EQ(db_query_table_addcolumn(db, "files", "name", "TEXT", nullptr), 0);
    EXPECT_EQ(db_query_table_addcolumn(db, "files", "size", "INTEGER", "DEFAULT 7"), 0);
    // A column that exists already fails quietly (the statement runs unlogged).
    object_attr_setlong(db, gensym("log"), 1);
    EXPECT_NE(db_query_table_addcolumn(db, "files", "name", "TEXT", nullptr), 0);
    // The attribute must still be 1 after the failed call: silencing that one statement may not
    // change the setting the caller made.
    EXPECT_EQ(object_attr_getlong(db, gensym("log")), 1);
    object_attr_setlong(db, gensym("log"), 0);
    EXPECT_EQ(db_query(db, nullptr, "INSERT INTO files (name) VALUES ('x')"), 0);
    long id = 0;
    EXPECT_EQ(db_query_getlastinsertid(db, &id), 0);
    // The id column is an INTEGER PRIMARY KEY, which SQLite fills in by itself, so the first row
    // of an empty table gets 1.
    EXPECT_EQ(id, 1);
    if (haveShell()) {
        // Another process sees only committed data, so whatever is still open is committed before
        // the shell looks at the file.
        db_transaction_flush(db);
        // SQLite keeps the text of the CREATE statement and adds new columns to it, so this
        // comparison also depends on the spaces and commas in the generated SQL.
        EXPECT_EQ(shell(path, ".schema files"),
                  "CREATE TABLE files ( file_id INTEGER PRIMARY KEY NOT NULL , name TEXT, size INTEGER DEFAULT 7);\n");
        // The insert gave only the name; 7 comes from the DEFAULT constraint.
        EXPECT_EQ(shell(path, "SELECT file_id, name, size FROM files;"), "1|x|7\n");
    }
}

TEST_F(Database, NamesWithQuotesPercentAndUnderscoreAreStoredAndMatchedExactly)
{
    const std::string path = file("names.db3");
    ASSERT_EQ(db_open(gensym("qortest_names"), path.c_str(), &db), 0);
    ASSERT_EQ(db_query(db, nullptr, "CREATE TABLE objects (name TEXT, fullpath TEXT)"), 0);
    // Several names come in pairs that a pattern match would mix up: as LIKE patterns, a_b also
    // matches axb and 100% also matches 1000. The quotes and the backslash test the escaping.
    const char* names[] = {"it's 50%_off \"now\"", "its 50xaoff \"now\"", "a_b", "axb", "100%", "1000", "back\\slash"};
    for (const char* n : names)
        ASSERT_EQ(db_query(db, nullptr, "INSERT INTO objects (name, fullpath) VALUES (%s, %s)", db_sqlliteral(n).c_str(),
                           db_sqlliteral((std::string("/f/") + n).c_str()).c_str()),
                  0)
            << n;
    for (const char* n : names) {
        SCOPED_TRACE(n);
        t_db_result* r = nullptr;
        ASSERT_EQ(db_query(db, &r, "SELECT name FROM objects WHERE fullpath = %s",
                           db_sqlliteral((std::string("/f/") + n).c_str()).c_str()),
                  0);
        // Exactly one record shows that the path was compared literally; with wildcards a_b would
        // find two.
        ASSERT_EQ(db_result_numrecords(r), 1);
        EXPECT_STREQ(db_result_string(r, 0, 0), n);
        object_free(r);
    }
    char small[8];
    // The quoted form is seven characters, as the inner quote is doubled, and with the closing
    // zero it fills the eight bytes exactly.
    EXPECT_EQ(db_util_quote("it's", small, sizeof small), 7u);
    EXPECT_STREQ(small, "'it''s'");
    // The full form would be eight characters and need nine bytes. The answer is still the full
    // length, 8, so an answer not below the buffer size tells the caller that the text was cut;
    // here the closing quote is missing.
    EXPECT_EQ(db_util_quote("it's!", small, sizeof small), 8u);   // cut, never overrun
    EXPECT_STREQ(small, "'it''s!");
    if (haveShell()) {
        EXPECT_EQ(shell(path, "SELECT count(*) FROM objects WHERE name = 'a_b';\n"
                              "SELECT name FROM objects WHERE name = 'it''s 50%_off \"now\"';"),
                  "1\nit's 50%_off \"now\"\n");
    }
}

// Commits are observed from outside, through a separate sqlite3 process, because the connection
// that made a change sees it before the commit. That is why this test is skipped without the
// shell.
TEST_F(Database, NestedTransactionsCommitWhenTheOutermostEnds)
{
    if (!haveShell())
        GTEST_SKIP() << "the sqlite3 shell is not installed (scripts/install-deps.sh installs it)";
    const std::string path = file("tx.db3");
    ASSERT_EQ(db_open(gensym("qortest_tx"), path.c_str(), &db), 0);
    ASSERT_EQ(db_query(db, nullptr, "CREATE TABLE t (v INTEGER)"), 0);
    // Two starts need two ends. The first end only lowers the level, so the shell still counts 0
    // rows; the second one commits and the count becomes 1.
    EXPECT_EQ(db_transaction_start(db), 0);
    EXPECT_EQ(db_transaction_start(db), 0);
    EXPECT_EQ(db_query(db, nullptr, "INSERT INTO t VALUES (1)"), 0);
    EXPECT_EQ(db_transaction_end(db), 0);
    EXPECT_EQ(shell(path, "SELECT count(*) FROM t;"), "0\n");   // the outer one is still open
    EXPECT_EQ(db_transaction_end(db), 0);
    EXPECT_EQ(shell(path, "SELECT count(*) FROM t;"), "1\n");
    // An end without a start does nothing; "flush" commits every level.
    EXPECT_EQ(db_transaction_end(db), 0);
    db_transaction_start(db);
    db_transaction_start(db);
    db_query(db, nullptr, "INSERT INTO t VALUES (2)");
    // One call ends both levels, where db_transaction_end would have to be called twice.
    EXPECT_EQ(db_transaction_flush(db), 0);
    EXPECT_EQ(shell(path, "SELECT count(*) FROM t;"), "2\n");
    db_transaction_start(db);
    db_query(db, nullptr, "INSERT INTO t VALUES (3)");
    db_close(&db);   // freeing the last object commits what is open
    EXPECT_EQ(shell(path, "SELECT count(*) FROM t;"), "3\n");
}

TEST_F(Database, ResultsRecordsAndConversions)
{
    ASSERT_EQ(db_open(gensym("qortest_results"), nullptr, &db), 0);
    t_db_result* r = nullptr;
    // The field names come from the first SELECT. The values are texts chosen for their
    // conversions: 12abc gives 12 from its leading digits, and NULL gives a null string, the
    // number 0 and the date 0.
    ASSERT_EQ(db_query(db, &r, "SELECT '12abc' AS a, NULL AS b, '2.5' AS c, '2000-02-29 13:14:15' AS d "
                                "UNION ALL SELECT 'x', '7', 'y', NULL"),
              0);
    ASSERT_EQ(db_result_numrecords(r), 2);
    ASSERT_EQ(db_result_numfields(r), 4);
    EXPECT_STREQ(db_result_fieldname(r, 0), "a");
    EXPECT_STREQ(db_result_fieldname(r, 3), "d");
    // Four fields have the indexes 0 to 3. An index past the end gives null instead of reading
    // beyond the data, and so does record 2 of two below.
    EXPECT_EQ(db_result_fieldname(r, 4), nullptr);
    EXPECT_EQ(db_result_long(r, 0, 0), 12);
    EXPECT_EQ(db_result_string(r, 0, 1), nullptr);
    EXPECT_EQ(db_result_long(r, 0, 1), 0);
    EXPECT_FLOAT_EQ(db_result_float(r, 0, 2), 2.5f);
    EXPECT_EQ(db_result_long(r, 1, 1), 7);
    EXPECT_EQ(db_result_string(r, 2, 0), nullptr);
    EXPECT_EQ(db_result_datetimeinseconds(r, 1, 3), 0u);
    // The date text has 19 characters and a closing zero, so 20 bytes is the least that will do.
    char text[20];
    db_util_datetostring(db_result_datetimeinseconds(r, 0, 3), text);
    EXPECT_STREQ(text, "2000-02-29 13:14:15");
    // Starts at 1 so that the comparison below fails if the function returns the seconds but
    // doesn't store them.
    t_ptr_uint secs = 1;
    const t_ptr_uint back = db_util_stringtodate("2026-12-14 10:05:00", &secs);
    EXPECT_EQ(back, secs);
    // 61 seconds carry over into the minutes: 10:05:00 becomes 10:06:01.
    db_util_datetostring(secs + 61, text);
    EXPECT_STREQ(text, "2026-12-14 10:06:01");

    // Records are handed out one after the other from a position kept in the result, and null
    // marks the end until db_result_reset goes back to the first.
    char** rec = db_result_nextrecord(r);
    ASSERT_NE(rec, nullptr);
    EXPECT_STREQ(rec[0], "12abc");
    // The same NULL field that db_result_string gives as a null pointer is an empty string here,
    // so a caller of this function can't tell NULL from an empty text.
    EXPECT_STREQ(rec[1], "");
    ASSERT_NE(db_result_nextrecord(r), nullptr);
    EXPECT_EQ(db_result_nextrecord(r), nullptr);
    db_result_reset(r);
    EXPECT_STREQ(db_result_nextrecord(r)[0], "12abc");
    db_result_clear(r);
    // Clearing drops the records but keeps the four fields.
    EXPECT_EQ(db_result_numrecords(r), 0);
    EXPECT_EQ(db_result_numfields(r), 4);

    // The same variable from query to query: the earlier result is replaced.
    ASSERT_EQ(db_query(db, &r, "SELECT 1"), 0);
    EXPECT_EQ(db_result_numfields(r), 1);
    object_free(r);
}

TEST_F(Database, ViewsFollowTheirQuery)
{
    ASSERT_EQ(db_open(gensym("qortest_views"), nullptr, &db), 0);
    ASSERT_EQ(db_query(db, nullptr, "CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (1); INSERT INTO t VALUES (2)"),
              0);
    t_db_view* view = nullptr;
    ASSERT_EQ(db_view_create(db, "SELECT v FROM t ORDER BY v", &view), 0);
    t_db_result* r = nullptr;
    ASSERT_EQ(db_view_getresult(view, &r), 0);
    EXPECT_EQ(db_result_numrecords(r), 2);
    // The caller frees what a view hands out; the view itself stays usable.
    object_free(r);
    ASSERT_EQ(db_query(db, nullptr, "INSERT INTO t VALUES (3)"), 0);
    ASSERT_EQ(db_view_setquery(view, const_cast<char*>("SELECT v FROM t WHERE v > 1")), 0);
    ASSERT_EQ(db_view_getresult(view, &r), 0);
    EXPECT_EQ(db_result_numrecords(r), 2);
    // The earlier result had two records as well, so the count proves nothing by itself. The value
    // 3 in the second record shows that the new query ran and saw the new row.
    EXPECT_EQ(db_result_long(r, 1, 0), 3);
    object_free(r);
    EXPECT_EQ(db_view_remove(db, &view), 0);
    EXPECT_EQ(view, nullptr);
    // A null view: the address is cleared, nothing is sent.
    EXPECT_EQ(db_view_remove(db, &view), 0);
    // Without a query the view is made empty.
    ASSERT_EQ(db_view_create(db, nullptr, &view), 0);
    ASSERT_EQ(db_view_getresult(view, &r), 0);
    // A view without a query is no error: the call answers 0 and the result is null, so callers
    // have to test the pointer as well.
    EXPECT_EQ(r, nullptr);
    db_view_remove(db, &view);
    // The views go with the database object.
    ASSERT_EQ(db_view_create(db, "SELECT 1", &view), 0);
}

TEST_F(Database, ExportAndImportKeepEveryText)
{
    ASSERT_EQ(db_open(gensym("qortest_export"), nullptr, &db), 0);
    ASSERT_EQ(db_query(db, nullptr, "CREATE TABLE m (class TEXT, data TEXT)"), 0);
    // Each text needs care in JSON: quotes and backslashes, line breaks and tabs, multibyte UTF-8
    // and a bare control character.
    const char* texts[] = {"tag", "quote \" and \\ back", "line\nfeed\ttab", "caf\xc3\xa9 \xe2\x9c\x93", "\x01"};
    for (const char* t : texts)
        ASSERT_EQ(db_query(db, nullptr, "INSERT INTO m VALUES (%s, %s)", db_sqlliteral(t).c_str(),
                           db_sqlliteral(t).c_str()),
                  0);
    ASSERT_EQ(db_query(db, nullptr, "INSERT INTO m VALUES ('n', NULL)"), 0);
    t_db_result* r = nullptr;
    ASSERT_EQ(db_query(db, &r, "SELECT * FROM m"), 0);
    const std::string out = file("m.json");
    t_atom a;
    atom_setsym(&a, gensym(out.c_str()));
    EXPECT_EQ(object_method_typed(r, gensym("export"), 1, &a, nullptr), 0);
    object_free(r);

    // An empty result object made without a query, so everything it holds later must have come
    // from the file.
    auto* in = static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("sqlite_result"), 0, nullptr));
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(object_method_typed(in, gensym("import"), 1, &a, nullptr), 0);
    ASSERT_EQ(db_result_numrecords(in), 6);
    ASSERT_EQ(db_result_numfields(in), 2);
    EXPECT_STREQ(db_result_fieldname(in, 1), "data");
    for (long i = 0; i < 5; ++i)
        EXPECT_STREQ(db_result_string(in, i, 1), texts[i]);
    // NULL has to come back as NULL and not as an empty text.
    EXPECT_EQ(db_result_string(in, 5, 1), nullptr);
    // A file that is no export changes nothing.
    const std::string bad = file("bad.json");
    // Valid JSON with the right keys, but its record has two values for one field, so the import
    // must refuse it by its shape. The six records from before then have to be untouched.
    std::ofstream(bad) << "{ \"fields\" : [ \"a\" ], \"records\" : [ [ \"1\", \"2\" ] ] }";
    atom_setsym(&a, gensym(bad.c_str()));
    qortest::ConsoleCapture capture;
    object_method_typed(in, gensym("import"), 1, &a, nullptr);
    EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, "record 0 has 2 fields, not 1"), 1u);
    EXPECT_EQ(db_result_numrecords(in), 6);
    EXPECT_STREQ(db_result_string(in, 0, 0), "tag");
    object_free(in);
}

TEST_F(Database, AnExportCutShortKeepsTheOldFile)
{
    ASSERT_EQ(db_open(gensym("qortest_export_cut"), nullptr, &db), 0);
    ASSERT_EQ(db_query(db, nullptr, "CREATE TABLE m (data TEXT)"), 0);
    // Each row is at least 43 characters, so 200 rows come to well over 8000 bytes and the
    // 1024-byte limit is sure to stop the write part way.
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(db_query(db, nullptr, "INSERT INTO m VALUES ('row %d of a result far longer than the limit')", i), 0);
    t_db_result* r = nullptr;
    ASSERT_EQ(db_query(db, &r, "SELECT * FROM m"), 0);
    const std::string out = file("kept.json");
    const std::string old = "{ \"fields\" : [ \"data\" ], \"records\" : [ [ \"old\" ] ] }\n";
    // The temporary stream closes with this statement, so the old file is complete before the
    // export tries to replace it.
    std::ofstream(out) << old;
    t_atom a;
    atom_setsym(&a, gensym(out.c_str()));
    // the write fails part way: no file may grow past 1 KB
    const int status = qortest::runWithFileSizeLimit(1024, [&] {
        // The lambda answers 0 if exactly one error line was posted, and that answer comes back as
        // status.
        qortest::ConsoleCapture capture;
        object_method_typed(r, gensym("export"), 1, &a, nullptr);
        return capture.countContaining(POSTLEVEL_ERROR, "export: error writing") == 1 ? 0 : 1;
    });
    EXPECT_EQ(status, 0) << "the cut write is reported as an error";
    std::ifstream in(out);
    // Compares the whole file, so a new file that was only partly written would be noticed as well
    // as a missing one.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), old);
    for (const auto& e : std::filesystem::directory_iterator(tmp.dir))
        EXPECT_NE(e.path().extension(), ".tmp") << "a temporary file is left: " << e.path();
    object_free(r);
}

}  // namespace

namespace {

t_db_param longValue(t_atom_long v)
{
    // The braces zero the members that are not set; p_type tells which of the value members
    // counts.
    t_db_param p{};
    p.p_type = DB_PARAM_LONG;
    p.p_long = v;
    return p;
}

// Wraps a text as a parameter. A null v is allowed and is stored as SQL NULL, which differs from
// the empty string.
t_db_param textValue(const char* v)
{
    t_db_param p{};
    p.p_type = DB_PARAM_TEXT;
    p.p_text = v;
    return p;
}

TEST_F(Database, BoundValuesAreStoredExactlyAndTheStatementIsKeptPrepared)
{
    ASSERT_EQ(db_open(gensym("qortest_params"), file("params.db3").c_str(), &db), 0);
    ASSERT_EQ(db_query(db, nullptr, "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, n INTEGER, f REAL)"), 0);
    // The same text is used for all inserts and again after the table has changed, so the kept
    // statement is used under both conditions.
    const char* insert = "INSERT INTO t (name, n, f) VALUES (?, ?, ?)";
    // n also serves as the key when the rows are read back, so a new case needs a value of its
    // own; two equal ones would give two records. The texts would break or end a statement if they
    // were pasted into the SQL, and 9223372036854775807 is the largest 64-bit integer.
    struct Case {
        const char* name;   // null: SQL NULL
        t_atom_long n;
        double f;
    } const cases[] = {
        {"it's 50%_off \"now\"", 1, 0.5},
        {"back\\slash; DROP TABLE t; --", -7, 1e300},
        {"", 9223372036854775807LL, -0.0},
        {nullptr, 0, 3.25},
    };
    long lastid = 0;
    for (const Case& c : cases) {
        t_db_param fv{};
        fv.p_type = DB_PARAM_FLOAT;
        fv.p_float = c.f;
        const t_db_param values[] = {textValue(c.name), longValue(c.n), fv};
        ASSERT_EQ(db_query_params(db, nullptr, insert, 3, values), 0);
        long id = 0;
        db_query_getlastinsertid(db, &id);
        // The ids must run on without a gap, 1 to 4, so each call has inserted exactly one row.
        EXPECT_EQ(id, lastid + 1);
        lastid = id;
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        t_db_result* r = nullptr;
        const t_db_param value = longValue(c.n);
        ASSERT_EQ(db_query_params(db, &r, "SELECT name, n, f FROM t WHERE n = ?", 1, &value), 0);
        ASSERT_EQ(db_result_numrecords(r), 1);
        if (c.name)
            EXPECT_STREQ(db_result_string(r, 0, 0), c.name);
        else
            EXPECT_EQ(db_result_string(r, 0, 0), nullptr) << "NULL stays NULL";
        // Compared as text, so no digit of the 64-bit value can get lost in a conversion to
        // another number type.
        EXPECT_EQ(std::string(db_result_string(r, 0, 1)), std::to_string(c.n));
        object_free(r);
    }
    // Refused: a count that does not match the parameters, two statements in
    // one text, a text that does not parse; nothing is run.
    struct Bad {
        const char* sql;
        // The number of values passed along; the first statement has one parameter, so 2 is too
        // many and the 0 below it too few.
        long count;
    } const bad[] = {
        {"INSERT INTO t (name) VALUES (?)", 2},
        {"INSERT INTO t (name) VALUES (?)", 0},
        {"INSERT INTO t (name) VALUES (?); DELETE FROM t", 1},
        {"INSERT INTO nosuchtable (name) VALUES (?)", 1},
    };
    // Holds enough values for the largest count in the table; a count of 0 passes null instead.
    const t_db_param two[] = {textValue("x"), textValue("y")};
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.sql);
        EXPECT_NE(db_query_params(db, nullptr, b.sql, b.count, b.count ? two : nullptr), 0);
    }
    t_db_result* r = nullptr;
    ASSERT_EQ(db_query(db, &r, "SELECT count(*) FROM t"), 0);
    // Still the four rows of the cases: no refused insert has added one, and the DELETE behind the
    // semicolon has not run.
    EXPECT_EQ(db_result_long(r, 0, 0), 4);
    object_free(r);
    // A kept statement still runs after the table changes under it.
    ASSERT_EQ(db_query(db, nullptr, "ALTER TABLE t ADD COLUMN extra TEXT"), 0);
    // The n of 5 is used by no earlier row, so the shell query below can find only this one.
    const t_db_param values[] = {textValue("after"), longValue(5), longValue(6)};
    EXPECT_EQ(db_query_params(db, nullptr, insert, 3, values), 0);
    if (haveShell())
        EXPECT_EQ(shell(file("params.db3"), "SELECT name FROM t WHERE n = 5;"), "after\n");
}

}  // namespace
