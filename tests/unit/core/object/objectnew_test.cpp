// Creation by class name: word and typed constructor calls, typed wrappers for
// private constructors, "@name" arguments applied by constructors, creation
// dictionaries built from prototypes, positional and attribute arguments, the
// life of those dictionaries, and the "#D" binding around box construction.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console_capture.h"
#include "core/object/objectlayer.h"
#include "core/values/string_atom.h"
#include "create_support.h"
#include "qor/qor.h"

namespace {

using create_test::Atoms;
using create_test::entry_text;
using qortest::ConsoleCapture;

// gensym hands back the same pointer for the same name, so these two helpers may be called anew
// each time a namespace is needed.
t_symbol* nobox()
{
    return gensym("nobox");
}
t_symbol* box()
{
    return gensym("box");
}

// --- word and typed constructors ---------------------------------------------

struct t_pair {
    // The header has to be the first member: the pointer from object_alloc is used both as an
    // object and as a t_pair.
    t_object ob;
    t_atom_long a;
    t_atom_long b;
};
// Null until define_pairs has run. The constructors allocate from these pointers, so a test must
// call define_pairs before it creates either class.
t_class* s_pair = nullptr;
t_class* s_private = nullptr;

void* pair_new(t_atom_long a, t_atom_long b)
{
    auto* x = static_cast<t_pair*>(object_alloc(s_pair));
    x->a = a;
    x->b = b;
    return x;
}
void* private_new(t_atom_long a)
{
    auto* x = static_cast<t_pair*>(object_alloc(s_private));
    x->a = a;
    x->b = -1;
    return x;
}
// Adds 1000 so that a result tells which way it came: an argument of 5 gives 1005 through the
// wrapper and 5 through a direct call of private_new.
void* private_wrapper(t_atom_long a)
{
    return private_new(a + 1000);
}

// Each test that needs these classes calls this first, so the tests can run alone or in any order.
// Both classes are made together, which is why testing s_pair is enough to keep them from being
// registered twice.
void define_pairs()
{
    if (s_pair)
        return;
    // A_DEFLONG makes an argument optional with 0 as its default, so a typed call with the single
    // atom 3 constructs the pair (3, 0).
    s_pair = class_new("crt_pair", as_method(pair_new), nullptr, sizeof(t_pair), nullptr, A_DEFLONG, A_DEFLONG, 0);
    class_register(nobox(), s_pair);
    // A_CANT declares no argument types to convert atoms to, so a typed call needs the wrapper
    // added below, which takes one long.
    s_private = class_new("crt_private", as_method(private_new), nullptr, sizeof(t_pair), nullptr, A_CANT, 0);
    class_addtypedwrapper(s_private, as_method(private_wrapper), "new", A_LONG, 0);
    class_register(nobox(), s_private);
}

TEST(ObjectNew, UnknownClassGivesNullWithoutAPost)
{
    // The capture has to exist before the two calls, since the test is about what they post and
    // not just about their null results.
    ConsoleCapture capture;
    EXPECT_EQ(object_new(nobox(), gensym("crt_no_such_class_anywhere")), nullptr);
    EXPECT_EQ(object_new_typed(nobox(), gensym("crt_no_such_class_anywhere"), 0, nullptr), nullptr);
    EXPECT_EQ(capture.size(), 0u);
}

TEST(ObjectNew, WordCallPassesArgumentsUnchanged)
{
    define_pairs();
    // The numbers are cast to pointers so that each fills one whole argument word. The negative
    // one shows that the sign survives the trip through a pointer.
    auto* x = static_cast<t_pair*>(
        object_new(nobox(), gensym("crt_pair"), reinterpret_cast<void*>(7), reinterpret_cast<void*>(-3)));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->a, 7);
    EXPECT_EQ(x->b, -3);
    object_free(x);
}

// A constructor that keeps the 8 words it was handed, whatever its class declared.
struct t_words {
    t_object ob;
    void* w[8];
};
t_class* s_words_none = nullptr;
t_class* s_words_two = nullptr;
t_class* s_words_private = nullptr;

