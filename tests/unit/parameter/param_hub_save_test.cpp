// Saving and restoring parameters through the hub: the names written with the
// patcher after its boxes and cords and read back before any box is made
// (arguments put in), the parameter dictionary and its JSON text, the blob of
// stored-only values, the restore bracket and its misuses, the remotes'
// indices, and file references.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "console_capture.h"
#include "core/sched/eventcontext_internal.h"
#include "internals/builtins.h"
#include "jpatcherlib/patcher/jpatcher_file.h"
#include "param_host_support.h"
#include "param_hub_support.h"
#include "parameter/param_hub_host.h"
#include "parameter/param_hub_save.h"
#include "parameter/param_info.h"
#include "parameter/param_value.h"
#include "qor/qor.h"

namespace {

using phtest::Spec;
using pvtest::PvalBox;

std::string toJson(t_dictionary* d)
{
    t_jsonwriter* w = jsonwriter_new();
    jsonwriter_writedictionary(w, d);
    t_handle h = nullptr;
    jsonwriter_getoutput(w, &h);
    std::string text = h && *h ? *h : "";
    object_free(w);
    return text;
}

class ParamHubSave : public phtest::HubFixture {
protected:
    void SetUp() override
    {
        phtest::HubFixture::SetUp();
        internals_initclass();
    }
    void TearDown() override
    {
        for (t_object* p : loaded)
            object_free(p);
        phtest::HubFixture::TearDown();
    }
    t_object* loadDict(t_dictionary* d)
    {
        t_atom a;
        atom_setobj(&a, d);
        auto* p = static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &a));
        if (p)
            loaded.push_back(p);
        drainQueue();
        return p;
    }
    static t_object* objectAt(t_object* p, long i)
    {
        return jbox_get_object(static_cast<t_object*>(linklist_getindex(reinterpret_cast<t_jpatcher*>(p)->p_boxes, i)));
    }
    // A stored-only or Blob parameter holding a value.
    PvalBox* stored(const char* name, int type, double value)
    {
        PvalBox* b = param({name, type, 0, type == PARAM_TYPE_BLOB ? 0 : 1, false});
        b->value = value;
        return b;
    }
    std::vector<t_object*> loaded;
};

TEST_F(ParamHubSave, UniqueNamesSurviveSaveAndReloadAndSavedNamesComeFirst)
{
    t_dictionary* src = dictionary_fromjson(R"({"patcher":{"boxes":[
        {"box":{"qorclass":"newobj","text":"param_tester","patching_rect":[10.0,10.0,80.0,22.0],"id":"obj-1"}},
        {"box":{"qorclass":"newobj","text":"param_tester","patching_rect":[10.0,60.0,80.0,22.0],"id":"obj-2"}}]}})");
    t_object* p = loadDict(src);
    object_free(src);
    ASSERT_NE(p, nullptr);
    for (long i = 0; i < 2; ++i) {
        t_object* o = objectAt(p, i);
        object_attr_setlong(o, gensym("parameter_enable"), 1);
        object_attr_setsym(object_attr_get(o, gensym("valueof")), gensym("parameter_longname"), gensym("vol"));
    }
    drainQueue();   // the second name is made unique
    ASSERT_STREQ(companion_of(objectAt(p, 1))->parameter_longname->s_name, "vol[1]");
    companion_of(objectAt(p, 0))->parameter_order = 2;
    t_dictionary* saved = dictionary_new();
    jpatcher_appendtodictionary(reinterpret_cast<t_jpatcher*>(p), saved);
    const std::string json = toJson(saved);
    // written after the boxes and cords
    const size_t at = json.find("\"parameters\"");
    ASSERT_NE(at, std::string::npos) << json;
    EXPECT_GT(at, json.find("\"boxes\""));
    EXPECT_GT(at, json.find("\"lines\""));
    t_object* pd = nullptr;
    ASSERT_EQ(dictionary_getdictionary(saved, gensym("patcher"), &pd), 0);
    auto* patcherDict = reinterpret_cast<t_dictionary*>(pd);
    t_object* names = nullptr;
    dictionary_getdictionary(patcherDict, gensym("parameters"), &names);
    ASSERT_NE(names, nullptr);
    long ac = 0;
    t_atom* av = nullptr;
    ASSERT_EQ(dictionary_getatoms(reinterpret_cast<t_dictionary*>(names), gensym("obj-2"), &ac, &av), 0);
    ASSERT_EQ(ac, 3);
    EXPECT_EQ(atom_getsym(av), gensym("vol[1]"));
    EXPECT_EQ(atom_getsym(av + 1), gensym("vol[1]"));
    EXPECT_EQ(atom_getlong(av + 2), 0);

    // edited saved names win over the boxes' own, with the patcher's argument put in
    t_dictionary* edited = dictionary_new();
    t_atom entry[3];
    atom_setsym(entry, gensym("#1_gain"));
    atom_setsym(entry + 1, gensym("G"));
    atom_setlong(entry + 2, 5);
    dictionary_appendatoms(edited, gensym("obj-2"), 3, entry);
    t_atom one;
    atom_setsym(&one, gensym("pan"));
    dictionary_appendatoms(edited, gensym("obj-1"), 1, &one);
    dictionary_deleteentry(patcherDict, gensym("parameters"));
    dictionary_appenddictionary(patcherDict, gensym("parameters"), reinterpret_cast<t_object*>(edited));
    t_atom args[2];   // the first is the patcher's own (#0)
    atom_setlong(args, 0);
    atom_setsym(args + 1, gensym("lead"));
    dictionary_appendatoms(patcherDict, gensym("arguments"), 2, args);
    const struct {
        bool edit;
    } rounds[] = {{false}, {true}};
    t_dictionary* plain = dictionary_fromjson(json.c_str());
    for (const auto& r : rounds) {
        t_object* again = loadDict(r.edit ? saved : plain);
        ASSERT_NE(again, nullptr);
        object_method(again, gensym("loadbang"));   // the companions load
        drainQueue();
        t_param_object* first = companion_of(objectAt(again, 0));
        t_param_object* second = companion_of(objectAt(again, 1));
        ASSERT_TRUE(first && second);
        if (!r.edit) {
            EXPECT_STREQ(first->parameter_longname->s_name, "vol");
            EXPECT_STREQ(second->parameter_longname->s_name, "vol[1]");
            EXPECT_EQ(first->parameter_order, 2);
        } else {
            EXPECT_STREQ(first->parameter_longname->s_name, "pan");
            EXPECT_STREQ(second->parameter_longname->s_name, "lead_gain");
            EXPECT_STREQ(second->parameter_shortname->s_name, "G");
            EXPECT_EQ(second->parameter_order, 5);
        }
    }
    object_free(plain);
    object_free(saved);
}

TEST_F(ParamHubSave, APatcherWithoutParametersWritesNoParametersKey)
{
    // a hub with an empty table: no key
    parameter_get_hub_for_patcher(top, 1);
    t_dictionary* saved = dictionary_new();
    jpatcher_appendtodictionary(reinterpret_cast<t_jpatcher*>(top), saved);
    EXPECT_EQ(toJson(saved).find("\"parameters\""), std::string::npos);
    object_free(saved);
}

