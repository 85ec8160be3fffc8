// The companion class: loading with unique names in a top-level patcher's
// parameter table, take-over of left-overs, the read-only copy, renaming and
// freeing, and the hub made at the first load.
#include <string>
#include <gtest/gtest.h>

#include "parameter/param_class.h"
#include "patcher_test_support.h"
#include "qor/qor_parameter.h"
#include "qor/qor.h"

namespace {

using namespace ptest;

class ParamCompanion : public PatcherTest {
protected:
    void SetUp() override
    {
        PatcherTest::SetUp();
        p = newPatcher();
    }
    void TearDown() override { object_free(p); }

    t_param_object* companion(t_jbox* owner, const char* longname)
    {
        auto* x = static_cast<t_param_object*>(object_new(gensym("nobox"), gensym("param_object"), owner));
        if (x && longname)
            x->parameter_longname = gensym(longname);
        return x;
    }
    t_hashtab* table()
    {
        return static_cast<t_hashtab*>(object_findregistered(
            gensym("\"parameter\""), param_object_patcher_to_hashtab_name(reinterpret_cast<t_object*>(p))));
    }
    t_param_object* holder(const char* name)
    {
        t_object* o = nullptr;
        return table() && hashtab_lookup(table(), gensym(name), &o) == 0 ? reinterpret_cast<t_param_object*>(o)
                                                                         : nullptr;
    }

