// Drawing laid-out glyphs as the toolkit draws them, at less cost. The
// software renderer fills each glyph from its cached edge table: it copies the
// table, moves it into place, clips it and walks its rows into pixel calls.
// Where the glyph lies wholly inside a clip of rectangles and the fill is a
// plain colour, those calls depend only on the glyph and its position within
// a pixel: they are recorded at the glyph's first such fill and replayed,
// moved by whole pixels, into the same pixel filler for later ones; a glyph
// cut by a clip of one rectangle is replayed cut as the toolkit cuts it,
// where its table allows that exactly. A word (glyphs up to a space, in one
// font) drawn over one plain background keeps the pixels it left, and the
// same word drawn again at the same offsets within a pixel, in that colour,
// over that background and under the same cut, copies them. Any other
// glyph, fill or renderer is drawn by the toolkit's own call, so the pixels
// are those of juce::GlyphArrangement::draw. Any thread: the recordings are
// the thread's own.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace qor::drawing {

// Draws ga in g as ga.draw(g, t) does, pixel for pixel.
void draw_glyphs(juce::Graphics& g, const juce::GlyphArrangement& ga,
                 const juce::AffineTransform& t = juce::AffineTransform());

// The glyph fills replayed from a recording and those recorded on this
// thread so far (for tests and benchmarks).
struct GlyphTraceCounts {
    long replayed = 0, recorded = 0;
    long replayedCut = 0;   // replayed cut by a clip of one rectangle
    long stamped = 0;       // replayed with rows copied from the pixels of an earlier fill
    long words = 0;         // words of glyphs copied whole from an earlier drawing (their glyphs
                            // count as replayed and stamped)
};
GlyphTraceCounts glyph_trace_counts();

}  // namespace qor::drawing
