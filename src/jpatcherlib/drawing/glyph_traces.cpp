// Recorded glyph fills: see glyph_traces.h.
//
// The toolkit's fill of a glyph at (x, y) (its renderer's drawGlyph with a
// translation, through its glyph cache): the glyph's edge table, made by its
// typeface at the font's height and horizontal scale, is copied and moved by
// x (every edge point by (int) (x * 256), the bounds by floor (x)) and by the
// whole row y (a hinted typeface first rounds x to a whole pixel); a light
// colour scales its levels; the clip cuts it; its rows are walked into pixel
// calls. A clip of rectangles holding the moved bounds whole cuts nothing.
// The calls then depend on the table and the edge points' offset within a
// pixel only ((int) (x * 256) & 255): moving the points by whole pixels moves
// every call by as many. So a fill under those conditions (a dark plain
// colour, a renderer that only translates) is recorded once per glyph and
// offset and replayed, moved, through the renderer's own solid-colour fill.
//
// A clip of one rectangle that cuts the moved bounds: the toolkit removes the
// rows outside it, and where the rectangle narrows the rows, it intersects
// each row with the rectangle's span, which puts a point at each end of the
// span and drops points that repeat the level before them or lie past the
// table's right edge. For a table without such points the cut walk is the
// whole walk with calls outside the span dropped, runs shortened to it, and a
// run's pixel at the span's left end given as a single pixel of the run's
// level (the walk starts a new point's first pixel there; the toolkit blends a
// single pixel at a level with a rounding of its own).
#include "jpatcherlib/drawing/glyph_traces.h"
#include "jpatcherlib/drawing/private_member.h"
#include "jpatcherlib/drawing/toolkit_access.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The glyph number and font of a laid-out glyph (the toolkit keeps them private).
namespace qor::drawing {
struct GlyphNumberTag {
    friend auto member_of(GlyphNumberTag);
};
struct GlyphFontTag {
    friend auto member_of(GlyphFontTag);
};
template struct PrivateMember<GlyphNumberTag, &juce::PositionedGlyph::glyph>;
template struct PrivateMember<GlyphFontTag, &juce::PositionedGlyph::font>;
}  // namespace qor::drawing

