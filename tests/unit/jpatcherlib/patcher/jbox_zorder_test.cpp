// Box stacking order: front, back, one step each way in the box's own layer,
// before and after another box, the "background" and "ignoreclick" flags, and
// the "zorder" notices the views get.
#include <gtest/gtest.h>

#include <string>

#include "jpatcherlib/patcher/jbox_zorder.h"
#include "jpatcherlib/patcher/jpatcher_file.h"
#include "patcher_test_support.h"

using namespace ptest;

namespace {

class Stacking : public PatcherTest {
protected:
    void SetUp() override
    {
        PatcherTest::SetUp();
        p = newPatcher();
        // new boxes come in front: the list holds them in creation order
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

namespace {

// Where new boxes are placed: a box made alone comes in front of its layer;
// boxes read from one dictionary keep its order and, pasted into a patcher
// that has boxes, come in front of them; a saved patcher reads back in the
// same order.
class NewBoxPlace : public PatcherTest {
protected:
    std::string order(t_jpatcher* in)
    {
        std::string s;
        for (t_object* o = jpatcher_get_firstobject(&in->p_ob); o; o = jbox_get_nextobject(o)) {
            t_symbol* name = object_attr_getsym(o, gensym("varname"));
            s += name && name->s_name[0] ? name->s_name : "?";
        }
        return s;
    }
};

TEST_F(NewBoxPlace, ABoxMadeAloneComesInFrontOfItsLayer)
{
    t_jpatcher* p = newPatcher();
    newBox(p, "ptest_ui", {10, 10, 20, 20, 1, 1, nullptr, "a"});
    newBox(p, "ptest_ui", {20, 10, 20, 20, 1, 1, nullptr, "b"});
    EXPECT_EQ(order(p), "ab") << "the later box is drawn in front";
    t_jbox* bg = newBox(p, "ptest_ui", {30, 10, 20, 20, 1, 1, nullptr, "g"});
    object_attr_setlong(bg, gensym("background"), 1);
    EXPECT_EQ(order(p), "gab");
    // a new background box goes in front of the background layer only
    t_dictionary* d = dictionary_fromjson(
        R"({"patching_rect":[40.0,10.0,20.0,20.0],"varname":"h","background":1,"tin":1,"tout":1})");
    t_atom av[2];
    atom_setobj(av, p);
    atom_setobj(av + 1, d);
    ASSERT_NE(object_new_typed(gensym("box"), gensym("ptest_ui"), 2, av), nullptr);
    object_free(d);
    EXPECT_EQ(order(p), "ghab");
    newBox(p, "ptest_ui", {50, 10, 20, 20, 1, 1, nullptr, "c"});
    EXPECT_EQ(order(p), "ghabc");
    object_free(p);
}

TEST_F(NewBoxPlace, PastedBoxesComeInFrontInTheirOwnOrderAndFilesReadBackTheSame)
{
    t_jpatcher* source = newPatcher();
    for (const char* name : {"x", "y", "z"})
        newBox(source, "ptest_ui", {10, 10, 20, 20, 1, 1, nullptr, name});
    ASSERT_EQ(order(source), "xyz");
    t_dictionary* saved = dictionary_new();
    ASSERT_EQ(jpatcher_appendtodictionary(source, saved), QOR_ERR_NONE);

    // read into an empty patcher: the same order
    t_jpatcher* copy = newPatcher();
    jpatcher_pastefromdictionary(copy, saved);
    EXPECT_EQ(order(copy), "xyz");

    // pasted over boxes already there: in front of them, in their own order
    t_jpatcher* target = newPatcher();
    newBox(target, "ptest_ui", {10, 10, 20, 20, 1, 1, nullptr, "a"});
    newBox(target, "ptest_ui", {10, 10, 20, 20, 1, 1, nullptr, "b"});
    jpatcher_pastefromdictionary(target, saved);
    EXPECT_EQ(order(target), "abxyz");
    object_free(saved);
    object_free(target);
    object_free(copy);
    object_free(source);
}

// A box asks its patcher for the focus (the views hear "grabfocus" for it) and
// to be replaced by a new box in its place.
TEST_F(PatcherTest, BoxAsksForFocusAndToBeReplaced)
{
    t_jpatcher* p = newPatcher();
    t_jbox* a = newBox(p, "ptest_ui", {10, 10, 40, 20, 1, 1, "obj-1"});
    t_jbox* b = newBox(p, "ptest_ui", {10, 60, 40, 20, 1, 1, "obj-2"});
    View* v = newView(p);
    jbox_grabfocus(a);
    EXPECT_EQ(noticesFor(v, "boxnotify", a), (std::vector<std::string>{"grabfocus"}));
    jbox_grabfocus(nullptr);

    t_dictionary* d = dictionary_fromjson(
        R"({"boxes":[{"box":{"qorclass":"ptest_hold","patching_rect":[10.0,60.0,50.0,20.0]}}]})");
    ASSERT_NE(d, nullptr);
    jbox_swapme(b, reinterpret_cast<t_object*>(d));
    object_free(d);
    ASSERT_EQ(jpatcher_getcount(p), 2);
    t_object* last = jpatcher_get_lastobject(&p->p_ob);
    EXPECT_EQ(object_classname(last), gensym("ptest_hold")) << "the new box takes the old one's place";
    EXPECT_EQ(jpatcher_get_firstobject(&p->p_ob), &a->b_ob);
    freeView(p, v);
    object_free(p);
}

}  // namespace
