// The "menubar" box: a patch's own menu bar in place of the application's.
// Main thread only.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_object.h"

QOR_BEGIN_C
// Registers "menubar" (namespace "box") and makes the one receiver the menu
// commands address by the name "menubar".
QOR_INTERNAL void menubar_initclass(void);
// The script the editor shows (held until the next call), and replacing the
// box's menus by an edited script (what confirming the editor does); -1 when
// x is not a menubar box or the text cannot be read.
QOR_INTERNAL const char* menubar_getscript(t_object* x);
QOR_INTERNAL long menubar_setscript(t_object* x, const char* text);
QOR_END_C
