// Linked lists: the kernel's ordered container of pointers ("items"), each
// normally an object, guarded by the list's own (non-recursive) mutex.
// A list owns its items unless its flags or the node's flags say otherwise.
#pragma once

#include "qor/qor_types.h"

QOR_BEGIN_C

// Ownership flags of containers (lists, hash tables and their entries).
typedef enum {
    OBJ_FLAG_OBJ = 0x0,          // items are objects, freed with object_free
    OBJ_FLAG_REF = 0x1,          // items are references: never freed
    OBJ_FLAG_DATA = 0x2,         // items are plain data: never freed
    OBJ_FLAG_MEMORY = 0x4,       // items are memory blocks: freed with sysmem_freeptr
    OBJ_FLAG_SILENT = 0x100,     // hash tables: no notifications
    OBJ_FLAG_ITERATING = 0x1000, // set in a list's flags while a walk runs
} t_containerflags;

// One node.
typedef struct llelem {
    void* thing;           // the item
    struct llelem* next;
    struct llelem* prev;
    t_atom_long flags;     // per-node ownership flags (t_containerflags)
} t_llelem;
typedef t_llelem t_linklistelem;

// A list: an instance of the nobox class "linklist".
typedef struct linklist {
    t_object l_ob;
    t_atom_long l_count;
    t_llelem* l_head;
    t_llelem* l_tail;
    t_atom_long l_readonly;   // non-zero: no locking at all
    void* l_lock;             // t_systhread_mutex of kind normal
    t_llelem* l_cursor;       // node last reached by next/prev/last
    t_atom_long l_flags;      // t_containerflags plus OBJ_FLAG_ITERATING
} t_linklist;

// Comparison and test functions: (a, b) or (item, arg) -> non-zero for "yes".
typedef long (*t_cmpfn)(void*, void*);

// Creation and release.
QOR_API t_linklist* linklist_new(void);
QOR_API void linklist_free(t_linklist* x);           // class free function: clears, frees the mutex
QOR_API void linklist_chuck(t_linklist* x);          // frees nodes (never items) and the list
QOR_API void linklist_clear(t_linklist* x);          // removes every node, freeing owned items

// Size and access.
QOR_API t_atom_long linklist_getsize(t_linklist* x);
QOR_API void* linklist_getindex(t_linklist* x, t_atom_long index);
QOR_API t_atom_long linklist_objptr2index(t_linklist* x, void* p);
QOR_API t_atom_long linklist_next(t_linklist* x, void* p, void** next);
QOR_API t_atom_long linklist_prev(t_linklist* x, void* p, void** prev);
QOR_API t_atom_long linklist_last(t_linklist* x, void** item);
QOR_API t_atom_long linklist_makearray(t_linklist* x, void** a, t_atom_long max);
QOR_API t_atom_long linklist_makeatomarray(t_linklist* x, t_atom_long max, t_atom* atoms);
QOR_API long linklist_isiterating(t_linklist* x);
QOR_API long linklist_getflags(t_linklist* x);
QOR_API void linklist_flags(t_linklist* x, long flags);
QOR_API void linklist_readonly(t_linklist* x, long readonly);
QOR_API t_atom_long linklist_objptrflags(t_linklist* x, void* p, long flags);
QOR_API long linklist_getobjptrflags(t_linklist* x, void* p);

// Insertion.
QOR_API t_atom_long linklist_append(t_linklist* x, void* o);
// New count, or -1 when a node already holds the item (or on failure).
QOR_API t_atom_long linklist_append_unique(t_linklist* x, void* o);
QOR_API t_atom_long linklist_insertindex(t_linklist* x, void* o, t_atom_long index);
QOR_API t_atom_long linklist_insert_sorted(t_linklist* x, void* o, t_cmpfn cmp);
QOR_API t_llelem* linklist_insertbeforeobjptr(t_linklist* x, void* o, void* before);
QOR_API t_llelem* linklist_insertafterobjptr(t_linklist* x, void* o, void* after);
QOR_API t_llelem* linklist_movebeforeobjptr(t_linklist* x, void* o, void* before);
QOR_API t_llelem* linklist_moveafterobjptr(t_linklist* x, void* o, void* after);
QOR_API t_atom_long linklist_substitute(t_linklist* x, void* p, void* newp);

