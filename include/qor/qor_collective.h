// Collectives: one file (or memory block) carrying many files. While open, a
// collective is a volume: a positive path id under which its entries are named
// like files in a folder. Opening, loading and entry access for plug-ins.
#pragma once

#include "qor/qor_fileformat.h"
#include "qor/qor_sysfile.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

struct xpcoll;
struct xpcentry;
typedef struct xpcoll t_xpcoll;
typedef struct xpcentry t_xpcentry;

// Called for each file loaded at open, instead of the default treatment:
// (client data, collective, loaded object); its result is the load's result.
typedef void* (*t_xpcoll_clientfn)(void* data, t_xpcoll* x, t_object* loaded);

// Opens the collective file (type 'qz@c'; resource maps are not supported on
// this platform and fail) and reads its directory; with the load flag its
// start-up files are loaded. Null, with an error posted, when the file cannot
// be opened or is damaged.
QOR_API t_xpcoll* xpcoll_open(const char* name, short path, t_fourcc type, short load, short loadvalue,
                              t_atom* loadarg);
// A collective over a handle opened on memory: types 'qorc', 'qz@c', 'qzfr'
// read a directory; any other type makes the whole handle one entry of that
// type. On success the collective owns the handle; on failure the caller keeps it.
// The collective comes back unreferenced, as from xpcoll_open: it stays open
// until a reference taken on it is dropped. A caller that keeps it takes its
// own (xpcoll_reference) and drops it when done (xpcoll_dereference); entry
// handles hold theirs while open, so reading entries never frees it under a holder.
QOR_API t_xpcoll* xpcoll_opensysfile(const char* name, t_fourcc type, t_filehandle fh, short load,
                                     short loadvalue, t_atom* loadarg);
// The open collective holding an entry of that name; else, with a handle and a
// flag, a new memory collective holding the handle's bytes as that entry.
QOR_API t_xpcoll* xpcoll_fromnameddata(t_handle h, long flag, t_symbol* name);
// Loads the "init*" text entries, then the entries flagged to load at open.
QOR_API void xpcoll_load(t_xpcoll* x, short loadvalue, t_atom* loadarg);
// Opens the named entry of the volume's collective (or, when no collective has
// that volume id, the name looked up on disk). 0 or -1.
QOR_API short xpcoll_openfile(const char* name, short vol, t_filehandle* fh, short perm);
QOR_API short xpcoll_getvol(t_xpcoll* x);
QOR_API void xpcoll_reference(t_xpcoll* x);
QOR_API void xpcoll_dereference(t_xpcoll* x);
QOR_API void xpcoll_setclientcallback(t_xpcoll* x, void* data, t_xpcoll_clientfn fn);

QOR_END_C
