// The view layers' classes at the end of the patcher model's start-up.
// Main thread, once.
#include "qorapp/viewclasses.h"

#include "jpatcherlib/dataview/dataview_startup.h"
#include "jpatcherlib/drawing/jpreset_draw.h"
#include "jpatcherlib/view/jbpatcher_view.h"
#include "jpatcherlib/view/patcherview.h"

QOR_BEGIN_C

void qorapp_viewclasses_init(void)
{
    patcherview_initclass();
    jpreset_draw_init();
    jbpatcher_view_init();
    dataview_initclasses();
}

QOR_END_C
