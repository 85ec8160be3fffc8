// The object category data: the catalogue of object classes the browsers show
// (categories, the objects in each, their one-line digests and how the object
// palette shows them), read once at start-up from the interface file
// "obj-qlookup.json" and every package's copy of it. Plain functions over
// module state that lives until exit. Main thread only.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

struct dictionary;
struct linklist;
struct hashtab;

// A category: its name and its object entries (the shared entry
// dictionaries, sorted by "name" without regard to case).
typedef struct _objcategory {
    t_object c_ob;
    t_symbol* c_name;
    struct linklist* c_objects;
    long c_ownsentries;   // the entries were made for this record (query results)
} t_objcategory;

// Decides whether an item is listed: non-zero keeps it.
typedef long (*t_objdata_filter)(void* data, t_symbol* name, t_symbol* digest, long flags, t_symbol* kind);

QOR_BEGIN_C

QOR_INTERNAL t_errorcode objdata_init(void);
QOR_INTERNAL t_errorcode objdata_getcategories(struct linklist** out);
QOR_INTERNAL t_errorcode objdata_lookupcategory(t_symbol* name, t_objcategory** out);
QOR_INTERNAL void objdata_getobjectbynameincategory(t_symbol* category, t_symbol* objectName, struct dictionary** out);
QOR_INTERNAL long objdata_ismemberofcategory(t_symbol* objectName, t_symbol* category);
QOR_INTERNAL void objdata_setcategorybadge(t_symbol* category, t_symbol* badge);
QOR_INTERNAL t_symbol* objdata_getcategorybadge(t_symbol* category);
QOR_INTERNAL t_symbol* objdata_classcategorybadge(t_symbol* objectName);
QOR_INTERNAL void objdata_addobjecttocategory(t_symbol* objectName, t_symbol* category);
// A new table of category name -> category record (references), owned by
// the caller; null before loading. Flags bit 2 with queries adds the
// database queries' results as categories.
QOR_INTERNAL struct hashtab* objdata_performfilter(t_objdata_filter filter, void* data, long flags, long queryCount,
                                                   t_object** queries);
// Frees a filter result: its category records and their lists, and the
// entries made for query results; never the shared entries.
QOR_INTERNAL void objdata_freefilterresult(struct hashtab* result);
// Sorted walks of a filter result: "Basic" first, then byte order of the names.
QOR_INTERNAL long objdata_categoryname_sort(void* a, void* b);
// Sorted inserts and finds: entry dictionaries by "name", case-insensitive
// (true when a sorts before b); category records by name, likewise; the
// entry whose "name" is the symbol given.
QOR_INTERNAL long objdata_checkinsert_objectname(void* a, void* b);
QOR_INTERNAL long objdata_checkinsert_objcategory(void* a, void* b);
QOR_INTERNAL long objdata_findbyname(void* entry, void* name);
// Loads from a given interface file and package folders instead of the
// installed ones (tests); a second load replaces the first.
QOR_INTERNAL t_errorcode objdata_load(const char* file, short path, struct linklist* packageFolders);

QOR_END_C
