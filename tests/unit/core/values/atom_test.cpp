// Atoms: conversions, the bad-number warning, object tests, list sizing and
// copying, texts of single atoms, comparison and placeholder replacement.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <string>
#include <thread>

#include "atom_makers.h"
#include "console_capture.h"
#include "qor/qor.h"
#include "method_cast.h"

namespace {

using qortest::F;
using qortest::L;
using qortest::S;

using qortest::ConsoleCapture;

// Fills an atom by hand instead of through a setter, which makes it possible to test separators,
// dollar atoms and even an unknown type such as 99. The number lands in w_long, so T(A_DOLLAR, 3)
// is the atom that prints as "$3".
t_atom T(short type, t_atom_long v = 0)
{
    t_atom a;
    a.a_type = type;
    a.a_w.w_long = v;
    return a;
}
// Makes a dollar symbol atom. The symbol holds the text without its leading dollar, so DS("1-x")
// is the atom that prints as "$1-x".
t_atom DS(const char* s)
{
    t_atom a;
    a.a_type = A_DOLLSYM;
    a.a_w.w_sym = gensym(s);
    return a;
}

// The smallest instance layout, a bare object header. It is enough because the tests built on it
// look only at the class name.
struct Plain {
    t_object ob;
};
// Fills the constructor slot of class_new. Instances come from object_alloc in object_of_class, so
// the null it returns is not used as an object.
void* plain_new() { return nullptr; }

// An object of a class of the given name (the class is made, not registered).
t_object* object_of_class(const char* name)
{
    // Each call makes a class of its own, so the caller has to free the object and the class, as
    // ObjectTestsByClassName does at its end.
    t_class* c = class_new(name, as_method(plain_new), nullptr, sizeof(Plain), nullptr, 0);
    return static_cast<t_object*>(object_alloc(c));
}

TEST(Atom, SettersRefuseNull)
{
    EXPECT_EQ(atom_setlong(nullptr, 1), QOR_ERR_INVALID_PTR);
    EXPECT_EQ(atom_setfloat(nullptr, 1.0), QOR_ERR_INVALID_PTR);
    EXPECT_EQ(atom_setsym(nullptr, gensym("a")), QOR_ERR_INVALID_PTR);
    EXPECT_EQ(atom_setobj(nullptr, nullptr), QOR_ERR_INVALID_PTR);
    t_atom a;
    // The test only compares the pointer that comes back, so the address of the atom itself will
    // do as a non-null object.
    EXPECT_EQ(atom_setobj(&a, &a), QOR_ERR_NONE);
    EXPECT_EQ(a.a_type, A_OBJ);
    EXPECT_EQ(atom_getobj(&a), static_cast<void*>(&a));
}

TEST(Atom, Conversions)
{
    // One row holds the expected answer of every getter for one atom, so a new conversion rule has
    // to be stated for all of them at once.
    struct Case {
        const char* name;
        t_atom atom;
        t_atom_long as_long;
        double as_float;
        // Scales 0.0 to 1.0 onto 0 to 255 and clips the rest: 0.5 gives 127.5, cut to 127, while
        // 300 gives 255 and -4 gives 0. Symbols give 0 even when their text starts with a number.
        long charfix;
        long type;
    };
    // Kept out of the table because NaN never compares equal to itself, so the as_float check in
    // the loop would fail for it.
    const double nan = std::nan("");
    // Symbols are read as a leading number. The integer reading stops at the first character that
    // doesn't fit, so "1e40" is 1 as a long, while the float reading takes the exponent and is
    // clipped to FLT_MAX. Float readings go through single precision, which is why "0.1" comes
    // back as 0.10000000149011612. Values beyond the long range are clipped to LLONG_MAX or
    // LLONG_MIN.
    const Case cases[] = {
        {"long", L(300), 300, 300.0, 255, A_LONG},
        {"negative long", L(-4), -4, -4.0, 0, A_LONG},
        {"float", F(2.9), 2, 2.9, 255, A_FLOAT},
        {"negative float", F(-2.9), -2, -2.9, 0, A_FLOAT},
        {"one", F(1.0), 1, 1.0, 255, A_FLOAT},
        {"half", F(0.5), 0, 0.5, 127, A_FLOAT},
        {"small negative", F(-0.2), 0, -0.2, 0, A_FLOAT},
        {"huge float", F(1e300), LLONG_MAX, 1e300, 255, A_FLOAT},
        {"huge negative float", F(-1e300), LLONG_MIN, -1e300, 0, A_FLOAT},
        {"leading number", S("12abc"), 12, 12.0, 0, A_SYM},
        {"spaces and sign", S("  -42"), -42, -42.0, 0, A_SYM},
        {"single precision", S("0.1"), 0, 0.10000000149011612, 0, A_SYM},
        {"long overflow", S("99999999999999999999"), LLONG_MAX, 1e20f, 0, A_SYM},
        {"long underflow", S("-99999999999999999999"), LLONG_MIN, -1e20f, 0, A_SYM},
        {"float overflow", S("1e40"), 1, FLT_MAX, 0, A_SYM},
        {"negative float overflow", S("-1e40"), -1, -FLT_MAX, 0, A_SYM},
        {"semicolon", T(A_SEMI), 0, 0.0, 0, A_SEMI},
        {"dollar", T(A_DOLLAR, 3), 0, 0.0, 0, A_DOLLAR},
    };
    // Has to exist before the loop so that warnings from the symbol rows are collected and the
    // check after it can show there were none.
    ConsoleCapture capture;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(atom_getlong(&c.atom), c.as_long);
        EXPECT_EQ(atom_getfloat(&c.atom), c.as_float);
        EXPECT_EQ(atom_getcharfix(&c.atom), c.charfix);
        EXPECT_EQ(atom_gettype(&c.atom), c.type);
        // Only a symbol atom gives its own symbol back. Other types answer ps_ and not a null
        // pointer, so callers can use the result without a null test.
        if (c.type == A_SYM)
            EXPECT_EQ(atom_getsym(&c.atom), c.atom.a_w.w_sym);
        else
            EXPECT_EQ(atom_getsym(&c.atom), ps_);
        EXPECT_EQ(atom_getobj(&c.atom), nullptr);
    }
    EXPECT_EQ(capture.size(), 0u);   // every text above reads as a number