// The body shared by the three word constructors. A constructor is not told its class in these
// signatures, so each passes its own class pointer in, and the words are stored unread for the
// test to compare.
void* words_into(t_class* c, void* w1, void* w2, void* w3, void* w4, void* w5, void* w6, void* w7, void* w8)
{
    auto* x = static_cast<t_words*>(object_alloc(c));
    void* const got[8] = {w1, w2, w3, w4, w5, w6, w7, w8};
    std::copy(got, got + 8, x->w);
    return x;
}

void define_words()
{
    if (s_words_none)
        return;
    // The lambda captures nothing, because s_words_none is a static, so the plus sign can turn it
    // into a plain function pointer. The static is read when the constructor runs, by which time
    // class_new has returned and filled it.
    s_words_none = class_new("crt_words_none",
                             as_method(+[](void* w1, void* w2, void* w3, void* w4, void* w5, void* w6, void* w7,
                                           void* w8) { return words_into(s_words_none, w1, w2, w3, w4, w5, w6, w7, w8); }),
                             nullptr, sizeof(t_words), nullptr, 0);
    class_register(nobox(), s_words_none);
    // The second declared type is a symbol, yet the test passes the plain number 12 there. That
    // works because words_into and the test compare the word and never follow it as a pointer.
    s_words_two = class_new("crt_words_two",
                            as_method(+[](void* w1, void* w2, void* w3, void* w4, void* w5, void* w6, void* w7,
                                          void* w8) { return words_into(s_words_two, w1, w2, w3, w4, w5, w6, w7, w8); }),
                            nullptr, sizeof(t_words), nullptr, A_LONG, A_SYM, 0);
    class_register(nobox(), s_words_two);
    s_words_private = class_new(
        "crt_words_private",
        as_method(+[](void* w1, void* w2, void* w3, void* w4, void* w5, void* w6, void* w7, void* w8) {
            return words_into(s_words_private, w1, w2, w3, w4, w5, w6, w7, w8);
        }),
        nullptr, sizeof(t_words), nullptr, A_CANT, 0);
    class_register(nobox(), s_words_private);
}

void* word(t_ptr_int v)
{
    return reinterpret_cast<void*>(v);
}

// A plug-in calls object_new with the words it means to pass: a constructor
// declared with no arguments is handed none of them (not words the caller
// passed for nothing, nor words it never passed), one declared with two gets
// those two and nulls, and a private one all 8 as they were passed.
TEST(ObjectNew, WordCallHandsTheConstructorOnlyTheWordsItDeclares)
{
    define_words();
    struct Case {
        const char* cls;
        int declared;   // words handed on; the rest must be null
    };
    for (const Case& c : {Case{"crt_words_none", 0}, Case{"crt_words_two", 2}, Case{"crt_words_private", 8}}) {
        SCOPED_TRACE(c.cls);
        auto* x = static_cast<t_words*>(object_new(nobox(), gensym(c.cls), word(11), word(12), word(13), word(14),
                                                   word(15), word(16), word(17), word(18)));
        ASSERT_NE(x, nullptr);
        // For crt_words_two, declared is 2: words 0 and 1 must be 11 and 12, and words 2 to 7 must
        // be null although the call passed 13 to 18.
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(x->w[i], i < c.declared ? word(11 + i) : nullptr) << "word " << i;
        object_free(x);
    }
    // no words at all for a class that takes none
    auto* x = static_cast<t_words*>(object_new(nobox(), gensym("crt_words_none")));
    ASSERT_NE(x, nullptr);
    for (void* w : x->w)
        EXPECT_EQ(w, nullptr);
    object_free(x);
}

