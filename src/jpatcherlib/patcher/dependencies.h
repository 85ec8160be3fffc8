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

// The walk of a patcher into a list, with the source its entries record.
QOR_INTERNAL void dependencylist_appendpatcher(t_object* list, t_jpatcher* p, t_symbol* source);
// The first entry named so, or by the name plus a suffix of one of the types.
QOR_INTERNAL t_object* dependencylist_getnamed(t_object* list, t_symbol* name, const t_fourcc* types, short ntypes);
QOR_INTERNAL long dependencylist_findname(t_object* dependency, t_symbol* name, const t_fourcc* types,
                                          short ntypes);
// The number of entries a collective gets: found folders are left out, and
// with flag 0x1 plug-in files excluded from collectives.
typedef struct dependencylist_filter {
    t_atom_long flags;
    t_atom_long count;
} t_dependencylist_filter;
QOR_INTERNAL t_atom_long dependencylist_getfilteredsize(t_object* list, t_atom_long flags);
QOR_INTERNAL void dependencylist_getfilteredsize_fun(t_object* dependency, t_dependencylist_filter* filter);
// True when the class-file property "ybkfactoryexternal" or
// "ybkexcludefromcollectives" of the entry's name is "yes".
QOR_INTERNAL long dependencylist_isexcludedfromcollective(t_object* dependency);
QOR_INTERNAL t_object* dependencylist_adddependency(t_object* list, t_symbol* name, short path,
                                                    const t_fourcc* types, short ntypes, t_atom_long flagsadd,
                                                    t_symbol* source, long noinvestigate);
// The file-usage messages: nothing for flag 0x1.
QOR_INTERNAL void dependencylist_addfile(t_object* list, t_atom_long flags, t_symbol* name, t_atom_long path);
QOR_INTERNAL void dependencylist_addfilename(t_object* list, t_atom_long flags, t_symbol* name);
QOR_INTERNAL void dependencylist_addfiletype(t_object* list, t_atom_long flags, t_symbol* name, t_atom_long path,
                                             t_symbol* type);
// Adds every found file to a collective being written ("Adding file %s",
// "Unable to add %s!" for the others); flag 0x1 leaves out excluded plug-in
// files, flag 0x2 makes every entry low priority. Answers 0.
struct xpcoll;
QOR_INTERNAL t_atom_long dependencylist_buildcollective(t_object* list, struct xpcoll* coll, t_atom_long flags);
// Writes a collective of the list's files (begin, build, end): 0, or the
// first write error (the file then keeps its old contents).
QOR_INTERNAL t_errorcode dependencylist_writecollective(t_object* list, const char* name, short path,
                                                        t_atom_long flags);

QOR_END_C
