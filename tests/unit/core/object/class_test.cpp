// Classes and message lists: the list layout a new class gets, adding and
// overwriting methods, registration in "nobox", "box" and other namespaces,
// lookup by name, suffix and alias, on-demand loading, the switch to the
// method table from 21 list entries, copies and the per-class extras.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console_capture.h"
#include "qor/qor.h"
#include "core/sched/sched_internal.h"
#include "core/object/objectlayer.h"
#include "core/object/legacy_internal.h"
#include "method_cast.h"

namespace {

using qortest::ConsoleCapture;

// Returns the number 1 cast to a pointer, so a test can tell from the result alone which function
// a message reached. The value is only compared, not followed as an address.
void* answer_one(t_object*)
{
    return reinterpret_cast<void*>(1);
}
void* answer_two(t_object*)
{
    return reinterpret_cast<void*>(2);
}
// Returns null because no test here makes an instance through it. Where objects are needed they
// come from object_alloc or from the legacy obj_new path.
void* ctor(t_symbol*, long, t_atom*)
{
    return nullptr;
}

// A unique class name per call, so that tests never collide in the kernel.
std::string unique_name(const char* stem)
{
    // One counter serves every stem, so names differ even when two tests use the same stem:
    // "fresh" may give classtest_fresh_1 and the next call with "dup" classtest_dup_2. This
    // matters because most registered classes here stay registered after their test ends.
    static int n = 0;
    return std::string("classtest_") + stem + "_" + std::to_string(++n);
}

// Makes a class but does not register it. The caller either registers it, after which it usually
// stays in its namespace, or releases it with class_free.
t_class* new_class(const std::string& name)
{
    return class_new(name.c_str(), as_method(ctor), nullptr, sizeof(t_object) + 16, nullptr, A_GIMME, 0);
}

t_symbol* nobox()
{
    return gensym("nobox");
}

TEST(ClassRecord, NewClassHasTheFixedEntriesAndATerminator)
{
    const std::string name = unique_name("fresh");
    // Eight type codes are passed, two more than the constructor entry keeps. The final 0 ends the
    // variable argument list and is not a code itself.
    t_class* c = class_new(name.c_str(), as_method(ctor), nullptr, 48, nullptr, A_LONG, A_FLOAT, A_SYM, A_LONG,
                           A_LONG, A_LONG, A_LONG, A_LONG, 0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->c_sym, gensym(name.c_str()));
    EXPECT_EQ(c->c_filename, c->c_sym);
    EXPECT_EQ(c->c_size, 48);
    EXPECT_EQ(c->c_flags, 0);
    // The count includes the terminator: the entry for the class itself, "classname" and the
    // closing null entry make 3.
    EXPECT_EQ(c->c_messcount, 3);
    t_messlist* m = c->c_messlist;
    // Entry 0 is not a method. Its symbol slot holds the pointer to the owning class, hence the
    // cast, and its function slot stays null.
    EXPECT_EQ(reinterpret_cast<t_class*>(m[0].m_sym), c);
    EXPECT_EQ(m[0].m_fun, nullptr);
    // The marker is stored in the bytes of the type array, so it is copied out with memcpy instead
    // of being read through a pointer of another type.
    t_ptr_int marker;
    std::memcpy(&marker, m[0].m_type, sizeof(marker));
    EXPECT_EQ(marker, 0x6F626578);
    EXPECT_EQ(m[1].m_sym, gensym("classname"));
    EXPECT_EQ(m[1].m_fun, as_method(object_classname));
    EXPECT_EQ(m[1].m_type[0], A_CANT);
    EXPECT_EQ(m[1].m_type[1], 0);
    EXPECT_EQ(m[2].m_sym, nullptr);
    // the constructor entry keeps at most 6 type codes
    ASSERT_NE(c->c_newmess, nullptr);
    EXPECT_EQ(c->c_newmess->m_sym, c->c_sym);
    // The first six codes survive and the seventh and eighth are dropped. Comparing all 8 bytes
    // also proves that the two places behind them are zero.
    const char expected[8] = {A_LONG, A_FLOAT, A_SYM, A_LONG, A_LONG, A_LONG, 0, 0};
    EXPECT_EQ(std::memcmp(c->c_newmess->m_type, expected, 8), 0);
    class_free(c);
}

TEST(ClassRecord, AddingAndOverwritingMethods)
{
    t_class* c = new_class(unique_name("methods"));
    // The new method takes slot 2, where the terminator stood. The terminator moves to slot 3 and
    // the count goes from 3 to 4.
    EXPECT_EQ(class_addmethod(c, as_method(answer_one), "first", A_LONG, 0), QOR_ERR_NONE);
    EXPECT_EQ(c->c_messcount, 4);
    EXPECT_EQ(c->c_messlist[2].m_sym, gensym("first"));
    EXPECT_EQ(c->c_messlist[2].m_type[0], A_LONG);
    EXPECT_EQ(c->c_messlist[3].m_sym, nullptr);

    // the same selector again overwrites the entry in place
    EXPECT_EQ(class_addmethod(c, as_method(answer_two), "first", A_FLOAT, A_SYM, 0), QOR_ERR_NONE);
    // An overwrite must not lengthen the list, so the count stays at 4 while the function and type
    // codes in slot 2 change.
    EXPECT_EQ(c->c_messcount, 4);
    EXPECT_EQ(c->c_messlist[2].m_fun, as_method(answer_two));
    EXPECT_EQ(c->c_messlist[2].m_type[0], A_FLOAT);
    EXPECT_EQ(c->c_messlist[2].m_type[1], A_SYM);
    EXPECT_EQ(class_method(c, gensym("first")), as_method(answer_two));

    EXPECT_EQ(class_addmethod(nullptr, as_method(answer_one), "x", 0), QOR_ERR_INVALID_PTR);
    class_free(c);
}

TEST(ClassRecord, TooManyTypeCodesKeepSeven)
{
    t_class* c = new_class(unique_name("toomany"));
    // The capture has to exist before the call, since the message is posted while class_addmethod
    // runs.
    ConsoleCapture capture;
    class_addmethod(c, as_method(answer_one), "many", A_LONG, A_LONG, A_LONG, A_LONG, A_LONG, A_LONG, A_FLOAT,
                    A_SYM, 0);
    EXPECT_TRUE(capture.contains(POSTLEVEL_BUG, "class_addmethod: too many args!"));
    t_messlist* m = class_fastmess(c, gensym("many"));
    ASSERT_NE(m, nullptr);
    // Eight codes were given, with A_FLOAT deliberately in seventh place. Finding it at index 6
    // shows that seven were kept and only A_SYM was cut, which leaves index 7 as the closing zero.
    // Methods thus keep one code more than the constructor entry.
    EXPECT_EQ(m->m_type[6], A_FLOAT);
    EXPECT_EQ(m->m_type[7], 0);
    class_free(c);
}

TEST(ClassRegistry, DuplicateNamesInNoboxAreRefused)
{
    const std::string name = unique_name("dup");
    t_class* first = new_class(name);
    t_class* second = new_class(name);
    EXPECT_EQ(class_register(nobox(), first), QOR_ERR_NONE);
    // A null namespace stands for "nobox" in registration as well as in the lookup below, so this
    // call collides with the first one although its argument differs.
    EXPECT_EQ(class_register(nullptr, second), QOR_ERR_DUPLICATE);
    EXPECT_EQ(class_findbyname(nobox(), gensym(name.c_str())), first);
    EXPECT_EQ(class_findbyname(nullptr, gensym(name.c_str())), first);
    EXPECT_EQ(class_namespace(first), nobox());
    EXPECT_EQ(class_register(nobox(), nullptr), QOR_ERR_INVALID_PTR);
    // The refused record never entered the table, so it still belongs to the test and can be
    // freed. The first one stays registered and must not be freed while the table points to it.
    class_free(second);
}

TEST(ClassRegistry, OneRecordInTwoNamespacesWarnsAndKeepsTheLater)
{
    const std::string name = unique_name("twice");
    t_class* c = new_class(name);
    ASSERT_EQ(class_register(nobox(), c), QOR_ERR_NONE);
    ConsoleCapture capture;
    // The name is free in the second namespace, so the call succeeds and only warns. A class
    // remembers a single namespace, which is why class_namespace then answers with the later one.
    ASSERT_EQ(class_register(gensym("classtest_space"), c), QOR_ERR_NONE);
    EXPECT_TRUE(capture.contains(POSTLEVEL_POST, "warning duplicate class registration for " + name +
                                                     " (was nobox, registering classtest_space)"));
    EXPECT_EQ(class_namespace(c), gensym("classtest_space"));
    EXPECT_EQ(class_findbyname(gensym("classtest_space"), gensym(name.c_str())), c);

    // The call hands back an array that the caller must release with sysmem_freeptr. A count of 1
    // holds only as long as nothing else registers in this namespace.
    long count = 0;
    t_symbol** names = nullptr;
    ASSERT_EQ(class_namespace_getclassnames(gensym("classtest_space"), &count, &names), QOR_ERR_NONE);
    EXPECT_EQ(count, 1);
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(names[0], gensym(name.c_str()));
    sysmem_freeptr(names);
}

TEST(ClassRegistry, BoxRegistrationMarksTheClassAndAddsSendbox)
{
    const std::string name = unique_name("box");
    t_class* c = new_class(name);
    ASSERT_EQ(class_register(gensym("box"), c), QOR_ERR_NONE);
    EXPECT_TRUE(class_is_box(c));
    // The test never adds "sendbox" itself, so finding it shows that registering in "box" changes
    // the class's message list as a side effect.
    EXPECT_NE(class_fastmess(c, gensym("sendbox")), nullptr);
    EXPECT_EQ(class_fastmess(c, gensym("sendbox"))->m_type[0], A_GIMME);
    EXPECT_EQ(class_findbyname(gensym("box"), gensym(name.c_str())), c);
    // Namespaces are separate: a class registered in "box" is not found in "nobox" under the same
    // name.
    EXPECT_EQ(class_getifloaded(nobox(), gensym(name.c_str())), nullptr);
    EXPECT_EQ(class_getpath(c), 0);
    EXPECT_EQ(class_isexternal(c), 0);
    EXPECT_EQ(classname_isexternal(gensym(name.c_str())), 0);
    // a second box class of that name still answers 0 and is not stored
    t_class* again = new_class(name);
    // The return code cannot tell the caller that the class was not stored, unlike in "nobox",
    // where the same situation gives QOR_ERR_DUPLICATE. Only the lookup that follows shows that
    // the first class kept its place.
    EXPECT_EQ(class_register(gensym("box"), again), QOR_ERR_NONE);
    EXPECT_EQ(class_findbyname(gensym("box"), gensym(name.c_str())), c);
    class_free(again);
}

// The loader: records each request and, for the names it knows, defines the class.
std::vector<std::string> g_load_requests;
// Delivers the class by registering it during the call and reports success with 0. For other names
// it registers nothing and returns -1, and the lookup is then expected to give null.
long test_loader(const char* filename, t_symbol* classname)
{
    g_load_requests.push_back(filename);
    // Compares just the 18 characters of the prefix, so classtest_loadable_a and
    // classtest_loadable_b both match while classtest_missing does not.
    if (std::strncmp(classname->s_name, "classtest_loadable", 18) != 0)
        return -1;
    t_class* c = new_class(classname->s_name);
    class_register(nobox(), c);
    return 0;
}

TEST(ClassLookup, ClassesLoadOnDemandThroughTheLoader)
{
    class_loader_set(test_loader);
    // The request list is global, so it is emptied before the test starts counting.
    g_load_requests.clear();
    t_class* c = class_findbyname(gensym("nobox"), gensym("classtest_loadable_a"));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->c_sym, gensym("classtest_loadable_a"));
    ASSERT_EQ(g_load_requests.size(), 1u);
    EXPECT_EQ(g_load_requests[0], "classtest_loadable_a");
    // loaded once: the second lookup finds it
    EXPECT_EQ(class_findbyname(gensym("nobox"), gensym("classtest_loadable_a")), c);
    EXPECT_EQ(g_load_requests.size(), 1u);

