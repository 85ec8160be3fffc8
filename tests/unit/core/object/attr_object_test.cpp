// Attribute access through objects: own and class tables, selectors that name
// attributes in typed and word calls, the notices that follow changes, typed
// access, attributes of attributes, freezing and disabling.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "atom_makers.h"
#include "console_capture.h"
#include "qor/qor.h"
#include "core/object/attr_internal.h"
#include "core/object/objectlayer.h"
#include "method_cast.h"

namespace {

using qortest::L;

// The t_object header comes first, so a t_thing pointer can be cast to t_object and back. The
// fields after it are bound by offset to the attributes thing_class adds, which lets a test set a
// value through an attribute and read the field directly, or the other way round.
struct t_thing {
    t_object ob;
    t_atom_long color;
    t_atom_long secret;
    t_atom_long arr[4];
    // How many entries of arr are in use. The array attribute writes it together with arr, so
    // setting "4 5 6" leaves 3 here, and it stops at 4, the size of arr.
    t_atom_long arrcount;
    double level;
    t_symbol* label;
};

// One notice as the object received it. data_alive is worked out on arrival, because the data
// pointer may refer to a freed object by the time a test looks at the event.
struct Event {
    void* receiver;
    t_symbol* msg;
    void* data;
    bool data_alive;
};
// The class's methods are plain functions with nowhere else to report to, so they append to these
// three logs. All objects share them, and make() empties them.
std::vector<Event> g_events;
std::vector<std::string> g_dumps;
std::vector<std::string> g_anything;

void* thing_notify(t_thing* x, t_symbol*, t_symbol* msg, void*, void* data)
{
    // The magic number has to be read here, while the notice is being delivered. That is how the
    // delete test tells a notice sent before the attribute is freed from one sent after.
    const bool alive = data && static_cast<t_object*>(data)->o_magic == OBJECT_MAGIC;
    g_events.push_back({x, msg, data, alive});
    return nullptr;
}

// Flattens a reply into one line of text, the selector followed by each atom read as an integer,
// so that color with value 12 is logged as "color 12" and can be compared as a string.
void* thing_dumpout(t_thing*, t_symbol* s, long ac, t_atom* av)
{
    std::string line = s->s_name;
    for (long i = 0; i < ac; ++i)
        line += " " + std::to_string(atom_getlong(&av[i]));
    g_dumps.push_back(line);
    return nullptr;
}

// Catches selectors that nothing else took. It logs the selector that was sent, not the name
// "anything", so a test can see exactly which message fell through.
void* thing_anything(t_thing*, t_symbol* s, long, t_atom*)
{
    g_anything.push_back(s->s_name);
    return nullptr;
}

// With null for both accessors the attribute reads and writes the record directly at the given
// offset. The type string must match the field there, since the offset alone carries no type.
void add_offset(t_class* c, const char* name, const char* type, long flags, long offset)
{
    class_addattr(c, attr_offset_new(name, gensym(type), flags, nullptr, nullptr, offset));
}

// Builds a class with five attributes: color, secret, level, label and arr. A class name should be
// used once per test program, which is why callers hold the result in a static or number the
// names.
t_class* thing_class(const char* name, long classflags, bool with_dumpout)
{
    t_class* c = class_new(name, nullptr, nullptr, sizeof(t_thing), nullptr, 0);
    // Set before any method or attribute is added, and added to the flags class_new chose instead
    // of replacing them.
    c->c_flags |= classflags;
    class_addmethod(c, as_method(thing_notify), "notify", A_CANT, 0);
    if (with_dumpout)
        class_addmethod(c, as_method(thing_dumpout), "dumpout", A_CANT, 0);
    class_addmethod(c, as_method(thing_anything), "anything", A_GIMME, 0);
    add_offset(c, "color", "long", 0, offsetof(t_thing, color));
    // The two opaque flags hide the attribute from messages in both directions, while calls from
    // code such as object_attr_setlong still reach it.
    add_offset(c, "secret", "long", ATTR_GET_OPAQUE_USER | ATTR_SET_OPAQUE_USER, offsetof(t_thing, secret));
    add_offset(c, "level", "float64", 0, offsetof(t_thing, level));
    add_offset(c, "label", "symbol", 0, offsetof(t_thing, label));
    // The offset of the count comes before the offset of the data. Swapping the two would make the
    // setter write the count over arr[0].
    class_addattr(c, attr_offset_array_new("arr", gensym("long"), 4, 0, nullptr, nullptr, offsetof(t_thing, arrcount),
                                           offsetof(t_thing, arr)));
    class_register(gensym("nobox"), c);
    return c;
}

// Made on first use and then shared by the tests, so a test must not change it. Attributes that a
// test adds go on the object, or on a class of its own.
t_class* main_class()
{
    static t_class* c = thing_class("attrobj_thing", 0, true);
    return c;
}

// Makes an object and starts the logs afresh. The clearing comes last, so anything recorded while
// the object was being set up is dropped. A second make() in the same test also drops what the
// first object recorded.
t_thing* make(t_class* c = nullptr)
{
    auto* x = static_cast<t_thing*>(object_alloc(c ? c : main_class()));
    object_obex_autostimulate_set(x, 1);   // the object hears its own notices
    g_events.clear();
    g_dumps.clear();
    g_anything.clear();
    return x;
}

// Symbols from gensym are unique per name, so comparing pointers is enough. The receiver is not
// looked at: notices to any object count.
long count(t_symbol* msg)
{
    long n = 0;
    for (const auto& e : g_events)
        n += e.msg == msg;
    return n;
}

TEST(AttrObject, OwnAttributeShadowsClassAttributeAndNamesAreListedOnce)
{
    t_thing* x = make();
    // attribute_new takes no offset, so this attribute holds its value itself. That is what lets
    // the end of the test tell it apart from the class's "color", which writes x->color.
    t_object* own = attribute_new("color", gensym("long"), 0, nullptr, nullptr);
    ASSERT_EQ(object_addattr(x, own), QOR_ERR_NONE);
    EXPECT_EQ(count(gensym("attr_added")), 1);
    EXPECT_EQ(object_attr_get(x, gensym("color")), own);
    // The class still answers with its own attribute: shadowing is a matter of lookup through the
    // object, and the class table stays as it was.
    EXPECT_NE(class_attr_get(main_class(), gensym("color")), own);

    long n = 0;
    t_symbol** names = nullptr;
    ASSERT_EQ(object_attr_getnames(x, &n, &names), QOR_ERR_NONE);
    std::vector<std::string> listed;
    for (long i = 0; i < n; ++i)
        listed.push_back(names[i]->s_name);
    // The array of names is the caller's to free, but the symbols in it are not, so the names are
    // copied out as strings first.
    sysmem_freeptr(names);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "color"), 1);
    // The class has five names and the own "color" repeats one of them, so the list must be 5 long
    // and not 6.
    EXPECT_EQ(listed.size(), 5u);

    // the value goes to the own attribute, not the record
    EXPECT_EQ(object_attr_setlong(x, gensym("color"), 9), QOR_ERR_NONE);
    EXPECT_EQ(x->color, 0);
    EXPECT_EQ(object_attr_getlong(x, gensym("color")), 9);
    object_free(x);
}

