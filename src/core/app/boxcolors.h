// Box colours and the palette (see qor/qor_preferences.h for the exported
// calls). Main thread.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_preferences.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

QOR_INTERNAL void patcher_getcolor(void* x, short index, RGBColor* rgb);
// Sets box colour 1-15 (0 and others ignored); a non-zero save flag writes the file.
QOR_INTERNAL void boxcolor_setcolor(short index, const RGBColor* rgb, long save);
QOR_INTERNAL void boxcolor_saveprefs(void);
// Start-up step: reads "qorboxcolors.txt" from the preferences folder.
QOR_INTERNAL void boxcolor_init(void);
// The qor object's message "boxcolor" index red green blue flag (8-bit components).
QOR_INTERNAL void boxcolor_message(t_object* x, long index, long red, long green, long blue, long flag);

QOR_END_C
