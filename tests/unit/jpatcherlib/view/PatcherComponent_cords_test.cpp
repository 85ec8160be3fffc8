// A patcher view's cords on screen: cord components of the surface painting
// their paths by type, a routed cord going round a box, the surface's cord
// search beside the box hit tests, and cords following the zoom.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "view_test_support.h"
#include "jpatcherlib/drawing/jpatchline_draw.h"
#include "jpatcherlib/patcher/jpatcher_geometry.h"
#include "jpatcherlib/view/PatcherLayerComponent.h"
#include "image_compare.h"

using namespace vtest;

namespace {

const t_jrgba kPatchercomponentCordsGrey {0.85, 0.85, 0.85, 1};
const juce::Colour cordsWhite (255, 255, 255);

// A box with one signal outlet, painted grey: cords from it carry "signal".
struct SigBox {
    ptest::UiBox ui;
};
t_class* s_sig = nullptr;

void* sigbox_new(t_symbol*, long argc, t_atom* argv)
{
    auto* x = static_cast<SigBox*>(object_alloc(s_sig));
    if (!x)
        return nullptr;
    if (jbox_new(&x->ui.b, 0, argc, argv) != QOR_ERR_NONE) {
        object_free(x);
        return nullptr;
    }
    x->ui.b.b_object = &x->ui.b.b_ob;
    outlet_new(x, "signal");
    jbox_ready(&x->ui.b);
    return x;
}

void sigbox_paint(SigBox* x, t_object* view)
{
    t_jgraphics* g = patcherview_get_jgraphics(view);
    t_rect r {};
    jbox_get_rect_for_view(&x->ui.b.b_ob, view, &r);
    jgraphics_set_source_rgba(g, 0.85, 0.85, 0.85, 1);
    jgraphics_rectangle(g, 0, 0, r.width, r.height);
    jgraphics_fill(g);
}

// Points along a cord's cached path, canvas coordinates, its ends left out.
std::vector<juce::Point<float>> alongPath(t_jpatchline* l, int count)
{
    const juce::Path& path = *jgraphics_juce_path_from_path(jpatchline_getpath(l));
    const float length = path.getLength();
    std::vector<juce::Point<float>> pts;
    for (int i = 1; i < count; ++i)
        pts.push_back(path.getPointAlongPath(length * (float)i / (float)count));
    return pts;
}

class SurfaceCords : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        setup();
        jpatchline_draw_init();
        jpatchline_setcurved(1, 0, 0);
        if (!s_sig) {
            s_sig = class_new("cordtest_sig", as_method(sigbox_new), as_method(ptest::ui_free), sizeof(SigBox), nullptr,
                              A_GIMME, 0);
            jbox_initclass(s_sig, 0);
            class_addmethod(s_sig, as_method(sigbox_paint), "paint", A_CANT, 0);
            class_register(gensym("box"), s_sig);
        }
        p = ptest::newPatcher();
        p->p_bgcolor = {1, 1, 1, 1};
    }
    void TearDown() override
    {
        if (p)
            object_free(p);
        runMainQueue();
    }
    t_jbox* grey(ptest::BoxSpec s) { return &newPaintBox(p, s, kPatchercomponentCordsGrey)->ui.b; }
    PatchlineComponent* componentOf(t_object* v, t_jpatchline* l)
    {
        return dynamic_cast<PatchlineComponent*>(patcherview_get_component(v)->cordComponentFromCord(&l->l_ob));
    }
    // The world pixel of a canvas point.
    juce::Point<int> world(t_object* v, double cx, double cy)
    {
        int x = 0, y = 0;
        patcherview_get_component(v)->getZoomController().canvasToWorld(cx, cy, x, y);
        return {x, y};
    }
    t_jpatcher* p = nullptr;
};

