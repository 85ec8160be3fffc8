// Scan conversion of straight-piece shapes into edge tables: see scan_lines.h.
//
// The conversion is the toolkit's, step for step and in the same arithmetic
// (single precision for points, double for the crossing of each sub-row step,
// the toolkit's rounding), so every edge point and level comes out the same:
//  - the pieces are the path's own, in order: a move starts a shape, a line
//    adds a piece from the current point, a close adds the piece back to the
//    shape's start when the current point is elsewhere; points are mapped
//    through the transform unless it is the identity;
//  - a piece is cut into sub-row steps of at most 256 / (1 + |dx/dy|) units
//    (256 units to a row), each adding one edge point at its middle's x with
//    the step's height as its winding (negative going down);
//    (steps beyond the table's sides, clamped to them, are added per row as
//    one point: see below);
//  - each row is then sorted by x, points at the same x merged, and the
//    running winding turned into a level (255 where non-zero under the
//    non-zero rule; folded under the even-odd rule); the last level is 0.
#include "jpatcherlib/drawing/scan_lines.h"
#include "jpatcherlib/drawing/toolkit_access.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// The toolkit's units per pixel in an edge table.
constexpr int kScale = 256;

// Rows under construction in a block of the thread's own, kept from table to
// table so that its pages stay mapped. Each table starts at the widest stride
// the block holds for its height, so rows rarely outgrow it once the block
// has grown; when one does, its points beyond the stride are only counted,
// and the table is made again at a stride with room for the fullest row.
// The rows are then settled into the table at the stride its fullest row
// needs.
struct Rows {
    juce::HeapBlock<int>& block;
    size_t& capacity;   // the block's size in ints
    int height;
    int maxEdges;
    int stride;

    size_t rows_size(int forStride) const
    {
        return static_cast<size_t>(forStride) * static_cast<size_t>(2 + std::max(0, height));
    }

    void allocate()
    {
        const size_t lines = static_cast<size_t>(2 + std::max(0, height));
        const int widest = static_cast<int>(std::min<size_t>(capacity / lines, 1u << 20));
        if (widest > stride) {
            maxEdges = (widest - 1) / 2;
            stride = maxEdges * 2 + 1;
        }
        empty_rows();
    }

    // Lays the rows out again, empty, with room for needed points in each
    // (at least twice the room they had, so that a table rarely needs it twice).
    void widen(int needed)
    {
        maxEdges = std::max(maxEdges * 2, needed);
        stride = maxEdges * 2 + 1;
        empty_rows();
    }

    // Room for every row at the stride, each row empty.
    void empty_rows()
    {
        if (capacity < rows_size(stride)) {
            capacity = rows_size(stride);
            block.malloc(capacity);
        }
        int* t = block.get();
        for (int i = 0; i < height; ++i)
            t[static_cast<size_t>(i) * stride] = 0;
    }
};

struct Item {
    int x, level;
};

// A row's points are sorted by x as they are settled. A row holds runs of
// points in order of x (each chain of pieces crossing the row goes one
// way), so runs are found, those going down turned round, and merged
// pairwise through a scratch buffer until two are left, which are merged as
// they are settled. (Points at the same x are merged as they are settled,
// so their order does not matter.) The runs' starts and the scratch buffer
// are the thread's own, sized for a table's fullest row before its rows are
// settled.
std::vector<Item>& sort_scratch()
{
    thread_local std::vector<Item> v;
    return v;
}
std::vector<int>& run_starts()
{
    thread_local std::vector<int> v;
    return v;
}

// Merges the runs [a, b) and [b, e) of src into dst from a.
inline void merge_runs(const Item* src, int a, int b, int e, Item* dst)
{
    std::merge(src + a, src + b, src + b, src + e, dst + a, [](const Item& l, const Item& r) { return l.x < r.x; });
}

// Writes a row's points, handed in order of x, settled as the toolkit's
// table settles them: points at the same x merged into one, each carrying
// the level of the running winding after it (255 where it is not zero under
// the non-zero rule, folded under the even-odd rule), the last 0.
template <bool nonZero>
struct Settler {
    int* out;
    int x;
    int winding;

    Settler(int* o, const Item& first) : out(o), x(first.x), winding(first.level) {}

    inline void add(const Item& item)
    {
        if (item.x != x) {
            int level = std::abs(winding);
            if (level >= kScale) {
                if constexpr (nonZero) {
                    level = 255;
                } else {
                    level &= 511;
                    if (level >= kScale)
                        level = 511 - level;
                }
            }
            out[0] = x;
            out[1] = level;
            out += 2;
            x = item.x;
        }
        winding += item.level;
    }

