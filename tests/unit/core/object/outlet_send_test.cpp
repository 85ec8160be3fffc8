// Sending on outlets: delivery rules of typed and untyped outlets, outlet_atoms,
// the stack-overflow guard and its recovery per top-level patcher, and the
// per-thread send record.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "console_capture.h"
#include "core/object/inletoutlet_internal.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "wires_support.h"
#include "core/sched/critical_region.h"
#include "core/sched/sched_internal.h"

using namespace wires;

namespace {
void* const kSent = reinterpret_cast<void*>(1);

// The send tests run twice: with the process-wide barrier the system offers
// (an outermost send only stores its epoch, the reclaimer pays), and fenced,
// as where the system offers none (every outermost send issues a full fence).
struct SendPath : ::testing::TestWithParam<bool> {
    long previous = 0;
    void SetUp() override
    {
        previous = outlet_forcefence(GetParam() ? 1 : 0);
        if (GetParam()) {
            ASSERT_EQ(outlet_sendsfenced(), 1);
        }
    }
    void TearDown() override { outlet_forcefence(previous); }
};
struct Sends : SendPath {};
struct ThreadRecord : SendPath {};
struct Reclaim : SendPath {};

std::string path_name(const ::testing::TestParamInfo<bool>& info)
{
    return info.param ? "fenced" : "barrier";
}

INSTANTIATE_TEST_SUITE_P(Path, Sends, ::testing::Bool(), path_name);
INSTANTIATE_TEST_SUITE_P(Path, ThreadRecord, ::testing::Bool(), path_name);
INSTANTIATE_TEST_SUITE_P(Path, Reclaim, ::testing::Bool(), path_name);

TEST_P(Sends, OutletWithoutConnectionsStillAnswersSent)
{
    t_rx* src = make();
    void* out = intout(src);
    EXPECT_EQ(outlet_int(out, 1), kSent);
    object_free(src);
}

// Every kind of send on an outlet that has no connection (never had one, or
// lost its last) answers sent and reaches nobody; once connected, the same
// send reaches the receiver; an unconnected send inside another send leaves
// the outer one delivering.
TEST_P(Sends, EveryKindOfSendOnAnUnconnectedOutletAnswersSentAndReachesNobody)
{
    struct Case {
        const char* name;
        const char* type;   // the outlet's type (null: untyped)
        void* (*send)(void* out);
        long t_rx::*count;
    };
    const Case cases[] = {
        {"bang typed", "bang", [](void* o) { return outlet_bang(o); }, &t_rx::bangs},
        {"bang untyped", nullptr, [](void* o) { return outlet_bang(o); }, &t_rx::bangs},
        {"int typed", "int", [](void* o) { return outlet_int(o, 5); }, &t_rx::ints},
        {"int untyped", nullptr, [](void* o) { return outlet_int(o, 5); }, &t_rx::ints},
        {"float typed", "float", [](void* o) { return outlet_float(o, 0.5); }, &t_rx::floats},
        {"float untyped", nullptr, [](void* o) { return outlet_float(o, 0.5); }, &t_rx::floats},
        {"list", nullptr,
         [](void* o) {
             t_atom av[2];
             atom_setlong(av, 1);
             atom_setlong(av + 1, 2);
             return outlet_list(o, nullptr, 2, av);
         },
         &t_rx::ints},   // without a "list" method the receiver's "int" gets the first
        {"anything", nullptr,
         [](void* o) {
             t_atom a;
             atom_setlong(&a, 3);
             return outlet_anything(o, gensym("sends_word"), 1, &a);
         },
         &t_rx::lists},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        t_rx* src = make();
        auto* out = static_cast<t_outlet*>(outlet_new(src, c.type));
        t_rx* dst = make();
        EXPECT_EQ(c.send(out), kSent);   // never connected
        ASSERT_EQ(outlet_add(out, dst), 0);
        EXPECT_EQ(c.send(out), kSent);
        EXPECT_EQ(dst->*c.count, 1);
        ASSERT_EQ(outlet_rm(out, dst), 0);
        EXPECT_EQ(c.send(out), kSent);   // its last connection gone
        EXPECT_EQ(dst->*c.count, 1);
        object_free(src);
        object_free(dst);
    }

    t_rx* src = make();
    auto* front = static_cast<t_outlet*>(intout(src));
    t_rx* mid = make(1);
    mid->out = static_cast<t_outlet*>(intout(mid));   // never connected
    mid->resend = 1;
    t_rx* last = make(2);
    ASSERT_EQ(outlet_add(front, last), 0);
    ASSERT_EQ(outlet_add(front, mid), 0);   // delivered first
    take_order();
    EXPECT_EQ(outlet_int(front, 7), kSent);
    EXPECT_EQ(take_order(), (std::vector<int>{1, 2}));
    EXPECT_EQ(last->last_int, 7);
    for (t_rx* o : {src, mid, last})
        object_free(o);
}

TEST_P(Sends, TypedOutletToAnythingOnlyReceiverDeliversNothing)
{
    t_rx* src = make();
    void* out = intout(src);
    t_rx* dst = make(0, rx_anything_class());
    ASSERT_EQ(outlet_add(static_cast<t_outlet*>(out), dst), 0);
    qortest::ConsoleCapture capture;
    EXPECT_EQ(outlet_int(out, 4), kSent);
    EXPECT_EQ(dst->lists, 0);
    EXPECT_EQ(capture.size(), 0u);
    object_free(src);
    object_free(dst);
}

TEST_P(Sends, UntypedSendSkipsReceiversWithoutTheMethod)
{
    t_rx* src = make();
    t_outlet* out = static_cast<t_outlet*>(outlet_new(src, nullptr));
    t_rx* good = make(1);
    t_rx* lacking = make(2, rx_anything_class());
    ASSERT_EQ(outlet_add(out, good), 0);
    ASSERT_EQ(outlet_add(out, lacking), 0);   // delivered first
    take_order();
    qortest::ConsoleCapture capture;
    outlet_int(out, 3);
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "doesn't understand \"int\""));
    EXPECT_EQ(good->last_int, 3);
    EXPECT_EQ(take_order(), std::vector<int>{1});
    object_free(src);
    object_free(good);
    object_free(lacking);
}

