// The classes of the view layers that the patcher model's start-up defines
// once its own classes exist. Main thread, once.
#pragma once

#include "core/object/internal_linkage.h"

QOR_BEGIN_C

// The patcher view class, then the data view classes.
QOR_INTERNAL void qorapp_viewclasses_init(void);
// Hands the patcher library's start-up the view layers' steps, by step name.
QOR_INTERNAL void qorapp_startupsteps_install(void);

QOR_END_C
