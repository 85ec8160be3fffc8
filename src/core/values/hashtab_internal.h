// Hash tables: entry calls, the bucket lookup and the start-up of the classes,
// for the program itself (not exported to plug-ins).
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_hashtab.h"

QOR_BEGIN_C

QOR_INTERNAL t_atom_long hashtab_entry_forward(t_hashtab_entry* x, t_symbol* s, void* a1, void* a2,
                                               void* a3, void* a4, void* a5, void* a6, void* a7,
                                               void* a8);
QOR_INTERNAL t_atom_long hashtab_entry_objfun(t_hashtab_entry* x, method fun, void* arg);
// Stores val under key only when the key is not there yet, finding and adding
// under one hold of the bucket. A key already there: QOR_ERR_DUPLICATE, its
// value in *found, the table unchanged.
QOR_INTERNAL t_errorcode hashtab_store_absent(t_hashtab* x, t_symbol* key, t_object* val, t_object** found);
// Takes the key's entry out (its value is not freed) only when it holds value;
// QOR_ERR_GENERIC when the key is missing or holds another value.
QOR_INTERNAL t_errorcode hashtab_chuckkey_if(t_hashtab* x, t_symbol* key, t_object* value);
// The first step of freeing a table (object_free follows): the values under
// the given keys are let go (not freed), as hashtab_chuckkey lets them go. In a
// table nobody hears, each such key's bucket leaves whole under one hold of
// its lock, its other entries freed by the usual rule.
QOR_INTERNAL void hashtab_letgo_before_free(t_hashtab* x, t_symbol* const* keys, int count);
// A lookup without the bucket's lock, for tables whose every writer holds a
// lock the caller holds too (the registry's tables and the global region):
// those writers are then done, and the bucket is read as they left it.
QOR_INTERNAL t_errorcode hashtab_lookup_serialised(t_hashtab* x, t_symbol* key, t_object** val);
// Starts bringing the key's bucket into the cache ahead of a lookup or removal
// that comes a little later: reads the slot word only, takes no lock, changes
// nothing (a hint; a table being changed meanwhile is simply not helped).
QOR_INTERNAL void hashtab_warm_key(t_hashtab* x, t_symbol* key);

// The slot of key in x (-1 for no table), found once for a caller that warms,
// looks up, stores or deletes the same key in the same table in turn: the
// calls ending in _at take it instead of finding it again (a table keeps its
// slot count for life). A slot of -1 makes them find it themselves.
QOR_INTERNAL t_atom_long hashtab_slot(t_hashtab* x, t_symbol* key);
QOR_INTERNAL void hashtab_warm_slot(t_hashtab* x, t_atom_long slot);
QOR_INTERNAL t_errorcode hashtab_store_absent_at(t_hashtab* x, t_atom_long slot, t_symbol* key, t_object* val,
                                                 t_object** found);
QOR_INTERNAL t_errorcode hashtab_lookup_serialised_at(t_hashtab* x, t_atom_long slot, t_symbol* key, t_object** val);
QOR_INTERNAL t_errorcode hashtab_delete_at(t_hashtab* x, t_atom_long slot, t_symbol* key);

// Copies up to `cap` keys into `buf` in one pass over the buckets and returns
// how many keys the table holds (more than `cap`: the copy is short).
QOR_INTERNAL t_atom_long hashtab_copykeys(t_hashtab* x, t_symbol** buf, t_atom_long cap);

// A lookup that hands the value to fn(value, arg) under the bucket's lock. A
// removed value is freed only after it has left its bucket, so what fn reads
// of it cannot be freed meanwhile. fn must be short and must not call into
// the table. QOR_ERR_GENERIC (fn not called) when the key is missing.
QOR_INTERNAL t_errorcode hashtab_lookup_with(t_hashtab* x, t_symbol* key, void (*fn)(t_object* value, void* arg),
                                             void* arg);

// What a lookup saw of the key's bucket: the bucket (null: none yet) and its
// change count. Every store, removal and value change in a bucket moves its
// count, and a table keeps its buckets until it is freed, so while the stamp
// is current the lookup's answer still holds.
struct hashtab_stamp {
    t_linklist* bucket;
    t_atom_long changes;
};
// hashtab_lookup, also filling *stamp under the hold that finds the entry.
QOR_INTERNAL t_errorcode hashtab_lookup_stamped(t_hashtab* x, t_symbol* key, t_object** val, hashtab_stamp* stamp);
// Without any lock: true while nothing has changed in the key's bucket since
// the stamp was taken. Only for tables that outlive the stamp.
QOR_INTERNAL bool hashtab_stamp_current(t_hashtab* x, t_symbol* key, const hashtab_stamp* stamp);
// Finds the entry of a key in a bucket under the bucket's lock; *index gets its position.
QOR_INTERNAL t_hashtab_entry* linklist_findfirst_hashkey(t_linklist* x, t_symbol* key, t_atom_long* index);

// A new table whose block also holds `extra` bytes of the caller's own right
// after the record (*beside points at them, 8-byte aligned, uncleared): they
// go with the table's block when it is freed. Null when memory is out.
QOR_INTERNAL t_hashtab* hashtab_new_beside(t_atom_long slotcount, t_ptr_int extra, void** beside);

// Kernel start-up: defines the classes "hashtab" and "hashtab_entry" (obex_init
// registers them in "nobox" once the class namespace exists).
QOR_INTERNAL t_errorcode hashtab_initclass(void);
QOR_INTERNAL t_class* hashtab_getclass(void);
QOR_INTERNAL t_class* hashtab_entry_getclass(void);

QOR_END_C