    // a name the loader cannot find gives null
    EXPECT_EQ(class_findbyname(gensym("nobox"), gensym("classtest_missing")), nullptr);
    // The miss also went to the loader, taking the count from 1 to 2.
    EXPECT_EQ(g_load_requests.size(), 2u);

    // "p" and "patcher" are never loaded in "box" (nor without a namespace)
    g_load_requests.clear();
    // Four lookups are made here, two names each with "box" and with a null namespace. Any one
    // that reached the loader would leave an entry in the cleared list.
    for (const char* name : {"p", "patcher"}) {
        EXPECT_EQ(class_findbyname(gensym("box"), gensym(name)), nullptr) << name;
        EXPECT_EQ(class_findbyname(nullptr, gensym(name)), nullptr) << name;
    }
    EXPECT_TRUE(g_load_requests.empty());
    // The loader setting outlives the test, so it is removed here to keep later lookups from
    // calling test_loader. The next line checks the removal with a name that the loader would have
    // accepted.
    class_loader_set(nullptr);
    EXPECT_EQ(class_load(gensym("classtest_loadable_b")), QOR_ERR_GENERIC);
}

// Lookups remember their answers per thread, several names sharing a place:
// with more names than places, each answer follows registrations made after
// it was remembered (none found, then the class), asked in either order.
TEST(ClassLookup, RememberedAnswersFollowLaterRegistrations)
{
    // A namespace of its own guarantees that every name starts out unregistered.
    t_symbol* const ns = gensym(unique_name("remembered_space").c_str());
    constexpr size_t kNames = 48;
    std::vector<t_symbol*> names;
    std::vector<t_class*> classes;
    for (size_t i = 0; i < kNames; ++i) {
        names.push_back(gensym(unique_name("remembered").c_str()));
        // The classes exist from the beginning but are registered in stages, so a lookup can
        // change from null to a class only through class_register.
        classes.push_back(new_class(names.back()->s_name));
    }
    // looks every name up, first to last and back, against the registered set
    const auto expect_all = [&](const std::vector<bool>& registered, const char* phase) {
        for (int pass = 0; pass < 2; ++pass)
            for (size_t k = 0; k < kNames; ++k) {
                // The second pass runs backwards: k = 0 looks up index 0 in the first pass and
                // index 47 in the second. Two names that share a place are therefore each asked
                // both before and after the other.
                const size_t i = pass == 0 ? k : kNames - 1 - k;
                EXPECT_EQ(class_getifloaded(ns, names[i]), registered[i] ? classes[i] : nullptr)
                    << phase << ": " << names[i]->s_name;
            }
    };
    std::vector<bool> registered(kNames, false);
    expect_all(registered, "none registered");
    // Null was the right answer for all 48 names a moment ago. Now 24 of them must give their
    // class, while the odd ones between them must still give null.
    for (size_t i = 0; i < kNames; i += 2) {
        ASSERT_EQ(class_register(ns, classes[i]), QOR_ERR_NONE);
        registered[i] = true;
    }
    expect_all(registered, "even ones registered");
    for (size_t i = 1; i < kNames; i += 2) {
        ASSERT_EQ(class_register(ns, classes[i]), QOR_ERR_NONE);
        registered[i] = true;
    }
    expect_all(registered, "all registered");
}

