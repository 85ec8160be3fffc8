// The font panel: one kernel object ("fontpanel") that follows the active
// window, keeps the objects whose font it edits (its targets: the selected
// boxes of a patcher view, or a client window), feeds their font into the
// panel window and applies the user's choices back, as one undoable step
// "changefont" when the targets are boxes. It keeps the recently used and
// favourite font names, saved in the preferences folder. Main thread only.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

struct dictionary;

// The panel window's operations. The default is FontPanelWindow; tests put
// in their own to watch what the font panel asks of it.
struct t_fontpanel_native {
    void (*show)(void);
    void (*hide)(void);
    long (*isvisible)(void);
    // name, colour (r, g, b, a), fixed-width fonts only, mixed selection, size
    void (*setselection)(t_symbol* name, const double* color, long fixedonly, long mixed, double size);
};

QOR_BEGIN_C
QOR_INTERNAL t_object* fontpanel_getinstance(void);
void fontpanel_addrecent(t_symbol* name);
void fontpanel_addfavorite(t_symbol* name);
struct dictionary* fontpanel_getrecent(void);
struct dictionary* fontpanel_getfavorites(void);
void fontpanel_refresh(void);
QOR_INTERNAL void fontpanel_shutdown(void);
long fontpanel_isvisible(void);
void fontpanel_hide(void);
long fontpanel_clientwindow_show(t_object* window);
long fontpanel_clientwindow_hide(t_object* window);
void fontpanel_clientwindow_getfontinfo(t_object* window, t_symbol** name, double* size, long* face);
void fontpanel_clientwindow_setfontinfo(t_object* window, t_symbol* name, long face, double size);
t_symbol* fontpanel_enforce_fixedwidth(t_symbol* name);
QOR_END_C

// Replaces the panel window's operations (null: the default window).
void fontpanel_setnative(const t_fontpanel_native* native);
// The targets the panel edits now, and the view it follows.
long fontpanel_gettargets(t_object*** targets);
t_object* fontpanel_getview(void);
