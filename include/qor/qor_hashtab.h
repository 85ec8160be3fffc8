// Hash tables: fixed arrays of slots keyed by a symbol pointer or an integer
// (compared as one 64-bit word); each used slot holds a linklist of entries.
// A table owns its values unless its flags or the entry's flags say otherwise.
#pragma once

#include "qor/qor_types.h"
#include "qor/qor_linklist.h"

QOR_BEGIN_C

#define HASHTAB_DEFAULT_SLOTS 59

// An entry: an instance of the nobox class "hashtab_entry".
typedef struct hashtab_entry {
    t_object ob;
    t_symbol* key;        // symbol pointer or integer
    t_object* value;      // pointer or integer
    t_atom_long flags;    // t_containerflags of this entry
    struct hashtab* parent;   // owning table (null for a bare entry)
} t_hashtab_entry;
typedef t_hashtab_entry hashtab_entry;

// A table: an instance of the nobox class "hashtab".
typedef struct hashtab {
    t_object ob;
    t_atom_long slotcount;    // always odd, fixed for the table's life
    t_linklist** slots;       // bucket per slot, null until first store there
    t_atom_long readonly;     // non-zero: every bucket is a readonly list
    t_atom_long flags;        // t_containerflags of the table
    void* reserved;           // null for plain tables; the extension store keeps its info record here
} t_hashtab;

QOR_API t_hashtab* hashtab_new(t_atom_long slotcount);
QOR_API void hashtab_free(t_hashtab* x);   // class free function

QOR_API t_errorcode hashtab_store(t_hashtab* x, t_symbol* key, t_object* val);
QOR_API t_errorcode hashtab_storelong(t_hashtab* x, t_symbol* key, t_atom_long val);
QOR_API t_errorcode hashtab_storesym(t_hashtab* x, t_symbol* key, t_symbol* val);
QOR_API t_errorcode hashtab_storeflags(t_hashtab* x, t_symbol* key, t_object* val, long flags);
QOR_API t_errorcode hashtab_store_safe(t_hashtab* x, t_symbol* key, t_object* val);

QOR_API t_errorcode hashtab_lookup(t_hashtab* x, t_symbol* key, t_object** val);
QOR_API t_errorcode hashtab_lookuplong(t_hashtab* x, t_symbol* key, t_atom_long* val);
QOR_API t_errorcode hashtab_lookupsym(t_hashtab* x, t_symbol* key, t_symbol** val);
QOR_API t_errorcode hashtab_lookupflags(t_hashtab* x, t_symbol* key, t_object** val, long* flags);
QOR_API t_errorcode hashtab_lookupentry(t_hashtab* x, t_symbol* key, t_hashtab_entry** entry);
QOR_API long hashtab_getkeyflags(t_hashtab* x, t_symbol* key);
QOR_API t_errorcode hashtab_keyflags(t_hashtab* x, t_symbol* key, long flags);

QOR_API t_errorcode hashtab_delete(t_hashtab* x, t_symbol* key);
QOR_API t_errorcode hashtab_chuckkey(t_hashtab* x, t_symbol* key);
QOR_API t_errorcode hashtab_clear(t_hashtab* x);
QOR_API t_errorcode hashtab_chuck(t_hashtab* x);

QOR_API t_atom_long hashtab_getsize(t_hashtab* x);
// *kc = 0 or *kv = null: *kv becomes a new array (free with sysmem_freeptr).
QOR_API t_errorcode hashtab_getkeys(t_hashtab* x, long* kc, t_symbol*** kv);

// Walks: fn(entry, arg), the bucket's lock released around each call.
QOR_API void hashtab_funall(t_hashtab* x, method fun, void* arg);
QOR_API void hashtab_funall_sorted(t_hashtab* x, method fun, void* arg, t_cmpfn cmp);
QOR_API void hashtab_funall_sorted2(t_hashtab* x, t_hashtab* y, method fun, void* arg, t_cmpfn cmp);
QOR_API t_errorcode hashtab_objfunall(t_hashtab* x, method fun, void* arg);   // fn(value, arg)
QOR_API t_errorcode hashtab_methodall(t_hashtab* x, t_symbol* s, ...);
QOR_API t_errorcode hashtab_findfirst(t_hashtab* x, void** o, t_cmpfn test, void* arg);
QOR_API t_linklist* hashtab_tolinklist(t_hashtab* x, t_linklist* list);

QOR_API void hashtab_readonly(t_hashtab* x, long readonly);
QOR_API void hashtab_flags(t_hashtab* x, long flags);
QOR_API long hashtab_getflags(t_hashtab* x);
QOR_API void hashtab_print(t_hashtab* x);

QOR_API t_hashtab_entry* hashtab_entry_new(t_symbol* key, t_object* val);
QOR_API void hashtab_entry_free(t_hashtab_entry* x);

QOR_END_C

#ifdef __cplusplus
static_assert(sizeof(t_hashtab_entry) == 64 && offsetof(t_hashtab_entry, key) == 32 &&
              offsetof(t_hashtab_entry, value) == 40 && offsetof(t_hashtab_entry, flags) == 48 &&
              offsetof(t_hashtab_entry, parent) == 56);
static_assert(sizeof(t_hashtab) == 72 && offsetof(t_hashtab, slotcount) == 32 &&
              offsetof(t_hashtab, slots) == 40 && offsetof(t_hashtab, readonly) == 48 &&
              offsetof(t_hashtab, flags) == 56 && offsetof(t_hashtab, reserved) == 64);
#endif
