// The message stack and debugger: traced sends stop at a break bit, step,
// continue, run to the end, auto-step after the interval and abort silently.
// The nested event loop of a stop is driven by the test through the wait
// hook, with a clock the test advances (no wall-clock time).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "console_capture.h"
#include "core/object/msgstack.h"
#include "core/app/qorobject.h"
#include "qor/qor.h"
#include "method_cast.h"

namespace {

// A receiver: records its tag, the stack depth and what the stack holds when
// it gets an int, then passes n on through its own outlet.
struct t_drx {
    // The header must stay the first member: receivers are cast between t_object* and t_drx*, as
    // wait_hook does to read the tag.
    t_object ob;
    int tag;
    void* out;
    // An object to look up on the stack during a delivery; null skips the lookup and records 0.
    t_object* unrelated;
};

struct MsgstackSeen {
    int tag;
    long depth;
    long contains_self;
    long contains_unrelated;
};
std::vector<MsgstackSeen> s_seen;

void drx_int(t_drx* x, t_atom_long n)
{
    // Recording comes before the send below, so s_seen lists deliveries in the order they begin.
    // Recorded afterwards, a receiver further down the chain would appear ahead of the one that
    // sent to it.
    s_seen.push_back({x->tag, msg_stack_objectcount(), msg_stack_contains_object(&x->ob),
                      x->unrelated ? msg_stack_contains_object(x->unrelated) : 0});
    if (x->out)
        outlet_int(x->out, n + 1);
}

t_class* drx_class()
{
    // The static initializer runs once, so the class is registered a single time however many
    // receivers are made.
    static t_class* c = [] {
        t_class* k = class_new("msgstack_rx", nullptr, nullptr, sizeof(t_drx), nullptr, 0, 0);
        class_addmethod(k, as_method(drx_int), "int", A_LONG, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

t_drx* make(int tag, bool with_outlet)
{
    auto* x = static_cast<t_drx*>(object_alloc(drx_class()));
    x->tag = tag;
    x->out = with_outlet ? intout(x) : nullptr;
    x->unrelated = nullptr;
    return x;
}

// Connects `out` to the receivers so that they are reached in the order given.
void connect_in_order(void* out, std::vector<t_drx*> rx)
{
    // Connections are added back to front because the one added last is reached first. For {a, b},
    // b is added and then a, and a message reaches a before b.
    for (auto it = rx.rbegin(); it != rx.rend(); ++it)
        ASSERT_EQ(outlet_add(static_cast<t_outlet*>(out), &(*it)->ob), 0);
}

t_dll* connection_to(void* out, t_drx* rx)
{
    for (t_dll* d = static_cast<t_outlet*>(out)->o_connections; d; d = d->d_next)
        if (d->d_receiver == &rx->ob)
            return d;
    return nullptr;
}

// The break bit sits on one connection, not on the receiver, so the same object could be reached
// without a stop through another outlet. The flag is widened before it is inverted so that
// clearing it keeps the upper bits of the 64-bit field.
void set_break(void* out, t_drx* rx, bool on)
{
    t_dll* d = connection_to(out, rx);
    ASSERT_NE(d, nullptr);
    if (on)
        d->d_monitorflags |= DLL_MONITOR_BREAK;
    else
        d->d_monitorflags &= ~static_cast<t_uint64>(DLL_MONITOR_BREAK);
}

// --- the driven nested loop ----------------------------------------------------

struct Stop {
    int pending;       // tag of the receiver the stop waits before
    long canstep;
    std::vector<int> delivered;   // tags delivered before the stop
    int polls;         // clock advances until the loop ended
};
std::vector<Stop> s_stops;
// Plays the user's part at each stop. When it is empty, only auto-stepping can end the wait before
// the poll limit.
std::function<void()> s_onstop;
bool s_woken = false;
t_uint32 s_now = 100000;
constexpr t_uint32 kTick = 500;

t_uint32 fake_clock()
{
    return s_now;
}

void wait_hook()
{
    Stop st{};
    // The pending delivery is already on the stack when the stop begins, so the top entry names
    // the receiver that is about to get the message. Without one, pending becomes -1, which no
    // receiver uses as a tag.
    t_msg_stack_node* top = msg_stack_top(msg_stack_current());
    st.pending = top && top->receiver ? reinterpret_cast<t_drx*>(top->receiver)->tag : -1;
    st.canstep = msg_debug_canstep();
    for (const MsgstackSeen& s : s_seen)
        st.delivered.push_back(s.tag);
    // Must be cleared before s_onstop runs: a step or continue issued there can call wake_hook at
    // once, and clearing later would lose that wake. In that case the loop below does not run and
    // polls stays 0.
    s_woken = false;
    if (s_onstop)
        s_onstop();
    // the main tick: the clock moves on and the debugger polls auto-stepping
    while (!s_woken && st.polls < 100) {
        // Time moves before the poll, so the first poll already sees one tick elapsed. The limit
        // of 100 polls, or 50000 clock units, keeps a stop that nobody ends from hanging the test.
        s_now += kTick;
        ++st.polls;
        msg_debug_pollautostep();
    }
    // Stored only after the loop, when polls has its final value.
    s_stops.push_back(st);
}

void wake_hook()
{
    s_woken = true;
}

std::vector<int> tags()
{
    std::vector<int> t;
    for (const MsgstackSeen& s : s_seen)
        t.push_back(s.tag);
    return t;
}

class Debugger : public ::testing::Test {
protected:
    // The hooks, the clock and the recording vectors are global, so each test sets them anew. The
    // graph is src to a and b, then b to c; one int from src therefore arrives as tags 1, 2, 3,
    // with c reached while b is still handling its message.
    void SetUp() override
    {
        msg_stack_init();
        m_obj_init();
        msg_debug_setwaithooks(wait_hook, wake_hook);
        msg_debug_setclock(fake_clock);
        s_seen.clear();
        s_stops.clear();
        s_onstop = nullptr;
        src = make(0, true);
        a = make(1, false);
        b = make(2, true);
        c = make(3, false);
        connect_in_order(src->out, {a, b});
        connect_in_order(b->out, {c});
    }
    void TearDown() override
    {
        // Tracing and auto-stepping end before the hooks and the clock are taken away, and the
        // receivers are freed last, so nothing set here reaches the next test.
        trace_enable(0);
        msg_debug_setautostep(0);
        msg_debug_setwaithooks(nullptr, nullptr);
        msg_debug_setclock(nullptr);
        for (t_drx* x : {src, a, b, c})
            object_free(x);
        qor_setoverdrive(0);
    }
    t_drx* src;
    t_drx* a;
    t_drx* b;
    t_drx* c;
};

TEST_F(Debugger, WithoutTracingSendsPushNothing)
{
    outlet_int(src->out, 1);
    EXPECT_EQ(tags(), (std::vector<int>{1, 2, 3}));
    for (const MsgstackSeen& s : s_seen)
        EXPECT_EQ(s.depth, 0) << s.tag;
    EXPECT_TRUE(s_stops.empty());
}

TEST_F(Debugger, TracedSendsRecordTheChain)
{
    trace_enable(1);
    outlet_int(src->out, 1);
    ASSERT_EQ(tags(), (std::vector<int>{1, 2, 3}));
    // The entry for a is gone again before b is reached, so a sees depth 1. When c is reached, the
    // entry for b is still open beneath its own, hence depth 2.
    EXPECT_EQ(s_seen[0].depth, 1);
    EXPECT_EQ(s_seen[2].depth, 2) << "the second receiver's send is on top of the first";
    EXPECT_EQ(msg_stack_objectcount(), 0);
    EXPECT_TRUE(s_stops.empty()) << "no break bit, no stepping: no stop";
}

TEST_F(Debugger, StopsAtABreakThenStepsToEveryDelivery)
{
    set_break(src->out, b, true);
    trace_enable(1);
    int n = 0;
    // The first stop answers with a step, which makes the next delivery stop although only the
    // connection to b has a break bit. The second answers with a continue, which clears stepping.
    s_onstop = [&] {
        if (n++ == 0)
            msg_debug_step();
        else
            msg_debug_continue();
    };
    outlet_int(src->out, 1);
    ASSERT_EQ(s_stops.size(), 2u);
    EXPECT_EQ(s_stops[0].pending, 2);
    EXPECT_EQ(s_stops[0].delivered, std::vector<int>{1}) << "the first receiver got it before the stop";
    EXPECT_EQ(s_stops[0].canstep, 1);
    EXPECT_EQ(s_stops[1].pending, 3) << "after a step the next delivery stops again";
    EXPECT_EQ(s_stops[1].delivered, (std::vector<int>{1, 2}));
    EXPECT_EQ(tags(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(msg_debug_canstep(), 0);
    EXPECT_EQ(msg_debug_stepping(), 0);
}

TEST_F(Debugger, AStopHoldsThePendingReceiverOnTheStack)
{
    set_break(b->out, c, true);
    b->unrelated = &a->ob;
    // a has already returned from its message when b and c run, so its entry should be off the
    // stack by then. Looking it up checks that finished deliveries are not reported as still
    // active.
    c->unrelated = &a->ob;
    trace_enable(1);
    s_onstop = [] { msg_debug_continue(); };
    outlet_int(src->out, 1);
    ASSERT_EQ(s_seen.size(), 3u);
    EXPECT_EQ(s_seen[2].tag, 3);
    EXPECT_EQ(s_seen[2].contains_self, 1) << "the receiver of the pending delivery";
    EXPECT_EQ(s_seen[2].contains_unrelated, 0);
}

TEST_F(Debugger, AutocontinueRunsTheRestWithoutStopsAndEndsTracing)
{
    // Overdrive is switched on before tracing so that the lock has a state to restore; the last
    // check below relies on it.
    qor_setoverdrive(1);
    trace_enable(1);
    EXPECT_EQ(qor_overdrive_state(), 0) << "tracing locks overdrive off";
    set_break(src->out, b, true);
    set_break(b->out, c, true);
    // Unlike a plain continue, this also switches tracing off, and that releases the overdrive
    // lock. The break before c is therefore passed without a second stop.
    s_onstop = [] { msg_debug_autocontinue(); };
    outlet_int(src->out, 1);
    EXPECT_EQ(s_stops.size(), 1u) << "the second break is ignored";
    EXPECT_EQ(tags(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(trace_isenabled(), 0);
    EXPECT_EQ(qor_overdrive_lockcount(), 0);
    EXPECT_EQ(qor_overdrive_state(), 1) << "the lock's release restores overdrive";
}

TEST_F(Debugger, AbortDropsTheRestSilentlyAndTheNextMessageRuns)
{
    set_break(src->out, b, true);
    trace_enable(1);
    // Starts at -1 so that the 0 checked later proves both that the stop took place and that the
    // send inside it was turned down.
    long refused = -1;
    // a has no outlet, so the nested send goes through src->out, the outlet already in the middle
    // of sending. Had it been let through, further tags would follow the single 1 expected below.
    s_onstop = [&] {
        // while stopped, every send on the main thread is refused
        refused = reinterpret_cast<long>(outlet_int(a->out ? a->out : src->out, 9));
        msg_debug_abort();
    };
    qortest::ConsoleCapture capture;
    outlet_int(src->out, 1);
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(tags(), std::vector<int>{1});
    EXPECT_EQ(capture.size(), 0u) << "an abort posts nothing";
    // The request must be used up once the aborted send has unwound, and the stack must be empty;
    // otherwise the next message would be dropped as well.
    EXPECT_EQ(msg_debug_abortrequested(), 0);
    EXPECT_EQ(msg_stack_objectcount(), 0);

    // Tracing is still on and s_onstop would abort again, so the break has to go before the second
    // message can run through.
    set_break(src->out, b, false);
    s_seen.clear();
    outlet_int(src->out, 2);
    EXPECT_EQ(tags(), (std::vector<int>{1, 2, 3}));
}

TEST_F(Debugger, AutoStepContinuesAfterTheInterval)
{
    set_break(src->out, b, true);
    trace_enable(1);
    // No s_onstop is set, so the polls in wait_hook alone move things on. Each automatic step
    // stops at the following delivery, giving one stop before b and one before c.
    msg_debug_setautostep(1);
    outlet_int(src->out, 1);
    ASSERT_EQ(s_stops.size(), 2u);
    // The clock advances by kTick per poll, so the wait lasts interval / kTick polls; an interval
    // of 2000, for instance, would take 4. The count is exact only if the interval is a multiple
    // of kTick.
    const int polls = static_cast<int>(msg_debug_autostepinterval() / kTick);
    EXPECT_EQ(s_stops[0].polls, polls);
    EXPECT_EQ(s_stops[1].polls, polls) << "each stop sets a new step time";
    EXPECT_EQ(tags(), (std::vector<int>{1, 2, 3}));
}

TEST_F(Debugger, PauseStopsTheNextDelivery)
{
    trace_enable(1);
    // No connection has a break bit here; the pause alone stops the very first delivery, before a
    // has received anything.
    msg_debug_pause();
    s_onstop = [] { msg_debug_continue(); };
    outlet_int(src->out, 1);
    ASSERT_EQ(s_stops.size(), 1u);
    EXPECT_EQ(s_stops[0].pending, 1);
    EXPECT_EQ(tags(), (std::vector<int>{1, 2, 3}));
}

// The application's object bound to "qorapplication": "run" is its nested
// event loop (here: one continue, as the user's click would send), "quit"
// ends it.
struct t_fakeapp {
    t_object ob;
};
std::vector<std::string> s_app_calls;
long fakeapp_run(t_fakeapp*)
{
    // The number of deliveries so far shows when the loop was entered: 1 means that a had its
    // message and b was still waiting.
    s_app_calls.push_back("run, before " + std::to_string(tags().size()) + " deliveries");
    msg_debug_continue();
    return 0;
}
long fakeapp_quit(t_fakeapp*, long flag)
{
    s_app_calls.push_back("quit " + std::to_string(flag));
    return 0;
}

TEST_F(Debugger, AStopRunsTheApplicationsLoopAndAContinueQuitsIt)
{
    // This local c hides the receiver c of the fixture for the rest of the test.
    static t_class* c = [] {
        t_class* k = class_new("msgstack_fakeapp", nullptr, nullptr, sizeof(t_fakeapp), nullptr, 0);
        class_addmethod(k, as_method(fakeapp_run), "run", A_CANT, 0);
        class_addmethod(k, as_method(fakeapp_quit), "quit", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    // With the hooks from SetUp removed, the stop turns to the object bound to the symbol below.
    // The continue sent inside "run" then calls "quit" with 0, which gives the order expected in
    // s_app_calls.
    msg_debug_setwaithooks(nullptr, nullptr);
    auto* app = static_cast<t_fakeapp*>(object_alloc(c));
    gensym("qorapplication")->s_thing = app;
    s_app_calls.clear();
    set_break(src->out, b, true);
    trace_enable(1);
    outlet_int(src->out, 1);
    EXPECT_EQ(s_app_calls, (std::vector<std::string>{"run, before 1 deliveries", "quit 0"}));
    EXPECT_EQ(tags(), (std::vector<int>{1, 2, 3}));
    // Unbound before it is freed, so the symbol does not keep a pointer to a dead object for later
    // stops.
    gensym("qorapplication")->s_thing = nullptr;
    object_free(app);
}

TEST_F(Debugger, WithoutAWaitHookAStopDoesNotWait)
{
    // No application is bound either, so nothing could wake a waiting stop; it has to return at
    // once and let the delivery go on.
    msg_debug_setwaithooks(nullptr, nullptr);
    set_break(src->out, b, true);
    trace_enable(1);
    outlet_int(src->out, 1);
    EXPECT_EQ(tags(), (std::vector<int>{1, 2, 3}));
}

TEST(MessageStack, EntriesKeepAtMost256Arguments)
{
    // This test does not use the fixture, so it sets up the stack itself.
    msg_stack_init();
    t_msg_stack* st = msg_stack_current();
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(msg_stack_current(), st) << "one stack per thread";
    std::vector<t_atom> args(300);
    for (size_t i = 0; i < args.size(); ++i)
        atom_setlong(&args[i], static_cast<t_atom_long>(i));
    t_msg_stack_node* n = msg_stack_push(st, nullptr, gensym("foo"), 300, args.data());
    ASSERT_NE(n, nullptr);
    long ac = 0;
    t_atom* av = nullptr;
    ASSERT_EQ(object_attr_getvalueof(n, gensym("arguments"), &ac, &av), 0);
    EXPECT_EQ(ac, 256);
    EXPECT_EQ(atom_getlong(av + 255), 255);
    // The getter was given a null pointer and a zero count, so it allocated the array, and the
    // caller has to free it.
    sysmem_freeptr(av);
    EXPECT_EQ(object_attr_getsym(n, gensym("messagesym")), gensym("foo"));
    EXPECT_EQ(object_attr_getsym(n, gensym("classsym")), gensym("<none>"));
    EXPECT_EQ(reinterpret_cast<long>(object_method(n, gensym("getsize"))), 1);

    t_msg_stack_node* m = msg_stack_push(st, nullptr, gensym("bar"), 0, nullptr);
    // Indexes count from the base of the stack: n is entry 0 and m is entry 1, and any node can be
    // asked, here n.
    EXPECT_EQ(object_method(n, gensym("getindex"), reinterpret_cast<void*>(1)), m);
    EXPECT_EQ(object_method(st, gensym("getstackbase")), n);
    EXPECT_EQ(object_method(st, gensym("getstacktop")), m);
    msg_stack_obliterate(st);
    EXPECT_EQ(msg_stack_top(st), nullptr);
    // The symbol carries the address of the function msg_stack_current, not of a stack, so a
    // caller that has only the symbol can reach the stack of its own thread.
    EXPECT_EQ(gensym("__MSG_STACK_CURRENT__")->s_thing, reinterpret_cast<void*>(&msg_stack_current));
}

}  // namespace
