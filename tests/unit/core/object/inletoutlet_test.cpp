// Inlets, outlets and connections: order, typed conversion through inlets,
// the connection rules with their texts, list spreading, records and queries,
// and connection changes while other threads send.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "console_capture.h"
#include "core/object/inletoutlet_internal.h"
#include "core/object/objectlayer.h"
#include "core/object/ptrmap.h"
#include "wires_support.h"

using namespace wires;

TEST(Connections, NewestConnectionDeliversFirst)
{
    t_rx* src = make(0);
    t_outlet* out = static_cast<t_outlet*>(intout(src));
    t_rx* a = make(1);
    t_rx* b = make(2);
    t_rx* c = make(3);
    for (t_rx* r : {a, b, c})
        ASSERT_EQ(outlet_add(out, r), 0);
    take_order();
    EXPECT_EQ(outlet_int(out, 5), reinterpret_cast<void*>(1));
    EXPECT_EQ(take_order(), (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(outlet_get(out), c);

    // removing the middle one keeps the others in order
    EXPECT_EQ(outlet_rm(out, b), 0);
    outlet_int(out, 6);
    EXPECT_EQ(take_order(), (std::vector<int>{3, 1}));
    for (t_rx* r : {src, a, b, c})
        object_free(r);
}

struct ConversionCase {
    const char* outlet_type;
    bool send_float;
    t_atom_long ivalue;
    double fvalue;
    bool into_float_inlet;
    t_atom_long want_in1;
    double want_ft1;
};

TEST(Connections, TypedOutletsConvertAtTypedInlets)
{
    const ConversionCase cases[] = {
        {"int", false, 3, 0, true, 0, 3.0},       // int into a float inlet: 3.0
        {"float", true, 0, -2.7, false, -2, 0},   // float into an int inlet: toward zero
        {"float", true, 0, 2.9, false, 2, 0},
        {nullptr, true, 0, -0.5, false, 0, 0},    // untyped outlet, same conversion by the inlet
        {nullptr, false, 7, 0, true, 0, 7.0},
    };
    for (const ConversionCase& k : cases) {
        t_rx* src = make();
        t_outlet* out = static_cast<t_outlet*>(outlet_new(src, k.outlet_type));
        t_rx* dst = make();
        void* in = k.into_float_inlet ? floatin(dst, 1) : intin(dst, 1);
        ASSERT_NE(in, nullptr);
        ASSERT_EQ(outlet_add(out, in), 0) << (k.outlet_type ? k.outlet_type : "untyped");
        if (k.send_float)
            outlet_float(out, k.fvalue);
        else
            outlet_int(out, k.ivalue);
        if (k.into_float_inlet) {
            EXPECT_EQ(dst->ft1n, 1);
            EXPECT_DOUBLE_EQ(dst->ft1, k.want_ft1);
        } else {
            EXPECT_EQ(dst->in1n, 1);
            EXPECT_EQ(dst->in1, k.want_in1) << k.fvalue;
        }
        object_free(src);
        object_free(dst);
    }
}

struct RuleCase {
    const char* outlet_type;
    const char* inlet_selector;   // null: general inlet; "left": the object itself
    bool allowed;
};

TEST(Connections, RulesDecideWhatMayConnect)
{
    const RuleCase cases[] = {
        {"list", "int", true},   {"list", "float", true}, {"int", "float", true}, {"float", "int", true},
        {"set", "int", false},   {"bang", "int", false},  {"set", nullptr, true},  {nullptr, "int", true},
        {"int", "left", true},   {"list", "left", true},  {"set", "left", true},    // rx answers "anything"
    };
    for (const RuleCase& k : cases) {
        t_rx* src = make();
        t_outlet* out = static_cast<t_outlet*>(outlet_new(src, k.outlet_type));
        t_rx* dst = make();
        void* receiver = dst;
        if (!k.inlet_selector)
            receiver = inlet_new(dst, nullptr);
        else if (std::string(k.inlet_selector) != "left")
            receiver = inlet_new(dst, k.inlet_selector);
        EXPECT_EQ(outlet_canadd(out, receiver), k.allowed ? 1 : 0)
            << (k.outlet_type ? k.outlet_type : "untyped") << " -> " << (k.inlet_selector ? k.inlet_selector : "general");
        EXPECT_EQ(outlet_add(out, receiver), k.allowed ? 0 : 1);
        object_free(src);
        object_free(dst);
    }
}

TEST(Connections, RefusalsReportTheirLines)
{
    t_rx* src = make();
    t_outlet* set_out = static_cast<t_outlet*>(outlet_new(src, "set"));
    t_outlet* int_out = static_cast<t_outlet*>(outlet_new(src, "int"));
    t_rx* dst = make();
    void* in = inlet_new(dst, "int");
    {
        qortest::ConsoleCapture capture;
        EXPECT_EQ(outlet_add(set_out, in), 1);
        EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "can't connect (wires_rx) to (wires_rx)"));
        EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "(doesn't match \"set\")"));
    }
    {
        qortest::ConsoleCapture capture;
        EXPECT_EQ(outlet_add(int_out, in), 0);
        EXPECT_EQ(outlet_add(int_out, in), 1);
        EXPECT_TRUE(capture.contains(POSTLEVEL_WARN, "outlet_add: already in table"));
        EXPECT_EQ(outlet_canadd(int_out, in), 0);
    }
    {
        qortest::ConsoleCapture capture;
        EXPECT_EQ(outlet_rm(int_out, dst), 0);
        EXPECT_TRUE(capture.contains(POSTLEVEL_BUG, "outlet_rm: wasn't in table"));
        EXPECT_EQ(outlet_add(reinterpret_cast<t_outlet*>(dst), in), 1);
        EXPECT_TRUE(capture.contains(POSTLEVEL_BUG, "chainapply"));
    }
    object_free(src);
    object_free(dst);
}