TEST(ClassLookup, PluginSuffixesAndLetterCase)
{
    const std::string name = unique_name("suffixed");
    t_class* c = new_class(name);
    class_register(nobox(), c);
    // Each row holds the name to look up and the expected answer of both lookups: exact for
    // class_getifloaded, casefree for class_getifloaded_casefree.
    struct Case {
        std::string lookup;
        t_class* exact;
        t_class* casefree;
    };
    std::string upper = name;
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char may hold.
    for (auto& ch : upper)
        ch = char(std::toupper(static_cast<unsigned char>(ch)));
    // The ".qzo" suffix is ignored in either letter case even by the exact lookup, whereas ".txt"
    // counts as part of the name and makes it unknown. A change of case in the name itself is
    // forgiven only by the case-free lookup.
    const Case cases[] = {
        {name, c, c},
        {name + ".qzo", c, c},
        {name + ".QZO", c, c},
        {name + ".txt", nullptr, nullptr},
        {upper, nullptr, c},
        {upper + ".qzo", nullptr, c},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(class_getifloaded(nobox(), gensym(k.lookup.c_str())), k.exact) << k.lookup;
        EXPECT_EQ(class_getifloaded_casefree(nobox(), gensym(k.lookup.c_str())), k.casefree) << k.lookup;
    }
}

