// The "rolodex" box: a vertical strip of 28 one-character tabs
// ("*ABCDEFGHIJKLMNOPQRSTUVWXYZ-") for jumping through an alphabetical list.
// Pressing, dragging over or releasing on a letter selects it; the selection
// is the box's "selectedtab" attribute. One strip per patcher view. Main
// thread only.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

QOR_BEGIN_C
QOR_INTERNAL void rolodex_initclass(void);
QOR_END_C
