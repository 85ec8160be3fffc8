// Sticky settings, typed wrappers, adornments and prototypes: settings applied
// to attributes and methods added while they are set, private methods reached
// by typed messages only through their wrapper, companion objects by class
// name, prototypes of attribute defaults, and "get" + name reporting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console_capture.h"
#include "create_support.h"
#include "qor/qor.h"
#include "core/object/objectlayer.h"

namespace {

using create_test::atoms_text;
using create_test::entry_text;
using qortest::ConsoleCapture;

// The test attributes point into a1 to a4 by offsetof, and sizeof(t_plain) is the instance size
// given to the classes here, so ob has to stay first and the slots have to keep a type that a
// "long" attribute can read.
struct t_plain {
    t_object ob;
    t_atom_long a1, a2, a3, a4;
    std::vector<std::string>* log;
};

t_symbol* sticky_attr()
{
    return gensym("sticky_attr");
}

// Each call makes a new attribute object. An accepted class_sticky call takes it over, while a
// refused one leaves it with the caller, as the spare object in the first test shows.
t_object* category(const char* value)
{
    return attribute_new_parse("category", gensym("symbol"), 0, value);
}

// Both accessor arguments are null, so the attribute stands directly for the value at offset. The
// flags stay 0 except in the dumpout test, which hides one attribute from the user.
t_object* long_attr(const char* name, long offset, long flags = 0)
{
    return attr_offset_new(name, gensym("long"), flags, nullptr, nullptr, offset);
}

TEST(Sticky, AttributeSettingsApplyWhileTheyAreSet)
{
    t_class* c = class_new("crt_sticky_attrs", nullptr, nullptr, sizeof(t_plain), nullptr, 0);
    // The setting is filed under two keys: the sticky table it belongs to (attributes here,
    // methods in the next test) and the name of the attribute to be added.
    ASSERT_EQ(class_sticky(c, sticky_attr(), gensym("category"), category("group1")), 0);
    class_addattr(c, long_attr("a1", offsetof(t_plain, a1)));
    class_addattr(c, long_attr("a2", offsetof(t_plain, a2)));
    // Only settings present at the moment of class_addattr count: a1 and a2 were added before this
    // clear and keep their category, a3 comes after it and gets none.
    EXPECT_EQ(class_sticky_clear(c, sticky_attr(), gensym("category")), 0);
    class_addattr(c, long_attr("a3", offsetof(t_plain, a3)));

    // This gives the attribute object that hangs on a1, not its value, so comparing the two
    // pointers shows whether a1 and a2 share one object.
    t_object* cat1 = class_attr_attr_get(c, gensym("a1"), gensym("category"));
    t_object* cat2 = class_attr_attr_get(c, gensym("a2"), gensym("category"));
    ASSERT_NE(cat1, nullptr);
    ASSERT_NE(cat2, nullptr);
    EXPECT_NE(cat1, cat2);   // each attribute has its own clone
    // The setting has been cleared by now, so reading group1 shows that the clone on a1 does not
    // depend on the setting it was made from.
    EXPECT_EQ(object_attr_getsym(class_attr_get(c, gensym("a1")), gensym("category")), gensym("group1"));
    EXPECT_EQ(class_attr_attr_get(c, gensym("a3"), gensym("category")), nullptr);

    // "all" drops the whole table
    class_sticky(c, sticky_attr(), gensym("category"), category("group2"));
    // A second name goes into the table so that "all" has more than one setting to drop; a4 is
    // then checked for both.
    class_sticky(c, sticky_attr(), gensym("label"), attribute_new_parse("label", gensym("symbol"), 0, "L"));
    EXPECT_EQ(class_sticky_clear(c, sticky_attr(), gensym("all")), 0);
    // The table is kept among the class's extras under the sticky symbol. A null result means the
    // table itself is gone, not just emptied, which is why a later clear by name returns -1.
    EXPECT_EQ(class_extra_lookup(c, sticky_attr()), nullptr);
    class_addattr(c, long_attr("a4", offsetof(t_plain, a4)));
    EXPECT_EQ(class_attr_attr_get(c, gensym("a4"), gensym("category")), nullptr);
    EXPECT_EQ(class_attr_attr_get(c, gensym("a4"), gensym("label")), nullptr);

    // Both refused calls leave this object with the test, so it must be freed here; the accepted
    // settings above must not be.
    t_object* spare = category("x");
    EXPECT_EQ(class_sticky(nullptr, sticky_attr(), gensym("category"), spare), -2);
    EXPECT_EQ(class_sticky(c, sticky_attr(), nullptr, spare), -2);
    EXPECT_EQ(class_sticky_clear(c, sticky_attr(), gensym("category")), -1);   // no table any more
    object_free(spare);
    // The class was never registered, so the test frees it itself.
    class_free(c);
}

// Only the address is needed: the test looks at the method objects and sends neither message.
void* some_method(t_plain*)
{
    return nullptr;
}

TEST(Sticky, MethodSettingsApplyToMethodsAddedWhileTheyAreSet)
{
    t_class* c = class_new("crt_sticky_methods", nullptr, nullptr, sizeof(t_plain), nullptr, 0);
    // Methods have their own sticky table, named "sticky_method", and its settings land on the
    // method object that class_addmethod makes.
    class_sticky(c, gensym("sticky_method"), gensym("category"), category("actions"));
    class_addmethod(c, as_method(some_method), "go", A_CANT, 0);
    // A null name is passed here instead of "category" or "all". The check on "stop" below shows
    // that the category no longer applies afterwards.
    class_sticky_clear(c, gensym("sticky_method"), nullptr);
    class_addmethod(c, as_method(some_method), "stop", A_CANT, 0);
    class_register(gensym("nobox"), c);
    // The setting is read from the method object, not from the class. For "stop" the attribute
    // itself is looked up, since it should not exist at all.
    EXPECT_EQ(object_attr_getsym(class_getmethod_object(c, gensym("go")), gensym("category")), gensym("actions"));
    EXPECT_EQ(object_attr_get(class_getmethod_object(c, gensym("stop")), gensym("category")), nullptr);
}

// --- typed wrappers ------------------------------------------------------------

std::vector<std::string> g_calls;

// Logs the number exactly as it arrives. The wrapper multiplies by ten, so the log tells which way
// a call came: "foo 30" for a typed 3, "foo 4" for a direct 4.
void* private_foo(t_plain*, t_atom_long n)
{
    g_calls.push_back("foo " + std::to_string(n));
    return nullptr;
}
// Calls private_foo as a plain C function, not by message, so the wrapper cannot be entered again
// through the shared name "foo".
void* foo_wrapper(t_plain* x, t_atom_long n)
{
    g_calls.push_back("wrapper");
    return private_foo(x, n * 10);
}

TEST(Sticky, PrivateMethodsTakeTypedMessagesOnlyThroughTheirWrapper)
{
    t_class* wrapped = class_new("crt_wrapped", nullptr, nullptr, sizeof(t_plain), nullptr, 0);
    // A_CANT keeps the method from taking typed messages by itself. Both classes add it the same
    // way, and only the wrapper added next tells them apart.
    class_addmethod(wrapped, as_method(private_foo), "foo", A_CANT, 0);
    // The wrapper has the same name as the private method but is kept as a separate entry, so
    // adding it does not replace private_foo. The type list ends with 0.
    EXPECT_EQ(class_addtypedwrapper(wrapped, as_method(foo_wrapper), "foo", A_LONG, 0), 0);
    class_register(gensym("nobox"), wrapped);
    t_class* bare = class_new("crt_unwrapped", nullptr, nullptr, sizeof(t_plain), nullptr, 0);
    class_addmethod(bare, as_method(private_foo), "foo", A_CANT, 0);
    class_register(gensym("nobox"), bare);

    t_messlist* w = class_typedwrapper_get(wrapped, gensym("foo"));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->m_sym, gensym("foo"));
    // The types are stored as given, one A_LONG followed by the 0 that ends the list.
    EXPECT_EQ(w->m_type[0], A_LONG);
    EXPECT_EQ(w->m_type[1], 0);
    EXPECT_EQ(class_typedwrapper_get(bare, gensym("foo")), nullptr);
    EXPECT_EQ(class_addtypedwrapper(nullptr, as_method(foo_wrapper), "foo", A_LONG, 0), -2);

