// Mitred strokes with butt ends: see stroke_lines.h.
//
// The stroke follows the toolkit's stroker step for step, in the same single
// precision arithmetic: each piece of the flattened source (pieces shorter
// than 0.0001 squared are joined to the next unless they close or end a
// shape) gets a left and a right side half the thickness away; an open shape
// is drawn as its left sides forward, the butt end, its right sides back and
// the other butt end; a closed one as two closed outlines (left sides, then
// right sides). Sides meet at the intersection of their lines when they
// cross, or when it lies beyond the first side by less than three
// thicknesses; otherwise (or when a side has no length) the two sides' ends
// are joined by a straight piece. The destination's points and bounds are
// those its own calls (start, line, close) would leave.
#include "jpatcherlib/drawing/stroke_lines.h"
#include "jpatcherlib/drawing/toolkit_access.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

const qor::drawing::PathMarkers& s_mk = qor::drawing::path_markers();

// The destination's elements and bounds as the path's own calls make them,
// written through a cursor into a buffer made large enough for each shape
// before it is added (see room()).
struct Out {
    std::vector<float>& buffer;
    float* at;   // the next element's place in buffer
    float xmin = 0, xmax = 0, ymin = 0, ymax = 0;

    explicit Out(std::vector<float>& b) : buffer(b), at(b.data()) {}
    size_t used() const { return static_cast<size_t>(at - buffer.data()); }
    bool empty() const { return at == buffer.data(); }
    // Makes room for count more floats.
    void room(size_t count)
    {
        const size_t n = used();
        if (buffer.size() < n + count)
            buffer.resize(std::max(buffer.size() * 2, n + count));
        at = buffer.data() + n;
    }
};

// Out's cursor and bounds while one shape is added, with the markers it
// writes: a local of add_shape whose calls are all inlined, so that its
// fields stay in registers rather than going through memory at each point.
struct Pen {
    float* at;
    const float* start;   // the buffer's start: the path is empty while at is there
    float xmin, xmax, ymin, ymax;
    float moveMarker, lineMarker, closeMarker;

    explicit Pen(const Out& o)
        : at(o.at), start(o.buffer.data()), xmin(o.xmin), xmax(o.xmax), ymin(o.ymin), ymax(o.ymax),
          moveMarker(s_mk.move), lineMarker(s_mk.line), closeMarker(s_mk.close)
    {
    }
    void put_back(Out& o) const
    {
        o.at = at;
        o.xmin = xmin;
        o.xmax = xmax;
        o.ymin = ymin;
        o.ymax = ymax;
    }
    [[gnu::always_inline]] void extend(float x, float y)
    {
        if (x < xmin)
            xmin = x;
        else if (x > xmax)
            xmax = x;
        if (y < ymin)
            ymin = y;
        else if (y > ymax)
            ymax = y;
    }
    [[gnu::always_inline]] void move(float x, float y)
    {
        if (at == start) {
            xmin = xmax = x;
            ymin = ymax = y;
        } else {
            extend(x, y);
        }
        at[0] = moveMarker;
        at[1] = x;
        at[2] = y;
        at += 3;
    }
    // A line after the shape's move: the path is not empty, so no move to
    // the origin goes before it as the path's own lineTo would add.
    [[gnu::always_inline]] void line(float x, float y)
    {
        at[0] = lineMarker;
        at[1] = x;
        at[2] = y;
        at += 3;
        extend(x, y);
    }
    // As the path's own close: none after another close (compared by value,
    // as the path compares its last float).
    [[gnu::always_inline]] void close()
    {
        if (!(at == start || at[-1] == closeMarker))
            *at++ = closeMarker;
    }
};

// A path with curves made into one of straight pieces, the curves cut as the
// toolkit's flattening iterator cuts them: the same midpoints in the same
// single precision arithmetic and the same tests, each curve's halves taken
// first half first, as the iterator's stack hands them out. Points are
// transformed as the iterator transforms them, as they are read (a curve's
// start is the previous point, already transformed). Read back by LineReader
// with no transform, the result gives the iterator's pieces with the same
// ends and flags: a curve's pieces before its last are followed by more lines,
// so none of them closes or ends its shape, as with the iterator, whose stack
// is not empty then.
class Flattener {
public:
    Flattener(std::vector<float>& buffer, const juce::AffineTransform& t, float tolerance)
        : buffer_(buffer), t_(t), identity_(t.isIdentity()), toleranceSquared_(tolerance * tolerance)
    {
    }

