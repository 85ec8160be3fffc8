// Parameter mode of objects: the class hook, the companion made when the mode
// is switched on and its settings kept when it is switched off and on, the
// "valueof" entries and the inspector's mirrors by type, saving and reloading
// "param_tester" boxes, parameter-aware methods, info codes and the path.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console_capture.h"
#include "core/object/attr_internal.h"
#include "internals/builtins.h"
#include "jpatcherlib/patcher/jpatcher_file.h"
#include "param_owner_support.h"
#include "parameter/param_class.h"
#include "parameter/param_info.h"
#include "parameter/param_methods.h"
#include "parameter/param_mode.h"
#include "parameter/param_tester.h"
#include "core/sched/sched_internal.h"
#include "qor/qor.h"

namespace {

using pvtest::PvalBox;

// Writes the dictionary through a temporary JSON writer. The text is copied into the returned
// string before the writer is freed, and a writer with no output gives an empty string instead of
// a null dereference.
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

// Gives each test a fresh patcher and owns every patcher made through load(), so the tests hold
// borrowed pointers and must not free them. Boxes and companions fetched from those patchers can
// be used up to the end of the test body.
class ParamMode : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The class set-up comes first because object_new_typed finds "jpatcher" by its name, and
        // the tests then build boxes of the set-up classes inside that patcher.
        pvtest::setupPval();
        internals_initclass();
        patcher = static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
    }
    void TearDown() override
    {
        // Queued work, such as the load of a renamed companion, gets its turn while the patchers
        // still exist. The second drain below handles whatever freeing them has queued, so nothing
        // is carried over into the next test.
        drainQueue();
        for (t_object* p : loaded)
            object_free(p);
        object_free(patcher);
        drainQueue();
    }
    // Runs a fixed 50 passes instead of waiting for an empty queue: work queued by one pass can be
    // picked up by a later one, and an item that keeps queueing itself cannot hang the test.
    static void drainQueue()
    {
        for (int i = 0; i < 50; ++i)
            sched_dequeue();
    }
    // Builds a patcher from JSON text and hands its ownership to the fixture. Text that does not
    // parse is reported and gives nullptr. EXPECT is used because the ASSERT macros return without
    // a value and so do not compile in a function that returns one; callers need their own ASSERT.
    t_object* load(const std::string& json)
    {
        t_dictionary* d = dictionary_fromjson(json.c_str());
        EXPECT_TRUE(d) << json;
        if (!d)
            return nullptr;
        t_atom a;
        atom_setobj(&a, d);
        auto* p = static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &a));
        // The constructor gets the dictionary as an object atom for the length of the call. It
        // still belongs to this function afterwards and is freed whether or not a patcher was
        // made.
        object_free(d);
        if (p)
            loaded.push_back(p);
        return p;
    }
    static t_object* firstBox(t_object* p)
    {
        return static_cast<t_object*>(linklist_getindex(reinterpret_cast<t_jpatcher*>(p)->p_boxes, 0));
    }
    // Lists the object's attributes whose names start with "_parameter_". The result is sorted, so
    // it can be compared with a sorted list whatever order the mirrors were added in. An object
    // without mirrors gives an empty list.
    static std::vector<std::string> mirrors(t_object* x)
    {
        long n = 0;
        t_symbol** names = nullptr;
        std::vector<std::string> out;
        if (object_attr_getnames(x, &n, &names) == 0 && names) {
            for (long i = 0; i < n; ++i)
                if (std::string(names[i]->s_name).rfind("_parameter_", 0) == 0)
                    out.push_back(names[i]->s_name);
            // The array of names belongs to the caller and is freed here; the symbols it points to
            // are shared and stay.
            sysmem_freeptr(names);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    // Makes a box in the fixture's patcher and switches its parameter mode on. With a name, the
    // long name is set through the "valueof" entry and the companion is loaded at once; with
    // nullptr the box keeps its starting name and no load is forced.
    PvalBox* enabled(const char* name)
    {
        PvalBox* b = pvtest::newPval(patcher);
        object_attr_setlong(b, gensym("parameter_enable"), 1);
        t_param_object* p = companion_of(&b->b.b_ob);
        if (p && name) {
            object_attr_setsym(p->valueof_attr, gensym("parameter_longname"), gensym(name));
            // Loading directly, without waiting for the queue, lets a test rely on the loaded
            // state straight away, for example on initialised being 1.
            param_object_loadfn(p);
        }
        return b;
    }

    t_object* patcher = nullptr;
    std::vector<t_object*> loaded;
};

// Hears a patcher's notices.
struct Listener {
    t_object ob;
    long dirty;
};
// Counts the "dirty" messages that reach the listener and ignores the rest, so a test can tell
// exactly how often the patcher was marked modified.
t_errorcode listener_notify(Listener* x, t_symbol*, t_symbol* msg, void*, void*)
{
    if (msg == gensym("dirty"))
        ++x->dirty;
    return 0;
}
// The static pointer makes the class register once per process; later calls return the same class,
// so more than one test could use it.
t_class* listenerClass()
{
    static t_class* c = nullptr;
    if (!c) {
        c = class_new("ptest_plistener", nullptr, nullptr, sizeof(Listener), nullptr, 0);
        class_addmethod(c, as_method(listener_notify), "notify", A_CANT, 0);
        class_register(gensym("nobox"), c);
    }
    return c;
}

// Stands in for a "getvalueof" method. It leaves the count and the atoms untouched, as the test
// needs the method to be present on the class and does not ask it for a value.
t_errorcode onlyGet(t_object*, long*, t_atom**)
{
    return 0;
}

TEST_F(ParamMode, ClassHookAndTheTypeANewParameterStartsWith)
{
    // a class with "getvalueof" but no "setvalueof" gets no parameter_enable
    t_class* c = class_new("ptest_getonly", as_method(pvtest::pval_new), nullptr, sizeof(PvalBox), nullptr, A_GIMME, 0);
    jbox_initclass(c, 0);
    class_addmethod(c, as_method(onlyGet), "getvalueof", A_CANT, 0);
    class_register(gensym("box"), c);
    EXPECT_EQ(class_attr_get(c, gensym("parameter_enable")), nullptr);
    EXPECT_EQ(c->c_flags & CLASS_FLAG_PARAMETER, 0);
    // one with both gets it and the class flag
    t_class* pc = pvtest::pvalClass();
    EXPECT_NE(class_attr_get(pc, gensym("parameter_enable")), nullptr);
    EXPECT_NE(pc->c_flags & CLASS_FLAG_PARAMETER, 0);
    // "param_tester" set itself up: no flag, and it starts as a Float parameter
    t_class* tc = class_findbyname(gensym("box"), gensym("param_tester"));
    ASSERT_NE(tc, nullptr);
    EXPECT_EQ(tc->c_flags & CLASS_FLAG_PARAMETER, 0);
    t_object* p = load(R"({"patcher":{"boxes":[{"box":{"qorclass":"newobj","text":"param_tester",
        "patching_rect":[10.0,10.0,80.0,22.0],"id":"obj-1"}}]}})");
    ASSERT_NE(p, nullptr);
    t_object* tester = jbox_get_object(firstBox(p));
    ASSERT_NE(tester, nullptr);
    // The missing class flag does not stop the switch: the object still takes parameter_enable and
    // has a companion as soon as the setter returns, without the queue being drained.
    object_attr_setlong(tester, gensym("parameter_enable"), 1);
    ASSERT_NE(companion_of(tester), nullptr);
    EXPECT_EQ(companion_of(tester)->parameter_type, PARAM_TYPE_FLOAT);
    // a class without "paramtype" starts its objects as Blob parameters
    PvalBox* b = enabled(nullptr);
    ASSERT_NE(companion_of(&b->b.b_ob), nullptr);
    EXPECT_EQ(companion_of(&b->b.b_ob)->parameter_type, PARAM_TYPE_BLOB);
    EXPECT_EQ(object_attr_getlong(b, gensym("parameter_enable")), 1);
    EXPECT_EQ(object_parameter_is_parameter(&b->b.b_ob), 1);
}

