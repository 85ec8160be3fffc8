// pvar against a stand-in patcher that answers "getnamedbox" from a table of
// named boxes (each box stands for its object here) and keeps its pvar list.
#include "builtins_support.h"

#include <map>
#include <set>

#include "console_capture.h"
#include "internals/pvar.h"

using namespace bt;

namespace {

struct t_standin {
    t_object ob;
};
std::map<t_symbol*, t_object*> g_named;
// Used for identity alone: the pointers are compared but never followed, so a stale one does no
// harm here.
std::set<void*> g_pvars;

void* standin_getnamedbox(t_standin*, t_symbol* name)
{
    auto it = g_named.find(name);
    // A null answer means that no such box exists, and the pvar stays disconnected.
    return it == g_named.end() ? nullptr : it->second;
}
void* standin_addpvar(t_standin*, void* p)
{
    g_pvars.insert(p);
    return nullptr;
}
void* standin_deletepvar(t_standin*, void* p)
{
    g_pvars.erase(p);
    return nullptr;
}

t_object* box_is_object(t_object* box)
{
    return box;
}

// An object with three outlets: an int n leaves outlet k as n + k.
struct t_three {
    t_object ob;
    void* outs[3];
};
void three_int(t_three* x, t_atom_long n)
{
    // Right to left, the usual outlet order, which the expected lines below depend on.
    for (int k = 2; k >= 0; --k)
        outlet_int(x->outs[k], n + k);
}
t_object* make_three()
{
    static t_class* c = [] {
        t_class* k = class_new("bt_three", nullptr, nullptr, sizeof(t_three), nullptr, 0);
        class_addmethod(k, as_method(three_int), "int", A_LONG, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    auto* x = static_cast<t_three*>(object_alloc(c));
    // outlet_new adds outlets from right to left, so the highest index is made first and outs[0]
    // ends up leftmost.
    for (int k = 2; k >= 0; --k)
        x->outs[k] = outlet_new(x, nullptr);
    return &x->ob;
}

class Pvar : public Builtins {
protected:
    t_object* patcher = nullptr;
    void* saved = nullptr;
    void SetUp() override
    {
        Builtins::SetUp();
        static t_class* c = [] {
            t_class* k = class_new("bt_standin", nullptr, nullptr, sizeof(t_standin), nullptr, 0);
            class_addmethod(k, as_method(standin_getnamedbox), "getnamedbox", A_CANT, 0);
            class_addmethod(k, as_method(standin_addpvar), "addpvar", A_CANT, 0);
            class_addmethod(k, as_method(standin_deletepvar), "deletepvar", A_CANT, 0);
            class_register(gensym("nobox"), k);
            return k;
        }();
        patcher = static_cast<t_object*>(object_alloc(c));
        // Kept so that TearDown can put back whatever was bound before.
        saved = gensym("#P")->s_thing;
        gensym("#P")->s_thing = patcher;
        // Boxes are plain objects in these tests, so the mapping from box to object is replaced by
        // one that returns its argument.
        pvar_setboxobjectfn(box_is_object);
        g_named.clear();
        g_pvars.clear();
    }
    void TearDown() override
    {
        gensym("#P")->s_thing = saved;
        pvar_setboxobjectfn(nullptr);
        object_free(patcher);
    }
    std::string assist(t_object* x, long m, long a)
    {
        char s[512] = {};
        object_method(x, gensym("assist"), nullptr, reinterpret_cast<void*>(m), reinterpret_cast<void*>(a), s);
        return s;
    }
};

TEST_F(Pvar, ForwardsMessagesAndPassesOutputs)
{
    t_object* three = make_three();
    g_named[gensym("t3")] = three;
    t_object* p = make("pvar", "t3 2");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(g_pvars.count(p), 1u);
    EXPECT_EQ(outlet_count(p), 2);
    {
        Outs out(p);
        feed(p, 0, "10");
        // The target sends 12, 11 and 10 from outlets 2, 1 and 0. With two outlets the pvar passes
        // 11 and 10.
        EXPECT_EQ(take(), (Lines{"o1 int 11", "o0 int 10"})) << "only the two leftmost outlets pass";
        EXPECT_EQ(assist(p, 2, 0), "Object t3 (Connected) output 1 (In Use)");
        EXPECT_EQ(assist(p, 2, 1), "Object t3 (Connected) output 2 (In Use)");
        EXPECT_EQ(assist(p, 1, 0), "Messages for Object t3 (Connected)");
        feed(p, 0, "setname t3");   // same name: the connection stays
        feed(p, 0, "1");
        EXPECT_EQ(take(), (Lines{"o1 int 2", "o0 int 1"}));
        feed(p, 0, "setname other");
        feed(p, 0, "1");
        EXPECT_TRUE(take().empty());
        // Outs is still attached to the pvar, so "Not In Use" comes from the lost connection and
        // not from the pvar's own outlets.
        EXPECT_EQ(assist(p, 2, 0), "Object other (Disconnected) output 1 (Not In Use)");
    }
    object_free(p);
    EXPECT_EQ(g_pvars.count(p), 0u);
    object_free(three);
}

TEST_F(Pvar, NamedBoxMadeLater)
{
    t_object* p = make("pvar", "late");
    t_object* q = make("pvar", "late");
    ASSERT_TRUE(p && q);
    t_object* three = make_three();
    g_named[gensym("late")] = three;
    {
        Outs op(p);
        Outs oq(q);
        typedmess(three, gensym("int"), 0, nullptr);
        t_atom a;
        atom_setlong(&a, 5);
        typedmess(three, gensym("int"), 1, &a);
        EXPECT_TRUE(take().empty()) << "not yet connected";
        typedmess(p, gensym("loadbang"), 0, nullptr);
        pvar_connectsym(q, gensym("late"));
        typedmess(three, gensym("int"), 1, &a);
        // Both pvars pass the 5 through their single default outlet. Only the number of lines is
        // checked, leaving the order between them open.
        EXPECT_EQ(take().size(), 2u);
        pvar_disconnectsym(q, gensym("late"));
        typedmess(three, gensym("int"), 1, &a);
        // q has let go, so the one remaining line comes from p.
        EXPECT_EQ(take(), (Lines{"o0 int 5"}));
    }
    object_free(p);
    object_free(q);
    object_free(three);
}

TEST_F(Pvar, TargetFreedFirstAndCounts)
{
    t_object* three = make_three();
    g_named[gensym("gone")] = three;
    t_object* p = make("pvar", "gone");
    ASSERT_NE(p, nullptr);
    // The table must not go on offering an object that is about to be freed.
    g_named.clear();
    object_free(three);   // the pvar hears of it and forgets the connection
    EXPECT_EQ(assist(p, 2, 0), "Object gone (Disconnected) output 1 (Not In Use)");
    object_free(p);

    // A count of 0 gives a pvar without outlets that still registers with the patcher.
    t_object* none = make("pvar", "x 0");
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(outlet_count(none), 0);
    EXPECT_EQ(g_pvars.count(none), 1u);
    object_free(none);
    EXPECT_EQ(g_pvars.count(none), 0u) << "leaves the list whatever its count";

    qortest::ConsoleCapture capture;
    // A negative count reports an error and is treated as 0; the object is made all the same.
    t_object* bad = make("pvar", "x -2");
    ASSERT_NE(bad, nullptr);
    EXPECT_EQ(outlet_count(bad), 0);
    EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, "pvar: bad outlet count argument"), 1u);
    object_free(bad);
    // A number in first place is the outlet count, leaving the pvar without a name.
    t_object* counted = make("pvar", "3");
    ASSERT_NE(counted, nullptr);
    EXPECT_EQ(outlet_count(counted), 3);
    object_free(counted);
}

}  // namespace
