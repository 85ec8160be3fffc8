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
// One cached folder to the system log, as the whole dump writes it.
QOR_API void pathcache_fast_dumpfolder(t_pathcache_fast* c, short path);
// A cached folder and one of its files, opaque outside the cache.
typedef struct folder_entry t_folder_entry;
typedef struct file_entry t_file_entry;
// The folder entry of a path id, or null when the folder is not cached.
QOR_API t_folder_entry* pathcache_fast_getfolderentry(t_pathcache_fast* c, short path);
// The newest modification date of the folder's files (0 for none).
QOR_API t_uint64 folder_entry_getlatestmoddate(t_folder_entry* folder);
// Adds a file to a cached folder and to both name tables (type 0: from its
// suffix); null for a name beginning with "." or a folder of another cache.
QOR_API t_file_entry* pathcache_fast_addfile(t_pathcache_fast* c, t_folder_entry* folder, const char* name,
                                             short path, t_fourcc type);
// Removes the file from its folder and from the name tables (another folder's
// file of that name then answers) and frees it.
QOR_API void folder_entry_removefile(t_folder_entry* folder, t_file_entry* file);
QOR_API t_pathcache_fast* path_getcache(void);
// While on, a lookup believes what the last read of each folder saw instead of
// asking the disk whether the file is still there: for a caller that has just
// read the folders and looks up many names at once (turned off after).
QOR_INTERNAL void pathcache_fast_trustscans(t_pathcache_fast* c, long on);
// Adds the folder as pathcache_fast_addfolder does and, from the same read of
// the directory, calls fn with the name of each subfolder (every entry but "."
// and "..", hidden ones too, that is a folder or a link to one), so a caller
// walking the tree reads each folder once.
typedef void (*t_pathcache_subfolder)(void* userdata, const char* name);
QOR_INTERNAL short pathcache_fast_addfolder_withsubfolders(t_pathcache_fast* c, short path, t_pathcache_subfolder fn,
                                                           void* userdata);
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
// Method "getsubpaths" of the class "packages": (subfolder name, optional
// extra) -> an atomarray of the folders' volume-form texts in *rv (none set
// when there are no folders); -1 without a symbol first.
QOR_API t_atom_long packages_getsubpaths(t_object* x, t_symbol* s, long argc, t_atom* argv, t_atom* rv);
// A package root changed: the packages join the search path again and the
// Extras menu's folder list is made again.
QOR_API void packagewatcher_filechanged(t_object* x, const char* name, short path);
QOR_API void extras_update(void);
QOR_API void packages_initsupportfolder(void);
// A package file record {file name, base name, folder}, its release, and the
// order by lower-cased first letter.
typedef struct package_file {
    t_symbol* name;
    t_symbol* basename;
    short path;
} t_package_file;
QOR_API t_package_file* package_file_new(const char* name, const char* basename, short path);
QOR_API void package_file_free(t_package_file* f);
QOR_API long package_file_alphabetical_cmpfn(const t_package_file* a, const t_package_file* b);
// The roots' entries of a "packages.txt" text: each path text followed by ';'.
// Calls fn for each entry in order until it answers false.
QOR_INTERNAL void packages_parselist(const char* text, long length, bool (*fn)(const char* entry, void* arg), void* arg);

// File watchers: the internal form with a C callback (the exported calls are in qor_path.h).
QOR_INTERNAL void* filewatcher_new_callback(void (*fn)(void* userdata, const char* name, short path), void* userdata,
                                            short path, const char* name);
QOR_INTERNAL void filewatcher_free(void* watcher);
// The user data handed to a callback watcher's function from now on.
QOR_INTERNAL void filewatcher_setuserdata(void* watcher, void* userdata);
// The support's start-up (once): the inotify instance and its reader thread.
QOR_INTERNAL long filewatcher_init(void);
// A change event: (re)starts the watcher's one-second delay. The platform
// subscription calls filewatcher_callback with message 1 (others are
// ignored); an events watcher calls filewatcher_callback_fsevents.
QOR_INTERNAL void filewatcher_callback(long message, long ignored, void* watcher);
QOR_INTERNAL void filewatcher_callback_fsevents(void* watcher);
QOR_INTERNAL void filewatcher_triggerupdate(void* watcher);
// The delay's end, on the main thread: a file watcher tells its owner when
// the file's modification time (in nanoseconds) or size changed, a folder
// watcher always.
QOR_INTERNAL void filewatcher_update(void* watcher);
// The file watcher of a cached folder (owned by the cache).
QOR_INTERNAL void* folder_entry_getwatcher(t_folder_entry* folder);
// Number of change events the platform has delivered so far (tests wait on it).
QOR_INTERNAL long filewatcher_eventcount(void);

QOR_END_C
