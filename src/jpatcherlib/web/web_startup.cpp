// See the header. Main thread, once.
#include "jpatcherlib/web/web_startup.h"

#include "jpatcherlib/web/docwindow.h"
#include "jpatcherlib/web/jweb.h"

// Hands out the startup table for the two web classes; table and steps are static, so the returned
// pointer stays valid, and the count follows the array.
const t_jpatcher_startuptable* web_startuptable(void)
{
    static const t_jpatcher_startupstep steps[] = {
        {"jweb_initclass", jweb_initclass},
        {"docwindow_initclass", docwindow_initclass},
    };
    static const t_jpatcher_startuptable table = {"web", nullptr, steps, static_cast<long>(sizeof steps / sizeof steps[0])};
    return &table;
}