namespace {

using qor::drawing::GlyphFontTag;
using qor::drawing::GlyphNumberTag;
using State = juce::RenderingHelpers::SoftwareRendererSavedState;
using RectangleClip = juce::RenderingHelpers::ClipRegions<State>::RectangleListRegion;

// One pixel call of a table's walk: kind 0 starts a row (a is the row), 1 a
// pixel (x, a: level), 2 a full pixel (x), 3 a run (x, a: width, b: level),
// 4 a full run (x, a: width).
struct Call {
    int kind, x, a, b;
};
using Trace = std::vector<Call>;

// The pixels a recorded fill leaves where every pixel its rows touch held one
// value (a glyph on a plain background), for one fill colour and that
// background: a later fill of the recording in that colour copies them into a
// row whose touched pixels all hold the background, and makes its calls in
// any other row. A pixel's result depends on its value, its level and the
// colour only, and a walk touches each pixel of a row once.
struct Stamp {
    struct Row {
        int16_t y, x0, x1;      // the row and its touched pixels [x0, x1), as recorded
        uint32_t from, to;      // its pixel calls
        uint32_t first;         // its pixels' place in pixels
    };
    std::vector<Row> rows;
    std::vector<uint32_t> pixels;
    uint32_t colour = 0, background = 0;
    bool made = false;      // rows found (none when the recording does not allow a stamp)
    bool filled = false;    // pixels hold the fill of colour over background
};

// A recorded walk and, once replayed, its stamp.
struct Recording : Trace {
    using Trace::Trace;
    Stamp stamp;
};

// A glyph's edge table as the toolkit's glyph cache makes it, and its fills
// recorded by offset within a pixel (points relative to pixel 0, rows to the
// table's top).
struct GlyphEntry {
    juce::Typeface::Ptr typeface;   // held: the key names it by address
    std::unique_ptr<juce::EdgeTable> table;
    bool hinted = false;
    // whether a fill cut by a clip that narrows the rows may be replayed (see
    // cuttable): -1 not yet known
    int cuttable = -1;
    std::array<std::unique_ptr<Recording>, 256> traces;
};

struct GlyphKey {
    const juce::Typeface* typeface;
    float height, scale;
    int glyph;
    bool operator==(const GlyphKey& o) const
    {
        return typeface == o.typeface && std::memcmp(&height, &o.height, sizeof height) == 0 &&
               std::memcmp(&scale, &o.scale, sizeof scale) == 0 && glyph == o.glyph;
    }
};

struct GlyphKeyHash {
    size_t operator()(const GlyphKey& k) const
    {
        uint32_t h = 0, s = 0;
        std::memcpy(&h, &k.height, sizeof h);
        std::memcpy(&s, &k.scale, sizeof s);
        size_t v = reinterpret_cast<uintptr_t>(k.typeface);
        v = v * 1000003u ^ h;
        v = v * 1000003u ^ s;
        v = v * 1000003u ^ static_cast<uint32_t>(k.glyph);
        return v;
    }
};

// Recordings and glyphs kept per thread; all are dropped when either many accumulate.
constexpr long kMaxTraces = 16384;
constexpr size_t kMaxGlyphs = 4096;

// The results of blending the fill colour over a pixel at a level, kept by the
// pixel's value and the level (256: a full pixel): a glyph's pixels mostly fall
// on one background colour, so the same blends come again and again. One slot
// per level for any one pixel value; emptied when the colour changes.
struct BlendMemo {
    struct Slot {
        uint32_t dest = 0, level = ~0u, result = 0;
    };
    uint32_t colour = 0;
    bool any = false;
    std::array<Slot, 256> slots;
    void use(uint32_t c)
    {
        if (any && colour == c)
            return;
        slots.fill(Slot {});
        colour = c;
        any = true;
    }
};

// The pixels a word (glyphs drawn in a row) left over a plain background, in
// one colour: the area its glyphs' tables cover, relative to its first glyph's
// pixel and row. A word drawn again with the same glyphs at the same offsets
// within a pixel and the same spacing, in that colour over an area holding
// that background, leaves these pixels: each glyph's fill depends on its
// table, its offset within a pixel and the pixels under it only.
struct WordStamp {
    juce::Rectangle<int> area;
    uint32_t colour = 0, background = 0;
    std::vector<uint32_t> pixels;
};

struct GlyphTraces {
    std::unordered_map<GlyphKey, std::unique_ptr<GlyphEntry>, GlyphKeyHash> glyphs;
    // words by their glyphs' entries, offsets within a pixel and places
    // relative to the first (the entries are those above: dropped with them)
    std::unordered_map<std::string, WordStamp> words;
    std::string wordKey;   // storage for the key of the word drawn now
    size_t wordBytes = 0;  // held by the words' pixels
    // a walk is recorded here, kept for its storage, then kept in one block of
    // its own size (not grown call by call in every recording)
    Trace scratch;
    long traces = 0;
    size_t stampBytes = 0;   // held by the recordings' stamps
    qor::drawing::GlyphTraceCounts counts;
    BlendMemo blends;
};

// The thread that loaded the program (its main thread).
const std::thread::id s_first_thread = std::this_thread::get_id();

// A thread's recordings go with the thread; the main thread's stay to the
// end, as the typefaces they hold must not be released after the toolkit
// has shut down.
struct TracesHolder {
    GlyphTraces* traces = new GlyphTraces;
    ~TracesHolder()
    {
        if (std::this_thread::get_id() != s_first_thread)
            delete traces;
    }
};

GlyphTraces& traces()
{
    thread_local TracesHolder h;
    return *h.traces;
}

// A font's typeface and size as its glyphs are looked up by: asking a font for
// its typeface takes the font's lock, so a run of glyphs in one font asks once.
struct FontFace {
    const juce::Font* font = nullptr;
    juce::Typeface::Ptr face;
    float height = 0, scale = 0;
    void use(const juce::Font& f)
    {
        if (font != nullptr && (font == &f || *font == f))
            return;
        font = &f;
        face = f.getTypefacePtr();
        height = f.getHeight();
        scale = f.getHorizontalScale();
    }
};

GlyphEntry* entry_for(const FontFace& font, int glyph)
{
    const juce::Typeface::Ptr& face = font.face;
    if (face == nullptr)
        return nullptr;
    const float height = font.height, scale = font.scale;
    GlyphTraces& t = traces();
    const GlyphKey key {face.get(), height, scale, glyph};
    auto it = t.glyphs.find(key);
    if (it != t.glyphs.end())
        return it->second.get();
    auto e = std::make_unique<GlyphEntry>();
    e->typeface = face;
    e->hinted = face->isHinted();
    e->table.reset(face->getEdgeTableForGlyph(glyph, juce::AffineTransform::scale(height * scale, height), height));
    GlyphEntry* raw = e.get();
    t.glyphs.emplace(key, std::move(e));
    return raw;
}

void drop_all()
{
    GlyphTraces& t = traces();
    t.words.clear();
    t.wordBytes = 0;
    t.glyphs.clear();
    t.traces = 0;
    t.stampBytes = 0;
}

// Passes a walk's calls on to the filler and records them, moved back by
// (dx pixels, dy rows).
template <class Filler>
struct Recorder {
    Filler& filler;
    Trace& out;
    int dx, dy;
    void setEdgeTableYPos(int y)
    {
        out.push_back({0, 0, y - dy, 0});
        filler.setEdgeTableYPos(y);
    }
    void handleEdgeTablePixel(int x, int a)
    {
        out.push_back({1, x - dx, a, 0});
        filler.handleEdgeTablePixel(x, a);
    }
    void handleEdgeTablePixelFull(int x)
    {
        out.push_back({2, x - dx, 0, 0});
        filler.handleEdgeTablePixelFull(x);
    }
    void handleEdgeTableLine(int x, int w, int a)
    {
        out.push_back({3, x - dx, w, a});
        filler.handleEdgeTableLine(x, w, a);
    }
    void handleEdgeTableLineFull(int x, int w)
    {
        out.push_back({4, x - dx, w, 0});
        filler.handleEdgeTableLineFull(x, w);
    }
};

// The toolkit's solid-colour fill of a 32-bit picture, its single pixels
// answered from the blends memo when the same pixel value and level were
// blended before (the toolkit's own blend otherwise, and kept).
using SolidARGB = juce::RenderingHelpers::EdgeTableFillers::SolidColour<juce::PixelARGB, false>;
struct MemoFiller {
    SolidARGB& inner;
    const juce::Image::BitmapData& data;
    BlendMemo& memo;
    juce::uint8* line = nullptr;
    void setEdgeTableYPos(int y)
    {
        inner.setEdgeTableYPos(y);
        line = data.getLinePointer(y);
    }
    template <class Blend>
    void pixel(int x, uint32_t level, Blend blend)
    {
        juce::uint8* p = line + x * data.pixelStride;
        uint32_t d;
        std::memcpy(&d, p, sizeof d);
        BlendMemo::Slot& slot = memo.slots[((d * 0x9E3779B1u) >> 24 ^ level) & 255];
        if (slot.dest == d && slot.level == level) {
            std::memcpy(p, &slot.result, sizeof d);
            return;
        }
        blend();
        slot.dest = d;
        slot.level = level;
        std::memcpy(&slot.result, p, sizeof d);
    }
    void handleEdgeTablePixel(int x, int a)
    {
        pixel(x, static_cast<uint32_t>(a), [&] { inner.handleEdgeTablePixel(x, a); });
    }
    void handleEdgeTablePixelFull(int x)
    {
        pixel(x, 256, [&] { inner.handleEdgeTablePixelFull(x); });
    }
    void handleEdgeTableLine(int x, int w, int a) { inner.handleEdgeTableLine(x, w, a); }
    void handleEdgeTableLineFull(int x, int w) { inner.handleEdgeTableLineFull(x, w); }
};

// An edge table walked for the renderer's fill while its calls are recorded.
struct RecordingWalk {
    const juce::EdgeTable& table;
    Trace& out;
    int dx, dy;
    template <class Filler>
    void iterate(Filler& f) const
    {
        Recorder<Filler> r {f, out, dx, dy};
        table.iterate(r);
    }
};

// A recorded walk replayed, moved by (dx pixels, dy rows).
struct ReplayWalk {
    const Trace& calls;
    int dx, dy;
    template <class Filler>
    void iterate(Filler& f) const
    {
        for (const Call& c : calls) {
            switch (c.kind) {
            case 0: f.setEdgeTableYPos(c.a + dy); break;
            case 1: f.handleEdgeTablePixel(c.x + dx, c.a); break;
            case 2: f.handleEdgeTablePixelFull(c.x + dx); break;
            case 3: f.handleEdgeTableLine(c.x + dx, c.a, c.b); break;
            default: f.handleEdgeTableLineFull(c.x + dx, c.a); break;   // 4
            }
        }
    }
};

// Stamps stop being made past this many bytes (until the recordings are dropped).
constexpr size_t kMaxStampBytes = size_t(1) << 20;

// Finds the rows of a recording for its stamp, in storage of their exact
// size; false when a row or pixel lies out of the stamp's range or a pixel
// call comes before any row.
bool stamp_rows(const Trace& calls, Stamp& s)
{
    size_t rows = 0;
    for (const Call& c : calls)
        rows += c.kind == 0 ? 1 : 0;
    if (calls.size() > UINT32_MAX)
        return false;
    s.rows.reserve(rows);
    for (size_t i = 0; i < calls.size(); ++i) {
        const Call& c = calls[i];
        if (c.kind == 0) {
            if (c.a < INT16_MIN || c.a > INT16_MAX)
                return false;
            s.rows.push_back({int16_t(c.a), 0, 0, uint32_t(i + 1), uint32_t(i + 1), 0});
            continue;
        }
        const int x1 = c.x + (c.kind >= 3 ? c.a : 1);
        if (s.rows.empty() || c.x < INT16_MIN || x1 > INT16_MAX)
            return false;
        Stamp::Row& r = s.rows.back();
        if (r.from == i)
            r.x0 = int16_t(c.x);
        r.x1 = int16_t(x1);
        r.to = uint32_t(i + 1);
    }
    // the pixels each row touches, placed one row after another
    size_t pixels = 0;
    for (Stamp::Row& r : s.rows) {
        r.first = uint32_t(pixels);
        pixels += size_t(r.x1 - r.x0);
    }
    s.pixels.resize(pixels);
    return true;
}

// Whether the n pixels at p all hold value (eight at a time where it can).
bool all_hold(const juce::uint8* p, int n, uint32_t value)
{
    int i = 0;
#if defined(__SSE2__)
    const __m128i v = _mm_set1_epi32(static_cast<int>(value));
    __m128i differ = _mm_setzero_si128();
    for (; i + 8 <= n; i += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * i + 16));
        differ = _mm_or_si128(differ, _mm_or_si128(_mm_xor_si128(a, v), _mm_xor_si128(b, v)));
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(differ, _mm_setzero_si128())) != 0xffff)
        return false;
