// What module mode asks of a patcher: the inlet or outlet box of a number
// (iteration callbacks that stop there) and the boxes joined to a box through
// its cords, each once, by direction and port.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "jpatcherlib/patcher/jpatcher_edit.h"
#include "jpatcherlib/patcher/inletoutletbox.h"
#include "jpatcherlib/patcher/jpatcher_find.h"
#include "jpatcherlib/patcher/module_ports.h"
#include "patcher_test_support.h"

using namespace ptest;

namespace {

// The list's boxes in order of address (the order of the cords is not the point).
std::vector<t_object*> items(t_linklist* l)
{
    std::vector<t_object*> out;
    for (void* x : jpatcher_list_items(l))
        out.push_back(static_cast<t_object*>(x));
    object_free(l);
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<t_object*> sorted(std::vector<t_object*> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

TEST_F(PatcherTest, PortsByNumberAndTheBoxesJoinedToABox)
{
    // ports are numbered by the box that holds their patcher
    t_jpatcher* outer = newPatcher();
    t_object* holder = newobject_fromboxtext(&outer->p_ob, "p held");
    ASSERT_NE(holder, nullptr);
    auto* p = reinterpret_cast<t_jpatcher*>(jbox_get_object(holder));
    ASSERT_TRUE(jpatcher_is_patcher(p));
    t_object* in1 = newobject_fromboxtext(&p->p_ob, "inlet");
    t_object* in2 = newobject_fromboxtext(&p->p_ob, "inlet");
    t_object* out1 = newobject_fromboxtext(&p->p_ob, "outlet");
    ASSERT_TRUE(in1 && in2 && out1);
    // inlets are numbered left to right: the first is the one that answers 1
    t_object* first = jinlet_getindex(reinterpret_cast<t_jbox*>(in1)) == 1 ? in1 : in2;
    t_object* second = first == in1 ? in2 : in1;
    ASSERT_EQ(jinlet_getindex(reinterpret_cast<t_jbox*>(second)), 2);
    struct Case {
        t_jpatcher_iterfn fn;
        long n;
        t_object* found;
    };
    for (const Case& c : {Case{jpatcher_findnthinlet, 0, first}, Case{jpatcher_findnthinlet, 1, second},
                          Case{jpatcher_findnthinlet, 2, nullptr}, Case{jpatcher_findnthoutlet, 0, out1},
                          Case{jpatcher_findnthoutlet, 1, nullptr}}) {
        long n = c.n;
        t_object* found = nullptr;
        jpatcher_iterate(p, c.fn, &n, 4, &found);
        EXPECT_EQ(found, c.found) << c.n;
        found = nullptr;
        jpatcher_iterate(p, c.fn, &n, 0, &found);
        EXPECT_EQ(found, c.found) << c.n << ": the held objects are recognised too";
    }

    t_jbox* a = newBox(p, "ptest_ui", {10, 100, 40, 20, 2, 2});
    t_jbox* b = newBox(p, "ptest_ui", {10, 150, 40, 20, 2, 2});
    t_jbox* c = newBox(p, "ptest_ui", {80, 150, 40, 20, 2, 2});
    connect(p, a, 0, b, 0);
    connect(p, a, 0, b, 1);   // b once, though two cords go there
    connect(p, a, 1, c, 1);
    connect(p, c, 0, b, 1);
    using V = std::vector<t_object*>;
    EXPECT_EQ(items(jpatcher_getconnectedobjects(p, a, -1, 1)), sorted(V{&b->b_ob, &c->b_ob}));
    EXPECT_EQ(items(jpatcher_getconnectedobjects(p, a, 1, 1)), (V{&c->b_ob}));
    EXPECT_EQ(items(jpatcher_getconnectedobjects(p, b, 1, 0)), sorted(V{&a->b_ob, &c->b_ob}));
    EXPECT_EQ(items(jpatcher_getconnectedobjects(p, b, 0, 0)), (V{&a->b_ob}));
    EXPECT_EQ(items(jpatcher_getconnectedobjects(p, b, -1, 1)), V{});
    EXPECT_EQ(jpatcher_getcount(p), 6) << "freeing the lists freed no box";
    object_free(outer);
}

}  // namespace
