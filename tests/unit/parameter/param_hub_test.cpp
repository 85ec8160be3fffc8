// The parameter hub over a patcher tree: parameter order with ties by name,
// indices for automated parameters only, the two sets and the swap, records
// added between swaps, left-overs taken over and pruned, records freed while
// pending, the tick over running ramps, one hub per tree, the console listing
// and the notices to the hub's clients.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console_capture.h"
#include "core/sched/sched_internal.h"
#include "param_owner_support.h"
#include "parameter/param_class.h"
#include "parameter/param_hub.h"
#include "parameter/param_value.h"
#include "patcher_test_support.h"
#include "qor/qor.h"

namespace {

using pvtest::PvalBox;

struct Spec {
    const char* name;
    int type;
    long order;
    int visibility;
    bool inSub;
};

// A client of the hub that keeps the notices it hears.
struct Listener {
    t_object ob;
    std::vector<std::pair<std::string, void*>>* heard;
};

t_class*& listenerClass()
{
    static t_class* c = nullptr;
    return c;
}

void listener_notify(Listener* x, t_symbol*, t_symbol* msg, void*, void* data)
{
    void* what = data;
    if (msg == gensym("param_modify"))
        what = static_cast<void**>(data)[0];
    x->heard->emplace_back(msg->s_name, what);
}

class ParamHubTree : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        pvtest::setupPval();
        if (!listenerClass()) {
            t_class* c = class_new("ptest_hub_listener", nullptr, nullptr, sizeof(Listener), nullptr, 0);
            class_addmethod(c, reinterpret_cast<method>(listener_notify), "notify", A_CANT, 0);
            class_register(gensym("nobox"), c);
            listenerClass() = c;
        }
        sched = scheduler_new();
        scheduler_settime(sched, 0);
        top = static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
        object_obex_storeflags(top, gensym("#S"), reinterpret_cast<t_object*>(sched), OBJ_FLAG_REF);
    }
    void TearDown() override
    {
        drainQueue();
        object_free(top);
        drainQueue();
        object_free(sched);
    }
    static void drainQueue()
    {
        for (int i = 0; i < 50; ++i)
            sched_dequeue();
    }
    // A subpatcher held by a box of the top-level patcher.
    t_object* subpatcher()
    {
        if (sub)
            return sub;
        t_jbox* holder = ptest::newBox(reinterpret_cast<t_jpatcher*>(top), "ptest_ui", {300, 10, 60, 20});
        t_jpatcher* inner = ptest::newPatcher();
        reinterpret_cast<ptest::UiBox*>(holder)->inner = inner;
        object_attr_setobj(inner, gensym("box"), &holder->b_ob);
        object_obex_storeflags(inner, gensym("#S"), reinterpret_cast<t_object*>(sched), OBJ_FLAG_REF);
        sub = &inner->p_ob;
        return sub;
    }
    // A loaded parameter in a box of its own.
    PvalBox* param(const Spec& s)
    {
        PvalBox* b = pvtest::newPval(s.inSub ? subpatcher() : top);
        EXPECT_NE(b, nullptr);
        object_attr_setlong(b, gensym("parameter_enable"), 1);
        t_param_object* r = rec(b);
        EXPECT_NE(r, nullptr);
        r->parameter_type = s.type;
        r->parameter_order = s.order;
        r->visibility = static_cast<char>(s.visibility);
        r->parameter_longname = gensym(s.name);
        param_object_loadfn(r);
        EXPECT_EQ(r->initialised, 1);
        EXPECT_STREQ(r->parameter_longname->s_name, s.name);
        drainQueue();
        return b;
    }
    static t_param_object* rec(PvalBox* b) { return companion_of(&b->b.b_ob); }
    t_param_hub* hub() { return reinterpret_cast<t_param_hub*>(parameter_get_hub_for_patcher(top, 0)); }
    t_hashtab* table()
    {
        return static_cast<t_hashtab*>(
            object_findregistered(gensym("\"parameter\""), param_object_patcher_to_hashtab_name(top)));
    }
    std::vector<std::string> listNames(t_param_hub_data* d)
    {
        std::vector<std::string> out;
        for (t_atom_long i = 0; d && d->list && i < linklist_getsize(d->list); ++i)
            out.emplace_back(static_cast<t_param_object*>(linklist_getindex(d->list, i))->parameter_longname->s_name);
        return out;
    }
    std::vector<std::string> indexNames()
    {
        std::vector<std::string> out;
        t_param_hub_data* d = hub()->curdata;
        for (t_atom_long i = 0; d && d->automated && i < d->automated_count; ++i)
            out.emplace_back(d->automated[i] ? d->automated[i]->parameter_longname->s_name : "(null)");
        return out;
    }
    long count()
    {
        long n = -2;
        object_method(hub(), gensym("getparamcount"), &n);
        return n;
    }
    void gatherAndSwap()
    {
        object_method(hub(), gensym("gather"), reinterpret_cast<void*>(0));
        object_method(hub(), gensym("swap"));
    }
    static bool inSet(t_param_hub_data* d, t_param_object* r)
    {
        if (d->list && linklist_objptr2index(d->list, r) >= 0)
            return true;
        for (t_atom_long i = 0; d->automated && i < d->automated_count; ++i)
            if (d->automated[i] == r)
                return true;
        return false;
    }

    t_scheduler* sched = nullptr;
    t_object* top = nullptr;
    t_object* sub = nullptr;
};

