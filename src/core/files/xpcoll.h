// Collectives inside the program: the collective and entry records (plug-ins
// read them, so their field order is fixed), the chunk reader and writer, the
// volumes and lookup the path layer asks, merging and plug-in bundles.
#pragma once

#include <stddef.h>

#include "core/object/internal_linkage.h"
#include "qor/qor_collective.h"
#include "qor/qor_linklist.h"
#include "qor/qor_sched.h"

QOR_BEGIN_C

struct xpcoll_private;   // the program's own bookkeeping, after the fixed fields

// An open collective (class "xpcoll", short object header).
struct xpcoll {
    t_messlist* x_messlist;   // short object header
    t_ptr_int x_magic;
    t_symbol* x_name;             // file name as opened; a unique symbol for memory
    t_linklist* x_entries;        // owned t_xpcentry records, in entry order
    short x_vol;                  // volume id; 0 while being written
    short x_path;                 // folder of the file; 0x7fff for memory
    t_filehandle x_fh;            // owned
    short x_loadvalue;
    t_atom* x_loadarg;
    t_int32 x_resmap;             // resource maps: never on this platform
    short x_loading;              // 1 while xpcoll_load runs
    t_int64 x_refcount;           // changed only through the atomic helpers
    void* x_clientdata;
    t_xpcoll_clientfn x_clientfn;
    t_int64 x_flags;              // 0x1 hidden from lookup by name
    t_int64 x_conflicts;
    t_int64 x_unresolved;
    t_int64 x_conflictsdirty;
    t_clock* x_latefree;          // collectives from named data only
    short x_temppath;             // this collective's own temporary folder, 0 when none
    struct xpcoll_private* x_private;
};

// One entry (class "xpcentry", short object header).
struct xpcentry {
    t_messlist* e_messlist;   // short object header
    t_ptr_int e_magic;
    t_xpcoll* e_owner;
    t_symbol* e_key;              // name in lower case
    t_uint32 e_offset;
    t_fourcc e_type;
    t_uint32 e_size;
    t_fourcc e_restype;
    t_symbol* e_resname;
    t_int64 e_flags;
    t_int64 e_resid;
    t_int64 e_version;
    t_symbol* e_author;
    t_fourcc e_creator;
    t_int64 e_creatorversion;
    t_int64 e_compression;
    t_int64 e_checksum;
    t_symbol* e_name;             // name with its case
    t_int64 e_moddate;            // seconds since 1904-01-01 local; 0 = none
    t_int64 e_diskpath;
    t_int64 e_diskmoddate;
    t_uint32 e_disksize;
    t_int64 e_mergeaction;
};

#ifdef __cplusplus
static_assert(offsetof(t_xpcoll, x_name) == 16 && offsetof(t_xpcoll, x_entries) == 24 &&
                  offsetof(t_xpcoll, x_vol) == 32 && offsetof(t_xpcoll, x_path) == 34 &&
                  offsetof(t_xpcoll, x_fh) == 40 && offsetof(t_xpcoll, x_loadvalue) == 48 &&
                  offsetof(t_xpcoll, x_loadarg) == 56 && offsetof(t_xpcoll, x_resmap) == 64 &&
                  offsetof(t_xpcoll, x_loading) == 68 && offsetof(t_xpcoll, x_refcount) == 72 &&
                  offsetof(t_xpcoll, x_clientdata) == 80 && offsetof(t_xpcoll, x_clientfn) == 88 &&
                  offsetof(t_xpcoll, x_flags) == 96 && offsetof(t_xpcoll, x_conflicts) == 104 &&
                  offsetof(t_xpcoll, x_unresolved) == 112 && offsetof(t_xpcoll, x_conflictsdirty) == 120 &&
                  offsetof(t_xpcoll, x_latefree) == 128 && offsetof(t_xpcoll, x_temppath) == 136,
              "t_xpcoll field order");
