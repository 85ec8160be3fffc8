// Proxy inlets: the owner learns the inlet a message came through, in its own
// word and per thread, restored after each delivery; mapping of "anything";
// owners without a method; rebinding the inlet.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "wires_support.h"
#include "console_capture.h"

using namespace wires;

namespace {

// An owner with proxies for inlets 1 and 2 (made right to left) and a
// sender wired to each inlet.
struct Rig {
    t_rx* owner = make();
    void* p2 = proxy_new(owner, 2, reinterpret_cast<long*>(&owner->numloc));
    void* p1 = proxy_new(owner, 1, reinterpret_cast<long*>(&owner->numloc));
    t_rx* src = make();
    t_outlet* to[3] = {};
    Rig()
    {
        for (int i = 2; i >= 0; --i)
            to[i] = static_cast<t_outlet*>(outlet_new(src, nullptr));
        outlet_add(to[0], owner);
        outlet_add(to[1], inlet_nth(&owner->ob, 1));
        outlet_add(to[2], inlet_nth(&owner->ob, 2));
    }
    ~Rig()
    {
        object_free(src);
        proxy_delete(p1);
        proxy_delete(p2);
        object_free(owner);
    }
};

}  // namespace

TEST(Proxy, OwnerLearnsTheInletNumber)
{
    Rig rig;
    ASSERT_EQ(inlet_count(&rig.owner->ob), 3);
    for (int inlet : {0, 1, 2}) {
        rig.owner->numloc = 77;
        outlet_int(rig.to[inlet], 5);
        EXPECT_EQ(rig.owner->inlet_seen, inlet) << inlet;
        EXPECT_EQ(rig.owner->numloc, 77) << "restored after inlet " << inlet;
        EXPECT_EQ(proxy_getinlet(&rig.owner->ob), 0);
    }
    outlet_float(rig.to[2], 1.5);
    EXPECT_EQ(rig.owner->inlet_seen, 2);
    EXPECT_DOUBLE_EQ(rig.owner->last_float, 1.5);
    outlet_anything(rig.to[1], gensym("wires_sel"), 0, nullptr);
    EXPECT_EQ(rig.owner->inlet_seen, 1);
    EXPECT_EQ(rig.owner->last_sel, gensym("wires_sel"));
}

TEST(Proxy, AnythingMapCallsTheMappedMethod)
{
    Rig rig;
    object_method(rig.p2, gensym("anythingmap"), gensym("anything"));
    t_atom av[2];
    atom_setlong(av, 1);
    atom_setlong(av + 1, 2);
    outlet_anything(rig.to[2], gensym("foo"), 2, av);
    EXPECT_EQ(rig.owner->last_sel, gensym("foo"));
    EXPECT_EQ(rig.owner->last_ac, 2);
    EXPECT_EQ(rig.owner->last_av[1].a_w.w_long, 2);
}

TEST(Proxy, OwnerWithoutTheMethodIsTold)
{
    t_rx* owner = make(0, rx_anything_class());
    long loc = 0;
    void* p = proxy_new(owner, 1, &loc);
    qortest::ConsoleCapture capture;
    object_method(p, gensym("int"), reinterpret_cast<void*>(3));
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "wires_rx_anything doesn't understand \"int\""));
    EXPECT_EQ(loc, 0);
    proxy_delete(p);
    object_free(owner);
}

TEST(Proxy, RebindingGivesTheOldInletBackToTheOwner)
{
    Rig rig;
    t_inlet* old = proxy_getinletptr(rig.p1);
    t_inlet* fresh = static_cast<t_inlet*>(inlet_new(rig.owner, nullptr));
    proxy_setinletptr(rig.p1, fresh);
    EXPECT_EQ(old->i_dest, &rig.owner->ob);
    EXPECT_EQ(fresh->i_dest, rig.p1);
    outlet_int(rig.to[1], 3);   // through the old inlet: straight to the owner
    EXPECT_EQ(rig.owner->inlet_seen, 0);
}

// Two threads deliver through different proxies of one owner at once; inside
// each delivery proxy_getinlet answers the number of that thread's proxy.
namespace {

thread_local long t_expected = -1;
std::atomic<long> g_wrong{0};

struct t_checker {
    t_object ob;
};

void checker_bang(t_checker* x)
{
    if (proxy_getinlet(&x->ob) != t_expected)
        g_wrong.fetch_add(1);
}

t_class* checker_class()
{
    static t_class* c = [] {
        t_class* k = class_new("wires_proxy_checker", nullptr, nullptr, sizeof(t_checker), nullptr, 0);
        class_addmethod(k, as_method(checker_bang), "bang", 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

}  // namespace

TEST(Proxy, ThreadsSeeTheirOwnInlet)
{
    auto* checker = static_cast<t_checker*>(object_alloc(checker_class()));
    long loc = 0;
    void* q2 = proxy_new(checker, 2, &loc);
    void* q1 = proxy_new(checker, 1, &loc);
    std::atomic<bool> go{false};
    auto worker = [&](long number, void* proxy) {
        t_expected = number;
        while (!go.load()) {
        }
        for (int i = 0; i < 20000; ++i)
            object_method(proxy, gensym("bang"));
        t_expected = 0;
        checker_bang(checker);   // outside a delivery: 0
    };
    std::thread a(worker, 1, q1);
    std::thread b(worker, 2, q2);
    go = true;
    a.join();
    b.join();
    EXPECT_EQ(g_wrong.load(), 0);
    proxy_delete(q1);
    proxy_delete(q2);
    object_free(checker);
}