#endif
    for (; i < n; ++i) {
        uint32_t d;
        std::memcpy(&d, p + 4 * i, sizeof d);
        if (d != value)
            return false;
    }
    return true;
}

// The recording replayed, moved by (dx pixels, dy rows), into a 32-bit
// picture through f: a row over the stamp's background copied from the stamp
// made for this colour and background; the stamp made at a fill whose rows
// all lie over one background.
void replay_stamped(Recording& rec, int dx, int dy, const juce::Image::BitmapData& data, MemoFiller& f,
                    uint32_t colour, GlyphTraces& t)
{
    Stamp& s = rec.stamp;
    if (!s.made) {
        if (t.stampBytes > kMaxStampBytes || !stamp_rows(rec, s))
            s = Stamp {};   // no rows: replayed call by call from now on
        s.made = true;
        t.stampBytes += s.pixels.size() * 4 + s.rows.size() * sizeof(Stamp::Row);
    }
    auto replay_row = [&](const Stamp::Row& r) {
        f.setEdgeTableYPos(r.y + dy);
        for (size_t i = r.from; i < r.to; ++i) {
            const Call& c = rec[i];
            switch (c.kind) {
            case 1: f.handleEdgeTablePixel(c.x + dx, c.a); break;
            case 2: f.handleEdgeTablePixelFull(c.x + dx); break;
            case 3: f.handleEdgeTableLine(c.x + dx, c.a, c.b); break;
            default: f.handleEdgeTableLineFull(c.x + dx, c.a); break;   // 4
            }
        }
    };
    // the background: the pixel under the first touched one
    const Stamp::Row* first = nullptr;
    for (const Stamp::Row& r : s.rows)
        if (r.x1 > r.x0) {
            first = &r;
            break;
        }
    if (first == nullptr) {
        ReplayWalk {rec, dx, dy}.iterate(f);
        return;
    }
    uint32_t background;
    std::memcpy(&background, data.getLinePointer(first->y + dy) + 4 * (first->x0 + dx), sizeof background);
    if (s.filled && s.colour == colour && s.background == background) {
        ++t.counts.stamped;
        for (const Stamp::Row& r : s.rows) {
            const int n = r.x1 - r.x0;
            if (n <= 0)
                continue;
            juce::uint8* p = data.getLinePointer(r.y + dy) + 4 * (r.x0 + dx);
            if (all_hold(p, n, background))
                std::memcpy(p, s.pixels.data() + r.first, size_t(n) * 4);
            else
                replay_row(r);
        }
        return;
    }
    // made anew for this colour and background when every row lies over it
    bool plain = true;
    for (const Stamp::Row& r : s.rows) {
        const int n = r.x1 - r.x0;
        if (n <= 0)
            continue;
        juce::uint8* p = data.getLinePointer(r.y + dy) + 4 * (r.x0 + dx);
        plain = plain && all_hold(p, n, background);
        replay_row(r);
        if (plain)
            std::memcpy(s.pixels.data() + r.first, p, size_t(n) * 4);
    }
    s.filled = plain;
    s.colour = colour;
    s.background = background;
}