TEST(ObjectNew, TypedCallConvertsToTheConstructorTypes)
{
    define_pairs();
    struct Case {
        const char* atoms;
        t_atom_long a, b;
    };
    // Missing atoms become 0 and a float loses its fraction: "3.7 2" gives a = 3 and b = 2.
    const Case cases[] = {{"", 0, 0}, {"3", 3, 0}, {"3.7 2", 3, 2}, {"-4 9", -4, 9}};
    for (const Case& k : cases) {
        Atoms av(k.atoms);
        auto* x = static_cast<t_pair*>(object_new_typed(nobox(), gensym("crt_pair"), av.size(), av.data()));
        ASSERT_NE(x, nullptr) << k.atoms;
        EXPECT_EQ(x->a, k.a) << k.atoms;
        EXPECT_EQ(x->b, k.b) << k.atoms;
        object_free(x);
    }
    // The capture starts after the good cases, so the error it finds comes from the symbol atom,
    // which cannot become a long. Creation then gives null instead of an object with a default
    // value.
    ConsoleCapture capture;
    Atoms bad("foo");
    EXPECT_EQ(object_new_typed(nobox(), gensym("crt_pair"), bad.size(), bad.data()), nullptr);
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "bad arguments for message \"crt_pair\""));
}

TEST(ObjectNew, PrivateConstructorIsReachedThroughItsTypedWrapper)
{
    define_pairs();
    Atoms av("5");
    auto* x = static_cast<t_pair*>(object_new_typed(nobox(), gensym("crt_private"), av.size(), av.data()));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->a, 1005);
    object_free(x);
    // a word call still reaches the private constructor itself
    x = static_cast<t_pair*>(object_new(nobox(), gensym("crt_private"), reinterpret_cast<void*>(5)));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->a, 5);
    object_free(x);
}

// --- "@name" arguments applied by a constructor ------------------------------

struct t_withattrs {
    t_object ob;
    t_atom_long arg;
    t_atom_long size;
    t_symbol* label;
    t_atom_long locked;
};
t_class* s_withattrs = nullptr;

// attr_args_offset counts the atoms before the first "@name": for "10 @size 200" it is 1 and arg
// becomes 10, for "@size 3" it is 0 and arg is left alone. Neither arg (in that case) nor locked
// is set here, so the cases that expect 0 rely on object_alloc giving zeroed memory.
void* withattrs_new(t_symbol*, long ac, t_atom* av)
{
    auto* x = static_cast<t_withattrs*>(object_alloc(s_withattrs));
    // own arguments first, then defaults, then the attribute arguments override both
    if (attr_args_offset(static_cast<t_int32>(ac), av) > 0)
        x->arg = atom_getlong(av);
    x->size = 1;
    x->label = gensym("none");
    // Must stay after the defaults: run earlier, "@size 200" would be overwritten by the 1
    // assigned above.
    attr_args_process(x, static_cast<short>(ac), av);
    return x;
}

void define_withattrs()
{
    if (s_withattrs)
        return;
    s_withattrs = class_new("crt_attrargs", as_method(withattrs_new), nullptr, sizeof(t_withattrs), nullptr,
                            A_GIMME, 0);
    class_addattr(s_withattrs,
                  attr_offset_new("size", gensym("long"), 0, nullptr, nullptr, offsetof(t_withattrs, size)));
    class_addattr(s_withattrs,
                  attr_offset_new("label", gensym("symbol"), 0, nullptr, nullptr, offsetof(t_withattrs, label)));
    // This attribute is closed to setting by the user, so "@locked 1" must be reported like an
    // unknown name and leave the field at 0.
    class_addattr(s_withattrs, attr_offset_new("locked", gensym("long"), ATTR_SET_OPAQUE_USER, nullptr, nullptr,
                                               offsetof(t_withattrs, locked)));
    class_register(nobox(), s_withattrs);
}

