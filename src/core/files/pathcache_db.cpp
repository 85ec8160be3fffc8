// The file database: schema, the full update on its own thread (folder scan
// and per-file step), roles and types, orphans. Every value that goes into a
// statement is bound to a parameter (the statements run per file are prepared
// once) or an SQL literal (db_sqlliteral), so names and paths with quotes, "%"
// or "_" are stored and compared exactly; folders are found with "=". The
// file keeps a write-ahead log: an update is one transaction, committed
// whole or not at all.
#include "core/files/pathcache_db.h"
#include "core/files/pathcache_db_internal.h"
#include "core/files/filekind.h"

#include "core/files/path_internal.h"
#include "core/object/prelude.h"
#include "core/files/pathcache.h"
#include "system/files/fsref.h"
#include "qor/qor.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Compared for equality with the stored "version" row in create_schema(), so a change of this text
// in either direction, newer or older, makes an existing file get moved to ".old" and rebuilt from
// a full folder scan.
constexpr const char* k_version = "6.1.0";

// Null stands for "no database". toss_file() and a failed check swap it out before they close the
// object, and the helpers below load it once per call, so a statement works with one pointer from
// start to end.
std::atomic<t_database*> s_db{nullptr};
std::atomic<bool> s_enabled{false};
// Set by finalize() and cleared by pathcache_free(). While it is false, metadata sent as a message
// is queued, and folders handed to addfolders_qfn() with no update running are dropped.
std::atomic<bool> s_ready{false};
// Set at the first finalisation and not cleared again. Before it, new virtual objects wait for the
// update to collect them; after it, pathcache_addvirtual() schedules their handling itself.
std::atomic<bool> s_launch{false};
// True from the moment create_schema() finds no version row until finalize(). It lets add_file()
// and addfolder_do() skip lookups that cannot find anything in an empty file, so it must be false
// again before folders are added later.
std::atomic<bool> s_initial_build{false};
// Makes live() false while s_db is still set: the worker loops see it and stop, yet a statement
// already running keeps a valid database until pathcache_free() has joined the threads.
std::atomic<bool> s_freeing{false};
std::atomic<bool> s_kill_update{false};
// Covers the main-thread part of an update (schema check, copying the search list), which
// s_update_running does not cover yet. addfolders_qfn() tests both.
std::atomic<bool> s_in_update{false};
std::atomic<bool> s_pacing{true};
std::atomic<short> s_prefspath{0};
std::atomic<long> s_log{0};
// The handle outlives the thread's work: it stays set after the thread function returns, until
// someone joins it and sets it to null.
t_systhread s_update_thread = nullptr;
std::atomic<bool> s_update_running{false};
std::string s_db_filename;
std::string s_db_filepath;
std::atomic<bool> s_inited{false};
std::atomic<bool> s_firstlaunch{true};   // no finalisation has considered the file browser yet
t_qelem* s_qelem_open_filebrowser = nullptr;

void open_filebrowser_qfn(void*);

// One role as the running program uses it: id is its row in the roles table, and showsuffix
// decides in add_file() whether an object is named after the whole file name or the name without
// its suffix.
struct Role {
    long id;
    long showsuffix;
};
std::mutex s_rolelock;
// The definitions hold no row ids and are kept when the database is closed, reset or rebuilt.
// s_roles holds the ids of the present file and is filled again from this list by update_thread().
std::vector<std::pair<std::string, long>> s_role_definitions;
std::unordered_map<std::string, Role> s_roles;
// Type keys already read or made, by four-char type and suffix (emptied when
// the database closes).
std::mutex s_typelock;
std::unordered_map<std::string, long> s_typekeys;
// A thread cannot clear the thread_local answers of another in pathcache_gettypekey(). It compares
// this counter instead: a raised value makes remembered ids from an emptied table unusable.
std::atomic<unsigned> s_typegeneration{1};   // counts the times the table was emptied

// "db.filter" entries: folder path (conformed) -> the folder's filter table.
std::mutex s_filterlock;
std::unordered_map<std::string, std::unordered_map<std::string, std::string>> s_hash_filters;

