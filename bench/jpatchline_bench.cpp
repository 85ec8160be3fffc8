// Patch cords: routing, rebuilding paths and hit testing, each beside a
// reference in the same run.
//
// Routing: one cord routed across a 2,000 x 2,000 patcher of 500 boxes
// ("route": obstacle and halo grid, grid search with the cord's step costs,
// midpoints) against a plain A* written here with std::priority_queue over the
// same 3-pixel cells and the same costs (turns double, boxes x50, halos x2,
// negative cells x10), including building its cost grid.
// Rebuilding: the paths of 1,000 curved cords in a step of the curve
// animation (and, for comparison, cord by cord) against building the same
// juce::Paths (one cubic each) directly; the counter "allocs_per_cord" counts
// heap allocations per cord.
// Scan conversion: the outlines and edges of 300 cords, shaped as in an
// opened patcher (short cords rising to the next box, long level ones running
// back across the window and cut by its side), each into an edge table over
// its bounds within an 800-pixel-wide window, through scan_lines_into against
// the toolkit's own juce::EdgeTable(clip, path, transform) (the same tables).
// Stroking: the same cords stroked into their outlines (from the curve) and
// their edges (from the outline) through stroke_mitered_butt against the
// toolkit's PathStrokeType::createStrokedPath (the same points).
// Filling: the same cords' tables filled into an ARGB picture through
// fill_edge_table against the toolkit's fill of each table as a shape.
// Hit testing: the cord under a point among 2,000 cords (bounds, then the
// cord's own hit test) against a loop over precomputed bounding boxes and
// distances to precomputed flattened segments.
#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <queue>
#include <random>
#include <vector>

#include "jpatcherlib/drawing/jpatchline_draw.h"
#include "jpatcherlib/drawing/jgraphics_internal.h"
#include "jpatcherlib/drawing/scan_lines.h"
#include "jpatcherlib/drawing/stroke_lines.h"
#include "jpatcherlib/drawing/table_fill.h"
#include "jpatcherlib/drawing/toolkit_access.h"
#include "jpatcherlib/patcher/jpatchline.h"
#include "qor/qor.h"
#include "support/bench_box.h"

// Heap allocations of the process, counted while a benchmark asks for it.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_realloc(void*, size_t);
namespace {
std::atomic<long> g_allocs {0};
}
extern "C" void* malloc(size_t n)
{
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}
extern "C" void* realloc(void* p, size_t n)
{
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, n);
}

namespace {

struct BenchBox {
    t_jbox b;
};
t_class* s_box = nullptr;

template <typename F>
method m(F f)
{
    return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f));
}

void* box_new(t_symbol*, long argc, t_atom* argv)
{
    auto* x = static_cast<BenchBox*>(object_alloc(s_box));
    jbox_new(&x->b, BOXFLAG_DRAWFIRSTIN, argc, argv);
    x->b.b_object = &x->b.b_ob;
    outlet_new(x, nullptr);
    jbox_ready(&x->b);
    return x;
}

void box_free(BenchBox* x)
{
    jbox_free(&x->b);
}

void setup()
{
    if (s_box)
        return;
    jpatcher_api_init();
    jpatchline_draw_init();
    t_class* c = class_new("jpbench_box", m(box_new), m(box_free), sizeof(BenchBox), nullptr, A_GIMME, 0);
    jbox_initclass(c, BOXFLAG_DRAWFIRSTIN);
    class_register(gensym("box"), c);
    s_box = c;
}

t_jbox* add_box(t_jpatcher* p, double x, double y, double w, double h)
{
    return benchbox::make(reinterpret_cast<t_object*>(p), x, y, w, h, "jpbench_box");
}

t_jpatchline* add_cord(t_jpatcher* p, t_jbox* a, t_jbox* b)
{
    t_atom av[5];
    atom_setobj(av, p);
    atom_setobj(av + 1, a);
    atom_setlong(av + 2, 0);
    atom_setobj(av + 3, b);
    atom_setlong(av + 4, 0);
    return static_cast<t_jpatchline*>(object_new_typed(gensym("nobox"), gensym("jpatchline"), 5, av));
}

t_jpatcher* new_patcher()
{
    return static_cast<t_jpatcher*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
}

// --- routing ---------------------------------------------------------------------------

