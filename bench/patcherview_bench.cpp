// bench/patcherview_bench.cpp: a locked patcher view painted into an image
// with the software renderer, against the toolkit painting the same
// rectangles and paths straight into an image of the same size; the pixels
// one box change repaints against the union of its old and new bounds; a zoom
// change against one full repaint; a view scrolled to 200 boxes of a
// 10,000-box patcher against a patcher of only those 200 boxes.
#include <benchmark/benchmark.h>

#include <vector>

#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/view/PatcherComponent.h"
#include "jpatcherlib/view/patcherview.h"
#include "qor/qor.h"

namespace {

struct PaintBox {
    t_jbox b;
};

t_class* s_class = nullptr;

template <typename F>
method m(F f)
{
    return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f));
}

void paintbox_paint(PaintBox* x, t_object* view)
{
    t_jgraphics* g = patcherview_get_jgraphics(view);
    static const t_jrgba grey {0.8, 0.8, 0.85, 1};
    jgraphics_set_source_jrgba(g, &grey);
    jgraphics_rectangle(g, 0, 0, x->b.b_patching_rect.width, x->b.b_patching_rect.height);
    jgraphics_fill(g);
}

void* paintbox_new(t_symbol*, long argc, t_atom* argv)
{
    auto* x = static_cast<PaintBox*>(object_alloc(s_class));
    jbox_new(&x->b, 0, argc, argv);
    x->b.b_object = &x->b.b_ob;
    inlet_new(x, nullptr);
    outlet_new(x, nullptr);
    jbox_ready(&x->b);
    return x;
}

void paintbox_free(PaintBox* x)
{
    jbox_free(&x->b);
}

void setup()
{
    if (s_class)
        return;
    jpatcher_api_init();
    patcherview_initclass();
    t_class* c = class_new("bench_paintbox", m(paintbox_new), m(paintbox_free), sizeof(PaintBox), nullptr, A_GIMME, 0);
    jbox_initclass(c, 0);
    class_addmethod(c, m(paintbox_paint), "paint", A_CANT, 0);
    class_register(gensym("box"), c);
    s_class = c;
}

struct Scene {
    t_jpatcher* p = nullptr;
    t_object* view = nullptr;
    std::vector<t_object*> boxes;
    std::vector<juce::Rectangle<float>> rects;

    // boxes on a grid of 40 columns (60 x 40 cells), cords from box i to i + 1 and i + 2
    Scene(int nboxes, int ncords, int width, int height)
    {
        setup();
        p = static_cast<t_jpatcher*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
        p->p_bgcolor = {1, 1, 1, 1};
        for (int i = 0; i < nboxes; ++i) {
            t_dictionary* d = dictionary_new();
            t_atom r[4];
            const double x = 10 + (i % 40) * 60.0, y = 10 + (i / 40) * 40.0;
            atom_setfloat(r, x);
            atom_setfloat(r + 1, y);
            atom_setfloat(r + 2, 50);
            atom_setfloat(r + 3, 20);
            rects.emplace_back((float)x, (float)y, 50.0f, 20.0f);
            dictionary_appendatoms(d, gensym("patching_rect"), 4, r);
            t_atom av[2];
            atom_setobj(av, p);
            atom_setobj(av + 1, d);
            boxes.push_back(static_cast<t_object*>(object_new_typed(gensym("box"), gensym("bench_paintbox"), 2, av)));
            object_free(d);
        }
        const int joined = nboxes > 200 && nboxes < 1000 ? 200 : nboxes;
        for (int i = 0; i < ncords && joined > 2; ++i) {
            t_atom av[5];
            atom_setobj(av, p);
            atom_setobj(av + 1, boxes[i % joined]);
            atom_setlong(av + 2, 0);
            atom_setobj(av + 3, boxes[(i % joined + 1 + i / joined) % joined]);
            atom_setlong(av + 4, 0);
            object_new_typed(gensym("nobox"), gensym("jpatchline"), 5, av);
        }
        t_atom av[2];
        atom_setobj(av, p);
        atom_setsym(av + 1, gensym(""));
        view = static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("patcherview"), 2, av));
        surface()->setBounds(0, 0, width, height);
    }
    ~Scene() { object_free(p); }
    PatcherComponent* surface() const { return patcherview_get_component(view); }
};

void BM_view_paint_200_boxes_300_cords(benchmark::State& state)
{
    Scene s(200, 300, 1280, 800);
    juce::Image img(juce::Image::ARGB, 1280, 800, true);
    for (auto _ : state) {
        juce::Graphics g(img);
        s.surface()->paintEntireComponent(g, true);
    }
}
BENCHMARK(BM_view_paint_200_boxes_300_cords)->Unit(benchmark::kMicrosecond);

