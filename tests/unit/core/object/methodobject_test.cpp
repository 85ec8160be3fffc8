// Method objects, object references and the store carrier.
#include <gtest/gtest.h>

#include "probe_object.h"
#include "qor/qor.h"
#include "core/object/objectlayer.h"

namespace {

// Serves as a distinct address to store and compare; the tests here look at the entry and do not
// run it.
void* some_method(void* x)
{
    return x;
}

void* other_method(void* x)
{
    return nullptr;
}

TEST(MethodObject, CarriesOneEntry)
{
    t_method_object* mo = method_object_new(as_method(some_method), "twocodes", A_LONG, A_FLOAT, 0);
    ASSERT_NE(mo, nullptr);
    EXPECT_EQ(object_classname(mo), gensym("method_object"));
    // The pointer leads into the object itself, so m shows every later change made through the
    // setters without being fetched again.
    t_messlist* m = method_object_getmesslist(mo);
    EXPECT_EQ(m, &mo->messlist);
    EXPECT_EQ(m->m_sym, gensym("twocodes"));
    EXPECT_EQ(m->m_fun, as_method(some_method));
    EXPECT_EQ(m->m_type[0], A_LONG);
    EXPECT_EQ(m->m_type[1], A_FLOAT);
    EXPECT_EQ(m->m_type[2], 0);

    method_object_setname(mo, gensym("renamed"));
    method_object_setmethod(mo, as_method(other_method));
    EXPECT_EQ(method_object_getname(mo), gensym("renamed"));
    EXPECT_EQ(method_object_getmethod(mo), as_method(other_method));

    // Type codes not listed are zero, which ends the list. After setmesslist the object holds
    // these contents in its own entry, as m still reads them there.
    t_messlist copy{gensym("copied"), as_method(some_method), {A_SYM, A_GIMME}};
    method_object_setmesslist(mo, &copy);
    EXPECT_EQ(m->m_sym, gensym("copied"));
    EXPECT_EQ(m->m_type[1], A_GIMME);

    // Reached by word calls through its private methods.
    EXPECT_EQ(object_method(mo, gensym("getname")), gensym("copied"));
    object_free(mo);
}

TEST(MethodObject, AtMostSevenTypeCodesAndEmptyEntries)
{
    // Ten codes are passed before the ending 0, but the entry has eight slots and the last must
    // stay 0 as the terminator, so seven survive.
    t_method_object* mo =
        method_object_new(as_method(some_method), "many", 1, 2, 3, 1, 2, 3, 1, 2, 3, 0);
    ASSERT_NE(mo, nullptr);
    for (int i = 0; i < 7; ++i)
        EXPECT_NE(mo->messlist.m_type[i], 0) << i;
    EXPECT_EQ(mo->messlist.m_type[7], 0);
    object_free(mo);

    // Without a function the name and type codes are dropped too: the object exists, but its whole
    // entry is empty.
    t_method_object* empty = method_object_new(nullptr, "nofunction", A_LONG, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->messlist.m_sym, nullptr);
    EXPECT_EQ(empty->messlist.m_fun, nullptr);
    EXPECT_EQ(empty->messlist.m_type[0], 0);
    object_free(empty);

    t_method_object* fromnull = method_object_new_messlist(nullptr);
    ASSERT_NE(fromnull, nullptr);
    EXPECT_EQ(fromnull->messlist.m_sym, nullptr);
    object_free(fromnull);
}

TEST(MethodObject, CloneCopiesTheEntry)
{
    t_method_object* mo = method_object_new(as_method(some_method), "cloned", A_LONG, 0);
    auto* copy = static_cast<t_method_object*>(object_clone(mo));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, mo);
    EXPECT_EQ(copy->messlist.m_sym, gensym("cloned"));
    EXPECT_EQ(copy->messlist.m_fun, as_method(some_method));
    EXPECT_EQ(copy->messlist.m_type[0], A_LONG);
    // The clone takes over the entry but starts with an empty o_inlet, the field in which the last
    // test of this file hangs a store carrier.
    EXPECT_EQ(copy->ob.o_inlet, nullptr);
    object_free(copy);
    object_free(mo);
}

TEST(ObjectReference, PassesMessagesOnAndLeavesItsTargetAlive)
{
    probe::t_probe* a = probe::make(1);
    t_object* ref = object_reference_new(probe::obj(a));
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(object_classname(ref), gensym("object_reference"));
    EXPECT_EQ(object_reference_decorator(reinterpret_cast<t_object_reference*>(ref), gensym("anything")),
              probe::obj(a));
    // The message goes to the reference, yet the counters of the probe change: made with 1 and
    // poked with 10, it ends at 11.
    object_method(ref, gensym("poke"), reinterpret_cast<void*>(10));
    EXPECT_EQ(a->pokes, 1);
    EXPECT_EQ(a->value, 11);
    // Freeing the reference must not free the target, which is why the probe is checked and then
    // freed separately.
    object_free(ref);
    EXPECT_TRUE(probe::alive(a));
    object_free(a);
}

TEST(ObexContainer, IsAShortHeaderCarrierThatUnlinksItself)
{
    probe::t_probe* owner = probe::make();
    t_object* carrier = obex_container_new(probe::obj(owner));
    ASSERT_NE(carrier, nullptr);
    t_class* c = object_class(carrier);
    EXPECT_NE(c->c_shortheader, 0);
    EXPECT_EQ(class_findbyname(gensym("nobox"), gensym("obex_container")), c);
    auto* rec = reinterpret_cast<t_obex_container*>(carrier);
    EXPECT_EQ(rec->owner, probe::obj(owner));
    EXPECT_EQ(rec->store, nullptr);
    // The link is set by hand so that freeing the carrier has something to clear. A pointer left
    // in o_inlet would dangle when the owner is freed next.
    owner->ob.o_inlet = reinterpret_cast<struct inlet*>(carrier);
    object_free(carrier);
    EXPECT_EQ(owner->ob.o_inlet, nullptr);
    object_free(owner);
}

}  // namespace
