// The SQL database access functions: every call becomes one message to an
// object of the outside class "sqlite" (made by name in "nobox"), to a result
// object it hands back, or to one of its views. The executable exports these
// names (app/qor_exports.list), outside the plug-in API table.
#pragma once

#include "qor/qor_dbparam.h"
#include "qor/qor_export.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

typedef t_object t_database;
typedef t_object t_db_result;
typedef t_object t_db_view;

#define QOR_DB_EXPORT __attribute__((visibility("default"), used))

QOR_DB_EXPORT t_errorcode db_open(t_symbol* dbname, const char* fullpath, t_database** db);
QOR_DB_EXPORT t_errorcode db_close(t_database** db);
QOR_DB_EXPORT t_errorcode db_query(t_database* db, t_db_result** dbresult, const char* sql, ...)
    __attribute__((format(printf, 3, 4)));
QOR_DB_EXPORT t_errorcode db_query_silent(t_database* db, t_db_result** dbresult, const char* sql, ...)
    __attribute__((format(printf, 3, 4)));
// One statement whose "?" parameters take the values (count of them), values
// never spliced into the text; the engine keeps the statement prepared, so a
// statement run again and again is parsed once.
QOR_DB_EXPORT t_errorcode db_query_params(t_database* db, t_db_result** dbresult, const char* sql, long count,
                                          const t_db_param* values);
QOR_DB_EXPORT t_errorcode db_query_getlastinsertid(t_database* db, long* id);
QOR_DB_EXPORT t_errorcode db_query_table_new(t_database* db, const char* tablename);
QOR_DB_EXPORT t_errorcode db_query_table_addcolumn(t_database* db, const char* tablename, const char* columnname,
                                                   const char* columntype, const char* flags);
QOR_DB_EXPORT t_errorcode db_transaction_start(t_database* db);
QOR_DB_EXPORT t_errorcode db_transaction_end(t_database* db);
QOR_DB_EXPORT t_errorcode db_transaction_flush(t_database* db);
QOR_DB_EXPORT t_errorcode db_view_create(t_database* db, const char* sql, t_db_view** dbview);
QOR_DB_EXPORT t_errorcode db_view_remove(t_database* db, t_db_view** dbview);
QOR_DB_EXPORT t_errorcode db_view_getresult(t_db_view* dbview, t_db_result** result);
QOR_DB_EXPORT t_errorcode db_view_setquery(t_db_view* dbview, char* newquery);
QOR_DB_EXPORT char** db_result_nextrecord(t_db_result* result);
QOR_DB_EXPORT void db_result_reset(t_db_result* result);
QOR_DB_EXPORT void db_result_clear(t_db_result* result);
QOR_DB_EXPORT long db_result_numrecords(t_db_result* result);
QOR_DB_EXPORT long db_result_numfields(t_db_result* result);
QOR_DB_EXPORT char* db_result_fieldname(t_db_result* result, long fieldindex);
QOR_DB_EXPORT char* db_result_string(t_db_result* result, long recordindex, long fieldindex);
QOR_DB_EXPORT long db_result_long(t_db_result* result, long recordindex, long fieldindex);
QOR_DB_EXPORT float db_result_float(t_db_result* result, long recordindex, long fieldindex);
QOR_DB_EXPORT t_ptr_uint db_result_datetimeinseconds(t_db_result* result, long recordindex, long fieldindex);
QOR_DB_EXPORT void db_util_datetostring(const t_ptr_uint date_seconds, char* string);
QOR_DB_EXPORT t_ptr_uint db_util_stringtodate(const char* string, t_ptr_uint* date);

// A text as an SQL string literal: in single quotes, each single quote doubled,
// so any name (quotes, "%", "_") is stored and compared exactly with "=".
// Writes at most size bytes (with the zero); returns the length the whole
// literal needs, as snprintf does.
QOR_DB_EXPORT size_t db_util_quote(const char* text, char* out, size_t size);

QOR_END_C

#ifdef __cplusplus
#include <string>
// The same literal as a string.
std::string db_sqlliteral(const char* text);
#endif
