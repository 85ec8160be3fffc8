// Path ids, folder records and file records; path texts and their conversions;
// file and folder operations; the search-path lists; lookup of files by name.
// Every file is named by (file name, path id of its folder). Negative path ids
// are registered folders (a process-wide table that any thread may read and
// extend), positive ids are open collectives, 0 is the default folder (and,
// where a name is expected, a name that is itself a path text).
// The lists, the lookups and the file operations run on the main thread.
#pragma once

#include "qor/qor_types.h"
#include "qor/qor_fileformat.h"
#include "qor/qor_sysfile.h"

QOR_BEGIN_C

// Room for a path text (2047 bytes and the terminating zero) and a file name.
#define MAX_PATH_CHARS 2048
#define MAX_FILENAME_CHARS 512

// Permissions of path_opensysfile.
enum {
    READ_PERM = 1,
    WRITE_PERM = 2,
    RW_PERM = 3,
};

// Path styles and types of path_nameconform.
typedef enum {
    pathstyle_default = 0,
    pathstyle_native = 1,
    pathstyle_colon = 2,
    pathstyle_slash = 3,
    pathstyle_backslash = 4,
} e_qor_path_styles;

typedef enum {
    pathtype_keep = 0,
    pathtype_absolute = 1,
    pathtype_relative = 2,
    pathtype_boot = 3,
    pathtype_support = 4,
    pathtype_system = 5,
    pathtype_desktop = 6,
    pathtype_home = 7,
    pathtype_tempfolder = 8,
} e_qor_path_types;

// Flags of path_foldernextfile.
enum {
    PATH_REPORTPACKAGEASFOLDER = 1,
    PATH_FOLDER_SNIFF = 2,
    PATH_NOALIASRESOLUTION = 4,
};

// Flags of locatefile_extended_flags.
enum {
    LOCATEFILE_NOCOLLECTIVES = 1,
    LOCATEFILE_COLLECTIVEONLY = 2,
};

// The system's reference to a file-system item: its absolute system path (an
// interned text that lives to the end of the process) and its identity
// (device and inode, and the birth time where the file system keeps one).
// Copied by value.
typedef struct qor_fsref {
    const char* r_path;
    t_uint64 r_dev;
    t_uint64 r_ino;
    t_int64 r_birth;   // birth time in ns (0: unknown); tells a re-made folder from an old one with its inode
} t_qor_fsref;

// A folder record: the path id it is registered under (0 until registered).
typedef struct pathobject {
    short p_path;
    t_qor_fsref p_ref;
} t_pathobject;

// File-record flags.
enum {
    FILEREF_FLAG_FOLDER = 1,
    FILEREF_FLAG_PACKAGE = 2,
    FILEREF_FLAG_TYPEKNOWN = 4,
};

// A file record, filled from one catalog query. Dates are seconds since
// 1904-01-01 local time.
typedef struct fileref {
    t_uint64 f_flags;
    short f_parentpath;
    t_qor_fsref f_ref;
    t_symbol* f_name;
    t_uint32 f_type;
    t_uint32 f_creator;
    t_uint64 f_pkgstate;   // 0 not known, 1 a package, 2 not a folder
    t_uint64 f_crdate;
    t_uint64 f_moddate;
    t_uint64 f_accdate;
    t_uint64 f_size;
} t_fileref;

// Information of path_fileinfo: type, creator, a reserved word, flags.
typedef struct fileinfo {
    t_fourcc type;
    t_fourcc creator;
    t_uint32 unused;
    t_uint32 flags;
} t_fileinfo;
#ifdef __cplusplus
static_assert(sizeof(t_fileinfo) == 16, "t_fileinfo is four 32-bit words");
#endif

enum {
    PATH_FILEINFO_ALIAS = 1,
    PATH_FILEINFO_FOLDER = 2,
    PATH_FILEINFO_PACKAGE = 4,
};

// A folder being iterated (path_openfolder .. path_closefolder).
typedef struct folderiter t_folderiter;

// One folder of a search-path list; lists are singly linked in insertion order.
typedef struct pathlink {
    short l_path;
    short l_root;
    t_int32 l_temp;
    struct pathlink* l_next;
    short l_parent;
    short l_recursive;
} t_pathlink;
#ifdef __cplusplus
static_assert(sizeof(t_pathlink) == 24, "t_pathlink layout");
#endif

