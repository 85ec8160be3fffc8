// The parameter hub over a patcher tree: parameter order with ties by name,
// indices for automated parameters only, the two sets and the swap, records
// added between swaps, left-overs taken over and pruned, records freed while
// pending, the tick over running ramps, one hub per tree, the console listing
// and the notices to the hub's clients.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "console_capture.h"
#include "param_hub_support.h"
#include "core/sched/sched_internal.h"
#include "param_owner_support.h"
#include "parameter/param_class.h"
#include "parameter/param_hub.h"
#include "parameter/param_value.h"
#include "patcher_test_support.h"
#include "qor/qor.h"

namespace {

using pvtest::PvalBox;

using phtest::Spec;

// The tests drive a parameter hub by building boxes in a small patcher tree and reading back the
// hub's own structures. Boxes made with param() put their records on the hub's sorted list. A
// gather then fills the spare set and a swap makes that set current and gives out new indices.
// Between the two steps the list and the automated array may disagree, and several tests stop
// there to check each on its own. The patcher, the scheduler and the hub lookup come from the
// fixture, so a test that frees one of them by hand must leave the fixture consistent.
class ParamHubTree : public phtest::HubFixture {
};

// Eight records are added out of order and checked against the list after one gather and swap.
// Sorting is by order first and by name on a tie, so "blob" precedes "z" at 0 and "a" precedes "b"
// at 1.
TEST_F(ParamHubTree, OrderTiesAndIndicesOverATreeWithASubpatcher)
{
    // The third field is the order. A non-zero fourth field keeps a record out of the numbering,
    // as "hidden" with 2 and "stored" with 1 show, and so do the blob and file types whatever that
    // field holds.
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
    // Of the eight records four are numbered: blob and file drop out by type, hidden and stored by
    // their fourth field.
    EXPECT_EQ(count(), 4);
    EXPECT_EQ(listNames(hub()->curdata),
              (std::vector<std::string>{"stored", "neg", "blob", "z", "a", "b", "hidden", "file"}));
    EXPECT_EQ(indexNames(), (std::vector<std::string>{"neg", "z", "a", "b"}));
    // The indices run without gaps over the numbered records in list order. "stored" sorts first
    // but gets -1, so "neg" is 0, and "blob" between "neg" and "z" doesn't use up a number.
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
        // The result starts as a pointer that is neither null nor a record, so the null expected
        // for unnumbered names proves that the hub wrote it and didn't merely leave the variable
        // alone.
        t_param_object* found = reinterpret_cast<t_param_object*>(-1);
        object_method(hub(), gensym("getnamedparameter"), gensym(e.name), &found);
        EXPECT_EQ(found, e.index >= 0 ? rec(*it) : nullptr) << e.name;
    }
    EXPECT_EQ(hub()->curdata->fileref_count, 1);
    EXPECT_EQ(object_method(hub(), gensym("has_gathered")), reinterpret_cast<void*>(1));
}

// The sorted list follows additions and order changes at once, while indices and the automated
// array stay put until a swap. Each step therefore checks the list and the numbering separately.
TEST_F(ParamHubTree, RecordsAddedOrReorderedBetweenSwapsKeepTheNumberingUntilTheNextSwap)
{
    PvalBox* a = param({"a", PARAM_TYPE_FLOAT, 2, 0, false});
    PvalBox* b = param({"b", PARAM_TYPE_FLOAT, 4, 0, true});
    gatherAndSwap();
    EXPECT_EQ(indexNames(), (std::vector<std::string>{"a", "b"}));
    std::vector<std::pair<std::string, void*>> heard;
    auto* l = static_cast<phtest::Listener*>(object_alloc(phtest::listenerClass()));
    // The listener writes name and sender pairs into this local vector, so it has to be detached
    // and freed before the test returns.
    l->heard = &heard;
    object_attach_byptr_register(l, hub(), gensym("nobox"));

    // Order 3 falls between a's 2 and b's 4, so c enters the middle of the list, but its index
    // stays -1 because no swap has numbered it yet.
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

    // The record pointer is taken before the box goes, since rec() needs a live box. After the
    // pruning gather it serves only as an address to compare with the notice and must not be
    // dereferenced.
    t_param_object* gone = rec(b);
    object_free(b);   // its box goes: a left-over stays listed until pruned
    EXPECT_EQ(gone->parameter_bogus, 2);
    // Earlier notices are dropped so that the param_remove found below must come from this gather
    // and swap.
    heard.clear();
    gatherAndSwap();
    EXPECT_EQ(indexNames(), (std::vector<std::string>{"d", "c", "a"}));
    EXPECT_NE(std::find(heard.begin(), heard.end(), std::make_pair(std::string("param_remove"), (void*)gone)),
              heard.end());
    object_detach_byptr(l, hub());
    object_free(l);
}

