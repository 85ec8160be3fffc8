// Font numbers, font maps and the import font scale (see qor/qor_preferences.h
// for the exported calls). Main thread.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

// The qor message "fontinfo" number name.
QOR_INTERNAL void fontinfo_add(void* x, long number, t_symbol* name);
QOR_INTERNAL double fontinfo_getimportscale(void);
QOR_INTERNAL void fontinfo_makefile(t_symbol* name);
QOR_INTERNAL void fontinfo_makecode(t_symbol* name);
// The qor messages "fontmap", "genericfontmap", "savefontmap", "genericsavefontmap".
QOR_INTERNAL void fontmap_add(void* x, t_symbol* font, t_symbol* mapped);
QOR_INTERNAL void fontmap_addgeneric(void* x, t_symbol* font, t_symbol* mapped);
QOR_INTERNAL void fontmap_addsave(void* x, t_symbol* font, t_symbol* mapped);
QOR_INTERNAL void fontmap_addsavegeneric(void* x, t_symbol* font, t_symbol* mapped);
QOR_INTERNAL t_symbol* fontmap_getsavemapping(t_symbol* font);
// The family flag of the load map's entry of a font: 1 generic, 0 plain, -1 none.
QOR_INTERNAL long fontmap_getfamilyflag(t_symbol* font);

QOR_END_C