TEST_F(SurfaceCords, CordsPaintTheirPathsByType)
{
    // a plain cord and a signal cord side by side, both bent (ends not aligned)
    t_jbox* a = grey({20, 20, 40, 20, 1, 1});
    t_jbox* b = grey({90, 160, 40, 20, 1, 1});
    t_jbox* s = ptest::newBox(p, "cordtest_sig", {220, 20, 40, 20, 1, 1});
    t_jbox* t = grey({290, 160, 40, 20, 1, 1});
    t_jpatchline* plain = ptest::connect(p, a, 0, b, 0);
    t_jpatchline* sig = ptest::connect(p, s, 0, t, 0);
    ASSERT_EQ(jpatchline_gettype(sig), gensym("signal"));
    t_object* v = newView(p, 400, 260);
    ASSERT_NE(componentOf(v, plain), nullptr) << "cords are shown by PatchlineComponents";
    ASSERT_NE(componentOf(v, sig), nullptr);

    juce::Image img = patcherview_get_component(v)->renderToImage();
    savePng(img, "qor_surface_cords.png");
    const juce::Colour plainColour = juce_color_from_jrgba(&p->p_default_plcolor);
    const juce::Colour sigColour = juce_color_from_jrgba(&p->p_default_sigplcolor);
    struct Case {
        const char* name;
        t_jpatchline* cord;
        juce::Colour own;     // some pixels along the cord have this colour
        juce::Colour other;   // and none has this one
    };
    const juce::Colour none = juce::Colours::transparentBlack;   // never near a drawn pixel
    for (const Case& k : {Case {"plain", plain, plainColour, sigColour}, Case {"signal", sig, sigColour, none}}) {
        int own = 0, other = 0, drawn = 0;
        for (const auto& pt : alongPath(k.cord, 24)) {
            const juce::Colour c = canvasPixel(v, img, pt.x, pt.y);
            drawn += !near(c, cordsWhite, 30);
            own += near(c, k.own, 40);
            other += near(c, k.other, 40);
            // eight units beside the path lies only the background
            EXPECT_TRUE(near(canvasPixel(v, img, pt.x + 8, pt.y), cordsWhite)) << k.name << " at " << pt.x << "," << pt.y;
        }
        EXPECT_EQ(drawn, 23) << k.name << ": every point of the path is drawn";
        EXPECT_GT(own, 4) << k.name;
        EXPECT_EQ(other, 0) << k.name;
    }
}

TEST_F(SurfaceCords, RoutedCordGoesRoundTheBoxBetweenItsEnds)
{
    t_jbox* a = grey({100, 20, 40, 20, 1, 1});
    t_jbox* b = grey({100, 260, 40, 20, 1, 1});
    t_jbox* wall = grey({60, 120, 120, 40, 0, 0});
    t_jpatchline* l = ptest::connect(p, a, 0, b, 0);
    t_object* v = newView(p, 400, 340);
    PatcherComponent* c = patcherview_get_component(v);
    const t_rect w = wall->b_patching_rect;
    auto insideWall = [&](juce::Point<float> pt) {
        return pt.x > w.x && pt.x < w.x + w.width && pt.y > w.y && pt.y < w.y + w.height;
    };
    auto crossings = [&] {
        int n = 0;
        for (const auto& pt : alongPath(l, 64))
            n += insideWall(pt);
        return n;
    };
    double sx = 0, sy = 0;
    jpatchline_getstartpoint(l, &sx, &sy);
    const juce::Point<int> wallCentre = world(v, std::trunc(sx) + 0.5, w.y + w.height / 2);
    ASSERT_GT(crossings(), 0) << "unrouted, the cord runs through the box";
    EXPECT_EQ(c->findCordAt(wallCentre), componentOf(v, l));

    object_method(l, gensym("route"));
    runMainQueue();
    EXPECT_GT(jpatchline_get_nummidpoints(&l->l_ob), 0);
    EXPECT_EQ(crossings(), 0) << "routed, no point of the path lies inside the box";
    EXPECT_EQ(c->findCordAt(wallCentre), nullptr);

    // the component followed the new path: its pixels lie where the path goes
    juce::Image img = c->renderToImage();
    savePng(img, "qor_surface_routed.png");
    int drawn = 0, total = 0;
    for (const auto& pt : alongPath(l, 32)) {
        if (pt.y < 45 || pt.y > 255)   // the parts beside the boxes, not under them
            continue;
        ++total;
        drawn += !near(canvasPixel(v, img, pt.x, pt.y), cordsWhite, 30);
    }
    EXPECT_GT(total, 10);
    EXPECT_EQ(drawn, total);
    // the search finds each straight piece at its middle, with its index
    long ac = 0;
    t_atom* av = nullptr;
    ASSERT_EQ(object_attr_getvalueof(l, gensym("allpoints"), &ac, &av), QOR_ERR_NONE);
    for (long i = 0; i + 3 < ac; i += 2) {
        const double mx = (atom_getfloat(av + i) + atom_getfloat(av + i + 2)) / 2;
        const double my = (atom_getfloat(av + i + 1) + atom_getfloat(av + i + 3)) / 2;
        int segment = -2;
        EXPECT_EQ(c->findCordAt(world(v, mx, my), &segment), componentOf(v, l)) << "piece " << i / 2;
        EXPECT_EQ(segment, i / 2);
    }
    sysmem_freeptr(av);
}