// A new record whose name belongs to a left-over inherits its slot and index without a swap. The
// same takeover from a live record also works but posts an error.
TEST_F(ParamHubTree, LeftOverIsTakenOverInPlaceAndALiveDuplicateIsReportedOnce)
{
    param({"first", PARAM_TYPE_FLOAT, 0, 0, false});
    PvalBox* gain = param({"gain", PARAM_TYPE_FLOAT, 1, 0, true});
    param({"last", PARAM_TYPE_FLOAT, 2, 0, false});
    gatherAndSwap();
    ASSERT_EQ(rec(gain)->parameter_index, 1);
    object_free(gain);
    // Capturing starts before the second "gain" is made, so the count of zero covers the quiet
    // takeover and the later count of one belongs to the twin alone.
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
    // The name is written straight into the record and the record handed to the hub directly,
    // which is how a name already in use by a live record gets there.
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

// Checks the state between a pruning gather and the swap: the table and the list have already lost
// the left-over, but the automated array still has three slots, with a hole at 1.
TEST_F(ParamHubTree, PruningFreesLeftOversAndPrintMarksTheEmptySlots)
{
    param({"keep", PARAM_TYPE_FLOAT, 0, 0, false});
    PvalBox* lost = param({"lost", PARAM_TYPE_FLOAT, 1, 0, true});
    param({"tail", PARAM_TYPE_FLOAT, 2, 0, false});
    gatherAndSwap();
    object_free(lost);
    // The left-over still counts in the table after its box is freed, which makes three entries;
    // the gather brings it down to two.
    ASSERT_EQ(hashtab_getsize(table()), 3);
    {
        qortest::ConsoleCapture capture;
        object_method(hub(), gensym("print"));
        // A live entry's line ends in a space after the bracket, and a left-over has "bogus"
        // there, so the trailing spaces in these strings matter.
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
    // The swap closes the hole, so "tail" moves from index 2 to 1.
    object_method(hub(), gensym("swap"));
    EXPECT_EQ(indexNames(), (std::vector<std::string>{"keep", "tail"}));
}

// Names for a box path can come from the saved dictionary or from a left-over record. The caller
// owns the returned atomarray and frees it; null means that neither source has an entry.
TEST_F(ParamHubTree, SavedNamesAndLeftOversAnswerForABoxPath)
{
    PvalBox* a = param({"cutoff", PARAM_TYPE_FLOAT, 7, 0, false});
    gatherAndSwap();
    // The path has to be read while the box exists. It is a symbol, so it remains usable as a key
    // after the box is freed.
    t_symbol* path = jbox_get_boxpath(&a->b.b_ob);
    EXPECT_EQ(param_hub_get_names_for_boxpath(hub(), path), nullptr);   // a live record is not a left-over
    object_free(a);
    t_atomarray* names = param_hub_get_names_for_boxpath(hub(), path);
    ASSERT_NE(names, nullptr);
    long n = 0;
    t_atom* av = nullptr;
    atomarray_getatoms(names, &n, &av);
    // A left-over answers with three atoms, two names and then the order, here 7.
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
    // Two atoms instead of the left-over's three show that the saved entry answered.
    EXPECT_EQ(n, 2);
    EXPECT_EQ(atom_getsym(av + 1), gensym("R"));
    object_free(names);
    names = param_hub_get_names_for_boxpath(hub(), gensym("single"));
    ASSERT_NE(names, nullptr);
    // An entry stored as a plain symbol, not as an array, still comes back as an atomarray, of
    // length one.
    EXPECT_EQ(atomarray_getsize(names), 1);
    object_free(names);
    EXPECT_EQ(param_hub_get_names_for_boxpath(hub(), gensym("single")), nullptr);
    // The dictionary is asked directly, because a left-over for the same path could answer the
    // function and hide an entry that had not been removed.
    EXPECT_EQ(dictionary_hasentry(hub()->saved_names, path), 0);
}

// Pending changes are held once per record however often they are scheduled. A tick advances each
// ramp by the time passed since the record's last one and keeps the record pending only while ramp
// time remains.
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
        // The step is a change per millisecond: 1.0 over 100 ms gives 0.01 for a, and 0.5 over 10
        // ms gives 0.05 for b.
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
    // At 25 ms b is past its 10 ms and leaves, so one entry remains. It must land on 0.5, not on
    // 25 times 0.05, which is 1.25. a leaves at 100 ms.
    const long pendingAfter[] = {1, 1, 1, 0};
    for (int i = 0; i < 4; ++i) {
        // The clock is set before the tick because the ramp's progress comes from scheduler time:
        // 25 ms at 0.01 gives 0.25.
        scheduler_settime(sched, times[i]);
        EXPECT_EQ(param_hub_tick(h), 0);
        EXPECT_NEAR(ra->parameter_automation_value, expectA[i], 1e-9) << times[i];
        EXPECT_NEAR(ra->parameter_lval, expectA[i], 1e-9) << times[i];
        EXPECT_EQ(param_hub_pending_count(h), pendingAfter[i]) << times[i];
    }
    EXPECT_NEAR(rb->parameter_lval, 0.5, 1e-9);
    EXPECT_EQ(ra->automation_step, 0);
}

// Freeing a record must remove it from three places: the pending changes, the current set and the
// spare set. The tick and swap at the end would run into a dangling pointer if one were missed.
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
    // Gathering without a swap leaves the record in both sets at the same time, which is the case
    // to be tested.
    object_method(h, gensym("gather"), reinterpret_cast<void*>(0));   // the spare set holds it too
    t_param_hub_data* spare = param_hub_spare_data(h);
    ASSERT_TRUE(inSet(spare, ra));
    ASSERT_TRUE(inSet(h->curdata, ra));
    // Here the record is freed and not its box, so it doesn't become a left-over as in the other
    // tests.
    object_free(ra);   // the record itself goes while pending
    EXPECT_EQ(param_hub_pending_count(h), 1);
    EXPECT_FALSE(inSet(spare, ra));
    EXPECT_FALSE(inSet(h->curdata, ra));
    // The slot is cleared, not closed up; b moves into index 0 at the swap below.
    EXPECT_EQ(h->curdata->automated[0], nullptr);
    scheduler_settime(sched, 10);
    EXPECT_EQ(param_hub_tick(h), 0);
    object_method(h, gensym("swap"));
    EXPECT_EQ(indexNames(), (std::vector<std::string>{"b"}));
}

