// Typed call helpers: array conversions, format packing and unpacking (and
// their fixed working arrays), atom list text, parsing, binbufs, calls by
// selector and of functions, and class command tables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console_capture.h"
#include "qor/qor.h"
#include "method_cast.h"

namespace {

// The text pointer starts out null, so atom_gettext allocates the block; it is copied into a
// std::string and freed here, and callers own nothing. A null result becomes "<null>", which turns
// up as a plain mismatch in the caller's comparison.
std::string atomformat_text_of(long ac, t_atom* av, long flags = 0)
{
    long size = 0;
    char* t = nullptr;
    EXPECT_EQ(atom_gettext(ac, av, &size, &t, flags), QOR_ERR_NONE);
    std::string s = t ? t : "<null>";
    if (t)
        sysmem_freeptr(t);
    return s;
}

// Copies the parsed atoms into a vector and frees the library's block, so tests can drop the
// result freely. Empty text leaves the count at 0 and the pointer null, which gives an empty
// vector and nothing to free.
std::vector<t_atom> parse(const char* text)
{
    long ac = 0;
    t_atom* av = nullptr;
    atom_setparse(&ac, &av, text);
    std::vector<t_atom> out(av, av + ac);
    if (av)
        sysmem_freeptr(av);
    return out;
}

TEST(AtomSetformat, PacksNativeValues)
{
    long ac = 0;
    t_atom* av = nullptr;
    ASSERT_EQ(atom_setformat(&ac, &av, "lds", 7, 0.5, gensym("foo")), QOR_ERR_NONE);
    ASSERT_EQ(ac, 3);
    EXPECT_EQ(atomformat_text_of(ac, av), "7 0.5 foo");
    EXPECT_EQ(av[0].a_type, A_LONG);
    EXPECT_EQ(av[1].a_type, A_FLOAT);
    sysmem_freeptr(av);
}

TEST(AtomSetformat, EveryLetter)
{
    t_atom one;
    atom_setsym(&one, gensym("atom"));
    unsigned char bytes[] = {1, 255};
    double doubles[] = {1.5};
    float floats[] = {2.5f};
    long longs[] = {-4};
    t_symbol* syms[] = {gensym("s1")};
    t_int64 wides[] = {1LL << 40};
    const char* texts[] = {"z1", nullptr};
    long ac = 0;
    t_atom* av = nullptr;
    qortest::ConsoleCapture capture;
    // Each lower-case letter takes one argument, and each capital takes a count followed by a
    // pointer. The '?' is unknown: it takes no argument and makes no atom, so the letters after it
    // still line up with theirs. 'p' parses its text, so "8 nine" gives two atoms, and a null 'z'
    // text gives <NULL>.
    atom_setformat(&ac, &av, "acxfzzp?ACDFLSXZ", &one, -3, t_int64(1) << 40, 2.0, "zed", nullptr, "8 nine", 1, &one,
                   2, bytes, 1, doubles, 1, floats, 1, longs, 1, syms, 1, wides, 2, texts);
    EXPECT_EQ(atomformat_text_of(ac, av), "atom -3 1099511627776 2. zed <NULL> 8 nine atom 1 255 1.5 2.5 -4 s1 1099511627776 z1 <NULL>");
    EXPECT_TRUE(capture.contains("atom_setformat: warning! 'L' is ambiguous!"));
    sysmem_freeptr(av);
}

TEST(AtomSetformat, CallerArrayCapacityStopsPacking)
{
    // Only two of the three atoms are offered to the call. The third holds 99 as a guard that
    // shows any write past the stated capacity.
    t_atom two[3];
    atom_setlong(&two[2], 99);
    long ac = 2;
    t_atom* av = two;
    // A non-null av makes ac the capacity on the way in and the number of atoms made on the way
    // out. The third value is dropped without an error.
    ASSERT_EQ(atom_setformat(&ac, &av, "lll", 1, 2, 3), QOR_ERR_NONE);
    EXPECT_EQ(ac, 2);
    EXPECT_EQ(av, two);
    EXPECT_EQ(atom_getlong(&two[2]), 99);

    // an array letter is cut to the room left
    t_atom_long values[] = {5, 6, 7, 8};
    ac = 3;
    atom_setlong(&two[2], 99);
    // The 'l' takes one of three places, so 'X' has room for two of its four values: 5 lands in
    // two[1] and 6 in two[2].
    atom_setformat(&ac, &av, "lX", 1, 4, values);
    EXPECT_EQ(ac, 3);
    EXPECT_EQ(atom_getlong(&two[2]), 6);
}

TEST(AtomSetformat, WorkingArrayHoldsAtMost2048Atoms)
{
    std::vector<t_atom_long> values(5000, 1);
    long ac = 0;
    t_atom* av = nullptr;
    // The 5000 values fill all 2048 places, so the final 'l' finds no room and its 3 is dropped.
    // The cut is not an error, and the block is sized for exactly the atoms kept.
    ASSERT_EQ(atom_setformat(&ac, &av, "Xl", 5000, values.data(), 3), QOR_ERR_NONE);
    EXPECT_EQ(ac, 2048);
    EXPECT_EQ(sysmem_ptrsize(av), 2048 * sizeof(t_atom));
    sysmem_freeptr(av);

    // a parsed text of more atoms than the letter's working array
    std::string big;
    for (int i = 0; i < 3000; ++i)
        big += "1 ";
    ac = 0;
    av = nullptr;
    // The leading 0 takes one place, which leaves 2047 for the 3000 atoms in the text.
    ASSERT_EQ(atom_setformat(&ac, &av, "lp", 0, big.c_str()), QOR_ERR_NONE);
    EXPECT_EQ(ac, 2048);
    sysmem_freeptr(av);

    // a binbuf of more atoms than fit
    t_binbuf* b = binbuf_new();
    std::vector<t_atom> atoms(2100);
    for (auto& a : atoms)
        atom_setlong(&a, 2);
    binbuf_insert(b, nullptr, static_cast<long>(atoms.size()), atoms.data());
    ac = 0;
    av = nullptr;
    // After the leading 0, places 1 to 2047 come from the start of the buffer. The last atom is
    // therefore still one of the 2100 twos.
    ASSERT_EQ(atom_setformat(&ac, &av, "lb", 0, b), QOR_ERR_NONE);
    EXPECT_EQ(ac, 2048);
    EXPECT_EQ(atom_getlong(&av[2047]), 2);
    sysmem_freeptr(av);
    object_free(b);
}

TEST(AtomSetformat, NothingMadeAllocatesNothing)
{
    long ac = 5;
    t_atom* av = nullptr;
    // The letter 'q' makes no atom. The count must still be reset from 5 to 0, and with av left
    // null there is nothing to free.
    EXPECT_EQ(atom_setformat(&ac, &av, "q"), QOR_ERR_NONE);
    EXPECT_EQ(ac, 0);
    EXPECT_EQ(av, nullptr);
}

TEST(AtomGetformat, UnpacksWhileAtomsRemain)
{
    auto atoms = parse("3 foo");
    t_int64 n = 0;
    t_symbol* s = nullptr;
    // 'l' writes a 64-bit integer, so its destination must be a t_int64 and nothing narrower.
    EXPECT_EQ(atom_getformat(2, atoms.data(), "ls", &n, &s), QOR_ERR_NONE);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(s, gensym("foo"));

    n = 0;
    s = nullptr;
    // With one atom for two letters, 's' is never reached and its destination keeps its old value.
    // Both variables are reset first so that results of the previous call can't satisfy the
    // checks.
    atom_getformat(1, atoms.data(), "ls", &n, &s);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(s, nullptr);

    auto four = parse("1 2 3 4");
    t_int64 ten[10] = {};
    std::fill(ten, ten + 10, -1);
    // A capital letter takes the destination's capacity and then its address. Four atoms fill
    // ten[0] to ten[3], and the -1 in ten[4] shows that the rest is left alone.
    atom_getformat(4, four.data(), "X", 10, ten);
    EXPECT_EQ(ten[3], 4);
    EXPECT_EQ(ten[4], -1);

    // a null destination skips its atom; unknown letters take nothing
    auto mixed = parse("300 2.5 bar 9");
    char c = 0;
    float f = 0;
    const char* z = nullptr;
    t_int64 last = 0;
    // 'c' keeps the low byte of the integer: 300 - 256 = 44. The '?' uses up neither an atom nor a
    // destination, so 'f' still reads 2.5.
    atom_getformat(4, mixed.data(), "c?fzx", &c, &f, &z, &last);
    EXPECT_EQ(static_cast<unsigned char>(c), 44);
    EXPECT_FLOAT_EQ(f, 2.5f);
    EXPECT_STREQ(z, "bar");
    EXPECT_EQ(last, 9);
    t_int64 second = 0;
    // The null destination uses up the atom 1, so the second 'l' reads 2.
    atom_getformat(2, four.data(), "ll", nullptr, &second);
    EXPECT_EQ(second, 2);
}

struct GettextCase {
    const char* text;   // parsed into atoms
    long flags;
    const char* expect;
};

TEST(AtomGettext, PiecesSeparatorsAndQuoting)
{
    // The flags are plain bits. In these rows 8 puts commas between atoms, 2 leaves out the
    // backslash before a semicolon, 4 quotes a symbol that needs no quotes, 0x10 prints six
    // decimals and 0x40 two. Without flags a comma joins the atom before it while a semicolon
    // keeps its space. An inner quote is escaped either way, but only a symbol with a space gets
    // outer quotes.
    const GettextCase cases[] = {
        {"1 2.5 foo", 0, "1 2.5 foo"},
        {"1 2.5 foo", 8, "1, 2.5, foo"},
        {"\"a b\"", 0, "\"a b\""},
        {"a\\;b", 0, "a\\;b"},
        {"a\\;b", 2, "a;b"},
        {"plain", 4, "\"plain\""},
        {"2.", 0, "2."},
        {"2.", 0x10, "2.000000"},
        {"2.125", 0x40, "2.12"},
        {"a , b ; c", 0, "a, b ; c"},
        {"\"q\\\"x\"", 0, "q\\\"x"},
        {"\"say \\\"hi\\\"\"", 0, "\"say \\\"hi\\\"\""},
        {"$1 $2-foo", 0, "$1 $2-foo"},
    };
    for (const auto& k : cases) {
        auto atoms = parse(k.text);
        EXPECT_EQ(atomformat_text_of(static_cast<long>(atoms.size()), atoms.data(), k.flags), k.expect) << k.text;
    }
}

TEST(AtomGettext, ObjectsNullsAndBuffers)
{
    t_atom a[4];
    // Four outcomes in one list: a null object, a null symbol, an unknown type and a live object,
    // which is shown by its class name.
    atom_setobj(&a[0], nullptr);
    a[1].a_type = A_SYM;
    a[1].a_w.w_sym = nullptr;
    a[2].a_type = 77;
    a[2].a_w.w_long = 0;
    t_hashtab* h = hashtab_new(0);
    atom_setobj(&a[3], h);
    EXPECT_EQ(atomformat_text_of(4, a), "<nogood_object> <unknown> <unknown> hashtab");
    object_free(h);

    // empty list: a one-byte block and a size of 0
    long size = 5;
    char* t = nullptr;
    EXPECT_EQ(atom_gettext(0, nullptr, &size, &t, 0), QOR_ERR_NONE);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(size, 0);
    sysmem_freeptr(t);
    // A count of two without an atom array is an error, unlike the empty list above.
    EXPECT_EQ(atom_gettext(2, nullptr, &size, &t, 0), QOR_ERR_GENERIC);

    // a caller buffer is cut and terminated, never overrun
    auto atoms = parse("hello world again");
    char buf[10];
    std::memset(buf, '#', sizeof buf);
    char* p = buf;
    // The capacity counts the terminator: five characters of "hello" and a zero fill the six
    // bytes, so buf[6] must keep its '#'.
    long n = 6;
    atom_gettext(static_cast<long>(atoms.size()), atoms.data(), &n, &p, 0);
    EXPECT_STREQ(buf, "hello");
    EXPECT_EQ(buf[6], '#');
}

TEST(AtomSetparse, EmptyTextAllocatesNothingAndCallerArraysCut)
{
    long ac = 3;
    t_atom* av = nullptr;
    EXPECT_EQ(atom_setparse(&ac, &av, ""), QOR_ERR_NONE);
    EXPECT_EQ(ac, 0);
    EXPECT_EQ(av, nullptr);
    EXPECT_EQ(atom_setparse(&ac, &av, nullptr), QOR_ERR_NONE);
    EXPECT_EQ(av, nullptr);

    t_atom two[2];
    ac = 2;
    av = two;
    // Filling a caller's array short is not an error here, while the array conversions in the next
    // test do report it.
    EXPECT_EQ(atom_setparse(&ac, &av, "1 2 3 4"), QOR_ERR_NONE);
    EXPECT_EQ(ac, 2);
    EXPECT_EQ(atom_getlong(&two[1]), 2);
}

TEST(AtomArrays, ConvertTheSmallerCountAndReportShortDestinations)
{
    t_atom atoms[3];
    t_atom_long four[] = {1, 2, 3, 4};
    // Three of the four values are converted before the error is returned, so an error does not
    // mean that the atoms are untouched.
    EXPECT_EQ(atom_setlong_array(3, atoms, 4, four), QOR_ERR_GENERIC);
    EXPECT_EQ(atom_getlong(&atoms[2]), 3);
    EXPECT_EQ(atom_setlong_array(3, atoms, 2, four), QOR_ERR_NONE);
    double d[2] = {};
    // The destination is now the double array: three atoms for two places is short, though both
    // places are filled.
    EXPECT_EQ(atom_getdouble_array(3, atoms, 2, d), QOR_ERR_GENERIC);
    EXPECT_DOUBLE_EQ(d[1], 2.0);
    t_uint8 bytes[] = {200, 7};
    // Bytes are unsigned, so 200 stays 200 and does not turn negative.
    EXPECT_EQ(atom_setchar_array(2, atoms, 2, bytes), QOR_ERR_NONE);
    EXPECT_EQ(atom_getlong(&atoms[0]), 200);
    t_uint8 back[3] = {};
    EXPECT_EQ(atom_getchar_array(2, atoms, 3, back), QOR_ERR_NONE);
    EXPECT_EQ(back[0], 200);
    EXPECT_EQ(atom_setlong_array(3, nullptr, 2, four), QOR_ERR_NONE);
}

// A receiver that records what typed calls bring.
struct t_rec {
    // Must stay the first member, because a t_rec pointer is handed to the object calls as an
    // object.
    t_object ob;
};
// Shared by the tests below, so each one clears it before making calls.
std::vector<std::string> g_calls;

// The receiver is never touched, so this can also be called with a null one. The atom count goes
// out both as the return value and through rv, if there is one, which lets tests check the two
// paths separately.
t_errorcode rec_gimmeback(t_rec*, t_symbol* s, long ac, t_atom* av, t_atom* rv)
{
    g_calls.push_back(std::string(s->s_name) + " " + atomformat_text_of(ac, av));
    if (rv)
        atom_setlong(rv, ac);
    return ac;
}

long g_enabled_calls = 0;
// Counts its calls so a test can tell that the answer 1 came from here.
long rec_enabler(t_rec*, t_symbol*)
{
    ++g_enabled_calls;
    return 1;
}

// The class is built and registered once, on first use, and shared by later tests. "docmd" has an
// enabler and "plaincmd" has none.
t_class* rec_class()
{
    static t_class* c = [] {
        t_class* k = class_new("atomformat_receiver", nullptr, nullptr, sizeof(t_rec), nullptr, 0);
        class_addmethod(k, as_method(rec_gimmeback), "take", A_GIMMEBACK, 0);
        class_addcommand(k, as_method(rec_gimmeback), as_method(rec_enabler), nullptr, "docmd");
        class_addcommand(k, as_method(rec_gimmeback), nullptr, nullptr, "plaincmd");
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

TEST(CallHelpers, SelectorCallsBuildTheirAtoms)
{
    auto* x = static_cast<t_rec*>(object_alloc(rec_class()));
    g_calls.clear();
    t_atom rv;
    t_symbol* take = gensym("take");
    EXPECT_EQ(object_method_long(x, take, 5, &rv), 1);
    object_method_char(x, take, 200, &rv);
    object_method_double(x, take, 0.5, &rv);
    object_method_sym(x, take, gensym("zz"), &rv);
    object_method_parse(x, take, "1 2 3", &rv);
    // This call takes rv ahead of the format, because the values to pack come last.
    object_method_format(x, take, &rv, "ls", 4, gensym("q"));
    // rv still holds the result of the latest call, whose format made two atoms.
    EXPECT_EQ(atom_getlong(&rv), 2);
    std::vector<t_atom_long> many(3000, 1);
    // 3000 atoms arrive whole, so the limit of 2048 seen for format packing does not apply to
    // array calls.
    EXPECT_EQ(object_method_long_array(x, take, 3000, many.data(), &rv), 3000);
    EXPECT_EQ(g_calls.size(), 7u);
    EXPECT_EQ(g_calls[0], "take 5");
    EXPECT_EQ(g_calls[1], "take 200");
    EXPECT_EQ(g_calls[2], "take 0.5");
    EXPECT_EQ(g_calls[3], "take zz");
    EXPECT_EQ(g_calls[4], "take 1 2 3");
    EXPECT_EQ(g_calls[5], "take 4 q");
    object_free(x);
}

TEST(CallHelpers, FunctionCallsAndNullFunctions)
{
    g_calls.clear();
    t_atom rv;
    method m = as_method(rec_gimmeback);
    EXPECT_EQ(call_method_long(m, nullptr, gensym("fn"), 9, &rv), 1);
    t_atom_long three[] = {1, 2, 3};
    EXPECT_EQ(call_method_long_array(m, nullptr, gensym("fn"), 3, three, &rv), 3);
    // A null function gives an error code and no call, which is why g_calls holds just two entries
    // at the end.
    EXPECT_EQ(call_method_parse(nullptr, nullptr, gensym("fn"), "1 2", &rv), QOR_ERR_INVALID_PTR);
    EXPECT_EQ(call_method_typed(nullptr, nullptr, gensym("fn"), 0, nullptr, &rv), QOR_ERR_INVALID_PTR);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"fn 9", "fn 1 2 3"}));
}