// Switching a box into parameter mode posts nothing, and the settings whose
// menus name their items (the unit style's, the type's) hold those names.
TEST_F(ParamMode, SwitchingOnPostsNothingAndMenusHoldTheirItemNames)
{
    t_object* p = load(R"({"patcher":{"boxes":[{"box":{"qorclass":"newobj","text":"param_tester",
        "patching_rect":[10.0,10.0,80.0,22.0],"id":"obj-1"}}]}})");
    ASSERT_NE(p, nullptr);
    t_object* tester = jbox_get_object(firstBox(p));
    ASSERT_NE(tester, nullptr);
    // The capture starts after the patcher has loaded, so only text posted by the switch itself
    // counts. The front() in the failure message below is evaluated only when the list is not
    // empty.
    qortest::ConsoleCapture capture;
    object_attr_setlong(tester, gensym("parameter_enable"), 1);
    EXPECT_TRUE(capture.texts().empty()) << capture.texts().front();
    t_object* valueof = object_attr_get(tester, gensym("valueof"));
    ASSERT_NE(valueof, nullptr);
    long ac = 0;
    t_atom* av = nullptr;
    // Asks for an attribute of an attribute: the "enumvals" of the parameter_unitstyle entry on
    // "valueof". The 11 items run from "Int" at index 0 to "Native" at index 10, and the caller
    // frees the returned atoms.
    ASSERT_EQ(object_attr_attr_getvalueof(valueof, gensym("parameter_unitstyle"), gensym("enumvals"), &ac, &av), 0);
    ASSERT_EQ(ac, 11);
    EXPECT_EQ(atom_getsym(av), gensym("Int"));
    EXPECT_EQ(atom_getsym(av + 10), gensym("Native"));
    sysmem_freeptr(av);
}

