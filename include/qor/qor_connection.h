// Objects that find each other by name instead of patch cords.
//
// Named connections join one server and any number of clients under a name;
// clients are told when a server comes ("newserver") or goes ("freeserver"),
// and the server can send every client a message. The clients are chained
// through their own records: the traverse function answers a client's next
// client and the address of the word in it that holds that link.
//
// Global symbol bindings join one bound object of a class and any number of
// referencing clients under a name and that class name; clients attach to the
// binding and receive "globalsymbol_binding" / "globalsymbol_unbinding".
//
// Symbol objects wrap a symbol so that it can be kept in linked lists.
//
// None of these calls take a lock: callers on several threads serialise them.
#pragma once

#include <stddef.h>

#include "qor/qor_types.h"

QOR_BEGIN_C

// The traverse function of a named connection's clients.
typedef t_object* (*t_connection_traverse)(t_object* client, t_object*** nextlink);

// A named connection (short header).
typedef struct connection {
    t_messlist* c_messlist;   // short object header
    t_ptr_int c_magic;
    t_symbol* c_name;         // "<name>.connect", bound to the connection
    t_object* c_server;
    t_object* c_client;       // first client
    method c_traverse;        // t_connection_traverse of the latest client to join
} t_connection;

QOR_API void connection_server(t_object* x, t_symbol* name);
QOR_API t_object* connection_client(t_object* x, t_symbol* name, t_symbol* classname, method traverse);
QOR_API void connection_send(t_object* x, t_symbol* name, t_symbol* mess, void* arg);
QOR_API void connection_delete(t_object* x, t_symbol* name);
QOR_API t_connection* connection_new(t_symbol* name);

// A global symbol binding (full header).
typedef struct globalsymbol {
    t_object gs_ob;
    t_symbol* gs_name;
    t_symbol* gs_classname;   // only objects of this class are bound under the key
    t_int64 gs_refcount;      // referencing clients
    void* gs_reserved;        // 0
    t_object* gs_bound;       // bound object or null
} t_globalsymbol;

QOR_API long globalsymbol_bind(t_object* x, const char* name);
QOR_API void globalsymbol_unbind(t_object* x, const char* name);
QOR_API void* globalsymbol_reference(t_object* x, const char* name, const char* classname);
QOR_API void globalsymbol_dereference(t_object* x, const char* name, const char* classname);
QOR_API void globalsymbol_notify(t_object* x, const char* name, t_symbol* msg, void* data);
QOR_API t_symbol* globalsymbol_hash(const char* name, const char* classname);

// A symbol object (full header).
typedef struct symobject {
    t_object obj;
    t_symbol* sym;
    long flags;
    void* thing;
} t_symobject;

QOR_API void* symobject_new(t_symbol* sym);
QOR_API long symobject_linklist_match(void* a, void* b);

QOR_END_C

#ifdef __cplusplus
static_assert(sizeof(t_connection) == 48 && offsetof(t_connection, c_name) == 16 &&
              offsetof(t_connection, c_traverse) == 40);
static_assert(sizeof(t_globalsymbol) == 72 && offsetof(t_globalsymbol, gs_name) == 32 &&
              offsetof(t_globalsymbol, gs_refcount) == 48 && offsetof(t_globalsymbol, gs_bound) == 64);
static_assert(sizeof(t_symobject) == 56 && offsetof(t_symobject, sym) == 32 && offsetof(t_symobject, thing) == 48);
#endif
