// The SQL engine classes "sqlite", "sqlite_result" and "sqlite_view", a thin
// layer over the system's SQLite library. Built as the plug-in bundle
// sqlite.qzo; it uses only the public API, as any plug-in does.
//
// One connection per database name ("@db"): a second object made with a name
// that is already open shares its connection (reference-counted). Statements
// of every object on a connection are serialised by the connection's lock, so
// worker threads and the main thread may send "execstring" at the same time.
// "starttransaction" and "endtransaction" nest: BEGIN at depth 0, COMMIT when
// the depth falls back to 0; "flush" commits whatever is open.
//
// "execparams" runs one statement with values bound to its "?" parameters; the
// statement is prepared once per connection and kept, so a statement run for
// every file of a folder is parsed once.
#include "qor/qor.h"
#include "qor/qor_dbparam.h"

#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Connection {
    sqlite3* db = nullptr;
    std::recursive_mutex lock;
    int refs = 0;
    int depth = 0;
    std::string name;
    // Prepared statements of "execparams", by their text.
    std::unordered_map<std::string, sqlite3_stmt*> prepared;
};

constexpr size_t k_max_prepared = 64;

void drop_prepared(Connection* c)
{
    for (auto& [text, st] : c->prepared)
        sqlite3_finalize(st);
    c->prepared.clear();
}

std::mutex& connections_lock()
{
    static std::mutex m;
    return m;
}
std::map<std::string, Connection*>& connections()
{
    static std::map<std::string, Connection*> m;
    return m;
}

// The row id of the last row each thread inserted, per connection: another
// thread's insert between a thread's INSERT and its "getlastinsertid" does not
// change that thread's answer.
thread_local std::unordered_map<const Connection*, sqlite3_int64> t_lastinsert;

struct Result {
    t_object ob;
    std::vector<std::string>* names;
    std::vector<std::vector<std::string>>* rows;
    std::vector<std::vector<char>>* nulls;     // 1 where the field is SQL NULL
    std::vector<char*>* record;                // the record handed out by "nextrecord"
    long cursor;
};

struct Database;
struct View {
    t_object ob;
    t_symbol* query;
    Database* owner;
};

struct Database {
    t_object ob;
    t_symbol* db;
    t_symbol* filename;
    t_atom_long rambased;
    t_atom_long log;
    t_atom_long changenotification;
    Connection* conn;
    std::vector<View*>* views;
};

t_class* s_database_class = nullptr;
t_class* s_result_class = nullptr;
t_class* s_view_class = nullptr;

void* as_ptr(t_ptr_int v) { return reinterpret_cast<void*>(v); }

// ---------------------------------------------------------------------------
// Results

Result* result_make()
{
    auto* r = static_cast<Result*>(object_alloc(s_result_class));
    if (!r)
        return nullptr;
    r->names = new std::vector<std::string>();
    r->rows = new std::vector<std::vector<std::string>>();
    r->nulls = new std::vector<std::vector<char>>();
    r->record = new std::vector<char*>();
    r->cursor = 0;
    return r;
}

void* result_new(t_symbol*, long, t_atom*) { return result_make(); }

void result_free(Result* r)
{
    delete r->names;
    delete r->rows;
    delete r->nulls;
    delete r->record;
}

// The next record: an array of texts, one per field (SQL NULL as an empty
// text), or null when none is left. Callers that pass the addresses of a count
// and of a record pointer receive them there too.
void* result_nextrecord(Result* r, long* count, char*** fields)
{
    if (r->cursor < 0 || static_cast<size_t>(r->cursor) >= r->rows->size())
        return nullptr;
    std::vector<std::string>& row = (*r->rows)[static_cast<size_t>(r->cursor++)];
    r->record->clear();
    for (std::string& s : row)
        r->record->push_back(s.data());
    r->record->push_back(nullptr);
    if (count)
        *count = static_cast<long>(row.size());
    if (fields)
        *fields = r->record->data();
    return r->record->data();
}

void* result_reset(Result* r)
{
    r->cursor = 0;
    return nullptr;
}

void* result_clear(Result* r)
{
    r->rows->clear();
    r->nulls->clear();
    r->cursor = 0;
    return nullptr;
}

void* result_numrecords(Result* r) { return as_ptr(static_cast<t_ptr_int>(r->rows->size())); }
void* result_numfields(Result* r) { return as_ptr(static_cast<t_ptr_int>(r->names->size())); }

