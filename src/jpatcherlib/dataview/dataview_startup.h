// The start-up step that defines the data view classes, in the order the
// patcher model's start-up defines them. Main thread, once, at start-up.
#pragma once

#include "core/object/internal_linkage.h"

QOR_BEGIN_C

// Defines the data view test boxes, the data view and the tree view classes,
// logging "startup call: <step>" before each.
QOR_INTERNAL void dataview_initclasses(void);

QOR_END_C
