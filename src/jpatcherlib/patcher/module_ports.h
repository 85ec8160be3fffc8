// Ports and connections that module mode asks of the patcher model. Main thread.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_jpatcher.h"

struct linklist;

QOR_BEGIN_C

// Iteration callbacks (jpatcher_iterate): stop at the "inlet" (or "outlet")
// box whose number is *(long*)n + 1.
QOR_API long jpatcher_findnthinlet(void* n, t_object* item);
QOR_API long jpatcher_findnthoutlet(void* n, t_object* item);
// A new list of the boxes joined to the box: outgoing 1, those its outlet
// `index` (-1 any) goes to; 0, those whose cords come into its inlet `index`
// (-1 any). Each box once. The caller frees the list, not the boxes.
QOR_API struct linklist* jpatcher_getconnectedobjects(t_jpatcher* p, t_jbox* box, long index, long outgoing);

QOR_END_C