TEST(AttrObject, TypedGetMessageReportsThroughDumpout)
{
    t_thing* x = make();
    x->color = 12;
    typedmess(x, gensym("getcolor"), 0, nullptr);
    ASSERT_EQ(g_dumps.size(), 1u);
    EXPECT_EQ(g_dumps[0], "color 12");

    static t_class* plain = thing_class("attrobj_nodumpout", 0, false);
    // make() also empties g_dumps, which removes the "color 12" recorded by x. The two checks that
    // follow therefore speak about y alone.
    t_thing* y = make(plain);
    typedmess(y, gensym("getcolor"), 0, nullptr);
    EXPECT_TRUE(g_dumps.empty());
    // Without a dumpout method the reply is dropped. The get message still counts as handled, so
    // it must not fall through to "anything" either.
    EXPECT_TRUE(g_anything.empty());
    object_free(y);
    object_free(x);
}

TEST(AttrObject, TypedSetMessageSetsAndNotifies)
{
    t_thing* x = make();
    t_atom five = L(5);
    typedmess(x, gensym("color"), 1, &five);
    EXPECT_EQ(x->color, 5);
    ASSERT_EQ(count(gensym("attr_modified")), 1);
    // The notice carries the attribute object as its data. This object has no attributes of its
    // own, so that is the class's one.
    EXPECT_EQ(g_events.back().data, class_attr_get(main_class(), gensym("color")));
    EXPECT_TRUE(g_anything.empty());
    object_free(x);
}

// An attribute named exactly like the selector is passed over when its flags hide it: both the set
// and the get form land in "anything", and the field stays 0.
TEST(AttrObject, AttributesUsersMayNotReachGoToAnythingEvenWhenExact)
{
    t_thing* x = make();
    t_atom three = L(3);
    typedmess(x, gensym("secret"), 1, &three);
    typedmess(x, gensym("getsecret"), 0, nullptr);
    EXPECT_EQ(x->secret, 0);
    EXPECT_TRUE(g_dumps.empty());
    EXPECT_EQ(g_anything, (std::vector<std::string>{"secret", "getsecret"}));
    // The lookup shows the same decision without sending anything: what comes back for "secret" is
    // the entry for "anything".
    t_messlist* entry = typedmess_lookup(x, gensym("secret"), 1);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->m_sym, gensym("anything"));
    // code may still set it
    EXPECT_EQ(object_attr_setlong(x, gensym("secret"), 4), QOR_ERR_NONE);
    EXPECT_EQ(x->secret, 4);
    object_free(x);
}

TEST(AttrObject, WordCallsReachAccessorsAndSettersNotify)
{
    t_thing* x = make();
    t_atom seven = L(7);
    // An untyped call passes its arguments as machine words, so the count 1 travels as a
    // pointer-sized value next to the atom pointer, which is the argument pair a setter expects.
    object_method(x, gensym("color"), reinterpret_cast<void*>(1L), &seven);
    EXPECT_EQ(x->color, 7);
    EXPECT_EQ(count(gensym("attr_modified")), 1);
    long ac = 0;
    t_atom* av = nullptr;
    // The get form takes the addresses of the count and the atom pointer. Starting from 0 and
    // null, the call supplies the atoms itself and the test frees them.
    object_method(x, gensym("getcolor"), &ac, &av);
    ASSERT_EQ(ac, 1);
    EXPECT_EQ(atom_getlong(av), 7);
    sysmem_freeptr(av);
    // Still 1 from the set above: reading sends no notice.
    EXPECT_EQ(count(gensym("attr_modified")), 1);
    // A name that resolves to nothing gives method_false, not null, so that is the value to
    // compare with when asking whether an object knows a message.
    EXPECT_NE(object_getmethod(x, gensym("getcolor")), as_method(method_false));
    EXPECT_EQ(object_getmethod(x, gensym("getnothing")), as_method(method_false));
    object_free(x);
}

TEST(AttrObject, TouchNotifiesOnlyForExistingAttributes)
{
    t_thing* x = make();
    EXPECT_EQ(object_attr_touch(x, gensym("nothere")), QOR_ERR_GENERIC);
    EXPECT_TRUE(g_events.empty());
    EXPECT_EQ(object_attr_touch(x, gensym("color")), QOR_ERR_NONE);
    EXPECT_EQ(count(gensym("attr_modified")), 1);
    EXPECT_EQ(object_attr_touch_parse(x, "color level nothere"), QOR_ERR_GENERIC);
    // One notice from the single touch, plus one each for color and level, makes 3. The missing
    // name turns the result into an error without taking back the notices for the names before it.
    EXPECT_EQ(count(gensym("attr_modified")), 3);
    object_free(x);
}

TEST(AttrObject, DeleteNotifiesBeforeFreeingAndChuckDoesNeither)
{
    t_thing* x = make();
    t_object* a = attribute_new("extra", gensym("long"), 0, nullptr, nullptr);
    t_object* b = attribute_new("other", gensym("long"), 0, nullptr, nullptr);
    object_addattr(x, a);
    object_addattr(x, b);
    // Drops the two "attr_added" notices, so that the event at index 0 can only come from the
    // deletion.
    g_events.clear();
    EXPECT_EQ(object_deleteattr(x, gensym("extra")), QOR_ERR_NONE);
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].msg, gensym("attr_deleted"));
    // The receiver must still be able to look at the attribute, so the notice has to go out before
    // the attribute is freed.
    EXPECT_TRUE(g_events[0].data_alive);
    EXPECT_EQ(object_attr_get(x, gensym("extra")), nullptr);

    g_events.clear();
    EXPECT_EQ(object_chuckattr(x, gensym("other")), QOR_ERR_NONE);
    EXPECT_TRUE(g_events.empty());
    // Chucking only detaches the attribute. It stays a live object that now belongs to the caller,
    // hence the object_free just below.
    EXPECT_EQ(b->o_magic, OBJECT_MAGIC);
    EXPECT_EQ(object_attr_get(x, gensym("other")), nullptr);
    object_free(b);
    EXPECT_EQ(object_deleteattr(nullptr, gensym("x")), QOR_ERR_INVALID_PTR);
    object_free(x);
}