struct RoutingScene {
    t_jpatcher* p = nullptr;
    t_jpatchline* cord = nullptr;
    std::vector<t_rect> rects;
    RoutingScene()
    {
        setup();
        p = new_patcher();
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> pos(60, 1900);
        t_jbox* from = add_box(p, 150, 150, 40, 20);
        t_jbox* to = add_box(p, 1800, 1800, 40, 20);
        rects.push_back(from->b_patching_rect);
        rects.push_back(to->b_patching_rect);
        for (int i = 0; i < 498; ++i) {
            t_jbox* b = add_box(p, pos(rng), pos(rng), 60, 22);
            rects.push_back(b->b_patching_rect);
        }
        cord = add_cord(p, from, to);
    }
};

RoutingScene& routing()
{
    static auto* s = new RoutingScene;
    return *s;
}

void BM_route(benchmark::State& state)
{
    RoutingScene& s = routing();
    for (auto _ : state) {
        const auto r = (t_ptr_int)object_method(s.cord, gensym("route"));
        benchmark::DoNotOptimize(r);
    }
    state.counters["midpoints"] = (double)jpatchline_get_nummidpoints(&s.cord->l_ob);
}

// The same search written plainly: the cells and costs of the cord's routing.
long plain_astar(const std::vector<t_rect>& rects, long sx, long sy, long gx, long gy)
{
    constexpr long kMargin = 256;
    long w = 0, h = 0;
    for (const t_rect& r : rects) {
        w = std::max(w, (long)std::ceil((r.x + r.width + 10) / 3) + 1);
        h = std::max(h, (long)std::ceil((r.y + r.height + 10) / 3) + 1);
    }
    const long W = w + 2 * kMargin, H = h + 2 * kMargin;
    std::vector<uint8_t> cls((size_t)(W * H), 0);
    auto paint = [&](double x, double y, double rw, double rh, uint8_t c) {
        const long x0 = std::max(0L, (long)std::floor((x - 3) / 3) + 1), x1 = std::min(w - 1, (long)std::ceil((x + rw) / 3) - 1);
        const long y0 = std::max(0L, (long)std::floor((y - 3) / 3) + 1), y1 = std::min(h - 1, (long)std::ceil((y + rh) / 3) - 1);
        for (long yy = y0; yy <= y1; ++yy)
            for (long xx = x0; xx <= x1; ++xx) {
                uint8_t& v = cls[(size_t)((yy + kMargin) * W + xx + kMargin)];
                v = std::max(v, c);
            }
    };
    for (const t_rect& r : rects)
        paint(std::trunc(r.x) - 10, std::trunc(r.y) - 10, std::trunc(r.width) + 20, std::trunc(r.height) + 20, 1);
    for (const t_rect& r : rects)
        paint(std::trunc(r.x), std::trunc(r.y), std::trunc(r.width), std::trunc(r.height), 2);
    struct Node {
        long g = LONG_MAX;
        int8_t dir = 0;
        bool closed = false;
    };
    std::vector<Node> nodes((size_t)(W * H));
    struct Entry {
        long f, seq, cell;
        bool operator<(const Entry& o) const { return f > o.f || (f == o.f && seq < o.seq); }
    };
    std::priority_queue<Entry> open;
    long seq = 0;
    auto idx = [&](long x, long y) { return (y + kMargin) * W + x + kMargin; };
    nodes[(size_t)idx(sx, sy)].g = 0;
    open.push({0, seq++, idx(sx, sy)});
    const long dx[4] = {0, 1, 0, -1}, dy[4] = {-1, 0, 1, 0}, dirs[4] = {1, 3, 5, 7};
    while (!open.empty()) {
        const Entry e = open.top();
        open.pop();
        Node& n = nodes[(size_t)e.cell];
        if (n.closed)
            continue;
        n.closed = true;
        const long x = e.cell % W - kMargin, y = e.cell / W - kMargin;
        if (x == gx && y == gy)
            return n.g;
        for (int d = 0; d < 4; ++d) {
            const long nx = x + dx[d], ny = y + dy[d];
            if (nx < -kMargin || ny < -kMargin || nx >= W - kMargin || ny >= H - kMargin)
                continue;
            const long c = idx(nx, ny);
            Node& k = nodes[(size_t)c];
            if (k.closed)
                continue;
            long cost = dirs[d] == n.dir ? 10 : 20;
            if (nx < 0 || ny < 0)
                cost *= 10;
            else if (cls[(size_t)c] == 2)
                cost *= 50;
            else if (cls[(size_t)c] == 1)
                cost *= 2;
            const long g = n.g + ((nx == gx && ny == gy) ? 0 : cost);
            if (g >= k.g)
                continue;
            k.g = g;
            k.dir = (int8_t)dirs[d];
            open.push({g + 10 * (std::labs(nx - gx) + std::labs(ny - gy)), seq++, c});
        }
    }
    return -1;
}

