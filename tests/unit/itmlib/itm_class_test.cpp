// Transports by name and scheduler, siblings, references, attributes and the
// global transport with its host-sync record.
#include <gtest/gtest.h>

#include "console_capture.h"
#include "itmlib/itm.h"
#include "qor/qor.h"
#include "core/sched/sched_internal.h"

namespace {

// The start-up step is part of the test boot; running it again changes nothing.
struct ItmClass : ::testing::Test {
    static void SetUpTestSuite() { itm_initclass(); }
};

// The record and the transport point at each other, and the reference count is compared exactly,
// so a reference taken on the global transport elsewhere in the same process and not given back
// makes this test fail.
TEST_F(ItmClass, GlobalTransportIsInternalAndBoundForTheHostBridge)
{
    t_itm* g = itm_getglobal();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(itm_getname(g), gensym("internal"));
    EXPECT_EQ(g->refcount, 2);
    EXPECT_EQ(g->scheduler, scheduler_getglobal(0));
    // The last argument 0 asks for a lookup without creation, so all three names have to lead to
    // the transport that already exists.
    for (const char* alias : {"", "<default>", "internal"})
        EXPECT_EQ(itm_getnamed(gensym(alias), nullptr, nullptr, 0), g) << alias;
    auto* p = static_cast<t_itm_plugsync*>(gensym("##plugsync_host##")->s_thing);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p, g->plugsync);
    EXPECT_EQ(p->transport, g);
    // The record is filled on call, not kept up to date: flags is 0 in a newly made record and 30
    // after the sync procedure has run.
    p->syncproc(p);
    EXPECT_EQ(p->flags, 30);
    EXPECT_EQ(p->tsnum, 4);
    EXPECT_DOUBLE_EQ(p->tempo, itm_gettempo(g));
    EXPECT_DOUBLE_EQ(itm_getresolution(), 480);
}

TEST_F(ItmClass, OnePerNameAndSchedulerJoiningSiblings)
{
    t_symbol* name = gensym("itmclasstest_siblings");
    // With the create flag at 0 an unknown name gives null. This holds only while no other test in
    // the process leaves a transport under the same name.
    EXPECT_EQ(itm_getnamed(name, nullptr, nullptr, 0), nullptr);
    t_itm* a = itm_getnamed(name, nullptr, nullptr, 1);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(itm_getnamed(name, nullptr, nullptr, 1), a);

    // A transport is identified by name and scheduler together, so the name just used is still
    // free on this second scheduler.
    t_scheduler* other = scheduler_new();
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(itm_getnamed(name, other, nullptr, 0), nullptr);
    t_itm* b = itm_getnamed(name, other, nullptr, 1);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    // Both transports hold the same list, not copies of it, so its size of 2 is seen from either
    // one.
    EXPECT_EQ(a->siblings, b->siblings);
    EXPECT_EQ(linklist_getsize(a->siblings), 2);
    EXPECT_EQ(itm_getnamed(name, other, nullptr, 0), b);

    // freeing the first hands the name over to the remaining sibling
    itm_reference(a);
    // The transport starts with no references, so one reference followed by one dereference brings
    // the count to 0 and removes it. From here on a is a dead pointer, and the checks go through
    // b.
    EXPECT_EQ(itm_dereference(a), 0);
    EXPECT_EQ(itm_getnamed(name, other, nullptr, 0), b);
    EXPECT_EQ(linklist_getsize(b->siblings), 1);
    EXPECT_EQ(itm_getnamed(name, nullptr, nullptr, 0), nullptr);
    itm_reference(b);
    itm_reference(b);
    // Two references were taken, so the first dereference returns 1 and leaves b alive; the second
    // returns 0, after which the lookup finds nothing.
    EXPECT_EQ(itm_dereference(b), 1);
    EXPECT_EQ(itm_dereference(b), 0);
    EXPECT_EQ(itm_getnamed(name, other, nullptr, 0), nullptr);
    // The scheduler is freed last, once the transport made on it is gone.
    object_free(other);
}

