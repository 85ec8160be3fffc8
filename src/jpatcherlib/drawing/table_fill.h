// Fills of edge tables made outside the toolkit's path fill (the cords' kept
// and scanned tables) into the software renderer's picture, as its own fill of
// the table as a shape draws them, pixel for pixel, without making a region
// object or a copy of the table. Any thread (the state's own).
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace qor::drawing {

// Fills table in st's current fill, as st.fillShape(region of a copy of
// table, false) does. When the clip is one rectangle holding the table and
// the fill is a solid colour, clipping would leave the table as it is: a
// 32-bit ARGB picture is then filled by fill_table_argb, any other through
// the renderer's solid fill of the table itself; otherwise through a copy.
void fill_edge_table(juce::RenderingHelpers::SoftwareRendererSavedState& st, const juce::EdgeTable& table);

// Blends colour (premultiplied) into data, a 32-bit ARGB picture holding the
// table's bounds, at the table's coverage: the toolkit's walk of the table's
// rows with its solid-colour filler's arithmetic (the same levels, the same
// colour scaling for runs and single pixels, the same blend), with the state
// kept in registers and an opaque run written as one run.
void fill_table_argb(const juce::EdgeTable& table, const juce::Image::BitmapData& data, juce::PixelARGB colour);

}  // namespace qor::drawing