    t_atom three = create_test::long_atom(3);
    // The class has no constructor, so the instance is allocated directly from the class.
    auto* x = static_cast<t_plain*>(object_alloc(wrapped));
    g_calls.clear();
    // The atom holds 3; the wrapper receives 3, logs itself and hands 30 to private_foo, which
    // gives the two log lines in that order.
    typedmess(x, gensym("foo"), 1, &three);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"wrapper", "foo 30"}));
    // word calls still reach the private method directly
    g_calls.clear();
    // object_method passes machine words without looking at types, so the integer travels as a
    // pointer-sized value and arrives in n as 4.
    object_method(x, gensym("foo"), reinterpret_cast<void*>(4));
    EXPECT_EQ(g_calls, (std::vector<std::string>{"foo 4"}));
    object_free(x);

    auto* y = static_cast<t_plain*>(object_alloc(bare));
    struct Case {
        long ac;
        std::vector<std::string> errors;
    };
    // The same atom is at hand both times and only the count differs. With one argument the A_CANT
    // type is met and cannot be filled; with none the call already fails for want of arguments.
    const Case cases[] = {
        {1, {"bad arguments for message \"foo\""}},
        {0, {"missing arguments for message \"foo\""}},
    };
    for (const Case& k : cases) {
        // A new capture for each case keeps the errors apart, which matters because the whole list
        // of error texts is compared, not just searched.
        ConsoleCapture capture;
        g_calls.clear();
        typedmess(y, gensym("foo"), static_cast<short>(k.ac), &three);
        // The method must not run at all in either case; an error posted after a call would not be
        // enough.
        EXPECT_TRUE(g_calls.empty()) << k.ac;
        EXPECT_EQ(capture.texts(POSTLEVEL_ERROR), k.errors) << k.ac;
        if (k.ac) {
            EXPECT_TRUE(capture.contains(POSTLEVEL_BUG, "unknown message argument type"));
        }
    }
    object_free(y);
}