static_assert(offsetof(t_xpcentry, e_owner) == 16 && offsetof(t_xpcentry, e_key) == 24 &&
                  offsetof(t_xpcentry, e_offset) == 32 && offsetof(t_xpcentry, e_type) == 36 &&
                  offsetof(t_xpcentry, e_size) == 40 && offsetof(t_xpcentry, e_restype) == 44 &&
                  offsetof(t_xpcentry, e_resname) == 48 && offsetof(t_xpcentry, e_flags) == 56 &&
                  offsetof(t_xpcentry, e_resid) == 64 && offsetof(t_xpcentry, e_version) == 72 &&
                  offsetof(t_xpcentry, e_author) == 80 && offsetof(t_xpcentry, e_creator) == 88 &&
                  offsetof(t_xpcentry, e_creatorversion) == 96 && offsetof(t_xpcentry, e_compression) == 104 &&
                  offsetof(t_xpcentry, e_checksum) == 112 && offsetof(t_xpcentry, e_name) == 120 &&
                  offsetof(t_xpcentry, e_moddate) == 128 && offsetof(t_xpcentry, e_diskpath) == 136 &&
                  offsetof(t_xpcentry, e_diskmoddate) == 144 && offsetof(t_xpcentry, e_disksize) == 152 &&
                  offsetof(t_xpcentry, e_mergeaction) == 160 && sizeof(t_xpcentry) == 168,
              "t_xpcentry field order");
#endif

// Entry flags.
enum {
    XPCENTRY_LOADATOPEN = 0x1,
    XPCENTRY_HIDDEN = 0x2,
    XPCENTRY_FROMRESMAP = 0x4,
    XPCENTRY_TOPLEVEL = 0x10,
    XPCENTRY_LOWPRIORITY = 0x20,
};
// Collective flags.
enum { XPCOLL_HIDDEN = 0x1 };
// Path id of collectives whose bytes lie in memory.
enum { XPCOLL_MEMORYPATH = 0x7fff };
// Merge actions.
enum { XPCMERGE_NONE = 0, XPCMERGE_LEAVE = 1, XPCMERGE_USECOLLECTIVE = 2, XPCMERGE_USEDISK = 3 };

// One chunk while it is being read.
typedef struct xpcchunk {
    struct xpcchunk* c_parent;
    char* c_data;
    t_uint64 c_length;
    t_fourcc c_id;
    t_uint64 c_filepos;
    t_uint64 c_readpos;
} t_xpcchunk;

// ---- start-up, debug ----
QOR_INTERNAL void xpcoll_init(void);
QOR_INTERNAL void xpcoll_close(void);
QOR_INTERNAL void xpcoll_setdebug(long on);
QOR_INTERNAL long xpcoll_getdebug(void);
QOR_INTERNAL void xpcoll_debugtypestring(t_fourcc type, char* out);
// Test support: the next volume id handed out (the counter is never reset in a run).
QOR_INTERNAL void xpcoll_setvolcount(short next);

// ---- objects ----
QOR_INTERNAL t_xpcoll* xpcoll_new(t_symbol* name, short path, t_filehandle fh, short vol);
QOR_INTERNAL void xpcoll_free(t_xpcoll* x);
QOR_INTERNAL t_xpcentry* xpcentry_new(t_xpcoll* owner);
QOR_INTERNAL short xpcoll_newvolid(void);
QOR_INTERNAL t_xpcentry* xpcoll_addentry(t_xpcoll* x, t_symbol* name, t_fourcc type, t_uint32 offset,
                                         t_uint32 size, t_int64 flags);
QOR_INTERNAL t_atom_long xpcoll_entrycount(t_xpcoll* x);
QOR_INTERNAL t_xpcentry* xpcoll_entryat(t_xpcoll* x, t_atom_long index);
QOR_INTERNAL t_atom_long xpcoll_refcount(t_xpcoll* x);
// Raises and lowers the count while the collective itself is busy (walking its
// entries): lowering it never frees, so a collective nothing references stays
// open as it was.
QOR_INTERNAL void xpcoll_busy(t_xpcoll* x);
QOR_INTERNAL void xpcoll_idle(t_xpcoll* x);
// Number of collectives open (in the list).
QOR_INTERNAL long xpcoll_opencount(void);

// ---- reading ----
QOR_INTERNAL t_xpcchunk* xpcoll_newchunk(t_xpcchunk* parent);
QOR_INTERNAL void xpcoll_freechunk(t_xpcchunk* c);
QOR_INTERNAL t_fourcc xpcoll_chunktype(t_xpcchunk* c);
QOR_INTERNAL short xpcoll_readheader(t_xpcoll* x, t_uint64* offset);
QOR_INTERNAL short xpcoll_getchunk(t_xpcoll* x, t_xpcchunk* parent, t_xpcchunk** out);
QOR_INTERNAL short xpcoll_getchunk32bit(t_xpcchunk* c, t_uint32* value);
QOR_INTERNAL short xpcoll_get32bit(t_xpcoll* x, t_xpcchunk* c, t_uint32* value);
QOR_INTERNAL short xpcoll_getchunk64bit(t_xpcchunk* c, t_uint64* value);
QOR_INTERNAL short xpcoll_getchunkstring(t_xpcchunk* c, char* text);
// Reads the directory; 0, a file error or -1. *fault (may be null) names what
// was wrong with a damaged file.
QOR_INTERNAL short xpcoll_loaddirectory_fault(t_xpcoll* x, const char** fault);
QOR_INTERNAL short xpcoll_loaddirectory(t_xpcoll* x);