    // Writes src's elements, flattened, into the buffer; returns their count.
    // The halving ends where the midpoints meet the ends in single precision,
    // so the recursion is at most a few hundred deep, as is the iterator's stack.
    size_t flatten(const float* src, const float* end)
    {
        at_ = buffer_.data();
        end_ = at_ + buffer_.size();
        float x = 0, y = 0;             // the current point
        float closeX = 0, closeY = 0;   // the current shape's start
        while (src != end) {
            const float type = *src++;
            if (type == s_mk.close) {
                put(s_mk.close);
                if (x != closeX || y != closeY) {
                    x = closeX;
                    y = closeY;
                }
                continue;
            }
            float x2 = *src++, y2 = *src++;
            if (type == s_mk.quad) {
                float x3 = *src++, y3 = *src++;
                transform(x2, y2);
                transform(x3, y3);
                quad(x, y, x2, y2, x3, y3);
                x = x3;
                y = y3;
            } else if (type == s_mk.cubic) {
                float x3 = *src++, y3 = *src++, x4 = *src++, y4 = *src++;
                transform(x2, y2);
                transform(x3, y3);
                transform(x4, y4);
                cubic(x, y, x2, y2, x3, y3, x4, y4);
                x = x4;
                y = y4;
            } else {
                transform(x2, y2);
                x = x2;
                y = y2;
                if (type == s_mk.line) {
                    line(x, y);
                } else {   // a move (the iterator takes any other marker as one)
                    put(s_mk.move);
                    put(x);
                    put(y);
                    closeX = x;
                    closeY = y;
                }
            }
        }
        return static_cast<size_t>(at_ - buffer_.data());
    }

private:
    void transform(float& x, float& y) const
    {
        if (!identity_)
            t_.transformPoint(x, y);
    }
    void put(float f)
    {
        if (at_ == end_)
            grow();
        *at_++ = f;
    }
    void line(float x, float y)
    {
        put(s_mk.line);
        put(x);
        put(y);
    }
    [[gnu::noinline]] void grow()
    {
        const size_t n = static_cast<size_t>(at_ - buffer_.data());
        buffer_.resize(std::max<size_t>(256, 2 * buffer_.size()));
        at_ = buffer_.data() + n;
        end_ = buffer_.data() + buffer_.size();
    }
    void quad(float x1, float y1, float x2, float y2, float x3, float y3)
    {
        const float m1x = (x1 + x2) * 0.5f, m1y = (y1 + y2) * 0.5f;
        const float m2x = (x2 + x3) * 0.5f, m2y = (y2 + y3) * 0.5f;
        const float m3x = (m1x + m2x) * 0.5f, m3y = (m1y + m2y) * 0.5f;
        const float errorX = m3x - x2, errorY = m3y - y2;
        const bool outsideTolerance = errorX * errorX + errorY * errorY > toleranceSquared_;
        const bool canBeSubdivided = (m3x != m1x && m3x != m2x) || (m3y != m1y && m3y != m2y);
        if (outsideTolerance && canBeSubdivided) {
            quad(x1, y1, m1x, m1y, m3x, m3y);
            quad(m3x, m3y, m2x, m2y, x3, y3);
        } else {
            line(m3x, m3y);
            line(x3, y3);
        }
    }
    void cubic(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4)
    {
        const float m1x = (x1 + x2) * 0.5f, m1y = (y1 + y2) * 0.5f;
        const float m2x = (x3 + x2) * 0.5f, m2y = (y3 + y2) * 0.5f;
        const float m3x = (x3 + x4) * 0.5f, m3y = (y3 + y4) * 0.5f;
        const float m4x = (m1x + m2x) * 0.5f, m4y = (m1y + m2y) * 0.5f;
        const float m5x = (m3x + m2x) * 0.5f, m5y = (m3y + m2y) * 0.5f;
        const float error1X = m4x - x2, error1Y = m4y - y2;
        const float error2X = m5x - x3, error2Y = m5y - y3;
        const bool outsideTolerance = error1X * error1X + error1Y * error1Y > toleranceSquared_ ||
                                      error2X * error2X + error2Y * error2Y > toleranceSquared_;
        const bool canBeSubdivided = (m4x != m1x && m4x != m2x) || (m4y != m1y && m4y != m2y) ||
                                     (m5x != m3x && m5x != m2x) || (m5y != m3y && m5y != m2y);
        if (outsideTolerance && canBeSubdivided) {
            const float midX = (m4x + m5x) * 0.5f, midY = (m4y + m5y) * 0.5f;
            cubic(x1, y1, m1x, m1y, m4x, m4y, midX, midY);
            cubic(midX, midY, m5x, m5y, m3x, m3y, x4, y4);
        } else {
            line(m4x, m4y);
            line(m5x, m5y);
            line(x4, y4);
        }
    }

