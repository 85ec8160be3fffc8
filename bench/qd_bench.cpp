// The pen-and-port calls against jgraphics drawing the same shapes: 100,000
// shapes (framed and painted rectangles, painted ovals, lines) in changing
// colours into a 512 x 512 image, once through a "qd" state and once with
// the jgraphics calls the state makes. The goal: qd at most 1.2 times the
// jgraphics time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "jpatcherlib/drawing/qd.h"
#include "qor/qor.h"
#include "qor/qor_jgraphics.h"

namespace {

constexpr int kShapes = 100000;

// Edges are whole pixels and colours 16-bit per channel. kind selects the drawing: 0 a framed
// rectangle, 1 a painted one, 2 a painted oval, 3 a line from (l, t) to (r, b).
struct Shape {
    short l, t, r, b;
    unsigned short red, green, blue;
    int kind;
};

const std::vector<Shape>& shapes()
{
    static std::vector<Shape>* v = nullptr;
    if (!v) {
        v = new std::vector<Shape>;
        // A fixed seed gives the same shapes in every run, and both benchmarks draw the one list.
        uint32_t s = 424242;
        auto next = [&] {
            // The product wraps modulo 2^32. Dropping the low 8 bits leaves 24, and dividing by
            // 2^24 gives a value from 0 to just below 1. The first is about 0.652, so the first l
            // is 319.
            s = s * 1664525u + 1013904223u;
            return (s >> 8) / 16777216.0;
        };
        for (int i = 0; i < kShapes; ++i) {
            const short l = (short)(next() * 490), t = (short)(next() * 490);
            // A braced list is evaluated from left to right, so the order of the draws is fixed.
            // Sides are 2 to 15 long and l and t at most 489, so no edge passes 504 and all shapes
            // lie inside the 512 x 512 image.
            v->push_back({l, t, (short)(l + 2 + next() * 14), (short)(t + 2 + next() * 14), (unsigned short)(next() * 65535),
                          (unsigned short)(next() * 65535), (unsigned short)(next() * 65535), i % 4});
        }
    }
    return *v;
}

struct Target {
    Target()
    {
        s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 512, 512);
        g = jgraphics_create(s);
    }
    ~Target()
    {
        // The context draws into the surface, so it goes first.
        jgraphics_destroy(g);
        jgraphics_surface_destroy(s);
    }
    t_jsurface* s;
    t_jgraphics* g;
};

void BM_Shapes_Qd(benchmark::State& state)
{
    Target t;
    t_qd* q = qd_new(t.g);
    qd_PenSize(q, 1, 1);
    for (auto _ : state)
        for (const Shape& s : shapes()) {
            const RGBColor c {s.red, s.green, s.blue};
            qd_RGBForeColor(q, &c);
            // Rect takes top, left, bottom, right, a different order from Shape's.
            const Rect r {s.t, s.l, s.b, s.r};
            switch (s.kind) {
            case 0: qd_FrameRect(q, &r); break;
            case 1: qd_PaintRect(q, &r); break;
            case 2: qd_PaintOval(q, &r); break;
            default:
                qd_MoveTo(q, s.l, s.t);
                qd_LineTo(q, s.r, s.b);
                break;
            }
        }
    state.SetItemsProcessed(state.iterations() * kShapes);
    // The state draws through t.g, so it is freed here, before t's destructor destroys that
    // context.
    object_free(q);
}

void BM_Shapes_Jgraphics(benchmark::State& state)
{
    Target t;
    t_jgraphics* g = t.g;
    for (auto _ : state)
        for (const Shape& s : shapes()) {
            jgraphics_set_source_rgba(g, s.red / 65535.0, s.green / 65535.0, s.blue / 65535.0, 1);
            const double w = s.r - s.l, h = s.b - s.t;
            switch (s.kind) {
            case 0: jgraphics_rectangle_draw_fast(g, s.l, s.t, w, h, 1); break;
            case 1: jgraphics_rectangle_fill_fast(g, s.l, s.t, w, h); break;
            case 2:
                jgraphics_ellipse(g, s.l, s.t, w, h);
                jgraphics_fill(g);
                break;
            default:
                jgraphics_new_path(g);
                // Half a pixel moves the line onto pixel centres, so a line of width 1 covers the
                // pixels that start at the whole coordinates.
                jgraphics_move_to(g, s.l + 0.5, s.t + 0.5);
                jgraphics_line_to(g, s.r + 0.5, s.b + 0.5);
                jgraphics_set_line_width(g, 1);
                // Square caps are for upright and level lines, round ones for slanted lines. Since
                // shapes() makes both sides at least 2, its lines are slanted.
                jgraphics_set_line_cap(g, s.l == s.r || s.t == s.b ? JGRAPHICS_LINE_CAP_SQUARE : JGRAPHICS_LINE_CAP_ROUND);
                jgraphics_stroke(g);
                break;
            }
        }
    state.SetItemsProcessed(state.iterations() * kShapes);
}

BENCHMARK(BM_Shapes_Jgraphics)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Shapes_Qd)->Unit(benchmark::kMillisecond);

}  // namespace