// A walk that passes nothing on (a recording made without filling).
struct NoFill {
    void setEdgeTableYPos(int) {}
    void handleEdgeTablePixel(int, int) {}
    void handleEdgeTablePixelFull(int) {}
    void handleEdgeTableLine(int, int, int) {}
    void handleEdgeTableLineFull(int, int) {}
};

// Whether the toolkit's cut of e's table by the rectangle clip is the
// recorded walk cut (see the top of this file): the rows are only dropped, or
// no row has a point repeating the level or the place of the one before it,
// every point lies more than a pixel inside the right edge (a move within a
// pixel keeps it inside), and none lies left of pixel 0.
bool cut_replayable(GlyphEntry& e, juce::Rectangle<int> clip, juce::Rectangle<int> placed)
{
    if (clip.getX() <= placed.getX() && clip.getRight() >= placed.getRight())
        return true;   // rows dropped whole, the rest untouched
    if (placed.getX() < 0)
        return false;   // the walk divides points left of pixel 0 towards it, not down
    if (e.cuttable < 0) {
        const juce::EdgeTable& table = *e.table;
        const int* rows = qor::drawing::edge_table_rows(table);
        const int stride = qor::drawing::edge_table_stride(table);
        const juce::Rectangle<int> b = table.getMaximumBounds();
        const int right = b.getRight() * 256;
        bool ok = true;
        for (int r = 0; r < b.getHeight() && ok; ++r) {
            const int* line = rows + r * stride;
            int last = 0, lastX = 0;
            for (int i = 0; i < line[0] && ok; ++i) {
                const int px = line[1 + 2 * i], level = line[2 + 2 * i];
                ok = (i == 0 || (level != last && px > lastX)) && px + 256 < right;
                last = level;
                lastX = px;
            }
        }
        e.cuttable = ok ? 1 : 0;
    }
    return e.cuttable == 1;
}

