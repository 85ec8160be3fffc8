// The distinct files of a patcher tree: patchers with a file, one per name or
// file name; objects whose class came from a file, one per class name.
#include <gtest/gtest.h>

#include <vector>

#include "jpatcherlib/patcher/jpatcher_edit.h"
#include "jpatcherlib/patcher/jpatcher_find.h"
#include "jpatcherlib/patcher/jpatcher_uniquelist.h"
#include "patcher_test_support.h"

using namespace ptest;

namespace {

std::vector<t_object*> items(t_linklist* l)
{
    std::vector<t_object*> out;
    for (void* x : jpatcher_list_items(l))
        out.push_back(static_cast<t_object*>(x));
    return out;
}

t_jpatcher* held(t_object* box)
{
    return reinterpret_cast<t_jpatcher*>(jbox_get_object(box));
}

TEST_F(PatcherTest, DistinctFilesOfAPatcherTree)
{
    t_jpatcher* outer = newPatcher();
    t_jpatcher* a = held(newobject_fromboxtext(&outer->p_ob, "p a"));
    t_jpatcher* b = held(newobject_fromboxtext(&outer->p_ob, "p b"));
    t_jpatcher* plain = held(newobject_fromboxtext(&outer->p_ob, "p plain"));
    ASSERT_TRUE(a && b && plain);
    for (t_jpatcher* q : {a, b}) {   // two copies of one file
        q->p_filename = gensym("shared.json");
        q->p_name = gensym("shared.json");
    }
    t_jbox* ui1 = newBox(outer, "ptest_ui", {0, 100, 20, 20});
    newBox(outer, "ptest_ui", {40, 100, 20, 20});
    class_setpath(uiClass(), -1);   // as if loaded from a file
    using V = std::vector<t_object*>;

    t_linklist* list = jpatcher_uniquelist(outer);
    EXPECT_EQ(items(list), (V{&a->p_ob, &ui1->b_ob})) << "one per file name and one per class";
    object_free(list);
    EXPECT_EQ(jpatcher_getcount(outer), 5) << "freeing the list freed nothing of the patcher";

    list = linklist_new();
    linklist_flags(list, OBJ_FLAG_REF);
    jpatcher_checkunique(list, plain);
    jpatcher_checkunique(list, a);
    jpatcher_checkunique(list, b);
    EXPECT_EQ(items(list), (V{&a->p_ob})) << "no file: ignored; the same file name: once";
    jpatcher_unique3rdpartyexternslist(list, &ui1->b_ob);
    jpatcher_unique3rdpartyexternslist(list, jpatcher_get_lastobject(&outer->p_ob));
    jpatcher_unique3rdpartyexternslist(list, &plain->p_ob);
    EXPECT_EQ(items(list), (V{&a->p_ob, &ui1->b_ob})) << "one object of a class from a file";
    object_free(list);

    class_setpath(uiClass(), 0);
    for (t_jpatcher* q : {a, b})
        q->p_filename = q->p_name = gensym("");
    object_free(outer);
}

}  // namespace
