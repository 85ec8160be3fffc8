// bench/patcherview_bench.cpp: a locked patcher view painted into an image
// with the software renderer, against the toolkit painting the same filled and
// framed rectangles, texts and cord outlines straight into an image of the
// same size; the pixels one box change repaints (as the window is asked for
// them) against the union of its old and new bounds; a zoom change against
// one full repaint; a view scrolled to 200 boxes of a 10,000-box patcher
// against a patcher of only those 200 boxes. Each pair runs in one program,
// so the ratios hold on a noisy machine.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "counting_peer.h"
#include "core/sched/sched_internal.h"
#include "jpatcherlib/drawing/jgraphics_internal.h"
#include "jpatcherlib/drawing/jpatchline_draw.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/view/PatcherComponent.h"
#include "jpatcherlib/view/patcherview.h"
#include "qor/qor.h"

namespace {

struct PaintBox {
    t_jbox b;
};

t_class* s_class = nullptr;
t_jfont* s_font = nullptr;
const char* const kLabel = "metro 250";

template <typename F>
method m(F f)
{
    return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f));
}

// The box's fill and frame come from the view (the patcher's box colours); the
// box draws its text.
void paintbox_paint(PaintBox*, t_object* view)
{
    t_jgraphics* g = patcherview_get_jgraphics(view);
    static const t_jrgba black {0, 0, 0, 1};
    jgraphics_set_source_jrgba(g, &black);
    jgraphics_select_jfont(g, s_font);
    jgraphics_move_to(g, 4, 14);
    jgraphics_show_text(g, kLabel);
}

void* paintbox_new(t_symbol*, long argc, t_atom* argv)
{
    auto* x = static_cast<PaintBox*>(object_alloc(s_class));
    jbox_new(&x->b, 0, argc, argv);
    x->b.b_object = &x->b.b_ob;
    x->b.b_fillbox = 1;
    x->b.b_outline = 1;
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
    s_font = jfont_create("Arial", JGRAPHICS_FONT_SLANT_NORMAL, JGRAPHICS_FONT_WEIGHT_NORMAL, 12);
}

const juce::Colour kFill(0xffe0e0e6), kBorder(0xff5a5a5a);

struct Scene {
    t_jpatcher* p = nullptr;
    t_object* view = nullptr;
    std::vector<t_object*> boxes;
    std::vector<t_object*> cords;
    std::vector<juce::Rectangle<float>> rects;

    // boxes on a grid of 40 columns (60 x 40 cells); cords join the first
    // `joined` boxes, box i to box i + 1 + i / joined
    Scene(int nboxes, int ncords, int width, int height)
    {
        setup();
        p = static_cast<t_jpatcher*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
        p->p_bgcolor = {1, 1, 1, 1};
        p->p_boxfillcolor = {kFill.getFloatRed(), kFill.getFloatGreen(), kFill.getFloatBlue(), 1};
        p->p_boxbordercolor = {kBorder.getFloatRed(), kBorder.getFloatGreen(), kBorder.getFloatBlue(), 1};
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
            cords.push_back(static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("jpatchline"), 5, av)));
        }
        t_atom av[2];
        atom_setobj(av, p);
        atom_setsym(av + 1, gensym(""));
        view = static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("patcherview"), 2, av));
        surface()->setBounds(0, 0, width, height);
        sched_dequeue();
    }
    ~Scene() { object_free(p); }
    PatcherComponent* surface() const { return patcherview_get_component(view); }
};

// With QOR_BENCH_PNG set to a folder, each painter's first picture is written
// there, to look at what the two compare.
void writePng(const juce::Image& img, const char* name)
{
    const char* dir = std::getenv("QOR_BENCH_PNG");
    if (dir == nullptr)
        return;
    juce::File f = juce::File(dir).getChildFile(name);
    f.deleteFile();
    juce::FileOutputStream out(f);
    juce::PNGImageFormat().writeImageToStream(img, out);
}

