// Watchpoints: ids only from 1 to 1000 (a wanted id out of range counts as
// none, a full table gives 0 and freeing that one frees no id), what a watched
// connection records while tracing is on and nothing while it is off, the
// history ring and its texts, the cord's "wiretap_info" with saving, reading
// and plugging in again, the last watchpoint ending tracing, and the debugger
// stopping at the cord of a break watchpoint.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/object/msgstack.h"
#include "jpatcherlib/patcher/wiretap.h"
#include "patcher_test_support.h"

using namespace ptest;

namespace {

// A box that takes every message, so that each reaches its receiver (a
// connection tells its watchpoint only of messages the receiver understands).
struct Sink {
    t_jbox b;
};
t_class* s_sink = nullptr;

void sink_nothing(Sink*) {}
void sink_long(Sink*, t_atom_long) {}
void sink_float(Sink*, double) {}
void sink_gimme(Sink*, t_symbol*, long, t_atom*) {}

void* sink_new(t_symbol*, long argc, t_atom* argv)
{
    auto* x = static_cast<Sink*>(object_alloc(s_sink));
    if (!x || jbox_new(&x->b, BOXFLAG_DRAWFIRSTIN, argc, argv) != QOR_ERR_NONE)
        return x;
    x->b.b_object = &x->b.b_ob;
    outlet_new(x, nullptr);
    jbox_ready(&x->b);
    return x;
}

void sink_free(Sink* x)
{
    jbox_free(&x->b);
}

void defineSink()
{
    if (s_sink)
        return;
    t_class* c = class_new("wtest_sink", as_method(sink_new), as_method(sink_free), sizeof(Sink), nullptr, A_GIMME, 0);
    jbox_initclass(c, BOXFLAG_DRAWFIRSTIN);
    class_addmethod(c, as_method(sink_nothing), "bang", 0);
    class_addmethod(c, as_method(sink_long), "int", A_LONG, 0);
    class_addmethod(c, as_method(sink_float), "float", A_FLOAT, 0);
    class_addmethod(c, as_method(sink_gimme), "list", A_GIMME, 0);
    class_addmethod(c, as_method(sink_gimme), "anything", A_GIMME, 0);
    class_register(gensym("box"), c);
    s_sink = c;
}

t_wiretap* bare(long wanted)
{
    return wiretap_new(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, wanted, 1);
}

std::string lastText(t_wiretap* wt)
{
    long size = 0;
    char* text = nullptr;
    object_attr_gettext(wt, gensym("lastmessage"), &size, &text);
    std::string s = text ? text : "";
    sysmem_freeptr(text);
    return s;
}

std::string recent(t_history* h, long n)
{
    char text[256];
    history_textrecent(h, n, sizeof text, text);
    return text;
}

TEST(WatchpointIds, OnlyFromOneToAThousand)
{
    wiretap_initclass();
    struct Case {
        long wanted, got;
    };
    std::vector<t_wiretap*> made;
    // 1 is taken first so that "lowest free" is 2 for the rest of the table
    made.push_back(bare(0));
    ASSERT_EQ(made.back()->id, 1);
    for (Case k : {Case{7, 7}, Case{7, 2}, Case{0, 3}, Case{1001, 4}, Case{-3, 5}, Case{1000, 1000}}) {
        made.push_back(bare(k.wanted));
        EXPECT_EQ(made.back()->id, k.got) << "wanted " << k.wanted;
    }
    object_free(made[2]);   // id 2 comes free again
    made.erase(made.begin() + 2);
    made.push_back(bare(0));
    EXPECT_EQ(made.back()->id, 2);
    while (made.size() < 1000)
        made.push_back(bare(0));
    t_wiretap* none = bare(12);
    EXPECT_EQ(none->id, 0) << "all 1000 taken";
    object_free(none);   // frees no id: the table stays full
    t_wiretap* again = bare(0);
    EXPECT_EQ(again->id, 0);
    object_free(again);
    auto twelve = std::find_if(made.begin(), made.end(), [](t_wiretap* wt) { return wt->id == 12; });
    ASSERT_NE(twelve, made.end());
    object_free(*twelve);
    made.erase(twelve);
    t_wiretap* next = bare(0);
    EXPECT_EQ(next->id, 12) << "the one id free again";
    made.push_back(next);
    for (t_wiretap* wt : made)
        object_free(wt);
    EXPECT_EQ(wiretap_count(), 0);
}

TEST(WatchpointHistory, RingKeepsTheNewestAndWritesThemInTime)
{
    t_history* h = history_new(0);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->size, 2048);
    EXPECT_EQ(recent(h, 3), "");
    for (long i = 1; i <= 4; ++i) {
        t_atom a;
        atom_setlong(&a, i);
        history_appendatom(h, &a);
    }
    EXPECT_EQ(recent(h, 0), "3 2 1") << "the newest is the Value column's";
    EXPECT_EQ(recent(h, 2), "3 2");
    for (long i = 5; i <= 2049; ++i) {
        t_atom a;
        atom_setlong(&a, i);
        history_appendatom(h, &a);
    }
    EXPECT_EQ(h->count, 2048);
    t_atom first;
    ASSERT_EQ(history_getatom(h, 0, &first), QOR_ERR_NONE);
    EXPECT_EQ(atom_getlong(&first), 2) << "1 was overwritten";
    EXPECT_NE(history_getatom(h, 2048, &first), QOR_ERR_NONE);
    long size = 0;
    char* text = nullptr;
    ASSERT_EQ(history_totext_count(h, 2048, 0, &size, &text), QOR_ERR_NONE);
    const std::string all = text;
    sysmem_freeptr(text);
    EXPECT_EQ(all.substr(0, 6), "2 3 4 ");
    EXPECT_EQ(all.substr(all.size() - 9), "2048 2049");
    EXPECT_EQ(std::count(all.begin(), all.end(), ' '), 2047) << "the wrapped stretches joined by one space";
    history_clear(h);
    EXPECT_EQ(h->count, 0);
    object_free(h);
}