TEST(ClassLookup, AliasesAndCopies)
{
    const std::string name = unique_name("original");
    t_class* c = new_class(name);
    class_addmethod(c, as_method(answer_one), "one", 0);
    class_register(nobox(), c);

    const std::string alias = unique_name("alias");
    // The alias is looked up in "nobox", where its class is registered; class_alias itself takes
    // no namespace.
    ASSERT_EQ(class_alias(c, gensym(alias.c_str())), QOR_ERR_NONE);
    t_class* a = class_findbyname(nobox(), gensym(alias.c_str()));
    ASSERT_NE(a, nullptr);
    // The alias is a class record of its own that points to the same message list, so its methods
    // are the original's without being copied.
    EXPECT_NE(a, c);
    EXPECT_TRUE(a->c_flags & 0x20);
    EXPECT_EQ(a->c_messlist, c->c_messlist);
    EXPECT_EQ(class_method(a, gensym("one")), as_method(answer_one));
    // an alias does not touch the shared "namespace" value
    EXPECT_EQ(class_namespace(c), nobox());
    // The alias name is now taken in the namespace, so a second attempt is refused just as a
    // second registration would be.
    EXPECT_EQ(class_alias(c, gensym(alias.c_str())), QOR_ERR_DUPLICATE);

    const std::string copy = unique_name("copy");
    // The arguments are the source namespace and name, followed by the target namespace and name.
    // Unlike the alias, the copy can go into a different namespace.
    EXPECT_EQ(class_copy(nobox(), gensym(name.c_str()), gensym("classtest_copies"), gensym(copy.c_str())),
              QOR_ERR_NONE);
    t_class* k = class_findbyname(gensym("classtest_copies"), gensym(copy.c_str()));
    ASSERT_NE(k, nullptr);
    EXPECT_TRUE(k->c_flags & 0x20);
    EXPECT_EQ(class_method(k, gensym("one")), as_method(answer_one));
    EXPECT_EQ(class_copy(nobox(), gensym("classtest_no_such_class"), nullptr, nullptr), QOR_ERR_GENERIC);
}

// Methods added to a class after an alias or copy was made of it: the list
// moves as it grows (and turns into a method table past 20 entries); the
// records sharing it follow, so lookups through them never read the old list.
TEST(ClassLookup, AliasesFollowMethodsAddedToTheirClassLater)
{
    const std::string name = unique_name("grown");
    t_class* c = new_class(name);
    class_addmethod(c, as_method(answer_one), "one", 0);
    class_register(nobox(), c);
    const std::string alias = unique_name("grown_alias");
    ASSERT_EQ(class_alias(c, gensym(alias.c_str())), QOR_ERR_NONE);
    t_class* a = class_findbyname(nobox(), gensym(alias.c_str()));
    const std::string copy = unique_name("grown_copy");
    ASSERT_EQ(class_copy(nobox(), gensym(name.c_str()), nobox(), gensym(copy.c_str())), QOR_ERR_NONE);
    t_class* k = class_findbyname(nobox(), gensym(copy.c_str()));
    ASSERT_TRUE(a && k);
    // The list holds 4 entries at this point: the two fixed ones, "one" and the terminator. Forty
    // more make 44, well past the 21 at which lookups go to the method table, so the sharing
    // records must follow both the moves and that switch.
    for (int i = 0; i < 40; ++i)
        class_addmethod(c, as_method(answer_two), ("late" + std::to_string(i)).c_str(), 0);
    EXPECT_EQ(a->c_messlist, c->c_messlist);
    EXPECT_EQ(a->c_messcount, c->c_messcount);
    // The samples cover both sides of the switch: late0 makes 5 entries, late17 makes 22 and
    // late39 is the last one added.
    for (int i : {0, 17, 39}) {
        t_symbol* late = gensym(("late" + std::to_string(i)).c_str());
        EXPECT_EQ(class_method(a, late), as_method(answer_two)) << "alias, late" << i;
        EXPECT_EQ(class_method(k, late), as_method(answer_two)) << "copy, late" << i;
    }
    EXPECT_EQ(class_method(a, gensym("one")), as_method(answer_one));
    EXPECT_EQ(class_fastmess(a, gensym("classtest_absent")), nullptr);

    // an alias given a method of its own keeps its own list from then on
    class_addmethod(a, as_method(answer_one), "aliasonly", 0);
    EXPECT_NE(a->c_messlist, c->c_messlist);
    // Once the alias has its own list, a later change to the class must not draw it back to the
    // shared one.
    class_addmethod(c, as_method(answer_two), "after", 0);
    EXPECT_NE(a->c_messlist, c->c_messlist);
    EXPECT_EQ(class_method(a, gensym("aliasonly")), as_method(answer_one));
}