// ---- volumes, lookup ----
// A collective over a file opened with the permission, with the next volume
// id, in the list of open collectives, its directory not read yet; null when
// the file cannot be opened or no volume id is left. Resource-map
// collectives cannot be opened on this platform: xpcoll_newresfile answers null.
QOR_INTERNAL t_xpcoll* xpcoll_newfile(t_symbol* name, short path, short perm);
QOR_INTERNAL t_xpcoll* xpcoll_newresfile(t_symbol* name, short path);
QOR_INTERNAL t_xpcoll* xpcoll_fromvolid(short vol);
QOR_INTERNAL t_xpcoll* xpcoll_fromname(t_symbol* name);
QOR_INTERNAL short xpcoll_voltoname(short vol, char* out);
QOR_INTERNAL t_xpcentry* xpcoll_getnamedentry(t_xpcoll* x, t_symbol* name);
QOR_INTERNAL t_xpcentry* xpcoll_getnamedentry_lowercase(t_xpcoll* x, t_symbol* name);
QOR_INTERNAL t_xpcentry* xpcoll_gettypenamedentry(t_xpcoll* x, t_symbol* name, t_fourcc type);
QOR_INTERNAL long xpcoll_hasname(t_xpcoll* x, t_symbol* name, t_fourcc type);
QOR_INTERNAL short xpcoll_getmatchingentries(t_xpcoll* x, t_symbol* text, t_xpcentry*** out, long* count);
// The two halves of xpcoll_getmatchingentries: how many entries' keys hold
// the text, and up to max of them copied into out in list order (the count copied).
QOR_INTERNAL long xpcoll_countmatchingentries(t_xpcoll* x, t_symbol* text);
QOR_INTERNAL long xpcoll_copymatchingentries(t_xpcoll* x, t_symbol* text, t_xpcentry** out, long max);

// A lookup's record: the key (lower case; null: the top-level entry) and
// type (0: any) asked for, and the entry and collective found.
typedef struct xpcoll_search {
    t_symbol* key;
    t_fourcc type;
    t_xpcentry* entry;
    t_xpcoll* coll;
} t_xpcoll_search;
// The list searches' predicates: 1 when the collective has the volume id
// (*vol); when it is not hidden and holds an entry of the key; when the entry
// matches the record's key and type (entries with flag 0x2 never do).
QOR_INTERNAL long xpcoll_findvolid(t_xpcoll* x, short* vol);
QOR_INTERNAL long xpcoll_findname(t_xpcoll* x, t_symbol* key);
QOR_INTERNAL long xpcoll_findentry(t_xpcentry* e, t_xpcoll_search* search);
// Fills the record with the matching entry and its collective: in the record's
// collective when it names one, else in the first open collective (opening
// order) that is not hidden; 1 when found, else 0 (entry and collective null).
QOR_INTERNAL long xpcoll_searchopen(t_xpcoll_search* search);
QOR_INTERNAL short xpcoll_filesearch(const char* name, short vol, short* outpath, t_fourcc* outtype,
                                     const t_fourcc* types, short ntypes, char* lowpriority);
QOR_INTERNAL short xpcoll_gettype(const char* name, short vol, const t_fourcc* types, short ntypes, t_fourcc* type);
QOR_INTERNAL short xpcoll_sourcetype(const char* name, short vol);
QOR_INTERNAL short event_locatefile_collectiveload(char* name, short* outpath, t_fourcc* outtype,
                                                   const t_fourcc* types, short ntypes);
// Suffix variants of a name in the open collectives (or one volume when vol is
// not 0): 0 found (name extended), 1 not. *lowpriority tells a low-priority hit.
QOR_INTERNAL short path_xpcollextendedsearch(char* name, short vol, short* outpath, t_fourcc* outtype,
                                             const t_fourcc* types, short ntypes, char* lowpriority);
QOR_INTERNAL short xpcoll_gettemppath_forinstance(t_xpcoll* x);
QOR_INTERNAL long xpcoll_istemppath(short path);
QOR_INTERNAL short xpcoll_temppath(void);
QOR_INTERNAL short path_collpathnamefrompath(short vol, short* outpath, char* outname);

