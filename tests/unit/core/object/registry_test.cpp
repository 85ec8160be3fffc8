// Object registry: reference-counted registration, names taken by other
// objects, namespaces, subscriptions, attachment and notification.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "console_capture.h"
#include "fresh_process.h"
#include "core/object/registry_internal.h"
#include "core/object/symbol.h"
#include "handoff_support.h"
#include "wires_support.h"

using namespace wires;

namespace {
t_symbol* nobox()
{
    return gensym("nobox");
}
}  // namespace

TEST(Registry, RegisteringTwiceHoldsTwoReferences)
{
    t_rx* a = make();
    t_symbol* name = gensym("wires_reg_twice");
    EXPECT_EQ(object_register(nobox(), name, a), a);
    EXPECT_EQ(object_register(nobox(), name, a), a);
    EXPECT_EQ(object_findregistered_regob(nobox(), name)->refcount, 2);
    object_free(a);
    EXPECT_TRUE(alive(a));
    EXPECT_EQ(object_findregistered(nobox(), name), a);
    EXPECT_EQ(object_findregistered_regob(nobox(), name)->refcount, 1);
    object_free(a);
    EXPECT_FALSE(alive(a));
    EXPECT_EQ(object_findregistered(nobox(), name), nullptr);
}

// A retain and its release leave the registration's count as it was; the
// registrations still hold the object until each is dropped.
TEST(Registry, ARetainAndItsReleaseLeaveTheRegistration)
{
    t_rx* a = make();
    t_symbol* name = gensym("wires_reg_retain");
    ASSERT_EQ(object_register(nobox(), name, a), a);
    ASSERT_EQ(object_register(nobox(), name, a), a);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(object_retain(a), QOR_ERR_NONE);
        EXPECT_EQ(object_release(a), QOR_ERR_NONE);
        EXPECT_TRUE(alive(a));
        EXPECT_EQ(object_findregistered_regob(nobox(), name)->refcount, 2) << "after pair " << i;
    }
    object_free(a);
    EXPECT_TRUE(alive(a));
    EXPECT_EQ(object_findregistered_regob(nobox(), name)->refcount, 1);
    object_free(a);
    EXPECT_FALSE(alive(a));
    EXPECT_EQ(object_findregistered(nobox(), name), nullptr);
}

// A registered object registered again under another name moves to it; once
// unregistered it registers afresh; the "box" and "nobox" tables answer the
// same through every call.
TEST(Registry, ANewNameMovesTheRegistration)
{
    for (t_symbol* ns : {nobox(), gensym("box"), gensym("wires_reg_other_ns")}) {
        t_rx* a = make();
        t_symbol* first = gensym("wires_reg_move_1");
        t_symbol* second = gensym("wires_reg_move_2");
        ASSERT_EQ(object_register(ns, first, a), a) << ns->s_name;
        ASSERT_EQ(object_register(ns, second, a), a) << ns->s_name;
        t_symbol* got_ns = nullptr;
        t_symbol* got = nullptr;
        ASSERT_EQ(object_findregisteredbyptr(&got_ns, &got, a), 0);
        EXPECT_EQ(got_ns, ns);
        EXPECT_EQ(got, second);
        EXPECT_EQ(object_findregistered(ns, first), nullptr);
        EXPECT_EQ(object_findregistered(ns, second), a);
        EXPECT_NE(reg_object_namespace_lookup(ns), nullptr);
        EXPECT_EQ(object_unregister(a), 0);
        EXPECT_EQ(object_findregisteredbyptr(&got_ns, &got, a), -1);
        EXPECT_EQ(object_findregistered(ns, second), nullptr);
        ASSERT_EQ(object_register(ns, first, a), a);
        EXPECT_EQ(object_findregistered(ns, first), a);
        object_free(a);
        EXPECT_FALSE(alive(a));
        EXPECT_EQ(object_findregistered(ns, first), nullptr);
    }
}

TEST(Registry, TakenNameGivesTheHolderOrNothing)
{
    t_rx* a = make();
    t_symbol* name = gensym("wires_reg_taken");
    ASSERT_EQ(object_register(nobox(), name, a), a);

    t_rx* b = make();   // same class: b is freed, a gains a reference
    EXPECT_EQ(object_register(nobox(), name, b), a);
    EXPECT_FALSE(alive(b));
    EXPECT_EQ(object_findregistered_regob(nobox(), name)->refcount, 2);

    t_rx* c = make(0, rx_anything_class());   // another class: null, c freed
    EXPECT_EQ(object_register(nobox(), name, c), nullptr);
    EXPECT_FALSE(alive(c));
    EXPECT_EQ(object_findregistered(nobox(), name), a);

    object_free(a);
    object_free(a);
    EXPECT_FALSE(alive(a));
}

// Objects of one class registered under one name from several threads at once:
// one holds the name, every other is freed and adds a reference to it.
TEST(Registry, OneNameTakenFromManyThreadsHasOneHolder)
{
    constexpr int kThreads = 6;
    for (int round = 0; round < 20; ++round) {
        t_symbol* name = gensym(("wires_reg_race_" + std::to_string(round)).c_str());
        std::vector<t_rx*> made(kThreads);
        for (t_rx*& m : made)
            m = make();
        std::vector<void*> got(kThreads);
        qortest::run_together(kThreads, [&](int t) {
            got[t] = object_register(nobox(), name, made[t]);
        });
        void* holder = object_findregistered(nobox(), name);
        ASSERT_NE(holder, nullptr);
        int alive_count = 0;
        for (int t = 0; t < kThreads; ++t) {
            EXPECT_EQ(got[t], holder) << "round " << round;
            alive_count += made[t] == holder ? 1 : 0;
        }
        EXPECT_EQ(alive_count, 1);
        EXPECT_EQ(object_findregistered_regob(nobox(), name)->refcount, kThreads);
        for (int t = 0; t < kThreads; ++t)
            object_free(holder);
        EXPECT_EQ(object_findregistered(nobox(), name), nullptr);
    }
}

