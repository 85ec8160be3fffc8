// jpatcherlib/view/boxlayer.h: cached drawing layers of a box in one view
// (class "boxlayer", namespace "nobox"): a named image redrawn only when it
// was invalidated or its pixel size changed, and painted otherwise. The box
// component keeps its layers by name; the five exported calls reach them
// through the view's layer messages. Main thread only.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_jgraphics.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

QOR_INTERNAL void boxlayer_initclass(void);
QOR_API t_jgraphics* jbox_start_layer(t_object* box, t_object* view, t_symbol* name, double width, double height);
QOR_API t_errorcode jbox_end_layer(t_object* box, t_object* view, t_symbol* name);
QOR_API t_errorcode jbox_paint_layer(t_object* box, t_object* view, t_symbol* name, double x, double y);
QOR_API t_errorcode jbox_invalidate_layer(t_object* box, t_object* view, t_symbol* name);
QOR_API t_errorcode jbox_remove_layer(t_object* box, t_object* view, t_symbol* name);

QOR_END_C
