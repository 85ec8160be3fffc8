// Cord paths, painting and hit tests: the path a cord builds from its points
// (curves, straight pieces, rounded corners), its bounds, the paint method its
// type chooses, the pixels it paints and the curve animation.
#include <gtest/gtest.h>

#include <cmath>

#include "patcher_test_support.h"
#include "jpatcherlib/drawing/jpatchline_draw.h"
#include "jpatcherlib/view/patcherview.h"
#include "jpatcherlib/drawing/jgraphics_internal.h"
#include "image_compare.h"

using namespace ptest;


namespace {

struct El {
    int type;
    float x1, y1, x2, y2, x3, y3;
};

std::vector<El> elements(t_jpath* p)
{
    std::vector<El> out;
    juce::Path::Iterator it(*jgraphics_juce_path_from_path(p));
    while (it.next())
        out.push_back({(int)it.elementType, it.x1, it.y1, it.x2, it.y2, it.x3, it.y3});
    return out;
}

class CordDraw : public PatcherTest {
protected:
    void SetUp() override
    {
        PatcherTest::SetUp();
        jpatchline_draw_init();
        jpatchline_setcurved(1, 0, 0);
        p = newPatcher();
    }
    void TearDown() override
    {
        jpatchline_setcurved(1, 0, 0);
        object_free(p);
    }
    // A cord from box a's left outlet to box b's left inlet.
    t_jpatchline* cord(BoxSpec from, BoxSpec to)
    {
        t_jbox* a = newBox(p, "ptest_ui", from);
        t_jbox* b = newBox(p, "ptest_ui", to);
        return connect(p, a, 0, b, 0);
    }
    void setMidpoints(t_jpatchline* l, std::vector<double> v)
    {
        std::vector<t_atom> av(v.size());
        for (size_t i = 0; i < v.size(); ++i)
            atom_setfloat(&av[i], v[i]);
        object_attr_setvalueof(l, gensym("midpoints"), (long)av.size(), av.data());
    }
    t_jpatcher* p = nullptr;
};

TEST_F(CordDraw, CurvedCordIsOneCubicWithTheScaledCurvature)
{
    // vertical extents: 90 (short: curvature scaled by 0.25 + 0.01 dy), 200 (full 0.3)
    struct Case {
        double by;
        double a;
    };
    for (Case c : {Case {150, 0}, Case {300, 0.3}}) {
        t_jpatchline* l = cord({100, 100, 50, 20, 1, 1}, {160, c.by, 50, 20, 1, 1});
        double sx, sy, ex, ey;
        jpatchline_getstartpoint(l, &sx, &sy);
        jpatchline_getendpoint(l, &ex, &ey);
        const double dy = std::fabs(ey - sy);
        const double a = dy < 100 ? 0.3 * (0.25 + 0.01 * dy) : 0.3;
        auto els = elements(jpatchline_getpath(l));
        ASSERT_EQ(els.size(), 2u) << c.by;
        EXPECT_EQ(els[0].type, juce::Path::Iterator::startNewSubPath);
        EXPECT_FLOAT_EQ(els[0].x1, std::trunc(sx) + 0.5f);
        ASSERT_EQ(els[1].type, juce::Path::Iterator::cubicTo);
        EXPECT_FLOAT_EQ(els[1].x1, std::trunc(sx) + 0.5f);
        EXPECT_FLOAT_EQ(els[1].y1, std::trunc(sy + 100 * a) + 0.5f) << c.by;
        EXPECT_FLOAT_EQ(els[1].y2, std::trunc(ey - 100 * a) + 0.5f) << c.by;
        EXPECT_FLOAT_EQ(els[1].x3, std::trunc(ex) + 0.5f);
        EXPECT_FLOAT_EQ(els[1].y3, std::trunc(ey) + 0.5f);
    }
}

TEST_F(CordDraw, StraightAndUpwardCords)
{
    // outlet exactly above the inlet: a straight line to the exact end point
    t_jpatchline* v = cord({100, 100, 50, 20, 1, 1}, {100, 200, 50, 20, 1, 1});
    double ex, ey;
    jpatchline_getendpoint(v, &ex, &ey);
    auto els = elements(jpatchline_getpath(v));
    ASSERT_EQ(els.size(), 2u);
    EXPECT_EQ(els[1].type, juce::Path::Iterator::lineTo);
    EXPECT_FLOAT_EQ(els[1].x1, (float)ex);
    EXPECT_FLOAT_EQ(els[1].y1, (float)ey);

    // inlet above the outlet: control points bent toward each other by at most 30
    t_jpatchline* up = cord({100, 300, 50, 20, 1, 1}, {300, 100, 50, 20, 1, 1});
    double sx, sy;
    jpatchline_getstartpoint(up, &sx, &sy);
    jpatchline_getendpoint(up, &ex, &ey);
    els = elements(jpatchline_getpath(up));
    ASSERT_EQ(els.size(), 2u);
    ASSERT_EQ(els[1].type, juce::Path::Iterator::cubicTo);
    EXPECT_FLOAT_EQ(els[1].x1, std::trunc(sx) + 30 + 0.5f);
    EXPECT_FLOAT_EQ(els[1].x2, std::trunc(ex) - 30 + 0.5f);
}

TEST_F(CordDraw, MidpointCornersAreRoundedByTheCurvedSetting)
{
    for (long curved : {0L, 1L}) {
        jpatchline_setcurved(curved, 0, 0);
        t_jpatchline* l = cord({100, 100, 50, 20, 1, 1}, {300, 300, 50, 20, 1, 1});
        double sx, sy, ex, ey;
        jpatchline_getstartpoint(l, &sx, &sy);
        jpatchline_getendpoint(l, &ex, &ey);
        setMidpoints(l, {sx, 200, ex, 200});
        auto els = elements(jpatchline_getpath(l));
        // move, line, quad, line, quad, line
        ASSERT_EQ(els.size(), 6u) << curved;
        EXPECT_EQ(els[2].type, juce::Path::Iterator::quadraticTo);
        const float radius = curved ? 15.f : 3.f;
        // the straight piece stops the radius before the corner
        EXPECT_NEAR(els[1].y1, 200.5f - radius, 1e-3) << curved;
        EXPECT_NEAR(els[2].x2, std::trunc(sx) + 0.5f + radius, 1e-3) << curved;
    }
}

TEST_F(CordDraw, RoundingMatchesTheToolkit)
{
    juce::Path src;
    src.startNewSubPath(10, 10);
    src.lineTo(10, 60);
    src.lineTo(80, 60);
    src.lineTo(80, 62);
    src.cubicTo(90, 70, 100, 80, 120, 90);
    src.lineTo(120, 140);
    for (float r : {0.0f, 3.0f, 15.0f}) {
        juce::Path mine;
        jpatchline_roundcorners(src, r, mine);
        juce::Path theirs = src.createPathWithRoundedCorners(r);
        juce::Path::Iterator a(mine), b(theirs);
        while (true) {
            const bool na = a.next(), nb = b.next();
            ASSERT_EQ(na, nb) << r;
            if (!na)
                break;
            ASSERT_EQ(a.elementType, b.elementType) << r;
            EXPECT_FLOAT_EQ(a.x1, b.x1);
            EXPECT_FLOAT_EQ(a.y1, b.y1);
            EXPECT_FLOAT_EQ(a.x2, b.x2);
            EXPECT_FLOAT_EQ(a.y2, b.y2);
        }
    }
}

TEST_F(CordDraw, BoundsAreTheFlattenedExtentsGrownByTwo)
{
    t_jpatchline* l = cord({100, 100, 50, 20, 1, 1}, {100, 200, 50, 20, 1, 1});
    double sx, sy, ex, ey;
    jpatchline_getstartpoint(l, &sx, &sy);
    jpatchline_getendpoint(l, &ex, &ey);
    t_rect r {};
    object_method(l, gensym("getbounds"), &r);
    EXPECT_DOUBLE_EQ(r.x, std::trunc(sx) + 0.5 - 2);
    EXPECT_DOUBLE_EQ(r.y, std::trunc(sy) + 0.5 - 2);
    EXPECT_DOUBLE_EQ(r.width, 4 + (ex - (std::trunc(sx) + 0.5)));
    EXPECT_NEAR(r.height, 4 + (ey - (std::trunc(sy) + 0.5)), 1e-6);
    EXPECT_EQ(object_method(l, gensym("getpath")), (void*)jpatchline_getpath(l));
}

TEST_F(CordDraw, OuterBoundsHoldThePathWithoutBuildingIt)
{
    // each case: the boxes, the patcher's curvature, the curved setting,
    // midpoints (as offsets from the start point), the slack allowed on a side
    struct Case {
        const char* name;
        BoxSpec from, to;
        double curvature;
        long curved;
        std::vector<double> mids;
        double slack;
    };
    const Case cases[] = {
        {"down and right", {100, 100, 50, 20, 1, 1}, {300, 300, 50, 20, 1, 1}, 0.3, 1, {}, 40},
        {"short drop, scaled bend", {100, 100, 50, 20, 1, 1}, {160, 140, 50, 20, 1, 1}, 0.3, 1, {}, 40},
        {"up and right, bent aside", {100, 300, 50, 20, 1, 1}, {300, 100, 50, 20, 1, 1}, 0.3, 1, {}, 40},
        {"up and left", {400, 300, 50, 20, 1, 1}, {100, 100, 50, 20, 1, 1}, 0.3, 1, {}, 40},
        {"straight down", {100, 100, 50, 20, 1, 1}, {100, 200, 50, 20, 1, 1}, 0.3, 1, {}, 40},
        {"steep curvature", {100, 100, 50, 20, 1, 1}, {300, 400, 50, 20, 1, 1}, 2.0, 1, {}, 210},
        {"negative curvature, upward", {100, 300, 50, 20, 1, 1}, {400, 100, 50, 20, 1, 1}, -0.8, 1, {}, 500},
        {"negative curvature, downward", {100, 100, 50, 20, 1, 1}, {400, 300, 50, 20, 1, 1}, -0.8, 1, {}, 500},
        {"straight setting", {100, 100, 50, 20, 1, 1}, {300, 300, 50, 20, 1, 1}, 0.3, 0, {}, 10},
        {"midpoints", {100, 100, 50, 20, 1, 1}, {300, 300, 50, 20, 1, 1}, 0.3, 1, {0, 150, 250, 150, 250, -60}, 40},
        {"midpoints, straight setting", {100, 100, 50, 20, 1, 1}, {300, 300, 50, 20, 1, 1}, 0.3, 0,
         {-40, 120, 300, 120}, 10},
    };
    for (const Case& c : cases) {
        jpatchline_setcurved(c.curved, 0, 0);
        p->p_cordcurvature = c.curvature;
        t_jpatchline* l = cord(c.from, c.to);
        if (!c.mids.empty()) {
            double sx, sy;
            jpatchline_getstartpoint(l, &sx, &sy);
            std::vector<double> m;
            for (size_t i = 0; i < c.mids.size(); i += 2) {
                m.push_back(sx + c.mids[i]);
                m.push_back(sy + c.mids[i + 1]);
            }
            setMidpoints(l, m);
        }
        jpatchline_droppath(l);   // as a cord that nobody has drawn or asked about
        ASSERT_EQ(l->path, nullptr) << c.name;
        t_rect outer {};
        jpatchline_getouterbounds(l, &outer);
        EXPECT_EQ(l->path, nullptr) << c.name << ": the outer bounds built the path";
        t_rect exact {};
        jpatchline_getbounds(l, &exact);
        ASSERT_GT(exact.width, 0) << c.name;
        EXPECT_LE(outer.x, exact.x) << c.name;
        EXPECT_LE(outer.y, exact.y) << c.name;
        EXPECT_GE(outer.x + outer.width, exact.x + exact.width) << c.name;
        EXPECT_GE(outer.y + outer.height, exact.y + exact.height) << c.name;
        // close enough that a cord far outside a window still waits
        EXPECT_LE(exact.x - outer.x, c.slack) << c.name;
        EXPECT_LE(exact.y - outer.y, c.slack) << c.name;
        EXPECT_LE(outer.x + outer.width - (exact.x + exact.width), c.slack) << c.name;
        EXPECT_LE(outer.y + outer.height - (exact.y + exact.height), c.slack) << c.name;
        // once built, the path's own bounds
        t_rect again {};
        jpatchline_getouterbounds(l, &again);
        EXPECT_EQ(again.x, exact.x) << c.name;
        EXPECT_EQ(again.width, exact.width) << c.name;
        EXPECT_EQ(again.height, exact.height) << c.name;
    }
    p->p_cordcurvature = 0.3;
}

TEST_F(CordDraw, HitTestFindsTheSegment)
{
    t_jpatchline* l = cord({100, 100, 50, 20, 1, 1}, {300, 300, 50, 20, 1, 1});
    double sx, sy, ex, ey;
    jpatchline_getstartpoint(l, &sx, &sy);
    jpatchline_getendpoint(l, &ex, &ey);
    setMidpoints(l, {sx, 200, ex, 200});
    struct Case {
        double x, y, w, h;
        long segment;
        const char* what;
    };
    for (Case c : {Case {sx - 1, 150, 3, 3, 0, "through the first piece"},
                   Case {200, 199, 3, 3, 1, "through the middle piece"},
                   Case {ex - 1, 250, 3, 3, 2, "through the last piece"},
                   Case {200, 150, 3, 3, -1, "beside every piece"},
                   Case {sx - 10, 190, 400, 2, 0, "across the first piece"}}) {
        t_atom av[4], rv;
        atom_setfloat(av, c.x);
        atom_setfloat(av + 1, c.y);
        atom_setfloat(av + 2, c.w);
        atom_setfloat(av + 3, c.h);
        atom_setlong(&rv, 99);
        EXPECT_EQ(object_method_typed(l, gensym("hittest"), 4, av, &rv), 0);
        EXPECT_EQ(atom_getlong(&rv), c.segment) << c.what;
    }
    // pieces lying wholly inside the rectangle do not meet it
    EXPECT_EQ(jpatchline_hittest_rect(l, 0, 0, 1000, 1000), -1);
    // fewer than four numbers: refused
    t_atom two[2], rv;
    atom_setfloat(two, 1);
    atom_setfloat(two + 1, 1);
    EXPECT_EQ(object_method_typed(l, gensym("hittest"), 2, two, &rv), -1);
}

TEST_F(CordDraw, HitTestWithoutMidpointsUsesThePath)
{
    t_jpatchline* l = cord({100, 100, 50, 20, 1, 1}, {100, 200, 50, 20, 1, 1});
    double sx, sy;
    jpatchline_getstartpoint(l, &sx, &sy);
    EXPECT_EQ(jpatchline_hittest_rect(l, sx - 1, 150, 3, 3), 0);
    EXPECT_EQ(jpatchline_hittest_rect(l, sx + 5, 150, 3, 3), -1);
}

TEST_F(CordDraw, PaintMethodFollowsTheCordsType)
{
    t_jpatchline* l = cord({100, 100, 50, 20, 1, 1}, {100, 200, 50, 20, 1, 1});
    EXPECT_EQ(l->paintmethod, nullptr);   // untyped, no default: plain paint
    object_attr_setsym(l, gensym("defpaintmethod"), gensym("signal"));
    EXPECT_NE(l->paintmethod, nullptr);   // untyped with "signal": a signal cord
    l->outlet->o_type = gensym("bang");
    object_attr_setsym(l, gensym("defpaintmethod"), gensym("signal"));
    EXPECT_EQ(l->paintmethod, nullptr);   // typed "bang": no entry and no fallback
    l->outlet->o_type = nullptr;
}

// A headless patcher view of the patcher, for painting through a real view.
t_object* makeHeadlessView(t_jpatcher* p)
{
    juce::MessageManager::getInstance();
    patcherview_initclass();
    t_atom av[2];
    atom_setobj(av, p);
    atom_setsym(av + 1, gensym(""));
    return static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("patcherview"), 2, av));
}