    t_jpatcher* p = nullptr;
};

TEST_F(ParamCompanion, FirstLoadMakesHubAndTablesAndNamesAreUnique)
{
    EXPECT_EQ(parameter_get_hub_for_patcher(reinterpret_cast<t_object*>(p), 0), nullptr);
    t_jbox* a = newBox(p, "ptest_ui", {10, 10, 40, 20});
    t_jbox* b = newBox(p, "ptest_ui", {10, 60, 40, 20});
    t_param_object* pa = companion(a, "vol");
    t_param_object* pb = companion(b, "vol[3]");
    ASSERT_TRUE(pa && pb);
    EXPECT_EQ(pa->initialised, 0);
    param_object_loadfn(pa);
    t_object* hub = parameter_get_hub_for_patcher(reinterpret_cast<t_object*>(p), 0);
    ASSERT_NE(hub, nullptr);
    EXPECT_EQ(object_classname(hub), gensym("param_hub"));
    ASSERT_NE(table(), nullptr);
    EXPECT_EQ(pa->initialised, 1);
    EXPECT_EQ(holder("vol"), pa);
    EXPECT_STREQ(pa->parameter_shortname->s_name, "vol");   // an empty short name takes the long name
    // a clash is cut at its bracket: vol[1], never vol[3][1]... vol[3] itself is free here
    param_object_loadfn(pb);
    EXPECT_STREQ(pb->parameter_longname->s_name, "vol[3]");
    t_jbox* c = newBox(p, "ptest_ui", {10, 110, 40, 20});
    t_param_object* pc = companion(c, "vol");
    param_object_loadfn(pc);
    EXPECT_STREQ(pc->parameter_longname->s_name, "vol[1]");
    EXPECT_EQ(holder("vol[1]"), pc);
    // a second load of a loaded companion changes nothing
    param_object_loadfn(pc);
    EXPECT_STREQ(pc->parameter_longname->s_name, "vol[1]");
    EXPECT_EQ(hashtab_getsize(table()), 3);
    auto* rtab = reinterpret_cast<t_hashtab*>(param_object_patcher_to_hashtab_name(reinterpret_cast<t_object*>(p))->s_thing);
    ASSERT_NE(rtab, nullptr);
    t_symbol* back = nullptr;
    EXPECT_EQ(hashtab_lookupsym(rtab, reinterpret_cast<t_symbol*>(pc), &back), 0);
    EXPECT_EQ(back, gensym("vol[1]"));
}

TEST_F(ParamCompanion, EmptyLongNameTakesTheBoxScriptingName)
{
    t_jbox* a = newBox(p, "ptest_ui", {10, 10, 40, 20, 2, 2, nullptr, "cutoff"});
    t_param_object* pa = companion(a, nullptr);
    param_object_loadfn(pa);
    EXPECT_STREQ(pa->parameter_longname->s_name, "cutoff");
    t_jbox* b = newBox(p, "ptest_ui", {10, 60, 40, 20});
    t_param_object* pb = companion(b, nullptr);
    param_object_loadfn(pb);
    EXPECT_STRNE(pb->parameter_longname->s_name, "");
    EXPECT_EQ(holder(pb->parameter_longname->s_name), pb);
}

TEST_F(ParamCompanion, LeftOverIsTakenOverWithItsSettings)
{
    t_jbox* a = newBox(p, "ptest_ui", {10, 10, 40, 20});
    t_param_object* pa = companion(a, "gain");
    param_object_loadfn(pa);
    pa->parameter_mmax = 300;
    pa->parameter_order = 4;
    pa->parameter_lval = 12;
    object_free(a);   // the owner goes: pa stays as a left-over in the table
    ASSERT_EQ(holder("gain"), pa);
    EXPECT_EQ(pa->parameter_bogus, 2);
    EXPECT_EQ(pa->owner, nullptr);
    t_jbox* b = newBox(p, "ptest_ui", {10, 60, 40, 20});
    t_param_object* pb = companion(b, "gain");
    param_object_loadfn(pb);
    EXPECT_EQ(holder("gain"), pb);   // pa was freed after handing over
    EXPECT_STREQ(pb->parameter_longname->s_name, "gain");
    EXPECT_EQ(pb->parameter_mmax, 300);
    EXPECT_EQ(pb->parameter_order, 4);
    EXPECT_EQ(pb->parameter_bogus, 0);
    EXPECT_EQ(hashtab_getsize(table()), 1);
}

TEST_F(ParamCompanion, ReadOnlyCopyCarriesNamesButNoSettings)
{
    t_jbox* a = newBox(p, "ptest_ui", {10, 10, 40, 20});
    t_jbox* b = newBox(p, "ptest_ui", {10, 60, 40, 20});
    t_param_object* from = companion(a, "src");
    t_param_object* to = companion(b, "dst");
    from->parameter_mmax = 999;
    from->parameter_unitstyle = PARAM_UNIT_HZ;
    from->parameter_order = 7;
    from->parameter_assignment_text_midi = gensym("CC 7");
    from->readonly = 1;
    param_object_copy(from, to);
    EXPECT_STREQ(to->parameter_longname->s_name, "src");
    EXPECT_EQ(to->parameter_order, 7);
    EXPECT_EQ(to->parameter_assignment_text_midi, gensym("CC 7"));
    EXPECT_EQ(to->parameter_mmax, 127);
    EXPECT_EQ(to->parameter_unitstyle, PARAM_UNIT_NATIVE);
    EXPECT_EQ(to->initialised, 1);
    from->readonly = 0;
    param_object_copy(from, to);
    EXPECT_EQ(to->parameter_mmax, 999);
    EXPECT_EQ(to->parameter_unitstyle, PARAM_UNIT_HZ);
    object_free(from);
    object_free(to);
}

TEST_F(ParamCompanion, NeverTabledCompanionGoesWithItsOwner)
{
    t_jbox* a = newBox(p, "ptest_ui", {10, 10, 40, 20});
    t_param_object* pa = companion(a, "lone");
    ASSERT_NE(pa, nullptr);
    t_symbol* ns = nullptr;
    t_symbol* name = nullptr;
    ASSERT_EQ(object_findregisteredbyptr(&ns, &name, pa), 0);
    object_free(a);
    EXPECT_EQ(object_findregistered(gensym("nobox"), name), nullptr);
}

TEST_F(ParamCompanion, AttributesRenameAndSetters)
{
    t_jbox* a = newBox(p, "ptest_ui", {10, 10, 40, 20});
    t_param_object* pa = companion(a, "one");
    param_object_loadfn(pa);
    object_attr_setsym(pa, gensym("parameter_longname"), gensym("two"));
    EXPECT_EQ(pa->initialised, 0);
    EXPECT_EQ(pa->load_pending, 1);
    param_object_loadfn(pa);   // what the load queue element runs
    EXPECT_EQ(holder("two"), pa);
    EXPECT_EQ(holder("one"), nullptr);
    // range on an Int parameter is ordered and at most 255 wide
    object_attr_setlong(pa, gensym("parameter_type"), PARAM_TYPE_INT);
    t_atom r[2];
    atom_setlong(r, 300);
    atom_setlong(r + 1, 0);
    object_attr_setvalueof(pa, gensym("parameter_range"), 2, r);
    EXPECT_EQ(pa->parameter_mmin, 0);
    EXPECT_EQ(pa->parameter_mmax, 255);
    object_attr_setlong(pa, gensym("parameter_type"), PARAM_TYPE_FLOAT);
    object_attr_setvalueof(pa, gensym("parameter_range"), 2, r);
    EXPECT_EQ(pa->parameter_mmax, 300);
    // one atom, or a symbol among the first two, changes nothing
    t_atom bad[2];
    atom_setsym(bad, gensym("x"));
    atom_setlong(bad + 1, 5);
    object_attr_setvalueof(pa, gensym("parameter_range"), 2, bad);
    object_attr_setvalueof(pa, gensym("parameter_range"), 1, r + 1);
    EXPECT_EQ(pa->parameter_mmax, 300);
    // enum items become symbols and the type procedure runs again
    t_atom items[3];
    atom_setlong(items, 1);
    atom_setfloat(items + 1, 2.5);
    atom_setsym(items + 2, gensym("foo"));
    object_attr_setvalueof(pa, gensym("parameter_enum"), 3, items);
    ASSERT_EQ(pa->enum_count, 3);
    EXPECT_STREQ(atom_getsym(&pa->enum_items[0])->s_name, "1");
    EXPECT_STREQ(atom_getsym(&pa->enum_items[1])->s_name, "2.5");
    EXPECT_STREQ(atom_getsym(&pa->enum_items[2])->s_name, "foo");
    // units: the atoms as one text, cut at 4095 characters; none clears them
    object_attr_setvalueof(pa, gensym("parameter_units"), 3, items);
    EXPECT_STREQ(pa->parameter_units->s_name, "1 2.5 foo");
    const std::string word(1000, 'u');
    t_atom many[6];
    for (t_atom& a : many)
        atom_setsym(&a, gensym(word.c_str()));
    object_attr_setvalueof(pa, gensym("parameter_units"), 6, many);
    std::string expected;
    for (int i = 0; i < 6; ++i)
        expected += (i ? " " : "") + word;
    EXPECT_EQ(std::string(pa->parameter_units->s_name), expected.substr(0, 4095));
    object_attr_setvalueof(pa, gensym("parameter_units"), 0, nullptr);
    EXPECT_STREQ(pa->parameter_units->s_name, "");
    // modulation modes by type
    object_attr_setlong(pa, gensym("parameter_type"), PARAM_TYPE_INT);
    object_attr_setlong(pa, gensym("parameter_modmode"), PARAM_MOD_BIPOLAR);
    EXPECT_EQ(pa->parameter_modmode, PARAM_MOD_NONE);
    object_attr_setlong(pa, gensym("parameter_type"), PARAM_TYPE_FLOAT);
    object_attr_setlong(pa, gensym("parameter_modmode"), PARAM_MOD_UNIPOLAR);
    EXPECT_EQ(pa->parameter_modulation_value, 1);
    object_attr_setlong(pa, gensym("parameter_modmode"), PARAM_MOD_BIPOLAR);
    EXPECT_EQ(pa->parameter_modmode, PARAM_MOD_BIPOLAR);
    EXPECT_EQ(pa->parameter_modulation_value, 0);
    // lowering the top below the automation value pulls it down
    pa->parameter_automation_value = 200;
    object_attr_setfloat(pa, gensym("parameter_mmax"), 100);
    EXPECT_EQ(pa->parameter_automation_value, 100);
    EXPECT_EQ(pa->parameter_lmax, 100);
}

}   // namespace