TEST_F(SurfaceCords, HitTestsAnswerBoxInletOutletAndCord)
{
    // boxes of two inlets and two outlets
    t_jbox* a = ptest::newBox(p, "ptest_ui", {40, 40, 60, 24, 2, 2});
    t_jbox* b = ptest::newBox(p, "ptest_ui", {40, 200, 60, 24, 2, 2});
    t_jpatchline* l = ptest::connect(p, a, 1, b, 0);
    ASSERT_NE(l, nullptr);
    t_object* v = newView(p, 300, 300);
    PatcherComponent* c = patcherview_get_component(v);
    c->setVisible(true);   // components take clicks only when showing
    ptest::View* plainView = ptest::newView(p);   // the model's hit test as an unlocked view sees it
    double sx = 0, sy = 0, ex = 0, ey = 0;
    jpatchline_getstartpoint(l, &sx, &sy);
    jpatchline_getendpoint(l, &ex, &ey);
    const juce::Point<float> mid = alongPath(l, 2)[0];

    struct Case {
        const char* name;
        double x, y;
        long code;          // the model's answer
        long index;
        bool cord;          // the surface's cord search finds the cord
        bool boxComponent;  // the surface's component at the point is the box's
    };
    const Case cases[] = {
        {"box body", 70, 52, JBOX_HITTEST_BODY, 0, false, true},
        {"left inlet", 49, 41, JBOX_HITTEST_INLET, 0, false, true},
        {"right outlet, where the cord starts", 91, 63, JBOX_HITTEST_OUTLET, 1, true, true},
        {"left outlet", 49, 63, JBOX_HITTEST_OUTLET, 0, false, true},
        {"cord", mid.x, mid.y, JBOX_HITTEST_NONE, 0, true, false},
        {"beside the cord", mid.x + 6, mid.y, JBOX_HITTEST_NONE, 0, false, false},
        {"background", 250, 250, JBOX_HITTEST_NONE, 0, false, false},
    };
    for (const Case& k : cases) {
        long code = -1, index = -1;
        t_object* box = nullptr;
        jpatcher_hittest(p, &plainView->ob, &code, &box, &index, k.x, k.y);
        EXPECT_EQ(code, k.code) << k.name;
        if (k.code != JBOX_HITTEST_NONE) {
            EXPECT_EQ(index, k.index) << k.name;
        }
        int segment = 42;
        PatchlineComponent* found = c->findCordAt(world(v, k.x, k.y), &segment);
        EXPECT_EQ(found != nullptr, k.cord) << k.name;
        if (k.cord) {
            EXPECT_EQ(found->getObject(), &l->l_ob) << k.name;
            EXPECT_EQ(segment, 0) << k.name;
        }
        // a click there: boxes take it, cords never do (the surface searches them)
        juce::Component* under = c->getComponentAt(surfacePoint(v, k.x, k.y));
        EXPECT_EQ(dynamic_cast<BoxComponent*>(under) != nullptr, k.boxComponent) << k.name;
        EXPECT_EQ(dynamic_cast<PatchlineComponent*>(under), nullptr) << k.name;
    }

    // a hidden cord is out of the search
    jpatchline_set_hidden(&l->l_ob, 1);
    runMainQueue();
    EXPECT_EQ(c->findCordAt(world(v, mid.x, mid.y)), nullptr);
    jpatcher_removeview(p, &plainView->ob);
    object_free(plainView);
}