TEST(Connections, InletWithFixedSelectorRefusesOtherMessages)
{
    t_rx* src = make();
    t_outlet* out = static_cast<t_outlet*>(outlet_new(src, nullptr));
    t_rx* dst = make();
    void* in = inlet_new(dst, "int");
    ASSERT_EQ(outlet_add(out, in), 0);
    qortest::ConsoleCapture capture;
    outlet_bang(out);
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "inlet: bang: wrong message int"));
    EXPECT_EQ(dst->bangs, 0);
    object_free(src);
    object_free(dst);
}

TEST(Inlets, StdlistSpreadsOverInletsThenTheObject)
{
    t_rx* x = make(0, rx_int_class());
    intin(x, 1);
    t_atom av[3];
    atom_setlong(av, 1);
    atom_setlong(av + 1, 2);
    atom_setlong(av + 2, 3);
    stdlist(&x->ob, gensym("list"), 3, av);
    EXPECT_EQ(x->in1n, 1);
    EXPECT_EQ(x->in1, 2);
    EXPECT_EQ(x->ints, 1);
    EXPECT_EQ(x->last_int, 1);
    object_free(x);
}

namespace {
struct t_listrx {
    t_object ob;
    long lists;
    long last_ac;
    bool array_given;
};
void listrx_list(t_listrx* x, t_symbol*, long ac, t_atom* av)
{
    x->lists++;
    x->last_ac = ac;
    x->array_given = av != nullptr;
}
t_class* listrx_class()
{
    static t_class* c = [] {
        t_class* k = class_new("wires_rx_list", nullptr, nullptr, sizeof(t_listrx), nullptr, 0);
        class_addmethod(k, as_method(listrx_list), "list", A_GIMME, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}
}  // namespace

// A list of no atoms sent through a cord reaches a "list" method; a receiver
// without one has nothing to spread and gets nothing.
TEST(Inlets, EmptyListThroughACordReachesOnlyAListMethod)
{
    qortest::ConsoleCapture capture;
    t_rx* src = make();
    t_outlet* out = static_cast<t_outlet*>(outlet_new(src, nullptr));
    auto* withlist = static_cast<t_listrx*>(object_alloc(listrx_class()));
    t_rx* spreads = make(0, rx_int_class());
    intin(spreads, 1);
    ASSERT_EQ(outlet_add(out, withlist), 0);
    ASSERT_EQ(outlet_add(out, spreads), 0);
    EXPECT_EQ(outlet_list(out, gensym("list"), 0, nullptr), reinterpret_cast<void*>(1));
    EXPECT_EQ(withlist->lists, 1);
    EXPECT_EQ(withlist->last_ac, 0);
    EXPECT_TRUE(withlist->array_given) << "never a null array";
    EXPECT_EQ(spreads->ints, 0);
    EXPECT_EQ(spreads->in1n, 0);
    EXPECT_EQ(capture.size(), 0u);
    object_free(src);
    object_free(withlist);
    object_free(spreads);
}

TEST(Inlets, NumberedInletsOutOfRangeAreRefused)
{
    t_rx* x = make();
    for (short n : {0, 10}) {
        qortest::ConsoleCapture capture;
        EXPECT_EQ(intin(x, n), nullptr);
        EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "- external object error:"));
        EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "inlet " + std::to_string(n) + " out of range"));
    }
    EXPECT_EQ(inlet_count(&x->ob), 1);
    object_free(x);
}