void* result_fieldnamebyindex(Result* r, t_ptr_int field)
{
    if (field < 0 || static_cast<size_t>(field) >= r->names->size())
        return nullptr;
    return (*r->names)[static_cast<size_t>(field)].data();
}

void* result_valuebyindex(Result* r, t_ptr_int record, t_ptr_int field)
{
    if (record < 0 || static_cast<size_t>(record) >= r->rows->size())
        return nullptr;
    std::vector<std::string>& row = (*r->rows)[static_cast<size_t>(record)];
    if (field < 0 || static_cast<size_t>(field) >= row.size())
        return nullptr;
    if ((*r->nulls)[static_cast<size_t>(record)][static_cast<size_t>(field)])
        return nullptr;
    return row[static_cast<size_t>(field)].data();
}

// The export file: JSON, {"fields": [names], "records": [[texts or null], ...]}.
void json_string(std::string& out, const std::string& s)
{
    out += '"';
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
}

// A new file beside `file`, made with the usual permissions (0666 less the umask).
int open_beside(const char* file, std::string& temp)
{
    static std::atomic<unsigned> serial{0};
    for (int tries = 0; tries < 100; ++tries) {
        temp = std::string(file) + "." + std::to_string(::getpid()) + "." + std::to_string(serial++) + ".tmp";
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

t_errorcode result_export(Result* r, t_symbol*, long ac, t_atom* av)
{
    if (ac < 1 || atom_gettype(av) != A_SYM) {
        object_error(&r->ob, "export: needs a file name");
        return -1;
    }
    const char* file = atom_getsym(av)->s_name;
    std::string out = "{\n\t\"fields\" : [";
    for (size_t i = 0; i < r->names->size(); ++i) {
        out += i ? ", " : " ";
        json_string(out, (*r->names)[i]);
    }
    out += " ],\n\t\"records\" : [";
    for (size_t i = 0; i < r->rows->size(); ++i) {
        out += i ? ",\n\t\t[" : "\n\t\t[";
        const auto& row = (*r->rows)[i];
        for (size_t j = 0; j < row.size(); ++j) {
            out += j ? ", " : " ";
            if ((*r->nulls)[i][j])
                out += "null";
            else
                json_string(out, row[j]);
        }
        out += " ]";
    }
    out += "\n\t]\n}\n";
    // Written beside the file and renamed over it: a failed write keeps the old file whole.
    std::string temp;
    const int fd = open_beside(file, temp);
    if (fd < 0) {
        object_error(&r->ob, "export: cannot write %s", file);
        return -1;
    }
    struct stat old = {};
    bool ok = ::stat(file, &old) != 0 || ::fchmod(fd, old.st_mode & 07777) == 0;   // an old file's permissions stay
    for (size_t done = 0; ok && done < out.size();) {
        const ssize_t n = ::write(fd, out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        done += ok ? static_cast<size_t>(n) : 0;
    }
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temp.c_str(), file) != 0) {
        ::unlink(temp.c_str());
        object_error(&r->ob, "export: error writing %s", file);
        return -1;
    }
    return 0;
}

// A reader of exactly what "export" writes (and any JSON of that shape).
struct JsonReader {
    const char* p;
    const char* end;
    bool ok = true;

    void space()
    {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
            ++p;
    }
    bool take(char c)
    {
        space();
        if (p < end && *p == c) {
            ++p;
            return true;
        }
        return false;
    }
    static void utf8(std::string& out, unsigned cp)
    {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    unsigned hex4()
    {
        if (end - p < 4) {
            ok = false;
            return 0;
        }
        char buf[5] = {p[0], p[1], p[2], p[3], 0};
        char* e = nullptr;
        unsigned v = static_cast<unsigned>(std::strtoul(buf, &e, 16));
        if (e != buf + 4)
            ok = false;
        p += 4;
        return v;
    }
    // A string (true), or null (false with *isnull set).
    bool string(std::string& out, bool* isnull)
    {
        space();
        if (isnull && end - p >= 4 && std::strncmp(p, "null", 4) == 0) {
            p += 4;
            *isnull = true;
            return true;
        }
        if (isnull)
            *isnull = false;
        if (p >= end || *p != '"')
            return ok = false;
        ++p;
        while (p < end && *p != '"') {
            if (*p != '\\') {
                out += *p++;
                continue;
            }
            if (++p >= end)
                return ok = false;
            char c = *p++;
            switch (c) {
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'u': {
                unsigned cp = hex4();
                if (cp >= 0xD800 && cp < 0xDC00 && end - p >= 6 && p[0] == '\\' && p[1] == 'u') {
                    p += 2;
                    unsigned lo = hex4();
                    cp = (lo >= 0xDC00 && lo < 0xE000) ? 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00) : 0xFFFD;
                } else if (cp >= 0xD800 && cp < 0xE000) {
                    cp = 0xFFFD;   // a lone half of a surrogate pair
                }
                utf8(out, cp);
                break;
            }
            default: out += c;
            }
        }
        if (p >= end)
            return ok = false;
        ++p;
        return ok;
    }
};

t_errorcode result_import(Result* r, t_symbol*, long ac, t_atom* av)
{
    if (ac < 1 || atom_gettype(av) != A_SYM) {
        object_error(&r->ob, "import: needs a file name");
        return -1;
    }
    const char* file = atom_getsym(av)->s_name;
    FILE* f = std::fopen(file, "rb");
    if (!f)
        return -1;
    std::string text;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    std::fclose(f);

    std::vector<std::string> names;
    std::vector<std::vector<std::string>> rows;
    std::vector<std::vector<char>> nulls;
    JsonReader j{text.data(), text.data() + text.size()};
    bool good = j.take('{');
    while (good && !j.take('}')) {
        std::string key;
        good = j.string(key, nullptr) && j.take(':') && j.take('[');
        if (!good)
            break;
        if (key == "fields") {
            if (!j.take(']')) {
                do {
                    std::string s;
                    good = j.string(s, nullptr);
                    names.push_back(s);
                } while (good && j.take(','));
                good = good && j.take(']');
            }
        } else if (key == "records") {
            if (!j.take(']')) {
                do {
                    good = j.take('[');
                    std::vector<std::string> row;
                    std::vector<char> nl;
                    if (good && !j.take(']')) {
                        do {
                            std::string s;
                            bool isnull = false;
                            good = j.string(s, &isnull);
                            row.push_back(s);
                            nl.push_back(isnull ? 1 : 0);
                        } while (good && j.take(','));
                        good = good && j.take(']');
                    }
                    rows.push_back(std::move(row));
                    nulls.push_back(std::move(nl));
                } while (good && j.take(','));
                good = good && j.take(']');
            }
        } else {
            good = false;
        }
        if (good)
            j.take(',');
    }
    if (!good) {
        object_error(&r->ob, "import: %s is not an exported result", file);
        return -1;
    }
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].size() != names.size()) {
            object_error(&r->ob, "import: %s: record %zu has %zu fields, not %zu", file, i, rows[i].size(),
                         names.size());
            return -1;
        }
    *r->names = std::move(names);
    *r->rows = std::move(rows);
    *r->nulls = std::move(nulls);
    r->cursor = 0;
    return 0;
}

