// The inspected-object list: order-sensitive and order-free comparisons, the
// display name of one or several objects, which attribute names are shown for
// one or several objects (only the later objects decide, "unique" hides an
// attribute of several objects but not of one), the questions asked of every
// object, removal of the last occurrence, pasting an attribute onto boxes as
// one undoable step, and changes made inside the object's top patcher's
// event context (a patcher through its controller, so undoable).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/object/attr_internal.h"
#include "jpatcherlib/inspector/objectlist.h"
#include "jpatcherlib/patcher/jpatchercontroller.h"
#include "patcher_test_support.h"
#include "qor/qor_eventcontext.h"

using namespace ptest;

namespace {

// Two registered test classes share this struct, and the tests build object lists from their
// instances, from boxes and from patchers, then check what the list functions report or change.
// The class with index 1 does not register "only", which gives a mixed list an attribute that one
// side lacks. The size setter records the event context it ran in, and the help field feeds the
// display-name hook, so effects inside the library become readable fields. The classes must be
// registered before any instance is made; the fixture does that, and it also owns the objects
// passed to keep.
struct ObjListThing {
    t_object ob;
    t_atom_long size;
    t_atom_long hidden;
    t_atom_long only;
    t_symbol* help;
    t_object* seen_context;   // the event context's object at the last "size" change
    long size_sets;
};

t_class* s_objlist_thing = nullptr;
t_class* s_other = nullptr;

// Installed as the setter of "size", so it has to store the value itself. An empty value stores 0.
// The context is read while the change is running, because afterwards there is nothing left to
// tell which patcher the change was made for.
t_errorcode thing_setsize(ObjListThing* x, void*, long ac, t_atom* av)
{
    x->size = ac ? atom_getlong(av) : 0;
    t_eventcontext* ec = eventcontext_get();
    x->seen_context = ec ? ec->ec_object : nullptr;
    ++x->size_sets;
    return QOR_ERR_NONE;
}

// With no help symbol the buffer is left untouched, and the tests then see the class name as
// display name. The bound of 512 means the caller's buffer must hold at least that many bytes,
// terminator included.
void thing_helpname(ObjListThing* x, char* buf)
{
    if (x->help)
        std::snprintf(buf, 512, "%s", x->help->s_name);
}

// A constructor gets no class argument, so each class needs its own function naming the static
// pointer to allocate from. That pointer must be set before the first instance is made.
void* objlist_thing_new(t_symbol*, long, t_atom*)
{
    return object_alloc(s_objlist_thing);
}

void* other_new(t_symbol*, long, t_atom*)
{
    return object_alloc(s_other);
}

void objlist_setup_things()
{
    // The static pointers outlive a single test, while SetUp runs before each one. Without this
    // return the same class names would be registered again.
    if (s_objlist_thing)
        return;
    // k = 0 builds inspt_thing and k = 1 builds inspt_other. Both use the same struct size and
    // field offsets, so one pointer type serves for instances of either class.
    for (int k = 0; k < 2; ++k) {
        t_class* c = class_new(k ? "inspt_other" : "inspt_thing", as_method(k ? other_new : objlist_thing_new), nullptr,
                               sizeof(ObjListThing), nullptr, A_GIMME, 0);
        class_addattr(c, attr_offset_new("size", gensym("long"), 0, nullptr, as_method(thing_setsize),
                                         offsetof(ObjListThing, size)));
        class_addattr(c, attr_offset_new("hidden", gensym("long"), 0, nullptr, nullptr, offsetof(ObjListThing, hidden)));
        if (!k)
            class_addattr(c, attr_offset_new("only", gensym("long"), 0, nullptr, nullptr, offsetof(ObjListThing, only)));
        class_addmethod(c, as_method(thing_helpname), "helpname", A_CANT, 0);
        class_register(gensym("nobox"), c);
        (k ? s_other : s_objlist_thing) = c;
    }
}

// The caller owns the result; the tests wrap the call in keep so that TearDown frees it.
ObjListThing* objlist_thing(bool other = false)
{
    return static_cast<ObjListThing*>(
        object_new_typed(gensym("nobox"), gensym(other ? "inspt_other" : "inspt_thing"), 0, nullptr));
}

// Adds a long attribute to one attribute of this single object, leaving other instances of the
// class unmarked. The ASSERT only leaves this helper when it fails, so the calling test carries
// on.
void objlist_mark(void* o, const char* attr, const char* attrattr, long v = 1)
{
    t_atom a;
    atom_setlong(&a, v);
    ASSERT_EQ(object_attr_addattr_atoms(o, attr, attrattr, gensym("long"), 0, 1, &a), QOR_ERR_NONE);
}

// Adapts the functions that return a count and an allocated array of symbols. Count and pointer
// start at 0 and null, so a function that reports nothing yields an empty vector. Only the array
// is freed here, not the symbols it points to.
std::vector<std::string> names_of(void (*fn)(t_objectlist*, long*, t_symbol***), t_objectlist* x)
{
    long n = 0;
    t_symbol** v = nullptr;
    fn(x, &n, &v);
    std::vector<std::string> out;
    for (long i = 0; i < n; ++i)
        out.push_back(v[i]->s_name);
    sysmem_freeptr(v);
    return out;
}

bool has(const std::vector<std::string>& v, const char* s)
{
    return std::find(v.begin(), v.end(), s) != v.end();
}

class ObjectList : public PatcherTest {
protected:
    void SetUp() override
    {
        PatcherTest::SetUp();
        objlist_setup_things();
    }
    // Frees in the order of the keep calls. A list is normally kept after the objects it holds, so
    // it is freed when those are already gone, and its destruction must not depend on them.
    void TearDown() override
    {
        for (void* o : made)
            object_free(o);
    }
    // Takes over ownership and returns its argument, so it can wrap a creating call in place.
    // Something passed here must not also be freed by the test, or TearDown would free it twice.
    template <typename T>
    T* keep(T* o)
    {
        made.push_back(o);
        return o;
    }
    // The vector is destroyed on return, so the list must not go on using its storage.
    // Reinterpreting the pointers works for ObjListThing because ob is its first member. An empty
    // vector gives a list with count 0.
    t_objectlist* list(std::vector<void*> v)
    {
        return keep(objectlist_new(static_cast<long>(v.size()), reinterpret_cast<t_object**>(v.data())));
    }
    std::vector<void*> made;
};

TEST_F(ObjectList, ComparisonsMindOrderOnlyWhereTheySayTheyDo)
{
    ObjListThing* a = keep(objlist_thing());
    ObjListThing* b = keep(objlist_thing());
    t_objectlist* ab = list({a, b});
    t_objectlist* ba = list({b, a});
    EXPECT_EQ(objectlist_same(ab, list({a, b})), 1);
    EXPECT_EQ(objectlist_same(ab, ba), 0);
    t_object* objs[2] = {&b->ob, &a->ob};
    EXPECT_EQ(objectlist_matchlist(ab, 2, objs), 1);
    // The counts must agree first: one object against a list of two fails, although that object is
    // in the list.
    EXPECT_EQ(objectlist_matchlist(ab, 1, objs), 0);
    // The match runs one way only. For {a, a} the count is 2 and both entries are found in {a, b},
    // so the result is 1 even though b was never given.
    t_object* dup[2] = {&a->ob, &a->ob};
    EXPECT_EQ(objectlist_matchlist(ab, 2, dup), 1) << "every given object occurs in the list";
    t_object* stranger[2] = {&a->ob, nullptr};
    EXPECT_EQ(objectlist_matchlist(ab, 2, stranger), 0);
    // A null list equals nothing, not even another null list.
    EXPECT_EQ(objectlist_same(ab, nullptr), 0);
    EXPECT_EQ(objectlist_same(nullptr, nullptr), 0);

    t_atom at[2];
    atom_setobj(at, a);
    atom_setobj(at + 1, b);
    EXPECT_EQ(objectlist_atom_sameobjects(ab, 2, at), 1);
    EXPECT_EQ(objectlist_atom_sameobjects(ba, 2, at), 0);
    EXPECT_EQ(objectlist_atom_sameobjects(nullptr, 2, at), 0);

    // The inspector carries its objects as addresses in long atoms.
    t_atom addr[2];
    atom_setlong(addr, reinterpret_cast<t_ptr_int>(b));
    atom_setlong(addr + 1, reinterpret_cast<t_ptr_int>(a));
    // The last argument selects how the atoms are read: 1 for addresses held in longs, 0 for
    // object atoms. The addresses were stored as b, a, so the result has to equal ba and not ab.
    t_objectlist* fromlongs = keep(objectlist_new_fromatoms(2, addr, 1));
    EXPECT_EQ(objectlist_same(fromlongs, ba), 1);
    t_objectlist* fromobjs = keep(objectlist_new_fromatoms(2, at, 0));
    EXPECT_EQ(objectlist_same(fromobjs, ab), 1);
}

TEST_F(ObjectList, ClassAndDisplayNames)
{
    ObjListThing* a = keep(objlist_thing());
    ObjListThing* b = keep(objlist_thing());
    ObjListThing* o = keep(objlist_thing(true));
    // An empty list has no common class: the answer is 0 and the class name null, instead of
    // counting as trivially the same.
    EXPECT_EQ(objectlist_sameclass(list({})), 0);
    EXPECT_EQ(objectlist_classname(list({})), nullptr);
    EXPECT_EQ(objectlist_sameclass(list({a, b})), 1);
    EXPECT_EQ(objectlist_classname(list({a, b})), gensym("inspt_thing"));
    EXPECT_EQ(objectlist_classname(list({a, o})), nullptr);

    EXPECT_EQ(objectlist_objectname(list({a, b})), gensym("inspt_thing"));
    EXPECT_EQ(objectlist_objectname(list({a, o})), gensym("multiple objects"));
    // Only a gets a help name, so the names are now "my thing" and "inspt_thing". The class is
    // still shared, which shows that the display name is decided by comparing names, not classes.
    // Once b has the same help name, the common name returns.
    a->help = gensym("my thing");
    EXPECT_EQ(jinspector_objectname(&a->ob), gensym("my thing"));
    EXPECT_EQ(objectlist_objectname(list({a, b})), gensym("multiple objects"));
    b->help = gensym("my thing");
    EXPECT_EQ(objectlist_objectname(list({a, b})), gensym("my thing"));

    // A box names the object it holds, unless it asks to be inspected itself.
    t_jpatcher* p = keep(newPatcher());
    t_jbox* hold = newBox(p, "ptest_hold", {10, 10, 40, 20});
    t_jbox* ui = newBox(p, "ptest_ui", {10, 60, 40, 20});
    EXPECT_EQ(jinspector_objectname(&hold->b_ob), gensym("ptest_inner"));
    EXPECT_EQ(jinspector_objectname(&ui->b_ob), gensym("ptest_ui"));
    hold->b_inspectbox = 1;
    EXPECT_EQ(jinspector_objectname(&hold->b_ob), gensym("ptest_hold"));
    // Reset so that the conversion below starts from a box in its ordinary state.
    hold->b_inspectbox = 0;

    t_objectlist* boxes = list({hold, ui});
    // Turns a list of boxes into a list of what they hold, with the same length and order. The
    // result is a new list with its own owner, hence the keep.
    t_objectlist* held = keep(objectlist_fromboxobjectlist(boxes));
    ASSERT_EQ(held->count, 2);
    EXPECT_EQ(held->objects[0], jbox_get_object(&hold->b_ob));
    EXPECT_EQ(held->objects[1], &ui->b_ob) << "an interface box holds itself";
}

TEST_F(ObjectList, ShownAttributesOfOneAndOfSeveralObjects)
{
    ObjListThing* a = keep(objlist_thing());
    ObjListThing* b = keep(objlist_thing());
    ObjListThing* c = keep(objlist_thing());
    ObjListThing* o = keep(objlist_thing(true));

    // One object: its inspectable attributes, "unique" or not.
    objlist_mark(a, "hidden", "invisible");
    objlist_mark(a, "only", "unique");
    auto one = names_of(objectlist_getcommonboxattributes, list({a}));
    EXPECT_TRUE(has(one, "size"));
    EXPECT_TRUE(has(one, "only"));
    EXPECT_FALSE(has(one, "hidden"));

    // Several: only the second object onwards decide. "hidden" is invisible
    // on the first alone and stays; "only" marked unique by the second goes.
    ObjListThing* b2 = keep(objlist_thing());
    objlist_mark(b2, "only", "unique");
    auto three = names_of(objectlist_getcommonboxattributes, list({a, b, b2}));
    EXPECT_TRUE(has(three, "size"));
    EXPECT_TRUE(has(three, "hidden"));
    EXPECT_FALSE(has(three, "only"));
    // An attribute a later object lacks, or hides, is dropped.
    auto mixed = names_of(objectlist_getcommonboxattributes, list({a, o}));
    // The second object's class never registered "only", so it goes, while "size" exists in both
    // classes and stays.
    EXPECT_FALSE(has(mixed, "only"));
    EXPECT_TRUE(has(mixed, "size"));
    objlist_mark(c, "size", "invisible");
    EXPECT_FALSE(has(names_of(objectlist_getcommonboxattributes, list({b, c})), "size"));
    // The order is the first object's.
    auto order = names_of(objectlist_getcommonboxattributes, list({b}));
    // The expected list is built independently: the object's attribute names in their own order,
    // keeping those that are inspectable. Comparing whole vectors checks order and content
    // together.
    long n = 0;
    t_symbol** all = nullptr;
    object_attr_getnames(b, &n, &all);
    std::vector<std::string> expect;
    for (long i = 0; i < n; ++i)
        if (object_attr_inspectable(&b->ob, all[i]))
            expect.push_back(all[i]->s_name);
    sysmem_freeptr(all);
    EXPECT_EQ(order, expect);
    EXPECT_TRUE(names_of(objectlist_getcommonboxattributes, list({})).empty());

    // Held objects: only when all are of one class and not patchers.
    EXPECT_TRUE(names_of(objectlist_getcommonobjattributes, list({a, o})).empty());
    // Here the first object does decide: a hides "hidden", so it is missing, whereas the box
    // variant above kept it with the same a in first place.
    auto held = names_of(objectlist_getcommonobjattributes, list({a, b}));
    EXPECT_TRUE(has(held, "size"));
    EXPECT_FALSE(has(held, "hidden")) << "tested on the first object";
    t_jpatcher* p = keep(newPatcher());
    EXPECT_TRUE(names_of(objectlist_getcommonobjattributes, list({p})).empty());
}

TEST_F(ObjectList, QuestionsOverEveryObject)
{
    ObjListThing* a = keep(objlist_thing());
    ObjListThing* b = keep(objlist_thing());
    t_symbol* size = gensym("size");
    t_objectlist* empty = list({});
    t_objectlist* ab = list({a, b});
    // These functions share one signature, so a loop covers them. For an empty list even the "all"
    // questions answer 0, not the vacuous yes that a plain loop over no objects would give.
    for (auto q : {objectlist_attr_allbasic, objectlist_attr_alljboxattr, objectlist_attr_allsaveable,
                   objectlist_attr_anyfrozen, objectlist_attr_anyfrozen_deviating})
        EXPECT_EQ(q(empty, size), 0);

    objlist_mark(a, "size", "basic");
    EXPECT_EQ(objectlist_attr_allbasic(ab, size), 0);
    objlist_mark(b, "size", "basic");
    EXPECT_EQ(objectlist_attr_allbasic(ab, size), 1);

    // Either mark is enough, and the objects need not agree on which: a has "save", b has
    // "selfsave", and the answer is 1. "hidden" carries neither.
    objlist_mark(a, "size", "save");
    objlist_mark(b, "size", "selfsave");
    EXPECT_EQ(objectlist_attr_allsaveable(ab, size), 1);
    EXPECT_EQ(objectlist_attr_allsaveable(ab, gensym("hidden")), 0);

    object_attr_setlong(a, size, 5);
    EXPECT_EQ(objectlist_attr_anyfrozen(ab, size), 0);
    EXPECT_EQ(frozen_comparevalue(&a->ob, size), 0) << "no frozen value counts as different";
    // Freezing captures the current 5, so the comparison turns from 0 to 1. Setting 6 afterwards
    // leaves the frozen 5 behind, and the object deviates.
    ASSERT_EQ(object_attr_freeze(a, size, 1), QOR_ERR_NONE);
    EXPECT_EQ(objectlist_attr_anyfrozen(ab, size), 1);
    EXPECT_EQ(frozen_comparevalue(&a->ob, size), 1);
    // b has no frozen value, for which frozen_comparevalue gives 0, yet the list does not deviate.
    // Objects without a frozen value must therefore be skipped before comparing.
    EXPECT_EQ(objectlist_attr_anyfrozen_deviating(ab, size), 0);
    object_attr_setlong(a, size, 6);
    EXPECT_EQ(objectlist_attr_anyfrozen_deviating(ab, size), 1);

    long ac = 0;
    t_atom* av = nullptr;
    EXPECT_NE(objectlist_attr_getenumenabled(ab, size, &ac, &av), QOR_ERR_NONE);
    t_atom en[3];
    atom_setlong(en, 1);
    atom_setlong(en + 1, 0);
    atom_setlong(en + 2, 1);
    // Only a gets the enable flags, and that is enough for the list query to succeed. The returned
    // array belongs to the caller, who frees it below.
    object_attr_addattr_atoms(a, "size", "enumenabled", gensym("long"), 0, 3, en);
    ASSERT_EQ(objectlist_attr_getenumenabled(ab, size, &ac, &av), QOR_ERR_NONE);
    ASSERT_EQ(ac, 3);
    EXPECT_EQ(atom_getlong(av + 1), 0);
    sysmem_freeptr(av);
}

TEST_F(ObjectList, RemoveTakesTheLastOccurrence)
{
    ObjListThing* a = keep(objlist_thing());
    ObjListThing* b = keep(objlist_thing());
    ObjListThing* c = keep(objlist_thing());
    // Removing a from {a, b, a, c} must leave {a, b, c}. Taking the first occurrence would leave
    // {b, a, c}, which the order-sensitive comparison rejects.
    t_objectlist* x = list({a, b, a, c});
    objectlist_remove(x, &a->ob);
    EXPECT_EQ(objectlist_same(x, list({a, b, c})), 1);
    // Null and an object that is not in the list are both ignored, so the count stays 3.
    objectlist_remove(x, nullptr);
    objectlist_remove(x, &keep(objlist_thing())->ob);
    EXPECT_EQ(x->count, 3);
    // The list shrinks from {a, b, c} to {a, b}, {b} and then nothing, taking entries from the end
    // and from the front. Once empty, the array pointer must be null as well as the count 0.
    for (ObjListThing* t : {c, a, b})
        objectlist_remove(x, &t->ob);
    EXPECT_EQ(x->count, 0);
    EXPECT_EQ(x->objects, nullptr);
    objectlist_remove(x, &a->ob);
    EXPECT_EQ(x->count, 0);

    // Starts at a wrong value on purpose: ending at 0 proves that the count was written, not
    // merely left alone.
    long ac = 5;
    t_atom* av = nullptr;
    objectlist_toatoms(x, &ac, &av);
    EXPECT_EQ(ac, 0);
    EXPECT_EQ(av, nullptr);
}

TEST_F(ObjectList, PastingAnAttributeUndoesInOneStep)
{
    t_jpatcher* p = keep(newPatcher());
    t_jbox* b1 = newBox(p, "ptest_ui", {10, 10, 40, 20});
    t_jbox* b2 = newBox(p, "ptest_ui", {10, 60, 40, 20});
    t_jbox* b3 = newBox(p, "ptest_ui", {10, 110, 40, 20});
    // b2 already has the value to be pasted. After the undo the boxes must read 0, 1, 0, so a
    // command that restored one common value would be caught.
    object_attr_setlong(b2, gensym("ignoreclick"), 1);
    auto* c = reinterpret_cast<t_jpatchercontroller*>(jpatcher_get_controller(&p->p_ob));
    ASSERT_TRUE(c);
    // The direct set above must not have left an undo step, otherwise the later check that one
    // undo empties the history would mean nothing.
    ASSERT_EQ(jpatchercontroller_canundo(c), 0);

    t_dictionary* d = dictionary_new();
    dictionary_appendlong(d, gensym("ignoreclick"), 1);
    t_objectlist* x = list({b1, b2, b3});
    objectlist_apply(x, gensym("ignoreclick"), d);
    // The dictionary stays the test's property after the call, and is freed before the undo, which
    // must therefore work without it.
    object_free(d);
    for (t_jbox* b : {b1, b2, b3})
        EXPECT_EQ(object_attr_getlong(b, gensym("ignoreclick")), 1);
    ASSERT_EQ(jpatchercontroller_canundo(c), 1);
    jpatchercontroller_undo(c);
    EXPECT_EQ(object_attr_getlong(b1, gensym("ignoreclick")), 0);
    EXPECT_EQ(object_attr_getlong(b2, gensym("ignoreclick")), 1);
    EXPECT_EQ(object_attr_getlong(b3, gensym("ignoreclick")), 0);
    EXPECT_EQ(jpatchercontroller_canundo(c), 0) << "one step for every box";

    // One undoable command for all objects at once.
    t_atom one;
    atom_setlong(&one, 1);
    ASSERT_EQ(objectlist_setattr(x, gensym("hidden"), &c->c_ob, 1, &one), QOR_ERR_NONE);
    for (t_jbox* b : {b1, b2, b3})
        EXPECT_EQ(object_attr_getlong(b, gensym("hidden")), 1);
    jpatchercontroller_undo(c);
    for (t_jbox* b : {b1, b2, b3})
        EXPECT_EQ(object_attr_getlong(b, gensym("hidden")), 0);
    // A single undo restored the three boxes and emptied the history, so the change was recorded
    // as one command, not one per box.
    EXPECT_EQ(jpatchercontroller_canundo(c), 0);

    // Empty lists change nothing.
    objectlist_apply(list({}), gensym("ignoreclick"), nullptr);
    // An empty list is reported as an error here, while objectlist_apply accepts one quietly even
    // with a null dictionary.
    EXPECT_NE(objectlist_setattr(list({}), gensym("hidden"), &c->c_ob, 1, &one), QOR_ERR_NONE);
}

TEST_F(ObjectList, ChangesRunInTheTopPatchersEventContext)
{
    t_jpatcher* p = keep(newPatcher());
    ObjListThing* inside = keep(objlist_thing());
    // Storing the patcher under "#P" is what ties this object to it. The other object gets no such
    // entry, so no patcher is found for it.
    object_obex_store(inside, gensym("#P"), &p->p_ob);
    ObjListThing* outside = keep(objlist_thing());
    outside->seen_context = &outside->ob;   // must become null

    t_atom v;
    atom_setlong(&v, 7);
    objectlist_attr_setvalueof(list({inside, outside}), gensym("size"), 1, &v);
    EXPECT_EQ(inside->size, 7);
    EXPECT_EQ(outside->size, 7);
    EXPECT_EQ(inside->seen_context, &p->p_ob);
    EXPECT_EQ(outside->seen_context, nullptr);
    // The lookup has three outcomes: the stored patcher for an object inside one, the patcher
    // itself when given a patcher, and null for an object without one.
    EXPECT_EQ(objectlist_patcherof(&inside->ob), &p->p_ob);
    EXPECT_EQ(objectlist_patcherof(&p->p_ob), &p->p_ob);
    EXPECT_EQ(objectlist_patcherof(&outside->ob), nullptr);

    // A patcher goes through its controller: the change can be undone.
    auto* c = reinterpret_cast<t_jpatchercontroller*>(jpatcher_get_controller(&p->p_ob));
    t_atom g[2];
    atom_setfloat(g, 23.);
    atom_setfloat(g + 1, 29.);
    long oc = 0;
    t_atom* old = nullptr;
    // The old value is saved before the change, because the test does not assume what a new
    // patcher's grid size is.
    object_attr_getvalueof(p, gensym("gridsize"), &oc, &old);
    objectlist_attr_setvalueof(list({p}), gensym("gridsize"), 2, g);
    EXPECT_EQ(object_attr_getfloat(p, gensym("gridsize")), 23.);
    ASSERT_EQ(jpatchercontroller_canundo(c), 1);
    jpatchercontroller_undo(c);
    // Makes sure there is at least one atom before old is read. The comparison covers the first of
    // the two grid values only, since object_attr_getfloat returns a single number.
    ASSERT_GE(oc, 1);
    EXPECT_EQ(object_attr_getfloat(p, gensym("gridsize")), atom_getfloat(old));
    sysmem_freeptr(old);
}

TEST_F(ObjectList, InstanceAttributesFreezingAndUnits)
{
    ObjListThing* a = keep(objlist_thing());
    ObjListThing* b = keep(objlist_thing());
    t_objectlist* x = list({a, b});
    t_atom v;
    atom_setsym(&v, gensym("hello"));
    // The attribute is added to both objects, but the single returned pointer is the one belonging
    // to the first object in the list.
    t_object* attr = objectlist_addattr(x, gensym("extra"), gensym("atom"), 0, 1, &v);
    ASSERT_TRUE(attr);
    EXPECT_EQ(attr, object_attr_get(a, gensym("extra")));
    for (ObjListThing* t : {a, b}) {
        EXPECT_EQ(object_attr_getsym(t, gensym("extra")), gensym("hello"));
        EXPECT_EQ(object_attr_attr_getlong(t, gensym("extra"), gensym("instanceattr")), 1);
    }
    // The last argument switches: 1 freezes the value on the listed objects and 0 releases it,
    // after which no object counts as frozen.
    objectlist_freeze(x, gensym("extra"), 1);
    EXPECT_EQ(objectlist_attr_anyfrozen(x, gensym("extra")), 1);
    objectlist_freeze(x, gensym("extra"), 0);
    EXPECT_EQ(objectlist_attr_anyfrozen(x, gensym("extra")), 0);
    objectlist_deleteattr(x, gensym("extra"));
    EXPECT_EQ(object_attr_get(a, gensym("extra")), nullptr);
    EXPECT_EQ(object_attr_get(b, gensym("extra")), nullptr);
}

}  // namespace