namespace {

using namespace ptest;

TEST_F(ParamCompanion, OwnerLevelTextCalls)
{
    t_jbox* a = newBox(p, "ptest_ui", {10, 10, 40, 20});
    t_param_object* pa = companion(a, "freq");
    object_obex_storeflags(a, gensym("_parameter"), reinterpret_cast<t_object*>(pa), OBJ_FLAG_REF);
    pa->parameter_unitstyle = PARAM_UNIT_HZ;
    pa->parameter_mmax = 20000;
    char* text = nullptr;
    double v = 0;
    // not in parameter mode: refused
    EXPECT_EQ(object_parameter_string_get(reinterpret_cast<t_object*>(a), &text, 440), -1);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(object_parameter_string_get(nullptr, &text, 440), 0);
    object_addattr_parse(a, "parameter_enable", gensym("long"), 0, "1");
    ASSERT_EQ(object_parameter_string_get(reinterpret_cast<t_object*>(a), &text, 2500), 0);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "2.50 kHz");
    sysmem_freeptr(text);
    EXPECT_EQ(object_parameter_stringtovalue(reinterpret_cast<t_object*>(a), &v, "1.5 khz"), 0);
    EXPECT_EQ(v, 1500);
    object_free(pa);
}

}   // namespace

#include "jpatcherlib/patcher/jpatchercontroller.h"

