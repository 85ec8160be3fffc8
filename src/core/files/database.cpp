// The SQL database access functions: each call is one message to the "sqlite"
// object, a result object or a view. No SQL engine lives here.
#include "core/files/database.h"

#include "qor/qor.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Turns plain C calls into messages to the database object that db_open makes, and to the result
// and view objects reached through it. Formatted SQL goes out as one "execstring" text, while
// db_query_params sends the statement and its values apart. Answers come back as pointers and are
// turned into an error code, a count or a text. Several calls answer 0 for a null database, so a 0
// does not prove that a statement ran. Apart from a few looked-up symbols, no state is kept here
// between calls.
constexpr size_t k_querysize = 4096;

t_symbol* sym(const char* s) { return gensym(s); }

// The error code travels inside the pointer value itself; going through the pointer-sized integer
// first keeps the narrowing cast legal.
t_errorcode answer(void* a) { return static_cast<t_errorcode>(reinterpret_cast<t_ptr_int>(a)); }

t_errorcode exec(t_database* db, t_db_result** result, const char* text)
{
    return answer(object_method(db, sym("execstring"), text, result));
}

}  // namespace

// Null gives the empty literal '' and it's gives 'it''s', so the result can be put into a
// statement as it stands.
std::string db_sqlliteral(const char* text)
{
    std::string out = "'";
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == '\'')
            out += '\'';
        out += *p;
    }
    out += '\'';
    return out;
}

QOR_BEGIN_C

size_t db_util_quote(const char* text, char* out, size_t size)
{
    const std::string lit = db_sqlliteral(text);
    if (out && size) {
        // One byte is held back for the zero. With it's the literal is 7 characters long; a size
        // of 4 stores only 'it and returns 7. A result of size or more therefore means the stored
        // text lacks its closing quote and must not be used as SQL.
        const size_t n = lit.size() < size ? lit.size() : size - 1;
        std::memcpy(out, lit.data(), n);
        out[n] = 0;
    }
    return lit.size();
}

t_errorcode db_query_params(t_database* db, t_db_result** result, const char* sql, long count,
                            const t_db_param* values)
{
    if (!db || !sql)
        return -1;
    static t_symbol* const s_execparams = gensym("execparams");
    // The count is widened to pointer size, so that it fills a whole argument slot of the message
    // like the pointers around it.
    return answer(object_method(db, s_execparams, sql, reinterpret_cast<void*>(static_cast<t_ptr_int>(count)), values,
                                result));
}

t_errorcode db_open(t_symbol* dbname, const char* fullpath, t_database** db)
{
    if (!db)
        return -1;
    // A database already held in *db is freed first, so the variable must be null or a live object
    // on entry, never uninitialised.
    if (*db) {
        object_free(*db);
        *db = nullptr;
    }
    // Six atoms are the most that can be needed: a name and a value each for @rambased, @filename
    // and @db. Another attribute needs a larger array.
    t_atom av[6];
    long ac = 0;
    if (fullpath) {
        char conformed[MAX_PATH_CHARS];
        // When the path cannot be conformed, the text is used as given; strncpy may leave a cut
        // text without its zero, so that is set by hand.
        if (path_nameconform(fullpath, conformed, pathstyle_slash, pathtype_absolute) != 0) {
            std::strncpy(conformed, fullpath, sizeof conformed - 1);
            conformed[sizeof conformed - 1] = 0;
        }
        // "Volume:/folders/file": the boot volume is the root of the file
        // system here; other volumes live under "/Volumes". A text without a
        // volume part is a system path already.
        char sys[MAX_PATH_CHARS * 2];
        const char* colon = std::strchr(conformed, ':');
        if (!colon)
            std::snprintf(sys, sizeof sys, "%s", conformed);
        else {
            // The text after the colon keeps its leading slash: "Disk:/a/b.db" becomes
            // "/Volumes/Disk/a/b.db", or "/a/b.db" when Disk is the boot volume.
            const std::string volume(conformed, static_cast<size_t>(colon - conformed));
            if (volume == path_bootvolumename())
                std::snprintf(sys, sizeof sys, "%s", colon + 1);
            else
                std::snprintf(sys, sizeof sys, "/Volumes/%s%s", volume.c_str(), colon + 1);
        }
        atom_setsym(av + ac++, sym("@rambased"));
        atom_setlong(av + ac++, 0);
        atom_setsym(av + ac++, sym("@filename"));
        atom_setsym(av + ac++, sym(sys));
    }
    atom_setsym(av + ac++, sym("@db"));
    atom_setsym(av + ac++, dbname ? dbname : sym(""));
    *db = static_cast<t_database*>(object_new_typed(sym("nobox"), sym("sqlite"), ac, av));
    return *db ? 0 : -1;
}