TEST_F(ParamMode, SwitchedOffAndOnKeepsNameSettingsAndTableEntry)
{
    PvalBox* b = enabled("vol");
    t_object* x = &b->b.b_ob;
    t_param_object* p = companion_of(x);
    ASSERT_NE(p, nullptr);
    object_attr_setlong(p, gensym("parameter_type"), PARAM_TYPE_FLOAT);
    object_attr_setfloat(p, gensym("parameter_mmax"), 500);
    EXPECT_EQ(p->initialised, 1);
    EXPECT_EQ(object_parameter_is_initialized(x), 1);
    EXPECT_EQ(param_object_in_table(p), 1);
    // Switching off takes away the "valueof" attribute and the mirrors but keeps the companion,
    // which is marked by parameter_bogus and stays in the table. That is why p may still be read
    // here.
    object_attr_setlong(x, gensym("parameter_enable"), 0);
    EXPECT_EQ(object_attr_get(x, gensym("valueof")), nullptr);
    EXPECT_TRUE(mirrors(x).empty());
    EXPECT_EQ(p->parameter_bogus, 1);
    EXPECT_EQ(p->valueof_attr, nullptr);
    EXPECT_EQ(companion_of(x), p);
    EXPECT_EQ(param_object_in_table(p), 1);
    EXPECT_EQ(object_parameter_is_parameter(x), 0);
    object_attr_setlong(x, gensym("parameter_enable"), 1);
    // The same pointer comes back, so the settings below were kept in place and not copied into a
    // new companion.
    EXPECT_EQ(companion_of(x), p);
    EXPECT_NE(object_attr_get(x, gensym("valueof")), nullptr);
    EXPECT_EQ(p->parameter_bogus, 0);
    EXPECT_STREQ(p->parameter_longname->s_name, "vol");
    EXPECT_DOUBLE_EQ(p->parameter_mmax, 500);
    EXPECT_FALSE(mirrors(x).empty());
    // the entries on "valueof" read and write the companion
    t_object* valueof = object_attr_get(x, gensym("valueof"));
    EXPECT_DOUBLE_EQ(object_attr_getfloat(valueof, gensym("parameter_mmax")), 500);
    // Writes in the other direction: 4 set on the "valueof" entry must arrive in the companion's
    // own field, with no second copy that could drift apart from it.
    object_attr_setlong(valueof, gensym("parameter_steps"), 4);
    EXPECT_EQ(p->parameter_steps, 4);
    EXPECT_EQ(object_attr_getobj(valueof, gensym("parameter_owner")), x);
}

TEST_F(ParamMode, MirrorsFollowTheType)
{
    // the class has the parameter flag: its type may be changed (type enabling 2), so the
    // type's own mirror is there whatever the type
    const std::vector<std::string> blob = {"_parameter_initial", "_parameter_initial_enable", "_parameter_invisible",
                                           "_parameter_longname", "_parameter_order", "_parameter_shortname",
                                           "_parameter_type"};
    const std::vector<std::string> file = {"_parameter_initial", "_parameter_initial_enable", "_parameter_longname",
                                           "_parameter_order"};
    PvalBox* b = enabled("m");
    t_object* x = &b->b.b_ob;
    t_param_object* p = companion_of(x);
    EXPECT_EQ(mirrors(x), blob);
    // Takes the mirrors off, changes the type and builds them again, in that order, so the list
    // returned belongs to the new type alone. Going from Blob to File, for instance, must leave
    // four names out of seven; a leftover from the old set would show up in the comparison.
    auto remirror = [&](int32_t type) {
        object_parameter_remove_dummy_attrs(x);
        object_attr_setlong(p, gensym("parameter_type"), type);
        object_parameter_add_dummy_attrs(x);
        return mirrors(x);
    };
    EXPECT_EQ(remirror(PARAM_TYPE_FILE), file);
    std::vector<std::string> number = remirror(PARAM_TYPE_FLOAT);
    // Checks by presence and absence here; the exact list for a Float parameter is compared in the
    // next test.
    for (const char* m : {"_parameter_range", "_parameter_modmode", "_parameter_modrange", "_parameter_unitstyle",
                          "_parameter_units", "_parameter_exponent", "_parameter_steps", "_parameter_speedlim",
                          "_parameter_defer", "_parameter_linknames", "_parameter_order", "_parameter_type"})
        EXPECT_NE(std::find(number.begin(), number.end(), m), number.end()) << m;
    for (const char* m : {"_parameter_mapping_index", "_parameter_mmin", "_parameter_info"})
        EXPECT_EQ(std::find(number.begin(), number.end(), m), number.end()) << m;
    // the mapping index only for the one host that shows it
    t_symbol* live = gensym("##is_host_Live9##");
    auto before = live->s_thing;
    // The symbol's s_thing serves as a host mark. The 1 is no real object, so it may be tested but
    // not dereferenced. Symbols are shared by the whole process, so the old value is put back
    // before any expectation runs; otherwise later tests would see the mark too.
    live->s_thing = reinterpret_cast<decltype(live->s_thing)>(1);
    number = remirror(PARAM_TYPE_FLOAT);
    live->s_thing = before;
    EXPECT_NE(std::find(number.begin(), number.end(), "_parameter_mapping_index"), number.end());
    // a mirror reads and sets the setting; it marks an indexed parameter dirty only
    object_attr_setlong(x, gensym("_parameter_steps"), 6);
    EXPECT_EQ(p->parameter_steps, 6);
    EXPECT_EQ(object_attr_getlong(x, gensym("_parameter_steps")), 6);
    EXPECT_EQ(p->parameter_dirty, 0);
    // The index is written straight into the field, so no attribute setter runs. The same kind of
    // change that left parameter_dirty at 0 for steps 6 sets it to 1 for steps 7.
    p->parameter_index = 3;
    object_attr_setlong(x, gensym("_parameter_steps"), 7);
    EXPECT_EQ(p->parameter_dirty, 1);
}