void BM_reference_paint_200_rects_300_paths(benchmark::State& state)
{
    Scene s(200, 0, 1280, 800);
    std::vector<juce::Path> paths;
    for (int i = 0; i < 300; ++i) {
        const auto& a = s.rects[(size_t)i % 200];
        const auto& b = s.rects[(size_t)(i % 200 + 1 + i / 200) % 200];
        juce::Path p;
        p.startNewSubPath(a.getX() + 5, a.getBottom());
        p.cubicTo(a.getX() + 5, a.getBottom() + 10, b.getX() + 5, b.getY() - 10, b.getX() + 5, b.getY());
        paths.push_back(p);
    }
    juce::Image img(juce::Image::ARGB, 1280, 800, true);
    for (auto _ : state) {
        juce::Graphics g(img);
        g.fillAll(juce::Colours::white);
        for (const auto& r : s.rects) {
            g.setColour(juce::Colour(204, 204, 217));
            g.fillRect(r);
            g.setColour(juce::Colours::grey);
            g.drawRect(r, 1.0f);
        }
        g.setColour(juce::Colours::darkgrey);
        for (const auto& p : paths)
            g.strokePath(p, juce::PathStrokeType(1.5f));
    }
}
BENCHMARK(BM_reference_paint_200_rects_300_paths)->Unit(benchmark::kMicrosecond);

// Pixels repainted per change of one box, against the union of its old and new bounds.
void BM_view_one_box_change(benchmark::State& state)
{
    Scene s(201, 300, 1280, 800);   // the cords join the first 200 boxes; the last one moves alone
    juce::Image img(juce::Image::ARGB, 1280, 800, true);
    s.surface()->renderToImage();
    auto* box = reinterpret_cast<t_jbox*>(s.boxes[200]);
    double painted = 0, unionArea = 0;
    int n = 0;
    for (auto _ : state) {
        const t_rect old = box->b_patching_rect;
        const double dx = (n++ % 2) ? -7 : 7;
        jbox_setrect(box, gensym("patching_rect"), old.x + dx, old.y, old.width, old.height);
        painted += (double)s.surface()->paintDirtyInto(img);
        // the box's component reaches 3 units beyond the box on every side
        const double w = old.width + 6 + 7, h = old.height + 6;
        unionArea += w * h;
    }
    state.counters["pixels_per_change"] = painted / (double)n;
    state.counters["ratio_to_union"] = painted / unionArea;
}
BENCHMARK(BM_view_one_box_change)->Unit(benchmark::kMicrosecond);

void BM_view_zoom_1000_boxes_2000_cords(benchmark::State& state)
{
    Scene s(1000, 2000, 1280, 800);
    int n = 0;
    for (auto _ : state)
        s.surface()->ZoomTo((n++ % 2) ? 1.0 : 1.5);
}
BENCHMARK(BM_view_zoom_1000_boxes_2000_cords)->Unit(benchmark::kMicrosecond);

void BM_view_full_repaint_1000_boxes_2000_cords(benchmark::State& state)
{
    Scene s(1000, 2000, 1280, 800);
    juce::Image img(juce::Image::ARGB, 1280, 800, true);
    for (auto _ : state) {
        juce::Graphics g(img);
        s.surface()->paintEntireComponent(g, true);
    }
}
BENCHMARK(BM_view_full_repaint_1000_boxes_2000_cords)->Unit(benchmark::kMicrosecond);

// 200 boxes fill a 1280 x 800 view (40 columns x 5 rows of a 60 x 40 grid).
void BM_view_scrolled_to_200_of_10000(benchmark::State& state)
{
    Scene s(10000, 0, 1280, 200);
    t_pt to {10, 40.0 * 120};
    object_method(s.view, gensym("scrollto"), &to, nullptr);
    juce::Image img(juce::Image::ARGB, 1280, 200, true);
    for (auto _ : state) {
        juce::Graphics g(img);
        s.surface()->paintEntireComponent(g, true);
    }
}
BENCHMARK(BM_view_scrolled_to_200_of_10000)->Unit(benchmark::kMicrosecond);

void BM_view_only_200(benchmark::State& state)
{
    Scene s(200, 0, 1280, 200);
    juce::Image img(juce::Image::ARGB, 1280, 200, true);
    for (auto _ : state) {
        juce::Graphics g(img);
        s.surface()->paintEntireComponent(g, true);
    }
}
BENCHMARK(BM_view_only_200)->Unit(benchmark::kMicrosecond);

}  // namespace