// List types of path_addnamed and path_makefromsymbol.
enum {
    PATH_LIST_STARTUP = 0,
    PATH_LIST_SEARCH = 1,
    PATH_LIST_HELP = 3,
};

// ---- folder table and records ----
QOR_API t_pathobject* path_indexlookup(short path);
QOR_API short pathobject_frompath(t_pathobject* dst, short path);
QOR_API t_pathobject* pathobject_newfrompath(short path);
QOR_API short pathobject_genpath(t_pathobject* p);
QOR_API short pathobject_genpath_pack(t_pathobject* p, long pack);
QOR_API short pathobject_genpath_dir(t_pathobject* p);
QOR_API short pathobject_lookup(t_pathobject* p);
QOR_API short path_newfrompathobject(t_pathobject* p);
QOR_API short path_allocate(long capacity);
QOR_API short path_allocate_internal(long capacity, long lock);
QOR_API long pathobject_equal(const t_pathobject* a, const t_pathobject* b);
QOR_API short pathobject_fromfsref(t_pathobject* dst, const t_qor_fsref* ref);
QOR_API short path_fromfsref(const t_qor_fsref* ref);
QOR_API short pathname_fromfsref(short* path, char* name, const t_qor_fsref* ref);
QOR_API short path_tofsref(short path, const char* name, t_qor_fsref* ref);
QOR_API short pathobject_tofsref(const t_pathobject* p, t_qor_fsref* ref);
QOR_API short fileref_tofsref(const t_fileref* f, t_qor_fsref* ref);
QOR_API short pathobject_subfolder(const t_pathobject* p, const char* name, t_pathobject* dst);
QOR_API short pathobject_subfolder_inplace(t_pathobject* p, const char* name);
QOR_API short path_getpath(short path, const char* name, short* outpath);
QOR_API short path_getpath_pack(short path, const char* name, short* outpath, long pack);
QOR_API short pathobject_getparent(const t_pathobject* p, t_pathobject* dst);
QOR_API short pathobject_getparent_inplace(t_pathobject* p);
QOR_API short fileref_getparent(t_fileref* f, t_pathobject* dst);
QOR_API short path_getname(short path, char* name, short* parent);
QOR_API short pathobject_getname(const t_pathobject* p, char* name);
QOR_API long path_isroot(short path);
QOR_API long pathobject_isroot(const t_pathobject* p);
QOR_API short path_getmoddate(short path, t_uint64* date);
QOR_API short pathobject_getmoddate(const t_pathobject* p, t_uint64* date);

QOR_API short fileref_fromfsref(t_fileref* f, const t_qor_fsref* ref);
QOR_API short fileref_fromfsref_no_alias_resolution(t_fileref* f, const t_qor_fsref* ref);
QOR_API short pathobject_tofileref(const t_pathobject* p, t_fileref* f);
QOR_API short pathobject_getfileref_name(const t_pathobject* p, t_fileref* f, const char* name);
QOR_API short pathobject_getfileref_name_no_alias_resolution(const t_pathobject* p, t_fileref* f, const char* name);
QOR_API short fileref_frompath(t_fileref* f, short path, const char* name);
QOR_API long path_exists(short path, const char* name);
QOR_API short fileref_getname(t_fileref* f, char* name);
QOR_API short fileref_getparentpath(t_fileref* f);
QOR_API t_fourcc fileref_getfiletype(t_fileref* f, long quick);
QOR_API long fileref_ispackage(t_fileref* f);
QOR_API long fileref_isfolder(const t_fileref* f);
QOR_API void fileref_forcepackage(t_fileref* f, long on);
QOR_API short fileref_getdatesandsize(t_fileref* f, t_uint64* moddate, t_uint64* accdate, t_uint64* crdate,
                                      t_uint64* size);
QOR_API short fileref_getsize(t_fileref* f, t_uint64* size);
QOR_API short fileref_getdates(t_fileref* f, t_uint64* moddate, t_uint64* accdate, t_uint64* crdate);
QOR_API short fileref_setdates(t_fileref* f, const t_uint64* moddate, const t_uint64* accdate, t_uint64 crdate);
QOR_API short fileref_resolvealias(t_fileref* f, long chains, long* isfolder, long* wasalias);
QOR_API short fileref_fromapp(t_fileref* f);
QOR_API short pathobject_getfileref_potential(const t_pathobject* p, t_fileref* f, const char* name);
QOR_API short path_infoforopensysfile(t_filehandle fh, char* name, short* parent);