// Paints the cords of the patcher through their "paint" into an image.
juce::Image paintCords(t_jpatcher* p, std::vector<std::pair<t_jpatchline*, long>> cords, int w, int h)
{
    juce::Image img(juce::Image::ARGB, w, h, true);
    {
        juce::Graphics g(img);
        g.fillAll(juce::Colours::white);
        t_object* view = makeHeadlessView(p);
        for (auto [l, selected] : cords) {
            t_jgraphics* jg = jgraphics_create_internal(g, {}, w, h);
            patcherview_set_jgraphics(view, jg);
            object_method(l, gensym("paint"), view, (void*)(t_ptr_int)selected, (void*)0);
            patcherview_set_jgraphics(view, nullptr);
            jgraphics_destroy(jg);
        }
        object_free(view);
    }
    return img;
}

void writePng(const juce::Image& img, const char* name)
{
    juce::File f = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile(name);
    f.deleteFile();
    juce::FileOutputStream out(f);
    juce::PNGImageFormat().writeImageToStream(img, out);
}

// A cord leaving an inlet box inside a subpatcher paints as what reaches the
// subpatcher box's inlet: a signal cord when a signal outlet feeds it, whether
// the outside cord is made before the inside one or after it (as when a
// patcher loads), and through two levels of subpatchers.
TEST_F(CordDraw, CordFromAnInletBoxTakesTheTypeReachingTheSubpatcher)
{
    struct Case {
        bool outsideFirst;
        bool nested;
        const char* sourceType;
        bool signal;
        const char* what;
    };
    for (Case c : {Case {true, false, "signal", true, "outside cord first"},
                   Case {false, false, "signal", true, "outside cord made after"},
                   Case {true, true, "signal", true, "two levels down"},
                   Case {true, false, nullptr, false, "untyped source: plain"}}) {
        t_jpatcher* top = newPatcher();
        t_jbox* src = newBox(top, "ptest_ui", {20, 20, 50, 20, 1, 1});
        static_cast<t_outlet*>(jbox_getoutlet(src, 0))->o_type = c.sourceType ? gensym(c.sourceType) : nullptr;
        auto* pbox = reinterpret_cast<t_jbox*>(newobject_fromboxtext(&top->p_ob, "p outer"));
        ASSERT_TRUE(pbox) << c.what;
        pbox->b_patching_rect = {20, 100, 60, 20};
        auto* sub = reinterpret_cast<t_jpatcher*>(pbox->b_object);
        t_jpatcher* inner = sub;
        t_jbox* feed = nullptr;   // the box inside the innermost subpatcher fed from outside
        auto* in1 = reinterpret_cast<t_jbox*>(newobject_sprintf(&sub->p_ob, "@qorclass inlet @patching_rect 20 20 25 25"));
        ASSERT_TRUE(in1) << c.what;
        t_jbox* lastInlet = in1;
        if (c.nested) {
            auto* pbox2 = reinterpret_cast<t_jbox*>(newobject_fromboxtext(&sub->p_ob, "p deeper"));
            ASSERT_TRUE(pbox2) << c.what;
            pbox2->b_patching_rect = {20, 100, 60, 20};
            inner = reinterpret_cast<t_jpatcher*>(pbox2->b_object);
            lastInlet = reinterpret_cast<t_jbox*>(newobject_sprintf(&inner->p_ob, "@qorclass inlet @patching_rect 20 20 25 25"));
            ASSERT_TRUE(lastInlet) << c.what;
            ASSERT_TRUE(connect(sub, in1, 0, pbox2, 0)) << c.what;
        }
        feed = newBox(inner, "ptest_ui", {20, 150, 50, 20, 1, 1});
        t_jpatchline* outside = nullptr;
        if (c.outsideFirst)
            outside = connect(top, src, 0, pbox, 0);
        t_jpatchline* l = connect(inner, lastInlet, 0, feed, 0);
        if (!c.outsideFirst)
            outside = connect(top, src, 0, pbox, 0);
        ASSERT_TRUE(outside && l) << c.what;
        {   // straight down: the inlet under the outlet
            double sx, sy, ex, ey;
            jpatchline_getstartpoint(l, &sx, &sy);
            jpatchline_getendpoint(l, &ex, &ey);
            feed->b_patching_rect.x += sx - ex;
            jpatchline_notifychanged(l);
        }
        EXPECT_EQ(jpatchline_gettype(l), c.sourceType ? gensym(c.sourceType) : nullptr) << c.what;
        EXPECT_EQ(jpatchline_istype(l, gensym("signal")), c.signal ? 1 : 0) << c.what;
        juce::Image img = paintCords(inner, {{l, 0}}, 120, 200);
        EXPECT_EQ(l->paintmethod != nullptr, c.signal) << c.what;
        // a signal cord shows its dashes: light and dark pixels along it
        double sx, sy, ex, ey;
        jpatchline_getstartpoint(l, &sx, &sy);
        jpatchline_getendpoint(l, &ex, &ey);
        int light = 0, dark = 0;
        for (int y = (int)sy + 10; y < (int)ey - 10; ++y) {
            const float b = img.getPixelAt((int)std::trunc(sx), y).getBrightness();
            (b > 0.6f ? light : dark)++;
        }
        EXPECT_GT(dark, 3) << c.what;
        if (c.signal) {
            EXPECT_GT(light, 3) << c.what << ": the dashes";
        }
        object_free(top);
    }
}

