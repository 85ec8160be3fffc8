// A file database in memory with the tables and columns the query kinds
// read, rows added per file (name, role, flags, validity, tags), and the
// query function the kinds run their texts through.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <string>
#include <vector>

#include "jpatcherlib/browser/querykind.h"
#include "qor/qor.h"
#include "qor/qor_sysmem.h"

namespace filedb {

// Gives the query kinds a real SQLite database that exists only in memory. A test fills it with
// add(), calls install() to register the object together with query(), and then lets a query kind
// run. The texts it ran are kept in order in "texts". The object's own address is registered as
// the handle, so it has to outlive any query made through it.
class Db {
public:
    Db()
    {
        sqlite3_open(":memory:", &db);
        exec("CREATE TABLE files (file_id INTEGER PRIMARY KEY NOT NULL, path_id_ext INTEGER, type_id_ext INTEGER, "
             "filename VARCHAR(256), date_created VARCHAR(256), date_modified VARCHAR(256), size INTEGER, validity INTEGER)");
        exec("CREATE TABLE objects (object_id INTEGER PRIMARY KEY NOT NULL, file_id_ext INTEGER, name VARCHAR(256), "
             "role_id_ext INTEGER, typed_usage_count INTEGER, flags INTEGER, tags TEXT, description TEXT)");
        exec("CREATE TABLE metadata (metadata_id INTEGER PRIMARY KEY NOT NULL, object_id_ext INTEGER, class VARCHAR(256), "
             "data TEXT, object_name VARCHAR(256), object_role_id_ext INTEGER)");
        exec("CREATE TABLE roles (role_id INTEGER PRIMARY KEY NOT NULL, rolename VARCHAR(256), show_suffix INTEGER)");
        // The ids follow the order of insertion into the empty table: file is 1, folder 2, object
        // 3, patcher 4 and helpfile 5.
        exec("INSERT INTO roles (rolename, show_suffix) VALUES ('file', 1), ('folder', 1), ('object', 0), "
             "('patcher', 1), ('helpfile', 1)");
    }
    ~Db() { sqlite3_close(db); }

    // ASSERT_EQ needs a function that returns void, and on failure it leaves only this function:
    // the caller goes on, with the test marked as failed.
    void exec(const std::string& sql)
    {
        char* err = nullptr;
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "") << "\n" << sql;
    }

    // One file providing one object of the role, with its tags.
    void add(const std::string& name, const std::string& role, long flags, long validity,
             const std::vector<std::string>& tags = {})
    {
        // One number serves as both file id and object id, so the first call makes file 1 with
        // object 1 and its tags point to 1. The role is looked up by name, and an unknown name
        // stores NULL.
        ++lastFile;
        exec("INSERT INTO files (file_id, filename, validity) VALUES (" + std::to_string(lastFile) + ", '" + name + "', " +
             std::to_string(validity) + ")");
        exec("INSERT INTO objects (object_id, file_id_ext, name, role_id_ext, flags) VALUES (" + std::to_string(lastFile) +
             ", " + std::to_string(lastFile) + ", '" + name + "', (SELECT role_id FROM roles WHERE rolename = '" + role +
             "'), " + std::to_string(flags) + ")");
        for (const std::string& t : tags)
            exec("INSERT INTO metadata (object_id_ext, class, data, object_name) VALUES (" + std::to_string(lastFile) +
                 ", 'tag', '" + t + "', '" + name + "')");
    }

    // A null text only asks whether a database is there. Otherwise the first two columns of the
    // result are returned as two arrays of the same length. The outputs are written on success
    // only; -1 reports a failure.
    static t_errorcode query(void* handle, const char* text, long* count, t_symbol*** col0, t_symbol*** col1)
    {
        auto* self = static_cast<Db*>(handle);
        if (!text)
            return 0;   // the database is there
        // Recorded before the text is prepared, so a test can also see a query that SQLite
        // refuses.
        self->texts.push_back(text);
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(self->db, text, -1, &st, nullptr) != SQLITE_OK)
            return -1;
        std::vector<t_symbol*> a, b;
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            // The text SQLite returns is good only until the next step, so it is turned into a
            // symbol at once. A NULL column becomes the empty symbol.
            auto col = [st](int i) {
                const unsigned char* t = sqlite3_column_text(st, i);
                return gensym(t ? reinterpret_cast<const char*>(t) : "");
            };
            a.push_back(col(0));
            b.push_back(col(1));
        }
        sqlite3_finalize(st);
        // The loop ends on any code other than a row, so an error in the middle is told apart from
        // the normal end here, and the partial rows are not returned.
        if (rc != SQLITE_DONE)
            return -1;
        *count = static_cast<long>(a.size());
        *col0 = copy(a);
        *col1 = copy(b);
        return 0;
    }

    // The arrays pass to the caller, so they come from sysmem_newptr() and not from a vector. No
    // rows gives a null pointer along with a count of 0.
    static t_symbol** copy(const std::vector<t_symbol*>& v)
    {
        if (v.empty())
            return nullptr;
        auto** p = reinterpret_cast<t_symbol**>(sysmem_newptr(static_cast<long>(v.size() * sizeof(t_symbol*))));
        std::memcpy(p, v.data(), v.size() * sizeof(t_symbol*));
        return p;
    }

    void install() { querykind_setdatabase(this, &Db::query); }

    sqlite3* db = nullptr;
    long lastFile = 0;
    std::vector<std::string> texts;
};

// Accepts the null array that query() returns for an empty result and answers an empty vector.
inline std::vector<std::string> strings(t_symbol** a, long n)
{
    std::vector<std::string> v;
    for (long i = 0; a && i < n; ++i)
        v.push_back(a[i]->s_name);
    return v;
}

}  // namespace filedb