// Gives folder paths one spelling so that they can serve as map keys. Trailing slashes go, but a
// lone "/" stays. A null path or one that cannot be conformed gives "", which pathcache_filter()
// refuses as a key.
std::string conformed(const char* path)
{
    char out[MAX_PATH_CHARS * 2] = {0};
    if (!path || path_nameconform(path, out, pathstyle_default, pathtype_boot) != 0)
        return "";
    std::string s = out;
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

// The filters of a folder: its own entry, else the first "/*" pattern whose
// folder lies above it. Empty when none apply.
bool folder_filters(const char* fullpath, std::unordered_map<std::string, std::string>& out, bool& include_mode)
{
    std::lock_guard<std::mutex> g(s_filterlock);
    if (s_hash_filters.empty())
        return false;
    const std::string folder = conformed(fullpath);
    const std::unordered_map<std::string, std::string>* table = nullptr;
    auto own = s_hash_filters.find(folder);
    if (own != s_hash_filters.end()) {
        table = &own->second;
    } else {
        for (auto& [key, t] : s_hash_filters) {
            if (key.size() <= 2 || key.compare(key.size() - 2, 2, "/*") != 0)
                continue;
            const std::string base = key.substr(0, key.size() - 2);
            std::string up = folder;
            for (size_t slash; !table && (slash = up.rfind('/')) != std::string::npos && slash > 0;) {
                up.resize(slash);
                if (up == base)
                    table = &t;
            }
            if (table)
                break;
        }
    }
    if (!table)
        return false;
    // A copy, so the folder scan can go on using the filters after the lock is released and while
    // pathcache_filter() changes the shared table.
    out = *table;
    include_mode = false;
    // A single "include" entry turns the whole table into a list of what is wanted: kinds without
    // an entry are then left out too, where otherwise they would pass.
    for (auto& [k, v] : out)
        include_mode = include_mode || v == "include";
    return true;
}

std::string lit(const char* s) { return db_sqlliteral(s); }
std::string lit(const std::string& s) { return db_sqlliteral(s.c_str()); }

// Tells whether work may start or go on. Loops over rows or folders ask it again on each pass, so
// that closing does not have to wait for a long list to be finished.
bool live() { return s_db.load() && !s_freeing.load(); }

// Runs a statement of any length (values may be long texts), logging failures.
t_errorcode sql(t_db_result** result, const std::string& text)
{
    t_database* db = s_db.load();
    if (!db)
        return 0;
    const t_errorcode err =
        static_cast<t_errorcode>(reinterpret_cast<t_ptr_int>(object_method(db, gensym("execstring"), text.c_str(), result)));
    if (err != 0) {
        cpost("   ERROR: %i\n", static_cast<int>(err));
        cpost("     SQL: %s\n", text.c_str());
        if (err == -1974)
            post("You may need to restart Qor for full functionality of database features.");
    }
    return err;
}

// Belongs to the latest insert on this connection, so call it directly after a successful insert,
// before another statement can add a row.
long lastinsertid()
{
    long id = 0;
    db_query_getlastinsertid(s_db.load(), &id);
    return id;
}

// One statement with bound values, prepared once by the engine; failures
// logged as sql() does.
t_errorcode dbrun(t_db_result** result, const char* text, std::initializer_list<t_db_param> values)
{
    t_database* db = s_db.load();
    if (!db)
        return 0;
    const t_errorcode err = db_query_params(db, result, text, static_cast<long>(values.size()), values.begin());
    if (err != 0) {
        cpost("   ERROR: %i\n", static_cast<int>(err));
        cpost("     SQL: %s\n", text);
        if (err == -1974)
            post("You may need to restart Qor for full functionality of database features.");
    }
    return err;
}

t_db_param dbint(long long v)
{
    t_db_param p{};
    p.p_type = DB_PARAM_LONG;
    p.p_long = static_cast<t_atom_long>(v);
    return p;
}

// Keeps the pointer without copying the text. A null becomes the empty text, so a missing value is
// stored as '' and not as NULL.
t_db_param dbtext(const char* v)
{
    t_db_param p{};
    p.p_type = DB_PARAM_TEXT;
    p.p_text = v ? v : "";
    return p;
}

// The first field of the first record as a number, or def.
long firstlong(const std::string& text, long def)
{
    t_db_result* r = nullptr;
    long v = def;
    if (sql(&r, text) == 0 && db_result_numrecords(r) > 0 && db_result_string(r, 0, 0))
        v = db_result_long(r, 0, 0);
    if (r)
        object_free(r);
    return v;
}

// Derives the file name from the application's folder, so copies in different folders get
// databases of their own. Separators become "-" and letters go to lower case: "C:/Apps/Qor" gives
// "c--apps-qor.x64.db3".
void compute_filename()
{
    char name[MAX_PATH_CHARS] = {0};
    path_topathname(path_getapppath(), "", name);
    std::string n;
    for (const char* p = name; *p; ++p) {
        char c = *p;
        if (c == '/' || c == ':' || c == '\\')
            c = '-';
        n += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    s_db_filename = n + ".x64.db3";
    if (s_db_filename.size() > 511)
        s_db_filename.resize(511);
    // Without a preferences folder, or when the path cannot be resolved, the path is left empty.
    // open_object() takes that as "no database" and returns false.
    short prefs = s_prefspath.load();
    char full[MAX_PATH_CHARS] = {0};
    if (prefs && path_toabsolutesystempath(prefs, s_db_filename.c_str(), full) == 0)
        s_db_filepath = full;
    else
        s_db_filepath.clear();
}

// Creates the database object from five name and value pairs; the count passed on must match the
// ten atoms. Change notification starts switched off, so the mass of writes of an update is not
// announced, and finalize() switches it on.
bool open_object()
{
    if (s_db_filepath.empty())
        return false;
    t_atom av[10];
    atom_setsym(av + 0, gensym("@log"));
    atom_setlong(av + 1, s_log.load());
    atom_setsym(av + 2, gensym("@rambased"));
    atom_setlong(av + 3, 0);
    atom_setsym(av + 4, gensym("@filename"));
    atom_setsym(av + 5, gensym(s_db_filepath.c_str()));
    atom_setsym(av + 6, gensym("@db"));
    atom_setsym(av + 7, gensym("__qor5db__"));
    atom_setsym(av + 8, gensym("@changenotification"));
    atom_setlong(av + 9, 0);
    s_db.store(static_cast<t_database*>(object_new_typed(gensym("nobox"), gensym("sqlite"), 10, av)));
    return s_db.load() != nullptr;
}

// Finds or makes the role's row and records its id for add_file(). An existing row is not
// rewritten: a changed showsuffix takes effect through s_roles, not through the table. If the
// insert fails, the id is kept as 0, the value for "no role".
void role_add(const std::string& name, long showsuffix)
{
    if (!live()) {
        cpost("Qor: db cannot add role -- db not created yet\n");
        return;
    }
    long id = firstlong("SELECT DISTINCT role_id FROM roles WHERE rolename = " + lit(name), 0);
    if (!id) {
        if (sql(nullptr, "INSERT INTO roles ('rolename', 'show_suffix') VALUES (" + lit(name) + ", " +
                             std::to_string(showsuffix) + " )") == 0)
            id = lastinsertid();
    }
    std::lock_guard<std::mutex> g(s_rolelock);
    s_roles[name] = Role{id, showsuffix};
}

// The engine's answers that mean the file itself is damaged (not an error of
// the moment such as a busy lock or a failed read): SQLITE_CORRUPT, SQLITE_NOTADB.
constexpr t_errorcode k_corrupt = 11;
constexpr t_errorcode k_notadb = 26;

// Moves the database file aside (".old", with its write-ahead log), so that a
// new one is built; false, the file left where it is, when it cannot be moved.
bool toss_file()
{
    t_database* db = s_db.exchange(nullptr);
    db_close(&db);
    {
        // The remembered ids are row numbers of the file being set aside; in a new file the same
        // numbers may belong to other types.
        std::lock_guard<std::mutex> g(s_typelock);
        s_typekeys.clear();
        ++s_typegeneration;
    }
    short prefs = s_prefspath.load();
    const std::string old = s_db_filename + ".old";
    // Clears the previous backup first, so one generation is kept. Its log and shared-memory files
    // must go as well: SQLite finds them by name, and a leftover "-wal" would be taken for the log
    // of the file about to become ".old".
    for (const char* part : {"", "-wal", "-shm"})
        path_deletefile((old + part).c_str(), prefs);
    // moved, not copied: the damaged file is never deleted, and a move has no
    // room to run out of
    if (path_renamefile(s_db_filename.c_str(), prefs, old.c_str()) != 0) {
        cpost("Qor: the database %s could not be moved aside to %s; it is kept as it is and the database is off "
              "until the next start\n",
              s_db_filepath.c_str(), old.c_str());
        return false;
    }
    // the log holds committed rows the file may not have yet: it goes with it
    path_renamefile((s_db_filename + "-wal").c_str(), prefs, (old + "-wal").c_str());
    // a log left beside a new file would be read into it: both go
    path_deletefile((s_db_filename + "-wal").c_str(), prefs);
    path_deletefile((s_db_filename + "-shm").c_str(), prefs);
    return true;
}

// Must name the environment table, which create_schema() makes itself, and every table in
// k_tables. A table added to both lists is missing from existing files, and the check in
// create_schema() then has them rebuilt.
const char* const k_table_names[] = {"environment", "paths", "files", "objects", "metadata", "types", "roles", "docs"};

// In files, validity is 0 for "not seen yet in this update", 1 for present and -1 for gone.
// metadata stores the object's name and role beside its id, so that link_metadata() can find the
// object later when the row was written with id 0.
const char* const k_tables[] = {
    "CREATE TABLE IF NOT EXISTS paths\t(\tpath_id\tINTEGER PRIMARY KEY NOT NULL,\tpathname\tVARCHAR(256),\t"
    "fullpath\tVARCHAR(512),\tdate_modified\tVARCHAR(256),\tsignature\tVARCHAR(256)\t)",
    "CREATE TABLE IF NOT EXISTS files\t(\tfile_id\tINTEGER PRIMARY KEY NOT NULL,\tpath_id_ext\tINTEGER,\t"
    "type_id_ext\tINTEGER,\tfilename\tVARCHAR(256),\tdate_created\tVARCHAR(256),\tdate_modified\tVARCHAR(256),\t"
    "size\tINTEGER,\tvalidity\tINTEGER\t)",
    "CREATE TABLE IF NOT EXISTS objects\t(\tobject_id\tINTEGER PRIMARY KEY NOT NULL,\tfile_id_ext\tINTEGER,\t"
    "name\tVARCHAR(256),\trole_id_ext\tINTEGER,\ttyped_usage_count\tINTEGER,\tflags\tINTEGER,\ttags\tTEXT,\t"
    "description\tTEXT\t)",
    "CREATE TABLE IF NOT EXISTS metadata\t(\tmetadata_id\tINTEGER PRIMARY KEY NOT NULL,\tobject_id_ext\tINTEGER,\t"
    "class\tVARCHAR(256),\tdata\tTEXT,\tobject_name\tVARCHAR(256),\tobject_role_id_ext\tINTEGER\t)",
    "CREATE TABLE IF NOT EXISTS types\t(\ttype_id\tINTEGER PRIMARY KEY NOT NULL,\tfcc\tCHAR(4),\t"
    "suffix\tVARCHAR(64),\tdescription\tVARCHAR(256)\t)",
    "CREATE TABLE IF NOT EXISTS roles\t(\trole_id\tINTEGER PRIMARY KEY NOT NULL,\trolename\tVARCHAR(256),\t"
    "show_suffix\tINTEGER\t)",
    "CREATE TABLE IF NOT EXISTS docs\t(\tdoc_id\tINTEGER PRIMARY KEY NOT NULL,\tobject_id_ext\tINTEGER,\t"
    "doc_title\tVARCHAR(256),\tdoc_type\tVARCHAR(256),\tdoc_content\tINTEGER\t)",
};

// The indexes the lookups of a rescan rely on (a folder's files, a file's
// objects, a folder by its path, an object's metadata): without them a
// changed folder costs a scan of the whole table per file.
const char* const k_indexes[][2] = {
    {"paths_fullpath", "CREATE INDEX IF NOT EXISTS paths_fullpath ON paths (fullpath)"},
    {"files_path", "CREATE INDEX IF NOT EXISTS files_path ON files (path_id_ext)"},
    {"objects_file", "CREATE INDEX IF NOT EXISTS objects_file ON objects (file_id_ext)"},
    {"metadata_object", "CREATE INDEX IF NOT EXISTS metadata_object ON metadata (object_id_ext)"},
};

// The tables and indexes the file holds.
std::vector<std::string> schema_names(const char* type)
{
    std::vector<std::string> names;
    t_db_result* r = nullptr;
    if (dbrun(&r, "SELECT name FROM sqlite_master WHERE type = ?", {dbtext(type)}) == 0)
        for (long i = 0, n = db_result_numrecords(r); i < n; ++i)
            if (const char* name = db_result_string(r, i, 0))
                names.emplace_back(name);
    if (r)
        object_free(r);
    return names;
}

// The schema; false when no database is left for this run.
bool create_schema(int depth)
{
    // Each step runs only if the one before it succeeded, and the depth allows a single rebuild: a
    // new file that fails the checks as well ends the attempt instead of going round again.
    auto rebuild = [&] { return depth == 0 && toss_file() && open_object() && create_schema(depth + 1); };
    // Only an answer other than "ok", or a file the engine calls damaged, is
    // damage: it is kept as ".old" and a new file built. Any other engine
    // error (a lock held past the wait, a failed read) leaves the file alone:
    // the database stays off until the next start.
    t_db_result* r = nullptr;
    // SQLite answers a healthy file with one row holding "ok". Otherwise the rows describe
    // problems, so looking at the first one is enough.
    const t_errorcode ierr = sql(&r, "PRAGMA integrity_check");
    std::string answer;
    if (ierr == 0 && db_result_numrecords(r) > 0 && db_result_string(r, 0, 0))
        answer = db_result_string(r, 0, 0);
    if (r)
        object_free(r);
    r = nullptr;
    if (ierr != 0 && ierr != k_corrupt && ierr != k_notadb) {
        cpost("Qor: the database %s could not be checked (engine error %d); it is kept as it is and the database "
              "is off until the next start\n",
              s_db_filepath.c_str(), static_cast<int>(ierr));
        t_database* db = s_db.exchange(nullptr);
        db_close(&db);
        return false;
    }
    if (ierr != 0 || answer != "ok") {
        cpost("Qor: the database failed its integrity check; it is kept as %s.old and rebuilt\n",
              s_db_filename.c_str());
        return rebuild();
    }
    // A file that holds any of the tables must hold them all: one dropped
    // would stay empty, since unchanged folders are not listed again.
    const std::vector<std::string> tables = schema_names("table");
    auto has = [](const std::vector<std::string>& v, const char* n) {
        return std::find(v.begin(), v.end(), n) != v.end();
    };
    // True when at least one known table exists. A file with none of them counts as new and is
    // filled below; one with some but not all is rebuilt.
    bool built = false;
    for (const char* t : k_table_names)
        built = built || has(tables, t);
    if (built)
        for (const char* t : k_table_names)
            if (!has(tables, t)) {
                cpost("Qor: the database has no table %s; it is kept as %s.old and rebuilt\n", t,
                      s_db_filename.c_str());
                return rebuild();
            }
    const std::vector<std::string> indexes = schema_names("index");
    if (built)
        for (auto& ix : k_indexes)
            if (!has(indexes, ix[0]))
                cpost("Qor: the database's index %s was missing; it is made again\n", ix[0]);
    sql(nullptr, "PRAGMA encoding = 'UTF-8'");
    sql(nullptr, "PRAGMA page_size = 65536");   // before the log: a file in WAL mode keeps its page size
    // A write-ahead log makes each commit atomic: a process killed at any
    // moment leaves the last committed state (synchronous NORMAL is enough with it).
    sql(nullptr, "PRAGMA journal_mode = WAL");
    sql(nullptr, "PRAGMA synchronous = NORMAL");
    sql(nullptr, "PRAGMA cache_size = 8000");
    db_transaction_start(s_db.load());
    if (sql(nullptr, "CREATE TABLE IF NOT EXISTS environment\t(\tid\tINTEGER PRIMARY KEY NOT NULL,\t"
                     "key\tVARCHAR(256),\tvalue\tTEXT\t)") == 0) {
        t_db_result* v = nullptr;
        std::string version;
        // Kept apart from the text, since a row with a NULL value is still a version row: it reads
        // as "" and counts as old, while no row at all means a new file.
        bool hasversion = false;
        if (sql(&v, "SELECT DISTINCT value FROM environment WHERE key = 'version' ") == 0 &&
            db_result_numrecords(v) > 0) {
            hasversion = true;
            const char* text = db_result_string(v, 0, 0);
            version = text ? text : "";
        }
        if (v)
            object_free(v);
        if (hasversion && version != k_version) {
            cpost("WARNING! Your database is old. We need to toss it.  It will be backed up and then we will "
                  "rebuild a new db for you.\n");
            // The transaction opened above has to be closed before rebuild() closes the database
            // and moves the file.
            db_transaction_flush(s_db.load());
            return rebuild();
        }
        if (!hasversion) {
            sql(nullptr, std::string("INSERT INTO environment ('key', 'value') VALUES ('version', ") + lit(k_version) +
                             ")");
            // No version row means that there are no file rows to compare with either, so the scan
            // may insert without looking up.
            s_initial_build.store(true);
        }
    }
    for (const char* t : k_tables)
        sql(nullptr, t);
    for (auto& ix : k_indexes)
        sql(nullptr, ix[1]);
    // These rows are made first, each with an empty suffix, which makes them the fallback for
    // their type in pathcache_gettypekey(). The description is written only on insert, so later
    // calls that pass "" do not wipe it.
    pathcache_gettypekey("fold", "", "Folder");
    pathcache_gettypekey("", "", "None");
    pathcache_gettypekey("    ", "", "None");
    pathcache_gettypekey("iLaI", "", "Internal Object");
    // The order matters: in a new file these three get the ids 1, 2 and 3, and process_virtual()
    // writes the literal 3 for "object". A role placed before them would shift the numbers.
    pathcache_role_define(gensym("file"), 1);
    pathcache_role_define(gensym("folder"), 1);
    pathcache_role_define(gensym("object"), 0);
    // Opens the round of marking: present files go back to "not seen yet". addfolder_do() sets
    // those it meets to 1, and finalize() turns what is left at 0 into -1. Rows already at -1 are
    // not touched here.
    sql(nullptr, "UPDATE files SET validity = 0 WHERE validity = 1");
    return true;
}

std::string datetext(t_uint64 seconds)
{
    char buf[32];
    db_util_datetostring(static_cast<t_ptr_uint>(seconds), buf);
    return buf;
}

// A four-char type as its four characters in reading order, ending at the
// first zero byte (a type of 0 is the empty text).
std::string fcctext(t_fourcc t)
{
    char b[5];
    pathcache_getFCC_from_long(t, b);
    return std::string(b);
}

// A file row as read before the folder is listed. The date stays in the stored text form and is
// converted in add_file() only when the file turns up again.
struct Known {
    std::string id;
    std::string modified;
};

// A folder's filters: kind name -> "include", "ignore" or another word.
using FilterTable = std::unordered_map<std::string, std::string>;

constexpr t_fourcc k_fold = 0x666F6C64u;   // 'fold'
constexpr t_fourcc k_json = 0x4A534F4Eu;   // 'JSON'

// An entry of a folder as its listing saw it: dates on the time scale, size.
struct Listed {
    t_uint64 created, modified, size;
};

// A folder's entries, each looked at once (one statx): its name, four-char
// type (as the path layer's listing gives it, without opening the file),
// dates and size. Names beginning with "." are left out. False when the
// folder cannot be read.
class FolderListing {
public:
    // Failure shows only in open(): a path that cannot be resolved and a folder that cannot be
    // read both leave dir_ null, and next() then returns false at once.
    explicit FolderListing(short path)
    {
        char sys[MAX_PATH_CHARS] = {0};
        if (path_toabsolutesystempath(path, "", sys) == 0)
            dir_ = ::opendir(sys);
    }
    ~FolderListing()
    {
        if (dir_)
            ::closedir(dir_);
    }
    // The object owns the directory handle and closes it once; a copy would close it a second
    // time.
    FolderListing(const FolderListing&) = delete;
    FolderListing& operator=(const FolderListing&) = delete;
    bool open() const { return dir_ != nullptr; }
    // Fills the three arguments and returns true, or returns false at the end of the folder. The
    // name points into the directory stream's own buffer, so it is good only until the next call
    // and has to be copied if it is kept longer.
    bool next(const char*& name, t_fourcc& type, Listed& entry)
    {
        while (dir_) {
            const dirent* d = ::readdir(dir_);
            if (!d)
                return false;
            name = d->d_name;
            if (name[0] == '.')
                continue;
            struct statx sx;
            // Relative to the open folder, so no full path is built per entry. The flags of 0
            // follow symbolic links: a link to a folder is listed as a folder, with the dates of
            // its target.
            if (::statx(::dirfd(dir_), name, 0, STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_CTIME, &sx) != 0)
                continue;   // a dangling link or an entry that vanished
            const bool folder = S_ISDIR(sx.stx_mode);
            type = 0;
            if (folder) {
                // A folder that the format layer knows as a package keeps the type found there;
                // any other folder is given the type "fold". Both get size 0 below.
                if (!fileformat_ispackage(name, nullptr, &type))
                    type = k_fold;
            } else {
                type = fileformat_quicktype(name);
            }
            // no creation date here: the status change stands in, as elsewhere
            entry.created = fsref_to1904(static_cast<time_t>(sx.stx_ctime.tv_sec));
            entry.modified = fsref_to1904(static_cast<time_t>(sx.stx_mtime.tv_sec));
            entry.size = folder ? 0 : static_cast<t_uint64>(sx.stx_size);
            if (!entry.created)
                entry.created = 1;
            return true;
        }
        return false;
    }

private:
    DIR* dir_ = nullptr;
};

// The date text of a time, remembering the last one (the files of a folder
// mostly share their second).
const std::string& datetext_cached(t_uint64 seconds)
{
    thread_local t_uint64 last = ~t_uint64(0);
    thread_local std::string text;
    if (seconds != last) {
        text = datetext(seconds);
        last = seconds;
    }
    return text;
}

// One entry of a scanned folder (a file or a folder), given the listing's
// record of it: its kind, type and dates come from the listing, so the entry
// is not looked at on disk again.
long add_file(const char* name, short path, t_fourcc type, const Listed* entry, long folder_id,
              std::unordered_map<std::string, Known>& known, const FilterTable* filters, bool include_mode)
{
    if (!live())
        return -1;
    t_symbol* kind = nullptr;
    filekind_getname_typed(name, path, type, &kind);   // the listing's type: the file is not opened again
    const std::string kindname = kind && kind->s_name ? kind->s_name : "";
    if (filters) {
        auto f = filters->find(kindname);
        const std::string v = f == filters->end() ? std::string() : f->second;
        // With an include table only kinds marked "include" pass, otherwise all but "ignore". A
        // row stored earlier for an entry dropped here keeps validity 0, and addfolder_do() marks
        // it gone after the listing.
        if (include_mode ? v != "include" : v == "ignore")
            return 0;
    }
    // The default for a kind without a defined role: role id 0, and the object is named with its
    // suffix.
    Role role{0, 1};
    {
        std::lock_guard<std::mutex> g(s_rolelock);
        auto it = s_roles.find(kindname);
        if (!kindname.empty() && it != s_roles.end())
            role = it->second;
    }
    char stripped[MAX_PATH_CHARS];
    std::snprintf(stripped, sizeof stripped, "%s", name);
    fileformat_stripsuffix(stripped, &type, 1);
    // the suffix is what stripping removes even where names keep it (help files)
    char bare[MAX_PATH_CHARS];
    std::snprintf(bare, sizeof bare, "%s", name);
    fileformat_stripsuffixnosub(bare, &type, 1, 1);
    // The suffix is the tail of the name past the stripped part, dot included: for "demo.txt" with
    // "demo" left over it is ".txt". If nothing was stripped, it points at the terminating zero
    // and is empty.
    const char* suffix = name + std::strlen(bare);

    t_uint64 cr = 0, mod = 0, size = 0;
    if (entry) {
        cr = entry->created;
        mod = entry->modified;
        size = entry->size;
    } else {
        t_uint64 acc = 0;
        path_getfiledatesandsize(name, path, &cr, &mod, &acc, &size);
    }
    const std::string moddate = datetext_cached(mod);
    // Saves a conversion when both dates are equal; the cached text then serves for both.
    const std::string crdate = cr == mod ? moddate : datetext(cr);
    const long type_id = pathcache_gettypekey(fcctext(type).c_str(), suffix, "");
    const size_t namelen = std::strlen(name);
    auto endswith = [&](const char* sfx) {
        const size_t n = std::strlen(sfx);
        // Compares without regard to case and needs at least one character before the ending, so a
        // file named just ".qorref.xml" would not count.
        return namelen > n && strncasecmp(name + namelen - n, sfx, n) == 0;
    };
    // Marks files whose contents carry metadata or documentation. Patchers and help files qualify
    // only in JSON form. For a file already known, the date check below can still cancel it.
    bool harvest = endswith(".qorref.xml") || endswith(".qortut.xml") || endswith(".qorvig.xml") ||
                   ((kindname == "patcher" || kindname == "helpfile") && type == k_json) || kindname == "fyxdsp" ||
                   kindname == "fyxzob";

    long file_id = 0;
    // In an initial build known was never filled, so the search is skipped and every entry goes
    // the way of an insert.
    auto it = s_initial_build.load() ? known.end() : known.find(name);
    if (it != known.end()) {
        file_id = std::atol(it->second.id.c_str());
        dbrun(nullptr,
            "UPDATE files SET date_modified = ?, date_created = ?, size = ?, validity = 1 WHERE file_id = ?",
            {dbtext(moddate.c_str()), dbtext(crdate.c_str()), dbint(static_cast<long long>(size)), dbint(file_id)});
        t_ptr_uint stored = 0;
        db_util_stringtodate(it->second.modified.c_str(), &stored);
        // A known file is read again only when its modification date differs from the stored one;
        // opening and parsing files is the costly part of a rescan. The stored text has to be
        // turned back into a number for the comparison.
        harvest = harvest && stored != static_cast<t_ptr_uint>(mod);
    } else {
        if (dbrun(nullptr,
                "INSERT INTO files (filename, path_id_ext, type_id_ext, date_modified, date_created, size, validity) "
                "VALUES (?, ?, ?, ?, ?, ?, 1)",
                {dbtext(name), dbint(folder_id), dbint(type_id), dbtext(moddate.c_str()), dbtext(crdate.c_str()),
                 dbint(static_cast<long long>(size))}) != 0)
            return 0;
        file_id = lastinsertid();
    }
    // With a role that shows suffixes, "notes.txt" gives the object "notes.txt"; with one that
    // hides them, such as "object", the stripped name is used.
    const std::string objname = role.showsuffix ? std::string(name) : std::string(stripped);
    long object_id = 0;
    if (!s_initial_build.load()) {
        // the file's object, when it has one already (the last of them)
        t_db_result* r = nullptr;
        if (dbrun(&r, "SELECT object_id FROM objects WHERE file_id_ext = ?", {dbint(file_id)}) == 0)
            for (long i = 0, n = db_result_numrecords(r); i < n; ++i)
                object_id = db_result_long(r, i, 0);
        if (r)
            object_free(r);
    }
    // An existing object is left as it is, so its tags, description and usage count survive a
    // rescan. A new one starts with flags 1, a count of 0 and empty texts.
    if (!object_id &&
        dbrun(nullptr,
            "INSERT INTO objects (name, file_id_ext, typed_usage_count, flags, tags, role_id_ext, description) "
            "VALUES (?, ?, 0, 1, '', ?, '')",
            {dbtext(objname.c_str()), dbint(file_id), dbint(role.id)}) == 0)
        object_id = lastinsertid();
    // Contents are attached to an object id, so nothing is harvested when the object row could not
    // be made. The kind chooses the reader: documentation pages go to the XML one, the other four
    // kinds to the JSON one.
    if (harvest && object_id) {
        if (kindname == "reffile" || kindname == "tutorial" || kindname == "vignette")
            pathcache_detail::harvest_xml(name, path, object_id, objname, kindname);
        else if (kindname == "patcher" || kindname == "helpfile" || kindname == "fyxdsp" || kindname == "fyxzob")
            pathcache_detail::harvest_json(name, path, object_id, objname, kindname);
    }
    return 0;
}

// One folder: its row, its files, and the files it no longer holds.
long addfolder_do(short path, bool force, const char* signature)
{
    if (!live())
        return -1;
    char full[MAX_PATH_CHARS] = {0};
    if (path_topathname(path, "", full) != 0)
        return -1;
    std::string fullpath = full;
    std::string own = fullpath;
    while (own.size() > 1 && own.back() == '/')
        own.pop_back();
    // Takes the last part of the path after "/" or ":". For "Disk:/lib/.git/" the trailing slash
    // is dropped and ".git" remains, which the next test skips.
    const size_t slash = own.find_last_of("/:");
    own = slash == std::string::npos ? own : own.substr(slash + 1);
    if (!own.empty() && own[0] == '.')
        return 0;
    // Opened before any row is touched: a folder that cannot be read keeps its old signature, so
    // the change is not taken as dealt with. In an update its files stay at validity 0 and
    // finalize() marks them gone.
    FolderListing listing(path);
    if (!listing.open())
        return -1;
    t_database* db = s_db.load();
    // Every return below must pass a db_transaction_end() first; the unchanged folder, the failed
    // insert and the normal end each have their own.
    db_transaction_start(db);
    long folder_id = 0;
    std::string stored;
    {
        t_db_result* r = nullptr;
        if (dbrun(&r, "SELECT DISTINCT path_id, signature FROM paths WHERE fullpath = ?", {dbtext(fullpath.c_str())}) ==
                0 &&
            db_result_numrecords(r) > 0 && db_result_string(r, 0, 0)) {
            folder_id = db_result_long(r, 0, 0);
            const char* sig = db_result_string(r, 0, 1);
            stored = sig ? sig : "";
        }
        if (r)
            object_free(r);
    }
    if (folder_id) {
        dbrun(nullptr, "UPDATE paths SET signature = ? WHERE path_id = ?", {dbtext(signature), dbint(folder_id)});
        // An equal signature spares the listing. "<null>" stands for "no signature known" and two
        // of them prove nothing, so such a folder is listed on each update.
        if (!force && stored == signature && std::strcmp(signature, "<null>") != 0) {
            // Only files awaiting their check are confirmed. Those at -1 stay gone, and it takes a
            // fresh listing of the folder to bring them back.
            dbrun(nullptr, "UPDATE files SET validity = 1 WHERE path_id_ext = ? AND validity = 0", {dbint(folder_id)});
            db_transaction_end(db);
            return 0;
        }
    } else {
        const std::string epoch = datetext(0);
        if (dbrun(nullptr, "INSERT INTO paths (pathname, fullpath, date_modified, signature) VALUES (?, ?, ?, ?)",
                  {dbtext(own.c_str()), dbtext(fullpath.c_str()), dbtext(epoch.c_str()), dbtext(signature)}) != 0) {
            db_transaction_end(db);
            return -1;
        }
        folder_id = lastinsertid();
    }
    // Keyed by file name. Should two rows of the folder share a name, the later one read wins; the
    // other keeps validity 0 and is marked gone after the listing.
    std::unordered_map<std::string, Known> known;
    // A new database has no rows to know or to mark gone: the initial build
    // spares both scans of the files table per folder.
    const bool initial = s_initial_build.load();
    if (!initial) {
        t_db_result* r = nullptr;
        if (dbrun(&r, "SELECT file_id, filename, date_modified FROM files WHERE path_id_ext = ?", {dbint(folder_id)}) ==
            0)
            for (long i = 0, n = db_result_numrecords(r); i < n; ++i) {
                const char* id = db_result_string(r, i, 0);
                const char* fn = db_result_string(r, i, 1);
                const char* md = db_result_string(r, i, 2);
                if (id && fn)
                    known[fn] = Known{id, md ? md : ""};
            }
        if (r)
            object_free(r);
    }
    std::unordered_map<std::string, std::string> filters;
    bool include_mode = false;
    const bool filtered = folder_filters(fullpath.c_str(), filters, include_mode);
    long result = 0;
    const char* name = nullptr;
    t_fourcc type = 0;
    Listed entry{};
    // every entry, folders too (the "folder" role, type "fold")
    while (listing.next(name, type, entry)) {
        result = add_file(name, path, type, &entry, folder_id, known, filtered ? &filters : nullptr, include_mode);
        if (result == -1)
            break;
    }
    // What is still at 0 was not met in the listing. The rows are only marked here;
    // pathcache_flushorphans() deletes them with their objects.
    if (!initial)
        dbrun(nullptr, "UPDATE files SET validity = -1 WHERE path_id_ext = ? AND validity = 0", {dbint(folder_id)});
    db_transaction_end(db);
    return result;
}

// Made by pathcache_update() and deleted by the thread. If the thread cannot be started, the maker
// deletes it.
struct UpdateJob {
    std::vector<std::pair<short, std::string>> folders;   // path id and signature, taken on the main thread
};

void update_summary(long object);

// Links the metadata rows harvested during the update to their objects and
// rebuilds the summaries of every object with metadata.
void link_metadata()
{
    t_db_result* r = nullptr;
    if (sql(&r, "SELECT metadata_id, object_name, object_role_id_ext FROM metadata WHERE object_id_ext = 0") == 0)
        for (long i = 0, n = db_result_numrecords(r); i < n && live(); ++i) {
            const char* id = db_result_string(r, i, 0);
            const char* name = db_result_string(r, i, 1);
            const char* role = db_result_string(r, i, 2);
            if (!id || !name || !role)
                continue;
            const long obj = firstlong("SELECT DISTINCT object_id FROM objects WHERE role_id_ext = " +
                                           std::to_string(std::atol(role)) + " AND name = " + lit(name),
                                       0);
            // Rows without a match keep id 0 and are tried again at the next update, when the
            // object may have turned up.
            if (obj)
                sql(nullptr, "UPDATE metadata SET object_id_ext = " + std::to_string(obj) +
                                 " WHERE metadata_id = " + std::to_string(std::atol(id)));
        }
    if (r)
        object_free(r);
    r = nullptr;
    // Runs after the linking, so tags and descriptions that have just found their object are part
    // of its summary.
    if (sql(&r, "SELECT DISTINCT object_id_ext FROM metadata WHERE object_id_ext != 0") == 0)
        for (long i = 0, n = db_result_numrecords(r); i < n && live(); ++i)
            update_summary(db_result_long(r, i, 0));
    if (r)
        object_free(r);
}

void process_virtual();
void stop_addfolder();

// Asks the object bound to "qor" at the moment the queue element fires, and does nothing if none
// is bound by then.
void open_filebrowser_qfn(void*)
{
    if (t_object* qor = static_cast<t_object*>(gensym("qor")->s_thing))
        object_method_typed(qor, gensym("newfilebrowser"), 0, nullptr, nullptr);
}

// The preference "filebrowseratstartup": preferences are attributes of the
// object bound to "qor", which the application layer defines above this one.
bool browser_wanted_at_startup()
{
    auto* q = static_cast<t_object*>(gensym("qor")->s_thing);
    return qor::is_object(q) && object_attr_getlong(q, gensym("filebrowseratstartup")) != 0;
}

// Ends a completed scan. Links and queued metadata come first because they need the object rows
// the scan has just made; ready is set after the flush, so whoever waits for it finds committed
// data.
void finalize()
{
    if (!live())
        return;
    link_metadata();
    pathcache_metadata_dequeue();
    t_database* db = s_db.load();
    db_transaction_flush(db);
    s_ready.store(true);
    // Catches the files no folder step could confirm, such as those of folders taken out of the
    // search list or no longer readable.
    sql(nullptr, "UPDATE files SET validity = -1 WHERE validity = 0");
    // Switched on after the mass of writes is over; later single changes are announced.
    object_attr_setlong(db, gensym("changenotification"), 1);
    // The first finalisation of the process opens a file browser when the
    // preferences ask for one and none was opened yet (on the main thread).
    if (s_firstlaunch.exchange(false) && browser_wanted_at_startup() && !s_browser_already_opened &&
        s_qelem_open_filebrowser)
        qelem_set(s_qelem_open_filebrowser);
    // From here on the file has rows, and folders added later must look them up or they would
    // insert files twice.
    s_initial_build.store(false);
    s_launch.store(true);
    // Used as a flag: the value 1 is not an object and must not be followed as a pointer.
    // pathcache_free() sets it back to null.
    gensym("###QOR_DB_READY###")->s_thing = reinterpret_cast<void*>(static_cast<t_ptr_int>(1));
}

// Runs the full update: stores the roles, scans the folders in list order, adds the virtual
// objects, finalises. When it is told to stop, the last two steps are left out, so files of
// folders not reached are not marked gone.
void* update_thread(void* arg)
{
    auto* job = static_cast<UpdateJob*>(arg);
    if (live()) {
        std::vector<std::pair<std::string, long>> roles;
        {
            // Copied because role_add() takes the same mutex, which is not recursive; calling it
            // with the lock held would block the thread for good.
            std::lock_guard<std::mutex> g(s_rolelock);
            roles = s_role_definitions;
        }
        for (auto& r : roles)
            role_add(r.first, r.second);
        db_transaction_start(s_db.load());
        bool aborted = false;
        int count = 0;
        for (auto& f : job->folders) {
            if (s_kill_update.load()) {
                cpost("Qor: aborting db update\n");
                aborted = true;
                break;
            }
            addfolder_do(f.first, false, f.second.c_str());
            // Rests 10 ms after the 3rd, 6th, 9th folder and so on, so that other work gets its
            // turn; pathcache_setpacing(0) leaves the pauses out.
            if (++count % 3 == 0 && s_pacing.load())
                systhread_sleep(10);
        }
        if (!aborted) {
            process_virtual();
            finalize();
            cpost("Qor: db update complete\n");
        }
    }
    delete job;
    // The last act, after the job is gone: from this moment another update or the add-folder
    // thread may start.
    s_update_running.store(false);
    return nullptr;
}


// The LIKE pattern that finds a text anywhere: "%", "_" and "\" in the text
// stand for themselves (escaped with "\"), as an SQL literal.
std::string like_anywhere(const std::string& text)
{
    std::string p = "%";
    for (char c : text) {
        if (c == '%' || c == '_' || c == '\\')
            p += '\\';
        p += c;
    }
    p += '%';
    return lit(p) + " ESCAPE '\\'";
}

// A text as the inside of a JSON string: quotes, backslashes and control
// characters escaped; when the escaped text would pass `limit` bytes it ends
// before the character that does not fit (never inside a UTF-8 sequence or an
// escape).
std::string json_inner(const std::string& text, size_t limit)
{
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The first byte tells the length of a UTF-8 sequence: 110xxxxx two bytes, 1110xxxx three,
        // 11110xxx four. A stray continuation byte gets length 1 and is replaced further down.
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        // A sequence cut off by the end of the text is treated as a single byte, which keeps the
        // loop below inside the string and leads to the replacement character.
        if (i + n > text.size())
            n = 1;
        std::string unit;
        if (n > 1) {
            bool ok = true;
            for (size_t k = 1; k < n; ++k)
                ok = ok && (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
            unit = ok ? text.substr(i, n) : std::string("\xEF\xBF\xBD");   // a broken sequence: U+FFFD
            // Only the first byte of a broken sequence is consumed, so the bytes after it are
            // judged afresh: 0xC3 followed by "A" gives U+FFFD and then "A".
            if (!ok)
                n = 1;
        } else if (c == '"' || c == '\\') {
            unit = std::string("\\") + static_cast<char>(c);
        } else if (c == '\n') {
            unit = "\\n";
        } else if (c == '\t') {
            unit = "\\t";
        } else if (c == '\r') {
            unit = "\\r";
        } else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            unit = buf;
        } else if (c >= 0x80) {
            unit = "\xEF\xBF\xBD";
        } else {
            unit = std::string(1, static_cast<char>(c));
        }
        // The unit is added whole or not at all. With a limit of 5, the text abc"d gives abc\"
        // (five bytes) and stops before the d.
        if (out.size() + unit.size() > limit)
            break;
        out += unit;
        i += n;
    }
    return out;
}

// The searchable text of a record: leading white space dropped, runs of white
// space as one blank.
std::string squeeze(const char* text)
{
    std::string out;
    bool blank = false;
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') {
            blank = !out.empty();
            continue;
        }
        if (blank)
            out += ' ';
        blank = false;
        out += *p;
    }
    return out;
}