TEST(AttrObject, ClassWithoutAttributeDispatchResolvesNothing)
{
    static t_class* closed = thing_class("attrobj_closed", CLASS_FLAG_NOATTRIBUTES, true);
    t_thing* x = make(closed);
    // 42 and 0x1 are markers for "not written". The call succeeds but leaves the outputs alone for
    // such a class, so names must be neither read nor freed here.
    long n = 42;
    t_symbol** names = reinterpret_cast<t_symbol**>(0x1);
    EXPECT_EQ(object_attr_getnames(x, &n, &names), QOR_ERR_NONE);
    EXPECT_EQ(n, 42);
    EXPECT_EQ(object_attr_method(x, gensym("color"), nullptr, nullptr), nullptr);
    t_atom five = L(5);
    typedmess(x, gensym("color"), 1, &five);
    EXPECT_EQ(x->color, 0);
    // The attribute is in the class, yet dispatch ignores it, and the message ends up in
    // "anything" with the field still 0.
    EXPECT_EQ(g_anything, std::vector<std::string>{"color"});
    object_free(x);
}

TEST(AttrTyped, ConversionsOfTheTypedAccessors)
{
    t_thing* x = make();
    EXPECT_EQ(object_attr_setlong(x, gensym("color"), 300), QOR_ERR_NONE);
    EXPECT_EQ(object_attr_getlong(x, gensym("color")), 300);
    // A char read keeps the low eight bits: 300 - 256 = 44.
    EXPECT_EQ(object_attr_getchar(x, gensym("color")), 44);
    EXPECT_EQ(object_attr_setchar(x, gensym("color"), 200), QOR_ERR_NONE);
    // The value comes back as 200 and not -56, so the byte is treated as unsigned.
    EXPECT_EQ(object_attr_getchar(x, gensym("color")), 200);
    EXPECT_EQ(object_attr_setfloat(x, gensym("level"), 0.25), QOR_ERR_NONE);
    EXPECT_DOUBLE_EQ(object_attr_getfloat(x, gensym("level")), 0.25);
    // Reading a float attribute as a long truncates, so 0.25 becomes 0.
    EXPECT_EQ(object_attr_getlong(x, gensym("level")), 0);
    EXPECT_EQ(object_attr_setsym(x, gensym("label"), gensym("hi")), QOR_ERR_NONE);
    EXPECT_EQ(object_attr_getsym(x, gensym("label")), gensym("hi"));
    // One notice for each of the four successful sets: long, char, float and symbol. The reads in
    // between add none.
    EXPECT_EQ(count(gensym("attr_modified")), 4);
    // missing objects, names and attributes give the zero values
    EXPECT_EQ(object_attr_setlong(nullptr, gensym("color"), 1), QOR_ERR_GENERIC);
    EXPECT_EQ(object_attr_setlong(x, nullptr, 1), QOR_ERR_GENERIC);
    EXPECT_EQ(object_attr_setlong(x, gensym("nothere"), 1), QOR_ERR_GENERIC);
    EXPECT_EQ(object_attr_getlong(x, gensym("nothere")), 0);
    EXPECT_EQ(object_attr_getsym(nullptr, gensym("label")), nullptr);
    EXPECT_EQ(object_attr_getobj(x, nullptr), nullptr);
    object_free(x);
}

TEST(AttrTyped, ArrayAccessorsFillAtMostMaxAndAnswerTheCount)
{
    t_thing* x = make();
    t_object* many = attribute_new("many", gensym("long"), 0, nullptr, nullptr);
    object_addattr(x, many);
    t_atom_long five[] = {10, 20, 30, 40, 50};
    EXPECT_EQ(object_attr_setlong_array(x, gensym("many"), 5, five), QOR_ERR_NONE);
    t_atom_long two[2] = {};
    // The answer is how many values the attribute holds, not how many were copied. Two are written
    // and 5 is returned, so a caller must limit its own loop to the size of its buffer.
    EXPECT_EQ(object_attr_getlong_array(x, gensym("many"), 2, two), 5);
    EXPECT_EQ(two[0], 10);
    EXPECT_EQ(two[1], 20);
    double d[3] = {};
    EXPECT_EQ(object_attr_getdouble_array(x, gensym("many"), 3, d), 5);
    EXPECT_DOUBLE_EQ(d[2], 30.0);
    // With no buffer the answer is 0, not the held count, so this call cannot be used to ask for
    // the size first.
    EXPECT_EQ(object_attr_getlong_array(x, gensym("many"), 2, nullptr), 0);
    EXPECT_EQ(object_attr_setlong_array(x, gensym("many"), 5, nullptr), QOR_ERR_GENERIC);

    // more values than the working array of 256 atoms: nothing is lost or overrun
    std::vector<t_atom_long> big(1000);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<t_atom_long>(i);
    EXPECT_EQ(object_attr_setlong_array(x, gensym("many"), 1000, big.data()), QOR_ERR_NONE);
    // As large as the value set, so the last element shows that the part beyond the working array
    // came through in the right order.
    t_atom_long last[1000] = {};
    EXPECT_EQ(object_attr_getlong_array(x, gensym("many"), 1000, last), 1000);
    EXPECT_EQ(last[999], 999);

    // an array field keeps what fits
    EXPECT_EQ(object_attr_setlong_array(x, gensym("arr"), 1000, big.data()), QOR_ERR_NONE);
    // The field has room for 4, so the first four of the 1000 values (0, 1, 2, 3) are kept and the
    // rest dropped. The call still reports success.
    EXPECT_EQ(x->arrcount, 4);
    EXPECT_EQ(x->arr[3], 3);
    object_free(x);
}

