// Subclasses and super calls: inheritance of constructor, free function,
// methods (with their marks) and attributes; instances built through the
// superclass constructors; super and sibling calls with the per-thread class
// stack; teardown running each free function once.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "console_capture.h"
#include "core/object/objectlayer.h"
#include "create_support.h"
#include "qor/qor.h"

namespace {

using qortest::ConsoleCapture;

// Shared by the methods and free functions below; a test clears it just before the calls whose
// entries it compares.
std::vector<std::string> g_log;
// Makes c2_new create an extra object. The test that sets it resets it right after construction,
// so other instances get no helper.
bool g_make_helper = false;

struct t_c1 {
    t_object ob;
    long a;
};
// Each struct starts with its superclass's struct, so one pointer serves as t_object, t_c1, t_c2
// and t_c3 alike, and the methods of an ancestor find their fields at the same place.
struct t_c2 {
    t_c1 base;
    long b;
    // Written only while g_make_helper is set, so c2_free depends on it being null in a new
    // instance.
    t_object* helper;
};
struct t_c3 {
    t_c2 base;
    long c;
};

t_class* s_c1 = nullptr;
t_class* s_c2 = nullptr;
t_class* s_c3 = nullptr;

// Turns the class stack into text: a null entry, meaning that the method was reached by a normal
// call, reads "own".
std::string name_of(t_class* c)
{
    return c ? c->c_sym->s_name : "own";
}

// Asks for s_c1, but when reached through class_super_construct the object comes out as the
// subclass being built, with room for its fields. The chain test checks this by finding s_c3 as
// the class.
void* c1_new()
{
    auto* x = static_cast<t_c1*>(object_alloc(s_c1));
    if (x)
        x->a = 11;
    return x;
}
// Logs only; the object's memory is not released here.
void c1_free(t_c1*)
{
    g_log.push_back("free c1");
}
void* c1_int(t_c1* x, t_atom_long n)
{
    g_log.push_back("c1 int " + std::to_string(n) + " stack " + name_of(object_class_stack_get(&x->ob)));
    return reinterpret_cast<void*>(1);
}
void* c1_describe(t_c1*)
{
    return gensym("one");
}
void* c1_ping(t_c1* x)
{
    return reinterpret_cast<void*>(x->a);
}

void* c2_new()
{
    // The superclass part is built first and the object comes from there, so this constructor
    // allocates nothing itself and passes a null result on.
    auto* x = static_cast<t_c2*>(class_super_construct(s_c2));
    if (!x)
        return nullptr;
    x->b = 22;
    // an object of an ancestor class made after the super construction is of its own class
    if (g_make_helper)
        x->helper = static_cast<t_object*>(object_new(gensym("nobox"), gensym("crt_chain1")));
    return x;
}
void c2_free(t_c2* x)
{
    g_log.push_back("free c2");
    if (x->helper)
        object_free(x->helper);
}
// Passes n + 1 upwards, so the number in the log shows how many levels the call has climbed. The
// sibling lookup starts from the class of the running method, so for a crt_chain3 object it finds
// "two", not "three".
void* c2_int(t_c2* x, t_atom_long n)
{
    t_object* o = &x->base.ob;
    auto* sibling = static_cast<t_symbol*>(object_this_method(o, gensym("describe")));
    g_log.push_back("c2 int " + std::to_string(n) + " stack " + name_of(object_class_stack_get(o)) + " this " +
                    sibling->s_name);
    return object_super_method(o, gensym("int"), reinterpret_cast<void*>(n + 1));
}
void* c2_describe(t_c2*)
{
    return gensym("two");
}

void* c3_new()
{
    auto* x = static_cast<t_c3*>(class_super_construct(s_c3));
    if (x)
        x->c = 33;
    return x;
}
void* c3_int(t_c3* x, t_atom_long n)
{
    // Three structs deep, yet this is the same address as x, because each base is the first
    // member.
    t_object* o = &x->base.base.ob;
    g_log.push_back("c3 int " + std::to_string(n) + " stack " + name_of(object_class_stack_get(o)));
    return object_super_method(o, gensym("int"), reinterpret_cast<void*>(n + 1));
}
void* c3_describe(t_c3*)
{
    return gensym("three");
}

// Builds the three classes once for the whole process. Superclasses are finished and registered
// before a subclass is linked to them, and class_subclass runs before a subclass adds its own
// methods, so those overwrite the inherited entries.
void define_chain()
{
    if (s_c1)
        return;
    t_symbol* nobox = gensym("nobox");
    s_c1 = class_new("crt_chain1", as_method(c1_new), as_method(c1_free), sizeof(t_c1), nullptr, 0);
    class_addmethod(s_c1, as_method(c1_int), "int", A_LONG, 0);
    class_addmethod(s_c1, as_method(c1_describe), "describe", A_CANT, 0);
    class_addmethod(s_c1, as_method(c1_ping), "ping", A_CANT, 0);
    class_addattr(s_c1, attr_offset_new("a", gensym("long"), 0, nullptr, nullptr, offsetof(t_c1, a)));
    class_register(nobox, s_c1);

    s_c2 = class_new("crt_chain2", as_method(c2_new), as_method(c2_free), sizeof(t_c2), nullptr, 0);
    class_subclass(s_c1, s_c2);
    class_addmethod(s_c2, as_method(c2_int), "int", A_LONG, 0);
    class_addmethod(s_c2, as_method(c2_describe), "describe", A_CANT, 0);
    class_register(nobox, s_c2);

    // no free function of its own: it takes the superclass's
    s_c3 = class_new("crt_chain3", as_method(c3_new), nullptr, sizeof(t_c3), nullptr, 0);
    class_subclass(s_c2, s_c3);
    class_addmethod(s_c3, as_method(c3_int), "int", A_LONG, 0);
    class_addmethod(s_c3, as_method(c3_describe), "describe", A_CANT, 0);
    class_register(nobox, s_c3);
}

// Defines the classes on first use, so a test can run alone or in any order.
t_object* make(const char* name)
{
    define_chain();
    return static_cast<t_object*>(object_new(gensym("nobox"), gensym(name)));
}

TEST(Subclass, ConstructionThroughTheChainBuildsOneSubclassInstance)
{
    t_object* x = make("crt_chain3");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(object_class(x), s_c3);
    // An instance's method list begins at the second entry of the class's list.
    EXPECT_EQ(x->o_messlist, s_c3->c_messlist + 1);
    auto* c3 = reinterpret_cast<t_c3*>(x);
    EXPECT_EQ(c3->base.base.a, 11);
    EXPECT_EQ(c3->base.b, 22);
    EXPECT_EQ(c3->c, 33);
    // The stack that guides construction must be empty again, or the next object made on this
    // thread could take the wrong class.
    EXPECT_EQ(class_inheritance_stack_get(), nullptr);
    g_log.clear();
    object_free(x);
    // the inherited free function runs once, then the superclass's
    EXPECT_EQ(g_log, (std::vector<std::string>{"free c2", "free c1"}));
}

TEST(Subclass, ObjectsMadeAfterTheSuperConstructionKeepTheirOwnClass)
{
    define_chain();
    g_make_helper = true;
    t_object* x = make("crt_chain3");
    g_make_helper = false;
    ASSERT_NE(x, nullptr);
    // Reading a crt_chain3 object as t_c2 works because t_c2 is its first member.
    t_object* helper = reinterpret_cast<t_c2*>(x)->helper;
    ASSERT_NE(helper, nullptr);
    EXPECT_EQ(object_class(helper), s_c1);
    EXPECT_EQ(object_class(x), s_c3);
    // Frees the helper as well, through c2_free.
    object_free(x);
}

TEST(Subclass, SuperCallsRunUpTheChainWithTheClassStackSet)
{
    t_object* x = make("crt_chain3");
    g_log.clear();
    object_method(x, gensym("int"), reinterpret_cast<void*>(1));
    // The 1 grows by one at each level. Only c3 sees no class stack; the two reached by super
    // calls see their own class there.
    EXPECT_EQ(g_log, (std::vector<std::string>{"c3 int 1 stack own", "c2 int 2 stack crt_chain2 this two",
                                               "c1 int 3 stack crt_chain1"}));
    // restored after the calls
    EXPECT_EQ(object_class_stack_get(x), nullptr);
    // typed messages reach the subclass's override too
    g_log.clear();
    t_atom n = create_test::long_atom(5);
    typedmess(x, gensym("int"), 1, &n);
    ASSERT_EQ(g_log.size(), 3u);
    EXPECT_EQ(g_log[0], "c3 int 5 stack own");
    object_free(x);
}

TEST(Subclass, InheritedAndOverriddenMethodsCarryTheirMarks)
{
    define_chain();
    // inherited from two levels up
    t_object* x = make("crt_chain3");
    // c1_ping returns the field a as a word, and 11 is the value c1_new stored, so the inherited
    // method reads the right slot in a larger object.
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(x, gensym("ping"))), 11);
    object_free(x);

    t_object* ping2 = class_getmethod_object(s_c2, gensym("ping"));
    ASSERT_NE(ping2, nullptr);
    // "derived" names the direct superclass, not the class that first defined the method: ping
    // comes from crt_chain1, but in crt_chain3 it is marked crt_chain2.
    EXPECT_EQ(object_attr_getsym(ping2, gensym("derived")), gensym("crt_chain1"));
    EXPECT_EQ(object_attr_getlong(ping2, gensym("overridden")), 0);
    t_object* ping3 = class_getmethod_object(s_c3, gensym("ping"));
    EXPECT_EQ(object_attr_getsym(ping3, gensym("derived")), gensym("crt_chain2"));

    t_object* int2 = class_getmethod_object(s_c2, gensym("int"));
    ASSERT_NE(int2, nullptr);
    EXPECT_EQ(method_object_getmethod(reinterpret_cast<t_method_object*>(int2)), as_method(c2_int));
    EXPECT_EQ(object_attr_getlong(int2, gensym("overridden")), 1);
    EXPECT_EQ(object_attr_getsym(int2, gensym("derived")), gensym("crt_chain1"));
    // the entry was overwritten in place, not appended
    long ints = 0;
    // Skips the first entry, as instances do, and stops at the entry with a null symbol that ends
    // the list.
    for (t_messlist* m = s_c2->c_messlist + 1; m->m_sym; ++m)
        ints += m->m_sym == gensym("int");
    EXPECT_EQ(ints, 1);
    // attributes are inherited as clones
    t_object* a1 = class_attr_get(s_c1, gensym("a"));
    t_object* a3 = class_attr_get(s_c3, gensym("a"));
    ASSERT_NE(a3, nullptr);
    EXPECT_NE(a1, a3);
}