TEST(ObjectNew, TypedCreationAppliesAttributeArguments)
{
    define_withattrs();
    struct Case {
        const char* atoms;
        t_atom_long arg, size;
        const char* label;
        t_atom_long locked;
        const char* error;   // null: none
    };
    // A bad name does not stop the ones after it, so the second case still sets label to x. A name
    // without a value, as in "4 @size", keeps the default silently, and of two values for one name
    // the last wins.
    const Case cases[] = {
        {"10 @size 200 @label foo", 10, 200, "foo", 0, nullptr},
        {"@size 3 @bogus 1 @label x", 0, 3, "x", 0, "crt_attrargs: \"bogus\" is not a valid attribute argument"},
        {"@locked 1", 0, 1, "none", 0, "crt_attrargs: \"locked\" is not a valid attribute argument"},
        {"4 @size", 4, 1, "none", 0, nullptr},
        {"@size 2 @size 9", 0, 9, "none", 0, nullptr},
    };
    for (const Case& k : cases) {
        // A new capture for each case keeps an error posted by one from counting against the next,
        // which may expect none.
        ConsoleCapture capture;
        Atoms av(k.atoms);
        auto* x = static_cast<t_withattrs*>(object_new_typed(nobox(), gensym("crt_attrargs"), av.size(), av.data()));
        ASSERT_NE(x, nullptr) << k.atoms;
        EXPECT_EQ(x->arg, k.arg) << k.atoms;
        EXPECT_EQ(x->size, k.size) << k.atoms;
        EXPECT_STREQ(x->label->s_name, k.label) << k.atoms;
        EXPECT_EQ(x->locked, k.locked) << k.atoms;
        if (k.error)
            EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, k.error)) << k.atoms;
        else
            EXPECT_EQ(capture.lines(POSTLEVEL_ERROR).size(), 0u) << k.atoms;
        object_free(x);
    }
}

// --- creation dictionaries ---------------------------------------------------

struct t_dictobj {
    t_object ob;
    t_symbol* color;
    t_atom_long width;
};

// What a dictionary constructor saw.
struct Seen {
    // Recorded without a reference, so after construction it may point to a freed dictionary.
    // Compare its address, but do not read through it unless a reference is known to be held. The
    // texts below are copied out during the constructor for the same reason.
    t_dictionary* dict = nullptr;
    void* bound = nullptr;   // "#D" during the constructor
    std::string args, color, width, patcher;
};
Seen g_seen;
// Tells dict_new what to do with the dictionary's reference before it returns. A test that changes
// it must set it back to Nothing, as the other tests share it.
enum class Keep { Nothing, Free, Retain } g_keep = Keep::Nothing;

t_class* s_dict_nobox = nullptr;
t_class* s_dict_ui = nullptr;
t_class* s_dict_box = nullptr;

// One constructor serves the three dictionary classes. The class name in s tells which is being
// made, and it is looked up without a namespace first, then among the boxes. What it saw is left
// in g_seen.
void* dict_new(t_symbol* s, long ac, t_atom* av)
{
    t_dictionary* d = object_dictionaryarg(ac, av);
    // Cleared before the null check, so a creation that brings no dictionary cannot leave the
    // values of an earlier one behind.
    g_seen = Seen{};
    g_seen.dict = d;
    g_seen.bound = gensym("#D")->s_thing;
    if (!d)
        return nullptr;
    g_seen.args = entry_text(d, "args");
    g_seen.color = entry_text(d, "color");
    g_seen.width = entry_text(d, "width");
    g_seen.patcher = dictionary_hasentry(d, gensym("#P")) ? "yes" : "no";
    t_class* c = class_findbyname(nullptr, s);
    if (!c)
        c = class_findbyname(box(), s);
    auto* x = static_cast<t_dictobj*>(object_alloc(c));
    attr_dictionary_process(x, d);
    // Comes last because Free gives up a reference: everything that reads d, including the
    // attribute processing, must be done by now.
    if (g_keep == Keep::Free)
        object_free(d);
    else if (g_keep == Keep::Retain)
        object_retain(d);
    return x;
}

// Receives the positional atoms and stores them under "args". With none it adds no entry, which is
// why the tests expect "<absent>" there and not an empty list.
void dict_stdargs(t_dictionary* d, t_symbol*, long ac, t_atom* av)
{
    if (ac > 0)
        dictionary_appendatoms(d, gensym("args"), ac, av);
}