TEST(Registry, SecondNamespaceIsRefused)
{
    t_rx* a = make();
    t_symbol* name = gensym("wires_reg_ns");
    ASSERT_EQ(object_register(nobox(), name, a), a);
    qortest::ConsoleCapture capture;
    EXPECT_EQ(object_register(gensym("box"), name, a), nullptr);
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR,
                                 "object_register: object already registered in nobox, cannot reregister in box"));
    EXPECT_EQ(object_findregistered(gensym("box"), name), nullptr);
    object_free(a);
}

TEST(Registry, UniqueNamesAndTheEmptyName)
{
    t_rx* a = make();
    ASSERT_EQ(object_register(nobox(), nullptr, a), a);
    t_symbol* ns = nullptr;
    t_symbol* name = nullptr;
    ASSERT_EQ(object_findregisteredbyptr(&ns, &name, a), 0);
    EXPECT_EQ(ns, nobox());
    EXPECT_EQ(symbol_is_unique(name), 1);
    const t_ptr_int pool = symbol_unique_poolsize();
    EXPECT_EQ(object_register(nobox(), gensym(""), a), a);   // unregisters
    EXPECT_EQ(object_findregisteredbyptr(&ns, &name, a), -1);
    EXPECT_EQ(symbol_unique_poolsize(), pool + 1);
    object_free(a);
    EXPECT_FALSE(alive(a));
}

// A generated name goes back to the pool once, when no namespace holds it any
// more: held in two namespaces, it waits for the second unregistering; given
// back again by hand after that, it is refused with an error.
TEST(Registry, AGeneratedNameIsPooledWhenNoNamespaceHoldsIt)
{
    struct Step {
        const char* label;
        bool second_namespace;
    };
    const Step steps[] = {{"one namespace, then a second release", false}, {"two namespaces", true}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.label);
        t_symbol* name = symbol_unique();
        t_symbol* other_ns = gensym("wires_reg_pool_ns");
        t_rx* a = make();
        t_rx* b = make();
        ASSERT_EQ(object_register(nobox(), name, a), a);
        if (step.second_namespace) {
            ASSERT_EQ(object_register(other_ns, name, b), b);
        }
        const std::string refused = std::string(name->s_name) + " is already free";
        qortest::ConsoleCapture capture;
        const t_ptr_int pool = symbol_unique_poolsize();
        EXPECT_EQ(object_unregister(a), QOR_ERR_NONE);
        if (step.second_namespace) {
            EXPECT_EQ(symbol_unique_poolsize(), pool) << "still held in the other namespace";
            EXPECT_EQ(object_findregistered(other_ns, name), b);
            EXPECT_EQ(object_unregister(b), QOR_ERR_NONE);
        } else {
            symbol_unique_release(name);
        }
        EXPECT_EQ(symbol_unique_poolsize(), pool + 1);
        EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, refused), step.second_namespace ? 0u : 1u);
        object_free(a);
        object_free(b);
    }
}

// A generated name held in three namespaces (one of them made only after the
// name was first registered) goes back to the pool with the last of them to
// let it go, whatever the order, and once; a namespace whose generated names
// have all gone keeps none of them back.
TEST(Registry, AGeneratedNameInSeveralNamespacesIsPooledByTheLast)
{
    const int orders[][3] = {{0, 1, 2}, {2, 1, 0}, {1, 2, 0}};
    static int run = 0;   // a namespace of this run only, made after the first registration
    for (const auto& order : orders) {
        const std::string made_late = "wires_reg_pool_late_" + std::to_string(run++);
        SCOPED_TRACE(made_late);
        t_symbol* name = symbol_unique();
        t_symbol* alone = symbol_unique();
        t_symbol* spaces[3] = {nobox(), gensym("wires_reg_pool_ns"), gensym(made_late.c_str())};
        t_rx* held[3];
        for (int i = 0; i < 3; ++i) {
            held[i] = make();
            ASSERT_EQ(object_register(spaces[i], name, held[i]), held[i]);
        }
        qortest::ConsoleCapture capture;
        const t_ptr_int pool = symbol_unique_poolsize();
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(symbol_unique_poolsize(), pool) << "still held: " << 3 - k;
            EXPECT_EQ(object_unregister(held[order[k]]), QOR_ERR_NONE);
        }
        EXPECT_EQ(symbol_unique_poolsize(), pool + 1);
        EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, "already free"), 0u);
        // alone in a namespace again: pooled at once
        ASSERT_EQ(object_register(spaces[order[2]], alone, held[0]), held[0]);
        EXPECT_EQ(object_unregister(held[0]), QOR_ERR_NONE);
        EXPECT_EQ(symbol_unique_poolsize(), pool + 2);
        for (t_rx* x : held)
            object_free(x);
    }
}

