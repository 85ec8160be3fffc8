// Routing and lining up cords: midpoints around a box standing between the
// ends, straight first and last pieces, the fallback to lining up.
#include <gtest/gtest.h>

#include "jpatcherlib/patcher/astar.h"
#include "core/object/plugin_call.h"
#include "patcher_test_support.h"
#include "method_cast.h"

using namespace ptest;

namespace {

class Route : public PatcherTest {
protected:
    void SetUp() override
    {
        PatcherTest::SetUp();
        p = newPatcher();
    }
    void TearDown() override { object_free(p); }
    // Reads the attribute as one flat list of x and y in turn, so two midpoints are four numbers;
    // a cord without midpoints gives an empty list.
    std::vector<double> midpoints(t_jpatchline* l)
    {
        long ac = 0;
        t_atom* av = nullptr;
        object_attr_getvalueof(l, gensym("midpoints"), &ac, &av);
        std::vector<double> out;
        for (long i = 0; i < ac; ++i)
            out.push_back(atom_getfloat(av + i));
        // The getter allocated the atoms, as it was handed a null pointer and a count of 0, so
        // they are freed here once copied.
        sysmem_freeptr(av);
        return out;
    }
    t_jpatcher* p = nullptr;
};

// True if a piece passes through the inside of r. The comparisons are strict, so running along an
// edge does not count. For the box {60, 150, 150, 40}, a piece at x 125 from y 70 to 300 meets it,
// as 125 lies between 60 and 210 and the y ranges overlap.
bool segmentMeets(double x1, double y1, double x2, double y2, const t_rect& r)
{
    // axis-aligned pieces only
    if (x1 == x2)
        return x1 > r.x && x1 < r.x + r.width && std::max(y1, y2) > r.y && std::min(y1, y2) < r.y + r.height;
    // Anything not vertical is taken as level at y1, so a slanted piece would be judged wrongly.
    return y1 > r.y && y1 < r.y + r.height && std::max(x1, x2) > r.x && std::min(x1, x2) < r.x + r.width;
}

TEST_F(Route, GoesAroundTheBoxBetweenItsEnds)
{
    t_jbox* a = newBox(p, "ptest_ui", {100, 50, 50, 20, 1, 1});
    // It covers x 60 to 210, wider on both sides than the boxes above and below it, so a straight
    // cord between those would cross it.
    t_jbox* mid = newBox(p, "ptest_ui", {60, 150, 150, 40, 1, 1});
    t_jbox* b = newBox(p, "ptest_ui", {100, 300, 50, 20, 1, 1});
    t_jpatchline* l = connect(p, a, 0, b, 0);
    ASSERT_EQ((long)(t_ptr_int)object_method(l, gensym("route")), 0);
    auto m = midpoints(l);
    // ASSERT, because the checks below read the first number and the second from the end.
    ASSERT_GE(m.size(), 4u);
    double sx, sy, ex, ey;
    jpatchline_getstartpoint(l, &sx, &sy);
    jpatchline_getendpoint(l, &ex, &ey);
    EXPECT_EQ(m.front(), sx);           // first piece straight down from the outlet
    EXPECT_EQ(m[m.size() - 2], ex);     // last piece straight into the inlet
    // Start, midpoints and end in one flat list, so pieces are read as four numbers from each even
    // index: with two midpoints there are eight numbers and three pieces.
    std::vector<double> pts {sx, sy};
    pts.insert(pts.end(), m.begin(), m.end());
    pts.push_back(ex);
    pts.push_back(ey);
    for (size_t i = 0; i + 3 < pts.size(); i += 2)
        EXPECT_FALSE(segmentMeets(pts[i], pts[i + 1], pts[i + 2], pts[i + 3], mid->b_patching_rect))
            << "piece " << i / 2 << " crosses the box between the ends";
}

TEST_F(Route, BoxesFarFromTheOriginTakeNoGridToThem)
{
    // the cord between two near boxes, a third box far away; then a cord to the
    // far box itself: each routes (or lines up) without a grid from the origin
    struct Case {
        double farx, fary;
        bool cordToFar;
        const char* what;
    };
    for (Case c : {Case {300000, 300000, false, "far box beside the cord"},
                   Case {1e9, 1e9, false, "very far box beside the cord"},
                   Case {-1e9, 40, false, "far box left of the origin"},
                   Case {300000, 300000, true, "cord to the far box"}}) {
        // Each case has its own patcher, so the far box of one does not affect the next.
        t_jpatcher* q = newPatcher();
        t_jbox* a = newBox(q, "ptest_ui", {100, 50, 50, 20, 1, 1});
        t_jbox* mid = newBox(q, "ptest_ui", {60, 150, 150, 40, 1, 1});
        t_jbox* b = newBox(q, "ptest_ui", {100, 300, 50, 20, 1, 1});
        t_jbox* far = newBox(q, "ptest_ui", {c.farx, c.fary, 50, 20, 1, 1});
        t_jpatchline* l = connect(q, a, 0, c.cordToFar ? far : b, 0);
        ASSERT_TRUE(l) << c.what;
        // A result of 0 means that a route was found. It is checked only when the far box is not
        // an end of the cord, as the cord to it may be lined up instead.
        const long result = (long)(t_ptr_int)object_method(l, gensym("route"));
        auto m = midpoints(l);
        ASSERT_GE(m.size(), 4u) << c.what;
        double sx, sy, ex, ey;
        jpatchline_getstartpoint(l, &sx, &sy);
        jpatchline_getendpoint(l, &ex, &ey);
        // These two hold for routed and lined-up cords alike: the first piece leaves straight down
        // and the last enters straight from above.
        EXPECT_EQ(m.front(), sx) << c.what;
        EXPECT_EQ(m[m.size() - 2], ex) << c.what;
        if (!c.cordToFar) {
            EXPECT_EQ(result, 0) << c.what;
            std::vector<double> pts {sx, sy};
            pts.insert(pts.end(), m.begin(), m.end());
            pts.push_back(ex);
            pts.push_back(ey);
            for (size_t i = 0; i + 3 < pts.size(); i += 2)
                EXPECT_FALSE(segmentMeets(pts[i], pts[i + 1], pts[i + 2], pts[i + 3], mid->b_patching_rect))
                    << c.what << ": piece " << i / 2 << " crosses the box between the ends";
        }
        object_free(q);
    }
}

TEST_F(Route, LineUpDownwardAndUpward)
{
    t_jbox* a = newBox(p, "ptest_ui", {100, 50, 50, 20, 1, 1});
    t_jbox* b = newBox(p, "ptest_ui", {300, 300, 50, 20, 1, 1});
    t_jpatchline* down = connect(p, a, 0, b, 0);
    t_jpatchline* up = connect(p, b, 0, a, 0);
    object_method(down, gensym("lineup"));
    object_method(up, gensym("lineup"));
    double sx, sy, ex, ey;
    jpatchline_getstartpoint(down, &sx, &sy);
    jpatchline_getendpoint(down, &ex, &ey);
    // Going down, the cord needs only two corners, both at half the height between its ends.
    const double m = (sy + ey) * 0.5;
    EXPECT_EQ(midpoints(down), (std::vector<double> {sx, m, ex, m}));
    jpatchline_getstartpoint(up, &sx, &sy);
    jpatchline_getendpoint(up, &ex, &ey);
    const double c = (sx + ex) * 0.5;
    // Going up, the cord first drops 10 below the outlet, crosses to the middle between the ends,
    // climbs to 10 above the inlet and crosses to it, which makes four corners.
    EXPECT_EQ(midpoints(up), (std::vector<double> {sx, sy + 10, c, sy + 10, c, ey - 10, ex, ey - 10}));
}

// The cord's "movementcost" method, called with the types it was defined with.
QOR_CALLS_PLUGIN long movementCost(t_jpatchline* l, void* a, t_astarnode* n, long x, long y, long d)
{
    using costfn = long (*)(t_jpatchline*, void*, t_astarnode*, long, long, long);
    // The method is looked up untyped, so the pointer has to be cast to its exact signature before
    // the call; a mismatch would be undefined behaviour.
    return fn_cast<costfn>(zgetfn(l, gensym("movementcost")))(l, a, n, x, y, d);
}

TEST_F(Route, MovementCostWeighsTurnsBoxesAndHalos)
{
    t_jbox* a = newBox(p, "ptest_ui", {30, 30, 30, 30, 1, 1});
    t_jbox* b = newBox(p, "ptest_ui", {300, 300, 30, 30, 1, 1});
    t_jpatchline* l = connect(p, a, 0, b, 0);
    // outside "route" there is no route state: only turns and negative cells count
    t_astarnode n {};
    // The direction the node was reached by. A step in the same direction costs 10, and one in
    // another, here 3, costs 10 more for the turn.
    n.direction = 5;
    ASSERT_TRUE(zgetfn(l, gensym("movementcost")));
    const auto cost = [](t_jpatchline* l, void* a, t_astarnode* n, long x, long y, long d) {
        return movementCost(l, a, n, x, y, d);
    };
    EXPECT_EQ(cost(l, nullptr, &n, 100, 100, 5), 10);
    EXPECT_EQ(cost(l, nullptr, &n, 100, 100, 3), 20);
    // A negative cell costs 100 even without a turn, which steers the search away from it.
    EXPECT_EQ(cost(l, nullptr, &n, -1, 100, 5), 100);
}

}  // namespace