TEST_F(CordDraw, PaintsInTheColourInEffectWithOutlineAndHighlight)
{
    t_jpatchline* plain = cord({20, 20, 50, 20, 1, 1}, {20, 120, 50, 20, 1, 1});
    t_jpatchline* sel = cord({120, 20, 50, 20, 1, 1}, {120, 120, 50, 20, 1, 1});
    t_jpatchline* sig = cord({220, 20, 50, 20, 1, 1}, {220, 120, 50, 20, 1, 1});
    object_attr_setsym(sig, gensym("defpaintmethod"), gensym("signal"));
    t_jpatchline* curved = cord({20, 160, 50, 20, 1, 1}, {220, 260, 50, 20, 1, 1});
    juce::Image img = paintCords(p, {{plain, 0}, {sel, 1}, {sig, 0}, {curved, 0}}, 320, 300);
    writePng(img, "qor_cords.png");
    double sx, sy;
    jpatchline_getstartpoint(plain, &sx, &sy);
    const juce::Colour c = juce_color_from_jrgba(&p->p_default_plcolor);
    const juce::Colour mid = img.getPixelAt((int)std::trunc(sx), 70);
    EXPECT_NEAR(mid.getRed(), c.getRed(), 40);
    EXPECT_NEAR(mid.getGreen(), c.getGreen(), 40);
    EXPECT_NEAR(mid.getBlue(), c.getBlue(), 40);
    EXPECT_EQ(img.getPixelAt((int)std::trunc(sx) + 6, 70), juce::Colours::white);
    // the selected cord carries the blue highlight two pixels beside its middle
    jpatchline_getstartpoint(sel, &sx, &sy);
    const juce::Colour hl = img.getPixelAt((int)std::trunc(sx) + 2, 70);
    EXPECT_GT(hl.getBlue(), hl.getRed() + 30);
    // the signal cord shows its dashes: both the cord colour and its contrast along it
    jpatchline_getstartpoint(sig, &sx, &sy);
    int light = 0, dark = 0;
    for (int y = 50; y < 90; ++y) {
        const float b = img.getPixelAt((int)std::trunc(sx), y).getBrightness();
        (b > 0.6f ? light : dark)++;
    }
    EXPECT_GT(light, 3);
    EXPECT_GT(dark, 3);
}