TEST_F(ParamHubSave, ParameterDictionaryAndJsonRoundTrip)
{
    PvalBox* a = param({"a", PARAM_TYPE_FLOAT, 0, 0, false});
    PvalBox* b = param({"b", PARAM_TYPE_FLOAT, 1, 0, false});
    PvalBox* s = stored("s", PARAM_TYPE_FLOAT, 0.25);
    gatherAndSwap();
    rec(a)->parameter_automation_value = 0.5;
    rec(b)->parameter_automation_value = 0.75;
    t_object* h = &hub()->ob;
    t_handle text = nullptr;
    ASSERT_EQ(param_hub_saveparamstojson(hub(), &text), 0);
    ASSERT_TRUE(text && *text);
    const std::string json = *text;
    sysmem_freehandle(text);
    EXPECT_NE(json.find("\"a\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"blob\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"s\""), std::string::npos) << json;
    // a handle that is not null is refused and left as it is
    char marker = 0;
    char* markerText = &marker;
    t_handle given = &markerText;
    EXPECT_EQ(object_method(h, gensym("saveparamstojson"), &given), reinterpret_cast<void*>(-1));
    EXPECT_EQ(given, &markerText);

    // restored: a gets its value, b (absent) is set again to its own, s from the blob
    b->told = 0;
    s->value = 0;
    ASSERT_EQ(param_hub_restoreparamsfromjson(hub(), R"({"a":0.125,"blob":{"s":[0.625]}})"), 0);
    EXPECT_DOUBLE_EQ(rec(a)->parameter_lval, 0.125);
    EXPECT_DOUBLE_EQ(rec(a)->parameter_automation_value, 0.125);
    EXPECT_EQ(b->told, 1);
    EXPECT_DOUBLE_EQ(s->value, 0.625);
    const struct {
        const char* text;
        t_errorcode result;
    } bad[] = {{"", -1}, {"[1,2]", -1}, {"not json", -1}, {"{}", 0}};
    for (const auto& c : bad)
        EXPECT_EQ(param_hub_restoreparamsfromjson(hub(), c.text), c.result) << c.text;
    EXPECT_EQ(param_hub_restoreparamsfromjson(hub(), nullptr), -1);
}

// Restored values are kept as the host's automation is: clipped to the range
// and put on the nearest step, the automation value as much as the output.
TEST_F(ParamHubSave, RestoredValuesAreClippedAndSteppedAsTheHostsAre)
{
    PvalBox* plain = param({"plain", PARAM_TYPE_FLOAT, 0, 0, false});
    PvalBox* stepped = param({"stepped", PARAM_TYPE_FLOAT, 1, 0, false});
    gatherAndSwap();
    for (PvalBox* b : {plain, stepped}) {
        rec(b)->parameter_mmin = 0;
        rec(b)->parameter_mmax = 1;
    }
    rec(stepped)->parameter_steps = 5;
    const struct {
        const char* text;
        double plain, stepped;
    } cases[] = {
        {R"({"plain":1.5,"stepped":0.3})", 1.0, 0.25},
        {R"({"plain":-2,"stepped":0.9})", 0.0, 1.0},
        {R"({"plain":0.375,"stepped":0.6})", 0.375, 0.5},
        // a value that is no number (text, even of a number; a list) is 0
        {R"({"plain":"0.75","stepped":[0.9]})", 0.0, 0.0},
        {R"({"plain":0.75,"stepped":{"v":0.9}})", 0.75, 0.0},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(param_hub_restoreparamsfromjson(hub(), c.text), 0) << c.text;
        EXPECT_DOUBLE_EQ(rec(plain)->parameter_automation_value, c.plain) << c.text;
        EXPECT_DOUBLE_EQ(rec(plain)->parameter_lval, c.plain) << c.text;
        EXPECT_DOUBLE_EQ(rec(stepped)->parameter_automation_value, c.stepped) << c.text;
        EXPECT_DOUBLE_EQ(rec(stepped)->parameter_lval, c.stepped) << c.text;
    }
}

// The values are applied to the set as it stands at the restore, in its
// order: a record added since the set was swapped in is reached in its place,
// one pruned since is not.
TEST_F(ParamHubSave, ARestoreReachesTheRecordsAddedAndNotThosePrunedSinceTheSwap)
{
    PvalBox* a = param({"a", PARAM_TYPE_FLOAT, 0, 0, false});
    PvalBox* b = param({"b", PARAM_TYPE_FLOAT, 2, 0, false});
    PvalBox* c = param({"c", PARAM_TYPE_FLOAT, 4, 0, false});
    gatherAndSwap();
    auto restored = [this] {
        std::vector<t_param_object*> records;
        param_hub_copy_records(hub(), records);
        std::vector<std::string> names;
        for (t_param_object* r : records)
            names.emplace_back(r ? r->parameter_longname->s_name : "(null)");
        return names;
    };
    PvalBox* late = param({"late", PARAM_TYPE_FLOAT, 5, 0, false});
    PvalBox* mid = param({"mid", PARAM_TYPE_FLOAT, 3, 0, false});
    EXPECT_EQ(restored(), (std::vector<std::string>{"a", "b", "mid", "c", "late"}));
    object_free(b);   // a left-over, pruned by the next gathering
    object_method(hub(), gensym("gather"), reinterpret_cast<void*>(0));
    ASSERT_EQ(listNames(hub()->curdata), (std::vector<std::string>{"a", "mid", "c", "late"}));
    EXPECT_EQ(restored(), listNames(hub()->curdata));
    for (PvalBox* x : {a, mid, c, late})
        x->told = 0;
    ASSERT_EQ(param_hub_restoreparamsfromjson(hub(), R"({"a":0.25,"b":0.5,"c":0.75})"), 0);
    EXPECT_DOUBLE_EQ(rec(a)->parameter_lval, 0.25);
    EXPECT_DOUBLE_EQ(rec(c)->parameter_lval, 0.75);
    for (PvalBox* x : {a, mid, c, late})
        EXPECT_EQ(x->told, 1) << rec(x)->parameter_longname->s_name;
}

