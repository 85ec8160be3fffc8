// See the header. Main thread, once.
#include "jpatcherlib/view/view_startup.h"

#include "jpatcherlib/view/boxcontextmenu.h"
#include "jpatcherlib/view/boxlayer.h"
#include "jpatcherlib/view/jbox_quickref_menu.h"
#include "jpatcherlib/view/jbpatcher_view.h"
#include "jpatcherlib/view/juibogus_view.h"
#include "jpatcherlib/view/patcherview.h"

// Both tables are static, so the pointer handed out stays valid for the rest of the run.
const t_jpatcher_startuptable* view_startuptable(void)
{
    // A step's name need not match its function: "jpatcher_initclass" runs
    // boxcontextmenu_view_init here.
    static const t_jpatcher_startupstep steps[] = {
        {"jpatcher_initclass", boxcontextmenu_view_init},
        {"patcherview_initclass", patcherview_initclass},
        {"jbpatcher_initclass", jbpatcher_view_init},
        {"jbogus_initclass", juibogus_view_init},
        {"boxlayer_initclass", boxlayer_initclass},
    };
    // The count is computed from the array, so a step added above is counted without a change
    // here.
    static const t_jpatcher_startuptable table = {"view", jbox_quickref_view_hooks, steps, static_cast<long>(sizeof steps / sizeof steps[0])};
    return &table;
}