TEST_F(CordDraw, AnimatedCurvatureSpringsAndSettlesAndIsNotStored)
{
    EXPECT_DOUBLE_EQ(jpatchline_animated_curvature(0.3, 0, 1), 0);
    EXPECT_NEAR(jpatchline_animated_curvature(0.3, 1, 1), 0.3 * (1 - std::exp(-2.0) * std::cos(5 * M_PI)), 1e-12);
    EXPECT_DOUBLE_EQ(jpatchline_animated_curvature(0.3, 0, 0), 0.3);
    EXPECT_GT(jpatchline_animated_curvature(0.3, 0.2, 1), 0.3);   // overshoots half a wave in

    t_jpatchline* l = cord({100, 100, 50, 20, 1, 1}, {300, 400, 50, 20, 1, 1});
    jpatchline_setcurved(0, 0, 0);
    jpatchline_getpath(l);
    long curved = -1;
    ASSERT_TRUE(jpatchline_builtcurve(l, nullptr, &curved));
    EXPECT_EQ(curved, 0);
    jpatchline_animation_setprogress(0.5);
    jpatchline_rebuildpath(l);
    auto els = elements(jpatchline_getpath(l));
    ASSERT_EQ(els[1].type, juce::Path::Iterator::cubicTo);   // the animation curves it
    ASSERT_TRUE(jpatchline_builtcurve(l, nullptr, &curved));
    EXPECT_EQ(curved, 0);                                    // and stores nothing
    jpatchline_animation_setprogress(1);
    jpatchline_rebuildpath(l);
    EXPECT_EQ(elements(jpatchline_getpath(l))[1].type, juce::Path::Iterator::lineTo);
}

// A step of the curve animation rebuilds every cached path in one pass: each
// comes out as the cord's own rebuild makes it, for curves down and up,
// straight cords, cords with midpoints, a patcher whose cord width changed
// since its paths were built and a cord made after another was freed; the
// last step leaves every path settled.
TEST_F(CordDraw, AnimationStepBuildsEachPathAsTheCordItselfWould)
{
    t_jpatcher* other = newPatcher();
    auto cordIn = [&](t_jpatcher* in, BoxSpec from, BoxSpec to) {
        return connect(in, newBox(in, "ptest_ui", from), 0, newBox(in, "ptest_ui", to), 0);
    };
    struct Named {
        const char* name;
        t_jpatchline* l;
    };
    std::vector<Named> cords = {
        {"down", cord({100, 100, 50, 20, 1, 1}, {300, 400, 50, 20, 1, 1})},
        {"down, short", cord({400, 100, 50, 20, 1, 1}, {380, 160, 50, 20, 1, 1})},
        {"up", cord({100, 500, 50, 20, 1, 1}, {260, 300, 50, 20, 1, 1})},
        {"straight down", cord({600, 100, 50, 20, 1, 1}, {600, 300, 50, 20, 1, 1})},
        {"with midpoints", cord({700, 100, 50, 20, 1, 1}, {900, 400, 50, 20, 1, 1})},
        {"other patcher", cordIn(other, {100, 100, 50, 20, 1, 1}, {200, 300, 50, 20, 1, 1})},
    };
    setMidpoints(cords[4].l, {720, 200, 880, 250});
    t_jpatchline* gone = cord({10, 10, 50, 20, 1, 1}, {10, 300, 50, 20, 1, 1});
    for (const Named& c : cords)
        ASSERT_TRUE(jpatchline_getpath(c.l)) << c.name;
    jpatchline_getpath(gone);
    object_free(gone);   // its record is free for the next cord
    cords.push_back({"made later", cord({20, 600, 50, 20, 1, 1}, {90, 800, 50, 20, 1, 1})});
    jpatchline_getpath(cords.back().l);
    other->p_cordwidth = p->p_cordwidth + 1;   // the other pixel offset

    auto same = [](const std::vector<El>& a, const std::vector<El>& b) {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i].type != b[i].type || a[i].x1 != b[i].x1 || a[i].y1 != b[i].y1 || a[i].x2 != b[i].x2 ||
                a[i].y2 != b[i].y2 || a[i].x3 != b[i].x3 || a[i].y3 != b[i].y3)
                return false;
        return true;
    };
    std::vector<std::vector<El>> settled;
    for (const Named& c : cords)
        settled.push_back(elements(jpatchline_getpath(c.l)));
    for (double progress : {0.1, 0.45}) {
        jpatchline_animation_setprogress(progress);
        jpatchline_rebuildpaths();
        for (size_t i = 0; i < cords.size(); ++i) {
            const std::vector<El> stepped = elements(jpatchline_getpath(cords[i].l));
            if (std::string(cords[i].name) == "down") {
                EXPECT_FALSE(same(stepped, settled[i])) << "the step bends the cord";
            }
            jpatchline_rebuildpath(cords[i].l);
            EXPECT_TRUE(same(stepped, elements(jpatchline_getpath(cords[i].l)))) << cords[i].name << " " << progress;
        }
    }
    jpatchline_animation_setprogress(1);
    jpatchline_rebuildpaths();
    for (size_t i = 0; i < cords.size(); ++i) {
        const std::vector<El> last = elements(jpatchline_getpath(cords[i].l));
        jpatchline_rebuildpath(cords[i].l);
        EXPECT_TRUE(same(last, elements(jpatchline_getpath(cords[i].l)))) << cords[i].name;
        double built = -1;
        ASSERT_TRUE(jpatchline_builtcurve(cords[i].l, &built, nullptr)) << cords[i].name;
        EXPECT_DOUBLE_EQ(built, cords[i].l->patcher->p_cordcurvature) << cords[i].name;
    }
    object_free(other);
}