// A Float parameter's inspector shows exactly its saved or inspected
// settings: entries without a "save" setting (index, path, the values) have
// no mirror.
TEST_F(ParamMode, FloatMirrorsAreTheSavedAndInspectedSettingsOnly)
{
    PvalBox* b = enabled("f");
    t_object* x = &b->b.b_ob;
    t_param_object* p = companion_of(x);
    object_parameter_remove_dummy_attrs(x);
    object_attr_setlong(p, gensym("parameter_type"), PARAM_TYPE_FLOAT);
    object_parameter_add_dummy_attrs(x);
    // Comparing the whole list catches an extra mirror as well as a missing one. It must be sorted
    // first because mirrors() returns sorted names.
    std::vector<std::string> expected = {
        "_parameter_order",    "_parameter_linknames",     "_parameter_longname", "_parameter_shortname",
        "_parameter_type",     "_parameter_range",         "_parameter_modmode",  "_parameter_modrange",
        "_parameter_initial_enable", "_parameter_initial", "_parameter_unitstyle", "_parameter_units",
        "_parameter_exponent", "_parameter_steps",         "_parameter_speedlim", "_parameter_defer",
        "_parameter_invisible"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(mirrors(x), expected);
}

// The test class's constructor and free function: a Float parameter in the
// making with no value; its value is dropped when it goes.
TEST_F(ParamMode, TesterConstructorAndFree)
{
    // Calls the constructor directly, without a box or a patcher, so what is seen here is its own
    // work: no value yet, and a settings dictionary stored on the object that already holds the
    // type.
    auto* t = static_cast<t_param_tester*>(param_tester_new(gensym("param_tester"), 0, nullptr));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(object_classname(t), gensym("param_tester"));
    EXPECT_EQ(t->count, 0);
    EXPECT_EQ(t->atoms, nullptr);
    t_object* settings = nullptr;
    ASSERT_EQ(object_obex_lookup(t, gensym("_parameter_dictionary"), &settings), 0);
    // Starts at -1 so that a lookup which writes nothing is not mistaken for a stored type.
    t_atom_long type = -1;
    EXPECT_EQ(dictionary_getlong(reinterpret_cast<t_dictionary*>(settings), gensym("parameter_type"), &type), 0);
    EXPECT_EQ(type, PARAM_TYPE_FLOAT);
    t_atom v[2];
    atom_setlong(v, 1);
    atom_setsym(v + 1, gensym("two"));
    // object_method passes pointer-sized arguments, hence the count of 2 cast to a pointer.
    object_method(t, gensym("setvalueof"), reinterpret_cast<void*>(2), v);
    EXPECT_EQ(t->count, 2);
    // Called directly, this drops the value but leaves the object itself alive, so its fields can
    // still be read. It has to reset both count and atoms, because object_free below runs it a
    // second time.
    param_tester_free(t);
    EXPECT_EQ(t->count, 0);
    EXPECT_EQ(t->atoms, nullptr);
    object_free(t);   // the free function again finds nothing to free
}

TEST_F(ParamMode, TesterBoxesKeepNamesAndSettingsWhenSavedAndLoaded)
{
    t_object* p = load(R"({"patcher":{"boxes":[
        {"box":{"qorclass":"newobj","text":"param_tester","patching_rect":[10.0,10.0,80.0,22.0],"id":"obj-1"}},
        {"box":{"qorclass":"newobj","text":"param_tester","patching_rect":[10.0,60.0,80.0,22.0],"id":"obj-2"}}]}})");
    ASSERT_NE(p, nullptr);
    // Both boxes ask for the same name on purpose. The clash is settled when the companions load
    // from the queue: the first keeps "cutoff" and the second becomes "cutoff[1]".
    const char* names[] = {"cutoff", "cutoff"};
    std::vector<t_param_object*> made;
    for (long i = 0; i < 2; ++i) {
        t_object* o = jbox_get_object(static_cast<t_object*>(linklist_getindex(reinterpret_cast<t_jpatcher*>(p)->p_boxes, i)));
        object_attr_setlong(o, gensym("parameter_enable"), 1);
        t_object* valueof = object_attr_get(o, gensym("valueof"));
        ASSERT_NE(valueof, nullptr);
        object_attr_setsym(valueof, gensym("parameter_longname"), gensym(names[i]));
        object_attr_setfloat(valueof, gensym("parameter_mmax"), 20000);
        object_attr_setfloat(valueof, gensym("parameter_exponent"), 3);
        object_attr_setlong(valueof, gensym("parameter_unitstyle"), PARAM_UNIT_HZ);
        object_attr_setsym(valueof, gensym("parameter_shortname"), gensym("cut"));
        made.push_back(companion_of(o));
    }
    drainQueue();   // the renamed companions load: the second name is made unique
    EXPECT_STREQ(made[0]->parameter_longname->s_name, "cutoff");
    EXPECT_STREQ(made[1]->parameter_longname->s_name, "cutoff[1]");
    t_dictionary* saved = dictionary_new();
    jpatcher_appendtodictionary(reinterpret_cast<t_jpatcher*>(p), saved);
    std::string json = toJson(saved);
    object_free(saved);
    // The settings are saved apart from the switch: parameter_enable is an attribute of the
    // object, while the companion's settings go under the attributes of its "valueof" attribute.
    EXPECT_NE(json.find("\"saved_attribute_attributes\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"parameter_enable\" : 1"), std::string::npos) << json;
    // The search starts at 1 to skip the outer brace and finds the one that opens the first value.
    // The rest of the text still ends with the outer closing brace, so the new prefix balances it:
    // { "patcher" : { ... } } becomes {"patcher":{ ... } }. This relies on the first value being
    // an object.
    t_object* again = load("{\"patcher\":" + json.substr(json.find('{', 1)));
    ASSERT_NE(again, nullptr);
    drainQueue();
    for (long i = 0; i < 2; ++i) {
        t_object* o = jbox_get_object(static_cast<t_object*>(linklist_getindex(reinterpret_cast<t_jpatcher*>(again)->p_boxes, i)));
        t_param_object* r = companion_of(o);
        ASSERT_NE(r, nullptr) << i;
        EXPECT_EQ(r->enabled, 1);
        // The first patcher is still open and holds both names, yet the reloaded boxes must come
        // back as "cutoff" and "cutoff[1]" without being numbered again.
        EXPECT_STREQ(r->parameter_longname->s_name, made[i]->parameter_longname->s_name);
        EXPECT_STREQ(r->parameter_shortname->s_name, "cut");
        EXPECT_DOUBLE_EQ(r->parameter_mmax, 20000);
        EXPECT_DOUBLE_EQ(r->parameter_exponent, 3);
        EXPECT_EQ(r->parameter_unitstyle, PARAM_UNIT_HZ);
        EXPECT_EQ(r->parameter_type, PARAM_TYPE_FLOAT);
    }
}