// ---- entries, loading ----
QOR_INTERNAL short xpcoll_openentry(t_xpcoll* x, t_xpcentry* e, t_filehandle* fh);
QOR_INTERNAL void* xpcoll_loadentry(t_xpcoll* x, t_xpcentry* e);
QOR_INTERNAL void xpcoll_copyassets(t_xpcoll* x);
// xpcoll_load without asset copying.
QOR_INTERNAL void xpcoll_loadpatchers(t_xpcoll* x, short loadvalue, t_atom* loadarg);
// Posts "entry %s flags %d" for every entry.
QOR_INTERNAL void xpcoll_iterate(t_xpcoll* x);
// Old code-fragment plug-ins and resource maps do not exist on this platform:
// the first answers -1 with "can't open" posted, the second finds no collective.
QOR_INTERNAL long xpcoll_resextload(t_xpcoll* x, t_symbol* classname);
QOR_INTERNAL t_xpcoll* xpcoll_resfile(short refnum);
QOR_INTERNAL short xpcoll_seek(t_xpcoll* x, t_int64 offset);
QOR_INTERNAL short xpcoll_seekto(t_xpcoll* x, t_uint64 offset);

// ---- writing (xpcoll_write.cpp) ----
QOR_INTERNAL short xpcoll_beginwrite(const char* name, short path, t_xpcoll** out);
QOR_INTERNAL short xpcoll_beginwritetofilehandle(const char* name, short path, t_filehandle fh, t_xpcoll** out);
QOR_INTERNAL short xpcoll_writechunkheader(t_xpcoll* x, t_fourcc id, t_uint32 length);
QOR_INTERNAL short xpcoll_writeheader(t_xpcoll* x, t_uint64 offset);
QOR_INTERNAL short xpcoll_write64bit(t_xpcoll* x, t_uint64 value);
QOR_INTERNAL short xpcoll_writeu32bitchunk(t_xpcoll* x, t_fourcc id, t_uint32 value);
QOR_INTERNAL short xpcoll_write32bitchunk(t_xpcoll* x, t_fourcc id, t_int32 value);
QOR_INTERNAL short xpcoll_writechunkstring(t_xpcoll* x, t_fourcc id, const char* text);
typedef short (*t_xpcoll_payloadfn)(t_xpcoll* x, void* data);
QOR_INTERNAL short xpcoll_writechunk(t_xpcoll* x, t_fourcc id, t_xpcoll_payloadfn fn, void* data);
QOR_INTERNAL short xpcoll_writedirentry(t_xpcoll* x, t_xpcentry* e);
QOR_INTERNAL short xpcoll_writeentry(t_xpcentry* e, t_xpcoll* x);
QOR_INTERNAL short xpcoll_writedirchunk(t_xpcoll* x);
QOR_INTERNAL short xpcoll_writedirectory(t_xpcoll* x);
// Writes the directory and closes; the first error of the whole write (0 when
// every write succeeded). A file begun with xpcoll_beginwrite is written to a
// temporary file and replaces the target only then; on error the target keeps
// its old contents. The caller frees the collective (xpcoll_free).
QOR_INTERNAL short xpcoll_endwrite(t_xpcoll* x);
// Abandons a write: the temporary file is removed, the target left alone.
QOR_INTERNAL void xpcoll_abortwrite(t_xpcoll* x);
// The first error of a write in progress, 0 when none.
QOR_INTERNAL short xpcoll_writeerror(t_xpcoll* x);
QOR_INTERNAL t_xpcentry* xpcoll_addhandle(t_xpcoll* x, t_handle h, t_symbol* name, t_fourcc type, t_fourcc restype,
                                          short resid, t_int64 flags, t_uint64 moddate);
QOR_INTERNAL t_xpcentry* xpcoll_addfilehandle(t_xpcoll* x, t_symbol* name, t_filehandle fh, t_fourcc type,
                                              t_uint64 moddate, t_int64 flags);
QOR_INTERNAL short xpcoll_addfile(t_xpcoll* x, const char* filename, const char* entryname, short path,
                                  t_fourcc type, t_uint64 moddate, t_int64 flags);
QOR_INTERNAL short xpcoll_addresfile(t_xpcoll* x, const char* filename, short path, t_uint64 moddate);
QOR_INTERNAL short xpcoll_duplicate(t_xpcoll* src, t_xpcoll* dst);
QOR_INTERNAL short xpcoll_copyentry(t_xpcentry* e, t_xpcoll* dst);

