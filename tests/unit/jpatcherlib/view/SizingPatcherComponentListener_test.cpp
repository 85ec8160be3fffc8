// Move and size assistance: a sized edge snaps to another box's edge and a
// guide spans both boxes, the other edges stay; the Command key swaps free
// and snapped drags; a moved box lines its cord up (guide inset at both
// ends); a "growy" box with no height never gets NaN sides; the readout's
// titles and texts, cleared at the end of the drag.
#include <gtest/gtest.h>

#include <cmath>

#include "jpatcherlib/view/AlignmentGuideComponent.h"
#include "jpatcherlib/view/SizingPatcherComponentListener.h"
#include "jpatcherlib/windows/jclue.h"
#include "view_test_support.h"
#include "../ui_hooks.h"

using namespace vtest;

namespace {

// Runs mouse drags without a mouse: the fixture calls the patcher component and its sizing
// listener in turn, then checks the box rectangle, the vertical guide and the readout. In each
// step the component applies the raw offset first, and the listener's call follows and may correct
// it to a snapped position. A drag can be left open, since the guide is gone and the readout empty
// once it ends. The struct here sets JUCE's global modifier state for one scope, so it must
// outlive the drag it is meant to affect.
struct Command {
    explicit Command(bool on)
    {
        juce::ModifierKeys::currentModifiers = on ? juce::ModifierKeys(juce::ModifierKeys::commandModifier)
                                                  : juce::ModifierKeys();
    }
    // Resets to no modifiers rather than to the earlier state, so nesting two of these would lose
    // the outer one's setting.
    ~Command() { juce::ModifierKeys::currentModifiers = juce::ModifierKeys(); }
};

class Assist : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        setup();
        // The user preference is saved here and put back in TearDown; with bubbles off, the
        // readout can be read from the clue window.
        bubbles = preferences_getlong("layoutbubbles");
        preferences_setlong("layoutbubbles", 0);
        p = ptest::newPatcher();
        // Box a spans x 20 to 120 and b spans 40 to 157, so their left and right edges all differ
        // and a snapped value tells which edge was taken.
        a = &newPaintBox(p, {20, 20, 100, 20}, {1, 0, 0, 1})->ui.b;
        b = &newPaintBox(p, {40, 80, 117, 20}, {0, 0, 1, 1})->ui.b;
        v = newView(p, 400, 300);
        runMainQueue();
        c = patcherview_get_component(v);
        // With the grid off, a correction to a drag can come only from the other boxes or cords.
        object_attr_setchar(v, gensym("gridsnap"), 0);
        object_attr_setchar(v, gensym("snaptoobjects"), 1);
        assist = SizingPatcherComponentListener::of(c);
    }
    void TearDown() override
    {
        object_free(p);
        runMainQueue();
        preferences_setlong("layoutbubbles", bubbles);
    }
    t_rect rectOf(t_jbox* x)
    {
        t_rect r {};
        jbox_get_rect_for_view(&x->b_ob, v, &r);
        return r;
    }
    // One step of a mouse drag of the box by a handle (sizing) or its body.
    void size(t_jbox* x, PatcherComponent::SizingMode mode, double dx, double dy, bool finish = true)
    {
        t_atom at;
        atom_setobj(&at, x);
        // The hit target and sizing mode are set before the drag begins, as if the mouse were
        // already over that handle.
        c->updateMouseNearParameters(HitSizingHandle, c->boxComponentFromBox(&x->b_ob), mode);
        c->beginSizeBoxes(1, &at, true, mode);
        assist->sizeBoxBegin(c, true);
        c->sizeBoxes(dx, dy);
        // This has to follow sizeBoxes, because it works on the rectangle the raw offset has just
        // produced.
        assist->sizedBox(c);
        if (finish)
            endSize();
    }
    void endSize()
    {
        c->endSizeBoxes();
        assist->sizeBoxEnd(c);
    }
    // Follows the same order as size(); with finish false the caller must end the drag on both the
    // component and the listener.
    void move(t_jbox* x, double dx, double dy, bool finish = true)
    {
        t_atom at;
        atom_setobj(&at, x);
        BoxComponent* bc = c->boxComponentFromBox(&x->b_ob);
        bc->getProperties().set(SelectableComponent::PROP_SELECTED, true);
        c->updateMouseNearParameters(HitBox, bc, 0);
        c->beginMoveBoxes(1, &at, "Move", true);
        assist->moveBoxBegin(c, true);
        c->moveBoxes(dx, dy);
        assist->movedBox(c);
        if (finish) {
            c->endMoveBoxes();
            assist->moveBoxEnd(c);
        }
    }

    t_atom_long bubbles = 0;
    t_jpatcher* p = nullptr;
    t_jbox *a = nullptr, *b = nullptr;
    t_object* v = nullptr;
    PatcherComponent* c = nullptr;
    SizingPatcherComponentListener* assist = nullptr;
};

