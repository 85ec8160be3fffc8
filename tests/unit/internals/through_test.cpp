// send, receive and value: delivery order, unknown names, shared values,
// names bound to other objects, set, crossing schedulers, preset collection.
#include "builtins_support.h"

#include <thread>

#include "console_capture.h"
#include "internals/through.h"

using namespace bt;

namespace {

class Buses : public Builtins {};

// Owns one object and frees it at the end of the scope. Setting x to null gives up ownership,
// which a test must do if it frees the object itself. A copy would free the same object twice, so
// pass it by reference.
struct Obj {
    t_object* x;
    explicit Obj(t_object* o) : x(o) {}
    ~Obj()
    {
        if (x)
            object_free(x);
    }
    operator t_object*() const { return x; }
};

// Frees receivers before the objects their outlets reach: cords into a freed
// object are not removed by its free.
template <typename... O>
void free_first(O&... objs)
{
    // Frees in the order of the arguments. Clearing x afterwards keeps the destructor from freeing
    // the object a second time at the end of the scope.
    for (Obj* o : {&objs...}) {
        object_free(o->x);
        o->x = nullptr;
    }
}

TEST_F(Buses, SendReachesEveryReceiveNewestFirst)
{
    Obj r1(make("r", "bt_bus1"));
    Obj r2(make("receive", "bt_bus1"));
    Obj s(make("s", "bt_bus1"));
    ASSERT_TRUE(r1.x && r2.x && s.x);
    EXPECT_EQ(inlet_count(r1), 0) << "a named receive has no inlet";
    t_sink* a = sink("a");
    t_sink* b = sink("b");
    connect(r1, 0, a);
    connect(r2, 0, b);
    // The second receive was made last, so its sink "b" comes first in each row. Text that starts
    // with a number arrives as a list, text that starts with a word as a message of that name.
    struct Case {
        const char* in;
        Lines out;
    } cases[] = {
        {"bang", {"b bang", "a bang"}},
        {"5", {"b int 5", "a int 5"}},
        {"2.5", {"b float 2.5f", "a float 2.5f"}},
        {"1 2 foo", {"b list 1 2 foo", "a list 1 2 foo"}},
        {"foo 1", {"b foo 1", "a foo 1"}},
    };
    for (const Case& c : cases) {
        feed(s, 0, c.in);
        EXPECT_EQ(take(), c.out) << c.in;
    }
    // a message to the name's bound object reaches the same receivers
    t_atom one;
    atom_setlong(&one, 9);
    typedmess(gensym("bt_bus1")->s_thing, gensym("int"), 1, &one);
    EXPECT_EQ(take(), (Lines{"b int 9", "a int 9"}));
    // The sinks are freed by hand, before the Obj destructors run, so the receives with cords into
    // them have to go first.
    free_first(r1, r2);
    object_free(a);
    object_free(b);
}

TEST_F(Buses, NamedAndUnnamedReceivesShareTheRegisteredClass)
{
    Obj named(make("r", "bt_regbus"));
    ASSERT_TRUE(named.x);
    EXPECT_EQ(inlet_count(named), 0) << "made with the flag set: no inlet";
    Obj plain(make("receive"));
    ASSERT_TRUE(plain.x);
    EXPECT_EQ(inlet_count(plain), 1) << "made with the flag cleared: an inlet for set";
    // Looked up by name, so that the pointer comparisons below show one class behind both forms,
    // although one has an inlet and the other has none.
    t_class* registered = class_findbyname(gensym("box"), gensym("receive"));
    EXPECT_EQ(object_class(named), registered);
    EXPECT_EQ(object_class(plain), registered);
    EXPECT_NE(zgetfn(named, gensym("sendbox")), nullptr) << "the box class's registration extras";
    free_first(named, plain);
}

TEST_F(Buses, SendWithoutReceiversAndBusLifetime)
{
    {
        // The send is the only holder of the name: it makes the bus when it is created, and the
        // bus goes with it at the end of this scope.
        Obj s(make("send", "bt_lonely"));
        ASSERT_TRUE(s.x);
        feed(s, 0, "3");
        EXPECT_TRUE(take().empty());
        EXPECT_NE(gensym("bt_lonely")->s_thing, nullptr);
    }
    EXPECT_EQ(gensym("bt_lonely")->s_thing, nullptr) << "the last holder unbinds the name";
}

TEST_F(Buses, NameBoundToAnotherObject)
{
    t_symbol* name = gensym("bt_taken");
    t_sink* other = sink("x");
    // Binds the name by hand to an object that is no bus. All three classes must refuse to be
    // made, with one error each.
    name->s_thing = other;
    qortest::ConsoleCapture capture;
    EXPECT_EQ(make("r", "bt_taken"), nullptr);
    EXPECT_EQ(make("s", "bt_taken"), nullptr);
    EXPECT_EQ(make("v", "bt_taken"), nullptr);
    EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, "bt_taken: already exists"), 3u);
    // Unbound before the sink is freed, or the name would be left pointing at freed memory.
    name->s_thing = nullptr;
    object_free(other);
}