QOR_API t_folderiter* path_openfolder(short path);
QOR_API short path_foldernextfile(t_folderiter* it, t_fourcc* type, char* name, short flags);
QOR_API void path_closefolder(t_folderiter* it);

// ---- path texts ----
QOR_API short path_nameconform(const char* src, char* dst, long style, long type);
QOR_API short path_topotentialname(short path, const char* name, char* out, short check);
QOR_API short path_topathname(short path, const char* name, char* out);
QOR_API short pathobject_topotentialname(const t_pathobject* p, const char* name, char* out, short check);
QOR_API short pathobject_tostring(const t_pathobject* p, char* out);
QOR_API short fileref_tostring(const t_fileref* f, char* out);
QOR_API short path_frompathname(const char* text, short* path, char* name);
QOR_API short path_frompotentialpathname(const char* text, short* path, char* name);
QOR_API short path_fromunicodepathname(const t_uint16* text, short* path, char* name, long check);
QOR_API short path_topotentialunicodename(short path, const char* name, t_uint16** out, long* outlen);
QOR_API short path_toabsolutesystempath(short path, const char* name, char* out);
QOR_API short pathobject_parse(const char* text, t_pathobject* p, char* name, long flags);
QOR_API short fileref_fromstring(t_fileref* f, const char* text);
QOR_API short pathobject_fromstring(t_pathobject* p, const char* text);
QOR_API t_pathobject* pathobject_newfromstring(const char* text);
QOR_API short path_fsreftopath(const t_qor_fsref* ref, char* name, short* path);
QOR_API short path_splitnames(const char* text, char* folder, char* name);
QOR_API short path_lastname(const char* text, char* name);
QOR_API short path_namefrompathname(const char* text, char* name);
QOR_API void path_finalseparator(char* text, long style);
QOR_API void path_concat(char* dst, const char* folder, const char* name, char sep);
QOR_API short path_getstyle(const char* text);
QOR_API char path_getseparator(const char* text);
QOR_API short path_nameisrelative(const char* text, short* form);
// Non-zero when the name holds ":", "/" or "\"; *flag (may be null) is set for
// every form but a plain sub-path such as a/b.
QOR_API short path_namehasseparators(const char* name, short* flag);
QOR_API void add_percent_escapes(const char* src, char* dst);
// "file://" and the located file's system path, percent-encoded, then the
// "#..." or "?..." suffix of the name as given. -1 when it is not found.
QOR_API short path_tourl(const char* name, char* dst);
QOR_API short path_absolutepath(t_symbol** out, t_symbol* name, const t_fourcc* types, short ntypes);
QOR_API const char* path_bootvolumename(void);

// ---- file and folder operations ----
QOR_API short path_opensysfile(const char* name, short path, t_filehandle* fh, short perm);
// Creates the file (an existing one is opened as it is, not emptied) for
// reading and writing.
QOR_API short path_createsysfile(const char* name, short path, t_fourcc type, t_filehandle* fh);
QOR_API short path_overwritefile(const char* src, short path, const char* dst, t_fourcc type);
QOR_API short path_createressysfile(const char* name, short path, t_fourcc type, t_filehandle* fh);
QOR_API short path_openressysfile(const char* name, short path, t_filehandle* fh, short perm);
QOR_API void path_setexistingfile(const char* name, short path);
QOR_API short path_extendedfileinfo(const char* name, short path, t_fileinfo* info, const t_fourcc* types,
                                    short ntypes, short sniff);
QOR_API short path_fileinfo(const char* name, short path, t_fileinfo* info);
QOR_API short path_getqorfiletype(const char* name, short path, t_fourcc* type);
QOR_API short path_setfileinfo(const char* name, short path, const t_fileinfo* info);
QOR_API long path_namesfolder(short path, const char* name, long skippackages);
QOR_API long pathobject_isfolder(const t_pathobject* p);
QOR_API t_uint64 path_getfilemoddate(const char* name, short path);
QOR_API short path_setfilemoddate(const char* name, short path, t_uint64 date);
QOR_API short path_getfilecreationdate(const char* name, short path, t_uint64* date);
QOR_API short path_getfiledatesandsize(const char* name, short path, t_uint64* crdate, t_uint64* moddate,
                                       t_uint64* accdate, t_uint64* size);