TEST_F(ParamHubTree, OrderTiesAndIndicesOverATreeWithASubpatcher)
{
    const Spec specs[] = {
        {"b", PARAM_TYPE_FLOAT, 1, 0, false}, {"a", PARAM_TYPE_INT, 1, 0, false},
        {"blob", PARAM_TYPE_BLOB, 0, 0, false}, {"z", PARAM_TYPE_ENUM, 0, 0, true},
        {"hidden", PARAM_TYPE_FLOAT, 2, 2, true}, {"stored", PARAM_TYPE_FLOAT, -3, 1, true},
        {"file", PARAM_TYPE_FILE, 5, 0, false}, {"neg", PARAM_TYPE_FLOAT, -1, 0, true},
    };
    std::vector<PvalBox*> boxes;
    for (const Spec& s : specs)
        boxes.push_back(param(s));
    ASSERT_NE(hub(), nullptr);
    // only the top-level patcher of the tree has a hub
    EXPECT_EQ(parameter_get_hub_for_patcher(subpatcher(), 0), nullptr);
    // the set started by the added records was never gathered: -1, no gathering
    EXPECT_EQ(count(), -1);
    EXPECT_EQ(object_method(hub(), gensym("has_gathered")), nullptr);
    gatherAndSwap();
    EXPECT_EQ(count(), 4);
    EXPECT_EQ(listNames(hub()->curdata),
              (std::vector<std::string>{"stored", "neg", "blob", "z", "a", "b", "hidden", "file"}));
    EXPECT_EQ(indexNames(), (std::vector<std::string>{"neg", "z", "a", "b"}));
    const struct {
        const char* name;
        t_atom_long index;
    } expected[] = {{"stored", -1}, {"neg", 0}, {"blob", -1}, {"z", 1},
                    {"a", 2},       {"b", 3},   {"hidden", -1}, {"file", -1}};
    for (const auto& e : expected) {
        auto it = std::find_if(boxes.begin(), boxes.end(),
                               [&](PvalBox* b) { return rec(b)->parameter_longname == gensym(e.name); });
        ASSERT_NE(it, boxes.end());
        EXPECT_EQ(rec(*it)->parameter_index, e.index) << e.name;
        t_param_object* found = reinterpret_cast<t_param_object*>(-1);
        object_method(hub(), gensym("getnamedparameter"), gensym(e.name), &found);
        EXPECT_EQ(found, e.index >= 0 ? rec(*it) : nullptr) << e.name;
    }
    EXPECT_EQ(hub()->curdata->fileref_count, 1);
    EXPECT_EQ(object_method(hub(), gensym("has_gathered")), reinterpret_cast<void*>(1));
}

