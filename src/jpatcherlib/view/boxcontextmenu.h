// The popup of a box's locked context menu, and popups placed at a box.
// Main thread.
#pragma once

#include "core/object/internal_linkage.h"
#include "jpatcherlib/commands/jpopupmenu.h"
#include "qor/qor_jpatcher.h"

QOR_BEGIN_C

// Pops the menu up at the box's rectangle in the view (on the screen);
// answers the chosen id or 0.
QOR_INTERNAL long jpopupmenu_popup_nearbox(t_jpopupmenu* m, t_object* box, t_object* view, long defitem);
// Builds the popup of a box's context menu: font and colours, one entry per
// item (id = index + 1, with its check mark), "---" as a separator.
QOR_INTERNAL t_jpopupmenu* boxcontextmenu_build(t_jbox* b, long count, t_symbol** items, const char* ticks);
// Installs the popup as the patcher model's context menu (start-up).
QOR_INTERNAL void boxcontextmenu_view_init(void);

QOR_END_C
