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

#include <vector>

#include "console_capture.h"
#include "core/app/localize.h"
#include "core/object/attr_internal.h"
#include "fresh_process.h"
#include "jpatcherlib/patcher/jpatchercontroller.h"
#include "param_host_support.h"
#include "param_hub_support.h"
#include "parameter/param_hub_save.h"
#include "parameter/param_mode.h"

namespace {

using pvtest::PvalBox;

// An integer setting of an attribute's attribute (0 when it has none).
t_atom_long attrAttrLong(t_object* x, const char* attr, const char* setting)
{
    long ac = 0;
    t_atom* av = nullptr;
    t_atom_long v = 0;
    if (object_attr_attr_getvalueof(x, gensym(attr), gensym(setting), &ac, &av) == 0 && ac > 0 && av)
        v = atom_getlong(av);
    if (av)
        sysmem_freeptr(av);
    return v;
}

// A setting of an attribute's attribute as text ("" when it has none).
std::string attrAttrText(t_object* x, const char* attr, const char* setting)
{
    long ac = 0;
    t_atom* av = nullptr;
    std::string text;
    if (object_attr_attr_getvalueof(x, gensym(attr), gensym(setting), &ac, &av) == 0 && av)
        for (long i = 0; i < ac; ++i)
            text += (i ? " " : "") + std::to_string(atom_getlong(av + i));
    if (av)
        sysmem_freeptr(av);
    return text;
}

// The companion's settings as a plug-in reaches them: its attributes, its
// messages and the notices of its owner, in a top-level patcher whose
// host's bridge (device, plug interface) is there before the hub is made.
class ParamRecordApi : public phtest::HubFixture {
protected:
    void SetUp() override
    {
        phtest::HubFixture::SetUp();
        bridge.install(top, 64);
    }
    void TearDown() override
    {
        for (phtest::Listener* l : listeners) {
            delete l->heard;
            object_free(l);
        }
        gensym("##is_host_Live9##")->s_thing = nullptr;
        phtest::HubFixture::TearDown();
    }
    static t_object* owner(PvalBox* b) { return &b->b.b_ob; }
    // The inspector's mirrors made again for the record's type now.
    static void remirror(PvalBox* b)
    {
        object_parameter_remove_dummy_attrs(owner(b));
        object_parameter_add_dummy_attrs(owner(b));
    }
    // A client of `o` that keeps every notice it hears.
    phtest::Listener* listen(void* o)
    {
        auto* l = static_cast<phtest::Listener*>(object_alloc(phtest::listenerClass()));
        l->heard = new std::vector<std::pair<std::string, void*>>();
        object_attach_byptr_register(l, o, gensym("nobox"));
        listeners.push_back(l);
        return l;
    }
    static long heardCount(phtest::Listener* l, const std::string& msg)
    {
        long n = 0;
        for (const auto& h : *l->heard)
            n += h.first == msg;
        return n;
    }
    // A parameter made and loaded by hand, its settings given before the load.
    PvalBox* unloaded(const char* name, int type = PARAM_TYPE_FLOAT)
    {
        PvalBox* b = pvtest::newPval(top);
        object_attr_setlong(b, gensym("parameter_enable"), 1);
        t_param_object* r = rec(b);
        object_attr_setlong(r, gensym("parameter_type"), type);
        object_attr_setfloat(r, gensym("parameter_mmax"), 10);
        r->parameter_speedlim = 0;
        r->parameter_longname = gensym(name);
        return b;
    }

