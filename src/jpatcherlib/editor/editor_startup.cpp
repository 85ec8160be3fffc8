// See the header. Main thread, once.
#include "jpatcherlib/editor/editor_startup.h"

#include "jpatcherlib/editor/jed.h"

// Gives start-up code the constant table "editor"; its single step, jed_initclass, also sets up
// the code box class.
const t_jpatcher_startuptable* editor_startuptable(void)
{
    static const t_jpatcher_startupstep steps[] = {
        {"jed_initclass", jed_initclass},
    };
    static const t_jpatcher_startuptable table = {"editor", nullptr, steps, static_cast<long>(sizeof steps / sizeof steps[0])};
    return &table;
}
