// Inspector rows: a row over one object keeps that object's value to revert
// to and knows whether its class has a default, a row over several keeps
// neither; "varname" is always basic; the row table holds one row per name;
// the messages the drag-and-drop code asks; which box a message for the
// attribute must go to; the category; and a dropped row making the message
// box "name $1" as one undoable step, connected to a box target.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/object/attr_internal.h"
#include "jpatcherlib/inspector/attreditor.h"
#include "jpatcherlib/inspector/jinspector.h"
#include "jpatcherlib/inspector/objectlist.h"
#include "jpatcherlib/patcher/jpatcher_edit.h"
#include "jpatcherlib/patcher/jpatcher_find.h"
#include "jpatcherlib/patcher/jpatchercontroller.h"
#include "patcher_test_support.h"
#include "qor/qor_hashtab.h"

using namespace ptest;

namespace {

// The tests build inspector rows over small objects of two classes with the same attributes, one
// created directly and one that can live in an object box. Rows made with row() are filed in
// insp.rows, which owns them, while objects, lists and patchers go into made; TearDown frees the
// table first and then the rest. A row pointer is good only until another row of the same name is
// filed. Most tests mark attributes on single objects, make a row, and read its fields or send it
// messages.
struct Thing {
    t_object ob;
    t_atom_long size;
    t_atom_long level;
    t_symbol* varname;
};

t_class* s_thing = nullptr;
t_class* s_boxthing = nullptr;
// Stays null when a message class is already registered, and so tells the drop test whether the
// boxes it gets have the layout of MessageBox.
t_class* s_message = nullptr;

void* thing_new(t_symbol*, long, t_atom*)
{
    return object_alloc(s_thing);
}

// A constructor of its own, because each must allocate from its own class pointer.
void* boxthing_new(t_symbol*, long, t_atom*)
{
    return object_alloc(s_boxthing);
}

// Stands in for the message box: one inlet, one outlet, its text stored.
struct MessageBox {
    t_jbox b;
    t_symbol* text;
};

// Returns null if the box part cannot be set up, after freeing what was allocated. Otherwise the
// order matters: the box's object and outlet are in place before jbox_ready() announces it.
void* message_new(t_symbol*, long argc, t_atom* argv)
{
    auto* x = static_cast<MessageBox*>(object_alloc(s_message));
    if (jbox_new(&x->b, 0, argc, argv) != QOR_ERR_NONE) {
        object_free(x);
        return nullptr;
    }
    // The box is its own object, unlike an object box, which holds another one.
    x->b.b_object = &x->b.b_ob;
    // The text comes in a dictionary passed as the second argument; the count is tested first so
    // that no atom past the end is read.
    if (argc >= 2 && atom_gettype(argv + 1) == A_OBJ) {
        auto* d = static_cast<t_dictionary*>(atom_getobj(argv + 1));
        dictionary_getsym(d, gensym("text"), &x->text);
    }
    outlet_new(x, nullptr);
    jbox_ready(&x->b);
    return x;
}

// Only the box part needs freeing, as text is a symbol and symbols belong to the symbol table.
void message_free(MessageBox* x)
{
    jbox_free(&x->b);
}

// Does its work on the first call only, since classes stay registered for the run.
void setup_things()
{
    if (s_thing)
        return;
    for (int k = 0; k < 2; ++k) {
        // The first pass makes the plain class in "nobox", the second the same one in "box", where
        // an object box can find it by its text.
        t_class* c = class_new(k ? "inspt_boxthing" : "inspt_rowthing", as_method(k ? boxthing_new : thing_new),
                               nullptr, sizeof(Thing), nullptr, A_GIMME, 0);
        class_addattr(c, attr_offset_new("size", gensym("long"), 0, nullptr, nullptr, offsetof(Thing, size)));
        class_addattr(c, attr_offset_new("level", gensym("long"), 0, nullptr, nullptr, offsetof(Thing, level)));
        class_addattr(c, attr_offset_new("varname", gensym("symbol"), 0, nullptr, nullptr, offsetof(Thing, varname)));
        class_register(gensym(k ? "box" : "nobox"), c);
        (k ? s_boxthing : s_thing) = c;
    }
    // The class prototype holds a value for "size" only.
    t_dictionary* proto = dictionary_prototypefromclass(s_thing);
    // The prototype is read-only, so it is opened for this one entry and closed again. That the
    // entry exists is what gives a "size" row its default; "level" gets none.
    dictionary_readonly(proto, 0);
    dictionary_appendlong(proto, gensym("size"), 3);
    dictionary_readonly(proto, 1);
    // An existing message class is left alone, since registering a second one under the name would
    // compete with it.
    if (!class_findbyname(gensym("box"), gensym("message"))) {
        t_class* c = class_new("message", as_method(message_new), as_method(message_free), sizeof(MessageBox),
                               nullptr, A_GIMME, 0);
        jbox_initclass(c, 0);
        class_register(gensym("box"), c);
        s_message = c;
    }
}

Thing* thing()
{
    return static_cast<Thing*>(object_new_typed(gensym("nobox"), gensym("inspt_rowthing"), 0, nullptr));
}

// Sets an attribute of the attribute on this one object, not on its class, so two objects of a
// class can differ. A failed ASSERT leaves only this helper, and the calling test goes on.
void mark(void* o, const char* attr, const char* attrattr, long v = 1)
{
    t_atom a;
    atom_setlong(&a, v);
    ASSERT_EQ(object_attr_addattr_atoms(o, attr, attrattr, gensym("long"), 0, 1, &a), QOR_ERR_NONE);
}

class Rows : public PatcherTest {
protected:
    void SetUp() override
    {
        PatcherTest::SetUp();
        setup_things();
        insp.rows = hashtab_new(0);
    }
    void TearDown() override
    {
        // The rows go before the lists and objects they were made over, which are in made.
        object_free(insp.rows);
        for (void* o : made)
            object_free(o);
    }
    // Hands the pointer back unchanged so that it can wrap an expression. It is only for things
    // that nothing else frees: a row filed in the table would be freed twice.
    template <typename T>
    T* keep(T* o)
    {
        made.push_back(o);
        return o;
    }
    t_objectlist* list(std::vector<void*> v)
    {
        return keep(objectlist_new(static_cast<long>(v.size()), reinterpret_cast<t_object**>(v.data())));
    }
    // The last two arguments are shown and inner; the row table test passes them the other way
    // round and reads them back. A row already filed under the name is freed by this call.
    t_attreditor* row(t_objectlist* l, const char* name)
    {
        return attreditor_new(&insp, l, gensym(name), 1, 0);
    }
    t_jinspector insp{};
    std::vector<void*> made;
};

TEST_F(Rows, OneObjectKeepsRevertValuesAndDefaultSeveralKeepNone)
{
    Thing* a = keep(thing());
    Thing* b = keep(thing());
    // Set before the row is made, because a row over one object takes its revert value at
    // creation.
    a->size = 9;
    t_attreditor* r = row(list({a}), "size");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->attr, object_attr_get(a, gensym("size")));
    EXPECT_EQ(r->dragrole, gensym("attribute"));
    ASSERT_EQ(r->revertcount, 1);
    EXPECT_EQ(atom_getlong(r->revert), 9);
    EXPECT_EQ(r->hasdefault, 1);
    EXPECT_EQ(row(list({a}), "level")->hasdefault, 0) << "no prototype value";