// ---------------------------------------------------------------------------
// Statements

// The rows of a stepped statement into a result (names already set).
int collect_rows(sqlite3_stmt* st, Result* r)
{
    const int ncol = sqlite3_column_count(st);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        if (!r)
            continue;
        std::vector<std::string> row(static_cast<size_t>(ncol));
        std::vector<char> nl(static_cast<size_t>(ncol), 0);
        for (int i = 0; i < ncol; ++i) {
            const unsigned char* t = sqlite3_column_text(st, i);
            if (t)
                row[static_cast<size_t>(i)].assign(reinterpret_cast<const char*>(t),
                                                   static_cast<size_t>(sqlite3_column_bytes(st, i)));
            else
                nl[static_cast<size_t>(i)] = 1;
        }
        r->rows->push_back(std::move(row));
        r->nulls->push_back(std::move(nl));
    }
    return rc;
}

// The end of a query (caller holds the lock): keeps the last inserted row id;
// on an error logs it and frees the result, else hands the result to the
// caller. Returns the error, 0 on success.
int finish_locked(Database* x, int rc, Result* r, Result** out)
{
    Connection* c = x->conn;
    t_lastinsert[c] = sqlite3_last_insert_rowid(c->db);
    if (rc != SQLITE_OK) {
        if (x->log)
            post("sqlite %s: error %d: %s", c->name.c_str(), rc, sqlite3_errmsg(c->db));
        if (r)
            object_free(r);
        return rc;
    }
    if (out) {
        // The caller passes the same variable from query to query: the result it
        // still holds from an earlier query is replaced, and freed here.
        if (*out)
            object_free(*out);
        *out = r;
    }
    return 0;
}

