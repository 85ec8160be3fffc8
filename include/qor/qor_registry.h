// The object registry: objects findable by (namespace, name), clients attached
// to registered objects, notifications, and subscriptions that wait for a name.
//
// Registration, attaching and detaching run inside the global critical region;
// notifications take no lock of their own and run on the notifying thread.
#pragma once

#include "qor/qor_types.h"

QOR_BEGIN_C

struct hashtab;

// Registry records (kernel objects of private "nobox" classes).
typedef struct reg_object {
    t_object ob;
    t_symbol* name;
    t_object* object;
    t_atom_long refcount;
    struct hashtab* clients;   // client -> client; null until the first client
} t_reg_object;

typedef struct reg_object_pmap {
    t_object ob;
    t_object* object;
    t_symbol* name;
    t_symbol* name_space;
} t_reg_object_pmap;

typedef struct reg_object_subscription_entry {
    t_object ob;
    t_symbol* name_space;
    t_symbol* name;
    struct hashtab* subscribers;   // client -> t_reg_object_subscriber
} t_reg_object_subscription_entry;

typedef struct reg_object_subscriber {
    t_object ob;
    t_symbol* name_space;
    t_symbol* name;
    t_symbol* classname;   // null or "" accepts any class
    t_object* client;
} t_reg_object_subscriber;

// What a receiver's "notify" method is told, in this order.
typedef struct notification {
    t_symbol* msg;
    t_symbol* sender_name;
    t_object* sender;
    void* data;
} t_notification;

// Registration. A null namespace is "nobox", a null name a fresh unique name;
// callers must use the returned object, which may differ from the argument.
QOR_API void* object_register(t_symbol* name_space, t_symbol* s, void* x);
QOR_API t_errorcode object_unregister(void* x);
QOR_API void* object_findregistered(t_symbol* name_space, t_symbol* s);
QOR_API t_errorcode object_findregisteredbyptr(t_symbol** name_space, t_symbol** s, void* x);
QOR_API t_errorcode object_register_getnames(t_symbol* name_space, long* namecount, t_symbol*** names);
QOR_API struct hashtab* reg_object_namespace_lookup(t_symbol* name_space);

// Attachment.
QOR_API void* object_attach(t_symbol* name_space, t_symbol* s, void* x);
QOR_API t_errorcode object_detach(t_symbol* name_space, t_symbol* s, void* x);
QOR_API t_errorcode object_attach_byptr(void* x, void* registered);
QOR_API t_errorcode object_detach_byptr(void* x, void* registered);
QOR_API t_errorcode object_attach_byptr_register(void* x, void* object, t_symbol* name_space);

// Subscriptions.
QOR_API void* object_subscribe(t_symbol* name_space, t_symbol* s, t_symbol* classname, void* x);
QOR_API t_errorcode object_unsubscribe(t_symbol* name_space, t_symbol* s, t_symbol* classname, void* x);

// Notification.
QOR_API t_errorcode object_notify(void* x, t_symbol* s, void* data);

QOR_END_C

#ifdef __cplusplus
static_assert(sizeof(t_reg_object) == 64 && offsetof(t_reg_object, name) == 32 &&
              offsetof(t_reg_object, refcount) == 48 && offsetof(t_reg_object, clients) == 56);
static_assert(sizeof(t_reg_object_subscriber) == 64 && offsetof(t_reg_object_subscriber, client) == 56);
#endif