// --- adornments -----------------------------------------------------------------

TEST(Sticky, AdornmentsAreFoundByTheirClassName)
{
    t_class* c = class_new("crt_adorned", nullptr, nullptr, sizeof(t_plain), nullptr, 0);
    // The adornment needs no fields of its own, so the instance size is just t_object. The class
    // is registered before an instance is allocated.
    t_class* kind = class_new("crt_adornment", nullptr, nullptr, sizeof(t_object), nullptr, 0);
    class_register(gensym("nobox"), kind);
    auto* adornment = static_cast<t_object*>(object_alloc(kind));
    // No key is passed: the lookup name below, "crt_adornment", comes from the class of the
    // adornment object.
    EXPECT_EQ(class_addadornment(c, adornment), 0);
    EXPECT_EQ(class_adornment_get(c, gensym("crt_adornment")), adornment);
    EXPECT_EQ(class_adornment_get(c, gensym("crt_other")), nullptr);
    // A null adornment and a null class both give -2. The refused call with a null class leaves
    // the adornment where it is, in c, so it must not be freed separately.
    EXPECT_EQ(class_addadornment(c, nullptr), -2);
    EXPECT_EQ(class_addadornment(nullptr, adornment), -2);
    class_free(c);   // the class's table owns the adornment
}

// --- prototypes ----------------------------------------------------------------------

TEST(Sticky, PrototypesHoldTheAttributeDefaults)
{
    defaults_getinstance();   // the defaults system names "defaultname"
    t_class* none = class_new("crt_proto_none", nullptr, nullptr, sizeof(t_plain), nullptr, 0);
    class_addattr(none, long_attr("a1", offsetof(t_plain, a1)));
    class_register(gensym("nobox"), none);
    // a1 has a plain default, a2 a default name and a3 neither. The prototype should therefore
    // hold two entries, 12 and 34, and nothing for a3.
    t_class* some = class_new("crt_proto_some", nullptr, nullptr, sizeof(t_plain), nullptr, 0);
    class_addattr(some, long_attr("a1", offsetof(t_plain, a1)));
    class_attr_addattr_parse(some, "a1", "default", gensym("long"), 0, "12");
    class_addattr(some, long_attr("a2", offsetof(t_plain, a2)));
    class_attr_addattr_parse(some, "a2", "defaultname", gensym("long"), 0, "34");
    class_addattr(some, long_attr("a3", offsetof(t_plain, a3)));
    class_register(gensym("nobox"), some);

    struct Case {
        t_class* c;
        const char* a1;
        const char* a2;
        long count;
    };
    // A null class and a class without defaults still give a dictionary, an empty one, so the loop
    // can free the result of every row.
    const Case cases[] = {{nullptr, "<absent>", "<absent>", 0},
                          {none, "<absent>", "<absent>", 0},
                          {some, "12", "34", 2}};
    for (const Case& k : cases) {
        t_dictionary* d = class_cloneprototype(k.c);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(dictionary_getentrycount(d), k.count);
        // The clone is marked read-only as well; being a copy does not make it writable through
        // this flag.
        EXPECT_NE(d->d_hashtab->readonly, 0);
        EXPECT_EQ(entry_text(d, "a1"), k.a1);
        EXPECT_EQ(entry_text(d, "a2"), k.a2);
        // The clone must be a separate object from the class's own prototype, because the next
        // line frees it.
        EXPECT_NE(d, dictionary_prototypefromclass(k.c));
        object_free(d);
    }
    // the attribute with a default name is known to the defaults system
    t_atom value;
    // 0 means the value was found and written to the atom. a1, which has only "default", gives a
    // non-zero result and so is unknown to the defaults system.
    EXPECT_EQ(defaults_getatom(defaults_getinstance(), gensym("crt_proto_some"), gensym("a2"), &value), 0);
    EXPECT_EQ(atom_getlong(&value), 34);
    EXPECT_NE(defaults_getatom(defaults_getinstance(), gensym("crt_proto_some"), gensym("a1"), &value), 0);
}