// Runs every statement of the text; the rows of the last statement that has
// columns go into a new result when one is asked for. Caller holds the lock.
int run_locked(Database* x, const char* sql, Result** out)
{
    Connection* c = x->conn;
    if (x->log)
        post("sqlite %s: %s", c->name.c_str(), sql);
    Result* r = out ? result_make() : nullptr;
    const char* tail = sql;
    int rc = SQLITE_OK;
    while (tail && *tail) {
        sqlite3_stmt* st = nullptr;
        rc = sqlite3_prepare_v2(c->db, tail, -1, &st, &tail);
        if (rc != SQLITE_OK)
            break;
        if (!st)   // white space or a comment
            continue;
        const int ncol = sqlite3_column_count(st);
        if (r && ncol > 0) {
            r->names->clear();
            r->rows->clear();
            r->nulls->clear();
            for (int i = 0; i < ncol; ++i) {
                const char* nm = sqlite3_column_name(st, i);
                r->names->push_back(nm ? nm : "");
            }
        }
        rc = collect_rows(st, ncol > 0 ? r : nullptr);
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE)
            break;
        rc = SQLITE_OK;
    }
    return finish_locked(x, rc, r, out);
}

void* database_execstring(Database* x, const char* sql, Result** out)
{
    if (!x->conn || !sql)
        return as_ptr(SQLITE_MISUSE);
    std::lock_guard<std::recursive_mutex> g(x->conn->lock);
    return as_ptr(run_locked(x, sql, out));
}

// One statement with its "?" parameters bound to the values (count of them);
// its rows go into a new result when one is asked for. The statement is kept
// prepared on the connection.
void* database_execparams(Database* x, const char* sql, long count, const t_db_param* values, Result** out)
{
    if (!x->conn || !sql || count < 0 || (count > 0 && !values))
        return as_ptr(SQLITE_MISUSE);
    Connection* c = x->conn;
    std::lock_guard<std::recursive_mutex> g(c->lock);
    if (x->log)
        post("sqlite %s: %s", c->name.c_str(), sql);
    sqlite3_stmt* st = nullptr;
    auto found = c->prepared.find(sql);
    if (found != c->prepared.end()) {
        st = found->second;
    } else {
        const char* tail = nullptr;
        int rc = sqlite3_prepare_v3(c->db, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, &tail);
        if (rc == SQLITE_OK && !st)
            rc = SQLITE_MISUSE;   // no statement in the text
        if (rc == SQLITE_OK && tail)
            for (; *tail; ++tail)
                if (*tail != ' ' && *tail != '\t' && *tail != '\n' && *tail != '\r' && *tail != ';')
                    rc = SQLITE_MISUSE;   // one statement only
        if (rc != SQLITE_OK) {
            sqlite3_finalize(st);
            if (x->log)
                post("sqlite %s: error %d: %s", c->name.c_str(), rc, sqlite3_errmsg(c->db));
            return as_ptr(rc);
        }
        if (c->prepared.size() >= k_max_prepared)
            drop_prepared(c);
        c->prepared.emplace(sql, st);
    }
    int rc = SQLITE_OK;
    if (sqlite3_bind_parameter_count(st) != count)
        rc = SQLITE_RANGE;
    for (long i = 0; rc == SQLITE_OK && i < count; ++i) {
        const t_db_param& v = values[i];
        const int at = static_cast<int>(i + 1);
        switch (v.p_type) {
        case DB_PARAM_LONG: rc = sqlite3_bind_int64(st, at, static_cast<sqlite3_int64>(v.p_long)); break;
        case DB_PARAM_FLOAT: rc = sqlite3_bind_double(st, at, v.p_float); break;
        case DB_PARAM_TEXT:
            rc = v.p_text ? sqlite3_bind_text(st, at, v.p_text, -1, SQLITE_STATIC) : sqlite3_bind_null(st, at);
            break;
        case DB_PARAM_NULL: rc = sqlite3_bind_null(st, at); break;
        default: rc = SQLITE_MISUSE;
        }
    }
    Result* r = nullptr;
    if (rc == SQLITE_OK) {
        if (out) {
            r = result_make();
            const int ncol = sqlite3_column_count(st);
            for (int i = 0; i < ncol; ++i) {
                const char* nm = sqlite3_column_name(st, i);
                r->names->push_back(nm ? nm : "");
            }
        }
        rc = collect_rows(st, r);
        rc = rc == SQLITE_DONE ? SQLITE_OK : rc;
    }
    // the texts were bound without a copy: they are let go before returning
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    return as_ptr(finish_locked(x, rc, r, out));
}