// An owner's setter run by the hub's tick that frees another pending
// parameter's box and has the hub gather again: the tick passes over the
// freed record's change, or whatever took its memory (here a parameter the
// same setter makes, with a ramp of its own not yet pending), and the changes
// after it are still ticked.
TEST_F(ParamHubTree, ARecordFreedFromASetterDuringTheHubsTickIsPassedOver)
{
    PvalBox* a = param({"a", PARAM_TYPE_FLOAT, 0, 0, false});
    PvalBox* b = param({"b", PARAM_TYPE_FLOAT, 1, 0, false});
    PvalBox* c = param({"c", PARAM_TYPE_FLOAT, 2, 0, false});
    gatherAndSwap();
    t_param_hub* h = hub();
    auto ramp = [](t_param_object* r) {
        r->parameter_speedlim = 0;
        r->automation_time = 0;
        r->automation_left = 100;
        r->automation_step = (1.0 - r->parameter_automation_value) / 100;
    };
    // a is scheduled first so that its setter runs while the changes of b and c are still waiting
    // in the same tick. The told counters are reset to count only calls made by that tick.
    for (PvalBox* box : {a, b, c}) {
        ramp(rec(box));
        param_hub_schedule_param_change(h, rec(box));
        box->told = 0;
    }
    // Kept only to compare addresses later; the record is gone by then.
    t_param_object* freed = rec(b);
    // Carries what the setter needs through onToldArg, since the callback itself captures nothing.
    // It lives on the test's stack and must outlast the tick.
    struct Freeing {
        t_param_hub* hub;
        PvalBox* going;
        std::function<PvalBox*()> make;
        PvalBox* made = nullptr;
    } freeing{h, b, [&] {
        PvalBox* m = param({"made", PARAM_TYPE_FLOAT, 3, 0, false});
        m->told = 0;
        ramp(rec(m));
        return m;
    }};
    a->onToldArg = &freeing;
    a->onTold = [](PvalBox* self) {
        // The hook disarms itself first, because a second run would free the same box again.
        self->onTold = nullptr;
        auto* f = static_cast<Freeing*>(self->onToldArg);
        // Freeing the box only turns its record into a left-over. The gather on the next line
        // prunes that record, and the new parameter is made right afterwards, when the memory may
        // be reused.
        object_free(f->going);
        object_method(f->hub, gensym("gather"), reinterpret_cast<void*>(0));   // its record goes
        f->made = f->make();
    };
    scheduler_settime(sched, 25);
    EXPECT_EQ(param_hub_tick(h), 0);
    ASSERT_NE(freeing.made, nullptr);
    t_param_object* made = rec(freeing.made);
    // Either outcome is valid, as the allocator decides; the trace only tells which one a failure
    // happened under.
    SCOPED_TRACE(made == freed ? "the new record took the freed one's memory" : "new memory");
    EXPECT_EQ(a->told, 1);
    EXPECT_EQ(c->told, 1) << "the changes after the freed one are still ticked";
    EXPECT_NEAR(rec(c)->parameter_lval, 0.25, 1e-9);
    // The new record has a ramp but was never scheduled. A tick that went by address alone could
    // take it for b's pending change and call its setter.
    EXPECT_EQ(freeing.made->told, 0);
    // After 25 of 100 ms both ramps have 75 ms left, so a and c are queued again.
    EXPECT_EQ(param_hub_pending_count(h), 2) << "a's and c's ramps go on, nothing else";
}