TEST_F(ParamMode, ASavedSpeedLimitOfZeroComesBackAsOne)
{
    t_object* p = load(R"({"patcher":{"boxes":[{"box":{"qorclass":"newobj","text":"param_tester",
        "patching_rect":[10.0,10.0,80.0,22.0],"id":"obj-1","saved_object_attributes":{"parameter_enable":1},
        "saved_attribute_attributes":{"valueof":{"parameter_longname":"gain","parameter_speedlim":0,
        "parameter_mmax":10.0,"parameter_type":0}}}}]}})");
    ASSERT_NE(p, nullptr);
    // Read without draining the queue: the saved settings must be in the companion by the time
    // load() returns. The maximum of 10 and the name pass through unchanged, so the correction
    // touches the speed limit alone.
    t_param_object* r = companion_of(jbox_get_object(firstBox(p)));
    ASSERT_NE(r, nullptr);
    EXPECT_DOUBLE_EQ(r->parameter_speedlim, 1.0);
    EXPECT_DOUBLE_EQ(r->parameter_mmax, 10);
    EXPECT_STREQ(r->parameter_longname->s_name, "gain");
}

TEST_F(ParamMode, TesterValueAndMissingHub)
{
    t_object* p = load(R"({"patcher":{"boxes":[{"box":{"qorclass":"newobj","text":"param_tester",
        "patching_rect":[10.0,10.0,80.0,22.0],"id":"obj-1"}}]}})");
    t_object* o = jbox_get_object(firstBox(p));
    // One atom of each kind, integer, symbol and float, so a value that was converted to a single
    // type on the way would be noticed.
    t_atom three[3];
    atom_setlong(three, 1);
    atom_setsym(three + 1, gensym("two"));
    atom_setfloat(three + 2, 3.5);
    EXPECT_EQ(object_setvalueof(o, 3, three), 0);
    EXPECT_EQ(object_setvalueof(o, 0, three), 0);   // a count of 0 leaves the value
    long ac = 0;
    t_atom* av = nullptr;
    ASSERT_EQ(object_getvalueof(o, &ac, &av), 0);
    ASSERT_EQ(ac, 3);
    EXPECT_EQ(atom_getlong(av), 1);
    EXPECT_EQ(atom_getsym(av + 1), gensym("two"));
    EXPECT_DOUBLE_EQ(atom_getfloat(av + 2), 3.5);
    sysmem_freeptr(av);
    // no parameter has loaded: no hub
    qortest::ConsoleCapture capture;
    for (const char* m : {"print", "gather", "blobtest"})
        object_method(o, gensym(m));
    long missing = 0;
    // Adds 1 for each post that contains the text, so unrelated posts do no harm. The total of 3
    // means one complaint for each of the three messages.
    for (const std::string& t : capture.texts())
        missing += t.find("parameter: missing parameter hub.") != std::string::npos;
    EXPECT_EQ(missing, 3);
}

