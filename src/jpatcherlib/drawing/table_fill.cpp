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
// writes may alias them); here they stay in registers, the colour scaled by
// each level is read from tables made once per colour, runs of the opaque
// colour are written whole and other runs blended four pixels at a time.
#include "jpatcherlib/drawing/table_fill.h"
#include "jpatcherlib/drawing/toolkit_access.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using State = juce::RenderingHelpers::SoftwareRendererSavedState;
using juce::PixelARGB;
using juce::uint32;

// The colour scaled by every level, made once per colour: single[level] is
// the colour as a single pixel at that level blends it (each component times
// the level, over 256; full at 255 and above), run[level] as a run at that
// level blends it (multiplyAlpha: times level + 1, over 256; the colour itself
// at 255). Blending an entry as an unscaled colour gives the bytes of the
// toolkit's blend of the colour at the level. wide[level] holds single[level]
// for the SSE2 blend: its components as 16-bit lanes (b, g, r, a), then
// 256 less its alpha in four lanes.
struct ColourLevels {
    uint32 colour = 0;
    bool made = false;
    uint32 single[256];
    uint32 run[256];
#if defined(__SSE2__)
    alignas(16) juce::uint16 wide[256][8];
#endif

    void make(uint32 c)
    {
        const uint32 even = c & 0x00ff00ffu, odd = (c >> 8) & 0x00ff00ffu;
        for (uint32 level = 0; level < 255; ++level) {
            single[level] = (((level * even) >> 8) & 0x00ff00ffu) | ((level * odd) & 0xff00ff00u);
            run[level] = (((level + 1) * odd) & 0xff00ff00u) | ((((level + 1) * even) >> 8) & 0x00ff00ffu);
        }
        single[255] = run[255] = c;
#if defined(__SSE2__)
        for (int level = 0; level < 256; ++level) {
            const uint32 v = single[level];
            for (int k = 0; k < 4; ++k) {
                wide[level][k] = static_cast<juce::uint16>((v >> (8 * k)) & 0xffu);
                wide[level][4 + k] = static_cast<juce::uint16>(0x100u - (v >> 24));
            }
        }
#endif
        colour = c;
        made = true;
    }
};

// The levels of the colours filled lately (a cord's fill and its edge's
// colour alternate), the least recently made replaced first.
const ColourLevels& levels_of(uint32 c)
{
    constexpr int kKept = 4;
    thread_local ColourLevels kept[kKept];
    thread_local int next = 0;
    for (const ColourLevels& l : kept)
        if (l.made && l.colour == c)
            return l;
    ColourLevels& l = kept[next];
    next = (next + 1) % kKept;
    l.make(c);
    return l;
}

// dest blended with src (premultiplied), as PixelARGB::blend does: each
// component plus the destination's times (256 - src's alpha) over 256,
// clamped to 255.
inline uint32 blend(uint32 dest, uint32 src)
{
    const uint32 alpha = 0x100u - (src >> 24);
    uint32 rb = (src & 0x00ff00ffu) + ((((dest & 0x00ff00ffu) * alpha) >> 8) & 0x00ff00ffu);
    uint32 ag = ((src >> 8) & 0x00ff00ffu) + (((((dest >> 8) & 0x00ff00ffu) * alpha) >> 8) & 0x00ff00ffu);
    rb = (rb | (0x01000100u - ((rb >> 8) & 0x00ff00ffu))) & 0x00ff00ffu;
    ag = (ag | (0x01000100u - ((ag >> 8) & 0x00ff00ffu))) & 0x00ff00ffu;
    return rb | (ag << 8);
}