TEST(AttrTyped, SettingFromTextFormatsAndOtherAttributes)
{
    t_thing* x = make();
    EXPECT_EQ(object_attr_setparse(x, gensym("arr"), "4 5 6"), QOR_ERR_NONE);
    EXPECT_EQ(x->arrcount, 3);
    EXPECT_EQ(x->arr[2], 6);
    // The format gives one letter per argument: l takes the long 8, d the double 9.5. The
    // attribute is of type long, so 9.5 is stored as 9, and the count drops from 3 to 2.
    EXPECT_EQ(object_attr_setformat(x, gensym("arr"), "ld", 8, 9.5), QOR_ERR_NONE);
    EXPECT_EQ(x->arrcount, 2);
    EXPECT_EQ(x->arr[1], 9);
    t_thing* y = make();
    y->color = 77;
    // Copies the value across objects, here y's 77 into x. Only the value moves; each object keeps
    // its own record.
    EXPECT_EQ(object_attr_setattrval(x, gensym("color"), gensym("color"), &y->ob), QOR_ERR_NONE);
    EXPECT_EQ(x->color, 77);
    object_free(y);
    object_free(x);
}

TEST(AttrOfAttr, AddedThroughOneObjectLeavesOthersUnchanged)
{
    t_thing* x = make();
    t_thing* y = make();
    t_atom one = L(1);
    // Adding to a class attribute through one object first gives that object its own copy of
    // "color", and "label" goes on the copy. The checks on y and on main_class() below would fail
    // if the shared attribute were altered.
    EXPECT_EQ(object_attr_addattr_atoms(x, "color", "label", gensym("long"), 0, 1, &one), QOR_ERR_NONE);
    EXPECT_NE(object_attr_attr_get(x, gensym("color"), gensym("label")), nullptr);
    EXPECT_EQ(object_attr_attr_getlong(x, gensym("color"), gensym("label")), 1);
    EXPECT_EQ(object_attr_attr_get(y, gensym("color"), gensym("label")), nullptr);
    EXPECT_EQ(class_attr_attr_get(main_class(), gensym("color"), gensym("label")), nullptr);
    // the local copy still reads and writes the record
    object_attr_setlong(x, gensym("color"), 33);
    EXPECT_EQ(x->color, 33);
    object_free(y);
    object_free(x);
}

TEST(AttrOfAttr, EnforcingAMissingAttributeFailsWithItsMessage)
{
    t_thing* x = make();
    // The capture must exist before the call whose message is to be checked.
    qortest::ConsoleCapture capture;
    EXPECT_EQ(object_attr_enforcelocal(x, gensym("nothere")), QOR_ERR_GENERIC);
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "object_attr_enforcelocal: could not enforce nothere in attrobj_thing"));
    object_free(x);
}

TEST(AttrFreeze, FrozenValueSurvivesChangesAndCanBeRestored)
{
    t_thing* x = make();
    // Lifting a freeze that was never set is an error, and it must not leave an empty "frozen"
    // attribute behind as a side effect.
    EXPECT_EQ(object_attr_freeze(x, gensym("color"), 0), QOR_ERR_GENERIC);
    EXPECT_EQ(object_attr_attr_get(x, gensym("color"), gensym("frozen")), nullptr);

    object_attr_setlong(x, gensym("color"), 5);
    g_events.clear();
    EXPECT_EQ(object_attr_freeze(x, gensym("color"), 1), QOR_ERR_NONE);
    EXPECT_EQ(count(gensym("attr_freeze")), 1);
    // Freezing does not lock the attribute. The field moves on to 8 while the frozen copy stays at
    // 5, and object_attr_copyfrozenvalue then writes the 5 back.
    object_attr_setlong(x, gensym("color"), 8);
    long ac = 0;
    t_atom* av = nullptr;
    EXPECT_EQ(object_attr_getvalueof_frozen(x, gensym("color"), 1, &ac, &av), QOR_ERR_NONE);
    ASSERT_EQ(ac, 1);
    EXPECT_EQ(atom_getlong(av), 5);
    sysmem_freeptr(av);
    EXPECT_EQ(object_attr_copyfrozenvalue(x, gensym("color")), QOR_ERR_NONE);
    EXPECT_EQ(x->color, 5);

    EXPECT_EQ(object_attr_freeze(x, gensym("color"), 0), QOR_ERR_NONE);
    ac = 0;
    av = nullptr;
    // Lifting the freeze discards the kept value, so asking for it now fails even though the
    // attribute itself still exists.
    EXPECT_EQ(object_attr_getvalueof_frozen(x, gensym("color"), 1, &ac, &av), QOR_ERR_GENERIC);
    object_free(x);
}

TEST(AttrDisabled, PerObjectEntryWinsOverTheAttributesOwnSetting)
{
    t_thing* x = make();
    EXPECT_EQ(object_attr_getdisabled(x, gensym("color")), 0);
    t_atom one = L(1);
    // Puts a "disabled" of 1 on the attribute itself, which counts as long as the object has not
    // been told otherwise. The call to object_attr_setdisabled with 0 then wins over it.
    object_attr_addattr_atoms(x, "color", "disabled", gensym("long"), 0, 1, &one);
    EXPECT_EQ(object_attr_getdisabled(x, gensym("color")), 1);
    EXPECT_EQ(object_attr_setdisabled(x, gensym("color"), 0), QOR_ERR_NONE);
    EXPECT_EQ(object_attr_getdisabled(x, gensym("color")), 0);
    // Just one: only object_attr_setdisabled sends this notice, not the direct addition of a
    // "disabled" attribute above.
    EXPECT_EQ(count(gensym("attr_setdisabled")), 1);
    EXPECT_EQ(object_attr_setdisabled(x, gensym("nothere"), 1), QOR_ERR_GENERIC);
    EXPECT_EQ(object_attr_setinvisible(x, gensym("color"), 1), QOR_ERR_NONE);
    EXPECT_EQ(object_attr_attr_getlong(x, gensym("color"), gensym("invisible")), 1);
    object_free(x);
}

