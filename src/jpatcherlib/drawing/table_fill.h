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
// Fills table moved by (dx, dy) whole pixels, as fill_edge_table fills a
// copy of it so moved. A table filled directly is read where it is; one the
// toolkit fills is moved there and back (table is as it was on return).
void fill_edge_table_moved(juce::RenderingHelpers::SoftwareRendererSavedState& st, juce::EdgeTable& table, int dx,
                           int dy);
// Fills table moved by (dx, dy) whole pixels and cut to area (its rows within
// area, its points beyond area's sides put onto them, as a scan of the shape
// within area makes the table), read where it is, when that fill goes
// straight into the picture (a solid colour, a clip of one rectangle holding
// what is filled, a 32-bit ARGB picture); false, nothing drawn, otherwise.
bool fill_edge_table_cut(juce::RenderingHelpers::SoftwareRendererSavedState& st, const juce::EdgeTable& table, int dx,
                         int dy, const juce::Rectangle<int>& area);

// Blends colour (premultiplied) into data, a 32-bit ARGB picture holding the
// table's bounds, at the table's coverage: the toolkit's walk of the table's
// rows with its solid-colour filler's arithmetic (the same levels, the same
// colour scaling for runs and single pixels, the same blend), with the state
// kept in registers and an opaque run written as one run. The table is
// drawn moved by (dx, dy) whole pixels; its bounds so moved lie in data.
void fill_table_argb(const juce::EdgeTable& table, const juce::Image::BitmapData& data, juce::PixelARGB colour,
                     int dx = 0, int dy = 0);

}  // namespace qor::drawing