    std::vector<float>& buffer_;
    const juce::AffineTransform& t_;
    bool identity_;
    float toleranceSquared_;
    float* at_ = nullptr;
    float* end_ = nullptr;
};

// The pieces of a path of straight pieces, as the toolkit's flattening
// iterator hands them out (the same fields and the same rules).
struct LineReader {
    const float* src;
    const float* end;
    const juce::AffineTransform& t;
    bool identity;
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool closesSubPath = false;
    int subPathIndex = -1;
    float closeX = 0, closeY = 0;
    float moveMarker = s_mk.move, lineMarker = s_mk.line, closeMarker = s_mk.close;

    [[gnu::always_inline]] bool next()
    {
        x1 = x2;
        y1 = y2;
        for (;;) {
            if (src == end)
                return false;
            const float type = *src++;
            if (type != closeMarker) {
                x2 = *src++;
                y2 = *src++;
                if (!identity)
                    t.transformPoint(x2, y2);
            }
            if (type == lineMarker) {
                ++subPathIndex;
                closesSubPath = src != end && *src == closeMarker && x2 == closeX && y2 == closeY;
                return true;
            }
            if (type == closeMarker) {
                if (x2 != closeX || y2 != closeY) {
                    x1 = x2;
                    y1 = y2;
                    x2 = closeX;
                    y2 = closeY;
                    closesSubPath = true;
                    return true;
                }
            } else {   // a move
                subPathIndex = -1;
                closeX = x1 = x2;
                closeY = y1 = y2;
            }
        }
    }
    [[gnu::always_inline]] bool isLastInSubpath() const { return src == end || *src == moveMarker; }
};

// One side of a piece, with its direction and whether it has no length,
// worked out once: each side is in two joints, as the second side and then
// as the first, and the joints use the same differences and comparisons.
struct Side {
    float x1, y1, x2, y2;
    float dx, dy;   // x2 - x1, y2 - y1
    bool point;     // x1 == x2 && y1 == y2
};

struct Section {
    Side left, right;
};

// The side from (x1, y1) to (x2, y2).
[[gnu::always_inline]] inline void set_side(Side& s, float x1, float y1, float x2, float y2)
{
    s.x1 = x1;
    s.y1 = y1;
    s.x2 = x2;
    s.y2 = y2;
    s.dx = x2 - x1;
    s.dy = y2 - y1;
    s.point = x1 == x2 && y1 == y2;
}