TEST(AttrObject, StickyAttributesAreClonedIntoNewClassAttributes)
{
    t_class* c = class_new("attrobj_sticky", nullptr, nullptr, sizeof(t_thing), nullptr, 0);
    t_hashtab* sticky = hashtab_new(0);
    t_atom g = {};
    atom_setsym(&g, gensym("group1"));
    hashtab_store(sticky, gensym("category"), attribute_new_atoms("category", gensym("symbol"), 0, 1, &g));
    // The table has to be stored before the attributes are added, because the cloning happens as
    // each attribute joins the class.
    class_extra_store(c, gensym("sticky_attr"), sticky);
    add_offset(c, "one", "long", 0, offsetof(t_thing, color));
    add_offset(c, "two", "long", 0, offsetof(t_thing, secret));
    t_object* cat1 = class_attr_attr_get(c, gensym("one"), gensym("category"));
    t_object* cat2 = class_attr_attr_get(c, gensym("two"), gensym("category"));
    ASSERT_NE(cat1, nullptr);
    ASSERT_NE(cat2, nullptr);
    // Each attribute gets a clone of its own, so a later change to the category of one does not
    // reach the other.
    EXPECT_NE(cat1, cat2);
    long ac = 0;
    t_atom* av = nullptr;
    class_attr_attr_getvalueof(c, gensym("two"), gensym("category"), &ac, &av);
    ASSERT_EQ(ac, 1);
    EXPECT_EQ(atom_getsym(av), gensym("group1"));
    sysmem_freeptr(av);
    class_register(gensym("nobox"), c);
}

TEST(AttrObject, ClonesCarryCopiesOfOwnAttributes)
{
    t_thing* x = make();
    t_object* own = attribute_new("extra", gensym("long"), 0, nullptr, nullptr);
    object_addattr(x, own);
    object_attr_setlong(x, gensym("extra"), 5);
    auto* copy = static_cast<t_thing*>(object_clone_generic(x));
    ASSERT_NE(copy, nullptr);
    t_object* copied = object_attr_get(copy, gensym("extra"));
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied, own);
    EXPECT_EQ(object_attr_getlong(copy, gensym("extra")), 5);
    // The original goes first and the copy is read again afterwards, which would fail if the two
    // shared the attribute or its value.
    object_free(x);
    EXPECT_EQ(object_attr_getlong(copy, gensym("extra")), 5);
    object_free(copy);
}

TEST(AttrObject, TypedfunSetterWithoutMethodObjectReports)
{
    t_thing* x = make();
    t_object* a = attribute_new("tf", gensym("long"), 0, nullptr, nullptr);
    qortest::ConsoleCapture capture;
    t_atom one = L(1);
    // Called directly, with an attribute that was never added to x. A missing method object is
    // posted to the console but still returns no error, whereas a null attribute is refused with
    // an error code.
    EXPECT_EQ(attr_typedfun_set(x, a, 1, &one), QOR_ERR_NONE);
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "attr_typedfun_set: no method object"));
    EXPECT_EQ(attr_typedfun_set(x, nullptr, 1, &one), QOR_ERR_INVALID_PTR);
    object_free(a);
    object_free(x);
}

}  // namespace

namespace {

int g_deferred_made = 0;

// The maker a deferred attribute is built with: an "attribute" holding the
// kept atoms, marked invisible.
t_object* make_later(void*, t_symbol* name, long ac, t_atom* av)
{
    // Counted before the attribute is built, so the number is how often the maker was called,
    // whatever came of it.
    ++g_deferred_made;
    t_object* a = attribute_new_atoms(name->s_name, gensym("long"), 0, ac, av);
    t_atom one;
    atom_setlong(&one, 1);
    if (a)
        object_addattr_atoms(a, "invisible", gensym("long"), 0, 1, &one);
    return a;
}

// Gives an object that keeps "later" with the values 10, 11 and 12 but has not made it. The atoms
// live in a local array that is gone on return, so the deferral has to hold copies of them.
t_thing* with_deferred()
{
    t_thing* x = make();
    t_atom av[3];
    for (int i = 0; i < 3; ++i)
        atom_setlong(av + i, 10 + i);
    EXPECT_EQ(object_addattr_deferred(x, gensym("later"), make_later, 3, av), QOR_ERR_NONE);
    // Reset after the deferral, so the tests count only what happens from here on.
    g_deferred_made = 0;
    return x;
}

// Reading the value is itself a use: it makes a deferred attribute. A failed read gives an empty
// vector, which the callers' comparisons then report.
std::vector<t_atom_long> longs_of(t_thing* x, const char* name)
{
    long ac = 0;
    t_atom* av = nullptr;
    std::vector<t_atom_long> out;
    if (object_attr_getvalueof(x, gensym(name), &ac, &av) == QOR_ERR_NONE)
        for (long i = 0; i < ac; ++i)
            out.push_back(atom_getlong(av + i));
    sysmem_freeptr(av);
    return out;
}

}  // namespace

