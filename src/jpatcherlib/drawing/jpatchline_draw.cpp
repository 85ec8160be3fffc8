// The look of patch cords. A cord's drawing path is built from its start
// point, midpoints and end point in one long-lived path builder (a drawing
// context without a surface) and kept in the cord until its geometry changes;
// paint, hit test and bounds reuse it. Rebuilding writes into the cord's own
// path, whose storage stays, so the curve animation allocates nothing per
// cord once every cord has been built; a step of it overwrites the points of
// a one-piece cord's path in place.
//
// The default look is made at the cord's whole-pixel origin (its path moved
// there, stroked and scanned) and placed by whole pixels, so cords of one
// relative shape paint the same pixels anywhere and share one scanned look,
// kept in a bounded cache shared by every view and window.
//
// Paint methods are chosen by the type of data a cord carries ("signal",
// "zob_matrix", "zob_gl_texture" are built in; untyped cords use their
// "defpaintmethod"); plain cords get the default paint. The curved-cord
// setting (preference "patchline_curved") animates its change: a clock on the
// scheduler computes the progress and sets a queue element, which asks every
// patcher to redraw on the main thread.
//
// Main thread, except the animation clock, which only writes the progress.
#include "jpatcherlib/drawing/jpatchline_draw.h"
#include "core/object/class_methods.h"
#include "core/object/prelude.h"
#include "core/object/debug_check.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <list>
#include <unordered_map>
#include <algorithm>
#include <type_traits>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "jpatcherlib/patcher/jbox.h"
#include "jpatcherlib/drawing/jgraphics_internal.h"
#include "jpatcherlib/drawing/toolkit_access.h"
#include "jpatcherlib/drawing/scan_lines.h"
#include "jpatcherlib/drawing/stroke_lines.h"
#include "jpatcherlib/drawing/table_fill.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "qor/qor.h"

// The view's current drawing context (the patcher view).

using juce::Path;

namespace {

struct PaintMethod {
    t_symbol* type;
    t_jpatchline_paintfn fn;
    long a, b;
};

// Entries are never freed: cords keep the entry they chose until they choose again.
std::vector<std::unique_ptr<PaintMethod>>& paint_entries()
{
    static auto* v = new std::vector<std::unique_ptr<PaintMethod>>;
    return *v;
}

std::map<t_symbol*, PaintMethod*>& paint_table()
{
    static auto* m = new std::map<t_symbol*, PaintMethod*>;
    return *m;
}

// A shape's scan conversion as the software renderer made it for one fill:
// its edge table under one device transform within one clip rectangle. A
// later fill under the same transform and clip fills a copy of it instead of
// converting the shape again; the toolkit makes the same table from the same
// shape, transform and clip, so the pixels are the same.
// A table is kept from the second fill under the same transform and clip
// (primed by the first), so that a shape filled once, as in a window's first
// frame, costs no memory beyond the fill's own.
// (It owns the table through a plain pointer: the record holding it keeps a
// standard layout with every standard library.)
struct KeptTable {
    juce::EdgeTable* table = nullptr;
    juce::AffineTransform transform;
    juce::Rectangle<int> clip;
    bool primed = false;
    KeptTable() = default;
    KeptTable(const KeptTable&) = delete;
    KeptTable& operator=(const KeptTable&) = delete;
    ~KeptTable() { delete table; }
    void keep(juce::EdgeTable* t)
    {
        delete table;
        table = t;
    }
    void drop()
    {
        keep(nullptr);
        primed = false;
    }
};

struct SharedCoverage;
void release_coverage(SharedCoverage*& c);

// A typed paint's shapes, kept with a cord's path: the path stroked solid at
// width (device units, under transform at pixel scale) and its dashes (on,
// off; canvas units), made from the path of serial, with their scan
// conversions. Only cords painted by a typed paint have them, so the record
// every cord holds stays small.
struct TypedKept {
    unsigned serial = ~0u;
    float width = std::numeric_limits<float>::quiet_NaN();
    float scale = 1;
    double on = 0, off = 0;
    juce::AffineTransform transform;
    Path solid;
    Path dashes;
    bool kept = false;   // solid and dashes hold the strokes (as edgekept)
    KeptTable solidtable, dashestable;
};

// A cord's cached path with its pieces flattened for hit tests, made when a
// hit test first needs them after the path was built. The path is the first
// member, so the cord hands out the same pointer as its drawing path. What a
// step of the curve animation reads and writes (the path, its state, the
// piece) comes first; the hit-test and paint caches after.
struct alignas(64) CordPath {
    Path path;
    bool flatvalid = false;
    bool boundsvalid = false;      // the cord's bounds were read from this path
    // What a cord of one piece (no midpoints) needs for its curve, read from
    // its end points once: each step of the animation then only bends it.
    // Points are kept as drawn (with the pixel offset) where a step does not
    // change them. A step reads the first two cache lines of the record only.
    struct Piece {
        bool valid = false;
        unsigned char kind = 0;        // 0 a line, 1 a curve downwards, 2 upwards
        float sx = 0, sy = 0;          // the start
        float ex = 0, ey = 0;          // the end (of a line: untruncated)
        float cx1 = 0, cx2 = 0;        // the control points' x of a curve downwards
        double off = 0;
        double y1 = 0, y2 = 0, scale = 1;
    } piece;
    // the animated curvature the path was built with; NaN when built outside the animation
    double animcurvature = std::numeric_limits<double>::quiet_NaN();
    // the curvature and curve flag the path was last built with outside the animation
    double curvature = 0;
    t_atom_long curved = 0;
    // The width the outline below was stroked at (cleared with each new path); NaN: none yet.
    double outlinewidth = std::numeric_limits<double>::quiet_NaN();
    t_jpatcher* patcher = nullptr; // the cord's patcher (its curvature and width)
    t_jpatchline* cord = nullptr;
    // what a curve upwards needs besides
    double tx1 = 0, tx2 = 0, dx = 0, lift = 0, sign = 1;
    // The cord's end points (start x, y, end x, y), read from its boxes once
    // per geometry change: a change drops the path and this record with it.
    double ends[4] = {0, 0, 0, 0};
    bool endsvalid = false, hasstart = false, hasend = false;
    // The cord's bounds (valid with boundsvalid): kept here, not in the cord,
    // as only a cord with a path has any.
    t_rect bounds{};
    std::vector<juce::Line<float>> flat;
    // The path stroked at outlinewidth, as the default paint fills it.
    Path outline;
    // Counts the outlines made: the shapes below were made from the path and
    // outline of their serial, and are made again for a newer one. (A step of
    // the animation only clears outlinewidth, in the record's first lines.)
    unsigned outlineserial = 0;
    unsigned edgeserial = ~0u;
    // The outline's edge as the default paint draws it: the outline stroked
    // at edgewidth (device units) under edgetransform, at the context's pixel
    // scale edgescale, ready to fill without a transform; made from the
    // outline of edgeserial.
    float edgewidth = std::numeric_limits<float>::quiet_NaN();
    float edgescale = 1;
    juce::AffineTransform edgetransform;
    Path edge;
    bool edgekept = false;   // edge holds the stroke (made at the second paint under its key)
    // the scan conversions of the outline and its edge
    KeptTable outlinetable, edgetable;
    // a typed paint's shapes, made at its first paint (owned; a plain pointer,
    // since a smart pointer would make the record lose its standard layout
    // under some compilers, and the path's address must stay the record's)
    TypedKept* typed = nullptr;
    // The outline above is stroked (the default paint under a plain context
    // uses the shared coverage below instead, and needs no outline of its own).
    bool outlinemade = false;
    // The coverage of the default paint's look (outline and edge) made at the
    // cord's whole-pixel origin, shared with every cord of the same shape
    // (one reference held), and what it was made for: the outline of
    // coverageserial, the edge width (device units) and the base transform
    // less its whole-pixel translation.
    SharedCoverage* coverage = nullptr;
    unsigned coverageserial = ~0u;
    float coverageedge = std::numeric_limits<float>::quiet_NaN();
    juce::AffineTransform coveragetransform;
    CordPath() = default;
    CordPath(const CordPath&) = delete;
    CordPath& operator=(const CordPath&) = delete;
    ~CordPath()
    {
        delete typed;
        release_coverage(coverage);
    }
};

// Drops the shapes kept for painting: the outline is made again at the next
// paint, and with it (a new serial) every shape made from the path.
inline void drop_kept_shapes(CordPath& cp)
{
    cp.outlinewidth = std::numeric_limits<double>::quiet_NaN();
}
static_assert(std::is_standard_layout_v<CordPath>, "the path's address is the record's");

CordPath* cordpath_of(void* path)
{
    return reinterpret_cast<CordPath*>(path);
}

// The records of every cached cord path, in blocks, so that the curve
// animation rebuilds them in one pass over memory in order, touching neither
// the cords nor scattered heap records. Records are made and freed on the main
// thread as a rule; the mutex keeps the blocks whole should a cord drop its
// path elsewhere meanwhile.
class CordPathPool {
public:
    CordPath* make(t_jpatchline* l)
    {
        std::lock_guard lock(mutex_);
        Slot s {};
        if (!free_.empty()) {
            s = free_.back();
            free_.pop_back();
        } else {
            if (blocks_.empty() || blocks_.back().used == kBlock)
                blocks_.push_back(Block {static_cast<CordPath*>(::operator new(sizeof(CordPath) * kBlock,
                                                                               std::align_val_t {64})),
                                         {}, 0});
            s = {blocks_.size() - 1, blocks_.back().used++};
        }
        Block& b = blocks_[s.block];
        CordPath* cp = new (b.records + s.index) CordPath;
        cp->cord = l;
        cp->patcher = l->patcher;
        b.live[s.index] = true;
        return cp;
    }

