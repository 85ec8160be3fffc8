// Dictionaries of attributes, boxes and prototypes: attribute values stored
// under keys and set back, pasting a value onto the attribute it fits, class
// defaults with the defaults service's overrides, "@name" text and box text,
// boxes made by a patcher, and argument substitution in box values.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "console_capture.h"
#include "core/app/defaults_internal.h"
#include "core/object/attr_internal.h"
#include "core/values/obdictionary_internal.h"
#include "core/values/string_atom.h"
#include "create_support.h"
#include "json_test_support.h"
#include "qor/qor.h"

namespace {

using create_test::Atoms;
using create_test::atoms_text;
using create_test::entry_text;
using create_test::keys_text;

// Instance type for the tests that need a class with mixed defaults. thing_class() binds
// attributes to these fields by offset, so a test can fill a field and read it through its
// attribute, or set the attribute and look at the field. target is a plain reference, and the
// object it points to is freed by the test.
struct attrdictionary_t_thing {
    t_object ob;
    t_atom_long size;
    t_atom_long pair[2];
    double textcolor[4];
    t_object* target;
    t_atom_long tint;
    t_atom_long width;
};
t_class* s_thing = nullptr;

// Builds the class on first use and returns the cached one afterwards. The defaults come from
// different sources: size (8) and width (100) carry theirs in the class, while tint (3) has a
// "defaultname", whose current value the defaults store answers. pair and target have none.
t_class* thing_class()
{
    if (s_thing)
        return s_thing;
    defaults_getinstance();   // the defaults system names "defaultname"
    s_thing = class_new("crt_thing", nullptr, nullptr, sizeof(attrdictionary_t_thing), nullptr, 0);
    class_addattr(s_thing, attr_offset_new("size", gensym("long"), 0, nullptr, nullptr, offsetof(attrdictionary_t_thing, size)));
    class_attr_addattr_parse(s_thing, "size", "default", gensym("long"), 0, "8");
    class_addattr(s_thing,
                  attr_offset_array_new("pair", gensym("long"), 2, 0, nullptr, nullptr, 0, offsetof(attrdictionary_t_thing, pair)));
    class_addattr(s_thing, attr_offset_array_new("textcolor", gensym("float64"), 4, 0, nullptr, nullptr, 0,
                                                 offsetof(attrdictionary_t_thing, textcolor)));
    // The style is what makes a pasted value be judged as a colour: with it four floats fit and
    // four integers do not. pair has no style and takes numbers of either kind.
    class_attr_addattr_parse(s_thing, "textcolor", "style", gensym("symbol"), 0, "rgba");
    class_addattr(s_thing,
                  attr_offset_new("target", gensym("object"), 0, nullptr, nullptr, offsetof(attrdictionary_t_thing, target)));
    class_addattr(s_thing, attr_offset_new("tint", gensym("long"), 0, nullptr, nullptr, offsetof(attrdictionary_t_thing, tint)));
    class_attr_addattr_parse(s_thing, "tint", "defaultname", gensym("long"), 0, "3");
    class_addattr(s_thing, attr_offset_new("width", gensym("long"), 0, nullptr, nullptr, offsetof(attrdictionary_t_thing, width)));
    class_attr_addattr_parse(s_thing, "width", "default", gensym("long"), 0, "100");
    class_register(gensym("nobox"), s_thing);
    return s_thing;
}

attrdictionary_t_thing* make_thing()
{
    return static_cast<attrdictionary_t_thing*>(object_alloc(thing_class()));
}

TEST(AttrDictionary, AttributeValuesAreStoredUnderKeys)
{
    attrdictionary_t_thing* x = make_thing();
    attrdictionary_t_thing* other = make_thing();
    x->size = 5;
    x->pair[0] = 1;
    x->pair[1] = 2;
    x->target = &other->ob;
    t_dictionary* d = dictionary_new();
    EXPECT_EQ(dictionary_appendattribute(d, gensym("s"), gensym("size"), &x->ob), 0);
    EXPECT_EQ(dictionary_appendattribute(d, gensym("p"), gensym("pair"), &x->ob), 0);
    EXPECT_EQ(dictionary_appendattribute(d, gensym("t"), gensym("target"), &x->ob), 0);
    // An attribute the object lacks gives -1 and adds no key, so n is missing from the key list
    // below.
    EXPECT_EQ(dictionary_appendattribute(d, gensym("n"), gensym("nosuch"), &x->ob), -1);
    EXPECT_EQ(keys_text(d), "s p t");
    EXPECT_EQ(entry_text(d, "s"), "5");
    EXPECT_FALSE(dictionary_entryisatomarray(d, gensym("s")));
    EXPECT_EQ(entry_text(d, "p"), "1 2");
    EXPECT_TRUE(dictionary_entryisatomarray(d, gensym("p")));
    object_free(d);
    // the referenced object is not the dictionary's
    EXPECT_EQ(other->ob.o_magic, OBJECT_MAGIC);
    object_free(other);
    object_free(x);
}

TEST(AttrDictionary, AttributesAreSetFromAKeyOrFromThePrototype)
{
    attrdictionary_t_thing* x = make_thing();
    struct Case {
        const char* text;   // null: no dictionary
        t_atom_long size;
    };
    // No dictionary at all and a dictionary without the key both fall back to the class default of
    // 8, and both count as success. size is zeroed before each call, so an 8 must have been
    // written by it.
    const Case cases[] = {{nullptr, 8}, {"@other 1", 8}, {"@size 21", 21}};
    for (const Case& k : cases) {
        x->size = 0;
        t_dictionary* d = k.text ? dictionary_fromtext(k.text) : nullptr;
        EXPECT_EQ(dictionary_getattribute(d, gensym("size"), gensym("size"), &x->ob), 0) << (k.text ? k.text : "-");
        EXPECT_EQ(x->size, k.size) << (k.text ? k.text : "-");
        if (d)
            object_free(d);
    }
    t_dictionary* d = dictionary_fromtext("@a 1");
    // An attribute the object does not have is an error, and so is a null object, unlike the
    // missing key in the rows above.
    EXPECT_EQ(dictionary_getattribute(d, gensym("missing"), gensym("size"), &x->ob), -1);
    EXPECT_EQ(dictionary_getattribute(d, gensym("a"), gensym("size"), nullptr), -1);
    object_free(d);
    object_free(x);
}

TEST(AttrDictionary, APastedValueGoesToTheFirstKeyThatFits)
{
    attrdictionary_t_thing* x = make_thing();
    struct Case {
        const char* text;
        t_errorcode result;
        double red;
    };
    // The key need not be the attribute's name: bgcolor is applied to textcolor because its four
    // floats fit. A component of 2. is out of range. On failure the field keeps the zeros put in
    // before the call.
    const Case cases[] = {
        {"@bgcolor 1. 0. 0. 1.", 0, 1.0},
        {"@bgcolor 2. 0. 0. 1.", -1, 0.0},
        {"@bgcolor 1 0 0 1", -1, 0.0},   // an rgba value starts with a float
        {"@textcolor 0.5 0.5 0.5 1.", 0, 0.5},
        {"@name foo", -1, 0.0},
    };
    for (const Case& k : cases) {
        for (double& v : x->textcolor)
            v = 0.0;
        t_dictionary* d = dictionary_fromtext(k.text);
        EXPECT_EQ(dictionary_applyattributes(d, &x->ob, gensym("textcolor")), k.result) << k.text;
        EXPECT_DOUBLE_EQ(x->textcolor[0], k.red) << k.text;
        object_free(d);
    }
    // numbers of either kind fit where the style says nothing
    t_dictionary* d = dictionary_fromtext("@foo x y @bar 3.5 4");
    EXPECT_EQ(dictionary_applyattributes(d, &x->ob, gensym("pair")), 0);
    EXPECT_EQ(x->pair[0], 3);
    EXPECT_EQ(x->pair[1], 4);
    object_free(d);
    object_free(x);
}

// A patcher's "defaults" object that overrides the prototype.
t_dictionary* defaults_override(t_object*, t_class*)
{
    return dictionary_fromtext("@tint 9 @width 50 @size 1");
}

TEST(AttrDictionary, DefaultsFillOnlyTheKeysADictionaryLacks)
{
    t_class* c = thing_class();
    // the application's defaults hold a changed value for "tint"
    t_atom seven = create_test::long_atom(7);
    // The store names a default after the class and the key, joined by an underscore. The 7
    // replaces the 3 registered with the class.
    object_attr_attr_setvalueof(defaults_getinstance(), gensym("crt_thing_tint"), gensym("value"), 1, &seven);

    t_dictionary* d = dictionary_fromtext("@size 2");
    EXPECT_EQ(dictionary_copyunique_defaults(d, c), 0);
    EXPECT_EQ(entry_text(d, "size"), "2");
    EXPECT_EQ(entry_text(d, "tint"), "7");
    EXPECT_EQ(entry_text(d, "width"), "100");
    object_free(d);

    // a patcher being loaded with its own defaults object
    static t_class* defaults_kind = [] {
        t_class* k = class_new("crt_patcher_defaults", nullptr, nullptr, sizeof(t_object), nullptr, 0);
        class_addmethod(k, as_method(defaults_override), "createoverridenprototype", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    attrdictionary_t_thing* patcher = make_thing();
    // The fill reaches this object through the patcher bound to #P. Its values outrank the class
    // defaults but nothing else: width becomes 50 instead of 100, while size stays the
    // dictionary's 2 and tint the store's 7.
    object_obex_store(patcher, gensym("defaults"), static_cast<t_object*>(object_alloc(defaults_kind)));
    // The symbol's binding is global, so the former value is kept and put back before the patcher
    // is freed. Otherwise the symbol would point at a dead object for later tests.
    void* saved = gensym("#P")->s_thing;
    gensym("#P")->s_thing = patcher;
    // Taken before d is made and compared after d is freed, so a higher number means the fill left
    // a dictionary behind.
    const t_atom_long dictionaries = dictionary_instancecount();
    d = dictionary_fromtext("@size 2");
    dictionary_copyunique_defaults(d, c);
    EXPECT_EQ(entry_text(d, "size"), "2");
    EXPECT_EQ(entry_text(d, "tint"), "7");   // the application's defaults come second
    EXPECT_EQ(entry_text(d, "width"), "50");
    object_free(d);
    EXPECT_EQ(dictionary_instancecount(), dictionaries);   // the temporary prototype is gone
    gensym("#P")->s_thing = saved;
    object_free(patcher);
}

// Splits at single spaces, so "size tint" gives two words. An empty text gives an empty list and
// not one empty word, which the key comparisons need for a dictionary without keys. Two spaces in
// a row would give an empty word.
std::vector<std::string> words(const std::string& text)
{
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find(' ', at);
        out.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return out;
}

// For key lists whose order is not part of what is being checked.
std::vector<std::string> sorted_words(const std::string& text)
{
    std::vector<std::string> w = words(text);
    std::sort(w.begin(), w.end());
    return w;
}

// An object a prototype may hold as a default: counts its clones.
struct attrdictionary_t_gadget {
    t_object ob;
    t_atom_long serial;
};
t_class* s_gadget = nullptr;
long s_gadget_clones = 0;

// The copy's serial is one more than its source's, so a clone of the template with serial 10
// carries 11 and can be told from the template and from a clone of a clone. The counter rises
// before the allocation, so it counts calls, not successes.
void* attrdictionary_gadget_clone(attrdictionary_t_gadget* x)
{
    ++s_gadget_clones;
    auto* copy = static_cast<attrdictionary_t_gadget*>(object_alloc(s_gadget));
    if (copy)
        copy->serial = x->serial + 1;
    return copy;
}

// Creates the class on the first call. s_gadget has to be set before a clone is made, because the
// clone method allocates from it.
attrdictionary_t_gadget* make_gadget(t_atom_long serial)
{
    if (!s_gadget) {
        s_gadget = class_new("crt_gadget", nullptr, nullptr, sizeof(attrdictionary_t_gadget), nullptr, 0);
        class_addmethod(s_gadget, as_method(attrdictionary_gadget_clone), "object_clone", A_CANT, 0);
        class_register(gensym("nobox"), s_gadget);
    }
    auto* g = static_cast<attrdictionary_t_gadget*>(object_alloc(s_gadget));
    g->serial = serial;
    return g;
}

// A key the dictionary has keeps its own value, whatever kind the default
// is: a plain prototype value, one the defaults store answers, or an object
// (cloned only for a dictionary that lacks the key, never put in place of the
// dictionary's own object). The keys it lacks come after its own, in the
// prototype's order.
TEST(AttrDictionary, AKeyADictionaryHasKeepsItsOwnValueWhateverTheDefaultsKind)
{
    // A class of its own, since the test adds a key to its prototype and changes its default in
    // the store, which other tests using the same class would notice.
    static t_class* c = [] {
        defaults_getinstance();
        t_class* k = class_new("crt_keep_thing", nullptr, nullptr, sizeof(attrdictionary_t_thing), nullptr, 0);
        class_addattr(k, attr_offset_new("size", gensym("long"), 0, nullptr, nullptr,
                                         offsetof(attrdictionary_t_thing, size)));
        class_attr_addattr_parse(k, "size", "default", gensym("long"), 0, "8");
        class_addattr(k, attr_offset_new("tint", gensym("long"), 0, nullptr, nullptr,
                                         offsetof(attrdictionary_t_thing, tint)));
        class_attr_addattr_parse(k, "tint", "defaultname", gensym("long"), 0, "3");
        class_register(gensym("nobox"), k);
        return k;
    }();
    t_dictionary* proto = dictionary_prototypefromclass(c);
    ASSERT_NE(proto, nullptr);
    attrdictionary_t_gadget* template_gadget = make_gadget(10);
    // The prototype belongs to the class and outlives the test. gadget is added after
    // registration, so it comes last in the key order. The prototype holds this very object, so a
    // fill must clone it and not hand it out.
    ASSERT_EQ(dictionary_appendobject(proto, gensym("gadget"), reinterpret_cast<t_object*>(template_gadget)), 0);
    t_atom seven = create_test::long_atom(7);
    object_attr_attr_setvalueof(defaults_getinstance(), gensym("crt_keep_thing_tint"), gensym("value"), 1, &seven);

    struct Row {
        const char* given;   // the dictionary's own keys before the fill
        bool own_gadget;     // it holds a gadget of its own too (after them)
        const char* keys;    // after the fill, in order
        const char* size;
        const char* tint;
        long clones;         // clones of the prototype's gadget the fill made
    };
    // clones is 1 where the dictionary lacks a gadget and 0 where it brings its own. In the row
    // with "@other 1" both of its keys stay in front, and size and tint follow with the class's 8
    // and the store's 7.
    const Row rows[] = {
        {"", false, "size tint gadget", "8", "7", 1},
        {"@size 2", false, "size tint gadget", "2", "7", 1},
        {"@tint 4", false, "tint size gadget", "8", "4", 1},
        {"@other 1", true, "other gadget size tint", "8", "7", 0},
        {"@tint 5 @size 6", true, "tint size gadget", "6", "5", 0},
    };
    // the prototype: the class's defaults in the order it declared them, then
    // the key added to it here
    const std::vector<std::string> proto_order = words(keys_text(proto));
    EXPECT_EQ(keys_text(proto), "size tint gadget");
    for (const Row& r : rows) {
        SCOPED_TRACE(r.given);
        t_dictionary* d = dictionary_fromtext(r.given);
        attrdictionary_t_gadget* own = nullptr;
        if (r.own_gadget) {
            own = make_gadget(1);
            ASSERT_EQ(dictionary_appendobject(d, gensym("gadget"), reinterpret_cast<t_object*>(own)), 0);
        }
        // its own keys first, then the prototype's others in the prototype's order
        std::vector<std::string> order = words(keys_text(d));
        for (const std::string& k : proto_order)
            if (std::find(order.begin(), order.end(), k) == order.end())
                order.push_back(k);
        // Reset for each row, so the count covers a single fill.
        s_gadget_clones = 0;
        EXPECT_EQ(dictionary_copyunique_defaults(d, c), 0);
        EXPECT_EQ(words(keys_text(d)), order);
        EXPECT_EQ(keys_text(d), r.keys);
        EXPECT_EQ(entry_text(d, "size"), r.size);
        EXPECT_EQ(entry_text(d, "tint"), r.tint);
        EXPECT_EQ(s_gadget_clones, r.clones);
        t_object* held = nullptr;
        ASSERT_EQ(dictionary_getobject(d, gensym("gadget"), &held), 0);
        auto* g = reinterpret_cast<attrdictionary_t_gadget*>(held);
        if (own) {
            EXPECT_EQ(g, own);   // the same object, still alive
            EXPECT_EQ(g->serial, 1);
        } else {
            EXPECT_NE(g, template_gadget);   // a clone of its own
            EXPECT_EQ(g->serial, 11);
        }
        object_free(d);   // frees its gadget, whichever it holds
    }
    EXPECT_EQ(template_gadget->serial, 10);
    // back as registered (the store's default too)
    dictionary_deleteentry(proto, gensym("gadget"));
    t_atom three = create_test::long_atom(3);
    object_attr_attr_setvalueof(defaults_getinstance(), gensym("crt_keep_thing_tint"), gensym("value"), 1, &three);
}

// Class defaults filled into dictionary after dictionary: each fill sees the
// prototype and the defaults store as they are then, whatever changed
// between two fills (a value replaced, a key added, removed, or one removed
// and another added).
TEST(AttrDictionary, EachFillSeesTheClassDefaultsAsTheyAreNow)
{
    defaults_getinstance();
    static t_class* c = [] {
        t_class* k = class_new("crt_proto_thing", nullptr, nullptr, sizeof(attrdictionary_t_thing), nullptr, 0);
        class_addattr(k, attr_offset_new("size", gensym("long"), 0, nullptr, nullptr,
                                         offsetof(attrdictionary_t_thing, size)));
        class_attr_addattr_parse(k, "size", "default", gensym("long"), 0, "8");
        class_addattr(k, attr_offset_new("tint", gensym("long"), 0, nullptr, nullptr,
                                         offsetof(attrdictionary_t_thing, tint)));
        class_attr_addattr_parse(k, "tint", "defaultname", gensym("long"), 0, "3");
        class_addattr(k, attr_offset_new("width", gensym("long"), 0, nullptr, nullptr,
                                         offsetof(attrdictionary_t_thing, width)));
        class_attr_addattr_parse(k, "width", "default", gensym("long"), 0, "100");
        class_register(gensym("nobox"), k);
        return k;
    }();
    t_dictionary* proto = dictionary_prototypefromclass(c);
    ASSERT_NE(proto, nullptr);
    t_object* store = defaults_getinstance();
    // Captures store, so it cannot be passed as a plain function pointer. tint_hook below does the
    // same job for the steps without a capture.
    auto set_tint = [store](t_atom_long v) {
        t_atom a = create_test::long_atom(v);
        object_attr_attr_setvalueof(store, gensym("crt_proto_thing_tint"), gensym("value"), 1, &a);
    };
    set_tint(3);
    // change edits the prototype or, through the setter it gets as second argument, the store. A
    // width without characters means the key must be absent after the fill.
    struct Step {
        const char* what;
        void (*change)(t_dictionary* proto, void (*)(t_atom_long));
        const char* keys;
        const char* width;
        const char* tint;
    };
    // The unary plus turns the lambda into a function pointer, the type Step::change takes.
    auto tint_hook = +[](t_atom_long v) {
        t_atom a = create_test::long_atom(v);
        object_attr_attr_setvalueof(defaults_getinstance(), gensym("crt_proto_thing_tint"), gensym("value"), 1, &a);
    };
    // The steps build on each other; none is undone before the next. The second changes nothing,
    // so a reused result has to be right there. The last swaps width for height and leaves the
    // number of keys at three, so a fill that noticed changes by the count alone would miss it.
    const Step steps[] = {
        {"as registered", [](t_dictionary*, void (*)(t_atom_long)) {}, "size tint width", "100", "3"},
        {"again", [](t_dictionary*, void (*)(t_atom_long)) {}, "size tint width", "100", "3"},
        {"value replaced", [](t_dictionary* p, void (*)(t_atom_long)) { dictionary_appendlong(p, gensym("width"), 55); },
         "size tint width", "55", "3"},
        {"key added", [](t_dictionary* p, void (*)(t_atom_long)) { dictionary_appendlong(p, gensym("extra"), 4); },
         "size tint width extra", "55", "3"},
        {"key removed", [](t_dictionary* p, void (*)(t_atom_long)) { dictionary_deleteentry(p, gensym("extra")); },
         "size tint width", "55", "3"},
        {"store default changed", [](t_dictionary*, void (*set)(t_atom_long)) { set(6); }, "size tint width", "55",
         "6"},
        {"one key out, another in",
         [](t_dictionary* p, void (*)(t_atom_long)) {
             dictionary_deleteentry(p, gensym("width"));
             dictionary_appendlong(p, gensym("height"), 9);
         },
         "size tint height", "", "6"},
    };
    for (const Step& s : steps) {
        s.change(proto, tint_hook);
        t_dictionary* d = dictionary_fromtext("@size 2");
        EXPECT_EQ(dictionary_copyunique_defaults(d, c), 0);
        // the given key first, then the prototype's others in the prototype's order
        std::string order = "size";
        for (const std::string& k : words(keys_text(proto)))
            if (k != "size")
                order += " " + k;
        EXPECT_EQ(keys_text(d), order) << s.what;
        EXPECT_EQ(sorted_words(keys_text(d)), sorted_words(s.keys)) << s.what;
        EXPECT_EQ(entry_text(d, "size"), "2") << s.what;
        EXPECT_EQ(entry_text(d, "tint"), s.tint) << s.what;
        if (*s.width)
            EXPECT_EQ(entry_text(d, "width"), s.width) << s.what;
        else
            EXPECT_FALSE(dictionary_hasentry(d, gensym("width"))) << s.what;
        object_free(d);
    }
    // back as registered
    dictionary_deleteentry(proto, gensym("height"));
    // The last step removed width, so it has to be added again with its registered 100. The
    // prototype stays with the class after the test.
    dictionary_appendlong(proto, gensym("width"), 100);
    set_tint(3);
}

// Ways a default for a class's key reaches the defaults store after fills
// found none there: each case has its own key, so no case sees another's.
enum class LateDefault { Defined, OwnTable, ClassTable, Deferred };

// Builds the attribute for k4 when the store calls for it. It receives no context, so it finds the
// class by its registered name. The value 7 matches what the other three ways define up front.
t_object* attrdictionary_late_deferred(void*, t_symbol*, long, t_atom*)
{
    t_atom seven = create_test::long_atom(7);
    return defaults_define(class_findbyname(gensym("nobox"), gensym("crt_late_thing")), gensym("k4"), "Late",
                           nullptr, nullptr, 0, nullptr, &seven);
}

TEST(AttrDictionary, AStoreDefaultThatArrivesAfterFillsIsSeenByTheNextFill)
{
    t_object* store = defaults_getinstance();
    ASSERT_NE(store, nullptr);
    static t_class* c = [] {
        t_class* k = class_new("crt_late_thing", nullptr, nullptr, sizeof(attrdictionary_t_thing), nullptr, 0);
        // Four long attributes, k1 to k4, share a class default of 100. k4 is laid over the first
        // element of pair.
        const size_t offsets[] = {offsetof(attrdictionary_t_thing, size), offsetof(attrdictionary_t_thing, tint),
                                  offsetof(attrdictionary_t_thing, width), offsetof(attrdictionary_t_thing, pair)};
        const char* names[] = {"k1", "k2", "k3", "k4"};
        for (int i = 0; i < 4; ++i) {
            class_addattr(k, attr_offset_new(names[i], gensym("long"), 0, nullptr, nullptr, static_cast<long>(offsets[i])));
            class_attr_addattr_parse(k, names[i], "default", gensym("long"), 0, "100");
        }
        class_register(gensym("nobox"), k);
        return k;
    }();
    struct Case {
        const char* key;
        LateDefault way;
    };
    const Case cases[] = {
        {"k1", LateDefault::Defined},
        {"k2", LateDefault::OwnTable},
        {"k3", LateDefault::ClassTable},
        {"k4", LateDefault::Deferred},
    };
    // Fills a new dictionary and answers the text of one key, so a call shows what a fill gives at
    // that moment: 100 from the class, or 7 while the store has a default.
    auto fill = [](const char* key) {
        t_dictionary* d = dictionary_new();
        dictionary_copyunique_defaults(d, c);
        const std::string text = entry_text(d, key);
        object_free(d);
        return text;
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.key);
        // Class name, underscore, key is the name a fill looks for in the store, so the ways that
        // register under a name of their own choosing must use exactly this symbol.
        t_symbol* name = gensym((std::string("crt_late_thing_") + k.key).c_str());
        EXPECT_EQ(fill(k.key), "100");
        EXPECT_EQ(fill(k.key), "100");   // the second fill goes by what the first saw
        t_atom seven = create_test::long_atom(7);
        // Deferred has no attribute yet at this point; its function makes one later.
        t_object* attr = k.way == LateDefault::Deferred
                             ? nullptr
                             : defaults_define(c, gensym(k.key), "Late", nullptr, nullptr, 0, nullptr, &seven);
        switch (k.way) {
        case LateDefault::Defined:
            ASSERT_EQ(object_addattr(store, attr), 0);
            break;
        case LateDefault::OwnTable: {
            // straight into the store's own table, past the attribute calls
            t_object* table = nullptr;
            ASSERT_EQ(object_obex_lookup(store, gensym("attributes"), &table), 0);
            ASSERT_NE(table, nullptr);
            // No attribute call on the store announces this entry, so a fill that remembered
            // finding nothing there must still notice it.
            ASSERT_EQ(hashtab_store(reinterpret_cast<t_hashtab*>(table), name, attr), 0);
            break;
        }
        case LateDefault::ClassTable:
            ASSERT_EQ(class_addattr(object_class(store), attr), 0);
            break;
        case LateDefault::Deferred:
            ASSERT_EQ(object_addattr_deferred(store, name, attrdictionary_late_deferred, 0, nullptr), 0);
            break;
        }
        EXPECT_EQ(fill(k.key), "7");
        if (k.way == LateDefault::ClassTable) {
            // Taking the key out of the table does not free the attribute, so it is freed by hand
            // afterwards.
            hashtab_chuckkey(object_class(store)->c_attributes, name);   // later tests see the class as it was
            object_free(attr);
        } else {
            object_deleteattr(store, name);
        }
        EXPECT_EQ(fill(k.key), "100") << "gone from the store again";
    }
}

TEST(AttrDictionary, TextBecomesEntries)
{
    struct Case {
        const char* text;
        const char* keys;
        const char* a;
    };
    // The values after an @name belong to it up to the next one, so three numbers after @a make
    // one list entry. Text without an @name gives an empty dictionary, not null.
    const Case cases[] = {
        {"@a 1 @b x y", "a b", "1"},
        {"", "", "<absent>"},
        {"no markers here", "", "<absent>"},
        {"@a 1 2 3", "a", "1 2 3"},
    };
    for (const Case& k : cases) {
        t_dictionary* d = dictionary_fromtext(k.text);
        ASSERT_NE(d, nullptr) << k.text;
        EXPECT_EQ(keys_text(d), k.keys) << k.text;
        EXPECT_EQ(entry_text(d, "a"), k.a) << k.text;
        object_free(d);
    }
    t_dictionary* d = dictionary_sprintf("@qorclass %s @patching_rect %d %d %d %d", "toggle", 10, 20, 30, 40);
    EXPECT_EQ(entry_text(d, "qorclass"), "toggle");
    EXPECT_EQ(entry_text(d, "patching_rect"), "10 20 30 40");
    object_free(d);
}

TEST(AttrDictionary, BoxTextBecomesABoxDictionary)
{
    struct Case {
        std::string text;
        const char* qorclass;
        std::string boxtext;
    };
    // Plain box text becomes a newobj that keeps the whole text, quotes included. Where the text
    // brings an @text of its own, that value is stored instead: foo.
    const Case cases[] = {
        {"metro 100", "newobj", "metro 100"},
        {"print \"hi\"", "newobj", "print \"hi\""},
        {"newobj @text foo", "newobj", "foo"},
    };
    for (const Case& k : cases) {
        t_dictionary* d = dictionary_fromboxtext(k.text.c_str());
        ASSERT_NE(d, nullptr) << k.text;
        EXPECT_EQ(entry_text(d, "qorclass"), k.qorclass) << k.text;
        EXPECT_EQ(entry_text(d, "text"), k.boxtext) << k.text;
        object_free(d);
    }
    // box text longer than the buffer is cut, never overrun
    std::string longtext(6000, 'q');
    // Puts quotes at positions 0, 7, 14 and so on, so the text being cut has quotes in it too.
    // Just the class is checked afterwards, because the place of the cut is not fixed here.
    for (size_t i = 0; i < longtext.size(); i += 7)
        longtext[i] = '"';
    t_dictionary* d = dictionary_fromboxtext(longtext.c_str());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(entry_text(d, "qorclass"), "newobj");
    object_free(d);
    EXPECT_EQ(dictionary_fromboxtext(nullptr), nullptr);
}

// A patcher stand-in that makes boxes from "newobject".
struct t_maker {
    t_object ob;
    std::string* seen;
    t_errorcode answer;
};
t_class* s_maker = nullptr;
// The box every successful newobject answers. The test makes and frees it, so two requests in a
// row return the same object.
attrdictionary_t_thing* g_made = nullptr;

// Expects one atom holding a dictionary whose "box" entry is the box itself; anything else is
// recorded as "no box". It writes down class, text and rectangle, with <absent> for a key the box
// lacks. The recording comes before the error return, so a refused request is seen as well.
t_errorcode maker_newobject(t_maker* p, t_symbol*, long ac, t_atom* av, t_atom* rv)
{
    t_dictionary* wrapper = ac == 1 && atomisdictionary(av) ? static_cast<t_dictionary*>(atom_getobj(av)) : nullptr;
    t_object* box = nullptr;
    if (wrapper)
        dictionary_getdictionary(wrapper, gensym("box"), &box);
    *p->seen = box ? entry_text(reinterpret_cast<t_dictionary*>(box), "qorclass") + "|" +
                         entry_text(reinterpret_cast<t_dictionary*>(box), "text") + "|" +
                         entry_text(reinterpret_cast<t_dictionary*>(box), "patching_rect")
                   : "no box";
    // On an error rv is left unwritten, so the caller has to go by the code.
    if (p->answer)
        return p->answer;
    atom_setobj(rv, g_made);
    return 0;
}

TEST(AttrDictionary, BoxesAreMadeByAskingThePatcher)
{
    if (!s_maker) {
        s_maker = class_new("crt_maker", nullptr, nullptr, sizeof(t_maker), nullptr, 0);
        // A_GIMMEBACK gives the method the rv argument through which the box is returned.
        class_addmethod(s_maker, as_method(maker_newobject), "newobject", A_GIMMEBACK, 0);
        class_register(gensym("nobox"), s_maker);
    }
    std::string seen;
    auto* p = static_cast<t_maker*>(object_alloc(s_maker));
    p->seen = &seen;
    g_made = make_thing();

    EXPECT_EQ(newobject_fromboxtext(&p->ob, "metro 100"), &g_made->ob);
    EXPECT_EQ(seen, "newobj|metro 100|<absent>");
    EXPECT_EQ(newobject_sprintf(&p->ob, "@qorclass %s @patching_rect %d %d %d %d", "toggle", 1, 2, 3, 4),
              &g_made->ob);
    EXPECT_EQ(seen, "toggle|<absent>|1 2 3 4");
    p->answer = -1;
    EXPECT_EQ(newobject_fromboxtext(&p->ob, "metro 100"), nullptr);
    EXPECT_EQ(newobject_fromboxtext(nullptr, "metro 100"), nullptr);
    object_free(g_made);
    object_free(p);
}

TEST(AttrDictionary, ArgumentSubstitutionReportsChangesAndTheFormerValues)
{
    struct Case {
        const char* text;   // "{..." is JSON, whose texts are string objects
        long changed;
        const char* now;
        const char* before;
    };
    // #1 stands for the argument at index 1, so 5 is used and the symbol at index 0 does not
    // appear. before is the whole entry as it was, not just the part replaced: for the list that
    // is "#1 kept", although its second text did not change.
    const Case cases[] = {
        {"@text #1", 1, "5", "#1"},
        {"@text plain words", 0, "plain words", ""},
        {"@text go #1 now", 1, "go 5 now", "go #1 now"},
        {"{\"text\": \"#1 more\"}", 1, "5 more", "#1 more"},
        {"{\"text\": [\"#1\", \"kept\"]}", 1, "5 kept", "#1 kept"},
    };
    t_atom args[2] = {create_test::sym_atom("zero"), create_test::long_atom(5)};
    for (const Case& k : cases) {
        t_dictionary* d = k.text[0] == '{' ? dictionary_fromjson(k.text) : dictionary_fromtext(k.text);
        ASSERT_NE(d, nullptr) << k.text;
        // Both outputs start out wrong, a count of -1 and a non-null pointer, so the unchanged row
        // proves that the call itself sets them to 0 and null.
        long ac = -1;
        t_atom* av = reinterpret_cast<t_atom*>(&ac);
        EXPECT_EQ(dictionary_replaceargs(d, gensym("text"), 2, args, '#', 0, &ac, &av), k.changed) << k.text;
        EXPECT_EQ(entry_text(d, "text"), k.now) << k.text;
        // The former values come back in allocated memory that the caller frees. Without a change
        // there is nothing to free.
        if (k.changed) {
            EXPECT_EQ(atoms_text(ac, av), k.before) << k.text;
            sysmem_freeptr(av);
        } else {
            EXPECT_EQ(ac, 0);
            EXPECT_EQ(av, nullptr);
        }
        object_free(d);
    }
    long ac = 0;
    t_atom* av = nullptr;
    t_dictionary* d = dictionary_fromtext("@text #1");
    // A missing key counts as no change. A call without a count pointer answers 0 too, even though
    // the text holds #1.
    EXPECT_EQ(dictionary_replaceargs(d, gensym("absent"), 2, args, '#', 0, &ac, &av), 0);
    EXPECT_EQ(dictionary_replaceargs(d, gensym("text"), 2, args, '#', 0, nullptr, &av), 0);
    object_free(d);
}

// A class whose defaults are a number, a list of numbers and a symbol, and
// one with none.
struct attrdictionary_t_plain {
    t_object ob;
    t_atom_long size;
    double rect[4];
    t_symbol* name;
    t_atom_long width;
};

// Keeps two classes, one for each flag value. c is a reference into the table, so assigning the
// new class also caches it. The order of the class_addattr calls matters, because a fill adds
// missing keys in it: size rect name width. The prototype is built last, once the defaults are
// attached.
t_class* plain_class(bool with_defaults)
{
    static t_class* made[2] = {};
    t_class*& c = made[with_defaults ? 1 : 0];
    if (c)
        return c;
    c = class_new(with_defaults ? "crt_plain_defaults" : "crt_plain_none", nullptr, nullptr,
                  sizeof(attrdictionary_t_plain), nullptr, 0);
    class_addattr(c, attr_offset_new("size", gensym("long"), 0, nullptr, nullptr, offsetof(attrdictionary_t_plain, size)));
    class_addattr(c, attr_offset_array_new("rect", gensym("float64"), 4, 0, nullptr, nullptr, 0,
                                           offsetof(attrdictionary_t_plain, rect)));
    class_addattr(c, attr_offset_new("name", gensym("symbol"), 0, nullptr, nullptr, offsetof(attrdictionary_t_plain, name)));
    class_addattr(c, attr_offset_new("width", gensym("long"), 0, nullptr, nullptr, offsetof(attrdictionary_t_plain, width)));
    if (with_defaults) {
        class_attr_addattr_parse(c, "size", "default", gensym("long"), 0, "8");
        class_attr_addattr_parse(c, "rect", "default", gensym("float64"), 0, "1. 2. 3. 4.");
        class_attr_addattr_parse(c, "name", "default", gensym("symbol"), 0, "plain");
        class_attr_addattr_parse(c, "width", "default", gensym("long"), 0, "100");
    }
    class_register(gensym("nobox"), c);
    class_buildprototype(c);
    return c;
}

// What callers see of a dictionary through its calls, short of its JSON text:
// its keys in order and as listed by the table, its count, and each key read
// every way.
std::string seen(t_dictionary* d)
{
    std::string out = "keys " + keys_text(d) + " | listed";
    long n = 0;
    t_symbol** keys = nullptr;
    EXPECT_EQ(dictionary_getkeys(d, &n, &keys), 0);
    for (long i = 0; i < n; ++i)
        out += std::string(" ") + keys[i]->s_name;
    dictionary_freekeys(d, n, keys);
    out += " | count " + std::to_string(dictionary_getentrycount(d));
    const std::vector<std::string> names = words(keys_text(d));
    // reads that need no entry of the dictionary's own first, then those that may
    for (const std::string& k : names) {
        t_symbol* key = gensym(k.c_str());
        // Known start values make a failed read print the same for both dictionaries being
        // compared. The error codes are recorded beside the values, so a call that fails on just
        // one side shows up.
        t_atom_long l = -1;
        double f = -1;
        t_symbol* sym = nullptr;
        const char* text = nullptr;
        const t_errorcode el = dictionary_getlong(d, key, &l);
        const t_errorcode ef = dictionary_getfloat(d, key, &f);
        const t_errorcode es = dictionary_getsym(d, key, &sym);
        const t_errorcode et = dictionary_getstring(d, key, &text);
        out += " | " + k + " has" + std::to_string(dictionary_hasentry(d, key));
        out += " string" + std::to_string(dictionary_entryisstring(d, key));
        out += " long" + std::to_string(el) + ":" + std::to_string(l);
        out += " float" + std::to_string(ef) + ":" + std::to_string(f);
        out += " sym" + std::to_string(es) + ":" + (sym ? sym->s_name : "-");
        out += " text" + std::to_string(et) + ":" + (text ? text : "-");
    }
    // Kept apart from the first loop: if these reads came earlier and gave the dictionary its own
    // entries, the simple reads would no longer be tested against the shared defaults.
    for (const std::string& k : names) {
        t_symbol* key = gensym(k.c_str());
        t_atom a{};
        const t_errorcode ea = dictionary_getatom(d, key, &a);
        out += " | " + k + "=" + entry_text(d, k.c_str());
        out += " atom" + std::to_string(ea) + ":" + std::to_string(a.a_type) + ":" + create_test::atom_text(a);
        out += " list" + std::to_string(dictionary_entryisatomarray(d, key));
        out += " dict" + std::to_string(dictionary_entryisdictionary(d, key));
    }
    return out;
}

// A dictionary filled with its class's defaults reads, lists, counts, copies
// and writes as one the defaults were copied into, however it is changed
// after: a default written or removed, its own key removed or replaced, a
// key added, a list default or an entry asked for, the whole cleared. The
// reference is made with the defaults stored by hand.
TEST(AttrDictionary, AFilledDictionaryReadsAsIfItsDefaultsWereCopiedIn)
{
    // each change tells what its calls answered
    struct Change {
        const char* what;
        std::string (*apply)(t_dictionary*);
    };
    // Each change runs on the filled dictionary and on the reference, and the two answers are
    // compared as text.
    const Change changes[] = {
        {"as made", [](t_dictionary*) { return std::string(); }},
        {"a default written",
         [](t_dictionary* d) { return std::to_string(dictionary_appendlong(d, gensym("width"), 7)); }},
        {"a default removed", [](t_dictionary* d) { return std::to_string(dictionary_deleteentry(d, gensym("name"))); }},
        {"an own key removed", [](t_dictionary* d) { return std::to_string(dictionary_chuckentry(d, gensym("size"))); }},
        {"an own value replaced",
         [](t_dictionary* d) { return std::to_string(dictionary_appendlong(d, gensym("size"), 5)); }},
        {"a key added",
         [](t_dictionary* d) { return std::to_string(dictionary_appendsym(d, gensym("extra"), gensym("x"))); }},
        {"a list default held and changed",
         [](t_dictionary* d) {
             t_object* o = nullptr;
             const t_errorcode err = dictionary_getatomarray(d, gensym("rect"), &o);
             // The class without defaults gives no rect. The call fails there, o is not used, and
             // the error code is what gets compared.
             if (err == 0) {
                 t_atom five = create_test::long_atom(5);
                 atomarray_appendatom(reinterpret_cast<t_atomarray*>(o), &five);
             }
             return std::to_string(err);
         }},
        {"an entry asked for and changed",
         [](t_dictionary* d) {
             // The value is written through the entry, with no dictionary call that could notice
             // the write, so the entry handed out must already be this dictionary's own.
             t_dictionary_entry* e = dictionary_findentry(d, gensym("width"));
             if (e)
                 atom_setlong(&e->de_value, 9);
             return std::string(e ? "found" : "none");
         }},
        {"cleared", [](t_dictionary* d) { return std::to_string(dictionary_clear(d)); }},
    };
    struct Fixture {
        bool defaults;
        const char* given;
        const char* reference;   // the given keys and the defaults a fill adds, as text
    };
    // The references fix the order: given keys first, then the missing defaults in class order.
    // For "@other 1 @width 6" those are size, rect and name, and the given 6 stays.
    const Fixture fixtures[] = {
        {true, "@size 2", "@size 2 @rect 1. 2. 3. 4. @name plain @width 100"},
        {true, "@other 1 @width 6", "@other 1 @width 6 @size 8 @rect 1. 2. 3. 4. @name plain"},
        {false, "@size 2", "@size 2"},
    };
    for (const Fixture& x : fixtures) {
        t_class* c = plain_class(x.defaults);
        for (const Change& k : changes) {
            const std::string what = std::string(x.given) + ", " + k.what;
            // Made anew for each change, so that changes do not add up. r never goes through a
            // fill; it gets the defaults as keys of its own from the text.
            t_dictionary* d = dictionary_fromtext(x.given);
            t_dictionary* r = dictionary_fromtext(x.reference);
            ASSERT_EQ(dictionary_copyunique_defaults(d, c), 0);
            EXPECT_EQ(k.apply(d), k.apply(r)) << what;
            EXPECT_EQ(seen(d), seen(r)) << what;
            // copies of it read the same too, and leave it as it was
            t_dictionary* copy = dictionary_clone(d);
            t_dictionary* rcopy = dictionary_clone(r);
            EXPECT_EQ(seen(copy), seen(rcopy)) << what;
            // The target has a size already, so that stays 0 while the other keys come from d or
            // r.
            t_dictionary* unique = dictionary_fromtext("@size 0");
            t_dictionary* runique = dictionary_fromtext("@size 0");
            dictionary_copyunique(unique, d);
            dictionary_copyunique(runique, r);
            EXPECT_EQ(seen(unique), seen(runique)) << what;
            EXPECT_EQ(jsontest::writeDict(d), jsontest::writeDict(r)) << what;
            // Checked a second time, because cloning d, copying from it and writing it as JSON
            // must not alter it.
            EXPECT_EQ(seen(d), seen(r)) << what;
            for (t_dictionary* o : {d, r, copy, rcopy, unique, runique})
                object_free(o);
        }
    }
}

// Dictionaries filled from one class read their defaults from one place until
// one of them is written: a write, a list held and changed, or atoms written
// through the pointer the dictionary hands out, reach only the dictionary they
// were made on.
TEST(AttrDictionary, DictionariesFilledFromOneClassShareTheirDefaultsUntilWritten)
{
    t_class* c = plain_class(true);
    t_dictionary* a = dictionary_fromtext("@size 2");
    t_dictionary* b = dictionary_fromtext("@size 3");
    t_dictionary* e = dictionary_fromtext("@size 4");
    for (t_dictionary* d : {a, b, e})
        ASSERT_EQ(dictionary_copyunique_defaults(d, c), 0);
    // Answers the address of the atoms a read finds, so equal pointers mean that two dictionaries
    // read the same memory.
    const auto read = [](t_dictionary* d, const char* key) {
        long ac = 0;
        t_atom* av = nullptr;
        EXPECT_EQ(qor::dictionaries::getatoms_read(d, gensym(key), 1, &ac, &av), 0);
        return av;
    };
    EXPECT_EQ(read(a, "width"), read(b, "width"));
    EXPECT_EQ(read(a, "rect"), read(b, "rect"));
    EXPECT_EQ(dictionary_appendlong(a, gensym("width"), 7), 0);
    t_object* held = nullptr;
    // The caller may change the array it gets, so a needs a rect of its own by then. Otherwise
    // clearing it would empty rect for b as well.
    ASSERT_EQ(dictionary_getatomarray(a, gensym("rect"), &held), 0);
    atomarray_clear(reinterpret_cast<t_atomarray*>(held));
    long ac = 0;
    t_atom* av = nullptr;
    // Unlike getatoms_read, this call gives atoms the caller may write to, so e must have its own
    // width before the 55 goes in.
    ASSERT_EQ(dictionary_getatoms(e, gensym("width"), &ac, &av), 0);
    ASSERT_EQ(ac, 1);
    atom_setlong(av, 55);   // what a caller may do with the atoms it is given
    EXPECT_NE(read(a, "width"), read(b, "width"));
    EXPECT_EQ(entry_text(a, "width"), "7");
    EXPECT_EQ(entry_text(a, "rect"), "");   // no atoms left
    EXPECT_EQ(entry_text(e, "width"), "55");
    EXPECT_EQ(entry_text(b, "width"), "100");
    EXPECT_EQ(entry_text(b, "rect"), "1 2 3 4");
    EXPECT_EQ(keys_text(b), "size rect name width");
    EXPECT_EQ(keys_text(e), "size rect name width");
    for (t_dictionary* d : {a, b, e})
        object_free(d);
}

// Fills one after another of dictionaries holding different keys of the
// class: a fill that reuses the block an earlier one shared must give each
// dictionary the defaults it lacks, no more and no fewer, whatever came before.
TEST(AttrDictionary, FillsAfterFillsOfOtherKeysGiveEachTheDefaultsItLacks)
{
    t_class* c = plain_class(true);
    struct Fill {
        const char* given;
        const char* keys;
        const char* width;
        const char* rect;
    };
    // Some rows lack the same keys as the row before, so a shared block can be reused; others lack
    // different ones. "@width 5" after an empty dictionary lacks just size, rect and name, and the
    // row that gives all four keys lacks nothing. Every given key is one of the class's, so the
    // count is 4 throughout.
    const Fill fills[] = {
        {"", "size rect name width", "100", "1 2 3 4"},
        {"", "size rect name width", "100", "1 2 3 4"},
        {"@width 5", "width size rect name", "5", "1 2 3 4"},
        {"", "size rect name width", "100", "1 2 3 4"},
        {"@size 2", "size rect name width", "100", "1 2 3 4"},
        {"@size 2", "size rect name width", "100", "1 2 3 4"},
        {"@width 6", "width size rect name", "6", "1 2 3 4"},
        {"@rect 9 9 9 9 @size 1", "rect size name width", "100", "9 9 9 9"},
        {"", "size rect name width", "100", "1 2 3 4"},
        {"@size 1 @rect 5 5 5 5 @name a @width 1", "size rect name width", "1", "5 5 5 5"},
        {"", "size rect name width", "100", "1 2 3 4"},
    };
    int i = 0;
    for (const Fill& f : fills) {
        // The row number tells apart the rows that have the same given text.
        SCOPED_TRACE(std::to_string(i++) + ": " + f.given);
        t_dictionary* d = dictionary_fromtext(f.given);
        ASSERT_EQ(dictionary_copyunique_defaults(d, c), 0);
        EXPECT_EQ(keys_text(d), f.keys);
        EXPECT_EQ(dictionary_getentrycount(d), 4);
        EXPECT_EQ(entry_text(d, "width"), f.width);
        EXPECT_EQ(entry_text(d, "rect"), f.rect);
        object_free(d);
    }
}

// An object's attributes set from a filled dictionary: from its own keys and
// from the defaults it shares, which stay shared (no copy is made for a read).
TEST(AttrDictionary, AttributesAreSetFromSharedDefaultsWithoutCopyingThem)
{
    t_class* c = plain_class(true);
    struct Case {
        const char* given;
        t_atom_long size, width;
        const char* rect;
        const char* name;
    };
    // What the text leaves out comes from the class: "@width 7 @name own" leads to size 8 and rect
    // 1 2 3 4, with width and name its own.
    const Case cases[] = {
        {"@size 2", 2, 100, "1 2 3 4", "plain"},
        {"@width 7 @name own", 8, 7, "1 2 3 4", "own"},
        {"@rect 5 6 7 8", 8, 100, "5 6 7 8", "plain"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.given);
        t_dictionary* d = dictionary_fromtext(k.given);
        ASSERT_EQ(dictionary_copyunique_defaults(d, c), 0);
        const std::string keys_before = keys_text(d);
        auto* x = static_cast<attrdictionary_t_plain*>(object_alloc(c));
        ASSERT_NE(x, nullptr);
        attr_dictionary_process(x, d);
        EXPECT_EQ(x->size, k.size);
        EXPECT_EQ(x->width, k.width);
        EXPECT_EQ(x->name, gensym(k.name));
        char rect[64];
        // %g prints the double 1. as 1, so the four fields can be compared with plain text.
        std::snprintf(rect, sizeof rect, "%g %g %g %g", x->rect[0], x->rect[1], x->rect[2], x->rect[3]);
        EXPECT_STREQ(rect, k.rect);
        // a default the dictionary lacked is still read from the shared block
        long ac = 0;
        t_atom* av = nullptr;
        bool shared = false;
        // Picks a key the given text leaves out: width if @width is not in it, otherwise size. In
        // the second row that is size, which its text lacks too.
        const char* lacked = std::string(k.given).find("@width") == std::string::npos ? "width" : "size";
        ASSERT_EQ(qor::dictionaries::getatoms_read(d, gensym(lacked), 1, &ac, &av, &shared), 0);
        EXPECT_TRUE(shared) << lacked;
        EXPECT_EQ(keys_text(d), keys_before);
        object_free(x);
        object_free(d);
    }
}

// Readers on other threads while a dictionary copies its defaults in (a key
// is added): each read finds every default, with its value, and counts it once.
TEST(AttrDictionary, ReadersWhileDefaultsAreCopiedInSeeEachOnce)
{
    t_class* c = plain_class(true);
    // Defaults are copied into a dictionary once, so one dictionary gives one chance for a reader
    // to meet the copying. Repeating with new ones makes an overlap more likely.
    for (int round = 0; round < 20; ++round) {
        t_dictionary* d = dictionary_fromtext("@size 2");
        ASSERT_EQ(dictionary_copyunique_defaults(d, c), 0);
        std::atomic<bool> go{false};
        // Atomic because three threads may raise it. It is checked on the main thread after they
        // are joined.
        std::atomic<int> bad{0};
        std::vector<std::thread> readers;
        for (int t = 0; t < 3; ++t)
            readers.emplace_back([&] {
                // Holds the readers back until all of them exist, so their reads start at about
                // the time the main thread adds the key.
                while (!go.load())
                    std::this_thread::yield();
                for (int i = 0; i < 200; ++i) {
                    t_atom_long w = 0;
                    const t_atom_long n = dictionary_getentrycount(d);
                    long listed = 0;
                    t_symbol** keys = nullptr;
                    dictionary_getkeys_ordered(d, &listed, &keys);
                    // 4 and 5 are both right, since a read may fall before or after extra is
                    // added, and the count and the list may fall on different sides of it. width
                    // is at index 3 either way, because extra goes last. The length and null
                    // checks come first, so a short or null list is not indexed.
                    if (dictionary_getlong(d, gensym("width"), &w) != 0 || w != 100 || (n != 4 && n != 5) ||
                        (listed != 4 && listed != 5) || !keys || keys[3] != gensym("width"))
                        ++bad;
                    dictionary_freekeys(d, listed, keys);
                }
            });
        go = true;
        EXPECT_EQ(dictionary_appendlong(d, gensym("extra"), 1), 0);
        for (std::thread& t : readers)
            t.join();
        EXPECT_EQ(bad.load(), 0);
        EXPECT_EQ(keys_text(d), "size rect name width extra");
        object_free(d);
    }
}

}  // namespace
