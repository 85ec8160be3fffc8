// Drops onto boxes (jbox_drag.cpp): the drag messages of every box class and
// the drop actions a box offers. Main thread only.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_jpatcher.h"

QOR_BEGIN_C

// The object that takes drops for the box: what its "dragtarget" answers,
// else the object it holds (the box itself when it holds none).
QOR_INTERNAL t_object* jbox_get_dragtarget(t_jbox* b, long locked);
// The menu bar of the box's circular menu, by what its drop target takes:
// "_menus_wonderwheel_box_files_and_prototypes", "..._files" (it answers
// "getfilesquery" or names a file kind when asked), "..._prototypes" (its
// class has saved prototypes) or "..._blank".
QOR_INTERNAL t_symbol* jbox_wonderwheel_barname(t_jbox* b);

QOR_END_C