QOR_API short path_getfilesize(const char* name, short path, t_uint64* size);
QOR_API short path_copyfile(short srcpath, const char* name, short dstpath, const char* newname);
QOR_API short path_movefile(short srcpath, const char* name, short dstpath, const char* newname);
QOR_API short path_renamefile(const char* name, short path, const char* newname);
QOR_API short path_deletefile(const char* name, short path);
QOR_API short path_deletefolder(short path, const char* name);
QOR_API short path_createfolder(short path, const char* name, short* newpath);
QOR_API short path_createnewfolder(short path, const char* name, short* newpath);
QOR_API short path_copyfolder(short srcpath, short dstpath, const char* name, long recursive, short* newpath);
QOR_API short path_mergefolder(short srcpath, short dstpath, const char* name, long recursive, short* newpath);
QOR_API short path_setpermissions(short path, const char* name, long mode);
QOR_API short path_desktopfolder(void);
QOR_API short path_userfolder(void);
QOR_API short path_userdocfolder(void);
QOR_API short path_userqorfolder(void);
QOR_API short path_tempfolder(void);
QOR_API short path_getappresourcespath(short* path);
QOR_API short path_getbundleexecutable(const char* name, short path, char* outname, short* outpath);
QOR_API short path_getbundleplist(const char* name, short path, char* outname, short* outpath);
QOR_API short path_getbundlenamedresfiles(const char* name, short path, t_symbol*** names, long* count,
                                          short* outpath);
QOR_API short path_tempfilename(const char* suffix, char* name, short* path);
QOR_API short path_copytotempfile(short path, const char* name, short* outpath, char* outname);
QOR_API short path_appendtempfile(short path, const char* name);
QOR_API void path_deletetempfiles(void);

// ---- search-path lists ----
extern __attribute__((visibility("default"))) t_pathlink* g_path_pathlist_search;
extern __attribute__((visibility("default"))) t_pathlink* g_path_pathlist_default;
extern __attribute__((visibility("default"))) t_pathlink* g_path_pathlist_support;
extern __attribute__((visibility("default"))) t_pathlink* g_path_pathlist_startup;
extern __attribute__((visibility("default"))) t_pathlink* g_path_pathlist_help;
extern __attribute__((visibility("default"))) t_pathlink* g_path_pathlist_action;

QOR_API short path_build(t_pathlink** list, short path, long recursive);
QOR_API long pathlink_append(t_pathlink** list, t_pathlink* entry, t_pathlink** existing);
QOR_API t_pathlink* pathlink_new(short path, short root, short parent, long recursive);
QOR_API void pathlink_free(t_pathlink* entry);
QOR_API short path_addpath(short path, long recursive, long slot);
QOR_API short path_addnamed(long listtype, const char* text, long recursive);
QOR_API short path_addsearchpath(short path, short parent);
QOR_API short path_makefromsymbol(long listtype, t_symbol* text, long recursive);
QOR_API short path_remove(t_pathlink** list, short path, long withchildren);
QOR_API short path_removechildren(t_pathlink** list, short path, long recursive);
QOR_API short path_removefromlist(t_pathlink** list, short path);
QOR_API short path_removepath(short path);
QOR_API short path_removenamed(long listtype, const char* text);
QOR_API void path_setdefault(short path, long recursive);
QOR_API void path_restoredefault(short path);
QOR_API void path_setdefaultlist(t_pathlink* list);
QOR_API short path_getdefault(void);
QOR_API t_pathlink* path_copylist(const t_pathlink* list);
QOR_API void path_freelist(t_pathlink* list);
QOR_API short path_getnext(const t_pathlink* list, short* path);
QOR_API short path_getnextlink(const t_pathlink* list, const t_pathlink** entry);
QOR_API long path_listcount(const t_pathlink* list);
QOR_API t_pathlink* path_topathlink(short path);
QOR_API void path_settemp(t_pathlink* list, short path, long withchildren, long value);
QOR_API void path_addtoskiplist(t_symbol* name);
QOR_API long path_checkskiplist(t_symbol* name);
QOR_API void path_enableskiplist(long on);
QOR_API short nameinpath(const char* name, short* path);
QOR_API short path_nameinpath(const char* name, short path, short* outpath);
QOR_API short path_sysnameinpath(const char* name, short* path);
QOR_API void path_printlist(const t_pathlink* list);
QOR_API t_handle path_tobuffer(const t_pathlink* list);
QOR_API long path_getsearchpath_forcontext(long* count, short** paths);

