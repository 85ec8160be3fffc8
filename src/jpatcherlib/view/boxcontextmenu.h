// The context menu of a box in a locked patcher: a parameter's host items
// first (when the box's object is in parameter mode), then the object's own
// ("locked_contextmenu"), in the parameter colours. Main thread.
#pragma once

#include <vector>

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

// The items a menu holds: texts ("---" a separator) and check marks, and how
// many of the first ones are the parameter's.
struct t_boxcontextmenu_items {
    std::vector<t_symbol*> items;
    std::vector<char> ticked;
    long parameteritems = 0;
};

// The items of the box's menu (none when nothing offers any).
t_boxcontextmenu_items boxcontextmenu_items(t_object* box);
// Hands a chosen entry (from 1, over all items) to whoever offered it.
void boxcontextmenu_choose(t_object* box, t_boxcontextmenu_items& items, long chosen);

QOR_BEGIN_C
// Shows the menu near the mouse and hands on the choice; the number of items
// (0: no menu was shown).
QOR_INTERNAL long jbox_boxcontextmenu(t_object* box, t_object* view);
QOR_END_C