// ---- entry management, merging ----
QOR_INTERNAL t_symbol* xpcoll_renameentry(t_xpcoll* x, t_symbol* oldname, t_symbol* newname);
QOR_INTERNAL t_atom_long xpcoll_getentryflags(t_xpcoll* x, t_symbol* name);
QOR_INTERNAL void xpcoll_setentryflags(t_xpcoll* x, t_symbol* name, t_atom_long flags);
QOR_INTERNAL t_atom_long xpcoll_haslowpriority(t_xpcoll* x);
QOR_INTERNAL t_atom_long xpcoll_initmerge(t_xpcoll* x, t_atom_long flags);
QOR_INTERNAL t_atom_long xpcoll_numconflicts(t_xpcoll* x);
QOR_INTERNAL t_atom_long xpcoll_numunresolvedconflicts(t_xpcoll* x);
QOR_INTERNAL void xpcoll_updatenumconflicts(t_xpcoll* x);
QOR_INTERNAL void xpcoll_dirtynumconflicts(t_xpcoll* x);
QOR_INTERNAL t_atom_long xpcoll_nummergeaction(t_xpcoll* x, t_atom_long action);
QOR_INTERNAL t_atom_long xpcoll_nummergeactionusedisk(t_xpcoll* x);
QOR_INTERNAL t_atom_long xpcoll_nummergeactionusecollective(t_xpcoll* x);
// The first patcher opened from a collective: the entries are compared with
// the files of their names on disk ("initmerge") and, when some disagree,
// the patcher is sent "resolveconflicts" (its conflict viewer opens). Not in
// a built application, nor for a collective loaded on a client's behalf.
// 1 when the comparison ran.
QOR_INTERNAL t_atom_long xpcoll_offerconflicts(t_xpcoll* x, t_object* patcher);
QOR_INTERNAL t_atom_long xpcoll_merge(t_xpcoll* x, t_object* o, short parent, const char* foldername,
                                      t_atom_long flags);
QOR_INTERNAL t_int64 xpcentry_mergeaction(t_xpcentry* e);
QOR_INTERNAL void xpcentry_setmergeaction(t_xpcentry* e, t_int64 action);
QOR_INTERNAL long xpcentry_mergestate(t_xpcentry* e);
QOR_INTERNAL long xpcentry_isconflict(t_xpcentry* e);
QOR_INTERNAL long xpcentry_isunresolvedconflict(t_xpcentry* e);
// Counts of the last merge (for callers and tests): entries written, backed
// up, and failures.
QOR_INTERNAL void xpcoll_lastmergecounts(long* written, long* backedup, long* failed);

// ---- plug-in bundles (xpcoll_bundle.cpp) ----
QOR_INTERNAL short xpcoll_addmachoextern(t_xpcoll* x, const char* name, short path, t_uint64 moddate,
                                         t_int64 flags);
QOR_INTERNAL long xpcoll_zipmachoextern(t_xpcoll* x, const char* name, short path, t_uint64 moddate,
                                        t_int64 flags);
QOR_INTERNAL void xpcoll_addwinextern(t_xpcoll* x, const char* stem, t_int64 flags, t_fourcc kind);
QOR_INTERNAL short xpcoll_copymachoextern(t_xpcoll* x, t_xpcentry* e, short dst);
QOR_INTERNAL long xpcentry_ismachosubfile(t_xpcentry* e);
// 1 when an entry may carry the name: not empty, not "." or "..", and no
// "/" except in the names of a plug-in bundle's parts ("stem/executable",
// "stem/plist", "stem/resource", "stem/zipfile", "stem/resfile/leaf"), whose
// parts are themselves such names. The reader refuses every other name.
QOR_INTERNAL long xpcoll_entryname_isvalid(const char* name);
// 1 when the name may be joined onto a folder as one file name: valid and
// without any "/".
QOR_INTERNAL long xpcoll_entryname_isplain(const char* name);
QOR_INTERNAL long xpcoll_extload(const char* filename, t_symbol* classname, short path);
QOR_INTERNAL long xpcoll_machoload(t_xpcoll* x, t_xpcentry* e, t_symbol* key, const char* filename,
                                   t_symbol* classname);
QOR_INTERNAL short xpcoll_writemachoextern(t_xpcoll* x, t_xpcentry* e, const char* srcname, const char* dstname,
                                           short dst, long setdate);
QOR_INTERNAL long xpcoll_unzipmachoextern(t_xpcoll* x, const char* name, short dst);

QOR_END_C
