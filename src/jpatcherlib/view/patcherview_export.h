// jpatcherlib/view/patcherview_export.h: a patcher view rendered into images
// ("getimage", "getzoomedimage", "getboximage") and written to a PNG file
// ("doexportimage", the qor object's "exportimage"). Main thread only.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_jgraphics.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

// Adds the image messages to the view class.
QOR_INTERNAL void patcherview_addexportmethods(t_class* c);

// The view, or a canvas rectangle of it (null or empty: the whole content),
// as a new image surface at the zoom; the caller destroys it. Null without a
// component or for a zoom the view refuses. The view's zoom and selection are
// the same afterwards.
QOR_INTERNAL t_jsurface* patcherview_renderimage(t_object* view, const t_rect* r, double zoom);

// One box of the view at four pixels per canvas unit: the area starts at the
// box's margin inside its component and is r's width and height (r's origin
// is not used). Null when the box is not shown in the view.
QOR_INTERNAL t_jsurface* patcherview_boximage(t_object* view, t_object* box, const t_rect* r);

// Writes a PNG of the view at the resolution (dpi <= 0: the preference
// "export_dpi"); the file name is a full path (its file need not exist), or
// null or empty for a save dialog offering the patcher's name. A resolution
// below 72 dpi is refused with a console line (it would be a zoom of 0).
// Answers 0 when a file was written.
QOR_INTERNAL t_errorcode patcherview_doexportimage(t_object* view, t_symbol* filename, long dpi, t_rect rect);

QOR_END_C