TEST_F(ParamHubTree, RecordsAddedOrReorderedBetweenSwapsKeepTheNumberingUntilTheNextSwap)
{
    PvalBox* a = param({"a", PARAM_TYPE_FLOAT, 2, 0, false});
    PvalBox* b = param({"b", PARAM_TYPE_FLOAT, 4, 0, true});
    gatherAndSwap();
    EXPECT_EQ(indexNames(), (std::vector<std::string>{"a", "b"}));
    std::vector<std::pair<std::string, void*>> heard;
    auto* l = static_cast<Listener*>(object_alloc(listenerClass()));
    l->heard = &heard;
    object_attach_byptr_register(l, hub(), gensym("nobox"));

    PvalBox* c = param({"c", PARAM_TYPE_FLOAT, 3, 0, false});
    EXPECT_EQ(listNames(hub()->curdata), (std::vector<std::string>{"a", "c", "b"}));
    EXPECT_EQ(rec(c)->parameter_index, -1);
    EXPECT_EQ(indexNames(), (std::vector<std::string>{"a", "b"}));
    EXPECT_NE(std::find(heard.begin(), heard.end(), std::make_pair(std::string("param_add"), (void*)rec(c))),
              heard.end());

    // a new order re-sorts the list at once; the indices change at the swap
    object_attr_setlong(rec(a), gensym("parameter_order"), 9);
    EXPECT_EQ(listNames(hub()->curdata), (std::vector<std::string>{"c", "b", "a"}));
    EXPECT_EQ(rec(a)->parameter_index, 0);
    EXPECT_NE(std::find(heard.begin(), heard.end(), std::make_pair(std::string("param_modify"), (void*)rec(a))),
              heard.end());
    gatherAndSwap();
    EXPECT_EQ(indexNames(), (std::vector<std::string>{"c", "b", "a"}));
    EXPECT_EQ(rec(a)->parameter_index, 2);

    // a patcher update without a host device gathers and swaps at once
    PvalBox* d = param({"d", PARAM_TYPE_INT, 0, 0, true});
    object_notify(top, gensym("pupdate"), nullptr);
    EXPECT_EQ(indexNames(), (std::vector<std::string>{"d", "c", "b", "a"}));
    EXPECT_EQ(rec(d)->parameter_index, 0);

    t_param_object* gone = rec(b);
    object_free(b);   // its box goes: a left-over stays listed until pruned
    EXPECT_EQ(gone->parameter_bogus, 2);
    heard.clear();
    gatherAndSwap();
    EXPECT_EQ(indexNames(), (std::vector<std::string>{"d", "c", "a"}));
    EXPECT_NE(std::find(heard.begin(), heard.end(), std::make_pair(std::string("param_remove"), (void*)gone)),
              heard.end());
    object_detach_byptr(l, hub());
    object_free(l);
}

TEST_F(ParamHubTree, LeftOverIsTakenOverInPlaceAndALiveDuplicateIsReportedOnce)
{
    param({"first", PARAM_TYPE_FLOAT, 0, 0, false});
    PvalBox* gain = param({"gain", PARAM_TYPE_FLOAT, 1, 0, true});
    param({"last", PARAM_TYPE_FLOAT, 2, 0, false});
    gatherAndSwap();
    ASSERT_EQ(rec(gain)->parameter_index, 1);
    object_free(gain);
    qortest::ConsoleCapture capture;
    PvalBox* again = param({"gain", PARAM_TYPE_FLOAT, 1, 0, false});
    EXPECT_EQ(rec(again)->parameter_index, 1);
    EXPECT_EQ(indexNames(), (std::vector<std::string>{"first", "gain", "last"}));
    EXPECT_EQ(hub()->curdata->automated[1], rec(again));
    EXPECT_EQ(listNames(hub()->curdata), (std::vector<std::string>{"first", "gain", "last"}));
    EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, "non-bogus"), 0u);

    // a live record reaching the hub under a name in use takes over, with one error
    PvalBox* twin = pvtest::newPval(top);
    object_attr_setlong(twin, gensym("parameter_enable"), 1);
    t_param_object* t = rec(twin);
    t->parameter_longname = gensym("last");
    param_hub_add_parameter(hub(), t);
    EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR,
                                      "attempting to replace a non-bogus object in param_hub_add_parameter!"),
              1u);
    EXPECT_EQ(hub()->curdata->automated[2], t);
    EXPECT_EQ(t->parameter_index, 2);
    object_free(twin);
    EXPECT_EQ(hub()->curdata->automated[2], nullptr);   // freed: the slot empties
}