// More generated names than the registry has keys to count them by, so that
// many share a key however the keys fall: each name still goes back to the
// pool exactly when the last namespace holding it lets it go, shared key or not.
TEST(Registry, ManyGeneratedNamesArePooledEachByItsOwnRegistrations)
{
    QORTEST_IN_FRESH_PROCESS();   // fills the pool far past its floor
    constexpr int kNames = 70000;
    t_symbol* other_ns = gensym("wires_reg_pool_ns");
    std::vector<t_rx*> in_nobox(kNames), in_other;
    for (int i = 0; i < kNames; ++i) {
        t_symbol* name = symbol_unique();
        in_nobox[i] = make();
        ASSERT_EQ(object_register(nobox(), name, in_nobox[i]), in_nobox[i]);
        if (i % 7 == 0) {   // every seventh held in a second namespace too
            in_other.push_back(make());
            ASSERT_EQ(object_register(other_ns, name, in_other.back()), in_other.back());
        }
    }
    qortest::ConsoleCapture capture;
    const t_ptr_int pool = symbol_unique_poolsize();
    for (t_rx* x : in_nobox)
        EXPECT_EQ(object_unregister(x), QOR_ERR_NONE);
    const auto held_elsewhere = static_cast<t_ptr_int>(in_other.size());
    EXPECT_EQ(symbol_unique_poolsize(), pool + kNames - held_elsewhere) << "the names held elsewhere wait";
    for (t_rx* x : in_other)
        EXPECT_EQ(object_unregister(x), QOR_ERR_NONE);
    EXPECT_EQ(symbol_unique_poolsize(), pool + kNames);
    EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, "already free"), 0u);
    for (t_rx* x : in_nobox)
        object_free(x);
    for (t_rx* x : in_other)
        object_free(x);
}

// A name generated past the six-digit count goes back to the pool on unregistering.
TEST(Registry, LongUniqueNamesGoBackToThePool)
{
    const t_int64 before = symbol_unique_setcount(5000000);
    t_rx* a = make();
    ASSERT_EQ(object_register(nobox(), nullptr, a), a);
    t_symbol* ns = nullptr;
    t_symbol* name = nullptr;
    ASSERT_EQ(object_findregisteredbyptr(&ns, &name, a), 0);
    EXPECT_EQ(std::strlen(name->s_name), 11u) << name->s_name;
    const t_ptr_int pool = symbol_unique_poolsize();
    EXPECT_EQ(object_unregister(a), QOR_ERR_NONE);
    EXPECT_EQ(symbol_unique_poolsize(), pool + 1);
    object_free(a);
    symbol_unique_setcount(before);
}

TEST(Registry, SubscribersAttachWhenTheNameIsRegistered)
{
    t_symbol* name = gensym("wires_reg_sub");
    t_rx* client = make();
    t_rx* filtered = make();
    EXPECT_EQ(object_subscribe(nobox(), name, nullptr, client), nullptr);
    EXPECT_EQ(object_subscribe(nobox(), name, gensym("wires_rx_anything"), filtered), nullptr);

    t_rx* a = make();
    ASSERT_EQ(object_register(nobox(), name, a), a);
    EXPECT_EQ(client->notify_msg, gensym("subscribe_attach"));
    EXPECT_EQ(client->notify_data, a);
    EXPECT_EQ(filtered->notifies, 0);

    object_notify(a, gensym("wires_ping"), nullptr);
    EXPECT_EQ(client->notify_msg, gensym("wires_ping"));
    EXPECT_EQ(client->notify_sender, &a->ob);
    EXPECT_EQ(filtered->notifies, 0);

    object_free(a);   // "free" goes to the client; the subscription stays
    EXPECT_EQ(client->notify_msg, gensym("free"));
    t_rx* d = make();
    ASSERT_EQ(object_register(nobox(), name, d), d);
    EXPECT_EQ(client->notify_msg, gensym("subscribe_attach"));
    EXPECT_EQ(client->notify_data, d);

    EXPECT_EQ(object_unsubscribe(nobox(), name, nullptr, client), 0);
    const long seen = client->notifies;
    object_notify(d, gensym("wires_ping"), nullptr);
    EXPECT_EQ(client->notifies, seen);
    object_free(d);
    object_free(client);
    object_unsubscribe(nobox(), name, gensym("wires_rx_anything"), filtered);
    object_free(filtered);
}

// The registry's start-up under the object layer's name, as another file calls
// it: a later call answers 0 again and keeps the tables, and the attach
// notice a subscriber hears is the symbol kept in ps_subscribe_attach.
TEST(Registry, StartUpUnderItsOwnNameKeepsTheAttachSymbol)
{
    t_rx* a = make();
    ASSERT_EQ(object_register(nobox(), gensym("wires_reg_init"), a), a);
    EXPECT_EQ(reg_object_init(), 0);
    EXPECT_EQ(reg_object_init(), 0);
    EXPECT_EQ(object_findregistered(nobox(), gensym("wires_reg_init")), a) << "a second start-up keeps the tables";
    ASSERT_NE(ps_subscribe_attach, nullptr);
    EXPECT_EQ(ps_subscribe_attach, gensym("subscribe_attach"));

    t_rx* client = make();
    t_symbol* name = gensym("wires_reg_init_sub");
    object_subscribe(nobox(), name, nullptr, client);
    t_rx* b = make();
    ASSERT_EQ(object_register(nobox(), name, b), b);
    EXPECT_EQ(client->notify_msg, ps_subscribe_attach);
    object_unsubscribe(nobox(), name, nullptr, client);
    object_free(b);
    object_free(client);
    object_free(a);
}

TEST(Registry, SelfAttachmentAndDetachment)
{
    t_rx* a = make();
    t_symbol* name = gensym("wires_reg_self");
    ASSERT_EQ(object_register(nobox(), name, a), a);
    EXPECT_EQ(object_attach(nobox(), name, a), a);
    object_notify(a, gensym("wires_self"), nullptr);
    EXPECT_EQ(a->notifies, 1);
    EXPECT_EQ(object_detach(nobox(), name, a), 0);
    object_notify(a, gensym("wires_self"), nullptr);
    EXPECT_EQ(a->notifies, 1);
    object_free(a);
    EXPECT_EQ(object_notify(nullptr, gensym("wires_self"), nullptr), -1);
}

