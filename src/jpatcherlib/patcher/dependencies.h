// Patcher dependencies: the files a patcher declares it needs ("dependencies"
// in its dictionary), the dependency list found by walking the patcher
// ("dependencylist" of "dependency" entries), and the "dependency_cache" a
// top-level patcher writes.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_fileformat.h"
#include "qor/qor_jpatcher.h"

struct dictionary;

// One declared dependency (plain memory owned by the patcher's list).
typedef struct _jpatcherdependency {
    t_symbol* name;
    t_fourcc type;
} t_jpatcherdependency;
#ifdef __cplusplus
static_assert(sizeof(t_jpatcherdependency) == 16);
#endif

enum {
    DEPENDENCY_FLAG_EXPLICIT = 1,
    DEPENDENCY_FLAG_FROMONLYFOLDER = 2,
};

QOR_BEGIN_C

QOR_INTERNAL void dependencies_initclasses(void);

QOR_API t_errorcode jpatcher_adddependency(t_jpatcher* p, t_symbol* name, t_fourcc type);
QOR_API t_errorcode jpatcher_removedependency(t_jpatcher* p, t_symbol* name, t_fourcc type);
QOR_API t_errorcode jpatcher_removedependencyat(t_jpatcher* p, long index);
QOR_API long jpatcher_getdependencyindex(t_jpatcher* p, t_symbol* name, t_fourcc type);
QOR_API t_errorcode jpatcher_getdependencyat(t_jpatcher* p, long index, t_symbol** name, t_fourcc* type);
QOR_API t_errorcode jpatcher_setdependencyat(t_jpatcher* p, long index, t_symbol* name, t_fourcc type);
QOR_API long jpatcher_getnumdependencies(t_jpatcher* p);
QOR_API void jpatcher_cleardependencies(t_jpatcher* p);
QOR_API t_object* jpatcher_getdependencylist(t_jpatcher* p);
QOR_API void jpatcher_cleardependencylist(t_jpatcher* p);
QOR_API void jpatcher_updatedependencies(t_jpatcher* p);
QOR_API void jpatcher_restoredependencies(t_jpatcher* p, struct dictionary* d);
QOR_API void jpatcher_savedependencies(t_jpatcher* p, struct dictionary* d);
QOR_API void jpatcher_doappenddependencycachetodictionary(t_jpatcher* p, struct dictionary* d, long filter);
QOR_API void jpatcher_dependency(t_jpatcher* p, t_symbol* s, long argc, t_atom* argv);

// The dependency list object.
QOR_API t_object* dependencylist_new(t_jpatcher* p);
QOR_API void dependencylist_refresh(t_object* list);
QOR_API long dependencylist_getsize(t_object* list);
QOR_API t_object* dependencylist_getindex(t_object* list, long index);
// One entry's name, type, flags and path id (outputs may be null).
QOR_API void dependency_getinfo(t_object* dependency, t_symbol** name, t_fourcc* type, t_atom_long* flags,
                                short* path);
// The sources of an entry (a new array of symbol atoms for the caller to free).
QOR_API long dependency_getsources(t_object* dependency, t_atom** sources);

QOR_END_C
