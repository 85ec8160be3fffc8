// The context menu of a box in a locked patcher: an automated parameter's
// host items come first (with their check marks), the object's own
// "locked_contextmenu" items after them; a choice among the first goes to the
// host device with the parameter's index, any other back to the object with
// its entry number; a box offering nothing has no menu.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jpatcherlib/patcher/jbox_contextmenu.h"
#include "param_hub_support.h"
#include "param_host_support.h"

namespace {

using phtest::Spec;
using pvtest::PvalBox;

std::vector<long>& ownChoices()
{
    static std::vector<long> v;
    return v;
}

// A box's own items: two, or the choice handed back.
void menu_own(t_object*, long* count, t_symbol** items)
{
    if (*count == 0) {
        items[0] = gensym("Own First");
        items[1] = gensym("Own Second");
        *count = 2;
    } else {
        ownChoices().push_back(*count);
    }
}

t_class* menuClass()
{
    static t_class* c = [] {
        t_class* k = class_new("ptest_pval_menu", as_method(pvtest::pval_new), as_method(pvtest::pval_free),
                               sizeof(PvalBox), nullptr, A_GIMME, 0);
        jbox_initclass(k, 0);
        class_addmethod(k, as_method(pvtest::pval_getvalueof), "getvalueof", A_CANT, 0);
        class_addmethod(k, as_method(pvtest::pval_setvalueof), "setvalueof", A_CANT, 0);
        class_addmethod(k, as_method(menu_own), "locked_contextmenu", A_CANT, 0);
        class_register(gensym("box"), k);
        return k;
    }();
    return c;
}

class BoxContextMenuParameter : public phtest::HubFixture {
protected:
    void SetUp() override
    {
        phtest::HubFixture::SetUp();
        bridge.install(top, 64);
        ownChoices().clear();
    }
    phost::Bridge bridge;
};

// The items the box's menu would hold, and how many are the parameter's.
struct Menu {
    t_symbol* items[JBOX_CONTEXTMENU_MAXITEMS] = {};
    char ticks[JBOX_CONTEXTMENU_MAXITEMS] = {};
    long count = 0;
    long parameteritems = 0;
};

Menu menuOf(t_object* box)
{
    Menu m;
    m.count = jbox_contextmenu_items(reinterpret_cast<t_jbox*>(box), m.items, m.ticks, &m.parameteritems);
    return m;
}

void choose(t_object* box, Menu& m, long chosen)
{
    jbox_contextmenu_choose(reinterpret_cast<t_jbox*>(box), m.items, m.count, m.parameteritems, chosen);
}

std::vector<std::string> texts(const Menu& m)
{
    std::vector<std::string> out;
    for (long i = 0; i < m.count; ++i)
        out.push_back(std::string(m.items[i]->s_name) + (m.ticks[i] ? "*" : ""));
    return out;
}

TEST_F(BoxContextMenuParameter, ParameterItemsFirstThenTheObjectsOwnAndChoicesGoBack)
{
    PvalBox* plain = param({"plain", PARAM_TYPE_FLOAT, 0, 0, false});
    // the same parameter box, of a class with items of its own
    t_dictionary* d = dictionary_new();
    t_atom av[2];
    atom_setobj(av, top);
    atom_setobj(av + 1, d);
    // the plain class's constructor, allocating an object of the class with items
    t_class* plainClass = pvtest::pvalClass();
    pvtest::pvalClass() = menuClass();
    auto* withOwn = static_cast<PvalBox*>(object_new_typed(gensym("box"), gensym("ptest_pval_menu"), 2, av));
    pvtest::pvalClass() = plainClass;
    object_free(d);
    ASSERT_NE(withOwn, nullptr);
    object_attr_setlong(withOwn, gensym("parameter_enable"), 1);
    t_param_object* r = rec(withOwn);
    ASSERT_NE(r, nullptr);
    r->parameter_longname = gensym("withown");
    r->parameter_order = 1;
    r->parameter_type = PARAM_TYPE_FLOAT;
    r->visibility = 0;
    param_object_loadfn(r);
    drainQueue();
    gatherAndSwap();
    ASSERT_GE(r->parameter_index, 0);

    Menu m = menuOf(&withOwn->b.b_ob);
    EXPECT_EQ(texts(m), (std::vector<std::string>{"Show Automation*", "---", "Clear Envelope", "Own First", "Own Second"}));
    EXPECT_EQ(m.parameteritems, 3);
    choose(&withOwn->b.b_ob, m, 3);
    ASSERT_FALSE(bridge.calls().empty());
    EXPECT_EQ(bridge.calls().back().name, "contextmenu_action");
    EXPECT_EQ(bridge.calls().back().arg, r->parameter_index * 100 + 2) << "the third item, from 0";
    choose(&withOwn->b.b_ob, m, 5);
    EXPECT_EQ(ownChoices(), (std::vector<long>{5})) << "counted over all items from 1";
    choose(&withOwn->b.b_ob, m, 6);   // beyond the menu: nothing
    EXPECT_EQ(ownChoices().size(), 1u);

    EXPECT_EQ(texts(menuOf(&plain->b.b_ob)).size(), 3u) << "host items only";
    object_attr_setlong(withOwn, gensym("parameter_enable"), 0);
    EXPECT_EQ(texts(menuOf(&withOwn->b.b_ob)), (std::vector<std::string>{"Own First", "Own Second"}))
        << "not a parameter: the object's own items alone";
    object_free(withOwn);
}

TEST_F(BoxContextMenuParameter, ABoxOfferingNothingHasNoMenu)
{
    PvalBox* stored = param({"stored", PARAM_TYPE_FLOAT, 0, 1, false});   // not automated
    gatherAndSwap();
    EXPECT_EQ(menuOf(&stored->b.b_ob).count, 0);
    EXPECT_EQ(jbox_boxcontextmenu(reinterpret_cast<t_jbox*>(&stored->b.b_ob), nullptr), 0) << "no items: no menu shown";
    EXPECT_EQ(menuOf(nullptr).count, 0);
}

}  // namespace