// A class whose "int" runs through a pre- and a post-function.
struct Hooked {
    t_object ob;
    t_atom_long real, post;
};
// Multiplying by 10 makes the pre-function visible: had it run for the 4 sent in the test, the
// real function would have stored 40.
t_atom_long hooked_pre(Hooked*, t_atom_long n)
{
    return n * 10;
}
void hooked_int(Hooked* x, t_atom_long n)
{
    x->real = n;
}
void hooked_post(Hooked* x, t_atom_long n)
{
    x->post = n;
}

TEST_F(ParamMode, ParameterAwareMessages)
{
    t_class* c = class_new("ptest_hooked", nullptr, nullptr, sizeof(Hooked), nullptr, 0);
    ASSERT_EQ(class_parameter_addmethod(nullptr, nullptr, "int", 0), -2);
    // The two flags announce the pre- and the post-function, which follow in that order before the
    // list of argument types ends with 0. The call above shows that a null class is refused with
    // -2.
    class_parameter_addmethod(c, as_method(hooked_int), "int", PARAM_METHOD_PRE | PARAM_METHOD_POST,
                              as_method(hooked_pre), as_method(hooked_post), A_LONG, 0);
    auto* x = static_cast<Hooked*>(object_alloc(c));
    // Looking up "int" finds the shared parameter function, not hooked_int. The three functions
    // given at registration are kept aside, and parameter_get_methods returns them.
    EXPECT_EQ(zgetfn(x, gensym("int")), fn_cast<method>(parameter_default_int));
    method real = nullptr, pre = nullptr, post = nullptr;
    parameter_get_methods(&x->ob, gensym("int"), 1, &real, &pre, &post);
    EXPECT_EQ(real, as_method(hooked_int));
    EXPECT_EQ(pre, as_method(hooked_pre));
    EXPECT_EQ(post, as_method(hooked_post));
    // without parameter mode only the real function runs, with the value unchanged
    object_method(x, gensym("int"), reinterpret_cast<void*>(t_atom_long{4}));
    EXPECT_EQ(x->real, 4);
    EXPECT_EQ(x->post, 0);
    object_free(x);
    class_free(c);   // the hooked class was never registered: it goes with the test

    // "param_tester" in parameter mode: numbers and messages become its valueof
    t_object* p = load(R"({"patcher":{"boxes":[{"box":{"qorclass":"newobj","text":"param_tester",
        "patching_rect":[10.0,10.0,80.0,22.0],"id":"obj-1"}}]}})");
    t_object* o = jbox_get_object(firstBox(p));
    object_attr_setlong(o, gensym("parameter_enable"), 1);
    t_param_object* r = companion_of(o);
    param_object_loadfn(r);
    // An "int" without atoms has no value to take. Nothing is expected of it except that it
    // returns and leaves the object able to accept the 42 that follows.
    typedmess(o, gensym("int"), 0, nullptr);
    t_atom a;
    atom_setlong(&a, 42);
    typedmess(o, gensym("int"), 1, &a);
    EXPECT_DOUBLE_EQ(r->parameter_automation_value, 42);
    atom_setfloat(&a, 7.5);
    typedmess(o, gensym("float"), 1, &a);
    EXPECT_DOUBLE_EQ(r->parameter_automation_value, 7.5);
    // a Blob takes the atoms as they are; a message gets its selector first
    object_attr_setlong(r, gensym("parameter_type"), PARAM_TYPE_BLOB);
    atom_setlong(&a, 3);
    // The message foo 3 is stored as two atoms, the symbol foo and then 3. The list 1 2 below also
    // gives two atoms, not three, because "list" is not put in front of the values.
    typedmess(o, gensym("foo"), 1, &a);
    long ac = 0;
    t_atom* av = nullptr;
    object_getvalueof(o, &ac, &av);
    ASSERT_EQ(ac, 2);
    EXPECT_EQ(atom_getsym(av), gensym("foo"));
    EXPECT_EQ(atom_getlong(av + 1), 3);
    sysmem_freeptr(av);
    t_atom pair[2];
    atom_setlong(pair, 1);
    atom_setlong(pair + 1, 2);
    typedmess(o, gensym("list"), 2, pair);
    ac = 0;
    av = nullptr;
    object_getvalueof(o, &ac, &av);
    ASSERT_EQ(ac, 2);
    EXPECT_EQ(atom_getlong(av), 1);
    sysmem_freeptr(av);
}