// The caller's variable is set to null after the free, so closing the same variable twice does
// nothing the second time.
t_errorcode db_close(t_database** db)
{
    if (db && *db)
        object_free(*db);
    if (db)
        *db = nullptr;
    return 0;
}

// The text is a printf format: a literal percent sign must be written twice, and a value from
// outside should be passed through db_sqlliteral and "%s", since nothing is quoted here.
t_errorcode db_query(t_database* db, t_db_result** dbresult, const char* sql, ...)
{
    if (!db)
        return 0;
    char text[k_querysize];
    va_list ap;
    va_start(ap, sql);
    const int n = std::vsnprintf(text, sizeof text, sql, ap);
    va_end(ap);
    // vsnprintf returns the length the full text needs, without the zero. 4095 characters still
    // fit; from 4096 on the statement would be cut, so it is refused before anything is sent.
    if (n < 0 || static_cast<size_t>(n) >= k_querysize) {
        cpost("DB: Query Overrun!\n");
        return -1;
    }
    return exec(db, dbresult, text);
}

t_errorcode db_query_silent(t_database* db, t_db_result** dbresult, const char* sql, ...)
{
    if (!db)
        return 0;
    char text[k_querysize];
    va_list ap;
    va_start(ap, sql);
    std::vsnprintf(text, sizeof text, sql, ap);
    va_end(ap);
    // The object's "log" value is saved, set to 0 for this one statement and put back whatever the
    // outcome, so a caller that had logging on or off finds it unchanged.
    const t_atom_long log = object_attr_getlong(db, sym("log"));
    object_attr_setlong(db, sym("log"), 0);
    const t_errorcode err = exec(db, dbresult, text);
    object_attr_setlong(db, sym("log"), log);
    return err;
}

// Answers 0 even without a database; the id is then 0, so the id is what to check.
t_errorcode db_query_getlastinsertid(t_database* db, long* id)
{
    static t_symbol* const s_getlastinsertid = gensym("getlastinsertid");   // asked once per row inserted
    const long v = db ? static_cast<long>(reinterpret_cast<t_ptr_int>(object_method(db, s_getlastinsertid)))
                      : 0;
    if (id)
        *id = v;
    return 0;
}

t_errorcode db_query_table_new(t_database* db, const char* tablename)
{
    char name[256];
    std::snprintf(name, sizeof name, "%s", tablename ? tablename : "");
    char column[256];
    std::snprintf(column, sizeof column, "%s", name);
    // The key column is named after the table without one final "s": "files" gets "file_id", and
    // "classes" gets "classe_id". Code that names the column must follow the same rule.
    const size_t len = std::strlen(column);
    if (len && column[len - 1] == 's')
        column[len - 1] = 0;
    return db_query(db, nullptr, "CREATE TABLE IF NOT EXISTS %s ( %s_id INTEGER PRIMARY KEY NOT NULL )", name, column);
}

// SQLite refuses to add a column that exists already. The silent query keeps "log" at 0 for that
// case, and the error code still reaches the caller.
t_errorcode db_query_table_addcolumn(t_database* db, const char* tablename, const char* columnname,
                                     const char* columntype, const char* flags)
{
    if (flags)
        return db_query_silent(db, nullptr, "ALTER TABLE %s ADD COLUMN %s %s %s", tablename, columnname, columntype,
                               flags);
    return db_query_silent(db, nullptr, "ALTER TABLE %s ADD COLUMN %s %s", tablename, columnname, columntype);
}

t_errorcode db_transaction_start(t_database* db)
{
    return db ? answer(object_method(db, sym("starttransaction"))) : 0;
}

t_errorcode db_transaction_end(t_database* db)
{
    return db ? answer(object_method(db, sym("endtransaction"))) : 0;
}

t_errorcode db_transaction_flush(t_database* db)
{
    return db ? answer(object_method(db, sym("flush"))) : 0;
}

// The output is cleared before the database is checked, so a failed call leaves null there and not
// an old view. An empty query is passed on as a null symbol.
t_errorcode db_view_create(t_database* db, const char* sql, t_db_view** dbview)
{
    if (!dbview)
        return -1;
    *dbview = nullptr;
    if (!db)
        return -1;
    t_symbol* query = sql && *sql ? sym(sql) : nullptr;
    *dbview = static_cast<t_db_view*>(object_method(db, sym("createview"), query));
    return *dbview ? 0 : -1;
}