    // The points written, the last included.
    int finish(const int* start)
    {
        out[0] = x;
        out[1] = 0;
        return static_cast<int>(out + 2 - start) / 2;
    }
};

// Settles the row of n points at items (n > 0) into out; the points written.
// starts holds n + 1 ints, scratch n points.
template <bool nonZero>
int settle_row(Item* items, int n, int* out, int* const starts, Item* const scratch)
{
    int runs = 0;
    for (int i = 0; i < n;) {
        starts[runs++] = i;
        int j = i + 1;
        if (j < n && items[j].x < items[i].x) {
            while (j < n && items[j].x <= items[j - 1].x)
                ++j;
            std::reverse(items + i, items + j);
        } else {
            while (j < n && items[j].x >= items[j - 1].x)
                ++j;
        }
        i = j;
    }
    starts[runs] = n;
    if (runs > 2) {   // merged pairwise until two are left
        Item* src = items;
        Item* dst = scratch;
        while (runs > 2) {
            int kept = 0;
            int k = 0;
            for (; k + 1 < runs; k += 2) {
                merge_runs(src, starts[k], starts[k + 1], starts[k + 2], dst);
                starts[kept++] = starts[k];
            }
            if (k < runs) {   // an odd run left over: carried across
                std::copy(src + starts[k], src + starts[k + 1], dst + starts[k]);
                starts[kept++] = starts[k];
            }
            starts[kept] = n;
            runs = kept;
            std::swap(src, dst);
        }
        items = src;
    }
    if (runs == 1) {
        Settler<nonZero> s(out, items[0]);
        for (int k = 1; k < n; ++k)
            s.add(items[k]);
        return s.finish(out);
    }
    // two runs, merged as they are read
    const Item* a = items;
    const Item* const aEnd = items + starts[1];
    const Item* b = aEnd;
    const Item* const bEnd = items + n;
    Settler<nonZero> s(out, b->x < a->x ? *b++ : *a++);
    while (a < aEnd && b < bEnd)
        s.add(b->x < a->x ? *b++ : *a++);
    for (; a < aEnd; ++a)
        s.add(*a);
    for (; b < bEnd; ++b)
        s.add(*b);
    return s.finish(out);
}

// Windings to levels, as the toolkit's table does after adding its edges,
// each row sorted and written settled into the table's rows (at the stride
// of the fullest row before settling, fullest points, which no settled row
// exceeds, and no less than the toolkit's smallest guess, so that clipping
// rarely lays it out again).
template <bool nonZero>
void settle_into(Rows& rows, juce::EdgeTable& table, int fullest)
{
    std::vector<int>& starts = run_starts();
    if (starts.size() < static_cast<size_t>(fullest) + 1)
        starts.resize(static_cast<size_t>(fullest) + 1);
    std::vector<Item>& scratch = sort_scratch();
    if (scratch.size() < static_cast<size_t>(fullest))
        scratch.resize(static_cast<size_t>(fullest));
    const int maxEdges = std::max(fullest, 16);
    const int stride = maxEdges * 2 + 1;
    juce::HeapBlock<int>& table_rows = qor::drawing::edge_table_rows(table);
    table_rows.malloc(static_cast<size_t>(stride) * static_cast<size_t>(2 + std::max(0, rows.height)));
    int* to = table_rows.get();
    int* from = rows.block.get();
    for (int y = 0; y < rows.height; ++y, from += rows.stride, to += stride) {
        const int num = from[0];
        to[0] = num > 0 ? settle_row<nonZero>(reinterpret_cast<Item*>(from + 1), num, to + 1, starts.data(),
                                              scratch.data())
                        : 0;
    }
    qor::drawing::edge_table_set_layout(table, maxEdges, stride);
}


// The toolkit's step for a piece: 256 / (1 + |dx/dy|) units held within
// 1..256, found from slope = 1 + |dx/dy| held within 1..256 (beyond it the
// step is 1 either way). A piece's part in a row, `height` units high, is
// one step exactly when height <= floor(256 / slope), that is when
// height * slope <= 256: most rows are told so with no division. A row of
// several steps counts them by the step size's reciprocal, exact for every
// count a row can hold (checked below as the table is made).
struct StepSize {
    int units;     // 256 / slope
    int inverse;   // ceil(65536 / units): (k * inverse) >> 16 == k / units for k in 0..255
};