TEST_P(Sends, AtomsChooseTheCallByTheirFirstAtom)
{
    t_rx* src = make();
    t_outlet* out = static_cast<t_outlet*>(outlet_new(src, nullptr));
    t_rx* dst = make();
    ASSERT_EQ(outlet_add(out, dst), 0);

    t_atom foo;
    atom_setsym(&foo, gensym("foo"));
    outlet_atoms(out, 1, &foo);
    EXPECT_EQ(dst->last_sel, gensym("foo"));
    EXPECT_EQ(dst->last_ac, 0);

    t_atom two[2];
    atom_setlong(two, 1);
    atom_setlong(two + 1, 2);
    outlet_atoms(out, 2, two);   // a list: without a "list" method the receiver's "int" gets 1
    EXPECT_EQ(dst->ints, 1);
    EXPECT_EQ(dst->last_int, 1);

    t_atom one;
    atom_setfloat(&one, 1.5);
    outlet_atoms(out, 1, &one);
    EXPECT_DOUBLE_EQ(dst->last_float, 1.5);
    EXPECT_EQ(outlet_atoms(out, 0, nullptr), nullptr);
    object_free(src);
    object_free(dst);
}

TEST_P(Sends, AnythingConvertsArgumentsForTypedMethods)
{
    t_rx* src = make();
    t_outlet* out = static_cast<t_outlet*>(outlet_new(src, nullptr));
    t_rx* dst = make();
    ASSERT_EQ(outlet_add(out, dst), 0);
    t_atom a;
    atom_setfloat(&a, 6.9);
    outlet_anything(out, gensym("in1"), 1, &a);
    EXPECT_EQ(dst->in1, 6);
    object_free(src);
    object_free(dst);
}

// An object that sends back into itself without end, inside one top-level
// patcher; another patcher keeps working; dismissing the error re-enables.
TEST(Overflow, RunawayRecursionDisablesOnlyItsTopLevelPatcher)
{
    t_object* top1 = make_patcher();
    t_object* sub1 = make_patcher(top1);
    t_object* top2 = make_patcher();

    t_rx* loop = make(1);
    loop->out = static_cast<t_outlet*>(intout(loop));
    put_in_patcher(&loop->ob, sub1);
    ASSERT_EQ(outlet_add(loop->out, loop), 0);
    loop->resend = -1;

    t_rx* other = make(2);
    other->out = static_cast<t_outlet*>(intout(other));
    put_in_patcher(&other->ob, top2);
    t_rx* sink = make(3);
    ASSERT_EQ(outlet_add(other->out, sink), 0);

    EXPECT_EQ(object_top_patcher(&loop->ob), top1);
    qortest::ConsoleCapture capture;
    EXPECT_EQ(outlet_int(loop->out, 0), kSent);   // the outermost send ran
    EXPECT_GT(loop->ints, 100);
    EXPECT_EQ(object_patcher_outletsdisabled(&loop->ob), 1);
    EXPECT_EQ(jpatcher_get_outletsdisabled(top1), 1);
    EXPECT_EQ(jpatcher_get_outletsdisabled(top2), 0);
    EXPECT_EQ(outlet_overflow_count(), 1);   // the disabled patcher

    sched_dequeue();   // the error is shown on the main thread
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR,
                                 "stack overflow -- outlets are disabled until this message is cleared"));

    const long before = loop->ints;
    EXPECT_EQ(outlet_int(loop->out, 0), nullptr);
    EXPECT_EQ(loop->ints, before);
    EXPECT_EQ(outlet_int(other->out, 5), kSent);
    EXPECT_EQ(sink->last_int, 5);

    jpatcher_dismiss_obtrusive_errors(top1);
    EXPECT_EQ(jpatcher_get_outletsdisabled(top1), 0);
    EXPECT_EQ(outlet_overflow_count(), 0);
    loop->resend = 2;
    EXPECT_EQ(outlet_int(loop->out, 0), kSent);
    EXPECT_EQ(loop->ints, before + 3);

    object_free(loop);
    object_free(other);
    object_free(sink);
    for (t_object* p : {sub1, top1, top2})
        object_free(p);
}