// A recorded walk replayed, moved by (dx pixels, dy rows), as the toolkit
// walks the table cut by a clip of one rectangle (cut_replayable holds).
struct CutWalk {
    const Trace& calls;
    int dx, dy;
    juce::Rectangle<int> clip, placed;
    template <class Filler>
    void iterate(Filler& f) const
    {
        const int left = clip.getX(), right = clip.getRight();
        const bool narrowed = left > placed.getX() || right < placed.getRight();
        bool inside = false;
        for (const Call& c : calls) {
            if (c.kind == 0) {
                const int y = c.a + dy;
                inside = y >= clip.getY() && y < clip.getBottom();
                if (inside)
                    f.setEdgeTableYPos(y);
                continue;
            }
            if (!inside)
                continue;
            const int x = c.x + dx;
            if (!narrowed) {
                switch (c.kind) {
                case 1: f.handleEdgeTablePixel(x, c.a); break;
                case 2: f.handleEdgeTablePixelFull(x); break;
                case 3: f.handleEdgeTableLine(x, c.a, c.b); break;
                default: f.handleEdgeTableLineFull(x, c.a); break;
                }
                continue;
            }
            if (c.kind == 1 || c.kind == 2) {
                if (x >= left && x < right) {
                    if (c.kind == 1)
                        f.handleEdgeTablePixel(x, c.a);
                    else
                        f.handleEdgeTablePixelFull(x);
                }
                continue;
            }
            const int level = c.kind == 3 ? c.b : 255;
            int from = std::max(x, left);
            const int to = std::min(x + c.a, right);
            if (from >= to)
                continue;
            if (x <= left) {
                // the run's pixel at the span's left end starts a point of its own
                if (level >= 255)
                    f.handleEdgeTablePixelFull(from);
                else
                    f.handleEdgeTablePixel(from, level);
                if (++from >= to)
                    continue;
            }
            if (c.kind == 3)
                f.handleEdgeTableLine(from, to - from, level);
            else
                f.handleEdgeTableLineFull(from, to - from);
        }
    }
};