TEST(Inlets, ListsAndQueriesFollowCreationOrder)
{
    t_rx* x = make();
    void* right = inlet_new(x, "int");
    void* left = inlet_new(x, "float");   // made last: first in the list
    t_outlet* o2 = static_cast<t_outlet*>(outlet_new(x, "float"));
    t_outlet* o1 = static_cast<t_outlet*>(outlet_new(x, "int"));
    t_outlet* o3 = outlet_append(&x->ob, nullptr, gensym("bang"));
    EXPECT_EQ(inlet_count(&x->ob), 3);
    EXPECT_EQ(inlet_nth(&x->ob, 0), x);
    EXPECT_EQ(inlet_nth(&x->ob, 1), left);
    EXPECT_EQ(inlet_nth(&x->ob, 2), right);
    EXPECT_EQ(inlet_nth(&x->ob, 3), nullptr);
    EXPECT_EQ(inlet_ordinal(right), 1);
    EXPECT_EQ(outlet_count(&x->ob), 3);
    EXPECT_EQ(outlet_nth(&x->ob, 0), o1);
    EXPECT_EQ(outlet_nth(&x->ob, 1), o2);
    EXPECT_EQ(outlet_nth(&x->ob, 2), o3);
    EXPECT_EQ(outlet_ordinal(o3), 2);
    object_free(x);
}

TEST(Inlets, DeletingTheOnlyInletKeepsTheStore)
{
    t_rx* x = make();
    void* in = inlet_new(x, "int");
    object_obex_storelong(x, gensym("wires_kept"), 42);
    inlet_delete(in);
    EXPECT_EQ(inlet_count(&x->ob), 0);   // only the carrier is left
    t_atom_long v = 0;
    EXPECT_EQ(object_obex_lookuplong(x, gensym("wires_kept"), &v), 0);
    EXPECT_EQ(v, 42);
    void* again = inlet_new(x, "float");
    EXPECT_EQ(x->ob.o_inlet, again);
    EXPECT_EQ(inlet_count(&x->ob), 2);
    EXPECT_EQ(object_obex_lookuplong(x, gensym("wires_kept"), &v), 0);
    EXPECT_EQ(v, 42);
    object_free(x);
}

TEST(Inlets, FreeingAReceiverRemovesConnectionsToItsInlets)
{
    t_rx* src = make();
    t_outlet* out = static_cast<t_outlet*>(intout(src));
    t_rx* dst = make();
    void* in = intin(dst, 1);
    ASSERT_EQ(outlet_add(out, in), 0);
    object_free(dst);
    EXPECT_EQ(outlet_get(out), nullptr);
    EXPECT_EQ(outlet_int(out, 1), reinterpret_cast<void*>(1));
    object_free(src);
}