// Where the lines through sides a and b meet; true when within both sides.
// beyond gets the squared distance of the meeting point beyond a's end
// (negative before it).
[[gnu::always_inline]] inline bool meet(const Side& a, const Side& b, float& jx, float& jy, float& beyond)
{
    const float x1 = a.x1, y1 = a.y1, x2 = a.x2, y2 = a.y2, x3 = b.x1, y3 = b.y1;
    if (x2 != x3 || y2 != y3) {
        const float dx1 = a.dx, dy1 = a.dy, dx2 = b.dx, dy2 = b.dy;
        const float divisor = dx1 * dy2 - dx2 * dy1;
        if (divisor == 0.0f) {
            if (!((dx1 == 0.0f && dy1 == 0.0f) || (dx2 == 0.0f && dy2 == 0.0f))) {
                if (dy1 == 0.0f && dy2 != 0.0f) {
                    const float along = (y1 - y3) / dy2;
                    jx = x3 + along * dx2;
                    jy = y1;
                    beyond = jx - x2;
                    beyond *= beyond;
                    if ((x2 > x1) == (jx < x2))
                        beyond = -beyond;
                    return along >= 0 && along <= 1.0f;
                }
                if (dy2 == 0.0f && dy1 != 0.0f) {
                    const float along = (y3 - y1) / dy1;
                    jx = x1 + along * dx1;
                    jy = y3;
                    beyond = (along - 1.0f) * dx1;
                    beyond *= beyond;
                    if (along < 1.0f)
                        beyond = -beyond;
                    return along >= 0 && along <= 1.0f;
                }
                if (dx1 == 0.0f && dx2 != 0.0f) {
                    const float along = (x1 - x3) / dx2;
                    jx = x1;
                    jy = y3 + along * dy2;
                    beyond = jy - y2;
                    beyond *= beyond;
                    if ((y2 > y1) == (jy < y2))
                        beyond = -beyond;
                    return along >= 0 && along <= 1.0f;
                }
                if (dx2 == 0.0f && dx1 != 0.0f) {
                    const float along = (x3 - x1) / dx1;
                    jx = x3;
                    jy = y1 + along * dy1;
                    beyond = (along - 1.0f) * dy1;
                    beyond *= beyond;
                    if (along < 1.0f)
                        beyond = -beyond;
                    return along >= 0 && along <= 1.0f;
                }
            }
            jx = 0.5f * (x2 + x3);
            jy = 0.5f * (y2 + y3);
            beyond = 0.0f;
            return false;
        }
        const float along1 = ((y1 - y3) * dx2 - (x1 - x3) * dy2) / divisor;
        jx = x1 + along1 * dx1;
        jy = y1 + along1 * dy1;
        if (along1 >= 0 && along1 <= 1.0f) {
            const float along2 = ((y1 - y3) * dx1 - (x1 - x3) * dy1) / divisor;
            if (along2 >= 0 && along2 <= 1.0f) {
                beyond = 0.0f;
                return true;
            }
        }
        beyond = along1 - 1.0f;
        beyond *= beyond;
        beyond *= (dx1 * dx1 + dy1 * dy1);
        if (along1 < 1.0f)
            beyond = -beyond;
        return false;
    }
    jx = x2;
    jy = y2;
    beyond = 0.0f;
    return true;
}

// The joint from side a to side b. Inlined into add_shape's loops, where the
// pen stays in registers.
[[gnu::always_inline]] inline void joint(Pen& pen, float maxMiter, const Side& a, const Side& b)
{
    if (b.point || a.point) {
        pen.line(a.x2, a.y2);
        pen.line(b.x1, b.y1);
        return;
    }
    float jx, jy, beyond;
    if (meet(a, b, jx, jy, beyond) || (beyond < maxMiter && beyond > 0.0f)) {
        pen.line(jx, jy);
        return;
    }
    pen.line(a.x2, a.y2);   // the end sticks out too far: a blunt joint
    pen.line(b.x1, b.y1);
}

void add_shape(Out& out, const Section* s, size_t n, bool closed, float maxMiter)
{
    // each side's joint adds at most two points; the ends, moves and closes a few more
    out.room((4 * n + 8) * 3 + 2);
    Pen pen(out);
    const Section& first = s[0];
    if (closed) {
        pen.move(first.left.x1, first.left.y1);
    } else {
        pen.move(first.right.x2, first.right.y2);
        pen.line(first.left.x1, first.left.y1);   // the butt end
    }
    for (size_t i = 1; i < n; ++i)
        joint(pen, maxMiter, s[i - 1].left, s[i].left);
    const Section& last = s[n - 1];
    if (closed) {
        joint(pen, maxMiter, last.left, first.left);
        pen.close();
        pen.move(last.right.x1, last.right.y1);
    } else {
        pen.line(last.left.x2, last.left.y2);
        pen.line(last.right.x1, last.right.y1);   // the butt end
    }
    for (size_t i = n - 1; i-- > 0;)
        joint(pen, maxMiter, s[i + 1].right, s[i].right);
    if (closed)
        joint(pen, maxMiter, first.right, last.right);
    else
        pen.line(first.right.x2, first.right.y2);
    pen.close();
    pen.put_back(out);
}

