// The fast search-path cache (every file name of every search folder in
// memory, by lower-cased full name and by lower-cased base name), the file
// watcher's internal form, and the package helpers the lists call.
// Main thread, except the read-only signature and date questions.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_dictionary.h"
#include "qor/qor_linklist.h"
#include "qor/qor_path.h"

QOR_BEGIN_C

typedef struct pathcache_fast t_pathcache_fast;
typedef void (*t_pathcache_folderchanged)(void* userdata, short path);

QOR_API t_pathcache_fast* pathcache_fast_new(void);
QOR_API void pathcache_fast_free(t_pathcache_fast* c);
QOR_API void pathacache_fast_setfolderchangedcallback(t_pathcache_fast* c, t_pathcache_folderchanged fn, void* userdata);
QOR_API short pathcache_fast_addfolder(t_pathcache_fast* c, short path);
QOR_API short pathcache_fast_removefolder(t_pathcache_fast* c, short path);
QOR_API short pathcache_fast_locatefile(t_pathcache_fast* c, char* name, short* outpath, t_fourcc* outtype,
                                        const t_fourcc* types, short ntypes);
QOR_API short pathcache_fast_getfoldersignature(t_pathcache_fast* c, short path, char** out);
QOR_API short pathcache_fast_getfolderlatestmoddate(t_pathcache_fast* c, short path, t_uint64* date);
QOR_API long pathcache_fast_getsize(t_pathcache_fast* c);
QOR_API void pathcache_fast_dump(t_pathcache_fast* c);
QOR_API void pathcache_fast_dumpsignatures(t_pathcache_fast* c);
QOR_API t_pathcache_fast* path_getcache(void);
QOR_API void path_dumppathcache(void);
// Start-up step: the file database, when "db.enable" is set (it is not in this build).
QOR_API void pathcache_new(void);

// Packages: the standard subfolders of every package join the search path.
QOR_API void packages_path_build(void);
QOR_API t_linklist* packages_createsubpathlist(const char* subfolder, short extra);
QOR_API short packages_getpackagepath(const char* name);
QOR_API t_dictionary* packages_cloneinfo(void);
QOR_API void packages_getsubpathcontents(const char* subfolder, const char* suffix, short extra,
                                         t_linklist** list, t_dictionary** dict);
// The roots' entries of a "packages.txt" text: each path text followed by ';'.
// Calls fn for each entry in order until it answers false.
QOR_INTERNAL void packages_parselist(const char* text, long length, bool (*fn)(const char* entry, void* arg), void* arg);

// File watchers: the internal form with a C callback (the exported calls are in qor_path.h).
QOR_INTERNAL void* filewatcher_new_callback(void (*fn)(void* userdata, const char* name, short path), void* userdata,
                                            short path, const char* name);
QOR_INTERNAL void filewatcher_free(void* watcher);
// Number of change events the platform has delivered so far (tests wait on it).
QOR_INTERNAL long filewatcher_eventcount(void);

QOR_END_C