void BM_view_paint_200_boxes_300_cords(benchmark::State& state)
{
    Scene s(200, 300, 1280, 800);
    juce::Image img(juce::Image::ARGB, 1280, 800, true);
    {
        juce::Graphics g(img);
        s.surface()->paintEntireComponent(g, true);
    }
    writePng(img, "view_paint.png");
    for (auto _ : state) {
        juce::Graphics g(img);
        s.surface()->paintEntireComponent(g, true);
    }
}
BENCHMARK(BM_view_paint_200_boxes_300_cords)->Unit(benchmark::kMicrosecond);

// The same picture drawn by the toolkit alone: per box a filled and framed
// rounded rectangle and its text; per cord its outline filled and edged.
void BM_reference_paint_200_boxes_300_cords(benchmark::State& state)
{
    Scene s(200, 300, 1280, 800);
    const double corner = s.p->p_boxdefaults[4], border = s.p->p_boxdefaults[5];
    s.surface()->renderToImage();   // the cords build their paths on their first paint
    std::vector<juce::Path> outlines;
    for (t_object* c : s.cords) {
        t_jpath* path = jpatchline_getpath(reinterpret_cast<t_jpatchline*>(c));
        if (path == nullptr)
            continue;
        juce::Path outline;
        juce::PathStrokeType((float)(s.p->p_cordwidth > 1 ? s.p->p_cordwidth - 1 : s.p->p_cordwidth))
            .createStrokedPath(outline, *jgraphics_juce_path_from_path(path));
        outlines.push_back(outline);
    }
    const juce::Font font("Arial", 12.0f, juce::Font::plain);
    juce::Image img(juce::Image::ARGB, 1280, 800, true);
    for (auto _ : state) {
        juce::Graphics g(img);
        g.fillAll(juce::Colours::white);
        g.setFont(font);
        for (const auto& r : s.rects) {
            g.setColour(kFill);
            g.fillRoundedRectangle(r, (float)corner);
            g.setColour(kBorder);
            g.drawRoundedRectangle(r.reduced((float)border / 2), (float)corner, (float)border);
            g.setColour(juce::Colours::black);
            g.drawSingleLineText(kLabel, (int)r.getX() + 4, (int)r.getY() + 14);
        }
        for (const auto& o : outlines) {
            g.setColour(juce::Colours::darkgrey);
            g.fillPath(o);
            g.setColour(juce::Colours::grey);
            g.strokePath(o, juce::PathStrokeType((float)s.p->p_cordinnerwidth));
        }
    }
    writePng(img, "reference_paint.png");
}
BENCHMARK(BM_reference_paint_200_boxes_300_cords)->Unit(benchmark::kMicrosecond);

// Pixels the window is asked to repaint per move of one box, against the
// union of the box component's old and new bounds. The surface sits in a
// window whose peer keeps the repaint requests; the area painted is theirs.
void BM_view_one_box_change(benchmark::State& state)
{
    Scene s(201, 300, 1280, 800);   // the cords join the first 200 boxes; the last one moves alone
    qor::test::CountingWindow window(*s.surface(), 1280, 800);
    juce::Image img(juce::Image::ARGB, 1280, 800, true);
    auto* peer = window.peer();
    peer->forgetPending();
    auto* box = reinterpret_cast<t_jbox*>(s.boxes[200]);
    double painted = 0, unionArea = 0;
    int n = 0;
    for (auto _ : state) {
        const t_rect old = box->b_patching_rect;
        const double dx = (n++ % 2) ? -7 : 7;
        jbox_setrect(box, gensym("patching_rect"), old.x + dx, old.y, old.width, old.height);
        sched_dequeue();   // the coalesced bounds update, as the main queue runs it
        painted += (double)peer->paintPending(img);
        // the box's component reaches 3 units beyond the box on every side
        unionArea += (old.width + 6 + 7) * (old.height + 6);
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

// 200 boxes fill a 1280 x 200 view (40 columns x 5 rows of a 60 x 40 grid).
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