TEST_F(ItmClass, AttributesReadTheSourceAndRefuseBadWrites)
{
    t_itm* x = itm_new(gensym("itmclasstest_attrs"), nullptr, nullptr);
    ASSERT_NE(x, nullptr);
    EXPECT_DOUBLE_EQ(object_attr_getfloat(x, gensym("tempo")), 120);
    EXPECT_DOUBLE_EQ(object_attr_getfloat(x, gensym("sr")), 44100);
    EXPECT_EQ(object_attr_getlong(x, gensym("externalsync")), 0);
    EXPECT_EQ(object_attr_setfloat(x, gensym("tempo"), 90), QOR_ERR_NONE);
    EXPECT_DOUBLE_EQ(itm_gettempo(x), 90);
    // The sample rate can be read but not set through the attribute: the write returns an error
    // and the rate stays at 44100.
    EXPECT_NE(object_attr_setfloat(x, gensym("sr"), 48000), QOR_ERR_NONE);
    EXPECT_DOUBLE_EQ(itm_getsr(x), 44100);
    {
        // The capture lives only in this block, so the message it finds comes from the refused
        // write of -5. The tempo set before, 90, has to survive.
        qortest::ConsoleCapture cap;
        object_attr_setfloat(x, gensym("tempo"), -5);
        EXPECT_TRUE(cap.contains("cannot set master clock tempo negative or zero"));
        EXPECT_DOUBLE_EQ(itm_gettempo(x), 90);
    }
    object_attr_setlong(x, gensym("resetbarcount"), 1);
    EXPECT_EQ(x->resetbarcount, 1);
    object_free(x);

    // The source named here has had no functions filled in, so it answers with the tempo of any
    // source made by name, 127, and counts as external because it is not the internal one.
    t_itm* y = itm_new(gensym("itmclasstest_external"), nullptr, gensym("itmclasstest_hostsource"));
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(object_attr_getlong(y, gensym("externalsync")), 1);
    EXPECT_DOUBLE_EQ(itm_gettempo(y), 127);
    // 480 ticks per quarter at 127 quarters per minute, over 60000 ms, gives 1.016 ticks per
    // millisecond.
    EXPECT_DOUBLE_EQ(y->ticksperms, 480 * 127 / 60000.0);
    EXPECT_EQ(y->clocksourcename, gensym("itmclasstest_hostsource"));
    object_free(y);
}

TEST_F(ItmClass, NotifyActsOnlyWhileItsSchedulerIsCurrent)
{
    t_scheduler* sched = scheduler_new();
    ASSERT_NE(sched, nullptr);
    t_itm* x = itm_new(gensym("itmclasstest_notify"), sched, nullptr);
    ASSERT_NE(x, nullptr);
    t_symbol* notify = gensym("notify");
    double tempo = 60;
    double seek[2] = {0, 960};

    // With no scheduler set, the transport's own one is not current and the tempo message is
    // dropped. The former scheduler is kept so that it can be put back at the end.
    t_scheduler* previous = scheduler_set(nullptr);
    object_method(x, notify, gensym("src"), gensym("tempo"), nullptr, &tempo);
    EXPECT_DOUBLE_EQ(itm_gettempo(x), 120);   // another scheduler is current: ignored

    scheduler_set(sched);
    // A known logical time is set before the messages that count, because the position is later
    // worked out from the time elapsed since the start at 100.
    scheduler_settime(sched, 100);
    object_method(x, notify, gensym("src"), gensym("tempo"), nullptr, &tempo);
    EXPECT_DOUBLE_EQ(itm_gettempo(x), 60);
    object_method(x, notify, gensym("src"), gensym("seek"), nullptr, seek);
    EXPECT_DOUBLE_EQ(itm_getticks(x), 960);
    // The state travels in the pointer value itself, while tempo and seek pass the address of
    // their data.
    object_method(x, notify, gensym("src"), gensym("updatestate"), nullptr, (void*)1);
    EXPECT_EQ(itm_getstate(x), 1);
    scheduler_settime(sched, 1100);
    // From 100 to 1100 is 1000 ms, one quarter at tempo 60, so 480 ticks are added to the 960
    // reached by the seek.
    EXPECT_DOUBLE_EQ(itm_getticks(x), 1440);   // 1000 ms at 60
    object_method(x, notify, gensym("src"), gensym("updatestate"), nullptr, (void*)0);
    EXPECT_EQ(itm_getstate(x), 0);
    // An unknown message and a seek without data must both be ignored, leaving the position at
    // 1440.
    object_method(x, notify, gensym("src"), gensym("unknown"), nullptr, nullptr);
    object_method(x, notify, gensym("src"), gensym("seek"), nullptr, nullptr);
    EXPECT_DOUBLE_EQ(itm_getticks(x), 1440);

    // The former scheduler is restored before sched is freed, otherwise a freed scheduler would
    // stay current for later tests.
    scheduler_set(previous);
    object_free(x);
    object_free(sched);
}

