// A name lookup among 100,000 objects rows of the file database's schema:
// through db_query and db_result_string (the engine object formats, runs and
// copies the result), against the same SELECT prepared once in SQLite with the
// name bound, on the same file.
#include <benchmark/benchmark.h>

#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/files/database.h"
#include "qor/qor.h"

// Compares the cost of a lookup by name through the engine's database object with bare SQLite on
// the same file. The first benchmark to run builds the Fixture, which creates a temporary file and
// inserts 100,000 rows; later ones share it. Both loops ask for the same sequence of names, so
// they differ in how the query is prepared and how the answer is read. The reference opens its own
// connection, which is why the rows must be committed before it starts.
extern "C" int qor_sqlite_main(void);

namespace {

constexpr int k_rows = 100000;

// The apostrophe means a name can't be pasted into SQL as it stands: row 5 is object_5's~. The
// query path quotes it with db_sqlliteral, the reference binds it.
std::string name_of(int i) { return "object_" + std::to_string(i) + "'s~"; }

struct Fixture {
    std::string file;
    t_database* db = nullptr;
    Fixture()
    {
        qor_sqlite_main();
        // A writable array, since mkdtemp replaces the X characters in place.
        char tmpl[] = "/tmp/qor_filedb_bench_XXXXXX";
        file = std::string(::mkdtemp(tmpl)) + "/bench.db3";
        db_open(gensym("qor_filedb_bench"), file.c_str(), &db);
        db_query(db, nullptr, "CREATE TABLE objects ( object_id INTEGER PRIMARY KEY NOT NULL, file_id_ext INTEGER, "
                              "name VARCHAR(256), role_id_ext INTEGER, typed_usage_count INTEGER, flags INTEGER, "
                              "tags TEXT, description TEXT )");
        // One transaction around the inserts saves a commit for each row.
        db_transaction_start(db);
        for (int i = 0; i < k_rows; ++i)
            db_query(db, nullptr, "INSERT INTO objects (name, file_id_ext, typed_usage_count, flags, tags, role_id_ext, "
                                  "description) VALUES (%s, %d, 0, 1, '', 3, '')",
                     db_sqlliteral(name_of(i).c_str()).c_str(), i);
        db_transaction_end(db);
        db_transaction_flush(db);
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void BM_LookupThroughDbQuery(benchmark::State& state)
{
    Fixture& f = fixture();
    t_db_result* r = nullptr;
    int i = 0;
    for (auto _ : state) {
        // 7919 has no factor in common with 100000, so the rows come in scattered order without an
        // early repeat: 0, 7919, and so on to 95028, then 2947. The literal is built inside the
        // timed loop, as part of this path's cost.
        const std::string lit = db_sqlliteral(name_of((i++ * 7919) % k_rows).c_str());
        db_query(f.db, &r, "SELECT object_id FROM objects WHERE name = %s", lit.c_str());
        const char* id = db_result_string(r, 0, 0);
        benchmark::DoNotOptimize(id);
        if (!id)
            state.SkipWithError("name not found");
    }
    if (r)
        object_free(r);
}
BENCHMARK(BM_LookupThroughDbQuery);

void BM_LookupPreparedOnceReference(benchmark::State& state)
{
    Fixture& f = fixture();
    sqlite3* db = nullptr;
    sqlite3_open_v2(f.file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT object_id FROM objects WHERE name = ?", -1, &st, nullptr);
    int i = 0;
    for (auto _ : state) {
        const std::string name = name_of((i++ * 7919) % k_rows);
        sqlite3_bind_text(st, 1, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
        std::string id;
        // Every row of the answer, as the engine object reads them.
        while (sqlite3_step(st) == SQLITE_ROW)
            if (id.empty())
                id = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        benchmark::DoNotOptimize(id);
        if (id.empty())
            state.SkipWithError("name not found");
        // SQLite refuses a new binding on a statement that has been stepped and not reset, so this
        // must come before the next iteration's bind.
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
}
BENCHMARK(BM_LookupPreparedOnceReference);

}  // namespace