// Connections straight into the object (its leftmost inlet) and into an outlet
// of it go with it too: afterwards the sources neither keep nor reach it, when
// they send and when they are freed (the address sanitizer sees any touch).
TEST(Connections, FreeingAReceiverRemovesConnectionsToTheObjectItself)
{
    t_rx* src = make(1);
    t_outlet* out = static_cast<t_outlet*>(intout(src));
    t_outlet* other = static_cast<t_outlet*>(intout(src));
    t_rx* keep = make(2);
    t_rx* dst = make(3);
    t_outlet* relay = static_cast<t_outlet*>(intout(dst));
    ASSERT_EQ(outlet_add(out, keep), 0);
    ASSERT_EQ(outlet_add(out, dst), 0);
    ASSERT_EQ(outlet_add(other, dst), 0);
    ASSERT_EQ(outlet_add(other, relay), 0);   // outlet into outlet
    ASSERT_EQ(outlet_add(relay, keep), 0);
    object_free(dst);
    EXPECT_FALSE(outlet_connected(out, &dst->ob));
    EXPECT_EQ(outlet_get(out), keep);
    EXPECT_EQ(outlet_get(other), nullptr);
    take_order();
    outlet_int(out, 7);
    outlet_int(other, 8);
    EXPECT_EQ(take_order(), (std::vector<int>{2}));
    EXPECT_EQ(keep->last_int, 7);
    // freeing the sources walks their lists: nothing there may name the freed object
    object_free(src);
    object_free(keep);
}

// A container freed by its owner (the quick path that skips the object layer)
// still takes the cords into it along.
TEST(Connections, FreeingAContainerReceiverRemovesConnectionsToIt)
{
    t_rx* src = make(1);
    t_outlet* out = static_cast<t_outlet*>(outlet_new(src, nullptr));
    t_dictionary* parent = dictionary_new();
    t_dictionary* child = dictionary_new();
    ASSERT_EQ(outlet_add(out, child), 0);
    ASSERT_EQ(dictionary_appenddictionary(parent, gensym("wires_child"), &child->d_obj), 0);
    object_free(parent);
    EXPECT_EQ(outlet_get(out), nullptr);
    object_free(src);
}

// A free function that disconnects its object itself (as many classes do)
// finds its cord still there and posts nothing.
t_outlet* g_self_source = nullptr;
void selfrm_free(t_object* x)
{
    if (g_self_source)
        outlet_rm(g_self_source, x);
}

TEST(Connections, FreeFunctionsMayStillRemoveTheirOwnCords)
{
    static t_class* c = nullptr;
    if (!c) {
        c = class_new("wires_selfrm", as_method(+[]() -> void* { return nullptr; }), as_method(selfrm_free),
                      sizeof(t_rx), nullptr, 0);
        class_addmethod(c, as_method(rx_int), "int", A_LONG, 0);
        class_register(gensym("nobox"), c);
    }
    t_rx* src = make(1);
    g_self_source = static_cast<t_outlet*>(intout(src));
    auto* x = static_cast<t_rx*>(object_alloc(c));
    ASSERT_TRUE(x);
    ASSERT_EQ(outlet_add(g_self_source, x), 0);
    qortest::ConsoleCapture capture;
    object_free(x);
    EXPECT_FALSE(capture.contains("outlet_rm: wasn't in table"));
    EXPECT_EQ(outlet_get(g_self_source), nullptr);
    g_self_source = nullptr;
    object_free(src);
}

// Many cords straight into objects, some taken away and some made again in a
// scrambled order (the receivers' table fills, empties and grows): freeing
// each receiver then takes exactly the cords still into it, and the sources
// keep reaching the receivers not yet freed. Room made ahead for the cords
// gives the table a length that is no power of two. Cords of another patcher,
// made before and kept throughout, stay reachable while the cords around them
// are removed (the pairs after each moving back) and the table grows.
struct ManyCordsCase {
    int receivers;
    int sources;   // each source has one outlet into every receiver
    int drop_every;   // every n-th cord is removed before the frees (0: none)
    int remake_every;   // every n-th removed cord is made again
    int reserved = 0;   // room made for this many connections first
    int held = 0;   // cords of another patcher, one source each, kept to the end
};