// Steps of the animation rewrite a cord's path in place: at each step the
// path holds the elements and bounds a path built through the toolkit's own
// calls from the same elements has, also when a step follows a change of the
// cord's shape (a curve that became straight, straight that became a curve,
// down that became up) and for a path a caller emptied.
TEST_F(CordDraw, PathsRewrittenInPlaceMatchPathsBuiltAnew)
{
    struct Case {
        const char* name;
        BoxSpec from, to;
        t_rect moveTo;   // the second box's new rectangle after the first step; width 0: stays
        bool emptied;    // the path is cleared by its holder between steps
    };
    const Case cases[] = {
        {"down", {100, 100, 50, 20, 1, 1}, {300, 400, 50, 20, 1, 1}, {0, 0, 0, 0}, false},
        {"up", {100, 500, 50, 20, 1, 1}, {260, 300, 50, 20, 1, 1}, {0, 0, 0, 0}, false},
        {"straight", {600, 100, 50, 20, 1, 1}, {600, 300, 50, 20, 1, 1}, {0, 0, 0, 0}, false},
        {"curve straightened", {100, 100, 50, 20, 1, 1}, {300, 400, 50, 20, 1, 1}, {100, 400, 50, 20}, false},
        {"straight bent", {600, 100, 50, 20, 1, 1}, {600, 300, 50, 20, 1, 1}, {700, 350, 50, 20}, false},
        {"down turned up", {100, 100, 50, 20, 1, 1}, {300, 400, 50, 20, 1, 1}, {300, 20, 50, 20}, false},
        {"emptied", {100, 100, 50, 20, 1, 1}, {300, 400, 50, 20, 1, 1}, {0, 0, 0, 0}, true},
    };
    for (const Case& c : cases) {
        t_jbox* a = newBox(p, "ptest_ui", c.from);
        t_jbox* b = newBox(p, "ptest_ui", c.to);
        t_jpatchline* l = connect(p, a, 0, b, 0);
        ASSERT_TRUE(jpatchline_getpath(l)) << c.name;
        int step = 0;
        for (double progress : {0.1, 0.3, 0.45, 0.8}) {
            if (step == 1 && c.moveTo.width > 0) {
                t_rect r = c.moveTo;
                jbox_set_patching_rect(&b->b_ob, &r);
            }
            if (step == 2 && c.emptied)
                jgraphics_juce_path_from_path(jpatchline_getpath(l))->clear();
            ++step;
            jpatchline_animation_setprogress(progress);
            jpatchline_rebuildpaths();
            const juce::Path& got = *jgraphics_juce_path_from_path(jpatchline_getpath(l));
            const std::vector<El> els = elements(jpatchline_getpath(l));
            juce::Path fresh;
            for (const El& e : els) {
                switch (e.type) {
                case juce::Path::Iterator::startNewSubPath: fresh.startNewSubPath(e.x1, e.y1); break;
                case juce::Path::Iterator::lineTo: fresh.lineTo(e.x1, e.y1); break;
                case juce::Path::Iterator::cubicTo: fresh.cubicTo(e.x1, e.y1, e.x2, e.y2, e.x3, e.y3); break;
                default: ADD_FAILURE() << c.name << ": an element a one-piece cord never has";
                }
            }
            ASSERT_EQ(els.size(), 2u) << c.name << " " << progress;
            EXPECT_EQ(got.getBounds(), fresh.getBounds()) << c.name << " " << progress;
            EXPECT_TRUE(got == fresh) << c.name << " " << progress;
            // and as the cord's own rebuild makes it at this step
            jpatchline_rebuildpath(l);
            EXPECT_TRUE(*jgraphics_juce_path_from_path(jpatchline_getpath(l)) == fresh) << c.name << " " << progress;
            if (std::string(c.name) == "curve straightened" && step >= 2) {
                EXPECT_EQ(els[1].type, juce::Path::Iterator::lineTo) << progress;
            }
            if (std::string(c.name) == "straight bent" && step >= 2) {
                EXPECT_EQ(els[1].type, juce::Path::Iterator::cubicTo) << progress;
            }
        }
        jpatchline_animation_setprogress(1);
        jpatchline_rebuildpaths();
    }
}

}  // namespace

namespace {

TEST_F(CordDraw, RoutedCordIsDrawnAroundTheBoxBetweenItsEnds)
{
    t_jbox* a = newBox(p, "ptest_ui", {100, 30, 50, 20, 1, 1});
    t_jbox* mid = newBox(p, "ptest_ui", {60, 120, 150, 40, 1, 1});
    t_jbox* b = newBox(p, "ptest_ui", {100, 250, 50, 20, 1, 1});
    t_jpatchline* l = connect(p, a, 0, b, 0);
    object_method(l, gensym("route"));
    juce::Image img = paintCords(p, {{l, 0}}, 300, 300);
    {
        juce::Graphics g(img);
        g.setColour(juce::Colours::grey);
        for (t_jbox* box : {a, mid, b}) {
            const t_rect& r = box->b_patching_rect;
            g.drawRect(juce::Rectangle<double>(r.x, r.y, r.width, r.height).toFloat(), 1.0f);
        }
    }
    writePng(img, "qor_routed_cord.png");
    const t_rect& r = mid->b_patching_rect;
    for (int y = (int)r.y + 1; y < (int)(r.y + r.height) - 1; ++y)
        for (int x = (int)r.x + 1; x < (int)(r.x + r.width) - 1; ++x)
            ASSERT_EQ(img.getPixelAt(x, y), juce::Colours::white) << x << "," << y;
}

}  // namespace

namespace {

// Box frames with their inlets and outlets where the boxes place them, and
// the cords between them, in one picture.
TEST_F(CordDraw, CordsRunFromOutletCentresToInletCentres)
{
    t_jbox* a = newBox(p, "ptest_ui", {40, 30, 120, 24, 2, 3});
    t_jbox* b = newBox(p, "ptest_ui", {150, 160, 90, 24, 3, 2});
    t_jpatchline* l = connect(p, a, 2, b, 1);
    ASSERT_TRUE(l);
    juce::Image img = paintCords(p, {{l, 0}}, 300, 220);
    juce::Rectangle<float> out, in;
    {
        juce::Graphics g(img);
        for (t_jbox* box : {a, b}) {
            const t_rect& r = box->b_patching_rect;
            g.setColour(juce::Colours::grey);
            g.drawRect(juce::Rectangle<double>(r.x, r.y, r.width, r.height).toFloat(), 1.0f);
            for (long isout : {0L, 1L})
                for (long i = 0; i < (isout ? jbox_numoutlets(box) : jbox_numinlets(box)); ++i) {
                    t_rect io {};
                    jbox_ioplacement(box, nullptr, i, &io, nullptr, isout);
                    const juce::Rectangle<float> rr((float)(r.x + io.x), (float)(r.y + io.y), (float)io.width,
                                                    (float)io.height);
                    g.setColour(juce::Colours::darkgrey);
                    g.fillRect(rr);
                    if (box == a && isout && i == 2)
                        out = rr;
                    if (box == b && !isout && i == 1)
                        in = rr;
                }
        }
    }
    writePng(img, "qor_patcher_cords.png");
    double sx, sy, ex, ey;
    jpatchline_getstartpoint(l, &sx, &sy);
    jpatchline_getendpoint(l, &ex, &ey);
    EXPECT_NEAR(sx, out.getCentreX(), 0.01);   // the outlet's centre, at its bottom row
    EXPECT_NEAR(sy, out.getBottom() - 1, 0.01);
    EXPECT_NEAR(ex, in.getCentreX(), 0.01);    // the inlet's centre, at its top
    EXPECT_NEAR(ey, in.getY(), 0.01);
    // the cord leaves the outlet downward and enters the inlet from above
    EXPECT_LT(img.getPixelAt((int)std::trunc(sx), (int)out.getBottom() + 2).getBrightness(), 0.6f);
    EXPECT_LT(img.getPixelAt((int)std::trunc(ex), (int)in.getY() - 2).getBrightness(), 0.6f);
}

}  // namespace

