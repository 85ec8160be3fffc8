// Moving and sizing boxes on the surface: a drag of many steps is one undo
// step that brings back the saved document; cords between moved boxes carry
// their midpoints along and others keep theirs; shift keeps a move on one
// axis and a box's proportions; proportions of a box without width or height
// are left alone.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "jpatcherlib/patcher/jpatcher_file.h"
#include "jpatcherlib/patcher/jpatchercontroller.h"
#include "jpatcherlib/view/PatcherComponent_move.h"
#include "view_test_support.h"

using namespace vtest;

namespace {

// Serialises the patcher through a dictionary and a JSON writer, so two states compare as plain
// text. The text is copied into the string before the writer is freed, and a missing handle gives
// an empty string.
std::string saved(t_jpatcher* p)
{
    t_dictionary* d = dictionary_new();
    jpatcher_appendtodictionary(p, d);
    t_jsonwriter* w = jsonwriter_new();
    jsonwriter_writedictionary(w, d);
    t_handle h = nullptr;
    jsonwriter_getoutput(w, &h);
    std::string text = h && *h ? *h : "";
    object_free(w);
    object_free(d);
    return text;
}

// Asks for the patching rectangle by name, so the answer does not depend on which rectangle a view
// is showing.
t_rect rectOf(t_jbox* b)
{
    t_rect r {};
    jbox_get_rect_for_sym(&b->b_ob, gensym("patching_rect"), &r);
    return r;
}

t_jpatchercontroller* ctl(t_jpatcher* p)
{
    return reinterpret_cast<t_jpatchercontroller*>(jpatcher_get_controller(&p->p_ob));
}

// Holds shift down for a scope. The move and size calls take no modifiers, so the key is set in
// the toolkit's static state; the destructor clears every modifier rather than restoring the
// earlier ones, which keeps shift from reaching the next test.
struct Shift {
    explicit Shift(bool on)
    {
        juce::ModifierKeys::currentModifiers = on ? juce::ModifierKeys(juce::ModifierKeys::shiftModifier)
                                                  : juce::ModifierKeys();
    }
    ~Shift() { juce::ModifierKeys::currentModifiers = juce::ModifierKeys(); }
};

class Drag : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        setup();
        p = ptest::newPatcher();
        a = &newPaintBox(p, {20, 20, 40, 20}, {1, 0, 0, 1})->ui.b;
        b = &newPaintBox(p, {100, 120, 40, 20}, {0, 0, 1, 1})->ui.b;
        outside = &newPaintBox(p, {300, 20, 40, 20}, {0, 1, 0, 1})->ui.b;
        // One cord has both ends on boxes the first test moves, the other has only its source
        // there. Both get the same midpoint, (50, 70), so any difference afterwards comes from the
        // move.
        inner = ptest::connect(p, a, 0, b, 0);
        toOutside = ptest::connect(p, a, 0, outside, 0);
        for (t_jpatchline* l : {inner, toOutside}) {
            t_atom mid[2];
            atom_setfloat(mid, 50);
            atom_setfloat(mid + 1, 70);
            object_attr_setvalueof(l, gensym("midpoints"), 2, mid);
        }
        v = newView(p, 600, 400);
        c = patcherview_get_component(v);
    }
    void TearDown() override
    {
        object_free(p);
        // Work queued while the patcher is freed runs here, not in the next test.
        runMainQueue();
    }
    // Gives -1 for a cord without midpoints. The attribute getter allocates the atoms, so they are
    // freed here once the value is read.
    double firstMidpointX(t_jpatchline* l)
    {
        long ac = 0;
        t_atom* av = nullptr;
        object_attr_getvalueof(l, gensym("midpoints"), &ac, &av);
        const double x = ac > 0 ? atom_getfloat(av) : -1;
        sysmem_freeptr(av);
        return x;
    }
    t_jpatcher* p = nullptr;
    t_jbox *a = nullptr, *b = nullptr, *outside = nullptr;
    t_jpatchline *inner = nullptr, *toOutside = nullptr;
    t_object* v = nullptr;
    PatcherComponent* c = nullptr;
};

