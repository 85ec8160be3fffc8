// Drag-over badges: a box moved over a box that accepts it gets a badge in
// its corner on the patching overlay, named after it; moving off or ending
// the move removes it; a dragged box that answers the test itself puts badges
// on the boxes it would act on.
#include <gtest/gtest.h>

#include "view_test_support.h"

using namespace vtest;

namespace {

// Drives the real move calls of a view's component and counts the badges that result. sink_test
// accepts any object but its own box, so the tests steer by overlap alone. A test calls begin(),
// then moveBoxes(), and reads the result through badges(). The class pointer here outlives the
// fixture, while patcher, boxes and view are made anew for each test.
t_class* s_sink = nullptr;

void* sink_new(t_symbol*, long argc, t_atom* argv)
{
    auto* x = static_cast<PaintBox*>(object_alloc(s_sink));
    if (jbox_new(&x->ui.b, 0, argc, argv) != QOR_ERR_NONE) {
        object_free(x);
        return nullptr;
    }
    x->ui.b.b_object = &x->ui.b.b_ob;
    inlet_new(x, nullptr);
    jbox_ready(&x->ui.b);
    return x;
}

t_atom_long sink_test(PaintBox* x, t_object* other)
{
    return other != &x->ui.b.b_ob ? 1 : 0;
}

class Badges : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        setup();
        // s_sink stays set for the whole process, so later tests reuse the class instead of
        // registering the name again.
        if (!s_sink) {
            s_sink = class_new("dotest_sink", as_method(sink_new), as_method(ptest::ui_free), sizeof(PaintBox),
                               nullptr, A_GIMME, 0);
            jbox_initclass(s_sink, 0);
            class_addmethod(s_sink, as_method(sink_test), "testdragoverfeedback", A_CANT, 0);
            class_register(gensym("box"), s_sink);
        }
        p = ptest::newPatcher();
        // plain spans x 20 to 60 and sink 200 to 260, so plain must move right by more than 140
        // before the two can overlap.
        plain = &newPaintBox(p, {20, 20, 40, 20}, {1, 0, 0, 1})->ui.b;
        sink = reinterpret_cast<t_jbox*>(ptest::newBox(p, "dotest_sink", {200, 20, 60, 30}));
        v = newView(p, 600, 400);
        c = patcherview_get_component(v);
    }
    void TearDown() override
    {
        object_free(p);
        runMainQueue();
    }
    int badges(t_jbox* on)
    {
        // Built from the box's address; it must match the component's own ID exactly, or the count
        // is always 0.
        const juce::String id =
            juce::String::formatted("%lx_dofbadge", (unsigned long)(juce::pointer_sized_uint)&on->b_ob);
        int n = 0;
        for (auto* child : c->getPatchingOverlay()->getChildren())
            n += child->getComponentID() == id ? 1 : 0;
        return n;
    }
    void begin(t_jbox* b)
    {
        t_atom a;
        atom_setobj(&a, b);
        c->beginMoveBoxes(1, &a, "Move", true);
    }
    t_jpatcher* p = nullptr;
    t_jbox* plain = nullptr;
    t_jbox* sink = nullptr;
    t_object* v = nullptr;
    PatcherComponent* c = nullptr;
};

TEST_F(Badges, ABoxMovedOverAnAcceptingBoxCarriesABadgeUntilItLeavesOrTheMoveEnds)
{
    ASSERT_NE(sink, nullptr);
    begin(plain);
    c->moveBoxes(10, 0);
    EXPECT_EQ(badges(plain), 0) << "no overlap yet";
    // Offsets count from the start of the move, not from the last call: 170, 10 puts plain at x
    // 190 to 230 and y 30 to 50, over sink.
    c->moveBoxes(170, 10);
    EXPECT_EQ(badges(plain), 1) << "over the accepting box";
    c->moveBoxes(175, 12);
    EXPECT_EQ(badges(plain), 1) << "one badge, moved along";
    c->moveBoxes(0, 200);
    EXPECT_EQ(badges(plain), 0) << "moved off";
    c->moveBoxes(170, 10);
    EXPECT_EQ(badges(plain), 1);
    c->endMoveBoxes();
    EXPECT_EQ(badges(plain), 0) << "the end of the move removes it";
}

TEST_F(Badges, ADraggedBoxThatAnswersTheTestMarksTheBoxesItWouldActOn)
{
    ASSERT_NE(sink, nullptr);
    begin(sink);
    // sink lands at x 30 to 90, over plain's 20 to 60; the badge goes on the box at rest because
    // only sink answers the test.
    c->moveBoxes(-170, 0);
    EXPECT_EQ(badges(plain), 1) << "the box under the dragged one";
    EXPECT_EQ(badges(sink), 0) << "the plain box answers nothing";
    c->moveBoxes(0, 200);
    EXPECT_EQ(badges(plain), 0);
    c->moveBoxes(-170, 0);
    c->endMoveBoxes();
    EXPECT_EQ(badges(plain), 0);
}

}  // namespace
