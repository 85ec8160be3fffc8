// Boxes: what the object model needs of the patcher model's boxes so far.
#pragma once

#include "qor/qor_types.h"

QOR_BEGIN_C

// Set by the patcher model just before an object is made for a new box; the
// allocation reads and clears it.
extern char g_jnewobj_fresh_poundb;

// The object a box holds (the box itself for a user-interface box), or null.
QOR_INTERNAL t_object* jbox_get_object(t_object* box);

// The patcher that holds a box (the box's "patcher" attribute), or null.
QOR_API t_object* jbox_get_patcher(t_object* box);

QOR_END_C
