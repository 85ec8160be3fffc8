// The font panel (the windows folder's fontpanel.h) as the data view floor
// sees it: a font cell's recent and favourite names, and the panel a client's
// font targets go to. The windows folder hands it in from its start-up table
// (windows_connect) before the first step runs; until then there are no
// recent or favourite names and no panel. Main thread only.
#pragma once

#include "qor/qor_types.h"

struct dictionary;

struct t_dataview_hooks {
    void (*fontpanel_addrecent)(t_symbol* name);
    void (*fontpanel_addfavorite)(t_symbol* name);
    struct dictionary* (*fontpanel_getrecent)(void);
    struct dictionary* (*fontpanel_getfavorites)(void);
    t_object* (*fontpanel_getinstance)(void);
};

// Replaces every service (null: none).
void dataview_sethooks(const t_dataview_hooks* hooks);

void dataviewhook_fontpaneladdrecent(t_symbol* name);
void dataviewhook_fontpaneladdfavorite(t_symbol* name);
struct dictionary* dataviewhook_fontpanelgetrecent(void);
struct dictionary* dataviewhook_fontpanelgetfavorites(void);
t_object* dataviewhook_fontpanelgetinstance(void);