TEST_F(ItmClass, ClockSourceAttributeChoosesAndDefaultMeansInternal)
{
    t_itm* x = itm_new(gensym("itmclasstest_choose"), nullptr, nullptr);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(object_attr_getsym(x, gensym("clocksource")), gensym("internal"));
    // The position is moved away from 0 first, so that reading 0 after the switch shows it came
    // from the new source.
    itm_seek(x, 0, 960, 0);
    EXPECT_EQ(object_attr_setsym(x, gensym("clocksource"), gensym("itmclasstest_host")), QOR_ERR_NONE);
    EXPECT_EQ(x->clocksourcename, gensym("itmclasstest_host"));
    EXPECT_EQ(object_attr_getlong(x, gensym("externalsync")), 1);
    EXPECT_DOUBLE_EQ(itm_gettempo(x), 127);          // the new source's tempo
    EXPECT_DOUBLE_EQ(x->ticksperms, 480 * 127 / 60000.0);
    EXPECT_DOUBLE_EQ(itm_getticks(x), 0);            // and its position
    const double synctime = x->synctime;
    object_attr_setsym(x, gensym("clocksource"), gensym("itmclasstest_host"));   // the same: nothing
    EXPECT_EQ(x->synctime, synctime);
    EXPECT_EQ(x->clocksource, itm_clocksource_getnamed(gensym("itmclasstest_host"), 0));
    for (const char* name : {"default", ""}) {
        // Each round returns to the host source first; without this the second name would be tried
        // on a transport that is already internal.
        object_attr_setsym(x, gensym("clocksource"), gensym("itmclasstest_host"));
        object_attr_setsym(x, gensym("clocksource"), gensym(name));
        EXPECT_EQ(x->clocksource, itm_clocksource_getnamed(gensym("internal"), 0)) << name;
        EXPECT_EQ(object_attr_getsym(x, gensym("clocksource")), gensym("internal")) << name;
        EXPECT_EQ(object_attr_getlong(x, gensym("externalsync")), 0) << name;
    }
    object_free(x);
}

TEST_F(ItmClass, NewTransportKeepsItsSchedulerInTheStore)
{
    t_scheduler* sched = scheduler_new();
    t_itm* x = itm_new(gensym("itmclasstest_store"), sched, nullptr);
    ASSERT_NE(x, nullptr);
    t_object* stored = nullptr;
    ASSERT_EQ(object_obex_lookup(x, gensym("#S"), &stored), QOR_ERR_NONE);
    EXPECT_EQ(stored, reinterpret_cast<t_object*>(sched));
    EXPECT_EQ(scheduler_fromobject(&x->ob), sched);
    // The value -1 stands for no permanent event ahead, as none is installed yet; maxevents is the
    // number of events one run may fire before the rest wait for the next.
    EXPECT_DOUBLE_EQ(x->nextperm, -1);
    EXPECT_EQ(x->maxevents, 300);
    object_free(x);
    object_free(sched);
}

