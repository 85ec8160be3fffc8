// Text fitted into a rectangle: the largest font size that fits. Main thread.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_jgraphics.h"

QOR_BEGIN_C

// Draws text in the rectangle less the inset fraction of its width and
// height, at the largest whole size from largest down to smallest at which
// it is narrower and lower than that area; nothing when no size fits.
// Answers the size drawn at, 0 when nothing was drawn.
QOR_INTERNAL double jgraphics_textbox(t_jgraphics* g, const char* text, t_rect rect, const t_jrgba* colour,
                                      long justification, const char* fontname, double inset, double smallest,
                                      double largest, long slant, long weight);

QOR_END_C