TEST_F(Buses, ReceiveSetAndUnset)
{
    Obj r(make("r"));
    Obj s(make("s", "bt_setbus"));
    ASSERT_TRUE(r.x && s.x);
    EXPECT_EQ(inlet_count(r), 1) << "an unnamed receive takes set";
    t_sink* a = sink("a");
    connect(r, 0, a);
    // The receive has no name yet, so nothing may arrive.
    feed(s, 0, "1");
    EXPECT_TRUE(take().empty());
    feed(r, 0, "set bt_setbus");   // main thread: runs at once
    feed(s, 0, "2");
    EXPECT_EQ(take(), (Lines{"a int 2"}));
    feed(r, 0, "set bt_setbus");   // same name: nothing changes
    feed(s, 0, "3");
    EXPECT_EQ(take(), (Lines{"a int 3"}));
    t_atom empty;
    // An empty name takes the receive off its bus, so the 4 sent next must not arrive.
    atom_setsym(&empty, gensym(""));
    typedmess(r, gensym("set"), 1, &empty);
    feed(s, 0, "4");
    EXPECT_TRUE(take().empty());
    free_first(r);
    object_free(a);
}

TEST_F(Buses, ValueSharesItsStorage)
{
    qortest::ConsoleCapture capture;
    Obj v1(make("v", "bt_val 1 2"));
    // Made without a value of its own, it must take up the 1 2 stored by the first one and not
    // clear it.
    Obj v2(make("value", "bt_val"));
    ASSERT_TRUE(v1.x && v2.x);
    Outs out(v2);
    // The rows run in order on the same storage. The first stores nothing and so shows the value
    // given at creation. A list of one number comes back as that number, and a list starting with
    // a word as a message of that name.
    struct Case {
        const char* store;   // into v1, then bang into v2
        Lines out;
    } cases[] = {
        {"", {"o0 list 1 2"}},
        {"symbol foo", {"o0 symbol foo"}},
        {"7", {"o0 int 7"}},
        {"1.5", {"o0 float 1.5f"}},
        {"bar 1 2", {"o0 bar 1 2"}},
        {"list 1", {"o0 int 1"}},
        {"3 baz", {"o0 list 3 baz"}},
        {"list qux", {"o0 qux"}},
    };
    for (const Case& c : cases) {
        // Feeding an empty text would not be a no-op: it sends a list of no atoms, which empties
        // the value.
        if (*c.store)
            feed(v1, 0, c.store);
        EXPECT_TRUE(take().empty()) << "storing outputs nothing";
        feed(v2, 0, "bang");
        EXPECT_EQ(take(), c.out) << c.store;
    }
    typedmess(v1, gensym("list"), 0, nullptr);   // a list of no atoms
    feed(v2, 0, "bang");
    EXPECT_TRUE(take().empty());
    // A number is no valid name, and a missing name fails in the same way, hence the two errors
    // counted below.
    EXPECT_EQ(make("v", "1"), nullptr);
    EXPECT_EQ(make("v"), nullptr);
    EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, "value: new: missing or bad arguments"), 2u);
}