// Removal.
QOR_API t_atom_long linklist_deleteindex(t_linklist* x, t_atom_long index);
QOR_API t_atom_long linklist_chuckindex(t_linklist* x, t_atom_long index);
QOR_API t_atom_long linklist_deleteobject(t_linklist* x, void* o);
QOR_API t_atom_long linklist_chuckobject(t_linklist* x, void* o);
// items: null-terminated array; returns the number of nodes removed.
QOR_API t_atom_long linklist_deleteobjrange(t_linklist* x, void** items);
// Removes every node whose item passes test(item, arg); flags & 1: drop items
// instead of freeing them. Returns the number of nodes removed.
QOR_API t_atom_long linklist_prune(t_linklist* x, t_cmpfn test, void* arg, long flags);
QOR_API long linklist_match(void* a, void* b);       // pointer equality

// Walking and searching. Walks release the lock around each call.
QOR_API void linklist_funall(t_linklist* x, method fun, void* arg);
QOR_API t_atom_long linklist_funall_break(t_linklist* x, method fun, void* arg);
QOR_API void* linklist_funindex(t_linklist* x, t_atom_long index, method fun, void* arg);
QOR_API void linklist_methodall(t_linklist* x, t_symbol* s, ...);
QOR_API void* linklist_methodindex(t_linklist* x, t_atom_long index, t_symbol* s, ...);
// test/cmp functions below run with the list locked: they must not use the list.
QOR_API t_atom_long linklist_findfirst(t_linklist* x, void** o, t_cmpfn test, void* arg);
QOR_API void linklist_findall(t_linklist* x, t_linklist** out, t_cmpfn test, void* arg);
QOR_API void linklist_sort(t_linklist* x, t_cmpfn cmp);
QOR_API long linklist_issorted(t_linklist* x, t_cmpfn cmp);

// Reordering.
QOR_API void linklist_reverse(t_linklist* x);
QOR_API void linklist_rotate(t_linklist* x, t_atom_long n);
QOR_API void linklist_shuffle(t_linklist* x);
QOR_API void linklist_swap(t_linklist* x, t_atom_long a, t_atom_long b);

// Diagnostics.
QOR_API void linklist_print(t_linklist* x);

// Node level.
QOR_API t_llelem* linklistelem_new(void);
QOR_API void linklistelem_free(t_linklist* x, t_llelem* elem);   // applies the ownership rule
QOR_API t_llelem* linklist_objptr2nodeptr(t_linklist* x, void* p);
QOR_API t_llelem* linklist_index2ptr(t_linklist* x, t_atom_long index);
QOR_API t_atom_long linklist_ptr2index(t_linklist* x, t_llelem* p);
QOR_API t_atom_long linklist_appendnode(t_linklist* x, t_llelem* elem);
QOR_API t_atom_long linklist_insertnodeptr(t_linklist* x, t_llelem* elem, t_llelem* before);
QOR_API t_atom_long linklist_insertnodeindex(t_linklist* x, t_llelem* elem, t_atom_long index);
QOR_API t_atom_long linklist_removenode(t_linklist* x, t_llelem* elem);
QOR_API t_atom_long linklist_deleteptr(t_linklist* x, t_llelem* elem);
QOR_API t_atom_long linklist_chuckptr(t_linklist* x, t_llelem* elem);

QOR_END_C

#ifdef __cplusplus
static_assert(sizeof(t_llelem) == 32 && offsetof(t_llelem, next) == 8 &&
              offsetof(t_llelem, prev) == 16 && offsetof(t_llelem, flags) == 24);
static_assert(sizeof(t_linklist) == 88 && offsetof(t_linklist, l_count) == 32 &&
              offsetof(t_linklist, l_head) == 40 && offsetof(t_linklist, l_tail) == 48 &&
              offsetof(t_linklist, l_readonly) == 56 && offsetof(t_linklist, l_lock) == 64 &&
              offsetof(t_linklist, l_cursor) == 72 && offsetof(t_linklist, l_flags) == 80);
#endif
