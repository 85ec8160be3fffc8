// The recent-documents menu items: the item's entries are cleared and one is
// added per recent file (or project), by its file name, the entry keeping the
// full path. The lists are made and "recentitems.txt" read on first use; in
// this runtime nothing is recorded, so the items end with no entries.
#pragma once

#include "core/object/internal_linkage.h"
#include "jpatcherlib/commands/jmenu.h"

QOR_BEGIN_C
QOR_INTERNAL void recent_enumerate(t_jmenu* menu, t_jcommand* item);
QOR_INTERNAL void recent_project_enumerate(t_jmenu* menu, t_jcommand* item);
QOR_END_C
