// Rectangle helpers for component code, and the display work-area lookup that
// rect_positionrect keeps rectangles inside. Main thread.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include "qor/qor_jgraphics.h"

// Writes the work area of the display that holds (x, y); returns non-zero when known.
typedef int (*jgraphics_workarea_fn)(double x, double y, t_rect* out);
// Installs the window layer's work-area lookup (null: the toolkit's displays,
// when the toolkit runs; otherwise no display is known and nothing is kept inside).
void jgraphics_set_workarea_function(jgraphics_workarea_fn fn);

// Conversions between toolkit integer rectangles and t_rect (truncating towards zero).
void rect_from_juce_rectangle(t_rect* r, const juce::Rectangle<int>* jr);
void juce_rectangle_from_rect(juce::Rectangle<int>* jr, const t_rect* r);
