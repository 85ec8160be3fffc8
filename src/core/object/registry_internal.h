// The object registry: the calls of the object model and its own start-up
// (not exported to plug-ins).
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_obex.h"
#include "qor/qor_registry.h"

QOR_BEGIN_C

QOR_INTERNAL t_reg_object* object_findregistered_regob(t_symbol* name_space, t_symbol* s);
QOR_INTERNAL void object_attach_addserver(void* client, void* server);
QOR_INTERNAL void object_detach_removeserver(void* client, void* server);
QOR_INTERNAL t_errorcode object_notify_specific(void* x, t_symbol* s, void* data, void* receiver);
QOR_INTERNAL void* object_obex_notify_fn(void* receiver, t_notification* n);
// Notices s from x with each of data[0..count) in turn: what as many calls of
// object_notify deliver, in the same order (every listener hears the first,
// then every listener the next), with x's clients and their notify methods
// found once while no client comes or goes.
QOR_INTERNAL t_errorcode object_notify_series(void* x, t_symbol* s, long count, void* const* data);
// Lowers the registration's count of a registered object by 1 when above 1
// (an object_free that leaves references).
QOR_INTERNAL void object_decrement_registered(void* x);
// Lowers the registration's count by one when it is above `left`, the
// references the object still holds (object_release_canfree); info is x's
// store's. The caller holds the global region.
QOR_INTERNAL void object_decrement_registered_held(void* x, t_obex_info* info, t_int32 left);
// object_notify with the store's info of x (a live object) already read.
QOR_INTERNAL t_errorcode object_notify_stored(void* x, t_obex_info* info, t_symbol* s, void* data);
// object_unregister with x's store's info already read (null: x has no store).
QOR_INTERNAL t_errorcode object_unregister_stored(void* x, t_obex_info* info);
// A word kept beside a store's info record for the registry: the copy of the
// object's clients that notifiers read without a lock (null until its first
// client). It lives as long as the store (object layer).
QOR_INTERNAL void** obex_info_clients_slot(t_obex_info* info);
// The count of references the object's registration holds (0 while it is not
// registered), beside the store's info record: written inside the global
// region, raised before the reference it counts is taken and lowered after;
// read with atomic loads by releases that take no lock (object layer).
QOR_INTERNAL t_int32* obex_info_holds_slot(t_obex_info* info);
// A word beside a store's info record: set when the object is attached as a
// client, cleared when its free has waited for other threads' notices to it
// (object layer).
QOR_INTERNAL t_int32* obex_info_listened_slot(t_obex_info* info);
// Called as an object's free functions are about to run: a notice from x
// that this thread is telling reads nothing more of x.
QOR_INTERNAL void registry_object_freeing(void* x);
// Called as an object's free begins (before its free functions), info being
// its store's: when it was a client and is attached to nothing now, waits
// until no other thread is telling it a notice.
QOR_INTERNAL void registry_client_freeing(void* x, t_obex_info* info);
// Called as a client's store goes, after it was detached from every server:
// waits until no other thread is telling it a notice (when it was attached
// since its free last waited for that).
QOR_INTERNAL void registry_client_store_freed(void* client, t_obex_info* info);
// Called as a registered object's free begins, info being its store's: starts
// bringing its entry's bucket into the cache for the unregistering that
// follows the notices (a hint: reads the store's name fields, takes no lock).
QOR_INTERNAL void registry_warm(t_obex_info* info);
// Frees what the registry keeps beside a store's info record (the store is
// being freed).
QOR_INTERNAL void registry_store_freed(t_obex_info* info);
// Start-up of the registry: tables and record classes (made on first use otherwise).
QOR_INTERNAL t_errorcode registry_init(void);
// The same under the object layer's start-up name: 0, or -1 when the tables or
// record classes could not be made. Also makes "subscribe_attach" (kept in
// ps_subscribe_attach, null before) and "subscribe_detach".
QOR_INTERNAL long reg_object_init(void);
extern t_symbol* ps_subscribe_attach;

QOR_END_C