void* database_getlastinsertid(Database* x)
{
    if (!x->conn)
        return nullptr;
    auto it = t_lastinsert.find(x->conn);
    return as_ptr(static_cast<t_ptr_int>(it == t_lastinsert.end() ? 0 : it->second));
}

int exec_plain(Connection* c, const char* sql)
{
    return sqlite3_exec(c->db, sql, nullptr, nullptr, nullptr);
}

void* database_starttransaction(Database* x)
{
    if (!x->conn)
        return as_ptr(SQLITE_MISUSE);
    Connection* c = x->conn;
    std::lock_guard<std::recursive_mutex> g(c->lock);
    int rc = 0;
    if (c->depth == 0 && sqlite3_get_autocommit(c->db))
        rc = exec_plain(c, "BEGIN");
    if (rc == 0)
        ++c->depth;
    return as_ptr(rc);
}

void* database_endtransaction(Database* x)
{
    if (!x->conn)
        return as_ptr(SQLITE_MISUSE);
    Connection* c = x->conn;
    std::lock_guard<std::recursive_mutex> g(c->lock);
    if (c->depth == 0)
        return nullptr;
    int rc = 0;
    if (--c->depth == 0 && !sqlite3_get_autocommit(c->db))
        rc = exec_plain(c, "COMMIT");
    return as_ptr(rc);
}

int flush_locked(Connection* c)
{
    c->depth = 0;
    if (!sqlite3_get_autocommit(c->db))
        return exec_plain(c, "COMMIT");
    return 0;
}

void* database_flush(Database* x)
{
    if (!x->conn)
        return as_ptr(SQLITE_MISUSE);
    std::lock_guard<std::recursive_mutex> g(x->conn->lock);
    return as_ptr(flush_locked(x->conn));
}

// Commits what is open; the file itself is the backup the next run reads.
void* database_create_backup(Database* x) { return database_flush(x); }

// ---------------------------------------------------------------------------
// Views

void* view_new(t_symbol*, long, t_atom*) { return object_alloc(s_view_class); }

void* view_getresult(View* v)
{
    if (!v->owner || !v->query || !v->query->s_name[0])
        return nullptr;
    Result* r = nullptr;
    if (database_execstring(v->owner, v->query->s_name, &r) != nullptr)
        return nullptr;
    return r;
}

void* database_createview(Database* x, t_symbol* sql)
{
    auto* v = static_cast<View*>(object_alloc(s_view_class));
    if (!v)
        return nullptr;
    v->query = sql ? sql : gensym("");
    v->owner = x;
    x->views->push_back(v);
    return v;
}

void* database_removeview(Database* x, View* v)
{
    for (auto it = x->views->begin(); it != x->views->end(); ++it)
        if (*it == v) {
            x->views->erase(it);
            object_free(v);
            break;
        }
    return nullptr;
}

// ---------------------------------------------------------------------------
// The database object

