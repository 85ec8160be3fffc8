// Boxes of the patcher model: internal declarations shared by the patcher,
// box and patch cord files. The box record and the exported functions are in
// qor/qor_jpatcher.h.
#pragma once

#include "core/internal_linkage.h"
#include "qor/qor_jpatcher.h"
#include "qor/qor_types.h"
#include "core/newobject_state.h"

QOR_BEGIN_C


// The object a box holds (the box itself for a user-interface box), or null
// for anything that is not a box.
QOR_API t_object* jbox_get_object(t_object* box);

// The patcher that holds a box, or null for anything that is not a box.
QOR_API t_object* jbox_get_patcher(t_object* box);

// Stores the redraw request (1 contents, 2 everything) and wakes the
// patcher's redraw queue when a view is visible. Any thread.
QOR_INTERNAL void jbox_redraw_imp(t_jbox* b, long mode);

// Element n of the box's header inlet (outlet) list, null past the end.
QOR_INTERNAL void* jbox_inletlist_nth(t_jbox* b, long n);
QOR_INTERNAL long jbox_inletlist_count(t_jbox* b);

QOR_END_C