// An output file for search results that closes itself at the end of its scope. Write errors are
// logged but do not stop the search.
struct SearchFile {
    FILE* f = nullptr;
    std::string name;
    bool open(t_symbol* target)
    {
        char fname[MAX_PATH_CHARS] = {0};
        short path = 0;
        if (!target || path_frompotentialpathname(target->s_name, &path, fname) != 0) {
            cpost("error with db.search getting a proper path/name combination\n");
            return false;
        }
        char full[MAX_PATH_CHARS * 2] = {0};
        name = fname;
        if (path_toabsolutesystempath(path, fname, full) != 0 || !(f = std::fopen(full, "wb"))) {
            cpost("error with db.search: %s - error %ld creating temp file", fname, static_cast<long>(errno));
            return false;
        }
        return true;
    }
    void line(const std::string& text)
    {
        // Harmless without an open file; otherwise the text and one line feed are written.
        if (!f)
            return;
        if (std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fputc('\n', f) == EOF)
            cpost("error with db.search: error writing search results (%d)", errno);
    }
    ~SearchFile()
    {
        // Closing writes out what is still buffered, so an error such as a full disk may show up
        // only here.
        if (f && std::fclose(f) != 0)
            cpost("error with db.search: %s - error %d creating eof", name.c_str(), errno);
    }
};

