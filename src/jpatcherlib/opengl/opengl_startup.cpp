// See the header. Main thread, once.
#include "jpatcherlib/opengl/opengl_startup.h"

#include "jpatcherlib/opengl/jglbox.h"

// Hands out the table whose single step defines the "jglbox" class; static storage keeps the
// returned pointer valid after the call.
const t_jpatcher_startuptable* opengl_startuptable(void)
{
    static const t_jpatcher_startupstep steps[] = {
        {"jglbox_initclass", jglbox_initclass},
    };
    static const t_jpatcher_startuptable table = {"opengl", nullptr, steps, static_cast<long>(sizeof steps / sizeof steps[0])};
    return &table;
}