// An own attribute deferred to first use is made by whichever call first needs
// it, with the value it was given, once; calls about other attributes leave it
// unmade; an object freed before anything asked frees it without making it.
TEST(AttrDeferred, MadeOnFirstUseByEveryPathThatNeedsIt)
{
    // Each path gets a fresh object and one action. The actions capture nothing, so they convert
    // to plain function pointers, and an ASSERT inside one leaves that action only; the checks in
    // the loop still run.
    struct Case {
        const char* path;
        void (*use)(t_thing* x);
    };
    const Case cases[] = {
        {"object_attr_get", [](t_thing* x) { EXPECT_NE(object_attr_get(x, gensym("later")), nullptr); }},
        {"object_attr_getvalueof",
         [](t_thing* x) { EXPECT_EQ(longs_of(x, "later"), (std::vector<t_atom_long>{10, 11, 12})); }},
        {"object_attr_getnames",
         [](t_thing* x) {
             long n = 0;
             t_symbol** names = nullptr;
             object_attr_getnames(x, &n, &names);
             EXPECT_EQ(std::count(names, names + n, gensym("later")), 1);
             sysmem_freeptr(names);
         }},
        {"the store's attribute table",
         [](t_thing* x) {
             t_object* table = nullptr;
             // Asking for the table itself is enough to make the attribute. Otherwise a caller
             // walking the table would miss an attribute the object is meant to have.
             ASSERT_EQ(object_obex_lookup(x, gensym("attributes"), &table), QOR_ERR_NONE);
             t_object* a = nullptr;
             EXPECT_EQ(hashtab_lookup(reinterpret_cast<t_hashtab*>(table), gensym("later"), &a), QOR_ERR_NONE);
         }},
        {"another own attribute added",
         [](t_thing* x) {
             object_addattr(x, attribute_new("extra", gensym("long"), 0, nullptr, nullptr));
             t_object* table = nullptr;
             object_obex_lookup(x, gensym("attributes"), &table);
             // Both "later" and "extra": adding an attribute while one is deferred makes the
             // deferred one too.
             EXPECT_EQ(hashtab_getsize(reinterpret_cast<t_hashtab*>(table)), 2);
         }},
        {"a get message",
         [](t_thing* x) {
             object_method_typed(x, gensym("getlater"), 0, nullptr, nullptr);
             ASSERT_EQ(g_dumps.size(), 1u);
             EXPECT_EQ(g_dumps[0], "later 10 11 12");
         }},
        {"object_deleteattr",
         [](t_thing* x) {
             EXPECT_EQ(object_deleteattr(x, gensym("later")), QOR_ERR_NONE);
             // The deletion makes the attribute and then removes it, so the maker has run once
             // although nothing can be found afterwards.
             EXPECT_EQ(object_attr_get(x, gensym("later")), nullptr);
         }},
    };
    for (const Case& c : cases) {
        t_thing* x = with_deferred();
        // Asking which name is deferred is not a use. The tests rely on this to look at the state
        // without changing it.
        EXPECT_EQ(object_attr_deferredname(x), gensym("later")) << c.path;
        c.use(x);
        EXPECT_EQ(g_deferred_made, 1) << c.path;
        EXPECT_EQ(object_attr_deferredname(x), nullptr) << c.path;
        // The comparison with std::string compares the text; two literals compared as pointers
        // need not be equal. Making "later" sends no "attr_added", so a count of 1 belongs to
        // "extra".
        EXPECT_EQ(count(gensym("attr_added")), c.path == std::string("another own attribute added") ? 1 : 0)
            << c.path << ": only the attribute added now is announced";
        // Null after the deletion case, which therefore skips the checks on the attribute.
        if (t_object* a = object_attr_get(x, gensym("later"))) {
            EXPECT_EQ(object_attr_attr_getlong(x, gensym("later"), gensym("invisible")), 1) << c.path;
            EXPECT_EQ(object_attr_get(x, gensym("later")), a) << c.path << ": made once";
        }
        EXPECT_EQ(g_deferred_made, 1) << c.path;
        object_free(x);
    }

    // other names, class attributes and freeing leave it unmade
    t_thing* x = with_deferred();
    EXPECT_EQ(object_attr_get(x, gensym("nothing")), nullptr);
    EXPECT_EQ(object_attr_setlong(x, gensym("color"), 4), QOR_ERR_NONE);
    EXPECT_EQ(object_attr_getlong(x, gensym("color")), 4);
    EXPECT_EQ(object_attr_deferredname(x), gensym("later"));
    object_free(x);
    EXPECT_EQ(g_deferred_made, 0) << "freed unmade";
}

// However many different names objects defer, each object's is made when
// its own name is asked for (by name or as a get message), and only then.
TEST(AttrDeferred, EveryDeferredNameIsMadeWhenAskedForWhateverTheirNumber)
{
    for (int i = 0; i < 40; ++i) {
        const std::string name = "later_" + std::to_string(i);
        SCOPED_TRACE(name);
        t_thing* x = make();
        t_atom v;
        atom_setlong(&v, i);
        ASSERT_EQ(object_addattr_deferred(x, gensym(name.c_str()), make_later, 1, &v), QOR_ERR_NONE);
        g_deferred_made = 0;
        EXPECT_EQ(object_attr_get(x, gensym("later_none")), nullptr);
        // The next number's name has not been deferred by any object yet at this point, so it must
        // neither be found nor cause this object's attribute to be made.
        EXPECT_EQ(object_attr_get(x, gensym(("later_" + std::to_string(i + 1)).c_str())), nullptr);
        EXPECT_EQ(g_deferred_made, 0);
        // Even numbers ask by plain name, odd ones through the "get" message name, so both ways
        // are covered across the 40 names.
        if (i % 2 == 0) {
            EXPECT_NE(object_attr_get(x, gensym(name.c_str())), nullptr);
        } else {
            long get = 0;
            EXPECT_NE(object_attr_method(x, gensym(("get" + name).c_str()), nullptr, &get), nullptr);
            // Set to 1 to tell the caller that the name matched as a getter and not as a setter.
            EXPECT_EQ(get, 1);
        }
        EXPECT_EQ(g_deferred_made, 1);
        EXPECT_EQ(longs_of(x, name.c_str()), (std::vector<t_atom_long>{i}));
        object_free(x);
    }
}

// Objects of one class deferring equal or different values each get their
// own value, whichever is made, freed or deferred first.
TEST(AttrDeferred, ObjectsOfOneClassKeepTheirOwnValues)
{
    struct Obj {
        t_atom_long first;   // value deferred; 0: none
        t_thing* x;
    };
    // Three objects defer the pair 10, 11 and two defer values of their own, which mixes shared
    // and separate values within one class.
    Obj objs[] = {{10, nullptr}, {20, nullptr}, {10, nullptr}, {30, nullptr}, {10, nullptr}};
    for (Obj& o : objs) {
        o.x = make();
        t_atom av[2];
        atom_setlong(av, o.first);
        atom_setlong(av + 1, o.first + 1);
        ASSERT_EQ(object_addattr_deferred(o.x, gensym("later"), make_later, 2, av), QOR_ERR_NONE);
    }
    // Two other objects still wait with the same values, so freeing this one must not take the
    // values away from them.
    object_free(objs[0].x);   // the first one to defer goes unmade
    objs[0].x = nullptr;
    g_deferred_made = 0;
    // Runs from the last to the first, the reverse of the order of deferral, and stops at 1
    // because objs[0] is already freed.
    for (int i = 4; i >= 1; --i) {
        EXPECT_EQ(object_attr_deferredname(objs[i].x), gensym("later")) << i;
        EXPECT_EQ(longs_of(objs[i].x, "later"), (std::vector<t_atom_long>{objs[i].first, objs[i].first + 1})) << i;
        EXPECT_EQ(object_attr_deferredname(objs[i].x), nullptr) << i << ": made";
    }
    EXPECT_EQ(g_deferred_made, 4);
    // deferring again after it was made keeps the new value
    t_atom v[2];
    atom_setlong(v, 20);
    atom_setlong(v + 1, 21);
    // Uses 20 and 21, the values objs[1] deferred earlier, on an object whose "later" holds 10 and
    // 11. The two reads below show that neither attribute picked up the other's values.
    ASSERT_EQ(object_addattr_deferred(objs[2].x, gensym("again"), make_later, 2, v), QOR_ERR_NONE);
    EXPECT_EQ(longs_of(objs[2].x, "again"), (std::vector<t_atom_long>{20, 21}));
    EXPECT_EQ(longs_of(objs[2].x, "later"), (std::vector<t_atom_long>{10, 11}));
    for (int i = 1; i < 5; ++i)
        object_free(objs[i].x);
}