// The records of one role, written as a JSON array's elements.
void write_records(SearchFile& out, t_db_result* r, bool withtext)
{
    const long n = db_result_numrecords(r);
    for (long i = 0; i < n; ++i) {
        const char* name = db_result_string(r, i, 0);
        const char* file = db_result_string(r, i, 1);
        out.line("\t\t{");
        out.line("\t\t\t\"name\" : \"" + json_inner(name ? name : "", 4093) + "\",");
        out.line("\t\t\t\"filename\" : \"" + json_inner(file ? file : "", 4093) + "\",");
        const std::string text = withtext ? squeeze(db_result_string(r, i, 2)) : std::string();
        // the whole line stays within 4095 characters
        out.line("\t\t\t\"text\" : \"" + json_inner(text, 4095 - 15) + "\"");
        out.line(i + 1 < n ? "\t\t}," : "\t\t}");
    }
}

// Finds documentation of one role that contains the text, among files marked present. With titles
// set, a hit in the title counts too. Errors are only returned, and the caller logs them and frees
// *r.
t_errorcode search_role(const std::string& text, const char* role, bool titles, t_db_result** r)
{
    const bool help = std::strcmp(role, "helpfile") == 0;
    std::string q = std::string("SELECT DISTINCT name, filename") + (help ? "" : ", doc_content") +
                    " FROM docs \t\t\t\t\tJOIN objects on docs.object_id_ext = objects.object_id \t\t\t\t\t"
                    "JOIN files on objects.file_id_ext = files.file_id \t\t\t\t\tWHERE ";
    if (titles)
        q += "((doc_content LIKE " + like_anywhere(text) + ") or (doc_title LIKE " + like_anywhere(text) + "))";
    else
        q += "doc_content LIKE " + like_anywhere(text);
    q += " AND role_id_ext IN \t\t\t\t\t(SELECT role_id FROM roles WHERE rolename = " + lit(role) +
         ") AND VALIDITY = 1";
    t_database* db = s_db.load();
    return static_cast<t_errorcode>(
        reinterpret_cast<t_ptr_int>(object_method(db, gensym("execstring_safe"), q.c_str(), r)));
}