// Makes a class with `total` list entries (the two fixed ones and the
// terminator included), registered.
t_class* class_with_entries(int total)
{
    t_class* c = new_class(unique_name("entries"));
    // Three entries exist without any added method, so total - 3 are added: a total of 21 gives m0
    // to m17.
    for (int i = 0; i < total - 3; ++i)
        class_addmethod(c, as_method(answer_one), ("m" + std::to_string(i)).c_str(), 0);
    class_register(nobox(), c);
    return c;
}

TEST(ClassLookup, ListsOf21EntriesAndMoreAreLookedUpInTheMethodTable)
{
    // The totals 20 and 21 lie on either side of the switch, and 40 is well beyond it.
    for (int total : {20, 21, 40}) {
        t_class* c = class_with_entries(total);
        ASSERT_EQ(c->c_messcount, total);
        // The table exists after registration even with 20 entries. What changes at 21 is whether
        // lookups rely on it.
        ASSERT_NE(c->c_methodtable, nullptr) << total;
        // every method is found either way
        for (int i = 0; i < total - 3; ++i)
            EXPECT_NE(class_fastmess(c, gensym(("m" + std::to_string(i)).c_str())), nullptr) << total << " m" << i;
        EXPECT_EQ(class_fastmess(c, gensym("classtest_absent")), nullptr);
        // a selector present only in the list is found by the scan, not by the table
        t_symbol* listonly = gensym("classtest_listonly");
        // Renames the entry of m0 directly in the list, bypassing class_addmethod, so the method
        // table does not learn of it. With 20 entries the scan still finds the new name; with 21
        // or 40 the table is asked and the lookup gives null.
        c->c_messlist[2].m_sym = listonly;
        EXPECT_EQ(class_fastmess(c, listonly) != nullptr, total < 21) << total;
    }
}

TEST(ClassLookup, MethodsAddedAfterRegistrationAreFound)
{
    // One size is looked up by scanning and the other through the table, so both ways must notice
    // an addition and an overwrite. The check on m2 makes sure that replacing m1 left its
    // neighbour alone.
    for (int total : {10, 30}) {
        t_class* c = class_with_entries(total);
        EXPECT_EQ(class_addmethod(c, as_method(answer_two), "late", 0), QOR_ERR_NONE);
        EXPECT_EQ(class_method(c, gensym("late")), as_method(answer_two)) << total;
        EXPECT_EQ(class_addmethod(c, as_method(answer_two), "m1", 0), QOR_ERR_NONE);
        EXPECT_EQ(class_method(c, gensym("m1")), as_method(answer_two)) << total;
        EXPECT_EQ(class_method(c, gensym("m2")), as_method(answer_one)) << total;
        EXPECT_EQ(class_fastmess(c, gensym("classtest_absent")), nullptr) << total;
    }
}

TEST(ClassLookup, BuiltInEntriesForMissingClassesAndFree)
{
    // A null class yields a built-in entry whose function can be called and returns null. A real
    // class without the selector yields a null entry instead, so callers of class_mess must still
    // check the result.
    t_messlist* none = class_mess(nullptr, gensym("anything"));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->m_sym, gensym("nonmethod"));
    EXPECT_EQ(reinterpret_cast<void* (*)(void*)>(none->m_fun)(nullptr), nullptr);
    // class_method gives method_false for a null class and for an unknown selector, not a null
    // function. Comparing its result with null therefore does not tell whether the method exists.
    EXPECT_EQ(class_method(nullptr, gensym("x")), as_method(method_false));

    t_class* c = class_with_entries(5);
    // No "free" method was added to this class; class_mess supplies object_free by itself.
    t_messlist* f = class_mess(c, gensym("free"));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->m_fun, as_method(object_free));
    EXPECT_EQ(class_mess(c, gensym("classtest_absent")), nullptr);
    EXPECT_EQ(class_method(c, gensym("classtest_absent")), as_method(method_false));
    EXPECT_NE(class_getmethod_object(c, gensym("m0")), nullptr);
    EXPECT_EQ(class_getmethod_object(c, gensym("classtest_absent")), nullptr);
    EXPECT_EQ(class_clonable(c), 0);
    EXPECT_EQ(class_clonable(nullptr), 0);
}

TEST(ClassExtras, StoreLookupAndPaths)
{
    t_class* c = new_class(unique_name("extras"));
    int value = 0;
    EXPECT_EQ(class_extra_lookup(c, gensym("classtest_key")), nullptr);
    EXPECT_EQ(class_extra_storeflags(c, gensym("classtest_key"), &value, 2), QOR_ERR_NONE);
    // The lookup returns the very pointer that was stored. It refers to a local variable here,
    // which lives until after the class is freed.
    EXPECT_EQ(class_extra_lookup(c, gensym("classtest_key")), &value);
    EXPECT_EQ(class_extra_storeflags(c, nullptr, &value, 2), QOR_ERR_INVALID_PTR);
    EXPECT_EQ(class_extra_storeflags(c, gensym("classtest_key"), nullptr, 2), QOR_ERR_INVALID_PTR);
    EXPECT_EQ(class_extra_storeflags(nullptr, gensym("classtest_key"), &value, 2), QOR_ERR_INVALID_PTR);
    EXPECT_EQ(class_extra_lookup(nullptr, gensym("classtest_key")), nullptr);

    // A negative path is kept as it is, and the class now counts as external. The box class tested
    // earlier had path 0 and did not.
    EXPECT_EQ(class_setpath(c, -7), QOR_ERR_NONE);
    EXPECT_EQ(class_getpath(c), -7);
    EXPECT_EQ(class_isexternal(c), 1);
    EXPECT_EQ(class_setpath(nullptr, 3), QOR_ERR_GENERIC);
    // A null class reads as path 0, the same answer as for a class without a recorded path, while
    // setting a path on null is an error.
    EXPECT_EQ(class_getpath(nullptr), 0);
    class_free(c);
}