TEST(Connections, FreeingReceiversTakesExactlyTheirCordsAmongMany)
{
    const ManyCordsCase cases[] = {
        {1, 1, 0, 0},
        {3, 40, 2, 3},
        {60, 5, 3, 2},
        {150, 1, 0, 0, 0, 20},
        {200, 3, 1, 4},   // every cord removed, a quarter made again
        {60, 5, 3, 2, 300},
        {200, 3, 1, 4, 9001},
        // the same room asked for again once the case before has gone
        {200, 3, 1, 4, 9001},
        {200, 3, 1, 4, 8800, 40},
        {300, 4, 2, 3, 300, 200},
        {40, 2, 0, 0, 0, 300},
    };
    for (const ManyCordsCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.receivers << " receivers x " << c.sources << " sources, "
                                        << c.held << " held");
        std::vector<t_rx*> held_src, held_dst;
        std::vector<t_outlet*> held_out;
        for (int h = 0; h < c.held; ++h) {
            held_src.push_back(make(h));
            held_dst.push_back(make(1000 + h));
            held_out.push_back(static_cast<t_outlet*>(intout(held_src.back())));
            ASSERT_EQ(outlet_add(held_out.back(), held_dst.back()), 0);
        }
        outlet_reserveconnections(c.reserved);
        std::vector<t_rx*> dst;
        for (int r = 0; r < c.receivers; ++r)
            dst.push_back(make(100 + r));
        std::vector<t_rx*> src;
        std::vector<t_outlet*> outs;
        for (int s = 0; s < c.sources; ++s) {
            src.push_back(make(s));
            outs.push_back(static_cast<t_outlet*>(intout(src.back())));
        }
        // connected[s][r]
        std::vector<std::vector<bool>> connected(c.sources, std::vector<bool>(c.receivers, false));
        for (int r = 0; r < c.receivers; ++r)
            for (int s = 0; s < c.sources; ++s) {
                ASSERT_EQ(outlet_add(outs[s], dst[r]), 0);
                connected[s][r] = true;
            }
        int n = 0;
        int dropped = 0;
        for (int s = c.sources - 1; s >= 0; --s)
            for (int r = 0; r < c.receivers; ++r, ++n) {
                if (!c.drop_every || n % c.drop_every)
                    continue;
                ASSERT_EQ(outlet_rm(outs[s], dst[r]), 0);
                connected[s][r] = false;
                if (c.remake_every && ++dropped % c.remake_every == 0) {
                    ASSERT_EQ(outlet_add(outs[s], dst[r]), 0);
                    connected[s][r] = true;
                }
            }
        for (int r = 0; r < c.receivers; ++r) {
            for (int s = 0; s < c.sources; ++s)
                ASSERT_EQ(outlet_connected(outs[s], &dst[r]->ob) != 0, connected[s][r]) << s << " -> " << r;
            object_free(dst[r]);
            for (int s = 0; s < c.sources; ++s) {
                connected[s][r] = false;
                EXPECT_FALSE(outlet_connected(outs[s], &dst[r]->ob));
            }
            // the receivers left still get what the sources send
            if (r + 1 < c.receivers) {
                const long before = dst[r + 1]->ints;
                long expected = before;
                for (int s = 0; s < c.sources; ++s) {
                    outlet_int(outs[s], s);
                    if (connected[s][r + 1])
                        ++expected;
                }
                EXPECT_EQ(dst[r + 1]->ints, expected);
            }
        }
        for (int s = 0; s < c.sources; ++s) {
            EXPECT_EQ(outlet_get(outs[s]), nullptr);
            object_free(src[s]);
        }
        // the other patcher's cords still deliver, and go with their receivers
        for (int h = 0; h < c.held; ++h) {
            t_outlet* out = held_out[h];
            const long before = held_dst[h]->ints;
            outlet_int(out, h);
            EXPECT_EQ(held_dst[h]->ints, before + 1) << "held " << h;
            object_free(held_dst[h]);
            EXPECT_EQ(outlet_get(out), nullptr) << "held " << h;
            object_free(held_src[h]);
        }
    }
}

