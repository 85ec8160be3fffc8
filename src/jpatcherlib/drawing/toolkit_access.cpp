// Access to private parts of toolkit objects: see toolkit_access.h.
#include "jpatcherlib/drawing/toolkit_access.h"
#include "jpatcherlib/drawing/private_member.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qor::drawing {
// Each tag is an empty type that picks one private member. Its member_of is declared with a
// deduced return type, so the matching PrivateMember instantiation has to come before the first
// call of member_of with that tag.
struct PathData {
    friend auto member_of(PathData);
};
struct PathBoundsTag {
    friend auto member_of(PathBoundsTag);
};
// An explicit instantiation may name a private member, which ordinary code may not. That is what
// lets these lines take the member pointers; later code applies them as object.*member_of(tag).
template struct PrivateMember<PathData, &juce::Path::data>;
template struct PrivateMember<PathBoundsTag, &juce::Path::bounds>;
struct EdgeRowsTag {
    friend auto member_of(EdgeRowsTag);
};
struct EdgeMaxEdgesTag {
    friend auto member_of(EdgeMaxEdgesTag);
};
struct EdgeStrideTag {
    friend auto member_of(EdgeStrideTag);
};
struct EdgeCheckEmptyTag {
    friend auto member_of(EdgeCheckEmptyTag);
};
template struct PrivateMember<EdgeRowsTag, &juce::EdgeTable::table>;
template struct PrivateMember<EdgeMaxEdgesTag, &juce::EdgeTable::maxEdgesPerLine>;
template struct PrivateMember<EdgeStrideTag, &juce::EdgeTable::lineStrideElements>;
template struct PrivateMember<EdgeCheckEmptyTag, &juce::EdgeTable::needToCheckEmptiness>;
struct EdgeBoundsTag {
    friend auto member_of(EdgeBoundsTag);
};
template struct PrivateMember<EdgeBoundsTag, &juce::EdgeTable::bounds>;
struct ArrangementGlyphsTag {
    friend auto member_of(ArrangementGlyphsTag);
};
template struct PrivateMember<ArrangementGlyphsTag, &juce::GlyphArrangement::glyphs>;
using SoftwareState = juce::RenderingHelpers::SoftwareRendererSavedState;
using SoftwareContext = juce::RenderingHelpers::StackBasedLowLevelGraphicsContext<SoftwareState>;
struct RendererStackTag {
    friend auto member_of(RendererStackTag);
};
template struct PrivateMember<RendererStackTag, &SoftwareContext::stack>;
}  // namespace qor::drawing

namespace {
using qor::drawing::PathData;
using qor::drawing::PathBoundsTag;

// Read from a path built through the toolkit's calls.
qor::drawing::PathMarkers read_markers()
{
    // One element of each kind is added in a known order, so each marker's place follows from the
    // point counts before it.
    juce::Path p;
    p.startNewSubPath(0, 0);
    p.lineTo(1, 1);
    p.quadraticTo(1, 1, 2, 2);
    p.cubicTo(1, 1, 2, 2, 3, 3);
    p.closeSubPath();
    const float* d = (p.*member_of(PathData {})).begin();
    // A marker takes one float and its points follow: move at 0, line at 0+1+2 = 3, quadratic at
    // 3+1+2 = 6, cubic at 6+1+4 = 11, close at 11+1+6 = 18.
    return {d[0], d[3], d[6], d[11], d[18]};
}

}  // namespace