    phost::Bridge bridge;
    std::vector<phtest::Listener*> listeners;
};

// The scripting name is the owner's box's: written, the box takes it (unique
// among its boxes) and the long name stays; with linked names the long name
// follows through a reload, unique in the top-level patcher, and the naming
// table holds the record under its new name only.
TEST_F(ParamRecordApi, ScriptingNameGoesThroughTheOwnersBox)
{
    PvalBox* a = param({"vol", PARAM_TYPE_FLOAT, 0, 0, false});
    PvalBox* b = param({"pan", PARAM_TYPE_FLOAT, 1, 0, false});
    t_param_object* rb = rec(b);
    ASSERT_EQ(object_attr_setsym(rb, gensym("parameter_scriptname"), gensym("osc1")), 0);
    EXPECT_EQ(jbox_get_varname(owner(b)), gensym("osc1"));
    EXPECT_EQ(object_attr_getsym(rb, gensym("parameter_scriptname")), gensym("osc1"));
    EXPECT_EQ(rb->parameter_longname, gensym("pan"));
    t_object* held = nullptr;
    ASSERT_EQ(hashtab_lookup(table(), gensym("pan"), &held), 0);
    EXPECT_EQ(held, reinterpret_cast<t_object*>(rb));

    object_attr_setlong(rb->valueof_attr, gensym("parameter_linknames"), 1);
    drainQueue();   // the reload under the new name
    EXPECT_EQ(rb->parameter_longname, gensym("osc1"));
    // another parameter's long name: the box takes it, the long name is made unique
    object_attr_setsym(rb, gensym("parameter_scriptname"), gensym("vol"));
    drainQueue();
    EXPECT_EQ(jbox_get_varname(owner(b)), gensym("vol"));
    EXPECT_EQ(rb->parameter_longname, gensym("vol[1]"));
    EXPECT_EQ(rec(a)->parameter_longname, gensym("vol"));
    for (const char* gone : {"pan", "osc1"})
        EXPECT_NE(hashtab_lookup(table(), gensym(gone), &held), 0) << gone;
    ASSERT_EQ(hashtab_lookup(table(), gensym("vol[1]"), &held), 0);
    EXPECT_EQ(held, reinterpret_cast<t_object*>(rb));
}

// Whether the initial value may be edited is the owner's initial entry's
// "inspector" setting, apart from the type enabling.
TEST_F(ParamRecordApi, InitialEditableIsTheInitialEntrysSetting)
{
    t_param_object* r = rec(param({"gain", PARAM_TYPE_FLOAT, 0, 0, false}));
    const char before = r->type_enable;
    const t_atom_long typeEnabling = object_attr_getlong(r, gensym("parameter_type_enable"));
    EXPECT_EQ(object_attr_getlong(r, gensym("parameter_initial_editable")), 1);
    object_attr_setlong(r, gensym("parameter_initial_editable"), 0);
    EXPECT_EQ(object_attr_getlong(r, gensym("parameter_initial_editable")), 0);
    EXPECT_EQ(attrAttrLong(r->valueof_attr, "parameter_initial", "inspector"), 0);
    EXPECT_EQ(object_attr_get(r->owner, gensym("_parameter_initial")), nullptr);
    EXPECT_EQ(r->type_enable, before);
    EXPECT_EQ(object_attr_getlong(r, gensym("parameter_type_enable")), typeEnabling);
    object_attr_setlong(r, gensym("parameter_initial_editable"), 1);
    EXPECT_EQ(object_attr_getlong(r, gensym("parameter_initial_editable")), 1);
    EXPECT_NE(object_attr_get(r->owner, gensym("_parameter_initial")), nullptr);
}

// A client that registered with "parameter_autoclient_add" hears the host's
// automation and modulation events; without one, or once removed, nobody does.
TEST_F(ParamRecordApi, AutomationClientsHearTheHostsEvents)
{
    t_param_object* r = rec(param({"cut", PARAM_TYPE_FLOAT, 0, 0, false}));
    gatherAndSwap();
    ASSERT_EQ(r->parameter_index, 0);
    phtest::Listener* l = listen(r);
    phost::Driver host{&hub()->ob};
    host.automation(0, 0.25, 0, 0);
    host.modulation(0, 0.5, 0, 0);
    EXPECT_EQ(heardCount(l, "param_automate"), 0);
    EXPECT_EQ(heardCount(l, "param_modulate"), 0);

    object_method(r, gensym("parameter_autoclient_add"));
    EXPECT_EQ(r->autoclient_count, 1);
    host.automation(0, 0.75, 0, 0);
    host.modulation(0, 0.5, 0, 0);
    EXPECT_EQ(heardCount(l, "param_automate"), 1);
    EXPECT_EQ(heardCount(l, "param_modulate"), 1);
    // the messages themselves pass an event on to the clients
    t_param_automation_event ev{};
    object_method(r, gensym("param_automate"), &ev);
    object_method(r, gensym("param_modulate"), &ev);
    ASSERT_EQ(l->heard->size(), 4u);
    EXPECT_EQ(l->heard->at(2).second, &ev);
    EXPECT_EQ(l->heard->at(3).second, &ev);

    object_method(r, gensym("parameter_autoclient_remove"));
    EXPECT_EQ(r->autoclient_count, 0);
    object_method(r, gensym("param_automate"), &ev);
    host.automation(0, 0.1, 0, 0);
    EXPECT_EQ(heardCount(l, "param_automate"), 2);

    // a remove without its add changes nothing: still nobody hears
    object_method(r, gensym("parameter_autoclient_remove"));
    EXPECT_EQ(r->autoclient_count, 0);
    host.automation(0, 0.2, 0, 0);
    host.modulation(0, 0.3, 0, 0);
    object_method(r, gensym("param_modulate"), &ev);
    EXPECT_EQ(heardCount(l, "param_automate"), 2);
    EXPECT_EQ(heardCount(l, "param_modulate"), 2);
}

// The owner's "modified" notice captures a stored value as the blob value and
// announces it as a change of stored state: the host device hears
// "blob_changed". An automated parameter stores nothing and tells nothing.
TEST_F(ParamRecordApi, ModifiedNoticeCapturesTheBlobAndTellsTheHost)
{
    const struct {
        int visibility;
        bool stored;
    } cases[] = {{1, true}, {0, false}};
    for (const auto& c : cases) {
        PvalBox* b = param({c.visibility ? "stored" : "automated", PARAM_TYPE_FLOAT, 0, c.visibility, false});
        t_param_object* r = rec(b);
        drainQueue();
        bridge.clear();
        b->value = 7.5;
        object_notify(owner(b), gensym("modified"), nullptr);
        drainQueue();
        long n = 0;
        t_atom* av = nullptr;
        if (r->blob_value)
            atomarray_getatoms(r->blob_value, &n, &av);
        EXPECT_EQ(n, c.stored ? 1 : 0) << c.visibility;
        if (c.stored && n == 1) {
            EXPECT_DOUBLE_EQ(atom_getfloat(av), 7.5);
        }
        EXPECT_EQ(bridge.count("blob_changed"), c.stored ? 1 : 0) << c.visibility;
        EXPECT_EQ(r->blob_notify, 0);
    }
}

// At load the initial value is applied through the parameter's value path
// (the automation value follows it), except under a host for a parameter the
// hub has not gathered yet, unless it is hidden.
TEST_F(ParamRecordApi, InitialValueAtLoadByTheHostsConditions)
{
    const struct {
        bool host;
        int visibility;
        bool applied;
    } cases[] = {{false, 0, true}, {true, 0, false}, {true, 2, true}};
    const long deviceFrees = phost::deviceFrees();
    for (const auto& c : cases) {
        // the patcher owns what it stores: the device is taken out, not
        // stored over (which would free it), and put back after the case
        if (!c.host) {
            ASSERT_EQ(object_obex_chuck(top, gensym("##plugdevice##")), 0);
        }
        PvalBox* b = unloaded(c.host ? (c.visibility ? "hiddenhost" : "host") : "free");
        t_param_object* r = rec(b);
        r->visibility = static_cast<char>(c.visibility);
        object_attr_setlong(r, gensym("parameter_initial_enable"), 1);
        object_attr_setfloat(r, gensym("parameter_initial"), 4);
        param_object_loadfn(r);
        drainQueue();
        EXPECT_DOUBLE_EQ(r->parameter_automation_value, c.applied ? 4 : 0) << c.host << c.visibility;
        EXPECT_DOUBLE_EQ(r->parameter_lval, c.applied ? 4 : 0) << c.host << c.visibility;
        EXPECT_DOUBLE_EQ(b->value, c.applied ? 4 : 0) << c.host << c.visibility;
        if (!c.host)
            object_obex_store(top, gensym("##plugdevice##"), &bridge.device->ob);
        EXPECT_EQ(phost::deviceFrees(), deviceFrees) << c.host << c.visibility;
    }
}

// The load asks the host for the parameter's automation state.
TEST_F(ParamRecordApi, LoadRefreshesTheAutomationState)
{
    bridge.device->paramState = 3;
    PvalBox* b = unloaded("state");
    t_param_object* r = rec(b);
    r->parameter_index = 0;   // as a record taking over a left-over has it
    param_object_loadfn(r);
    EXPECT_EQ(r->parameter_automation_state, 3);
    EXPECT_EQ(bridge.count("getparameterstate"), 1);
}

// The type and the modulation mode mark what the inspector may change, on
// the owner's "valueof" entries and on its mirrors, and which modulation
// modes and visibilities the menus offer.
TEST_F(ParamRecordApi, TypeAndModulationModeMarkTheInspector)
{
    PvalBox* b = param({"marks", PARAM_TYPE_FLOAT, 0, 0, false});
    t_param_object* r = rec(b);
    object_attr_setlong(r, gensym("parameter_type"), PARAM_TYPE_FLOAT);
    remirror(b);
    t_atom items[2];
    atom_setsym(items, gensym("a"));
    atom_setsym(items + 1, gensym("b"));
    object_attr_setvalueof(r, gensym("parameter_enum"), 2, items);
    const struct {
        int type;
        t_atom_long range, unitstyle, modmode, modrange;
        const char* modes;
        const char* visibilities;
    } cases[] = {
        {PARAM_TYPE_FLOAT, 0, 0, 0, 1, "1 1 1 1 1", "1 1 1"},
        {PARAM_TYPE_INT, 0, 0, 0, 1, "1 0 0 0 1", "1 1 1"},
        {PARAM_TYPE_ENUM, 0, 1, 1, 1, "1 0 0 0 0", "1 1 1"},
        {PARAM_TYPE_BLOB, 1, 1, 1, 1, "0 0 0 0 0", "0 1 1"},
    };
    t_object* v = r->valueof_attr;
    for (const auto& c : cases) {
        object_attr_setlong(r, gensym("parameter_type"), c.type);
        EXPECT_EQ(attrAttrLong(v, "parameter_range", "disabled"), c.range) << c.type;
        EXPECT_EQ(attrAttrLong(v, "parameter_unitstyle", "disabled"), c.unitstyle) << c.type;
        EXPECT_EQ(attrAttrLong(v, "parameter_modmode", "disabled"), c.modmode) << c.type;
        EXPECT_EQ(attrAttrLong(v, "parameter_modrange", "disabled"), c.modrange) << c.type;
        EXPECT_EQ(attrAttrText(v, "parameter_modmode", "enumenabled"), c.modes) << c.type;
        EXPECT_EQ(attrAttrText(v, "parameter_invisible", "enumenabled"), c.visibilities) << c.type;
        if (c.type <= PARAM_TYPE_ENUM) {   // the number types have these mirrors
            EXPECT_EQ(object_attr_getdisabled(owner(b), gensym("_parameter_unitstyle")), c.unitstyle) << c.type;
            EXPECT_EQ(attrAttrText(owner(b), "_parameter_modmode", "enumenabled"), c.modes) << c.type;
        }
    }
    // Modulation Range, made disabled, is enabled by the Absolute mode
    object_attr_setlong(r, gensym("parameter_type"), PARAM_TYPE_FLOAT);
    EXPECT_EQ(object_attr_getdisabled(owner(b), gensym("_parameter_modrange")), 1);
    object_attr_setlong(r, gensym("parameter_modmode"), PARAM_MOD_ABSOLUTE);
    EXPECT_EQ(attrAttrLong(v, "parameter_modrange", "disabled"), 0);
    EXPECT_EQ(object_attr_getdisabled(owner(b), gensym("_parameter_modrange")), 0);
    object_attr_setlong(r, gensym("parameter_modmode"), PARAM_MOD_UNIPOLAR);
    EXPECT_EQ(object_attr_getdisabled(owner(b), gensym("_parameter_modrange")), 1);
    // Custom units only for the Custom unit style
    EXPECT_EQ(object_attr_getdisabled(owner(b), gensym("_parameter_units")), 1);
    object_attr_setlong(r, gensym("parameter_unitstyle"), PARAM_UNIT_CUSTOM);
    EXPECT_EQ(object_attr_getdisabled(owner(b), gensym("_parameter_units")), 0);
}

// Only an automated parameter has an automapping index: the visibility marks
// the owner's entry and its mirror, never the record's own attribute.
TEST_F(ParamRecordApi, VisibilityMarksTheOwnersMappingIndexEntry)
{
    gensym("##is_host_Live9##")->s_thing = reinterpret_cast<t_object*>(1);
    PvalBox* b = param({"vis", PARAM_TYPE_FLOAT, 0, 0, false});
    t_param_object* r = rec(b);
    object_attr_setlong(r, gensym("parameter_type"), PARAM_TYPE_FLOAT);
    remirror(b);
    ASSERT_NE(object_attr_get(owner(b), gensym("_parameter_mapping_index")), nullptr);
    for (int visibility : {1, 2, 0}) {
        object_attr_setlong(r, gensym("parameter_invisible"), visibility);
        const long off = visibility != 0;
        EXPECT_EQ(attrAttrLong(r->valueof_attr, "parameter_mapping_index", "disabled"), off) << visibility;
        EXPECT_EQ(object_attr_getdisabled(owner(b), gensym("_parameter_mapping_index")), off) << visibility;
        EXPECT_EQ(object_attr_getdisabled(r, gensym("parameter_mapping_index")), 0) << visibility;
    }
}

// The mapping index takes integers only; one another parameter of the hub
// has is kept, with a warning.
TEST_F(ParamRecordApi, MappingIndexRefusesSymbolsAndWarnsOfAClash)
{
    t_param_object* a = rec(param({"one", PARAM_TYPE_FLOAT, 0, 0, false}));
    t_param_object* b = rec(param({"two", PARAM_TYPE_FLOAT, 1, 0, false}));
    gatherAndSwap();
    object_attr_setlong(a, gensym("parameter_mapping_index"), 5);
    EXPECT_EQ(object_attr_setsym(a, gensym("parameter_mapping_index"), gensym("x")), -1);
    EXPECT_EQ(a->parameter_mapping_index, 5);
    qortest::ConsoleCapture capture;
    object_attr_setlong(b, gensym("parameter_mapping_index"), 6);
    EXPECT_EQ(capture.countContaining(POSTLEVEL_WARN, "Automapping index exists."), 0u);
    object_attr_setlong(b, gensym("parameter_mapping_index"), 5);
    EXPECT_EQ(capture.countContaining(POSTLEVEL_WARN, "Automapping index exists."), 1u);
    EXPECT_EQ(b->parameter_mapping_index, 5);
    EXPECT_EQ(object_attr_getlong(b, gensym("parameter_mapping_index")), 5);
    // the owner's entry takes any number as an integer
    object_attr_setfloat(b->valueof_attr, gensym("parameter_mapping_index"), 7.0);
    EXPECT_EQ(b->parameter_mapping_index, 7);
}

// The linear value's setter tells of its change once; without an owner the
// value getters give no atoms; the steps need the owner's "valueof".
TEST_F(ParamRecordApi, ValueAttributesWithAndWithoutAnOwner)
{
    PvalBox* b = param({"lin", PARAM_TYPE_FLOAT, 0, 0, false});
    t_param_object* r = rec(b);
    phtest::Listener* l = listen(r);
    object_attr_setfloat(r, gensym("parameter_lval"), 3);
    EXPECT_DOUBLE_EQ(r->parameter_lval, 3);
    EXPECT_DOUBLE_EQ(b->value, 3);
    long lvalNotices = 0;
    for (const auto& h : *l->heard)
        lvalNotices += h.first == "attr_modified" &&
                       static_cast<t_symbol*>(object_method(h.second, gensym("getname"))) == gensym("parameter_lval");
    EXPECT_EQ(lvalNotices, 1);

    object_attr_setlong(b, gensym("parameter_enable"), 0);   // the owner's "valueof" goes
    object_attr_setlong(r, gensym("parameter_steps"), 5);
    EXPECT_EQ(r->parameter_steps, 0);
    object_attr_setlong(b, gensym("parameter_enable"), 1);
    object_attr_setlong(r, gensym("parameter_steps"), 5);
    EXPECT_EQ(r->parameter_steps, 5);

    r->owner = nullptr;   // as a left-over has it
    for (const char* name : {"parameter_lval", "parameter_mval", "parameter_scriptname"}) {
        long ac = 0;
        t_atom* av = nullptr;
        EXPECT_EQ(object_attr_getvalueof(r, gensym(name), &ac, &av), 0) << name;
        EXPECT_EQ(ac, 0) << name;
        if (av)
            sysmem_freeptr(av);
    }
    r->owner = owner(b);
}

// The initial value owns the dictionaries it holds (a clone of each given).
TEST_F(ParamRecordApi, InitialValueOwnsItsDictionaries)
{
    t_param_object* r = rec(param({"blob", PARAM_TYPE_BLOB, 0, 1, false}));
    t_dictionary* d = dictionary_new();
    dictionary_appendlong(d, gensym("k"), 1);
    t_atom a;
    atom_setobj(&a, d);
    object_attr_setvalueof(r, gensym("parameter_initial"), 1, &a);
    ASSERT_NE(r->initial_value, nullptr);
    EXPECT_TRUE(r->initial_value->flags & ATOMARRAY_FLAG_FREECHILDREN);
    long n = 0;
    t_atom* av = nullptr;
    atomarray_getatoms(r->initial_value, &n, &av);
    ASSERT_EQ(n, 1);
    EXPECT_NE(atom_getobj(av), static_cast<t_object*>(static_cast<void*>(d)));
    object_free(d);
}

// A record whose owner goes inside the "replace" transaction, named as the
// interface translates it, is a left-over of a replaced box: a box loaded
// after it takes over its name but none of its settings. Installs a
// translation, so it runs alone.
TEST_F(ParamRecordApi, LeftOverOfATranslatedReplaceKeepsNoSettings)
{
    QORTEST_IN_FRESH_PROCESS();
    t_dictionary* element = dictionary_new();
    dictionary_appendsym(element, gensym("id"), gensym("replace"));
    dictionary_appendsym(element, gensym("label"), gensym("Ersetzen"));
    t_dictionary* labels = dictionary_new();
    dictionary_appendsym(labels, gensym("class"), gensym("transactions"));
    t_atom e;
    atom_setobj(&e, element);
    dictionary_appendatoms(labels, gensym("elements"), 1, &e);
    localize_class_fromdictionary(labels);
    object_free(labels);   // with the element it holds
    const char* replace = nullptr;
    ASSERT_EQ(localize_lookupstring(gensym("transactions"), gensym("replace"), &replace), 0);
    ASSERT_STREQ(replace, "Ersetzen");

    const struct {
        const char* transaction;
        char bogus;
        double mmax;
    } cases[] = {{"Ersetzen", 3, 10}, {"replace", 3, 10}, {"cut", 2, 300}};   // "replace": the editor's own, named by key
    for (const auto& c : cases) {
        PvalBox* a = param({c.transaction, PARAM_TYPE_FLOAT, 0, 0, false});
        t_param_object* ra = rec(a);
        object_attr_setfloat(ra, gensym("parameter_mmax"), 300);
        auto* controller = reinterpret_cast<t_jpatchercontroller*>(jpatcher_get_controller(top));
        ASSERT_NE(controller, nullptr);
        jpatchercontroller_begintransaction(controller, c.transaction);
        object_free(owner(a));
        jpatchercontroller_endtransaction(controller);
        t_object* held = nullptr;
        ASSERT_EQ(hashtab_lookup(table(), gensym(c.transaction), &held), 0) << c.transaction;
        ASSERT_EQ(held, reinterpret_cast<t_object*>(ra)) << c.transaction;
        EXPECT_EQ(ra->parameter_bogus, c.bogus) << c.transaction;
        PvalBox* b = unloaded(c.transaction);
        object_attr_setfloat(rec(b), gensym("parameter_mmax"), 10);
        param_object_loadfn(rec(b));
        drainQueue();
        EXPECT_DOUBLE_EQ(rec(b)->parameter_mmax, c.mmax) << c.transaction;
    }
}

// Copying the current value to the initial one goes through the owner's
// "parameter_initial" entry, as the inspector sets it: the entry's clients
// hear of it once, and the record holds the value as one number.
TEST_F(ParamRecordApi, CurrentToInitialGoesThroughTheOwnersEntry)
{
    const struct {
        int type;
        const char* name;
    } cases[] = {{PARAM_TYPE_FLOAT, "cf"}, {PARAM_TYPE_INT, "ci"}};
    for (const auto& c : cases) {
        PvalBox* b = param({c.name, c.type, 0, 1, false});
        t_param_object* r = rec(b);
        object_attr_setlong(r, gensym("parameter_initial_enable"), 1);
        object_attr_setfloat(r, gensym("parameter_lval"), 6);
        phtest::Listener* l = listen(r->valueof_attr);
        ASSERT_EQ(object_parameter_current_to_initial(owner(b)), 0) << c.type;
        long heard = 0;
        for (const auto& h : *l->heard)
            heard += h.first == "attr_modified" &&
                     static_cast<t_symbol*>(object_method(h.second, gensym("getname"))) == gensym("parameter_initial");
        EXPECT_EQ(heard, 1) << c.type;
        long n = 0;
        t_atom* av = nullptr;
        ASSERT_NE(r->initial_value, nullptr);
        atomarray_getatoms(r->initial_value, &n, &av);
        ASSERT_EQ(n, 1) << c.type;
        EXPECT_DOUBLE_EQ(atom_getfloat(av), 6) << c.type;
    }
}

// A kernel object that counts its live instances; a dictionary holding one
// clones it with itself, so the count tells how many clones are alive.
struct Counted {
    t_object ob;
};
long g_countedLive = 0;

void counted_free(Counted*)
{
    --g_countedLive;
}

t_class* countedClass();

void* counted_clone(Counted*)
{
    void* x = object_alloc(countedClass());
    g_countedLive += x != nullptr;
    return x;
}

t_class* countedClass()
{
    static t_class* c = [] {
        auto fn = [](auto f) { return reinterpret_cast<method>(reinterpret_cast<void (*)()>(f)); };
        t_class* k = class_new("ptest_counted", nullptr, fn(counted_free), sizeof(Counted), nullptr, 0);
        class_addmethod(k, fn(counted_clone), "object_clone", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

// Each initial value set holds its own clone of a dictionary given; the one
// it replaces goes with the clones it held.
TEST_F(ParamRecordApi, ReplacedInitialValueFreesItsDictionaryClones)
{
    t_param_object* r = rec(param({"clones", PARAM_TYPE_BLOB, 0, 1, false}));
    t_dictionary* d = dictionary_new();
    dictionary_appendobject(d, gensym("held"), static_cast<t_object*>(counted_clone(nullptr)));
    const long before = g_countedLive;
    t_atom a;
    atom_setobj(&a, d);
    for (int times = 1; times <= 3; ++times) {
        object_attr_setvalueof(r, gensym("parameter_initial"), 1, &a);
        EXPECT_EQ(g_countedLive, before + 1) << times;
    }
    object_free(d);
    EXPECT_EQ(g_countedLive, before);   // only the record's clone is left
}

// A stand-in hub whose saved names for every box are a dictionary (holding a
// counted object) and a short name.
struct NamesHub {
    t_object ob;
    t_dictionary* names;
};

void* names_hub_answer(NamesHub* x, t_symbol*)
{
    t_atom av[2];
    atom_setobj(av, x->names);
    atom_setsym(av + 1, gensym("short"));
    return atomarray_new(2, av);
}

t_class* namesHubClass()
{
    static t_class* c = [] {
        auto fn = [](auto f) { return reinterpret_cast<method>(reinterpret_cast<void (*)()>(f)); };
        t_class* k = class_new("ptest_names_hub", nullptr, nullptr, sizeof(NamesHub), nullptr, 0);
        class_addmethod(k, fn(names_hub_answer), "getnamesforboxpath", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

// A saved name the hub answers as a dictionary names nothing: the load keeps
// the record's own long name, takes the short one, and its clone of the
// dictionary is gone once the load is done.
TEST_F(ParamRecordApi, SavedNameOfADictionaryLeavesNoClone)
{
    PvalBox* b = unloaded("own");
    t_param_object* r = rec(b);
    t_object* realHub = parameter_get_hub_for_patcher(top, 1);
    ASSERT_NE(realHub, nullptr);
    auto* standIn = static_cast<NamesHub*>(object_alloc(namesHubClass()));
    standIn->names = dictionary_new();
    dictionary_appendobject(standIn->names, gensym("held"), static_cast<t_object*>(counted_clone(nullptr)));
    const long before = g_countedLive;
    // the patcher owns what it stores: storing over its hub would free it, so
    // the hub is taken out, the stand-in is lent, and the hub is put back
    ASSERT_EQ(object_obex_chuck(top, gensym("_parameter_hub")), 0);
    object_obex_storeflags(top, gensym("_parameter_hub"), &standIn->ob, OBJ_FLAG_REF);
    param_object_loadfn(r);
    ASSERT_EQ(object_obex_chuck(top, gensym("_parameter_hub")), 0);
    object_obex_store(top, gensym("_parameter_hub"), realHub);
    EXPECT_EQ(hub(), reinterpret_cast<t_param_hub*>(realHub));
    EXPECT_EQ(g_countedLive, before);
    EXPECT_EQ(r->parameter_longname, gensym("own"));
    EXPECT_EQ(r->parameter_shortname, gensym("short"));
    object_free(standIn->names);
    object_free(standIn);
}

}   // namespace