TEST_F(Assist, ASizedEdgeSnapsToAnotherBoxsEdgeWithAGuide)
{
    ASSERT_NE(assist, nullptr);
    size(a, PatcherComponent::sizeRight, 33, 0, false);   // right edge at 153, b's at 157
    EXPECT_EQ(rectOf(a).x + rectOf(a).width, 157.0);
    EXPECT_EQ(rectOf(a).x, 20.0);
    AlignmentGuideComponent* g = assist->getVerticalGuide();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->getStart().x, 157.0);
    EXPECT_EQ(g->getStart().y, 20.0) << "from the top of the sized box";
    EXPECT_EQ(g->getEnd().y, 100.0) << "to the bottom of the other";
    EXPECT_EQ(assist->getReadoutTitle(), juce::String("Size Object"));
    // The readout gives the snapped result, not the 33 dragged: the edge went from 120 to 157,
    // hence 37, and the width is 157 - 20 = 137.
    EXPECT_TRUE(assist->getReadoutText().endsWith("37, w: 137 h: 20")) << assist->getReadoutText();
    // without bubbles the readout is the clue window's
    EXPECT_STREQ(jclue_lastheadline(), "Size Object");
    EXPECT_EQ(juce::String::fromUTF8(jclue_lasttext()), assist->getReadoutText());
    endSize();
    EXPECT_EQ(assist->getVerticalGuide(), nullptr) << "a mouse drag's guides go at its end";
    EXPECT_TRUE(assist->getReadoutText().isEmpty()) << "the readout is cleared";
    EXPECT_STREQ(jclue_lastheadline(), "");
    EXPECT_STREQ(jclue_lasttext(), "") << "and so is the clue window";

    // from the left edge the right edge never moves
    const double right = rectOf(a).x + rectOf(a).width;
    size(a, PatcherComponent::sizeLeft, 18, 0);   // left edge at 38, b's at 40
    EXPECT_EQ(rectOf(a).x, 40.0);
    EXPECT_EQ(rectOf(a).x + rectOf(a).width, right);
}

TEST_F(Assist, CommandSwapsFreeAndSnappedDrags)
{
    struct Case {
        bool objects, command;
        double right;   // after a size to 153 (b's right edge is 157)
    };
    // Snapping happens when exactly one of the two flags is set, so Command inverts whatever the
    // view's setting is.
    for (Case k : {Case{true, false, 157}, Case{true, true, 153}, Case{false, true, 157}, Case{false, false, 153}}) {
        t_rect r {20, 20, 100, 20};
        // Each pass starts again from a right edge at 120, so the drag of 33 reaches 153 before
        // any snap.
        jbox_set_rect_for_view(&a->b_ob, v, &r);
        object_attr_setchar(v, gensym("snaptoobjects"), k.objects);
        Command cmd(k.command);
        size(a, PatcherComponent::sizeRight, 33, 0);
        EXPECT_EQ(rectOf(a).x + rectOf(a).width, k.right) << k.objects << k.command;
    }
}

TEST_F(Assist, AMovedBoxLinesItsCordUp)
{
    t_jbox* top = &newPaintBox(p, {200, 20, 40, 20}, {0, 1, 0, 1})->ui.b;
    t_jbox* low = &newPaintBox(p, {230, 150, 40, 20}, {0, 1, 0, 1})->ui.b;
    t_jpatchline* l = ptest::connect(p, top, 0, low, 0);
    runMainQueue();
    double ox, oy, ix, iy;
    jpatchline_getstartpoint(l, &ox, &oy);
    jpatchline_getendpoint(l, &ix, &iy);
    const double gap = ix - ox;
    // Moving by -gap alone would make the cord vertical without help; the extra 3 leaves a
    // remainder that only the snap can remove.
    move(low, -gap + 3, 0, false);   // 3 short of straight
    jpatchline_getendpoint(l, &ix, &iy);
    EXPECT_EQ(ix, ox) << "the cord became vertical";
    AlignmentGuideComponent* g = assist->getVerticalGuide();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->getStart().x, ox + 4);
    EXPECT_EQ(g->getStart().y, oy + 4) << "inset 4 from the outlet";
    EXPECT_EQ(g->getEnd().y, iy - 4) << "and from the inlet";
    EXPECT_EQ(assist->getReadoutTitle(), juce::String("Move Object"));
    EXPECT_STREQ(jclue_lastheadline(), "Move Object");
    // Closes the drag left open above, the component first and then the listener, as move() does.
    c->endMoveBoxes();
    assist->moveBoxEnd(c);
}

TEST_F(Assist, AGrowyBoxWithoutHeightGetsNoNaN)
{
    a->b_growy = 1;
    // With a height of 0, a width-to-height ratio would divide by zero, and the bad value could
    // spread to both sides.
    t_rect r {20, 20, 100, 0};
    jbox_set_rect_for_view(&a->b_ob, v, &r);
    size(a, PatcherComponent::sizeBottomRight, 33, 0);
    const t_rect got = rectOf(a);
    // isfinite rejects infinity as well as NaN, so either result of such a division fails here.
    EXPECT_TRUE(std::isfinite(got.width) && std::isfinite(got.height)) << got.width << " " << got.height;
}

}  // namespace