namespace {

// A drawing of one cord into a white image whose graphics carry a pixel
// scale and, when not empty, a clip and an area excluded from it (image
// pixels), through a context zoomed by zoom.
struct CordDrawing {
    float zoom, pixelscale;
    int w, h;
    juce::Rectangle<int> clip {};
    juce::Rectangle<int> excluded {};
    template <typename Draw>
    juce::Image draw(Draw&& d) const
    {
        juce::Image img(juce::Image::ARGB, w, h, true);
        juce::Graphics g(img);
        g.fillAll(juce::Colours::white);
        if (!clip.isEmpty())
            g.reduceClipRegion(clip);
        if (!excluded.isEmpty())
            g.excludeClipRegion(excluded);
        g.addTransform(juce::AffineTransform::scale(pixelscale));
        t_jgraphics* jg = jgraphics_create_internal(g, juce::AffineTransform::scale(zoom), w, h);
        d(jg);
        jgraphics_destroy(jg);
        return img;
    }
};

// The cord through its "paint" (the view's context being jg).
void corddraw_paint(t_jpatchline* l, t_object* view, t_jgraphics* jg, long selected)
{
    patcherview_set_jgraphics(view, jg);
    object_method(l, gensym("paint"), view, (void*)(t_ptr_int)selected, (void*)0);
    patcherview_set_jgraphics(view, nullptr);
}

// The look of a cord by its paint method.
enum class CordLook { plain, signal, matrix };

// A cord's look drawn through the context's own path calls. Plain: its path
// stroked at the cord width less one, filled in the cord colour, that outline
// stroked at the edge width in the colour's contrast. Signal and matrix: the
// path stroked at that width, dashes over it in the other colour, the
// outline's edge in the contrast.
void corddraw_through_context(t_jpatchline* l, t_jgraphics* jg, CordLook look = CordLook::plain,
                              t_jpath* path = nullptr)
{
    t_jpatcher* p = l->patcher;
    const double width = p->p_cordwidth - 1;
    if (!path)
        path = jpatchline_getpath(l);
    t_jpath* outline = jgraphics_path_createstroked(path, width, JGRAPHICS_LINE_JOIN_MITER, JGRAPHICS_LINE_CAP_BUTT);
    if (look == CordLook::plain) {
        const t_jrgba edge =
            jrgba_from_juce_color(juce_color_from_jrgba(&p->p_default_plcolor).contrasting((float)p->p_cordcontrast));
        jgraphics_new_path(jg);
        jgraphics_append_path(jg, outline);
        jgraphics_set_source_jrgba(jg, &p->p_default_plcolor);
        jgraphics_fill_preserve(jg);
        jgraphics_set_line_width(jg, p->p_cordinnerwidth);
        jgraphics_set_source_jrgba(jg, &edge);
        jgraphics_stroke(jg);
    } else {
        const bool signal = look == CordLook::signal;
        const t_jrgba own = signal ? p->p_default_sigplcolor : p->p_default_matrixplcolor;
        const t_jrgba contrast = jrgba_from_juce_color(juce_color_from_jrgba(&own).contrasting(0.75f));
        double dashes[2] = {signal ? 2.0 : 4.0, signal ? 4.0 : 2.0};
        jgraphics_set_line_width(jg, width);
        jgraphics_new_path(jg);
        jgraphics_append_path(jg, path);
        jgraphics_set_source_jrgba(jg, signal ? &own : &contrast);
        jgraphics_stroke_preserve(jg);
        jgraphics_set_dash(jg, dashes, 2, 0);
        jgraphics_set_source_jrgba(jg, signal ? &contrast : &own);
        jgraphics_stroke(jg);
        jgraphics_new_path(jg);
        jgraphics_append_path(jg, outline);
        jgraphics_set_dash(jg, nullptr, 0, 0);
        jgraphics_set_line_width(jg, p->p_cordinnerwidth);
        jgraphics_set_source_jrgba(jg, &contrast);
        jgraphics_stroke(jg);
    }
    jgraphics_path_destroy(outline);
}

// The plain look as the context paints it for the cord's path moved to the
// cord's origin (jpatchline_paintorigin), under the drawing's zoom less its
// whole pixels and within the drawing's picture and clip moved alike, placed
// back by those whole pixels into a drawing at pixel scale 1: what a plain
// cord paints.
juce::Image corddraw_at_origin(t_jpatchline* l, const CordDrawing& d)
{
    double ox = 0, oy = 0;
    EXPECT_TRUE(jpatchline_paintorigin(l, &ox, &oy));
    const juce::AffineTransform fromOrigin = juce::AffineTransform::translation((float)ox, (float)oy)
                                                 .followedBy(juce::AffineTransform::scale(d.zoom));
    const double wx = std::floor((double)fromOrigin.mat02), wy = std::floor((double)fromOrigin.mat12);
    const juce::AffineTransform rest(fromOrigin.mat00, 0, (float)(fromOrigin.mat02 - wx), 0, fromOrigin.mat11,
                                     (float)(fromOrigin.mat12 - wy));
    juce::Path moved = *reinterpret_cast<juce::Path*>(jpatchline_getpath(l));
    moved.applyTransform(juce::AffineTransform::translation((float)-ox, (float)-oy));
    const juce::Rectangle<float> b = moved.getBoundsTransformed(rest);
    const int rw = (int)std::ceil(b.getRight()) + 64, rh = (int)std::ceil(b.getBottom()) + 64;
    // drawn within the drawing's picture and clip, moved with the path
    const int dx = (int)wx, dy = (int)wy;
    juce::Image moved_look(juce::Image::ARGB, rw, rh, true);
    {
        juce::Graphics g(moved_look);
        g.fillAll(juce::Colours::white);
        g.reduceClipRegion(juce::Rectangle<int>(d.w, d.h).translated(-dx, -dy));
        if (!d.clip.isEmpty())
            g.reduceClipRegion(d.clip.translated(-dx, -dy));
        if (!d.excluded.isEmpty())
            g.excludeClipRegion(d.excluded.translated(-dx, -dy));
        t_jgraphics* jg = jgraphics_create_internal(g, rest, rw, rh);
        corddraw_through_context(l, jg, CordLook::plain, reinterpret_cast<t_jpath*>(&moved));
        jgraphics_destroy(jg);
    }
    juce::Image out = d.draw([](t_jgraphics*) {});
    for (int y = 0; y < rh; ++y)
        for (int x = 0; x < rw; ++x)
            if (juce::Rectangle<int>(d.w, d.h).contains(x + dx, y + dy))
                out.setPixelAt(x + dx, y + dy, moved_look.getPixelAt(x, y));
    return out;
}

// What a cord paints in the drawing: a plain cord at pixel scale 1 its look
// made at its origin; any other (typed looks, other pixel scales) the
// context's own drawing at its place.
juce::Image corddraw_expected(t_jpatchline* l, const CordDrawing& d, CordLook look)
{
    if (look == CordLook::plain && d.pixelscale == 1)
        return corddraw_at_origin(l, d);
    return d.draw([&](t_jgraphics* jg) { corddraw_through_context(l, jg, look); });
}

long corddraw_differing(const juce::Image& a, const juce::Image& b)
{
    return qortest::differingPixels(a, b);
}

// A cord's paint keeps its strokes and their scan conversions between paints
// (from the second paint on); every paint draws the pixels the context's own
// fill and stroke draw (a plain cord at pixel scale 1: for its path moved to
// its origin, placed back by whole pixels), at each zoom, pixel scale and
// clip: the first paint, the one that keeps, one that reuses, and one after
// paints of other scales.
TEST_F(CordDraw, KeptEdgePaintsAsTheContextsStroke)
{
    struct Shape {
        const char* name;
        BoxSpec from, to;
        std::vector<double> midpoints;
        CordLook look;
    };
    const Shape shapes[] = {
        {"down", {20, 20, 50, 20, 1, 1}, {150, 180, 50, 20, 1, 1}, {}, CordLook::plain},
        {"up", {20, 180, 50, 20, 1, 1}, {150, 30, 50, 20, 1, 1}, {}, CordLook::plain},
        {"straight", {60, 20, 50, 20, 1, 1}, {60, 180, 50, 20, 1, 1}, {}, CordLook::plain},
        {"midpoints", {20, 20, 50, 20, 1, 1}, {150, 180, 50, 20, 1, 1}, {25, 100, 160, 100}, CordLook::plain},
        {"signal down", {20, 20, 50, 20, 1, 1}, {150, 180, 50, 20, 1, 1}, {}, CordLook::signal},
        {"signal midpoints", {20, 20, 50, 20, 1, 1}, {150, 180, 50, 20, 1, 1}, {25, 100, 160, 100}, CordLook::signal},
        {"matrix up", {20, 180, 50, 20, 1, 1}, {150, 30, 50, 20, 1, 1}, {}, CordLook::matrix},
    };
    const CordDrawing drawings[] = {{1, 1, 240, 240},
                                    {1.5f, 1, 360, 360},
                                    {1, 2, 480, 480},
                                    {0.5f, 1, 120, 120},
                                    {2, 1.25f, 600, 600},
                                    {1, 1, 240, 240, {70, 60, 50, 90}},      // the clip cuts the cords
                                    {1.5f, 1, 360, 360, {0, 150, 360, 33}},  // a band across them
                                    {1, 1, 240, 240, {0, 97, 240, 21}},      // one at zoom 1
                                    {1, 1, 240, 240, {3, 3, 7, 7}},          // beside them
                                    {1, 1, 240, 720},                        // a tall window: the cords in its top
                                    {1, 1, 110, 130},                        // the image cuts them right and below
                                    {1, 1, 240, 720, {}, {0, 90, 240, 17}},  // a band out of the clip
                                    {1.25f, 1, 300, 300, {20, 100, 200, 200}, {60, 0, 30, 300}}};
    t_object* view = makeHeadlessView(p);
    for (const Shape& s : shapes) {
        t_jpatchline* l = cord(s.from, s.to);
        if (!s.midpoints.empty())
            setMidpoints(l, s.midpoints);
        if (s.look != CordLook::plain)
            object_attr_setsym(l, gensym("defpaintmethod"), gensym(s.look == CordLook::signal ? "signal" : "zob_matrix"));
        for (const CordDrawing& d : drawings) {
            const juce::Image expected = corddraw_expected(l, d, s.look);
            for (int round = 0; round < 3; ++round) {
                const juce::Image got = d.draw([&](t_jgraphics* jg) { corddraw_paint(l, view, jg, 0); });
                EXPECT_EQ(corddraw_differing(got, expected), 0) << s.name << " zoom " << d.zoom << " scale "
                                                                << d.pixelscale << " clip " << d.clip.toString()
                                                                << " round " << round;
            }
        }
        // back to the first drawing after the others: its edge is made again
        const juce::Image expected = corddraw_expected(l, drawings[0], s.look);
        const juce::Image got = drawings[0].draw([&](t_jgraphics* jg) { corddraw_paint(l, view, jg, 0); });
        EXPECT_EQ(corddraw_differing(got, expected), 0) << s.name << " back at zoom 1";
        // a selected cord adds its highlight above the same look
        const juce::Image selected = drawings[0].draw([&](t_jgraphics* jg) { corddraw_paint(l, view, jg, 1); });
        EXPECT_GT(corddraw_differing(selected, expected), 0) << s.name;
    }
    object_free(view);
}

// The looks shared among cords of one shape stay within their bounds however
// many shapes are painted (the least recently used go), and a cord whose
// look the cache let go still paints it (the cord keeps it), as does a cord
// of the same shape painted after, which makes it again. Cords of one shape
// share one look.
TEST_F(CordDraw, SharedLooksStayBoundedAndPaintAfterTheyAreLetGo)
{
    t_object* view = makeHeadlessView(p);
    const CordDrawing d {1, 1, 200, 200};
    t_jpatchline* kept = cord({20, 20, 50, 22, 1, 1}, {97, 131, 50, 22, 1, 1});
    const juce::Image expected = corddraw_expected(kept, d, CordLook::plain);
    EXPECT_EQ(corddraw_differing(d.draw([&](t_jgraphics* jg) { corddraw_paint(kept, view, jg, 0); }), expected), 0);
    size_t entries = 0, bytes = 0, maxEntries = 0, maxBytes = 0;
    jpatchline_sharedlooks(&entries, &bytes, &maxEntries, &maxBytes);
    ASSERT_GT(maxEntries, 0u);
    // cords of one shape elsewhere add no look
    const size_t before = entries;
    for (int i = 1; i <= 5; ++i) {
        t_jpatchline* l = cord({20.0 + 300 * i, 20, 50, 22, 1, 1}, {97.0 + 300 * i, 131, 50, 22, 1, 1});
        d.draw([&](t_jgraphics* jg) { corddraw_paint(l, view, jg, 0); });
    }
    jpatchline_sharedlooks(&entries, nullptr, nullptr, nullptr);
    EXPECT_EQ(entries, before);
    // more shapes than the bound holds: each cord of its own shape
    for (size_t i = 0; i < maxEntries + 200; ++i) {
        t_jpatchline* l = cord({20, 20, 50, 22, 1, 1}, {40.0 + (double)(i % 150), 60.0 + (double)(i / 150), 50, 22, 1, 1});
        d.draw([&](t_jgraphics* jg) { corddraw_paint(l, view, jg, 0); });
    }
    jpatchline_sharedlooks(&entries, &bytes, nullptr, nullptr);
    EXPECT_LE(entries, maxEntries);
    EXPECT_LE(bytes, maxBytes);
    // the first cord's look was let go by the cache, not by the cord
    EXPECT_EQ(corddraw_differing(d.draw([&](t_jgraphics* jg) { corddraw_paint(kept, view, jg, 0); }), expected), 0);
    t_jpatchline* again = cord({20, 20, 50, 22, 1, 1}, {97, 131, 50, 22, 1, 1});
    EXPECT_EQ(corddraw_differing(d.draw([&](t_jgraphics* jg) { corddraw_paint(again, view, jg, 0); }), expected), 0);
    object_free(view);
}

// A context whose state differs from a fresh one's (a user transform, a
// dash pattern, round joins and caps left by an earlier drawing) paints the
// cord as its own fill and stroke do under that state.
TEST_F(CordDraw, PaintUnderAChangedContextStateFollowsTheState)
{
    t_jpatchline* plainCord = cord({20, 20, 50, 20, 1, 1}, {150, 180, 50, 20, 1, 1});
    t_jpatchline* signalCord = cord({20, 20, 50, 20, 1, 1}, {150, 180, 50, 20, 1, 1});
    object_attr_setsym(signalCord, gensym("defpaintmethod"), gensym("signal"));
    t_object* view = makeHeadlessView(p);
    using Prepare = void (*)(t_jgraphics*);
    struct Case {
        const char* name;
        Prepare prepare;
    };
    const Case cases[] = {
        {"user transform", [](t_jgraphics* jg) { jgraphics_translate(jg, 7, 3); }},
        {"dashes", [](t_jgraphics* jg) {
             double dashes[2] = {3, 2};
             jgraphics_set_dash(jg, dashes, 2, 0);
         }},
        {"round joins", [](t_jgraphics* jg) { jgraphics_set_line_join(jg, JGRAPHICS_LINE_JOIN_ROUND); }},
        {"round caps", [](t_jgraphics* jg) { jgraphics_set_line_cap(jg, JGRAPHICS_LINE_CAP_ROUND); }},
        {"even-odd fill", [](t_jgraphics* jg) { jgraphics_set_fill_rule(jg, JGRAPHICS_FILL_RULE_EVEN_ODD); }},
    };
    const CordDrawing d {1.5f, 1, 360, 360};
    for (const std::pair<t_jpatchline*, CordLook>& painted :
         {std::pair {plainCord, CordLook::plain}, std::pair {signalCord, CordLook::signal}}) {
        t_jpatchline* l = painted.first;
        const CordLook look = painted.second;
        const char* name = look == CordLook::plain ? "plain" : "signal";
        const juce::Image fresh = corddraw_expected(l, d, look);
        for (const Case& k : cases) {
            const juce::Image expected = d.draw([&](t_jgraphics* jg) {
                k.prepare(jg);
                corddraw_through_context(l, jg, look);
            });
            for (int round = 0; round < 3; ++round) {
                const juce::Image got = d.draw([&](t_jgraphics* jg) {
                    k.prepare(jg);
                    corddraw_paint(l, view, jg, 0);
                });
                EXPECT_EQ(corddraw_differing(got, expected), 0) << name << ", " << k.name << " round " << round;
            }
            // and the kept shapes of a fresh context still paint the fresh look
            const juce::Image again = d.draw([&](t_jgraphics* jg) { corddraw_paint(l, view, jg, 0); });
            EXPECT_EQ(corddraw_differing(again, fresh), 0) << name << ", " << k.name;
        }
    }
    object_free(view);
}

// Cords of one shape at many places of a large picture, as a window shows a
// patcher's rows of like cords, near and far (x 3 and x 3000): a plain cord
// paints, within its own bounds, the pixels the context's own fill and
// stroke paint for its path moved to its whole-pixel origin, placed back by
// whole pixels; so every plain cord of one shape paints the same pixels,
// shifted (strokes computed at each absolute place in single precision
// would differ by a level here and there). A typed look and the selection's
// highlight are the context's own at the cord's place.
TEST_F(CordDraw, CordsOfOneShapePaintAsTheContextAtEveryPlace)
{
    struct Shape {
        const char* name;
        double tox, toy;                 // the end box, from the start box
        std::vector<double> midpoints;   // from the start box
        CordLook look;
        double width;                    // the patcher's cord width
        t_jrgba colour;                  // the patcher's cord colour
        long selected;
        double fraction;                 // added to every place
    };
    const Shape shapes[] = {
        {"down", 60, 30, {}, CordLook::plain, 3, {0.2, 0.2, 0.2, 1}, 0, 0},
        {"down, half-pixel places", 60, 30, {}, CordLook::plain, 3, {0.2, 0.2, 0.2, 1}, 0, 0.5},
        {"up", 60, -30, {}, CordLook::plain, 3, {0.2, 0.2, 0.2, 1}, 0, 0},
        {"straight down", 0, 40, {}, CordLook::plain, 3, {0.2, 0.2, 0.2, 1}, 0, 0},
        {"midpoints", 60, 40, {5, 32, 55, 32}, CordLook::plain, 3, {0.2, 0.2, 0.2, 1}, 0, 0},
        {"wide, coloured", 60, 30, {}, CordLook::plain, 5, {0.8, 0.3, 0.1, 0.9}, 0, 0},
        {"thin", 60, 30, {}, CordLook::plain, 2, {0.1, 0.4, 0.7, 1}, 0, 0},
        {"selected", 60, 30, {}, CordLook::plain, 3, {0.2, 0.2, 0.2, 1}, 1, 0},
        {"signal", 60, 30, {}, CordLook::signal, 3, {0.2, 0.2, 0.2, 1}, 0, 0},
    };
    // start boxes: near the left edge, far right, and a grid between
    std::vector<juce::Point<double>> places = {{3, 50}, {3000, 50}, {3, 400}, {2990, 420}, {1501, 233}};
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 6; ++col)
            places.push_back({10.0 + col * 493, 120.0 + row * 70});
    const CordDrawing d {1, 1, 3200, 520};
    t_object* view = makeHeadlessView(p);
    for (const Shape& s : shapes) {
        p->p_cordwidth = s.width;
        p->p_default_plcolor = s.colour;
        long differing = 0, cordsDiffering = 0, unlike = 0;
        juce::Image first;
        for (const juce::Point<double>& at : places) {
            const double x = at.x + s.fraction, y = at.y + s.fraction;
            t_jpatchline* l = cord({x, y, 50, 22, 2, 1}, {x + s.tox, y + s.toy, 50, 22, 2, 1});
            if (!s.midpoints.empty()) {
                std::vector<double> m = s.midpoints;
                for (size_t k = 0; k < m.size(); ++k)
                    m[k] += k % 2 ? y : x;
                setMidpoints(l, m);
            }
            if (s.look != CordLook::plain)
                object_attr_setsym(l, gensym("defpaintmethod"), gensym("signal"));
            t_rect r;
            jpatchline_getbounds(l, &r);
            const auto area = juce::Rectangle<double>(r.x, r.y, r.width, r.height)
                                  .getSmallestIntegerContainer()
                                  .expanded(4)
                                  .getIntersection({d.w, d.h});
            juce::Image expected = corddraw_expected(l, d, s.look);
            if (s.selected) {
                juce::Graphics g(expected);
                t_jgraphics* jg = jgraphics_create_internal(g, {}, d.w, d.h);
                jgraphics_new_path(jg);
                jgraphics_append_path(jg, jpatchline_getpath(l));
                jgraphics_set_line_cap(jg, JGRAPHICS_LINE_CAP_BUTT);
                jgraphics_set_line_width(jg, 5);
                jgraphics_set_source_rgba(jg, 0, 0.2, 0.8, 0.35);
                jgraphics_stroke(jg);
                jgraphics_destroy(jg);
            }
            const juce::Image got = d.draw([&](t_jgraphics* jg) { corddraw_paint(l, view, jg, s.selected); });
            const long n = corddraw_differing(got.getClippedImage(area), expected.getClippedImage(area));
            differing += n;
            cordsDiffering += n > 0;
            // a plain cord's pixels, from its origin, are every other's of its shape
            double ox = 0, oy = 0;
            jpatchline_paintorigin(l, &ox, &oy);
            if (s.look == CordLook::plain && !s.selected) {
                const juce::Image own = got.getClippedImage(
                    juce::Rectangle<int>((int)ox, (int)oy, 140, 120).getIntersection({d.w, d.h}));
                if (!first.isValid())
                    first = own.createCopy();
                else if (own.getWidth() == first.getWidth() && own.getHeight() == first.getHeight())
                    unlike += corddraw_differing(own, first) > 0;
            }
        }
        EXPECT_EQ(differing, 0) << s.name << ": " << cordsDiffering << " of " << places.size() << " cords differ";
        EXPECT_EQ(unlike, 0) << s.name << ": cords of the shape paint unlike pixels";
    }
    object_free(view);
}

}  // namespace