// The keys of a class's prototype, in the prototype's own order, space-separated.
std::string prototype_keys(t_class* c)
{
    long n = 0;
    t_symbol** keys = nullptr;
    std::string out;
    // The marker text keeps a failed call apart from a prototype without keys, which gives an
    // empty string.
    if (dictionary_getkeys_ordered(dictionary_prototypefromclass(c), &n, &keys) != 0)
        return "<error>";
    for (long i = 0; i < n; ++i)
        out += (i ? " " : "") + std::string(keys[i]->s_name);
    // The key array belongs to the caller once it is filled in, and it is given back to the same
    // dictionary it came from.
    if (keys)
        dictionary_freekeys(dictionary_prototypefromclass(c), n, keys);
    return out;
}

// Declares the named attributes in turn ("-" before a name: without a default).
void declare(t_class* c, const std::vector<std::string>& names)
{
    for (const std::string& word : names) {
        const bool bare = word[0] == '-';
        const std::string name = bare ? word.substr(1) : word;
        // All the attributes share the slot a1, since these tests look only at names and order and
        // never at stored values.
        class_addattr(c, long_attr(name.c_str(), offsetof(t_plain, a1)));
        if (!bare)
            class_attr_addattr_parse(c, name.c_str(), "default", gensym("long"), 0, "1");
    }
}

// The prototype's keys come in the order the class declared its attributes,
// whatever the order (and so the addresses) of their names' symbols: box
// dictionaries and saved files made from it are the same in every run. A
// subclass's come after its superclass's, in the superclass's order, and an
// attribute declared again keeps its first place.
TEST(Sticky, PrototypeKeysFollowTheOrderTheAttributesWereDeclaredIn)
{
    // the names' symbols are made in this order, before any class declares them
    std::vector<std::string> made;
    // Gives 24 names, crt_order_a to crt_order_x.
    for (int i = 0; i < 24; ++i)
        made.push_back("crt_order_" + std::string(1, static_cast<char>('a' + i)));
    // The first gensym of a name creates its symbol, so doing it here fixes the creation order
    // independently of the order in which the classes declare the names.
    for (const std::string& name : made)
        gensym(name.c_str());
    std::vector<std::string> reversed(made.rbegin(), made.rend());
    std::vector<std::string> interleaved;
    // Even positions come first, then the odd ones: a, c, e up to w, followed by b, d up to x.
    for (size_t i = 0; i < made.size(); i += 2)
        interleaved.push_back(made[i]);
    for (size_t i = 1; i < made.size(); i += 2)
        interleaved.push_back(made[i]);
    std::vector<std::string> some_bare = made;
    // Marks positions 0, 3, 6 up to 21, so 8 of the 24 names lose their default and 16 remain in
    // the prototype.
    for (size_t i = 0; i < some_bare.size(); i += 3)
        some_bare[i] = "-" + some_bare[i];

    // Builds the expected key text in declared order, leaving out the names marked "-", which have
    // no default and so no prototype entry.
    const auto joined = [](const std::vector<std::string>& names) {
        std::string out;
        for (const std::string& w : names)
            if (w[0] != '-')
                out += (out.empty() ? "" : " ") + w;
        return out;
    };
    struct Row {
        const char* label;
        std::vector<std::string> declared;
    };
    const Row rows[] = {{"as made", made}, {"reversed", reversed}, {"interleaved", interleaved},
                        {"some without a default", some_bare}};
    int k = 0;
    for (const Row& row : rows) {
        // Each row registers a class of its own, crt_order_class0 to crt_order_class3, so no row
        // meets the attributes of an earlier one.
        const std::string name = "crt_order_class" + std::to_string(k++);
        t_class* c = class_new(name.c_str(), nullptr, nullptr, sizeof(t_plain), nullptr, 0);
        declare(c, row.declared);
        class_register(gensym("nobox"), c);
        EXPECT_EQ(prototype_keys(c), joined(row.declared)) << row.label;
        // an object lists every attribute name in the same order
        std::string all, listed;
        // Unlike the prototype, the object's list includes attributes without a default, so here
        // the mark is stripped and the name kept: 24 names even in the last row.
        for (const std::string& w : row.declared)
            all += (all.empty() ? "" : " ") + (w[0] == '-' ? w.substr(1) : w);
        void* x = object_alloc(c);
        long n = 0;
        t_symbol** names = nullptr;
        ASSERT_EQ(object_attr_getnames(x, &n, &names), QOR_ERR_NONE);
        for (long i = 0; i < n; ++i)
            listed += (listed.empty() ? "" : " ") + std::string(names[i]->s_name);
        EXPECT_EQ(listed, all) << row.label;
        // The array of names is the caller's to free; the symbols it points to are not.
        sysmem_freeptr(names);
        object_free(x);
    }

    // a subclass: the superclass's attributes in its order, then its own; one
    // of them declared again (replaced) stays where it was
    t_class* base = class_new("crt_order_base", nullptr, nullptr, sizeof(t_plain), nullptr, 0);
    declare(base, {"crt_order_x", "crt_order_c", "-crt_order_q", "crt_order_a"});
    class_register(gensym("nobox"), base);
    t_class* sub = class_new("crt_order_sub", nullptr, nullptr, sizeof(t_plain), nullptr, 0);
    // The subclass is linked before it declares anything, so the inherited attributes are already
    // in place when crt_order_c is declared again.
    ASSERT_EQ(class_subclass(base, sub), 0);
    declare(sub, {"crt_order_m", "crt_order_c", "crt_order_b"});
    class_register(gensym("nobox"), sub);
    EXPECT_EQ(prototype_keys(base), "crt_order_x crt_order_c crt_order_a");
    // From the superclass come x, c and a, with q left out for want of a default. The subclass
    // then adds m, replaces c where it stands, and adds b at the end.
    EXPECT_EQ(prototype_keys(sub), "crt_order_x crt_order_c crt_order_a crt_order_m crt_order_b");
}

