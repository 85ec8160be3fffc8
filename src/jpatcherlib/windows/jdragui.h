// jpatcherlib/windows/jdragui.h: what a drop needs of the toolkit: whether
// the Option key is held and the menu of drop actions. Main thread only.
#pragma once

#include "core/object/internal_linkage.h"

QOR_BEGIN_C

// Hands the Option key and the drop menu to the drag objects.
QOR_INTERNAL void jdragui_install(void);

QOR_END_C