TEST(Registry, FreedClientIsDetachedFromEveryServer)
{
    t_rx* s1 = make();
    t_rx* s2 = make();
    ASSERT_EQ(object_register(nobox(), gensym("wires_reg_s1"), s1), s1);
    ASSERT_EQ(object_register(nobox(), gensym("wires_reg_s2"), s2), s2);
    t_rx* client = make();
    EXPECT_EQ(object_attach_byptr(client, s1), 0);
    EXPECT_EQ(object_attach_byptr(client, s2), 0);
    object_free(client);
    EXPECT_EQ(object_findregistered_regob(nobox(), gensym("wires_reg_s1"))->clients
                  ? hashtab_getsize(object_findregistered_regob(nobox(), gensym("wires_reg_s1"))->clients)
                  : 0,
              0);
    object_notify(s1, gensym("wires_after"), nullptr);   // must not reach the freed client
    object_notify(s2, gensym("wires_after"), nullptr);

    t_rx* stray = make();
    t_rx* unregistered = make();
    qortest::ConsoleCapture capture;
    EXPECT_EQ(object_attach_byptr(stray, unregistered), -1);
    EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, "is not registered. trying to attach wires_rx"), 1u);
    object_free(stray);
    object_free(unregistered);
    object_free(s1);
    object_free(s2);
}

// One thread registers objects under a few names (some twice) and unregisters
// them while another attaches to and detaches from those names: the registry
// reads its tables inside the global region without their buckets' locks, and
// every change to them is made inside it. In the end no name is held.
TEST(Registry, RegistrationsComeAndGoBesideAttachmentsOnAnotherThread)
{
    t_symbol* names[3] = {gensym("wires_reg_churn_0"), gensym("wires_reg_churn_1"), gensym("wires_reg_churn_2")};
    t_rx* client = make();
    std::atomic<bool> done{false};
    std::atomic<int> odd{0};
    qortest::run_together(2, [&](int t) {
        if (t == 0) {
            for (int i = 0; i < 600; ++i) {
                t_rx* a = make();
                t_symbol* name = names[i % 3];
                if (object_register(nobox(), name, a) != a)
                    odd.fetch_add(1);
                if (i % 2 && object_register(nobox(), name, a) != a)   // a second reference
                    odd.fetch_add(1);
                int rounds = 0;
                while (object_unregister(a) == QOR_ERR_GENERIC && ++rounds < 4) {
                }
                if (rounds != (i % 2))
                    odd.fetch_add(1);
                object_free(a);
            }
            done.store(true);
            return;
        }
        for (int i = 0; !done.load(); ++i) {
            t_symbol* name = names[i % 3];
            if (object_attach(nobox(), name, client))
                object_detach(nobox(), name, client);
        }
    });
    EXPECT_EQ(odd.load(), 0);
    for (t_symbol* name : names)
        EXPECT_EQ(object_findregistered(nobox(), name), nullptr) << name->s_name;
    object_free(client);
}

// One thread registers and unregisters objects under one name over and over
// while another looks the name up and reads the object it answers: a lookup
// never reads a record unregistering has freed, and answers null or one of
// the objects (all kept alive for the whole run).
TEST(Registry, LookupsBesideUnregisteringOnAnotherThread)
{
    constexpr int kObjects = 4;
    t_symbol* name = gensym("wires_reg_lookup_race");
    t_rx* objects[kObjects];
    for (int i = 0; i < kObjects; ++i)
        objects[i] = make(100 + i);
    std::atomic<bool> done{false};
    std::atomic<int> odd{0};
    qortest::run_together(2, [&](int t) {
        if (t == 0) {
            for (int i = 0; i < 4000; ++i) {
                t_rx* a = objects[i % kObjects];
                if (object_register(nobox(), name, a) != a)
                    odd.fetch_add(1);
                if (object_unregister(a) != QOR_ERR_NONE)
                    odd.fetch_add(1);
            }
            done.store(true);
            return;
        }
        while (!done.load()) {
            auto* got = static_cast<t_rx*>(object_findregistered(nobox(), name));
            if (!got)
                continue;
            bool known = false;
            for (t_rx* o : objects)
                known = known || o == got;
            if (!known || got->tag < 100 || got->tag >= 100 + kObjects)
                odd.fetch_add(1);
        }
    });
    EXPECT_EQ(odd.load(), 0);
    EXPECT_EQ(object_findregistered(nobox(), name), nullptr);
    for (t_rx* o : objects)
        object_free(o);
}

// One thread registers objects under one name, attaches a client and
// unregisters them (the client hears "free") while another notifies those
// objects' clients: the notifier reads each store's flags and names as
// unregistering changes them, and the records as it frees them. Once all is
// unregistered the client hears nothing more.
TEST(Registry, NotificationsBesideUnregisteringOnAnotherThread)
{
    constexpr int kObjects = 3;
    t_symbol* name = gensym("wires_reg_notify_race");
    t_rx* objects[kObjects];
    for (int i = 0; i < kObjects; ++i)
        objects[i] = make(200 + i);
    t_rx* client = make();
    std::atomic<bool> done{false};
    std::atomic<int> odd{0};
    qortest::run_together(2, [&](int t) {
        if (t == 0) {
            for (int i = 0; i < 1500; ++i) {
                t_rx* a = objects[i % kObjects];
                if (object_register(nobox(), name, a) != a)
                    odd.fetch_add(1);
                if (object_attach(nobox(), name, client) != a)
                    odd.fetch_add(1);
                if (object_unregister(a) != QOR_ERR_NONE)
                    odd.fetch_add(1);
            }
            done.store(true);
            return;
        }
        for (int i = 0; !done.load(); ++i)
            object_notify(objects[i % kObjects], gensym("wires_ping"), nullptr);
    });
    EXPECT_EQ(odd.load(), 0);
    EXPECT_EQ(object_findregistered(nobox(), name), nullptr);
    long heard = 0;
    {
        std::lock_guard lock(g_rx_mutex);
        heard = client->notifies;
    }
    EXPECT_GE(heard, 1500);
    for (t_rx* o : objects)
        object_notify(o, gensym("wires_ping"), nullptr);
    {
        std::lock_guard lock(g_rx_mutex);
        EXPECT_EQ(client->notifies, heard);
    }
    for (t_rx* o : objects)
        object_free(o);
    object_free(client);
}