// Metadata entries: (object name, role by name or id, class, data).
struct MetaEntry {
    std::string name;
    std::string role;   // a role name, or empty when roleid is given
    long roleid;
    std::string cls;
    std::string data;
};
std::mutex s_metalock;
// Entries stay here after they were written: pathcache_metadata_dequeue() copies the list and does
// not empty it. They are therefore offered again at every finalisation, which also fills a rebuilt
// file, and metadata_push() skips those already stored.
std::vector<MetaEntry> s_ll_metadata;

// An object's tags (joined by ", ") and description, from its metadata rows.
void update_summary(long object)
{
    const std::string id = std::to_string(object);
    t_db_result* r = nullptr;
    std::string tags;
    if (sql(&r, "SELECT DISTINCT data FROM metadata WHERE class = 'tag' AND object_id_ext = " + id) == 0)
        for (long i = 0, n = db_result_numrecords(r); i < n; ++i) {
            const char* d = db_result_string(r, i, 0);
            const std::string next = (tags.empty() ? "" : ", ") + std::string(d ? d : "");
            // Stops before the tag that would take the text past 4095 bytes, so the list ends with
            // a whole tag. Two tags "a" and "b" are joined as "a, b".
            if (tags.size() + next.size() > 4095)
                break;
            tags += next;
        }
    sql(nullptr, "UPDATE objects SET tags = " + lit(tags) + " WHERE object_id = " + id);
    if (sql(&r, "SELECT DISTINCT data FROM metadata WHERE class = 'description' AND object_id_ext = " + id) == 0 &&
        db_result_numrecords(r) > 0 && db_result_string(r, 0, 0))
        sql(nullptr, "UPDATE objects SET description = " + lit(db_result_string(r, 0, 0)) + " WHERE object_id = " + id);
    if (r)
        object_free(r);
}

// Attaches one entry to the objects that have its name and role. An unknown role drops the entry,
// and without a matching object no row is written.
void metadata_push(const MetaEntry& e)
{
    long role = e.roleid;
    if (!e.role.empty()) {
        std::lock_guard<std::mutex> g(s_rolelock);
        auto it = s_roles.find(e.role);
        role = it == s_roles.end() ? 0 : it->second.id;
    }
    if (!role || !live())
        return;
    t_database* db = s_db.load();
    db_transaction_start(db);
    const std::string objects =
        "SELECT object_id FROM objects WHERE name = " + lit(e.name) + " AND role_id_ext = " + std::to_string(role);
    // Looks for the same class and data on an object of that name and role. Finding one ends the
    // work, which is what makes offering an entry repeatedly harmless.
    const long stored = firstlong("SELECT DISTINCT metadata_id FROM metadata WHERE class = " + lit(e.cls) +
                                      " AND data = " + lit(e.data) + " AND object_id_ext IN (" + objects + ")",
                                  0);
    if (!stored) {
        t_db_result* r = nullptr;
        if (sql(&r, objects) == 0)
            for (long i = 0, n = db_result_numrecords(r); i < n; ++i) {
                const long obj = db_result_long(r, i, 0);
                // Rows still waiting with object id 0 do not count as stored above. Such a copy is
                // removed here, so the insert that follows does not double it.
                sql(nullptr, "DELETE FROM metadata WHERE class = " + lit(e.cls) + " AND data = " + lit(e.data) +
                                 " AND object_name = " + lit(e.name) + " AND object_role_id_ext = " +
                                 std::to_string(role));
                sql(nullptr, "INSERT INTO metadata ('object_id_ext', 'class', 'data', 'object_name', "
                             "'object_role_id_ext') VALUES ( " +
                                 std::to_string(obj) + ", " + lit(e.cls) + ", " + lit(e.data) + ", " + lit(e.name) +
                                 ", " + std::to_string(role) + ")");
                update_summary(obj);
            }
        if (r)
            object_free(r);
    }
    db_transaction_end(db);
}

}  // namespace

