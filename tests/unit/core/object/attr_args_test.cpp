// New-object arguments: splitting at "@name" markers, groups applied as
// settings or stored as dictionary entries, attribute values taken from a
// dictionary (atom arrays, strings, refused attributes), the check of a
// dictionary against an object, and dollar arguments from the patcher.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console_capture.h"
#include "create_support.h"
#include "qor/qor.h"
#include "core/object/attr_internal.h"

namespace {

using create_test::Atoms;
using create_test::atoms_text;
using create_test::entry_text;
using create_test::keys_text;
using qortest::ConsoleCapture;

// An object whose attribute setters log what they receive.
struct t_rec {
    t_object ob;
    t_atom_long a;
    t_atom_long b;
    t_atom_long pair[2];
    t_symbol* label;
    t_object* list;
    t_atom_long hidden;
};
t_class* s_rec = nullptr;
std::vector<std::string> g_sets;

t_errorcode logging_set(t_object* x, t_object* attr, long ac, t_atom* av)
{
    t_symbol* name = reinterpret_cast<t_attr*>(attr)->name;
    std::string line = std::string(name->s_name) + ":" + std::to_string(ac);
    if (ac > 0 && av)
        line += " " + atoms_text(ac, av);
    g_sets.push_back(line);
    if (ac > 0 && av) {
        if (name == gensym("list"))
            reinterpret_cast<t_rec*>(x)->list = static_cast<t_object*>(atom_getobj(av));
        else
            attr_offset_set(x, attr, ac, av);
    }
    return 0;
}

void* rec_new()
{
    return object_alloc(s_rec);
}

t_class* rec_class()
{
    if (s_rec)
        return s_rec;
    s_rec = class_new("crt_args_rec", as_method(rec_new), nullptr, sizeof(t_rec), nullptr, 0);
    const method set = as_method(logging_set);
    class_addattr(s_rec, attr_offset_new("a", gensym("long"), 0, nullptr, set, offsetof(t_rec, a)));
    class_addattr(s_rec, attr_offset_new("b", gensym("long"), 0, nullptr, set, offsetof(t_rec, b)));
    class_addattr(s_rec, attr_offset_array_new("pair", gensym("long"), 2, 0, nullptr, nullptr, 0, offsetof(t_rec, pair)));
    class_addattr(s_rec, attr_offset_new("label", gensym("symbol"), 0, nullptr, set, offsetof(t_rec, label)));
    class_addattr(s_rec, attr_offset_new("list", gensym("object"), 0, nullptr, set, offsetof(t_rec, list)));
    class_attr_addattr_parse(s_rec, "list", "atomarray", gensym("long"), 0, "1");
    class_addattr(s_rec, attr_offset_new("hidden", gensym("long"), ATTR_REFUSED_IN_DICTIONARY, nullptr, set,
                                         offsetof(t_rec, hidden)));
    class_register(gensym("nobox"), s_rec);
    return s_rec;
}

t_rec* make_rec()
{
    return static_cast<t_rec*>(object_new(gensym("nobox"), rec_class()->c_sym));
}

TEST(AttrArgs, OffsetIsTheFirstMarker)
{
    struct Case {
        std::vector<t_atom> atoms;
        long offset;
    };
    using namespace create_test;
    const Case cases[] = {
        {{long_atom(1), long_atom(2), sym_atom("@a"), long_atom(3), sym_atom("@b")}, 2},
        {{}, 0},
        {{float_atom(1.5), sym_atom("x@y"), long_atom(2)}, 3},   // neither starts a group
        {{sym_atom("@")}, 0},
    };
    for (const Case& k : cases) {
        auto atoms = k.atoms;
        EXPECT_EQ(attr_args_offset(static_cast<t_int32>(atoms.size()), atoms.empty() ? nullptr : atoms.data()),
                  k.offset);
    }
    EXPECT_EQ(attr_args_offset(4, nullptr), 4);
}

TEST(AttrArgs, GroupsAreSentInOrderAndAFinalMarkerIsIgnored)
{
    struct Case {
        const char* atoms;
        std::vector<std::string> sets;
    };
    const Case cases[] = {
        {"1 2 @a 3 @b", {"a:1 3"}},
        {"@a @b 1", {"a:0", "b:1 1"}},
        {"@a 1 2 @a 3", {"a:2 1 2", "a:1 3"}},
        {"@label hello 1.5 @a", {"label:2 hello 1.5"}},
        {"7 8", {}},
    };
    for (const Case& k : cases) {
        t_rec* x = make_rec();
        g_sets.clear();
        Atoms av(k.atoms);
        attr_args_process(x, static_cast<short>(av.size()), av.data());
        EXPECT_EQ(g_sets, k.sets) << k.atoms;
        object_free(x);
    }
    t_rec* x = make_rec();
    Atoms av("@a 1 @a 3");
    attr_args_process(x, static_cast<short>(av.size()), av.data());
    EXPECT_EQ(x->a, 3);
    object_free(x);
}

TEST(AttrArgs, GroupsBecomeDictionaryEntries)
{
    struct Case {
        const char* atoms;
        const char* keys;
        const char* a;
    };
    const Case cases[] = {
        {"1 2 @a 3 @b", "a", "3"},
        {"@a @b 1", "b", "<absent>"},
        {"@a 1 2 @a 3", "a", "3"},
        {"@a 1 2 @b x", "a b", "1 2"},
    };
    for (const Case& k : cases) {
        t_dictionary* d = dictionary_new();
        Atoms av(k.atoms);
        attr_args_dictionary(d, static_cast<short>(av.size()), av.data());
        EXPECT_EQ(keys_text(d), k.keys) << k.atoms;
        EXPECT_EQ(entry_text(d, "a"), k.a) << k.atoms;
        object_free(d);
    }
}

TEST(AttrArgs, ObjectsNamedInArgumentsStayTheirOwners)
{
    t_rec* single = make_rec();
    t_rec* pair_a = make_rec();
    t_rec* pair_b = make_rec();
    using namespace create_test;
    Atoms av({sym_atom("@one"), obj_atom(single), sym_atom("@two"), obj_atom(pair_a), obj_atom(pair_b)});
    t_dictionary* d = dictionary_new();
    attr_args_dictionary(d, static_cast<short>(av.size()), av.data());
    EXPECT_EQ(entry_text(d, "two"), "<obj> <obj>");
    object_free(d);
    for (t_rec* x : {single, pair_a, pair_b}) {
        EXPECT_EQ(x->ob.o_magic, OBJECT_MAGIC);
        object_free(x);
    }
}

TEST(AttrArgs, DictionaryEntriesSetAttributes)
{
    t_rec* x = make_rec();
    t_dictionary* d = dictionary_new();
    using namespace create_test;
    t_atom two[2] = {long_atom(4), long_atom(5)};
    dictionary_appendatoms(d, gensym("pair"), 2, two);                 // an array: two values
    dictionary_appendatoms(d, gensym("list"), 2, two);                 // "atomarray" set: the array itself
    dictionary_appendstring(d, gensym("label"), "from string");        // a string: its text as a symbol
    dictionary_appendlong(d, gensym("hidden"), 9);                     // refused in dictionaries
    dictionary_appendlong(d, gensym("nosuch"), 1);                     // no such attribute
    dictionary_appendlong(d, gensym("a"), 6);
    t_object* array = nullptr;
    dictionary_getatomarray(d, gensym("list"), &array);

    g_sets.clear();
    attr_dictionary_process(x, d);
    EXPECT_EQ(x->pair[0], 4);
    EXPECT_EQ(x->pair[1], 5);
    EXPECT_EQ(x->list, array);
    EXPECT_EQ(x->label, gensym("from string"));
    EXPECT_EQ(x->hidden, 0);
    EXPECT_EQ(x->a, 6);
    EXPECT_EQ(g_sets, (std::vector<std::string>{"list:1 <obj>", "label:1 from string", "a:1 6"}));
    // the entry keeps its string
    EXPECT_TRUE(dictionary_entryisstring(d, gensym("label")));
    object_free(d);
    object_free(x);
}

// However many keys the dictionary holds, around the number a box's
// dictionary has and past it, each attribute named is set once, in the
// dictionary's order.
TEST(AttrArgs, EveryAttributeOfALargeDictionaryIsSetInItsOrder)
{
    for (int fillers : {0, 46, 47, 48, 49, 120}) {
        SCOPED_TRACE(fillers);
        t_rec* x = make_rec();
        t_dictionary* d = dictionary_new();
        dictionary_appendsym(d, gensym("label"), gensym("first"));
        for (int i = 0; i < fillers; ++i)
            dictionary_appendlong(d, gensym(("crt_filler_" + std::to_string(i)).c_str()), i);
        dictionary_appendlong(d, gensym("a"), 6);
        g_sets.clear();
        attr_dictionary_process(x, d);
        EXPECT_EQ(g_sets, (std::vector<std::string>{"label:1 first", "a:1 6"}));
        EXPECT_EQ(x->a, 6);
        object_free(d);
        object_free(x);
    }
}

// Kinds of object whose attributes come from different places: the class's
// table, the object's own table, an attribute deferred until asked for, and
// the class's attr_get method.
enum class AttrPlace { ClassOnly, OwnTable, Deferred, ClassMethod };

t_object* later_attr(void*, t_symbol* name, long, t_atom*)
{
    return attr_offset_new(name->s_name, gensym("long"), 0, nullptr, as_method(logging_set), offsetof(t_rec, b));
}

t_object* virtual_attr_get(t_rec*, t_symbol* name)
{
    static t_object* a =
        attr_offset_new("virtual", gensym("long"), 0, nullptr, as_method(logging_set), offsetof(t_rec, b));
    return name == gensym("virtual") ? a : nullptr;
}

t_rec* make_placed(AttrPlace place)
{
    static t_class* hooked = [] {
        t_class* k = class_new("crt_args_hooked", nullptr, nullptr, sizeof(t_rec), nullptr, 0);
        class_addattr(k, attr_offset_new("a", gensym("long"), 0, nullptr, as_method(logging_set), offsetof(t_rec, a)));
        class_addmethod(k, as_method(virtual_attr_get), "attr_get", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    if (place == AttrPlace::ClassMethod)
        return static_cast<t_rec*>(object_alloc(hooked));
    t_rec* x = make_rec();
    if (place == AttrPlace::OwnTable)
        object_addattr(x, attr_offset_new("own", gensym("long"), 0, nullptr, as_method(logging_set),
                                          offsetof(t_rec, b)));
    if (place == AttrPlace::Deferred) {
        EXPECT_EQ(object_addattr_deferred(x, gensym("later"), later_attr, 0, nullptr), QOR_ERR_NONE);
    }
    return x;
}

// Keys of a dictionary looked up on an object as a group answer each as its
// own lookup would, wherever the object's attributes come from; processing
// the dictionary sets every attribute a key names (a deferred one made then).
TEST(AttrArgs, KeysLookedUpTogetherFindWhatEachLookupFinds)
{
    const char* names[] = {"a", "b", "own", "later", "virtual", "hidden", "nosuch"};
    struct Case {
        AttrPlace place;
        const char* what;
        std::vector<std::string> sets;   // what processing every name sets, in the dictionary's order
    };
    const Case cases[] = {
        {AttrPlace::ClassOnly, "class only", {"a:1 1", "b:1 2"}},
        {AttrPlace::OwnTable, "own table", {"a:1 1", "b:1 2", "own:1 3"}},
        {AttrPlace::Deferred, "deferred", {"a:1 1", "b:1 2", "later:1 4"}},
        {AttrPlace::ClassMethod, "class method", {"a:1 1", "virtual:1 5"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        for (const char* name : names) {
            // each on an object of its own: asking for a deferred attribute makes it
            t_rec* alone = make_placed(k.place);
            t_rec* grouped = make_placed(k.place);
            t_object* want = object_attr_get(alone, gensym(name));
            qor::attr::AttrFinder finder(grouped);
            t_object* got = finder.get(gensym(name));
            EXPECT_EQ(got != nullptr, want != nullptr) << name;
            if (got && want) {
                EXPECT_EQ(reinterpret_cast<t_attr*>(got)->name, reinterpret_cast<t_attr*>(want)->name) << name;
            }
            object_free(alone);
            object_free(grouped);
        }
        t_rec* x = make_placed(k.place);
        t_dictionary* d = dictionary_new();
        long value = 0;
        for (const char* name : names)
            dictionary_appendlong(d, gensym(name), ++value);
        g_sets.clear();
        attr_dictionary_process(x, d);
        EXPECT_EQ(g_sets, k.sets);
        object_free(d);
        object_free(x);
    }
}

// A name that was no attribute of a class (or one refused in dictionaries)
// when earlier objects were given it is set once the class gains it
// (declared, stored into its table directly, or put in place of the refused
// one), or on an object that has it as its own.
TEST(AttrArgs, ANameAClassLackedIsSetOnceItIsThere)
{
    static t_class* k = [] {
        t_class* c = class_new("crt_args_memo", as_method(rec_new), nullptr, sizeof(t_rec), nullptr, 0);
        class_addattr(c, attr_offset_new("a", gensym("long"), 0, nullptr, as_method(logging_set), offsetof(t_rec, a)));
        class_addattr(c, attr_offset_new("crt_memo_swapped", gensym("long"), ATTR_REFUSED_IN_DICTIONARY, nullptr,
                                         as_method(logging_set), offsetof(t_rec, b)));
        class_register(gensym("nobox"), c);
        return c;
    }();
    const char* late[] = {"crt_memo_declared", "crt_memo_stored", "crt_memo_own", "crt_memo_swapped"};
    auto process = [](t_rec* x, const char* name) {
        t_dictionary* d = dictionary_new();
        dictionary_appendlong(d, gensym(name), 1);
        dictionary_appendlong(d, gensym("a"), 2);
        g_sets.clear();
        attr_dictionary_process(x, d);
        object_free(d);
        return g_sets;
    };
    for (const char* name : late) {
        SCOPED_TRACE(name);
        // twice: the second object meets the name already noted as missing
        for (int i = 0; i < 2; ++i) {
            t_rec* x = static_cast<t_rec*>(object_alloc(k));
            EXPECT_EQ(process(x, name), (std::vector<std::string>{"a:1 2"}));
            object_free(x);
        }
        t_object* attr = attr_offset_new(name, gensym("long"), 0, nullptr, as_method(logging_set), offsetof(t_rec, b));
        t_rec* x = static_cast<t_rec*>(object_alloc(k));
        if (name == std::string("crt_memo_declared"))
            ASSERT_EQ(class_addattr(k, attr), QOR_ERR_NONE);
        else if (name == std::string("crt_memo_stored") || name == std::string("crt_memo_swapped"))
            ASSERT_EQ(hashtab_store(k->c_attributes, gensym(name), attr), QOR_ERR_NONE);
        else
            ASSERT_EQ(object_addattr(x, attr), QOR_ERR_NONE);
        EXPECT_EQ(process(x, name), (std::vector<std::string>{std::string(name) + ":1 1", "a:1 2"}));
        EXPECT_EQ(x->b, 1);
        object_free(x);
    }
}

// A class freed and another made after it, most often at the same address
// (class record, table and buckets alike): the new class's attribute is set,
// whatever was found of the old one. The old class's attribute sits in the
// new one's slot of the table, so that slot looks alike in both.
TEST(AttrArgs, AClassMadeWhereAFreedOneWasFindsItsOwnAttributes)
{
    t_symbol* late = gensym("crt_memo_late");
    auto make = [](const std::string& cname, t_symbol* second_attr) {
        t_class* c = class_new(cname.c_str(), as_method(rec_new), nullptr, sizeof(t_rec), nullptr, 0);
        class_addattr(c, attr_offset_new("a", gensym("long"), 0, nullptr, as_method(logging_set), offsetof(t_rec, a)));
        class_addattr(c, attr_offset_new(second_attr->s_name, gensym("long"), 0, nullptr, as_method(logging_set),
                                         offsetof(t_rec, b)));
        return c;
    };
    for (int round = 0; round < 3; ++round) {
        t_dictionary* d = dictionary_new();
        dictionary_appendlong(d, late, 1);
        dictionary_appendlong(d, gensym("a"), 2);
        // a name in the same slot of a class's table as "crt_memo_late"
        const auto slots = static_cast<t_ptr_uint>(rec_class()->c_attributes->slotcount);
        t_symbol* twin = nullptr;
        for (int i = 0; !twin; ++i) {
            t_symbol* s = gensym(("crt_memo_twin_" + std::to_string(i)).c_str());
            if (reinterpret_cast<t_ptr_uint>(s) % slots == reinterpret_cast<t_ptr_uint>(late) % slots)
                twin = s;
        }
        t_class* first = make("crt_memo_gone_" + std::to_string(round), twin);
        for (int i = 0; i < 2; ++i) {
            t_rec* x = static_cast<t_rec*>(object_alloc(first));
            g_sets.clear();
            attr_dictionary_process(x, d);
            EXPECT_EQ(g_sets, (std::vector<std::string>{"a:1 2"}));
            object_free(x);
        }
        class_free(first);
        t_class* second = make("crt_memo_next_" + std::to_string(round), late);
        t_rec* y = static_cast<t_rec*>(object_alloc(second));
        g_sets.clear();
        attr_dictionary_process(y, d);
        EXPECT_EQ(g_sets, (std::vector<std::string>{"crt_memo_late:1 1", "a:1 2"}));
        object_free(y);
        class_free(second);
        object_free(d);
    }
}

TEST(AttrArgs, StringsInsideArraysBecomeSymbolsInPlace)
{
    t_rec* x = make_rec();
    t_dictionary* d = dictionary_fromjson("{\"label\": [\"alpha\", \"beta\"]}");
    ASSERT_NE(d, nullptr);
    long ac = 0;
    t_atom* av = nullptr;
    dictionary_getatoms_ext(d, gensym("label"), 0, &ac, &av);
    ASSERT_EQ(ac, 2);
    ASSERT_TRUE(atomisstring(&av[0]));
    attr_dictionary_process(x, d);
    EXPECT_EQ(x->label, gensym("alpha"));
    dictionary_getatoms_ext(d, gensym("label"), 0, &ac, &av);
    ASSERT_EQ(ac, 2);
    EXPECT_EQ(av[0].a_type, A_SYM);
    EXPECT_EQ(av[1].a_type, A_SYM);
    object_free(d);
    object_free(x);
}

TEST(AttrArgs, CheckReportsEveryEntryTheObjectDoesNotTake)
{
    t_rec* x = make_rec();
    t_dictionary* d = dictionary_new();
    dictionary_appendobject_flags(d, gensym("#P"), &x->ob, OBJ_FLAG_REF);
    dictionary_appendlong(d, gensym("a"), 1);
    dictionary_appendlong(d, gensym("bogus"), 1);
    dictionary_appendlong(d, gensym("hidden"), 1);
    ConsoleCapture capture;
    attr_dictionary_check(x, d);
    EXPECT_EQ(capture.texts(POSTLEVEL_ERROR),
              (std::vector<std::string>{"invalid attribute bogus", "invalid attribute hidden"}));
    EXPECT_EQ(x->a, 0);   // nothing is set
    object_free(d);
    object_free(x);
}

TEST(AttrArgs, DollarArgumentsComeFromThePatcher)
{
    t_rec* x = make_rec();
    Atoms av("#1 x #2");
    EXPECT_EQ(object_replaceargs(x, av.size(), av.data(), '#', 0), -1);   // no patcher
    EXPECT_EQ(atoms_text(av.size(), av.data()), "#1 x #2");

    t_rec* patcher = make_rec();
    object_addattr_parse(patcher, "arguments", gensym("atom"), 0, "first 5 six");
    object_obex_storeflags(x, gensym("#P"), &patcher->ob, OBJ_FLAG_REF);
    EXPECT_EQ(object_replaceargs(x, av.size(), av.data(), '#', 0), 0);
    EXPECT_EQ(atoms_text(av.size(), av.data()), "5 x six");
    object_free(x);
    object_free(patcher);
}

}  // namespace