// A run of width pixels blended with src, or set to it when it is opaque
// (whole 32-bit stores). Four pixels at a time with SSE2: the same sums in
// 16-bit lanes (no component's product leaves its lane) and the clamp to
// 255 as a minimum.
inline void fill_run(uint32* __restrict dest, int width, uint32 src)
{
    if (src >= 0xff000000u) {
        std::fill_n(dest, width, src);
        return;
    }
    int i = 0;
#if defined(__SSE2__)
    const __m128i mask = _mm_set1_epi32(0x00ff00ff);
    const __m128i alpha = _mm_set1_epi16(static_cast<short>(0x100u - (src >> 24)));
    const __m128i even = _mm_set1_epi32(static_cast<int>(src & 0x00ff00ffu));
    const __m128i odd = _mm_set1_epi32(static_cast<int>((src >> 8) & 0x00ff00ffu));
    const __m128i top = _mm_set1_epi16(0xff);
    for (; i + 4 <= width; i += 4) {
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dest + i));
        __m128i rb = _mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(d, mask), alpha), 8);
        __m128i ag = _mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(_mm_srli_epi32(d, 8), mask), alpha), 8);
        rb = _mm_min_epi16(_mm_add_epi16(rb, even), top);
        ag = _mm_min_epi16(_mm_add_epi16(ag, odd), top);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + i), _mm_or_si128(rb, _mm_slli_epi16(ag, 8)));
    }
#endif
    for (; i < width; ++i)
        dest[i] = blend(dest[i], src);
}

// A single pixel blended with the colour at a level (1 .. 255: full at 255
// and above), as blend does with levels.single[level]: with SSE2 its four
// components at once in 16-bit lanes, the clamp a saturating pack.
inline void blend_single(uint32* dest, const ColourLevels& levels, int level)
{
    level = std::min(level, 255);
#if defined(__SSE2__)
    const __m128i e = _mm_load_si128(reinterpret_cast<const __m128i*>(levels.wide[level]));
    const __m128i zero = _mm_setzero_si128();
    const __m128i d = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(*dest)), zero);
    const __m128i sum = _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(d, _mm_unpackhi_epi64(e, e)), 8), e);
    *dest = static_cast<uint32>(_mm_cvtsi128_si32(_mm_packus_epi16(sum, zero)));
#else
    *dest = blend(*dest, levels.single[level]);
#endif
}

}  // namespace

namespace qor::drawing {

namespace {

// The walk of fill_table_argb over the rows of table moved by (dx, dy) whole
// pixels that lie in area (within the moved bounds). Cut: the rows' points
// are moved and those beyond area's sides put onto them (beyond the right
// side, onto its last 256th), as a scan of the shape within area gives them.
template <bool Cut>
void fill_rows(const juce::EdgeTable& table, const juce::Image::BitmapData& data, const ColourLevels& levels, int dx,
               int dy, const juce::Rectangle<int>& area)
{
    const uint32* const run = levels.run;
    const juce::Rectangle<int> bounds = table.getMaximumBounds().translated(dx, dy);
    const int lineStrideElements = edge_table_stride(table);
    const int* lineStart = edge_table_rows(table) + static_cast<size_t>(area.getY() - bounds.getY()) *
                                                        static_cast<size_t>(lineStrideElements);
    juce::uint8* const first = data.data;
    const int lineStride = data.lineStride;
    const int shift = dx * 256, left = area.getX() * 256, right = area.getRight() * 256 - 1;
    const auto at = [=](int v) { return Cut ? std::clamp(v + shift, left, right) : v; };

    for (int y = area.getY(); y < area.getBottom(); ++y) {
        const int* line = lineStart;
        lineStart += lineStrideElements;
        int numPoints = line[0];
        if (--numPoints <= 0)
            continue;
        auto* const pixels = reinterpret_cast<uint32*>(first + y * lineStride) + (Cut ? 0 : dx);
        if constexpr (Cut) {
            // pieces ending left of the area lie on its side: they add nothing
            while (numPoints > 0 && line[3] + shift <= left) {
                line += 2;
                --numPoints;
            }
        }
        int x = at(*++line);
        int levelAccumulator = 0;
        while (--numPoints >= 0) {
            const int level = *++line;
            const int endX = at(*++line);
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
                    blend_single(pixels + x, levels, levelAccumulator);
                // the whole pixels up to the piece's last one in one run
                if (level > 0) {
                    const int numPix = endOfRun - ++x;
                    if (numPix > 0)
                        fill_run(pixels + x, numPix, run[std::min(level, 255)]);
                }
                // the last pixel's part, drawn with the next piece
                levelAccumulator = (endX & 0xff) * level;
            }
            x = endX;
            // the pieces after one reaching the area's right side lie on it: they add nothing
            if (Cut && x >= right)
                break;
        }
        levelAccumulator >>= 8;
        if (levelAccumulator > 0)
            blend_single(pixels + (x >> 8), levels, levelAccumulator);
    }
}

}  // namespace