TEST(AttrDeferred, ASecondDeferralMakesTheFirstAndBadCallsAreRefused)
{
    t_thing* x = with_deferred();
    t_atom v;
    atom_setlong(&v, 7);
    // An object keeps at most one deferred attribute. A second deferral therefore makes the first
    // one, with its values 10, 11, 12, before taking its place.
    ASSERT_EQ(object_addattr_deferred(x, gensym("second"), make_later, 1, &v), QOR_ERR_NONE);
    EXPECT_EQ(g_deferred_made, 1) << "the first one is made now";
    EXPECT_EQ(object_attr_deferredname(x), gensym("second"));
    EXPECT_EQ(longs_of(x, "later"), (std::vector<t_atom_long>{10, 11, 12}));
    EXPECT_EQ(longs_of(x, "second"), (std::vector<t_atom_long>{7}));
    EXPECT_EQ(g_deferred_made, 2);

    // One atom more than the limit, so the oversized count below still points at real storage.
    t_atom many[ATTR_DEFERRED_MAX_ATOMS + 1] = {};
    struct Bad {
        void* x;
        t_symbol* name;
        t_attr_maker make;
        long ac;
        t_atom* av;
    };
    // In order: no object, no name, no maker, a count of 1 without atoms, a negative count, and a
    // count one above the limit.
    for (const Bad& b : {Bad{nullptr, gensym("a"), make_later, 0, nullptr}, Bad{x, nullptr, make_later, 0, nullptr},
                         Bad{x, gensym("a"), nullptr, 0, nullptr}, Bad{x, gensym("a"), make_later, 1, nullptr},
                         Bad{x, gensym("a"), make_later, -1, many},
                         Bad{x, gensym("a"), make_later, ATTR_DEFERRED_MAX_ATOMS + 1, many}})
        EXPECT_EQ(object_addattr_deferred(b.x, b.name, b.make, b.ac, b.av), QOR_ERR_INVALID_PTR);
    // "second" was made by the read above, so null here means that no refused call left a deferral
    // behind.
    EXPECT_EQ(object_attr_deferredname(x), nullptr);
    object_free(x);
}

// Taking a deferred attribute hands over its atoms and forgets it, never made
// and never announced; it takes nothing when the object keeps another name,
// nothing, or the attribute was made already; objects of the same class
// deferring the same value keep theirs.
TEST(AttrDeferred, TakenOnlyWhileStillKeptUnderThatName)
{
    struct Case {
        const char* what;
        const char* name;           // the name asked for
        bool makeFirst;             // the attribute is made before
        t_errorcode want;
    };
    for (const Case& c : {Case{"kept", "later", false, QOR_ERR_NONE}, Case{"another name", "other", false, QOR_ERR_GENERIC},
                          Case{"made already", "later", true, QOR_ERR_GENERIC}}) {
        // Both objects are made before the logs and the counter are cleared, because
        // with_deferred() resets them, and making the attribute in the third case raises the
        // counter again.
        t_thing* x = with_deferred();
        t_thing* twin = with_deferred();   // the same value: the class's shared record
        if (c.makeFirst) {
            EXPECT_NE(object_attr_get(x, gensym("later")), nullptr) << c.what;
        }
        g_deferred_made = 0;
        g_events.clear();
        // Starts at -1, so the 3 checked below must have been written by the call.
        long ac = -1;
        t_atom av[ATTR_DEFERRED_MAX_ATOMS] = {};
        EXPECT_EQ(object_attr_takedeferred(x, gensym(c.name), &ac, av), c.want) << c.what;
        if (c.want == QOR_ERR_NONE) {
            ASSERT_EQ(ac, 3) << c.what;
            EXPECT_EQ(atom_getlong(av), 10);
            EXPECT_EQ(atom_getlong(av + 2), 12);
            EXPECT_EQ(object_attr_deferredname(x), nullptr) << c.what << ": forgotten";
            EXPECT_EQ(object_attr_get(x, gensym("later")), nullptr) << c.what << ": never made";
            EXPECT_EQ(object_attr_takedeferred(x, gensym("later"), &ac, av), QOR_ERR_GENERIC) << "taken once";
        } else if (!c.makeFirst) {
            EXPECT_EQ(object_attr_deferredname(x), gensym("later")) << c.what << ": still kept";
        }
        EXPECT_EQ(g_deferred_made, 0) << c.what;
        EXPECT_EQ(count(gensym("attr_added")) + count(gensym("attr_deleted")), 0) << c.what;
        // Has to come after the counter is checked: reading the twin's value makes its attribute
        // and raises g_deferred_made.
        EXPECT_EQ(longs_of(twin, "later"), (std::vector<t_atom_long>{10, 11, 12})) << c.what << ": the twin keeps its own";
        object_free(twin);
        object_free(x);
    }
    long ac = 0;
    t_atom av[ATTR_DEFERRED_MAX_ATOMS];
    EXPECT_EQ(object_attr_takedeferred(nullptr, gensym("later"), &ac, av), QOR_ERR_INVALID_PTR);
}