    // Casting NaN to an integer is undefined in C++, so the integer getters need a case of their
    // own for it, and that case gives 0.
    t_atom n = F(nan);
    EXPECT_EQ(atom_getlong(&n), 0);
    EXPECT_EQ(atom_getcharfix(&n), 0);
    EXPECT_EQ(atom_toint(&n), 0);

    // A null atom is answered with the neutral value of each getter and not with a crash; for
    // symbols that is again ps_.
    EXPECT_EQ(atom_getlong(nullptr), 0);
    EXPECT_EQ(atom_getfloat(nullptr), 0.0);
    EXPECT_EQ(atom_getsym(nullptr), ps_);
    EXPECT_EQ(atom_getobj(nullptr), nullptr);
    EXPECT_EQ(atom_gettype(nullptr), 0);
    EXPECT_EQ(atom_getcharfix(nullptr), 0);

    // atom_toint and atom_tofloat convert numbers only. The symbol "9" gives 0 here, whereas
    // atom_getlong and atom_getfloat would read its text.
    t_atom f = F(-2.9), l = L(7), s = S("9");
    EXPECT_EQ(atom_toint(&f), -2);
    EXPECT_EQ(atom_tofloat(&l), 7.0);
    EXPECT_EQ(atom_toint(&s), 0);
    EXPECT_EQ(atom_tofloat(&s), 0.0);
}

TEST(Atom, UnreadableNumberWarns)
{
    ConsoleCapture capture;
    t_atom a = S("abc");
    // Both getters post a warning of their own, which is why "abc: bad number" is expected twice
    // in the captured list.
    EXPECT_EQ(atom_getlong(&a), 0);
    EXPECT_EQ(atom_getfloat(&a), 0.0);
    // The text has to reach the console as data. If it were used as a format string, "%d%s" would
    // be expanded instead of shown as it stands.
    t_atom pct = S("%d%s");
    EXPECT_EQ(atom_getlong(&pct), 0);
    EXPECT_EQ(capture.texts(POSTLEVEL_WARN),
              (std::vector<std::string>{"abc: bad number", "abc: bad number", "%d%s: bad number"}));
}

