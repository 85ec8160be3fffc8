// The patcher's dirty state and the collective it holds. Main thread.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_jpatcher.h"

QOR_BEGIN_C

// 0 when the patcher cannot save or belongs to a collective; else 1 when the
// editing history of the patcher or of any patcher below it moved since the
// last clean mark.
QOR_API char jpatcher_getdirty(t_jpatcher* p);
// Sends "dirty" to the clients of the patcher and of each parent, up to and
// including the first one with a folder (a file of its own).
QOR_API void jpatcher_updatedirty(t_jpatcher* p);
// Marks the present state of the patcher and of every patcher below it clean.
QOR_INTERNAL void jpatcher_markclean(t_jpatcher* p);
// Marks p as holding something unsaved (dirty) until the tree is next marked clean.
QOR_INTERNAL void jpatcher_markunsaved(t_jpatcher* p);
// The message "dirty": sets the attribute "dirty" to 1.
QOR_API void jpatcher_dirty(t_jpatcher* p);
// Does nothing (the state is computed).
QOR_API void jpatcher_setdirty(t_jpatcher* p, long dirty);
// Holds one counted reference to the collective (null releases it).
QOR_INTERNAL void jpatcher_holdcollective(t_jpatcher* p, t_object* coll);

QOR_END_C