Connection* connection_open(Database* x)
{
    const std::string name = x->db ? x->db->s_name : "";
    std::lock_guard<std::mutex> g(connections_lock());
    auto it = connections().find(name);
    if (it != connections().end() && !name.empty()) {
        ++it->second->refs;
        return it->second;
    }
    // A named file, else a database in memory that lives while an object holds it.
    std::string file = x->filename && x->filename->s_name[0] && !x->rambased ? x->filename->s_name : ":memory:";
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    if (sqlite3_open_v2(file.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        object_error(&x->ob, "sqlite: cannot open %s: %s", file.c_str(), db ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, 5000);
    auto* c = new Connection();
    c->db = db;
    c->refs = 1;
    c->name = name;
    if (!name.empty())
        connections()[name] = c;
    return c;
}

void connection_release(Connection* c)
{
    std::lock_guard<std::mutex> g(connections_lock());
    if (--c->refs > 0)
        return;
    {
        std::lock_guard<std::recursive_mutex> l(c->lock);
        flush_locked(c);
        drop_prepared(c);
        sqlite3_close_v2(c->db);
    }
    auto it = connections().find(c->name);
    if (it != connections().end() && it->second == c)
        connections().erase(it);
    t_lastinsert.erase(c);
    delete c;
}

void* database_new(t_symbol*, long ac, t_atom* av)
{
    auto* x = static_cast<Database*>(object_alloc(s_database_class));
    if (!x)
        return nullptr;
    x->views = new std::vector<View*>();
    attr_args_process(x, static_cast<short>(ac), av);
    x->conn = connection_open(x);
    if (!x->conn) {
        object_free(x);
        return nullptr;
    }
    return x;
}

void database_free(Database* x)
{
    if (x->views) {
        for (View* v : *x->views)
            object_free(v);
        delete x->views;
        x->views = nullptr;
    }
    if (x->conn)
        connection_release(x->conn);
    x->conn = nullptr;
}

// A function as the generic method type; the cast goes through a plain
// function pointer so that the compiler takes the change of prototype as meant.
template <typename F>
method as_method(F* f)
{
    return reinterpret_cast<method>(reinterpret_cast<void (*)()>(f));
}

void add_attr(t_class* c, const char* name, const char* type, long offset)
{
    class_addattr(c, attr_offset_new(name, gensym(type), 0, nullptr, nullptr, offset));
}

}  // namespace

#ifndef QOR_SQLITE_ENTRY
#define QOR_SQLITE_ENTRY ext_main
#endif

extern "C" int QOR_SQLITE_ENTRY(void)
{
    if (s_database_class)
        return 0;
    t_symbol* nobox = gensym("nobox");

    t_class* r = class_new("sqlite_result", as_method(result_new), as_method(result_free), sizeof(Result), nullptr,
                           A_GIMME, 0);
    class_addmethod(r, as_method(result_nextrecord), "nextrecord", A_CANT, 0);
    class_addmethod(r, as_method(result_reset), "reset", A_CANT, 0);
    class_addmethod(r, as_method(result_clear), "clear", A_CANT, 0);
    class_addmethod(r, as_method(result_numrecords), "numrecords", A_CANT, 0);
    class_addmethod(r, as_method(result_numfields), "numfields", A_CANT, 0);
    class_addmethod(r, as_method(result_fieldnamebyindex), "fieldnamebyindex", A_CANT, 0);
    class_addmethod(r, as_method(result_valuebyindex), "valuebyindex", A_CANT, 0);
    class_addmethod(r, as_method(result_export), "export", A_GIMME, 0);
    class_addmethod(r, as_method(result_import), "import", A_GIMME, 0);
    class_register(nobox, r);
    s_result_class = r;

    t_class* v = class_new("sqlite_view", as_method(view_new), nullptr, sizeof(View), nullptr, A_GIMME, 0);
    class_addmethod(v, as_method(view_getresult), "getresult", A_CANT, 0);
    add_attr(v, "query", "symbol", offsetof(View, query));
    class_register(nobox, v);
    s_view_class = v;

    t_class* d = class_new("sqlite", as_method(database_new), as_method(database_free), sizeof(Database), nullptr,
                           A_GIMME, 0);
    class_addmethod(d, as_method(database_execstring), "execstring", A_CANT, 0);
    class_addmethod(d, as_method(database_execstring), "execstring_safe", A_CANT, 0);
    class_addmethod(d, as_method(database_execparams), "execparams", A_CANT, 0);
    class_addmethod(d, as_method(database_getlastinsertid), "getlastinsertid", A_CANT, 0);
    class_addmethod(d, as_method(database_starttransaction), "starttransaction", A_CANT, 0);
    class_addmethod(d, as_method(database_endtransaction), "endtransaction", A_CANT, 0);
    class_addmethod(d, as_method(database_flush), "flush", A_CANT, 0);
    class_addmethod(d, as_method(database_create_backup), "create_backup", A_CANT, 0);
    class_addmethod(d, as_method(database_createview), "createview", A_CANT, 0);
    class_addmethod(d, as_method(database_removeview), "removeview", A_CANT, 0);
    add_attr(d, "db", "symbol", offsetof(Database, db));
    add_attr(d, "filename", "symbol", offsetof(Database, filename));
    add_attr(d, "rambased", "long", offsetof(Database, rambased));
    add_attr(d, "log", "long", offsetof(Database, log));
    add_attr(d, "changenotification", "long", offsetof(Database, changenotification));
    class_register(nobox, d);
    s_database_class = d;
    return 0;
}
