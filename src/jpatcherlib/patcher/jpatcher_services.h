// Patcher services: signal chain, overridden prototypes, prototype files, the
// mixer-owner request, forwarding messages (see jpatcher_services.cpp).
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_jpatcher.h"

struct dictionary;

QOR_BEGIN_C

// Stores the chain; the previous one gets "derefpatcher", the new "refpatcher".
QOR_API void jpatcher_setdspchain(t_jpatcher* p, t_object* chain);
// The chain that runs the patcher: its own, its holder's patcher's, or its
// creation parent's (none while a poly~ or pfft~ is built).
QOR_API t_object* jpatcher_getdspchain(t_jpatcher* p);
QOR_API struct dictionary* jpatcher_getoverriddenprototype(t_jpatcher* p, t_symbol* name);
// Writes "NAME.qorproto" (the box in the copy form) into the folder; 0 or the file error.
QOR_API short jpatcher_writeprototype(t_jpatcher* p, t_jbox* box, void* preview, const char* filename, short path);
// Asks once, on the main thread, for the outermost patcher's mixer owner.
QOR_API void jpatcher_makemixerpatcherowner(t_jpatcher* p);
// What the request runs: with a mixer engine bound, the outermost patcher's
// "mixerpatcherowner" is made once.
QOR_API void jpatcher_domakemixerpatcherowner(t_jpatcher* p);
// "signal_getcpuusage", "gethub", "dumpboxes" and "notifypreview" by name.
QOR_API void* jpatcher_signal_getcpuusage(t_jpatcher* p, void* a, void* b);
QOR_API t_object* jpatcher_gethub(t_jpatcher* p, long create);
QOR_API void jpatcher_dumpboxes(t_jpatcher* p);
QOR_API void jpatcher_notifypreview(t_jpatcher* p, void* data);
QOR_API t_jpatcher* jpatcher_findnamedsubpatcher(t_jpatcher* p, t_symbol* filename, void* ignored);
// List tests (t_cmpfn) with a symbol: a patcher whose name is the symbol, an
// object whose class name is the symbol.
QOR_API long jpatcher_findnamedpatcher(void* item, void* name);
QOR_API long jpatcher_findnamedextern(void* item, void* name);
QOR_INTERNAL void jpatcher_freemixerrequest(t_jpatcher* p);

// The unique form of a global patcher name for the patcher.
QOR_API t_symbol* jpatcher_uniqueglobalpatchername(t_jpatcher* p, t_symbol* name);

QOR_END_C
