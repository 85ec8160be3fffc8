// The locked context menu of a box: the items a class lists through
// "locked_contextmenu" (on the box's own class, else on the object it holds),
// the menu shown through the interface library's hook, and the chosen entry
// handed back to the class.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jpatcherlib/patcher/jbox_contextmenu.h"
#include "jpatcherlib/patcher/jpatcher_edit.h"
#include "patcher_test_support.h"

using namespace ptest;

namespace {

// What the class lists and what it was told.
struct Lister {
    std::vector<const char*> items;
    bool claims = false;              // reports `claim` instead of the number of items
    long claim = 0;
    std::vector<long> chosen;         // entry numbers handed back
    std::vector<t_symbol**> arrays;   // the array positions it was given
};
Lister* s_lister = nullptr;

void* cmobj_new(t_symbol*, long, t_atom*)
{
    return object_alloc(class_findbyname(gensym("box"), gensym("cmtest_obj")));
}

void list_items(t_object*, long* count, t_symbol** items)
{
    Lister& l = *s_lister;
    l.arrays.push_back(items);
    if (*count == 0) {
        for (size_t i = 0; i < l.items.size(); ++i)
            items[i] = gensym(l.items[i]);
        *count = l.claims ? l.claim : static_cast<long>(l.items.size());
    } else {
        l.chosen.push_back(*count);
    }
}

// What the menu was asked to show, and the entry the "user" picks.
struct Shown {
    std::vector<std::string> items;
    std::vector<int> ticks;
    t_object* view = nullptr;
    int calls = 0;
};
Shown* s_shown = nullptr;
long s_pick = 0;

long scripted_show(t_jbox*, t_object* view, long count, t_symbol** items, const char* ticks)
{
    ++s_shown->calls;
    s_shown->view = view;
    s_shown->items.clear();
    s_shown->ticks.clear();
    for (long i = 0; i < count; ++i) {
        s_shown->items.push_back(items[i]->s_name);
        s_shown->ticks.push_back(ticks[i]);
    }
    return s_pick;
}

class ContextMenu : public PatcherTest {
protected:
    void SetUp() override
    {
        PatcherTest::SetUp();
        if (!class_findbyname(gensym("box"), gensym("cmtest_obj"))) {
            t_class* c = class_new("cmtest_obj", as_method(cmobj_new), nullptr, sizeof(t_object), nullptr, A_GIMME, 0);
            class_addmethod(c, as_method(list_items), "locked_contextmenu", A_CANT, 0);
            class_register(gensym("box"), c);
        }
        p = newPatcher();
        held = objectBox(p, "cmtest_obj");
        plain = newBox(p, "ptest_ui", {10, 60, 40, 20});
        s_lister = &lister;
        s_shown = &shown;
        s_pick = 0;
        jbox_setcontextmenushow(scripted_show);
    }
    // an object box holding an object of the class
    t_jbox* objectBox(t_jpatcher* in, const char* text)
    {
        char json[256];
        snprintf(json, sizeof(json),
                 R"({"box":{"qorclass":"newobj","text":"%s","patching_rect":[10.0,10.0,60.0,20.0]}})", text);
        t_dictionary* d = dictionary_fromjson(json);
        t_atom a, rv;
        atom_setobj(&a, d);
        atom_setobj(&rv, nullptr);
        jpatcher_newobject(in, gensym("newobject"), 1, &a, &rv);
        object_free(d);
        auto* b = static_cast<t_jbox*>(atom_getobj(&rv));
        EXPECT_TRUE(b && b->b_object && object_classname(b->b_object) == gensym(text));
        return b;
    }
    void TearDown() override
    {
        jbox_setcontextmenushow(nullptr);
        s_lister = nullptr;
        s_shown = nullptr;
        object_free(p);
    }
    t_jpatcher* p = nullptr;
    t_jbox* held = nullptr;
    t_jbox* plain = nullptr;
    Lister lister;
    Shown shown;
};

// The items are shown in order with no check marks; choosing one hands its
// number (from 1) back to the class with the same array position; a
// separator or no choice hands nothing back.
TEST_F(ContextMenu, ChosenEntryGoesBackToTheClassThatListedIt)
{
    lister.items = {"Copy Value", "---", "Paste Value"};
    struct Case {
        long pick;
        std::vector<long> handedback;
    };
    for (const Case& c : {Case{3, {3}}, Case{1, {1}}, Case{2, {}}, Case{0, {}}, Case{4, {}}}) {
        lister.chosen.clear();
        lister.arrays.clear();
        s_pick = c.pick;
        t_object* view = reinterpret_cast<t_object*>(&p->p_ob);   // any object stands for the view here
        // sent as the box's component sends it: (box, view, point, modifiers)
        using menu_fn = t_atom_long (*)(t_object*, t_object*, t_pt, long);
        method f = zgetfn(&held->b_ob, gensym("boxcontextmenu"));
        ASSERT_TRUE(f);
        EXPECT_EQ(qor::fn_cast<menu_fn>(f)(&held->b_ob, view, t_pt{3, 4}, 0), 3) << "pick " << c.pick;
        EXPECT_EQ(shown.items, (std::vector<std::string>{"Copy Value", "---", "Paste Value"}));
        EXPECT_EQ(shown.ticks, (std::vector<int>{0, 0, 0}));
        EXPECT_EQ(shown.view, view);
        EXPECT_EQ(lister.chosen, c.handedback) << "pick " << c.pick;
        if (!c.handedback.empty()) {
            ASSERT_EQ(lister.arrays.size(), 2u);
            EXPECT_EQ(lister.arrays[0], lister.arrays[1]) << "the same array position both times";
        }
    }
}

// A popup click in an unlocked view is the view's editing menu, not the
// box's: nothing is shown and the answer is 0; locking the view shows it.
TEST_F(ContextMenu, OnlyALockedViewShowsTheBoxsMenu)
{
    lister.items = {"Copy Value"};
    View* v = newView(p);
    using menu_fn = t_atom_long (*)(t_object*, t_object*, t_pt, long);
    method f = zgetfn(&held->b_ob, gensym("boxcontextmenu"));
    ASSERT_TRUE(f);
    v->locked = 0;
    EXPECT_EQ(qor::fn_cast<menu_fn>(f)(&held->b_ob, &v->ob, t_pt{1, 1}, 0), 0);
    EXPECT_EQ(shown.calls, 0);
    v->locked = 1;
    EXPECT_EQ(qor::fn_cast<menu_fn>(f)(&held->b_ob, &v->ob, t_pt{1, 1}, 0), 1);
    EXPECT_EQ(shown.calls, 1);
    freeView(p, v);
}

// No items, no menu: the answer is 0 so the click goes on as a mouse press;
// a box whose class lists nothing and a program without the interface's
// menu show nothing either.
TEST_F(ContextMenu, WithoutItemsOrMenuNothingIsShown)
{
    lister.items = {};
    EXPECT_EQ(jbox_boxcontextmenu(held, nullptr), 0);
    EXPECT_EQ(shown.calls, 0);
    EXPECT_EQ(jbox_boxcontextmenu(plain, nullptr), 0) << "a class without locked_contextmenu";
    EXPECT_EQ(shown.calls, 0);
    lister.items = {"Only"};
    jbox_setcontextmenushow(nullptr);
    EXPECT_EQ(jbox_boxcontextmenu(held, nullptr), 0) << "no menu to show it in";
    EXPECT_EQ(jbox_boxcontextmenu(nullptr, nullptr), 0);
}

// A class that reports more items than the menu has room for is held to the
// room, and items it left empty show as empty texts rather than crashing.
TEST_F(ContextMenu, CountsAreHeldToTheRoomGiven)
{
    lister.items = {"A", "B"};
    lister.claims = true;
    lister.claim = JBOX_CONTEXTMENU_MAXITEMS + 50;
    t_symbol* items[JBOX_CONTEXTMENU_MAXITEMS] = {};
    char ticks[JBOX_CONTEXTMENU_MAXITEMS];
    long params = -1;
    EXPECT_EQ(jbox_contextmenu_items(held, items, ticks, &params), JBOX_CONTEXTMENU_MAXITEMS);
    EXPECT_EQ(params, 0);
    EXPECT_EQ(items[0], gensym("A"));
    EXPECT_EQ(items[2], gensym(""));
    EXPECT_EQ(items[JBOX_CONTEXTMENU_MAXITEMS - 1], gensym(""));
    lister.claim = -7;
    EXPECT_EQ(jbox_contextmenu_items(held, items, ticks, &params), 0);
}

}  // namespace
