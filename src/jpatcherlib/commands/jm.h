// Platform menus and the menu bar state (jm.cpp). Main thread.
#pragma once

#include <unordered_map>
#include <vector>

#include "jpatcherlib/commands/jmenu.h"

QOR_BEGIN_C
QOR_INTERNAL void jm_gettext(t_jm* menu, long index, char* out);   // out holds 256 bytes
QOR_INTERNAL void jm_gettitle(t_jm* menu, char* out);
QOR_INTERNAL t_atom_long jm_getid(t_jm* menu);
QOR_INTERNAL void jm_setreference(t_jm* menu, t_jmenu* owner);
QOR_INTERNAL t_jmenu* jm_getreference(t_jm* menu);
// Menu bars: the current bar (made when there is none); making a bar current
// (null: none, so the next menu inserted starts a new one) and showing it in
// every window; freeing a bar (the current one leaves the windows).
QOR_INTERNAL void* jm_getbar(void);
QOR_INTERNAL void jm_setbar(void* bar);
QOR_INTERNAL void jm_destroybar(void* bar);
// A command id no entry shows any more leaves every bar's command ids and
// key presses.
QOR_INTERNAL void jm_forgetcommandid(t_atom_long id);
// The toolkit side picks up a change of the current bar.
QOR_INTERNAL void jm_setbar_ui(void);
// An item inserted after `position` (0: at the top) with the text, fixed as
// sysmenu_appenditem fixes it (the caller's text is not changed).
QOR_INTERNAL void sysmenu_insertitem(t_jm* menu, short position, char* text);
// Older calls kept without effect; sysmenu_setrawtext sets the text as passed,
// sysmenu_getnew says it is no longer supported.
QOR_INTERNAL void sysmenu_setrawtext(t_jm* menu, short item, const char* text);
QOR_INTERNAL void sysmenu_seticon(t_jm* menu, short item, short icon);
QOR_INTERNAL void sysmenu_setmark(t_jm* menu, short item, short mark);
QOR_INTERNAL void sysmenu_getmark(t_jm* menu, short item, short* mark);
QOR_INTERNAL void sysmenu_appendaccessories(t_jm* menu);
QOR_INTERNAL void sysmenu_getcmd(t_jm* menu, short item, short* cmd);
QOR_INTERNAL void sysmenu_setcmdmod(t_jm* menu, short item, short mods);
QOR_INTERNAL void sysmenu_installupdatehandler(void* handler);
QOR_INTERNAL void sysmenu_cmdid_enable(t_atom_long id, short flag);
QOR_INTERNAL void sysmenu_cmdid_setcmd(t_atom_long id, short cmd);
QOR_INTERNAL void sysmenu_cmdid_gettext(t_atom_long id, char* text);
QOR_INTERNAL void sysmenu_cmdid_delete(t_atom_long id);
QOR_INTERNAL void sysmenu_cmdid_seticonindex(t_atom_long id, short icon);
QOR_INTERNAL void* sysmenu_getnewbar(void);
QOR_INTERNAL t_jm* sysmenu_getnew(short id);
QOR_END_C

namespace qor::menus {

struct KeyDef {
    long kind, key, modifiers, fkey;
};

// What the menu bar shows: its menus in order, the application menu, the
// command ids found in its menus and the key press of each command id.
struct MenuBarState {
    bool made = false;
    std::vector<t_jm*> menus;
    t_jm* appmenu = nullptr;
    std::vector<t_atom_long> commandids;
    std::unordered_map<t_atom_long, KeyDef> keys;
    long generation = 0;   // grows on every change the toolkit side must pick up
};

// The current bar, made when there is none.
MenuBarState& barState();
// Marks a change the toolkit side must pick up (counted over every bar, so a
// bar made current again is never taken for the one shown before).
void barChanged(MenuBarState& st);

}  // namespace qor::menus