TEST(Atom, ArgumentGetters)
{
    // Indexes count from zero and the value is converted to the type asked for: item 1 is 2.5,
    // read as the long 2 and as the double 2.5.
    t_atom av[3] = {L(4), F(2.5), S("sym")};
    t_atom_long l = -1;
    double d = -1;
    float f = -1;
    t_symbol* s = nullptr;
    EXPECT_EQ(atom_arg_getlong(&l, 1, 3, av), 0);
    EXPECT_EQ(l, 2);
    EXPECT_EQ(atom_arg_getdouble(&d, 1, 3, av), 0);
    EXPECT_EQ(d, 2.5);
    EXPECT_EQ(atom_arg_getfloat(&f, 0, 3, av), 0);
    EXPECT_EQ(f, 4.0f);
    EXPECT_EQ(atom_arg_getsym(&s, 2, 3, av), 0);
    EXPECT_EQ(s, gensym("sym"));

    // A marker value: the failing calls below must leave the output as it was, so l still has to
    // be 99 after them. The index 3 is the first one past the end of three atoms.
    l = 99;
    for (long idx : {-1L, 3L, 100L})
        EXPECT_EQ(atom_arg_getlong(&l, idx, 3, av), -1) << idx;
    EXPECT_EQ(atom_arg_getlong(&l, 0, 0, av), -1);
    EXPECT_EQ(atom_arg_getlong(&l, 0, 3, nullptr), -1);
    EXPECT_EQ(atom_arg_getlong(nullptr, 0, 3, av), -1);
    EXPECT_EQ(l, 99);
    EXPECT_EQ(atom_arg_getsym(&s, 5, 3, av), -1);
    EXPECT_EQ(s, gensym("sym"));
}

// The tests go by class name alone. These classes are made here and their instances hold nothing
// but a header, yet the one named "dictionary" counts as a dictionary.
TEST(Atom, ObjectTestsByClassName)
{
    t_object* dict = object_of_class("dictionary");
    t_object* array = object_of_class("atomarray");
    t_object* str = object_of_class("string");
    t_object* other = object_of_class("atomtest_other");
    t_atom d, a, s, o, null_obj, num = L(1);
    atom_setobj(&d, dict);
    atom_setobj(&a, array);
    atom_setobj(&s, str);
    atom_setobj(&o, other);
    atom_setobj(&null_obj, nullptr);
    EXPECT_EQ(atomisdictionary(&d), 1);
    EXPECT_EQ(atomisatomarray(&a), 1);
    EXPECT_EQ(atomisstring(&s), 1);
    // Three ways to fail: an object of another class, an object atom holding null, and an atom
    // that is no object at all.
    for (t_atom* x : {&o, &null_obj, &num}) {
        EXPECT_EQ(atomisdictionary(x), 0);
        EXPECT_EQ(atomisatomarray(x), 0);
        EXPECT_EQ(atomisstring(x), 0);
    }
    EXPECT_EQ(atomisdictionary(&a), 0);
    EXPECT_EQ(atomisstring(nullptr), 0);

    EXPECT_STREQ(atom_string(&d), "dictionary");
    EXPECT_STREQ(atom_string(&null_obj), "NULL");
    // Must start as an empty string, because appendatom adds to the text already there. It also
    // leaves a space behind the class name.
    char text[64] = "";
    appendatom(&o, text);
    EXPECT_STREQ(text, "atomtest_other ");
    for (t_object* x : {dict, array, str, other}) {
        // The class is read from the object, so it has to be fetched before the object is freed;
        // the class itself goes last.
        t_class* c = object_class(x);
        object_free(x);
        class_free(c);
    }
}

