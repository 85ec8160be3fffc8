// See the header. Main thread, once.
#include "jpatcherlib/colour/colour_startup.h"

#include "jpatcherlib/colour/colorpanel.h"

const t_jpatcher_startuptable* colour_startuptable(void)
{
    static const t_jpatcher_startupstep steps[] = {
        {"colorpanel_initclass", colorpanel_initclass},
    };
    // The step count is worked out from the array, here 1, so a step added above is counted
    // without a second edit.
    static const t_jpatcher_startuptable table = {"colour", nullptr, steps, static_cast<long>(sizeof steps / sizeof steps[0])};
    return &table;
}