TEST_F(ParamHubTree, PruningFreesLeftOversAndPrintMarksTheEmptySlots)
{
    param({"keep", PARAM_TYPE_FLOAT, 0, 0, false});
    PvalBox* lost = param({"lost", PARAM_TYPE_FLOAT, 1, 0, true});
    param({"tail", PARAM_TYPE_FLOAT, 2, 0, false});
    gatherAndSwap();
    object_free(lost);
    ASSERT_EQ(hashtab_getsize(table()), 3);
    {
        qortest::ConsoleCapture capture;
        object_method(hub(), gensym("print"));
        EXPECT_EQ(capture.texts(), (std::vector<std::string>{"==================Qor List", "0: keep (0) ",
                                                              "1: lost (1) bogus", "2: tail (2) ",
                                                              "==================Qap Table", "0: keep (0) ",
                                                              "1: lost (1) bogus", "2: tail (2) "}));
    }
    object_method(hub(), gensym("gather"), reinterpret_cast<void*>(0));
    EXPECT_EQ(hashtab_getsize(table()), 2);
    EXPECT_EQ(listNames(hub()->curdata), (std::vector<std::string>{"keep", "tail"}));
    {
        qortest::ConsoleCapture capture;
        object_method(hub(), gensym("print"));
        EXPECT_TRUE(capture.contains("1: MISSING or NOGOOD!"));
    }
    object_method(hub(), gensym("swap"));
    EXPECT_EQ(indexNames(), (std::vector<std::string>{"keep", "tail"}));
}

TEST_F(ParamHubTree, SavedNamesAndLeftOversAnswerForABoxPath)
{
    PvalBox* a = param({"cutoff", PARAM_TYPE_FLOAT, 7, 0, false});
    gatherAndSwap();
    t_symbol* path = jbox_get_boxpath(&a->b.b_ob);
    EXPECT_EQ(param_hub_get_names_for_boxpath(hub(), path), nullptr);   // a live record is not a left-over
    object_free(a);
    t_atomarray* names = param_hub_get_names_for_boxpath(hub(), path);
    ASSERT_NE(names, nullptr);
    long n = 0;
    t_atom* av = nullptr;
    atomarray_getatoms(names, &n, &av);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(atom_getsym(av), gensym("cutoff"));
    EXPECT_EQ(atom_getsym(av + 1), gensym("cutoff"));
    EXPECT_EQ(atom_getlong(av + 2), 7);
    object_free(names);
    // saved names come first and are taken once
    hub()->saved_names = dictionary_new();
    t_atom saved[2];
    atom_setsym(saved, gensym("res"));
    atom_setsym(saved + 1, gensym("R"));
    dictionary_appendatoms(hub()->saved_names, path, 2, saved);
    dictionary_appendsym(hub()->saved_names, gensym("single"), gensym("only"));
    names = param_hub_get_names_for_boxpath(hub(), path);
    ASSERT_NE(names, nullptr);
    atomarray_getatoms(names, &n, &av);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(atom_getsym(av + 1), gensym("R"));
    object_free(names);
    names = param_hub_get_names_for_boxpath(hub(), gensym("single"));
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(atomarray_getsize(names), 1);
    object_free(names);
    EXPECT_EQ(param_hub_get_names_for_boxpath(hub(), gensym("single")), nullptr);
    EXPECT_EQ(dictionary_hasentry(hub()->saved_names, path), 0);
}

TEST_F(ParamHubTree, TickRunsEachPendingRampOnceAndRequeuesOnlyRunningOnes)
{
    PvalBox* a = param({"a", PARAM_TYPE_FLOAT, 0, 0, false});
    PvalBox* b = param({"b", PARAM_TYPE_FLOAT, 1, 0, false});
    gatherAndSwap();
    t_param_hub* h = hub();
    EXPECT_EQ(param_hub_tick(h), 0);   // nothing pending: nothing happens
    EXPECT_EQ(param_hub_pending_count(h), 0);
    t_param_object* ra = rec(a);
    t_param_object* rb = rec(b);
    ra->parameter_speedlim = 0;
    rb->parameter_speedlim = 0;
    // a: a ramp of 100 ms from 0 to 1; b: a step that ends in the first tick
    auto ramp = [](t_param_object* r, double to, double ms) {
        r->automation_time = 0;
        r->automation_left = ms;
        r->automation_step = (to - r->parameter_automation_value) / ms;
    };
    ramp(ra, 1.0, 100);
    ramp(rb, 0.5, 10);
    for (int i = 0; i < 5; ++i) {   // many values, one pending entry each
        param_hub_schedule_param_change(h, ra);
        param_hub_schedule_param_change(h, rb);
    }
    EXPECT_EQ(param_hub_pending_count(h), 2);
    const double times[] = {25, 50, 75, 100};
    const double expectA[] = {0.25, 0.5, 0.75, 1.0};
    const long pendingAfter[] = {1, 1, 1, 0};
    for (int i = 0; i < 4; ++i) {
        scheduler_settime(sched, times[i]);
        EXPECT_EQ(param_hub_tick(h), 0);
        EXPECT_NEAR(ra->parameter_automation_value, expectA[i], 1e-9) << times[i];
        EXPECT_NEAR(ra->parameter_lval, expectA[i], 1e-9) << times[i];
        EXPECT_EQ(param_hub_pending_count(h), pendingAfter[i]) << times[i];
    }
    EXPECT_NEAR(rb->parameter_lval, 0.5, 1e-9);
    EXPECT_EQ(ra->automation_step, 0);
}

