// Per-class defaults: registering a class attribute that carries a
// "defaultname" makes the defaults object hold its value under
// "<class>_<attribute>".
#include <gtest/gtest.h>

#include "core/app/defaults_internal.h"
#include "qor/qor.h"
#include "core/object/objectlayer.h"

namespace {

// Serves two test classes, which expose the same field as "size" and as "fontsize".
struct t_styled {
    t_object ob;
    t_atom_long size;
};

// Kept first: nothing here has made the class yet.
TEST(Defaults, StartUpDefinesTheClassBeforeAttributesAskForDefaultNames)
{
    EXPECT_EQ(ps_defaultname, gensym("defaultname"));
    // This lookup does not load a class, so a result that is not null means start-up had already
    // made it.
    EXPECT_NE(class_getifloaded(gensym("nobox"), gensym("defaults")), nullptr);
}

TEST(Defaults, RegisteredAttributeDefaultsAreFoundByClassAndKey)
{
    ASSERT_EQ(defaults_initclass(), QOR_ERR_NONE);
    ASSERT_EQ(ps_defaultname, gensym("defaultname"));
    t_object* d = defaults_getinstance();
    ASSERT_NE(d, nullptr);
    // The store is found through the symbol "defs": its s_thing points to the one instance.
    EXPECT_EQ(gensym("defs")->s_thing, d);
    EXPECT_EQ(defaults_getinstance(), d);

    t_class* c = class_new("defaults_styled", nullptr, nullptr, sizeof(t_styled), nullptr, 0);
    class_addattr(c, attr_offset_new("size", gensym("long"), 0, nullptr, nullptr, offsetof(t_styled, size)));
    t_atom seven;
    atom_setlong(&seven, 7);
    class_attr_addattr_atoms(c, "size", "defaultname", gensym("long"), 0, 1, &seven);
    // Files the value 7 under "defaults_styled_size", made from the class name and the attribute
    // name.
    defaults_register(c, class_attr_get(c, gensym("size")));

    t_atom out = {};
    EXPECT_EQ(defaults_getatom(d, gensym("defaults_styled"), gensym("size"), &out), QOR_ERR_NONE);
    EXPECT_EQ(atom_getlong(&out), 7);
    // The class is known but has no such attribute, so the key as a whole must match.
    EXPECT_EQ(defaults_getatom(d, gensym("defaults_styled"), gensym("colour"), &out), QOR_ERR_GENERIC);

    // registering again updates the value
    atom_setlong(&seven, 8);
    // Changes the value on the class's attribute; registering again is what carries the 8 into the
    // store's existing entry.
    class_attr_attr_setvalueof(c, gensym("size"), gensym("defaultname"), 1, &seven);
    defaults_register(c, class_attr_get(c, gensym("size")));
    EXPECT_EQ(defaults_getatom(d, gensym("defaults_styled"), gensym("size"), &out), QOR_ERR_NONE);
    EXPECT_EQ(atom_getlong(&out), 8);
    class_register(gensym("nobox"), c);
}

// "defs" holding no store (nothing, or an object of another class): the
// store is made and bound, and asked again it is the same one.
TEST(Defaults, GetinstanceMakesAndBindsAStoreWhenDefsHoldsNone)
{
    // Kept so the binding can be put back at the end; the values registered so far live in this
    // store and not in the ones made below.
    t_object* original = defaults_getinstance();
    ASSERT_NE(original, nullptr);
    t_symbol* defs = gensym("defs");
    t_object* other = static_cast<t_object*>(object_new(gensym("nobox"), gensym("dictionary")));
    ASSERT_NE(other, nullptr);
    // The second round also displaces the store made in the first, so each round starts with no
    // store bound.
    for (void* held : {static_cast<void*>(nullptr), static_cast<void*>(other)}) {
        SCOPED_TRACE(held ? "another object" : "nothing");
        defs->s_thing = held;
        t_object* made = defaults_getinstance();
        ASSERT_NE(made, nullptr);
        // A binding that is not null is not enough: the object has to be of the class "defaults",
        // or it is replaced.
        EXPECT_NE(made, other);
        EXPECT_EQ(object_classname(made), gensym("defaults"));
        EXPECT_EQ(defs->s_thing, made);
        EXPECT_EQ(defaults_getinstance(), made);
    }
    // Without this, later tests would work with the last store made here, which lacks what was
    // registered in the original.
    defs->s_thing = original;
    EXPECT_EQ(defaults_getinstance(), original);
    object_free(other);
}

TEST(Defaults, NewexCountsAsNewobj)
{
    defaults_initclass();
    t_class* c = class_new("newobj", nullptr, nullptr, sizeof(t_styled), nullptr, 0);
    class_addattr(c, attr_offset_new("fontsize", gensym("long"), 0, nullptr, nullptr, offsetof(t_styled, size)));
    t_atom twelve;
    atom_setlong(&twelve, 12);
    class_attr_addattr_atoms(c, "fontsize", "defaultname", gensym("long"), 0, 1, &twelve);
    defaults_register(c, class_attr_get(c, gensym("fontsize")));
    t_atom out = {};
    // The class was registered as "newobj" and is asked for as "newex"; both names must lead to
    // the same entry.
    EXPECT_EQ(defaults_getatom(defaults_getinstance(), gensym("newex"), gensym("fontsize"), &out), QOR_ERR_NONE);
    EXPECT_EQ(atom_getlong(&out), 12);
    // This class was never passed to class_register, so the test frees it itself and no class
    // named "newobj" stays behind.
    class_free(c);
}

}  // namespace
