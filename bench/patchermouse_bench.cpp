// bench/patchermouse_bench.cpp: routing a mouse move in a locked view of
// 1,000 boxes and 2,000 cords: the toolkit finds the component under the
// pointer (boxes answer through their own hit test), a box gets "mousemove" in
// its own frame, empty canvas looks for a cord under the pointer. Against a
// plain loop over the boxes' bounding rectangles (front to back) and, off the
// boxes, over the cords' bounding rectangles with the same cord hit test, then
// the same method call.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "core/sched/sched_internal.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/view/BoxComponent.h"
#include "jpatcherlib/view/PatcherComponent.h"
#include "jpatcherlib/view/PatcherViewport.h"
#include "jpatcherlib/view/PatcherWorldComponent.h"
#include "jpatcherlib/view/patcherview.h"
#include "qor/qor.h"
#include "method_cast.h"

namespace {

// The t_jbox has to stay the first member: the same pointer is used as a MoveBox, as the t_object
// that object_alloc returns and as the box handed to the kernel calls.
struct MoveBox {
    t_jbox b;
    long moves;
};

t_class* s_class = nullptr;

// Handlers of different signatures all become a method by way of void (*)(void). The type is lost
// on the way, so a caller must cast back to the real signature before calling, as the benchmarks
// do with fn_cast<move_fn>.
template <typename F>
method m(F f)
{
    return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f));
}

// One increment is all the work done here, so the measured time is nearly all routing. Apart from
// the type of the first pointer, the signature has to agree with move_fn.
t_atom_long movebox_move(MoveBox* x, t_object*, t_pt, long)
{
    ++x->moves;
    return 0;
}

void* movebox_new(t_symbol*, long argc, t_atom* argv)
{
    auto* x = static_cast<MoveBox*>(object_alloc(s_class));
    jbox_new(&x->b, 0, argc, argv);
    x->b.b_object = &x->b.b_ob;
    x->moves = 0;
    inlet_new(x, nullptr);
    outlet_new(x, nullptr);
    jbox_ready(&x->b);
    return x;
}

void movebox_free(MoveBox* x)
{
    jbox_free(&x->b);
}

void setup()
{
    // s_class is set last and doubles as the "already done" flag, so the second benchmark's Scene
    // registers nothing again. movebox_new allocates from s_class, so no box can be made before
    // this has run.
    if (s_class)
        return;
    jpatcher_api_init();
    patcherview_initclass();
    t_class* c = class_new("bench_movebox", m(movebox_new), m(movebox_free), sizeof(MoveBox), nullptr, A_GIMME, 0);
    jbox_initclass(c, 0);
    // A_CANT leaves the arguments unchecked, which a t_pt passed by value needs; the handler is
    // fetched with zgetfn and called directly.
    class_addmethod(c, m(movebox_move), "mousemove", A_CANT, 0);
    class_register(gensym("box"), c);
    s_class = c;
}

using move_fn = t_atom_long (*)(t_object*, t_object*, t_pt, long);

// 1,000 boxes on a grid of 40 columns (60 x 40 cells), 2,000 cords between
// neighbours, shown whole in a 2,420 x 1,020 view; 4,096 pointer positions.
struct Scene {
    // The one object the destructor frees; boxes, cords and view are all created with it as their
    // first argument.
    t_jpatcher* p = nullptr;
    t_object* view = nullptr;
    std::vector<t_object*> boxes, cords;
    // Kept in step with boxes: rects[k] is the rectangle of boxes[k], which the reference loop
    // relies on.
    std::vector<t_rect> rects;
    std::vector<juce::Point<int>> points;

    Scene()
    {
        setup();
        p = static_cast<t_jpatcher*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
        for (int i = 0; i < 1000; ++i) {
            t_dictionary* d = dictionary_new();
            t_atom r[4];
            // Box 41 lands at (70, 50). The last one, 999, is at (2350, 970) and ends at (2400,
            // 990), inside the view.
            const double x = 10 + (i % 40) * 60.0, y = 10 + (i / 40) * 40.0;
            atom_setfloat(r, x);
            atom_setfloat(r + 1, y);
            atom_setfloat(r + 2, 50);
            atom_setfloat(r + 3, 20);
            rects.push_back({x, y, 50, 20});
            dictionary_appendatoms(d, gensym("patching_rect"), 4, r);
            t_atom av[2];
            atom_setobj(av, p);
            atom_setobj(av + 1, d);
            boxes.push_back(static_cast<t_object*>(object_new_typed(gensym("box"), gensym("bench_movebox"), 2, av)));
            object_free(d);
        }
        for (int i = 0; i < 2000; ++i) {
            t_atom av[5];
            atom_setobj(av, p);
            atom_setobj(av + 1, boxes[i % 1000]);
            atom_setlong(av + 2, 0);
            // The first thousand cords go to the next box and the second thousand to the box one
            // row down: i = 5 joins 5 to 6, i = 1005 joins 5 to 45. The outer modulo wraps the
            // ends, so i = 999 goes to box 0 and i = 1999 to box 39.
            atom_setobj(av + 3, boxes[(i % 1000 + (i < 1000 ? 1 : 40)) % 1000]);
            atom_setlong(av + 4, 0);
            cords.push_back(static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("jpatchline"), 5, av)));
        }
        t_atom av[2];
        atom_setobj(av, p);
        atom_setsym(av + 1, gensym(""));
        view = static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("patcherview"), 2, av));
        sched_dequeue();   // the cords' notices
        surface()->setBounds(0, 0, 2420, 1020);
        // getComponentAt finds visible components only.
        surface()->setVisible(true);
        // The fixed seed gives both benchmarks the same sequence of pointer positions.
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> ux(0, 2410), uy(0, 1010);
        for (int i = 0; i < 4096; ++i) {
            int x = 0, y = 0;
            surface()->canvasToContent(ux(rng), uy(rng), x, y);
            auto* vp = surface()->getViewport();
            // Content pixels less the scroll offset give surface pixels, so the bounds must be set
            // before this loop runs.
            points.push_back({x - vp->getViewPositionX(), y - vp->getViewPositionY()});   // surface pixels
        }
    }
    ~Scene() { object_free(p); }
    PatcherComponent* surface() const { return patcherview_get_component(view); }
};

