// Taking the user to an object: object_reveal answers a view of the object's
// patcher (and opens one only when asked), nothing for an object outside any
// patcher or a pointer that is no object; object_show opens the patcher too.
// object_tinge highlights the boxes of the objects it is given (objects held
// in boxes as well as boxes), handing each box the one data atom.
#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include "core/sched/sched_internal.h"
#include "jpatcherlib/console/jqorwindow.h"
#include "jpatcherlib/view/PatcherComponent.h"
#include "jpatcherlib/view/TingeComponent.h"
#include "jpatcherlib/view/patcherview.h"
#include "patcher_test_support.h"
#include "qor/qor.h"
#include "method_cast.h"

namespace {

// A box whose held object highlights itself and keeps the data atom it is handed.
struct SelfTinged {
    // Must stay the first member: `ptest::newBox` hands back a `t_jbox*` that the last test casts
    // straight to `SelfTinged*`.
    t_jbox b;
    t_object* inner;
};
// Both class pointers outlive a single test; a non-null `s_selfClass` tells `SetUp` that the pair
// is already registered.
t_class* s_selfClass = nullptr;
t_class* s_selfInnerClass = nullptr;
// One entry per `tingeaction` call, in call order, so its size counts the calls and its values
// show which atom arrived.
std::vector<t_atom> s_tingeData;

// A call without data still leaves an entry, a blank atom, so the number of calls stays right.
// Setting `*done` reports that the object has done its own highlighting.
void selfinner_tingeaction(t_object*, t_atom* data, long* done)
{
    s_tingeData.push_back(data ? *data : t_atom {});
    *done = 1;
}

void* self_new(t_symbol*, long argc, t_atom* argv)
{
    auto* x = static_cast<SelfTinged*>(object_alloc(s_selfClass));
    if (!x)
        return nullptr;
    if (jbox_new(&x->b, 0, argc, argv) != QOR_ERR_NONE) {
        object_free(x);
        return nullptr;
    }
    x->inner = static_cast<t_object*>(object_alloc(s_selfInnerClass));
    // These two entries lead from the held object back to its box and patcher, which is how it can
    // be located from outside. `OBJ_FLAG_REF` stores them as references only, so freeing the held
    // object does not free the box or patcher that it points to.
    object_obex_storeflags(x->inner, gensym("#B"), &x->b.b_ob, OBJ_FLAG_REF);
    object_obex_storeflags(x->inner, gensym("#P"), &x->b.b_patcher->p_ob, OBJ_FLAG_REF);
    jbox_setinlet(&x->b, x->inner);
    jbox_ready(&x->b);
    return x;
}

// The held object belongs to this box and goes after the box part is torn down. The null test
// covers a box whose construction stopped before `inner` was made.
void self_free(SelfTinged* x)
{
    jbox_free(&x->b);
    if (x->inner)
        object_free(x->inner);
}

class Reveal : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        PatcherTest::SetUp();
        juce::MessageManager::getInstance();
        patcherview_initclass();
        jqorwindow_initclass();
        // Class registration lasts for the whole process while `SetUp` runs before each test, so
        // it is done on the first pass only.
        if (!s_selfClass) {
            s_selfInnerClass = class_new("reveal_selfinner", nullptr, nullptr, sizeof(t_object), nullptr, 0);
            // `A_CANT` marks a method with a C signature that cannot be called through an ordinary
            // typed message, as needed here for the raw `long*`.
            class_addmethod(s_selfInnerClass, as_method(selfinner_tingeaction), "tingeaction",
                            A_CANT, 0);
            class_register(gensym("nobox"), s_selfInnerClass);
            s_selfClass = class_new("reveal_self", reinterpret_cast<method>(self_new),
                                    as_method(self_free), sizeof(SelfTinged), nullptr, A_GIMME, 0);
            jbox_initclass(s_selfClass, 0);
            class_register(gensym("box"), s_selfClass);
        }
        // Entries left by an earlier test would otherwise add to the counts checked later.
        s_tingeData.clear();
    }
};

TEST_F(Reveal, AnswersAViewOfThePatcherOpeningOneOnlyWhenAsked)
{
    t_jpatcher* p = ptest::newPatcher();
    t_jbox* box = ptest::newBox(p, "ptest_ui", {10, 10, 40, 20});
    ASSERT_NE(box, nullptr);
    t_object* x = &box->b_ob;
    // This has to come before the opening call below, since a view would exist from then on.
    EXPECT_EQ(object_reveal(x, 0), nullptr) << "no view, and none is opened";
    EXPECT_EQ(jpatcher_get_firstview(&p->p_ob), nullptr);
    t_object* view = object_reveal(x, 1);
    ASSERT_NE(view, nullptr) << "asked to open: a view is made";
    EXPECT_EQ(jpatcher_get_firstview(&p->p_ob), view);
    EXPECT_EQ(object_reveal(x, 0), view);
    EXPECT_EQ(object_reveal(x, 1), view) << "the same view again, not a second one";
    object_free(p);
    sched_dequeue();
}

