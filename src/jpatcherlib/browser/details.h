// The "details" box: a short description of one named item (a bold title,
// a digest after a dash, a description below, and up to three link buttons
// along the bottom that tell the box's clients "action" with their message),
// or, when no item is named, the default texts of its attributes. Without
// class information a named item shows its name alone. One pane per patcher
// view. Main thread only.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

QOR_BEGIN_C
QOR_INTERNAL void details_initclass(void);
QOR_END_C