// The renderer state whose glyph fills may be recorded: only translated,
// filled with a plain colour the toolkit does not lighten, clipped to
// rectangles; null for any other.
State* traceable_state(juce::Graphics& g, const RectangleClip*& rects)
{
    State* st = qor::drawing::software_renderer_state(g);
    if (st == nullptr || st->clip == nullptr || !st->transform.isOnlyTranslated || st->transform.isRotated)
        return nullptr;
    if (!st->fillType.isColour() || st->fillType.colour.getBrightness() - 0.5f > 0.0f)
        return nullptr;
    rects = dynamic_cast<const RectangleClip*>(st->clip.get());
    return rects != nullptr ? st : nullptr;
}

// The renderer's 32-bit picture and fill colour as a run of glyph replays
// writes them: opened once for the run, not once per glyph (neither changes
// while the run is drawn).
struct ReplayTarget {
    std::optional<juce::Image::BitmapData> data;   // none: not a 32-bit picture of 4-byte pixels
    juce::PixelARGB colour;
    explicit ReplayTarget(State& st) : colour(st.fillType.colour.getPixelARGB())
    {
        if (st.image.getFormat() != juce::Image::ARGB)
            return;
        data.emplace(st.image, juce::Image::BitmapData::readWrite);
        if (data->pixelFormat != juce::Image::ARGB || data->pixelStride != 4)
            data.reset();
    }
};

// One glyph at pos (device units), as the toolkit's glyph cache draws it.
void fill_glyph(State& st, const RectangleClip& rects, GlyphEntry& e, juce::Point<float> pos,
                std::optional<ReplayTarget>& target)
{
    if (e.hinted)
        pos.x = std::floor(pos.x + 0.5f);
    if (e.table == nullptr)
        return;
    const float x = pos.x;
    const int y = juce::roundToInt(pos.y);
    const juce::Rectangle<int> placed = e.table->getMaximumBounds().translated((int)std::floor(x), y);
    const bool whole = rects.clip.containsRectangle(placed);
    if (!whole && (rects.clip.getNumRectangles() != 1 || !cut_replayable(e, rects.clip.getRectangle(0), placed))) {
        st.fillEdgeTable(*e.table, x, y);   // cut by the clip: the toolkit's own fill
        return;
    }
    const int shift = (int)(x * 256.0f);
    const int pixels = shift >> 8, rows = e.table->getMaximumBounds().getY() + y;
    GlyphTraces& t = traces();
    std::unique_ptr<Recording>& trace = e.traces[static_cast<size_t>(shift & 255)];
    if (trace == nullptr && !whole) {
        // recorded without filling, then replayed cut
        juce::EdgeTable placedTable(*e.table);
        placedTable.translate(x, y);
        if (placedTable.isEmpty())
            return;   // the toolkit fills nothing
        t.scratch.clear();
        NoFill none;
        RecordingWalk {placedTable, t.scratch, pixels, rows}.iterate(none);
        trace = std::make_unique<Recording>(t.scratch.begin(), t.scratch.end());
        ++t.counts.recorded;
        ++t.traces;
    }
    if (trace != nullptr && !whole) {
        const CutWalk walk {*trace, pixels, rows, rects.clip.getRectangle(0), placed};
        st.fillWithSolidColour(walk, st.fillType.colour.getPixelARGB(), false);
        ++t.counts.replayedCut;
        return;
    }
    if (trace != nullptr) {
        const ReplayWalk walk {*trace, pixels, rows};
        if (!target)
            target.emplace(st);
        const juce::PixelARGB colour = target->colour;
        if (target->data) {
            // as the renderer's solid fill of a 32-bit picture, through the blends memo
            const juce::Image::BitmapData& data = *target->data;
            SolidARGB inner(data, colour);
            t.blends.use(colour.getNativeARGB());
            MemoFiller f {inner, data, t.blends};
            replay_stamped(*trace, pixels, rows, data, f, colour.getNativeARGB(), t);
            ++t.counts.replayed;
            return;
        }
        st.fillWithSolidColour(walk, colour, false);
        ++t.counts.replayed;
        return;
    }
    juce::EdgeTable placedTable(*e.table);
    placedTable.translate(x, y);
    if (placedTable.isEmpty())
        return;   // the toolkit fills nothing
    t.scratch.clear();
    const RecordingWalk walk {placedTable, t.scratch, pixels, rows};
    st.fillWithSolidColour(walk, st.fillType.colour.getPixelARGB(), false);
    trace = std::make_unique<Recording>(t.scratch.begin(), t.scratch.end());
    ++t.counts.recorded;
    ++t.traces;
}

