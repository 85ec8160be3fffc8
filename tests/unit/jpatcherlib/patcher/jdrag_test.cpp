// Drags onto patchers: the roles a locked and an unlocked patcher accept and
// the actions they offer, drag texts that name only live drags, quoting of
// item names, and a colour dropped on a patcher as one undoable step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jpatcherlib/patcher/jdrag.h"
#include "jpatcherlib/patcher/jpatchercontroller.h"
#include "patcher_test_support.h"

using namespace ptest;

namespace {

// A dragged item: its role and its name.
struct Item {
    t_object ob;
    t_symbol* dragrole;
    t_symbol* name;
};

t_class* s_item = nullptr;

t_symbol* item_getname(Item* x)
{
    return x->name;
}

t_object* newItem(const char* role, const char* name)
{
    if (!s_item) {
        s_item = class_new("jdrag_test_item", nullptr, nullptr, sizeof(Item), nullptr, 0, 0);
        class_addattr(s_item, attr_offset_new("dragrole", gensym("symbol"), 0, nullptr, nullptr, offsetof(Item, dragrole)));
        class_addmethod(s_item, as_method(item_getname), "getname", A_CANT, 0);
        class_register(gensym("nobox"), s_item);
    }
    auto* x = static_cast<Item*>(object_alloc(s_item));
    x->dragrole = gensym(role);
    x->name = gensym(name);
    return &x->ob;
}

class Drop : public PatcherTest {
protected:
    void SetUp() override
    {
        PatcherTest::SetUp();
        p = newPatcher();
        v = newView(p);
    }
    void TearDown() override
    {
        for (t_object* o : made)
            object_free(o);
        jpatcher_removeview(p, &v->ob);
        object_free(v);
        object_free(p);
    }
    t_object* drag(const char* role, const char* name)
    {
        t_object* d = jdrag_new();
        t_object* item = newItem(role, name);
        jdrag_addsource(d, item, nullptr);
        made.push_back(d);
        made.push_back(item);
        return d;
    }
    long accepts(t_object* d)
    {
        jdrag_clearactions(d);
        return reinterpret_cast<t_ptr_int>(object_method(p, gensym("acceptsdrag"), d, &v->ob));
    }
    t_jpatcher* p = nullptr;
    View* v = nullptr;
    std::vector<t_object*> made;
};

TEST_F(Drop, LockedPatchersTakeOnlyModules)
{
    struct Case {
        const char* role;
        char locked;
        long accepted;
        long actions;
    };
    for (Case k : {Case{"audiofile", 1, 0, 0}, Case{"module", 1, 1, 1}, Case{"audiofile", 0, 1, 3},
                   Case{"patcher", 0, 1, 5}, Case{"nothing", 0, 0, 0}}) {
        v->locked = k.locked;
        t_object* d = drag(k.role, "some file.aif");
        EXPECT_EQ(accepts(d), k.accepted) << k.role << " locked " << int(k.locked);
        EXPECT_EQ(jdrag_actioncount(d), k.actions) << k.role << " locked " << int(k.locked);
    }
    v->locked = 0;
    t_object* d = drag("audiofile", "some file.aif");
    accepts(d);
    EXPECT_STREQ(jdrag_actiondescription(d, 0), "Create an sfplay~ object with some file.aif");
}

TEST_F(Drop, TextsNameOnlyLiveDragsAndNamesWithSpacesAreQuoted)
{
    t_object* d = drag("file", "my file.js");
    const std::string text = jdrag_tostring(d);
    EXPECT_EQ(jdrag_fromstring(text.c_str()), d);
    EXPECT_EQ(jdrag_fromstring("0x10"), nullptr);
    EXPECT_EQ(jdrag_fromstring("not an address"), nullptr);
    EXPECT_STREQ(jdrag_getitemstring(d, 0, 1, nullptr), "\"my file.js\"");
    EXPECT_STREQ(jdrag_getitemstring(d, 0, 0, nullptr), "my file.js");
    EXPECT_STREQ(jdrag_getitemstring(d, 5, 1, nullptr), "");
    EXPECT_EQ(jdrag_getitemsymbol(d, 0), gensym("my file"));
    t_object* gone = jdrag_new();
    const std::string stale = jdrag_tostring(gone);
    object_free(gone);
    EXPECT_EQ(jdrag_fromstring(stale.c_str()), nullptr);
}

TEST_F(Drop, AColourDropSetsTheBackgroundAsOneStep)
{
    const std::string a = jdrag_color_tostring(0.5, 0.25, 1, 1);
    EXPECT_EQ(a, std::string(jdrag_color_tostring(0.5, 0.25, 1, 1))) << "one drag per colour";
    t_object* d = jdrag_fromstring(a.c_str());
    ASSERT_NE(d, nullptr);
    v->locked = 0;
    ASSERT_EQ(accepts(d), 1);
    ASSERT_EQ(jdrag_actioncount(d), 2);
    const t_jrgba before = p->p_bgcolor;
    double xy[2] = {10, 10};
    object_method(p, gensym("dragdrop"), d, &v->ob, xy);
    EXPECT_EQ(p->p_bgcolor.red, 0.5);
    EXPECT_EQ(p->p_bgcolor.green, 0.25);
    auto* c = reinterpret_cast<t_jpatchercontroller*>(jpatcher_get_controller(&p->p_ob));
    jpatchercontroller_undo(c);
    EXPECT_EQ(p->p_bgcolor.red, before.red);
    EXPECT_EQ(p->p_bgcolor.green, before.green);
    EXPECT_EQ(jpatchercontroller_canundo(c), 0);
}

TEST_F(Drop, AFileMessageBoxIsMadeAtTheDropPointAsOneStep)
{
    v->locked = 0;
    t_object* d = drag("file", "notes.txt");
    ASSERT_EQ(accepts(d), 1);
    double xy[2] = {40.4, 70.6};
    object_method(p, gensym("dragdrop"), d, &v->ob, xy);
    ASSERT_EQ(jpatcher_getcount(p), 1);
    double x = 0, y = 0;
    jdrag_getlocation(d, &x, &y);
    EXPECT_EQ(x, 40.0);
    EXPECT_EQ(y, 71.0);
    auto* c = reinterpret_cast<t_jpatchercontroller*>(jpatcher_get_controller(&p->p_ob));
    jpatchercontroller_undo(c);
    EXPECT_EQ(jpatcher_getcount(p), 0);
}

}  // namespace
