// The project window: a locked patcher titled with the project's name, at
// the project's window rectangle, holding the project view box with the
// project as its model and the details area (a frame and a text box, hidden
// until the user shows them). The projects reach it through hooks set at
// start-up. Main thread only.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

// Lends the projects the window, the text editor and the search-path window.
QOR_INTERNAL void projectwindow_connect(void);
// The window patcher for a project (not shown yet), or null.
QOR_INTERNAL t_object* projectwindow_make(t_object* project);

QOR_END_C