    void destroy(CordPath* cp)
    {
        std::lock_guard lock(mutex_);
        for (size_t i = 0; i < blocks_.size(); ++i) {
            Block& b = blocks_[i];
            const auto at = reinterpret_cast<uintptr_t>(cp), first = reinterpret_cast<uintptr_t>(b.records);
            if (at < first || at >= first + kBlock * sizeof(CordPath))
                continue;
            const size_t k = (at - first) / sizeof(CordPath);
            cp->~CordPath();
            b.live[k] = false;
            free_.push_back({i, k});
            return;
        }
    }

    // Calls f(record) for every live record, in memory order, holding the lock.
    template <typename F>
    void each(F&& f)
    {
        std::lock_guard lock(mutex_);
        for (Block& b : blocks_)
            for (size_t i = 0; i < b.used; ++i)
                if (b.live[i])
                    f(b.records[i]);
    }

    // Calls f(records, live, used) for every block, holding the lock.
    template <typename F>
    void each_block(F&& f)
    {
        std::lock_guard lock(mutex_);
        for (Block& b : blocks_)
            f(b.records, b.live, b.used);
    }

    static constexpr size_t kBlock = 256;

private:
    struct Block {
        CordPath* records;
        bool live[kBlock];
        size_t used;
    };
    struct Slot {
        size_t block, index;
    };
    std::mutex mutex_;
    std::vector<Block> blocks_;
    std::vector<Slot> free_;
};

CordPathPool& pool()
{
    static auto* p = new CordPathPool;   // records live as long as cords may
    return *p;
}

t_jgraphics* s_builder = nullptr;
long s_curved = 1;

// The animator (class "jpatchlineanimator"): at most one, made when the curved
// setting is first written.
struct Animator {
    t_object ob;
    t_clock* clock;
    t_qelem* qelem;
    std::atomic<double> start;
    std::atomic<double> duration;
    std::atomic<double> progress;
    long turningon;
};
t_class* s_animator_class = nullptr;
Animator* s_animator = nullptr;

bool animating()
{
    if (!s_animator)
        return false;
    return s_animator->start.load() > 0 && s_animator->progress.load() < 1;
}

t_jgraphics* builder()
{
    if (!s_builder)
        s_builder = jgraphics_create(nullptr);
    return s_builder;
}

// A step of the animation rewrites the few numbers of a cord's path that
// change instead of building it anew (the toolkit's path has no public way to
// edit a point): its elements open with these markers.
const qor::drawing::PathMarkers& s_markers = qor::drawing::path_markers();

// Truncation toward zero through an integer conversion (cheaper than the
// library call without SSE4.1); values beyond 2^52 are whole already.
inline double trunc_(double v)
{
    return std::fabs(v) < 4503599627370496.0 ? static_cast<double>(static_cast<long long>(v)) : v;
}

void curve(Path& g, double x1, double y1, double x2, double y2, double a, double off)
{
    const double dx = std::fabs(x2 - x1), dy = std::fabs(y2 - y1);
    if (dx == 0 || dy == 0) {
        g.lineTo((float)x2, (float)y2);
        return;
    }
    if (dy < 100)
        a *= 0.25 + 0.01 * dy;
    double cx1 = trunc_(x1), cx2 = trunc_(x2);
    const double cy1 = trunc_(y1 + 100 * a), cy2 = trunc_(y2 - 100 * a);
    if (y1 > y2) {
        const double m = trunc_(std::min({30.0, 2 * dx * a, y1 - y2}));
        if (x2 > x1) {
            cx1 = trunc_(x1) + m;
            cx2 = trunc_(x2) - m;
        } else {
            cx1 = trunc_(x1) - m;
            cx2 = trunc_(x2) + m;
        }
    }
    g.cubicTo((float)(cx1 + off), (float)(cy1 + off), (float)(cx2 + off), (float)(cy2 + off), (float)(trunc_(x2) + off),
              (float)(trunc_(y2) + off));
}

// Extents of a path's curves (their extreme points, as a flattened path
// reaches them), computed without walking a flattened copy.
void grow_cubic(float p0, float p1, float p2, float p3, float& lo, float& hi)
{
    auto at = [&](double t) {
        const double u = 1 - t;
        return (float)(u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3);
    };
    auto take = [&](double t) {
        if (t > 0 && t < 1) {
            const float v = at(t);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    };
    // derivative / 3: a t^2 + b t + c
    const double a = -p0 + 3.0 * p1 - 3.0 * p2 + p3, b = 2.0 * (p0 - 2.0 * p1 + p2), c = p1 - (double)p0;
    if (std::fabs(a) < 1e-12) {
        if (std::fabs(b) > 1e-12)
            take(-c / b);
        return;
    }
    const double d = b * b - 4 * a * c;
    if (d < 0)
        return;
    const double r = std::sqrt(d);
    take((-b + r) / (2 * a));
    take((-b - r) / (2 * a));
}

void set_bounds(t_rect& bounds, const Path& p)
{
    if (p.isEmpty()) {
        bounds = {};
        return;
    }
    float minx = 1e9f, miny = 1e9f, maxx = -1e9f, maxy = -1e9f;
    float cx = 0, cy = 0;
    auto point = [&](float x, float y) {
        minx = std::min(minx, x);
        miny = std::min(miny, y);
        maxx = std::max(maxx, x);
        maxy = std::max(maxy, y);
        cx = x;
        cy = y;
    };
    Path::Iterator it(p);
    while (it.next()) {
        switch (it.elementType) {
        case Path::Iterator::startNewSubPath:
        case Path::Iterator::lineTo: point(it.x1, it.y1); break;
        case Path::Iterator::quadraticTo:
            // as a cubic with the same curve
            grow_cubic(cx, cx + 2.0f / 3.0f * (it.x1 - cx), it.x2 + 2.0f / 3.0f * (it.x1 - it.x2), it.x2, minx, maxx);
            grow_cubic(cy, cy + 2.0f / 3.0f * (it.y1 - cy), it.y2 + 2.0f / 3.0f * (it.y1 - it.y2), it.y2, miny, maxy);
            point(it.x2, it.y2);
            break;
        case Path::Iterator::cubicTo:
            grow_cubic(cx, it.x1, it.x2, it.x3, minx, maxx);
            grow_cubic(cy, it.y1, it.y2, it.y3, miny, maxy);
            point(it.x3, it.y3);
            break;
        case Path::Iterator::closePath: break;
        }
    }
    bounds = {static_cast<double>(minx) - 2, static_cast<double>(miny) - 2, static_cast<double>(maxx - minx) + 4,
              static_cast<double>(maxy - miny) + 4};
}

// Bounds of a path of one piece (a move and a line or a cubic), read from its
// points without walking it.
void set_bounds_of_piece(t_rect& bounds, const Path& p)
{
    Path::Iterator it(p);
    if (!it.next()) {
        bounds = {};
        return;
    }
    const float x0 = it.x1, y0 = it.y1;
    if (!it.next()) {
        bounds = {x0 - 2.0, y0 - 2.0, 4, 4};
        return;
    }
    float minx = x0, maxx = x0, miny = y0, maxy = y0;
    float ex = it.x1, ey = it.y1;
    if (it.elementType == Path::Iterator::cubicTo) {
        ex = it.x3;
        ey = it.y3;
        grow_cubic(x0, it.x1, it.x2, it.x3, minx, maxx);
        grow_cubic(y0, it.y1, it.y2, it.y3, miny, maxy);
    } else if (it.elementType != Path::Iterator::lineTo) {
        set_bounds(bounds, p);
        return;
    }
    minx = std::min(minx, ex);
    maxx = std::max(maxx, ex);
    miny = std::min(miny, ey);
    maxy = std::max(maxy, ey);
    bounds = {static_cast<double>(minx) - 2, static_cast<double>(miny) - 2, static_cast<double>(maxx - minx) + 4,
              static_cast<double>(maxy - miny) + 4};
}

// The cord's end points, read from its boxes once per geometry change.
void ends_of(t_jpatchline* l, CordPath* cp)
{
    if (cp->endsvalid)
        return;
    cp->hasstart = jpatchline_getstartpoint(l, &cp->ends[0], &cp->ends[1]) == QOR_ERR_NONE;
    cp->hasend = l->box2 && jpatchline_getendpoint(l, &cp->ends[2], &cp->ends[3]) == QOR_ERR_NONE;
    cp->endsvalid = true;
}

// The animated curvature, computed once per step of the animation.
double animated_curvature(double curvature)
{
    static double lastProgress = -1, lastCurvature = 0, lastValue = 0;
    static long lastTurningOn = -1;
    const double progress = s_animator->progress.load();
    if (progress != lastProgress || curvature != lastCurvature || s_animator->turningon != lastTurningOn) {
        lastProgress = progress;
        lastCurvature = curvature;
        lastTurningOn = s_animator->turningon;
        lastValue = jpatchline_animated_curvature(curvature, progress, lastTurningOn);
    }
    return lastValue;
}

// The curvature and curved flag a path built now uses: the patcher's, or the
// animation's while the curved setting changes.
struct Curvature {
    double a;
    long flag;
    bool animated;
};

Curvature curvature_now(t_jpatchline* l)
{
    const double patcherCurvature = l->patcher ? l->patcher->p_cordcurvature : 0.3;
    if (animating())
        return {animated_curvature(patcherCurvature), 1, true};
    return {patcherCurvature, s_curved, false};
}

// Heights of a one-piece cord, and its bend (100 times the curvature), stay
// below this, so their sum converts to an integer exactly.
constexpr double kPieceLimit = 1125899906842624.0;   // 2^50

// The end points of a one-piece cord, read into its piece record.
void prepare_piece(CordPath* cp, const double* e, double off)
{
    CordPath::Piece& k = cp->piece;
    const double x1 = e[0], y1 = e[1], x2 = e[2], y2 = e[3];
    const double dx = std::fabs(x2 - x1), dy = std::fabs(y2 - y1);
    k.off = off;
    k.sx = (float)(trunc_(x1) + off);
    k.sy = (float)(trunc_(y1) + off);
    k.kind = (dx == 0 || dy == 0) ? 0 : y1 > y2 ? 2 : 1;
    if (k.kind == 0) {
        k.ex = (float)x2;
        k.ey = (float)y2;
    } else {
        k.ex = (float)(trunc_(x2) + off);
        k.ey = (float)(trunc_(y2) + off);
    }
    cp->tx1 = trunc_(x1);
    cp->tx2 = trunc_(x2);
    k.cx1 = (float)(cp->tx1 + off);
    k.cx2 = (float)(cp->tx2 + off);
    k.y1 = y1;
    k.y2 = y2;
    k.scale = dy < 100 ? 0.25 + 0.01 * dy : 1;
    cp->dx = dx;
    cp->lift = y1 - y2;
    cp->sign = x2 > x1 ? 1 : -1;
    k.valid = std::fabs(y1) < kPieceLimit && std::fabs(y2) < kPieceLimit;
}

// The control points (x1, y1, x2, y2) of a one-piece cord's curve, as
// curve() places them, from its piece record (read with the same pixel offset).
inline void piece_controls(const CordPath& cp, double a, float* c)
{
    const CordPath::Piece& k = cp.piece;
    a *= k.scale;
    // a piece's heights and the step's bend are far below 2^51 (else the
    // cord is built as a query builds it): truncation is a plain conversion
    const double cy1 = static_cast<double>(static_cast<long long>(k.y1 + 100 * a)),
                 cy2 = static_cast<double>(static_cast<long long>(k.y2 - 100 * a));
    c[0] = k.cx1;
    c[1] = (float)(cy1 + k.off);
    c[2] = k.cx2;
    c[3] = (float)(cy2 + k.off);
    if (k.kind == 2) {
        const double m = trunc_(std::min(std::min(30.0, 2 * cp.dx * a), cp.lift));
        c[0] = (float)(cp.tx1 + cp.sign * m + k.off);
        c[2] = (float)(cp.tx2 - cp.sign * m + k.off);
    }
}

// Builds a one-piece cord's path through the path's own calls.
[[gnu::noinline]] void build_piece_path(CordPath* cp, const float* c)
{
    const CordPath::Piece& k = cp->piece;
    Path& out = cp->path;
    out.clear();
    out.startNewSubPath(k.sx, k.sy);
    if (k.kind == 0)
        out.lineTo(k.ex, k.ey);
    else
        out.cubicTo(c[0], c[1], c[2], c[3], k.ex, k.ey);
}

// Writes a one-piece cord's path from its record and control points. A path
// that already holds a piece of the same kind (the case in every step of the
// animation after the first) has its points and bounds overwritten in place;
// otherwise it is built through the path's own calls.
inline void write_piece(CordPath* cp, const float* c)
{
    const CordPath::Piece& k = cp->piece;
    Path& out = cp->path;
    const qor::drawing::PathMarkers& m = s_markers;
    juce::Array<float>& d = qor::drawing::path_elements(out);
    float* e = d.getRawDataPointer();
    if (k.kind == 0) {
        if (d.size() == 6 && e[0] == m.move && e[3] == m.line) {
            e[1] = k.sx;
            e[2] = k.sy;
            e[4] = k.ex;
            e[5] = k.ey;
            qor::drawing::path_set_bounds(out, std::min(k.sx, k.ex), std::max(k.sx, k.ex), std::min(k.sy, k.ey),
                            std::max(k.sy, k.ey));
            return;
        }
    } else if (d.size() == 10 && e[0] == m.move && e[3] == m.cubic) {
        e[1] = k.sx;
        e[2] = k.sy;
        e[4] = c[0];
        e[5] = c[1];
        e[6] = c[2];
        e[7] = c[3];
        e[8] = k.ex;
        e[9] = k.ey;
        qor::drawing::path_set_bounds(out, std::min(std::min(k.sx, c[0]), std::min(c[2], k.ex)),
                        std::max(std::max(k.sx, c[0]), std::max(c[2], k.ex)),
                        std::min(std::min(k.sy, c[1]), std::min(c[3], k.ey)),
                        std::max(std::max(k.sy, c[1]), std::max(c[3], k.ey)));
        return;
    }
    build_piece_path(cp, c);
}

void build_piece(CordPath* cp, double a)
{
    float c[4];
    piece_controls(*cp, a, c);
    write_piece(cp, c);
}

// Builds the cord's path; its bounds are read from it when first asked.
void build_path(t_jpatchline* l)
{
    t_jpatcher* p = l->patcher;
    const double width = p ? p->p_cordwidth : 3.0;
    const Curvature k = curvature_now(l);
    const double a = k.a;
    const long flag = k.flag;
    // the animation's values are not stored as the path's; they only tell
    // whether the path is of the current step
    const double off = (static_cast<long long>(width) % 2) ? 0.5 : 0.0;
    CordPath* cached = cordpath_of(l->path);
    if (!cached) {
        cached = pool().make(l);
        l->path = &cached->path;
    }
    cached->patcher = p;
    if (k.animated) {
        cached->animcurvature = a;
    } else {
        cached->curvature = a;
        cached->curved = flag;
        cached->animcurvature = std::numeric_limits<double>::quiet_NaN();
    }
    cached->boundsvalid = false;
    cached->flatvalid = false;
    drop_kept_shapes(*cached);
    long n = 0;
    const double* m = jpatchline_midpoints(l, &n);
    if (n == 0 && flag == 1) {   // the common cord: one curve between two boxes
        const bool bendable = std::fabs(100 * a) < kPieceLimit;
        if (bendable && cached->piece.valid && cached->piece.off == off) {
            build_piece(cached, a);   // its ends are those the piece was read from
            return;
        }
        ends_of(l, cached);
        if (cached->hasstart && cached->hasend) {
            prepare_piece(cached, cached->ends, off);
            if (bendable && cached->piece.valid) {
                build_piece(cached, a);
                return;
            }
        }
    }
    // Straight pieces get rounded corners, so a cord with midpoints is built
    // in the path builder and rounded into the cord's path; a cord without
    // any has no corner and is built in its own path at once.
    if (n > 0)
        cached->piece.valid = false;   // only a cord without midpoints is one piece
    Path& out = n > 0 ? jgraphics_edit_path(builder()) : cached->path;
    out.clear();
    ends_of(l, cached);
    if (cached->hasstart) {
        const double sx = cached->ends[0], sy = cached->ends[1];
        out.startNewSubPath((float)(trunc_(sx) + off), (float)(trunc_(sy) + off));
        const bool bothboxes = l->box1 && l->box2;
        double px = sx, py = sy;
        for (long i = 0; i < n; ++i) {
            const double mx = m[2 * i], my = m[2 * i + 1];
            if (flag == 1 && i == 0 && !bothboxes && l->straightthresh == 0)
                curve(out, px, py, mx, my, a, off);
            else
                out.lineTo((float)(trunc_(mx) + off), (float)(trunc_(my) + off));
            px = mx;
            py = my;
        }
        if (cached->hasend) {
            const double ex = cached->ends[2], ey = cached->ends[3];
            if (flag == 1 && (n == 0 || (n == 1 && !bothboxes && l->straightthresh == 0)))
                curve(out, px, py, ex, ey, a, off);
            else
                out.lineTo((float)(trunc_(ex) + off), (float)(trunc_(ey) + off));
        }
    }
    if (n > 0)
        jpatchline_roundcorners(out, static_cast<float>(flag == 1 ? a * 50 : 3), cached->path);
}

// The path was built with another curvature than the one in effect now, or
// in another step of the animation.
bool stale(t_jpatchline* l)
{
    const Curvature k = curvature_now(l);
    const CordPath* cp = cordpath_of(l->path);
    if (!cp)
        return true;
    const double built = cp->animcurvature;
    if (k.animated)
        return !(built == k.a);   // NaN: built outside the animation
    return !std::isnan(built) || cp->curvature != k.a || cp->curved != k.flag;
}

void ensure_bounds(t_jpatchline* l)
{
    if (!l->path || cordpath_of(l->path)->boundsvalid)
        return;
    CordPath* cp = cordpath_of(l->path);
    long n = 0;
    jpatchline_midpoints(l, &n);
    if (n > 0)
        set_bounds(cp->bounds, cp->path);
    else
        set_bounds_of_piece(cp->bounds, cp->path);
    cp->boundsvalid = true;
}

// A step of the curve animation: every cached path not of the step is
// rebuilt. A one-piece cord is bent from its record alone, without reading
// its cord; others (and every path once the animation is over) are rebuilt
// as a query would.
void rebuild_all()
{
    if (!animating()) {
        pool().each([](CordPath& cp) {
            if (stale(cp.cord))
                build_path(cp.cord);
        });
        return;
    }
    const t_jpatcher* patcher = reinterpret_cast<const t_jpatcher*>(&s_builder);   // none yet
    double a = 0, off = 0;
    bool bendable = false;
    pool().each_block([&patcher, &a, &off, &bendable](CordPath* records, const bool* live, size_t used) {
        const t_jpatcher* p = patcher;
        double sa = a, soff = off;
        bool sbendable = bendable;
        for (size_t i = 0; i < used; ++i) {
            if (!live[i])
                continue;
            CordPath& cp = records[i];
            if (cp.patcher != p) {
                p = cp.patcher;
                const double width = p ? p->p_cordwidth : 3.0;
                soff = (static_cast<long long>(width) % 2) ? 0.5 : 0.0;
                sa = animated_curvature(p ? p->p_cordcurvature : 0.3);
                sbendable = std::fabs(100 * sa) < kPieceLimit;
            }
            if (!cp.piece.valid || cp.piece.off != soff || !sbendable) {
                if (stale(cp.cord))
                    build_path(cp.cord);
                continue;
            }
            if (cp.animcurvature == sa)
                continue;   // already of this step
            cp.animcurvature = sa;
            cp.boundsvalid = false;
            cp.flatvalid = false;
            drop_kept_shapes(cp);
            float c[4];
            piece_controls(cp, sa, c);
            write_piece(&cp, c);
        }
        patcher = p;
        a = sa;
        off = soff;
        bendable = sbendable;
    });
}

t_jrgba color_in_effect(t_jpatchline* l)
{
    if (l->customcolor || !l->patcher)
        return jpatchline_colour(l);
    return l->patcher->p_default_plcolor;
}

t_jrgba contrasting(const t_jrgba& c, float amount)
{
    return jrgba_from_juce_color(juce_color_from_jrgba(&c).contrasting(amount));
}

double paint_width(t_jpatchline* l)
{
    const double w = l->patcher ? l->patcher->p_cordwidth : 3.0;
    return w > 1 ? w - 1 : w;
}

double outline_width(t_jpatchline* l)
{
    return l->patcher ? l->patcher->p_cordinnerwidth : 0.5;
}

void stroke_outline(t_jgraphics* g, t_jpath* path, double width, double outline, const t_jrgba& colour)
{
    t_jpath* o = jgraphics_path_createstroked(path, width, JGRAPHICS_LINE_JOIN_MITER, JGRAPHICS_LINE_CAP_BUTT);
    jgraphics_new_path(g);
    jgraphics_append_path(g, o);
    jgraphics_set_dash(g, nullptr, 0, 0);
    jgraphics_set_line_width(g, outline);
    jgraphics_set_source_jrgba(g, &colour);
    jgraphics_stroke(g);
    jgraphics_path_destroy(o);
}

// The software renderer's current state, filled into directly (the toolkit
// offers no call to fill an edge table as a shape).
using SoftwareState = juce::RenderingHelpers::SoftwareRendererSavedState;

// A kept table above this many rows is not kept (its shape is converted at
// each fill), so that no cord holds a large table.
constexpr int kKeptTableRows = 1024;

// Fills shape under t as jg.fillPath(shape, t) does. On the software renderer
// the shape's edge table is made by scan_lines_into (the same table at less
// cost; the shapes kept for cords are all straight pieces), kept in kept from
// the second fill under the same device transform and clip bounds, and filled
// again while they stay. Tables are filled where they are (fill_edge_table):
// a first fill's in a table of the thread's, a kept one in place.
void fill_kept(juce::Graphics& jg, const Path& shape, const juce::AffineTransform& t, KeptTable& kept)
{
    SoftwareState* state = qor::drawing::software_renderer_state(jg);
    if (state == nullptr) {
        jg.fillPath(shape, t);
        return;
    }
    if (jg.isClipEmpty() || shape.isEmpty())
        return;
    SoftwareState& st = *state;
    if (st.clip == nullptr)
        return;
    const juce::AffineTransform trans = st.transform.getTransformWith(t);
    const juce::Rectangle<int> clipRect = st.clip->getClipBounds();
    if (!shape.getBoundsTransformed(trans).getSmallestIntegerContainer().intersects(clipRect))
        return;
    const bool same = kept.primed && kept.transform == trans && kept.clip == clipRect;
    if (same && kept.table) {
        qor::drawing::fill_edge_table(st, *kept.table);
        return;
    }
    if (!same || clipRect.getHeight() > kKeptTableRows) {
        // the first fill under this transform and clip only primes
        kept.keep(nullptr);
        kept.primed = clipRect.getHeight() <= kKeptTableRows;
        kept.transform = trans;
        kept.clip = clipRect;
        // The scan lays out the table's rows and bounds itself, in new
        // storage; the table keeps its last rows until the next scan, unless
        // they are many.
        thread_local juce::EdgeTable scratch {juce::Rectangle<int>()};
        if (scan_lines_into(scratch, clipRect, shape, trans)) {
            qor::drawing::fill_edge_table(st, scratch);
            if (clipRect.getHeight() > kKeptTableRows)
                scratch = juce::EdgeTable(juce::Rectangle<int>());
        } else {
            qor::drawing::fill_edge_table(st, juce::EdgeTable(clipRect, shape, trans));
        }
        return;
    }
    // made at a generous width per row, then kept at the width its rows need
    // (the same edges), and filled in place
    auto* table = new juce::EdgeTable(juce::Rectangle<int>());
    if (!scan_lines_into(*table, clipRect, shape, trans)) {
        delete table;
        table = new juce::EdgeTable(clipRect, shape, trans);
    }
    kept.keep(table);
    kept.table->optimiseTable();
    kept.transform = trans;
    kept.clip = clipRect;
    qor::drawing::fill_edge_table(st, *kept.table);
}

// Paths a first paint strokes into (edge, solid, dashes): their storage is
// reused from cord to cord. Main thread.
Path* scratch_paths()
{
    static auto* paths = new Path[3];
    return paths;
}

bool finite_path(const Path& p)
{
    const juce::Rectangle<float> b = p.getBounds();
    return std::isfinite(b.getX()) && std::isfinite(b.getY()) && std::isfinite(b.getWidth()) &&
           std::isfinite(b.getHeight());
}

// The toolkit graphics of a context that strokes and fills as a fresh one
// does (no user transform, no dashes, mitred joins, butt caps, the non-zero
// winding rule), where a paint may fill
// the cord's kept shapes instead of stroking; null for any other.
juce::Graphics* plain_context(t_jgraphics* g)
{
    const t_jgraphics_state* st = g->state;
    if (!st->userMatrix.isIdentity() || st->dashCount > 0 || st->lineJoin != 0 || st->lineCap != 0 ||
        st->fillRule != 0)
        return nullptr;
    return jgraphics_context_graphics(g);
}

// The cord's path stroked at width (canvas units), as the paints fill it,
// made when the width differs from the one it was made at.
void ensure_outline(CordPath* cached, double width)
{
    if (cached->outlinewidth == width && cached->outlinemade)
        return;
    // as jgraphics_path_createstroked strokes it (mitred, butt ends), into the outline's own storage
    stroke_mitered_butt(cached->outline, cached->path, (float)width, {}, 4.0f);
    cached->outlinewidth = width;
    cached->outlinemade = true;
    ++cached->outlineserial;
    cached->outlinetable.drop();
}

// Fills the edge of the kept outline, the outline stroked at edgewidth in the
// context's current source, as stroking the outline as the current path would
// draw it (the same width under the base transform, at the graphics' pixel
// scale). The stroke is kept from the second paint with the same outline,
// transform, width and scale.
void fill_kept_edge(t_jgraphics* g, juce::Graphics& jg, CordPath* cached, double edgewidth)
{
    const juce::AffineTransform& base = g->state->baseMatrix;
    jgraphics_set_line_width(g, edgewidth);
    const float w = (float)edgewidth * jgraphics_stroke_scale(base);
    const float scale = jg.getInternalContext().getPhysicalPixelScaleFactor();
    const bool same = cached->edgeserial == cached->outlineserial && cached->edgewidth == w &&
                      cached->edgescale == scale && cached->edgetransform == base;
    const Path* shape = &cached->edge;
    if (!same || !cached->edgekept) {
        // the first paint under this key strokes into a scratch path; the second keeps the stroke
        Path& out = same ? cached->edge : scratch_paths()[0];
        stroke_mitered_butt(out, cached->outline, w, base, scale);   // writes out whole
        if (!same) {
            cached->edgeserial = cached->outlineserial;
            cached->edgewidth = w;
            cached->edgescale = scale;
            cached->edgetransform = base;
            cached->edgetable.drop();
        }
        cached->edgekept = same;
        shape = &out;
    }
    jgraphics_apply_source_fill(g, jg, 1.0);
    fill_kept(jg, *shape, {}, cached->edgetable);
}

// --- a cord's look made at its whole-pixel origin, shared among cords of one shape ---

// The default paint under a plain context makes a cord's coverage (its
// outline and the outline's edge, scanned) from its path moved to the cord's
// whole-pixel origin, and places it by whole pixels. Strokes are computed in
// single precision, so a shape stroked at its absolute place differs from
// place to place by a level here and there; made at the origin, two cords of
// the same relative path give the same pixels wherever they are, and one
// coverage serves both. The origin lies left of and above the path by a
// margin that holds the whole look.
double origin_margin(double width)
{
    return 8 + 4 * std::ceil(std::max(width, 1.0));
}

juce::Point<double> paint_origin(const CordPath& cp, double width)
{
    const juce::Rectangle<float> b = cp.path.getBounds();
    const double m = origin_margin(width);
    return {std::floor(static_cast<double>(b.getX())) - m, std::floor(static_cast<double>(b.getY())) - m};
}

// Places beyond this (device pixels) are drawn at their absolute place: an
// edge table's points (256ths of a pixel) must stay within an int.
constexpr double kMaxPlace = 1 << 21;

// What shapes the coverage: the path's elements relative to the origin, the
// outline's width (canvas units), the edge's width (device units), the pixel
// scale and the transform from the origin to the device less its whole
// pixels.
struct CoverageKey {
    std::vector<float> elements;
    float width = 0, edge = 0, scale = 1;
    float t[6] = {};
    size_t hash = 0;
    bool operator==(const CoverageKey& o) const
    {
        return hash == o.hash && width == o.width && edge == o.edge && scale == o.scale &&
               std::equal(t, t + 6, o.t) && elements == o.elements;
    }
    void rehash()
    {
        uint64_t h = 1469598103934665603ull;
        auto mix = [&h](const void* p, size_t n) {
            const auto* b = static_cast<const unsigned char*>(p);
            for (size_t i = 0; i < n; ++i)
                h = (h ^ b[i]) * 1099511628211ull;
        };
        mix(elements.data(), elements.size() * sizeof(float));
        mix(&width, sizeof width);
        mix(&edge, sizeof edge);
        mix(&scale, sizeof scale);
        mix(t, sizeof t);
        hash = static_cast<size_t>(h);
    }
};

// A shape's coverage: its outline under the key's transform and the
// outline's edge, each scanned within its own pixels.
struct SharedCoverage {
    std::atomic<int> refs {1};
    CoverageKey key;
    juce::EdgeTable outline {juce::Rectangle<int>()}, edge {juce::Rectangle<int>()};
    size_t bytes = 0;        // of its tables and relative path
    // the pixels the tables' fills found and left, for the next
    // cords of this look (bounded on their own)
    qor::drawing::TableStamps outlineStamps, edgeStamps;
};

void release_coverage(SharedCoverage*& c)
{
    if (c && c->refs.fetch_sub(1) == 1)
        delete c;
    c = nullptr;
}

// The coverages made lately, shared by the cords of every view and window:
// at most kMaxEntries of them and kMaxBytes of tables, the least recently
// used let go first (a cord painting one keeps it while it stays current).
class CoverageCache {
public:
    static constexpr size_t kMaxEntries = 4096;
    static constexpr size_t kMaxBytes = size_t {32} << 20;

    // The coverage of key with a reference for the caller, or null.
    SharedCoverage* find(const CoverageKey& key)
    {
        std::lock_guard lock(mutex_);
        auto range = index_.equal_range(key.hash);
        for (auto it = range.first; it != range.second; ++it) {
            SharedCoverage* c = *it->second;
            if (c->key == key) {
                lru_.splice(lru_.begin(), lru_, it->second);
                c->refs.fetch_add(1);
                return c;
            }
        }
        return nullptr;
    }

    // Keeps c (the cache takes a reference of its own).
    void add(SharedCoverage* c)
    {
        std::lock_guard lock(mutex_);
        c->refs.fetch_add(1);
        lru_.push_front(c);
        index_.emplace(c->key.hash, lru_.begin());
        bytes_ += c->bytes;
        while (!lru_.empty() && (lru_.size() > kMaxEntries || bytes_ > kMaxBytes)) {
            SharedCoverage* old = lru_.back();
            auto range = index_.equal_range(old->key.hash);
            for (auto it = range.first; it != range.second; ++it)
                if (*it->second == old) {
                    index_.erase(it);
                    break;
                }
            lru_.pop_back();
            bytes_ -= old->bytes;
            release_coverage(old);
        }
    }

    void counts(size_t& entries, size_t& bytes)
    {
        std::lock_guard lock(mutex_);
        entries = lru_.size();
        bytes = bytes_;
    }

private:
    std::mutex mutex_;
    std::list<SharedCoverage*> lru_;
    std::unordered_multimap<size_t, std::list<SharedCoverage*>::iterator> index_;
    size_t bytes_ = 0;
};

CoverageCache& coverage_cache()
{
    static auto* c = new CoverageCache;   // cords may hold coverages until the end
    return *c;
}

// The path's elements moved by (-ox, -oy) into out; false for a path of
// unknown elements.
bool relative_elements(const Path& p, float ox, float oy, std::vector<float>& out)
{
    const juce::Array<float>& d = qor::drawing::path_elements(p);
    const float* e = d.begin();
    const int n = d.size();
    const qor::drawing::PathMarkers& m = s_markers;
    out.clear();
    for (int i = 0; i < n;) {
        const float marker = e[i++];
        out.push_back(marker);
        const int points = marker == m.move || marker == m.line ? 2
                           : marker == m.quad                    ? 4
                           : marker == m.cubic                   ? 6
                           : marker == m.close                   ? 0
                                                                 : -1;
        if (points < 0 || i + points > n)
            return false;
        for (int k = 0; k < points; k += 2) {
            out.push_back(e[i + k] - ox);
            out.push_back(e[i + k + 1] - oy);
        }
        i += points;
    }
    return !out.empty() && out[0] == m.move;
}

void path_of_elements(const std::vector<float>& el, Path& out)
{
    const qor::drawing::PathMarkers& m = s_markers;
    out.clear();
    const float* e = el.data();
    for (size_t i = 0; i < el.size();) {
        const float marker = e[i++];
        if (marker == m.move) {
            out.startNewSubPath(e[i], e[i + 1]);
            i += 2;
        } else if (marker == m.line) {
            out.lineTo(e[i], e[i + 1]);
            i += 2;
        } else if (marker == m.quad) {
            out.quadraticTo(e[i], e[i + 1], e[i + 2], e[i + 3]);
            i += 4;
        } else if (marker == m.cubic) {
            out.cubicTo(e[i], e[i + 1], e[i + 2], e[i + 3], e[i + 4], e[i + 5]);
            i += 6;
        } else {
            out.closeSubPath();
        }
    }
}

size_t table_bytes(const juce::EdgeTable& t)
{
    return static_cast<size_t>(qor::drawing::edge_table_stride(t)) * t.getMaximumBounds().getHeight() * sizeof(int) +
           sizeof(juce::EdgeTable);
}

// Scans shape under t into table, within the shape's own pixels and one
// more on each side (so that no edge point meets the table's limits).
void scan_whole(juce::EdgeTable& table, const Path& shape, const juce::AffineTransform& t)
{
    const juce::Rectangle<int> area = shape.getBoundsTransformed(t).getSmallestIntegerContainer().expanded(1);
    if (!scan_lines_into(table, area, shape, t))
        table = juce::EdgeTable(area, shape, t);
    table.optimiseTable();
}

// The outline stroked from the coverage's relative path, and its edge.
void make_shapes(const CoverageKey& key, const juce::AffineTransform& t, Path& outline, Path& edge)
{
    thread_local Path relative;
    path_of_elements(key.elements, relative);
    // as jgraphics_path_createstroked strokes it, and the edge as the context strokes that
    stroke_mitered_butt(outline, relative, key.width, {}, 4.0f);
    outline.setUsingNonZeroWinding(true);
    stroke_mitered_butt(edge, outline, key.edge, t, key.scale);
}

// The table moved by (dx, dy) and cut to clip (within its bounds) as a scan
// of its shape within clip makes it: the rows within the clip, edge points
// beyond a side moved onto it (beyond the right side, onto its last 256th).
void cut_table_into(const juce::EdgeTable& src, int dx, int dy, const juce::Rectangle<int>& clip,
                    juce::EdgeTable& out)
{
    const juce::Rectangle<int> from = src.getMaximumBounds().translated(dx, dy);
    const int stride = qor::drawing::edge_table_stride(src);
    const int* rows = qor::drawing::edge_table_rows(src);
    juce::HeapBlock<int>& to = qor::drawing::edge_table_rows(out);
    to.malloc(static_cast<size_t>(stride) * static_cast<size_t>(2 + std::max(0, clip.getHeight())));
    const int left = clip.getX() * 256, right = clip.getRight() * 256 - 1, shift = dx * 256;
    int* line = to.get();
    for (int y = clip.getY(); y < clip.getBottom(); ++y, line += stride) {
        line[0] = 0;
        if (y < from.getY() || y >= from.getBottom())
            continue;
        const int* row = rows + static_cast<size_t>(y - from.getY()) * static_cast<size_t>(stride);
        const int n = row[0];
        line[0] = n;
        for (int k = 0; k < n; ++k) {
            line[1 + 2 * k] = std::clamp(row[1 + 2 * k] + shift, left, right);
            line[2 + 2 * k] = row[2 + 2 * k];
        }
    }
    qor::drawing::edge_table_set_bounds(out, clip);
    qor::drawing::edge_table_set_layout(out, (stride - 1) / 2, stride);
}

// Fills a coverage's table (made at the origin) moved by (dx, dy) whole
// pixels. A table within the clip's bounds is filled as moved (read where it
// is); one the clip cuts is cut to the clip, as the context's own fill of
// the shape within the clip makes it (read where it is when filled straight
// into the picture, otherwise through a cut copy).
void fill_placed(SoftwareState& st, juce::EdgeTable& table, int dx, int dy, qor::drawing::TableStamps& stamps)
{
    if (st.clip == nullptr || table.isEmpty())
        return;
    const juce::Rectangle<int> clipRect = st.clip->getClipBounds();
    const juce::Rectangle<int> placed = table.getMaximumBounds().translated(dx, dy);
    if (!placed.intersects(clipRect))
        return;
    if (clipRect.contains(placed)) {
        qor::drawing::fill_edge_table_moved(st, table, dx, dy, &stamps);
        return;
    }
    if (qor::drawing::fill_edge_table_cut(st, table, dx, dy, clipRect, &stamps))
        return;
    thread_local juce::EdgeTable scratch {juce::Rectangle<int>()};
    cut_table_into(table, dx, dy, clipRect.getIntersection(placed), scratch);
    qor::drawing::fill_edge_table(st, scratch);
    if (scratch.getMaximumBounds().getHeight() > kKeptTableRows)
        scratch = juce::EdgeTable(juce::Rectangle<int>());
}

// The default paint's look filled from the coverage at the cord's origin:
// false (nothing drawn) where it does not apply (another renderer, a device
// transform beyond whole pixels, a rotated or skewed base, a path beyond
// finite or far places).
bool paint_at_origin(t_jgraphics* g, juce::Graphics& jg, CordPath* cp, double width, double edgewidth,
                     const t_jrgba& colour, const t_jrgba& edgecolour)
{
    SoftwareState* st = qor::drawing::software_renderer_state(jg);
    if (st == nullptr || !st->transform.isOnlyTranslated || !finite_path(cp->path))
        return false;
    const juce::AffineTransform& base = g->state->baseMatrix;
    if (base.mat01 != 0 || base.mat10 != 0)
        return false;
    const juce::Point<double> o = paint_origin(*cp, width);
    if (!(std::fabs(o.x) < kMaxPlace && std::fabs(o.y) < kMaxPlace))
        return false;
    // the transform from the origin, split into whole pixels and the rest
    const juce::AffineTransform fromOrigin =
        juce::AffineTransform::translation(static_cast<float>(o.x), static_cast<float>(o.y)).followedBy(base);
    const double wx = std::floor(static_cast<double>(fromOrigin.mat02)),
                 wy = std::floor(static_cast<double>(fromOrigin.mat12));
    if (!(std::fabs(wx) < kMaxPlace && std::fabs(wy) < kMaxPlace))
        return false;
    const juce::AffineTransform rest(fromOrigin.mat00, 0, static_cast<float>(fromOrigin.mat02 - wx), 0,
                                     fromOrigin.mat11, static_cast<float>(fromOrigin.mat12 - wy));
    const int dx = static_cast<int>(wx) + st->transform.offset.x, dy = static_cast<int>(wy) + st->transform.offset.y;
    const float edge = static_cast<float>(edgewidth) * jgraphics_stroke_scale(base);
    const float scale = jg.getInternalContext().getPhysicalPixelScaleFactor();
    if (cp->outlinewidth != width) {   // a new path or width: what was made from the old is stale
        cp->outlinewidth = width;
        cp->outlinemade = false;
        ++cp->outlineserial;
        cp->outlinetable.drop();
    }
    if (!(cp->coverage && cp->coverageserial == cp->outlineserial && cp->coverageedge == edge &&
          cp->coveragetransform == rest && cp->coverage->key.scale == scale)) {
        release_coverage(cp->coverage);
        thread_local CoverageKey key;
        if (!relative_elements(cp->path, static_cast<float>(o.x), static_cast<float>(o.y), key.elements))
            return false;
        key.width = static_cast<float>(width);
        key.edge = edge;
        key.scale = scale;
        const float t[6] = {rest.mat00, rest.mat01, rest.mat02, rest.mat10, rest.mat11, rest.mat12};
        std::copy(t, t + 6, key.t);
        key.rehash();
        SharedCoverage* c = coverage_cache().find(key);
        if (!c) {
            c = new SharedCoverage;
            c->key = key;
            thread_local Path outline, stroked;
            make_shapes(key, rest, outline, stroked);
            if (!finite_path(outline) || !finite_path(stroked)) {
                delete c;
                return false;
            }
            scan_whole(c->outline, outline, rest);
            scan_whole(c->edge, stroked, {});
            c->bytes = table_bytes(c->outline) + table_bytes(c->edge) + key.elements.size() * sizeof(float);
            // a step of the curve animation makes shapes no later paint asks for
            if (!animating())
                coverage_cache().add(c);
        }
        cp->coverage = c;
        cp->coverageserial = cp->outlineserial;
        cp->coverageedge = edge;
        cp->coveragetransform = rest;
    }
    SharedCoverage& c = *cp->coverage;
    jgraphics_new_path(g);
    jgraphics_set_source_jrgba(g, &colour);
    jgraphics_apply_source_fill(g, jg, 1.0);
    if (!jg.isClipEmpty())
        if (SoftwareState* s = qor::drawing::software_renderer_state(jg))
            fill_placed(*s, c.outline, dx, dy, c.outlineStamps);
    jgraphics_set_line_width(g, edgewidth);
    jgraphics_set_source_jrgba(g, &edgecolour);
    jgraphics_apply_source_fill(g, jg, 1.0);
    if (!jg.isClipEmpty())
        if (SoftwareState* s = qor::drawing::software_renderer_state(jg))
            fill_placed(*s, c.edge, dx, dy, c.edgeStamps);
    return true;
}

void default_paint(t_jpatchline* l, t_jgraphics* g)
{
    const t_jrgba c = color_in_effect(l);
    const double contrast = l->patcher ? l->patcher->p_cordcontrast : 0.3;
    CordPath* cached = cordpath_of(l->path);
    const t_jrgba edge = contrasting(c, static_cast<float>(contrast));
    // A plain context fills the coverage made at the cord's origin (or, where
    // that does not apply, the outline and its kept edge) straight into the
    // toolkit graphics; any other draws through its own fill and stroke. All
    // leave the context's path empty and its source the edge's colour.
    juce::Graphics* jg = plain_context(g);
    if (jg && paint_at_origin(g, *jg, cached, paint_width(l), outline_width(l), c, edge))
        return;
    // the stroked outline is kept with the path: a paint only fills and edges it
    ensure_outline(cached, paint_width(l));
    if (jg && finite_path(cached->outline)) {
        jgraphics_new_path(g);
        cached->outline.setUsingNonZeroWinding(true);
        jgraphics_set_source_jrgba(g, &c);
        jgraphics_apply_source_fill(g, *jg, 1.0);
        fill_kept(*jg, cached->outline, g->state->baseMatrix, cached->outlinetable);
        jgraphics_set_source_jrgba(g, &edge);
        fill_kept_edge(g, *jg, cached, outline_width(l));
        return;
    }
    jgraphics_new_path(g);
    jgraphics_append_path(g, reinterpret_cast<t_jpath*>(&cached->outline));
    jgraphics_set_source_jrgba(g, &c);
    jgraphics_fill_preserve(g);
    jgraphics_set_line_width(g, outline_width(l));
    jgraphics_set_source_jrgba(g, &edge);
    jgraphics_stroke(g);
}

// Dashes finer than this many pieces per path draw as a solid line (as the
// context's dashed stroke does).
constexpr double kTypedMaxDashPieces = 1e6;

// A typed paint's solid stroke and dashes, kept with the path from the second
// paint with the same width, dashes and (for the solid stroke, made in device
// units) transform and pixel scale. Made as the context's stroke and dashed
// stroke make them.
struct TypedShapes {
    const Path* solid;
    const Path* dashes;
};

TypedShapes ensure_typed_shapes(t_jgraphics* g, juce::Graphics& jg, CordPath* cached, double width, double on,
                                double off)
{
    if (!cached->typed)
        cached->typed = new TypedKept;
    TypedKept& tk = *cached->typed;
    const juce::AffineTransform& base = g->state->baseMatrix;
    const float w = (float)width * jgraphics_stroke_scale(base);
    const float scale = jg.getInternalContext().getPhysicalPixelScaleFactor();
    const bool same = tk.serial == cached->outlineserial && tk.width == w && tk.scale == scale &&
                      tk.transform == base && tk.on == on && tk.off == off;
    if (same && tk.kept)
        return {&tk.solid, &tk.dashes};
    // the first paint under this key strokes into scratch paths; the second keeps the strokes
    Path& solidOut = same ? tk.solid : scratch_paths()[1];
    Path& dashesOut = same ? tk.dashes : scratch_paths()[2];
    stroke_mitered_butt(solidOut, cached->path, w, base, scale);
    // the dashes in canvas units (no user transform), filled under the base transform
    const float lengths[2] = {std::isfinite((float)on) && (float)on > 0 ? (float)on : 0.0f,
                              std::isfinite((float)off) && (float)off > 0 ? (float)off : 0.0f};
    const double cycle = (double)lengths[0] + lengths[1];
    const juce::PathStrokeType dashed((float)width, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
    dashesOut.clear();
    if (!(cycle > 0) || (double)cached->path.getLength() / cycle * 2 > kTypedMaxDashPieces) {
        stroke_mitered_butt(dashesOut, cached->path, (float)width, juce::AffineTransform(), 4.0f);
    } else {
        dashed.createDashedStroke(dashesOut, cached->path, lengths, 2, juce::AffineTransform(), 4.0f);
        dashesOut.setUsingNonZeroWinding(true);
    }
    if (!same) {
        tk.serial = cached->outlineserial;
        tk.solidtable.drop();
        tk.dashestable.drop();
        tk.width = w;
        tk.scale = scale;
        tk.transform = base;
        tk.on = on;
        tk.off = off;
    }
    tk.kept = same;
    return {&solidOut, &dashesOut};
}

// The built-in typed paints: a solid stroke, a dashed overlay, an outline.
void typed_paint(t_object* cord, t_object* view, const t_jrgba& fallback, bool solidIsCord, double on, double off)
{
    t_jgraphics* g = patcherview_get_jgraphics(view);
    auto* l = reinterpret_cast<t_jpatchline*>(cord);
    t_jpath* path = jpatchline_getpath(l);
    if (!g || !path)
        return;
    const t_jrgba c = l->customcolor ? jpatchline_colour(l) : fallback;
    const t_jrgba contrast = contrasting(c, 0.75f);
    const double w = paint_width(l);
    // A plain context fills the shapes kept with the path straight into the
    // toolkit graphics; any other strokes through its own calls. Both leave
    // the context's path empty, no dashes, the line width the edge's and the
    // source the contrast.
    CordPath* cached = cordpath_of(path);
    juce::Graphics* jg = plain_context(g);
    if (jg) {
        ensure_outline(cached, w);
        if (finite_path(cached->path) && finite_path(cached->outline)) {
            const TypedShapes shapes = ensure_typed_shapes(g, *jg, cached, w, on, off);
            jgraphics_new_path(g);
            jgraphics_set_source_jrgba(g, solidIsCord ? &c : &contrast);
            jgraphics_apply_source_fill(g, *jg, 1.0);
            fill_kept(*jg, *shapes.solid, {}, cached->typed->solidtable);
            jgraphics_set_source_jrgba(g, solidIsCord ? &contrast : &c);
            jgraphics_apply_source_fill(g, *jg, 1.0);
            fill_kept(*jg, *shapes.dashes, g->state->baseMatrix, cached->typed->dashestable);
            jgraphics_set_source_jrgba(g, &contrast);
            fill_kept_edge(g, *jg, cached, outline_width(l));
            return;
        }
    }
    jgraphics_set_line_width(g, w);
    jgraphics_new_path(g);
    jgraphics_append_path(g, path);
    jgraphics_set_source_jrgba(g, solidIsCord ? &c : &contrast);
    jgraphics_stroke_preserve(g);
    double dashes[2] = {on, off};
    jgraphics_set_dash(g, dashes, 2, 0);
    jgraphics_set_source_jrgba(g, solidIsCord ? &contrast : &c);
    jgraphics_stroke(g);
    stroke_outline(g, path, w, outline_width(l), contrast);
}

void paint_signal(t_object* cord, t_object* view, long, long)
{
    auto* l = reinterpret_cast<t_jpatchline*>(cord);
    const t_jrgba base = l->patcher ? l->patcher->p_default_sigplcolor : t_jrgba {0.6, 0.7, 0.2, 1};
    typed_paint(cord, view, base, true, 2, 4);
}

void paint_matrix(t_object* cord, t_object* view, long, long)
{
    auto* l = reinterpret_cast<t_jpatchline*>(cord);
    const t_jrgba base = l->patcher ? l->patcher->p_default_matrixplcolor : t_jrgba {0.4, 0.4, 0.4, 1};
    typed_paint(cord, view, base, false, 4, 2);
}

void paint_texture(t_object* cord, t_object* view, long, long)
{
    typed_paint(cord, view, {142 / 255.0, 198 / 255.0, 243 / 255.0, 1}, false, 4, 2);
}

void choose_paintmethod(t_jpatchline* l)
{
    t_symbol* key = jpatchline_gettype(l);
    if (!key)
        key = l->defpaintmethod;
    auto& table = paint_table();
    auto it = key ? table.find(key) : table.end();
    l->paintmethod = it != table.end() ? it->second : nullptr;
}

void path_destroy(void* path)
{
    pool().destroy(cordpath_of(path));
}

// --- messages ------------------------------------------------------------------------

void m_paint(t_jpatchline* l, t_object* view, long selected, long viewflag)
{
    QOR_DEBUG_ASSERT(systhread_ismainthread());
    t_jgraphics* g = patcherview_get_jgraphics(view);
    if (!g)
        return;
    if (l->path && stale(l))
        build_path(l);
    if (!jpatchline_getpath(l))
        return;
    // a cord leaving an inlet box takes the type of what reaches the subpatcher
    // box's inlet, which changes (a cord made outside, or loaded after the
    // subpatcher) without this cord being plugged again
    if (l->outlet && l->outlet->o_chain)
        choose_paintmethod(l);
    if (auto* pm = static_cast<PaintMethod*>(l->paintmethod))
        pm->fn(&l->l_ob, view, selected, viewflag);
    else
        default_paint(l, g);
    if (selected && !l->editactive) {
        jgraphics_new_path(g);
        jgraphics_append_path(g, reinterpret_cast<t_jpath*>(l->path));
        jgraphics_set_dash(g, nullptr, 0, 0);
        jgraphics_set_line_cap(g, JGRAPHICS_LINE_CAP_BUTT);
        jgraphics_set_line_width(g, 5);
        jgraphics_set_source_rgba(g, 0, 0.2, 0.8, 0.35);
        jgraphics_stroke(g);
    }
}

void m_getbounds(t_jpatchline* l, t_rect* r)
{
    jpatchline_getbounds(l, r);
}

void* m_getpath(t_jpatchline* l)
{
    return jpatchline_getpath(l);
}

t_atom_long m_hittest(t_jpatchline* l, t_symbol*, long argc, t_atom* argv, t_atom* rv)
{
    if (argc < 4 || !argv)
        return -1;
    const long hit = jpatchline_hittest_rect(l, atom_getfloat(argv), atom_getfloat(argv + 1), atom_getfloat(argv + 2),
                                             atom_getfloat(argv + 3));
    if (rv)
        atom_setlong(rv, hit);
    return 0;
}

// A piece meets the rectangle when it crosses one of its edges (single precision).
bool piece_meets(double x1, double y1, double x2, double y2, double rx, double ry, double rw, double rh)
{
    if ((x1 < rx && x2 < rx) || (y1 < ry && y2 < ry) || (x1 > rx + rw && x2 > rx + rw) ||
        (y1 > ry + rh && y2 > ry + rh))
        return false;
    const juce::Line<float> piece(static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2),
                                  static_cast<float>(y2));
    const float l = static_cast<float>(rx), t = static_cast<float>(ry), r = static_cast<float>(rx + rw),
                b = static_cast<float>(ry + rh);
    for (const juce::Line<float>& edge : {juce::Line<float>(l, t, l, b), juce::Line<float>(l, t, r, t),
                                          juce::Line<float>(l, b, r, b), juce::Line<float>(r, t, r, b)})
        if (piece.intersects(edge))
            return true;
    return false;
}

// --- the animator -----------------------------------------------------------------------

int redraw_patcher(t_object* p, void*)
{
    jpatcher_patchernotify(reinterpret_cast<t_jpatcher*>(p), gensym("redraw"));
    return 0;
}

void animator_qfn(Animator*)
{
    rebuild_all();   // the paths of this step, before the views ask for them
    patcher_eachdo(qor::as_method(redraw_patcher), nullptr);
}

void animator_tick(Animator* x)
{
    const double elapsed = systimer_gettime() - x->start.load();
    if (elapsed < x->duration.load()) {
        x->progress.store(elapsed / x->duration.load());
        clock_fdelay(x->clock, 33);
    } else {
        x->progress.store(1);
        x->start.store(0);
    }
    qelem_set(x->qelem);
}

void animator_free(Animator* x)
{
    if (x->clock)
        object_free(x->clock);
    if (x->qelem)
        qelem_free(x->qelem);
}

Animator* animator()
{
    if (s_animator)
        return s_animator;
    if (!s_animator_class) {
        s_animator_class = class_new("jpatchlineanimator", nullptr, qor::as_method(animator_free), sizeof(Animator),
                                     nullptr, 0);
        class_register(gensym("nobox"), s_animator_class);
    }
    auto* x = static_cast<Animator*>(object_alloc(s_animator_class));
    if (!x)
        return nullptr;
    x->clock = clock_new(x, qor::as_method(animator_tick));
    x->qelem = qelem_new(x, qor::as_method(animator_qfn));
    s_animator = x;
    return x;
}

t_errorcode pref_get(t_object*, t_object*, long* ac, t_atom** av)
{
    char alloc = 0;
    if (atom_alloc(ac, av, &alloc) != QOR_ERR_NONE)
        return QOR_ERR_GENERIC;
    atom_setlong(*av, s_curved);
    *ac = 1;
    return QOR_ERR_NONE;
}

t_errorcode pref_set(t_object*, t_object*, long ac, t_atom* av)
{
    const long on = (ac > 0 && av) ? (atom_getlong(av) != 0) : 0;
    const bool startup = [] {
        t_eventcontext* ec = eventcontext_get();
        return ec && ec->ec_class == EVENTCONTEXT_CLASS_STARTUP;
    }();
    const double duration = (jkeyboard_getcurrentmodifiers() & 2) ? 2500 : on ? 1000 : 500;
    jpatchline_setcurved(on, startup ? 0 : 1, duration);
    return QOR_ERR_NONE;
}

}  // namespace

void jpatchline_roundcorners(const Path& src, float radius, Path& dst)
{
    dst.clear();
    dst.setUsingNonZeroWinding(src.isUsingNonZeroWinding());
    Path::Iterator it(src);
    if (radius <= 0.01f) {
        while (it.next()) {
            switch (it.elementType) {
            case Path::Iterator::startNewSubPath: dst.startNewSubPath(it.x1, it.y1); break;
            case Path::Iterator::lineTo: dst.lineTo(it.x1, it.y1); break;
            case Path::Iterator::quadraticTo: dst.quadraticTo(it.x1, it.y1, it.x2, it.y2); break;
            case Path::Iterator::cubicTo: dst.cubicTo(it.x1, it.y1, it.x2, it.y2, it.x3, it.y3); break;
            case Path::Iterator::closePath: dst.closeSubPath(); break;
            }
        }
        return;
    }
    // The end of the last straight piece is held back, since the next piece
    // may pull it back from the corner.
    bool lastWasLine = false, pending = false;
    float pendX = 0, pendY = 0;      // the held end point as it will be written
    float startX = 0, startY = 0;    // where the last straight piece began
    float joinX = 0, joinY = 0;      // where it ends (the corner)
    float curX = 0, curY = 0;
    auto flush = [&] {
        if (pending)
            dst.lineTo(pendX, pendY);
        pending = false;
    };
    auto length = [](float x1, float y1, float x2, float y2) {
        return std::hypot(static_cast<double>(x1 - x2), static_cast<double>(y1 - y2));
    };
    while (it.next()) {
        switch (it.elementType) {
        case Path::Iterator::startNewSubPath:
            flush();
            dst.startNewSubPath(it.x1, it.y1);
            curX = it.x1;
            curY = it.y1;
            lastWasLine = false;
            break;
        case Path::Iterator::lineTo: {
            const float endX = it.x1, endY = it.y1;
            if (lastWasLine) {
                const double len1 = length(startX, startY, joinX, joinY);
                if (len1 > 0) {
                    const double prop = std::min(0.5, radius / len1);
                    pendX = static_cast<float>(joinX - (joinX - startX) * prop);
                    pendY = static_cast<float>(joinY - (joinY - startY) * prop);
                }
                flush();
                const double len2 = length(endX, endY, joinX, joinY);
                if (len2 > 0) {
                    const double prop = std::min(0.5, radius / len2);
                    dst.quadraticTo(joinX, joinY, static_cast<float>(joinX + (endX - joinX) * prop),
                                    static_cast<float>(joinY + (endY - joinY) * prop));
                }
            }
            startX = curX;
            startY = curY;
            joinX = endX;
            joinY = endY;
            pendX = endX;
            pendY = endY;
            pending = true;
            lastWasLine = true;
            curX = endX;
            curY = endY;
            break;
        }
        case Path::Iterator::quadraticTo:
            flush();
            dst.quadraticTo(it.x1, it.y1, it.x2, it.y2);
            curX = it.x2;
            curY = it.y2;
            lastWasLine = false;
            break;
        case Path::Iterator::cubicTo:
            flush();
            dst.cubicTo(it.x1, it.y1, it.x2, it.y2, it.x3, it.y3);
            curX = it.x3;
            curY = it.y3;
            lastWasLine = false;
            break;
        case Path::Iterator::closePath:
            flush();
            dst.closeSubPath();
            lastWasLine = false;
            break;
        }
    }
    flush();
}

void jpatchline_rebuildpath(t_jpatchline* l)
{
    if (l)
        build_path(l);
}

bool jpatchline_builtcurve(t_jpatchline* l, double* curvature, long* curved)
{
    const CordPath* cp = l ? cordpath_of(l->path) : nullptr;
    if (!cp)
        return false;
    if (curvature)
        *curvature = cp->curvature;
    if (curved)
        *curved = static_cast<long>(cp->curved);
    return true;
}

void jpatchline_rebuildpaths(void)
{
    rebuild_all();
}

void jpatchline_sharedlooks(size_t* entries, size_t* bytes, size_t* maxentries, size_t* maxbytes)
{
    size_t e = 0, b = 0;
    coverage_cache().counts(e, b);
    if (entries)
        *entries = e;
    if (bytes)
        *bytes = b;
    if (maxentries)
        *maxentries = CoverageCache::kMaxEntries;
    if (maxbytes)
        *maxbytes = CoverageCache::kMaxBytes;
}

bool jpatchline_paintorigin(t_jpatchline* l, double* x, double* y)
{
    if (!l || !jpatchline_getpath(l))
        return false;
    const juce::Point<double> o = paint_origin(*cordpath_of(l->path), paint_width(l));
    if (x)
        *x = o.x;
    if (y)
        *y = o.y;
    return true;
}

QOR_BEGIN_C

void jpatchline_draw_init(void)
{
    static bool done = false;
    if (done)
        return;
    // the cord class first; during the patcher library's own start-up the view
    // class comes before the cord class, and the cord class's step runs this again
    if (!jpatchline_class())
        jpatcher_api_init();
    t_class* c = jpatchline_class();
    if (!c)
        return;
    done = true;
    qor::add_messages(c, {
        {"paint", qor::as_method(m_paint), {A_CANT}},
        {"getbounds", qor::as_method(m_getbounds), {A_CANT}},
        {"getpath", qor::as_method(m_getpath), {A_CANT}},
        {"hittest", qor::as_method(m_hittest), {A_GIMMEBACK}},
    });
    jpatchline_addpaintmethod(gensym("signal"), paint_signal, 3, 3);
    jpatchline_addpaintmethod(gensym("zob_matrix"), paint_matrix, 3, 3);
    jpatchline_addpaintmethod(gensym("zob_gl_texture"), paint_texture, 3, 3);
    t_jpatchline_drawhooks hooks {path_destroy, choose_paintmethod};
    jpatchline_setdrawhooks(&hooks);
    preferences_define("patchline_curved", "long", "Curved Patch Cords", "onoff", "Patching", 0,
                       qor::as_method(pref_get), qor::as_method(pref_set), 0);
}

t_errorcode jpatchline_addpaintmethod(t_symbol* type, t_jpatchline_paintfn fn, long a, long b)
{
    if (!type || !fn)
        return QOR_ERR_GENERIC;
    paint_entries().push_back(std::make_unique<PaintMethod>(PaintMethod {type, fn, a, b}));
    paint_table()[type] = paint_entries().back().get();
    return QOR_ERR_NONE;
}

t_jpath* jpatchline_getpath(t_jpatchline* l)
{
    if (!l)
        return nullptr;
    if (!l->path || stale(l))
        build_path(l);
    return reinterpret_cast<t_jpath*>(l->path);
}

void jpatchline_getbounds(t_jpatchline* l, t_rect* r)
{
    if (!r)
        return;
    *r = {};
    if (!jpatchline_getpath(l))
        return;
    ensure_bounds(l);
    *r = cordpath_of(l->path)->bounds;
}

void jpatchline_getouterbounds(t_jpatchline* l, t_rect* r)
{
    if (!r)
        return;
    *r = {};
    if (!l)
        return;
    // a cord with a path of the curvature in effect has its bounds at hand
    double sx = 0, sy = 0;
    if ((l->path && !stale(l)) || jpatchline_getstartpoint(l, &sx, &sy) != QOR_ERR_NONE) {
        jpatchline_getbounds(l, r);
        return;
    }
    double minx = sx, maxx = sx, miny = sy, maxy = sy;
    auto take = [&](double x, double y) {
        minx = std::min(minx, x);
        maxx = std::max(maxx, x);
        miny = std::min(miny, y);
        maxy = std::max(maxy, y);
    };
    long n = 0;
    const double* m = jpatchline_midpoints(l, &n);
    for (long i = 0; i < n; ++i)
        take(m[2 * i], m[2 * i + 1]);
    double ex = 0, ey = 0;
    if (l->box2 && jpatchline_getendpoint(l, &ex, &ey) == QOR_ERR_NONE)
        take(ex, ey);
    // Every piece is a line or a curve between two of these points (rounded
    // corners stay inside their pieces). A curve's control points, and so the
    // curve, lie at most 100 |a| above or below its ends, and beside them at
    // most 30 (a > 0) or 2 |a| dx (a < 0); the exact bounds add 2 on each
    // side, the pixel offset and truncation less than 1 more.
    const Curvature k = curvature_now(l);
    const double a = k.flag == 1 ? k.a : 0;
    const double gx = (a > 0 ? 30.0 : a < 0 ? std::max(30.0, -2 * a * (maxx - minx)) : 0) + 4;
    const double gy = 100 * std::fabs(a) + 4;
    *r = {minx - gx, miny - gy, maxx - minx + 2 * gx, maxy - miny + 2 * gy};
}

long jpatchline_hittest_rect(t_jpatchline* l, double x, double y, double w, double h)
{
    if (!l)
        return -1;
    long n = 0;
    const double* m = jpatchline_midpoints(l, &n);
    if (n > 0) {
        double px = 0, py = 0;
        const bool start = jpatchline_getstartpoint(l, &px, &py) == QOR_ERR_NONE;
        for (long i = 0; i < n; ++i) {
            const double mx = m[2 * i], my = m[2 * i + 1];
            if ((i > 0 || start) && piece_meets(px, py, mx, my, x, y, w, h))
                return i;
            px = mx;
            py = my;
        }
        double ex = 0, ey = 0;
        if (l->box2 && jpatchline_getendpoint(l, &ex, &ey) == QOR_ERR_NONE && piece_meets(px, py, ex, ey, x, y, w, h))
            return n;
        return -1;
    }
    if (!jpatchline_getpath(l))
        return -1;
    // the path crosses an edge of the rectangle: its pieces flattened as the
    // path's own line test does (tolerance 1), kept until the path changes
    ensure_bounds(l);
    const t_rect& bb = cordpath_of(l->path)->bounds;
    if (x > bb.x + bb.width || y > bb.y + bb.height || x + w < bb.x || y + h < bb.y)
        return -1;
    CordPath* cp = cordpath_of(l->path);
    if (!cp->flatvalid) {
        cp->flat.clear();
        juce::PathFlatteningIterator it(cp->path, juce::AffineTransform(), 1.0f);
        while (it.next())
            cp->flat.push_back({it.x1, it.y1, it.x2, it.y2});
        cp->flatvalid = true;
    }
    const float l0 = (float)x, t0 = (float)y, r0 = (float)(x + w), b0 = (float)(y + h);
    const juce::Line<float> edges[4] = {{l0, t0, r0, t0}, {r0, t0, r0, b0}, {l0, b0, r0, b0}, {l0, t0, l0, b0}};
    for (const auto& piece : cp->flat) {
        if (std::max(piece.getStartX(), piece.getEndX()) < l0 || std::min(piece.getStartX(), piece.getEndX()) > r0 ||
            std::max(piece.getStartY(), piece.getEndY()) < t0 || std::min(piece.getStartY(), piece.getEndY()) > b0)
            continue;   // wholly beside the rectangle: it meets no edge
        for (const auto& edge : edges)
            if (piece.intersects(edge))
                return 0;
    }
    return -1;
}

long jpatchline_getcurved(void)
{
    return s_curved;
}

void jpatchline_setcurved(long on, long animate, double durationms)
{
    Animator* x = animator();
    s_curved = on ? 1 : 0;
    if (!x || !animate)
        return;
    x->turningon = s_curved;
    x->duration.store(durationms);
    x->progress.store(0);
    x->start.store(systimer_gettime());
    clock_fdelay(x->clock, 0);
}

void jpatchline_animation_setprogress(double progress)
{
    Animator* x = animator();
    if (!x)
        return;
    if (progress >= 1) {
        x->progress.store(1);
        x->start.store(0);
    } else {
        if (x->start.load() <= 0)
            x->start.store(1);
        x->progress.store(progress < 0 ? 0 : progress);
    }
}

double jpatchline_animated_curvature(double curvature, double progress, long turningon)
{
    const double k = turningon ? -2 : -3;
    const double s = std::exp(k * progress) * std::cos(5 * juce::MathConstants<double>::pi * progress);
    return turningon ? curvature * (1 - s) : curvature * s;
}

QOR_END_C