namespace qor::drawing {

// This is the path's own array, not a copy. Writing to it leaves the stored bounds as they were,
// so path_set_bounds must follow when the points change.
juce::Array<float>& path_elements(juce::Path& p)
{
    return p.*member_of(PathData {});
}

const juce::Array<float>& path_elements(const juce::Path& p)
{
    return p.*member_of(PathData {});
}

juce::Array<juce::PositionedGlyph>& arrangement_glyphs(juce::GlyphArrangement& ga)
{
    return ga.*member_of(ArrangementGlyphsTag {});
}

juce::HeapBlock<int>& edge_table_rows(juce::EdgeTable& t)
{
    return t.*member_of(EdgeRowsTag {});
}

const int* edge_table_rows(const juce::EdgeTable& t)
{
    return (t.*member_of(EdgeRowsTag {})).get();
}

// Counted in ints, not bytes: row n, counted from the top of the table's bounds, starts n times
// this many ints into edge_table_rows.
int edge_table_stride(const juce::EdgeTable& t)
{
    return t.*member_of(EdgeStrideTag {});
}

// Only the numbers change here: the row storage is neither resized nor rearranged, so the caller
// must already have it in this layout.
void edge_table_set_layout(juce::EdgeTable& t, int maxEdgesPerLine, int lineStrideElements)
{
    t.*member_of(EdgeMaxEdgesTag {}) = maxEdgesPerLine;
    t.*member_of(EdgeStrideTag {}) = lineStrideElements;
    // The table remembers that it was checked for emptiness; without this, an answer found for the
    // old rows would stand for the new ones.
    t.*member_of(EdgeCheckEmptyTag {}) = true;
}

void edge_table_set_bounds(juce::EdgeTable& t, juce::Rectangle<int> bounds)
{
    t.*member_of(EdgeBoundsTag {}) = bounds;
}

// Takes both x limits first and then both y limits, not two corner points.
void path_set_bounds(juce::Path& p, float xmin, float xmax, float ymin, float ymax)
{
    auto& b = p.*member_of(PathBoundsTag {});
    b.pathXMin = xmin;
    b.pathXMax = xmax;
    b.pathYMin = ymin;
    b.pathYMax = ymax;
}

const PathMarkers& path_markers()
{
    // Built on the first call; the language makes this initialisation safe when several threads
    // arrive at once.
    static const PathMarkers markers = read_markers();
    return markers;
}

juce::RenderingHelpers::SoftwareRendererSavedState* software_renderer_state(juce::Graphics& g)
{
    auto* renderer = dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*>(&g.getInternalContext());
    if (renderer == nullptr)
        return nullptr;
    // Points at the state now in use, owned by the renderer. Saving or restoring the graphics
    // state can replace it, so fetch it again afterwards.
    return &*(static_cast<SoftwareContext&>(*renderer).*member_of(RendererStackTag {}));
}

namespace {

// Runs `fill(data, part)` for each rectangle of g's clip where g draws with the
// software renderer into an ARGB image, clipped to rectangles and translated by
// whole pixels only (the state keeps a translation as whole pixels), so the
// fill covers the clip exactly; anywhere else the toolkit fills.
template <typename Fill>
void fill_clip_directly(juce::Graphics& g, juce::Colour colour, Fill&& fill)
{
    using RectangleClip = juce::RenderingHelpers::ClipRegions<SoftwareState>::RectangleListRegion;
    SoftwareState* st = software_renderer_state(g);
    // A null clip, a clip held as an edge table or a transform beyond translation all leave rects
    // null, and the toolkit then does the fill.
    auto* rects = st != nullptr && st->clip != nullptr && st->transform.isOnlyTranslated
                      ? dynamic_cast<RectangleClip*>(st->clip.get())
                      : nullptr;
    if (rects == nullptr || st->image.getFormat() != juce::Image::ARGB) {
        g.fillAll(colour);
        return;
    }
    const juce::Image::BitmapData data(st->image, juce::Image::BitmapData::readWrite);
    // The fills step through a row as packed 32-bit words, which holds only when neighbouring
    // pixels are four bytes apart.
    if (data.pixelStride != 4) {
        g.fillAll(colour);
        return;
    }
    const auto bounds = st->image.getBounds();
    for (const auto& r : rects->clip) {
        // Cutting to the picture keeps the raw pointers inside its memory, and the empty test
        // means a fill can count on at least one pixel.
        const auto part = r.getIntersection(bounds);
        if (!part.isEmpty())
            fill(data, part);
    }
}

}  // namespace

void fill_all_opaque(juce::Graphics& g, juce::Colour colour)
{
    if (!colour.isOpaque()) {
        g.fillAll(colour);
        return;
    }
    // an opaque colour's premultiplied pixel is its own value
    const uint32_t value = colour.getPixelARGB().getNativeARGB();
    fill_clip_directly(g, colour, [value](const juce::Image::BitmapData& data, juce::Rectangle<int> part) {
        // the first row pixel by pixel, the others copied from it whole
        auto* first = reinterpret_cast<uint32_t*>(data.getPixelPointer(part.getX(), part.getY()));
        std::fill_n(first, part.getWidth(), value);
        // The part's width, not the picture's line stride, so pixels beside the part stay
        // untouched. A part 10 wide and 3 high writes 10 values, then copies 40 bytes twice.
        const size_t bytes = size_t(part.getWidth()) * sizeof(uint32_t);
        for (int y = part.getY() + 1; y < part.getBottom(); ++y)
            std::memcpy(data.getPixelPointer(part.getX(), y), first, bytes);
    });
}

void fill_all_blended(juce::Graphics& g, juce::Colour colour)
{
    if (colour.isOpaque()) {
        fill_all_opaque(g, colour);
        return;
    }
    if (colour.isTransparent())
        return;   // as the toolkit: nothing to blend
    // the premultiplied pixel the toolkit blends with
    const juce::PixelARGB source = colour.getPixelARGB();
    static_assert(sizeof(juce::PixelARGB) == sizeof(uint32_t), "a pixel is one 32-bit word");
    fill_clip_directly(g, colour, [source](const juce::Image::BitmapData& data, juce::Rectangle<int> part) {
        auto* first = reinterpret_cast<juce::PixelARGB*>(data.getPixelPointer(part.getX(), part.getY()));
        // Throughout the loops, after is the blend of source over before. Starting from the part's
        // first pixel makes that true at once, and the pair carries over from row to row.
        juce::PixelARGB before = *first, after = before;
        after.blend(source);
        for (int y = part.getY(); y < part.getBottom(); ++y) {
            auto* d = reinterpret_cast<juce::PixelARGB*>(data.getPixelPointer(part.getX(), y));
            for (int n = part.getWidth(); n > 0; --n, ++d) {
#if defined(__SSE2__)
                // four pixels at a time while all four are the one blended last
                if (n >= 4) {
                    // Loaded again on each pass, since the single-pixel step below may have
                    // changed the pair.
                    const __m128i was = _mm_set1_epi32((int)before.getNativeARGB());
                    const __m128i now = _mm_set1_epi32((int)after.getNativeARGB());
                    while (n >= 4) {
                        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
                        // The mask has one bit per byte, so 0xffff means all four pixels match. On
                        // a mismatch one pixel is handled singly, then groups of four are tried
                        // again.
                        if (_mm_movemask_epi8(_mm_cmpeq_epi32(p, was)) != 0xffff)
                            break;
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), now);
                        d += 4;
                        n -= 4;
                    }
                    // With 8 matching pixels left, two groups bring n to 0 and d past the part's
                    // row; going on would write one pixel too many.
                    if (n == 0)
                        break;
                }
#endif
                if (d->getNativeARGB() != before.getNativeARGB()) {
                    before = *d;
                    after = before;
                    after.blend(source);
                }
                *d = after;
            }
        }
    });
}

}  // namespace qor::drawing
