// Patcher geometry: the box, inlet and outlet at or nearest a point, spans,
// grid and edge snapping, the next box in a direction, sorting, moving and
// scaling.
#include <gtest/gtest.h>

#include "jpatcherlib/patcher/jpatcher_find.h"
#include "jpatcherlib/patcher/jpatcher_geometry.h"
#include "jpatcherlib/patcher/jbox_zorder.h"
#include "patcher_test_support.h"

using namespace ptest;

namespace {

// Tests the patcher's geometry calls against boxes laid out at known coordinates, so that each
// expected answer can be worked out by hand. The fixture gives a test one empty patcher and one
// locked view on it; the test adds boxes, calls by point, list or message, and compares the
// results or the boxes' patching rectangles. A box is described by x, y, width, height, inlets and
// outlets, in that order. The cord-snapping test at the end builds its own patcher and needs no
// view.
class Geometry : public PatcherTest {
protected:
    void SetUp() override
    {
        PatcherTest::SetUp();
        p = newPatcher();
        v = newView(p);
        v->locked = 1;
    }
    void TearDown() override
    {
        // The view goes first, while the patcher it was made for still exists.
        freeView(p, v);
        object_free(p);
    }
    t_jpatcher* p = nullptr;
    View* v = nullptr;
};

TEST_F(Geometry, HitTestAnswersTheFrontBoxThatTakesClicks)
{
    // The two boxes overlap from 50 to 110 on both axes, so the point 70, 70 lies in both and only
    // depth can decide between them.
    t_jbox* back = newBox(p, "ptest_ui", {10, 10, 100, 100, 1, 1});
    t_jbox* front = newBox(p, "ptest_ui", {50, 50, 100, 100, 1, 1});
    jbox_bringtofront(front);
    long code = -1, index = -1;
    t_object* hit = nullptr;
    ASSERT_EQ(jpatcher_hittest(p, &v->ob, &code, &hit, &index, 70, 70), 0);
    EXPECT_EQ(hit, &front->b_ob);
    EXPECT_EQ(code, JBOX_HITTEST_BODY);
    // Depth is unchanged here: the front box merely stops taking clicks, and the same point falls
    // through to the one behind.
    object_attr_setlong(front, gensym("ignoreclick"), 1);
    jpatcher_hittest(p, &v->ob, &code, &hit, &index, 70, 70);
    EXPECT_EQ(hit, &back->b_ob);
    // A miss must overwrite the results of the call before it, so box and code come back as null
    // and 0.
    jpatcher_hittest(p, &v->ob, &code, &hit, &index, 500, 500);
    EXPECT_EQ(hit, nullptr);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(jpatcher_hittest(p, nullptr, &code, &hit, &index, 1, 1), -1);
}

TEST_F(Geometry, NearestBoxInletAndOutlet)
{
    t_jbox* a = newBox(p, "ptest_ui", {0, 0, 50, 20, 2, 2});
    t_jbox* b = newBox(p, "ptest_ui", {200, 0, 50, 20, 2, 2});
    long n = 0;
    t_atom* all = nullptr;
    // The call allocates the atom array and the test owns it, hence the sysmem_freeptr at the end.
    jpatcher_getboxes(p, &n, &all);
    t_object* found = nullptr;
    // The point is 10 left of b's edge at 200 and 140 right of a's edge at 50; the next call
    // mirrors this, with 60 being 10 from a and 140 from b.
    jpatcher_nearestbox(p, &v->ob, n, all, &found, 190, 10);
    EXPECT_EQ(found, &b->b_ob);
    jpatcher_nearestbox(p, &v->ob, n, all, &found, 60, 10);
    EXPECT_EQ(found, &a->b_ob);
    long index = -9;
    // The point need not be inside a box: this one is 5 below b's bottom right corner, nearest its
    // second outlet, index 1. The inlet query below starts outside a's top left corner and gets
    // index 0.
    jpatcher_nearestoutlet(p, &v->ob, n, all, &found, &index, 250, 25);
    EXPECT_EQ(found, &b->b_ob);
    EXPECT_EQ(index, 1);
    jpatcher_nearestinlet(p, &v->ob, n, all, &found, &index, -5, -5);
    EXPECT_EQ(found, &a->b_ob);
    EXPECT_EQ(index, 0);
    sysmem_freeptr(all);
}

// The nearest inlet or outlet a source box could connect to: never its own;
// a source without outlets connects nowhere; without a source any one counts.
TEST_F(Geometry, NearestConnectableInletOrOutlet)
{
    t_jbox* a = newBox(p, "ptest_ui", {0, 0, 50, 20, 2, 2});
    t_jbox* b = newBox(p, "ptest_ui", {200, 0, 50, 20, 1, 1});
    t_jbox* noouts = newBox(p, "ptest_ui", {60, 0, 50, 20, 1, 0});   // one inlet, no outlet
    long n = 0;
    t_atom* all = nullptr;
    jpatcher_getboxes(p, &n, &all);
    struct Case {
        const char* what;
        t_jbox* source;
        long isoutlet;
        double x, y;
        t_jbox* found;
        long index;
    };
    // The point 2, 0 is beside a's first inlet. With a as source that inlet is ruled out, and the
    // box at x 60 is closer than b at 200; with no source, a itself wins. In the outlet case the
    // point touches the box at 60, but that has no outlet and a is the source, which leaves b.
    for (const Case& c : {Case{"near a's own inlet: the next box's", a, 0, 2, 0, noouts, 0},
                          Case{"without a source: a's own", nullptr, 0, 2, 0, a, 0},
                          Case{"near the box without outlets: b's outlet", a, 1, 80, 20, b, 0},
                          Case{"b's inlet from a source with no outlets", noouts, 0, 200, 0, nullptr, -1}}) {
        // Both results start with values no case expects, so a call that finds nothing must itself
        // write null and -1 to pass.
        t_object* found = reinterpret_cast<t_object*>(1);
        long index = -9;
        jpatcher_nearestconnectableio(p, &v->ob, c.source, 0, n, all, &found, &index, c.x, c.y, c.isoutlet);
        EXPECT_EQ(found, c.found ? &c.found->b_ob : nullptr) << c.what;
        EXPECT_EQ(index, c.index) << c.what;
    }
    t_object* found = nullptr;
    long index = 0;
    // An empty candidate list is reported as an error, unlike a plain miss in the expectations
    // above, and still sets the index to -1.
    EXPECT_NE(jpatcher_nearestconnectableinlet(p, &v->ob, a, 0, 0, nullptr, &found, &index, 0, 0), 0)
        << "no candidates";
    EXPECT_EQ(index, -1);
    sysmem_freeptr(all);
}

TEST_F(Geometry, SpanOfBoxes)
{
    // Starts non-zero so that the zeros for an empty patcher must come from the call.
    t_rect span {1, 1, 1, 1};
    jpatcher_boxspan(p, nullptr, 0, nullptr, &span);
    EXPECT_EQ(span.width, 0);   // no boxes: 0 0 0 0
    EXPECT_EQ(span.x, 0);
    newBox(p, "ptest_ui", {10, 20, 50, 30, 1, 1});
    // With a count of 0 and no list, the span is taken over the patcher's own boxes.
    jpatcher_boxspan(p, nullptr, 0, nullptr, &span);
    EXPECT_EQ(span.x, 10);
    EXPECT_EQ(span.y, 20);
    EXPECT_EQ(span.width, 50);
    EXPECT_EQ(span.height, 30);
    newBox(p, "ptest_ui", {100, 100, 10, 10, 1, 1});
    jpatcher_boxspan(p, nullptr, 0, nullptr, &span);
    // The union runs from 10 to 110 across and from 20 to 110 down, giving 100 by 90; the space
    // between the boxes counts.
    EXPECT_EQ(span.width, 100);
    EXPECT_EQ(span.height, 90);
}

TEST_F(Geometry, GridSnapsToTheNearestMultipleHalvesAwayFromZero)
{
    p->p_gridsize[0] = 15;
    p->p_gridsize[1] = 15;
    struct Case {
        double in, out;
    };
    // With a grid of 15, 22 is 1.47 steps and goes to 15, 23 is 1.53 steps and goes to 30, and 7.5
    // is exactly half a step and goes up to 15.
    for (Case c : {Case {22, 15}, Case {23, 30}, Case {-8, -15}, Case {7.5, 15}, Case {0, 0}}) {
        double x = c.in;
        // Either coordinate may be left out: a null y snaps x alone.
        jpatcher_snappointtogrid(p, &x, nullptr);
        EXPECT_DOUBLE_EQ(x, c.out) << c.in;
    }
}

TEST_F(Geometry, SnapsToTheNearbyEdge)
{
    t_jbox* a = newBox(p, "ptest_ui", {100, 100, 50, 20, 1, 1});
    double x = 103, y = 300;
    // 103 is 3 from the box's left edge, within the distance of 5, so x is pulled to 100. That y
    // is far below the box does not matter.
    EXPECT_EQ(jpatcher_snappointtoobject(p, nullptr, &x, &y, 0, nullptr, 5, 0, nullptr, 1), &a->b_ob);
    EXPECT_EQ(x, 100);
    // 160 is 10 past the right edge at 150, too far to snap, so no box is returned and x must stay
    // as it was.
    x = 160;
    EXPECT_EQ(jpatcher_snappointtoobject(p, nullptr, &x, &y, 0, nullptr, 5, 0, nullptr, 3), nullptr);
    EXPECT_EQ(x, 160);
}

TEST_F(Geometry, NextBoxPrefersTheAlignedOne)
{
    t_jbox* from = newBox(p, "ptest_ui", {100, 300, 50, 20, 1, 1});
    t_jbox* straight = newBox(p, "ptest_ui", {100, 180, 50, 20, 1, 1});   // 100 above
    newBox(p, "ptest_ui", {300, 260, 50, 20, 1, 1});                       // 20 above, sideways
    t_object* found = nullptr;
    jpatcher_findnextbox(p, nullptr, &from->b_ob, 1, 0, nullptr, &found);
    EXPECT_EQ(found, &straight->b_ob);
    // No box qualifies in this direction, and the box found by the previous call must be replaced
    // by null.
    jpatcher_findnextbox(p, nullptr, &from->b_ob, 2, 0, nullptr, &found);
    EXPECT_EQ(found, nullptr);
}

TEST_F(Geometry, SortsByPositionAndDepth)
{
    t_jbox* a = newBox(p, "ptest_ui", {300, 0, 10, 10, 1, 1});
    t_jbox* b = newBox(p, "ptest_ui", {100, 50, 10, 10, 1, 1});
    t_jbox* c = newBox(p, "ptest_ui", {200, 20, 10, 10, 1, 1});
    jbox_sendtoback(b);   // order from the back: b a c
    t_atom av[3];
    atom_setobj(av, a);
    atom_setobj(av + 1, b);
    atom_setobj(av + 2, c);
    // Each sort reorders the same array in place, so it starts from the previous result. Here 1
    // gives ascending x: b at 100, c at 200, a at 300. The 0 in the y sort below gives descending
    // y, with b at 50 first.
    jpatcher_sortboxes_byxpos_sym(p, gensym("patching_rect"), 1, 3, av);
    EXPECT_EQ(atom_getobj(av), b);
    EXPECT_EQ(atom_getobj(av + 2), a);
    jpatcher_sortboxes_byypos_sym(p, gensym("patching_rect"), 0, 3, av);
    EXPECT_EQ(atom_getobj(av), b);
    jpatcher_sortboxes_byzorder(p, 1, 3, av);
    EXPECT_EQ(atom_getobj(av), c);   // front-most first
    EXPECT_EQ(atom_getobj(av + 2), b);
}

// The geometry calls under their own names, as a plug-in calls them: sorting
// with a list comparison (true: the first goes first), by the view's
// rectangle, layers, moving and sizing.
long right_first(void* a, void* b)
{
    // Casts both pointers to boxes unchecked, so it may only be handed boxes. Two boxes at the
    // same x answer true in either order.
    return reinterpret_cast<t_jbox*>(a)->b_patching_rect.x >= reinterpret_cast<t_jbox*>(b)->b_patching_rect.x;
}

TEST_F(Geometry, CallsByNameSortLayerMoveAndSize)
{
    t_jbox* a = newBox(p, "ptest_ui", {300, 0, 10, 10, 1, 1});
    t_jbox* b = newBox(p, "ptest_ui", {100, 50, 10, 10, 1, 1});
    t_jbox* c = newBox(p, "ptest_ui", {200, 20, 10, 10, 1, 1});
    t_atom av[4];
    atom_setobj(av, b);
    atom_setobj(av + 1, c);
    atom_setlong(av + 2, 7);   // no object: goes after the boxes
    atom_setobj(av + 3, a);
    // The list b, c, 7, a becomes a, c, b, 7, by x 300, 200, 100 and then the number.
    ASSERT_EQ(jpatcher_sortboxes(p, 4, av, right_first), QOR_ERR_NONE);
    EXPECT_EQ(atom_getobj(av), a);
    EXPECT_EQ(atom_getobj(av + 1), c);
    EXPECT_EQ(atom_getobj(av + 2), b);
    ASSERT_EQ(atom_gettype(av + 3), A_LONG) << "no box is left in the list twice";
    EXPECT_EQ(atom_getlong(av + 3), 7);
    EXPECT_NE(jpatcher_sortboxes(p, 3, av, nullptr), QOR_ERR_NONE);
    // A count of 3 keeps the number in the fourth slot out of this sort and the next.
    EXPECT_EQ(jpatcher_sortboxes_byxpos(p, &v->ob, 1, 3, av), QOR_ERR_NONE);
    EXPECT_EQ(atom_getobj(av), b);
    EXPECT_EQ(jpatcher_sortboxes_byypos(p, &v->ob, 0, 3, av), QOR_ERR_NONE);
    EXPECT_EQ(atom_getobj(av), b) << "lowest first";

    // Only the first atom is passed, which is b because of the sort just above; changing that sort
    // changes the box tested here.
    jpatcher_includebg(p, nullptr, 1, av);
    EXPECT_EQ(jbox_get_background(&b->b_ob), 1);
    jpatcher_excludebg(p, nullptr, 1, av);
    EXPECT_EQ(jbox_get_background(&b->b_ob), 0);

    t_atom mv[4];
    // The list holds the rectangle's attribute name, the x and y amounts, then the boxes. Moving
    // adds the amounts to the position, sizing adds them to width and height, so one list serves
    // both calls.
    atom_setsym(mv, gensym("patching_rect"));
    atom_setfloat(mv + 1, 5);
    atom_setfloat(mv + 2, 7);
    atom_setobj(mv + 3, a);
    jpatcher_moveboxes(p, nullptr, 4, mv);
    EXPECT_EQ(a->b_patching_rect.x, 305);
    EXPECT_EQ(a->b_patching_rect.y, 7);
    jpatcher_sizeboxes(p, nullptr, 4, mv);
    EXPECT_EQ(a->b_patching_rect.width, 15);
    EXPECT_EQ(jpatcher_moveboxes(p, nullptr, 3, mv), -1) << "three atoms or fewer";
    EXPECT_EQ(jpatcher_sizeboxes(nullptr, nullptr, 4, mv), -1);
}

TEST_F(Geometry, MovesSizesAndScales)
{
    t_jbox* a = newBox(p, "ptest_ui", {10, 10, 20, 20, 1, 1});
    t_atom av[4];
    atom_setsym(av, gensym("patching_rect"));
    atom_setfloat(av + 1, 5);
    atom_setfloat(av + 2, 7);
    atom_setobj(av + 3, a);
    // The same list sent as a message by name, with no result atom asked for.
    object_method_typed(p, gensym("moveboxes"), 4, av, nullptr);
    EXPECT_EQ(a->b_patching_rect.x, 15);
    EXPECT_EQ(a->b_patching_rect.y, 17);
    object_method_typed(p, gensym("sizeboxes"), 4, av, nullptr);
    EXPECT_EQ(a->b_patching_rect.width, 25);
    EXPECT_EQ(a->b_patching_rect.height, 27);
    // The factor applies to the original layout, not to the current one: 15 times the limit of 10
    // is 150, and the later 2 gives 30 however often it is repeated.
    jpatcher_scale(p, 20);   // raised no higher than 10
    EXPECT_EQ(a->b_patching_rect.x, 150);
    jpatcher_scale(p, 0.5);   // raised to 1: back to the original size
    EXPECT_EQ(a->b_patching_rect.x, 15);
    jpatcher_scale(p, 2);
    jpatcher_scale(p, 2);   // twice to 2 changes nothing the second time
    EXPECT_EQ(a->b_patching_rect.x, 30);
}

// A box dropped onto cords: the nearly vertical, downward cord at the box is
// chosen; inlet-side beats outlet-side; excluded boxes, slanted cords and
// cords with midpoints are passed over.
TEST_F(PatcherTest, DroppedBoxSnapsToANearlyVerticalCord)
{
    // This test uses the base fixture, so it makes the patcher here and frees it at the end.
    t_jpatcher* p = newPatcher();
    t_jbox* top = newBox(p, "ptest_ui", {100, 10, 40, 20, 2, 2});
    t_jbox* mid = newBox(p, "ptest_ui", {100, 100, 40, 20, 2, 2});
    t_jbox* low = newBox(p, "ptest_ui", {100, 200, 40, 20, 2, 2});
    t_jbox* far = newBox(p, "ptest_ui", {400, 200, 40, 20, 2, 2});
    connect(p, mid, 0, low, 0);    // below mid, outlet side, vertical
    connect(p, top, 0, mid, 0);    // above mid, inlet side, vertical
    // Leaves mid's second outlet for a box 300 further right, so only a very wide threshold
    // accepts it.
    connect(p, mid, 1, far, 0);    // slanted
    struct Case {
        const char* what;
        std::vector<t_jbox*> excl;
        long firstonly;
        double threshold;
        // The index is a port of mid, not a cord's place in the patcher: the slanted cord gives 1
        // because it leaves outlet 1. -1 means no cord was chosen.
        long index, isinlet;
    };
    for (const Case& c : {Case{"inlet side first", {}, 0, 5, 0, 1},
                          Case{"the inlet's box excluded", {top}, 0, 5, 0, 0},
                          Case{"both excluded", {top, low}, 0, 5, -1, 0},
                          Case{"a wide threshold takes the slanted cord too", {top, low}, 0, 1000, 1, 0},
                          Case{"only port 0 when asked", {top, low}, 1, 1000, -1, 0}}) {
        std::vector<t_atom> ex(c.excl.size());
        for (size_t i = 0; i < c.excl.size(); ++i)
            atom_setobj(&ex[i], c.excl[i]);
        long index = 99, isinlet = 99;
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        const t_errorcode err = jpatcher_snapobjecttoconnection(p, mid, static_cast<long>(ex.size()), ex.data(),
                                                                c.firstonly, &index, c.threshold, &x1, &y1, &isinlet,
                                                                &x2, &y2);
        EXPECT_EQ(index, c.index) << c.what;
        // The call reports an error exactly when it chooses no cord.
        EXPECT_EQ(err == 0, c.index != -1) << c.what;
        if (c.index != -1) {
            EXPECT_EQ(isinlet, c.isinlet) << c.what;
            // Point 1 is the end at mid and point 2 the far end. On the inlet side the far end is
            // therefore higher, with the smaller y, and on the outlet side it is lower.
            EXPECT_LT(c.isinlet ? y2 : y1, c.isinlet ? y1 : y2) << c.what << ": the cord runs down";
        }
    }
    object_free(p);
}

}  // namespace