TEST_F(ParamHubTree, AFreedRecordLeavesThePendingChangesAndBothSets)
{
    PvalBox* a = param({"a", PARAM_TYPE_FLOAT, 0, 0, false});
    PvalBox* b = param({"b", PARAM_TYPE_FLOAT, 1, 0, false});
    gatherAndSwap();
    t_param_hub* h = hub();
    t_param_object* ra = rec(a);
    ra->automation_left = 100;
    ra->automation_step = 0.01;
    param_hub_schedule_param_change(h, ra);
    param_hub_schedule_param_change(h, rec(b));
    object_method(h, gensym("gather"), reinterpret_cast<void*>(0));   // the spare set holds it too
    t_param_hub_data* spare = param_hub_spare_data(h);
    ASSERT_TRUE(inSet(spare, ra));
    ASSERT_TRUE(inSet(h->curdata, ra));
    object_free(ra);   // the record itself goes while pending
    EXPECT_EQ(param_hub_pending_count(h), 1);
    EXPECT_FALSE(inSet(spare, ra));
    EXPECT_FALSE(inSet(h->curdata, ra));
    EXPECT_EQ(h->curdata->automated[0], nullptr);
    scheduler_settime(sched, 10);
    EXPECT_EQ(param_hub_tick(h), 0);
    object_method(h, gensym("swap"));
    EXPECT_EQ(indexNames(), (std::vector<std::string>{"b"}));
}

TEST_F(ParamHubTree, OneHubPerTreeOutsideAndDuringALoad)
{
    t_object* inner = subpatcher();
    struct Case {
        bool loading;
    } cases[] = {{false}, {true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loading ? "made during a load" : "made outside a load");
        auto* subHub = reinterpret_cast<t_param_hub*>(parameter_get_hub_for_patcher(inner, 1));
        ASSERT_NE(subHub, nullptr);
        t_symbol* subTable = param_object_patcher_to_hashtab_name(inner);
        ASSERT_NE(object_findregistered(gensym("\"parameter\""), subTable), nullptr);
        if (c.loading)
            eventcontext_begin(EVENTCONTEXT_CLASS_LOADING, 0, nullptr, nullptr);
        auto* topHub = reinterpret_cast<t_param_hub*>(parameter_get_hub_for_patcher(top, 1));
        if (c.loading)
            eventcontext_end();
        EXPECT_EQ(topHub->highlander_deferred, c.loading ? 0 : 1);
        drainQueue();
        if (c.loading) {
            EXPECT_EQ(parameter_get_hub_for_patcher(inner, 0), &subHub->ob);   // waits for the loadbang
            object_notify(top, gensym("loadbang_start"), nullptr);
        }
        EXPECT_EQ(parameter_get_hub_for_patcher(inner, 0), nullptr);
        EXPECT_EQ(object_findregistered(gensym("\"parameter\""), subTable), nullptr);
        EXPECT_EQ(subTable->s_thing, nullptr);
        // the next round makes the top hub afresh
        object_obex_chuck(top, gensym("_parameter_hub"));
        param_hub_delete_hash(topHub);
        object_free(topHub);
    }
}

TEST_F(ParamHubTree, FreeingThePatcherFreesItsLeftOvers)
{
    param({"stay", PARAM_TYPE_FLOAT, 0, 0, false});
    PvalBox* gone = param({"gone", PARAM_TYPE_FLOAT, 1, 0, true});
    gatherAndSwap();
    object_free(gone);   // a left-over: only the hub's list holds it now
    t_symbol* name = param_object_patcher_to_hashtab_name(top);
    object_free(top);
    top = nullptr;
    EXPECT_EQ(object_findregistered(gensym("\"parameter\""), name), nullptr);
    EXPECT_EQ(name->s_thing, nullptr);
    // the leak check of the sanitizer build sees the left-over freed
}

}   // namespace