TEST_F(Buses, EmptyListsTravelThroughCordsAndBuses)
{
    Obj r(make("r", "bt_emptybus"));
    Obj s(make("s", "bt_emptybus"));
    Obj v(make("v", "bt_emptyval 4"));
    ASSERT_TRUE(r.x && s.x && v.x);
    t_sink* a = sink("a");
    connect(r, 0, a);
    feed(s, 0, "");   // through a cord into the send, over the bus, out of the receive
    // Nothing after the word "list" means that a list of no atoms arrived, as opposed to no
    // message at all.
    EXPECT_EQ(take(), (Lines{"a list "}));
    Outs out(v);
    // Replaces the 4 given at creation, so the bang that follows has nothing left to send.
    feed(v, 0, "");   // a value given a list of no atoms
    feed(v, 0, "bang");
    EXPECT_TRUE(take().empty()) << "bang outputs nothing";
    free_first(r);
    object_free(a);
}

TEST_F(Buses, ValueKeepsLongStorage)
{
    Obj v(make("v", "bt_bigval"));
    ASSERT_TRUE(v.x);
    std::vector<t_atom> many(40000);
    for (size_t i = 0; i < many.size(); ++i)
        atom_setlong(&many[i], static_cast<t_atom_long>(i));
    typedmess(v, gensym("list"), 0, nullptr);
    auto* bus = static_cast<t_through*>(gensym("bt_bigval")->s_thing);
    // Called on the bus directly to set the size of its storage. In a signed 16-bit count 40000
    // would come out as 40000 - 65536 = -25536.
    through_newdata(bus, static_cast<long>(many.size()));
    ASSERT_EQ(bus->t_valuecount, 40000) << "counts above 32767 do not wrap";
}

