// Placeholder boxes: what stands in for an object or an interface box whose
// class cannot be made, keeping its dictionary and its cords.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_jpatcher.h"

QOR_BEGIN_C

QOR_INTERNAL void jbogus_initclass(void);
QOR_API t_object* jbogus_new(void);
// The inlet (outlet) n of a placeholder's object, made when it does not exist yet.
QOR_API void* jbogus_makeinlet(t_jbox* b, long n);
QOR_API void* jbogus_makeoutlet(t_jbox* b, long n);
// The dictionary a placeholder interface box was made from (its "#P" left out).
QOR_API struct dictionary* juibogus_getdictionary(t_jbox* b);

// "helpname" of an object placeholder: the first word of its box's text
// (the class that was asked for), or the help name registered for it;
// "jbogus" without a box or text. out holds 256 bytes.
QOR_INTERNAL void jbogus_helpname(t_object* x, char* out);
// The class name an interface placeholder stands for (null for other boxes).
QOR_INTERNAL t_symbol* juibogus_getrealclass(t_jbox* b);
// The placeholder colour, one for all patchers (0.73 0.62 0.52 0.35 at start).
QOR_INTERNAL void jpatcher_get_boguscolor(t_jpatcher* p, t_jrgba* c);
QOR_INTERNAL void jpatcher_set_boguscolor(const t_jrgba* c);
QOR_INTERNAL void jbox_get_boguscolor(t_jbox* b, t_jrgba* c);

QOR_END_C