// --- "get" + name reporting ------------------------------------------------------

std::vector<std::string> g_dumped;

// Records the selector and the arguments as text, so a report of the attribute "shown" with value
// 42 becomes "shown 42".
void* plain_dumpout(t_plain*, t_symbol* s, long ac, t_atom* av)
{
    g_dumped.push_back(std::string(s->s_name) + " " + atoms_text(ac, av));
    return nullptr;
}

TEST(Sticky, DumpoutWrapAddsGettersForUserReadableAttributes)
{
    t_class* c = class_new("crt_dumpwrap", nullptr, nullptr, sizeof(t_plain), nullptr, 0);
    class_addmethod(c, as_method(plain_dumpout), "dumpout", A_CANT, 0);
    class_addattr(c, long_attr("shown", offsetof(t_plain, a1)));
    class_addattr(c, long_attr("secret", offsetof(t_plain, a2), ATTR_GET_OPAQUE_USER));
    // The attributes and the dumpout method are added first, because the getters are made for the
    // attributes present and report through that method.
    EXPECT_EQ(class_dumpout_wrap(c), 0);
    // class_method answers method_false, not null, for a selector the class lacks, so both checks
    // compare with that function.
    EXPECT_NE(class_method(c, gensym("getshown")), as_method(method_false));
    EXPECT_EQ(class_method(c, gensym("getsecret")), as_method(method_false));
    class_register(gensym("nobox"), c);

    auto* x = static_cast<t_plain*>(object_alloc(c));
    // The field is written directly, without the attribute's setter; the getter then has to read
    // the value from the instance.
    x->a1 = 42;
    g_dumped.clear();
    // The result pointer is null because the answer does not come back as a return value: it
    // arrives at plain_dumpout as a message.
    object_method_typed(x, gensym("getshown"), 0, nullptr, nullptr);
    EXPECT_EQ(g_dumped, (std::vector<std::string>{"shown 42"}));
    object_free(x);

    t_class* bare = class_new("crt_dumpwrap_bare", nullptr, nullptr, sizeof(t_plain), nullptr, 0);
    // This class has neither a dumpout method nor attributes, and the call reports -1 instead of
    // quietly succeeding.
    EXPECT_EQ(class_dumpout_wrap(bare), -1);
    class_free(bare);
}

}  // namespace