void BM_route_reference(benchmark::State& state)
{
    RoutingScene& s = routing();
    double sx, sy, ex, ey;
    jpatchline_getstartpoint(s.cord, &sx, &sy);
    jpatchline_getendpoint(s.cord, &ex, &ey);
    for (auto _ : state) {
        const long g = plain_astar(s.rects, (long)sx / 3, (long)sy / 3 + 1, (long)ex / 3, (long)ey / 3 - 1);
        benchmark::DoNotOptimize(g);
    }
}

// --- rebuilding paths ----------------------------------------------------------------------

struct CordScene {
    t_jpatcher* p = nullptr;
    std::vector<t_jpatchline*> cords;
    std::vector<std::array<float, 8>> points;   // start, two controls, end
    CordScene()
    {
        setup();
        p = new_patcher();
        for (int i = 0; i < 1000; ++i) {
            const double x = (i % 40) * 50, y = (i / 40) * 80;
            t_jbox* a = add_box(p, x, y, 40, 20);
            t_jbox* b = add_box(p, x + 25 + (i % 7) * 10, y + 60, 40, 20);
            cords.push_back(add_cord(p, a, b));
        }
        for (t_jpatchline* l : cords) {
            double sx, sy, ex, ey;
            jpatchline_getstartpoint(l, &sx, &sy);
            jpatchline_getendpoint(l, &ex, &ey);
            points.push_back({(float)sx, (float)sy, (float)sx, (float)(sy + 20), (float)ex, (float)(ey - 20),
                              (float)ex, (float)ey});
        }
    }
};

CordScene& cordScene()
{
    static auto* s = new CordScene;
    return *s;
}

// One step of the curve animation: the progress moves on, and every cord's
// path is rebuilt for it in one pass (what the animator does before the views
// redraw).
void BM_rebuild_paths(benchmark::State& state)
{
    CordScene& s = cordScene();
    jpatchline_animation_setprogress(0.3);
    jpatchline_rebuildpaths();   // every cord built once: steady state
    long allocs = 0;
    long step = 0;
    for (auto _ : state) {
        jpatchline_animation_setprogress((++step & 1) ? 0.31 : 0.3);
        const long before = g_allocs.load();
        jpatchline_rebuildpaths();
        allocs += g_allocs.load() - before;
    }
    jpatchline_animation_setprogress(1);
    jpatchline_rebuildpaths();
    for (t_jpatchline* l : s.cords)
        if (!jpatchline_getpath(l))
            state.SkipWithError("a cord without a path");
    state.counters["allocs_per_cord"] = (double)allocs / (double)(state.iterations() * s.cords.size());
}

// The same paths rebuilt cord by cord, as queries rebuild a stale path.
void BM_rebuild_paths_one_by_one(benchmark::State& state)
{
    CordScene& s = cordScene();
    jpatchline_animation_setprogress(0.3);
    for (t_jpatchline* l : s.cords)
        jpatchline_rebuildpath(l);
    long allocs = 0;
    for (auto _ : state) {
        const long before = g_allocs.load();
        for (t_jpatchline* l : s.cords)
            jpatchline_rebuildpath(l);
        allocs += g_allocs.load() - before;
    }
    jpatchline_animation_setprogress(1);
    state.counters["allocs_per_cord"] = (double)allocs / (double)(state.iterations() * s.cords.size());
}

void BM_rebuild_paths_reference(benchmark::State& state)
{
    CordScene& s = cordScene();
    std::vector<juce::Path> paths(s.points.size());
    for (auto _ : state) {
        for (size_t i = 0; i < paths.size(); ++i) {
            const auto& q = s.points[i];
            juce::Path& p = paths[i];
            p.clear();
            p.startNewSubPath(q[0], q[1]);
            p.cubicTo(q[2], q[3], q[4], q[5], q[6], q[7]);
        }
        benchmark::DoNotOptimize(paths.data());
    }
}

// --- scan conversion ---------------------------------------------------------------------

