// The "menubar" box: a patch's own menu bar in place of the application's.
// Main thread only.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_object.h"

QOR_BEGIN_C
// Registers "menubar" (namespace "box") and makes the one receiver the menu
// commands address by the name "menubar".
QOR_INTERNAL void menubar_initclass(void);
QOR_END_C
