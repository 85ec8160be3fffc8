// Taking the user to an object: object_reveal answers a view of the object's
// patcher (and opens one only when asked), nothing for an object outside any
// patcher or a pointer that is no object; object_show opens the patcher too.
#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include "core/sched/sched_internal.h"
#include "jpatcherlib/console/jqorwindow.h"
#include "jpatcherlib/view/patcherview.h"
#include "patcher_test_support.h"
#include "qor/qor.h"

namespace {

class Reveal : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        PatcherTest::SetUp();
        juce::MessageManager::getInstance();
        patcherview_initclass();
        jqorwindow_initclass();
    }
};

TEST_F(Reveal, AnswersAViewOfThePatcherOpeningOneOnlyWhenAsked)
{
    t_jpatcher* p = ptest::newPatcher();
    t_jbox* box = ptest::newBox(p, "ptest_ui", {10, 10, 40, 20});
    ASSERT_NE(box, nullptr);
    t_object* x = &box->b_ob;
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
    t_object* loose = static_cast<t_object*>(object_new(gensym("nobox"), gensym("linklist")));
    ASSERT_NE(loose, nullptr);
    EXPECT_EQ(object_reveal(loose, 1), nullptr);
    EXPECT_EQ(object_reveal(nullptr, 1), nullptr);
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

}  // namespace