t_class* define_dictclass(const char* name, long flags, t_symbol* ns)
{
    t_class* c = class_new(name, as_method(dict_new), nullptr, sizeof(t_dictobj), nullptr, A_GIMME, 0);
    // Set before the class is registered. The first flag asks for a dictionary to be made for the
    // constructor; the caller's flags add the difference between a UI class and a plain one.
    c->c_flags |= CLASS_FLAG_NEWDICTIONARY | flags;
    class_addmethod(c, as_method(dict_stdargs), "stdargs", A_CANT, 0);
    class_addattr(c, attr_offset_new("color", gensym("symbol"), 0, nullptr, nullptr, offsetof(t_dictobj, color)));
    // The default is itself an attribute of "color". Its value reaches the creation dictionary
    // when the arguments name no color, and attr_dictionary_process then puts it in the object.
    class_attr_addattr_parse(c, "color", "default", gensym("symbol"), 0, "blue");
    class_addattr(c, attr_offset_new("width", gensym("long"), 0, nullptr, nullptr, offsetof(t_dictobj, width)));
    class_attr_addattr_parse(c, "width", "default", gensym("long"), 0, "100");
    class_register(ns, c);
    return c;
}

void define_dictclasses()
{
    if (s_dict_nobox)
        return;
    s_dict_nobox = define_dictclass("crt_dict_nobox", 0, nobox());
    s_dict_ui = define_dictclass("crt_dict_ui", CLASS_FLAG_UIOBJECT, box());
    s_dict_box = define_dictclass("crt_dict_box", 0, box());
}

TEST(ObjectNew, CreationDictionaryHoldsDefaultsPositionalAndAttributeArguments)
{
    define_dictclasses();
    struct Case {
        const char* atoms;
        const char* args;
        const char* color;
        const char* width;
    };
    // An attribute takes all the atoms up to the next "@name", so in "3 @width 1 2" the positional
    // part is just 3 and width holds the two atoms "1 2".
    const Case cases[] = {
        {"", "<absent>", "blue", "100"},
        {"1 2 @color red", "1 2", "red", "100"},
        {"@width 7", "<absent>", "blue", "7"},
        {"3 @width 1 2", "3", "blue", "1 2"},
    };
    for (const Case& k : cases) {
        Atoms av(k.atoms);
        auto* x = static_cast<t_dictobj*>(object_new_typed(nobox(), gensym("crt_dict_nobox"), av.size(), av.data()));
        ASSERT_NE(x, nullptr) << k.atoms;
        EXPECT_EQ(g_seen.args, k.args) << k.atoms;
        EXPECT_EQ(g_seen.color, k.color) << k.atoms;
        EXPECT_EQ(g_seen.width, k.width) << k.atoms;
        EXPECT_EQ(g_seen.patcher, "no") << k.atoms;
        EXPECT_STREQ(x->color->s_name, k.color) << k.atoms;
        object_free(x);
    }
    // all atoms positional with flag 1
    Atoms av("1 @color red");
    auto* x = object_new_typed_flags(nobox(), gensym("crt_dict_nobox"), av.size(), av.data(), 1);
    // With the flag, the whole list counts as positional, yet "@color red" still sets the
    // attribute as well.
    EXPECT_EQ(g_seen.args, "1 @color red");
    EXPECT_EQ(g_seen.color, "red");
    object_free(x);
}

TEST(ObjectNew, ADictionaryMadeForTheConstructorIsFreedOnceWhateverTheConstructorDoes)
{
    define_dictclasses();
    for (Keep keep : {Keep::Nothing, Keep::Free, Keep::Retain}) {
        g_keep = keep;
        const t_atom_long before = dictionary_instancecount();
        void* x = object_new_typed(nobox(), gensym("crt_dict_nobox"), 0, nullptr);
        // Reset before the first assertion, because a failing ASSERT leaves the test at once and
        // would carry the setting into later tests.
        g_keep = Keep::Nothing;
        ASSERT_NE(x, nullptr);
        if (keep == Keep::Retain) {
            // The constructor's own retain keeps the dictionary alive past the creation, so one
            // more instance exists until that reference is released below. In the other two cases
            // the count is already back.
            EXPECT_EQ(dictionary_instancecount(), before + 1);
            object_free(g_seen.dict);
        }
        EXPECT_EQ(dictionary_instancecount(), before) << static_cast<int>(keep);
        object_free(x);
    }
}

