// See the header. Main thread only: the hooks are set at start-up, before
// any data view is made.
#include "jpatcherlib/dataview/dataview_hooks.h"

namespace {
t_dataview_hooks s_hooks {};
}

void dataview_sethooks(const t_dataview_hooks* hooks)
{
    s_hooks = hooks ? *hooks : t_dataview_hooks {};
}

void dataviewhook_fontpaneladdrecent(t_symbol* name)
{
    if (s_hooks.fontpanel_addrecent)
        s_hooks.fontpanel_addrecent(name);
}

void dataviewhook_fontpaneladdfavorite(t_symbol* name)
{
    if (s_hooks.fontpanel_addfavorite)
        s_hooks.fontpanel_addfavorite(name);
}

struct dictionary* dataviewhook_fontpanelgetrecent(void)
{
    return s_hooks.fontpanel_getrecent ? s_hooks.fontpanel_getrecent() : nullptr;
}

struct dictionary* dataviewhook_fontpanelgetfavorites(void)
{
    return s_hooks.fontpanel_getfavorites ? s_hooks.fontpanel_getfavorites() : nullptr;
}

t_object* dataviewhook_fontpanelgetinstance(void)
{
    return s_hooks.fontpanel_getinstance ? s_hooks.fontpanel_getinstance() : nullptr;
}