TEST_F(Drag, AMoveOfManyStepsIsOneUndoStepAndCarriesInnerCords)
{
    const std::string before = saved(p);
    t_atom boxes[2];
    atom_setobj(boxes, a);
    atom_setobj(boxes + 1, b);
    c->beginMoveBoxes(2, boxes, "Move", true);
    // Each call passes the distance from the start of the drag, not from the previous step. The
    // last is (30, 60), so a.x goes from 20 to 50 and b.y from 120 to 180; summed as increments, x
    // alone would have gone 465.
    for (int step = 1; step <= 30; ++step)
        c->moveBoxes(step, 2 * step);
    c->endMoveBoxes();
    EXPECT_EQ(rectOf(a).x, 50.0);
    EXPECT_EQ(rectOf(b).y, 180.0);
    EXPECT_EQ(firstMidpointX(inner), 80.0) << "moved with both its boxes";
    EXPECT_EQ(firstMidpointX(toOutside), 50.0) << "one end stayed";
    EXPECT_STREQ(jpatchercontroller_topundoname(ctl(p)), "Move boxes");
    jpatchercontroller_undo(ctl(p));
    // Nothing left after a single undo shows that the thirty steps made one entry.
    EXPECT_EQ(jpatchercontroller_canundo(ctl(p)), 0);
    EXPECT_EQ(saved(p), before);
}

TEST_F(Drag, ShiftKeepsAMoveOnOneAxisUnlessItStraysFar)
{
    struct Case {
        double dx, dy, x, y;
    };
    // The box starts at (20, 20). With (30, 7) the small vertical part is dropped, giving (50,
    // 20); with (30, 12) it is large enough to count, giving (50, 32); with (5, 30) the horizontal
    // part is dropped.
    for (Case k : {Case{30, 7, 50, 20}, Case{30, 12, 50, 32}, Case{5, 30, 20, 50}}) {
        Shift shift(true);
        t_atom box;
        atom_setobj(&box, a);
        c->beginMoveBoxes(1, &box, "Move", true);
        c->moveBoxes(k.dx, k.dy);
        c->endMoveBoxes();
        EXPECT_EQ(rectOf(a).x, k.x) << k.dx << "," << k.dy;
        EXPECT_EQ(rectOf(a).y, k.y) << k.dx << "," << k.dy;
        // The expected places are absolute, so each case needs the box back at its start.
        jpatchercontroller_undo(ctl(p));
    }
}

TEST_F(Drag, SizingWithShiftKeepsProportionsAndUndoesInOneStep)
{
    struct Case {
        PatcherComponent::SizingMode mode;
        double dx, dy;
        t_rect want;
    };
    const t_rect start {100, 120, 100, 50};
    // The box starts at 100 by 50, a ratio of 2 to 1. A corner drag of (20, 20) asks for 120 by
    // 70; the height wins and the width becomes 140. Dragging the bottom edge by 10 gives height
    // 60 and width 120, with the extra 20 split between both sides, so x goes from 100 to 90.
    for (Case k : {Case{PatcherComponent::sizeBottomRight, 20, 10, {100, 120, 120, 60}},
                   Case{PatcherComponent::sizeBottomRight, 20, 20, {100, 120, 140, 70}},
                   Case{PatcherComponent::sizeBottom, 0, 10, {90, 120, 120, 60}}}) {
        t_rect r = start;
        jbox_set_rect_for_sym(&b->b_ob, gensym("patching_rect"), &r);
        b->b_growboth = 1;
        // Taken after the rectangle is set, so the undo must return to this start and not to the
        // fixture's 40 by 20.
        const std::string before = saved(p);
        Shift shift(true);
        t_atom box;
        atom_setobj(&box, b);
        c->beginSizeBoxes(1, &box, true, k.mode);
        // A half-way step first: the final size must follow from the totals of the last call
        // alone.
        c->sizeBoxes(k.dx / 2, k.dy / 2);
        c->sizeBoxes(k.dx, k.dy);
        c->endSizeBoxes();
        const t_rect got = rectOf(b);
        EXPECT_EQ(got.x, k.want.x) << "mode " << k.mode;
        EXPECT_EQ(got.y, k.want.y) << "mode " << k.mode;
        EXPECT_EQ(got.width, k.want.width) << "mode " << k.mode;
        EXPECT_EQ(got.height, k.want.height) << "mode " << k.mode;
        jpatchercontroller_undo(ctl(p));
        EXPECT_EQ(saved(p), before) << "mode " << k.mode;
    }
}

TEST(AspectRatio, ABoxWithoutWidthOrHeightKeepsTheEdgesGiven)
{
    for (int mode = 0; mode < 8; ++mode) {
        double L = 10, T = 10, R = 40, B = 30;
        // The reference rectangle has width 0, so it offers no usable ratio; the right and bottom
        // edges must come back unchanged in each of the eight modes.
        constrainAspectRatio(static_cast<PatcherComponent::SizingMode>(mode), L, T, R, B, t_rect {10, 10, 0, 20});
        EXPECT_TRUE(std::isfinite(L) && std::isfinite(T) && std::isfinite(R) && std::isfinite(B)) << mode;
        EXPECT_EQ(R, 40.0) << mode;
        EXPECT_EQ(B, 30.0) << mode;
    }
}

}  // namespace
