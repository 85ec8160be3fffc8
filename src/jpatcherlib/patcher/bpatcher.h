// The embedded subpatcher box ("bpatcher"), model side: a box that holds a
// patcher loaded from a file named by "name" (with "args") or, with "embed"
// on, kept in the parent's box dictionary.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_jpatcher.h"

struct dictionary;

QOR_BEGIN_C

QOR_INTERNAL void jbpatcher_initclass(void);

// Sets the held patcher (null releases it); a non-patcher is refused with
// "what was loaded is not a patcher!".
QOR_API void jbpatcher_setpatcher(t_jbox* b, t_object* patcher);
// Loads the named patcher file into the box (see the "name" attribute).
QOR_API void jbpatcher_doreplace(t_jbox* b, t_symbol* name, long undoable);
// Builds the held patcher from a dictionary ("patcher" key or the patcher dictionary itself).
QOR_API void jbpatcher_fromdictionary(t_jbox* b, struct dictionary* d);
// The held patcher, or null.
QOR_API t_object* jbpatcher_getpatcher(t_jbox* b);
// Legacy "bpatcher" arguments to box keys; -1 with 5 atoms or fewer.
QOR_API t_errorcode jbpatcher_stdargs(struct dictionary* d, t_symbol* s, long argc, t_atom* argv);

QOR_END_C
