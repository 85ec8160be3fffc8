// The query kinds' route to the file database: a connection opened by its
// name "__qor5db__" once the database exists (db.enable at start-up), each
// query's first two columns handed back as symbols. Main thread.
#include "jpatcherlib/browser/querykind.h"

#include "core/files/database.h"
#include "core/files/pathcache_db.h"
#include "qor/qor.h"
#include "qor/qor_sysmem.h"

namespace {

t_database* s_handle = nullptr;

t_symbol** column(t_db_result* r, long n, long field)
{
    auto** a = reinterpret_cast<t_symbol**>(sysmem_newptr(static_cast<long>(n * sizeof(t_symbol*))));
    if (!a)
        return nullptr;
    for (long i = 0; i < n; ++i) {
        const char* s = field < db_result_numfields(r) ? db_result_string(r, i, field) : nullptr;
        a[i] = gensym(s ? s : "");
    }
    return a;
}

// Null text asks whether the database is there.
t_errorcode filedb_query(void*, const char* text, long* count, t_symbol*** col0, t_symbol*** col1)
{
    if (!pathcache_db())
        return -1;   // no file database in this run
    if (!text)
        return 0;
    *count = 0;
    *col0 = *col1 = nullptr;
    if (!s_handle && db_open(gensym("__qor5db__"), nullptr, &s_handle) != 0)
        return -1;
    t_db_result* r = nullptr;
    if (db_query(s_handle, &r, "%s", text) != 0) {
        if (r)
            object_free(r);
        return -1;
    }
    const long n = r ? db_result_numrecords(r) : 0;
    if (n > 0) {
        *col0 = column(r, n, 0);
        *col1 = column(r, n, 1);
        if (!*col0 || !*col1) {
            sysmem_freeptr(*col0);
            sysmem_freeptr(*col1);
            *col0 = *col1 = nullptr;
            object_free(r);
            return -1;
        }
        *count = n;
    }
    if (r)
        object_free(r);
    return 0;
}

}  // namespace

QOR_BEGIN_C

void querykind_usefiledatabase(void)
{
    querykind_setdatabase(nullptr, filedb_query);
}

QOR_END_C