TEST_F(SurfaceCords, CordsFollowTheZoom)
{
    t_jbox* a = grey({20, 20, 40, 20, 1, 1});
    t_jbox* b = grey({60, 120, 40, 20, 1, 1});
    t_jpatchline* l = ptest::connect(p, a, 0, b, 0);
    t_object* v = newView(p, 400, 400);
    PatcherComponent* c = patcherview_get_component(v);
    ASSERT_EQ(object_attr_setfloat(v, gensym("zoomfactor"), 2.0), QOR_ERR_NONE);
    t_rect r {};
    jpatchline_getbounds(l, &r);
    PatchlineComponent* cc = componentOf(v, l);
    ASSERT_NE(cc, nullptr);
    EXPECT_EQ(cc->getBounds(), juce::Rectangle<double>(r.x * 2 + ZoomController::kOrigin, r.y * 2 + ZoomController::kOrigin,
                                                        r.width * 2, r.height * 2)
                                   .getSmallestIntegerContainer());
    juce::Image img = c->renderToImage();
    savePng(img, "qor_surface_cords_zoom2.png");
    int drawn = 0;
    const auto pts = alongPath(l, 16);
    for (const auto& pt : pts) {
        drawn += !near(canvasPixel(v, img, pt.x, pt.y), cordsWhite, 30);
        EXPECT_EQ(c->findCordAt(world(v, pt.x, pt.y)), cc);
        EXPECT_EQ(c->findCordAt(world(v, pt.x + 5, pt.y)), nullptr) << "five units are ten pixels at zoom 2";
    }
    EXPECT_EQ(drawn, (int)pts.size());
}

}  // namespace

namespace {

TEST_F(SurfaceCords, CurveAnimationStepsReshapeTheCordsOnScreen)
{
    t_jbox* a = grey({20, 20, 40, 20, 1, 1});
    t_jbox* b = grey({160, 220, 40, 20, 1, 1});
    t_jpatchline* l = ptest::connect(p, a, 0, b, 0);
    t_object* v = newView(p, 300, 300);
    PatcherComponent* c = patcherview_get_component(v);
    PatchlineComponent* cc = componentOf(v, l);
    jpatchline_setcurved(0, 0, 0);   // straight, then the animation towards curved
    jpatcher_patchernotify(p, gensym("redraw"));
    runMainQueue();
    const juce::Rectangle<int> straight = cc->getBounds();
    for (double progress : {0.15, 0.5, 0.85}) {
        jpatchline_setcurved(1, 0, 0);
        jpatchline_animation_setprogress(progress);
        jpatcher_patchernotify(p, gensym("redraw"));   // what each step of the animation sends
        runMainQueue();
        // the component holds the path of this step, and the path's pixels are drawn
        t_rect r {};
        jpatchline_getbounds(l, &r);
        const auto expected =
            juce::Rectangle<double>(r.x + ZoomController::kOrigin, r.y + ZoomController::kOrigin, r.width, r.height)
                .getSmallestIntegerContainer();
        EXPECT_EQ(cc->getBounds(), expected) << progress;
        juce::Image img = c->renderToImage();
        int drawn = 0;
        const auto pts = alongPath(l, 16);
        for (const auto& pt : pts)
            drawn += !near(canvasPixel(v, img, pt.x, pt.y), cordsWhite, 30);
        EXPECT_EQ(drawn, (int)pts.size()) << progress;
        if (progress == 0.15) {
            EXPECT_NE(cc->getBounds(), straight) << "the spring bends the cord beyond its straight bounds";
        }
    }
    jpatchline_animation_setprogress(1);
    jpatcher_patchernotify(p, gensym("redraw"));
    runMainQueue();
    t_rect r {};
    jpatchline_getbounds(l, &r);
    EXPECT_EQ(cc->getX(), (int)std::floor(r.x) + ZoomController::kOrigin);
}

}  // namespace