TEST(Commands, CommandsAndEnablers)
{
    auto* x = static_cast<t_rec*>(object_alloc(rec_class()));
    g_calls.clear();
    t_atom one;
    atom_setlong(&one, 1);
    t_atom rv;
    EXPECT_EQ(object_handlecommand(x, gensym("docmd"), 1, &one, &rv), 1);
    EXPECT_EQ(g_calls, std::vector<std::string>{"docmd 1"});
    // An unknown command gives 0 and does not reach the handler.
    EXPECT_EQ(object_handlecommand(x, gensym("nocmd"), 1, &one, &rv), 0);
    g_enabled_calls = 0;
    EXPECT_EQ(object_commandenabled(x, gensym("docmd")), 1);
    EXPECT_EQ(g_enabled_calls, 1);
    // A command without an enabler counts as disabled, although it can be fetched and called.
    EXPECT_EQ(object_commandenabled(x, gensym("plaincmd")), 0);
    method cmd = nullptr;
    EXPECT_EQ(object_getcommand(x, gensym("plaincmd"), &cmd), QOR_ERR_NONE);
    EXPECT_EQ(cmd, as_method(rec_gimmeback));
    // the command is also a message of the class
    EXPECT_EQ(object_method_typed(x, gensym("plaincmd"), 1, &one, &rv), 1);
    t_hashtab* tmp = hashtab_new(0);
    EXPECT_EQ(object_getcommand(tmp, gensym("docmd"), &cmd), QOR_ERR_GENERIC);
    EXPECT_EQ(object_commandenabled(tmp, gensym("docmd")), 0);
    object_free(tmp);
    object_free(x);
}

}  // namespace
