// The hub across threads: a host thread sends automation values with ramps
// and ticks the hub while the main thread sets the owners' values; every
// value stays within range, and once both stop the last values settle with
// nothing left pending.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "param_host_support.h"
#include "param_hub_support.h"
#include "parameter/param_hub_host.h"
#include "parameter/param_hub_save.h"
#include "parameter/param_hub.h"
#include "qor/qor.h"

namespace {

using phtest::Spec;
using pvtest::PvalBox;

class ParamHubThreads : public phtest::HubFixture {
protected:
    // `count` automated float parameters from 0 to 1, named <prefix><i>, in
    // order i; with `oddInSub`, the odd ones in a subpatcher.
    std::vector<PvalBox*> floatParams(const char* prefix, long count, bool oddInSub = false)
    {
        std::vector<PvalBox*> boxes;
        for (long i = 0; i < count; ++i) {
            const std::string name = prefix + std::to_string(i);
            boxes.push_back(param({name.c_str(), PARAM_TYPE_FLOAT, i, 0, oddInSub && i % 2 == 1}));
            object_attr_setfloat(rec(boxes.back()), gensym("parameter_mmax"), 1);
        }
        return boxes;
    }
};

TEST_F(ParamHubThreads, HostAutomationAndTicksAgainstMainThreadEdits)
{
    const std::vector<PvalBox*> boxes = floatParams("p", 4, true);
    gatherAndSwap();
    const phost::Driver driver{&hub()->ob};
    ASSERT_EQ(driver.count(), 4);
    std::atomic<bool> go{false};
    std::atomic<long> hostRounds{0};
    std::thread host([&] {
        while (!go.load())
            std::this_thread::yield();
        for (long round = 0; round < 400; ++round) {
            for (t_atom_long i = 0; i < 4; ++i)
                driver.automation(i, ((round + i) % 10) / 10.0, 0, (round % 3) * 5.0);
            if (round % 2 == 0)
                driver.tick();
            hostRounds.store(round + 1);
        }
    });
    go.store(true);
    for (long round = 0; round < 400; ++round)
        object_attr_setfloat(boxes[static_cast<size_t>(round % 4)], gensym("valueof"), (round % 7) / 7.0);
    host.join();
    EXPECT_EQ(hostRounds.load(), 400);
    for (PvalBox* b : boxes) {
        EXPECT_GE(rec(b)->parameter_lval, 0.0);
        EXPECT_LE(rec(b)->parameter_lval, 1.0);
    }
    // the last values without ramp settle within a bounded number of ticks
    for (t_atom_long i = 0; i < 4; ++i)
        driver.automation(i, 0.5, 0, 0);
    for (int i = 0; i < 10 && param_hub_pending_count(hub()) > 0; ++i) {
        scheduler_settime(sched, 10.0 * (i + 1));   // a tick moves ramps only when the logical time moves
        driver.tick();
    }
    EXPECT_EQ(param_hub_pending_count(hub()), 0);
    for (PvalBox* b : boxes)
        EXPECT_NEAR(rec(b)->parameter_automation_value, 0.5, 1e-9);
}

// Values for an open restore given on two threads at once: each parameter
// ends with the last value its thread gave, applied once at the end.
TEST_F(ParamHubThreads, RestoreValuesFromTwoThreadsAreAllKept)
{
    constexpr long kParams = 64;
    const std::vector<PvalBox*> boxes = floatParams("r", kParams);
    gatherAndSwap();
    t_param_hub* x = hub();
    param_hub_beginrestore(x);
    std::atomic<bool> go{false};
    // the host thread gives the even indices, this thread the odd ones
    auto give = [&](long first) {
        while (!go.load())
            std::this_thread::yield();
        for (long round = 0; round < 20; ++round)
            for (t_atom_long i = first; i < kParams; i += 2)
                param_hub_set_automation_value(x, i, ((round + i) % 10) / 10.0, 0, 0, 0);
    };
    std::thread host(give, 0);
    go.store(true);
    give(1);
    host.join();
    for (PvalBox* b : boxes)
        b->told = 0;
    param_hub_endrestore(x);
    for (long i = 0; i < kParams; ++i) {
        PvalBox* b = boxes[static_cast<size_t>(i)];
        SCOPED_TRACE(i);
        EXPECT_EQ(b->told, 1);
        EXPECT_NEAR(rec(b)->parameter_lval, ((19 + i) % 10) / 10.0, 1e-9);
    }
}

// The host's thread gives values while the main thread opens and drops
// restores: each value goes either into the restore open at that moment or
// to the parameter (for a later tick: its time is past), never into a table
// being dropped.
TEST_F(ParamHubThreads, HostValuesWhileRestoresOpenAndCloseOnTheMainThread)
{
    constexpr long kParams = 8;
    const std::vector<PvalBox*> boxes = floatParams("h", kParams);
    gatherAndSwap();
    t_param_hub* x = hub();
    scheduler_settime(sched, 1000.0);
    std::atomic<bool> go{false};
    std::atomic<bool> stop{false};
    std::atomic<long> given{0};
    std::thread host([&] {
        while (!go.load())
            std::this_thread::yield();
        for (long round = 0; !stop.load() || round < 200; ++round) {
            for (t_atom_long i = 0; i < kParams; ++i)
                param_hub_set_automation_value(x, i, ((round + i) % 10) / 10.0, 0, 0, 0);
            given.fetch_add(1);
        }
    });
    go.store(true);
    for (long round = 0; round < 300; ++round) {
        param_hub_beginrestore(x);
        param_hub_endrestorepreset_invalid(x);
    }
    stop.store(true);
    host.join();
    EXPECT_GE(given.load(), 200);
    EXPECT_EQ(x->restore_table, nullptr);
    EXPECT_EQ(x->applying_table, nullptr);
    // a restore still collects and applies every value after all that
    param_hub_beginrestore(x);
    std::thread last([&] {
        for (t_atom_long i = 0; i < kParams; ++i)
            param_hub_set_automation_value(x, i, 0.5, 0, 0, 0);
    });
    last.join();
    param_hub_endrestore(x);
    for (PvalBox* b : boxes)
        EXPECT_NEAR(rec(b)->parameter_lval, 0.5, 1e-9);
}

// The main thread sets the records' values (applying restores, whose values
// become the records' automation and linear values, or through the records'
// linear value attribute) while another thread sets the same records (the
// host's automation values, output at once, or the linear value attribute):
// both write the records' values, each under the record's lock, and every
// value stays in range; a restore after both stop sets every record to its
// value.
TEST_F(ParamHubThreads, TwoThreadsSettingTheSameRecordsWhileRestoresAreApplied)
{
    constexpr long kParams = 8;
    const std::vector<PvalBox*> boxes = floatParams("a", kParams);
    gatherAndSwap();
    t_param_hub* x = hub();
    const struct {
        const char* name;
        void (*mainRound)(t_param_hub*, const std::vector<PvalBox*>&, long round);
        bool otherSetsLinear;   // else the other thread gives host automation values
    } rows[] = {
        {"restores applied",
         [](t_param_hub* hub, const std::vector<PvalBox*>& bs, long round) {
             param_hub_beginrestore(hub);
             for (t_atom_long i = 0; i < static_cast<t_atom_long>(bs.size()); ++i)
                 param_hub_set_automation_value(hub, i, ((round + 3 * i) % 10) / 10.0, 0, 0, 0);
             param_hub_endrestore(hub);
         },
         false},
        {"linear values set",
         [](t_param_hub*, const std::vector<PvalBox*>& bs, long round) {
             for (size_t i = 0; i < bs.size(); ++i)
                 object_attr_setfloat(rec(bs[i]), gensym("parameter_lval"), ((round + 3 * i) % 10) / 10.0);
         },
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::atomic<bool> go{false};
        std::atomic<bool> stop{false};
        std::atomic<long> given{0};
        std::thread host([&] {
            while (!go.load())
                std::this_thread::yield();
            // a value at the current time is output at once, on this thread
            for (long round = 0; !stop.load() || round < 200; ++round) {
                for (t_atom_long i = 0; i < kParams; ++i) {
                    const double v = ((round + i) % 10) / 10.0;
                    if (row.otherSetsLinear)
                        object_attr_setfloat(rec(boxes[static_cast<size_t>(i)]), gensym("parameter_lval"), v);
                    else
                        param_hub_set_automation_value(x, i, v, 0, 0, 0);
                }
                given.fetch_add(1);
            }
        });
        go.store(true);
        for (long round = 0; round < 200; ++round)
            row.mainRound(x, boxes, round);
        stop.store(true);
        host.join();
        EXPECT_GE(given.load(), 200);
        for (PvalBox* b : boxes) {
            EXPECT_GE(rec(b)->parameter_lval, 0.0);
            EXPECT_LE(rec(b)->parameter_lval, 1.0);
        }
        param_hub_beginrestore(x);
        for (t_atom_long i = 0; i < kParams; ++i)
            param_hub_set_automation_value(x, i, 0.5, 0, 0, 0);
        param_hub_endrestore(x);
        for (PvalBox* b : boxes) {
            EXPECT_NEAR(rec(b)->parameter_lval, 0.5, 1e-9);
            EXPECT_NEAR(rec(b)->parameter_automation_value, 0.5, 1e-9);
            EXPECT_EQ(rec(b)->automation_step, 0.0);
        }
    }
}

// A record without a lock of its own (its lock could not be made) is set
// from the host's thread without taking any other lock in its place: not the
// global region, which this thread holds meanwhile. Each way the host reaches
// a record: an automation value, a modulation value, the hub's tick.
TEST_F(ParamHubThreads, ARecordWithoutALockIsSetWithoutTheGlobalRegion)
{
    const std::vector<PvalBox*> boxes = floatParams("n", 1);
    gatherAndSwap();
    t_param_hub* x = hub();
    t_param_object* r = rec(boxes[0]);
    const t_critical own = r->lock;
    r->lock = nullptr;
    const struct {
        const char* name;
        void (*give)(t_param_hub*, t_param_object*);
    } rows[] = {
        {"automation value", [](t_param_hub* h, t_param_object*) { param_hub_set_automation_value(h, 0, 0.5, 0, 0, 0); }},
        {"modulation value", [](t_param_hub* h, t_param_object*) { param_hub_set_modulation_value(h, 0, 0.25, 0, 0, 0); }},
        {"tick",
         [](t_param_hub* h, t_param_object* rec) {
             param_hub_schedule_param_change(h, rec);
             param_hub_tick(h);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        critical_enter(nullptr);   // the global region, held by this thread
        std::atomic<bool> done{false};
        std::thread host([&] {
            row.give(x, r);
            done.store(true);
        });
        // a bounded wait: the host's call never waits for this thread
        for (long i = 0; i < 1000000 && !done.load(); ++i)
            std::this_thread::yield();
        const bool doneWhileHeld = done.load();
        critical_exit(nullptr);
        host.join();
        EXPECT_TRUE(doneWhileHeld);
    }
    r->lock = own;
}

// A host's device whose calls wait, bounded, inside until it is freed: what
// the calls see of its free tells whether a free overlaps them. Its state is
// kept outside the device, which may be gone when a call ends.
struct SlowDevice {
    t_object ob;
};

std::atomic<int> g_slowInside{0};
std::atomic<bool> g_slowFreed{false};
std::atomic<long> g_slowFreedDuringCall{0};

void slowCall()
{
    g_slowInside.store(1);
    for (int i = 0; i < 200 && !g_slowFreed.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (g_slowFreed.load())
        g_slowFreedDuringCall.fetch_add(1);
}

t_errorcode slowGetDeviceState(SlowDevice*, t_symbol*, long, t_atom*, t_atom* rv)
{
    slowCall();
    if (rv)
        atom_setlong(rv, 5);
    return 0;
}

void* slowDeviceSelected(SlowDevice*)
{
    slowCall();
    return nullptr;
}

void slowFree(SlowDevice*)
{
    g_slowFreed.store(true);
}

t_class* slowDeviceClass()
{
    static t_class* c = [] {
        t_class* k = class_new("ptest_slowdevice", nullptr, reinterpret_cast<method>(reinterpret_cast<void (*)()>(slowFree)),
                               sizeof(SlowDevice), nullptr, 0);
        class_addmethod(k, reinterpret_cast<method>(reinterpret_cast<void (*)()>(slowGetDeviceState)), "getdevicestate",
                        A_GIMMEBACK, 0);
        class_addmethod(k, reinterpret_cast<method>(reinterpret_cast<void (*)()>(slowDeviceSelected)), "deviceselected",
                        A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

// The host's device freed on the main thread while the host's thread is
// inside a call the hub sends to it (the device state it asks for, a box
// clicked): the free waits for the call to end, and the hub lets go of the
// device. Later calls find no device and are not sent.
TEST_F(ParamHubThreads, ADeviceFreedWhileTheHostsThreadCallsItGoesWhenTheCallEnds)
{
    floatParams("d", 1);
    gatherAndSwap();
    t_param_hub* x = hub();
    ASSERT_NE(x, nullptr);
    const struct {
        const char* name;
        void (*call)(t_param_hub*);
    } rows[] = {
        {"device state", [](t_param_hub* h) { param_hub_get_device_state(h); }},
        {"box clicked", [](t_param_hub* h) { param_hub_box_clicked(h, nullptr); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        g_slowInside.store(0);
        g_slowFreed.store(false);
        g_slowFreedDuringCall.store(0);
        auto* device = static_cast<t_object*>(object_alloc(slowDeviceClass()));
        ASSERT_NE(device, nullptr);
        param_hub_set_plug_device(x, device);
        std::thread host([&] { row.call(x); });
        for (long i = 0; i < 1000000 && !g_slowInside.load(); ++i)
            std::this_thread::yield();
        ASSERT_EQ(g_slowInside.load(), 1);
        object_free(device);
        host.join();
        EXPECT_TRUE(g_slowFreed.load());
        EXPECT_EQ(g_slowFreedDuringCall.load(), 0) << "freed while the host's call was inside it";
        EXPECT_EQ(param_hub_plug_device(x), nullptr);
        g_slowInside.store(0);
        std::thread later([&] { row.call(x); });
        later.join();
        EXPECT_EQ(g_slowInside.load(), 0) << "a call after the free is not sent";
    }
}

}   // namespace

namespace {

std::atomic<long> g_toldOnHost{0};

void noteTold(PvalBox*)
{
    g_toldOnHost.fetch_add(1);
}

// The host's thread ticks the hub and has taken a record to tick, waiting
// for its lock, when the main thread lets the record go (its owner gone, the
// hub prunes the left-over and frees it). The free waits until the tick is
// done with the record, and the tick never reads it after: a use after free
// before, which the sanitizers report.
TEST_F(ParamHubThreads, ARecordFreedWhileTheTickHasTakenItWaitsForTheTick)
{
    for (int round = 0; round < 20; ++round) {
        const std::string prefix = "t" + std::to_string(round) + "_";
        std::vector<PvalBox*> boxes = floatParams(prefix.c_str(), 2);
        gatherAndSwap();
        const phost::Driver driver{&hub()->ob};
        t_param_object* first = rec(boxes[0]);
        t_param_object* second = rec(boxes[1]);
        ASSERT_GE(first->parameter_index, 0);
        ASSERT_GE(second->parameter_index, 0);
        // both pending: a ramp each, the first outputs when ticked
        scheduler_settime(sched, 100.0 * round);
        driver.automation(first->parameter_index, 0.5, 100.0 * round, 10);
        driver.automation(second->parameter_index, 0.5, 100.0 * round, 10);
        ASSERT_EQ(param_hub_pending_count(hub()), 2);
        scheduler_settime(sched, 100.0 * round + 5);
        g_toldOnHost.store(0);
        boxes[0]->onTold = noteTold;
        // the tick will wait for the second record's lock
        critical_enter(second->lock);
        std::thread host([&] { driver.tick(); });
        for (long i = 0; i < 20000000 && g_toldOnHost.load() == 0; ++i)
            std::this_thread::yield();
        EXPECT_GT(g_toldOnHost.load(), 0);
        // a moment for the tick to come to the second record and wait for it
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        object_free(boxes[1]);   // the record stays, a left-over
        critical_exit(second->lock);
        param_hub_prune(hub());
        host.join();
        boxes[0]->onTold = nullptr;
        // the freed record left the pending changes; the first's ramp goes on
        EXPECT_LE(param_hub_pending_count(hub()), 1);
        object_free(boxes[0]);
        param_hub_prune(hub());
        EXPECT_EQ(param_hub_pending_count(hub()), 0);
    }
}

}   // namespace

namespace {

// A client of a record whose first "willfree" (the record's free under way,
// its last reference given back) waits, bounded, until the test lets it on.
struct WillfreeWaiter {
    t_object ob;
};

std::atomic<int> g_willfreeTold{0};
std::atomic<bool> g_willfreeGo{false};

void willfreeWaiterNotify(WillfreeWaiter*, t_symbol*, t_symbol* msg, void*, void*)
{
    if (msg != gensym("willfree"))
        return;
    if (g_willfreeTold.fetch_add(1) == 0)
        for (long i = 0; i < 20000000 && !g_willfreeGo.load(); ++i)
            std::this_thread::yield();
}

t_class* willfreeWaiterClass()
{
    static t_class* c = [] {
        t_class* k = class_new("ptest_willfree_waiter", nullptr, nullptr, sizeof(WillfreeWaiter), nullptr, 0);
        class_addmethod(k, reinterpret_cast<method>(reinterpret_cast<void (*)()>(willfreeWaiterNotify)), "notify",
                        A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

// The tick has taken a pending record and waits for its lock when another
// thread frees the record by a plain free (not through the hub): its last
// reference is given back before the hub hears of it. The tick then outputs
// the record without taking a reference to it, and the record is freed once,
// by the thread that began: a reference raised from none freed it a second
// time when the tick let go, under the first free still running.
TEST_F(ParamHubThreads, ARecordWhoseFreeBeganOnAnotherThreadIsFreedOnceAfterTheTick)
{
    const std::vector<PvalBox*> boxes = floatParams("w", 1);
    gatherAndSwap();
    const phost::Driver driver{&hub()->ob};
    t_param_object* r = rec(boxes[0]);
    ASSERT_GE(r->parameter_index, 0);
    scheduler_settime(sched, 0);
    driver.automation(r->parameter_index, 0.5, 0, 10);
    ASSERT_EQ(param_hub_pending_count(hub()), 1);
    scheduler_settime(sched, 5);
    auto* waiter = static_cast<t_object*>(object_alloc(willfreeWaiterClass()));
    ASSERT_NE(waiter, nullptr);
    object_attach_byptr(waiter, r);
    g_willfreeTold.store(0);
    g_willfreeGo.store(false);
    // the tick takes the pending changes, then waits for the record's lock
    critical_enter(r->lock);
    std::thread host([&] { driver.tick(); });
    for (long i = 0; i < 1000000 && param_hub_pending_count(hub()) != 0; ++i)
        std::this_thread::yield();
    EXPECT_EQ(param_hub_pending_count(hub()), 0) << "the tick took the pending record";
    // the free gives back the last reference and stops in the record's "willfree"
    std::thread freer([&] { object_free(r); });
    for (long i = 0; i < 1000000 && g_willfreeTold.load() == 0; ++i)
        std::this_thread::yield();
    EXPECT_EQ(g_willfreeTold.load(), 1);
    critical_exit(r->lock);
    host.join();
    g_willfreeGo.store(true);
    freer.join();
    EXPECT_EQ(g_willfreeTold.load(), 1) << "the record was freed once";
    EXPECT_EQ(param_hub_pending_count(hub()), 0);
    object_free(waiter);
}

}   // namespace

namespace {

// What the host's thread asks about the parameters at indices 0..3 in one
// round: their names, types, ranges and defaults by index, the automapping,
// and a device state change told to every record.
void askByIndex(t_param_hub* x, long round)
{
    for (t_atom_long i = 0; i < 4; ++i) {
        char* name = nullptr;
        if (param_hub_get_param_name(x, i, &name) == 0) {
            EXPECT_EQ(name[0], 'q');
        }
        param_hub_get_param_shortname(x, i, &name);
        t_int32 type = 0;
        t_int32 mode = 0;
        t_int32 has = 0;
        float lo = 0;
        float hi = 0;
        float value = 0;
        param_hub_get_param_type(x, i, &type);
        param_hub_get_param_value_range(x, i, &lo, &hi);
        param_hub_get_param_modmode(x, i, &mode);
        param_hub_get_param_modrange(x, i, &lo, &hi);
        param_hub_get_param_default(x, i, &value, &has);
    }
    long max = 0;
    long exists = 0;
    t_int32 indices[4];
    param_hub_get_max_automapping_index(x, &max);
    param_hub_get_automapping_indices(x, 0, 4, -1, indices);
    param_hub_automapping_index_exists(x, 0, &exists);
    param_hub_device_state(x, 1, round % 2);
}

// The host's thread asks about the parameters by index while the main thread
// makes parameters, numbers them and frees their records. A record the host
// found is held until its call is done with it, a free meanwhile waiting for
// that, and the lists the host walks are read under the hub's set lock:
// before, the host read records freed under it, which ThreadSanitizer
// reports. (The boxes stay until the host is done: a client freed while
// another thread notifies it is the notices' own matter.)
TEST_F(ParamHubThreads, HostQueriesByIndexWhileTheMainThreadFreesRecords)
{
    floatParams("q_first_", 1);
    gatherAndSwap();
    t_param_hub* x = hub();
    ASSERT_NE(x, nullptr);
    std::atomic<bool> stop{false};
    std::atomic<long> asked{0};
    std::thread host([&] {
        for (long round = 0; !stop.load(); ++round) {
            askByIndex(x, round);
            asked.fetch_add(1);
        }
    });
    std::vector<PvalBox*> kept;
    for (int round = 0; round < 60; ++round) {
        const std::string prefix = "q" + std::to_string(round) + "_";
        const std::vector<PvalBox*> boxes = floatParams(prefix.c_str(), 3);
        gatherAndSwap();
        // the host asks about these a few times before they go
        const long before = asked.load();
        for (long k = 0; k < 1000000 && asked.load() < before + 3; ++k)
            std::this_thread::yield();
        for (PvalBox* b : boxes) {
            object_free(rec(b));
            kept.push_back(b);
        }
    }
    stop.store(true);
    host.join();
    EXPECT_GE(asked.load(), 60);
    for (PvalBox* b : kept)
        object_free(b);
    param_hub_prune(x);
    // what is left answers as before
    gatherAndSwap();
    char* name = nullptr;
    EXPECT_EQ(param_hub_get_param_name(x, 0, &name), 0);
    EXPECT_STREQ(name, "q_first_0");
    EXPECT_EQ(param_hub_get_param_name(x, 1, &name), -1);
}

}   // namespace

namespace {

// A client of a record that, once armed, stays in the first "devicestatechanged"
// it is told (on the host's thread, which holds the current set's records for
// the call) until the main thread's free of the record has returned, or a
// bounded wait is over; and notes where and how often "willfree" is told.
struct HoldProbe {
    t_object ob;
};

std::atomic<bool> g_probeArmed{false};
std::atomic<bool> g_probeInHold{false};
std::atomic<bool> g_probeFreeReturned{false};
std::atomic<int> g_probeWillfree{0};
std::thread::id g_probeWillfreeThread;

void holdProbeNotify(HoldProbe*, t_symbol*, t_symbol* msg, void*, void*)
{
    if (msg == gensym("willfree")) {
        if (g_probeWillfree.fetch_add(1) == 0)
            g_probeWillfreeThread = std::this_thread::get_id();
        return;
    }
    if (msg != gensym("devicestatechanged") || !g_probeArmed.exchange(false))
        return;
    g_probeInHold.store(true);
    for (long i = 0; i < 200000 && !g_probeFreeReturned.load(); ++i)
        std::this_thread::yield();
}

t_class* holdProbeClass()
{
    static t_class* c = [] {
        t_class* k = class_new("ptest_hold_probe", nullptr, nullptr, sizeof(HoldProbe), nullptr, 0);
        class_addmethod(k, reinterpret_cast<method>(reinterpret_cast<void (*)()>(holdProbeNotify)), "notify", A_CANT,
                        0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

// The host's thread holds the current records for a call out to them when the
// main thread frees one. The free waits for the hold to end and finishes on
// the main thread, once: before, the main thread's free only gave back its
// reference and the record's free functions ran on the host's thread when the
// hold ended, against whatever the main thread was doing meanwhile.
TEST_F(ParamHubThreads, ARecordFreedWhileTheHostHoldsItIsFreedOnTheFreeingThreadAfterTheHold)
{
    const std::vector<PvalBox*> boxes = floatParams("h", 2);
    gatherAndSwap();
    t_param_hub* x = hub();
    t_param_object* r = rec(boxes[1]);
    auto* probe = static_cast<t_object*>(object_alloc(holdProbeClass()));
    ASSERT_NE(probe, nullptr);
    ASSERT_EQ(object_attach_byptr(probe, r), QOR_ERR_NONE);
    param_hub_device_state(x, 0x40, 0);
    g_probeInHold.store(false);
    g_probeFreeReturned.store(false);
    g_probeWillfree.store(0);
    g_probeWillfreeThread = std::thread::id{};
    g_probeArmed.store(true);
    std::thread host([&] { param_hub_device_state(x, 0x40, 1); });
    for (long i = 0; i < 1000000 && !g_probeInHold.load(); ++i)
        std::this_thread::yield();
    ASSERT_TRUE(g_probeInHold.load()) << "the host's call reached the record";
    object_free(r);
    g_probeFreeReturned.store(true);
    host.join();
    EXPECT_EQ(g_probeWillfree.load(), 1) << "the record was freed once";
    EXPECT_EQ(g_probeWillfreeThread, std::this_thread::get_id()) << "on the thread that freed it";
    // the other record answers as before; the freed one is gone from the indices
    char* name = nullptr;
    EXPECT_EQ(param_hub_get_param_name(x, 0, &name), 0);
    EXPECT_STREQ(name, "h0");
    EXPECT_EQ(param_hub_get_param_name(x, 1, &name), -1);
    param_hub_device_state(x, 0x40, 0);
    object_free(probe);
}

}   // namespace