void fill_table_argb(const juce::EdgeTable& table, const juce::Image::BitmapData& data, PixelARGB colour, int dx, int dy)
{
    fill_rows<false>(table, data, levels_of(colour.getNativeARGB()), dx, dy,
                     table.getMaximumBounds().translated(dx, dy));
}

namespace {

// Every table's stamps together keep at most this many bytes of pixels; one
// stamp at most kMaxStampBytes; a table at most kStampsPerTable stamps.
constexpr size_t kMaxAllStampBytes = size_t(8) << 20;
constexpr size_t kMaxStampBytes = size_t(256) << 10;
constexpr size_t kStampsPerTable = 4;
std::atomic<size_t> s_stamp_bytes {0};

}  // namespace

// The pixels of a table's fill moved back to the table's own place: for the
// fill's area (so moved), kind (cut or not) and colour, each row's span of
// pixels the fill may touch and, once a fill walked the row, what the span
// held before that walk and after it.
struct TableStamps::Stamp {
    struct Row {
        int x0 = 0, x1 = 0;      // the span, relative to the table's place
        uint32_t first = 0;      // its pixels' place in pixels: before, then after
        bool valid = false;      // pixels hold a walk's before and after
    };
    juce::Rectangle<int> area;
    bool cut = false;
    uint32 colour = 0;
    std::vector<Row> rows;   // one per row of area
    std::vector<uint32> pixels;
    size_t bytes() const { return pixels.size() * sizeof(uint32) + rows.size() * sizeof(Row); }
};

TableStamps::TableStamps() = default;

TableStamps::~TableStamps()
{
    clear();
}

void TableStamps::clear()
{
    std::lock_guard lock(mutex_);
    stamps_.clear();
    next_ = 0;
    s_stamp_bytes.fetch_sub(bytes_);
    bytes_ = 0;
}

size_t TableStamps::bytes() const
{
    return bytes_;
}

long TableStamps::copied() const
{
    return copied_.load(std::memory_order_relaxed);
}

size_t TableStamps::all_bytes()
{
    return s_stamp_bytes.load();
}

// What the fills below reach in a table's stamps.
struct StampAccess {
    TableStamps& s;
    std::mutex& mutex() const { return s.mutex_; }
    void count_copy() const { s.copied_.fetch_add(1, std::memory_order_relaxed); }
    // The stamp of area, kind and colour that fits.
    template <class Fits>
    TableStamps::Stamp* find(const juce::Rectangle<int>& area, bool cut, uint32 colour, Fits fits) const
    {
        for (auto& st : s.stamps_)
            if (st->area == area && st->cut == cut && st->colour == colour && fits(*st))
                return st.get();
        return nullptr;
    }
    // Keeps stamp unless it would pass the bounds; the one it replaces goes.
    TableStamps::Stamp* keep(std::unique_ptr<TableStamps::Stamp> stamp) const
    {
        const size_t b = stamp->bytes();
        if (b > kMaxStampBytes)
            return nullptr;
        size_t freed = 0;
        std::unique_ptr<TableStamps::Stamp>* slot = nullptr;
        if (s.stamps_.size() >= kStampsPerTable) {
            slot = &s.stamps_[s.next_];
            freed = (*slot)->bytes();
        }
        if (s_stamp_bytes.load() + b > kMaxAllStampBytes + freed)
            return nullptr;
        s_stamp_bytes.fetch_add(b);
        s_stamp_bytes.fetch_sub(freed);
        s.bytes_ = s.bytes_ + b - freed;
        TableStamps::Stamp* raw = stamp.get();
        if (slot) {
            *slot = std::move(stamp);
            s.next_ = (s.next_ + 1) % kStampsPerTable;
        } else {
            s.stamps_.push_back(std::move(stamp));
        }
        return raw;
    }
};