// Words keep their pixels up to this many bytes (until the recordings are dropped).
constexpr size_t kMaxWordBytes = size_t(1) << 20;

// A glyph of a word: its entry and where fill_glyph places it.
struct WordGlyph {
    GlyphEntry* e;
    juce::Point<float> pos;   // as handed to fill_glyph
    float x;                  // its left as fill_glyph rounds it
    int pixels, row, within;  // its pixel and row (moving its table) and offset within the pixel
};

// Whether every pixel of area in data holds value.
bool area_holds(const juce::Image::BitmapData& data, juce::Rectangle<int> area, uint32_t value)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        if (!all_hold(data.getLinePointer(y) + 4 * area.getX(), area.getWidth(), value))
            return false;
    return true;
}

// Draws a word of n glyphs (n > 1) as fill_glyph draws them one by one, when
// the part of its area the clip lets through (all of it, or what one clipping
// rectangle cuts out) holds one background in a 32-bit picture: from the
// pixels kept from an earlier drawing of the same word under the same cut,
// else glyph by glyph, keeping the pixels. False (nothing drawn) otherwise.
// A cut word's glyphs are filled as the clip's rectangle cuts them, which
// depends on where its sides cross them: the cut, relative to the word, is
// part of the word's key. Left of pixel 0 the walks round differently: such
// words are drawn glyph by glyph.
bool draw_word(State& st, const RectangleClip& rects, const WordGlyph* w, int n, std::optional<ReplayTarget>& target,
               GlyphTraces& t)
{
    juce::Rectangle<int> area;
    for (int i = 0; i < n; ++i) {
        if (w[i].e->table == nullptr || !(w[i].x >= 0))
            return false;
        const auto placed = w[i].e->table->getMaximumBounds().translated(w[i].pixels, w[i].row);
        area = i == 0 ? placed : area.getUnion(placed);
    }
    if (area.isEmpty() || area.getX() < 0 || area.getY() < 0)
        return false;
    const juce::Point<int> anchor(w[0].pixels, w[0].row);
    const bool whole = rects.clip.containsRectangle(area);
    if (!whole) {
        if (rects.clip.getNumRectangles() != 1)
            return false;
        area = area.getIntersection(rects.clip.getRectangle(0));
        if (area.isEmpty())
            return false;
    }
    if (!target)
        target.emplace(st);
    if (!target->data)
        return false;
    const juce::Image::BitmapData& data = *target->data;
    uint32_t background;
    std::memcpy(&background, data.getLinePointer(area.getY()) + 4 * area.getX(), sizeof background);
    if (!area_holds(data, area, background))
        return false;
    std::string& key = t.wordKey;
    key.clear();
    if (!whole) {
        const int32_t cut[4] = {area.getX() - anchor.x, area.getY() - anchor.y, area.getWidth(), area.getHeight()};
        key.append(reinterpret_cast<const char*>(cut), sizeof cut);
    }
    key += whole ? 'w' : 'c';
    for (int i = 0; i < n; ++i) {
        const int32_t v[3] = {w[i].within, w[i].pixels - w[0].pixels, w[i].row - w[0].row};
        const GlyphEntry* e = w[i].e;
        key.append(reinterpret_cast<const char*>(&e), sizeof e);
        key.append(reinterpret_cast<const char*>(v), sizeof v);
    }
    const uint32_t colour = target->colour.getNativeARGB();
    auto it = t.words.find(key);
    if (it != t.words.end() && it->second.colour == colour && it->second.background == background
        && it->second.area == area - anchor) {
        const WordStamp& ws = it->second;
        const int width = area.getWidth();
        for (int y = 0; y < area.getHeight(); ++y)
            std::memcpy(data.getLinePointer(area.getY() + y) + 4 * area.getX(), ws.pixels.data() + size_t(y) * size_t(width),
                        size_t(width) * 4);
        t.counts.replayed += n;
        t.counts.stamped += n;
        ++t.counts.words;
        return true;
    }
    for (int i = 0; i < n; ++i)
        fill_glyph(st, rects, *w[i].e, w[i].pos, target);
    const size_t bytes = size_t(area.getWidth()) * size_t(area.getHeight()) * 4;
    if (it == t.words.end() && t.wordBytes + bytes > kMaxWordBytes)
        return true;
    WordStamp& ws = it != t.words.end() ? it->second : t.words[key];
    t.wordBytes += bytes - ws.pixels.size() * 4;
    ws.area = area - anchor;
    ws.colour = colour;
    ws.background = background;
    ws.pixels.resize(size_t(area.getWidth()) * size_t(area.getHeight()));
    for (int y = 0; y < area.getHeight(); ++y)
        std::memcpy(ws.pixels.data() + size_t(y) * size_t(area.getWidth()),
                    data.getLinePointer(area.getY() + y) + 4 * area.getX(), size_t(area.getWidth()) * 4);
    return true;
}

