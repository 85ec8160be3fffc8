// Declarations shared by the files of the path layer (folder table, names,
// operations, lists, lookup, fast cache, packages, file kinds, watcher).
#pragma once

#include <sys/stat.h>

#include "core/object/internal_linkage.h"
#include "qor/qor_path.h"

QOR_BEGIN_C

// Four-char code from four letters, first letter in the high byte.
#define QOR_FOURCC(a, b, c, d) \
    ((t_fourcc)(((t_uint32)(unsigned char)(a) << 24) | ((t_uint32)(unsigned char)(b) << 16) | \
                ((t_uint32)(unsigned char)(c) << 8) | (t_uint32)(unsigned char)(d)))

// True for a folder shown as one file: a folder whose suffix is registered for
// a package type (plug-in bundles ".qzo", applications ".app"). The suffix
// text (with its dot) and the type are given out when asked.
QOR_INTERNAL long fileformat_ispackage(const char* name, char* ext, t_fourcc* type);
// The registered type of a name's suffix (0 when none); no locking games, any thread.
QOR_INTERNAL t_fourcc fileformat_quicktype(const char* name);
// The type of a lower-cased name's suffix and the length of its base name (the
// name less that suffix, unless the suffix is kept), in one look, no allocation.
QOR_INTERNAL void fileformat_typeandbase(const char* lowername, size_t len, t_fourcc* type, size_t* baselen);
// The file-kind registry's kinds (file kinds): called for every registered entry.
QOR_INTERNAL void filekind_add(t_symbol* kind, t_symbol* suffix, t_symbol* type, t_symbol* description);
// Counts every change of the suffix and kind tables (a registration, the
// registry made or dropped): an answer kept from them is good while it stays.
QOR_INTERNAL void fileformat_tables_changed(void);
QOR_INTERNAL unsigned long fileformat_tables_generation(void);
QOR_INTERNAL void filekind_iconfileforname(t_symbol* kind, t_symbol* file);

// Standalone mode is decided by the application core (whether the bundle
// carries its own collective); it hands the check to the path layer before
// path_init runs. Without one the mode is off.
typedef short (*t_path_standalonecheck)(void);
QOR_INTERNAL void path_setstandalonecheck(t_path_standalonecheck check);
// True when path_init found standalone mode on.
QOR_INTERNAL long path_isstandalone(void);

// Remote path synchronisation ("remoteqorpathsync", remotepathsync.cpp): its
// class (made by path_init), the search list's hooks (a folder appended as a
// whole, a root folder about to be removed), and the remote client's calls,
// which the layer that holds the client hands over at start-up.
typedef struct {
    t_symbol* (*getremoteurl)(void);
    t_object* (*object_get)(const char* url, t_symbol* name);
    t_errorcode (*method_typed)(t_object* handle, t_symbol* s, long ac, t_atom* av);
} t_path_remotehooks;
QOR_INTERNAL void path_setremotehooks(const t_path_remotehooks* hooks);
QOR_INTERNAL void remoteqorpathsync_initclass(void);
QOR_INTERNAL void remoteqorpathsync_pathadded(short path, long recursive);
QOR_INTERNAL void remoteqorpathsync_pathwillberemoved(short path);

// The system path of a registered folder (null when the id has no folder).
QOR_INTERNAL const char* path_syspath(short path);
// A folder moved or renamed from one system path to another: every registered
// folder at or below the old place answers its new place, keeping its id.
QOR_INTERNAL void path_foldermoved(const char* from, const char* to);
// The system path of (name, path id); id 0 with a path text converts the text.
// False when there is no such folder or the text does not fit.
QOR_INTERNAL bool path_sysname(short path, const char* name, char* out, size_t size);
// Status of (name, path id); 0 or a file error.
QOR_INTERNAL short path_statname(short path, const char* name, struct stat* st);
// Registers the folder at a system path; 0 when it is no folder.
QOR_INTERNAL short path_fromsyspath(const char* syspath);
// Resets the remembered default-folder callback used by path_indexlookup(0).
QOR_INTERNAL short path_defaultfolder(void);
// Lists: rescan of a changed folder (the fast cache's callback).
QOR_INTERNAL void path_pathcache_notifyfolderchanged(void* userdata, short path);
// Copy of an item (file or folder, recursively) between system paths.
QOR_INTERNAL short path_copyitem(const char* from, const char* to);
// Removes an item and everything below it.
QOR_INTERNAL short path_removeitem(const char* syspath);

