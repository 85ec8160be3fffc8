// See the header. Main thread, once.
#include "jpatcherlib/reference/reference_startup.h"

#include "jpatcherlib/reference/drawercontroller.h"
#include "jpatcherlib/reference/markup.h"
#include "jpatcherlib/reference/refbar.h"
#include "jpatcherlib/reference/refbarwindow.h"

// Hands out one static table that names the class initialisers of the reference code in order. The
// step count comes from the array size, so a new entry needs no second edit, and the returned
// pointer stays valid for the whole run.
const t_jpatcher_startuptable* reference_startuptable(void)
{
    static const t_jpatcher_startupstep steps[] = {
        {"refbarwindow_initclass", refbarwindow_initclass},
        {"drawercontroller_initclass", drawercontroller_initclass},
        {"refbar_initclass", refbar_initclass},
        {"markup_initclass", markup_initclass},
    };
    static const t_jpatcher_startuptable table = {"reference", nullptr, steps, static_cast<long>(sizeof steps / sizeof steps[0])};
    return &table;
}
