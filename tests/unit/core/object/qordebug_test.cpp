// The debug-counter object: every update returns at once while the class does
// not exist or its instance is off; once made and switched on, counters are
// kept as atom attributes by name.
#include <gtest/gtest.h>

#include "core/object/qordebug.h"
#include "qor/qor.h"

TEST(DebugCounters, KeptOnlyWhileTheObjectExistsAndIsOn)
{
    t_atom one;
    atom_setlong(&one, 1);
    // no class: nothing is stored, and the object is not made by the updates
    EXPECT_EQ(qordebug_isenabled(), 0);
    EXPECT_EQ(qordebug_setatoms(gensym("jbox_instances"), 1, &one), QOR_ERR_GENERIC);
    EXPECT_EQ(qordebug_setparse(gensym("jbox_instances"), "3"), QOR_ERR_NONE);
    EXPECT_EQ(qordebug_setformat(gensym("jbox_instances"), "l", 4L), QOR_ERR_NONE);
    EXPECT_EQ(gensym("qordebug")->s_thing, nullptr);

    t_object* x = qordebug_new();
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(gensym("qordebug")->s_thing, static_cast<void*>(x));
    EXPECT_EQ(qordebug_new(), x) << "one instance at most";
    // made but off
    EXPECT_EQ(qordebug_isenabled(), 0);
    EXPECT_EQ(qordebug_setatoms(gensym("jbox_instances"), 1, &one), QOR_ERR_GENERIC);
    EXPECT_EQ(object_attr_get(x, gensym("jbox_instances")), nullptr);

    object_attr_setlong(x, gensym("enabledebug"), 1);
    EXPECT_EQ(qordebug_isenabled(), 1);
    EXPECT_EQ(qordebug_setformat(gensym("jbox_instances"), "l", 7L), QOR_ERR_NONE);
    EXPECT_EQ(object_attr_getlong(x, gensym("jbox_instances")), 7);
    EXPECT_EQ(qordebug_setparse(gensym("dictionary_instances"), "12 13"), QOR_ERR_NONE);
    long ac = 0;
    t_atom* av = nullptr;
    ASSERT_EQ(object_attr_getvalueof(x, gensym("dictionary_instances"), &ac, &av), QOR_ERR_NONE);
    ASSERT_EQ(ac, 2);
    EXPECT_EQ(atom_getlong(av + 1), 13);
    sysmem_freeptr(av);
    EXPECT_EQ(qordebug_setatoms(gensym("jbox_instances"), 1, &one), QOR_ERR_NONE);
    EXPECT_EQ(object_attr_getlong(x, gensym("jbox_instances")), 1);

    object_unregister(x);
    object_free(x);
    EXPECT_EQ(gensym("qordebug")->s_thing, nullptr);
    EXPECT_EQ(qordebug_isenabled(), 0);
}
