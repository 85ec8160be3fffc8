// Tab lists: subpatchers with "showontab" join the tab list of the patcher
// holding their box, with that patcher's own root tab first while
// "showrootpatcherontab" is on; tabs sort by their boxes' places and resort
// when a box moves; the list goes when only the root tab is left; names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "patcher_test_support.h"
#include "jpatcherlib/patcher/jpatcher_find.h"
#include "jpatcherlib/patcher/paste.h"
#include "jpatcherlib/patcher/patchertabimpl.h"

using namespace ptest;

namespace {

class Tabs : public PatcherTest {
protected:
    void SetUp() override
    {
        PatcherTest::SetUp();
        outer = newPatcher();
        view = newView(outer);
    }
    void TearDown() override
    {
        freeView(outer, view);
        object_free(outer);
    }
    // A subpatcher in a box at (x, y) of the outer patcher, titled.
    t_jpatcher* sub(double x, double y, const char* title, bool imbed = false)
    {
        t_jbox* holder = newBox(outer, "ptest_ui", {x, y, 60, 20});
        t_jpatcher* inner = newPatcher();
        reinterpret_cast<UiBox*>(holder)->inner = inner;
        object_attr_setsym(inner, gensym("title"), gensym(title));
        if (imbed)
            jpatcher_imbed(inner, &holder->b_ob);
        else
            object_attr_setobj(inner, gensym("box"), &holder->b_ob);
        return inner;
    }
    std::vector<std::string> names()
    {
        std::vector<std::string> out;
        for (void* t : jpatcher_list_items(outer->p_tabs))
            out.push_back(object_attr_getsym(t, gensym("tabname"))->s_name);
        return out;
    }
    long tabsChanged()
    {
        long n = 0;
        for (const std::string& s : noticesFor(view, "patchernotify"))
            n += s == "tabschanged";
        return n;
    }
    t_jpatcher* outer = nullptr;
    View* view = nullptr;
};

using Names = std::vector<std::string>;

TEST_F(Tabs, SubpatchersOnTabsSortByTheirBoxesAfterTheRootTab)
{
    object_attr_setsym(outer, gensym("title"), gensym("Main"));
    t_jpatcher* right = sub(200, 10, "Right");
    t_jpatcher* left = sub(100, 50, "Left");
    t_jpatcher* lower = sub(100, 90, "");
    EXPECT_EQ(outer->p_tabs, nullptr);
    object_attr_setlong(right, gensym("showontab"), 1);
    EXPECT_EQ(names(), (Names {"Main (root)", "Right"}));
    object_attr_setlong(left, gensym("showontab"), 1);
    object_attr_setlong(lower, gensym("showontab"), 1);
    EXPECT_EQ(names(), (Names {"Main (root)", "Left", "unnamed", "Right"}));
    EXPECT_EQ(object_attr_getlong(left, gensym("showontab")), 1);
    EXPECT_EQ(object_attr_getobj(linklist_getindex(outer->p_tabs, 1), gensym("tabpatcher")), &left->p_ob);
    EXPECT_GE(tabsChanged(), 3);

    // moving a box resorts; renaming renames
    clearSeen(view);
    t_atom r[4];
    atom_setfloat(r, 300), atom_setfloat(r + 1, 50), atom_setfloat(r + 2, 60), atom_setfloat(r + 3, 20);
    object_attr_setvalueof(left->p_box, gensym("patching_rect"), 4, r);
    EXPECT_EQ(names(), (Names {"Main (root)", "unnamed", "Right", "Left"}));
    EXPECT_EQ(tabsChanged(), 1);
    object_attr_setsym(lower, gensym("title"), gensym("Lower"));
    EXPECT_EQ(names(), (Names {"Main (root)", "Lower", "Right", "Left"}));
}

TEST_F(Tabs, TheRootTabFollowsItsAttributeAndTheListGoesWithTheLastSubpatcherTab)
{
    t_jpatcher* a = sub(100, 10, "A");
    t_jpatcher* b = sub(200, 10, "B");
    object_attr_setlong(a, gensym("showontab"), 1);
    object_attr_setlong(b, gensym("showontab"), 1);
    EXPECT_EQ(names(), (Names {"unnamed (root)", "A", "B"}));
    object_attr_setlong(outer, gensym("showrootpatcherontab"), 0);
    EXPECT_EQ(names(), (Names {"A", "B"}));
    object_attr_setlong(outer, gensym("showrootpatcherontab"), 1);
    EXPECT_EQ(names(), (Names {"unnamed (root)", "A", "B"}));

    object_attr_setlong(a, gensym("showontab"), 0);
    EXPECT_EQ(object_attr_getlong(a, gensym("showontab")), 0);
    EXPECT_EQ(names(), (Names {"unnamed (root)", "B"}));
    clearSeen(view);
    object_attr_setlong(b, gensym("showontab"), 0);
    EXPECT_EQ(outer->p_tabs, nullptr);   // only the root tab was left
    EXPECT_EQ(outer->p_tab, nullptr);
    EXPECT_EQ(tabsChanged(), 1);
}

TEST_F(Tabs, EmbeddingAddsTheTabAndFreeingTheSubpatcherRemovesIt)
{
    t_jpatcher* loose = newPatcher();
    object_attr_setlong(loose, gensym("showontab"), 1);   // no box yet: no list to join
    t_jbox* holder = newBox(outer, "ptest_ui", {50, 10, 60, 20});
    reinterpret_cast<UiBox*>(holder)->inner = loose;
    jpatcher_imbed(loose, &holder->b_ob);
    t_jpatcher* other = sub(150, 10, "Other", true);
    object_attr_setlong(other, gensym("showontab"), 1);
    EXPECT_EQ(names(), (Names {"unnamed (root)", "unnamed", "Other"}));

    object_free(holder);   // frees the embedded patcher and its tab
    EXPECT_EQ(names(), (Names {"unnamed (root)", "Other"}));
}

}  // namespace
