// Dictionaries: order of keys, ownership by flags, getters and their
// out-parameters, string-to-symbol conversion, key paths, copies, removal,
// read-only mode and the dump.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "console_capture.h"
#include "handoff_support.h"
#include "method_cast.h"
#include "core/object/readgrace.h"
#include "core/values/obdictionary_internal.h"
#include "core/values/string_atom.h"
#include "core/values/symbolindex.h"
#include "qor/qor.h"

namespace {

// Reports its own freeing through a counter: an object whose teardown a test can see.
struct Probe {
    t_object ob;
    int* freed;
};
t_class* probeClass()
{
    static t_class* c = [] {
        t_class* k = class_new("dict_test_probe", fn_cast<method>(+[]() -> void* { return nullptr; }),
                               fn_cast<method>(+[](Probe* p) {
                                   if (p->freed)
                                       ++*p->freed;
                               }),
                               sizeof(Probe), nullptr, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}
// The count of probes freed, once what dictionaries retired is given back:
// while other threads of the program hold reader records (any thread that
// made a symbol), replaced and removed values are freed in batches.
int settled(const int& count)
{
    EXPECT_TRUE(qor::dictionaries::drain_retired());
    return count;
}

Probe* newProbe(int* counter)
{
    auto* p = static_cast<Probe*>(object_alloc(probeClass()));
    p->freed = counter;
    return p;
}

std::vector<std::string> orderedKeys(t_dictionary* d)
{
    long n = 0;
    t_symbol** keys = nullptr;
    dictionary_getkeys_ordered(d, &n, &keys);
    std::vector<std::string> out;
    for (long i = 0; i < n; ++i)
        out.emplace_back(keys[i]->s_name);
    dictionary_freekeys(d, n, keys);
    return out;
}

class Dictionary : public ::testing::Test {
protected:
    void SetUp() override { d = dictionary_new(); }
    void TearDown() override
    {
        object_free(d);
        qor::dictionaries::drain_retired();   // no probe is freed after its test's counter is gone
    }
    t_dictionary* d = nullptr;
};

TEST_F(Dictionary, KeepsInsertionOrderAndReplacesInPlace)
{
    for (const char* k : {"zeta", "alpha", "mid", "beta"})
        dictionary_appendlong(d, gensym(k), 1);
    int freed = 0;
    dictionary_appendobject(d, gensym("alpha"), reinterpret_cast<t_object*>(newProbe(&freed)));
    dictionary_appendlong(d, gensym("alpha"), 7);   // frees the owned probe
    EXPECT_EQ(settled(freed), 1);
    dictionary_appendlong(d, gensym("new"), 2);
    EXPECT_EQ(orderedKeys(d), (std::vector<std::string>{"zeta", "alpha", "mid", "beta", "new"}));
    t_atom_long v = 0;
    EXPECT_EQ(dictionary_getlong(d, gensym("alpha"), &v), 0);
    EXPECT_EQ(v, 7);
    EXPECT_EQ(dictionary_getentrycount(d), 5);
}

struct OwnershipCase {
    long flags;
    bool freedWithDictionary;
};

TEST(DictionaryOwnership, ValuesAreOwnedUnlessFlagged)
{
    for (auto [flags, owned] : std::initializer_list<OwnershipCase>{{0, true}, {OBJ_FLAG_REF, false}, {OBJ_FLAG_DATA, false}}) {
        int freed = 0;
        Probe* p = newProbe(&freed);
        t_dictionary* d = dictionary_new();
        dictionary_appendobject_flags(d, gensym("o"), reinterpret_cast<t_object*>(p), flags);
        dictionary_deleteentry(d, gensym("o"));
        EXPECT_EQ(settled(freed), owned ? 1 : 0) << flags;
        if (!owned) {
            dictionary_appendobject_flags(d, gensym("o"), reinterpret_cast<t_object*>(p), flags);
            object_free(d);
            EXPECT_EQ(settled(freed), 0) << flags;
            object_free(p);
        } else {
            object_free(d);
        }
    }
}

// Freeing a dictionary frees its entries a batch at a time: across several
// batches, every owned value (probes, nested dictionaries, arrays of them,
// strings) is freed exactly once and shared ones (flagged) are left alone,
// whichever way the list itself was flagged.
TEST(DictionaryOwnership, FreeingManyEntriesFreesOwnedValuesOnce)
{
    struct Case {
        const char* what;
        long listflags;    // set on the dictionary's own list before freeing
        bool valuesFreed;
    };
    const Case cases[] = {{"entries owned", 0, true},
                          {"list flagged as not owning", OBJ_FLAG_REF, false}};
    for (const Case& c : cases) {
        int freed = 0;
        int sharedFreed = 0;
        Probe* shared = newProbe(&sharedFreed);
        t_dictionary* d = dictionary_new();
        constexpr int kEntries = 150;   // several batches
        int probes = 0;
        for (int i = 0; i < kEntries; ++i) {
            t_symbol* key = gensym(("batch_key_" + std::to_string(i)).c_str());
            switch (i % 5) {
            case 0: dictionary_appendlong(d, key, i); break;
            case 1:
                dictionary_appendobject(d, key, reinterpret_cast<t_object*>(newProbe(&freed)));
                ++probes;
                break;
            case 2: {
                t_dictionary* inner = dictionary_new();
                dictionary_appendobject(inner, gensym("probe"), reinterpret_cast<t_object*>(newProbe(&freed)));
                ++probes;
                t_atom a[2];
                atom_setobj(&a[0], newProbe(&freed));
                atom_setobj(&a[1], dictionary_new());
                ++probes;
                dictionary_appendatomarray(inner, gensym("list"), reinterpret_cast<t_object*>(atomarray_new_owning(2, a)));
                dictionary_appenddictionary(d, key, reinterpret_cast<t_object*>(inner));
                break;
            }
            case 3: dictionary_appendstring(d, key, "some text"); break;
            default:
                dictionary_appendobject_flags(d, key, reinterpret_cast<t_object*>(shared), i % 2 ? OBJ_FLAG_REF : OBJ_FLAG_DATA);
                break;
            }
        }
        std::vector<t_dictionary_entry*> entries;   // kept alive when the list owns nothing
        if (c.listflags) {
            for (t_llelem* n = d->d_linklist->l_head; n; n = n->next)
                entries.push_back(static_cast<t_dictionary_entry*>(n->thing));
            linklist_flags(d->d_linklist, c.listflags);
        }
        object_free(d);
        EXPECT_EQ(sharedFreed, 0) << c.what;
        EXPECT_EQ(settled(freed), c.valuesFreed ? probes : 0) << c.what;
        for (t_dictionary_entry* e : entries)
            object_free(e);   // each entry frees its own value
        EXPECT_EQ(settled(freed), probes) << c.what;
        EXPECT_EQ(sharedFreed, 0) << c.what;
        object_free(shared);
    }
}

TEST_F(Dictionary, ChuckEntryHandsTheValueBack)
{
    t_dictionary* sub = dictionary_new();
    dictionary_appendlong(sub, gensym("x"), 3);
    dictionary_appenddictionary(d, gensym("sub"), reinterpret_cast<t_object*>(sub));
    EXPECT_EQ(dictionary_chuckentry(d, gensym("sub")), 0);
    EXPECT_EQ(dictionary_hasentry(d, gensym("sub")), 0);
    t_atom_long x = 0;
    EXPECT_EQ(dictionary_getlong(sub, gensym("x"), &x), 0);
    EXPECT_EQ(x, 3);
    object_free(sub);
    EXPECT_EQ(dictionary_chuckentry(d, gensym("sub")), -1);
    EXPECT_EQ(dictionary_deleteentry(d, gensym("sub")), -1);
}

TEST_F(Dictionary, AppendRefusesWrongClasses)
{
    t_object* list = reinterpret_cast<t_object*>(linklist_new());
    EXPECT_EQ(dictionary_appendatomarray(d, gensym("a"), list), -1);
    EXPECT_EQ(dictionary_appenddictionary(d, gensym("a"), list), -1);
    EXPECT_EQ(dictionary_appendatomarray(d, gensym("a"), nullptr), -1);
    EXPECT_EQ(dictionary_appendatom(d, gensym("a"), nullptr), -1);
    EXPECT_EQ(dictionary_getentrycount(d), 0);
    object_free(list);
}

TEST_F(Dictionary, GettersAndTheirOutParameters)
{
    t_symbol* const untouched_sym = gensym("untouched");
    dictionary_appendlong(d, gensym("int"), 5);
    dictionary_appendfloat(d, gensym("float"), 2.75);
    dictionary_appendsym(d, gensym("sym"), gensym("12abc"));
    dictionary_appenddictionary(d, gensym("dict"), reinterpret_cast<t_object*>(dictionary_new()));
    t_atom items[2];
    atom_setlong(&items[0], 1);
    atom_setlong(&items[1], 2);
    dictionary_appendatoms(d, gensym("arr"), 2, items);

    t_symbol* s = untouched_sym;
    EXPECT_EQ(dictionary_getsym(d, gensym("int"), &s), -1);
    EXPECT_EQ(s, gensym(""));
    s = untouched_sym;
    EXPECT_EQ(dictionary_getsym(d, gensym("absent"), &s), -1);
    EXPECT_EQ(s, untouched_sym);

    t_atom_long l = 99;
    EXPECT_EQ(dictionary_getlong(d, gensym("float"), &l), 0);
    EXPECT_EQ(l, 2);
    EXPECT_EQ(dictionary_getlong(d, gensym("sym"), &l), 0);
    EXPECT_EQ(l, 12);
    l = 99;
    EXPECT_EQ(dictionary_getlong(d, gensym("absent"), &l), -1);
    EXPECT_EQ(l, 99);
    double f = 0;
    EXPECT_EQ(dictionary_getdeffloat(d, gensym("absent"), &f, 4.5), -1);
    EXPECT_EQ(f, 4.5);

    t_object* o = reinterpret_cast<t_object*>(0x1);
    EXPECT_EQ(dictionary_getobject(d, gensym("int"), &o), -1);
    EXPECT_EQ(reinterpret_cast<t_atom_long>(o), 5);   // the raw value
    o = nullptr;
    EXPECT_EQ(dictionary_getdictionary(d, gensym("arr"), &o), -1);
    EXPECT_NE(o, nullptr);
    o = nullptr;
    EXPECT_EQ(dictionary_getdictionary(d, gensym("int"), &o), -1);
    EXPECT_EQ(o, nullptr);
    EXPECT_EQ(dictionary_getatomarray(d, gensym("arr"), &o), 0);
    EXPECT_EQ(dictionary_entryisatomarray(d, gensym("arr")), 1);
    EXPECT_EQ(dictionary_entryisdictionary(d, gensym("dict")), 1);
    EXPECT_EQ(dictionary_entryisdictionary(d, gensym("arr")), 0);

    long ac = 0;
    t_atom* av = nullptr;
    EXPECT_EQ(dictionary_getatoms(d, gensym("int"), &ac, &av), 0);
    EXPECT_EQ(ac, 1);
    EXPECT_EQ(av->a_w.w_long, 5);
    EXPECT_EQ(dictionary_getatoms(d, gensym("arr"), &ac, &av), 0);
    EXPECT_EQ(ac, 2);

    t_atom buf[1];
    t_atom* bp = buf;
    long n = 1;
    EXPECT_EQ(dictionary_copyatoms(d, gensym("arr"), &n, &bp), 0);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(buf[0].a_w.w_long, 1);
    n = 0;
    bp = nullptr;
    EXPECT_EQ(dictionary_copyatoms(d, gensym("arr"), &n, &bp), 0);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(bp[1].a_w.w_long, 2);
    sysmem_freeptr(bp);
}

struct StringTextCase {
    t_atom atom;
    const char* text;
};

TEST_F(Dictionary, GetStringGivesTextOfEveryKind)
{
    auto make = [](short type, t_atom_long v) {
        t_atom a;
        a.a_type = type;
        a.a_w.w_long = v;
        return a;
    };
    t_atom sym, dollsym;
    atom_setsym(&sym, gensym("name"));
    dollsym.a_type = A_DOLLSYM;
    dollsym.a_w.w_sym = gensym("2x");
    const StringTextCase cases[] = {
        {sym, "name"},           {make(A_SEMI, 0), ";"},    {make(A_COMMA, 0), ","},
        {make(A_DOLLAR, 3), "$3"}, {make(A_DOLLAR, 12), "$0"}, {make(A_DOLLAR, -1), "$0"},
        {dollsym, "$2x"},        {make(A_LONG, 4), ""},     {make(A_NOTHING, 0), ""},
    };
    for (const StringTextCase& c : cases) {
        t_atom a = c.atom;
        dictionary_appendatom(d, gensym("k"), &a);
        const char* t = nullptr;
        EXPECT_EQ(dictionary_getstring(d, gensym("k"), &t), 0) << c.text;
        EXPECT_STREQ(t, c.text);
    }
    const char* t = "keep";
    EXPECT_EQ(dictionary_getstring(d, gensym("absent"), &t), -1);
    EXPECT_STREQ(t, "keep");
    EXPECT_EQ(dictionary_getdefstring(d, gensym("absent"), &t, const_cast<char*>("def")), -1);
    EXPECT_STREQ(t, "def");
}

TEST_F(Dictionary, StringValuesBecomeSymbolsWhenReadAsAtoms)
{
    dictionary_appendstring(d, gensym("s"), "hello");
    const char* t = nullptr;
    EXPECT_EQ(dictionary_entryisstring(d, gensym("s")), 1);
    EXPECT_EQ(dictionary_getstring(d, gensym("s"), &t), 0);
    EXPECT_STREQ(t, "hello");
    EXPECT_EQ(dictionary_entryisstring(d, gensym("s")), 1);   // getstring does not convert
    t_atom a;
    EXPECT_EQ(dictionary_getatom(d, gensym("s"), &a), 0);
    EXPECT_EQ(a.a_type, A_SYM);
    EXPECT_EQ(a.a_w.w_sym, gensym("hello"));
    EXPECT_EQ(dictionary_entryisstring(d, gensym("s")), 0);

    // getatoms converts strings inside arrays, getatoms_ext without convert does not
    t_atom items[2];
    atom_setobj(&items[0], string_new("one"));
    atom_setobj(&items[1], string_new("two"));
    dictionary_appendatoms(d, gensym("list"), 2, items);
    long ac = 0;
    t_atom* av = nullptr;
    dictionary_getatoms_ext(d, gensym("list"), 0, &ac, &av);
    EXPECT_TRUE(atomisstring(&av[0]));
    dictionary_getatoms(d, gensym("list"), &ac, &av);
    EXPECT_EQ(av[0].a_type, A_SYM);
    EXPECT_EQ(av[1].a_w.w_sym, gensym("two"));
}

TEST_F(Dictionary, AppendAtomsOwnsObjectsUnlessFlagged)
{
    int freed = 0;
    t_atom a;
    atom_setobj(&a, newProbe(&freed));
    dictionary_appendatoms(d, gensym("owned"), 1, &a);
    Probe* kept = newProbe(&freed);
    atom_setobj(&a, kept);
    dictionary_appendatoms_flags(d, gensym("shared"), 1, &a, OBJ_FLAG_REF);
    dictionary_clear(d);
    EXPECT_EQ(settled(freed), 1);
    object_free(kept);
    EXPECT_EQ(settled(freed), 2);
    EXPECT_EQ(dictionary_getentrycount(d), 0);
}

TEST_F(Dictionary, KeyPaths)
{
    ASSERT_EQ(dictionary_appenddictionary(d, gensym("a"), reinterpret_cast<t_object*>(dictionary_new())), 0);
    t_object* a = nullptr;
    dictionary_getdictionary(d, gensym("a"), &a);
    t_dictionary* b = dictionary_new();
    dictionary_appenddictionary(reinterpret_cast<t_dictionary*>(a), gensym("b"), reinterpret_cast<t_object*>(b));
    t_atom items[2];
    atom_setlong(&items[0], 10);
    atom_setobj(&items[1], string_new("second"));
    dictionary_appendatoms(b, gensym("c"), 2, items);

    struct PathCase {
        const char* path;
        t_errorcode result;
        long count;
        const char* error;
    };
    const PathCase cases[] = {
        {"a::b::c[1]", 0, 1, ""},
        {"a::b::c[0]", 0, 1, ""},
        {"a::b::c", 0, 2, ""},
        {"a::b::c[5]", 0, 0, ""},
        {"a::b::c[x]", 0, 2, ""},
        {"a::x::c", -1, 0, "no dictionary named x, cannot get value"},
        {"a::b::missing", 0, 0, ""},
    };
    for (const PathCase& c : cases) {
        long ac = 0;
        t_atom* av = nullptr;
        char err[256] = "";
        EXPECT_EQ(dictionary_get_ex(d, gensym(c.path), &ac, &av, err), c.result) << c.path;
        EXPECT_EQ(ac, c.count) << c.path;
        EXPECT_STREQ(err, c.error) << c.path;
        if (!c.count) {
            EXPECT_EQ(av, nullptr) << c.path;
        }
    }
    long ac = 0;
    t_atom* av = nullptr;
    dictionary_get_ex(d, gensym("a::b::c[1]"), &ac, &av, nullptr);
    ASSERT_EQ(ac, 1);
    EXPECT_EQ(av->a_type, A_SYM);   // converted on the way
    EXPECT_EQ(av->a_w.w_sym, gensym("second"));
}

TEST_F(Dictionary, CloneIsDeepExceptForSharedEntries)
{
    t_dictionary* sub = dictionary_new();
    dictionary_appendlong(sub, gensym("n"), 1);
    dictionary_appenddictionary(d, gensym("sub"), reinterpret_cast<t_object*>(sub));
    int freed = 0;
    Probe* shared = newProbe(&freed);
    dictionary_appendobject_flags(d, gensym("shared"), reinterpret_cast<t_object*>(shared), OBJ_FLAG_REF);
    dictionary_appendstring(d, gensym("text"), "words");
    t_atom items[1];
    atom_setobj(&items[0], dictionary_new());
    dictionary_appendatoms(d, gensym("arr"), 1, items);

    t_dictionary* copy = dictionary_clone(d);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(orderedKeys(copy), orderedKeys(d));
    t_object* csub = nullptr;
    dictionary_getdictionary(copy, gensym("sub"), &csub);
    EXPECT_NE(csub, reinterpret_cast<t_object*>(sub));
    dictionary_appendlong(sub, gensym("n"), 2);
    t_atom_long n = 0;
    dictionary_getlong(reinterpret_cast<t_dictionary*>(csub), gensym("n"), &n);
    EXPECT_EQ(n, 1);
    t_object* cshared = nullptr;
    dictionary_getobject(copy, gensym("shared"), &cshared);
    EXPECT_EQ(cshared, reinterpret_cast<t_object*>(shared));
    EXPECT_EQ(dictionary_entryisstring(copy, gensym("text")), 1);
    t_object* carr = nullptr;
    t_object* oarr = nullptr;
    dictionary_getatomarray(copy, gensym("arr"), &carr);
    dictionary_getatomarray(d, gensym("arr"), &oarr);
    EXPECT_NE(reinterpret_cast<t_atomarray*>(carr)->av[0].a_w.w_obj, reinterpret_cast<t_atomarray*>(oarr)->av[0].a_w.w_obj);
    object_free(copy);
    EXPECT_EQ(settled(freed), 0);
    EXPECT_EQ(dictionary_clone_to_existing(d, d), -1);
    EXPECT_EQ(dictionary_clone_to_existing(nullptr, d), -1);
    object_free(shared);
}

TEST_F(Dictionary, NonClonableObjectsAreLoggedAndStoredAsNull)
{
    static int freed = 0;   // the probe is freed with the fixture's dictionary
    dictionary_appendobject(d, gensym("probe"), reinterpret_cast<t_object*>(newProbe(&freed)));
    qortest::ConsoleCapture capture;
    t_dictionary* copy = dictionary_clone(d);
    EXPECT_EQ(capture.syslogCount("dictionary_clone_cb: non-clonable entity for key probe; class is dict_test_probe\n"), 1u);
    t_object* o = reinterpret_cast<t_object*>(0x1);
    EXPECT_EQ(dictionary_getobject(copy, gensym("probe"), &o), 0);
    EXPECT_EQ(o, nullptr);
    object_free(copy);
}

TEST_F(Dictionary, CopyUniqueAndCopyEntries)
{
    dictionary_appendlong(d, gensym("a"), 1);
    dictionary_appendlong(d, gensym("b"), 2);
    t_dictionary* other = dictionary_new();
    dictionary_appendlong(other, gensym("c"), 30);
    dictionary_appendlong(other, gensym("b"), 20);
    dictionary_appendlong(other, gensym("e"), 50);
    EXPECT_EQ(dictionary_copyunique(d, other), 0);
    EXPECT_EQ(orderedKeys(d), (std::vector<std::string>{"a", "b", "c", "e"}));
    t_atom_long v = 0;
    dictionary_getlong(d, gensym("b"), &v);
    EXPECT_EQ(v, 2);

    t_symbol* keys[] = {gensym("b"), gensym("zz"), nullptr};
    EXPECT_EQ(dictionary_copyentries(other, d, keys), 0);
    dictionary_getlong(d, gensym("b"), &v);
    EXPECT_EQ(v, 20);
    EXPECT_EQ(orderedKeys(d), (std::vector<std::string>{"a", "b", "c", "e"}));
    object_free(other);
}

TEST_F(Dictionary, KeysOfAnEmptyDictionary)
{
    long n = 5;
    t_symbol** keys = reinterpret_cast<t_symbol**>(0x1);
    EXPECT_EQ(dictionary_getkeys(d, &n, &keys), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(keys, nullptr);
    EXPECT_EQ(dictionary_getkeys(d, &n, nullptr), -1);
    dictionary_appendlong(d, gensym("x"), 1);
    dictionary_appendlong(d, gensym("y"), 1);
    EXPECT_EQ(dictionary_getkeys(d, &n, &keys), 0);
    EXPECT_EQ(n, 2);
    dictionary_freekeys(d, n, keys);
}

TEST_F(Dictionary, ReadOnlyModeTakesNoLocksAndStillWorks)
{
    dictionary_readonly(d, 1);
    EXPECT_NE(d->d_linklist->l_readonly, 0);
    EXPECT_NE(d->d_hashtab->readonly, 0);
    dictionary_appendlong(d, gensym("k"), 1);
    EXPECT_EQ(dictionary_hasentry(d, gensym("k")), 1);
    dictionary_clear(d);   // keeps the mode
    EXPECT_NE(d->d_linklist->l_readonly, 0);
    dictionary_readonly(d, 0);
    EXPECT_EQ(d->d_linklist->l_readonly, 0);
}

TEST_F(Dictionary, FunallVisitsEntriesInOrder)
{
    for (const char* k : {"c", "a", "b"})
        dictionary_appendlong(d, gensym(k), 1);
    std::vector<std::string> seen;
    dictionary_funall(d, fn_cast<method>(+[](t_dictionary_entry* e, std::vector<std::string>* out) {
                          out->emplace_back(dictionary_entry_getkey(e)->s_name);
                      }),
                      &seen);
    EXPECT_EQ(seen, (std::vector<std::string>{"c", "a", "b"}));
}

TEST_F(Dictionary, DumpPostsEachEntryAndRecurses)
{
    dictionary_appendlong(d, gensym("n"), 3);
    t_dictionary* sub = dictionary_new();
    dictionary_appendsym(sub, gensym("s"), gensym("v"));
    dictionary_appenddictionary(d, gensym("sub"), reinterpret_cast<t_object*>(sub));
    t_atom items[2];
    atom_setlong(&items[0], 4);
    atom_setlong(&items[1], 5);
    dictionary_appendatoms(d, gensym("arr"), 2, items);
    qortest::ConsoleCapture capture;
    dictionary_dump(d, 1, 0);
    EXPECT_EQ(capture.texts(POSTLEVEL_POST),
              (std::vector<std::string>{"key: n, type 1, value 3", "key: sub, type 4, value dictionary", "--begin--",
                                        "key: s, type 3, value v", "--end--", "key: arr, type 4, value atomarray",
                                        "-> atomarray (2 items)", "0: 4", "1: 5"}));
}

TEST_F(Dictionary, AppendBinbufStoresItsAtoms)
{
    t_binbuf* b = binbuf_new();
    t_atom items[3];
    atom_setlong(&items[0], 1);
    atom_setsym(&items[1], gensym("two"));
    atom_setfloat(&items[2], 3.5);
    binbuf_insert(b, nullptr, 3, items);
    EXPECT_EQ(dictionary_appendbinbuf(d, gensym("bb"), b), 0);
    long ac = 0;
    t_atom* av = nullptr;
    dictionary_getatoms(d, gensym("bb"), &ac, &av);
    ASSERT_EQ(ac, 4);   // the message ends with its semicolon
    EXPECT_EQ(av[1].a_w.w_sym, gensym("two"));
    EXPECT_EQ(av[3].a_type, A_SEMI);
    t_binbuf* empty = binbuf_new();
    EXPECT_EQ(dictionary_appendbinbuf(d, gensym("none"), empty), -1);
    object_free(b);
    object_free(empty);
}

// Many keys: every key is found, removals and re-stores keep order and leave
// no key behind, through list calls too, writable and readonly alike.
TEST(DictionaryManyKeys, LookupsFollowEveryChange)
{
    for (const bool readonly : {false, true}) {
        SCOPED_TRACE(readonly ? "readonly" : "writable");
        t_dictionary* d = dictionary_new();
        dictionary_readonly(d, readonly ? 1 : 0);
        const int n = 3000;
        std::vector<t_symbol*> k;
        for (int i = 0; i < n; ++i)
            k.push_back(gensym(("many_keys_" + std::to_string(i)).c_str()));
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(dictionary_appendlong(d, k[i], i), QOR_ERR_NONE);
        for (int i = 0; i < n; i += 3)
            ASSERT_EQ(dictionary_deleteentry(d, k[i]), QOR_ERR_NONE);
        for (int i = 0; i < n; ++i) {
            t_atom_long v = -1;
            const t_errorcode err = dictionary_getlong(d, k[i], &v);
            if (i % 3 == 0) {
                EXPECT_NE(err, QOR_ERR_NONE) << i;
            } else {
                EXPECT_EQ(err, QOR_ERR_NONE) << i;
                EXPECT_EQ(v, i);
            }
        }
        EXPECT_EQ(dictionary_getentrycount(d), n - (n + 2) / 3);
        // stored again: found, at the end of the order, and the table agrees
        ASSERT_EQ(dictionary_appendlong(d, k[0], -7), QOR_ERR_NONE);
        t_atom_long v = 0;
        EXPECT_EQ(dictionary_getlong(d, k[0], &v), QOR_ERR_NONE);
        EXPECT_EQ(v, -7);
        EXPECT_EQ(orderedKeys(d).back(), "many_keys_0");
        EXPECT_EQ(hashtab_getsize(d->d_hashtab), dictionary_getentrycount(d));
        t_object* e = nullptr;
        EXPECT_EQ(hashtab_lookup(d->d_hashtab, k[1], &e), QOR_ERR_NONE);

        // an entry taken out through the list itself is no longer found
        t_dictionary_entry* gone = nullptr;
        ASSERT_EQ(hashtab_lookup(d->d_hashtab, k[2], reinterpret_cast<t_object**>(&gone)), QOR_ERR_NONE);
        linklist_chuckobject(d->d_linklist, gone);
        hashtab_chuckkey(d->d_hashtab, k[2]);
        object_free(gone);
        EXPECT_EQ(dictionary_hasentry(d, k[2]), 0);
        EXPECT_EQ(dictionary_hasentry(d, k[4]), 1);
        // an entry added through the list and the table is found
        t_atom a;
        atom_setlong(&a, 99);
        t_dictionary_entry* added = dictionary_entry_new(k[3], &a);
        linklist_append(d->d_linklist, added);
        hashtab_storeflags(d->d_hashtab, k[3], reinterpret_cast<t_object*>(added), OBJ_FLAG_REF);
        EXPECT_EQ(dictionary_getlong(d, k[3], &v), QOR_ERR_NONE);
        EXPECT_EQ(v, 99);
        dictionary_clear(d);
        EXPECT_EQ(dictionary_hasentry(d, k[1]), 0);
        object_free(d);
    }
}

TEST(DictionaryConcurrency, ManyThreadsConvertingOneStringFreeItOnce)
{
    for (int round = 0; round < 200; ++round) {
        t_dictionary* d = dictionary_new();
        dictionary_appendstring(d, gensym("s"), "shared text");
        std::atomic<int> go{0};
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&] {
                while (!go.load())
                    ;
                t_symbol* s = nullptr;
                if (dictionary_getsym(d, gensym("s"), &s) != 0 || s != gensym("shared text"))
                    ++wrong;
                if (dictionary_entryisstring(d, gensym("s")))
                    ++wrong;
            });
        go = 1;
        for (auto& th : threads)
            th.join();
        EXPECT_EQ(wrong.load(), 0);
        object_free(d);
    }
}


// --- the 59-slot table, filled from the entries when first asked ----------------------

std::vector<std::string> tableKeys(t_dictionary* d, bool throughTable)
{
    long n = 0;
    t_symbol** keys = nullptr;
    if (throughTable)
        hashtab_getkeys(d->d_hashtab, &n, &keys);
    else
        dictionary_getkeys(d, &n, &keys);
    std::vector<std::string> out;
    for (long i = 0; i < n; ++i)
        out.emplace_back(keys[i]->s_name);
    if (keys)
        sysmem_freeptr(keys);
    return out;
}

// Keys 0..n-1 stored, every third removed again, the first replaced.
t_dictionary* churned(int n)
{
    t_dictionary* d = dictionary_new();
    for (int i = 0; i < n; ++i)
        dictionary_appendlong(d, gensym(("table_key_" + std::to_string(i)).c_str()), i);
    for (int i = 0; i < n; i += 3)
        dictionary_deleteentry(d, gensym(("table_key_" + std::to_string(i)).c_str()));
    dictionary_appendlong(d, gensym("table_key_1"), -1);
    return d;
}

TEST(DictionaryTable, FilledWhenFirstAskedWithEveryEntryInTheOrderKeysReported)
{
    for (int n : {5, 40, 300}) {
        t_dictionary* d = churned(n);
        const std::vector<std::string> before = tableKeys(d, false);
        ASSERT_EQ(static_cast<t_atom_long>(before.size()), dictionary_getentrycount(d)) << n;
        // the table's own calls see every entry, in the order the dictionary reported
        EXPECT_EQ(hashtab_getsize(d->d_hashtab), dictionary_getentrycount(d)) << n;
        EXPECT_EQ(tableKeys(d, true), before) << n;
        EXPECT_EQ(tableKeys(d, false), before) << n;
        for (const std::string& k : before) {
            t_object* e = nullptr;
            ASSERT_EQ(hashtab_lookup(d->d_hashtab, gensym(k.c_str()), &e), QOR_ERR_NONE) << k;
            EXPECT_EQ(reinterpret_cast<t_dictionary_entry*>(e)->de_key, gensym(k.c_str()));
        }
        t_object* e = nullptr;
        EXPECT_NE(hashtab_lookup(d->d_hashtab, gensym("table_key_0"), &e), QOR_ERR_NONE) << "removed before";
        // from now on the dictionary keeps the table in step
        dictionary_appendlong(d, gensym("table_key_0"), 0);
        dictionary_deleteentry(d, gensym("table_key_2"));
        EXPECT_EQ(hashtab_getsize(d->d_hashtab), dictionary_getentrycount(d)) << n;
        EXPECT_EQ(hashtab_lookup(d->d_hashtab, gensym("table_key_0"), &e), QOR_ERR_NONE);
        EXPECT_NE(hashtab_lookup(d->d_hashtab, gensym("table_key_2"), &e), QOR_ERR_NONE);
        EXPECT_EQ(tableKeys(d, true), tableKeys(d, false));
        // a clone starts with an unfilled table and reports the same keys
        t_dictionary* c = dictionary_clone(d);
        EXPECT_EQ(tableKeys(c, false), tableKeys(d, false));
        object_free(c);
        object_free(d);
    }
}

TEST(DictionaryTable, AReadonlyDictionaryFillsAReadonlyTable)
{
    t_dictionary* d = churned(30);
    dictionary_readonly(d, 1);
    EXPECT_NE(d->d_hashtab->readonly, 0);
    EXPECT_EQ(hashtab_getsize(d->d_hashtab), dictionary_getentrycount(d));
    for (t_atom_long i = 0; i < d->d_hashtab->slotcount; ++i)
        if (t_linklist* b = d->d_hashtab->slots[i]) {
            EXPECT_NE(b->l_readonly, 0) << i;
        }
    t_atom_long v = 0;
    EXPECT_EQ(dictionary_getlong(d, gensym("table_key_1"), &v), QOR_ERR_NONE);
    EXPECT_EQ(v, -1);
    object_free(d);
}

TEST(DictionaryTable, AReadonlyDictionaryChangedThroughItsListIsStillReadRight)
{
    // readers of a readonly dictionary do not read a stale index: they walk the
    // list (until, read often, one of them builds the index again from it), so
    // what the list holds is what they find
    t_dictionary* d = churned(60);
    dictionary_readonly(d, 1);
    t_dictionary_entry* gone = dictionary_findentry(d, gensym("table_key_4"));
    ASSERT_NE(gone, nullptr);
    linklist_chuckobject(d->d_linklist, gone);
    object_free(gone);
    t_atom a;
    atom_setlong(&a, 77);
    linklist_append(d->d_linklist, dictionary_entry_new(gensym("table_key_extra"), &a));
    t_atom_long v = 0;
    EXPECT_EQ(dictionary_hasentry(d, gensym("table_key_4")), 0);
    EXPECT_EQ(dictionary_getlong(d, gensym("table_key_extra"), &v), QOR_ERR_NONE);
    EXPECT_EQ(v, 77);
    EXPECT_EQ(dictionary_getlong(d, gensym("table_key_5"), &v), QOR_ERR_NONE);
    EXPECT_EQ(v, 5);
    // the table, filled now, follows the list too
    EXPECT_EQ(hashtab_getsize(d->d_hashtab), dictionary_getentrycount(d));
    object_free(d);
}

// A dictionary read from a document is indexed while it is filled and then
// takes more keys (its class's defaults, some already there): at every step
// each key is found with its latest value, absent keys are not found, and the
// keys keep the order they were first stored in. Sizes around where the key
// index is first made and where it runs out of room.
TEST(DictionaryIndex, KeysAddedAfterAFilledDictionaryIsIndexedAreAllFound)
{
    struct Case {
        int filled;   // keys stored first
        int added;    // keys added afterwards (every third one already stored)
    };
    const Case cases[] = {{7, 7}, {8, 7}, {8, 20}, {11, 1}, {12, 12}, {16, 9}, {23, 2}, {24, 30}};
    auto name = [](int i) { return gensym(("grown_key_" + std::to_string(i)).c_str()); };
    for (const Case& c : cases) {
        for (bool readonly_first : {false, true}) {
            t_dictionary* d = readonly_first ? dictionary_new_readonly() : dictionary_new();
            std::vector<int> order;
            std::vector<t_atom_long> value(static_cast<size_t>(c.filled + c.added), -1);
            for (int i = 0; i < c.filled; ++i) {
                ASSERT_EQ(dictionary_appendlong(d, name(i), i), QOR_ERR_NONE);
                order.push_back(i);
                value[static_cast<size_t>(i)] = i;
            }
            if (readonly_first)
                dictionary_readonly(d, 0);
            for (int j = 0; j < c.added; ++j) {
                // every third added key repeats one stored first: a new value, same place
                const int k = (j % 3 == 2 && c.filled > 0) ? j % c.filled : c.filled + j;
                ASSERT_EQ(dictionary_appendlong(d, name(k), 1000 + j), QOR_ERR_NONE);
                if (value[static_cast<size_t>(k)] < 0)
                    order.push_back(k);
                value[static_cast<size_t>(k)] = 1000 + j;
                for (size_t m = 0; m < value.size(); ++m) {
                    t_atom_long v = -1;
                    const bool there = dictionary_getlong(d, name(static_cast<int>(m)), &v) == QOR_ERR_NONE;
                    ASSERT_EQ(there, value[m] >= 0) << c.filled << "+" << j << " key " << m;
                    if (there) {
                        EXPECT_EQ(v, value[m]) << c.filled << "+" << j << " key " << m;
                    }
                }
            }
            long n = 0;
            t_symbol** keys = nullptr;
            ASSERT_EQ(dictionary_getkeys_ordered(d, &n, &keys), QOR_ERR_NONE);
            ASSERT_EQ(n, static_cast<long>(order.size())) << c.filled << "+" << c.added;
            for (long i = 0; i < n; ++i)
                EXPECT_EQ(keys[i], name(order[static_cast<size_t>(i)])) << c.filled << "+" << c.added << " at " << i;
            dictionary_freekeys(d, n, keys);
            EXPECT_EQ(hashtab_getsize(d->d_hashtab), dictionary_getentrycount(d));
            object_free(d);
        }
    }
}

struct TableListener {
    t_object ob;
};
std::vector<std::pair<std::string, std::string>> s_tableNotices;

t_errorcode tableListenerNotify(TableListener*, t_symbol*, t_symbol* msg, void*, void* data)
{
    if (msg == gensym("hashtab_entry_new") || msg == gensym("hashtab_entry_free"))
        s_tableNotices.emplace_back(msg->s_name, static_cast<t_symbol*>(data)->s_name);
    return QOR_ERR_NONE;
}

// A class of table clients that note what they hear, made once.
t_class* tableListenerClass()
{
    static t_class* c = [] {
        t_class* k = class_new("dict_table_listener", nullptr, nullptr, sizeof(TableListener), nullptr, 0, 0);
        class_addmethod(k, qor::as_method(tableListenerNotify), "notify", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

TEST(DictionaryTable, ClientsOfTheTableHearOfNewAndRemovedKeysBeforeAndAfterItFills)
{
    t_class* c = tableListenerClass();
    for (bool filled : {false, true}) {
        s_tableNotices.clear();
        t_dictionary* d = dictionary_new();
        dictionary_appendlong(d, gensym("early"), 1);
        if (filled)
            hashtab_getsize(d->d_hashtab);
        auto* listener = static_cast<TableListener*>(object_alloc(c));
        object_attach_byptr_register(listener, d->d_hashtab, gensym("nobox"));
        dictionary_appendlong(d, gensym("late"), 2);
        dictionary_appendlong(d, gensym("late"), 3);   // a new value for a key: no notice
        dictionary_deleteentry(d, gensym("early"));
        const std::vector<std::pair<std::string, std::string>> want = {{"hashtab_entry_new", "late"},
                                                                       {"hashtab_entry_free", "early"}};
        EXPECT_EQ(s_tableNotices, want) << (filled ? "filled" : "not filled");
        object_detach_byptr(listener, d->d_hashtab);
        object_free(listener);
        object_free(d);
    }
}

// Readers look keys up without the list's lock while a writer grows the
// dictionary past several index sizes and shrinks it again, and another thread
// fills the table midway: every reader finds every stable key with its value.
TEST(DictionaryConcurrency, LookupsWithoutTheLockStayRightWhileTheIndexGrowsAndShrinks)
{
    constexpr int kStable = 64;
    constexpr int kTransient = 3000;
    std::vector<t_symbol*> keys;
    for (int i = 0; i < kStable + kTransient; ++i)
        keys.push_back(gensym(("concurrent_key_" + std::to_string(i)).c_str()));
    for (int round = 0; round < 3; ++round) {
        t_dictionary* d = dictionary_new();
        for (int i = 0; i < kStable; ++i)
            dictionary_appendlong(d, keys[i], i);
        std::atomic<bool> done{false};
        std::atomic<int> wrong{0};
        std::vector<std::thread> readers;
        for (int t = 0; t < 3; ++t)
            readers.emplace_back([&, t] {
                int i = t;
                while (!done.load(std::memory_order_acquire)) {
                    t_atom_long v = -1;
                    if (dictionary_getlong(d, keys[i], &v) != QOR_ERR_NONE || v != i)
                        wrong.fetch_add(1);
                    i = (i + 7) % kStable;
                }
            });
        std::thread filler([&] { hashtab_getsize(d->d_hashtab); });
        for (int i = kStable; i < kStable + kTransient; ++i)
            dictionary_appendlong(d, keys[i], i);
        // removals move later slots of a probe run back: readers must never
        // miss a stable key that is being moved
        for (int cycle = 0; cycle < 3; ++cycle)
            for (int i = kStable; i < kStable + kTransient; ++i) {
                dictionary_deleteentry(d, keys[i]);
                dictionary_appendlong(d, keys[i], i);
            }
        for (int i = kStable; i < kStable + kTransient; ++i)
            dictionary_deleteentry(d, keys[i]);
        filler.join();
        done.store(true, std::memory_order_release);
        for (auto& th : readers)
            th.join();
        EXPECT_EQ(wrong.load(), 0) << round;
        EXPECT_EQ(dictionary_getentrycount(d), kStable);
        EXPECT_EQ(hashtab_getsize(d->d_hashtab), kStable);
        object_free(d);
    }
}


// A dictionary's entries and the list nodes holding them are made as one
// record: whatever is done to the dictionary's list through the list calls
// (exchanging items, replacing one, reordering, flagging, removing nodes) must
// leave every entry in the list once, its lookups right, and every owned value
// freed exactly once when the dictionary goes.
long dict_test_key_before(void* a, void* b)
{
    return std::strcmp(static_cast<t_dictionary_entry*>(a)->de_key->s_name,
                       static_cast<t_dictionary_entry*>(b)->de_key->s_name) < 0;
}

TEST(DictionaryListCalls, ReorderingReplacingAndFlaggingKeepEveryEntryOnce)
{
    constexpr int kEntries = 40;
    int freed = 0;
    t_dictionary* d = dictionary_new();
    std::vector<t_symbol*> keys;
    for (int i = 0; i < kEntries; ++i) {
        keys.push_back(gensym(("listcall_key_" + std::to_string(100 + i)).c_str()));
        dictionary_appendobject(d, keys.back(), reinterpret_cast<t_object*>(newProbe(&freed)));
    }
    t_linklist* l = d->d_linklist;
    linklist_swap(l, 0, 5);
    linklist_swap(l, 3, 3);
    linklist_swap(l, 7, 8);
    linklist_swap(l, 9, 39);
    linklist_shuffle(l);
    linklist_reverse(l);

    // one entry replaced by an entry of the same key: the replaced one is the caller's
    t_dictionary_entry* old = dictionary_findentry(d, keys[12]);
    ASSERT_NE(old, nullptr);
    t_atom probe;
    atom_setobj(&probe, newProbe(&freed));
    t_dictionary_entry* fresh = dictionary_entry_new(keys[12], &probe);
    EXPECT_EQ(linklist_substitute(l, old, fresh), 0);
    EXPECT_EQ(linklist_objptr2index(l, old), -1);
    object_free(old);   // frees its probe; the list must not reach it any more
    EXPECT_EQ(settled(freed), 1);

    // node flags read back as set
    t_dictionary_entry* shared = dictionary_findentry(d, keys[20]);
    linklist_objptrflags(l, shared, OBJ_FLAG_REF);
    EXPECT_EQ(linklist_getobjptrflags(l, shared), OBJ_FLAG_REF);

    // a node taken out and put back at the end
    t_dictionary_entry* moved = dictionary_findentry(d, keys[30]);
    t_llelem* node = linklist_objptr2nodeptr(l, moved);
    ASSERT_NE(node, nullptr);
    linklist_removenode(l, node);
    linklist_appendnode(l, node);

    linklist_sort(l, dict_test_key_before);
    std::vector<std::string> expected;
    for (t_symbol* k : keys)
        expected.emplace_back(k->s_name);
    EXPECT_EQ(orderedKeys(d), expected);
    for (int i = 0; i < kEntries; ++i) {
        t_object* o = nullptr;
        EXPECT_EQ(dictionary_getobject(d, keys[i], &o), QOR_ERR_NONE) << i;
        EXPECT_NE(o, nullptr) << i;
    }
    // removals after all that free the removed entries' values once
    dictionary_deleteentry(d, keys[0]);
    dictionary_deleteentry(d, keys[39]);
    EXPECT_EQ(settled(freed), 3);

    object_free(d);
    EXPECT_EQ(settled(freed), kEntries);   // all but the flagged entry's value
    object_free(shared);          // the flagged entry stayed the caller's
    EXPECT_EQ(settled(freed), kEntries + 1);
}

// The count of live dictionaries stays exact when they are made and freed on
// different threads, and when the thread that made them has ended.
TEST(DictionaryInstances, CountedExactlyAcrossThreads)
{
    const t_atom_long before = dictionary_instancecount();
    std::vector<t_dictionary*> kept;
    std::thread maker([&kept] {
        std::vector<t_dictionary*> made;
        for (int i = 0; i < 10; ++i)
            made.push_back(i % 2 ? dictionary_new() : dictionary_fromjson("{\"a\" : { \"b\" : 1 }}"));
        for (int i = 0; i < 6; ++i)
            object_free(made[static_cast<size_t>(i)]);
        kept.assign(made.begin() + 6, made.end());
    });
    maker.join();
    // kept holds 4 dictionaries, two of them with a nested one
    EXPECT_EQ(dictionary_instancecount(), before + 6);
    std::thread freer([&kept] {
        for (t_dictionary* d : kept)
            object_free(d);
    });
    freer.join();
    EXPECT_EQ(dictionary_instancecount(), before);
    t_dictionary* mine = dictionary_new();
    std::thread other([mine] { object_free(mine); });
    other.join();
    EXPECT_EQ(dictionary_instancecount(), before);
}

}  // namespace

namespace {

// A dictionary holding `n` owned probes under keys "<prefix>0" .. "<prefix>n-1".
t_dictionary* probed(const char* prefix, int n, int* freed)
{
    t_dictionary* d = dictionary_new();
    for (int i = 0; i < n; ++i) {
        std::string k = prefix + std::to_string(i);
        dictionary_appendobject(d, gensym(k.c_str()), &newProbe(freed)->ob);
    }
    return d;
}

long longAt(t_dictionary* d, const char* key)
{
    t_atom_long v = -1;
    return dictionary_getlong(d, gensym(key), &v) == QOR_ERR_NONE ? static_cast<long>(v) : -1;
}

}  // namespace

// A dictionary's list and table are made with it in one allocation; each still
// goes wherever it is handed. Lists and tables swapped between dictionaries (all
// of them, or only one of the two), then the dictionaries freed in either
// order: every entry stays readable until its holder is freed, each owned value
// is freed exactly once, and nothing leaks (the sanitizer build checks).
TEST(DictionaryContainers, SwappedListsAndTablesStayValidWhateverIsFreedFirst)
{
    struct Case {
        bool swap_list, swap_table, free_a_first;
    };
    const Case cases[] = {
        {true, true, true}, {true, true, false}, {true, false, true},
        {true, false, false}, {false, true, true}, {false, true, false},
    };
    for (const Case& c : cases) {
        int freed_a = 0, freed_b = 0;
        t_dictionary* a = probed("a", 12, &freed_a);
        t_dictionary* b = probed("b", 3, &freed_b);
        dictionary_appendlong(a, gensym("n"), 1);
        dictionary_appendlong(b, gensym("n"), 2);
        if (c.swap_list)
            std::swap(a->d_linklist, b->d_linklist);
        if (c.swap_table)
            std::swap(a->d_hashtab, b->d_hashtab);
        if (c.swap_list) {   // the dictionary that now holds b's entries reads them
            EXPECT_EQ(dictionary_getentrycount(a), 4);
            EXPECT_EQ(longAt(a, "n"), 2);
            EXPECT_EQ(longAt(b, "n"), 1);
        }
        t_dictionary* first = c.free_a_first ? a : b;
        t_dictionary* second = c.free_a_first ? b : a;
        object_free(first);
        // the survivor works on: its list may sit in the freed dictionary's block
        dictionary_appendlong(second, gensym("later"), 7);
        EXPECT_EQ(longAt(second, "later"), 7);
        EXPECT_EQ(dictionary_deleteentry(second, gensym("later")), QOR_ERR_NONE);
        object_free(second);
        EXPECT_EQ(freed_a, 12);
        EXPECT_EQ(freed_b, 3);
    }
}

// A table or list replaced by a plug-in and the old one freed through the
// object layer: the dictionary goes on with the new one, and freeing it frees
// the rest of its block.
TEST(DictionaryContainers, AReplacedTableOrListIsFreedOnItsOwn)
{
    int freed = 0;
    t_dictionary* d = probed("k", 4, &freed);
    t_hashtab* old_table = d->d_hashtab;
    EXPECT_EQ(hashtab_getsize(old_table), 4);   // filled from the list
    d->d_hashtab = hashtab_new(0);
    hashtab_flags(d->d_hashtab, OBJ_FLAG_REF);
    object_free(old_table);   // references only: the entries stay
    EXPECT_EQ(dictionary_getentrycount(d), 4);
    t_object* o = nullptr;
    EXPECT_EQ(dictionary_getobject(d, gensym("k2"), &o), QOR_ERR_NONE);
    EXPECT_EQ(settled(freed), 0);

    // the list taken out whole: its entries (and their values) go with it
    t_linklist* old_list = d->d_linklist;
    d->d_linklist = linklist_new();
    object_free(d->d_hashtab);
    d->d_hashtab = hashtab_new(0);
    object_free(old_list);
    EXPECT_EQ(settled(freed), 4);
    EXPECT_EQ(dictionary_getentrycount(d), 0);
    object_free(d);
}

// Reading text into an existing dictionary gives it the parsed dictionary's
// list and table; both dictionaries' blocks go once everything is freed, and a
// dictionary taken out of a parsed tree outlives the tree.
TEST(DictionaryContainers, DeserializedAndDetachedDictionariesOutliveTheirSource)
{
    for (long ro : {0L, 1L}) {
        t_dictionary* d = dictionary_new();
        dictionary_readonly(d, ro);
        dictionary_appendlong(d, gensym("old"), 1);
        const char* text = "{\"x\": 5, \"inner\": {\"y\": [1, 2, 3], \"z\": \"text\"}}";
        ASSERT_EQ(dictionary_deserializeblob(d, static_cast<long>(std::strlen(text)), text), QOR_ERR_NONE);
        EXPECT_EQ(longAt(d, "x"), 5);
        EXPECT_EQ(longAt(d, "old"), -1);
        EXPECT_EQ(d->d_linklist->l_readonly, ro);

        // detach "inner", free the rest, use "inner" afterwards
        t_object* inner = nullptr;
        ASSERT_EQ(dictionary_getdictionary(d, gensym("inner"), &inner), QOR_ERR_NONE);
        ASSERT_EQ(dictionary_chuckentry(d, gensym("inner")), QOR_ERR_NONE);
        object_free(d);
        auto* id = reinterpret_cast<t_dictionary*>(inner);
        long argc = 0;
        t_atom* argv = nullptr;
        ASSERT_EQ(dictionary_getatoms(id, gensym("y"), &argc, &argv), QOR_ERR_NONE);
        ASSERT_EQ(argc, 3);
        EXPECT_EQ(atom_getlong(&argv[2]), 3);
        t_symbol* z = nullptr;
        EXPECT_EQ(dictionary_getsym(id, gensym("z"), &z), QOR_ERR_NONE);
        EXPECT_EQ(z, gensym("text"));
        EXPECT_EQ(hashtab_getsize(id->d_hashtab), 2);
        object_free(id);
    }
}

// A blob loaded into a dictionary that answers shared class defaults replaces
// those too (its keys are then the blob's alone), and the count of live
// dictionaries grows by the dictionaries the blob holds, no more.
TEST(DictionaryContainers, ALoadedBlobReplacesSharedDefaultsAndCountsOnlyWhatItHolds)
{
    t_dictionary* d = dictionary_new();
    dictionary_appendlong(d, gensym("blob_own"), 1);
    t_symbol* dkeys[2] = {gensym("blob_default_a"), gensym("blob_default_b")};
    t_atom dvalues[2];
    atom_setlong(&dvalues[0], 60);
    atom_setlong(&dvalues[1], 70);
    qor::dictionaries::Defaults* shared = nullptr;
    ASSERT_TRUE(qor::dictionaries::attach_defaults(d, 2, dkeys, dvalues, &shared));
    ASSERT_EQ(orderedKeys(d), (std::vector<std::string>{"blob_own", "blob_default_a", "blob_default_b"}));
    const t_atom_long before = dictionary_instancecount();
    const char* blob = "{\"blob_new\": 3, \"inner\": {\"x\": 1}}";
    ASSERT_EQ(dictionary_deserializeblob(d, static_cast<long>(std::strlen(blob)), blob), QOR_ERR_NONE);
    EXPECT_EQ(orderedKeys(d), (std::vector<std::string>{"blob_new", "inner"}));
    EXPECT_EQ(longAt(d, "blob_default_a"), -1);
    EXPECT_EQ(longAt(d, "blob_new"), 3);
    EXPECT_EQ(dictionary_instancecount(), before + 1);   // the inner dictionary
    object_free(d);
    EXPECT_EQ(dictionary_instancecount(), before - 1);
    qor::dictionaries::release_defaults(shared);
}

// A dictionary's list and table answer the memory layer's size call for their
// own records, and the dictionary for its own.
TEST(DictionaryContainers, PartsAnswerTheirOwnSizes)
{
    t_dictionary* d = dictionary_new();
    EXPECT_GE(sysmem_ptrsize(d), sizeof(t_dictionary));
    EXPECT_GE(sysmem_ptrsize(d->d_linklist), sizeof(t_linklist));
    EXPECT_GE(sysmem_ptrsize(d->d_hashtab), sizeof(t_hashtab));
    EXPECT_LT(sysmem_ptrsize(d), sizeof(t_dictionary) + 16);
    object_free(d);
}

// A value a dictionary frees is freed the short way only when it has nobody to
// tell: a value with a client, a registered one or a retained one still goes
// through the whole free (clients hear of it, its name goes, a retained value
// outlives its parent), whether it is a dictionary's value or an array's child
// inside the freed tree, for each of the kernel's own value classes.
struct FreeListener {
    t_object ob;
};
std::vector<std::string> s_freeNotices;

t_errorcode freeListenerNotify(FreeListener*, t_symbol*, t_symbol* msg, void*, void*)
{
    if (msg == gensym("willfree") || msg == gensym("free"))
        s_freeNotices.emplace_back(msg->s_name);
    return QOR_ERR_NONE;
}

TEST(DictionaryOwnership, ValuesWithClientsNamesOrReferencesAreStillFreedInFull)
{
    static t_class* listenerClass = [] {
        t_class* k = class_new("dict_free_listener", nullptr, nullptr, sizeof(FreeListener), nullptr, 0, 0);
        class_addmethod(k, qor::as_method(freeListenerNotify), "notify", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    enum class Kind { Dictionary, Array, String };
    enum class Hold { Client, Registered, Retained };
    enum class Under { Entry, ArrayChild };
    int serial = 0;
    for (Kind kind : {Kind::Dictionary, Kind::Array, Kind::String})
        for (Hold hold : {Hold::Client, Hold::Registered, Hold::Retained})
            for (Under under : {Under::Entry, Under::ArrayChild}) {
                const std::string what = "kind " + std::to_string(static_cast<int>(kind)) + " hold " +
                                         std::to_string(static_cast<int>(hold)) + " under " +
                                         std::to_string(static_cast<int>(under));
                t_object* v = kind == Kind::Dictionary ? reinterpret_cast<t_object*>(dictionary_new())
                              : kind == Kind::Array   ? reinterpret_cast<t_object*>(atomarray_new(0, nullptr))
                                                      : reinterpret_cast<t_object*>(string_new("held"));
                ASSERT_NE(v, nullptr) << what;
                if (kind == Kind::Dictionary)
                    dictionary_appendlong(reinterpret_cast<t_dictionary*>(v), gensym("inside"), 1);
                t_symbol* name = gensym(("dict_free_held_" + std::to_string(serial++)).c_str());
                FreeListener* listener = nullptr;
                s_freeNotices.clear();
                switch (hold) {
                case Hold::Client:
                    listener = static_cast<FreeListener*>(object_alloc(listenerClass));
                    ASSERT_EQ(object_attach_byptr_register(listener, v, gensym("nobox")), QOR_ERR_NONE) << what;
                    break;
                case Hold::Registered:
                    ASSERT_EQ(object_register(gensym("nobox"), name, v), v) << what;
                    break;
                case Hold::Retained: ASSERT_EQ(object_retain(v), QOR_ERR_NONE) << what; break;
                }
                // the tree: root -> inner dictionary -> the value (or an array holding it),
                // among plain siblings so it sits inside a batch
                t_dictionary* root = dictionary_new();
                t_dictionary* inner = dictionary_new();
                for (int i = 0; i < 40; ++i) {
                    if (i == 17) {
                        if (under == Under::Entry) {
                            dictionary_appendobject(inner, gensym("held"), v);
                        } else {
                            t_atom a;
                            atom_setobj(&a, v);
                            t_atomarray* arr = atomarray_new(1, &a);
                            atomarray_flags(arr, ATOMARRAY_FLAG_FREECHILDREN);
                            dictionary_appendatomarray(inner, gensym("held"), reinterpret_cast<t_object*>(arr));
                        }
                    }
                    dictionary_appenddictionary(inner, gensym(("sib_" + std::to_string(i)).c_str()),
                                                reinterpret_cast<t_object*>(dictionary_new()));
                }
                dictionary_appenddictionary(root, gensym("inner"), reinterpret_cast<t_object*>(inner));
                object_free(root);
                switch (hold) {
                case Hold::Client:
                    EXPECT_EQ(s_freeNotices, std::vector<std::string>({"willfree", "free"})) << what;
                    object_free(listener);
                    break;
                case Hold::Registered:
                    EXPECT_EQ(object_findregistered(gensym("nobox"), name), nullptr) << what;
                    break;
                case Hold::Retained:
                    // still alive: its owner's free only let go of its reference
                    if (kind == Kind::String) {
                        EXPECT_STREQ(string_getptr(reinterpret_cast<t_string*>(v)), "held") << what;
                    }
                    if (kind == Kind::Dictionary) {
                        EXPECT_EQ(dictionary_hasentry(reinterpret_cast<t_dictionary*>(v), gensym("inside")), 1)
                            << what;
                    }
                    EXPECT_EQ(object_classname(v),
                              gensym(kind == Kind::Dictionary ? "dictionary"
                                     : kind == Kind::Array    ? "atomarray"
                                                              : "string"))
                        << what;
                    object_release(v);
                    break;
                }
            }
}

// Ordered keys are counted and copied in one step: while another thread
// appends keys (and takes some out again), every listing holds only keys
// that were there, in insertion order.
TEST(DictionaryKeys, OrderedKeysWhileAnotherThreadAppends)
{
    struct Case {
        const char* name;
        int initial;   // keys there before: past the index threshold or not
    };
    const Case cases[] = {{"short list", 2}, {"indexed list", 40}};
    for (const Case& c : cases) {
        t_dictionary* d = dictionary_new();
        std::vector<t_symbol*> names;
        for (int i = 0; i < c.initial + 200; ++i)
            names.push_back(gensym(("okey_" + std::to_string(i)).c_str()));
        for (int i = 0; i < c.initial; ++i)
            dictionary_appendlong(d, names[i], i);
        std::atomic<bool> done{false};
        std::thread writer([&] {
            for (int i = c.initial; i < c.initial + 200; ++i) {
                dictionary_appendlong(d, names[i], i);
                if (i % 10 == 0)
                    dictionary_deleteentry(d, names[i]);
            }
            done.store(true);
        });
        int bad = 0;
        do {
            long n = 0;
            t_symbol** keys = nullptr;
            ASSERT_EQ(dictionary_getkeys_ordered(d, &n, &keys), 0) << c.name;
            long at = 0;   // the keys follow names in order, skipping deleted ones
            for (long i = 0; i < n; ++i) {
                while (at < static_cast<long>(names.size()) && names[at] != keys[i])
                    ++at;
                if (at == static_cast<long>(names.size()))
                    ++bad;
            }
            dictionary_freekeys(d, n, keys);
        } while (!done.load());
        writer.join();
        EXPECT_EQ(bad, 0) << c.name;
        const auto all = orderedKeys(d);
        EXPECT_EQ(static_cast<long>(all.size()), c.initial + 180) << c.name;
        EXPECT_EQ(all.front(), "okey_0") << c.name;
        object_free(d);
    }
    long n = 5;
    t_symbol** keys = reinterpret_cast<t_symbol**>(1);
    t_dictionary* empty = dictionary_new();
    EXPECT_EQ(dictionary_getkeys_ordered(empty, &n, &keys), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(keys, nullptr);
    EXPECT_NE(dictionary_getkeys_ordered(nullptr, &n, &keys), 0);
    object_free(empty);
}

// Keys copied into the caller's room: the same keys in the same order as
// dictionary_getkeys_ordered lists, whatever changed the order; none copied
// when they do not fit, nor a word written past the room.
TEST(DictionaryKeys, CopiedIntoRoomAsListedWhenTheyFit)
{
    struct Case {
        const char* what;
        int keys;        // keys appended, okey_0 ...
        bool reorder;    // okey_1 deleted and appended again: it goes last
        long room;       // room given
        long expected;   // the answer: keys copied, or -1
    };
    const Case cases[] = {
        {"empty", 0, false, 4, 0},
        {"fewer than the room", 3, false, 8, 3},
        {"exactly the room", 8, false, 8, 8},
        {"one more than the room", 9, false, 8, -1},
        {"no room for some keys", 2, false, 0, -1},
        {"a key appended again goes last", 5, true, 8, 5},
        {"indexed (many keys)", 60, true, 64, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        t_dictionary* d = dictionary_new();
        for (int i = 0; i < c.keys; ++i)
            dictionary_appendlong(d, gensym(("okey_" + std::to_string(i)).c_str()), i);
        if (c.reorder) {
            dictionary_deleteentry(d, gensym("okey_1"));
            dictionary_appendlong(d, gensym("okey_1"), 1);
        }
        t_symbol* const fence = gensym("fence");
        std::vector<t_symbol*> room(static_cast<size_t>(c.room) + 1, fence);
        const long n = qor::dictionaries::keys_ordered_into(d, room.data(), c.room);
        EXPECT_EQ(n, c.expected);
        EXPECT_EQ(room.back(), fence);
        if (n > 0) {
            std::vector<std::string> copied;
            for (long i = 0; i < n; ++i)
                copied.emplace_back(room[static_cast<size_t>(i)]->s_name);
            EXPECT_EQ(copied, orderedKeys(d));
            if (c.reorder) {
                EXPECT_EQ(copied.back(), "okey_1");
            }
        } else {
            EXPECT_TRUE(std::all_of(room.begin(), room.end(), [&](t_symbol* s) { return s == fence; }));
        }
        object_free(d);
    }
    t_symbol* one[1] = {nullptr};
    EXPECT_EQ(qor::dictionaries::keys_ordered_into(nullptr, one, 1), 0);
    t_dictionary* d = dictionary_new();
    dictionary_appendlong(d, gensym("okey_0"), 0);
    EXPECT_EQ(qor::dictionaries::keys_ordered_into(d, nullptr, 4), -1);
    object_free(d);
}

// A short dictionary read again and again (so that it is read without the
// lock) answers right through every kind of change, each made after enough
// reads that the reads go through its index.
TEST(DictionaryShort, ReadOftenItAnswersRightThroughEveryChange)
{
    std::vector<t_symbol*> k;
    for (int i = 0; i < 6; ++i)
        k.push_back(gensym(("short_often_" + std::to_string(i)).c_str()));
    struct Step {
        const char* what;
        void (*change)(t_dictionary* d, const std::vector<t_symbol*>& k);
        std::vector<t_atom_long> want;   // per key: its value, or -1 when missing
    };
    const Step steps[] = {
        {"none", [](t_dictionary*, const std::vector<t_symbol*>&) {}, {0, 1, 2, -1, -1, -1}},
        {"appended", [](t_dictionary* d, const std::vector<t_symbol*>& k) { dictionary_appendlong(d, k[3], 3); },
         {0, 1, 2, 3, -1, -1}},
        {"replaced", [](t_dictionary* d, const std::vector<t_symbol*>& k) { dictionary_appendlong(d, k[1], 11); },
         {0, 11, 2, 3, -1, -1}},
        {"deleted", [](t_dictionary* d, const std::vector<t_symbol*>& k) { dictionary_deleteentry(d, k[0]); },
         {-1, 11, 2, 3, -1, -1}},
        {"taken out through the list",
         [](t_dictionary* d, const std::vector<t_symbol*>& k) {
             t_dictionary_entry* gone = nullptr;
             hashtab_lookup(d->d_hashtab, k[2], reinterpret_cast<t_object**>(&gone));
             linklist_chuckobject(d->d_linklist, gone);
             hashtab_chuckkey(d->d_hashtab, k[2]);
             object_free(gone);
         },
         {-1, 11, -1, 3, -1, -1}},
        {"added through the list",
         [](t_dictionary* d, const std::vector<t_symbol*>& k) {
             t_atom a;
             atom_setlong(&a, 44);
             t_dictionary_entry* added = dictionary_entry_new(k[4], &a);
             linklist_append(d->d_linklist, added);
             hashtab_storeflags(d->d_hashtab, k[4], reinterpret_cast<t_object*>(added), OBJ_FLAG_REF);
         },
         {-1, 11, -1, 3, 44, -1}},
        {"a blob loaded",
         [](t_dictionary* d, const std::vector<t_symbol*>&) {
             const char* blob = "{\"short_often_1\": 21, \"short_often_5\": 25}";
             dictionary_deserializeblob(d, static_cast<long>(std::strlen(blob)), blob);
         },
         {-1, 21, -1, -1, -1, 25}},
        {"cleared", [](t_dictionary* d, const std::vector<t_symbol*>&) { dictionary_clear(d); },
         {-1, -1, -1, -1, -1, -1}},
        {"refilled", [](t_dictionary* d, const std::vector<t_symbol*>& k) { dictionary_appendlong(d, k[5], 5); },
         {-1, -1, -1, -1, -1, 5}},
    };
    t_dictionary* d = dictionary_new();
    for (int i = 0; i < 3; ++i)
        dictionary_appendlong(d, k[i], i);
    for (const Step& step : steps) {
        step.change(d, k);
        for (int round = 0; round < 40; ++round)
            for (size_t i = 0; i < k.size(); ++i) {
                t_atom_long v = -1;
                const bool found = dictionary_getlong(d, k[i], &v) == QOR_ERR_NONE;
                ASSERT_EQ(found ? v : -1, step.want[i]) << step.what << " key " << i << " read " << round;
            }
    }
    object_free(d);
}

namespace {

// The dictionary a JSON text reads as.
t_dictionary* fromJson(const char* text)
{
    t_jsonreader* r = jsonreader_new();
    t_atom result;
    atom_setobj(&result, nullptr);
    EXPECT_EQ(jsonreader_parse(r, text, &result), QOR_ERR_NONE) << text;
    object_free(r);
    return static_cast<t_dictionary*>(atom_getobj(&result));
}

}  // namespace

// Readonly dictionaries (those the JSON reader makes, short ones above all)
// read often are read without walking their list, as other dictionaries are:
// their list gets a current index, and every key reads its value throughout,
// on one thread and on several at once.
TEST(DictionaryShort, ReadonlyOnesReadOftenAreIndexedLikeOthers)
{
    struct Case {
        const char* what;
        t_dictionary* (*make)();
        int threads;
    };
    const Case cases[] = {
        {"short, from JSON", [] { return fromJson("{\"ro_0\": 0.5, \"ro_1\": 1, \"ro_2\": 2.5}"); }, 1},
        {"short, from JSON, read by four threads at once",
         [] { return fromJson("{\"ro_0\": 0.5, \"ro_1\": 1, \"ro_2\": 2.5}"); }, 4},
        {"nested in JSON",
         [] {
             t_dictionary* outer = fromJson("{\"inner\": {\"ro_0\": 0.5, \"ro_1\": 1, \"ro_2\": 2.5}}");
             t_object* inner = nullptr;
             dictionary_getdictionary(outer, gensym("inner"), &inner);
             dictionary_chuckentry(outer, gensym("inner"));   // the inner one is the caller's now
             object_free(outer);
             return reinterpret_cast<t_dictionary*>(inner);
         },
         1},
        {"made readonly, its index made stale through its list",
         [] {
             t_dictionary* d = dictionary_new();
             for (int i = 0; i < 20; ++i)
                 dictionary_appendfloat(d, gensym(("ro_" + std::to_string(i)).c_str()), i == 1 ? 1 : i + 0.5);
             dictionary_readonly(d, 1);
             t_dictionary_entry* gone = dictionary_findentry(d, gensym("ro_19"));
             linklist_chuckobject(d->d_linklist, gone);
             object_free(gone);
             return d;
         },
         1},
    };
    t_symbol* const keys[] = {gensym("ro_0"), gensym("ro_1"), gensym("ro_2"), gensym("ro_missing")};
    const double want[] = {0.5, 1, 2.5, -1};
    for (const Case& c : cases) {
        t_dictionary* d = c.make();
        ASSERT_NE(d, nullptr) << c.what;
        std::atomic<int> wrong{0};
        auto reader = [&] {
            for (int round = 0; round < 100; ++round)
                for (int i = 0; i < 4; ++i) {
                    double v = -1;
                    const bool found = dictionary_getfloat(d, keys[i], &v) == QOR_ERR_NONE;
                    if ((found ? v : -1) != want[i])
                        wrong.fetch_add(1);
                }
        };
        std::vector<std::thread> others;
        for (int t = 1; t < c.threads; ++t)
            others.emplace_back(reader);
        reader();
        for (std::thread& t : others)
            t.join();
        EXPECT_EQ(wrong.load(), 0) << c.what;
        EXPECT_NE(qor::symbolindex::current(d->d_linklist), nullptr) << c.what;
        object_free(d);
    }
}

namespace {

// Beside readers: thread 0 adds and deletes the keys k[3..6] of d (each
// change moves the dictionary's sequence and change count), then says done.
void churn_other_keys(t_dictionary* d, const std::vector<t_symbol*>& k, int base,
                      std::atomic<bool>& done)
{
    for (int cycle = 0; cycle < 3000; ++cycle) {
        t_symbol* other = k[3 + cycle % 4];
        dictionary_appendlong(d, other, base + cycle);
        if (cycle % 2)
            dictionary_deleteentry(d, other);
    }
    done.store(true, std::memory_order_release);
}

}  // namespace

// Readers of a short dictionary (read often enough to be read without the
// lock) beside a writer adding, replacing and deleting other keys of it: the
// keys always there are always found with their values.
TEST(DictionaryConcurrency, ShortDictionaryReadersBesideAWriter)
{
    std::vector<t_symbol*> k;
    for (int i = 0; i < 7; ++i)
        k.push_back(gensym(("short_concurrent_" + std::to_string(i)).c_str()));
    for (int round = 0; round < 3; ++round) {
        t_dictionary* d = dictionary_new();
        for (int i = 0; i < 3; ++i)
            dictionary_appendlong(d, k[i], i);
        std::atomic<bool> done{false};
        std::atomic<int> wrong{0};
        qortest::run_together(3, [&](int t) {
            if (t == 0) {
                churn_other_keys(d, k, 0, done);
                return;
            }
            int i = t;
            while (!done.load(std::memory_order_acquire)) {
                t_atom_long v = -1;
                if (dictionary_getlong(d, k[i], &v) != QOR_ERR_NONE || v != i)
                    wrong.fetch_add(1);
                i = (i + 1) % 3;
            }
        });
        EXPECT_EQ(wrong.load(), 0) << round;
        object_free(d);
    }
}

// A value replaced in place while another thread reads it: every read is one
// of the values written, whole (never a type with the other value's word).
TEST(DictionaryThreads, AValueReplacedInPlaceReadsWhole)
{
    t_dictionary* d = dictionary_new();
    t_symbol* key = gensym("dicttest_inplace");
    dictionary_appendlong(d, key, 1);
    std::atomic<bool> stop {false};
    std::thread writer([&] {
        for (int i = 0; i < 200000 && !stop.load(); ++i) {
            dictionary_appendfloat(d, key, 2.5);
            dictionary_appendlong(d, key, 1);
            dictionary_appendsym(d, key, gensym("three"));
        }
        stop = true;
    });
    long torn = 0, reads = 0;
    while (!stop.load()) {
        t_atom a;
        if (dictionary_getatom(d, key, &a) != QOR_ERR_NONE)
            continue;
        ++reads;
        const bool whole = (atom_gettype(&a) == A_LONG && atom_getlong(&a) == 1) ||
                           (atom_gettype(&a) == A_FLOAT && atom_getfloat(&a) == 2.5) ||
                           (atom_gettype(&a) == A_SYM && atom_getsym(&a) == gensym("three"));
        torn += whole ? 0 : 1;
        t_atom_long n = 0;
        if (dictionary_getlong(d, key, &n) == QOR_ERR_NONE && n != 0 && n != 1 && n != 2)
            ++torn;   // a float 2.5 reads as 2; a symbol as 0 or an error
    }
    writer.join();
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
    object_free(d);
}

// Readers of one key while a writer deletes it, stores it again and replaces
// its value with numbers, symbols, strings, atom arrays and dictionaries (an
// owned value replaced or deleted is freed; a string read as a number or a
// symbol is turned into its symbol in place). Every read answers a value the
// key held, and no reader touches an entry or a value after it was given
// back (the sanitizer builds catch such a read even when it answers right).
// The other keys stay readable all along. Run with few keys (a short list,
// indexed once read often enough) and with enough for an index from the start.
TEST(DictionaryThreads, ReadersOfAKeyDeletedAndReplacedReadOnlyValuesItHeld)
{
    t_symbol* key = gensym("dicttest_contested");
    t_symbol* three = gensym("three");
    t_symbol* four = gensym("four");
    t_symbol* inner = gensym("dicttest_inner");
    const int kCycles = 4000;
    for (int stable : {2, 12}) {
        SCOPED_TRACE(stable);
        std::vector<t_symbol*> k;
        for (int i = 0; i < stable; ++i)
            k.push_back(gensym(("dicttest_contested_stable_" + std::to_string(i)).c_str()));
        t_dictionary* d = dictionary_new();
        for (int i = 0; i < stable; ++i)
            dictionary_appendlong(d, k[i], i);
        std::atomic<bool> done{false};
        std::atomic<long> wrong{0};
        std::atomic<long> seen{0};
        const auto bad = [&](const char* what) {
            if (wrong.fetch_add(1) < 5)
                ADD_FAILURE() << what;
        };
        qortest::run_together(4, [&](int t) {
            if (t == 0) {
                t_atom pair[2];
                atom_setlong(&pair[0], 5);
                atom_setlong(&pair[1], 6);
                for (int c = 0; c < kCycles; ++c) {
                    dictionary_appendlong(d, key, 1);
                    dictionary_appendfloat(d, key, 2.5);
                    dictionary_appendsym(d, key, three);
                    dictionary_appendstring(d, key, "four");
                    dictionary_appendatoms(d, key, 2, pair);
                    t_dictionary* sub = dictionary_new();
                    dictionary_appendlong(sub, inner, 7);
                    dictionary_appenddictionary(d, key, reinterpret_cast<t_object*>(sub));
                    dictionary_deleteentry(d, key);
                    dictionary_appendstring(d, key, "four");
                    dictionary_deleteentry(d, key);
                    dictionary_appendatoms(d, key, 2, pair);
                    dictionary_deleteentry(d, key);
                    dictionary_appendlong(d, key, 1);
                    dictionary_chuckentry(d, key);
                }
                done.store(true, std::memory_order_release);
                return;
            }
            long reads = 0;
            for (int i = 0; !done.load(std::memory_order_acquire); ++i, ++reads) {
                if (stable && i % 8 == 0) {
                    t_atom_long v = -1;
                    if (dictionary_getlong(d, k[i % stable], &v) != QOR_ERR_NONE || v != i % stable)
                        bad("a stable key lost its value");
                }
                switch ((i + t) % 9) {
                case 0: {
                    t_atom_long v = -1;
                    if (dictionary_getlong(d, key, &v) == QOR_ERR_NONE && v != 1 && v != 2 && v != 0)
                        bad("getlong read a value never stored");
                    break;
                }
                case 1: {
                    double v = -1;
                    if (dictionary_getfloat(d, key, &v) == QOR_ERR_NONE && v != 1 && v != 2.5 && v != 0)
                        bad("getfloat read a value never stored");
                    break;
                }
                case 2: {
                    t_symbol* s = nullptr;
                    if (dictionary_getsym(d, key, &s) == QOR_ERR_NONE && s != three && s != four)
                        bad("getsym read a symbol never stored");
                    break;
                }
                case 3: {
                    t_atom a;
                    if (dictionary_getatom(d, key, &a) != QOR_ERR_NONE)
                        break;
                    const bool held = (a.a_type == A_LONG && a.a_w.w_long == 1) ||
                                      (a.a_type == A_FLOAT && a.a_w.w_float == 2.5) ||
                                      (a.a_type == A_SYM && (a.a_w.w_sym == three || a.a_w.w_sym == four)) ||
                                      (a.a_type == A_OBJ && a.a_w.w_obj);   // not read: it may be gone already
                    if (!held)
                        bad("getatom read an atom never stored");
                    break;
                }
                case 4:
                    seen.fetch_add(dictionary_hasentry(d, key) + dictionary_entryisdictionary(d, key) +
                                   dictionary_entryisatomarray(d, key) + dictionary_entryisstring(d, key),
                                   std::memory_order_relaxed);
                    break;
                case 5: {
                    long n = 0;
                    t_atom* av = nullptr;   // not read: the atoms go with the value
                    if (dictionary_getatoms(d, key, &n, &av) == QOR_ERR_NONE && (n != 1 && n != 2))
                        bad("getatoms counted atoms never stored");
                    break;
                }
                case 6: {
                    long n = 0;
                    t_atom* av = nullptr;
                    if (qor::dictionaries::getatoms_read(d, key, 0, &n, &av) == QOR_ERR_NONE && (n != 1 && n != 2))
                        bad("getatoms_read counted atoms never stored");
                    break;
                }
                case 7: {
                    const qor::dictionaries::ReadScope scope(d);
                    t_atom_long v = -1;
                    t_symbol* s = nullptr;
                    if (dictionary_getlong(d, key, &v) == QOR_ERR_NONE && v != 1 && v != 2 && v != 0)
                        bad("getlong in a read scope read a value never stored");
                    if (dictionary_getsym(d, key, &s) == QOR_ERR_NONE && s != three && s != four)
                        bad("getsym in a read scope read a symbol never stored");
                    break;
                }
                default: {
                    t_object* o = nullptr;
                    dictionary_getdictionary(d, key, &o);   // not read: it may be gone already
                    seen.fetch_add(o ? 1 : 0, std::memory_order_relaxed);
                    break;
                }
                }
            }
            EXPECT_GT(reads, 0);
        });
        EXPECT_EQ(wrong.load(), 0);
        EXPECT_EQ(dictionary_hasentry(d, key), 0);
        for (int i = 0; i < stable; ++i) {
            t_atom_long v = -1;
            EXPECT_EQ(dictionary_getlong(d, k[i], &v), QOR_ERR_NONE);
            EXPECT_EQ(v, i);
        }
        object_free(d);
    }
}

// A test for the list calls that remove matching items: the entry of a key.
long dict_test_entry_has_key(void* item, void* key)
{
    return static_cast<t_dictionary_entry*>(item)->de_key == key;
}

// While another thread is inside a read (the grace section every getter holds
// while it reads what it found), an owned value replaced or deleted (by the
// dictionary's calls, or by list calls made on its list) is not freed under
// it; once that read has ended, the next dictionary made or freed
// frees it. When no thread reads, it is freed at once, as before.
TEST(DictionaryThreads, AValueReplacedOrDeletedWaitsForReadsUnderWay)
{
    struct Case {
        const char* what;
        void (*change)(t_dictionary*, t_symbol*);
    };
    const Case cases[] = {
        {"replaced", [](t_dictionary* d, t_symbol* k) { dictionary_appendlong(d, k, 1); }},
        {"deleted", [](t_dictionary* d, t_symbol* k) { dictionary_deleteentry(d, k); }},
        // taken out through the list calls made on the dictionary's list
        {"deleted through the list",
         [](t_dictionary* d, t_symbol* k) { linklist_deleteobject(d->d_linklist, dictionary_findentry(d, k)); }},
        {"pruned through the list",
         [](t_dictionary* d, t_symbol* k) { linklist_prune(d->d_linklist, dict_test_entry_has_key, k, 0); }},
        {"cleared through the list", [](t_dictionary* d, t_symbol*) { linklist_clear(d->d_linklist); }},
        // retirements are batched: batches closed and noted while the read
        // runs must still keep what was unlinked before it ended
        {"replaced, then replaced past several batches",
         [](t_dictionary* d, t_symbol* k) {
             dictionary_appendlong(d, k, 1);
             for (long i = 0; i < 3 * qor::dictionaries::kRetiredBatch; ++i)
                 dictionary_appendstring(d, k, "replaced again");
         }},
    };
    t_symbol* key = gensym("dicttest_grace");
    // other threads of the process may be inside a short read of their own:
    // what waits for them goes at one of the next few polls
    const auto freedSoon = [](const int& freed, int want) {
        for (int i = 0; i < 100000 && freed < want; ++i) {
            object_free(dictionary_new());
            std::this_thread::yield();
        }
        return freed;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int freed = 0;
        t_dictionary* d = dictionary_new();
        dictionary_appendobject(d, key, &newProbe(&freed)->ob);
        qortest::Handoff inside;
        std::thread reader([&inside] {
            const qor::grace::Section section;
            inside.arriveAndWait();
        });
        inside.waitArrived();
        c.change(d, key);
        for (long i = 0; i < 2 * qor::dictionaries::kRetiredPolls; ++i)
            object_free(dictionary_new());
        EXPECT_EQ(freed, 0);
        inside.release();
        reader.join();
        EXPECT_EQ(freedSoon(freed, 1), 1);
        dictionary_appendobject(d, key, &newProbe(&freed)->ob);
        c.change(d, key);
        EXPECT_EQ(freedSoon(freed, 2), 2);
        object_free(d);
    }
}

// Replacing an owned value a million times while another thread reads keeps
// what waits to be given back bounded (retirements are batched, each batch
// given back once the reads running when it closed have ended), and all of it
// goes once the reader stops. A reader preempted inside a read holds back
// what is retired meanwhile and, once it moves on, that batch waits at most
// for its next read: so beyond two batches, what waits is bounded by twice
// the longest time (in replacements) the reader was seen inside one read.
TEST(DictionaryThreads, ReplacementsBesideAReaderKeepRetiredMemoryBounded)
{
    const long kReplacements = 1000000;
    t_symbol* key = gensym("dicttest_bounded");
    t_symbol* other = gensym("dicttest_bounded_other");
    t_dictionary* d = dictionary_new();
    dictionary_appendlong(d, other, 7);
    int freed = 0;   // counted by the writer's thread, which gives values back
    long made = 0;
    std::atomic<bool> stop{false};
    std::atomic<qor::grace::Reader*> record{nullptr};
    std::atomic<long> wrong{0};
    std::thread reader([&] {
        bool first = true;
        while (!stop.load(std::memory_order_relaxed)) {
            t_atom_long v = 0;
            if (dictionary_getlong(d, other, &v) != QOR_ERR_NONE || v != 7)
                wrong.fetch_add(1, std::memory_order_relaxed);
            if (first)
                record.store(qor::grace::t_reader, std::memory_order_release);
            first = false;
        }
    });
    while (!record.load(std::memory_order_acquire))
        std::this_thread::yield();
    const qor::grace::Reader* r = record.load(std::memory_order_acquire);
    t_uint64 inside = 0;   // the reader's odd word while it is seen inside one read
    long run = 0, longest = 0, most = 0, mostWaiting = 0;
    for (long i = 0; i < kReplacements; ++i) {
        dictionary_appendobject(d, key, &newProbe(&freed)->ob);
        ++made;
        const t_uint64 q = r->seq.load(std::memory_order_acquire);
        run = (q & 1) && q == inside ? run + 1 : 1;
        inside = q;
        longest = std::max(longest, run);
        const long waiting = made - 1 - freed;
        mostWaiting = std::max(mostWaiting, waiting);
        most = std::max(most, waiting - 2 * longest);
    }
    stop = true;
    reader.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_LE(most, 2 * qor::dictionaries::kRetiredBatch + 4)
        << "most waiting at once: " << mostWaiting << ", longest read: " << longest;
    for (long i = 0; i < 4 * qor::dictionaries::kRetiredPolls && made - 1 - freed > 0; ++i)
        object_free(dictionary_new());
    EXPECT_EQ(made - 1 - freed, 0);
    object_free(d);
    EXPECT_EQ(made - freed, 0);
}

namespace {

// The two ways a writer replaces all of a dictionary's entries again and
// again, each with few keys (a short list) and with enough for an index.
struct WholeReplacement {
    const char* what;
    bool blob;   // loaded from text, else cleared and filled again
    int keys;
};
constexpr WholeReplacement kWholeReplacements[] = {{"clear and refill, short", false, 2},
                                                   {"clear and refill, indexed", false, 12},
                                                   {"blob loaded, short", true, 2},
                                                   {"blob loaded, indexed", true, 12}};

// What the threads of a test found wrong: counted, the first few reported.
struct Faults {
    std::atomic<long> count{0};
    void operator()(const std::string& what)
    {
        if (count.fetch_add(1) < 5)
            ADD_FAILURE() << what;
    }
};

// The keys a whole replacement stores, named prefix then their index, and a
// blob holding each with its index as value (and text with "words" when given).
struct ReplacementKeys {
    std::vector<t_symbol*> k;
    std::string blob;
};

ReplacementKeys replacement_keys(const std::string& prefix, int keys, t_symbol* text = nullptr)
{
    ReplacementKeys r;
    r.blob = "{";
    for (int i = 0; i < keys; ++i) {
        r.k.push_back(gensym((prefix + std::to_string(i)).c_str()));
        r.blob += std::string(i ? ", " : "") + "\"" + r.k.back()->s_name + "\": " + std::to_string(i);
    }
    if (text)
        r.blob += std::string(keys ? ", " : "") + "\"" + text->s_name + "\": \"words\"";
    r.blob += "}";
    return r;
}

bool load_blob(t_dictionary* d, const std::string& blob)
{
    return dictionary_deserializeblob(d, static_cast<long>(blob.size()), blob.c_str()) == QOR_ERR_NONE;
}

// The writer of a whole replacement: cycles times, loads the blob, or fills
// the dictionary with the keys (and text) and clears it; a failed load is bad.
void replace_wholly(t_dictionary* d, const WholeReplacement& c, const ReplacementKeys& r, t_symbol* text,
                    int cycles, Faults& bad)
{
    for (int n = 0; n < cycles; ++n) {
        if (c.blob) {
            if (!load_blob(d, r.blob))
                bad("the blob did not load");
            continue;
        }
        for (int i = 0; i < c.keys; ++i)
            dictionary_appendlong(d, r.k[i], i);
        if (text)
            dictionary_appendstring(d, text, "words");
        dictionary_clear(d);
    }
}

}  // namespace

// Readers beside a writer that replaces all the dictionary's entries again
// and again, either clearing it and filling it again or loading a blob into
// it: a key is found with the value it was stored with, or (clearing) not
// found between the clear and its store, while a loaded blob's keys are found
// at every read, the old entries or the new; no reader touches a list or entry
// after it was given back (the sanitizer builds catch such a read, and the
// thread sanitizer an unsynchronised read of the dictionary's containers). Run
// with few keys (a short list) and with enough for an index, and with readers
// inside read scopes too.
TEST(DictionaryThreads, ReadersBesideAWholeReplacementReadOnlyWhatWasStored)
{
    const int kCycles = 3000;
    t_symbol* text = gensym("dicttest_clear_text");
    for (const WholeReplacement& c : kWholeReplacements) {
        SCOPED_TRACE(c.what);
        const int keys = c.keys;
        const ReplacementKeys r = replacement_keys("dicttest_clear_", keys, text);
        const std::vector<t_symbol*>& k = r.k;
        t_dictionary* d = dictionary_new();
        if (c.blob) {
            ASSERT_TRUE(load_blob(d, r.blob));
        }
        std::atomic<bool> done{false};
        Faults bad;
        // what a read answered: the value stored, or (clearing) nothing
        const auto check = [&](t_errorcode err, bool right, const char* what) {
            if (err != QOR_ERR_NONE && c.blob)
                bad(std::string(what) + " found nothing beside a load");
            else if (err == QOR_ERR_NONE && !right)
                bad(std::string(what) + " read a value never stored");
        };
        qortest::run_together(4, [&](int t) {
            if (t == 0) {
                replace_wholly(d, c, r, text, kCycles, bad);
                done.store(true, std::memory_order_release);
                return;
            }
            for (int i = 0; !done.load(std::memory_order_acquire); ++i) {
                const int at = i % keys;
                if (t == 3 && i % 4 == 0) {
                    const qor::dictionaries::ReadScope scope(d);
                    t_atom_long v = -1;
                    const t_errorcode err = dictionary_getlong(d, k[at], &v);
                    check(err, v == at, "getlong in a read scope");
                    continue;
                }
                t_atom_long v = -1;
                const t_errorcode err = dictionary_getlong(d, k[at], &v);
                check(err, v == at, "getlong");
                t_symbol* s = nullptr;
                const t_errorcode found = dictionary_getsym(d, text, &s);
                check(found, s == gensym("words"), "getsym");
            }
        });
        EXPECT_EQ(bad.count.load(), 0);
        EXPECT_EQ(dictionary_getentrycount(d), c.blob ? keys + 1 : 0);
        object_free(d);
    }
}

// Walkers beside a writer that replaces all the dictionary's entries again
// and again (cleared and filled again, or a blob loaded): a walk over the
// entries (funall), a listing of the keys and a count each see one list whole,
// whose entries hold the values they were stored with, and never a list or
// entry after it was given back (the sanitizer builds catch such a read, the
// thread sanitizer an unsynchronised read of the dictionary's list).
TEST(DictionaryThreads, WalkersBesideAWholeReplacementSeeOnlyWhatWasStored)
{
    const int kCycles = 2000;
    for (const WholeReplacement& c : kWholeReplacements) {
        SCOPED_TRACE(c.what);
        const int keys = c.keys;
        const ReplacementKeys r = replacement_keys("dicttest_walk_", keys);
        const std::vector<t_symbol*>& k = r.k;
        t_dictionary* d = dictionary_new();
        if (c.blob) {
            ASSERT_TRUE(load_blob(d, r.blob));
        }
        std::atomic<bool> done{false};
        Faults bad;
        // the index of a key of the table, or -1
        const auto index_of = [](const std::vector<t_symbol*>& k, t_symbol* key) {
            const auto at = std::find(k.begin(), k.end(), key);
            return at == k.end() ? -1L : static_cast<long>(at - k.begin());
        };
        struct Walk {
            const std::vector<t_symbol*>* k;
            long (*index_of)(const std::vector<t_symbol*>&, t_symbol*);
            long seen = 0;
            long wrong = 0;
        };
        qortest::run_together(4, [&](int t) {
            if (t == 0) {
                replace_wholly(d, c, r, nullptr, kCycles, bad);
                done.store(true, std::memory_order_release);
                return;
            }
            while (!done.load(std::memory_order_acquire)) {
                if (t == 1) {
                    Walk w{&k, index_of};
                    dictionary_funall(d, fn_cast<method>(+[](t_dictionary_entry* e, Walk* w) {
                                          const long at = w->index_of(*w->k, e->de_key);
                                          t_atom v;
                                          qor::valuekit::atom_load(&v, &e->de_value);
                                          if (at < 0 || v.a_type != A_LONG || v.a_w.w_long != at)
                                              ++w->wrong;
                                          ++w->seen;
                                      }),
                                      &w);
                    if (w.wrong)
                        bad("funall was handed an entry never stored");
                    if (c.blob ? w.seen != keys : w.seen > keys)
                        bad("funall walked " + std::to_string(w.seen) + " entries");
                } else if (t == 2) {
                    long n = 0;
                    t_symbol** got = nullptr;
                    if (dictionary_getkeys_ordered(d, &n, &got) != QOR_ERR_NONE)
                        bad("getkeys_ordered failed");
                    for (long i = 0; i < n; ++i)
                        if (index_of(k, got[i]) != i)
                            bad("getkeys_ordered listed a key out of place");
                    if (c.blob && n != keys)
                        bad("getkeys_ordered listed " + std::to_string(n) + " keys beside a load");
                    dictionary_freekeys(d, n, got);
                } else {
                    const t_atom_long n = dictionary_getentrycount(d);
                    if (n < 0 || n > keys || (c.blob && n != keys))
                        bad("getentrycount answered " + std::to_string(n));
                }
            }
        });
        EXPECT_EQ(bad.count.load(), 0);
        EXPECT_EQ(dictionary_getentrycount(d), c.blob ? keys : 0);
        object_free(d);
    }
}

// Changes on other threads beside a writer that replaces all the
// dictionary's entries again and again (cleared and filled again, or a blob
// loaded): adds, replacements and removals (one by one, several at once,
// values that the dictionary owns) each land wholly before a replacement or in
// the new list, and never touch a list, table or entry after it was given back
// (the sanitizer builds catch such a use, the thread sanitizer an
// unsynchronised one). At the end the dictionary's list and its filled table
// hold the same keys, each with a value that was stored under it.
TEST(DictionaryThreads, ChangesBesideAWholeReplacementLandWholeInOneList)
{
    const int kCycles = 1500;
    for (const WholeReplacement& c : kWholeReplacements) {
        SCOPED_TRACE(c.what);
        const int keys = c.keys;
        const ReplacementKeys r = replacement_keys("dicttest_change_", keys);
        const std::vector<t_symbol*>& k = r.k;
        // keys of the changing threads, each stored with its index as value
        std::vector<t_symbol*> mine;
        for (int i = 0; i < 8; ++i)
            mine.push_back(gensym(("dicttest_change_mine_" + std::to_string(i)).c_str()));
        t_symbol* text = gensym("dicttest_change_text");
        const auto index_of = [&](t_symbol* key) {
            for (size_t i = 0; i < k.size(); ++i)
                if (k[i] == key)
                    return static_cast<long>(i);
            for (size_t i = 0; i < mine.size(); ++i)
                if (mine[i] == key)
                    return static_cast<long>(i);
            return -1L;
        };
        t_dictionary* d = dictionary_new();
        if (c.blob) {
            ASSERT_TRUE(load_blob(d, r.blob));
        }
        std::atomic<bool> done{false};
        Faults bad;
        qortest::run_together(4, [&](int t) {
            if (t == 0) {
                replace_wholly(d, c, r, nullptr, kCycles, bad);
                done.store(true, std::memory_order_release);
                return;
            }
            for (int i = 0; !done.load(std::memory_order_acquire); ++i) {
                const int at = i % static_cast<int>(mine.size());
                if (t == 1) {
                    // one by one: a new key, a value replaced, an owned value, removals
                    dictionary_appendlong(d, mine[at], at);
                    dictionary_appendlong(d, k[i % keys], i % keys);
                    dictionary_appendstring(d, text, "words");
                    if (i % 3 == 0)
                        dictionary_deleteentry(d, text);
                    if (i % 2 == 0)
                        dictionary_chuckentry(d, mine[at]);   // a plain value: nothing to hand back
                    else
                        dictionary_deleteentry(d, mine[at]);
                } else if (t == 2) {
                    // several at once, some new, some there already
                    t_symbol* batch_keys[3] = {mine[at], k[i % keys], mine[(at + 3) % mine.size()]};
                    t_atom values[3];
                    atom_setlong(&values[0], at);
                    atom_setlong(&values[1], i % keys);
                    atom_setlong(&values[2], static_cast<t_atom_long>((at + 3) % mine.size()));
                    qor::dictionaries::append_each(d, 3, batch_keys, values, i % 2 == 0);
                    if (i % 5 == 0)
                        dictionary_deleteentry(d, batch_keys[2]);
                } else {
                    // reads, and a listing of the keys through the table, which fills it
                    t_atom_long v = -1;
                    if (dictionary_getlong(d, mine[at], &v) == QOR_ERR_NONE && v != at)
                        bad("a key read a value never stored under it");
                    if (i % 16 == 0) {
                        long n = 0;
                        t_symbol** got = nullptr;
                        if (dictionary_getkeys(d, &n, &got) == QOR_ERR_NONE)
                            dictionary_freekeys(d, n, got);
                    }
                }
            }
        });
        EXPECT_EQ(bad.count.load(), 0);
        // the list and the table hold the same keys, each value the one stored
        std::vector<std::string> listed = orderedKeys(d);
        long n = 0;
        t_symbol** got = nullptr;
        ASSERT_EQ(dictionary_getkeys(d, &n, &got), QOR_ERR_NONE);
        std::vector<std::string> tabled;
        for (long i = 0; i < n; ++i)
            tabled.emplace_back(got[i]->s_name);
        dictionary_freekeys(d, n, got);
        std::sort(listed.begin(), listed.end());
        std::sort(tabled.begin(), tabled.end());
        EXPECT_EQ(listed, tabled);
        EXPECT_EQ(std::adjacent_find(listed.begin(), listed.end()), listed.end()) << "a key listed twice";
        for (const std::string& name : listed) {
            t_symbol* key = gensym(name.c_str());
            if (key == text)
                continue;
            t_atom_long v = -1;
            EXPECT_EQ(dictionary_getlong(d, key, &v), QOR_ERR_NONE) << name;
            EXPECT_EQ(v, index_of(key)) << name;
        }
        object_free(d);
    }
}

namespace {

// The list calls that take a dictionary's entries out of its list with their
// items, made directly on the list: each removes the entry of one key, or
// (clearing) every entry.
struct ListRemoval {
    const char* what;
    void (*remove)(t_dictionary* d, t_symbol* key);
    bool removes_all;
};

const ListRemoval kListRemovals[] = {
    {"deleteindex",
     [](t_dictionary* d, t_symbol* key) {
         if (t_dictionary_entry* e = dictionary_findentry(d, key))
             linklist_deleteindex(d->d_linklist, linklist_objptr2index(d->d_linklist, e));
     },
     false},
    {"deleteobject",
     [](t_dictionary* d, t_symbol* key) {
         if (t_dictionary_entry* e = dictionary_findentry(d, key))
             linklist_deleteobject(d->d_linklist, e);
     },
     false},
    {"deleteptr",
     [](t_dictionary* d, t_symbol* key) {
         if (t_dictionary_entry* e = dictionary_findentry(d, key))
             linklist_deleteptr(d->d_linklist, linklist_objptr2nodeptr(d->d_linklist, e));
     },
     false},
    {"removenode, then its node freed",
     [](t_dictionary* d, t_symbol* key) {
         t_dictionary_entry* e = dictionary_findentry(d, key);
         t_llelem* node = e ? linklist_objptr2nodeptr(d->d_linklist, e) : nullptr;
         if (!node)
             return;
         linklist_removenode(d->d_linklist, node);
         linklistelem_free(d->d_linklist, node);
     },
     false},
    {"deleteobjrange",
     [](t_dictionary* d, t_symbol* key) {
         void* items[2] = {dictionary_findentry(d, key), nullptr};
         if (items[0])
             linklist_deleteobjrange(d->d_linklist, items);
     },
     false},
    {"prune",
     [](t_dictionary* d, t_symbol* key) { linklist_prune(d->d_linklist, dict_test_entry_has_key, key, 0); },
     false},
    {"clear", [](t_dictionary* d, t_symbol*) { linklist_clear(d->d_linklist); }, true},
};

}  // namespace

// Readers beside a writer that takes entries out of the dictionary's list
// through the list calls (one key's entry, or all of them), then stores them
// again: a key is found with the value it was stored with or not at all, and
// no reader reads an entry or an owned value after it was given back (the
// address sanitizer catches such a read, the thread sanitizer the free racing
// it). Every owned value removed is freed once. Run with few keys (a short
// list) and with enough for an index.
TEST(DictionaryThreads, ReadersBesideListCallsThatRemoveEntriesReadOnlyWhatWasStored)
{
    const int kCycles = 1500;
    t_symbol* text = gensym("dicttest_listcall_text");
    t_symbol* owned = gensym("dicttest_listcall_owned");
    t_symbol* words = gensym("words");
    for (const ListRemoval& c : kListRemovals) {
        for (int keys : {2, 12}) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(keys) + " keys");
            const std::vector<t_symbol*> k = replacement_keys("dicttest_listcall_", keys).k;
            t_dictionary* d = dictionary_new();
            int freed = 0;   // counted on the writer's thread (which gives values back) and after it
            int made = 0;
            std::atomic<bool> done{false};
            Faults bad;
            qortest::run_together(3, [&](int t) {
                if (t == 0) {
                    for (int n = 0; n < kCycles; ++n) {
                        for (int i = 0; i < keys; ++i)
                            dictionary_appendlong(d, k[i], i);
                        dictionary_appendstring(d, text, "words");
                        dictionary_appendobject(d, owned, &newProbe(&freed)->ob);
                        ++made;
                        c.remove(d, k[n % keys]);
                        c.remove(d, text);
                        c.remove(d, owned);
                    }
                    done.store(true, std::memory_order_release);
                    return;
                }
                for (int i = 0; !done.load(std::memory_order_acquire); ++i) {
                    const int at = (i + t) % keys;
                    t_atom_long v = -1;
                    if (dictionary_getlong(d, k[at], &v) == QOR_ERR_NONE && v != at)
                        bad("getlong read a value never stored");
                    t_symbol* s = nullptr;
                    if (dictionary_getsym(d, text, &s) == QOR_ERR_NONE && s != words)
                        bad("getsym read a symbol never stored");
                    t_atom a;
                    if (dictionary_getatom(d, owned, &a) == QOR_ERR_NONE && a.a_type != A_OBJ)
                        bad("getatom read an atom never stored");
                    long ac = 0;
                    t_atom* av = nullptr;
                    if (dictionary_getatoms(d, text, &ac, &av) == QOR_ERR_NONE && ac != 1)
                        bad("getatoms counted atoms never stored");
                }
            });
            EXPECT_EQ(bad.count.load(), 0);
            EXPECT_EQ(dictionary_getentrycount(d), c.removes_all ? 0 : keys - 1);
            EXPECT_EQ(dictionary_hasentry(d, owned), 0);
            for (int i = 0; i < keys && !c.removes_all; ++i) {
                t_atom_long v = -1;
                const bool removed = i == (kCycles - 1) % keys;
                EXPECT_EQ(dictionary_getlong(d, k[i], &v), removed ? QOR_ERR_GENERIC : QOR_ERR_NONE) << i;
                if (!removed) {
                    EXPECT_EQ(v, i) << i;
                }
            }
            object_free(d);
            EXPECT_EQ(settled(freed), made);
        }
    }
}

// The same list calls on a dictionary whose table was filled (a table call
// made on it): the entries they take out leave the table too, so a table
// lookup afterwards finds nothing, and never the entry given back (the
// address sanitizer catches a read of it). The keys left are still found
// through the table, each with its own entry.
TEST(DictionaryThreads, ListCallsThatRemoveEntriesTakeThemOutOfAFilledTable)
{
    const std::vector<t_symbol*> k = replacement_keys("dicttest_listcall_table_", 3).k;
    t_symbol* gone = gensym("dicttest_listcall_table_gone");
    for (const ListRemoval& c : kListRemovals) {
        SCOPED_TRACE(c.what);
        t_dictionary* d = dictionary_new();
        for (size_t i = 0; i < k.size(); ++i)
            dictionary_appendlong(d, k[i], static_cast<t_atom_long>(i));
        dictionary_appendlong(d, gone, 9);
        t_object* found = nullptr;
        ASSERT_EQ(hashtab_lookup(d->d_hashtab, gone, &found), QOR_ERR_NONE);   // fills the table
        c.remove(d, gone);
        ASSERT_TRUE(qor::dictionaries::drain_retired());   // what was retired is given back
        found = nullptr;
        EXPECT_NE(hashtab_lookup(d->d_hashtab, gone, &found), QOR_ERR_NONE);
        if (found) {
            EXPECT_EQ(reinterpret_cast<t_dictionary_entry*>(found)->de_key, gone);
        }
        EXPECT_EQ(dictionary_hasentry(d, gone), 0);
        for (t_symbol* key : k) {
            found = nullptr;
            const bool listed = hashtab_lookup(d->d_hashtab, key, &found) == QOR_ERR_NONE;
            EXPECT_EQ(listed, !c.removes_all) << key->s_name;
            if (found) {
                EXPECT_EQ(reinterpret_cast<t_dictionary_entry*>(found)->de_key, key);
            }
        }
        object_free(d);
    }
}

// New keys added one after another, each removed at once by another thread
// (through the list calls, or the dictionary's own removal) while a third
// looks it up in the table, on a dictionary whose table was filled: once all
// are done the table lists exactly the entries of the list, each key with the
// entry the dictionary finds, never one taken out and given back (an add that
// put its entry into the table after the removal had taken it out of the
// table would leave it there, as would a removal that took out the entry of
// the add after it).
TEST(DictionaryThreads, AddsBesideRemovalsLeaveTheFilledTableWithTheListsEntries)
{
    const int kKeys = 1500;
    const std::vector<t_symbol*> k = replacement_keys("dicttest_addremove_", kKeys).k;
    struct Removal {
        const char* what;
        void (*remove)(t_dictionary* d, t_symbol* key);
    };
    std::vector<Removal> removals;
    for (const ListRemoval& c : kListRemovals)
        removals.push_back({c.what, c.remove});
    removals.push_back({"deleteentry", [](t_dictionary* d, t_symbol* key) { dictionary_deleteentry(d, key); }});
    removals.push_back({"chuckentry", [](t_dictionary* d, t_symbol* key) { dictionary_chuckentry(d, key); }});
    for (const Removal& c : removals) {
        SCOPED_TRACE(c.what);
        t_dictionary* d = dictionary_new();
        EXPECT_EQ(hashtab_getsize(d->d_hashtab), 0);   // fills the table
        std::atomic<int> adding{0};   // the key being added
        std::atomic<bool> done{false};
        qortest::run_together(3, [&](int t) {
            if (t == 0) {
                for (int n = 0; n < kKeys; ++n) {
                    adding.store(n, std::memory_order_release);
                    dictionary_appendlong(d, k[n], n);
                }
                done.store(true, std::memory_order_release);
                return;
            }
            while (!done.load(std::memory_order_acquire)) {
                t_symbol* key = k[adding.load(std::memory_order_acquire)];
                if (t == 1) {
                    c.remove(d, key);
                } else {
                    t_object* found = nullptr;   // the table's own readers
                    hashtab_lookup(d->d_hashtab, key, &found);
                }
            }
        });
        ASSERT_TRUE(qor::dictionaries::drain_retired());
        int wrong = 0;
        for (t_symbol* key : k) {
            t_object* listed = nullptr;
            hashtab_lookup(d->d_hashtab, key, &listed);
            if (listed != reinterpret_cast<t_object*>(dictionary_findentry(d, key)))
                ++wrong;
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(hashtab_getsize(d->d_hashtab), dictionary_getentrycount(d));
        object_free(d);
    }
}

// A thread that can get no record for its grace sections (memory out) would
// read entries that writers on other threads give back at once, since they do
// not wait for it: its reads fail instead, with the out value cleared, and its
// changes fail, until it gets a record again.
TEST(DictionaryThreads, AThreadWithNoReaderRecordFailsItsReadsCleanly)
{
    t_dictionary* d = dictionary_new();
    t_symbol* number = gensym("dicttest_norecord_number");
    t_symbol* text = gensym("dicttest_norecord_text");
    t_symbol* list = gensym("dicttest_norecord_list");
    ASSERT_EQ(dictionary_appendlong(d, number, 42), QOR_ERR_NONE);
    ASSERT_EQ(dictionary_appendsym(d, text, gensym("words")), QOR_ERR_NONE);
    t_atom two[2];
    atom_setlong(&two[0], 1);
    atom_setlong(&two[1], 2);
    ASSERT_EQ(dictionary_appendatoms(d, list, 2, two), QOR_ERR_NONE);
    std::thread([&] {
        qor::grace::refuse_records_for_test(true);
        t_atom_long v = 99;
        EXPECT_EQ(dictionary_getlong(d, number, &v), QOR_ERR_OUT_OF_MEM);
        EXPECT_EQ(v, 0);
        double f = 9.5;
        EXPECT_EQ(dictionary_getfloat(d, number, &f), QOR_ERR_OUT_OF_MEM);
        EXPECT_EQ(f, 0.0);
        t_atom a;
        atom_setlong(&a, 99);
        EXPECT_EQ(dictionary_getatom(d, text, &a), QOR_ERR_OUT_OF_MEM);
        EXPECT_EQ(a.a_type, A_NOTHING);
        t_object* o = reinterpret_cast<t_object*>(d);
        EXPECT_EQ(dictionary_getatomarray(d, list, &o), QOR_ERR_OUT_OF_MEM);
        EXPECT_EQ(o, nullptr);
        EXPECT_EQ(dictionary_hasentry(d, number), 0);
        EXPECT_EQ(dictionary_getentrycount(d), 0);
        long n = 5;
        t_symbol** keys = nullptr;
        EXPECT_NE(dictionary_getkeys_ordered(d, &n, &keys), QOR_ERR_NONE);
        EXPECT_EQ(n, 0);
        EXPECT_EQ(keys, nullptr);
        EXPECT_NE(dictionary_appendlong(d, gensym("dicttest_norecord_new"), 1), QOR_ERR_NONE);
        EXPECT_NE(dictionary_deleteentry(d, number), QOR_ERR_NONE);
        // with a record again, the thread reads as before
        qor::grace::refuse_records_for_test(false);
        EXPECT_EQ(dictionary_getlong(d, number, &v), QOR_ERR_NONE);
        EXPECT_EQ(v, 42);
    }).join();
    EXPECT_EQ(orderedKeys(d), (std::vector<std::string>{number->s_name, text->s_name, list->s_name}));
    object_free(d);
}

// A read scope taken before its own thread replaces the dictionary's entries
// with new ones of the same keys (clearing it and filling it again, or loading
// a blob into it) answers the new values, not the replaced entries (whose list
// may have the same change count and sequence word).
TEST(DictionaryReadScope, EntriesReplacedInTheScopeAreAnsweredFromTheNewEntries)
{
    t_symbol* a = gensym("dicttest_scope_clear_a");
    t_symbol* b = gensym("dicttest_scope_clear_b");
    const auto refill = [&](t_dictionary* d) {
        ASSERT_EQ(dictionary_clear(d), QOR_ERR_NONE);
        t_atom_long v = 0;
        EXPECT_NE(dictionary_getlong(d, a, &v), QOR_ERR_NONE);
        dictionary_appendlong(d, a, 10);
        dictionary_appendlong(d, b, 20);
    };
    const auto load = [&](t_dictionary* d) {
        const char* blob = "{\"dicttest_scope_clear_a\": 10, \"dicttest_scope_clear_b\": 20}";
        ASSERT_EQ(dictionary_deserializeblob(d, static_cast<long>(std::strlen(blob)), blob), QOR_ERR_NONE);
    };
    for (const auto& [name, replace] :
         {std::pair<const char*, std::function<void(t_dictionary*)>>{"clear and refill", refill}, {"blob loaded", load}}) {
        SCOPED_TRACE(name);
        t_dictionary* d = dictionary_new();
        dictionary_appendlong(d, a, 1);
        dictionary_appendlong(d, b, 2);
        {
            const qor::dictionaries::ReadScope scope(d);
            t_atom_long v = 0;
            ASSERT_EQ(dictionary_getlong(d, a, &v), QOR_ERR_NONE);
            EXPECT_EQ(v, 1);
            replace(d);
            ASSERT_EQ(dictionary_getlong(d, a, &v), QOR_ERR_NONE);
            EXPECT_EQ(v, 10);
            ASSERT_EQ(dictionary_getlong(d, b, &v), QOR_ERR_NONE);
            EXPECT_EQ(v, 20);
        }
        object_free(d);
    }
}

// A thread's thread_local objects are destroyed as it ends, after it last
// read; one whose destructor reads a dictionary still reads inside a grace
// section: an owned value another thread deletes (and stores again) meanwhile
// is not given back under that read.
struct ReadsAsTheThreadEnds {
    t_dictionary* d = nullptr;
    t_symbol* key = nullptr;
    qortest::Handoff* inside = nullptr;
    int* result = nullptr;
    ~ReadsAsTheThreadEnds()
    {
        if (!d)
            return;
        const qor::grace::Section section;
        t_object* o = nullptr;
        dictionary_getobject(d, key, &o);
        inside->arriveAndWait();
        // read after the other thread deleted it: still the probe, not freed
        *result = o ? *reinterpret_cast<Probe*>(o)->freed : -2;
    }
};
thread_local ReadsAsTheThreadEnds t_reads_as_the_thread_ends;

TEST(DictionaryThreads, AReadInAThreadsEndingDestructorKeepsWhatItHolds)
{
    t_symbol* key = gensym("dicttest_thread_end");
    int freed = 0;
    int seenInside = -1;
    t_dictionary* d = dictionary_new();
    dictionary_appendobject(d, key, &newProbe(&freed)->ob);
    qortest::Handoff inside;
    std::thread ending([&] {
        // made first, so destroyed after what the thread's first read set up
        ReadsAsTheThreadEnds& r = t_reads_as_the_thread_ends;
        r.d = d;
        r.key = key;
        r.inside = &inside;
        r.result = &seenInside;
        t_atom_long v = 0;
        dictionary_getlong(d, key, &v);   // the thread's first read
    });
    inside.waitArrived();
    dictionary_deleteentry(d, key);
    int other = 0;
    dictionary_appendobject(d, key, &newProbe(&other)->ob);
    dictionary_deleteentry(d, key);
    for (long i = 0; i < 2 * qor::dictionaries::kRetiredPolls; ++i)
        object_free(dictionary_new());
    EXPECT_EQ(freed, 0);
    inside.release();
    ending.join();
    EXPECT_EQ(seenInside, 0);
    for (int i = 0; i < 100000 && (freed < 1 || other < 1); ++i)
        object_free(dictionary_new());
    EXPECT_EQ(settled(freed), 1);
    EXPECT_EQ(other, 1);
    object_free(d);
}

// Several keys stored at once go in as the same keys stored one by one would:
// same order, values, ownership (a replaced owned object freed, the same object
// stored again kept), table contents and notices to the table's clients,
// whatever state the dictionary is in (its table filled or not, indexed or
// not, read-only, more keys than one batch holds).
TEST(DictionaryBatch, KeysStoredAtOnceEndAsStoredOneByOne)
{
    t_class* listener_class = tableListenerClass();
    struct Case {
        const char* what;
        int before;   // keys the dictionary holds first (many: it is indexed)
        bool filled;
        bool listened;
        bool readonly;
        int added;    // new keys stored after the fixed ones
    };
    const Case cases[] = {
        {"fresh", 0, false, false, false, 0},
        {"table filled", 2, true, false, false, 0},
        {"clients listening, table not filled", 2, false, true, false, 0},
        {"clients listening, table filled", 2, true, true, false, 0},
        {"indexed", 40, false, false, false, 3},
        {"readonly", 2, false, false, true, 0},
        {"more than one batch", 2, true, true, false, 30},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        struct Result {
            std::vector<std::string> keys;
            std::vector<std::string> texts;
            std::vector<std::pair<std::string, std::string>> notices;
            long table_size = 0;
            bool table_finds_all = true;
            int replaced_freed = 0;
            int kept_freed = 0;
            int added_freed = 0;
        };
        auto run = [&](bool at_once) {
            Result r;
            t_dictionary* d = dictionary_new();
            int kept_freed = 0;
            Probe* kept = newProbe(&kept_freed);
            dictionary_appendlong(d, gensym("b_x"), 1);
            dictionary_appendobject(d, gensym("b_replaced"), reinterpret_cast<t_object*>(newProbe(&r.replaced_freed)));
            dictionary_appendobject(d, gensym("b_kept"), reinterpret_cast<t_object*>(kept));
            for (int i = 0; i < k.before; ++i)
                dictionary_appendlong(d, gensym(("b_before_" + std::to_string(i)).c_str()), i);
            if (k.readonly)
                dictionary_readonly(d, 1);
            if (k.filled)
                hashtab_getsize(d->d_hashtab);
            TableListener* listener = nullptr;
            if (k.listened) {
                listener = static_cast<TableListener*>(object_alloc(listener_class));
                object_attach_byptr_register(listener, d->d_hashtab, gensym("nobox"));
            }
            s_tableNotices.clear();
            std::vector<t_symbol*> keys = {gensym("b_new"), gensym("b_x"), gensym("b_replaced"), gensym("b_kept"),
                                           gensym("b_obj"), gensym("b_new")};
            std::vector<t_atom> values(keys.size());
            atom_setsym(&values[0], gensym("first"));
            atom_setfloat(&values[1], 2.5);
            atom_setlong(&values[2], 9);
            atom_setobj(&values[3], reinterpret_cast<t_object*>(kept));
            atom_setobj(&values[4], reinterpret_cast<t_object*>(newProbe(&r.added_freed)));
            atom_setsym(&values[5], gensym("second"));   // a key given twice: the later value stays
            for (int i = 0; i < k.added; ++i) {
                keys.push_back(gensym(("b_added_" + std::to_string(i)).c_str()));
                t_atom a;
                atom_setlong(&a, 100 + i);
                values.push_back(a);
            }
            if (at_once) {
                const long n = static_cast<long>(keys.size());
                EXPECT_EQ(qor::dictionaries::append_each(d, n, keys.data(), values.data()), 0);
                for (const t_atom& a : values)
                    EXPECT_EQ(atom_gettype(&a), A_NOTHING);   // every value now the dictionary's
            } else {
                for (size_t i = 0; i < keys.size(); ++i)
                    EXPECT_EQ(dictionary_appendatom_flags(d, keys[i], &values[i], 0), QOR_ERR_NONE);
            }
            r.notices = s_tableNotices;
            r.kept_freed = kept_freed;
            r.keys = orderedKeys(d);
            for (const std::string& key : r.keys) {
                t_atom a;
                dictionary_getatom(d, gensym(key.c_str()), &a);
                switch (atom_gettype(&a)) {
                case A_LONG: r.texts.push_back(std::to_string(atom_getlong(&a))); break;
                case A_FLOAT: r.texts.push_back(std::to_string(atom_getfloat(&a))); break;
                case A_SYM: r.texts.push_back(atom_getsym(&a)->s_name); break;
                case A_OBJ: r.texts.push_back("object"); break;
                default: r.texts.push_back("?"); break;
                }
            }
            r.table_size = hashtab_getsize(d->d_hashtab);
            for (const std::string& key : r.keys) {
                t_object* e = nullptr;
                if (hashtab_lookup(d->d_hashtab, gensym(key.c_str()), &e) != QOR_ERR_NONE)
                    r.table_finds_all = false;
            }
            if (listener) {
                object_detach_byptr(listener, d->d_hashtab);
                object_free(listener);
            }
            object_free(d);
            EXPECT_EQ(settled(kept_freed), 1);   // freed once, with the dictionary
            return r;
        };
        const Result one_by_one = run(false);
        const Result at_once = run(true);
        EXPECT_EQ(at_once.keys, one_by_one.keys);
        EXPECT_EQ(at_once.texts, one_by_one.texts);
        EXPECT_EQ(at_once.notices, one_by_one.notices);
        EXPECT_EQ(at_once.table_size, one_by_one.table_size);
        EXPECT_TRUE(at_once.table_finds_all);
        EXPECT_TRUE(qor::dictionaries::drain_retired());
        EXPECT_EQ(at_once.replaced_freed, 1);
        EXPECT_EQ(at_once.kept_freed, 0);   // stored again under its own key: not freed then
        EXPECT_EQ(at_once.added_freed, 1);  // freed with the dictionary
        if (k.listened) {
            EXPECT_FALSE(at_once.notices.empty());
        }
        EXPECT_EQ(at_once.keys.size(), static_cast<size_t>(3 + k.before + 2 + k.added));
    }
}


// Reads inside a read scope answer what the dictionary holds after every kind
// of change made in the scope (through the dictionary, behind it through its
// list and table, a shared default written), more changes than the scope
// lists again, a scope for a dictionary with more keys than it lists, and
// nested scopes: each read and the key listing agree with a plain read of
// the same dictionary outside any scope.
TEST(DictionaryReadScope, ReadsFollowEveryChangeMadeInTheScope)
{
    std::vector<t_symbol*> k;
    for (int i = 0; i < 8; ++i)
        k.push_back(gensym(("scope_read_" + std::to_string(i)).c_str()));
    using Change = void (*)(t_dictionary* d, const std::vector<t_symbol*>& k);
    struct Step {
        const char* what;
        Change change;
        std::vector<t_atom_long> want;   // per key: its value, or -1 when missing
    };
    const Step steps[] = {
        {"none", [](t_dictionary*, const std::vector<t_symbol*>&) {}, {0, 1, 2, -1, -1, -1, 60, 70}},
        {"appended", [](t_dictionary* d, const std::vector<t_symbol*>& k) { dictionary_appendlong(d, k[3], 3); },
         {0, 1, 2, 3, -1, -1, 60, 70}},
        {"replaced", [](t_dictionary* d, const std::vector<t_symbol*>& k) { dictionary_appendlong(d, k[1], 11); },
         {0, 11, 2, 3, -1, -1, 60, 70}},
        {"a default written",
         [](t_dictionary* d, const std::vector<t_symbol*>& k) { dictionary_appendlong(d, k[6], 66); },
         {0, 11, 2, 3, -1, -1, 66, 70}},
        {"deleted", [](t_dictionary* d, const std::vector<t_symbol*>& k) { dictionary_deleteentry(d, k[0]); },
         {-1, 11, 2, 3, -1, -1, 66, 70}},
        {"taken out through the list",
         [](t_dictionary* d, const std::vector<t_symbol*>& k) {
             t_dictionary_entry* gone = nullptr;
             hashtab_lookup(d->d_hashtab, k[2], reinterpret_cast<t_object**>(&gone));
             linklist_chuckobject(d->d_linklist, gone);
             hashtab_chuckkey(d->d_hashtab, k[2]);
             object_free(gone);
         },
         {-1, 11, -1, 3, -1, -1, 66, 70}},
        {"added through the list",
         [](t_dictionary* d, const std::vector<t_symbol*>& k) {
             t_atom a;
             atom_setlong(&a, 44);
             t_dictionary_entry* added = dictionary_entry_new(k[4], &a);
             linklist_append(d->d_linklist, added);
             hashtab_storeflags(d->d_hashtab, k[4], reinterpret_cast<t_object*>(added), OBJ_FLAG_REF);
         },
         {-1, 11, -1, 3, 44, -1, 66, 70}},
        {"reordered through the list",
         [](t_dictionary* d, const std::vector<t_symbol*>&) { linklist_reverse(d->d_linklist); },
         {-1, 11, -1, 3, 44, -1, 66, 70}},
        {"a blob loaded",
         [](t_dictionary* d, const std::vector<t_symbol*>&) {
             const char* blob = "{\"scope_read_1\": 21, \"scope_read_5\": 25}";
             dictionary_deserializeblob(d, static_cast<long>(std::strlen(blob)), blob);
         },
         {-1, 21, -1, -1, -1, 25, -1, -1}},
        {"cleared", [](t_dictionary* d, const std::vector<t_symbol*>&) { dictionary_clear(d); },
         {-1, -1, -1, -1, -1, -1, -1, -1}},
        {"refilled", [](t_dictionary* d, const std::vector<t_symbol*>& k) { dictionary_appendlong(d, k[5], 5); },
         {-1, -1, -1, -1, -1, 5, -1, -1}},
    };
    // a plain read: its own value, or -1
    const auto value_of = [](t_dictionary* d, t_symbol* key) {
        t_atom_long v = -1;
        return dictionary_getlong(d, key, &v) == QOR_ERR_NONE ? v : t_atom_long{-1};
    };
    struct Case {
        const char* what;
        int filler;    // more keys, beyond the ones read
        bool nested;   // a scope for another dictionary inside, then one for this one again
    };
    const Case cases[] = {
        {"a box's dictionary", 0, false},
        {"nested scopes", 0, true},
        {"more keys than a scope lists", 60, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        t_dictionary* d = dictionary_new();
        for (int i = 0; i < 3; ++i)
            dictionary_appendlong(d, k[i], i);
        for (int i = 0; i < c.filler; ++i)
            dictionary_appendlong(d, gensym(("scope_filler_" + std::to_string(i)).c_str()), i);
        // shared class defaults, as a box's dictionary takes them
        t_symbol* dkeys[2] = {k[6], k[7]};
        t_atom dvalues[2];
        atom_setlong(&dvalues[0], 60);
        atom_setlong(&dvalues[1], 70);
        qor::dictionaries::Defaults* shared = nullptr;
        ASSERT_TRUE(qor::dictionaries::attach_defaults(d, 2, dkeys, dvalues, &shared));
        t_dictionary* other = dictionary_new();
        dictionary_appendlong(other, k[0], 100);
        {
            const qor::dictionaries::ReadScope scope(d);
            for (const Step& step : steps) {
                SCOPED_TRACE(step.what);
                step.change(d, k);
                const qor::dictionaries::ReadScope inner(c.nested ? other : d);
                const qor::dictionaries::ReadScope again(d);
                for (size_t i = 0; i < k.size(); ++i) {
                    EXPECT_EQ(value_of(d, k[i]), step.want[i]) << "key " << i;
                    EXPECT_EQ(dictionary_hasentry(d, k[i]) != 0, step.want[i] >= 0) << "key " << i;
                }
                EXPECT_EQ(value_of(other, k[0]), 100);
                t_symbol* room[80];
                const long n = qor::dictionaries::keys_ordered_into(d, room, 80);
                ASSERT_GE(n, 0);
                std::vector<std::string> listed;
                for (long i = 0; i < n; ++i)
                    listed.emplace_back(room[i]->s_name);
                EXPECT_EQ(listed, orderedKeys(d));
            }
        }
        for (size_t i = 0; i < k.size(); ++i)
            EXPECT_EQ(value_of(d, k[i]), steps[std::size(steps) - 1].want[i]) << "after the scope, key " << i;
        object_free(other);
        object_free(d);
        qor::dictionaries::release_defaults(shared);
    }
}

// A dictionary freed inside a read scope of it is no longer answered by the
// scope: a dictionary made after it at the same address, changed as often,
// reads its own keys.
TEST(DictionaryReadScope, ADictionaryFreedInItsScopeIsNoLongerAnswered)
{
    t_symbol* const a = gensym("scope_freed_a");
    t_symbol* const b = gensym("scope_freed_b");
    t_dictionary* d = dictionary_new();
    dictionary_appendlong(d, a, 1);
    const qor::dictionaries::ReadScope scope(d);
    t_atom_long v = 0;
    EXPECT_EQ(dictionary_getlong(d, a, &v), QOR_ERR_NONE);
    const void* const was = d;
    object_free(d);
    // the block cache hands freed blocks out again: look for one at the same place
    std::vector<t_dictionary*> made;
    t_dictionary* next = nullptr;
    for (int i = 0; i < 16 && !next; ++i) {
        made.push_back(dictionary_new());
        if (made.back() == was)
            next = made.back();
    }
    if (!next)
        next = made.back();
    dictionary_appendlong(next, b, 2);
    EXPECT_EQ(dictionary_getlong(next, b, &v), QOR_ERR_NONE);
    EXPECT_EQ(v, 2);
    EXPECT_NE(dictionary_getlong(next, a, &v), QOR_ERR_NONE);
    t_symbol* room[4];
    EXPECT_EQ(qor::dictionaries::keys_ordered_into(next, room, 4), 1);
    EXPECT_EQ(room[0], b);
    for (t_dictionary* m : made)
        object_free(m);
}

// Readers holding read scopes of a dictionary beside a writer adding and
// deleting other keys of it (each change makes the scopes' listings stale):
// the keys always there are always found with their values, and listed first,
// in their order.
TEST(DictionaryConcurrency, ReadScopesBesideAWriter)
{
    std::vector<t_symbol*> k;
    for (int i = 0; i < 7; ++i)
        k.push_back(gensym(("scope_concurrent_" + std::to_string(i)).c_str()));
    t_dictionary* d = dictionary_new();
    for (int i = 0; i < 3; ++i)
        dictionary_appendlong(d, k[i], i);
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    qortest::run_together(3, [&](int t) {
        if (t == 0) {
            churn_other_keys(d, k, 10, done);
            return;
        }
        while (!done.load(std::memory_order_acquire)) {
            const qor::dictionaries::ReadScope scope(d);
            for (int round = 0; round < 8; ++round)
                for (int i = 0; i < 3; ++i) {
                    t_atom_long v = -1;
                    if (dictionary_getlong(d, k[i], &v) != QOR_ERR_NONE || v != i)
                        wrong.fetch_add(1);
                }
            t_symbol* room[8];
            const long n = qor::dictionaries::keys_ordered_into(d, room, 8);
            if (n < 3 || room[0] != k[0] || room[1] != k[1] || room[2] != k[2])
                wrong.fetch_add(1);
        }
    });
    EXPECT_EQ(wrong.load(), 0);
    object_free(d);
}

namespace {

// One stored value and what the number getters answer for it.
struct NumberReadCase {
    const char* name;
    void (*store)(t_dictionary*, t_symbol*);   // null: the key is not there
    t_errorcode err;
    t_atom_long asLong;
    double asFloat;
};

}  // namespace

// The number getters answer most reads without taking the usual lookup; inside
// an enclosing grace section or a read scope they take the usual one. Both
// must answer the same for every kind of value, for a key that is missing
// (the out value untouched) and for a null out pointer, in a dictionary with
// an index (many keys, read often) as in a short one.
TEST(DictionaryGetters, NumberReadsAnswerAlikeByEveryRoute)
{
    const NumberReadCase cases[] = {
        {"long", [](t_dictionary* d, t_symbol* k) { dictionary_appendlong(d, k, -42); }, QOR_ERR_NONE, -42, -42.0},
        {"float", [](t_dictionary* d, t_symbol* k) { dictionary_appendfloat(d, k, 2.5); }, QOR_ERR_NONE, 2, 2.5},
        {"symbol", [](t_dictionary* d, t_symbol* k) { dictionary_appendsym(d, k, gensym("dicttest_words")); },
         QOR_ERR_NONE, 0, 0.0},
        {"text", [](t_dictionary* d, t_symbol* k) { dictionary_appendstring(d, k, "words"); }, QOR_ERR_NONE, 0, 0.0},
        {"missing", nullptr, QOR_ERR_GENERIC, 77, 7.5},
    };
    for (const size_t filler : {size_t{0}, size_t{40}}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (filler ? ", many keys" : ", one key"));
            t_dictionary* d = dictionary_new();
            for (size_t i = 0; i < filler; ++i)
                dictionary_appendlong(d, gensym(("dicttest_route_fill_" + std::to_string(i)).c_str()), 1);
            t_symbol* key = gensym("dicttest_route_key");
            if (c.store)
                c.store(d, key);
            auto check = [&](const char* route) {
                SCOPED_TRACE(route);
                t_atom_long n = 77;
                double f = 7.5;
                EXPECT_EQ(dictionary_getlong(d, key, &n), c.err);
                EXPECT_EQ(n, c.asLong);
                EXPECT_EQ(dictionary_getfloat(d, key, &f), c.err);
                EXPECT_EQ(f, c.asFloat);
                EXPECT_EQ(dictionary_getlong(d, key, nullptr), c.err);
                EXPECT_EQ(dictionary_getfloat(d, key, nullptr), c.err);
                // the atom read with numbers first is the one getatom reads
                t_atom want, got;
                atom_setlong(&want, 77);
                atom_setlong(&got, 77);
                EXPECT_EQ(qor::dictionaries::getatom_number_first(d, key, &got), c.err);
                EXPECT_EQ(dictionary_getatom(d, key, &want), c.err);
                EXPECT_EQ(got.a_type, want.a_type);
                EXPECT_EQ(got.a_w.w_long, want.a_w.w_long);
                EXPECT_EQ(qor::dictionaries::getatom_number_first(d, key, nullptr), c.err);
            };
            // read often enough that a short list gets its index too
            for (int i = 0; i < 64; ++i)
                check("alone");
            {
                const qor::grace::Section section;
                check("inside a section");
            }
            {
                const qor::dictionaries::ReadScope scope(d);
                check("inside a read scope");
            }
            check("alone again");
            object_free(d);
        }
    }
}

// A dictionary answering shared class defaults, its own keys indexed (a short
// list read often enough, and a long one): numbers read without the lock find
// its own keys, the defaults and no other key, before and after the defaults
// are copied in.
TEST(DictionaryDefaults, NumbersReadFindOwnKeysAndDefaults)
{
    t_symbol* dkeys[2] = {gensym("dicttest_default_long"), gensym("dicttest_default_float")};
    t_atom dvalues[2];
    atom_setlong(&dvalues[0], 60);
    atom_setfloat(&dvalues[1], 70.5);
    t_symbol* missing = gensym("dicttest_default_missing");
    for (const int own : {3, 20}) {
        SCOPED_TRACE(own);
        t_dictionary* d = dictionary_new();
        std::vector<t_symbol*> k;
        for (int i = 0; i < own; ++i) {
            k.push_back(gensym(("dicttest_default_own_" + std::to_string(i)).c_str()));
            dictionary_appendlong(d, k.back(), i);
        }
        qor::dictionaries::Defaults* shared = nullptr;
        ASSERT_TRUE(qor::dictionaries::attach_defaults(d, 2, dkeys, dvalues, &shared));
        auto check = [&](const char* when) {
            SCOPED_TRACE(when);
            // read often enough that a short list gets its index
            for (int round = 0; round < 40; ++round) {
                for (int i = 0; i < own; ++i) {
                    t_atom_long v = -1;
                    ASSERT_EQ(dictionary_getlong(d, k[static_cast<size_t>(i)], &v), QOR_ERR_NONE) << i;
                    ASSERT_EQ(v, i);
                }
                t_atom_long n = -1;
                double f = -1;
                ASSERT_EQ(dictionary_getlong(d, dkeys[0], &n), QOR_ERR_NONE);
                EXPECT_EQ(n, 60);
                ASSERT_EQ(dictionary_getfloat(d, dkeys[1], &f), QOR_ERR_NONE);
                EXPECT_EQ(f, 70.5);
                ASSERT_EQ(dictionary_getlong(d, dkeys[1], &n), QOR_ERR_NONE);
                EXPECT_EQ(n, 70);
                EXPECT_EQ(dictionary_getlong(d, missing, &n), QOR_ERR_GENERIC);
                EXPECT_EQ(dictionary_getfloat(d, missing, &f), QOR_ERR_GENERIC);
                t_atom a;
                ASSERT_EQ(qor::dictionaries::getatom_number_first(d, dkeys[1], &a), QOR_ERR_NONE);
                EXPECT_EQ(a.a_type, A_FLOAT);
                EXPECT_EQ(a.a_w.w_float, 70.5);
                ASSERT_EQ(qor::dictionaries::getatom_number_first(d, k[0], &a), QOR_ERR_NONE);
                EXPECT_EQ(a.a_type, A_LONG);
                EXPECT_EQ(a.a_w.w_long, 0);
                EXPECT_EQ(qor::dictionaries::getatom_number_first(d, missing, &a), QOR_ERR_GENERIC);
            }
        };
        check("answered from the shared block");
        qor::dictionaries::materialise_defaults(d);
        check("copied in");
        object_free(d);
        qor::dictionaries::release_defaults(shared);
    }
}

// Readers of a dictionary's shared defaults while another thread copies them
// in (by storing a key of its own): every read finds each default, from the
// block or from the entry copied from it.
TEST(DictionaryThreads, DefaultsReadWhileTheyAreCopiedInAreAlwaysFound)
{
    t_symbol* dkeys[2] = {gensym("dicttest_copied_default_a"), gensym("dicttest_copied_default_b")};
    t_atom dvalues[2];
    atom_setlong(&dvalues[0], 60);
    atom_setlong(&dvalues[1], 70);
    std::vector<t_symbol*> k;
    for (int i = 0; i < 20; ++i)
        k.push_back(gensym(("dicttest_copied_own_" + std::to_string(i)).c_str()));
    t_symbol* added = gensym("dicttest_copied_added");
    qor::dictionaries::Defaults* shared = nullptr;
    std::atomic<int> wrong{0};
    for (int round = 0; round < 100; ++round) {
        t_dictionary* d = dictionary_new();
        for (size_t i = 0; i < k.size(); ++i)
            dictionary_appendlong(d, k[i], static_cast<t_atom_long>(i));
        ASSERT_TRUE(qor::dictionaries::attach_defaults(d, 2, dkeys, dvalues, &shared));
        std::atomic<bool> copied{false};
        qortest::run_together(3, [&](int t) {
            if (t == 0) {
                dictionary_appendlong(d, added, 1);   // copies the defaults in first
                copied.store(true, std::memory_order_release);
                return;
            }
            // a few reads after the copy as well
            for (int after = 0; after < 20;) {
                if (copied.load(std::memory_order_acquire))
                    ++after;
                for (int j = 0; j < 2; ++j) {
                    t_atom_long v = -1;
                    if (dictionary_getlong(d, dkeys[j], &v) != QOR_ERR_NONE || v != 60 + 10 * j)
                        wrong.fetch_add(1);
                }
            }
        });
        object_free(d);
    }
    EXPECT_EQ(wrong.load(), 0);
    qor::dictionaries::release_defaults(shared);
}

// The quick read of a number skips this thread's read scopes because a scope
// is a grace section: while one is open, this thread is inside a section.
TEST(DictionaryReadScope, AnOpenScopeKeepsItsThreadInsideASection)
{
    t_dictionary* d = dictionary_new();
    dictionary_appendlong(d, gensym("dicttest_scope_section"), 1);
    {
        const qor::dictionaries::ReadScope scope(d);
        ASSERT_NE(qor::grace::t_reader, nullptr);
        EXPECT_EQ(qor::grace::t_reader->seq.load() & 1, 1u);
        t_atom_long v = 0;
        EXPECT_EQ(dictionary_getlong(d, gensym("dicttest_scope_section"), &v), QOR_ERR_NONE);
        EXPECT_EQ(v, 1);
    }
    object_free(d);
}
