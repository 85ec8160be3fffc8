// Arrangement commands: lining up a row and a column, aligning to the centre,
// spreading boxes that overlap, too few boxes doing nothing, lining up
// connections with anchors, and each command undone in one step.
#include <gtest/gtest.h>

#include <vector>

#include "jpatcherlib/patcher/jpatchercontroller.h"
#include "patcher_test_support.h"

using namespace ptest;

namespace {

t_rect rectOf(t_jbox* b)
{
    t_rect r{};
    jbox_get_rect_for_sym(&b->b_ob, gensym("patching_rect"), &r);
    return r;
}

class Arrange : public PatcherTest {
protected:
    void SetUp() override
    {
        PatcherTest::SetUp();
        p = newPatcher();
        c = reinterpret_cast<t_jpatchercontroller*>(jpatcher_get_controller(&p->p_ob));
    }
    void TearDown() override { object_free(p); }
    std::vector<t_atom> atoms(std::initializer_list<t_jbox*> boxes)
    {
        std::vector<t_atom> av;
        for (t_jbox* b : boxes) {
            t_atom a;
            atom_setobj(&a, b);
            av.push_back(a);
        }
        return av;
    }
    t_jpatcher* p = nullptr;
    t_jpatchercontroller* c = nullptr;
};

TEST_F(Arrange, LineUpRowsColumnsAndCentres)
{
    t_jbox* a = newBox(p, "ptest_ui", {100, 40, 40, 20});
    t_jbox* b = newBox(p, "ptest_ui", {10, 30, 60, 20});
    t_jbox* d = newBox(p, "ptest_ui", {200, 50, 40, 20});
    auto av = atoms({a, b, d});
    jpatchercontroller_alignboxes(c, gensym("patching_rect"), 3, av.data());
    // wider than tall: a row at the top of the leftmost box
    EXPECT_EQ(rectOf(a).y, 30.0);
    EXPECT_EQ(rectOf(d).y, 30.0);
    jpatchercontroller_undo(c);
    EXPECT_EQ(rectOf(a).y, 40.0);
    EXPECT_EQ(rectOf(d).y, 50.0);

    auto two = atoms({a, b});
    jpatchercontroller_alignboxes_specific(c, gensym("patching_rect"), gensym("align_center"), 2, two.data());
    EXPECT_EQ(rectOf(a).x + 20, 75.0);
    EXPECT_EQ(rectOf(b).x + 30, 75.0);
    jpatchercontroller_undo(c);

    auto one = atoms({a});
    jpatchercontroller_alignboxes_specific(c, gensym("patching_rect"), gensym("align_left"), 1, one.data());
    jpatchercontroller_distribute(c, gensym("patching_rect"), gensym("distribute_horizontally"), 2, two.data());
    EXPECT_EQ(jpatchercontroller_canundo(c), 0) << "too few boxes open nothing";
}

TEST_F(Arrange, SpreadingOverlappingBoxesUsesNoGap)
{
    t_jbox* a = newBox(p, "ptest_ui", {0, 0, 50, 20});
    t_jbox* b = newBox(p, "ptest_ui", {20, 0, 50, 20});
    t_jbox* d = newBox(p, "ptest_ui", {40, 0, 50, 20});
    auto av = atoms({d, a, b});
    jpatchercontroller_distribute(c, gensym("patching_rect"), gensym("distribute_horizontally"), 3, av.data());
    EXPECT_EQ(rectOf(a).x, 0.0);
    EXPECT_EQ(rectOf(b).x, 50.0);
    EXPECT_EQ(rectOf(d).x, 100.0);
}

TEST_F(Arrange, LiningUpConnectionsMovesTheFollowerAndKeepsAnchors)
{
    t_jbox* top = newBox(p, "ptest_ui", {100, 10, 40, 20});
    t_jbox* below = newBox(p, "ptest_ui", {30, 80, 40, 20});
    connect(p, top, 0, below, 0);   // into inlet 0: the destination follows
    auto pair = atoms({top, below});
    jpatchercontroller_alignconnections(c, nullptr, 2, pair.data());
    EXPECT_EQ(rectOf(below).x, 100.0);
    EXPECT_EQ(rectOf(top).x, 100.0);
    jpatchercontroller_undo(c);
    EXPECT_EQ(rectOf(below).x, 30.0);

    // the newest cord comes first: from outlet 0 into inlet 1 its source
    // follows and "below" becomes the anchor, so the older cord moves nothing
    t_jbox* side = newBox(p, "ptest_ui", {300, 150, 40, 20});
    connect(p, side, 0, below, 1);
    auto all = atoms({top, below, side});
    jpatchercontroller_alignconnections(c, nullptr, 3, all.data());
    EXPECT_NE(rectOf(side).x, 300.0);
    EXPECT_EQ(rectOf(below).x, 30.0);
    EXPECT_EQ(rectOf(top).x, 100.0);
    jpatchercontroller_undo(c);
    EXPECT_EQ(rectOf(side).x, 300.0);
}

}  // namespace