TEST_F(Reveal, NothingForObjectsOutsideAnyPatcher)
{
    // A real, valid object, but one with no patcher around it.
    t_object* loose = static_cast<t_object*>(object_new(gensym("nobox"), gensym("linklist")));
    ASSERT_NE(loose, nullptr);
    EXPECT_EQ(object_reveal(loose, 1), nullptr);
    EXPECT_EQ(object_reveal(nullptr, 1), nullptr);
    // Zeroed, readable memory without an object header, so the call has to reject it by its
    // content, not because the pointer is null.
    char notAnObject[64] = {};
    EXPECT_EQ(object_reveal(reinterpret_cast<t_object*>(notAnObject), 1), nullptr);
    object_show(1, &loose, nullptr);   // nothing to show, nothing happens
    object_free(loose);
}

TEST_F(Reveal, ShowOpensThePatcherOfTheFirstObject)
{
    t_jpatcher* p = ptest::newPatcher();
    t_jbox* box = ptest::newBox(p, "ptest_ui", {10, 10, 40, 20});
    ASSERT_NE(box, nullptr);
    t_object* x = &box->b_ob;
    object_show_ifvisible(1, &x, nullptr);
    EXPECT_EQ(jpatcher_get_firstview(&p->p_ob), nullptr) << "only if visible: nothing opens";
    object_show(1, &x, nullptr);
    EXPECT_NE(jpatcher_get_firstview(&p->p_ob), nullptr);
    object_free(p);
    sched_dequeue();
}

TEST_F(Reveal, TingeHighlightsTheBoxesOfObjectsAndBoxes)
{
    t_jpatcher* p = ptest::newPatcher();
    t_jbox* ui = ptest::newBox(p, "ptest_ui", {40, 40, 40, 20});
    auto* held = reinterpret_cast<ptest::HoldBox*>(ptest::newBox(p, "ptest_hold", {140, 100, 40, 20}));
    ASSERT_NE(ui, nullptr);
    ASSERT_NE(held, nullptr);
    t_object* view = object_reveal(&ui->b_ob, 1);
    ASSERT_NE(view, nullptr);
    PatcherComponent* c = patcherview_get_component(view);
    ASSERT_NE(c, nullptr);

    // a held object is named by its box: the tinge spans both boxes
    t_object* objects[] = {&ui->b_ob, &held->inner->ob};
    object_tinge(view, 2, objects, nullptr);
    ASSERT_NE(c->currentTinge, nullptr) << "the view was handed boxes it knows";
    // The boxes cover x 40 to 180 and y 40 to 120, a 140 by 80 union. A margin of 4 on each side
    // gives 36, 36, 148, 88.
    EXPECT_EQ(c->currentTinge->getBounds(), c->canvasToWorld(juce::Rectangle<double>(36, 36, 148, 88)));

    // objects without a box are passed over; none at all: no new tinge
    t_object* loose = static_cast<t_object*>(object_new(gensym("nobox"), gensym("linklist")));
    TingeComponent* before = c->currentTinge;
    object_tinge(view, 1, &loose, nullptr);
    EXPECT_EQ(c->currentTinge, before);
    // The boxless object comes first, so passing over it must not end the walk before the held one
    // is reached.
    t_object* mixed[] = {loose, &held->inner->ob};
    object_tinge(view, 2, mixed, nullptr);
    ASSERT_NE(c->currentTinge, nullptr);
    // Only the second box counts: 140, 100, 40, 20 grown by 4 on each side. The bounds prove that
    // the tinge is new, as the pointer was already non-null.
    EXPECT_EQ(c->currentTinge->getBounds(), c->canvasToWorld(juce::Rectangle<double>(136, 96, 48, 28)));
    object_free(loose);
    object_free(p);
    sched_dequeue();
}

TEST_F(Reveal, EachBoxOfATingeIsHandedTheDataAtom)
{
    t_jpatcher* p = ptest::newPatcher();
    auto* a = reinterpret_cast<SelfTinged*>(ptest::newBox(p, "reveal_self", {40, 40, 40, 20}));
    auto* b = reinterpret_cast<SelfTinged*>(ptest::newBox(p, "reveal_self", {140, 40, 40, 20}));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    t_object* view = object_reveal(&a->b.b_ob, 1);
    ASSERT_NE(view, nullptr);
    t_atom data;
    atom_setlong(&data, 77);
    // The held objects are passed, not their boxes, so each must be traced to its box before the
    // atom can come back to it.
    t_object* objects[] = {a->inner, b->inner};
    object_tinge(view, 2, objects, &data);
    // Asserted, not just expected: with an empty vector the loop below would check nothing and
    // pass.
    ASSERT_EQ(s_tingeData.size(), 2u) << "each held object reacts to the tinge";
    for (const t_atom& seen : s_tingeData)
        EXPECT_EQ(atom_getlong(&seen), 77);

    // Starts the count again, so the 2 below comes from `object_show` alone.
    s_tingeData.clear();
    object_show(2, objects, &data);   // through the reveal: the same
    EXPECT_EQ(s_tingeData.size(), 2u);
    object_free(p);
    sched_dequeue();
}

}  // namespace