    // (not filed in the row table, where it would replace r)
    t_attreditor* two = keep(attreditor_new(nullptr, list({a, b}), gensym("size"), 1, 0));
    EXPECT_EQ(two->revertcount, 0);
    EXPECT_EQ(two->revert, nullptr);
    EXPECT_EQ(two->hasdefault, 0);

    // The value to revert to is taken once; later changes leave it.
    a->size = 10;
    // With a value already held the call changes nothing, so the 9 from creation survives the
    // change to 10. The row called empty below holds none, and there the same call stores one.
    attreditor_takerevert(r);
    EXPECT_EQ(atom_getlong(r->revert), 9);

    // A single-object row whose value was empty takes it at the first change.
    Thing* c = keep(thing());
    // Added with no atoms, so the attribute exists but there is nothing to revert to yet.
    ASSERT_EQ(object_addattr_atoms(c, "extra", gensym("atom"), 0, 0, nullptr), QOR_ERR_NONE);
    t_attreditor* empty = row(list({c}), "extra");
    EXPECT_EQ(empty->revertcount, 0);
    object_attr_setsym(c, gensym("extra"), gensym("fred"));
    attreditor_takerevert(empty);
    ASSERT_EQ(empty->revertcount, 1);
    EXPECT_EQ(atom_getsym(empty->revert), gensym("fred"));
}