TEST(ObjectNew, AGivenDictionaryIsKeptAndCompletedWithDefaults)
{
    define_dictclasses();
    t_dictionary* d = dictionary_new();
    dictionary_appendlong(d, gensym("width"), 5);
    t_atom a = create_test::obj_atom(d);
    void* x = object_new_typed(nobox(), gensym("crt_dict_nobox"), 1, &a);
    ASSERT_NE(x, nullptr);
    // The constructor gets the caller's own dictionary, not a clone. The intact magic below shows
    // that creation did not free it, so the test still has to do so at the end; its width of 5
    // stays and just the missing color is filled in.
    EXPECT_EQ(g_seen.dict, d);
    EXPECT_EQ(d->d_obj.o_magic, OBJECT_MAGIC);
    EXPECT_EQ(entry_text(d, "width"), "5");
    EXPECT_EQ(entry_text(d, "color"), "blue");
    object_free(x);
    object_free(d);
}

// A patcher stand-in that may override prototypes.
struct t_fakepatcher {
    t_object ob;
    t_dictionary* override_;
};
t_class* s_fakepatcher = nullptr;

// Hands out the pointer without a reference, so the test that set it also frees it. Null, as in a
// freshly made patcher, means no override.
void* fakepatcher_override(t_fakepatcher* p, t_class*)
{
    return p->override_;
}

// The class has no constructor, so the object comes straight from object_alloc. The caller owns it
// and must free it.
t_fakepatcher* make_patcher()
{
    if (!s_fakepatcher) {
        s_fakepatcher = class_new("crt_fakepatcher", nullptr, nullptr, sizeof(t_fakepatcher), nullptr, 0);
        class_addmethod(s_fakepatcher, as_method(fakepatcher_override), "getoverriddenprototype", A_CANT, 0);
        class_register(nobox(), s_fakepatcher);
    }
    return static_cast<t_fakepatcher*>(object_alloc(s_fakepatcher));
}

TEST(ObjectNew, ThePatcherBeingBuiltMayOverrideThePrototype)
{
    define_dictclasses();
    t_fakepatcher* p = make_patcher();
    t_symbol* pound_p = gensym("#P");
    // The binding is shared by the whole process, so the earlier value is kept and put back.
    void* saved = pound_p->s_thing;
    pound_p->s_thing = p;

    void* x = object_new_typed(nobox(), gensym("crt_dict_nobox"), 0, nullptr);
    EXPECT_EQ(g_seen.patcher, "yes");
    EXPECT_EQ(g_seen.color, "blue");
    object_free(x);

    p->override_ = dictionary_sprintf("@color green @width 3");
    x = object_new_typed(nobox(), gensym("crt_dict_nobox"), 0, nullptr);
    EXPECT_EQ(g_seen.patcher, "no");
    EXPECT_EQ(g_seen.color, "green");
    EXPECT_EQ(g_seen.width, "3");
    EXPECT_NE(g_seen.dict, p->override_);   // a clone, freed after construction
    object_free(x);

    // Unbound before the patcher is freed, so that nothing can reach a freed object through "#P".
    pound_p->s_thing = saved;
    object_free(p->override_);
    object_free(p);
}

// --- "#D" around box construction ---------------------------------------------

struct t_plainbox {
    t_object ob;
    void* bound;
    void* inner_bound;
};
t_class* s_plainbox = nullptr;
t_class* s_inner = nullptr;
// Carries what the inner constructor saw to the box that is making it; the inner object itself is
// freed too soon to be asked.
void* g_inner_bound = nullptr;

void* inner_new(t_atom_long)
{
    g_inner_bound = gensym("#D")->s_thing;
    return object_alloc(s_inner);
}

