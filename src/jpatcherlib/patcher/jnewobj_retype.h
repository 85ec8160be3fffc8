// Retyping an object box: the new text in place, or a new box in the old one's place.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_jpatcher.h"

QOR_BEGIN_C

// Gives the box the new text (what "enter" does with the text field's text):
// answers the box that holds the text afterwards (the same box when retyped in
// place, else the new box), or null when nothing could be made.
QOR_API t_object* jnewobj_retype(t_jbox* b, const char* text);
// The object box's "enter" (in-box editing ended: retype the box with the
// text field's text) and "pupdate" (the abstraction's file changed: rebuild
// the box as a retype does).
QOR_INTERNAL void jnewobj_enter(t_jbox* b);

QOR_END_C