// The sections of the shape being read: kept in a buffer of the thread's own
// (reached once per stroke, grown by doubling) and written through a plain
// pointer.
class Sections {
public:
    Sections() : store_(buffer()), at_(store_.data()), end_(at_ + store_.size()) {}
    const Section* data() const { return store_.data(); }
    size_t size() const { return static_cast<size_t>(at_ - store_.data()); }
    bool empty() const { return at_ == store_.data(); }
    void clear() { at_ = store_.data(); }
    // A new section at the end, to be filled in.
    Section& push()
    {
        if (at_ == end_)
            grow();
        return *at_++;
    }

private:
    static std::vector<Section>& buffer()
    {
        thread_local std::vector<Section> b;
        return b;
    }
    [[gnu::noinline]] void grow()
    {
        const size_t n = size();
        store_.resize(std::max<size_t>(64, 2 * store_.size()));
        at_ = store_.data() + n;
        end_ = store_.data() + store_.size();
    }
    std::vector<Section>& store_;
    Section* at_;
    Section* end_;
};

// The reader is copied into a local, so that its fields stay in registers.
void stroke_pieces(Out& out, const LineReader& source, float thickness)
{
    LineReader it = source;
    Sections shape;
    const float maxMiter = 9.0f * thickness * thickness;
    const float width = 0.5f * thickness;
    float x1 = 0, y1 = 0;   // the start of the piece being read
    const float minSegmentLength = 0.0001f;
    while (it.next()) {
        if (it.subPathIndex == 0) {
            if (!shape.empty()) {
                add_shape(out, shape.data(), shape.size(), false, maxMiter);
                shape.clear();
            }
            x1 = it.x1;
            y1 = it.y1;
        }
        const float x2 = it.x2, y2 = it.y2;
        float dx = x2 - x1;
        float dy = y2 - y1;
        const float hypotSquared = dx * dx + dy * dy;
        if (it.closesSubPath || hypotSquared > minSegmentLength || it.isLastInSubpath()) {
            const float len = std::sqrt(hypotSquared);
            Section& l = shape.push();
            if (len == 0.0f) {
                set_side(l.left, x1, y1, x1, y1);
                set_side(l.right, x1, y1, x1, y1);
            } else {
                const float offset = width / len;
                dx *= offset;
                dy *= offset;
                set_side(l.left, x1 + dy, y1 - dx, x2 + dy, y2 - dx);
                set_side(l.right, x2 - dy, y2 + dx, x1 - dy, y1 + dx);
            }
            if (it.closesSubPath) {
                add_shape(out, shape.data(), shape.size(), true, maxMiter);
                shape.clear();
            } else {
                x1 = it.x2;
                y1 = it.y2;
            }
        }
    }
    if (!shape.empty())
        add_shape(out, shape.data(), shape.size(), false, maxMiter);
}

}  // namespace

void stroke_mitered_butt(juce::Path& dest, const juce::Path& src, float thickness, const juce::AffineTransform& t,
                         float extraAccuracy)
{
    if (thickness <= 0) {
        dest.clear();
        return;
    }
    thread_local std::vector<float> points;
    Out out {points};
    const juce::Array<float>& data = qor::drawing::path_elements(src);
    bool straight = true;
    for (const float* p = data.begin(); p < data.end();) {
        const float m = *p;
        if (m == s_mk.line || m == s_mk.move) {
            p += 3;
        } else if (m == s_mk.close) {
            p += 1;
        } else {
            straight = false;
            break;
        }
    }
    if (straight) {
        LineReader it {data.begin(), data.end(), t, t.isIdentity()};
        stroke_pieces(out, it, thickness);
    } else {
        thread_local std::vector<float> flat;
        Flattener f(flat, t, juce::Path::defaultToleranceForMeasurement / extraAccuracy);
        const size_t n = f.flatten(data.begin(), data.end());
        LineReader it {flat.data(), flat.data() + n, t, true};
        stroke_pieces(out, it, thickness);
    }
    // written at once (the source is read to the end first, so it may be dest)
    juce::Array<float>& d = qor::drawing::path_elements(dest);
    d.clearQuick();
    d.addArray(points.data(), static_cast<int>(out.used()));
    if (out.empty())
        qor::drawing::path_set_bounds(dest, 0, 0, 0, 0);
    else
        qor::drawing::path_set_bounds(dest, out.xmin, out.xmax, out.ymin, out.ymax);
    dest.setUsingNonZeroWinding(true);
}