struct ScanScene {
    std::vector<juce::Path> cords;   // the curves, then the outlines, alternately
    std::vector<juce::Path> shapes;
    std::vector<juce::Rectangle<int>> clips;
    ScanScene()
    {
        auto stroke = [](const juce::Path& src, float width) {
            juce::Path out;
            juce::PathStrokeType(width, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
                .createStrokedPath(out, src, {}, 1);
            return out;
        };
        for (int i = 0; i < 300; ++i) {
            juce::Path cord;
            const float y = 32.5f + (float)(i % 20) * 30;
            if (i % 15 == 14) {   // back across the window to the next row
                cord.startNewSubPath(1450.5f, y);
                cord.cubicTo(1450.5f, y + 10, 10.5f, y - 2, 10.5f, y + 8);
            } else {
                const float x = 15.5f + (float)(i % 13) * 60;
                cord.startNewSubPath(x, y);
                cord.cubicTo(x + 14, y, x + 46, y - 22, x + 60, y - 22);
            }
            const juce::Path outline = stroke(cord, 2);
            cords.push_back(cord);
            cords.push_back(outline);
            const juce::Rectangle<int> clip =
                outline.getBounds().getSmallestIntegerContainer().expanded(2).getIntersection({0, 0, 800, 600});
            shapes.push_back(outline);
            clips.push_back(clip);
            shapes.push_back(stroke(outline, 0.5f));
            clips.push_back(clip);
        }
    }
};

ScanScene& scanScene()
{
    static auto* s = new ScanScene;
    return *s;
}

void BM_scan_cord_shapes(benchmark::State& state)
{
    ScanScene& s = scanScene();
    for (auto _ : state) {
        for (size_t i = 0; i < s.shapes.size(); ++i) {
            juce::EdgeTable t(s.clips[i]);
            if (!scan_lines_into(t, s.shapes[i], {}))
                state.SkipWithError("a cord shape with curves");
            benchmark::DoNotOptimize(&t);
        }
    }
}

void BM_scan_cord_shapes_reference(benchmark::State& state)
{
    ScanScene& s = scanScene();
    for (auto _ : state) {
        for (size_t i = 0; i < s.shapes.size(); ++i) {
            juce::EdgeTable t(s.clips[i], s.shapes[i], {});
            benchmark::DoNotOptimize(&t);
        }
    }
}

// Each stroke into a path kept across the pass (its storage reused, as the
// cords' scratch paths are).
void BM_stroke_cord_shapes(benchmark::State& state)
{
    ScanScene& s = scanScene();
    juce::Path out;
    for (auto _ : state) {
        for (size_t i = 0; i < s.cords.size(); ++i) {
            stroke_mitered_butt(out, s.cords[i], i % 2 ? 0.5f : 2.0f, {}, i % 2 ? 1.0f : 4.0f);
            benchmark::DoNotOptimize(&out);
        }
    }
}

void BM_stroke_cord_shapes_reference(benchmark::State& state)
{
    ScanScene& s = scanScene();
    juce::Path out;
    for (auto _ : state) {
        for (size_t i = 0; i < s.cords.size(); ++i) {
            juce::PathStrokeType(i % 2 ? 0.5f : 2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
                .createStrokedPath(out, s.cords[i], {}, i % 2 ? 1.0f : 4.0f);
            benchmark::DoNotOptimize(&out);
        }
    }
}

// --- filling -------------------------------------------------------------------------------

// The same cords' tables (made once) filled into an 800 x 600 ARGB picture,
// each in the patcher's colours (outline dark, edge lighter and translucent),
// through fill_edge_table against the toolkit's fill of each table as a shape
// (as its path fill does once it has the table).
struct FillScene {
    std::vector<juce::EdgeTable> tables;
    juce::Image image {juce::Image::ARGB, 800, 600, true};
    FillScene()
    {
        ScanScene& s = scanScene();
        for (size_t i = 0; i < s.shapes.size(); ++i) {
            tables.emplace_back(juce::Rectangle<int>());
            scan_lines_into(tables.back(), s.clips[i], s.shapes[i], {});
        }
    }
};

template <bool Direct>
void fill_cord_tables(benchmark::State& state)
{
    static auto* scene = new FillScene;
    juce::Graphics g(scene->image);
    g.fillAll(juce::Colour(0xffe8e4d8));
    auto* st = qor::drawing::software_renderer_state(g);
    const juce::Colour colours[2] = {juce::Colour(0xff303840), juce::Colour(0xb0a0b0c0)};
    for (auto _ : state) {
        for (size_t i = 0; i < scene->tables.size(); ++i) {
            g.setColour(colours[i % 2]);
            if (Direct)
                qor::drawing::fill_edge_table(*st, scene->tables[i]);
            else
                st->fillShape(new juce::RenderingHelpers::SoftwareRendererSavedState::EdgeTableRegionType(
                                  scene->tables[i]),
                              false);
        }
        benchmark::DoNotOptimize(scene->image.getPixelData());
    }
}

void BM_fill_cord_tables(benchmark::State& state)
{
    fill_cord_tables<true>(state);
}

void BM_fill_cord_tables_reference(benchmark::State& state)
{
    fill_cord_tables<false>(state);
}

// --- hit testing ----------------------------------------------------------------------------

struct HitScene {
    t_jpatcher* p = nullptr;
    std::vector<t_jpatchline*> cords;
    std::vector<t_rect> cordbounds;   // as the view keeps them beside its cords
    std::vector<juce::Rectangle<float>> bounds;
    std::vector<std::vector<juce::Line<float>>> segments;
    std::vector<juce::Point<float>> probes;
    HitScene()
    {
        setup();
        p = new_patcher();
        for (int i = 0; i < 2000; ++i) {
            const double x = (i % 50) * 40, y = (i / 50) * 50;
            t_jbox* a = add_box(p, x, y, 30, 20);
            t_jbox* b = add_box(p, x + 20 + (i % 5) * 15, y + 200, 30, 20);
            t_jpatchline* l = add_cord(p, a, b);
            cords.push_back(l);
            t_rect r {};
            jpatchline_getbounds(l, &r);
            cordbounds.push_back(r);
            bounds.push_back({(float)r.x, (float)r.y, (float)r.width, (float)r.height});
            std::vector<juce::Line<float>> segs;
            juce::PathFlatteningIterator it(*jgraphics_juce_path_from_path(jpatchline_getpath(l)));
            while (it.next())
                segs.push_back({it.x1, it.y1, it.x2, it.y2});
            segments.push_back(std::move(segs));
        }
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> px(0, 2000), py(0, 2200);
        for (int i = 0; i < 256; ++i)
            probes.push_back({px(rng), py(rng)});
    }
};

HitScene& hitScene()
{
    static auto* s = new HitScene;
    return *s;
}

void BM_hittest(benchmark::State& state)
{
    HitScene& s = hitScene();
    size_t k = 0;
    long hits = 0;
    for (auto _ : state) {
        const auto pt = s.probes[k++ & 255];
        t_jpatchline* found = nullptr;
        for (size_t i = 0; i < s.cords.size(); ++i) {
            t_jpatchline* l = s.cords[i];
            const t_rect& b = s.cordbounds[i];
            if (pt.x < b.x - 1 || pt.y < b.y - 1 || pt.x > b.x + b.width + 1 || pt.y > b.y + b.height + 1)
                continue;
            if (jpatchline_hittest_rect(l, pt.x - 1, pt.y - 1, 3, 3) != -1) {
                found = l;
                break;
            }
        }
        hits += found != nullptr;
        benchmark::DoNotOptimize(found);
    }
    state.counters["hits"] = (double)hits;
}

void BM_hittest_reference(benchmark::State& state)
{
    HitScene& s = hitScene();
    size_t k = 0;
    long hits = 0;
    for (auto _ : state) {
        const auto pt = s.probes[k++ & 255];
        int found = -1;
        for (size_t i = 0; i < s.bounds.size() && found < 0; ++i) {
            if (!s.bounds[i].expanded(1).contains(pt))
                continue;
            for (const auto& seg : s.segments[i]) {
                juce::Point<float> nearest;
                if (seg.getDistanceFromPoint(pt, nearest) <= 1.5f) {
                    found = (int)i;
                    break;
                }
            }
        }
        hits += found >= 0;
        benchmark::DoNotOptimize(found);
    }
    state.counters["hits"] = (double)hits;
}

}  // namespace

BENCHMARK(BM_route)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_route_reference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_rebuild_paths)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_rebuild_paths_reference)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_rebuild_paths_one_by_one)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_scan_cord_shapes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_scan_cord_shapes_reference)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_stroke_cord_shapes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_stroke_cord_shapes_reference)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_fill_cord_tables)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_fill_cord_tables_reference)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_hittest)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_hittest_reference)->Unit(benchmark::kMicrosecond);