void* plainbox_new(t_symbol*, long ac, t_atom* av)
{
    auto* x = static_cast<t_plainbox*>(object_alloc(s_plainbox));
    x->bound = gensym("#D")->s_thing;
    // the object a box makes while it is built (its inner object) sees the box dictionary
    Atoms args("1");
    // Cleared first, so that a failed inner creation shows as null and not as the value left by an
    // earlier box.
    g_inner_bound = nullptr;
    if (void* inner = object_new_typed(nobox(), gensym("crt_inner"), args.size(), args.data()))
        object_free(inner);
    x->inner_bound = g_inner_bound;
    (void)ac;
    (void)av;
    return x;
}

void define_plainbox()
{
    if (s_plainbox)
        return;
    s_inner = class_new("crt_inner", as_method(inner_new), nullptr, sizeof(t_object), nullptr, A_DEFLONG, 0);
    class_register(nobox(), s_inner);
    s_plainbox = class_new("crt_plainbox", as_method(plainbox_new), nullptr, sizeof(t_plainbox), nullptr, A_GIMME, 0);
    class_register(box(), s_plainbox);
}

TEST(ObjectNew, BoxObjectsSeeTheirBoxDictionaryBoundDuringConstructionOnly)
{
    define_dictclasses();
    define_plainbox();
    t_symbol* pound_d = gensym("#D");
    // Stands for a binding made by some outer construction. Finding its address again afterwards
    // proves that the previous value was restored and not merely cleared; nothing but the address
    // matters.
    int outer_marker = 0;
    pound_d->s_thing = &outer_marker;

    t_dictionary* boxdict = dictionary_sprintf("@qorclass crt_plainbox @text hello");
    t_fakepatcher* p = make_patcher();

    // an object box made from [patcher, box dictionary], and what it makes meanwhile
    t_atom two[2] = {create_test::obj_atom(p), create_test::obj_atom(boxdict)};
    auto* pb = static_cast<t_plainbox*>(object_new_typed(box(), gensym("crt_plainbox"), 2, two));
    ASSERT_NE(pb, nullptr);
    EXPECT_EQ(pb->bound, boxdict);
    EXPECT_EQ(pb->inner_bound, boxdict);
    EXPECT_EQ(pound_d->s_thing, &outer_marker);
    object_free(pb);

    struct Case {
        const char* classname;
        bool given;         // the box dictionary is the first atom
        const char* expect; // "given", "made" (the creation dictionary) or "outer"
    };
    // A UI class sees a dictionary either way, the one given or else the one made for it. A plain
    // box class sees one just when it is given, and a class outside the box namespace sees the
    // outer binding even when a dictionary is passed.
    const Case cases[] = {
        {"crt_dict_ui", true, "given"},   {"crt_dict_ui", false, "made"},
        {"crt_dict_box", true, "given"},  {"crt_dict_box", false, "outer"},
        {"crt_dict_nobox", true, "outer"}, {"crt_dict_nobox", false, "outer"},
    };
    for (const Case& k : cases) {
        t_atom a = create_test::obj_atom(boxdict);
        t_symbol* ns = std::string(k.classname) == "crt_dict_nobox" ? nobox() : box();
        void* x = object_new_typed(ns, gensym(k.classname), k.given ? 1 : 0, k.given ? &a : nullptr);
        ASSERT_NE(x, nullptr) << k.classname;
        const std::string e = k.expect;
        // For "made", the dictionary may already be gone, so the two pointers are compared without
        // being read.
        void* want = e == "given" ? static_cast<void*>(boxdict) : e == "made" ? static_cast<void*>(g_seen.dict) : static_cast<void*>(&outer_marker);
        EXPECT_EQ(g_seen.bound, want) << k.classname << " given " << k.given;
        EXPECT_EQ(pound_d->s_thing, &outer_marker) << k.classname;
        object_free(x);
    }
    // The marker is a local variable, so the binding has to be dropped before the function
    // returns.
    pound_d->s_thing = nullptr;
    object_free(boxdict);
    object_free(p);
}

}  // namespace