// Cords into receivers whose pairs in the receivers' table sit at its end and
// run on past it to its start: when a pair goes, each one after it moves back
// only where it stays reachable from its home slot, across the end as well.
// After the first cords go (taken away, or their receivers freed) the source
// reaches exactly the receivers still connected, newest first, and freeing
// each of those then takes its cord along.
struct WrapCase {
    const char* name;
    std::vector<int> homes;     // each receiver's home slot: -1 the table's last, -2 the one before, 0 its first
    std::vector<int> removed;   // the receivers whose cords go first, in this order
    bool by_free;               // they go with their receiver freed (else by outlet_rm)
};

// A receiver whose home slot in a table of n slots is `home`; the ones made
// on the way are kept in `spare` (freed by the caller once all are chosen).
t_rx* receiver_at_home(int home, size_t n, int tag, std::vector<t_rx*>& spare)
{
    const size_t want = home < 0 ? n - static_cast<size_t>(-home) : static_cast<size_t>(home);
    for (int tries = 0; tries < 100000; ++tries) {
        t_rx* x = make(tag);
        if (qor::address_slot(x, n) == want)
            return x;
        spare.push_back(x);
    }
    return nullptr;
}

TEST(Connections, PairsRunningPastTheTablesEndStayReachableAsCordsGo)
{
    const WrapCase cases[] = {
        {"a pair past the end moves back across it", {-1, -1}, {0}, false},
        {"pairs past the end move back, one at its home stays", {-1, -1, 0}, {0}, false},
        {"pairs after the gap whose homes lie after it stay, across the end", {-2, -1, -1, 0}, {0}, false},
        {"the same with the receiver freed", {-2, -1, -1, 0}, {0}, true},
        {"a gap past the end, then one at the end", {-1, -1, 0, -1, 0}, {1, 0}, true},
        {"a run from before the end to past it, thinned from its middle", {-2, -2, -1, 0, -1}, {2, 1}, false},
    };
    for (const WrapCase& c : cases) {
        SCOPED_TRACE(c.name);
        // room for the case's cords: the table keeps its length while they are made
        outlet_reserveconnections(static_cast<t_ptr_int>(c.homes.size()));
        const size_t n = qor::wires::source_slots_for_test();
        ASSERT_GE(n, 16u);
        std::vector<t_rx*> spare;
        std::vector<t_rx*> rx;
        for (size_t i = 0; i < c.homes.size(); ++i) {
            rx.push_back(receiver_at_home(c.homes[i], n, 100 + static_cast<int>(i), spare));
            ASSERT_TRUE(rx.back());
        }
        for (t_rx* x : spare)
            object_free(x);
        t_rx* src = make(1);
        t_outlet* out = static_cast<t_outlet*>(intout(src));
        for (t_rx* x : rx)
            ASSERT_EQ(outlet_add(out, x), 0);
        ASSERT_EQ(qor::wires::source_slots_for_test(), n);
        std::vector<bool> live(rx.size(), true);
        auto delivered_to_live = [&](const char* when) {
            SCOPED_TRACE(when);
            std::vector<int> expected;   // newest first
            for (size_t i = rx.size(); i-- > 0;)
                if (live[i])
                    expected.push_back(100 + static_cast<int>(i));
            take_order();
            outlet_int(out, 5);
            EXPECT_EQ(take_order(), expected);
            for (size_t i = 0; i < rx.size(); ++i)
                if (!live[i]) {
                    EXPECT_FALSE(outlet_connected(out, &rx[i]->ob)) << i;
                }
        };
        delivered_to_live("all made");
        for (int r : c.removed) {
            if (c.by_free)
                object_free(rx[r]);
            else
                outlet_rm(out, rx[r]);
            live[r] = false;
        }
        delivered_to_live("the first cords gone");
        for (size_t i = 0; i < rx.size(); ++i) {
            if (!live[i])
                continue;
            object_free(rx[i]);
            live[i] = false;
            delivered_to_live("a receiver freed");
        }
        EXPECT_EQ(outlet_get(out), nullptr);
        if (!c.by_free)
            for (int r : c.removed)
                object_free(rx[r]);
        object_free(src);
    }
}