TEST_F(ParamMode, InfoCodesNoticesAndPath)
{
    // The codes have gaps: 19 lies between valid ones and 38 just after one, and both give the
    // empty symbol, as does -1. Code 35 gives the name of a notice and not of a setting.
    const struct {
        long code;
        const char* name;
    } table[] = {{0, "parameter_mval"}, {7, "parameter_mmax"}, {19, ""}, {35, "devicestatechanged"},
                 {37, "parameter_mapping_index"}, {38, ""}, {-1, ""}};
    for (const auto& t : table)
        EXPECT_EQ(object_parameter_type2symbol(t.code), gensym(t.name)) << t.code;

    PvalBox* b = enabled("info");
    t_object* x = &b->b.b_ob;
    t_param_object* p = companion_of(x);
    object_attr_setlong(p, gensym("parameter_type"), PARAM_TYPE_FLOAT);
    t_atom v;
    atom_setfloat(&v, 99);
    EXPECT_EQ(object_parameter_setinfo(x, PARAM_INFO_MAX, 1, &v), 0);
    EXPECT_DOUBLE_EQ(p->parameter_mmax, 99);
    long ac = 0;
    t_atom* av = nullptr;
    ASSERT_EQ(object_parameter_getinfo(x, PARAM_INFO_MAX, &ac, &av), 0);
    EXPECT_DOUBLE_EQ(atom_getfloat(av), 99);
    sysmem_freeptr(av);
    atom_setlong(&v, 1);
    // A result of 0 means that the code was accepted, not that the value was stored: focus stays
    // 0. The device state and the unnamed code 19 are refused with -1 instead.
    EXPECT_EQ(object_parameter_setinfo(x, PARAM_INFO_FOCUS, 1, &v), 0);
    EXPECT_EQ(p->parameter_focus, 0) << "focus is read-only";
    EXPECT_EQ(object_parameter_setinfo(x, PARAM_INFO_DEVICESTATE, 1, &v), -1);
    EXPECT_EQ(object_parameter_setinfo(x, 19, 1, &v), -1);
    ac = 0;
    av = nullptr;
    EXPECT_EQ(object_parameter_getinfo(x, 19, &ac, &av), -1);
    // This box was not switched into parameter mode, so there is nothing to answer from and the
    // result is -1.
    PvalBox* plain = pvtest::newPval(patcher);
    EXPECT_EQ(object_parameter_getinfo(&plain->b.b_ob, PARAM_INFO_MAX, &ac, &av), -1);

    // notices from the companion become info codes
    t_param_change change;
    auto* heard = static_cast<Listener*>(object_alloc(listenerClass()));
    heard->dirty = 0;
    // Attaches the listener to the patcher, so that it hears the "dirty" message a changed setting
    // causes.
    object_attach_byptr_register(heard, patcher, gensym("nobox"));
    EXPECT_EQ(object_parameter_notify(x, gensym("x"), gensym("attr_modified"), p,
                                      class_attr_get(object_class(p), gensym("parameter_mmax")), &change), 1);
    EXPECT_EQ(change.code, PARAM_INFO_MAX);
    ASSERT_EQ(change.count, 1);
    EXPECT_DOUBLE_EQ(atom_getfloat(change.atoms), 99);
    sysmem_freeptr(change.atoms);
    EXPECT_EQ(heard->dirty, 1) << "the patcher is marked modified";
    // This setting has no info code, so the notice is turned down with 0 and code -1.
    EXPECT_EQ(object_parameter_notify(x, gensym("x"), gensym("attr_modified"), p,
                                      class_attr_get(object_class(p), gensym("parameter_type_enable")), &change), 0);
    EXPECT_EQ(change.code, -1);
    // The attribute is the same as in the accepted case, but the sender is the box and not its
    // companion, and that alone makes the notice be turned down.
    EXPECT_EQ(object_parameter_notify(x, gensym("x"), gensym("attr_modified"), x,
                                      class_attr_get(object_class(p), gensym("parameter_mmax")), &change), 0);
    // For this notice the last pointer carries the state itself, 2, and not an attribute. The
    // count of "dirty" messages stays at 1 afterwards, so a device state does not mark the patcher
    // as modified.
    EXPECT_EQ(object_parameter_notify(x, gensym("x"), gensym("devicestatechanged"), p,
                                      reinterpret_cast<void*>(2), &change), 1);
    EXPECT_EQ(change.code, PARAM_INFO_DEVICESTATE);
    EXPECT_EQ(atom_getlong(change.atoms), 2);
    sysmem_freeptr(change.atoms);
    EXPECT_EQ(heard->dirty, 1);
    // Detached before it is freed, because the patcher lives on until TearDown and must not send
    // notices to a listener that is gone.
    object_detach_byptr(heard, patcher);
    object_free(heard);
    // the path of a box in the top-level patcher is its id
    t_symbol* id = jbox_get_id(x);
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(object_parameter_path(x), id);
    EXPECT_EQ(object_attr_getsym(p->valueof_attr, gensym("parameter_path")), id);
}


