// Drops onto boxes (jbox_drag.cpp): the drag messages of every box class and
// the drop actions a box offers. Main thread only.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_jpatcher.h"

QOR_BEGIN_C

// The object that takes drops for the box: what its "dragtarget" answers,
// else the object it holds (the box itself when it holds none).
QOR_INTERNAL t_object* jbox_get_dragtarget(t_jbox* b, long locked);

QOR_END_C