namespace {

using namespace ptest;

TEST_F(ParamCompanion, OwnerFreedDuringReplaceIsTakenOverWithoutSettings)
{
    t_jbox* a = newBox(p, "ptest_ui", {10, 10, 40, 20});
    t_param_object* pa = companion(a, "gain");
    param_object_loadfn(pa);
    pa->parameter_mmax = 300;
    pa->parameter_order = 4;
    auto* c = reinterpret_cast<t_jpatchercontroller*>(jpatcher_get_controller(reinterpret_cast<t_object*>(p)));
    ASSERT_NE(c, nullptr);
    jpatchercontroller_begintransaction_localized(c, gensym("replace"));
    object_free(a);
    jpatchercontroller_endtransaction(c);
    ASSERT_EQ(holder("gain"), pa);
    EXPECT_EQ(pa->parameter_bogus, 3);
    t_jbox* b = newBox(p, "ptest_ui", {10, 60, 40, 20});
    t_param_object* pb = companion(b, "gain");
    param_object_loadfn(pb);
    EXPECT_EQ(holder("gain"), pb);
    EXPECT_EQ(pb->parameter_mmax, 127);   // nothing copied from a replaced box
    EXPECT_EQ(pb->parameter_order, 0);
}

TEST_F(ParamCompanion, BoxPathOfATopLevelBoxIsItsId)
{
    t_jbox* a = newBox(p, "ptest_ui", {10, 10, 40, 20, 2, 2, "obj-7"});
    t_param_object* pa = companion(a, "x");
    EXPECT_STREQ(param_object_get_boxpath(pa)->s_name, "obj-7");
    EXPECT_STREQ(jbox_get_boxpath(nullptr)->s_name, "");
    object_free(pa);
}

}   // namespace

namespace {

TEST_F(ParamCompanion, LinkedNamesFollowTheBoxScriptingName)
{
    const struct {
        char link;
        const char* expected;
    } cases[] = {{1, "renamed"}, {0, "first"}};
    for (const auto& c : cases) {
        t_jbox* a = newBox(p, "ptest_ui", {10, 10, 40, 20});
        t_param_object* pa = companion(a, "first");
        param_object_loadfn(pa);
        pa->parameter_linknames = c.link;
        jbox_set_varname(&a->b_ob, gensym("renamed"));
        EXPECT_STREQ(pa->parameter_longname->s_name, c.expected) << int(c.link);
        object_free(a);   // the left-over goes with the patcher
    }
}

TEST(ParamHub, ReverseTableGoesWithThePatcher)
{
    ptest::setupClasses();
    t_jpatcher* p = ptest::newPatcher();
    t_jbox* a = ptest::newBox(p, "ptest_ui", {10, 10, 40, 20});
    auto* pa = static_cast<t_param_object*>(object_new(gensym("nobox"), gensym("param_object"), a));
    pa->parameter_longname = gensym("v");
    param_object_loadfn(pa);
    t_symbol* name = param_object_patcher_to_hashtab_name(reinterpret_cast<t_object*>(p));
    EXPECT_NE(name->s_thing, nullptr);
    EXPECT_NE(object_findregistered(gensym("\"parameter\""), name), nullptr);
    object_free(p);
    EXPECT_EQ(name->s_thing, nullptr);
    EXPECT_EQ(object_findregistered(gensym("\"parameter\""), name), nullptr);
}

}   // namespace