TEST(Overflow, RecursionOutsideAnyPatcherRecovers)
{
    t_rx* loop = make(1);
    loop->out = static_cast<t_outlet*>(intout(loop));
    ASSERT_EQ(outlet_add(loop->out, loop), 0);
    loop->resend = -1;
    outlet_int(loop->out, 0);
    EXPECT_EQ(outlet_overflow_count(), 0);
    loop->resend = 0;
    const long before = loop->ints;
    EXPECT_EQ(outlet_int(loop->out, 0), kSent);
    EXPECT_EQ(loop->ints, before + 1);
    object_free(loop);
}

TEST_P(ThreadRecord, DestroyingOneThreadsRecordLeavesOthersWorking)
{
    t_rx* src = make();
    void* out = intout(src);
    t_rx* dst = make();
    ASSERT_EQ(outlet_add(static_cast<t_outlet*>(out), dst), 0);
    EXPECT_EQ(outlet_int(out, 1), kSent);
    std::thread t([&] {
        EXPECT_EQ(outlet_int(out, 2), kSent);
        outlet_thread_destroy();
        EXPECT_EQ(outlet_int(out, 3), kSent);   // a new record
        outlet_thread_destroy();
    });
    t.join();
    EXPECT_EQ(outlet_int(out, 4), kSent);
    EXPECT_EQ(dst->ints, 4);
    object_free(src);
    object_free(dst);
}

// Removed connections stay readable while a send that may stand on them runs,
// and are freed later (use after free is caught by the sanitizer build).

struct t_hook {
    t_object ob;
    void (*fn)(t_hook*, t_atom_long);
    long hits;
};

void hook_int(t_hook* x, t_atom_long n)
{
    x->hits++;
    if (x->fn)
        x->fn(x, n);
}

