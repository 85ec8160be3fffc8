// See the header. Main thread, once.
#include "jpatcherlib/audio/audio_startup.h"

#include "jpatcherlib/audio/jaudiowrapper.h"
#include "jpatcherlib/audio/jpluginwrapper.h"
#include "jpatcherlib/audio/jsoundfile.h"

// Builds its constant table on the first call and returns the same pointer each time; the step
// count follows the array, so adding a step needs only a new line.
const t_jpatcher_startuptable* audio_startuptable(void)
{
    static const t_jpatcher_startupstep steps[] = {
        {"jsoundfile_initclass", jsoundfile_initclass},
        {"jpluginwrapper_initclass", jpluginwrapper_initclass},
        {"jaudiowrapper_initclass", jaudiowrapper_initclass},
    };
    static const t_jpatcher_startuptable table = {"audio", nullptr, steps, static_cast<long>(sizeof steps / sizeof steps[0])};
    return &table;
}
