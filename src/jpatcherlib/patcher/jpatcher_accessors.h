// Accessors of the patcher library that plug-ins do not reach through the
// exported table (the rest are in qor/qor_jpatcher.h). Main thread.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_jpatcher.h"

QOR_BEGIN_C

QOR_API t_symbol* jbox_get_hint(t_object* box);
QOR_API t_errorcode jbox_set_hint(t_object* box, t_symbol* s);
// 1 when the box answers "understands" for the message with a non-zero value.
QOR_API long jbox_get_understanding(t_object* box, t_symbol* msg);
QOR_API t_object* jpatchline_get_wiretap(t_object* l);
QOR_API t_errorcode jpatcher_get_editing_bgcolor(t_object* p, t_jrgba* c);
QOR_API t_object* jpatcher_get_collective(t_object* p);
QOR_API char jpatcher_get_bglocked(t_object* p);
QOR_API t_errorcode jpatcher_set_bglocked(t_object* p, char c);
QOR_API char jpatcher_get_bghidden(t_object* p);
QOR_API t_errorcode jpatcher_set_bghidden(t_object* p, char c);
QOR_API char jpatcher_get_fghidden(t_object* p);
QOR_API t_errorcode jpatcher_set_fghidden(t_object* p, char c);
QOR_API t_errorcode jpatcher_set_presentation(t_object* p, char c);
// The patcher's box; while the patcher is being loaded inside its box, the box
// its extension store keeps under "###box###".
QOR_API t_object* jpatcher_get_box_loadsafe(t_object* p);
QOR_API t_errorcode patcherview_set_presentation(t_object* view, char c);

QOR_END_C