namespace {

// Clients that note the order they are told in and may act on the registry
// from inside their notice (once, on the notice named "reg_act").
struct t_noticerx {
    t_object ob;
    int tag;
};

enum class Act { none, detachLater, detachSelf, attachNew, freeLater, freeSender };

struct NoticeScene {
    std::vector<int> told;
    std::vector<void*> data;   // each notice's data, beside `told`
    bool acted = false;
    Act act = Act::none;
    t_noticerx* actor = nullptr;
    t_noticerx* target = nullptr;   // the client acted on (or the one attached)
    t_symbol* name = nullptr;
    // freeSender: the sender freed, and another of its class made in its
    // place (its block, most likely), with `witness` as its box
    t_object* sender = nullptr;
    t_object* replacement = nullptr;
    t_object* witness = nullptr;
};
NoticeScene* g_scene = nullptr;

// Objects of a box class: a notice from one is passed on to its box.
t_class* boxsender_class()
{
    static t_class* c = [] {
        t_class* k = class_new("reg_boxsender", nullptr, nullptr, sizeof(t_object), nullptr, 0);
        k->c_flags |= CLASS_FLAG_BOX;
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

void* noticerx_notify(t_noticerx* x, t_symbol*, t_symbol* msg, void*, void* data)
{
    NoticeScene& s = *g_scene;
    s.told.push_back(x->tag);
    s.data.push_back(data);
    if (msg != gensym("reg_act") || x != s.actor || s.acted)
        return nullptr;
    s.acted = true;
    switch (s.act) {
    case Act::none: break;
    case Act::detachLater: object_detach(nobox(), s.name, s.target); break;
    case Act::detachSelf: object_detach(nobox(), s.name, x); break;
    case Act::attachNew: object_attach(nobox(), s.name, s.target); break;
    case Act::freeLater:
        if (s.target)
            object_free(s.target);
        break;
    case Act::freeSender:
        object_free(s.sender);
        s.replacement = static_cast<t_object*>(object_alloc(boxsender_class()));
        object_obex_storeflags(s.replacement, gensym("#B"), s.witness, OBJ_FLAG_REF);
        break;
    }
    return nullptr;
}

t_class* noticerx_class()
{
    static t_class* c = [] {
        t_class* k = class_new("reg_noticerx", nullptr, nullptr, sizeof(t_noticerx), nullptr, 0);
        class_addmethod(k, reinterpret_cast<method>(noticerx_notify), "notify", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

t_noticerx* make_noticerx(int tag)
{
    auto* x = static_cast<t_noticerx*>(object_alloc(noticerx_class()));
    x->tag = tag;
    return x;
}

// The tags of the clients of (nobox, name) in the order a walk of the table gives them.
std::vector<int> clients_in_table_order(t_symbol* name)
{
    std::vector<int> tags;
    t_reg_object* ro = object_findregistered_regob(nobox(), name);
    if (!ro || !ro->clients)
        return tags;
    long n = 0;
    t_symbol** keys = nullptr;
    hashtab_getkeys(ro->clients, &n, &keys);
    for (long i = 0; i < n; ++i)
        tags.push_back(reinterpret_cast<t_noticerx*>(keys[i])->tag);
    if (keys)
        sysmem_freeptr(keys);
    return tags;
}

// A server registered under `name` with `count` clients (tagged 1..count),
// the first client in the table's order set to act on the last (or on a
// fresh client when attaching). Everything goes when the scene ends.
struct ActingScene {
    NoticeScene scene;
    t_rx* server = nullptr;
    std::vector<t_noticerx*> clients;
    std::vector<int> order;   // the tags in the table's order at the start
    t_noticerx* fresh = nullptr;

    ActingScene(const char* name, int count, Act act)
    {
        g_scene = &scene;
        scene.name = gensym(name);
        server = make();
        EXPECT_EQ(object_register(nobox(), scene.name, server), server);
        for (int i = 0; i < count; ++i) {
            clients.push_back(make_noticerx(i + 1));
            EXPECT_EQ(object_attach(nobox(), scene.name, clients.back()), server);
        }
        order = clients_in_table_order(scene.name);
        EXPECT_EQ(order.size(), static_cast<size_t>(count));
        scene.act = act;
        scene.actor = byTag(order.front());
        if (act == Act::attachNew)
            scene.target = fresh = make_noticerx(100);
        else if (removesOne())
            scene.target = byTag(order.back());
    }
    ~ActingScene()
    {
        object_free(server);
        for (t_noticerx* x : clients)
            if (scene.act != Act::freeLater || x != scene.target)
                object_free(x);
        if (fresh)
            object_free(fresh);
        g_scene = nullptr;
    }
    t_noticerx* byTag(int tag) const { return clients[static_cast<size_t>(tag - 1)]; }
    // whether the actor detaches or frees another client during the first notice
    bool removesOne() const
    {
        return (scene.act == Act::detachLater || scene.act == Act::freeLater) && order.size() > 1;
    }
    // who the first notice reaches: those attached when it began, less the one removed
    std::vector<int> firstTold() const
    {
        std::vector<int> told = order;
        if (removesOne())
            told.pop_back();
        return told;
    }
};

}  // namespace

// A notice reaches the clients attached when it starts, in the order of the
// clients table, whatever their number; a client detached or freed by an
// earlier one during the notice is not told, one attached during it is told
// from the next notice on.
TEST(Registry, NoticesReachTheClientsAttachedWhenTheyStartInTableOrder)
{
    struct Case {
        int clients;
        Act act;
    };
    const Case cases[] = {
        {1, Act::none},        {3, Act::none},        {8, Act::none},       {9, Act::none},
        {20, Act::none},       {3, Act::detachLater}, {8, Act::detachLater}, {9, Act::detachLater},
        {20, Act::detachLater}, {2, Act::detachSelf},  {12, Act::detachSelf}, {1, Act::attachNew},
        {8, Act::attachNew},   {15, Act::attachNew},  {4, Act::freeLater},  {16, Act::freeLater},
        {16, Act::attachNew},  {17, Act::detachLater}, {17, Act::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.clients << " clients, act " << static_cast<int>(c.act));
        ActingScene a("reg_notice_order", c.clients, c.act);
        NoticeScene& scene = a.scene;
        t_rx* server = a.server;
        const std::vector<int> expected = a.firstTold();
        object_notify(server, gensym("reg_act"), nullptr);
        EXPECT_EQ(scene.told, expected);

        // the next notice reaches exactly those attached now, in table order
        const int gone = a.removesOne() ? a.order.back() : 0;
        scene.told.clear();
        object_notify(server, gensym("reg_again"), nullptr);
        EXPECT_EQ(scene.told, clients_in_table_order(scene.name));
        std::vector<int> now = scene.told;
        std::sort(now.begin(), now.end());
        std::vector<int> attached;
        for (int i = 1; i <= c.clients; ++i)
            if (i != gone && !(c.act == Act::detachSelf && i == a.order.front()))
                attached.push_back(i);
        if (a.fresh)
            attached.push_back(100);
        EXPECT_EQ(now, attached);
    }
}

// A series of notices is heard as the same notices one by one: each reaches
// the clients attached when it starts, in table order, the first client
// acting on the registry during the first notice.
TEST(Registry, ASeriesOfNoticesIsHeardAsNoticesOneByOne)
{
    struct Case {
        int clients;
        Act act;
    };
    const Case cases[] = {
        {1, Act::none},        {3, Act::none},        {8, Act::none},      {9, Act::none},
        {3, Act::detachLater}, {9, Act::detachLater}, {2, Act::detachSelf}, {1, Act::attachNew},
        {8, Act::attachNew},   {4, Act::freeLater},   {16, Act::none},      {16, Act::attachNew},
        {17, Act::none},
    };
    int series[3];
    void* const data[3] = {&series[0], &series[1], &series[2]};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.clients << " clients, act " << static_cast<int>(c.act));
        ActingScene a("reg_notice_series", c.clients, c.act);
        NoticeScene& scene = a.scene;
        t_rx* server = a.server;

        EXPECT_EQ(object_notify_series(server, gensym("reg_act"), 3, data), QOR_ERR_NONE);

        // the first notice: those attached when it began, less one detached
        // or freed by an earlier client; the next ones: those attached after
        const std::vector<int> first = a.firstTold();
        const std::vector<int> after = clients_in_table_order(scene.name);
        std::vector<int> expected;
        std::vector<void*> expectedData;
        for (int k = 0; k < 3; ++k)
            for (int tag : k == 0 ? first : after) {
                expected.push_back(tag);
                expectedData.push_back(data[k]);
            }
        EXPECT_EQ(scene.told, expected);
        EXPECT_EQ(scene.data, expectedData);
    }
    // nothing to tell, or a sender that is no object
    t_rx* quiet = make();
    EXPECT_EQ(object_notify_series(quiet, gensym("reg_act"), 0, nullptr), QOR_ERR_NONE);
    object_free(quiet);
    EXPECT_EQ(object_notify_series(nullptr, gensym("reg_act"), 3, data), QOR_ERR_GENERIC);
}

namespace {

// Clients of other classes: one whose notify method notes its tag negated,
// one without a notify method.
void* otherrx_notify(t_noticerx* x, t_symbol*, t_symbol*, void*, void* data)
{
    g_scene->told.push_back(-x->tag);
    g_scene->data.push_back(data);
    return nullptr;
}

t_noticerx* make_rx_of(const char* classname, method notify, int tag)
{
    t_class* c = class_findbyname(gensym("nobox"), gensym(classname));
    if (!c) {
        c = class_new(classname, nullptr, nullptr, sizeof(t_noticerx), nullptr, 0);
        if (notify)
            class_addmethod(c, notify, "notify", A_CANT, 0);
        class_register(gensym("nobox"), c);
    }
    auto* x = static_cast<t_noticerx*>(object_alloc(c));
    x->tag = tag;
    return x;
}

}  // namespace

// Clients of different classes each hear a notice through their own notify
// method, one without such a method hears nothing; the same for every notice
// of a series.
TEST(Registry, EachClientHearsNoticesThroughItsOwnMethod)
{
    NoticeScene scene;
    g_scene = &scene;
    t_symbol* name = gensym("reg_notice_methods");
    t_rx* server = make();
    ASSERT_EQ(object_register(nobox(), name, server), server);
    std::vector<t_noticerx*> clients = {
        make_noticerx(1),
        make_rx_of("reg_otherrx", reinterpret_cast<method>(otherrx_notify), 2),
        make_rx_of("reg_deafrx", nullptr, 3),
        make_noticerx(4),
        make_rx_of("reg_otherrx", reinterpret_cast<method>(otherrx_notify), 5),
    };
    for (t_noticerx* c : clients)
        ASSERT_EQ(object_attach(nobox(), name, c), server);
    // what one notice is heard as: each tag in table order, negated by the
    // second class, left out for the deaf one
    std::vector<int> once;
    for (int tag : clients_in_table_order(name))
        if (tag != 3)
            once.push_back(tag == 2 || tag == 5 ? -tag : tag);
    ASSERT_EQ(once.size(), 4u);

    object_notify(server, gensym("reg_methods"), nullptr);
    EXPECT_EQ(scene.told, once);

    int series[3];
    void* const data[3] = {&series[0], &series[1], &series[2]};
    for (int round = 0; round < 2; ++round) {   // the second with every method kept
        SCOPED_TRACE(round);
        scene.told.clear();
        scene.data.clear();
        EXPECT_EQ(object_notify_series(server, gensym("reg_methods"), 3, data), QOR_ERR_NONE);
        std::vector<int> expected;
        std::vector<void*> expectedData;
        for (void* d : data)
            for (int tag : once) {
                expected.push_back(tag);
                expectedData.push_back(d);
            }
        EXPECT_EQ(scene.told, expected);
        EXPECT_EQ(scene.data, expectedData);
    }
    object_free(server);
    for (t_noticerx* c : clients)
        object_free(c);
    g_scene = nullptr;
}

// The copy of a server's clients that notices read goes with its registration:
// once unregistered nobody is told, and registered again (under another name)
// only the clients attached since are told; a server freed after having
// clients takes its copy with it.
TEST(Registry, NoticesFollowTheServerThroughUnregisteringAndRegisteringAgain)
{
    NoticeScene scene;
    g_scene = &scene;
    t_symbol* first = gensym("reg_notice_again_1");
    t_symbol* second = gensym("reg_notice_again_2");
    t_rx* server = make();
    std::vector<t_noticerx*> clients;
    for (int i = 1; i <= 3; ++i)
        clients.push_back(make_noticerx(i));
    auto told = [&](const char* msg) {
        scene.told.clear();
        object_notify(server, gensym(msg), nullptr);
        std::vector<int> tags = scene.told;
        std::sort(tags.begin(), tags.end());
        return tags;
    };
    ASSERT_EQ(object_register(nobox(), first, server), server);
    ASSERT_EQ(object_attach(nobox(), first, clients[0]), server);
    ASSERT_EQ(object_attach(nobox(), first, clients[1]), server);
    EXPECT_EQ(told("reg_again_ping"), (std::vector<int>{1, 2}));

    scene.told.clear();
    EXPECT_EQ(object_unregister(server), QOR_ERR_NONE);
    std::vector<int> heardFree = scene.told;
    std::sort(heardFree.begin(), heardFree.end());
    EXPECT_EQ(heardFree, (std::vector<int>{1, 2}));   // "free", to the clients attached
    EXPECT_EQ(told("reg_again_ping"), std::vector<int>{});

    ASSERT_EQ(object_register(nobox(), second, server), server);
    EXPECT_EQ(told("reg_again_ping"), std::vector<int>{});
    ASSERT_EQ(object_attach(nobox(), second, clients[2]), server);
    EXPECT_EQ(told("reg_again_ping"), std::vector<int>{3});
    EXPECT_EQ(object_detach(nobox(), second, clients[2]), QOR_ERR_NONE);
    EXPECT_EQ(told("reg_again_ping"), std::vector<int>{});
    ASSERT_EQ(object_attach(nobox(), second, clients[0]), server);
    EXPECT_EQ(told("reg_again_ping"), std::vector<int>{1});

    object_free(server);   // unregistered and its store freed with its copy
    for (t_noticerx* x : clients)
        object_free(x);
    g_scene = nullptr;
}

namespace {

// Clients freed on one thread while another tells them notices. Each notice
// reads the client twice, some time apart, and counts what it finds torn: a
// client whose free went on while it was being told (its state dropped by
// its free function, or its memory given back).
enum class Ending { detachInFree, detachBeforeFree, leftAttached };

struct t_lateclient {
    t_object ob;
    std::atomic<int> alive;
    Ending ending;
    t_symbol* name;
};

std::atomic<long> g_late_told{0};
std::atomic<long> g_late_torn{0};
t_object* g_late_spare = nullptr;   // attached and detached by receivers, under the global region

bool late_whole(const t_lateclient* x)
{
    return x->alive.load() == 1 && x->ob.o_magic != 0;
}

void* lateclient_notify(t_lateclient* x, t_symbol*, t_symbol* msg, void*, void*)
{
    if (msg == gensym("free"))
        return nullptr;
    if (!late_whole(x))
        g_late_torn.fetch_add(1);
    // the receiver takes the global region while told (the freeing thread
    // must not wait for it inside the region)
    if (g_late_spare && object_attach(nobox(), x->name, g_late_spare))
        object_detach(nobox(), x->name, g_late_spare);
    // a while inside the notice (a spin: yields would make the test slow under load)
    int whole = 0;
    for (int k = 0; k < 1000; ++k)
        whole += late_whole(x) ? 1 : 0;
    if (whole != 1000 || !late_whole(x))
        g_late_torn.fetch_add(1);
    g_late_told.fetch_add(1);
    return nullptr;
}

// A client detached by its free function, or before, drops its state there;
// one left attached keeps it (notices reach it until the store's going
// detaches it: only its memory must not go meanwhile).
void* lateclient_free(t_lateclient* x)
{
    if (x->ending == Ending::detachInFree)
        object_detach(nobox(), x->name, x);
    if (x->ending != Ending::leftAttached)
        x->alive.store(0);
    return nullptr;
}

t_class* lateclient_class()
{
    static t_class* c = [] {
        t_class* k = class_new("reg_lateclient", nullptr, reinterpret_cast<method>(lateclient_free),
                               sizeof(t_lateclient), nullptr, 0);
        class_addmethod(k, reinterpret_cast<method>(lateclient_notify), "notify", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

}  // namespace

// A client freed on one thread while another keeps telling it notices (one by
// one, or as a series): once its free has detached it, no other thread calls
// it, so no notice finds it torn; whether its free function detaches it, it
// was detached before, or the store's going detaches it. Receivers on the
// telling thread take the global region meanwhile. ThreadSanitizer reports
// the old delivery, which told a client after its free had begun.
TEST(Registry, ClientsFreedWhileAnotherThreadTellsThemAreNotToldAfterTheirFree)
{
    struct Case {
        Ending ending;
        bool series;
        int clients;   // per round: a few (read from the server's copy) or many
    };
    const Case cases[] = {
        {Ending::detachInFree, false, 2},     {Ending::detachInFree, true, 3},
        {Ending::detachInFree, false, 12},    {Ending::detachBeforeFree, false, 3},
        {Ending::detachBeforeFree, true, 2},  {Ending::leftAttached, false, 3},
        {Ending::leftAttached, false, 10},
    };
    t_symbol* name = gensym("reg_late_server");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ending " << static_cast<int>(c.ending) << ", series " << c.series
                                        << ", " << c.clients << " clients");
        t_rx* server = make();
        ASSERT_EQ(object_register(nobox(), name, server), server);
        g_late_spare = reinterpret_cast<t_object*>(make());
        g_late_told.store(0);
        g_late_torn.store(0);
        std::atomic<bool> done{false};
        std::thread teller([&] {
            int payload[2] = {};
            void* const data[2] = {&payload[0], &payload[1]};
            while (!done.load()) {
                if (c.series)
                    object_notify_series(server, gensym("reg_late_ping"), 2, data);
                else
                    object_notify(server, gensym("reg_late_ping"), nullptr);
            }
        });
        constexpr int kRounds = 40;
        for (int round = 0; round < kRounds; ++round) {
            std::vector<t_lateclient*> clients;
            for (int i = 0; i < c.clients; ++i) {
                auto* x = static_cast<t_lateclient*>(object_alloc(lateclient_class()));
                ASSERT_NE(x, nullptr);
                x->alive.store(1);
                x->ending = c.ending;
                x->name = name;
                ASSERT_EQ(object_attach(nobox(), name, x), server);
                clients.push_back(x);
            }
            // told a few times before they go (bounded)
            const long before = g_late_told.load();
            for (long k = 0; k < 2000000 && g_late_told.load() < before + 2; ++k)
                std::this_thread::yield();
            for (t_lateclient* x : clients) {
                if (c.ending == Ending::detachBeforeFree) {
                    EXPECT_EQ(object_detach(nobox(), name, x), QOR_ERR_NONE);
                }
                object_free(x);
            }
        }
        done.store(true);
        teller.join();
        EXPECT_EQ(g_late_torn.load(), 0);
        EXPECT_GE(g_late_told.load(), kRounds);
        object_free(g_late_spare);
        g_late_spare = nullptr;
        object_free(server);
    }
}

// A box passes its notices on to its box once its clients were told; a
// client that frees the box during the notice (and makes another in its
// place) ends it there: nothing of the freed box is read, so the
// replacement's box hears nothing. One by one or as a series.
TEST(Registry, ABoxFreedByAClientDuringItsNoticeIsNotReadAfterIt)
{
    t_symbol* name = gensym("reg_box_sender");
    t_symbol* boxName = gensym("reg_box_sender_box");
    t_symbol* otherName = gensym("reg_box_sender_other");
    for (const bool series : {false, true}) {
        SCOPED_TRACE(series ? "series" : "one by one");
        NoticeScene scene;
        g_scene = &scene;
        scene.name = name;
        // the boxes hear the notices passed on to them (each tells itself)
        t_noticerx* box = make_noticerx(98);
        t_noticerx* other = make_noticerx(99);
        ASSERT_EQ(object_register(nobox(), boxName, box), box);
        ASSERT_EQ(object_attach(nobox(), boxName, box), box);
        ASSERT_EQ(object_register(nobox(), otherName, other), other);
        ASSERT_EQ(object_attach(nobox(), otherName, other), other);
        auto* sender = static_cast<t_object*>(object_alloc(boxsender_class()));
        object_obex_storeflags(sender, gensym("#B"), &box->ob, OBJ_FLAG_REF);
        ASSERT_EQ(object_register(nobox(), name, sender), sender);
        t_noticerx* client = make_noticerx(1);
        ASSERT_EQ(object_attach(nobox(), name, client), sender);

        // the main path: the client, then the box
        object_notify(sender, gensym("reg_plain"), nullptr);
        EXPECT_EQ(scene.told, (std::vector<int>{1, 98}));

        scene.told.clear();
        scene.act = Act::freeSender;
        scene.actor = client;
        scene.sender = sender;
        scene.witness = &other->ob;
        int payload[2] = {};
        void* const data[2] = {&payload[0], &payload[1]};
        if (series)
            object_notify_series(sender, gensym("reg_act"), 2, data);
        else
            object_notify(sender, gensym("reg_act"), nullptr);
        // (the freed box's own "willfree" and "free" reach its client and box)
        EXPECT_TRUE(scene.acted);
        EXPECT_EQ(std::count(scene.told.begin(), scene.told.end(), 99), 0);
        ASSERT_NE(scene.replacement, nullptr);
        object_free(scene.replacement);
        object_free(client);
        object_free(box);
        object_free(other);
        g_scene = nullptr;
    }
}
