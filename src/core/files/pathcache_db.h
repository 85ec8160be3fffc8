// The file database: one "sqlite" object registered as "__qor5db__" recording
// every search folder, its files, one object per file, file kinds (roles) and
// types. Built at start-up (pathcache_new) on a worker thread when "db.enable"
// was set; "###QOR_DB_READY###" is bound to 1 when the first update is done.
#pragma once

#include "core/files/database.h"
#include "core/object/internal_linkage.h"
#include "qor/qor_fileformat.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

// The "db.enable" switch and the preferences folder the database file lives
// in (set by the qor object, which owns both).
QOR_INTERNAL void pathcache_db_setenable(long on, short prefspath);
// Once per process: the module's queue elements and symbols; the database
// file's path (s_sym_dbpath) is computed again on every call, so that a
// preferences folder chosen later is followed.
QOR_INTERNAL void pathcache_init(void);
// The database file's full path in the native style, or null before
// pathcache_init.
extern t_symbol* s_sym_dbpath;
// Non-zero once a file browser was opened: the first update's end then opens
// none (set by pathcache_newfilebrowseropened).
extern long s_browser_already_opened;
QOR_INTERNAL void pathcache_newfilebrowseropened(void);
// Seconds of the time scale to the database's date text and back (as
// db_util_datetostring and db_util_stringtodate).
QOR_INTERNAL void pathcache_datetostring(t_ptr_uint seconds, char* string);
QOR_INTERNAL t_ptr_uint pathcache_stringtodate(const char* string, t_ptr_uint* date);
// A four-char type as four characters in reading order and a zero, into 5
// bytes (a zero byte of the type ends the text there).
QOR_INTERNAL void pathcache_getFCC_from_long(t_fourcc type, char* out);
// The suffix a stripped name lacks: the tail of name past stripped, or null
// when nothing was stripped (or stripped is no beginning of name).
QOR_INTERNAL const char* pathcache_getsuffix(const char* name, const char* stripped);
// Stores every queued metadata entry (the queue stays: storing one again
// changes nothing). Run by the end of every full update.
QOR_INTERNAL void pathcache_metadata_dequeue(void);
// Start-up step: opens the database and starts the full update (nothing when
// the switch is off or a database is open).
QOR_INTERNAL void pathcache_db_new(void);
// Closes the database: stops the update thread, waits for it, frees the object.
QOR_INTERNAL void pathcache_free(void);
// The database object, or null.
QOR_INTERNAL t_database* pathcache_db(void);
// The database file's name and full system path.
QOR_INTERNAL const char* pathcache_db_filename(void);
QOR_INTERNAL const char* pathcache_db_filepath(void);
// Starts a full update unless one runs; 0.
QOR_INTERNAL long pathcache_update(void* unused);
// 1 while the update thread runs.
QOR_INTERNAL long pathcache_updating(void);
// A file kind (role) with its show-suffix flag; added to the database when open.
QOR_INTERNAL t_errorcode pathcache_role_define(t_symbol* name, long showsuffix);
// The type key of a four-char type and suffix, made when missing; 0 without a database.
QOR_INTERNAL long pathcache_gettypekey(const char* fcc, const char* suffix, const char* description);
// "db.flushorphans": deletes file rows at validity -1 with their objects and metadata.
QOR_INTERNAL void pathcache_flushorphans(void);
// The 10 ms pause after every third folder of an update (on by default).
QOR_INTERNAL void pathcache_setpacing(long on);
// "db.search": one role's documentation holding the text, as JSON in the file.
QOR_INTERNAL void pathcache_db_search(t_symbol* out, t_symbol* role, t_symbol* text);
// "db.simpledocsearch": the reference pages, tutorials, vignettes and help
// files whose text or title holds the text (one pair of quotes around it is
// dropped), as JSON in the file. Texts are JSON-escaped, long ones cut between
// characters.
QOR_INTERNAL void pathcache_db_simpledocsearch(t_symbol* out, t_symbol* text);
// A metadata entry (object name, role as a symbol or a role id, class, data).
// Sent as a message before the first update has finished, or while there is no
// database, it is queued and stored by the update's end; else stored at once.
// Stored once: the same entry again changes nothing.
QOR_INTERNAL void pathcache_addmetadata(t_symbol* name, const t_atom* role, t_symbol* cls, t_symbol* data,
                                        long asmessage);
// How many queued metadata entries have this name, role name, class and data.
QOR_INTERNAL long pathcache_metadata_queuecount(const char* name, const char* role, const char* cls,
                                                const char* data);
// "db.updatemetadata": the object's tags and description from its metadata.
QOR_INTERNAL void pathcache_update_metadata_summary(long object);
// "db.exportmetadata" and "db.importmetadata": the metadata table to and from a
// file ("exported-metadata.json" in the preferences folder when none is named).
QOR_INTERNAL void pathcache_exportmetadata(t_symbol* file);
QOR_INTERNAL void pathcache_importmetadata(t_symbol* file);
// A folder joined the search path or changed: queued for the add-folder
// thread, which a main-thread pass starts once no other update runs. 0.
QOR_INTERNAL long pathcache_addfolder(short path);
// 1 while added folders wait or the add-folder thread runs.
QOR_INTERNAL long pathcache_addfolder_working(void);
// A folder left the search path: its files are marked gone (validity -1).
QOR_INTERNAL void pathcache_removefolder(short path, long recursive);
// "db.reset": drops every table and rebuilds the database from the search path.
QOR_INTERNAL void pathcache_reset(void);
// "db.addvirtual": an object without a file of its own ("internal",
// "external" or "alias"; file: the bundle's name without ".qzo", or null).
// Entered on the main thread once an update has finished, else at the end of
// the next one.
QOR_INTERNAL void pathcache_addvirtual(t_symbol* kind, t_symbol* name, t_symbol* file);
// "db.object_addinternal": an "internal" object, when "db.enable" is set.
QOR_INTERNAL void pathcache_object_addinternal(t_symbol* name);
// "db.log": the engine's log switch (kept for databases opened later).
QOR_INTERNAL void pathcache_db_log(long on);
// "db.filter": value ("include", "ignore" ...) for a kind in a folder; a
// folder path ending in "/*" applies to every folder below that folder.
QOR_INTERNAL void pathcache_filter(t_symbol* value, t_symbol* folder, t_symbol* kind);
QOR_INTERNAL void pathcache_clearfilters(void);
// "db.dump": seven tables exported as "NAME.TABLE.qordbtable" beside the
// named file; an error without one.
QOR_INTERNAL void pathcache_dump(t_symbol* target);
// Statements without a result: db_query on the file database, failures logged.
QOR_INTERNAL t_errorcode pathcache_sql(t_db_result** result, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

QOR_END_C