TEST_F(Rows, BasicBoxAttributeAndTheRowTable)
{
    Thing* a = keep(thing());
    Thing* b = keep(thing());
    t_objectlist* ab = list({a, b});
    EXPECT_EQ(row(ab, "varname")->basic, 1) << "varname is always basic";
    EXPECT_EQ(row(ab, "size")->basic, 0);
    // A row is basic only if all its objects mark the attribute: with a alone marked it stays 0,
    // and with b marked too it becomes 1. The flag is read from a new row each time.
    mark(a, "size", "basic");
    EXPECT_EQ(row(ab, "size")->basic, 0);
    mark(b, "size", "basic");
    EXPECT_EQ(row(ab, "size")->basic, 1);
    mark(a, "level", "jboxattr");
    mark(b, "level", "jboxattr");
    EXPECT_EQ(row(ab, "level")->boxattr, 1);
    EXPECT_EQ(row(ab, "size")->boxattr, 0);

    // One row per name; a newer row replaces (and frees) the older one.
    t_attreditor* inner = attreditor_new(&insp, ab, gensym("size"), 0, 1);
    EXPECT_EQ(inner->inner, 1);
    EXPECT_EQ(inner->shown, 0);
    // Frees the row in inner, which must not be used after this.
    t_attreditor* outer = row(ab, "size");
    t_object* filed = nullptr;
    hashtab_lookup(insp.rows, gensym("size"), &filed);
    EXPECT_EQ(filed, &outer->ob);
    // One each for "varname", "size" and "level", however often a row was made for them.
    EXPECT_EQ(hashtab_getsize(insp.rows), 3);

    // An empty list gives no row at all, so callers have to be ready for null.
    EXPECT_EQ(attreditor_new(&insp, list({}), gensym("size"), 1, 0), nullptr);
}

TEST_F(Rows, MessagesTheDragCodeAsks)
{
    Thing* a = keep(thing());
    a->size = 4;
    t_attreditor* r = row(list({a}), "size");
    t_symbol* s = nullptr;
    object_method(r, gensym("getname"), &s);
    EXPECT_EQ(s, gensym("size"));
    object_method(r, gensym("getmsgname"), &s);
    EXPECT_EQ(s, gensym("size"));
    t_atom m;
    atom_setsym(&m, gensym("setsize"));
    object_attr_addattr_atoms(a, "size", "msgattrname", gensym("symbol"), 0, 1, &m);
    // Asked of the same row as before: the name is looked up at each request and falls back to the
    // attribute's own name while none is set.
    object_method(r, gensym("getmsgname"), &s);
    EXPECT_EQ(s, gensym("setsize"));

    long ac = 0;
    t_atom* av = nullptr;
    object_method(r, gensym("getcurrentvalue"), &ac, &av);
    ASSERT_EQ(ac, 1);
    EXPECT_EQ(atom_getlong(av), 4);
    // The current value arrives in memory that the caller must free. The revert values below are
    // the row's own and must not be freed.
    sysmem_freeptr(av);
    a->size = 5;
    object_method(r, gensym("getrevertvalues"), &ac, &av);
    ASSERT_EQ(ac, 1);
    EXPECT_EQ(av, r->revert) << "not copied";
    EXPECT_EQ(atom_getlong(av), 4);

    // Cleared because av still points at the row's revert values, and freeing it by mistake below
    // would take them from the row.
    ac = 0;
    av = nullptr;
    object_method(r, gensym("getformat"), &ac, &av);
    EXPECT_GE(ac, 1);
    sysmem_freeptr(av);

    t_object* first = nullptr;
    object_method(r, gensym("getfirstobject"), &first);
    EXPECT_EQ(first, &a->ob);

    EXPECT_NE(object_method(r, gensym("candrag")), nullptr);
    mark(a, "size", "dragdisabled");
    EXPECT_EQ(object_method(r, gensym("candrag")), nullptr);
    // Starts at 5 so that the 0 shows an answer was written.
    t_atom_long sel = 5;
    object_method(r, gensym("selectdropped"), &sel);
    EXPECT_EQ(sel, 0);

    // With no category on the attribute, the class name shared by the objects is used. A category
    // set on the attribute wins over it, and objects of different classes give "Uncategorized", as
    // the last check shows.
    EXPECT_EQ(attreditor_category(r), gensym("inspt_rowthing"));
    t_atom cat;
    atom_setsym(&cat, gensym("Sizes"));
    object_attr_addattr_atoms(a, "size", "category", gensym("symbol"), 0, 1, &cat);
    EXPECT_EQ(attreditor_category(r), gensym("Sizes"));
    EXPECT_EQ(attreditor_category(row(list({a, keep(thing())}), "level")), gensym("inspt_rowthing"));
    t_jpatcher* p = keep(newPatcher());
    t_jbox* ui = newBox(p, "ptest_ui", {10, 10, 40, 20});
    EXPECT_EQ(attreditor_category(row(list({a, ui}), "varname")), gensym("Uncategorized"));
}