TEST_F(ParamHubSave, BlobInARestoreIsGivenBackExactlyAndOwnersAreSetOnce)
{
    PvalBox* i = stored("i", PARAM_TYPE_INT, 4);
    PvalBox* f = stored("f", PARAM_TYPE_FLOAT, 0.5);
    gatherAndSwap();
    t_param_hub* x = hub();
    char* out = nullptr;
    long len = 0;
    ASSERT_EQ(param_hub_getblob(x, &out, &len), 0);
    ASSERT_GT(len, 1);
    EXPECT_EQ(out[len - 1], 0);   // the zero byte is counted
    EXPECT_EQ(static_cast<size_t>(len), std::strlen(out) + 1);
    i->told = f->told = 0;
    object_method(x, gensym("blobtest"));
    EXPECT_EQ(i->told, 1);
    EXPECT_EQ(f->told, 1);
    EXPECT_DOUBLE_EQ(i->value, 4);
    EXPECT_DOUBLE_EQ(f->value, 0.5);

    // bytes given inside a restore come back byte for byte
    const std::string given = std::string(R"({"i":[7],"f":[0.125]})") + '\0';
    param_hub_beginrestore(x);
    param_hub_setblob(x, given.data(), static_cast<long>(given.size()));
    ASSERT_EQ(param_hub_getblob(x, &out, &len), 0);
    ASSERT_EQ(static_cast<size_t>(len), given.size());
    EXPECT_EQ(std::memcmp(out, given.data(), given.size()), 0);
    param_hub_endrestore(x);
    EXPECT_DOUBLE_EQ(i->value, 7);
    EXPECT_DOUBLE_EQ(f->value, 0.125);

    // bytes without a terminator are read within their length only
    const char raw[] = {'{', '"', 'i', '"', ':', '[', '9', ']', '}'};
    std::vector<char> exact(raw, raw + sizeof raw);
    param_hub_setblob(x, exact.data(), static_cast<long>(exact.size()));
    EXPECT_DOUBLE_EQ(i->value, 9);
}

// The values kept for the end of a restore: one per name, the last one given
// wins, more names than first expected, single atoms and longer values (with
// an object) both read back as given.
TEST_F(ParamHubSave, RestoreValuesKeepTheLastValuePerNameAndGrowPastTheirFirstSize)
{
    t_param_restore_values* t = param_restore_values_new(2);
    ASSERT_NE(t, nullptr);
    long n = -1;
    t_atom* av = nullptr;
    EXPECT_EQ(param_restore_values_lookup(t, gensym("none"), &n, &av), 0);
    EXPECT_EQ(param_restore_values_lookup(t, nullptr, &n, &av), 0);

    constexpr int kNames = 500;
    std::vector<t_symbol*> names;
    for (int i = 0; i < kNames; ++i) {
        names.push_back(gensym(("restore value " + std::to_string(i)).c_str()));
        t_atom a;
        atom_setfloat(&a, i);
        param_restore_values_store(t, names.back(), 1, &a);
    }
    // a second value for every third name replaces the first: a list, a
    // symbol or a number in turn
    t_dictionary* inner = dictionary_new();
    dictionary_appendlong(inner, gensym("k"), 7);
    for (int i = 0; i < kNames; i += 3) {
        t_atom two[2];
        switch (i % 9) {
        case 0:
            atom_setlong(two, i);
            atom_setsym(two + 1, gensym("second"));
            param_restore_values_store(t, names[static_cast<size_t>(i)], 2, two);
            break;
        case 3:
            atom_setsym(two, gensym("word"));
            param_restore_values_store(t, names[static_cast<size_t>(i)], 1, two);
            break;
        default:
            atom_setlong(two, -i);
            param_restore_values_store(t, names[static_cast<size_t>(i)], 1, two);
        }
    }
    // an atom array given to the table, with an object the array owns
    t_atom held[2];
    atom_setobj(held, object_clone(inner));
    atom_setfloat(held + 1, 0.5);
    t_atomarray* arr = atomarray_new(2, held);
    atomarray_flags(arr, 1);
    param_restore_values_store_array(t, names[1], arr);
    object_free(inner);
    // nothing is stored for an empty value or a missing name
    param_restore_values_store(t, names[2], 0, nullptr);
    param_restore_values_store(t, nullptr, 1, held + 1);

    EXPECT_EQ(param_restore_values_count(t), kNames);
    for (int i = 0; i < kNames; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(param_restore_values_lookup(t, names[static_cast<size_t>(i)], &n, &av), 1);
        if (i == 1) {
            ASSERT_EQ(n, 2);
            ASSERT_EQ(av[0].a_type, A_OBJ);
            EXPECT_EQ(object_classname(atom_getobj(av)), gensym("dictionary"));
            t_atom_long k = 0;
            EXPECT_EQ(dictionary_getlong(static_cast<t_dictionary*>(atom_getobj(av)), gensym("k"), &k), 0);
            EXPECT_EQ(k, 7);
            EXPECT_DOUBLE_EQ(atom_getfloat(av + 1), 0.5);
        } else if (i % 9 == 0) {
            ASSERT_EQ(n, 2);
            EXPECT_EQ(atom_getlong(av), i);
            EXPECT_EQ(atom_getsym(av + 1), gensym("second"));
        } else if (i % 9 == 3) {
            ASSERT_EQ(n, 1);
            EXPECT_EQ(atom_getsym(av), gensym("word"));
        } else if (i % 3 == 0) {
            ASSERT_EQ(n, 1);
            EXPECT_EQ(atom_getlong(av), -i);
        } else {
            ASSERT_EQ(n, 1);
            EXPECT_EQ(av->a_type, A_FLOAT);
            EXPECT_DOUBLE_EQ(atom_getfloat(av), i);
        }
    }
    param_restore_values_free(t);
    param_restore_values_free(nullptr);
}

// A name's value replaced by one of the other kind (one atom, a list held as
// an array, an empty array) reads as the latest, and the arrays replaced go
// (the sanitiser's leak check sees any left).
TEST_F(ParamHubSave, RestoreValuesReplacedByTheOtherKindReadAsTheLatest)
{
    t_param_restore_values* t = param_restore_values_new(4);
    ASSERT_NE(t, nullptr);
    t_symbol* name = gensym("replaced value");
    t_atom one;
    atom_setfloat(&one, 0.25);
    t_atom list[3];
    atom_setlong(list, 3);
    atom_setsym(list + 1, gensym("three"));
    atom_setfloat(list + 2, 3.5);
    t_atom word;
    atom_setsym(&word, gensym("word"));
    const struct {
        const char* step;
        long n;   // atoms given: 0 gives an empty array
        const t_atom* atoms;
    } steps[] = {
        {"one number", 1, &one},
        {"a list", 3, list},
        {"one symbol", 1, &word},
        {"an empty array", 0, nullptr},
        {"a list again", 3, list},
        {"an empty array again", 0, nullptr},
        {"one number again", 1, &one},
    };
    for (const auto& c : steps) {
        SCOPED_TRACE(c.step);
        if (c.n == 0)
            param_restore_values_store_array(t, name, atomarray_new(0, nullptr));
        else
            param_restore_values_store(t, name, c.n, const_cast<t_atom*>(c.atoms));
        long n = -1;
        t_atom* av = nullptr;
        ASSERT_EQ(param_restore_values_lookup(t, name, &n, &av), 1);
        ASSERT_EQ(n, c.n);
        for (long i = 0; i < n; ++i) {
            EXPECT_EQ(av[i].a_type, c.atoms[i].a_type) << i;
            EXPECT_EQ(av[i].a_w.w_long, c.atoms[i].a_w.w_long) << i;
        }
        EXPECT_EQ(param_restore_values_count(t), 1);
    }
    param_restore_values_free(t);
}