t_class* hook_class()
{
    static t_class* c = [] {
        t_class* k = class_new("sends_hook", nullptr, nullptr, sizeof(t_hook), nullptr, 0);
        class_addmethod(k, as_method(hook_int), "int", A_LONG, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

t_hook* make_hook()
{
    auto* h = static_cast<t_hook*>(object_alloc(hook_class()));
    h->fn = nullptr;
    h->hits = 0;
    return h;
}

// Connects and disconnects enough receivers elsewhere to run the reclaimer.
void churn(int rounds)
{
    t_rx* src = make();
    t_outlet* out = static_cast<t_outlet*>(intout(src));
    t_rx* dst = make();
    for (int i = 0; i < rounds; ++i) {
        outlet_add(out, dst);
        outlet_rm(out, dst);
    }
    object_free(src);
    object_free(dst);
}

t_outlet* g_cut_out = nullptr;
std::vector<t_hook*>* g_cut_receivers = nullptr;

TEST_P(Reclaim, ReceiverThatDisconnectsEverythingMidSend)
{
    for (const bool typed : {true, false}) {
        t_rx* src = make();
        auto* out = static_cast<t_outlet*>(outlet_new(src, typed ? "int" : nullptr));
        std::vector<t_hook*> receivers;
        for (int i = 0; i < 40; ++i) {
            receivers.push_back(make_hook());
            ASSERT_EQ(outlet_add(out, receivers.back()), 0);
        }
        g_cut_out = out;
        g_cut_receivers = &receivers;
        receivers.back()->fn = [](t_hook* self, t_atom_long) {   // delivered first
            self->fn = nullptr;
            for (t_hook* r : *g_cut_receivers)
                outlet_rm(g_cut_out, r);
            churn(100);
        };
        EXPECT_EQ(outlet_int(out, 7), kSent);
        EXPECT_EQ(outlet_get(out), nullptr);
        churn(100);   // the send has returned: its nodes may go now
        long before = 0;
        for (t_hook* r : receivers)
            before += r->hits;
        EXPECT_EQ(outlet_int(out, 8), kSent);
        long after = 0;
        for (t_hook* r : receivers)
            after += r->hits;
        EXPECT_EQ(after, before);
        object_free(src);
        for (t_hook* r : receivers)
            object_free(r);
    }
}

// Freeing the retired nodes at once, without waiting for a batch, still keeps
// the nodes a running send stands on (the address checker catches a node freed
// under the send), and frees them once the send is over.
TEST_P(Reclaim, ReclaimNowKeepsTheNodesOfARunningSend)
{
    t_rx* src = make();
    auto* out = static_cast<t_outlet*>(outlet_new(src, nullptr));
    std::vector<t_hook*> receivers;
    for (int i = 0; i < 6; ++i) {
        receivers.push_back(make_hook());
        ASSERT_EQ(outlet_add(out, receivers.back()), 0);
    }
    g_cut_out = out;
    g_cut_receivers = &receivers;
    receivers.back()->fn = [](t_hook* self, t_atom_long) {   // delivered first
        self->fn = nullptr;
        for (t_hook* r : *g_cut_receivers)
            outlet_rm(g_cut_out, r);
        qor::GlobalRegion region;
        qor::wires::connection_reclaim_now();
    };
    EXPECT_EQ(outlet_int(out, 7), kSent);
    EXPECT_EQ(outlet_get(out), nullptr);
    {
        qor::GlobalRegion region;
        qor::wires::connection_reclaim_now();   // the send is over: its nodes go
    }
    long before = 0;
    for (t_hook* r : receivers)
        before += r->hits;
    EXPECT_EQ(outlet_int(out, 8), kSent);
    long after = 0;
    for (t_hook* r : receivers)
        after += r->hits;
    EXPECT_EQ(after, before);
    object_free(src);
    for (t_hook* r : receivers)
        object_free(r);
}

// Another thread stands inside a send while this thread removes every
// connection of that outlet and runs the reclaimer many times over.
TEST_P(Reclaim, SendOnAnotherThreadKeepsItsNodes)
{
    t_rx* src = make();
    t_outlet* out = static_cast<t_outlet*>(intout(src));
    static std::atomic<int> stage{0};
    stage = 0;
    t_hook* blocker = make_hook();
    blocker->fn = [](t_hook*, t_atom_long) {
        stage = 1;
        while (stage.load() != 2)
            std::this_thread::yield();
    };
    std::vector<t_hook*> rest;
    for (int i = 0; i < 8; ++i) {
        rest.push_back(make_hook());
        ASSERT_EQ(outlet_add(out, rest.back()), 0);
    }
    ASSERT_EQ(outlet_add(out, blocker), 0);   // delivered first

    std::thread sender([&] {
        EXPECT_EQ(outlet_int(out, 1), kSent);
        outlet_thread_destroy();
    });
    while (stage.load() != 1)
        std::this_thread::yield();
    outlet_rm(out, blocker);
    for (auto r = rest.rbegin(); r != rest.rend(); ++r)   // from the head: each keeps its next link
        outlet_rm(out, *r);
    churn(200);
    stage = 2;
    sender.join();
    long delivered = 0;
    for (t_hook* r : rest)
        delivered += r->hits;
    EXPECT_EQ(blocker->hits, 1);
    EXPECT_EQ(delivered, 8);   // the send walked on through the removed nodes
    churn(100);
    object_free(src);
    object_free(blocker);
    for (t_hook* r : rest)
        object_free(r);
}

// A thread forgets its send record (outlet_thread_destroy) before a send,
// inside an earlier send, or inside the very send that then stands in a
// receiver while this thread removes every connection of that outlet and runs
// the reclaimer: the send keeps its nodes and walks on through them.
std::atomic<int> g_held_stage{0};
std::atomic<bool> g_destroy_in_held{false};

void forget_record(t_hook*, t_atom_long)
{
    outlet_thread_destroy();
}

void hold_send(t_hook*, t_atom_long)
{
    if (g_destroy_in_held.load())
        outlet_thread_destroy();
    g_held_stage = 1;
    while (g_held_stage.load() != 2)
        std::this_thread::yield();
}

TEST_P(ThreadRecord, SendsAfterForgettingTheRecordKeepTheirNodes)
{
    enum class When { before_the_send, inside_an_earlier_send, inside_the_send };
    struct Case {
        const char* name;
        When when;
    };
    const Case cases[] = {
        {"forgotten before the send", When::before_the_send},
        {"forgotten inside an earlier send", When::inside_an_earlier_send},
        {"forgotten inside the send", When::inside_the_send},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        t_rx* src = make();
        t_outlet* out = static_cast<t_outlet*>(intout(src));
        t_outlet* earlier = static_cast<t_outlet*>(intout(src));
        t_hook* forgetter = make_hook();
        if (k.when == When::inside_an_earlier_send)
            forgetter->fn = forget_record;
        ASSERT_EQ(outlet_add(earlier, forgetter), 0);
        t_hook* blocker = make_hook();
        blocker->fn = hold_send;
        std::vector<t_hook*> rest;
        for (int i = 0; i < 8; ++i) {
            rest.push_back(make_hook());
            ASSERT_EQ(outlet_add(out, rest.back()), 0);
        }
        ASSERT_EQ(outlet_add(out, blocker), 0);   // delivered first
        g_held_stage = 0;
        g_destroy_in_held = k.when == When::inside_the_send;

        void* answer = nullptr;
        void* later = nullptr;
        std::thread sender([&] {
            EXPECT_EQ(outlet_int(earlier, 0), kSent);   // the thread's record is made
            if (k.when == When::before_the_send)
                outlet_thread_destroy();
            answer = outlet_int(out, 1);
            later = outlet_int(out, 2);   // after the reclaim: reaches nobody
            outlet_thread_destroy();
        });
        while (g_held_stage.load() != 1)
            std::this_thread::yield();
        outlet_rm(out, blocker);
        for (auto r = rest.rbegin(); r != rest.rend(); ++r)
            outlet_rm(out, *r);
        churn(200);
        g_held_stage = 2;
        sender.join();
        EXPECT_EQ(answer, kSent);
        EXPECT_EQ(later, kSent);
        EXPECT_EQ(blocker->hits, 1);
        long delivered = 0;
        for (t_hook* r : rest)
            delivered += r->hits;
        EXPECT_EQ(delivered, 8) << "the send lost its nodes";
        EXPECT_EQ(outlet_overflow_count(), 0);
        churn(100);
        object_free(src);
        object_free(forgetter);
        object_free(blocker);
        for (t_hook* r : rest)
            object_free(r);
    }
    g_destroy_in_held = false;
}

// Typed bang, int and float sends to one connection and to several: every
// receiver gets the value with its type, the newest connection first.
TEST_P(Sends, TypedOutletsReachOneOrSeveralConnectionsInOrder)
{
    struct Case {
        const char* type;
        int receivers;
    };
    const Case cases[] = {{"bang", 1}, {"bang", 3}, {"int", 1}, {"int", 3}, {"float", 1}, {"float", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " x" + std::to_string(c.receivers));
        t_rx* src = make();
        void* out = outlet_new(src, c.type);
        std::vector<t_rx*> dst;
        for (int i = 0; i < c.receivers; ++i) {
            dst.push_back(make(i + 1));
            ASSERT_EQ(outlet_add(static_cast<t_outlet*>(out), dst.back()), 0);
        }
        take_order();
        const std::string type = c.type;
        void* sent = type == "bang" ? outlet_bang(out) : type == "int" ? outlet_int(out, -7) : outlet_float(out, 2.5);
        EXPECT_EQ(sent, kSent);
        std::vector<int> expected;
        for (int i = c.receivers; i >= 1; --i)
            expected.push_back(i);
        EXPECT_EQ(take_order(), expected);
        for (t_rx* d : dst) {
            EXPECT_EQ(d->bangs + d->ints + d->floats, 1);
            if (type == "int") {
                EXPECT_EQ(d->ints, 1);
                EXPECT_EQ(d->last_int, -7);
            } else if (type == "float") {
                EXPECT_EQ(d->floats, 1);
                EXPECT_DOUBLE_EQ(d->last_float, 2.5);
            } else {
                EXPECT_EQ(d->bangs, 1);
            }
        }
        object_free(src);
        for (t_rx* d : dst)
            object_free(d);
    }
}

t_outlet* g_lone_out = nullptr;
t_hook* g_lone_other = nullptr;

// The only receiver of a typed send changes that outlet's connections while it
// runs: a receiver connected meanwhile (at the head) is not reached by this
// send but by the next; removing itself and connecting another ends the send
// after it all the same.
TEST_P(Reclaim, LoneReceiverChangesItsOutletMidSend)
{
    for (const bool remove_self : {false, true}) {
        SCOPED_TRACE(remove_self ? "removes itself" : "stays");
        t_rx* src = make();
        auto* out = static_cast<t_outlet*>(intout(src));
        t_hook* lone = make_hook();
        g_lone_other = make_hook();
        g_lone_out = out;
        ASSERT_EQ(outlet_add(out, lone), 0);
        if (remove_self)
            lone->fn = [](t_hook* self, t_atom_long) {
                self->fn = nullptr;
                outlet_rm(g_lone_out, self);
                outlet_add(g_lone_out, g_lone_other);
                churn(100);
            };
        else
            lone->fn = [](t_hook* self, t_atom_long) {
                self->fn = nullptr;
                outlet_add(g_lone_out, g_lone_other);
            };
        EXPECT_EQ(outlet_int(out, 1), kSent);
        EXPECT_EQ(lone->hits, 1);
        EXPECT_EQ(g_lone_other->hits, 0);
        EXPECT_EQ(outlet_int(out, 2), kSent);
        EXPECT_EQ(g_lone_other->hits, 1);
        EXPECT_EQ(lone->hits, remove_self ? 1 : 2);
        object_free(src);
        object_free(lone);
        object_free(g_lone_other);
        g_lone_other = nullptr;
        g_lone_out = nullptr;
    }
}

// A send answers 1 when its message went out, whatever the receiving methods
// return, also when it is nested inside another send and its last (or only)
// connection is delivered last: callers such as "bag" stop sending on an
// answer of 0.

struct t_answering {
    t_object ob;
    void* answer;   // what its methods return
    long hits;
};

void* answering_bang(t_answering* x)
{
    x->hits++;
    return x->answer;
}

void* answering_int(t_answering* x, t_atom_long)
{
    x->hits++;
    return x->answer;
}

void* answering_float(t_answering* x, double)
{
    x->hits++;
    return x->answer;
}

t_class* answering_class()
{
    static t_class* c = [] {
        t_class* k = class_new("sends_answering", nullptr, nullptr, sizeof(t_answering), nullptr, 0);
        class_addmethod(k, as_method(answering_bang), "bang", 0);
        class_addmethod(k, as_method(answering_int), "int", A_LONG, 0);
        class_addmethod(k, as_method(answering_float), "float", A_FLOAT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

// Sends on its outlet when it gets an int and keeps the send's answer.
struct t_relay {
    t_object ob;
    t_outlet* out;
    const char* kind;   // "bang", "int" or "float"
    void* answer;
};

void relay_int(t_relay* x, t_atom_long n)
{
    const std::string kind = x->kind;
    x->answer = kind == "bang"  ? outlet_bang(x->out)
                : kind == "int" ? outlet_int(x->out, n)
                                : outlet_float(x->out, 0.5);
}

t_class* relay_class()
{
    static t_class* c = [] {
        t_class* k = class_new("sends_relay", nullptr, nullptr, sizeof(t_relay), nullptr, 0);
        class_addmethod(k, as_method(relay_int), "int", A_LONG, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

TEST_P(Sends, NestedSendAnswersSentWhateverItsReceiversReturn)
{
    struct Case {
        const char* kind;
        bool typed;
        int receivers;
        void* returned;
    };
    void* const odd = reinterpret_cast<void*>(7);
    const Case cases[] = {
        {"bang", true, 1, nullptr},   {"bang", true, 2, nullptr},  {"bang", false, 1, nullptr},
        {"int", true, 1, nullptr},    {"int", true, 1, odd},       {"int", true, 3, nullptr},
        {"int", false, 1, nullptr},   {"int", false, 2, odd},      {"float", true, 1, nullptr},
        {"float", true, 2, odd},      {"float", false, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + (c.typed ? " typed x" : " untyped x") + std::to_string(c.receivers) +
                     (c.returned ? " returning 7" : " returning 0"));
        t_rx* src = make();
        auto* front = static_cast<t_outlet*>(intout(src));
        auto* relay = static_cast<t_relay*>(object_alloc(relay_class()));
        relay->kind = c.kind;
        relay->answer = reinterpret_cast<void*>(-1);
        relay->out = static_cast<t_outlet*>(outlet_new(relay, c.typed ? c.kind : nullptr));
        ASSERT_EQ(outlet_add(front, relay), 0);
        std::vector<t_answering*> dst;
        for (int i = 0; i < c.receivers; ++i) {
            dst.push_back(static_cast<t_answering*>(object_alloc(answering_class())));
            dst.back()->answer = c.returned;
            dst.back()->hits = 0;
            ASSERT_EQ(outlet_add(relay->out, dst.back()), 0);
        }
        EXPECT_EQ(outlet_int(front, 3), kSent);
        EXPECT_EQ(relay->answer, kSent);
        for (t_answering* d : dst)
            EXPECT_EQ(d->hits, 1);
        object_free(src);
        object_free(relay);
        for (t_answering* d : dst)
            object_free(d);
    }
}

// After sends nested through every kind of outlet (typed sends that take the
// direct path, untyped ones that scan their receivers), the thread is outside
// any send again once the outermost returns: a runaway recursion sent next is
// stopped and its overflow finished by its own outermost send, and the send
// after that is delivered once.
TEST(Overflow, NestedSendsOfEveryKindLeaveTheThreadOutsideAnySend)
{
    struct Case {
        const char* kind;
        bool typed;
    };
    const Case cases[] = {{"bang", true}, {"bang", false}, {"int", true},
                          {"int", false}, {"float", true}, {"float", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + (c.typed ? " typed" : " untyped"));
        t_rx* src = make();
        auto* front = static_cast<t_outlet*>(intout(src));
        auto* relay = static_cast<t_relay*>(object_alloc(relay_class()));
        relay->kind = c.kind;
        relay->out = static_cast<t_outlet*>(outlet_new(relay, c.typed ? c.kind : nullptr));
        t_rx* sink = make();
        ASSERT_EQ(outlet_add(front, relay), 0);
        ASSERT_EQ(outlet_add(relay->out, sink), 0);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(outlet_int(front, 3), kSent);
        EXPECT_EQ(sink->ints + sink->bangs + sink->floats, 3);

        t_rx* loop = make(1);
        loop->out = static_cast<t_outlet*>(intout(loop));
        ASSERT_EQ(outlet_add(loop->out, loop), 0);
        loop->resend = -1;
        outlet_int(loop->out, 0);
        EXPECT_EQ(outlet_overflow_count(), 0);   // finished by the recursion's outermost send
        loop->resend = 0;
        const long before = loop->ints;
        EXPECT_EQ(outlet_int(loop->out, 0), kSent);
        EXPECT_EQ(loop->ints, before + 1);
        for (void* o : {static_cast<void*>(src), static_cast<void*>(relay), static_cast<void*>(sink),
                        static_cast<void*>(loop)})
            object_free(o);
    }
}

// Runaway recursion through methods whose last act is their own send (such a
// method is compiled to a jump into the send): the stack guard still stops it
// and the thread recovers, also when the recursion runs through the last of
// several connections. A method that is not stopped gives up after a bound
// far above any stack, so a failure ends the test instead of hanging it.

constexpr long kTailRelayBound = 20'000'000;

struct t_tailrelay {
    t_object ob;
    t_outlet* out;
    long hits;
};

// Ends in a jump into the send whatever the optimisation level of test code.
#if defined(__clang__)
#define TAILRELAY_JUMP(call) [[clang::musttail]] return call
#else
#define TAILRELAY_JUMP(call) return call
#endif

#if !defined(__clang__)
__attribute__((optimize("optimize-sibling-calls")))
#endif
void* tailrelay_int(void* o, t_atom_long n)
{
    auto* x = static_cast<t_tailrelay*>(o);
    if (++x->hits > kTailRelayBound)
        return nullptr;
    TAILRELAY_JUMP(outlet_int(x->out, n + 1));
}
#undef TAILRELAY_JUMP

t_class* tailrelay_class()
{
    static t_class* c = [] {
        t_class* k = class_new("sends_tailrelay", nullptr, nullptr, sizeof(t_tailrelay), nullptr, 0);
        class_addmethod(k, as_method(tailrelay_int), "int", A_LONG, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

TEST(Overflow, RecursionThroughMethodsEndingInTheirSendIsStopped)
{
    struct Case {
        const char* name;
        bool typed;
        int ring;         // objects in the loop, each sending to the next
        bool side_sink;   // the first object also sends to a sink, delivered before the loop
    };
    const Case cases[] = {
        {"self typed", true, 1, false},    {"self untyped", false, 1, false}, {"ring of two typed", true, 2, false},
        {"self last of two", true, 1, true}, {"ring last of two", true, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<t_tailrelay*> ring;
        for (int i = 0; i < c.ring; ++i) {
            ring.push_back(static_cast<t_tailrelay*>(object_alloc(tailrelay_class())));
            ring.back()->hits = 0;
            ring.back()->out = static_cast<t_outlet*>(outlet_new(ring.back(), c.typed ? "int" : nullptr));
        }
        for (int i = 0; i < c.ring; ++i)
            ASSERT_EQ(outlet_add(ring[i]->out, ring[(i + 1) % c.ring]), 0);
        t_rx* sink = make();
        if (c.side_sink) {
            ASSERT_EQ(outlet_add(ring[0]->out, sink), 0);   // the newest: delivered first
        }
        t_rx* src = make();
        auto* front = static_cast<t_outlet*>(intout(src));
        ASSERT_EQ(outlet_add(front, ring[0]), 0);

        EXPECT_EQ(outlet_int(front, 0), kSent);
        long hits = 0;
        for (t_tailrelay* r : ring)
            hits += r->hits;
        EXPECT_GT(hits, 100);
        EXPECT_LE(hits, kTailRelayBound);
        EXPECT_EQ(outlet_overflow_count(), 0);
        if (c.side_sink) {
            EXPECT_GT(sink->ints, 0);
        }

        // recovered: the same objects deliver again once the loop is cut
        outlet_rm(ring.back()->out, ring[0]);
        for (t_tailrelay* r : ring)
            r->hits = 0;
        EXPECT_EQ(outlet_int(front, 0), kSent);
        for (t_tailrelay* r : ring)
            EXPECT_EQ(r->hits, 1);

        object_free(src);
        object_free(sink);
        for (t_tailrelay* r : ring)
            object_free(r);
    }
}

// The first send a thread makes finds the thread without its record and makes
// it on the way. Each kind of send, as the first of a new thread, is delivered
// and answers sent; the thread's later sends are delivered too.
TEST_P(Sends, EachKindOfSendAsAThreadsFirstIsDelivered)
{
    struct Case {
        const char* name;
        const char* type;   // the outlet's type, null for untyped
        void* (*send)(void* out);
        long t_rx::*counter;
    };
    static t_atom pair[2];
    atom_setlong(pair, 1);
    atom_setlong(pair + 1, 2);
    const Case cases[] = {
        {"bang typed", "bang", [](void* o) { return outlet_bang(o); }, &t_rx::bangs},
        {"bang untyped", nullptr, [](void* o) { return outlet_bang(o); }, &t_rx::bangs},
        {"int typed", "int", [](void* o) { return outlet_int(o, 5); }, &t_rx::ints},
        {"int untyped", nullptr, [](void* o) { return outlet_int(o, 5); }, &t_rx::ints},
        {"float typed", "float", [](void* o) { return outlet_float(o, 0.5); }, &t_rx::floats},
        {"float untyped", nullptr, [](void* o) { return outlet_float(o, 0.5); }, &t_rx::floats},
        // without a "list" method the receiver's "int" gets the first
        {"list", nullptr, [](void* o) { return outlet_list(o, nullptr, 2, pair); }, &t_rx::ints},
        {"anything", nullptr, [](void* o) { return outlet_anything(o, gensym("pair"), 2, pair); }, &t_rx::lists},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        t_rx* src = make();
        void* out = outlet_new(src, c.type);
        t_rx* dst = make();
        ASSERT_EQ(outlet_add(static_cast<t_outlet*>(out), dst), 0);
        void* first = nullptr;
        void* second = nullptr;
        std::thread t([&] {
            first = c.send(out);
            second = c.send(out);
            outlet_thread_destroy();
        });
        t.join();
        EXPECT_EQ(first, kSent);
        EXPECT_EQ(second, kSent);
        EXPECT_EQ(dst->*c.counter, 2);
        EXPECT_EQ(outlet_overflow_count(), 0);
        object_free(src);
        object_free(dst);
    }
}

// A runaway recursion that is a new thread's very first send is stopped at the
// thread's stack limit like any other, and the thread sends normally after.
TEST(Overflow, RunawayRecursionAsAThreadsFirstSendIsStopped)
{
    t_rx* loop = make(1);
    loop->out = static_cast<t_outlet*>(intout(loop));
    ASSERT_EQ(outlet_add(loop->out, loop), 0);
    long during = -1;
    long after = -1;
    void* answer = nullptr;
    std::thread t([&] {
        loop->resend = -1;
        outlet_int(loop->out, 0);
        during = loop->ints;
        loop->resend = 0;
        answer = outlet_int(loop->out, 0);
        after = loop->ints;
        outlet_thread_destroy();
    });
    t.join();
    EXPECT_GT(during, 1);   // it did recurse before it was stopped
    EXPECT_EQ(outlet_overflow_count(), 0);
    EXPECT_EQ(answer, kSent);
    EXPECT_EQ(after, during + 1);
    object_free(loop);
}

}  // namespace