TEST(Atom, SizingAndCopying)
{
    long ac = 0;
    t_atom* av = nullptr;
    // Neither 0 nor 1, so the checks below prove that the call really writes the flag.
    char alloc = 5;
    EXPECT_EQ(atom_alloc(&ac, &av, &alloc), 0);
    EXPECT_EQ(ac, 1);
    EXPECT_EQ(alloc, 1);
    ASSERT_NE(av, nullptr);
    EXPECT_EQ(atom_alloc(&ac, &av, &alloc), 0);   // already has one
    // The flag tells the caller whether a new block was made and has to be freed. Here the
    // existing array was kept, so it is 0.
    EXPECT_EQ(alloc, 0);
    sysmem_freeptr(av);

    t_atom four[4];
    av = four;
    ac = 4;
    // An array passed in by the caller is not enlarged: six atoms don't fit in four, so the call
    // fails and the count stays at 4. A request for three fits, keeps the array and lowers the
    // count to 3.
    EXPECT_EQ(atom_alloc_array(6, &ac, &av, &alloc), -1);
    EXPECT_EQ(ac, 4);
    EXPECT_EQ(alloc, 0);
    EXPECT_EQ(atom_alloc_array(3, &ac, &av, &alloc), 0);
    EXPECT_EQ(ac, 3);
    EXPECT_EQ(av, four);
    // A zero count with a null pointer is the request for a new block, which the caller then owns.
    ac = 0;
    av = nullptr;
    EXPECT_EQ(atom_alloc_array(6, &ac, &av, &alloc), 0);
    EXPECT_EQ(ac, 6);
    EXPECT_EQ(alloc, 1);
    av[5] = L(5);   // all six are usable
    sysmem_freeptr(av);

    t_atom src[3] = {L(1), S("two"), F(3.0)};
    t_atom two[2];
    // A destination that is already set limits the copy to its count, so two of the three atoms
    // arrive and the call still succeeds. With a null destination and a zero count, copyatoms
    // makes a block for all three, to be freed with sysmem_freeptr.
    t_atom* dest = two;
    long count = 2;
    EXPECT_EQ(copyatoms(3, src, &count, &dest), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(two[1].a_w.w_sym, gensym("two"));
    dest = nullptr;
    count = 0;
    EXPECT_EQ(copyatoms(3, src, &count, &dest), 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(dest[2].a_type, A_FLOAT);
    EXPECT_EQ(dest[2].a_w.w_float, 3.0);
    sysmem_freeptr(dest);
    EXPECT_EQ(copyatoms(3, src, nullptr, &dest), -1);
    EXPECT_EQ(copyatoms(3, src, &count, nullptr), -1);

    t_atom local[8];
    // The local array is used up to and including its full size of 8; only a larger need, such as
    // 100, goes to the heap.
    EXPECT_EQ(atom_dynamic_start(local, 8, 8), local);
    EXPECT_EQ(atom_dynamic_start(local, 8, 0), local);
    t_atom* heap = atom_dynamic_start(local, 8, 100);
    ASSERT_NE(heap, local);
    ASSERT_NE(heap, nullptr);
    heap[99] = L(1);
    // Both pointers are passed because comparing them is what tells a heap block from the local
    // array.
    atom_dynamic_end(local, heap);
    atom_dynamic_end(local, local);   // the local array is never freed
}

TEST(Atom, Equality)
{
    struct Case {
        t_atom a, b;
        long equal;
    };
    t_symbol* shared = gensym("same");
    t_atom sym1, sym2, obj1, obj2;
    atom_setsym(&sym1, shared);
    atom_setsym(&sym2, shared);
    // Both atoms hold the same pointer, and the table still expects them to be unequal: object
    // atoms are not matched by address.
    atom_setobj(&obj1, &sym1);
    atom_setobj(&obj2, &sym1);
    // A long and a float match within a small margin that reaches only away from zero: 3.0005
    // equals 3 and -3.0005 equals -3, but 2.9995 does not equal 3, and 3.002 is too far off. The
    // order of the operands makes no difference.
    const Case cases[] = {
        {L(3), L(3), 1},
        {L(3), L(4), 0},
        {F(0.5), F(0.5), 1},
        {F(std::nan("")), F(std::nan("")), 0},
        {L(3), F(3.0005), 1},
        {F(3.0005), L(3), 1},
        {L(-3), F(-3.0005), 1},
        {L(3), F(2.9995), 0},
        {L(3), F(3.002), 0},
        {L(0), F(1e300), 0},
        {sym1, sym2, 1},
        {S("a"), S("b"), 0},
        {obj1, obj2, 0},
        {T(A_SEMI), T(A_SEMI), 0},
        {T(A_DOLLAR, 1), T(A_DOLLAR, 1), 0},
        {L(1), S("1"), 0},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        EXPECT_EQ(atom_equal(&cases[i].a, &cases[i].b), cases[i].equal) << "case " << i;
    EXPECT_EQ(atom_equal(nullptr, &sym1), 0);
}

TEST(Atom, TextOfSingleAtoms)
{
    struct Case {
        t_atom atom;
        const char* string;      // atom_string
        const char* attostr;     // attostr
        const char* appended;    // appendatom
        const char* printed;     // atomprint (null: writes nothing)
    };
    // The four functions differ most on floats: atom_string gives two decimals, attostr only "?",
    // and the other two give six. Separators have a text of their own in the first two but add
    // nothing in appendatom.
    const Case cases[] = {
        {F(3.14159), "3.14", "?", "3.141590 ", "3.141590"},
        {L(-5), "-5", "-5", "-5 ", "-5"},
        {S("x%d"), "x%d", "x%d", "x%d ", "x%d"},
        {T(A_SEMI), ";", ";", "", nullptr},
        {T(A_COMMA), ",", ",", "", nullptr},
        {T(A_NOTHING), "(end)", "(end)", "", "None"},
        {T(A_DOLLAR, 3), "$3", "$3", "$3 ", nullptr},
        {DS("1-x"), "$1-x", "$1-x", "$1-x ", nullptr},
        {T(99), "?", "?", "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.string);
        EXPECT_STREQ(atom_string(&c.atom), c.string);
        EXPECT_STREQ(attostr(c.atom.a_type, &c.atom.a_w), c.attostr);
        // The text in front shows that appendatom adds to the buffer and does not overwrite it.
        char text[64] = "pre ";
        appendatom(&c.atom, text);
        EXPECT_EQ(std::string(text), std::string("pre ") + c.appended);
        // The marker reveals whether atomprint wrote at all, since for some types it leaves the
        // buffer alone.
        char printed[64] = "untouched";
        atomprint(&c.atom, printed);
        EXPECT_STREQ(printed, c.printed ? c.printed : "untouched");
    }

    // Text longer than the limit is cut, not refused: of 40000 characters the first 32767 are
    // kept.
    std::string huge(40000, 'h');
    t_atom big = S(huge.c_str());
    EXPECT_EQ(std::string(atom_string(&big)), huge.substr(0, 32767));

    // Atoms are joined by single spaces with none at the end, and the semicolon is skipped without
    // leaving a double space. A zero or negative count gives an empty text.
    t_atom list[5] = {L(1), F(2.5), T(A_SEMI), S("foo"), DS("2")};
    char text[128];
    atoms_totext(text, 4, list);
    EXPECT_STREQ(text, "1 2.500000 foo");
    atoms_totext(text, 5, list);
    EXPECT_STREQ(text, "1 2.500000 foo $2");
    atoms_totext(text, 0, list);
    EXPECT_STREQ(text, "");
    atoms_totext(text, -3, list);
    EXPECT_STREQ(text, "");

    // Each thread has its own text buffer.
    t_atom mine = S("main-thread");
    // This is a pointer into the buffer, not a copy, so a buffer shared by all threads would show
    // 123456 at the check below.
    const char* kept = atom_string(&mine);
    // Joined before the check, so the other thread has finished writing by then.
    std::thread([] {
        t_atom theirs = L(123456);
        atom_string(&theirs);
        attostr(A_LONG, &theirs.a_w);
    }).join();
    EXPECT_STREQ(kept, "main-thread");
}

TEST(Atom, PlaceholderReplacement)
{
    struct Case {
        const char* name;
        t_atom atom;
        // Counted from zero, so "#1" with the arguments a and b picks b.
        std::vector<t_atom> args;
        char prefix;
        // Decides what an argument out of range becomes: the placeholder text when set, otherwise
        // 0, as a long for a whole atom or as the digit in "0-x".
        long keep_missing;
        // Tells that a placeholder was handled, not that the atom changed: "#2" kept as "#2" still
        // gives 1.
        long result;
        t_atom expected;
    };
    // A whole placeholder takes over the argument with its type, while one inside longer text is
    // pasted in as text, so 1.5 becomes "1.50-bar". Dollar atoms react only to the '$' prefix, yet
    // a missing one that is kept is written with '#', as in "#5".
    const Case cases[] = {
        {"whole, present", S("#1"), {S("a"), S("b")}, '#', 0, 1, S("b")},
        {"whole, missing kept", S("#2"), {S("a"), S("b")}, '#', 1, 1, S("#2")},
        {"whole, missing", S("#2"), {S("a"), S("b")}, '#', 0, 1, L(0)},
        {"longer, integer", S("#1-bar"), {S("x"), L(5)}, '#', 0, 1, S("5-bar")},
        {"longer, float", S("#1-bar"), {S("x"), F(1.5)}, '#', 0, 1, S("1.50-bar")},
        {"longer, missing kept", S("#3-x"), {}, '#', 1, 1, S("#3-x")},
        {"longer, missing", S("#3-x"), {}, '#', 0, 1, S("0-x")},
        {"other prefix", S("$1"), {S("a"), S("b")}, '#', 0, 0, S("$1")},
        {"dollar prefix on a symbol", S("$1"), {S("a"), S("b")}, '$', 0, 1, S("b")},
        {"no digit", S("#a"), {S("a")}, '#', 0, 0, S("#a")},
        {"plain symbol", S("hello"), {S("a")}, '#', 0, 0, S("hello")},
        {"integer", L(4), {S("a")}, '$', 0, 0, L(4)},
        {"placeholder", T(A_DOLLAR, 0), {L(7)}, '$', 0, 1, L(7)},
        {"placeholder, other prefix", T(A_DOLLAR, 0), {L(7)}, '#', 0, 0, T(A_DOLLAR, 0)},
        {"placeholder, missing kept", T(A_DOLLAR, 5), {L(7)}, '$', 1, 1, S("#5")},
        {"placeholder, missing", T(A_DOLLAR, 5), {L(7)}, '$', 0, 1, L(0)},
        {"placeholder, negative", T(A_DOLLAR, -1), {L(7)}, '$', 0, 1, L(0)},
        {"dollar symbol", DS("1-foo"), {S("x"), S("y")}, '$', 0, 1, S("y-foo")},
        {"dollar symbol, missing kept", DS("2-foo"), {S("x")}, '$', 1, 1, S("#2-foo")},
        {"dollar symbol, missing", DS("2-foo"), {S("x")}, '$', 0, 1, S("0-foo")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The call rewrites the atom in place, so it works on a copy and the table stays as it is.
        t_atom a = c.atom;
        std::vector<t_atom> args = c.args;
        EXPECT_EQ(atom_replacearg(&a, static_cast<long>(args.size()), args.data(), c.prefix, c.keep_missing, 0),
                  c.result);
        EXPECT_EQ(a.a_type, c.expected.a_type);
        EXPECT_EQ(a.a_w.w_long, c.expected.a_w.w_long);   // same symbol pointer, integer or bits
    }

    // The length limit applies after the replacement: "abc" and 32764 of the r characters remain.
    std::string rest(40000, 'r');
    t_atom long_one = S(("#0" + rest).c_str());
    t_atom arg = S("abc");
    EXPECT_EQ(atom_replacearg(&long_one, 1, &arg, '#', 0, 0), 1);
    EXPECT_EQ(std::string(long_one.a_w.w_sym->s_name), ("abc" + rest).substr(0, 32767));
}

}  // namespace
