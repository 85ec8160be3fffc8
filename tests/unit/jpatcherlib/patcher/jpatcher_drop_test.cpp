// Prototypes dropped on a patcher: the dragged file names the prototype; the
// box it holds is made at the drop point with the prototype's attributes and
// remembers the prototype's name, as one undoable step; a name with no
// prototype, or a prototype without boxes, makes nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drag_item_support.h"
#include "jpatcherlib/patcher/jdrag.h"
#include "jpatcherlib/patcher/jpatcher_messages.h"
#include "jpatcherlib/patcher/jpatchercontroller.h"
#include "patcher_test_support.h"
#include "prototype_folder.h"

using namespace ptest;

namespace {

class PrototypeDrop : public PatcherTest {
protected:
    void SetUp() override
    {
        PatcherTest::SetUp();
        p = newPatcher();
        p->p_locked = 0;
        folder.add("ptest_ui", "Red",
                   R"({"boxes":[{"box":{"qorclass":"ptest_ui","patching_rect":[5.0,5.0,55.0,33.0],)"
                   R"("id":"obj-7","hint":"from the prototype"}}]})");
        folder.add("ptest_ui", "Hollow", R"({"boxes":[]})");
        folder.scan();
    }
    void TearDown() override
    {
        object_free(p);
        for (t_object* o : made)
            object_free(o);
    }
    t_object* drag(const char* name)
    {
        return dragtest::newDrag("prototype", name, made);
    }
    // Offers the drag to the patcher and drops it at the point.
    t_errorcode drop(t_object* d, double x, double y)
    {
        jdrag_clearactions(d);
        if (jpatcher_acceptsdrag(p, d, nullptr) != 1 || jdrag_actioncount(d) != 1)
            return -2;
        return jdrag_process_drop(d, &p->p_ob, nullptr, nullptr, x, y);
    }
    t_jpatchercontroller* ctl()
    {
        return reinterpret_cast<t_jpatchercontroller*>(jpatcher_get_controller(&p->p_ob));
    }
    t_jpatcher* p = nullptr;
    PrototypeFolder folder;
    std::vector<t_object*> made;
};

TEST_F(PrototypeDrop, TheBoxIsMadeAtTheDropWithThePrototypesAttributes)
{
    t_object* d = drag("/somewhere/prototypes/Red.qorproto");
    ASSERT_EQ(drop(d, 120, 80), QOR_ERR_NONE);
    ASSERT_EQ(jpatcher_getcount(p), 1);
    auto* b = reinterpret_cast<t_jbox*>(jpatcher_get_firstobject(&p->p_ob));
    EXPECT_EQ(object_classname(b), gensym("ptest_ui"));
    t_rect r{};
    jbox_get_rect_for_sym(&b->b_ob, gensym("patching_rect"), &r);
    EXPECT_EQ(r.x, 120);
    EXPECT_EQ(r.y, 80);
    EXPECT_EQ(r.width, 55) << "the prototype's size";
    EXPECT_EQ(r.height, 33);
    EXPECT_EQ(object_attr_getsym(b, gensym("hint")), gensym("from the prototype"));
    EXPECT_EQ(object_attr_getsym(b, gensym("prototypename")), gensym("Red"));

    // a second drop of the same prototype makes a second box of its own id
    ASSERT_EQ(drop(drag("Red.qorproto"), 300, 80), QOR_ERR_NONE);
    ASSERT_EQ(jpatcher_getcount(p), 2);
    auto* second = reinterpret_cast<t_jbox*>(jbox_get_nextobject(&b->b_ob));
    ASSERT_NE(second, nullptr);
    EXPECT_NE(jbox_get_id(&second->b_ob), jbox_get_id(&b->b_ob));

    // each drop is one step
    jpatchercontroller_undo(ctl());
    EXPECT_EQ(jpatcher_getcount(p), 1);
    jpatchercontroller_undo(ctl());
    EXPECT_EQ(jpatcher_getcount(p), 0);
}

TEST_F(PrototypeDrop, NamesWithoutAPrototypeOrABoxMakeNothing)
{
    for (const char* name : {"Nope.qorproto", "Hollow.qorproto", ""}) {
        SCOPED_TRACE(name);
        t_object* d = drag(name);
        drop(d, 10, 10);
        object_method(p, gensym("drag_prototype"), d, nullptr, nullptr, nullptr);
        EXPECT_EQ(jpatcher_getcount(p), 0);
    }
}

}  // namespace