constexpr std::array<StepSize, 257> make_step_sizes()
{
    std::array<StepSize, 257> v {};
    for (int slope = 1; slope <= 256; ++slope) {
        const int units = 256 / slope;
        v[static_cast<size_t>(slope)] = {units, (65536 + units - 1) / units};
    }
    return v;
}
constexpr std::array<StepSize, 257> kStepSizes = make_step_sizes();

constexpr bool reciprocals_divide_exactly()
{
    for (int slope = 1; slope <= 256; ++slope) {
        const StepSize s = kStepSizes[static_cast<size_t>(slope)];
        for (int k = 0; k < 256; ++k)
            if (((k * s.inverse) >> 16) != k / s.units)
                return false;
    }
    return true;
}
static_assert(reciprocals_divide_exactly(), "a row's whole steps are counted exactly");

// Adds the edge points of pieces to the rows, as the toolkit's table does
// for each piece of its flattened path. Inlined into the walk over the path,
// with the rows' layout held in locals. Nothing in it calls out (a call would
// have every value live across the piece loop saved and restored per piece):
// a row with no room left counts its points without writing them, and the
// caller makes the table again with room (see Rows).
struct Scanner {
    int leftLimit, topLimit, rightLimit, heightLimit;
    int* table;
    size_t stride;
    int maxEdges;

    [[gnu::always_inline]] inline void piece(float fx1, float fy1, float fx2, float fy2)
    {
        int y1 = juce::roundToInt(fy1 * 256.0f);
        int y2 = juce::roundToInt(fy2 * 256.0f);
        if (y1 == y2)
            return;
        y1 -= topLimit;
        y2 -= topLimit;
        const int startY = y1;
        int direction = -1;
        if (y1 > y2) {
            std::swap(y1, y2);
            direction = 1;
        }
        if (y1 < 0)
            y1 = 0;
        if (y2 > heightLimit)
            y2 = heightLimit;
        if (y1 >= y2)
            return;
        const double startX = 256.0f * fx1;
        const double multiplier = (fx2 - fx1) / (fy2 - fy1);
        // 1 + |dx/dy| as the toolkit takes it (in unsigned arithmetic: a slope
        // beyond int's range gives a step of 1, as the toolkit's does), held within 1..256
        const unsigned slopeFull = 1u + static_cast<unsigned>(static_cast<int>(std::abs(multiplier)));
        const int slope = static_cast<int>(std::min(slopeFull, 256u));
        const int left = leftLimit, right = rightLimit;
        auto at = [startX, multiplier, startY](int ys, int step) {
            return juce::roundToInt(startX + multiplier * ((ys + (step >> 1)) - startY));
        };
        auto clamped = [left, right](int x) { return x < left ? left : (x >= right ? right - 1 : x); };
        // the rows from y1's (y1 / kScale: y1 is not negative) down, one by one
        int* line = table + static_cast<size_t>(y1 >> 8) * stride;
        for (; y1 < y2; line += stride) {
            const int rowEnd = std::min(y2, (y1 | 255) + 1);
            const int height = rowEnd - y1;
            const int n = line[0];
            if (height * slope <= kScale) {
                // The row's one step (height <= the step size): what the
                // general path below writes when there are no whole steps.
                line[0] = n + 1;
                if (n < maxEdges) [[likely]] {
                    line[1 + 2 * n] = clamped(at(y1, height));
                    line[2 + 2 * n] = direction * height;
                }
                y1 = rowEnd;
                continue;
            }
            const StepSize step = kStepSizes[static_cast<size_t>(slope)];
            const int stepSize = step.units;
            // the row's steps, at most one per unit of height: whole steps, then the last (shorter or whole)
            const int whole = ((height - 1) * step.inverse) >> 16;   // (height - 1) / stepSize
            // Steps whose x never turn back along a piece: when the first
            // and last steps of a row both lie beyond one side of the table,
            // every step between does: they would all be clamped to that side
            // and merged there, so they are added as one point carrying their
            // summed winding (the same row after merging).
            if (height > 4 * stepSize) {
                const int lastStart = y1 + whole * stepSize;
                const int first = at(y1, stepSize), last = at(lastStart, rowEnd - lastStart);
                const bool beyondRight = first >= right && last >= right, beyondLeft = first < left && last < left;
                if (beyondRight || beyondLeft) {
                    line[0] = n + 1;
                    if (n < maxEdges) [[likely]] {
                        line[1 + 2 * n] = beyondRight ? right - 1 : left;
                        line[2 + 2 * n] = direction * height;
                    }
                    y1 = rowEnd;
                    continue;
                }
            }
            const int steps = whole + 1;
            line[0] = n + steps;
            if (n + steps > maxEdges) [[unlikely]] {
                y1 = rowEnd;
                continue;
            }
            // Written in the piece's own order (a piece going up from the
            // row's last step back), so that a chain of pieces crossing the
            // row leaves one run in x to sort. Whole steps, then the last,
            // shorter or whole: each step's height is the step size or what
            // is left of the row, whichever is less.
            const bool up = direction > 0;
            int* out = line + 1 + 2 * (up ? n + whole : n);
            const int advance = up ? -2 : 2;
            for (int ys = y1; ys < rowEnd; ys += stepSize, out += advance) {
                const int stepHeight = std::min(stepSize, rowEnd - ys);
                out[0] = clamped(at(ys, stepHeight));
                out[1] = direction * stepHeight;
            }
            y1 = rowEnd;
        }
    }
};