namespace {

// Two boxes joined by a cord, in a patcher of their own, with a view.
struct CordScene {
    t_jpatcher* patcher = nullptr;
    t_jbox *from = nullptr, *to = nullptr;
    t_jpatchline* cord = nullptr;
    t_object* view = nullptr;
    CordScene(ptest::BoxSpec a, ptest::BoxSpec b)
    {
        patcher = ptest::newPatcher();
        patcher->p_bgcolor = {1, 1, 1, 1};
        from = &newPaintBox(patcher, a, kPatchercomponentCordsGrey)->ui.b;
        to = &newPaintBox(patcher, b, kPatchercomponentCordsGrey)->ui.b;
        cord = ptest::connect(patcher, from, 0, to, 0);
        view = newView(patcher, 360, 320);
    }
    ~CordScene() { object_free(patcher); }
    juce::Image render() { return patcherview_get_component(view)->renderToImage(); }
};

void cordscene_moveto(t_jbox* b, double x, double y, double w, double h)
{
    t_atom r[4];
    atom_setfloat(r, x);
    atom_setfloat(r + 1, y);
    atom_setfloat(r + 2, w);
    atom_setfloat(r + 3, h);
    object_attr_setvalueof(b, gensym("patching_rect"), 4, r);
}

void cordscene_midpoints(t_jpatchline* l, std::vector<double> v)
{
    std::vector<t_atom> av(v.size());
    for (size_t i = 0; i < v.size(); ++i)
        atom_setfloat(&av[i], v[i]);
    object_attr_setvalueof(l, gensym("midpoints"), (long)av.size(), av.data());
}

long cordscene_differing(const juce::Image& a, const juce::Image& b)
{
    return qortest::differingPixels(a, b);
}

// A cord painted often enough to keep its shapes and then changed repaints
// as a cord made in the changed state from the start (what it kept is dropped
// with the change),
// and differs from what it painted before.
TEST_F(SurfaceCords, ChangedCordsRepaintAsCordsMadeChanged)
{
    using Change = void (*)(CordScene&);
    struct Case {
        const char* name;
        Change change;
        bool global;   // the change is not of one patcher: the twin is made after it
    };
    const Case cases[] = {
        {"source box moved", [](CordScene& s) { cordscene_moveto(s.from, 60, 40, 40, 20); }, false},
        {"destination box moved", [](CordScene& s) { cordscene_moveto(s.to, 200, 180, 40, 20); }, false},
        {"destination box resized", [](CordScene& s) { cordscene_moveto(s.to, 90, 160, 120, 20); }, false},
        {"midpoints set", [](CordScene& s) { cordscene_midpoints(s.cord, {30, 100, 150, 100}); }, false},
        {"hidden", [](CordScene& s) { object_attr_setlong(s.cord, gensym("hidden"), 1); }, false},
        {"zoomed in", [](CordScene& s) { object_attr_setfloat(s.view, gensym("zoomfactor"), 1.5); }, false},
        {"zoomed out", [](CordScene& s) { object_attr_setfloat(s.view, gensym("zoomfactor"), 0.75); }, false},
        {"wider cords, wider edges",
         [](CordScene& s) {
             s.patcher->p_cordwidth = 5;
             s.patcher->p_cordinnerwidth = 1.25;
         },
         false},
        {"straight cords", [](CordScene&) { jpatchline_setcurved(0, 0, 0); }, true},
    };
    for (const Case& k : cases) {
        jpatchline_setcurved(1, 0, 0);
        auto changed = std::make_unique<CordScene>(ptest::BoxSpec {20, 20, 40, 20, 1, 1},
                                                   ptest::BoxSpec {90, 160, 40, 20, 1, 1});
        changed->render();   // primes what the cord keeps
        changed->render();   // keeps it
        const juce::Image before = changed->render();   // paints from it
        k.change(*changed);
        jpatcher_patchernotify(changed->patcher, gensym("redraw"));
        runMainQueue();
        const juce::Image after = changed->render();
        auto twin = std::make_unique<CordScene>(ptest::BoxSpec {20, 20, 40, 20, 1, 1},
                                                ptest::BoxSpec {90, 160, 40, 20, 1, 1});
        if (!k.global)
            k.change(*twin);
        runMainQueue();
        const juce::Image expected = twin->render();
        EXPECT_GT(cordscene_differing(before, after), 0) << k.name;
        EXPECT_EQ(cordscene_differing(after, expected), 0) << k.name;
        if (cordscene_differing(after, expected) != 0) {
            savePng(after, "qor_cord_changed.png");
            savePng(expected, "qor_cord_made_changed.png");
        }
        twin.reset();
        changed.reset();
        runMainQueue();
    }
    jpatchline_setcurved(1, 0, 0);
}

// A grid of boxes far larger than the view, each joined to its right and lower
// neighbours, and two long cords of their own colours crossing far from
// the first view (where they cross, the one told last lies on top).
struct CordGrid {
    t_jpatcher* patcher = nullptr;
    t_object* view = nullptr;
    std::vector<t_jbox*> boxes;
    std::vector<t_jpatchline*> cords;
    static constexpr int side = 6;
    static constexpr size_t farCord = 40;   // from the box of the fourth row and column down: far from the view
    CordGrid()
    {
        patcher = ptest::newPatcher();
        patcher->p_bgcolor = {1, 1, 1, 1};
        for (int i = 0; i < side * side; ++i)
            boxes.push_back(&newPaintBox(patcher, {20.0 + (i % side) * 420, 20.0 + (i / side) * 380, 40, 20, 1, 1},
                                         kPatchercomponentCordsGrey)
                                 ->ui.b);
        for (int i = 0; i < side * side; ++i) {
            if (i % side + 1 < side)
                cords.push_back(ptest::connect(patcher, boxes[(size_t)i], 0, boxes[(size_t)i + 1], 0));
            if (i + side < side * side)
                cords.push_back(ptest::connect(patcher, boxes[(size_t)i], 0, boxes[(size_t)(i + side)], 0));
        }
        t_jrgba red {1, 0, 0, 1}, blue {0, 0, 1, 1};
        cords.push_back(ptest::connect(patcher, boxes[1], 0, boxes[side * side - 2], 0));
        jpatchline_set_color(&cords.back()->l_ob, &red);
        cords.push_back(ptest::connect(patcher, boxes[side - 2], 0, boxes[side * (side - 1) + 1], 0));
        jpatchline_set_color(&cords.back()->l_ob, &blue);
        view = newView(patcher, 300, 200);
    }
    ~CordGrid() { object_free(patcher); }
    PatcherComponent* surface() const { return patcherview_get_component(view); }
};

// Cords whose paths lie outside the view wait without a component; scrolled
// to, they paint as a view whose cords were all made at once paints, stacked
// in the order the surface was told of them.
TEST_F(SurfaceCords, FarCordsPaintWhenScrolledToAsIfMadeAtOnce)
{
    CordGrid lazy, eager;
    PatcherComponent* all = eager.surface();
    all->makeAllCordComponents();
    all->makeAllBoxComponents();
    ASSERT_EQ(all->getNumCordComponents(), (int)eager.cords.size());
    PatcherComponent* some = lazy.surface();
    EXPECT_GT(some->getNumPendingCordComponents(), (int)lazy.cords.size() / 2) << "only what shows is made";
    EXPECT_EQ(some->getNumCordComponents() + some->getNumPendingCordComponents(), (int)lazy.cords.size());
    // a waiting cord's path is built only when it comes near: a large
    // patcher's window would otherwise build and keep every path at once
    for (t_jpatchline* l : lazy.cords) {
        if (some->isCordComponentPending(&l->l_ob)) {
            EXPECT_EQ(l->path, nullptr) << "a waiting cord built its path";
        }
    }
    const t_pt stops[] = {{0, 0}, {900, 850}, {2000, 0}, {0, 1500}, {600, 400}, {0, 0}};
    int step = 0;
    for (const t_pt& at : stops) {
        SCOPED_TRACE(step++);
        for (t_object* v : {lazy.view, eager.view}) {
            t_pt to = at;
            object_method(v, gensym("scrollto"), &to, (void*)0);
        }
        runMainQueue();
        const juce::Image a = some->renderToImage(), e = all->renderToImage();
        ASSERT_EQ(a.getBounds(), e.getBounds());
        EXPECT_EQ(cordscene_differing(a, e), 0);
        // the layer and the surface's list hold the made cords in the order told
        int last = -1;
        for (auto* child : some->getLayer(2)->getChildren())
            if (auto* cc = dynamic_cast<PatchlineComponent*>(child)) {
                EXPECT_GT(cc->stackOrder, last);
                last = cc->stackOrder;
            }
    }
    EXPECT_GT(some->getNumPendingCordComponents(), 0) << "cords never near stay waiting";
}

// Whatever reaches a waiting cord gets its component; a cord freed while
// waiting is forgotten.
TEST_F(SurfaceCords, WhatReachesAWaitingCordMakesIt)
{
    struct Case {
        const char* name;
        // reaches the cord; answers the component found, or null when the case finds none itself
        std::function<SelectableComponent*(CordGrid&, t_jpatchline*)> reach;
    };
    auto worldOf = [](CordGrid& g, double cx, double cy) {
        int x = 0, y = 0;
        g.surface()->getZoomController().canvasToWorld(cx, cy, x, y);
        return juce::Point<int> {x, y};
    };
    const Case cases[] = {
        {"asked for", [](CordGrid& g, t_jpatchline* l) { return g.surface()->cordComponentFromCord(&l->l_ob); }},
        {"selected",
         [](CordGrid& g, t_jpatchline* l) -> SelectableComponent* {
             t_atom a;
             atom_setobj(&a, &l->l_ob);
             g.surface()->setSelectedLines(1, &a);
             SelectableComponent* cc = g.surface()->findCordComponent(&l->l_ob);
             EXPECT_TRUE(cc != nullptr && cc->isSelected());
             return cc;
         }},
        {"searched at a point of its path",
         [&](CordGrid& g, t_jpatchline* l) -> SelectableComponent* {
             const juce::Point<float> mid = alongPath(l, 2)[0];
             return g.surface()->findCordAt(worldOf(g, mid.x, mid.y));
         }},
        {"searched in a rectangle",
         [&](CordGrid& g, t_jpatchline* l) -> SelectableComponent* {
             const juce::Point<float> mid = alongPath(l, 2)[0];
             const auto found = g.surface()->findCordsIn(juce::Rectangle<int>(4, 4).withCentre(worldOf(g, mid.x, mid.y)));
             return found.size() == 1 ? found[0] : nullptr;
         }},
        {"its box moved into view",
         [](CordGrid& g, t_jpatchline* l) -> SelectableComponent* {
             cordscene_moveto(l->box1, 100, 60, 40, 20);
             runMainQueue();
             return g.surface()->findCordComponent(&l->l_ob);
         }},
        // the bounds it waits with are those of where it lies now
        {"its boxes moved elsewhere far away and scrolled to",
         [](CordGrid& g, t_jpatchline* l) -> SelectableComponent* {
             cordscene_moveto(l->box1, 2600, 2300, 40, 20);
             cordscene_moveto(l->box2, 2700, 2500, 40, 20);
             runMainQueue();
             EXPECT_TRUE(g.surface()->isCordComponentPending(&l->l_ob)) << "still far from the view";
             t_pt to {2550, 2250};
             object_method(g.view, gensym("scrollto"), &to, (void*)0);
             runMainQueue();
             return g.surface()->findCordComponent(&l->l_ob);
         }},
    };
    for (const Case& k : cases) {
        CordGrid g;
        t_jpatchline* far = g.cords[CordGrid::farCord];
        ASSERT_TRUE(g.surface()->isCordComponentPending(&far->l_ob)) << k.name;
        SelectableComponent* cc = k.reach(g, far);
        ASSERT_NE(cc, nullptr) << k.name;
        EXPECT_EQ(cc->getObject(), &far->l_ob) << k.name;
        EXPECT_FALSE(g.surface()->isCordComponentPending(&far->l_ob)) << k.name;
        EXPECT_EQ(g.surface()->findCordComponent(&far->l_ob), cc) << k.name;
    }

    CordGrid g;
    t_jpatchline* far = g.cords[CordGrid::farCord];
    ASSERT_TRUE(g.surface()->isCordComponentPending(&far->l_ob));
    const int waiting = g.surface()->getNumPendingCordComponents();
    object_free(far);
    runMainQueue();
    EXPECT_EQ(g.surface()->getNumPendingCordComponents(), waiting - 1);
    EXPECT_FALSE(g.surface()->holdsCord(&far->l_ob));
    g.surface()->makeAllCordComponents();
    EXPECT_EQ(g.surface()->getNumCordComponents(), (int)g.cords.size() - 1);
}

}  // namespace