void BM_view_route_mouse_move(benchmark::State& state)
{
    Scene s;
    PatcherComponent* pc = s.surface();
    t_symbol* sel = gensym("mousemove");
    size_t i = 0, onBoxes = 0, onCords = 0;
    for (auto _ : state) {
        // The mask wraps the index because 4,096 is a power of two. i itself keeps counting and is
        // the divisor of the counters below.
        const juce::Point<int> p = s.points[i++ & 4095];
        juce::Component* c = pc->getComponentAt(p);
        // A null result also fails the cast, so empty canvas and components other than a
        // BoxComponent both take the cord branch.
        if (auto* bc = dynamic_cast<BoxComponent*>(c)) {
            double cx = 0, cy = 0;
            const auto local = bc->getLocalPoint(pc, p);
            pc->getZoomController().componentPositionToCanvas(bc, local.x, local.y, cx, cy);
            t_rect r {};
            jbox_get_rect_for_view(bc->getObject(), s.view, &r);
            // The box's origin is subtracted to reach its own frame: canvas point (80, 60) over
            // the box at (70, 50) arrives as (10, 10).
            if (method f = zgetfn(bc->getObject(), sel))
                fn_cast<move_fn>(f)(bc->getObject(), s.view, t_pt {cx - r.x, cy - r.y}, 0);
            ++onBoxes;
        } else {
            const auto w = pc->getWorldComponent()->getLocalPoint(pc, p);
            int segment = 1;
            if (pc->getPatchLineAtWorld(w, &segment) != nullptr)
                ++onCords;
        }
    }
    // Shares of all moves, from 0 to 1. Comparing them with the reference's shows whether both
    // find targets equally often.
    state.counters["on_boxes"] = (double)onBoxes / (double)i;
    state.counters["on_cords"] = (double)onCords / (double)i;
}
BENCHMARK(BM_view_route_mouse_move)->Unit(benchmark::kMicrosecond);

void BM_reference_loop_over_rectangles(benchmark::State& state)
{
    Scene s;
    PatcherComponent* pc = s.surface();
    t_symbol* sel = gensym("mousemove");
    std::vector<t_rect> cordRects;
    // Bounds are collected before timing starts, so the loop pays only for comparing them.
    for (t_object* cord : s.cords) {
        t_rect r {};
        object_method(cord, gensym("getbounds"), &r);
        cordRects.push_back(r);
    }
    const int vx = pc->getViewport()->getViewPositionX(), vy = pc->getViewport()->getViewPositionY();
    size_t i = 0, onBoxes = 0, onCords = 0;
    for (auto _ : state) {
        const juce::Point<int> p = s.points[i++ & 4095];
        double cx = 0, cy = 0;
        // Undoes the subtraction made when the points were stored; the offset is read once because
        // nothing scrolls during the run.
        pc->contentToCanvas(p.x + vx, p.y + vy, cx, cy);
        int hit = -1;
        // Later boxes are tried first. The grid leaves gaps between boxes, so the order affects
        // how many rectangles are tested, not which box is hit.
        for (int k = (int)s.rects.size(); --k >= 0;) {
            const t_rect& r = s.rects[(size_t)k];
            // Right and bottom edges are exclusive: a box from 70 to 120 is not hit at x = 120.
            if (cx >= r.x && cy >= r.y && cx < r.x + r.width && cy < r.y + r.height) {
                hit = k;
                break;
            }
        }
        if (hit >= 0) {
            t_object* box = s.boxes[(size_t)hit];
            if (method f = zgetfn(box, sel))
                fn_cast<move_fn>(f)(box, s.view, t_pt {cx - s.rects[(size_t)hit].x, cy - s.rects[(size_t)hit].y}, 0);
            ++onBoxes;
            continue;
        }
        for (size_t k = 0; k < cordRects.size(); ++k) {
            const t_rect& r = cordRects[k];
            // The margin is half of the 3 x 3 square tested below, so no cord that the square
            // could touch is skipped. With a left edge at 100, a pointer at 98.6 goes on to the
            // hit test and one at 98.4 does not.
            if (cx < r.x - 1.5 || cy < r.y - 1.5 || cx > r.x + r.width + 1.5 || cy > r.y + r.height + 1.5)
                continue;
            t_atom av[4], rv {};
            atom_setfloat(av, cx - 1.5);
            atom_setfloat(av + 1, cy - 1.5);
            atom_setfloat(av + 2, 3);
            atom_setfloat(av + 3, 3);
            // The result is read only after the call succeeded, and 0 already counts as a hit. The
            // first cord hit ends the search.
            if (object_method_typed(s.cords[k], gensym("hittest"), 4, av, &rv) == QOR_ERR_NONE && atom_getlong(&rv) >= 0) {
                ++onCords;
                break;
            }
        }
    }
    state.counters["on_boxes"] = (double)onBoxes / (double)i;
    state.counters["on_cords"] = (double)onCords / (double)i;
}
BENCHMARK(BM_reference_loop_over_rectangles)->Unit(benchmark::kMicrosecond);

}  // namespace
