// Defaults that change, their notices to attached clients, the shutdown write
// of changed defaults only, skins, and the per-patcher value store.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/app/appsteps.h"
#include "core/app/defaults_internal.h"
#include "core/object/attr_internal.h"
#include "prefs_support.h"
#include "qor/qor_atom.h"
#include "qor/qor_attr.h"
#include "qor/qor_class.h"
#include "qor/qor_defaults.h"
#include "qor/qor_hashtab.h"
#include "qor/qor_obex.h"
#include "qor/qor_object.h"
#include "qor/qor_preferences.h"
#include "qor/qor_registry.h"
#include "qor/qor_symbol.h"
#include "method_cast.h"

namespace {

using namespace prefstest;

// The object header comes first, so a t_box pointer and a pointer to its ob are the same address.
// The "size" attribute reads and writes the size field through its offset.
struct t_box {
    t_object ob;
    t_atom_long size;
};

struct DefaultsStore : ::testing::Test {
    static void SetUpTestSuite()
    {
        boot();
        defaults_initclass();
    }
};

// Builds the class on the first call and returns the same one afterwards, so several tests can
// share it in any order. The default value and the label are attached before defaults_register,
// which takes both into the store's entry.
t_class* box_class()
{
    static t_class* c = [] {
        t_class* k = class_new("dstore_box", nullptr, nullptr, sizeof(t_box), nullptr, 0, 0);
        class_addattr(k, attr_offset_new("size", gensym("long"), 0, nullptr, nullptr, offsetof(t_box, size)));
        t_atom twelve;
        atom_setlong(&twelve, 12);
        class_attr_addattr_atoms(k, "size", "defaultname", gensym("long"), 0, 1, &twelve);
        class_attr_addattr_parse(k, "size", "label", gensym("symbol"), 0, "Size");
        defaults_register(k, class_attr_get(k, gensym("size")));
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

// Holds a pointer to the test's vector, not a vector, because object_alloc makes the object from a
// byte size and runs no C++ constructor. The vector has to outlive the attachment.
struct t_listener {
    t_object ob;
    std::vector<t_object*>* boxes;
};

// Passes the change record on to each box without looking at the box's value. Whether a box
// follows is decided inside defaults_setdefaultvalue, which is what the test is after.
void* listener_notify(t_listener* x, t_symbol*, t_symbol* msg, void*, void* data)
{
    if (msg == gensym("defaultvaluechanged"))
        for (t_object* b : *x->boxes)
            defaults_setdefaultvalue(b, static_cast<t_defaultchange*>(data));
    return nullptr;
}

TEST_F(DefaultsStore, AChangedDefaultReachesTheBoxesThatStillHoldTheOldValue)
{
    // Has to come before the entry is looked up: registering the class's attribute is what creates
    // "dstore_box_size" in the store.
    t_class* bc = box_class();
    t_object* defs = defaults_getinstance();
    t_object* entry = object_attr_get(defs, gensym("dstore_box_size"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(object_attr_getsym(entry, gensym("label")), gensym("Size"));
    EXPECT_EQ(object_attr_getsym(entry, gensym("classname")), gensym("dstore_box"));
    // The attribute was given no category, so the class name serves as one.
    EXPECT_EQ(object_attr_getsym(entry, gensym("category")), gensym("dstore_box"));

    auto* same = static_cast<t_box*>(object_alloc(bc));
    auto* other = static_cast<t_box*>(object_alloc(bc));
    // 12 equals the registered default and 30 does not, so one box counts as untouched and the
    // other as set by the user.
    same->size = 12;
    other->size = 30;
    std::vector<t_object*> boxes = {&same->ob, &other->ob};
    static t_class* lc = [] {
        t_class* k = class_new("dstore_listener", nullptr, nullptr, sizeof(t_listener), nullptr, 0, 0);
        class_addmethod(k, as_method(listener_notify), "notify",
                        A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    auto* l = static_cast<t_listener*>(object_alloc(lc));
    l->boxes = &boxes;
    // Without this the notice has no receiver, and the first box would keep 12.
    object_attach_byptr(l, defs);

    // Registering a default is not a change; only the set below makes the store dirty.
    EXPECT_FALSE(defaults_isdirty());
    t_atom fourteen;
    atom_setlong(&fourteen, 14);
    // The notice arrives within this call, so the boxes can be checked straight afterwards.
    object_attr_setvalueof(defs, gensym("dstore_box_size"), 1, &fourteen);
    EXPECT_EQ(same->size, 14) << "held the old default: follows";
    EXPECT_EQ(other->size, 30) << "held its own value: stays";
    EXPECT_TRUE(defaults_isdirty());
    t_atom out;
    ASSERT_EQ(defaults_getatom(defs, gensym("dstore_box"), gensym("size"), &out), QOR_ERR_NONE);
    EXPECT_EQ(atom_getlong(&out), 14);
    // Compares with the current default, not the built-in one: 14 matches 14, and 30 does not.
    EXPECT_TRUE(defaults_comparevalue(&same->ob, gensym("size")));
    EXPECT_FALSE(defaults_comparevalue(&other->ob, gensym("size")));
    // Detached before the default goes back to 12 further down, so that change is not passed on to
    // the boxes, and before the listener is freed.
    object_detach_byptr(l, defs);

    // shutdown writes the changed defaults only
    defaults_shutdown();
    std::string text = slurp(prefsFolder() / "defaults.qordefaults");
    EXPECT_NE(text.find("\"defaults\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"dstore_box_size\" : 14"), std::string::npos) << text;
    EXPECT_FALSE(defaults_isdirty());

    // "defaultdefaults" brings back the built-in value; a later shutdown writes none
    t_atom rv;
    object_method_typed(defs, gensym("defaultdefaults"), 0, nullptr, &rv);
    ASSERT_EQ(defaults_getatom(defs, gensym("dstore_box"), gensym("size"), &out), QOR_ERR_NONE);
    EXPECT_EQ(atom_getlong(&out), 12);
    defaults_shutdown();
    text = slurp(prefsFolder() / "defaults.qordefaults");
    EXPECT_EQ(text.find("dstore_box_size"), std::string::npos) << "equal to its built-in value\n" << text;
    // With the old file gone, a file found after the next shutdown could only have been written by
    // it.
    fs::remove(prefsFolder() / "defaults.qordefaults");
    defaults_shutdown();
    EXPECT_FALSE(fs::exists(prefsFolder() / "defaults.qordefaults")) << "nothing changed: nothing written";
    object_free(same);
    object_free(other);
    object_free(l);
}

// A patcher reduced to what the lookup needs: the "parentpatcher" attribute, through which it
// climbs from a patcher to the one that contains it.
struct t_patcherish {
    t_object ob;
    t_object* parent;
};

TEST_F(DefaultsStore, PerPatcherValuesTakeTheCallersCapacity)
{
    static t_class* pc = [] {
        t_class* k = class_new("dstore_patcher", nullptr, nullptr, sizeof(t_patcherish), nullptr, 0, 0);
        class_addattr(k, attr_offset_new("parentpatcher", gensym("object"), 0, nullptr, nullptr,
                                         offsetof(t_patcherish, parent)));
        class_register(gensym("nobox"), k);
        return k;
    }();
    auto* top = static_cast<t_patcherish*>(object_alloc(pc));
    auto* sub = static_cast<t_patcherish*>(object_alloc(pc));
    top->parent = nullptr;
    // sub gets no entry of its own in this test, so whatever it finds comes from top or from the
    // global entry.
    sub->parent = &top->ob;
    t_atom three[3];
    atom_setlong(&three[0], 1);
    atom_setlong(&three[1], 2);
    atom_setlong(&three[2], 3);
    t_atom one;
    atom_setlong(&one, 9);
    // The address -1 is a marker for the global entry and not an object. Reading with a null
    // patcher reaches the same entry.
    auto* global = reinterpret_cast<t_object*>(-1);
    ASSERT_EQ(patcher_setdefault(&top->ob, gensym("k"), 3, three), QOR_ERR_NONE);
    ASSERT_EQ(patcher_setdefault(global, gensym("k"), 1, &one), QOR_ERR_NONE);

    struct Case {
        const char* what;
        t_object* patcher;
        long capacity;
        t_errorcode err;
        long count;
        t_atom_long first;
    };
    // top holds 1 2 3 and the global entry holds 9, so the count and the first value together tell
    // which entry answered.
    const Case table[] = {
        {"own entry", &top->ob, 8, QOR_ERR_NONE, 3, 1},
        {"the parent's entry", &sub->ob, 3, QOR_ERR_NONE, 3, 1},
        {"too little room: nothing copied, the count needed", &sub->ob, 2, QOR_ERR_GENERIC, 3, -1},
        {"no patcher: the global entry", nullptr, 4, QOR_ERR_NONE, 1, 9},
    };
    for (const Case& c : table) {
        t_atom out[8];
        // No stored value is -1, so an atom that still holds -1 was not written.
        for (t_atom& a : out)
            atom_setlong(&a, -1);
        // count works both ways: the room in out goes in, and the length of the entry comes back.
        // With room for 2 and an entry of 3, the call fails, count becomes 3 and out stays at -1.
        long count = c.capacity;
        EXPECT_EQ(patcher_getdefault(c.patcher, gensym("k"), &count, out), c.err) << c.what;
        EXPECT_EQ(count, c.count) << c.what;
        EXPECT_EQ(atom_getlong(&out[0]), c.first) << c.what;
        // Looks at the first atom past the room, such as out[3] for a capacity of 3. A capacity of
        // 8 fills the whole array, so there the last atom is checked, which three values do not
        // reach.
        EXPECT_EQ(atom_getlong(&out[c.capacity > 7 ? 7 : c.capacity]), -1) << c.what << ": past the room";
    }
    EXPECT_EQ(patcher_removedefault(&top->ob, gensym("k")), QOR_ERR_NONE);
    // The first removal took the entry away, so a second one has nothing to remove and reports an
    // error.
    EXPECT_EQ(patcher_removedefault(&top->ob, gensym("k")), QOR_ERR_GENERIC);
    // count is set again before each read because the call overwrites it with the length it found.
    long count = 4;
    t_atom out[4];
    EXPECT_EQ(patcher_getdefault(&sub->ob, gensym("k"), &count, out), QOR_ERR_NONE);
    EXPECT_EQ(atom_getlong(&out[0]), 9) << "with no entry up the chain: the global one";
    count = 4;
    // The key is neither in the chain nor in the global entry, so the fallback fails as well.
    EXPECT_EQ(patcher_getdefault(&sub->ob, gensym("unknown"), &count, out), QOR_ERR_GENERIC);
    object_free(sub);
    object_free(top);
}

// Ways a default reaches the store after a lookup of it has missed. Each
// case gets a name of its own, so an earlier case's entry is not found.
enum class StoreWriter { Define, OwnTable, ClassTable, Deferred };

// One row of the test: the attribute part of the name, without the class prefix, and the way it
// gets into the store.
struct StoreWriterCase {
    const char* key;
    StoreWriter writer;
};

// Builds the attribute for the Deferred case when the store asks for it. The key is written out
// here because the test hands over no arguments, and it has to match the "late_deferred" row.
t_object* dstore_made_default(void*, t_symbol*, long, t_atom*)
{
    t_atom nine;
    atom_setlong(&nine, 9);
    return defaults_define(box_class(), gensym("late_deferred"), "Late", nullptr, nullptr, 0, nullptr, &nine);
}

TEST_F(DefaultsStore, AMissedDefaultIsFoundOnceItReachesTheStoreByAnyWay)
{
    t_object* defs = defaults_getinstance();
    ASSERT_NE(defs, nullptr);
    box_class();
    t_symbol* cls = gensym("dstore_box");
    const StoreWriterCase cases[] = {
        {"late_define", StoreWriter::Define},
        {"late_owntable", StoreWriter::OwnTable},
        {"late_classtable", StoreWriter::ClassTable},
        {"late_deferred", StoreWriter::Deferred},
    };
    for (const StoreWriterCase& k : cases) {
        SCOPED_TRACE(k.key);
        t_symbol* key = gensym(k.key);
        // defaults_getatom takes class and key apart, but the store files them under one name,
        // such as "dstore_box_late_define". The calls that go to the tables directly need that
        // joined name.
        t_symbol* joined = gensym((std::string("dstore_box_") + k.key).c_str());
        t_atom out;
        // missed twice: the second answer comes from what the first one saw
        EXPECT_NE(defaults_getatom(defs, cls, key, &out), QOR_ERR_NONE);
        EXPECT_NE(defaults_getatom(defs, cls, key, &out), QOR_ERR_NONE);
        t_atom nine;
        atom_setlong(&nine, 9);
        t_object* attr = nullptr;
        // The attribute is only built here; the switch puts it into the store. In the Deferred
        // case attr stays null, since the maker function builds its own.
        if (k.writer != StoreWriter::Deferred)
            attr = defaults_define(box_class(), key, "Late", nullptr, nullptr, 0, nullptr, &nine);
        switch (k.writer) {
        case StoreWriter::Define:
            ASSERT_EQ(object_addattr(defs, attr), QOR_ERR_NONE);
            break;
        case StoreWriter::OwnTable: {
            // straight into the store's own table, past the attribute calls
            t_object* table = nullptr;
            // The store keeps its own attributes in a hash table filed under "attributes" in its
            // obex, which is why the object pointer can be cast to t_hashtab.
            ASSERT_EQ(object_obex_lookup(defs, gensym("attributes"), &table), QOR_ERR_NONE);
            ASSERT_NE(table, nullptr);
            ASSERT_EQ(hashtab_store(reinterpret_cast<t_hashtab*>(table), joined, attr), QOR_ERR_NONE);
            break;
        }
        case StoreWriter::ClassTable:
            // Goes to the class of the store and not to the instance, so the lookup has to
            // consider class attributes too.
            ASSERT_EQ(class_addattr(object_class(defs), attr), QOR_ERR_NONE);
            break;
        case StoreWriter::Deferred:
            // Hands over a function in place of an attribute, so the read below has to be answered
            // through that function.
            ASSERT_EQ(object_addattr_deferred(defs, joined, dstore_made_default, 0, nullptr), QOR_ERR_NONE);
            break;
        }
        ASSERT_EQ(defaults_getatom(defs, cls, key, &out), QOR_ERR_NONE);
        EXPECT_EQ(atom_getlong(&out), 9);
        // Each attribute is removed from where it was put: object_deleteattr works on the
        // instance, so the class's table needs its own removal.
        if (k.writer == StoreWriter::ClassTable)
            hashtab_chuckkey(object_class(defs)->c_attributes, joined);   // other tests see the class as it was
        else
            object_deleteattr(defs, joined);
        // Taking the key out of the class's table leaves the attribute itself alive, so it is
        // freed by hand here.
        if (k.writer == StoreWriter::ClassTable)
            object_free(attr);
        // gone again: a miss again
        EXPECT_NE(defaults_getatom(defs, cls, key, &out), QOR_ERR_NONE);
    }
}

}  // namespace