QOR_BEGIN_C

void pathcache_metadata_dequeue(void)
{
    std::vector<MetaEntry> copy;
    {
        std::lock_guard<std::mutex> g(s_metalock);
        copy = s_ll_metadata;
    }
    for (const MetaEntry& e : copy)
        metadata_push(e);
}

QOR_END_C

namespace {

// The given name, else "exported-metadata.json" in the preferences folder, else "" when that
// folder is not known. Export gives up on "".
std::string metadata_file(t_symbol* given)
{
    if (given && given->s_name[0])
        return given->s_name;
    short prefs = s_prefspath.load();
    char full[MAX_PATH_CHARS * 2] = {0};
    if (prefs && path_toabsolutesystempath(prefs, "exported-metadata.json", full) == 0)
        return full;
    return "";
}

}  // namespace

QOR_BEGIN_C

t_symbol* s_sym_dbpath = nullptr;
long s_browser_already_opened = 0;

// The symbols and the queue element are made once per process. The names and paths are worked out
// on every call, since pathcache_db_setenable() may have set the preferences folder in between.
void pathcache_init(void)
{
    if (!s_inited.exchange(true)) {
        for (const char* name : {"__qor5db__", "chapter", "external", "ignore", "include", "internal", "private",
                                 "abstraction", "pfft", "poly", "midi", "kux", "zobrin", "fyx", "fyxdsp", "fyxzob"})
            gensym(name);
        if (!s_qelem_open_filebrowser)
            s_qelem_open_filebrowser = qelem_new(nullptr, qor::as_method(open_filebrowser_qfn));
    }
    compute_filename();
    char native[MAX_PATH_CHARS * 2] = {0};
    if (!s_db_filepath.empty() &&
        path_nameconform(s_db_filepath.c_str(), native, pathstyle_native, pathtype_boot) == 0)
        s_sym_dbpath = gensym(native);
    else
        s_sym_dbpath = s_db_filepath.empty() ? nullptr : gensym(s_db_filepath.c_str());
}

void pathcache_newfilebrowseropened(void) { s_browser_already_opened = 1; }

void pathcache_datetostring(t_ptr_uint seconds, char* string) { db_util_datetostring(seconds, string); }

t_ptr_uint pathcache_stringtodate(const char* string, t_ptr_uint* date) { return db_util_stringtodate(string, date); }

void pathcache_getFCC_from_long(t_fourcc type, char* out) { fileformat_typetostring(type, out); }

// Returns a pointer into name, not a copy: for "demo.txt" and "demo" it is ".txt". Null when
// stripped is not the beginning of name or nothing was stripped.
const char* pathcache_getsuffix(const char* name, const char* stripped)
{
    if (!name || !stripped)
        return nullptr;
    const size_t n = std::strlen(stripped);
    if (n >= std::strlen(name) || std::strncmp(name, stripped, n) != 0)
        return nullptr;
    return name + n;
}

// Only records the wish: an open database is not closed, and a closed one opens with the next
// pathcache_db_new(). A prefspath of 0 keeps the folder set before.
void pathcache_db_setenable(long on, short prefspath)
{
    s_enabled.store(on != 0);
    if (prefspath)
        s_prefspath.store(prefspath);
}

t_database* pathcache_db(void) { return s_db.load(); }
// This pointer and the next belong to strings that compute_filename() rewrites, so they should be
// used at once and not kept across a pathcache_init().
const char* pathcache_db_filename(void) { return s_db_filename.c_str(); }
const char* pathcache_db_filepath(void) { return s_db_filepath.c_str(); }
void pathcache_setpacing(long on) { s_pacing.store(on != 0); }
long pathcache_updating(void) { return s_update_running.load() ? 1 : 0; }

// For short formatted statements. vsnprintf returns the length the full text needs, so 4096 or
// more means that it was cut; such a statement is refused with -1, because a shortened one could
// still be valid and do something else.
t_errorcode pathcache_sql(t_db_result** result, const char* fmt, ...)
{
    if (!s_db.load())
        return 0;
    char text[4096];
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    if (n < 0 || n >= 4096) {
        cpost("DB: Query Overrun!\n");
        return -1;
    }
    return sql(result, text);
}

// Opens the database and starts the first update; does nothing when one is open or the database is
// switched off. The two flags are cleared before the update because live() must be true for the
// schema's types and roles to be written.
void pathcache_db_new(void)
{
    if (s_db.load() || !s_enabled.load())
        return;
    pathcache_init();
    if (!open_object()) {
        if (!s_db_filepath.empty())
            cpost("Qor: the database %s could not be opened; it is kept as it is and the database is off until the "
                  "next start\n",
                  s_db_filepath.c_str());
        return;
    }
    s_freeing.store(false);
    s_kill_update.store(false);
    pathcache_update(nullptr);
}

// One update at a time: the call returns without effect while another is being prepared or
// running. The schema is checked on the calling thread, the folder scan goes to a thread of its
// own, and the result is 0 in either case.
long pathcache_update(void*)
{
    // The exchange is reached only when no thread runs, and from then on every way out has to
    // clear s_in_update, or no further update could start.
    if (s_update_running.load() || s_in_update.exchange(true))
        return 0;
    cpost("Qor: starting db update (schema version %s)\n", k_version);
    if (!create_schema(0)) {
        s_in_update.store(false);
        return 0;
    }
    // The search list and the fast cache's signatures are read here, on the
    // main thread that owns them; the thread gets its own copy.
    auto* job = new UpdateJob();
    t_pathcache_fast* cache = path_getcache();
    for (t_pathlink* l = g_path_pathlist_search; l; l = l->l_next) {
        char* sig = nullptr;
        std::string s = "<null>";
        if (cache && pathcache_fast_getfoldersignature(cache, l->l_path, &sig) == 0 && sig)
            s = sig;
        if (sig)
            sysmem_freeptr(sig);
        job->folders.emplace_back(l->l_path, s);
    }
    if (s_update_thread) {   // a finished update's thread, not yet joined
        unsigned int rv = 0;
        systhread_join(s_update_thread, &rv);
        s_update_thread = nullptr;
    }
    // Set before the thread exists: a thread that finishes quickly clears it itself, and setting
    // it afterwards would leave it true for ever.
    s_update_running.store(true);
    if (systhread_create(reinterpret_cast<method>(update_thread), job, 0, -32, 0, &s_update_thread) != 0) {
        s_update_running.store(false);
        delete job;
    }
    s_in_update.store(false);
    return 0;
}

void pathcache_free(void)
{
    if (!s_db.load())
        return;
    // First of all steps: live() turns false, so loops in either worker stop at their next test.
    // Both threads are then joined while s_db is still valid, and only after that is the database
    // flushed, backed up and closed.
    s_freeing.store(true);
    stop_addfolder();
    s_kill_update.store(true);
    if (s_update_thread) {
        unsigned int rv = 0;
        systhread_join(s_update_thread, &rv);
        s_update_thread = nullptr;
    }
    t_database* db = s_db.load();
    object_method(db, gensym("flush"));
    object_method(db, gensym("create_backup"));
    db_close(&db);
    s_db.store(nullptr);
    {
        std::lock_guard<std::mutex> g(s_typelock);
        s_typekeys.clear();
        ++s_typegeneration;
    }
    s_ready.store(false);
    // Put back so that pathcache_db_new() can open the database again in the same session.
    s_freeing.store(false);
    s_kill_update.store(false);
    gensym("###QOR_DB_READY###")->s_thing = nullptr;
}

t_errorcode pathcache_role_define(t_symbol* name, long showsuffix)
{
    if (!name || !name->s_name[0])
        return 0;
    {
        // The lock ends with this block because role_add() takes it as well. Defining a name again
        // replaces its showsuffix and keeps its place in the list, and with it the order in which
        // ids are given out.
        std::lock_guard<std::mutex> g(s_rolelock);
        bool found = false;
        for (auto& d : s_role_definitions)
            if (d.first == name->s_name) {
                d.second = showsuffix;
                found = true;
            }
        if (!found)
            s_role_definitions.emplace_back(name->s_name, showsuffix);
    }
    if (s_db.load())
        role_add(name->s_name, showsuffix);
    return 0;
}

// Turns a four-char type and suffix into the id of a types row, asking in order the thread's last
// answer, the shared table and the database, and inserting a row when nothing fits. It returns 0
// without a database or when the insert fails.
long pathcache_gettypekey(const char* fcc, const char* suffix, const char* description)
{
    if (!live())
        return 0;
    const std::string f = fcc ? fcc : "", s = suffix ? suffix : "";
    // suffixes are compared without regard to case (".TXT" is ".txt")
    std::string key = f + '\0';
    for (char c : s)
        key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // the files of a folder mostly share their type: the last answer is kept
    // per thread while the table of keys is not emptied
    thread_local std::string lastkey;
    thread_local long lastid = 0;
    thread_local unsigned lastgeneration = 0;
    if (lastid && lastgeneration == s_typegeneration.load() && key == lastkey)
        return lastid;
    {
        std::lock_guard<std::mutex> g(s_typelock);
        auto it = s_typekeys.find(key);
        if (it != s_typekeys.end()) {
            lastkey = key;
            lastid = it->second;
            lastgeneration = s_typegeneration.load();
            return it->second;
        }
    }
    // "%" and "_" in a suffix stand for themselves
    std::string pattern;
    // LIKE is used because SQLite compares ASCII letters in it without regard to case, which
    // matches the lower-case key. The escapes keep its two wildcards from acting, so the suffix
    // "_a" does not find "xa".
    for (char c : s) {
        if (c == '%' || c == '_' || c == '\\')
            pattern += '\\';
        pattern += c;
    }
    auto first = [](const char* text, std::initializer_list<t_db_param> values) {
        t_db_result* r = nullptr;
        long v = 0;
        if (dbrun(&r, text, values) == 0 && db_result_numrecords(r) > 0 && db_result_string(r, 0, 0))
            v = db_result_long(r, 0, 0);
        if (r)
            object_free(r);
        return v;
    };
    long id = first("SELECT DISTINCT type_id FROM types WHERE fcc = ? AND suffix LIKE ? ESCAPE '\\'",
                    {dbtext(f.c_str()), dbtext(pattern.c_str())});
    // A row without a suffix stands for its type whatever the suffix. Since create_schema() makes
    // such rows for "fold" and for the empty type, a folder named "a.b" gets the plain folder row,
    // and entries without a type share one row.
    if (!id)
        id = first("SELECT DISTINCT type_id FROM types WHERE fcc = ? AND suffix = ''", {dbtext(f.c_str())});
    if (!id && dbrun(nullptr, "INSERT INTO types ('fcc', 'suffix', 'description') VALUES (?, ?, ?)",
                   {dbtext(f.c_str()), dbtext(s.c_str()), dbtext(description ? description : "")}) == 0)
        id = lastinsertid();
    // A 0 is not remembered, so a lookup that failed is tried again at the next call.
    if (id) {
        std::lock_guard<std::mutex> g(s_typelock);
        s_typekeys[key] = id;
    }
    return id;
}

