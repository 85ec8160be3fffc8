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

// Whether jbox_start_layer would draw the layer now (invalid, or another pixel
// size), with the pixel size and drawing scale its image would have; 0 when
// no image can be made.
QOR_INTERNAL long jbox_layer_wanted(t_object* box, t_object* view, t_symbol* name, double width, double height,
                                    long* wpx, long* hpx, double* scale);
// Gives the layer an image drawn for another box from the same inputs (shared,
// not copied), leaving it as drawing it would: valid at that size. Refused when
// the image's size is not the one the layer would get.
QOR_INTERNAL t_errorcode jbox_share_layer(t_object* box, t_object* view, t_symbol* name, double width,
                                          double height, t_jsurface* image);
// The layer's finished image (not referenced), or null.
QOR_INTERNAL t_jsurface* jbox_layer_image(t_object* box, t_object* view, t_symbol* name);

// The three calls above on a layer the box component holds already (its
// getLayer), without asking the view for it. boxlayer_share takes the size
// the last boxlayer_wanted on the layer found when asked with the same view
// and size right after it (a box's paint), as measuring it again gives.
QOR_INTERNAL long boxlayer_wanted(t_object* layer, t_object* box, t_object* view, double width, double height, long* wpx,
                                  long* hpx, double* scale);
QOR_INTERNAL t_errorcode boxlayer_share(t_object* layer, t_object* box, t_object* view, double width, double height,
                                        t_jsurface* image);
QOR_INTERNAL t_jsurface* boxlayer_image(t_object* layer);

QOR_END_C
