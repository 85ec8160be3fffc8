// Atom arrays: storage rules, bounds, ownership of objects, shallow and deep
// copies, placeholder replacement and the text form.
#include <gtest/gtest.h>

#include <vector>

#include "console_capture.h"
#include "method_cast.h"
#include "qor/qor.h"

namespace {

// Reads w_long without looking at the atom type, so it is meant for arrays that hold only longs.
std::vector<t_atom_long> longs(t_atomarray* a)
{
    std::vector<t_atom_long> out;
    for (t_atom_long i = 0; i < a->ac; ++i)
        out.push_back(a->av[i].a_w.w_long);
    return out;
}

// The atoms live in a local vector that is gone on return, so this relies on atomarray_new copying
// them. The caller frees the array with object_free.
t_atomarray* arrayOf(std::initializer_list<t_atom_long> values)
{
    std::vector<t_atom> atoms(values.size());
    size_t i = 0;
    for (t_atom_long v : values)
        atom_setlong(&atoms[i++], v);
    return atomarray_new(static_cast<long>(atoms.size()), atoms.data());
}

TEST(AtomArray, EmptyArrayThenAppend)
{
    t_atomarray* a = atomarray_new(0, nullptr);
    EXPECT_EQ(atomarray_getsize(a), 0);
    // An empty array has no storage at all, so code that reads av has to check the count first.
    EXPECT_EQ(a->av, nullptr);
    t_atom x;
    atom_setlong(&x, 9);
    atomarray_appendatom(a, &x);
    EXPECT_EQ(longs(a), (std::vector<t_atom_long>{9}));
    // Adding one atom at a time a thousand times makes the storage grow while the earlier atoms
    // have to survive.
    for (int i = 0; i < 1000; ++i)
        atomarray_appendatom(a, &x);
    EXPECT_EQ(atomarray_getsize(a), 1001);
    // appending the array's own atoms
    atomarray_appendatoms(a, 1001, a->av);
    // The source was the storage of the array itself. Growing may move that storage, so the atoms
    // must stay readable until they are copied; 1001 and 1001 make 2002, with the last at index
    // 2001.
    EXPECT_EQ(atomarray_getsize(a), 2002);
    EXPECT_EQ(a->av[2001].a_w.w_long, 9);
    object_free(a);
}

TEST(AtomArray, SetAtomsReusesStorageOnlyForTheSameCount)
{
    t_atomarray* a = arrayOf({1, 2, 3});
    long ac = 0;
    // Remembers the address of the storage, which is how the test tells reuse from a new block.
    t_atom* before = nullptr;
    atomarray_getatoms(a, &ac, &before);
    t_atom three[3];
    for (int i = 0; i < 3; ++i)
        atom_setlong(&three[i], 10 + i);
    atomarray_setatoms(a, 3, three);
    EXPECT_EQ(a->av, before);
    EXPECT_EQ(longs(a), (std::vector<t_atom_long>{10, 11, 12}));
    // Two atoms would fit in the old storage, but a different count means a new block, so pointers
    // obtained earlier from atomarray_getatoms are no longer valid.
    atomarray_setatoms(a, 2, three);
    EXPECT_NE(a->av, before);
    EXPECT_EQ(longs(a), (std::vector<t_atom_long>{10, 11}));
    atomarray_setatoms(a, 0, nullptr);
    EXPECT_EQ(a->av, nullptr);
    EXPECT_EQ(atomarray_setatoms(nullptr, 1, three), -1);
    object_free(a);
}

// The expected content after one removal; an index outside the array has to leave it unchanged.
struct ChuckCase {
    std::initializer_list<t_atom_long> start;
    long index;
    std::vector<t_atom_long> after;
};

TEST(AtomArray, ChuckIndex)
{
    // Removing index 0 from 1, 2, 3 moves the rest down to 2, 3. For two atoms, index 2 equals the
    // count and is already out of range.
    const ChuckCase cases[] = {
        {{1, 2, 3}, 2, {1, 2}}, {{1, 2, 3}, 0, {2, 3}}, {{1}, 0, {}},
        {{1, 2}, 2, {1, 2}},    {{1, 2}, -1, {1, 2}},
    };
    for (const ChuckCase& c : cases) {
        t_atomarray* a = arrayOf(c.start);
        atomarray_chuckindex(a, c.index);
        EXPECT_EQ(longs(a), c.after) << c.index;
        // Removing the last atom gives up the storage too, which leaves the same state as a new
        // empty array.
        if (c.after.empty()) {
            EXPECT_EQ(a->av, nullptr);
        }
        object_free(a);
    }
}

TEST(AtomArray, IndexBounds)
{
    t_atomarray* a = arrayOf({4, 5});
    t_atom x;
    // With two atoms the valid indexes are 0 and 1, so 2 is the nearest one that must fail.
    for (long i : {-1L, 2L, 100L}) {
        EXPECT_EQ(atomarray_getindex(a, i, &x), -1) << i;
        EXPECT_EQ(atomarray_setindex(a, i, &x), -1) << i;
    }
    EXPECT_EQ(atomarray_getindex(a, 1, &x), 0);
    EXPECT_EQ(x.a_w.w_long, 5);
    // The index is valid here; the missing output alone makes the call fail.
    EXPECT_EQ(atomarray_getindex(a, 0, nullptr), -1);
    object_free(a);
}

TEST(AtomArray, CopyAtomsIntoCallerArrayOrANewOne)
{
    t_atomarray* a = arrayOf({1, 2, 3});
    t_atom two[2];
    t_atom* p = two;
    // An array passed in is filled up to the count given, so two of the three atoms are copied.
    long n = 2;
    EXPECT_EQ(atomarray_copyatoms(a, &n, &p), 0);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(two[1].a_w.w_long, 2);
    // Null and zero ask for a new block instead, which the caller has to free.
    p = nullptr;
    n = 0;
    EXPECT_EQ(atomarray_copyatoms(a, &n, &p), 0);
    EXPECT_EQ(n, 3);
    // The copy needs storage of its own, or freeing it below would take the atoms away from the
    // array.
    EXPECT_NE(p, a->av);
    sysmem_freeptr(p);
    object_free(a);
}

// An object that counts its own teardown.
struct Counted {
    t_object ob;
    // Points to a counter in the test, because the count has to be readable after the object is
    // gone.
    int* freed;
};
t_class* countedClass()
{
    // Made once and shared by later calls, so the class is registered only a single time.
    static t_class* c = [] {
        // The plus sign turns a lambda without captures into a plain function pointer, the form
        // as_method is given elsewhere too.
        t_class* k = class_new("atomarray_test_counted", as_method(+[]() -> void* { return nullptr; }),
                               as_method(+[](Counted* x) { ++*x->freed; }), sizeof(Counted), nullptr, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

TEST(AtomArray, FlagOneFreesObjectsWithTheArray)
{
    for (long flags : {0L, 1L}) {
        int freed = 0;
        auto* o = static_cast<Counted*>(object_alloc(countedClass()));
        o->freed = &freed;
        t_atom x[2];
        atom_setobj(&x[0], o);
        atom_setlong(&x[1], 5);
        t_atomarray* a = atomarray_new(2, x);
        atomarray_flags(a, flags);
        object_free(a);
        EXPECT_EQ(freed, flags ? 1 : 0) << flags;
        // Without the flag the object outlives the array and is still ours to free. With flag 1 it
        // is already gone, and freeing it here would be a second free.
        if (!flags)
            object_free(o);
    }
}

TEST(AtomArray, CloneIsDeepDuplicateIsShallow)
{
    t_dictionary* d = dictionary_new();
    dictionary_appendlong(d, gensym("k"), 1);
    t_atom items[2];
    atom_setobj(&items[0], d);
    atom_setlong(&items[1], 2);
    t_atomarray* a = atomarray_new(2, items);
    // From here on the array owns the dictionary and frees it with itself.
    atomarray_flags(a, 1);

    t_atomarray* dup = atomarray_duplicate(a);
    EXPECT_EQ(dup->av[0].a_w.w_obj, reinterpret_cast<t_object*>(d));
    // The duplicate shares the dictionary but must not own it. If it took over flag 1, freeing it
    // would destroy d while a still holds it.
    EXPECT_EQ(atomarray_getflags(dup), 0);
    object_free(dup);

    t_atomarray* deep = atomarray_clone(a);
    ASSERT_TRUE(atomisdictionary(&deep->av[0]));
    EXPECT_NE(deep->av[0].a_w.w_obj, reinterpret_cast<t_object*>(d));
    // The clone has a dictionary of its own, so it keeps the owning flag and frees that dictionary
    // with itself.
    EXPECT_EQ(atomarray_getflags(deep), 1);
    EXPECT_EQ(deep->av[1].a_w.w_long, 2);
    object_free(a);   // frees d; the clone has its own
    t_atom_long k = 0;
    // Reading the key after the original is gone shows that the clone does not lean on its data.
    EXPECT_EQ(dictionary_getlong(reinterpret_cast<t_dictionary*>(deep->av[0].a_w.w_obj), gensym("k"), &k), 0);
    EXPECT_EQ(k, 1);
    object_free(deep);
}

TEST(AtomArray, NonClonableObjectsAreLogged)
{
    t_object* list = reinterpret_cast<t_object*>(linklist_new());
    t_atom x;
    atom_setobj(&x, list);
    t_atomarray* a = atomarray_new(1, &x);
    qortest::ConsoleCapture capture;
    t_atomarray* c = atomarray_clone(a);
    EXPECT_EQ(capture.syslogCount("atomarray_clone: non-clonable entity; class is linklist\n"), 1u);
    // The slot stays an object atom but holds null, so the indexes of the other atoms would not
    // shift and readers have to expect a null object.
    EXPECT_EQ(c->av[0].a_type, A_OBJ);
    EXPECT_EQ(c->av[0].a_w.w_obj, nullptr);
    object_free(c);
    object_free(a);
    // The array was never given flag 1, so the list is freed here separately.
    object_free(list);
}

TEST(AtomArray, ReplacePoundArgsIncludingStringBackedAtoms)
{
    t_atom items[4];
    atom_setsym(&items[0], gensym("#1"));
    atom_setsym(&items[1], gensym("plain"));
    // The array is given ownership of these string objects by flag 1 below.
    atom_setobj(&items[2], string_new("#2-bar"));
    atom_setobj(&items[3], string_new("#1"));
    t_atomarray* a = atomarray_new(4, items);
    atomarray_flags(a, 1);
    t_atom args[3];
    // Arguments count from zero, so "#1" takes the 7 and "#2" takes zz; item 0 is not used by any
    // placeholder here.
    atom_setlong(&args[0], 0);
    atom_setlong(&args[1], 7);
    atom_setsym(&args[2], gensym("zz"));
    EXPECT_EQ(atomarray_replacepoundargs(a, 3, args), 1);
    EXPECT_EQ(a->av[0].a_type, A_LONG);
    EXPECT_EQ(a->av[0].a_w.w_long, 7);
    EXPECT_EQ(a->av[1].a_w.w_sym, gensym("plain"));
    // A placeholder inside longer text keeps the string object and changes its content, while a
    // string that is nothing but "#1" is replaced by the long 7 itself.
    ASSERT_TRUE(atomisstring(&a->av[2]));
    EXPECT_STREQ(string_getptr(reinterpret_cast<t_string*>(a->av[2].a_w.w_obj)), "zz-bar");
    EXPECT_EQ(a->av[3].a_w.w_long, 7);
    t_atomarray* none = arrayOf({1});
    // Without any placeholder the call answers 0, which tells the caller that nothing was
    // replaced.
    EXPECT_EQ(atomarray_replacepoundargs(none, 3, args), 0);
    object_free(none);
    object_free(a);
}

TEST(AtomArray, SerializeRoundTripTurnsStringsIntoSymbols)
{
    t_atom items[3];
    atom_setlong(&items[0], 1);
    atom_setobj(&items[1], string_new("txt"));
    atom_setfloat(&items[2], 0.5);
    t_atomarray* a = atomarray_new(3, items);
    atomarray_flags(a, 1);
    t_handle h = nullptr;
    ASSERT_EQ(atomarray_serializeblob(a, &h), 0);
    EXPECT_STREQ(*h, "[ 1, \"txt\", 0.5 ]");
    t_atomarray* b = atomarray_new(0, nullptr);
    // In the text a string object and a symbol look the same, in quotes, so reading it back yields
    // a symbol.
    ASSERT_EQ(atomarray_deserializeblob(b, 0, *h), 0);
    ASSERT_EQ(b->ac, 3);
    EXPECT_EQ(b->av[1].a_type, A_SYM);
    EXPECT_EQ(b->av[1].a_w.w_sym, gensym("txt"));
    EXPECT_EQ(b->av[2].a_w.w_float, 0.5);
    // The handle was made by the serializer but belongs to the caller.
    sysmem_freehandle(h);
    object_free(a);
    object_free(b);
}

TEST(AtomArray, MessagesReachTheFunctions)
{
    t_atomarray* a = arrayOf({3, 4});
    // The message result comes back in a pointer-sized value, so the count has to be cast to an
    // integer.
    EXPECT_EQ(reinterpret_cast<t_atom_long>(object_method(a, gensym("getsize"))), 2);
    // Goes through the general object call, so it shows that the class answers cloning and not
    // only that atomarray_clone works.
    t_object* c = static_cast<t_object*>(object_clone(a));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(atomarray_getsize(reinterpret_cast<t_atomarray*>(c)), 2);
    object_free(c);
    object_free(a);
}

}  // namespace