t_errorcode db_view_remove(t_database* db, t_db_view** dbview)
{
    if (!dbview)
        return 0;
    // Without a database no "removeview" is sent and only the caller's pointer is cleared.
    if (db && *dbview)
        object_method(db, sym("removeview"), *dbview);
    *dbview = nullptr;
    return 0;
}

// Returns 0 for a null view too; the caller must test *result.
t_errorcode db_view_getresult(t_db_view* dbview, t_db_result** result)
{
    if (!result)
        return -1;
    *result = dbview ? static_cast<t_db_result*>(object_method(dbview, sym("getresult"))) : nullptr;
    return 0;
}

t_errorcode db_view_setquery(t_db_view* dbview, char* newquery)
{
    if (!dbview)
        return -1;
    return object_attr_setsym(dbview, sym("query"), sym(newquery ? newquery : ""));
}

char** db_result_nextrecord(t_db_result* result)
{
    if (!result)
        return nullptr;
    return static_cast<char**>(object_method(result, sym("nextrecord"), nullptr, nullptr));
}

void db_result_reset(t_db_result* result)
{
    if (result)
        object_method(result, sym("reset"));
}

void db_result_clear(t_db_result* result)
{
    if (result)
        object_method(result, sym("clear"));
}

long db_result_numrecords(t_db_result* result)
{
    return result ? static_cast<long>(reinterpret_cast<t_ptr_int>(object_method(result, sym("numrecords")))) : 0;
}

long db_result_numfields(t_db_result* result)
{
    return result ? static_cast<long>(reinterpret_cast<t_ptr_int>(object_method(result, sym("numfields")))) : 0;
}

char* db_result_fieldname(t_db_result* result, long fieldindex)
{
    if (!result)
        return nullptr;
    return static_cast<char*>(object_method(result, sym("fieldnamebyindex"), fieldindex));
}

char* db_result_string(t_db_result* result, long recordindex, long fieldindex)
{
    if (!result)
        return nullptr;
    return static_cast<char*>(object_method(result, sym("valuebyindex"), recordindex, fieldindex));
}

// A missing value and a text that does not start with a number both give 0; "12abc" gives 12.
long db_result_long(t_db_result* result, long recordindex, long fieldindex)
{
    const char* s = db_result_string(result, recordindex, fieldindex);
    long v = 0;
    if (s)
        std::sscanf(s, "%ld", &v);
    return v;
}

float db_result_float(t_db_result* result, long recordindex, long fieldindex)
{
    const char* s = db_result_string(result, recordindex, fieldindex);
    float v = 0;
    if (s)
        std::sscanf(s, "%f", &v);
    return v;
}

t_ptr_uint db_result_datetimeinseconds(t_db_result* result, long recordindex, long fieldindex)
{
    const char* s = db_result_string(result, recordindex, fieldindex);
    t_ptr_uint seconds = 0;
    if (s)
        db_util_stringtodate(s, &seconds);
    return seconds;
}

void db_util_datetostring(const t_ptr_uint date_seconds, char* string)
{
    if (!string)
        return;
    t_datetime d{};
    systime_secondstodate(date_seconds, &d);
    // Each part is reduced to its printed width, so the text is exactly 19 characters, such as
    // 2024-03-05 07:08:09. With the zero that fills the 20 bytes the caller's buffer must have.
    std::snprintf(string, 20, "%4u-%02u-%02u %02u:%02u:%02u", d.year % 10000u, d.month % 100u, d.day % 100u,
                  d.hour % 100u, d.minute % 100u, d.second % 100u);
}

t_ptr_uint db_util_stringtodate(const char* string, t_ptr_uint* date)
{
    t_datetime d{};
    // Parts missing from the text stay 0 from the initialisation, so "2024-03-05" means midnight.
    // A text without a readable year gives 0 seconds.
    if (string)
        std::sscanf(string, "%4u-%2u-%2u %2u:%2u:%2u", &d.year, &d.month, &d.day, &d.hour, &d.minute, &d.second);
    d.millisecond = 0;
    const t_ptr_uint seconds = (string && d.year) ? static_cast<t_ptr_uint>(systime_datetoseconds(&d)) : 0;
    if (date)
        *date = seconds;
    return seconds;
}

QOR_END_C