// Adds the pieces of the path's points to the rows; false at a curve. The
// markers are told apart by their bits (the path writes each as one value,
// never a zero or a NaN, so bits equal where values do), lines first: most
// of a stroke's points.
[[gnu::noinline]] bool scan_path(Scanner scan, const float* p, const float* const end, const juce::AffineTransform& t)
{
    const qor::drawing::PathMarkers& mk = qor::drawing::path_markers();
    const uint32_t lineMark = std::bit_cast<uint32_t>(mk.line), moveMark = std::bit_cast<uint32_t>(mk.move),
                   closeMark = std::bit_cast<uint32_t>(mk.close);
    const juce::AffineTransform* const transform = t.isIdentity() ? nullptr : &t;
    float cx = 0, cy = 0;   // the current point
    float sx = 0, sy = 0;   // the current shape's start
    while (p < end) {
        const uint32_t m = std::bit_cast<uint32_t>(*p);
        float x, y;
        if (m == lineMark || m == moveMark) {
            x = p[1];
            y = p[2];
            p += 3;
            if (transform)
                transform->transformPoint(x, y);
            if (m == moveMark) {
                sx = cx = x;
                sy = cy = y;
                continue;
            }
        } else if (m == closeMark) {
            ++p;
            if (cx == sx && cy == sy)
                continue;
            x = sx;   // the piece back to the shape's start
            y = sy;
        } else {
            return false;   // a curve: the toolkit flattens it (only scratch rows were written)
        }
        scan.piece(cx, cy, x, y);   // the one place it is inlined
        cx = x;
        cy = y;
    }
    return true;
}

// The most points any row holds (or would hold, where it had no room).
int fullest_row(const Rows& rows)
{
    int fullest = 0;
    const int* line = rows.block.get();
    for (int y = 0; y < rows.height; ++y, line += rows.stride)
        fullest = std::max(fullest, line[0]);
    return fullest;
}

}  // namespace

bool scan_lines_into(juce::EdgeTable& table, const juce::Path& path, const juce::AffineTransform& t)
{
    return scan_lines_into(table, table.getMaximumBounds(), path, t);
}

bool scan_lines_into(juce::EdgeTable& table, const juce::Rectangle<int>& clip, const juce::Path& path,
                     const juce::AffineTransform& t)
{
    const juce::Array<float>& data = qor::drawing::path_elements(path);
    const juce::Rectangle<int> bounds = clip;
    // the toolkit's guess at the row size for the path, so that rows rarely grow
    const int guess = std::max(16, 4 * static_cast<int>(std::sqrt(data.size())));
    thread_local juce::HeapBlock<int> scratch;
    thread_local size_t scratchCapacity = 0;
    Rows rows {scratch, scratchCapacity, bounds.getHeight(), guess, guess * 2 + 1};
    rows.allocate();

    auto scan = [&] {
        const Scanner scanner {kScale * bounds.getX(), kScale * bounds.getY(), kScale * bounds.getRight(),
                               kScale * bounds.getHeight(), rows.block.get(), static_cast<size_t>(rows.stride),
                               rows.maxEdges};
        return scan_path(scanner, data.begin(), data.end(), t);
    };
    if (!scan())
        return false;
    int fullest = fullest_row(rows);
    if (fullest > rows.maxEdges) {   // a row had no room: made again with room for it
        rows.widen(fullest);
        scan();
        fullest = fullest_row(rows);
    }

    if (path.isUsingNonZeroWinding())
        settle_into<true>(rows, table, fullest);
    else
        settle_into<false>(rows, table, fullest);
    qor::drawing::edge_table_set_bounds(table, bounds);
    return true;
}