// Classes a plug-in registers while it loads record the plug-in's file and path.
TEST(ClassRegister, WhileAPluginLoadsBoxClassesRecordItsFileNameAndPath)
{
    // Starts the simulated load with path 9 and a file name. Everything registered up to the
    // c_install call below counts as coming from that plug-in.
    c_setup(nullptr, gensym("classtest_plugged"), 9, gensym("classtest_plugfile.qzo"));
    t_class* box = class_new("classtest_plugged", nullptr, nullptr, sizeof(t_object), nullptr, 0);
    t_class* helper = class_new("classtest_plugged_helper", nullptr, nullptr, sizeof(t_object), nullptr, 0);
    EXPECT_EQ(class_register(gensym("box"), box), QOR_ERR_NONE);
    EXPECT_EQ(class_register(nobox(), helper), QOR_ERR_NONE);
    // The file name is recorded without its ".qzo" suffix.
    EXPECT_EQ(box->c_filename, gensym("classtest_plugfile"));
    EXPECT_EQ(class_getpath(box), 9);
    EXPECT_EQ(helper->c_filename, gensym("classtest_plugged_helper")) << "only box classes take the file name";
    // The path is recorded for both classes, even though the helper keeps its own name as file
    // name.
    EXPECT_EQ(class_getpath(helper), 9);
    // Ends the load and resets the loading path to 0. It must run before the next class is
    // registered, or that class would be taken for part of the plug-in.
    c_install(nullptr);
    EXPECT_EQ(install_loadingpath(), 0);

    // outside a load nothing is recorded
    t_class* kernel = class_new("classtest_unplugged", nullptr, nullptr, sizeof(t_object), nullptr, 0);
    EXPECT_EQ(class_register(gensym("box"), kernel), QOR_ERR_NONE);
    EXPECT_EQ(kernel->c_filename, gensym("classtest_unplugged"));
    EXPECT_EQ(class_getpath(kernel), 0);
    EXPECT_EQ(class_getifloaded(gensym("box"), gensym("classtest_unplugged")), kernel);
}

// Objects that live while their class gains methods. The class's list grows
// and moves several times; objects made at each stage answer the messages the
// class has now, old and new, a method given again answers with its new
// function, and each object still names its class.
void* answer_self(t_object* x)
{
    // Returning the receiver proves that the message reached the right object, which the fixed
    // answers 1 and 2 cannot show.
    return x;
}

// Only the address of this function is compared in the tests, so its result does not matter.
void* old_style_int(t_object*, t_atom_long)
{
    return nullptr;
}

// Every obj_new call for this class gets the address of this one variable. That ties all the
// objects to a single class, which the test checks by comparing object_class for each of them.
t_messlist* s_grown_legacy_ident = nullptr;

// addint names no class, so it depends on c_new having run just before it. Swapping the two lines
// would leave the method without its class.
void grown_legacy_setup(void*)
{
    c_new(gensym("classtest_grown_legacy"), nullptr, sizeof(t_object) + 16, 0, 0);
    addint(as_method(old_style_int));
}

t_object* grown_legacy_object()
{
    return static_cast<t_object*>(obj_new(&s_grown_legacy_ident, as_method(grown_legacy_setup)));
}