// A stand-in patcher whose objects run on a scheduler of their own.
struct t_fakepatcher {
    t_object ob;
};
t_class* fakepatcher_class()
{
    // A static initializer runs once, so the class is registered a single time however many tests
    // ask for it.
    static t_class* c = [] {
        t_class* k = class_new("bt_fakepatcher", nullptr, nullptr, sizeof(t_fakepatcher), nullptr, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

TEST_F(Buses, CrossingSchedulersWaitsForTheSendersTime)
{
    t_scheduler* other = scheduler_new();
    scheduler_settime(other, 100);
    auto* patcher = static_cast<t_object*>(object_alloc(fakepatcher_class()));
    // Stored under "#S", this is the scheduler that objects made in the patcher will use. The flag
    // stores it as a reference, so the test still has to free it.
    object_obex_storeflags(patcher, gensym("#S"), reinterpret_cast<t_object*>(other), OBJ_FLAG_REF);
    t_symbol* P = gensym("#P");
    void* saved = P->s_thing;
    // An object takes its patcher from "#P" while it is being made. The old value is put back
    // right after, so that the next receive and the send land on the global scheduler.
    P->s_thing = patcher;
    Obj far(make("r", "bt_cross"));
    P->s_thing = saved;
    Obj near(make("r", "bt_cross"));
    Obj s(make("s", "bt_cross"));
    ASSERT_TRUE(far.x && near.x && s.x);
    EXPECT_EQ(scheduler_fromobject(far), other);
    t_sink* a = sink("far");
    t_sink* b = sink("near");
    connect(far, 0, a);
    connect(near, 0, b);

    // sent on the global scheduler's timer thread stand-in: not the main thread
    t_scheduler* global = scheduler_fromobject(s);
    double now = 0;
    // Read before the thread starts. It is the sender's time, against which the other scheduler is
    // run below.
    scheduler_gettime(global, &now);
    std::thread t([&] {
        t_atom v;
        atom_setlong(&v, 8);
        // The two calls differ only in the fourth argument. Both reach the receive on the sender's
        // scheduler, but the call with 1 must not be queued for the other one.
        through_scheduler_sendit(static_cast<t_through*>(gensym("bt_cross")->s_thing), global, nullptr, 0,
                                 gensym("int"), 1, &v);
        through_scheduler_sendit(static_cast<t_through*>(gensym("bt_cross")->s_thing), global, nullptr, 1,
                                 gensym("int"), 1, &v);
    });
    // Joining first means that what is collected next holds whatever the thread delivered, with no
    // race.
    t.join();
    EXPECT_EQ(take(), (Lines{"near int 8", "near int 8"})) << "same scheduler: at once";
    // One ms before the sender's time the message must still wait; one ms after it, it must come
    // out exactly once.
    scheduler_run(other, now - 1);
    EXPECT_TRUE(take().empty()) << "not before the sender's logical time";
    scheduler_run(other, now + 1);
    EXPECT_EQ(take(), (Lines{"far int 8"})) << "once, and the flagged send is not delivered";

    // from the main thread every group gets it at once
    feed(s, 0, "9");
    // The older receive comes first here, unlike within one scheduler, where the newest does: the
    // newest-first rule holds inside a group, not between groups.
    EXPECT_EQ(take(), (Lines{"far int 9", "near int 9"})) << "groups in order of first attachment";
    // Empties the group of the other scheduler. The bus lives on, and the near receive must still
    // be served.
    object_free(far.x);
    far.x = nullptr;
    feed(s, 0, "10");
    EXPECT_EQ(take(), (Lines{"near int 10"}));
    free_first(near);
    object_free(a);
    object_free(b);
    // The patcher refers to the scheduler, so it is freed first.
    object_free(patcher);
    object_free(other);
}

TEST_F(Buses, ReceiverFreedInsideItsOwnDelivery)
{
    // a receiver that frees its receive while the bus delivers to it
    static t_object* victim = nullptr;
    struct t_killer {
        t_object ob;
    };
    static t_class* killer = [] {
        t_class* k = class_new("bt_killer", nullptr, nullptr, sizeof(t_killer), nullptr, 0);
        class_addmethod(k, as_method(+[](t_killer*, t_atom_long) {
                            // Clearing the pointer makes the free happen once and lets the test
                            // see that the method ran.
                            if (victim) {
                                object_free(victim);
                                victim = nullptr;
                            }
                        }),
                        "int", A_LONG, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    t_scheduler* other = scheduler_new();
    auto* patcher = static_cast<t_object*>(object_alloc(fakepatcher_class()));
    object_obex_storeflags(patcher, gensym("#S"), reinterpret_cast<t_object*>(other), OBJ_FLAG_REF);
    t_symbol* P = gensym("#P");
    void* saved = P->s_thing;
    P->s_thing = patcher;
    // A bare pointer, not an Obj, because the killer frees it during the delivery. It is the only
    // receive in its scheduler's group, so its free empties that group.
    victim = make("r", "bt_kill");
    P->s_thing = saved;
    Obj s(make("s", "bt_kill"));
    ASSERT_TRUE(victim && s.x);
    auto* k = static_cast<t_object*>(object_alloc(killer));
    connect(victim, 0, k);
    feed(s, 0, "1");   // main thread: delivered at once, the group empties during the walk
    EXPECT_EQ(victim, nullptr);
    feed(s, 0, "2");   // the emptied group has gone
    // The send still holds the bus, so the name is bound although no receive is left.
    auto* bus = static_cast<t_through*>(gensym("bt_kill")->s_thing);
    EXPECT_EQ(through_findpeer(bus, other), nullptr);
    object_free(k);
    object_free(patcher);
    object_free(other);
}

TEST_F(Buses, SendPresetCollectsReceiversAnswers)
{
    static t_object* answerer_box = nullptr;
    struct t_ans {
        t_object ob;
    };
    static t_class* ans = [] {
        t_class* k = class_new("bt_presetans", nullptr, nullptr, sizeof(t_ans), nullptr, 0);
        class_addmethod(k, as_method(+[](t_ans* x) {
                            // Looked up at the time of the message, so the answer goes into
                            // whichever binbuf is bound to the name just then, which need not be
                            // the outer one.
                            void* pre = gensym("_preset")->s_thing;
                            if (pre)
                                binbuf_vinsert(pre, "ossl", x, gensym("bt_presetans"), gensym("int"), 42);
                        }),
                        "preset", 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    Obj r(make("r", "bt_pre"));
    Obj s(make("s", "bt_pre"));
    answerer_box = static_cast<t_object*>(object_alloc(ans));
    connect(r, 0, answerer_box);
    t_binbuf* outer = binbuf_new();
    gensym("_preset")->s_thing = outer;
    typedmess(s, gensym("preset"), 0, nullptr);
    // The send may bind a binbuf of its own while it collects, but the caller's must be back when
    // the message returns.
    EXPECT_EQ(gensym("_preset")->s_thing, outer) << "restored";
    gensym("_preset")->s_thing = nullptr;
    long tp = 0, vo = 0;
    t_atom a;
    std::vector<t_atom> got;
    // Returns 0 for each atom it reads and moves the two positions on, so the loop ends after the
    // last one.
    while (binbuf_getatom(outer, &tp, &vo, &a) == 0)
        got.push_back(a);
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0].a_type, A_OBJ);
    // The answerer wrote itself and its class name, but the outer binbuf shows the send and "send"
    // in their place. Only the message name and the value, int 42, come through from the answer.
    EXPECT_EQ(got[0].a_w.w_obj, s.x);
    EXPECT_EQ(got[1].a_w.w_sym, gensym("send"));
    EXPECT_EQ(got[2].a_w.w_sym, gensym("int"));
    EXPECT_EQ(got[3].a_w.w_long, 42);
    EXPECT_EQ(got[4].a_type, A_SEMI);
    freeobject(reinterpret_cast<t_object*>(outer));
    free_first(r);
    object_free(answerer_box);
}

TEST_F(Buses, ReceiverAttachedInsideADelivery)
{
    // a receiver that makes a receive of the same name on a scheduler of its own
    static t_object* made = nullptr;
    static t_object* patcher = nullptr;
    struct t_maker {
        t_object ob;
    };
    static t_class* maker = [] {
        t_class* k = class_new("bt_maker", nullptr, nullptr, sizeof(t_maker), nullptr, 0);
        class_addmethod(k, as_method(+[](t_maker*, t_atom_long) {
                            // The second message reaches this object too. Without the check it
                            // would make another receive and overwrite the pointer to the first.
                            if (made)
                                return;
                            t_symbol* P = gensym("#P");
                            void* saved = P->s_thing;
                            P->s_thing = patcher;
                            // The lambda binds the fake patcher only around this call, so the new
                            // receive gets the scheduler stored there at that moment.
                            made = make("r", "bt_attach");
                            P->s_thing = saved;
                        }),
                        "int", A_LONG, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    t_scheduler* first = scheduler_new();
    t_scheduler* second = scheduler_new();
    patcher = static_cast<t_object*>(object_alloc(fakepatcher_class()));
    object_obex_storeflags(patcher, gensym("#S"), reinterpret_cast<t_object*>(first), OBJ_FLAG_REF);
    t_symbol* P = gensym("#P");
    void* saved = P->s_thing;
    P->s_thing = patcher;
    Obj r(make("r", "bt_attach"));
    P->s_thing = saved;
    // The first receive already exists on the first scheduler. Swapping the entry now puts the one
    // made during the delivery on the second, which forces a new group.
    object_obex_storeflags(patcher, gensym("#S"), reinterpret_cast<t_object*>(second), OBJ_FLAG_REF);
    Obj s(make("s", "bt_attach"));
    auto* m = static_cast<t_object*>(object_alloc(maker));
    connect(r, 0, m);
    // The bus is walking its groups when this adds one, so the walk must survive a change to what
    // it walks over.
    feed(s, 0, "1");   // the new group is made while the bus delivers
    ASSERT_NE(made, nullptr);
    EXPECT_NE(through_findpeer(static_cast<t_through*>(gensym("bt_attach")->s_thing), second), nullptr);
    t_sink* a = sink("new");
    // Connected only now, so the sink proves that the new receive gets later messages, not the one
    // that created it.
    connect(made, 0, a);
    feed(s, 0, "2");
    EXPECT_EQ(take(), (Lines{"new int 2"}));
    // Each receive goes before the object its cord reaches, then the patcher, then the schedulers
    // it referred to.
    object_free(made);
    free_first(r);
    object_free(m);
    object_free(a);
    object_free(patcher);
    object_free(first);
    object_free(second);
}

}  // namespace