class Watch : public PatcherTest {
protected:
    void SetUp() override
    {
        PatcherTest::SetUp();
        msg_stack_init();
        p = newPatcher();
        defineSink();
        a = newBox(p, "ptest_ui", {100, 100, 50, 20, 1, 2});
        b = newBox(p, "wtest_sink", {100, 200, 50, 20, 1, 1});
        l = connect(p, a, 0, b, 0);
        events().clear();
    }
    void TearDown() override
    {
        trace_enable(0);
        msg_debug_setwaithooks(nullptr, nullptr);
        object_free(p);
    }
    void info(long id, long flags)
    {
        t_atom av[2];
        atom_setlong(av, id);
        atom_setlong(av + 1, flags);
        object_attr_setvalueof(l, gensym("wiretap_info"), 2, av);
    }
    t_wiretap* tap() { return reinterpret_cast<t_wiretap*>(object_attr_getobj(l, gensym("wiretap"))); }
    t_outlet* out() { return static_cast<t_outlet*>(jbox_getoutlet(a, 0)); }

    t_jpatcher* p = nullptr;
    t_jbox *a = nullptr, *b = nullptr;
    t_jpatchline* l = nullptr;
};

TEST_F(Watch, RecordsWhatPassesOnlyWhileTracing)
{
    info(7, 1);
    t_wiretap* wt = tap();
    ASSERT_TRUE(wt);
    EXPECT_EQ(wt->id, 7);
    outlet_int(out(), 5);
    EXPECT_EQ(wt->msgcount, 0) << "tracing off";
    EXPECT_EQ(lastText(wt), "");
    EXPECT_EQ(wt->history->count, 0);

    trace_enable(1);
    struct Case {
        const char* selector;
        std::vector<long> ints;
        const char* shown;
    };
    long count = 0;
    for (const Case& k : {Case{"bang", {}, "bang"}, Case{"int", {5}, "5"}, Case{"list", {1, 2, 3}, "1 2 3"},
                          Case{"set", {5}, "set 5"}}) {
        std::vector<t_atom> av(k.ints.size());
        for (size_t i = 0; i < av.size(); ++i)
            atom_setlong(&av[i], k.ints[i]);
        if (std::string(k.selector) == "bang")
            outlet_bang(out());
        else if (std::string(k.selector) == "int")
            outlet_int(out(), k.ints[0]);
        else
            outlet_anything(out(), gensym(k.selector), (short)av.size(), av.data());
        EXPECT_EQ(lastText(wt), k.shown) << k.selector;
        EXPECT_EQ(wt->msgcount, ++count) << k.selector;
    }
    EXPECT_EQ(wt->history->count, 1 + 1 + 3 + 2);
    outlet_float(out(), 2.5);
    EXPECT_EQ(lastText(wt), "2.5");
}