// Runs the same steps on three kinds of class: make an object, add 60 methods with more objects
// made along the way, replace one method, then question every object. The checks come after all
// the growth, so the oldest object has lived through every move of the list.
TEST(ClassGrowth, LiveObjectsAnswerMethodsAddedWhileTheListMoves)
{
    // Describes one kind of class under test. The lambdas in the table below capture nothing,
    // which is what lets them convert to these plain function pointers.
    struct Kind {
        const char* what;
        t_class* (*make)();
        t_object* (*make_object)(t_class*);
        const char* old_selector;            // a method the class had from the start
        method old_function;
        // Tells whether the object header is expected to carry OBEX_MARKER; objects of the legacy
        // class do not.
        bool obex;
        bool freeable;                       // not registered: freed at the end
    };
    const Kind kinds[] = {
        {"plain class",
         [] {
             t_class* c = new_class(unique_name("grown"));
             class_addmethod(c, as_method(answer_one), "one", A_CANT, 0);
             return c;
         },
         [](t_class* c) { return static_cast<t_object*>(object_alloc(c)); }, "one", as_method(answer_one), true,
         true},
        {"registered class (method table and index)",
         [] {
             t_class* c = new_class(unique_name("grown_registered"));
             class_addmethod(c, as_method(answer_one), "one", A_CANT, 0);
             class_register(nobox(), c);
             return c;
         },
         [](t_class* c) { return static_cast<t_object*>(object_alloc(c)); }, "one", as_method(answer_one), true,
         false},
        {"legacy class (objects scan their own list)",
         [] {
             // The legacy class comes into being only when its first object is made, so a
             // throwaway object is created. Its class must be read before the object is freed.
             t_object* x = grown_legacy_object();   // installs the class
             t_class* c = object_class(x);
             object_free(x);
             return c;
         },
         [](t_class*) { return grown_legacy_object(); }, "int", as_method(old_style_int), false, false},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.what);
        t_class* c = k.make();
        ASSERT_NE(c, nullptr);
        t_symbol* const name = c->c_sym;
        std::vector<t_object*> objects{k.make_object(c)};
        // Collects each new address of the list, starting with the current one, to prove later
        // that the list really moved.
        std::vector<t_messlist*> lists{c->c_messlist};
        constexpr int kLate = 60;
        for (int i = 0; i < kLate; ++i) {
            ASSERT_EQ(class_addmethod(c, as_method(answer_two), ("late" + std::to_string(i)).c_str(), A_CANT, 0),
                      QOR_ERR_NONE);
            if (c->c_messlist != lists.back())
                lists.push_back(c->c_messlist);
            // True for i = 9, 29 and 49. With the first object and the one made after the loop,
            // that gives five objects from different stages of growth.
            if (i % 20 == 9)
                objects.push_back(k.make_object(c));
        }
        // Three recorded addresses mean at least two moves. Without them the checks below would
        // say nothing about objects whose list has moved.
        ASSERT_GE(lists.size(), 3u) << "the list moved several times";
        // a method given again answers with its new function everywhere
        ASSERT_EQ(class_addmethod(c, as_method(answer_self), "late0", A_CANT, 0), QOR_ERR_NONE);
        objects.push_back(k.make_object(c));

        for (size_t n = 0; n < objects.size(); ++n) {
            t_object* x = objects[n];
            SCOPED_TRACE("object " + std::to_string(n));
            ASSERT_NE(x, nullptr);
            EXPECT_EQ(object_class(x), c);
            EXPECT_EQ(object_classname(x), name);
            EXPECT_EQ(qor::header_marker(x) == OBEX_MARKER, k.obex);
            EXPECT_EQ(object_getmethod(x, gensym(k.old_selector)), k.old_function);
            EXPECT_EQ(zgetfn(x, gensym(k.old_selector)), k.old_function);
            // late0 was given a new function after the loop, so even the objects made before that
            // must now answer with themselves instead of 2.
            EXPECT_EQ(object_method(x, gensym("late0")), x);
            // Leaves out late0, which no longer answers 2, and samples early, middle and last
            // additions.
            for (int i : {1, 2, 30, kLate - 1}) {
                t_symbol* late = gensym(("late" + std::to_string(i)).c_str());
                EXPECT_EQ(object_method(x, late), reinterpret_cast<void*>(2)) << "late" << i;
                EXPECT_EQ(zgetfn(x, late), as_method(answer_two)) << "late" << i;
            }
            // An unknown selector gives null here, unlike class_method, which gives method_false.
            EXPECT_EQ(zgetfn(x, gensym("classtest_absent")), nullptr);
        }
        // The objects go first because they still use their class's list; only then may an
        // unregistered class be freed.
        for (t_object* x : objects)
            object_free(x);
        if (k.freeable)
            class_free(c);   // with the lists it grew out of
    }
}

// Objects made through an alias or a copy point into the list it shares with
// its class: they follow that class as it grows, and keep their class when the
// alias later grows a list of its own (which moves in turn).
TEST(ClassGrowth, AliasAndCopyObjectsFollowTheListTheyShare)
{
    const std::string name = unique_name("grown_shared");
    t_class* c = new_class(name);
    class_addmethod(c, as_method(answer_one), "one", A_CANT, 0);
    ASSERT_EQ(class_register(nobox(), c), QOR_ERR_NONE);
    const std::string alias = unique_name("grown_shared_alias");
    ASSERT_EQ(class_alias(c, gensym(alias.c_str())), QOR_ERR_NONE);
    t_class* a = class_findbyname(nobox(), gensym(alias.c_str()));
    const std::string copy = unique_name("grown_shared_copy");
    ASSERT_EQ(class_copy(nobox(), gensym(name.c_str()), nobox(), gensym(copy.c_str())), QOR_ERR_NONE);
    t_class* k = class_findbyname(nobox(), gensym(copy.c_str()));
    ASSERT_TRUE(a && k);

    // Remembers the class that each object reported when it was made, so that any later change
    // shows up as a difference.
    struct Made {
        const char* through;
        t_object* x;
        t_class* cls;   // its class as made
    };
    std::vector<Made> made;
    for (t_class* from : {c, a, k}) {
        auto* x = static_cast<t_object*>(object_alloc(from));
        ASSERT_NE(x, nullptr);
        // Stores what object_class answers instead of assuming it equals from: an alias or copy
        // shares a list whose first entry names a class, and that need not be the alias or copy
        // itself.
        made.push_back({from == c ? "class" : from == a ? "alias" : "copy", x, object_class(x)});
    }
    t_messlist* const first = c->c_messlist;
    for (int i = 0; i < 40; ++i)
        class_addmethod(c, as_method(answer_two), ("late" + std::to_string(i)).c_str(), A_CANT, 0);
    // Makes sure that the list has moved while the three objects were alive; otherwise the checks
    // on them would be empty.
    ASSERT_NE(c->c_messlist, first);

    // the alias grows a list of its own, moving it several times
    class_addmethod(a, as_method(answer_self), "aliasonly0", A_CANT, 0);
    // Made after the alias got its own list, so this object must report the alias as its class,
    // while the earlier ones keep the class they had.
    auto* after = static_cast<t_object*>(object_alloc(a));
    ASSERT_NE(after, nullptr);
    t_messlist* const own = a->c_messlist;
    // Starts at 1 because aliasonly0 was already added above, and that was the step that split the
    // alias from the shared list.
    for (int i = 1; i < 40; ++i)
        class_addmethod(a, as_method(answer_self), ("aliasonly" + std::to_string(i)).c_str(), A_CANT, 0);
    ASSERT_NE(a->c_messlist, own);

    for (const Made& m : made) {
        SCOPED_TRACE(m.through);
        EXPECT_EQ(object_class(m.x), m.cls);
        EXPECT_EQ(object_classname(m.x), m.cls->c_sym);
        EXPECT_EQ(object_method(m.x, gensym("one")), reinterpret_cast<void*>(1));
        for (int i : {0, 21, 39})
            EXPECT_EQ(object_method(m.x, gensym(("late" + std::to_string(i)).c_str())), reinterpret_cast<void*>(2))
                << "late" << i;
    }
    EXPECT_EQ(object_class(after), a);
    EXPECT_EQ(object_classname(after), gensym(alias.c_str()));
    for (int i : {0, 20, 39})
        EXPECT_EQ(object_method(after, gensym(("aliasonly" + std::to_string(i)).c_str())), after) << "aliasonly" << i;
    // This method was added to the class before the alias split off, so the alias's own list must
    // have started with the shared entries.
    EXPECT_EQ(object_method(after, gensym("late39")), reinterpret_cast<void*>(2));
    // Only the objects are released. The three class records are still registered and stay in
    // place.
    for (const Made& m : made)
        object_free(m.x);
    object_free(after);
}