namespace {

// The pixels of a row that the walk of fill_rows may touch, [x0, x1) in the
// picture: from its first point's pixel to its last's, as the walk places
// them; empty for a row of fewer than two points.
template <bool Cut>
void row_span(const int* line, int dx, int left, int right, int& x0, int& x1)
{
    const int n = line[0];
    if (n < 2) {
        x0 = x1 = 0;
        return;
    }
    int first = line[1], last = line[2 * n - 1];
    if constexpr (Cut) {
        first = std::clamp(first + dx * 256, left, right);
        last = std::clamp(last + dx * 256, left, right);
        x0 = first >> 8;
        x1 = (last >> 8) + 1;
    } else {
        x0 = (first >> 8) + dx;
        x1 = (last >> 8) + dx + 1;
    }
}

// fill_rows through stamps (held locked): a row whose span holds what it held
// when a stamp of this area, kind and colour kept it is given the pixels that
// fill left; other rows are walked and kept for later fills (a stamp keeps a
// row's last walk). The stamp is the one whose first row held what the first
// row holds now (a new one when none did). A pixel's result depends on its
// value, the row's walk and the colour only, and the walk of a row moved by
// whole pixels with its area is the walk moved.
template <bool Cut>
void fill_rows_stamped(const juce::EdgeTable& table, const juce::Image::BitmapData& data, const ColourLevels& levels,
                       int dx, int dy, const juce::Rectangle<int>& area, const StampAccess& stamps)
{
    const juce::Rectangle<int> bounds = table.getMaximumBounds().translated(dx, dy);
    const int stride = edge_table_stride(table);
    const int* const rows = edge_table_rows(table);
    const int left = area.getX() * 256, right = area.getRight() * 256 - 1;
    auto line_of = [&](int y) {
        return rows + static_cast<size_t>(y - bounds.getY()) * static_cast<size_t>(stride);
    };
    auto pixels_of = [&](int y) { return reinterpret_cast<uint32*>(data.data + y * data.lineStride); };
    auto walk_row = [&](int y) {
        fill_rows<Cut>(table, data, levels, dx, dy, juce::Rectangle<int>(area.getX(), y, area.getWidth(), 1));
    };
    const juce::Rectangle<int> relative = area.translated(-dx, -dy);
    TableStamps::Stamp* stamp = stamps.find(relative, Cut, levels.colour, [&](const TableStamps::Stamp& s) {
        for (size_t i = 0; i < s.rows.size(); ++i) {
            const TableStamps::Stamp::Row& r = s.rows[i];
            if (r.x1 > r.x0)
                return r.valid && std::memcmp(pixels_of(area.getY() + static_cast<int>(i)) + r.x0 + dx,
                                              s.pixels.data() + r.first,
                                              static_cast<size_t>(r.x1 - r.x0) * sizeof(uint32)) == 0;
        }
        return true;
    });
    if (stamp == nullptr) {
        // the spans of every row, for the pixels before and after its walk
        auto made = std::make_unique<TableStamps::Stamp>();
        made->area = relative;
        made->cut = Cut;
        made->colour = levels.colour;
        made->rows.resize(static_cast<size_t>(area.getHeight()));
        size_t count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y) {
            TableStamps::Stamp::Row& r = made->rows[static_cast<size_t>(y - area.getY())];
            int a = 0, b = 0;
            row_span<Cut>(line_of(y), dx, left, right, a, b);
            if (b <= a || a < 0 || b > data.width)
                continue;   // nothing touched, or a row left to the walk
            r.x0 = a - dx;
            r.x1 = b - dx;
            r.first = static_cast<uint32_t>(count);
            count += 2 * static_cast<size_t>(b - a);
            if (count > kMaxStampBytes / sizeof(uint32)) {
                fill_rows<Cut>(table, data, levels, dx, dy, area);
                return;
            }
        }
        made->pixels.resize(count);
        stamp = stamps.keep(std::move(made));
        if (stamp == nullptr) {
            fill_rows<Cut>(table, data, levels, dx, dy, area);
            return;
        }
    }
    for (int y = area.getY(); y < area.getBottom(); ++y) {
        TableStamps::Stamp::Row& r = stamp->rows[static_cast<size_t>(y - area.getY())];
        const int n = r.x1 - r.x0;
        if (n <= 0 || r.x0 + dx < 0 || r.x1 + dx > data.width) {
            // a row the walk touches nothing of, one left to it, or one whose
            // span would leave the picture here
            walk_row(y);
            continue;
        }
        uint32* p = pixels_of(y) + r.x0 + dx;
        uint32* before = stamp->pixels.data() + r.first;
        uint32* after = before + n;
        const size_t bytes = static_cast<size_t>(n) * sizeof(uint32);
        if (r.valid && std::memcmp(p, before, bytes) == 0) {
            std::memcpy(p, after, bytes);
            stamps.count_copy();
            continue;
        }
        std::memcpy(before, p, bytes);
        walk_row(y);
        std::memcpy(after, p, bytes);
        r.valid = true;
    }
}