// Where fill_glyph places a glyph drawn at pos.
WordGlyph word_glyph(GlyphEntry* e, juce::Point<float> pos)
{
    const float x = e->hinted ? std::floor(pos.x + 0.5f) : pos.x;
    const int shift = (int)(x * 256.0f);
    return {e, pos, x, shift >> 8, juce::roundToInt(pos.y), shift & 255};
}

// The glyphs of the word drawn now (the thread's; kept for their storage).
std::vector<WordGlyph>& word_storage()
{
    thread_local std::vector<WordGlyph> word;
    return word;
}

}  // namespace

namespace qor::drawing {

void draw_glyphs(juce::Graphics& g, const juce::GlyphArrangement& ga, const juce::AffineTransform& t)
{
    const RectangleClip* rects = nullptr;
    State* st = t.isOnlyTranslation() ? traceable_state(g, rects) : nullptr;
    if (st == nullptr) {
        ga.draw(g, t);
        return;
    }
    for (const juce::PositionedGlyph& pg : ga)
        if ((pg.*member_of(GlyphFontTag {})).isUnderlined()) {
            ga.draw(g, t);   // underlines are drawn between the glyphs
            return;
        }
    if (traces().traces > kMaxTraces || traces().glyphs.size() > kMaxGlyphs)
        drop_all();
    const juce::Point<float> offset = st->transform.offset.toFloat();
    // t only translates: the glyph's translation followed by t is the sum of the two
    const float tx = t.getTranslationX(), ty = t.getTranslationY();
    FontFace font;
    std::optional<ReplayTarget> target;   // opened at the first replay
    GlyphTraces& traced = traces();
    // a word: glyphs up to the next whitespace, in one font on one baseline
    std::vector<WordGlyph>& word = word_storage();
    const juce::PositionedGlyph* const glyphs = ga.begin();
    const int count = ga.getNumGlyphs();
    for (int i = 0; i < count;) {
        const juce::PositionedGlyph& first = glyphs[i];
        if (first.isWhitespace()) {
            ++i;
            continue;
        }
        const juce::Font& wordFont = first.*member_of(GlyphFontTag {});
        font.use(wordFont);
        word.clear();
        int end = i;
        for (; end < count; ++end) {
            const juce::PositionedGlyph& pg = glyphs[end];
            if (pg.isWhitespace() || pg.getBaselineY() != first.getBaselineY()
                || !(pg.*member_of(GlyphFontTag {}) == wordFont))
                break;
            GlyphEntry* e = entry_for(font, pg.*member_of(GlyphNumberTag {}));
            if (e == nullptr)
                break;
            word.push_back(word_glyph(e, juce::Point<float>(pg.getLeft() + tx, pg.getBaselineY() + ty) + offset));
        }
        const int n = static_cast<int>(word.size());
        if (n > 1 && draw_word(*st, *rects, word.data(), n, target, traced)) {
            i += n;
            continue;
        }
        // glyph by glyph; a glyph with no entry (where the word stopped) draws nothing
        for (const WordGlyph& w : word)
            fill_glyph(*st, *rects, *w.e, w.pos, target);
        i = n > 0 ? end : i + 1;
    }
}

GlyphTraceCounts glyph_trace_counts()
{
    return traces().counts;
}

}  // namespace qor::drawing