// Deletes what earlier steps only marked as gone. The order is forced: metadata and docs are found
// through objects, and objects through files, so the files go last. Rows in paths are kept.
void pathcache_flushorphans(void)
{
    if (!live())
        return;
    t_database* db = s_db.load();
    db_transaction_start(db);
    sql(nullptr, "DELETE FROM metadata WHERE object_id_ext IN (SELECT object_id FROM objects WHERE file_id_ext IN "
                 "(SELECT file_id FROM files WHERE validity = -1))");
    sql(nullptr, "DELETE FROM docs WHERE object_id_ext IN (SELECT object_id FROM objects WHERE file_id_ext IN "
                 "(SELECT file_id FROM files WHERE validity = -1))");
    sql(nullptr, "DELETE FROM objects WHERE file_id_ext IN (SELECT file_id FROM files WHERE validity = -1)");
    sql(nullptr, "DELETE FROM files WHERE validity = -1");
    db_transaction_end(db);
}

QOR_END_C

QOR_BEGIN_C

void pathcache_db_search(t_symbol* out, t_symbol* role, t_symbol* text)
{
    if (!live() || !out || !role || !text)
        return;
    t_db_result* r = nullptr;
    // The query runs before the output file is opened, so a failed search does not overwrite an
    // earlier result file.
    if (search_role(text->s_name, role->s_name, false, &r) != 0) {
        cpost("error with db.search query\n");
        if (r)
            object_free(r);
        return;
    }
    {
        // The inner scope closes the file, and with it writes the last bytes, before the function
        // returns to its caller.
        SearchFile f;
        if (f.open(out)) {
            f.line("{");
            f.line("\t\"results\" : [");
            write_records(f, r, std::strcmp(role->s_name, "helpfile") != 0);
            f.line("\t]");
            f.line("}");
        }
    }
    if (r)
        object_free(r);
}

// Searches titles and contents for four kinds of documentation and writes one array per kind under
// its name. Kinds without a hit are left out of the output.
void pathcache_db_simpledocsearch(t_symbol* out, t_symbol* text)
{
    if (!live() || !out || !text)
        return;
    SearchFile f;
    if (!f.open(out))
        return;
    f.line("{");
    f.line("\t\"results\" : {");
    std::string t = text->s_name;
    if (t.size() > 4095)
        t.resize(4095);
    // Drops one quote mark at each end, so a quoted phrase is searched without its quotes:
    // "reverb" becomes reverb. The two ends are tested separately and need not match.
    if (!t.empty() && (t.front() == '"' || t.front() == '\''))
        t.erase(0, 1);
    if (!t.empty() && (t.back() == '"' || t.back() == '\''))
        t.pop_back();
    bool wrote = false;
    for (const char* role : {"reffile", "tutorial", "vignette", "helpfile"}) {
        t_db_result* r = nullptr;
        if (search_role(t, role, true, &r) != 0) {
            cpost("error with db.search query\n");
            if (r)
                object_free(r);
            return;
        }
        if (db_result_numrecords(r) > 0) {
            // The comma goes in front of every array but the first one written, since it is not
            // known beforehand whether a later kind will have hits.
            if (wrote)
                f.line(",");
            f.line(std::string("\t\t\"") + role + "\" : [");
            write_records(f, r, std::strcmp(role, "helpfile") != 0);
            f.line("\t\t]");
            wrote = true;
        }
        if (r)
            object_free(r);
    }
    f.line("\t}\n}");
}

QOR_END_C

QOR_BEGIN_C

void pathcache_addmetadata(t_symbol* name, const t_atom* role, t_symbol* cls, t_symbol* data, long asmessage)
{
    if (!name || !role || !cls || !data)
        return;
    MetaEntry e{name->s_name, "", 0, cls->s_name, data->s_name};
    if (atom_gettype(role) == A_SYM)
        e.role = atom_getsym(role)->s_name;
    else
        e.roleid = static_cast<long>(atom_getlong(role));
    // Without a usable database the entry waits for the next finalisation, and so does a message
    // that arrives before the first update is done, as the object it names may not have a row yet.
    if (!live() || (asmessage && !s_ready.load())) {
        std::lock_guard<std::mutex> g(s_metalock);
        s_ll_metadata.push_back(e);
        return;
    }
    metadata_push(e);
}

// Counts equal entries in the queue, including those already written, since the queue is not
// emptied. Entries queued with a numeric role have an empty role name and match only an empty
// role.
long pathcache_metadata_queuecount(const char* name, const char* role, const char* cls, const char* data)
{
    if (!name || !role || !cls || !data)
        return 0;
    std::lock_guard<std::mutex> g(s_metalock);
    return static_cast<long>(std::count_if(s_ll_metadata.begin(), s_ll_metadata.end(), [&](const MetaEntry& e) {
        return e.name == name && e.role == role && e.cls == cls && e.data == data;
    }));
}

void pathcache_update_metadata_summary(long object)
{
    if (live() && object > 0)
        update_summary(object);
}

void pathcache_exportmetadata(t_symbol* file)
{
    if (!live())
        return;
    const std::string target = metadata_file(file);
    if (target.empty())
        return;
    t_db_result* r = nullptr;
    // All columns are exported under their own names; the import below finds its four by those
    // names.
    if (sql(&r, "SELECT * FROM metadata") == 0 && r) {
        t_atom a;
        atom_setsym(&a, gensym(target.c_str()));
        object_method_typed(r, gensym("export"), 1, &a, nullptr);
    }
    if (r)
        object_free(r);
}

void pathcache_importmetadata(t_symbol* file)
{
    if (!live())
        return;
    const std::string source = metadata_file(file);
    auto* r = static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("sqlite_result"), 0, nullptr));
    if (!r)
        return;
    t_atom a;
    atom_setsym(&a, gensym(source.c_str()));
    object_method_typed(r, gensym("import"), 1, &a, nullptr);
    // Columns are looked up by name, so their order in the file does not matter. If one of the
    // four is missing, nothing is imported.
    long fcls = -1, fdata = -1, fname = -1, frole = -1;
    for (long i = 0, n = db_result_numfields(r); i < n; ++i) {
        const char* f = db_result_fieldname(r, i);
        const std::string fn = f ? f : "";
        if (fn == "class")
            fcls = i;
        else if (fn == "data")
            fdata = i;
        else if (fn == "object_name")
            fname = i;
        else if (fn == "object_role_id_ext")
            frole = i;
    }
    if (fcls >= 0 && fdata >= 0 && fname >= 0 && frole >= 0) {
        db_transaction_start(s_db.load());
        for (long i = 0, n = db_result_numrecords(r); i < n; ++i) {
            const char* c = db_result_string(r, i, fcls);
            const char* d = db_result_string(r, i, fdata);
            const char* o = db_result_string(r, i, fname);
            // Object ids in the file are ignored, as they belong to the database that was
            // exported; name and role find the object afresh. The role is a number here and must
            // mean the same role in this database.
            metadata_push(MetaEntry{o ? o : "", "", db_result_long(r, i, frole), c ? c : "", d ? d : ""});
        }
        db_transaction_end(s_db.load());
    }
    object_free(r);
}

QOR_END_C

// ---- folder changes, objects without files, reset, dump, filters ----