QOR_END_C

QOR_BEGIN_C
// Records the application bundle at a system path (start-up).
QOR_INTERNAL void path_recordapp(const char* bundlepath);
// The current entry of a folder iteration.
QOR_INTERNAL const t_fileref* path_folderiter_current(const t_folderiter* it);
QOR_END_C

QOR_BEGIN_C
// File kinds ("definekind", kind names of files, the types of a kind).
QOR_INTERNAL void filekind_define(void* x, t_symbol* s, long argc, t_atom* argv);
QOR_INTERNAL long filekind_suffixtokindname(t_symbol* suffix, t_symbol* type, t_symbol** out);
QOR_INTERNAL long filekind_getname(const char* name, short path, t_symbol** out);
QOR_INTERNAL long filekind_getfiletypes(t_symbol* kindname, long* count, t_fourcc** types, char* flag);
QOR_INTERNAL t_symbol* filekind_getparentname(t_symbol* kindname);
QOR_INTERNAL void filekind_dump(void);
QOR_END_C

QOR_BEGIN_C
// Handlers of the qor object's path messages: "setsearchpath" and
// "setsearchpath_nonrecursive" ([slot] path text [label]), "sethelppath"
// ([path text]) and "setactionpath" (does nothing).
QOR_INTERNAL void path_setsearchpath(void* x, t_symbol* s, long argc, t_atom* argv);
QOR_INTERNAL void path_sethelppath(void* x, t_symbol* s, long argc, t_atom* argv);
QOR_INTERNAL void path_setactionpath(void* x, t_symbol* s, long argc, t_atom* argv);
QOR_END_C

QOR_BEGIN_C
// The last file error (a platform file error), set by failed file operations.
// Writes bytes as the file of that name (path id 0: a full path text) through
// a temporary file ".<name>.XXXXXX" in the same folder, flushed to disk and
// renamed over the old file, then the folder flushed: readers see the old
// file or the new one, never a part, and a shorter file leaves no old tail.
// The new file keeps an old file's permission bits (0644 for a new one) and,
// where the process may, its owner; a name that is a symbolic link replaces
// the file the link points to and keeps the link. A name that is a device or
// a pipe is written into (a pipe without a reader refuses), any other node
// that is not a plain file is refused.
// 0, or a file error (also kept as the last error).
QOR_INTERNAL short path_writefileatomic(short path, const char* name, const char* data, size_t size);
// The same for text: the handle's bytes up to its size (a last zero byte left
// out), line breaks converted as sysfile_writetextfile converts them (flags
// TEXT_LB_*; none keeps them as they are).
QOR_INTERNAL short path_writetextfileatomic(short path, const char* name, t_handle text, long flags);
// The cause of this thread's last failed file operation of the path layer,
// as the system says it ("Permission denied", "No such file or directory").
QOR_INTERNAL const char* path_lasterrortext(void);
QOR_INTERNAL short path_getlasterror(void);
QOR_INTERNAL void path_setlasterror(short err);
QOR_END_C

QOR_BEGIN_C
// path_movefile with choices: PATH_MOVE_REPLACEEMPTYFOLDER lets an empty
// folder at the destination be replaced (path_movefile refuses every folder
// there, naming both places in an error).
enum { PATH_MOVE_REPLACEEMPTYFOLDER = 1 };
QOR_INTERNAL short path_movefile_flags(short srcpath, const char* name, short dstpath, const char* newname,
                                       long flags);
// Twins of the (name, path id) operations taking a folder record; a record
// not yet registered is registered first. They answer as their path-id forms.
QOR_INTERNAL short pathobject_movefile(const t_pathobject* src, const char* name, const t_pathobject* dst,
                                       const char* newname);
QOR_INTERNAL short pathobject_copyfile(const t_pathobject* src, const char* name, const t_pathobject* dst,
                                       const char* newname);