QOR_API short path_setprefstring(long listtype, long slot, t_symbol* text, t_atom_long flags, t_symbol* label);
QOR_API short path_getprefstring(long listtype, long slot, t_symbol** text);
QOR_API short path_getpreflabel(long listtype, long slot, t_symbol** label);
QOR_API short path_getprefflags(long listtype, long slot, t_atom_long* flags);
QOR_API long path_getprefsize(long listtype);
QOR_API long path_expandsearchnames(long slot);
QOR_API void path_fillsearchnames(long first);
QOR_API void path_saveprefpaths(void);
QOR_API void path_setpermanent(void);

QOR_API void path_getappfileref(void);
QOR_API void path_init(void);
QOR_API void path_initprefs(void);
QOR_API void path_getprefpaths(void);
QOR_API void path_buildcache(void);
QOR_API short path_getapppath(void);
QOR_API short path_getsupportpath(void);
QOR_API short path_contentspath(void);
QOR_API void path_getboot(void);

// ---- lookup by name ----
// Finds a file by name and wanted types (name buffer of MAX_PATH_CHARS bytes,
// rewritten to the name found): 0 found, 1 not found, -1 error.
QOR_API short locatefile_extended(char* name, short* outpath, t_fourcc* outtype, const t_fourcc* types,
                                  short ntypes);
QOR_API short locatefile_extended_flags(char* name, short* outpath, t_fourcc* outtype, const t_fourcc* types,
                                        short ntypes, long flags);
QOR_API short locatefile_extended_flags_internal(char* name, short* outpath, t_fourcc* outtype,
                                                 const t_fourcc* types, short ntypes, long flags);
QOR_API short locatefile(const char* name, short* outpath, short* binary);
QOR_API short locatefilelist(const char* name, short* outpath, t_fourcc* outtype, const t_fourcc* types,
                             short ntypes);
QOR_API short locatefiletype(const char* name, short* outpath, t_fourcc type, t_fourcc creator);
QOR_API short locatefile_pathlist(const t_pathlink* list, char* name, short* outpath, t_fourcc* outtype,
                                  const t_fourcc* types, short ntypes);
QOR_API short locateanyfile(const char* name, char* outname, short* outpath);
QOR_API short path_searchfilelist(const t_pathlink* list, const char* name, short* outpath, t_fourcc* outtype,
                                  const t_fourcc* types, t_fourcc creator, short ntypes, long resolve);
QOR_API short path_findfile(const char* name, short path, short* outpath, t_fourcc* outtype, const t_fourcc* types,
                            t_fourcc creator, short ntypes, long resolve);
QOR_API short path_searchanyfile(const t_pathlink* list, const char* name, short* outpath);
QOR_API short path_searchqorfile(const t_pathlink* list, const char* name, short* outpath, short* binary);
QOR_API short path_searchpathname(char* name, short* outpath, t_fourcc* outtype, const t_fourcc* types,
                                  t_fourcc creator, short ntypes);
QOR_API short path_resolvefile(char* name, short path, short* outpath);
QOR_API short path_resolvefile_pack(char* name, short path, short* outpath, long pack);
QOR_API short path_pathlistextendedsearch(const t_pathlink* list, char* name, short* outpath, t_fourcc* outtype,
                                          const t_fourcc* types, short ntypes);
QOR_API short path_extension(const char* name, t_fourcc* type, const t_fourcc* types, short ntypes);
QOR_API void locatefile_conformname(char* name);
// Collective-only lookups ("searchformissingfiles" 0) and slow-but-complete searching.
QOR_API void path_setcollectiveexclusive(long on);
QOR_API void path_setslowsearching(long on);

// ---- file watchers ----
// Tells the owner "filechanged" (file name, path id) about one second after a
// file or folder changes on disk; a name that names a folder watches it.
QOR_API void* filewatcher_new(t_object* owner, short path, const char* name);
QOR_API void filewatcher_start(void* watcher);
QOR_API void filewatcher_stop(void* watcher);

// Resource forks do not exist on this platform: nothing is opened (-1) and
// the caller's handle is left as it was.
QOR_API short path_openresfile(const char* name, short path, t_filehandle fh, short perm);
// For a collective volume id, whether its entries are resource-style; 0 for folders.
QOR_API short path_fileisresource(const char* name, short path);

QOR_END_C