TEST_F(Rows, MessagesForTheAttributeGoToTheObjectBoxOnlyWhenTheyMust)
{
    t_jpatcher* p = keep(newPatcher());
    // The text names the class that was registered in "box", so the new box holds an object of it
    // and box and held object can have different attributes.
    t_dictionary* d = dictionary_fromjson(
        R"({"box":{"qorclass":"newobj","text":"inspt_boxthing","patching_rect":[10.0,10.0,80.0,22.0]}})");
    t_atom a, rv;
    atom_setobj(&a, d);
    atom_setobj(&rv, nullptr);
    jpatcher_newobject(p, gensym("newobject"), 1, &a, &rv);
    object_free(d);
    auto* box = static_cast<t_object*>(atom_getobj(&rv));
    ASSERT_TRUE(box);
    ASSERT_EQ(object_classname(jbox_get_object(box)), gensym("inspt_boxthing"));
    t_jbox* ui = newBox(p, "ptest_ui", {10, 60, 40, 20});

    // The result starts at -1, so a message that nobody answers cannot pass for a 0 or a 1.
    auto send = [&](t_objectlist* l, const char* name) {
        t_atom_long out = -1;
        object_method(row(l, name), gensym("sendboxattr"), &out);
        return out;
    };
    EXPECT_EQ(send(list({box}), "patching_rect"), 1) << "the held object lacks it";
    EXPECT_EQ(send(list({ui}), "patching_rect"), 0) << "not an object box";
    EXPECT_EQ(send(list({box}), "level"), 0) << "the box lacks it";
    // The box and the held object both have it, the box does not mark it a
    // box attribute: the message goes to the object.
    t_object* held = jbox_get_object(box);
    object_addattr_parse(box, "level", gensym("long"), 0, "1");
    ASSERT_TRUE(object_attr_get(held, gensym("level")));
    EXPECT_EQ(send(list({box}), "level"), 0);
    // The mark on the box is what turns the answer to 1, although the held object has the
    // attribute too.
    mark(box, "level", "jboxattr");
    EXPECT_EQ(send(list({box}), "level"), 1);
}

TEST_F(Rows, DroppedRowMakesAMessageBoxAsOneStep)
{
    t_jpatcher* p = keep(newPatcher());
    t_jbox* target = newBox(p, "ptest_ui", {100, 100, 40, 20});
    auto* c = reinterpret_cast<t_jpatchercontroller*>(jpatcher_get_controller(&p->p_ob));
    Thing* a = keep(thing());
    t_attreditor* r = row(list({a}), "size");

    // Counted afresh at each call, as drops and undo change the lists.
    auto count = [&] { return static_cast<long>(jpatcher_list_items(p->p_boxes).size()); };
    auto cordcount = [&] { return static_cast<long>(jpatcher_list_items(p->p_lines).size()); };
    // Without a drop role nothing happens.
    attreditor_dropaction(r, &p->p_ob, nullptr, 0, 0);
    attreditor_dropaction(r, &target->b_ob, nullptr, 0, 0);
    EXPECT_EQ(count(), 1);
    // A drop that does nothing must not leave an empty step in the undo history either.
    EXPECT_EQ(jpatchercontroller_canundo(c), 0);

    object_addattr_parse(p, "droprole", gensym("symbol"), 0, "patcher");
    attreditor_dropaction(r, &p->p_ob, nullptr, 0, 0);
    ASSERT_EQ(count(), 2);
    EXPECT_EQ(cordcount(), 0);
    t_jbox* made = nullptr;
    for (void* b : jpatcher_list_items(p->p_boxes))
        if (b != target)
            made = static_cast<t_jbox*>(b);
    ASSERT_TRUE(made);
    EXPECT_EQ(object_classname(made), gensym("message"));
    // The cast is right only for boxes of this file's own class; another message class would keep
    // its text elsewhere.
    if (s_message) {
        EXPECT_EQ(reinterpret_cast<MessageBox*>(made)->text, gensym("size $1"));
    }
    jpatchercontroller_undo(c);
    EXPECT_EQ(count(), 1);
    // A single undo removed the box and nothing is left to undo, so the whole drop was one step.
    // The pointer in made is dead from here on.
    EXPECT_EQ(jpatchercontroller_canundo(c), 0);

    object_addattr_parse(target, "droprole", gensym("symbol"), 0, "box");
    attreditor_dropaction(r, &target->b_ob, nullptr, 0, 0);
    ASSERT_EQ(count(), 2);
    ASSERT_EQ(cordcount(), 1);
    // The new box is the sending side and the target the receiving one, joined from the first
    // outlet to the first inlet.
    auto* cord = static_cast<t_jpatchline*>(jpatcher_list_items(p->p_lines)[0]);
    EXPECT_EQ(cord->box2, target);
    EXPECT_EQ(cord->inletnum, 0);
    EXPECT_EQ(cord->outletnum, 0);

    // Another role does nothing.
    object_attr_setsym(target, gensym("droprole"), gensym("elsewhere"));
    attreditor_dropaction(r, &target->b_ob, nullptr, 0, 0);
    EXPECT_EQ(count(), 2);
}

}  // namespace
