// The context menu of a box in a locked patcher: an automated parameter's host
// items first, then the items the box's class lists through its
// "locked_contextmenu" method, shown by the interface library; a choice goes
// back to the host device or to that method. Main thread.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_jpatcher.h"

QOR_BEGIN_C

// Room for this many items in one menu.
enum { JBOX_CONTEXTMENU_MAXITEMS = 256 };

// Shows the items (ticks: one check mark byte per item; "---" is a separator)
// for the box in the view and answers the chosen item's number from 1, or 0.
typedef long (*t_jbox_contextmenu_showfn)(t_jbox* b, t_object* view, long count, t_symbol** items,
                                          const char* ticks);
// The interface library installs its menu at start-up (null: no menu is shown).
QOR_INTERNAL void jbox_setcontextmenushow(t_jbox_contextmenu_showfn fn);

// Gathers the items into items (room for JBOX_CONTEXTMENU_MAXITEMS) and
// ticks; *paramcount gets the number of items the parameter system put
// first. Answers the number of items.
QOR_INTERNAL long jbox_contextmenu_items(t_jbox* b, t_symbol** items, char* ticks, long* paramcount);
// Acts on the chosen item (from 1): one of the first paramcount goes to the
// host device, any other to the class's "locked_contextmenu".
QOR_INTERNAL void jbox_contextmenu_choose(t_jbox* b, t_symbol** items, long count, long paramcount, long chosen);
// Gathers, shows and acts on the menu; answers the number of items (0: no
// menu was shown).
QOR_INTERNAL long jbox_boxcontextmenu(t_jbox* b, t_object* view);
// The "boxcontextmenu" message the box's component sends on a popup click
// (view, point in the box, modifiers): non-zero when a menu was shown.
QOR_INTERNAL t_atom_long jbox_boxcontextmenu_m(t_object* box, t_object* view, t_pt pt, long modifiers);

QOR_END_C