namespace {

// The attribute that thing_attr_get hands out. The test below owns it: it is made before the first
// case and freed after the last.
t_object* g_hook_attr = nullptr;

// An "attr_get" method: answers for "hooked" only.
void* thing_attr_get(t_thing*, t_symbol* name)
{
    return name == gensym("hooked") ? g_hook_attr : nullptr;
}

// Backed by the color field whatever the name, so a replacement for "level" or "label" is a valid
// long attribute. The tests that use it compare which attribute object is found, not its value.
t_object* long_attr(const char* name)
{
    return attr_offset_new(name, gensym("long"), 0, nullptr, nullptr, offsetof(t_thing, color));
}

// What a lookup of each name answers, read before and after a change of the
// class's (or the object's) attributes.
struct Answers {
    t_object* object;   // object_attr_get
    t_object* cls;      // class_attr_get
    t_object* unheard;  // object_attr_unheard
    t_object* finder;   // a finder made for the object now
};

// Asks all four ways at one moment. The finder is built anew on each call, so it starts from the
// object's present state and not from one taken before a change.
Answers answers(t_class* c, t_thing* x, const char* name)
{
    return {object_attr_get(x, gensym(name)), class_attr_get(c, gensym(name)), object_attr_unheard(x, gensym(name)),
            qor::attr::AttrFinder(x).get(gensym(name))};
}

// The class table's own answer, looked up directly.
t_object* in_table(t_class* c, const char* name)
{
    // Stays null when the class has no table yet. The test compares the remembered answers with
    // this one, so it must not go through class_attr_get.
    t_object* a = nullptr;
    if (c->c_attributes)
        hashtab_lookup(c->c_attributes, gensym(name), &a);
    return a;
}

}  // namespace

// Class attribute lookups are remembered between calls: after every kind of
// change to a class's attributes or methods, and after an attribute added to
// one object, each lookup answers what the tables themselves hold, found or
// missing, as if nothing had been remembered.
TEST(AttrObject, LookupsAfterEachKindOfChangeAnswerWhatTheTablesHold)
{
    struct Case {
        const char* what;
        const char* name;
        // changes class c (or object x); returns the attribute it put in place, if any
        t_object* (*change)(t_class* c, t_thing* x, const char* name);
        bool object_only;   // the change is the object's own: the class answers as before
        // the change adds a method: the class's method list may move, so the
        // object made before it is freed first and asked about anew after
        bool adds_method = false;
    };
    const Case cases[] = {
        {"attribute added", "fresh",
         [](t_class* c, t_thing*, const char* name) {
             t_object* a = long_attr(name);
             EXPECT_EQ(class_addattr(c, a), QOR_ERR_NONE);
             return a;
         },
         false},
        {"attribute replaced", "color",
         [](t_class* c, t_thing*, const char* name) {
             t_object* a = long_attr(name);
             EXPECT_EQ(class_addattr(c, a), QOR_ERR_NONE);
             return a;
         },
         false},
        {"attribute stored into the class's table directly", "level",
         [](t_class* c, t_thing*, const char* name) {
             t_object* a = long_attr(name);
             // Bypasses class_addattr, so remembered answers have to go stale from a change to the
             // table itself and not just from the calls that normally make one.
             EXPECT_EQ(hashtab_store(c->c_attributes, gensym(name), a), QOR_ERR_NONE);
             return a;
         },
         false},
        {"attribute removed", "label",
         [](t_class* c, t_thing*, const char* name) {
             // Fetched first because removing the key does not free the attribute, and after the
             // removal the table can no longer supply the pointer.
             t_object* old = in_table(c, name);
             EXPECT_EQ(hashtab_chuckkey(c->c_attributes, gensym(name)), QOR_ERR_NONE);
             object_free(old);
             // The cast gives the lambda the return type t_object*. A bare nullptr would give it
             // another type, and it would no longer convert to the function pointer in Case.
             return static_cast<t_object*>(nullptr);
         },
         false},
        {"\"attr_get\" method added", "hooked",
         [](t_class* c, t_thing*, const char*) {
             EXPECT_EQ(class_addmethod(c, as_method(thing_attr_get), "attr_get", A_CANT, 0), QOR_ERR_NONE);
             // The answer comes from the method, not from a table: the object finds "hooked" while
             // the class table still has nothing under that name.
             return g_hook_attr;
         },
         false, true},
        {"instance attribute added", "color",
         [](t_class*, t_thing* x, const char* name) {
             t_object* own = attribute_new(name, gensym("long"), 0, nullptr, nullptr);
             EXPECT_EQ(object_addattr(x, own), QOR_ERR_NONE);
             return own;
         },
         true},
    };
    g_hook_attr = attribute_new("hooked", gensym("long"), 0, nullptr, nullptr);
    int n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // A new class for every case, so a change made in one cannot affect the lookups of the
        // next.
        const std::string classname = "attrobj_cached_" + std::to_string(n++);
        t_class* c = thing_class(classname.c_str(), 0, false);
        // an object that does not hear its own notices: writes may go straight to the class's attribute
        auto* x = static_cast<t_thing*>(object_alloc(c));
        ASSERT_NE(x, nullptr);
        // asked twice before the change, so that the answers are remembered
        const Answers before = answers(c, x, k.name);
        EXPECT_EQ(before.cls, in_table(c, k.name));
        const Answers again = answers(c, x, k.name);
        EXPECT_EQ(again.object, before.object);
        EXPECT_EQ(again.cls, before.cls);
        EXPECT_EQ(again.finder, before.object);

        if (k.adds_method) {
            object_free(x);
            x = nullptr;
        }
        t_object* placed = k.change(c, x, k.name);
        if (k.adds_method) {
            x = static_cast<t_thing*>(object_alloc(c));
            ASSERT_NE(x, nullptr);
        }
        // Round 0 is the first lookup after the change, where an outdated answer would show. Round
        // 1 repeats it, now that the new answer may itself have been remembered.
        for (int round = 0; round < 2; ++round) {
            const Answers after = answers(c, x, k.name);
            EXPECT_EQ(after.cls, in_table(c, k.name)) << "round " << round;
            EXPECT_EQ(after.object, placed) << "round " << round;
            EXPECT_EQ(after.finder, placed) << "round " << round;
            if (k.object_only) {
                EXPECT_EQ(after.cls, before.cls) << "round " << round;
                EXPECT_EQ(after.unheard, nullptr) << "round " << round << ": the object now has its own table";
            } else if (placed != g_hook_attr) {
                // Reached for the changes to the class table. After the removal placed is null, so
                // here the lookups must find nothing. The "attr_get" case is left out because its
                // attribute is not in the class table.
                EXPECT_EQ(after.cls, placed) << "round " << round;
                EXPECT_EQ(after.unheard, placed) << "round " << round;
            }
        }
        object_free(x);
    }
    // Freed only now, when each case's object is gone. Setting the pointer to null keeps the
    // method, which stays in its class, from handing out a freed attribute.
    object_free(g_hook_attr);
    g_hook_attr = nullptr;
}
