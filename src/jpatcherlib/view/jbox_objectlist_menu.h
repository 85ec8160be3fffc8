// The class popup of a box being typed into: one submenu per object
// category listing its classes; hovering a class shows its digest in the
// clue window, choosing one puts its name into the box's text through the
// view ("insertboxtext"). The menu is built into a record first so that it
// can be looked at without showing it. Main thread only.
#pragma once

#include <vector>

#include "core/object/internal_linkage.h"
#include "jpatcherlib/commands/jpopupmenu.h"
#include "qor/qor_jpatcher.h"
#include "qor/qor_types.h"

struct t_objectlistmenu
{
    t_jbox* box = nullptr;
    // Item ids are category index × stride + class index + 1. The stride is
    // 200, widened when a category lists more classes, so ids never collide.
    long stride = 200;
    std::vector<t_symbol*> categories;
    std::vector<std::vector<t_symbol*>> classes;   // per category, in order
    t_jpopupmenu* menu = nullptr;                   // owned
};

// Fills the record with every category and its classes and a new menu of
// them. The record's menu is null when no category lists a class.
void jbox_objectlist_buildmenu (t_objectlistmenu& record, t_jbox* b);
void jbox_objectlist_freemenu (t_objectlistmenu& record);
// The class of a menu id, or null.
t_symbol* jbox_objectlist_classforid (const t_objectlistmenu& record, long itemid);
// Acts on the id chosen (0: nothing): sends the view "insertboxtext" with the
// box and the class name. Answers the class name, or null.
t_symbol* jbox_objectlist_choose (t_objectlistmenu& record, t_object* view, long itemid);
// Sends the hover reports of popup menus to the record (null: to nobody).
void jbox_objectlist_sethovertarget (t_objectlistmenu* record);

QOR_BEGIN_C
// Hover: the clue window shows the hovered class's "digest" from its
// reference information, and is cleared when it has none.
QOR_INTERNAL void jbox_objectlist_itemtrack (t_objectlistmenu* record, const char* text, long hovered);
// Pops the class list up 60 to the left of the box and acts on the choice.
// Answers the class chosen, or null.
QOR_INTERNAL t_symbol* jbox_objectlist_show (t_jbox* b, t_object* view, void* ignored);
QOR_END_C
