// Per-object extension stores, method objects, object references and the
// carrier that holds a hidden store at the head of an object's inlet list.
#pragma once

#include "qor/qor_types.h"
#include "qor/qor_hashtab.h"

QOR_BEGIN_C

// An extension store is a 3-slot hash table whose spare word points at its info record.
typedef t_hashtab t_obex;

// Bits of t_obex_info.flags.
enum {
    OBEX_FLAG_AUTOSTIMULATE = 0x1,    // the object notifies itself
    OBEX_FLAG_REGISTERED = 0x2,
    OBEX_FLAG_HAS_CLIENTS = 0x4,
    OBEX_FLAG_NEEDSSCHEDPURGE = 0x10, // purge its clocks when freed
    OBEX_FLAG_NEEDSQUEUEPURGE = 0x20, // purge its queue elements when freed
};

// Value of t_obex_info.notifyfn before the "notify" method has been looked up.
#define OBEX_NOTIFYFN_UNKNOWN ((method)(t_ptr_int)74)

typedef struct obex_info {
    t_atom_long flags;
    t_symbol* name_space;     // namespace it is registered in
    t_symbol* name;           // name it is registered under
    method notifyfn;          // cached "notify": OBEX_NOTIFYFN_UNKNOWN, 0 = none, else the function
    struct hashtab* attributes;   // cached "attributes"
    t_object* patcher;        // cached "#P" (never in the table)
    t_object* box;            // cached "#B" (never in the table)
    t_object* time;           // cached "time"
    t_int32 refcount;         // reference count; change only with atomic adds
    t_object* scheduler;      // cached "#S" (never in the table)
    t_atom_long nservers;     // number of registered objects this object is attached to
    void* servers;            // 1 server: that object; 2 or more: a t_linklist of them
} t_obex_info;

// A method object: carries one message-list entry (class "method_object").
typedef struct method_object {
    t_object ob;
    t_messlist messlist;
} t_method_object;

// Stands for another object (class "object_reference").
typedef struct object_reference {
    t_object ob;
    t_object* referenced;
} t_object_reference;

// The carrier of a hidden store (class "obex_container"): a short-header object
// laid out exactly like an inlet record, whose store slot holds the store.
// Every record that can head an object's inlet list has this layout.
typedef struct obex_container {
    t_messlist* o_messlist;
    t_ptr_int o_magic;
    t_object* destination;
    t_object* owner;
    t_symbol* selector;
    method fn;
    void* next;
    void* backlist;
    char flags;
    t_obex* store;
} t_obex_container;

// Store access.
QOR_API t_obex* object_obex_get(void* x);
QOR_API t_errorcode object_obex_set(void* x, t_obex* obex);
QOR_API t_obex* object_obex_enforce(void* x);
QOR_API t_errorcode object_obex_lookup(void* x, t_symbol* key, t_object** val);
QOR_API t_errorcode object_obex_lookupsym(void* x, t_symbol* key, t_symbol** val);
QOR_API t_errorcode object_obex_lookuplong(void* x, t_symbol* key, t_atom_long* val);
QOR_API t_errorcode object_obex_storeflags(void* x, t_symbol* key, t_object* val, long flags);
QOR_API t_errorcode object_obex_store(void* x, t_symbol* key, t_object* val);
QOR_API t_errorcode object_obex_storesym(void* x, t_symbol* key, t_symbol* val);
QOR_API t_errorcode object_obex_storelong(void* x, t_symbol* key, t_atom_long val);
QOR_API t_errorcode object_obex_chuck(void* x, t_symbol* key);
QOR_API t_errorcode object_obex_dumpout(void* x, t_symbol* s, long argc, t_atom* argv);
QOR_API void object_obex_free(void);                                       // does nothing
QOR_API void object_obex_quickref(void* x, long* numitems, t_symbol** items);  // obsolete: warns

// Per-object sticky tables and methods.
QOR_API t_errorcode object_sticky(void* x, t_symbol* stickykind, t_symbol* s, void* o);
QOR_API t_errorcode object_sticky_clear(void* x, t_symbol* stickykind, t_symbol* s);
QOR_API t_errorcode object_addmethod(void* x, method m, const char* sel, ...);
QOR_API t_object* object_getmethod_object(void* x, t_symbol* sel);
QOR_API t_errorcode object_deletemethod(void* x, t_symbol* sel);
QOR_API t_errorcode object_chuckmethod(void* x, t_symbol* sel);


// Method objects.
QOR_API t_method_object* method_object_new(method m, const char* name, ...);
QOR_API t_method_object* method_object_new_messlist(t_messlist* m);
QOR_API void method_object_free(t_method_object* x);   // does nothing
QOR_API t_symbol* method_object_getname(t_method_object* x);
QOR_API void method_object_setname(t_method_object* x, t_symbol* s);
QOR_API method method_object_getmethod(t_method_object* x);
QOR_API void method_object_setmethod(t_method_object* x, method m);
QOR_API t_messlist* method_object_getmesslist(t_method_object* x);
QOR_API void method_object_setmesslist(t_method_object* x, t_messlist* m);
QOR_API void object_reference_free(t_object_reference* x);   // does nothing

QOR_END_C

#ifdef __cplusplus
static_assert(sizeof(t_obex_info) == 96 && offsetof(t_obex_info, name_space) == 8 &&
              offsetof(t_obex_info, name) == 16 && offsetof(t_obex_info, notifyfn) == 24 &&
              offsetof(t_obex_info, attributes) == 32 && offsetof(t_obex_info, patcher) == 40 &&
              offsetof(t_obex_info, box) == 48 && offsetof(t_obex_info, time) == 56 &&
              offsetof(t_obex_info, refcount) == 64 && offsetof(t_obex_info, scheduler) == 72 &&
              offsetof(t_obex_info, nservers) == 80 && offsetof(t_obex_info, servers) == 88);
static_assert(sizeof(t_method_object) == 56 && offsetof(t_method_object, messlist) == 32);
static_assert(sizeof(t_object_reference) == 40 && offsetof(t_object_reference, referenced) == 32);
static_assert(sizeof(t_obex_container) == 80 && offsetof(t_obex_container, destination) == 16 &&
              offsetof(t_obex_container, owner) == 24 && offsetof(t_obex_container, next) == 48 &&
              offsetof(t_obex_container, flags) == 64 && offsetof(t_obex_container, store) == 72);
#endif
