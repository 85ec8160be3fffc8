// Loading patcher documents: JSON patcher files and texts (parsed once per
// outermost load through a cache), loading by file, by name and by dropped or
// command-line path, abstractions with their argument lists, self-loading
// detection, and the outermost-load bracket that sends the loadbangs once the
// whole tree exists. Main thread.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_fileformat.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

struct dictionary;

// JSON file loads in progress.
extern long g_jpatcher_loaddepth;

// JSON patcher documents; each answers the new patcher or null.
QOR_API t_object* jpatcher_load_namespace(const char* filename, short path, short argc, t_atom* argv, t_symbol* ns);
QOR_API t_object* jpatcher_load(const char* filename, short path, short argc, t_atom* argv);
QOR_API t_object* jpatcher_load_frombuffer_namespace(const char* filename, short path, const char* text,
                                                     t_ptr_int length, short argc, t_atom* argv, t_symbol* ns);
QOR_API t_object* jpatcher_load_frombuffer(const char* filename, short path, const char* text, t_ptr_int length,
                                           short argc, t_atom* argv);
QOR_API t_object* jpatcher_load_fromdictionary_namespace(const char* filename, short path, struct dictionary* d,
                                                         short argc, t_atom* argv, t_symbol* ns);
QOR_API t_object* jpatcher_load_fromdictionary(const char* filename, short path, struct dictionary* d, short argc,
                                               t_atom* argv);
// The cache key "%s+%d".
QOR_API t_symbol* jpatcher_jsonhash_getkey(const char* filename, short path);
// The bracket around a load of a text in memory (path id 1).
QOR_API t_object* lowload_jpatcher_frombuffer(const char* text, t_ptr_int length);

// The outermost-load bracket: 0 for the outermost load, 1 when nested.
QOR_API short lowload_preload(short path);
QOR_API void lowload_postload(t_object* x, short nested);
QOR_API long loadbang_suspend(void);
QOR_API long loadbang_resume(void);

// Recursion list of the file names being loaded now.
QOR_API long loader_checkrecurse(const char* filename);
QOR_API void loader_collapserecurse(void);
QOR_API void loader_startrecursecheck(void);

// Ten symbols "#0" ... "#9" for a document's argument list.
QOR_API void crosshatch(t_atom* out);

// One file by type: 'JSON' documents, and 'TEXT' ones with a JSON suffix.
QOR_API void* lowload_type(const char* filename, short path, t_fourcc type, short argc, t_atom* argv,
                           short opentext);
// An abstraction: the argument list is padded (argpad) first.
QOR_API void* intload_type(const char* filename, short path, t_fourcc type, t_symbol* classname, short argc,
                           t_atom* argv, short opentext);
QOR_API void* intload(const char* filename, short path, t_symbol* classname, short argc, t_atom* argv,
                      short opentext);
// Documents: each answers the loaded top-level patcher or null.
QOR_API void* fileload_extended(const char* filename, short path, t_fourcc type, short argc, t_atom* argv,
                                short* outflag);
// With reuse set, the patcher of a window already showing the file is
// answered instead of a new copy.
QOR_API void* fileload_unique(const char* filename, short path, t_fourcc type, long reuse);
QOR_API void* fileload_type(const char* filename, short path, t_fourcc type);
QOR_API void* fileload(const char* filename, short path);
QOR_API void* nameload(const char* name, short argc, t_atom* argv, short show);
QOR_API void* stringload(const char* name);
// A document found by name (the window showing the name as passed or as
// found is reused when asked), then shown ("vis").
QOR_API void* stringload_unique(const char* name, long reuse);
// A document by file and path id, reused when asked, then shown.
QOR_API void* stringload_path_unique(const char* filename, short path, long reuse);
// The patcher of the top-level window whose "filepath" is the file's full path
// (built from the folder for a negative path id, the name as passed otherwise).
QOR_API void* loader_findtoplevelwindow(const char* filename, short path);
// Opens a dropped file or one named on the command line (path id 0: a full
// path name); 1 when it was handled, else 0.
QOR_API long dropload(const char* filename, short path);
// The files a drop opens as nothing else go to the "opened" objects through
// this hook (file name, path id, four-char type; 1 when one took the file),
// which the built-in objects set at start-up.
typedef long (*t_loader_openedhook)(const char* filename, short path, t_fourcc type);
QOR_INTERNAL void loader_setopenedhook(t_loader_openedhook hook);
// Project files ('qPrj') and zipped projects ('qZip') are opened by the
// projects through this hook (file name, path id, type; 1 when the file was
// taken), which they set at start-up.
typedef long (*t_loader_projecthook)(const char* filename, short path, t_fourcc type);
QOR_INTERNAL void loader_setprojecthook(t_loader_projecthook hook);
// Makes an object for a class name that has no class yet: the class's bundle
// (loaded through the class loader, else found on the search path), else a
// patcher file of that name loaded as an abstraction (sent "setclass" when
// the flag is set). Nothing found posts "<name>: No such object" against the
// box being made ("#B"). The binding of "#P" is kept.
QOR_API void* newload_internal(t_symbol* classname, short argc, t_atom* argv, long setclass);
// The object-creation fallback of the "box" namespace: newload_internal with
// "setclass", then the one-shot folder and type are cleared.
QOR_API void* newload(t_symbol* classname, short argc, t_atom* argv);
// Loads the bundle in a file and makes the class name's object (else one of
// the class named like the file); null when either fails.
QOR_API void* extload(const char* filename, short path, t_symbol* classname, short argc, t_atom* argv);
// The next load by class name takes this folder and type instead of searching.
QOR_API void loader_setpath(t_fourcc type, short path);
// How many "No such object" lines the loader has posted, so that a box
// posts its own only when the loader did not.
QOR_INTERNAL long loader_nosuchobject_count(void);

// The type of a patcher file from its suffix ('JSON', 'TEXT' ...), 0 when none.
QOR_INTERNAL t_fourcc loader_patchertype(const char* filename);

// Set while patchers out of a collective load: they may not be unlocked.
extern long g_qor_no_unlock;
// Text loads leave the old atom reader off while set; answers the previous value.
QOR_INTERNAL long loader_setdisablesetoldreadatom(long flag);
// The type from the file kinds (getfiletype), then lowload_type.
QOR_INTERNAL void* lowload(const char* filename, short path, short argc, t_atom* argv, short flag);
// A document with the ten "#N" arguments; its folder becomes the default folder.
QOR_INTERNAL void* primload_type(const char* filename, short path, t_fourcc type);
QOR_INTERNAL void* primload(const char* filename, short path);
// Binary message data evaluated from memory, inside its own load bracket when
// no load runs; memload_type also reads 'TEXT' data as an old-format patcher.
QOR_INTERNAL void* memload(t_handle data, long size, short argc, t_atom* argv);
QOR_INTERNAL void* memload_type(t_handle data, long size, const char* filename, t_fourcc type, short argc,
                                t_atom* argv);
// The next patcher made takes over this prototype table ("##nextobexprototype##").
QOR_INTERNAL void jpatcher_setobexprototype(struct hashtab* prototype);

QOR_END_C
