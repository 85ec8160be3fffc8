// Edge table fills: see table_fill.h.
//
// The walk below is the toolkit's EdgeTable::iterate step for step (the same
// level accumulation and divisions, the same single pixels, runs and end
// pixels; its divisions by 256 are shifts here, the same for the table's
// points, which lie within its bounds in the picture, and levels, 0 .. 255,
// none negative), and each pixel call does what the toolkit's solid-colour filler
// of a 32-bit ARGB picture does through the toolkit's own pixel operations:
// a single pixel blends the colour at its level (a full one, the colour
// itself), a run blends the colour scaled by its level (multiplyAlpha) or,
// when that is opaque, is set to it. The toolkit's filler reads its colour,
// line and pixel stride back from memory after every pixel it writes (the
// writes may alias them); here they stay in registers, runs of the opaque
// colour are written whole, and the colour of a full run (level 255,
// multiplyAlpha's identity) is the colour itself.
#include "jpatcherlib/drawing/table_fill.h"
#include "jpatcherlib/drawing/toolkit_access.h"

#include <algorithm>

namespace {

using State = juce::RenderingHelpers::SoftwareRendererSavedState;
using juce::PixelARGB;

// A run of width pixels from dest at a level below 256 (the level as the
// table holds it).
inline void fill_run(PixelARGB* dest, int width, int level, PixelARGB colour)
{
    if (level < 255)
        colour.multiplyAlpha(level);
    if (colour.getAlpha() >= 0xff) {
        std::fill_n(dest, width, colour);
        return;
    }
    for (int i = 0; i < width; ++i)
        dest[i].blend(colour);
}

// A single pixel at an accumulated level (0 .. 255 and above: full).
inline void fill_pixel(PixelARGB* dest, int level, PixelARGB colour)
{
    if (level >= 255)
        dest->blend(colour);
    else
        dest->blend(colour, static_cast<juce::uint32>(level));
}

}  // namespace

namespace qor::drawing {

void fill_table_argb(const juce::EdgeTable& table, const juce::Image::BitmapData& data, PixelARGB colour)
{
    const juce::Rectangle<int> bounds = table.getMaximumBounds();
    const int* lineStart = edge_table_rows(table);
    const int lineStrideElements = edge_table_stride(table);
    juce::uint8* const first = data.data;
    const int lineStride = data.lineStride;

    for (int y = 0; y < bounds.getHeight(); ++y) {
        const int* line = lineStart;
        lineStart += lineStrideElements;
        int numPoints = line[0];
        if (--numPoints <= 0)
            continue;
        auto* const pixels = reinterpret_cast<PixelARGB*>(first + (bounds.getY() + y) * lineStride);
        int x = *++line;
        int levelAccumulator = 0;
        while (--numPoints >= 0) {
            const int level = *++line;
            const int endX = *++line;
            const int endOfRun = endX >> 8;
            if (endOfRun == x >> 8) {
                // a piece within one pixel: kept for the pixel's next call
                levelAccumulator += (endX - x) * level;
            } else {
                // the first pixel of the piece, with what was kept for it
                levelAccumulator += (0x100 - (x & 0xff)) * level;
                levelAccumulator >>= 8;
                x >>= 8;
                if (levelAccumulator > 0)
                    fill_pixel(pixels + x, levelAccumulator, colour);
                // the whole pixels up to the piece's last one in one run
                if (level > 0) {
                    const int numPix = endOfRun - ++x;
                    if (numPix > 0)
                        fill_run(pixels + x, numPix, level, colour);
                }
                // the last pixel's part, drawn with the next piece
                levelAccumulator = (endX & 0xff) * level;
            }
            x = endX;
        }
        levelAccumulator >>= 8;
        if (levelAccumulator > 0)
            fill_pixel(pixels + (x >> 8), levelAccumulator, colour);
    }
}

void fill_edge_table(State& st, const juce::EdgeTable& table)
{
    if (st.fillType.isColour()) {
        const auto* rects = dynamic_cast<const State::RectangleListRegionType*>(st.clip.get());
        const juce::Rectangle<int> bounds = table.getMaximumBounds();
        if (rects != nullptr && rects->clip.getNumRectangles() == 1 && rects->clip.getRectangle(0).contains(bounds)) {
            const PixelARGB colour = st.fillType.colour.getPixelARGB();
            const juce::Image::BitmapData data(st.image, juce::Image::BitmapData::readWrite);
            if (data.pixelFormat == juce::Image::ARGB && data.pixelStride == 4 &&
                juce::Rectangle<int>(data.width, data.height).contains(bounds))
                fill_table_argb(table, data, colour);
            else
                st.fillWithSolidColour(table, colour, false);
            return;
        }
    }
    st.fillShape(new State::EdgeTableRegionType(table), false);
}

}  // namespace qor::drawing