TEST(ClassLookup, CoreClassesAreRegisteredAtStartUp)
{
    // the container, attribute, scheduler, registry and dictionary classes come with the object layer
    for (const char* name : {"linklist", "hashtab", "hashtab_entry", "method_object", "atomarray", "attr_offset",
                             "attribute", "scheduler", "reg_object", "object_reference", "string", "dictionary",
                             "dictionary_entry"})
        EXPECT_NE(class_getifloaded(nobox(), gensym(name)), nullptr) << name;
    EXPECT_NE(scheduler_getglobal(0), nullptr);
    EXPECT_EQ(obex_init(), QOR_ERR_NONE);   // a second start changes nothing
    EXPECT_NE(class_findbyname(nobox(), gensym("linklist")), nullptr);
}

}  // namespace

// Lookups by name answer what the namespace table holds now, however often the
// same name was asked for before: a class registered after a miss, an entry
// replaced or taken out through the table itself, and a neighbour in its bucket.
TEST(ClassLookup, RepeatedLookupsFollowChangesToTheNamespaceTable)
{
    const std::string name = unique_name("repeat");
    t_symbol* s = gensym(name.c_str());
    // Fetches the table itself, so that entries can be changed without going through
    // class_register.
    t_hashtab* table = class_namespace_fromsym(nobox());
    ASSERT_NE(table, nullptr);
    // Asks three times because a repeated question may be answered from memory. The later rounds
    // check that the remembered null is right, and the loop after registration checks that it has
    // been given up.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(class_getifloaded(nobox(), s), nullptr);
    t_class* first = new_class(name);
    ASSERT_EQ(class_register(nobox(), first), QOR_ERR_NONE);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(class_getifloaded(nobox(), s), first);

    // Has the same name as the first class but is never registered. It gets into the namespace
    // only when a step stores it in the table directly.
    t_class* other = new_class(name);
    struct Step {
        const char* what;
        void (*change)(t_hashtab* table, t_symbol* s, t_class* first, t_class* other);
        bool other_expected;
        bool missing;
    };
    // The steps build on one another and must stay in this order: each starts from the table that
    // the previous one left, so "stored again" follows a removal while "put back" follows a
    // replacement.
    const Step steps[] = {
        {"replaced", [](t_hashtab* t, t_symbol* k, t_class*, t_class* o) {
             hashtab_storeflags(t, k, reinterpret_cast<t_object*>(o), OBJ_FLAG_DATA); }, true, false},
        {"put back", [](t_hashtab* t, t_symbol* k, t_class* f, t_class*) {
             hashtab_storeflags(t, k, reinterpret_cast<t_object*>(f), OBJ_FLAG_DATA); }, false, false},
        {"taken out", [](t_hashtab* t, t_symbol* k, t_class*, t_class*) { hashtab_chuckkey(t, k); }, false, true},
        {"stored again", [](t_hashtab* t, t_symbol* k, t_class* f, t_class*) {
             hashtab_storeflags(t, k, reinterpret_cast<t_object*>(f), OBJ_FLAG_DATA); }, false, false},
    };
    for (const Step& step : steps) {
        step.change(table, s, first, other);
        // missing takes precedence: null if the entry was taken out, otherwise the second class or
        // the first.
        t_class* want = step.missing ? nullptr : step.other_expected ? other : first;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(class_getifloaded(nobox(), s), want) << step.what;
    }
    // Takes the entry out before the classes are freed, because the table would otherwise go on
    // pointing to a freed record.
    hashtab_chuckkey(table, s);
    EXPECT_EQ(class_getifloaded(nobox(), s), nullptr);
    class_free(other);
    class_free(first);
}
