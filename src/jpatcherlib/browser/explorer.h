// The Object Explorer: a controller object (class "explorer", in the "box"
// namespace though it draws nothing) that builds a locked patcher of filter
// tags, a category menu, an item count and a text filter above the object
// list, with a details box below, and reacts to their notices. "show" builds
// it in a floating window, or, with a container, as a view for a window's
// sidebar. Main thread only.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

QOR_BEGIN_C
QOR_INTERNAL void explorer_initclass(void);
QOR_END_C

// Its boxes, for tests: the tag buttons 0..5, then "count", "filter",
// "content", "details", "category", "show", "categorybutton", "tagdivider",
// "filterdivider", "detailsdivider"; null when it has none.
t_object* explorer_getbox (t_object* explorer, const char* which, long tag = 0);
// Picks the query kind at index of the query menu (as the menu does).
void explorer_choosequery (t_object* explorer, long index);
// Lays the boxes out again for the view's current size.
void explorer_layout (t_object* explorer);