// Used only for its address, like other_free: no instances of the class are made.
void* other_new()
{
    return nullptr;
}
void other_free(void*) {}

TEST(Subclass, ConstructorAndFreeFunctionAreTakenOnlyWhenMissing)
{
    define_chain();
    struct Case {
        const char* name;
        method ctor;
        method freefn;
        method want_ctor;
        method want_free;
    };
    // With nothing given, both functions come from crt_chain1; with both given, neither is
    // replaced.
    const Case cases[] = {
        {"crt_sub_bare", nullptr, nullptr, as_method(c1_new), as_method(c1_free)},
        {"crt_sub_own", as_method(other_new), as_method(other_free), as_method(other_new), as_method(other_free)},
    };
    for (const Case& k : cases) {
        t_class* c = class_new(k.name, k.ctor, k.freefn, sizeof(t_c1), nullptr, 0);
        EXPECT_EQ(class_subclass(s_c1, c), 0);
        EXPECT_EQ(c->c_newmess->m_fun, k.want_ctor) << k.name;
        EXPECT_EQ(c->c_freefun, k.want_free) << k.name;
        EXPECT_EQ(c->c_superclass, s_c1) << k.name;
        EXPECT_EQ(class_free(c), 0);
    }
}

TEST(Subclass, SuperAndSiblingCallsWithoutATargetReportAndGiveNull)
{
    t_object* x = make("crt_chain1");
    struct Case {
        bool super;
        const char* selector;
        const char* text;
    };
    // crt_chain1 has an "int" method but no superclass, so the super call finds no target; the
    // sibling call fails because no class in the chain has "nosuch".
    const Case cases[] = {
        {true, "int", "object_super_method: no super class or method for int"},
        {false, "nosuch", "object_this_method: no method for nosuch"},
    };
    for (const Case& k : cases) {
        ConsoleCapture capture;
        void* r = k.super ? object_super_method(x, gensym(k.selector), nullptr)
                          : object_this_method(x, gensym(k.selector));
        EXPECT_EQ(r, nullptr) << k.text;
        EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, k.text)) << k.text;
    }
    {
        ConsoleCapture capture;
        // A null object gives the same error text as a missing superclass, and no crash.
        EXPECT_EQ(object_super_method(nullptr, gensym("int")), nullptr);
        EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "object_super_method: no super class or method for int"));
    }
    EXPECT_EQ(class_super_construct(s_c1), nullptr);   // no superclass: null, nothing made
    object_free(x);
}

TEST(Subclass, TheClassStackIsPerThread)
{
    t_object* x = make("crt_chain2");
    object_class_stack_set(x, s_c1);
    // Starts as the class, not null, so that the null found afterwards can only have come from the
    // read on the other thread.
    t_class* seen = s_c1;
    std::thread([&] { seen = object_class_stack_get(x); }).join();
    EXPECT_EQ(seen, nullptr);
    EXPECT_EQ(object_class_stack_get(x), s_c1);
    // Cleared before the object is freed, so the entry set by hand does not outlive it on this
    // thread.
    object_class_stack_set(x, nullptr);
    object_free(x);
}

}  // namespace
