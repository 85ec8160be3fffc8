// How often each name was typed as the first word of an object box, for the
// order of completions. Counts live in memory, are read from
// "typedusage.qorpref" of the preferences folder on first use and written
// there at shutdown, so they carry over between runs. Main thread.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

// Counts one more typed use of the name (the first argument is unused).
QOR_INTERNAL void pathcache_object_typed(void* unused, t_symbol* name);
// How often the name was typed; 0 for a name never typed.
QOR_INTERNAL long typedusage_count(t_symbol* name);
// Grows by one with every counted use: lets callers keep answers between uses.
QOR_INTERNAL t_atom_long typedusage_generation(void);
// Writes the counts to their file; nothing when no name was ever counted.
QOR_INTERNAL void typedusage_save(void);
// Forgets every count in memory (the file stays); with reread set the next
// use reads the file again, else the counts start empty.
QOR_INTERNAL void typedusage_reset(long reread);

QOR_END_C
