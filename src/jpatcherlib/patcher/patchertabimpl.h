// jpatcherlib/patcher/patchertabimpl.h: subpatchers shown on tabs of their
// parent patcher's window. A patcher with "showontab" has a tab object
// ("patchertabimpl") that sits in the sorted tab list of the patcher holding
// its box; the first tab also brings the holder's own root tab (shown when
// "showrootpatcherontab" is on). Every change of a list notifies
// "tabschanged". Main thread only.
#pragma once

#include "core/object/internal_linkage.h"
#include "jpatcherlib/patcher/jpatcher.h"

QOR_BEGIN_C

// The tab object of the patcher, made on first use (showontab given).
QOR_INTERNAL t_object* jpatcher_gettab(t_jpatcher* p, char make, char showontab);
// Puts the tab into p's list (removing it from any other) when its flag is on.
QOR_INTERNAL void patchertabimpl_addtab(t_object* tab, t_jpatcher* p);
QOR_INTERNAL void patchertabimpl_removetab(t_object* tab);
QOR_INTERNAL void jpatcher_addtab(t_jpatcher* p, t_object* tab);
QOR_INTERNAL void jpatcher_removetab(t_jpatcher* p, t_object* tab);
// Sorts the list (root first, then by box position x, then y); notifies only
// when the order changed.
QOR_INTERNAL void jpatcher_resorttabs(t_jpatcher* p);
// The tab's patcher was renamed: its list's patcher notifies "tabschanged".
QOR_INTERNAL void patchertabimpl_updatename(t_object* tab);
// Freeing a patcher: its own tab leaves its list, its list lets go of its tabs.
QOR_INTERNAL void jpatcher_freetabs(t_jpatcher* p);
// The patcher attributes "showontab" and "showrootpatcherontab".
QOR_INTERNAL void jpatcher_tabs_addattrs(t_class* c);
// The box holding p is known now: p's tab joins the box's patcher's list.
QOR_INTERNAL void jpatcher_tabs_imbed(t_jpatcher* p);

QOR_END_C