TEST(Connections, ReconnectingAfterDisconnectKeepsOneBackEntry)
{
    t_rx* src = make(1);
    t_outlet* out = static_cast<t_outlet*>(intout(src));
    t_rx* dst = make(2);
    for (int round = 0; round < 3; round++) {
        ASSERT_EQ(outlet_add(out, dst), 0);
        ASSERT_EQ(outlet_rm(out, dst), 0);
    }
    ASSERT_EQ(outlet_add(out, dst), 0);
    object_free(src);   // the source goes first: the object keeps no entry for it
    object_free(dst);
    t_rx* again = make(3);
    t_outlet* out2 = static_cast<t_outlet*>(intout(again));
    ASSERT_EQ(outlet_add(out2, again), 0);   // an object into itself
    object_free(again);
}

TEST(Monitors, WatchedConnectionTellsItsMonitor)
{
    t_rx* src = make();
    t_outlet* out = static_cast<t_outlet*>(intout(src));
    t_rx* dst = make();
    t_rx* mon = make();
    ASSERT_EQ(outlet_add(out, dst), 0);
    t_symbol* monitor = gensym("monitor");
    outlet_addmonitor(out, &mon->ob, dst, monitor, DLL_MONITOR_WATCH);
    outlet_int(out, 9);
    EXPECT_EQ(dst->last_int, 9);
    EXPECT_EQ(mon->monitors, 1);
    EXPECT_EQ(mon->monitor_sel, gensym("int"));
    EXPECT_EQ(mon->monitor_value, 9);
    outlet_removemonitor(out, dst, monitor, DLL_MONITOR_WATCH);
    outlet_int(out, 10);
    EXPECT_EQ(dst->ints, 2);
    EXPECT_EQ(mon->monitors, 1);
    EXPECT_TRUE(alive(mon));   // the connection holds the monitor by reference
    object_free(src);
    object_free(dst);
    object_free(mon);
}

TEST(Monitors, WatchedBangArrivesAsTheSymbolBang)
{
    for (bool typed : {true, false}) {
        t_rx* src = make();
        t_outlet* out = static_cast<t_outlet*>(outlet_new(src, typed ? "bang" : nullptr));
        t_rx* dst = make();
        t_rx* mon = make();
        ASSERT_EQ(outlet_add(out, dst), 0);
        outlet_addmonitor(out, &mon->ob, dst, gensym("monitor"), DLL_MONITOR_WATCH);
        outlet_bang(out);
        EXPECT_EQ(dst->bangs, 1) << typed;
        EXPECT_EQ(mon->monitors, 1) << typed;
        EXPECT_EQ(mon->monitor_sel, gensym("bang")) << typed;
        EXPECT_EQ(mon->monitor_ac, 1) << typed;
        EXPECT_EQ(mon->monitor_argsym, gensym("bang")) << typed;
        object_free(src);
        object_free(dst);
        object_free(mon);
    }
}

// Senders on other threads walk the list while this thread connects and
// disconnects receivers: every delivery reaches a live receiver and nothing
// is freed under a sender (checked by the sanitizer build).
TEST(Connections, ChangesWhileOtherThreadsSend)
{
    t_rx* src = make();
    t_outlet* out = static_cast<t_outlet*>(intout(src));
    std::vector<t_rx*> receivers;
    for (int i = 0; i < 8; ++i)
        receivers.push_back(make(100 + i));
    std::atomic<bool> stop{false};
    std::vector<std::thread> senders;
    for (int t = 0; t < 3; ++t)
        senders.emplace_back([&] {
            while (!stop.load())
                outlet_int(out, 1);
            outlet_thread_destroy();
        });
    for (int round = 0; round < 2000; ++round) {
        t_rx* r = receivers[round % receivers.size()];
        if (outlet_connected(out, &r->ob))
            outlet_rm(out, r);
        else
            outlet_add(out, r);
    }
    stop = true;
    for (auto& t : senders)
        t.join();
    take_order();
    object_free(src);
    for (t_rx* r : receivers)
        object_free(r);
}