QOR_INTERNAL short pathobject_deletefile(const t_pathobject* p, const char* name);
QOR_INTERNAL short pathobject_renamefile(const t_pathobject* p, const char* name, const char* newname);
QOR_INTERNAL short pathobject_getfilesize(const t_pathobject* p, const char* name, t_uint64* size);
QOR_INTERNAL short pathobject_getfilecreationdate(const t_pathobject* p, const char* name, t_uint64* date);
QOR_INTERNAL t_uint64 pathobject_getfilemoddate(const t_pathobject* p, const char* name);
QOR_INTERNAL short pathobject_setfilemoddate(const t_pathobject* p, const char* name, t_uint64 date);
QOR_INTERNAL short pathobject_getfiledatesandsize(const t_pathobject* p, const char* name, t_uint64* crdate,
                                                  t_uint64* moddate, t_uint64* accdate, t_uint64* size);
QOR_INTERNAL short pathobject_setfileinfo(const t_pathobject* p, const char* name, const t_fileinfo* info);
QOR_INTERNAL short pathobject_getfileinfo(const t_pathobject* p, const char* name, t_fileinfo* info,
                                          const t_fourcc* types, short ntypes, short examine);
QOR_INTERNAL short pathobject_createfolder(const t_pathobject* p, const char* name, short* newpath);
QOR_INTERNAL short pathobject_createfile(const t_pathobject* p, const char* name, t_fourcc type, t_filehandle* fh);
QOR_INTERNAL short pathobject_openfile(const t_pathobject* p, const char* name, t_filehandle* fh, short perm);
QOR_INTERNAL short pathobject_createfile_imp(const t_pathobject* p, const char* name, t_fourcc type,
                                             t_filehandle* fh);
// The common creation step; a resource fork (resfork set) is never made here.
QOR_INTERNAL short pathobject_createfile_mac(const t_pathobject* p, const char* name, t_fourcc type,
                                             t_filehandle* fh, long resfork);
// Resource forks and aliases do not exist on this platform: the fork calls
// fail (-1) and open nothing; setting the alias flag only checks the item.
QOR_INTERNAL short pathobject_createresfile(const t_pathobject* p, const char* name, t_fourcc type,
                                            t_filehandle* fh);
QOR_INTERNAL short pathobject_createresfile_imp(const t_pathobject* p, const char* name, t_fourcc type,
                                                t_filehandle* fh);
QOR_INTERNAL short pathobject_openresfile(const t_pathobject* p, const char* name, t_filehandle* fh, short perm);
QOR_INTERNAL short pathobject_setfilealias(const t_pathobject* p, const char* name, long flag);
QOR_INTERNAL short path_opendataforkresfile(short path, const char* name, short* refnum);
// The bundle's "Contents/Resources/<bundle name less its plug-in suffix>.rsrc";
// -1 when there is no such file.
// The type of a file: for a folder id the file kinds' detection (contents
// examined), for a collective volume id the collective's entry; 0 when known.
QOR_INTERNAL short getfiletype(const char* name, short path, t_fourcc* type);
QOR_INTERNAL short path_getbundleresfile(const char* name, short path, char* outname, short* outpath);
QOR_END_C

#ifdef __cplusplus
#include <functional>
#include <string_view>

namespace qor {
// Hash and equality for maps keyed by std::string that are looked up by
// std::string_view without making a string.
struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
struct NameEq {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept { return a == b; }
};
}  // namespace qor
#endif

QOR_BEGIN_C
// The project of the current event answers lookups by name and hands out the
// per-event search path; the patcher library registers both at start-up.
// Each answers 1 when a project took the question (with its result), else 0.
typedef long (*t_path_projectlocate)(char* name, short* outpath, t_fourcc* outtype, const t_fourcc* types,
                                     short ntypes, long flags, short* result);
typedef long (*t_path_projectsearchpath)(long* count, short** paths);
QOR_INTERNAL void path_setprojecthooks(t_path_projectlocate locate, t_path_projectsearchpath searchpath);
QOR_INTERNAL t_path_projectsearchpath path_getprojectsearchpathhook(void);
QOR_END_C
