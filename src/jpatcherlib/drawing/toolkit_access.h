// Parts of toolkit objects the drawing code reads and writes directly, which
// the toolkit offers no call for. A path's element list (read and written by
// the cord stroker, scan converter and animation): one array of floats, each
// a marker followed by its points (a move or line 2 floats, a quadratic 4, a
// cubic 6, a close none). An edge table's rows. The software renderer's current state (its clip and
// image, filled and blended into directly). Any thread.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace qor::drawing {

juce::Array<float>& path_elements(juce::Path&);
const juce::Array<float>& path_elements(const juce::Path&);
// Sets the bounds the path reports after its elements were written directly.
void path_set_bounds(juce::Path&, float xmin, float xmax, float ymin, float ymax);

// An edge table's rows (for each row its point count, then x and level
// pairs) and their layout, for code that reads or fills a table directly.
juce::HeapBlock<int>& edge_table_rows(juce::EdgeTable&);
const int* edge_table_rows(const juce::EdgeTable&);
int edge_table_stride(const juce::EdgeTable&);
// After rows were written directly: their layout, and the table is checked
// for emptiness when next used.
void edge_table_set_layout(juce::EdgeTable&, int maxEdgesPerLine, int lineStrideElements);
// Sets the bounds a table reports, for rows laid out for them.
void edge_table_set_bounds(juce::EdgeTable&, juce::Rectangle<int> bounds);

// A glyph arrangement's glyphs, for code that adds placed glyphs in one go.
juce::Array<juce::PositionedGlyph>& arrangement_glyphs(juce::GlyphArrangement&);

// The markers that open a path's elements (the toolkit's own constants).
struct PathMarkers {
    float move, line, quad, cubic, close;
};
const PathMarkers& path_markers();

// The current state of g's software renderer; null when g draws through
// another renderer.
juce::RenderingHelpers::SoftwareRendererSavedState* software_renderer_state(juce::Graphics& g);

// As g.fillAll (colour) for an opaque colour, pixel for pixel. Where g is the
// software renderer on a 32-bit picture, clipped to rectangles and moved by
// whole pixels, the colour's pixel value is written straight into the
// picture, a rectangle's first row and then copies of it (the toolkit fills
// pixel by pixel); through g.fillAll otherwise.
void fill_all_opaque(juce::Graphics& g, juce::Colour colour);

// As g.fillAll (colour) for a see-through colour, pixel for pixel: where g is
// the software renderer on a 32-bit picture, clipped to rectangles and moved
// by whole pixels, each pixel is blended with the toolkit's own blend, and a
// pixel equal to the one blended before it takes that one's result (a blend
// depends only on the two pixels: over a plain background one blend serves a
// whole run); through g.fillAll otherwise.
void fill_all_blended(juce::Graphics& g, juce::Colour colour);

}  // namespace qor::drawing