TEST_F(ParamMode, TypeEnablingNamesAndOrderThroughValueof)
{
    PvalBox* b = enabled("osc");
    t_object* x = &b->b.b_ob;
    t_param_object* p = companion_of(x);
    t_object* valueof = p->valueof_attr;
    object_attr_setlong(p, gensym("parameter_type"), PARAM_TYPE_FLOAT);
    // type enabling 0: the type entry refuses changes and its mirror goes
    object_attr_setlong(valueof, gensym("parameter_type_enable"), 0);
    EXPECT_EQ(object_attr_get(x, gensym("_parameter_type")), nullptr);
    // The refused change is silent: the type simply stays Float, so a caller has to read it back
    // to know.
    object_attr_setlong(valueof, gensym("parameter_type"), PARAM_TYPE_INT);
    EXPECT_EQ(p->parameter_type, PARAM_TYPE_FLOAT);
    // 1: three types, Blob refused; 2: Blob too
    object_attr_setlong(valueof, gensym("parameter_type_enable"), 1);
    EXPECT_NE(object_attr_get(x, gensym("_parameter_type")), nullptr);
    EXPECT_EQ(object_attr_getlong(p, gensym("parameter_type_enable")), 1);
    long ac = 0;
    t_atom* av = nullptr;
    object_attr_attr_getvalueof(valueof, gensym("parameter_type"), gensym("enumvals"), &ac, &av);
    EXPECT_EQ(ac, 3);
    sysmem_freeptr(av);
    object_attr_setlong(valueof, gensym("parameter_type"), PARAM_TYPE_BLOB);
    EXPECT_EQ(p->parameter_type, PARAM_TYPE_FLOAT);
    object_attr_setlong(valueof, gensym("parameter_type_enable"), 2);
    ac = 0;
    av = nullptr;
    object_attr_attr_getvalueof(valueof, gensym("parameter_type"), gensym("enumvals"), &ac, &av);
    EXPECT_EQ(ac, 4);
    sysmem_freeptr(av);
    object_attr_setlong(valueof, gensym("parameter_type"), PARAM_TYPE_BLOB);
    EXPECT_EQ(p->parameter_type, PARAM_TYPE_BLOB);
    // a Blob is never automated: visibility 0 is stored as 1, and it has no automapping index
    // (the mark is on the owner's entry, not the record's own attribute)
    auto entryDisabled = [&]() {
        long n = 0;
        t_atom* a = nullptr;
        t_atom_long d = -1;
        if (object_attr_attr_getvalueof(valueof, gensym("parameter_mapping_index"), gensym("disabled"), &n, &a) == 0 &&
            n > 0 && a)
            d = atom_getlong(a);
        if (a)
            sysmem_freeptr(a);
        return d;
    };
    object_attr_setlong(valueof, gensym("parameter_invisible"), 0);
    EXPECT_EQ(p->visibility, 1);
    EXPECT_EQ(entryDisabled(), 1);
    object_attr_setlong(p, gensym("parameter_type"), PARAM_TYPE_FLOAT);
    object_attr_setlong(valueof, gensym("parameter_invisible"), 0);
    EXPECT_EQ(p->visibility, 0);
    EXPECT_EQ(entryDisabled(), 0);
    EXPECT_EQ(object_attr_getdisabled(p, gensym("parameter_mapping_index")), 0);
    // order takes integers only; an empty short name is ignored
    object_attr_setfloat(p, gensym("parameter_order"), 2.5);
    EXPECT_EQ(p->parameter_order, 0);
    object_attr_setlong(p, gensym("parameter_order"), 3);
    EXPECT_EQ(p->parameter_order, 3);
    object_attr_setsym(p, gensym("parameter_shortname"), gensym(""));
    EXPECT_STRNE(p->parameter_shortname->s_name, "");
    // a long name set while a file loads clears initialised but schedules no reload
    drainQueue();
    ASSERT_EQ(p->initialised, 1);
    // Puts the rename inside a class-loading context. The context has to be ended before the
    // expectations: an ASSERT that failed between begin and end would leave it open for the tests
    // that follow.
    eventcontext_begin(EVENTCONTEXT_CLASS_LOADING, EVENTCONTEXT_VARIANT_CONSTRUCTION, nullptr, nullptr);
    object_attr_setsym(p, gensym("parameter_longname"), gensym("osc two"));
    eventcontext_end();
    EXPECT_EQ(p->initialised, 0);
    EXPECT_EQ(p->load_pending, 0);
    EXPECT_STREQ(p->parameter_longname->s_name, "osc two");
    // parameter mode gave the box a scripting name
    t_symbol* given = jbox_get_varname(x);
    ASSERT_NE(given, nullptr);
    EXPECT_STRNE(given->s_name, "");
    // linked names: an unnamed box takes the long name as its scripting name
    jbox_set_varname(x, gensym(""));
    object_attr_setlong(valueof, gensym("parameter_linknames"), 1);
    EXPECT_EQ(jbox_get_varname(x), gensym("osc two"));
    // and a named box gives the long name its scripting name
    object_attr_setlong(valueof, gensym("parameter_linknames"), 0);
    jbox_set_varname(x, gensym("osc1"));
    EXPECT_EQ(p->parameter_longname, gensym("osc two"));
    object_attr_setlong(valueof, gensym("parameter_linknames"), 1);
    EXPECT_EQ(p->parameter_longname, gensym("osc1"));
}

}   // namespace
