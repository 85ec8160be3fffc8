// See the header. Main thread, once.
#include "jpatcherlib/drawing/drawing_startup.h"

#include "jpatcherlib/drawing/jpatchline_draw.h"
#include "jpatcherlib/drawing/jpreset_draw.h"
#include "jpatcherlib/drawing/qd.h"
#include "jpatcherlib/drawing/textfield_layout.h"
#include "qor/qor_jgraphics.h"

// Hands out the named set-up steps of the drawing code as one table. Both arrays are static, so
// the pointer stays valid and repeated calls return the same table.
const t_jpatcher_startuptable* drawing_startuptable(void)
{
    static const t_jpatcher_startupstep steps[] = {
        {"jgraphics_init", jgraphics_init},
        {"jpatchline_initclass", jpatchline_draw_init},
        {"textfield_initclass", textfield_initclass},
        {"jpreset_initclass", jpreset_draw_init},
        {"qd_initclass", qd_initclass},
    };
    // The count follows the array, 5 here, so an added step is included.
    static const t_jpatcher_startuptable table = {"drawing", nullptr, steps, static_cast<long>(sizeof steps / sizeof steps[0])};
    return &table;
}
