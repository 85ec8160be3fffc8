// Box stacking order: front, back, one step each way in the box's own layer,
// before and after another box, the "background" and "ignoreclick" flags, and
// the "zorder" notices the views get.
#include <gtest/gtest.h>

#include "jpatcherlib/patcher/jbox_zorder.h"
#include "patcher_test_support.h"

using namespace ptest;

namespace {

class Stacking : public PatcherTest {
protected:
    void SetUp() override
    {
        PatcherTest::SetUp();
        p = newPatcher();
        // new boxes go to the back; bringing each to the front puts them in creation order
        for (int i = 0; i < 5; ++i) {
            box[i] = newBox(p, "ptest_ui", {10.0 * i, 10, 20, 20, 1, 1});
            jbox_bringtofront(box[i]);
        }
        // boxes 0 and 1 form the background layer
        object_attr_setlong(box[0], gensym("background"), 1);
        object_attr_setlong(box[1], gensym("background"), 1);
        v = newView(p);
    }
    void TearDown() override
    {
        freeView(p, v);
        object_free(p);
    }
    std::string order()
    {
        std::string s;
        for (t_object* o = jpatcher_get_firstobject(&p->p_ob); o; o = jbox_get_nextobject(o))
            for (int i = 0; i < 5; ++i)
                if (o == &box[i]->b_ob)
                    s += char('0' + i);
        return s;
    }
    t_jpatcher* p = nullptr;
    t_jbox* box[5] {};
    View* v = nullptr;
};

TEST_F(Stacking, MovesStayInTheBoxesLayer)
{
    ASSERT_EQ(order(), "10234");   // switching background on sends a box to position 0
    struct Case {
        t_errorcode (*fn)(t_jbox*);
        int which;
        const char* after;
        const char* what;
    };
    for (Case c : {Case {jbox_bringtofront, 2, "10342", "foreground to the end"},
                   Case {jbox_bringtofront, 1, "01342", "background box behind the first foreground box"},
                   Case {jbox_sendtoback, 2, "01234", "foreground box right after the background"},
                   Case {jbox_sendtoback, 1, "10234", "background box to position 0"},
                   Case {jbox_bringforward, 3, "10243", "one step forward"},
                   Case {jbox_bringforward, 3, "10243", "already the last: stays"},
                   Case {jbox_sendbackward, 2, "10243", "first foreground box: stays"},
                   Case {jbox_sendbackward, 4, "10423", "one step back"}}) {
        clearSeen(v);
        EXPECT_EQ(c.fn(box[c.which]), 0) << c.what;
        EXPECT_EQ(order(), c.after) << c.what;
        EXPECT_EQ(noticesFor(v, "boxnotify", box[c.which]), std::vector<std::string> {"zorder"}) << c.what;
    }
    EXPECT_EQ(jbox_sendbackward(box[1]), -1);   // index 0
}

TEST_F(Stacking, OrderBeforeAndAfterAnotherBox)
{
    EXPECT_EQ(jbox_orderbefore(box[4], box[2]), 0);
    EXPECT_EQ(order(), "10423");
    EXPECT_EQ(jbox_orderafter(box[4], box[3]), 0);
    EXPECT_EQ(order(), "10234");
    EXPECT_EQ(jbox_orderdecrement(box[3]), 0);
    EXPECT_EQ(order(), "10324");
    EXPECT_EQ(jbox_orderincrement(box[4]), -1);   // already last
    t_jpatcher* other = newPatcher();
    t_jbox* stranger = newBox(other, "ptest_ui", {0, 0, 10, 10, 1, 1});
    EXPECT_EQ(jbox_orderbefore(box[2], stranger), -1);
    object_free(other);
    EXPECT_EQ(jbox_orderbefore(box[2], nullptr), 0);   // without another box: to the front
    EXPECT_EQ(order(), "10342");
}

TEST_F(Stacking, PatcherMovesListsInOneWalk)
{
    t_atom av[2];
    atom_setobj(av, box[2]);
    atom_setobj(av + 1, box[3]);
    object_method_typed(p, gensym("bringtofront"), 2, av, nullptr);
    EXPECT_EQ(order(), "10423");   // both in front, their order kept
    object_method_typed(p, gensym("sendtoback"), 2, av, nullptr);
    EXPECT_EQ(order(), "10234");
}

TEST_F(Stacking, IgnoreClickDisablesTheAnnotationOnlyWhenItWasOrIsOn)
{
    clearSeen(v);
    jbox_setignoreclick(box[2], 0);   // off and was off: the annotation is left alone
    EXPECT_EQ(noticesFor(v, "boxnotify", box[2]), std::vector<std::string> {"ignoreclick"});
    jbox_setignoreclick(box[2], 1);
    EXPECT_EQ(box[2]->b_ignoreclick, 1);
}

}  // namespace