namespace {

struct Virtual {
    std::string kind, name, file;   // file empty when none was given
};
std::mutex s_virtlock;
// Unlike the metadata queue this one is used up: process_virtual() takes entries out from the
// front.
std::vector<Virtual> s_ll_virtualobjects;
std::mutex s_addlock;
std::vector<short> s_added_folders;
t_qelem* s_qelem_addfolders = nullptr;
t_qelem* s_qelem_virtualobjects = nullptr;
t_systhread s_addfolder_thread = nullptr;
std::atomic<bool> s_addfolder_running{false};

struct AddJob {
    std::vector<std::pair<short, std::string>> folders;
};

// Matches by name alone in any folder and gives the first row found, or 0.
long file_id_of(const std::string& filename)
{
    return firstlong("SELECT file_id FROM files WHERE filename = " + lit(filename), 0);
}

// Gives objects without a file of their own a row under the application's file or their bundle's.
// It is called by the update thread and, after launch, from a queue element.
void process_virtual()
{
    if (!live())
        return;
    size_t count;
    {
        std::lock_guard<std::mutex> g(s_virtlock);
        // The number is fixed at the start, so entries added meanwhile wait for a later pass and
        // the loop is sure to end. The lock is held for each removal, not during the statements.
        count = s_ll_virtualobjects.size();
    }
    const long app = file_id_of("Qor.app");
    for (size_t i = 0; i < count && live(); ++i) {
        Virtual v;
        {
            std::lock_guard<std::mutex> g(s_virtlock);
            if (s_ll_virtualobjects.empty())
                break;
            v = s_ll_virtualobjects.front();
            s_ll_virtualobjects.erase(s_ll_virtualobjects.begin());
        }
        if (v.name.empty())
            continue;
        long fileid = app, flags = 2;
        if (v.kind == "alias" || v.kind == "external") {
            // the bundle's own row when it is known, else the application's
            if (!v.file.empty())
                if (const long f = file_id_of(v.file + ".qzo"))
                    fileid = f;
            flags = v.kind == "alias" ? 4 : 2;
        } else if (v.kind != "internal") {
            // An entry of any other kind has already left the queue at this point and is dropped.
            continue;
        }
        const std::string f = std::to_string(fileid);
        // Registering the same object again adds no second row. The literal 3 is the id of the
        // "object" role, fixed by the order of definitions in create_schema().
        if (!firstlong("SELECT DISTINCT object_id FROM objects WHERE file_id_ext = " + f + " AND name = " +
                           lit(v.name) + " AND role_id_ext = 3",
                       0))
            sql(nullptr, "INSERT INTO objects (file_id_ext, name, role_id_ext, flags, tags, typed_usage_count) "
                         "\t\t\t\t\t\t\t\t\t VALUES (" +
                             f + ", " + lit(v.name) + ", 3, " + std::to_string(flags) + ", '', 0 )");
    }
}

void virtual_qfn(void*) { process_virtual(); }

// Lists the queued folders, then turns change notification back on, which pathcache_addfolder()
// had switched off. When the database is closing it stops between folders and leaves the flush to
// pathcache_free().
void* addfolder_thread(void* arg)
{
    auto* job = static_cast<AddJob*>(arg);
    if (live()) {
        t_database* db = s_db.load();
        db_transaction_start(db);
        for (auto& f : job->folders) {
            if (s_kill_update.load() || !live())
                break;
            // listed again even when its signature looks the same: a changed
            // folder had its rows marked gone first, and only a listing
            // brings back those of files still there
            addfolder_do(f.first, true, f.second.c_str());
        }
        if (live()) {
            object_attr_setlong(db, gensym("changenotification"), 1);
            db_transaction_flush(db);
        }
    }
    delete job;
    s_addfolder_running.store(false);
    return nullptr;
}

// Waits for the thread to end and sets the handle to null, so a second call does nothing. A null
// handle is allowed.
void join(t_systhread& t)
{
    if (t) {
        unsigned int rv = 0;
        systhread_join(t, &rv);
        t = nullptr;
    }
}

// On the main thread: starts the add-folder thread with the folders queued so
// far, unless a worker runs (then it tries again on a later pass). Before the
// database is ready the folders wait; once the update ended without making it
// ready, they are dropped.
void addfolders_qfn(void*)
{
    if (!live())
        return;
    if (s_update_running.load() || s_addfolder_running.load() || s_in_update.load()) {
        // Setting the element again makes this function its own timer: it comes back until the
        // worker is done, and the queued folders stay where they are.
        qelem_set(s_qelem_addfolders);
        return;
    }
    std::vector<short> folders;
    {
        std::lock_guard<std::mutex> g(s_addlock);
        // The swap takes the whole queue and empties it in one step under the lock; a folder added
        // after it belongs to the next round.
        folders.swap(s_added_folders);
    }
    if (folders.empty() || !s_ready.load())
        return;
    auto* job = new AddJob();
    t_pathcache_fast* cache = path_getcache();
    for (short p : folders) {
        char* sig = nullptr;
        std::string text = "<null>";
        if (cache && pathcache_fast_getfoldersignature(cache, p, &sig) == 0 && sig)
            text = sig;
        if (sig)
            sysmem_freeptr(sig);
        job->folders.emplace_back(p, text);
    }
    // The earlier thread has ended, as the flag tested above shows, but its handle must be joined
    // before the new one overwrites it.
    join(s_addfolder_thread);
    s_addfolder_running.store(true);
    if (systhread_create(reinterpret_cast<method>(addfolder_thread), job, 0, -32, 0, &s_addfolder_thread) != 0) {
        s_addfolder_running.store(false);
        delete job;
    }
}

// The thread ends early only if live() is already false or the update is being killed, so
// pathcache_free() sets s_freeing before it calls this. Otherwise the join waits for all folders
// of the job.
void stop_addfolder()
{
    join(s_addfolder_thread);
    s_addfolder_running.store(false);
    std::lock_guard<std::mutex> g(s_addlock);
    s_added_folders.clear();
}

void make_qelems()
{
    if (!s_qelem_addfolders)
        s_qelem_addfolders = qelem_new(nullptr, qor::as_method(addfolders_qfn));
    if (!s_qelem_virtualobjects)
        s_qelem_virtualobjects = qelem_new(nullptr, qor::as_method(virtual_qfn));
}

}  // namespace

QOR_BEGIN_C

long pathcache_addfolder(short path)
{
    if (!s_db.load() || !path)
        return 0;
    make_qelems();
    object_attr_setlong(s_db.load(), gensym("changenotification"), 0);
    {
        std::lock_guard<std::mutex> g(s_addlock);
        if (std::find(s_added_folders.begin(), s_added_folders.end(), path) == s_added_folders.end())
            s_added_folders.push_back(path);
    }
    qelem_set(s_qelem_addfolders);
    return 0;
}

// Stays 1 from the queueing of a folder until its thread has finished, apart from the short step
// in addfolders_qfn() between taking the queue and starting the thread.
long pathcache_addfolder_working(void)
{
    std::lock_guard<std::mutex> g(s_addlock);
    return (s_addfolder_running.load() || !s_added_folders.empty()) ? 1 : 0;
}

// Marks the folder's files as gone and deletes nothing. The folder's row keeps its signature,
// which is why the add-folder thread must force a listing when the folder comes back.
void pathcache_removefolder(short path, long)
{
    t_database* db = s_db.load();
    if (!live() || !path)
        return;
    object_attr_setlong(db, gensym("changenotification"), 0);
    db_transaction_start(db);
    char full[MAX_PATH_CHARS] = {0};
    if (path_topathname(path, "", full) != 0) {
        cpost("path_topotentialname failed in pathcache_removefolder_do()\n");
    } else if (const long id = firstlong("SELECT DISTINCT path_id FROM paths WHERE fullpath = " + lit(full), 0)) {
        sql(nullptr, "UPDATE files SET validity = -1 WHERE path_id_ext = " + std::to_string(id));
    }
    db_transaction_end(db);
    object_attr_setlong(db, gensym("changenotification"), 1);
}

// Empties the database and builds it again in the same file. With the version row gone,
// create_schema() takes the file for a new one and the scan runs as an initial build.
void pathcache_reset(void)
{
    if (!live())
        return;
    // the workers end first: the tables go away under them otherwise
    join(s_addfolder_thread);
    join(s_update_thread);
    for (const char* t : {"docs", "environment", "files", "metadata", "objects", "paths", "roles", "types"})
        sql(nullptr, std::string("DROP TABLE ") + t);
    {
        std::lock_guard<std::mutex> g(s_typelock);
        s_typekeys.clear();
        ++s_typegeneration;
    }
    {
        // The ids went with the table. The definitions in s_role_definitions are kept, and the
        // update gives them new rows.
        std::lock_guard<std::mutex> g(s_rolelock);
        s_roles.clear();
    }
    pathcache_update(nullptr);
}

void pathcache_addvirtual(t_symbol* kind, t_symbol* name, t_symbol* file)
{
    if (!kind || !name)
        return;
    {
        std::lock_guard<std::mutex> g(s_virtlock);
        s_ll_virtualobjects.push_back(Virtual{kind->s_name, name->s_name, file ? file->s_name : ""});
    }
    // Before the first update has finished, the entry just waits in the queue, since that update
    // collects it on its own.
    if (s_launch.load()) {
        make_qelems();
        qelem_set(s_qelem_virtualobjects);
    }
}

void pathcache_object_addinternal(t_symbol* name)
{
    if (s_enabled.load() && name)
        pathcache_addvirtual(gensym("internal"), name, nullptr);
}

// The value is kept for the next open_object() and, if a database is open, applied to it as well.
void pathcache_db_log(long on)
{
    s_log.store(on);
    if (t_database* db = s_db.load())
        object_attr_setlong(db, gensym("log"), on);
}

// Sets the word for one kind in one folder; a second call for the same pair replaces it. It acts
// when a folder is next listed, so folders whose signature has not changed keep their rows as they
// are.
void pathcache_filter(t_symbol* value, t_symbol* folder, t_symbol* kind)
{
    if (!value || !folder || !kind)
        return;
    const std::string key = conformed(folder->s_name);
    if (key.empty())
        return;
    std::lock_guard<std::mutex> g(s_filterlock);
    s_hash_filters[key][kind->s_name] = value->s_name;
}

void pathcache_clearfilters(void)
{
    std::lock_guard<std::mutex> g(s_filterlock);
    s_hash_filters.clear();
}

// Writes one file per table, named after the target: "dump" gives "dump.files.qordbtable" and so
// on. The docs table is not among them. A table whose path cannot be resolved is skipped and the
// others still follow.
void pathcache_dump(t_symbol* target)
{
    char name[MAX_PATH_CHARS] = {0};
    short path = 0;
    bool ok = false;
    if (target && target->s_name[0])
        ok = path_frompotentialpathname(target->s_name, &path, name) == 0;
    if (!ok) {
        object_error(nullptr, "qor cannot create file for database dump");
        return;
    }
    if (!live())
        return;
    for (const char* table : {"environment", "files", "metadata", "objects", "paths", "roles", "types"}) {
        char file[512];
        std::snprintf(file, sizeof file, "%s.%s.qordbtable", name, table);
        char full[MAX_PATH_CHARS * 2] = {0};
        if (path_toabsolutesystempath(path, file, full) != 0)
            continue;
        t_db_result* r = nullptr;
        if (sql(&r, std::string("SELECT * FROM ") + table) == 0 && r) {
            t_atom a;
            atom_setsym(&a, gensym(full));
            object_method_typed(r, gensym("export"), 1, &a, nullptr);
        }
        if (r)
            object_free(r);
    }
}

QOR_END_C

namespace pathcache_detail {

// Lets the harvesting code reach the helpers above, which are private to this file. The leading
// "::" is needed: without it each wrapper would call itself.
t_errorcode sql(t_db_result** result, const std::string& text) { return ::sql(result, text); }
std::string lit(const std::string& text) { return ::lit(text); }
bool live() { return ::live(); }
// Gives 0 for a role that has no row yet, the same value metadata_push() takes as unknown.
long roleid(const std::string& name)
{
    std::lock_guard<std::mutex> g(s_rolelock);
    auto it = s_roles.find(name);
    return it == s_roles.end() ? 0 : it->second.id;
}
void pushmetadata(const std::string& name, const std::string& role, const std::string& cls, const std::string& data)
{
    metadata_push(MetaEntry{name, role, 0, cls, data});
}

}  // namespace pathcache_detail