TEST_F(ItmClass, SignatureChangeFromTheSourceSetsTheOrigin)
{
    t_itm* x = itm_new(gensym("itmclasstest_timesig"), nullptr, nullptr);
    ASSERT_NE(x, nullptr);
    // The handler receives only an untyped address, so the order and width of these fields must
    // match what it reads.
    struct {
        t_int64 num, den;
        double originticks;
        t_int64 originbar;
    } change{3, 4, 1920, 2};
    // This transport was made without a scheduler of its own, so the message gets through with
    // none set, unlike in the notify test, where a private scheduler was given.
    t_scheduler* previous = scheduler_set(nullptr);
    object_method(x, gensym("notify"), gensym("src"), gensym("timesigchanged"), nullptr, &change);
    scheduler_set(previous);
    EXPECT_EQ(x->tsnum, 3);
    EXPECT_EQ(x->tsden, 4);
    EXPECT_DOUBLE_EQ(x->originticks, 1920);
    EXPECT_EQ(x->originbar, 2);
    t_atom_long bars = 0, beats = 0;
    double units = 0;
    // A 3/4 bar is 3 * 480 = 1440 ticks, so this point lies exactly one bar after the origin at
    // bar 2: bar 3, beat 1. Counted from tick 0 it would be beat 2.
    itm_tickstobarbeatunits(x, 1920 + 1440, &bars, &beats, &units, 1);
    EXPECT_EQ(bars, 3);
    EXPECT_EQ(beats, 1);
    object_free(x);
}

struct t_holder {
    t_object ob;
};

t_class* holderClass()
{
    // The static local registers the class once, on first use, and later calls return the same
    // class.
    static t_class* c = [] {
        t_class* k = class_new("itmclasstest_holder", nullptr, nullptr, sizeof(t_holder), nullptr, 0, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

TEST_F(ItmClass, ObjectsFindTheirTransportThroughTheirPatchersDefaultSource)
{
    auto* owner = static_cast<t_object*>(object_alloc(holderClass()));
    auto* patcher = static_cast<t_object*>(object_alloc(holderClass()));
    ASSERT_TRUE(owner && patcher);
    // Without a patcher: the named transport on the global scheduler, "internal" for none.
    EXPECT_EQ(itm_getfromarg(owner, gensym("")), itm_getglobal());
    EXPECT_EQ(itm_getfromarg(nullptr, gensym("<default>")), itm_getglobal());
    // No transport of this name exists yet, so the call makes one instead of returning null.
    t_itm* named = itm_getfromarg(owner, gensym("itmclasstest_named"));
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(itm_getname(named), gensym("itmclasstest_named"));
    EXPECT_EQ(named->scheduler, scheduler_getglobal(0));

    // A patcher naming a default source: "internal" becomes the transport of that name and source.
    object_obex_storesym(patcher, gensym("##defaultclocksourcename##"), gensym("itmclasstest_patchsource"));
    // The patcher is attached to the owner by reference under #P, which is where the search for a
    // default source begins. The test frees both objects itself.
    object_obex_storeflags(owner, gensym("#P"), patcher, OBJ_FLAG_REF);
    t_itm* x = itm_getfromarg(owner, gensym(""));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(itm_getname(x), gensym("itmclasstest_patchsource"));
    EXPECT_EQ(x->clocksource, itm_clocksource_getnamed(gensym("itmclasstest_patchsource"), 0));
    // The patcher's default source replaces only the internal transport; an explicit name still
    // gives the same transport as before.
    EXPECT_EQ(itm_getfromarg(owner, gensym("itmclasstest_named")), named);
    object_free(owner);
    object_free(patcher);
}

}  // namespace
