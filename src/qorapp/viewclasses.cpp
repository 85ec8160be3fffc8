// The view layers' classes at the end of the patcher model's start-up.
// Main thread, once.
#include "qorapp/viewclasses.h"

#include "jpatcherlib/dataview/dataview_startup.h"
#include "jpatcherlib/view/patcherview.h"
#include "jpatcherlib/windows/filepreferences.h"
#include "jpatcherlib/windows/jclue.h"

QOR_BEGIN_C

void qorapp_viewclasses_init(void)
{
    patcherview_initclass();
    dataview_initclasses();
    jclue_initclass();   // the clue window: its class, preferences and clues file
    filepreferences_initclasses();   // the file preferences window and its slot table
}

QOR_END_C