// A subpatcher's hub must give way once the top patcher gets one. Outside a load the removal is
// deferred to the queue; during a load it waits for the loadbang_start notice.
TEST_F(ParamHubTree, OneHubPerTreeOutsideAndDuringALoad)
{
    t_object* inner = subpatcher();
    struct Case {
        bool loading;
    } cases[] = {{false}, {true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loading ? "made during a load" : "made outside a load");
        // With 1 the call makes a hub if there is none, with 0 it only looks one up. The inner hub
        // is made first, while the top patcher has none.
        auto* subHub = reinterpret_cast<t_param_hub*>(parameter_get_hub_for_patcher(inner, 1));
        ASSERT_NE(subHub, nullptr);
        t_symbol* subTable = param_object_patcher_to_hashtab_name(inner);
        ASSERT_NE(object_findregistered(gensym("\"parameter\""), subTable), nullptr);
        if (c.loading)
            eventcontext_begin(EVENTCONTEXT_CLASS_LOADING, 0, nullptr, nullptr);
        auto* topHub = reinterpret_cast<t_param_hub*>(parameter_get_hub_for_patcher(top, 1));
        if (c.loading)
            eventcontext_end();
        // The flag tells the two routes apart: 1 means the removal is queued, and 0 that nothing
        // is queued during the load.
        EXPECT_EQ(topHub->highlander_deferred, c.loading ? 0 : 1);
        // Draining removes the inner hub in the first case but must leave it in place in the
        // second.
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
        // The hub has been detached from the patcher, so it is freed here by hand. Its table goes
        // first, as that call still needs the hub.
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
    // Fetched before the patcher is freed, since the name is worked out from it. The symbol
    // outlives the patcher and shows below that nothing is bound to it.
    t_symbol* name = param_object_patcher_to_hashtab_name(top);
    object_free(top);
    // Clears the fixture's pointer, which would otherwise dangle.
    top = nullptr;
    EXPECT_EQ(object_findregistered(gensym("\"parameter\""), name), nullptr);
    EXPECT_EQ(name->s_thing, nullptr);
    // the leak check of the sanitizer build sees the left-over freed
}

}   // namespace