// The host's values reach their records by name whatever their order in the
// text, keys of no record among them; a record the text leaves out gets its
// own value again.
TEST_F(ParamHubSave, RestoredValuesReachTheirRecordsByNameInAnyOrder)
{
    const char* names[] = {"w", "x", "y", "z"};
    std::vector<PvalBox*> boxes;
    for (int i = 0; i < 4; ++i)
        boxes.push_back(param({names[i], PARAM_TYPE_FLOAT, i, 0, false}));
    gatherAndSwap();
    for (PvalBox* b : boxes) {
        rec(b)->parameter_mmin = 0;
        rec(b)->parameter_mmax = 1;
        rec(b)->parameter_lval = 0.5;
    }
    const struct {
        const char* text;
        double w, x, y, z;   // each record's value after
    } cases[] = {
        {R"({"z":0.25,"y":0.5,"x":0.75,"w":1})", 1, 0.75, 0.5, 0.25},
        {R"({"other":0.125,"y":0.375,"w":0,"more":1,"x":0.625,"z":0.875})", 0, 0.625, 0.375, 0.875},
        {R"({"x":0.125,"z":0.25})", 0.5, 0.125, 0.5, 0.25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        for (PvalBox* b : boxes)
            rec(b)->parameter_lval = 0.5;
        ASSERT_EQ(param_hub_restoreparamsfromjson(hub(), c.text), 0);
        const double want[] = {c.w, c.x, c.y, c.z};
        for (int i = 0; i < 4; ++i) {
            EXPECT_DOUBLE_EQ(rec(boxes[static_cast<size_t>(i)])->parameter_lval, want[i]) << names[i];
            EXPECT_DOUBLE_EQ(boxes[static_cast<size_t>(i)]->value, want[i]) << names[i];
        }
    }
}

// Within one restore a parameter given twice ends with the later value, set
// into its owner once, at the end.
TEST_F(ParamHubSave, AValueGivenTwiceInARestoreIsAppliedOnceWithTheLaterValue)
{
    PvalBox* a = param({"a", PARAM_TYPE_FLOAT, 0, 0, false});
    PvalBox* b = param({"b", PARAM_TYPE_FLOAT, 1, 0, false});
    gatherAndSwap();
    t_param_hub* x = hub();
    param_hub_beginrestore(x);
    a->told = 0;
    b->told = 0;
    param_hub_set_automation_value(x, 0, 0.25, 0, 0, 0);
    param_hub_set_automation_value(x, 1, 0.5, 0, 0, 0);
    param_hub_set_automation_value(x, 0, 0.75, 0, 0, 0);
    EXPECT_EQ(a->told, 0);
    param_hub_endrestore(x);
    EXPECT_EQ(a->told, 1);
    EXPECT_EQ(b->told, 1);
    EXPECT_DOUBLE_EQ(rec(a)->parameter_lval, 0.75);
    EXPECT_DOUBLE_EQ(rec(b)->parameter_lval, 0.5);
    EXPECT_EQ(x->restore_table, nullptr);
    EXPECT_EQ(x->applying_table, nullptr);
}

// An owner's setter that begins and ends a restore of its own while the end
// of a restore applies its values: the nested restore applies its own values
// and the outer one goes on with the table it was applying, so the values
// after the setter's still come from the outer restore.
TEST_F(ParamHubSave, ARestoreOpenedFromASetterWhileValuesAreAppliedKeepsTheOuterValues)
{
    PvalBox* a = param({"a", PARAM_TYPE_FLOAT, 0, 0, false});
    PvalBox* b = param({"b", PARAM_TYPE_FLOAT, 1, 0, false});
    PvalBox* c = stored("c", PARAM_TYPE_FLOAT, 0.0);
    gatherAndSwap();
    t_param_hub* x = hub();
    a->onToldArg = x;
    a->onTold = [](PvalBox* self) {
        self->onTold = nullptr;   // once: the nested end sets a again
        auto* hub = static_cast<t_param_hub*>(self->onToldArg);
        param_hub_beginrestore(hub);
        param_hub_set_automation_value(hub, 1, 0.25, 0, 0, 0);
        param_hub_endrestore(hub);
    };
    qortest::ConsoleCapture capture;
    param_hub_beginrestore(x);
    param_hub_set_automation_value(x, 0, 0.5, 0, 0, 0);
    param_hub_set_automation_value(x, 1, 0.75, 0, 0, 0);
    {
        t_atom v;
        atom_setfloat(&v, 0.125);
        ASSERT_EQ(param_hub_restore_keep(x, rec(c)->parameter_longname, 1, &v), 1);
    }
    param_hub_endrestore(x);
    EXPECT_EQ(capture.syslogCount("param hub restore -- recursive restore (inrestore): THIS IS BAD\n"), 1u);
    EXPECT_EQ(a->onTold, nullptr);   // the nested restore ran
    EXPECT_DOUBLE_EQ(rec(a)->parameter_lval, 0.5);
    EXPECT_DOUBLE_EQ(rec(b)->parameter_lval, 0.75);   // the outer value, after the nested 0.25
    EXPECT_DOUBLE_EQ(c->value, 0.125);
    EXPECT_EQ(x->restore_table, nullptr);
    EXPECT_EQ(x->applying_table, nullptr);
    EXPECT_EQ(param_hub_is_restoring(x), 0);
    // nothing open: a value is not kept
    t_atom v;
    atom_setfloat(&v, 0.5);
    EXPECT_EQ(param_hub_restore_keep(x, rec(c)->parameter_longname, 1, &v), 0);
}

// Stands in for the hub's parameters window: the hub frees its window as it
// goes, so the count of frees shows when the hub's teardown ran.
struct WindowStandIn {
    t_object ob;
};
long g_windowFrees = 0;

t_class* windowStandInClass()
{
    static t_class* c = [] {
        t_class* k = class_new("ptest_hub_window_standin", nullptr,
                               reinterpret_cast<method>(reinterpret_cast<void (*)()>(+[](WindowStandIn*) {
                                   ++g_windowFrees;
                               })),
                               sizeof(WindowStandIn), nullptr, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

// An owner's setter that frees the hub while the end of a restore applies
// its values: the hub stays whole until the end returns and is torn down
// then, once, and the records after the setter's get no values from a hub
// already freed.
TEST_F(ParamHubSave, AHubFreedFromASetterWhileValuesAreAppliedGoesWhenTheEndReturns)
{
    PvalBox* a = param({"a", PARAM_TYPE_FLOAT, 0, 0, false});
    PvalBox* b = param({"b", PARAM_TYPE_FLOAT, 1, 0, false});
    gatherAndSwap();
    t_param_hub* x = hub();
    ASSERT_NE(x, nullptr);
    g_windowFrees = 0;
    x->window = static_cast<t_object*>(object_alloc(windowStandInClass()));
    struct Freeing {
        t_object* top;
        t_param_hub* hub;
        long freesInSetter = -1;
    } freeing{top, x};
    a->onToldArg = &freeing;
    a->onTold = [](PvalBox* self) {
        self->onTold = nullptr;
        auto* f = static_cast<Freeing*>(self->onToldArg);
        // the patcher lets go of its hub, which is freed at once
        object_obex_chuck(f->top, gensym("_parameter_hub"));
        object_free(f->hub);
        f->freesInSetter = g_windowFrees;
    };
    param_hub_beginrestore(x);
    param_hub_set_automation_value(x, 0, 0.5, 0, 0, 0);
    param_hub_set_automation_value(x, 1, 0.75, 0, 0, 0);
    a->told = b->told = 0;
    param_hub_endrestore(x);
    EXPECT_EQ(freeing.freesInSetter, 0);   // not torn down while the end ran
    EXPECT_EQ(g_windowFrees, 1);            // torn down once, when the end returned
    EXPECT_EQ(a->told, 1);
    EXPECT_DOUBLE_EQ(rec(a)->parameter_lval, 0.5);
    EXPECT_EQ(b->told, 0);   // the hub was gone: no more values from it
    EXPECT_EQ(hub(), nullptr);
}

// An owner's setter that frees another parameter's box and has the hub
// gather again (as a patcher update does) while the end of a restore applies
// its values: the record freed with it is not reached afterwards, whatever
// took its memory (here a parameter the same setter makes, which gets no
// value from this restore), and the records after it still get theirs.
TEST_F(ParamHubSave, ARecordFreedFromASetterWhileValuesAreAppliedIsNotReached)
{
    PvalBox* a = param({"a", PARAM_TYPE_FLOAT, 0, 0, false});
    PvalBox* b = param({"b", PARAM_TYPE_FLOAT, 1, 0, false});
    PvalBox* c = param({"c", PARAM_TYPE_FLOAT, 2, 0, false});
    gatherAndSwap();
    t_param_hub* x = hub();
    ASSERT_EQ(indexNames(), (std::vector<std::string>{"a", "b", "c"}));
    t_param_object* freed = rec(b);
    PvalBox* made = nullptr;
    std::function<void()> setter = [&] {
        object_free(b);
        object_method(x, gensym("gather"), reinterpret_cast<void*>(0));   // the left-over record goes
        made = param({"made", PARAM_TYPE_FLOAT, 3, 0, false});
        made->told = 0;
    };
    a->onToldArg = &setter;
    a->onTold = [](PvalBox* self) {
        self->onTold = nullptr;
        (*static_cast<std::function<void()>*>(self->onToldArg))();
    };
    param_hub_beginrestore(x);
    param_hub_set_automation_value(x, 0, 0.5, 0, 0, 0);
    param_hub_set_automation_value(x, 1, 0.75, 0, 0, 0);
    param_hub_set_automation_value(x, 2, 0.25, 0, 0, 0);
    a->told = c->told = 0;
    param_hub_endrestore(x);
    ASSERT_NE(made, nullptr);
    SCOPED_TRACE(rec(made) == freed ? "the new record took the freed one's memory" : "new memory");
    EXPECT_EQ(a->told, 1);
    EXPECT_DOUBLE_EQ(rec(a)->parameter_lval, 0.5);
    EXPECT_EQ(made->told, 0);
    EXPECT_EQ(c->told, 1);
    EXPECT_DOUBLE_EQ(rec(c)->parameter_lval, 0.25);
    EXPECT_EQ(x->forgotten, nullptr);
}

// An owner's setter that frees its own box, has the hub gather again (so the
// record, left without an owner, goes too) and makes a new parameter.
struct FreeingSetter {
    t_param_hub* hub;
    std::function<PvalBox*()> make;
    PvalBox* made = nullptr;

    void arm(PvalBox* box)
    {
        box->onToldArg = this;
        box->onTold = [](PvalBox* self) {
            self->onTold = nullptr;
            auto* f = static_cast<FreeingSetter*>(self->onToldArg);
            object_free(self);
            object_method(f->hub, gensym("gather"), reinterpret_cast<void*>(0));
            f->made = f->make();
        };
    }
};

// An owner's setter that frees its own box and has the hub gather again while
// the end of a restore applies the box's value: its record goes when the value
// has been applied, not under the apply. Nothing of the apply reaches the
// freed record afterwards, or whatever took its memory (here a parameter the
// same setter makes: its busy count stays 0, its lock is free, and its value
// moves), and the records after it still get their values.
TEST_F(ParamHubSave, ARecordFreedByItsOwnOwnersSetterGoesWhenItsValueIsApplied)
{
    PvalBox* a = param({"a", PARAM_TYPE_FLOAT, 0, 0, false});
    PvalBox* c = param({"c", PARAM_TYPE_FLOAT, 1, 0, false});
    gatherAndSwap();
    t_param_hub* x = hub();
    t_param_object* freed = rec(a);
    FreeingSetter freeing{x, [&] { return param({"made", PARAM_TYPE_FLOAT, 2, 0, false}); }};
    freeing.arm(a);
    param_hub_beginrestore(x);
    param_hub_set_automation_value(x, 0, 0.5, 0, 0, 0);
    param_hub_set_automation_value(x, 1, 0.25, 0, 0, 0);
    c->told = 0;
    param_hub_endrestore(x);
    ASSERT_NE(freeing.made, nullptr);
    t_param_object* made = rec(freeing.made);
    SCOPED_TRACE(made == freed ? "the new record took the freed one's memory" : "new memory");
    EXPECT_EQ(__atomic_load_n(&made->busy, __ATOMIC_ACQUIRE), 0);
    EXPECT_EQ(c->told, 1);
    EXPECT_DOUBLE_EQ(rec(c)->parameter_lval, 0.25);
    EXPECT_EQ(x->forgotten, nullptr);
    // the new record's lock is free (another thread takes it) and its value moves
    std::thread other([&] { param_object_apply_restored(made, 0.75); });
    other.join();
    EXPECT_DOUBLE_EQ(made->parameter_lval, 0.75);
    EXPECT_DOUBLE_EQ(freeing.made->value, 0.75);
    EXPECT_EQ(__atomic_load_n(&made->busy, __ATOMIC_ACQUIRE), 0);
}

// An owner's setter that frees its own box and has the hub gather again while
// a tick outputs the box's value, from the host's automation (whose call
// still notes the change afterwards) and from a value set on the record: its
// record goes once the tick and its caller are done, not under them. Nothing
// of the tick reaches the freed record afterwards, or whatever took its memory
// (here a parameter the same setter makes: its busy count stays 0, its lock is
// free, and its value moves).
TEST_F(ParamHubSave, ARecordFreedByItsOwnOwnersSetterDuringATickGoesWhenTheTickIsDone)
{
    struct Case {
        const char* name;
        void (*tick)(t_param_hub* x, t_param_object* r);
    };
    const Case cases[] = {
        {"host automation", [](t_param_hub* x, t_param_object* r) {
             param_hub_set_automation_value(x, 0, 0.5, param_object_now(r) + 1000, 0, 0);
         }},
        {"a value set on the record", [](t_param_hub*, t_param_object* r) { param_object_set_automation_value(r, 0.5); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PvalBox* a = param({"a", PARAM_TYPE_FLOAT, 0, 0, false});
        gatherAndSwap();
        t_param_hub* x = hub();
        ASSERT_NE(x, nullptr);
        t_param_object* freed = rec(a);
        ASSERT_EQ(indexNames(), std::vector<std::string>{"a"});
        FreeingSetter freeing{x, [&] { return param({"made", PARAM_TYPE_FLOAT, 1, 0, false}); }};
        freeing.arm(a);
        a->told = 0;
        c.tick(x, freed);
        ASSERT_NE(freeing.made, nullptr);
        t_param_object* made = rec(freeing.made);
        SCOPED_TRACE(made == freed ? "the new record took the freed one's memory" : "new memory");
        EXPECT_EQ(__atomic_load_n(&made->busy, __ATOMIC_ACQUIRE), 0);
        EXPECT_EQ(made->output_pending, 0);
        EXPECT_EQ(x->forgotten, nullptr);
        EXPECT_EQ(param_hub_pending_count(x), 0) << "no pending change names the freed record";
        // the new record's lock is free (another thread takes it) and its value moves
        std::thread other([&] { param_object_apply_restored(made, 0.75); });
        other.join();
        EXPECT_DOUBLE_EQ(made->parameter_lval, 0.75);
        EXPECT_DOUBLE_EQ(freeing.made->value, 0.75);
        EXPECT_EQ(__atomic_load_n(&made->busy, __ATOMIC_ACQUIRE), 0);
        object_free(freeing.made);
        object_method(x, gensym("gather"), reinterpret_cast<void*>(0));
        drainQueue();
    }
}

// The end of a preset holds the host's device it names: one without a setter
// that frees it keeps it; an owner's setter that frees it while the values
// are applied finds it still whole (still the one in the preset's end), and
// it goes when the end returns, once, and the hub lets go of it.
TEST_F(ParamHubSave, ADeviceFreedFromASetterDuringAPresetsEndGoesWhenTheEndReturns)
{
    phost::Bridge bridge;
    bridge.install(top, 16);
    PvalBox* a = param({"a", PARAM_TYPE_FLOAT, 0, 0, false});
    PvalBox* b = param({"b", PARAM_TYPE_FLOAT, 1, 0, false});
    gatherAndSwap();
    t_param_hub* x = hub();
    ASSERT_EQ(x->plug_device, &bridge.device->ob);
    struct Freeing {
        t_object* top;
        t_object* device;
        long freesBefore;
        long freesInSetter = -1;
        long inPresetAfterFree = -1;
    } freeing{top, &bridge.device->ob, phost::deviceFrees()};
    // a preset's end without a setter that frees it keeps the device
    param_hub_beginrestore(x);
    param_hub_set_automation_value(x, 0, 0.25, 0, 0, 0);
    param_hub_endrestorepreset(x);
    EXPECT_EQ(phost::deviceFrees(), freeing.freesBefore);
    EXPECT_EQ(x->plug_device, &bridge.device->ob);
    EXPECT_DOUBLE_EQ(rec(a)->parameter_lval, 0.25);
    a->onToldArg = &freeing;
    a->onTold = [](PvalBox* self) {
        self->onTold = nullptr;
        auto* f = static_cast<Freeing*>(self->onToldArg);
        // the patcher lets go of the device, which is freed
        object_obex_chuck(f->top, gensym("##plugdevice##"));
        object_free(f->device);
        f->freesInSetter = phost::deviceFrees() - f->freesBefore;
        f->inPresetAfterFree = object_parameter_is_in_endrestorepreset(f->device);
    };
    param_hub_beginrestore(x);
    param_hub_set_automation_value(x, 0, 0.5, 0, 0, 0);
    param_hub_set_automation_value(x, 1, 0.75, 0, 0, 0);
    param_hub_endrestorepreset(x);
    EXPECT_EQ(freeing.freesInSetter, 0);   // not freed while the end ran
    EXPECT_EQ(freeing.inPresetAfterFree, 1);
    EXPECT_EQ(phost::deviceFrees() - freeing.freesBefore, 1);   // freed once, when the end returned
    EXPECT_DOUBLE_EQ(rec(a)->parameter_lval, 0.5);
    EXPECT_DOUBLE_EQ(rec(b)->parameter_lval, 0.75);
    EXPECT_EQ(eventcontext_get(), nullptr);
    // told of the free, the hub names the device no more: what it would send
    // the device afterwards goes nowhere
    EXPECT_EQ(x->plug_device, nullptr);
    EXPECT_EQ(param_hub_is_in_endrestorepreset(x), 0);
    param_hub_beginrestore(x);
    param_hub_set_automation_value(x, 1, 0.5, 0, 0, 0);
    param_hub_endrestorepreset(x);
    EXPECT_DOUBLE_EQ(rec(b)->parameter_lval, 0.5);
}

// What each owner's setter sees while the end of a restore applies values:
// its record's telling state inside its pushing state, inside whatever the
// caller had open, for every value in turn; nothing is left open or claimed
// once the end returns. Run bare and inside a preset's end.
TEST_F(ParamHubSave, EachSetterInARestoreSeesItsOwnStatesInsideTheCallers)
{
    PvalBox* boxes[3] = {param({"a", PARAM_TYPE_FLOAT, 0, 0, false}), param({"b", PARAM_TYPE_FLOAT, 1, 0, false}),
                         param({"c", PARAM_TYPE_FLOAT, 2, 0, false})};
    gatherAndSwap();
    t_param_hub* x = hub();
    struct Seen {
        long state = -1;
        t_eventcontext telling{};
        t_eventcontext pushing{};
        t_eventcontext* outside = nullptr;
    };
    static Seen seen[3];
    for (int i = 0; i < 3; ++i) {
        boxes[i]->onToldArg = &seen[i];
        boxes[i]->onTold = [](PvalBox* self) {
            auto* s = static_cast<Seen*>(self->onToldArg);
            s->state = param_get_setting_state(companion_of(&self->b.b_ob));
            t_eventcontext* c = eventcontext_get();
            if (!c || !c->ec_previous)
                return;
            s->telling = *c;
            s->pushing = *c->ec_previous;
            s->outside = c->ec_previous->ec_previous;
        };
    }
    for (const bool preset : {false, true}) {
        SCOPED_TRACE(preset ? "in a preset's end" : "bare");
        for (Seen& s : seen)
            s = Seen{};
        const long claimed = eventcontext_poolinuse();
        param_hub_beginrestore(x);
        for (t_atom_long i = 0; i < 3; ++i)
            param_hub_set_automation_value(x, i, 0.25 * static_cast<double>(i + 1) + (preset ? 0.125 : 0.0), 0, 0, 0);
        t_eventcontext* outer = nullptr;
        if (preset) {
            outer = eventcontext_begin(PARAM_EVENTCONTEXT_CLASS, PARAM_SETTING_END_RESTORE, nullptr, nullptr);
            param_hub_endrestore(x);
            eventcontext_end();
        } else {
            param_hub_endrestore(x);
        }
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            t_object* const r = reinterpret_cast<t_object*>(rec(boxes[i]));
            EXPECT_EQ(seen[i].state, 3);
            EXPECT_EQ(seen[i].telling.ec_class, PARAM_EVENTCONTEXT_CLASS);
            EXPECT_EQ(seen[i].telling.ec_variant, PARAM_SETTING_TELLING);
            EXPECT_EQ(seen[i].telling.ec_object, r);
            EXPECT_EQ(seen[i].telling.ec_datum, nullptr);
            EXPECT_EQ(seen[i].pushing.ec_class, PARAM_EVENTCONTEXT_CLASS);
            EXPECT_EQ(seen[i].pushing.ec_variant, PARAM_SETTING_PUSHING);
            EXPECT_EQ(seen[i].pushing.ec_object, r);
            EXPECT_EQ(seen[i].outside, outer);
            EXPECT_DOUBLE_EQ(rec(boxes[i])->parameter_lval, 0.25 * (i + 1) + (preset ? 0.125 : 0.0));
        }
        EXPECT_EQ(eventcontext_get(), nullptr);
        EXPECT_EQ(eventcontext_poolinuse(), claimed);
    }
    for (PvalBox* b : boxes)
        b->onTold = nullptr;
}

// An owner's setter that ends a context it did not begin (its own telling
// state) while a restore applies values: the values after it are applied in
// their states as before, and no context record is given back twice or kept.
TEST_F(ParamHubSave, ASetterEndingAContextItDidNotBeginLeavesTheRestSound)
{
    PvalBox* a = param({"a", PARAM_TYPE_FLOAT, 0, 0, false});
    PvalBox* b = param({"b", PARAM_TYPE_FLOAT, 1, 0, false});
    PvalBox* c = param({"c", PARAM_TYPE_FLOAT, 2, 0, false});
    gatherAndSwap();
    t_param_hub* x = hub();
    a->onTold = [](PvalBox* self) {
        self->onTold = nullptr;
        eventcontext_end();
    };
    static long states[2];
    states[0] = states[1] = -1;
    b->onToldArg = &states[0];
    c->onToldArg = &states[1];
    b->onTold = c->onTold = [](PvalBox* self) {
        *static_cast<long*>(self->onToldArg) = param_get_setting_state(companion_of(&self->b.b_ob));
    };
    const long claimed = eventcontext_poolinuse();
    for (int round = 0; round < 2; ++round) {
        param_hub_beginrestore(x);
        param_hub_set_automation_value(x, 0, 0.5, 0, 0, 0);
        param_hub_set_automation_value(x, 1, 0.25 + 0.5 * round, 0, 0, 0);
        param_hub_set_automation_value(x, 2, 0.375, 0, 0, 0);
        param_hub_endrestore(x);
        EXPECT_EQ(states[0], 3);
        EXPECT_EQ(states[1], 3);
        EXPECT_DOUBLE_EQ(rec(b)->parameter_lval, 0.25 + 0.5 * round);
        EXPECT_DOUBLE_EQ(rec(c)->parameter_lval, 0.375);
        EXPECT_EQ(eventcontext_get(), nullptr);
        EXPECT_EQ(eventcontext_poolinuse(), claimed);
    }
    b->onTold = c->onTold = nullptr;
}

TEST_F(ParamHubSave, StoredIntegersRoundHalvesAwayFromZero)
{
    PvalBox* n = stored("n", PARAM_TYPE_INT, 0);
    object_attr_setfloat(rec(n), gensym("parameter_mmin"), -10);
    object_attr_setfloat(rec(n), gensym("parameter_mmax"), 10);
    gatherAndSwap();
    const struct {
        const char* blob;
        double expected;
    } cases[] = {{R"({"n":[2.5]})", 3}, {R"({"n":[-2.5]})", -3}, {R"({"n":[2.4]})", 2}, {R"({"n":[-2.4]})", -2}};
    for (const auto& c : cases) {
        const std::string bytes = std::string(c.blob) + '\0';
        param_hub_setblob(hub(), bytes.data(), static_cast<long>(bytes.size()));
        EXPECT_DOUBLE_EQ(n->value, c.expected) << c.blob;
    }
}

TEST_F(ParamHubSave, MisorderedRestoresOnlyLogAndDroppedRestoresApplyNothing)
{
    PvalBox* a = param({"a", PARAM_TYPE_FLOAT, 0, 0, false});
    gatherAndSwap();
    t_param_hub* x = hub();
    {
        qortest::ConsoleCapture capture;
        param_hub_endrestore(x);
        EXPECT_EQ(capture.syslogCount("param hub restore -- end restore called without begin: THIS IS BAD\n"), 1u);
        param_hub_beginrestore(x);
        param_hub_beginrestore(x);
        EXPECT_EQ(capture.syslogCount("param hub restore -- recursive restore: THIS IS BAD\n"), 1u);
        EXPECT_EQ(capture.lines().size(), 0u);   // the system log only, never the console
    }
    a->told = 0;
    phost::Driver{&x->ob}.automation(0, 0.9, 0, 0);
    EXPECT_NE(rec(a)->parameter_lval, 0.9);   // collected, not applied
    param_hub_endrestorepreset_invalid(x);
    EXPECT_EQ(x->restore_table, nullptr);
    EXPECT_EQ(a->told, 0);
    param_hub_endrestorepreset_invalid(x);   // nothing open: nothing happens
    // an end with an empty table touches no parameter
    param_hub_beginrestore(x);
    param_hub_endrestore(x);
    EXPECT_EQ(a->told, 0);
    EXPECT_EQ(rec(a)->restore_done, 0);
}

TEST_F(ParamHubSave, BlobChangedGoesToTheDeviceOnceAndNotAtTheEndOfAPreset)
{
    phost::Bridge bridge;
    bridge.install(top, 16);
    stored("s", PARAM_TYPE_FLOAT, 0.5);
    gatherAndSwap();
    t_param_hub* x = hub();
    ASSERT_EQ(x->plug_device, &bridge.device->ob);
    const std::string bytes = std::string(R"({"s":[0.25]})") + '\0';
    const struct {
        bool preset;
        long expected;
    } cases[] = {{false, 1}, {true, 0}};
    for (const auto& c : cases) {
        bridge.clear();
        param_hub_beginrestore(x);
        param_hub_setblob(x, bytes.data(), static_cast<long>(bytes.size()));
        if (c.preset)
            param_hub_endrestorepreset(x);
        else
            param_hub_endrestore(x);
        drainQueue();
        EXPECT_EQ(bridge.count("blob_changed"), c.expected) << (c.preset ? "preset" : "restore");
    }
}

TEST_F(ParamHubSave, RemotesKeepTheirIndicesByBoxPath)
{
    phost::setupHost();
    auto remote = [&](t_atom_long lastindex) {
        auto* r = reinterpret_cast<phost::Remote*>(ptest::newBox(reinterpret_cast<t_jpatcher*>(top), "host.remote~",
                                                                 {10, 10, 20, 20}));
        r->lastindex = lastindex;
        return r;
    };
    phost::Remote* r1 = remote(-1);
    phost::Remote* r2 = remote(4);
    phost::Remote* r3 = remote(1);
    parameter_get_hub_for_patcher(top, 1);
    long count = 0;
    object_method(hub(), gensym("getremotecount"), &count);
    EXPECT_EQ(count, 3);
    // sorted by "lastindex", -1 last, and told their slots
    EXPECT_EQ(r3->index, 0);
    EXPECT_EQ(r2->index, 1);
    EXPECT_EQ(r1->index, 2);
    t_dictionary* d = dictionary_new();
    ASSERT_EQ(param_hub_saveremotestodictionary(hub(), d), 0);
    t_atom_long v = 0;
    EXPECT_EQ(dictionary_getlong(d, jbox_get_boxpath(&r2->b.b_ob), &v), 0);
    EXPECT_EQ(v, 4);
    object_free(d);
    // restored: every remote first hears -1, then its saved index; the table is re-sorted
    char json[256];
    std::snprintf(json, sizeof json, R"({"%s":7,"%s":0})", jbox_get_boxpath(&r1->b.b_ob)->s_name,
                  jbox_get_boxpath(&r2->b.b_ob)->s_name);
    r1->lastindex = 0;
    r2->lastindex = 7;
    r3->lastindex = 3;
    ASSERT_EQ(param_hub_restoreremotesfromjson(hub(), json), 0);
    EXPECT_EQ(r1->index, 0);
    EXPECT_EQ(r3->index, 1);
    EXPECT_EQ(r2->index, 2);
    long slot = -5;
    object_method(hub(), gensym("getremoteindex"), jbox_get_boxpath(&r2->b.b_ob), &slot);
    EXPECT_EQ(slot, 2);
    object_method(hub(), gensym("resendremotes"));
    EXPECT_EQ(r1->relinks + r2->relinks + r3->relinks, 3);
    object_free(r3);   // a freed remote leaves an empty slot
    EXPECT_EQ(hub()->curdata->remotes[1], nullptr);
}

}   // namespace

namespace {

TEST_F(ParamHubSave, FileReferencesByNameInAndOutOfARestore)
{
    t_object* h = nullptr;
    // without File parameters: count 0, empty names, no "fileref" entry
    param({"plain", PARAM_TYPE_FLOAT, 0, 0, false});
    h = &hub()->ob;
    long n = -1;
    object_method(h, gensym("getfilerefcount"), &n);
    EXPECT_EQ(n, 0);
    const char* name = nullptr;
    object_method(h, gensym("getfilerefname"), reinterpret_cast<void*>(0), &name);
    EXPECT_STREQ(name, "");
    t_dictionary* d = dictionary_new();
    param_hub_saveparamstodictionary(hub(), d);
    EXPECT_EQ(dictionary_hasentry(d, gensym("fileref")), 0);
    object_free(d);

    phost::Bridge bridge;
    bridge.install(top, 8);   // after the hub was made: it takes no host link until told below
    PvalBox* f = param({"sample", PARAM_TYPE_FILE, 1, 0, false});
    gatherAndSwap();
    object_method(h, gensym("getfilerefcount"), &n);
    EXPECT_EQ(n, 1);
    object_method(h, gensym("getfilerefname"), reinterpret_cast<void*>(0), &name);
    EXPECT_STREQ(name, "sample");
    t_param_object* r = rec(f);
    f->told = 0;
    param_hub_fileref_open(hub(), "sample", "a.wav", "/tmp", "/tmp/a.wav");
    EXPECT_EQ(r->parameter_fileref_path, gensym("/tmp/a.wav"));
    EXPECT_EQ(r->parameter_fileref_displayname, gensym("a.wav"));
    EXPECT_EQ(r->parameter_fileref_displaypath, gensym("/tmp"));
    EXPECT_EQ(f->told, 1);
    // during a restore the owner is set only at the end
    param_hub_beginrestore(hub());
    param_hub_fileref_open(hub(), "sample", "b.wav", "/tmp", "/tmp/b.wav");
    EXPECT_EQ(r->parameter_fileref_path, gensym("/tmp/b.wav"));
    EXPECT_EQ(f->told, 1);
    param_hub_endrestore(hub());
    EXPECT_EQ(f->told, 2);
    // null names and unknown names do nothing
    param_hub_fileref_open(hub(), nullptr, nullptr, nullptr, nullptr);
    param_hub_fileref_clear(hub(), nullptr);
    param_hub_fileref_clear(hub(), "unknown");
    long mode = 77;
    param_hub_fileref_decodemode(hub(), nullptr, &mode);
    EXPECT_EQ(mode, 77);
    EXPECT_EQ(f->told, 2);
    param_hub_fileref_clear(hub(), "sample");
    EXPECT_EQ(r->parameter_fileref_path, gensym(""));
    EXPECT_EQ(f->told, 3);

    // the "fileref" dictionary; a restore without the entry keeps the path
    param_hub_fileref_open(hub(), "sample", "c.wav", "/tmp", "/tmp/c.wav");
    d = dictionary_new();
    param_hub_saveparamstodictionary(hub(), d);
    t_object* refs = nullptr;
    ASSERT_EQ(dictionary_getdictionary(d, gensym("fileref"), &refs), 0);
    t_symbol* saved = nullptr;
    dictionary_getsym(reinterpret_cast<t_dictionary*>(refs), gensym("sample"), &saved);
    EXPECT_EQ(saved, gensym("/tmp/c.wav"));
    object_free(d);
    const long before = f->told;
    ASSERT_EQ(param_hub_restoreparamsfromjson(hub(), R"({"plain":0.5})"), 0);
    EXPECT_EQ(f->told, before + 1);
    EXPECT_EQ(r->parameter_fileref_path, gensym("/tmp/c.wav"));
    EXPECT_EQ(param_hub_setfileref_dictionary(hub(), reinterpret_cast<t_dictionary*>(refs)), -1);   // no restore open

    // the host hears of a path set through the attribute, not of "openfileref"
    param_hub_set_plug_device(hub(), &bridge.device->ob);   // as a hub made inside the host has it
    bridge.clear();
    param_hub_fileref_open(hub(), "sample", "d.wav", "/tmp", "/tmp/d.wav");
    EXPECT_EQ(bridge.calls().size(), 0u);
    object_attr_setsym(r, gensym("parameter_fileref_path"), gensym("/tmp/e.wav"));
    ASSERT_EQ(bridge.calls().size(), 1u);
    EXPECT_EQ(bridge.calls()[0].name, "fileref_changed sample /tmp/e.wav");
}

}   // namespace