// Fills table moved by (dx, dy) whole pixels (cut to area when cut is set)
// straight into a 32-bit ARGB picture when the clip is one rectangle holding
// what is filled and the fill is a solid colour; false (nothing drawn)
// otherwise. With stamps, through them when no other thread holds them.
bool fill_direct(State& st, const juce::EdgeTable& table, int dx, int dy, const juce::Rectangle<int>* cut = nullptr,
                 TableStamps* stamps = nullptr)
{
    if (!st.fillType.isColour())
        return false;
    const auto* rects = dynamic_cast<const State::RectangleListRegionType*>(st.clip.get());
    const juce::Rectangle<int> bounds = cut ? *cut : table.getMaximumBounds().translated(dx, dy);
    if (rects == nullptr || rects->clip.getNumRectangles() != 1 || !rects->clip.getRectangle(0).contains(bounds))
        return false;
    const juce::Image::BitmapData data(st.image, juce::Image::BitmapData::readWrite);
    if (data.pixelFormat != juce::Image::ARGB || data.pixelStride != 4 ||
        !juce::Rectangle<int>(data.width, data.height).contains(bounds))
        return false;
    const ColourLevels& levels = levels_of(st.fillType.colour.getPixelARGB().getNativeARGB());
    if (stamps != nullptr) {
        const StampAccess access {*stamps};
        std::unique_lock lock(access.mutex(), std::try_to_lock);
        if (lock.owns_lock()) {
            if (cut)
                fill_rows_stamped<true>(table, data, levels, dx, dy, bounds, access);
            else
                fill_rows_stamped<false>(table, data, levels, dx, dy, bounds, access);
            return true;
        }
    }
    if (cut)
        fill_rows<true>(table, data, levels, dx, dy, bounds);
    else
        fill_rows<false>(table, data, levels, dx, dy, bounds);
    return true;
}

// The toolkit's fills of the table where it lies.
void fill_through_toolkit(State& st, const juce::EdgeTable& table)
{
    if (st.fillType.isColour()) {
        const auto* rects = dynamic_cast<const State::RectangleListRegionType*>(st.clip.get());
        if (rects != nullptr && rects->clip.getNumRectangles() == 1 &&
            rects->clip.getRectangle(0).contains(table.getMaximumBounds())) {
            st.fillWithSolidColour(table, st.fillType.colour.getPixelARGB(), false);
            return;
        }
    }
    st.fillShape(new State::EdgeTableRegionType(table), false);
}

}  // namespace

void fill_edge_table(State& st, const juce::EdgeTable& table)
{
    if (!fill_direct(st, table, 0, 0))
        fill_through_toolkit(st, table);
}

void fill_edge_table_moved(State& st, juce::EdgeTable& table, int dx, int dy, TableStamps* stamps)
{
    if (fill_direct(st, table, dx, dy, nullptr, stamps))
        return;
    table.translate(static_cast<float>(dx), dy);
    fill_through_toolkit(st, table);
    table.translate(static_cast<float>(-dx), -dy);
}

bool fill_edge_table_cut(State& st, const juce::EdgeTable& table, int dx, int dy, const juce::Rectangle<int>& area,
                         TableStamps* stamps)
{
    const juce::Rectangle<int> within = area.getIntersection(table.getMaximumBounds().translated(dx, dy));
    if (within.isEmpty())
        return true;
    return fill_direct(st, table, dx, dy, &within, stamps);
}

}  // namespace qor::drawing