// A list sent as a list (the way objects send one, whatever selector they
// name) through a watched cord while tracing is on: its numbers are the last
// message and go to the history.
TEST_F(Watch, AListThroughTheCordIsKeptAsItsLastMessage)
{
    info(3, 1);
    t_wiretap* wt = tap();
    ASSERT_TRUE(wt);
    trace_enable(1);
    t_atom av[3];
    for (int i = 0; i < 3; ++i)
        atom_setlong(av + i, i + 1);
    for (t_symbol* selector : {gensym("list"), static_cast<t_symbol*>(nullptr)}) {
        const long before = wt->msgcount;
        outlet_list(out(), selector, 3, av);
        EXPECT_EQ(lastText(wt), "1 2 3");
        EXPECT_EQ(wt->msgcount, before + 1);
        long ac = 0;
        t_atom* got = nullptr;
        ASSERT_EQ(object_attr_getvalueof(wt, gensym("lastmessage"), &ac, &got), QOR_ERR_NONE);
        ASSERT_EQ(ac, 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(atom_getlong(got + i), i + 1);
        sysmem_freeptr(got);
    }
    outlet_atoms(out(), 3, av);
    EXPECT_EQ(lastText(wt), "1 2 3");
    EXPECT_EQ(wt->history->count, 9);
}

// An unconnected cord remembers the id and flags asked for and makes its
// watchpoint once plugged in; what a freed cord remembered is not found by the
// cords made after it (the cache hands the freed record's memory out again).
TEST_F(Watch, WhatACordRemembersGoesWithIt)
{
    auto read = [this](long* id, long* flags) {
        long ac = 0;
        t_atom* av = nullptr;
        object_attr_getvalueof(l, gensym("wiretap_info"), &ac, &av);
        ASSERT_EQ(ac, 2);
        *id = static_cast<long>(atom_getlong(av));
        *flags = static_cast<long>(atom_getlong(av + 1));
        sysmem_freeptr(av);
    };
    long id = -1, flags = -1;
    jpatchline_unplug(l);
    info(4, 2);
    EXPECT_EQ(tap(), nullptr) << "no connection, no watchpoint yet";
    read(&id, &flags);
    EXPECT_EQ(id, 4);
    EXPECT_EQ(flags, 2);
    ASSERT_EQ(jpatchline_plugin(l), QOR_ERR_NONE);
    ASSERT_TRUE(tap());
    EXPECT_EQ(tap()->id, 4);

    jpatchline_unplug(l);
    object_free(l);
    EXPECT_EQ(wiretap_count(), 0);
    for (int i = 0; i < 4; ++i) {
        l = connect(p, a, 0, b, 0);
        ASSERT_TRUE(l);
        EXPECT_EQ(tap(), nullptr);
        read(&id, &flags);
        EXPECT_EQ(id, 0) << i;
        EXPECT_EQ(flags, 0) << i;
        info(5, 1);   // remembered by this cord alone, and gone with it
        object_free(l);
    }
    l = nullptr;
    EXPECT_EQ(wiretap_count(), 0);
}

TEST_F(Watch, TheCordKeepsItsWatchpointThroughSavingAndReading)
{
    info(7, 3);
    ASSERT_TRUE(tap());
    long ac = 0;
    t_atom* av = nullptr;
    object_attr_getvalueof(l, gensym("wiretap_info"), &ac, &av);
    ASSERT_EQ(ac, 2);
    EXPECT_EQ(atom_getlong(av), 7);
    EXPECT_EQ(atom_getlong(av + 1), 3);
    sysmem_freeptr(av);

    t_dictionary* d = dictionary_new();
    object_method(l, gensym("appendtodictionary"), d);
    t_atom_long id = 0, flags = 0;
    EXPECT_EQ(dictionary_getlong(d, gensym("watchpoint_id"), &id), QOR_ERR_NONE);
    EXPECT_EQ(dictionary_getlong(d, gensym("watchpoint_flags"), &flags), QOR_ERR_NONE);
    EXPECT_EQ(id, 7);
    EXPECT_EQ(flags, 3);
    object_free(l);   // frees its watchpoint: id 7 comes free
    l = nullptr;
    EXPECT_EQ(wiretap_count(), 0);

    t_atom args[2];
    atom_setobj(args, p);
    atom_setobj(args + 1, d);
    l = static_cast<t_jpatchline*>(object_new_typed(gensym("nobox"), gensym("jpatchline"), 2, args));
    object_free(d);
    ASSERT_TRUE(l);
    ASSERT_TRUE(tap()) << "read back from the cord's dictionary";
    EXPECT_EQ(tap()->id, 7);
    EXPECT_EQ(tap()->flags, 3);

    // unplugged and plugged in again (its box changed): the same watchpoint, on the new connection
    t_wiretap* before = tap();
    jpatchline_unplug(l);
    ASSERT_EQ(jpatchline_plugin(l), QOR_ERR_NONE);
    EXPECT_EQ(tap(), before);
    trace_enable(1);
    outlet_int(out(), 9);
    EXPECT_EQ(lastText(before), "9");

    info(0, 0);
    EXPECT_EQ(tap(), nullptr);
    EXPECT_EQ(wiretap_count(), 0);
    EXPECT_EQ(trace_isenabled(), 0) << "the last watchpoint to go ends tracing";
}

struct Stop {
    t_object* cord;
    bool pulsating;
};
std::vector<Stop> s_stops;
t_jpatchline* s_cord = nullptr;

void waitAtStop()
{
    s_stops.push_back({&s_cord->l_ob, s_cord->pulsating != 0});
    msg_debug_continue();
}
void wake() {}

TEST_F(Watch, ABreakWatchpointStopsTheDebuggerAtItsCord)
{
    info(3, 2);
    s_cord = l;
    s_stops.clear();
    msg_debug_setwaithooks(waitAtStop, wake);
    outlet_int(out(), 1);
    EXPECT_TRUE(s_stops.empty()) << "no tracing, no stop";
    trace_enable(1);
    outlet_int(out(), 2);
    ASSERT_EQ(s_stops.size(), 1u);
    EXPECT_EQ(s_stops[0].cord, &l->l_ob);
    EXPECT_TRUE(s_stops[0].pulsating);
    EXPECT_FALSE(l->pulsating) << "going on stops the pulsing";

    object_attr_setlong(tap(), gensym("flags"), 1);
    outlet_int(out(), 3);
    EXPECT_EQ(s_stops.size(), 1u) << "watch only: no more stops";
    EXPECT_EQ(lastText(tap()), "3");
}

}  // namespace
