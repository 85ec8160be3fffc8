// Typed dispatch: lookup by selector with the "anything" fallback, conversion of
// atoms to the declared argument types, the reports for missing, extra and bad
// arguments, private methods, the typed-call variants and the legacy creator.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "atom_makers.h"
#include "console_capture.h"
#include "internals/newobj.h"
#include "qor/qor.h"
#include "core/object/objectlayer.h"
#include "method_cast.h"

namespace {

using qortest::F;
using qortest::L;
using qortest::S;

using qortest::ConsoleCapture;

// Sends typed messages to an object whose methods write down what they were given, and compares
// that text, the console lines and the returned value with what the declared argument types call
// for. A message goes through typedmess or object_method_typed to one of the m_ methods, which
// formats its arguments with text_of and passes them to record. receiver_class supplies two
// classes that differ in having an "anything" method, and the fixture makes a new receiver for
// each of its tests. The call count adds up within a test, so it is set to 0 again before a later
// step relies on it. The last two tests need no receiver: they cover the legacy creator and the
// "#1" symbols.
struct Receiver {
    t_object ob;
    int calls;
    char last[128];   // selector and arguments of the last call, as text
};

std::string text_of(t_atom_long v)
{
    return std::to_string(v);
}
std::string text_of(double v)
{
    char buf[64];
    // %g drops trailing zeros, so 3.0 reads "3" and a default of 0.0 reads "0" in the expected
    // strings.
    snprintf(buf, sizeof(buf), "%g", v);
    return buf;
}
std::string text_of(t_symbol* s)
{
    // The quotes make an empty symbol visible: an optional symbol left out is recorded as ''. A
    // null symbol is not allowed here.
    return std::string("'") + s->s_name + "'";
}

void record(Receiver* x, const std::string& text)
{
    ++x->calls;
    // The text is cut at 127 characters, so expected strings must stay shorter.
    snprintf(x->last, sizeof(x->last), "%s", text.c_str());
}

void* m_foo(Receiver* x, t_atom_long a, double b)
{
    record(x, "foo " + text_of(a) + " " + text_of(b));
    // Returning the receiver lets a test tell a completed call from a refused one, which gives
    // null.
    return x;
}
void* m_one(Receiver* x, t_atom_long a)
{
    record(x, "one " + text_of(a));
    return x;
}
void* m_pair(Receiver* x, t_atom_long a, t_atom_long b)
{
    record(x, "pair " + text_of(a) + " " + text_of(b));
    return x;
}
void* m_triple(Receiver* x, t_atom_long a, t_atom_long b, t_atom_long c)
{
    record(x, "triple " + text_of(a) + " " + text_of(b) + " " + text_of(c));
    return x;
}
void* m_ratio(Receiver* x, double a)
{
    record(x, "ratio " + text_of(a));
    return x;
}
void* m_sym(Receiver* x, t_symbol* s, t_symbol* opt)
{
    record(x, "sym " + text_of(s) + " " + text_of(opt));
    return x;
}
void* m_obj(Receiver* x, t_object* o)
{
    record(x, std::string("obj ") + (o ? object_classname(o)->s_name : "null"));
    return x;
}
// Floats and integers alternate because common calling conventions pass them in separate
// registers; a dispatcher that mixed up their order would show wrong values here.
void* m_three(Receiver* x, double a, t_atom_long b, double c)
{
    record(x, "three " + text_of(a) + " " + text_of(b) + " " + text_of(c));
    return x;
}
void* m_private(Receiver* x, t_atom_long a)
{
    record(x, "private " + text_of(a));
    // A value that is neither null nor the receiver, so the test can see that the method's own
    // result comes back.
    return reinterpret_cast<void*>(77);
}
void* m_gimme(Receiver* x, t_symbol* s, long ac, t_atom* av)
{
    // The count is recorded as a long, so one that had wrapped to a negative number would appear
    // as such.
    std::string t = std::string("gimme ") + s->s_name + " " + std::to_string(ac);
    record(x, t);
    return x;
}
// Writes to rv without checking it, and so depends on the dispatcher refusing a call that has no
// result atom. The returned 5 is there to show that a method's own error code reaches the caller.
t_errorcode m_square(Receiver* x, t_symbol*, long ac, t_atom* av, t_atom* rv)
{
    record(x, "square");
    atom_setlong(rv, ac ? atom_getlong(av) * atom_getlong(av) : -1);
    return 5;
}

t_class* receiver_class(bool with_anything)
{
    // Each class is built on first request and kept, so its name is registered once however many
    // tests ask for it.
    static t_class* classes[2] = {};
    t_class*& c = classes[with_anything];
    if (!c) {
        c = class_new(with_anything ? "typedtest_any" : "typedtest_exact", nullptr, nullptr, sizeof(Receiver),
                      nullptr, 0);
        // The type list after the selector ends with 0. A_LONG must be supplied by the sender,
        // while A_DEFFLOAT may be left out and then arrives as 0.
        class_addmethod(c, as_method(m_foo), "foo", A_LONG, A_DEFFLOAT, 0);
        class_addmethod(c, as_method(m_one), "one", A_LONG, 0);
        class_addmethod(c, as_method(m_pair), "pair", A_LONG, A_LONG, 0);
        class_addmethod(c, as_method(m_triple), "triple", A_LONG, A_LONG, A_LONG, 0);
        class_addmethod(c, as_method(m_ratio), "ratio", A_FLOAT, 0);
        class_addmethod(c, as_method(m_sym), "sym", A_SYM, A_DEFSYM, 0);
        class_addmethod(c, as_method(m_obj), "obj", A_OBJ, 0);
        class_addmethod(c, as_method(m_three), "three", A_FLOAT, A_LONG, A_FLOAT, 0);
        // A_CANT marks a method that typed messages must not call, since its arguments are not
        // described.
        class_addmethod(c, as_method(m_private), "hidden", A_CANT, 0);
        class_addmethod(c, as_method(m_gimme), "list", A_GIMME, 0);
        class_addmethod(c, as_method(m_square), "square", A_GIMMEBACK, 0);
        if (with_anything)
            class_addmethod(c, as_method(m_gimme), "anything", A_GIMME, 0);
        class_register(gensym("nobox"), c);
    }
    return c;
}

struct TypedDispatch : ::testing::Test {
    Receiver* x = nullptr;
    // The class has no constructor to set the fields. Some tests expect calls to be 0 without
    // setting it, so they count on object_alloc giving cleared memory.
    void SetUp() override { x = static_cast<Receiver*>(object_alloc(receiver_class(true))); }
    void TearDown() override { object_free(x); }
};

TEST_F(TypedDispatch, ConvertsAtomsToTheDeclaredTypes)
{
    struct Case {
        const char* selector;
        std::vector<t_atom> atoms;
        const char* called;   // null: not called
        long level;           // report level, -1 for none
        const char* report;   // the report, attributed to the receiver
        const char* before = nullptr;   // an error line without object before it
    };
    // Floats are cut toward zero for an integer argument, so -3.7 gives -3. A symbol such as "#1"
    // counts as 0 where a number is wanted, while any other symbol there prevents the call. Too
    // few atoms also prevent it, but extra ones are dropped with a warning. 9007199254740993 is
    // 2^53 + 1, which a double cannot hold: an integer that took a detour through a float would
    // end in 2.
    const Case cases[] = {
        {"foo", {L(3)}, "foo 3 0", -1, ""},
        {"foo", {F(3.7), L(2)}, "foo 3 2", -1, ""},
        {"foo", {F(-3.7), F(0.25)}, "foo -3 0.25", -1, ""},
        {"foo", {}, nullptr, POSTLEVEL_ERROR, "missing arguments for message \"foo\""},
        {"one", {L(1), L(2)}, "one 1", POSTLEVEL_WARN, "typedtest_any: extra arguments for message \"one\""},
        {"one", {S("#1")}, "one 0", -1, ""},
        {"one", {S("abc")}, nullptr, POSTLEVEL_ERROR, "bad arguments for message \"one\""},
        {"three", {L(1), F(2.9), S("#2")}, "three 1 2 0", -1, ""},
        // integers and a float given exactly as declared, and their neighbours
        {"one", {L(-9)}, "one -9", -1, ""},
        {"one", {F(2.5)}, "one 2", -1, ""},
        {"pair", {L(9007199254740993), L(-5)}, "pair 9007199254740993 -5", -1, ""},
        {"pair", {L(1), F(2.9)}, "pair 1 2", -1, ""},
        {"pair", {L(1)}, nullptr, POSTLEVEL_ERROR, "missing arguments for message \"pair\""},
        {"pair", {L(1), L(2), L(3)}, "pair 1 2", POSTLEVEL_WARN, "typedtest_any: extra arguments for message \"pair\""},
        {"triple", {L(1), L(-2), L(3)}, "triple 1 -2 3", -1, ""},
        {"triple", {L(1), L(2), F(3.5)}, "triple 1 2 3", -1, ""},
        {"triple", {L(1), S("x"), L(3)}, nullptr, POSTLEVEL_ERROR, "bad arguments for message \"triple\""},
        {"ratio", {F(0.1)}, "ratio 0.1", -1, ""},
        {"ratio", {L(3)}, "ratio 3", -1, ""},
        {"ratio", {S("#1")}, "ratio 0", -1, ""},
        {"foo", {L(3), F(0.5)}, "foo 3 0.5", -1, ""},
        {"three", {S("x"), L(1), L(2)}, nullptr, POSTLEVEL_ERROR, "bad arguments for message \"three\""},
        {"sym", {S("hello")}, "sym 'hello' ''", -1, ""},
        {"sym", {S("a"), S("b")}, "sym 'a' 'b'", -1, ""},
        {"sym", {L(4)}, nullptr, POSTLEVEL_ERROR, "bad arguments for message \"sym\""},
        {"obj", {S("typedtest_nothing_bound")}, nullptr, POSTLEVEL_ERROR, "bad arguments for message \"obj\"",
         "typedtest_nothing_bound: no such object"},
        {"obj", {L(1)}, nullptr, POSTLEVEL_ERROR, "bad arguments for message \"obj\""},
    };
    for (const auto& c : cases) {
        ConsoleCapture capture;
        // All rows share one receiver, so the traces of the previous row are wiped first.
        x->calls = 0;
        x->last[0] = 0;
        // The table is const and typedmess takes a pointer to writable atoms, so it gets a copy.
        auto atoms = c.atoms;
        void* result = typedmess(x, gensym(c.selector), short(atoms.size()), atoms.data());
        const std::string label = std::string(c.selector) + " with " + std::to_string(atoms.size()) + " atoms";
        if (c.called) {
            EXPECT_EQ(x->calls, 1) << label;
            EXPECT_STREQ(x->last, c.called) << label;
            EXPECT_EQ(result, x) << label;
        } else {
            EXPECT_EQ(x->calls, 0) << label;
            EXPECT_EQ(result, nullptr) << label;
        }
        if (c.level >= 0) {
            auto lines = capture.lines(c.level);
            // The exact number of lines is checked, so a report posted twice fails as well. A
            // failed symbol lookup adds a line of its own before the usual one.
            ASSERT_EQ(lines.size(), c.before ? 2u : 1u) << label;
            if (c.before) {
                EXPECT_EQ(lines.front().text, c.before) << label;
                EXPECT_EQ(lines.front().object, nullptr) << label;
            }
            EXPECT_EQ(lines.back().text, c.report) << label;
            // The final report names the receiver as its source, which the lookup line before it
            // does not.
            EXPECT_EQ(lines.back().object, &x->ob) << label;
        } else {
            EXPECT_EQ(capture.size(), 0u) << label;
        }
    }
}

TEST_F(TypedDispatch, ObjectArgumentsResolveBoundSymbols)
{
    // Comes from the other class, so the class name in the recorded text proves that the bound
    // object was passed and not the receiver.
    Receiver* other = static_cast<Receiver*>(object_alloc(receiver_class(false)));
    t_symbol* name = gensym("typedtest_bound_receiver");
    // An object argument is sent as a symbol, and the object is whatever that symbol's s_thing
    // points to.
    name->s_thing = other;
    t_atom a = S(name->s_name);
    typedmess(x, gensym("obj"), 1, &a);
    EXPECT_STREQ(x->last, "obj typedtest_exact");

    // a bound value that is not a live object is refused
    t_object dead = other->ob;
    // A copy of a live header with its magic number cleared, which is how a freed or foreign
    // object looks to the check.
    dead.o_magic = 0;
    name->s_thing = &dead;
    ConsoleCapture capture;
    x->calls = 0;
    typedmess(x, gensym("obj"), 1, &a);
    EXPECT_EQ(x->calls, 0);
    EXPECT_TRUE(capture.contains(POSTLEVEL_BUG, "typedtest_bound_receiver: garbage object"));
    // Symbols outlive the test, so the binding is removed before the objects it could point to are
    // gone.
    name->s_thing = nullptr;
    object_free(other);
}

TEST_F(TypedDispatch, UnknownSelectorsGoToAnythingElseFail)
{
    t_atom av[2] = {L(1), L(2)};
    EXPECT_EQ(typedmess(x, gensym("nosuchselector"), 2, av), x);
    // The fallback receives the original selector, not "anything", along with both atoms.
    EXPECT_STREQ(x->last, "gimme nosuchselector 2");

    // with exact lookup "anything" is not a fallback
    {
        ConsoleCapture capture;
        // The last argument asks for an exact match. This class does have "anything", and still
        // the lookup fails and reports.
        EXPECT_EQ(typedmess_lookup(x, gensym("nosuchselector"), 1), nullptr);
        EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "doesn't understand \"nosuchselector\""));
    }
    // a class without "anything"
    auto* exact = static_cast<Receiver*>(object_alloc(receiver_class(false)));
    ConsoleCapture capture;
    EXPECT_EQ(typedmess(exact, gensym("nosuchselector"), 2, av), nullptr);
    EXPECT_EQ(exact->calls, 0);
    // One line and no more: the failed lookup must not be followed by a complaint about arguments.
    ASSERT_EQ(capture.lines(POSTLEVEL_ERROR).size(), 1u);
    EXPECT_EQ(capture.lines(POSTLEVEL_ERROR)[0].text, "doesn't understand \"nosuchselector\"");
    EXPECT_EQ(capture.lines(POSTLEVEL_ERROR)[0].object, &exact->ob);
    object_free(exact);
}

TEST_F(TypedDispatch, PrivateMethodsAreNotReachedByTypedMessages)
{
    {
        ConsoleCapture capture;
        t_atom a = L(5);
        EXPECT_EQ(typedmess(x, gensym("hidden"), 1, &a), nullptr);
        // With an atom present the dispatcher gets as far as the private type, which it cannot
        // convert. It posts a bug for that and then the usual error for the message.
        EXPECT_TRUE(capture.contains(POSTLEVEL_BUG, "unknown message argument type"));
        EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "bad arguments for message \"hidden\""));
    }
    {
        ConsoleCapture capture;
        EXPECT_EQ(typedmess(x, gensym("hidden"), 0, nullptr), nullptr);
        // Without atoms it stops earlier, at the count, because the private type is not an
        // optional one.
        EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "missing arguments for message \"hidden\""));
    }
    EXPECT_EQ(x->calls, 0);
    EXPECT_EQ(object_method_typed(x, gensym("hidden"), 0, nullptr, nullptr), QOR_ERR_GENERIC);
    EXPECT_EQ(x->calls, 0);
    // word calls reach it
    EXPECT_EQ(object_method(x, gensym("hidden"), reinterpret_cast<void*>(5)), reinterpret_cast<void*>(77));
    // object_method passes machine words on without looking at declared types, so the 5 cast to a
    // pointer arrives as the integer 5.
    EXPECT_STREQ(x->last, "private 5");
}

TEST_F(TypedDispatch, TypedCallsTakeTheSelectorFromTheFirstSymbol)
{
    t_atom numbers[2] = {L(1), L(2)};
    // No selector is given and the first atom is a number, so the atoms are sent as a "list" and
    // both stay arguments.
    EXPECT_EQ(object_method_typed(x, nullptr, 2, numbers, nullptr), QOR_ERR_NONE);
    EXPECT_STREQ(x->last, "gimme list 2");

    t_atom message[3] = {S("foo"), L(4), F(1.5)};
    // Here the first atom is a symbol. It is used up as the selector, which leaves 4 and 1.5 as
    // the two arguments of foo.
    EXPECT_EQ(object_method_typed(x, nullptr, 3, message, nullptr), QOR_ERR_NONE);
    EXPECT_STREQ(x->last, "foo 4 1.5");
}

TEST_F(TypedDispatch, ResultAtomsOfTypedCalls)
{
    // Starts with a value that none of the calls produce, so an atom that was never written would
    // be noticed.
    t_atom rv = L(99);
    t_atom three = L(3);
    EXPECT_EQ(object_method_typed(x, gensym("square"), 1, &three, &rv), 5);
    EXPECT_EQ(rv.a_type, A_LONG);
    EXPECT_EQ(rv.a_w.w_long, 9);

    // without a result atom the call is refused
    x->calls = 0;
    // The refusal has to happen before the method runs, because m_square would write through the
    // null pointer.
    EXPECT_EQ(object_method_typed(x, gensym("square"), 1, &three, nullptr), QOR_ERR_GENERIC);
    EXPECT_EQ(x->calls, 0);

    // other methods leave the nothing atom
    rv = L(99);
    EXPECT_EQ(object_method_typed(x, gensym("one"), 1, &three, &rv), QOR_ERR_NONE);
    // The old 99 must not survive, or a caller could take it for the result of this call.
    EXPECT_EQ(rv.a_type, A_NOTHING);
    EXPECT_STREQ(x->last, "one 3");

    // A call without a function to run fails with an error code, although receiver, selector and
    // atom are all valid.
    EXPECT_EQ(object_method_typedfun(x, nullptr, gensym("one"), 1, &three, &rv), QOR_ERR_GENERIC);
}

TEST_F(TypedDispatch, DeadOrCorruptReceiversAreRefused)
{
    t_object dead = x->ob;
    dead.o_magic = 0;
    ConsoleCapture capture;
    t_atom a = L(1);
    EXPECT_EQ(typedmess(&dead, gensym("one"), 1, &a), nullptr);
    EXPECT_EQ(typedmess(nullptr, gensym("one"), 1, &a), nullptr);
    // A cleared magic number and a null receiver are reported in the same words, hence two lines.
    EXPECT_EQ(capture.countContaining(POSTLEVEL_BUG, "typedmess: one: corrupt object"), 2u);
    EXPECT_EQ(x->calls, 0);
}

// Counts above what 16 bits hold: typed calls with a long count, and inlets and
// proxies that forward one, never wrap the count to a small or negative one.
TEST_F(TypedDispatch, LongCountsAreNeverWrapped)
{
    // Sends the same message straight to the receiver, through an inlet and through a proxy. The
    // three paths share one calling function and differ in the target.
    long stuff = 0;
    void* inlet = inlet_new(x, nullptr);   // forwards everything to x
    void* proxy = proxy_new(x, 2, &stuff);
    struct Path {
        const char* name;
        t_errorcode (*call)(void* target, t_symbol* s, long ac, t_atom* av);
        void* target;
    };
    auto typed = [](void* target, t_symbol* s, long ac, t_atom* av) {
        return object_method_typed(target, s, ac, av, nullptr);
    };
    // The plus sign turns the lambda, which captures nothing, into the plain function pointer that
    // Path holds.
    const Path paths[] = {{"direct", +typed, x}, {"inlet", +typed, inlet}, {"proxy", +typed, proxy}};
    for (const Path& p : paths) {
        // In 16 bits 65537 would become 1 and look like a missing argument, 65538 would become 2
        // and lose the warning about extras, and 40000 would become -25536. The counts 2 and 3 are
        // the ordinary cases of an exact fit and one too many.
        for (long count : {2L, 3L, 65537L, 65538L, 40000L}) {
            std::vector<t_atom> atoms(static_cast<size_t>(count), L(7));
            // The first two atoms differ from the filling of 7, so the recorded text shows that
            // the arguments were taken from the front.
            atoms[0] = L(1);
            atoms[1] = L(2);
            const std::string label = std::string(p.name) + " with " + std::to_string(count) + " atoms";
            ConsoleCapture capture;
            x->calls = 0;
            p.call(p.target, gensym("pair"), count, atoms.data());
            EXPECT_EQ(x->calls, 1) << label;
            EXPECT_STREQ(x->last, "pair 1 2") << label;
            EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, "missing arguments"), 0u) << label;
            // However many atoms are left over, a single warning is posted; with exactly two there
            // is none.
            EXPECT_EQ(capture.countContaining(POSTLEVEL_WARN, "typedtest_any: extra arguments for message \"pair\""),
                      count > 2 ? 1u : 0u)
                << label;
        }
    }
    // a list method forwarded by an inlet gets at most the 16-bit maximum, never a negative count
    std::vector<t_atom> many(40000, L(1));
    object_method_typed(inlet, gensym("list"), 40000, many.data(), nullptr);
    // 40000 does not fit in 16 bits, so the forwarded count is held at 32767.
    EXPECT_STREQ(x->last, "gimme list 32767");
    // Both forward to the receiver, so they are deleted before TearDown frees it.
    proxy_delete(proxy);
    inlet_delete(inlet);
}

// With g_qor_qnewobj as the target, typedmess_fun treats the entry as a constructor: the converted
// atoms are its first arguments, no receiver is put in front, and the result is kept in
// g_qor_newest.
TEST(LegacyCreator, TypedCallsToItRunTheConstructorWithoutReceiver)
{
    struct Made {
        t_atom_long value;
        double ratio;
    };
    // Being static, it can be used by the lambdas without a capture, and so they can still be
    // converted to function pointers.
    static Made made;
    auto ctor = [](t_atom_long v, double r) -> void* {
        made = {v, r};
        return &made;
    };
    auto ctor_gimme = [](t_symbol* s, long ac, t_atom*) -> void* {
        made = {ac, 0};
        // Returning the selector shows which symbol the constructor was given. The creator does
        // not look at what the pointer refers to.
        return s;
    };
    // The second type is optional: one atom, 12, gives value 12 and ratio 0.
    t_messlist typed = {gensym("legacytest_new"), as_method(+ctor), {A_LONG, A_DEFFLOAT}};
    t_atom a = L(12);
    EXPECT_EQ(typedmess_fun(g_qor_qnewobj, &typed, typed.m_sym, 1, &a), &made);
    EXPECT_EQ(made.value, 12);
    EXPECT_EQ(made.ratio, 0.0);
    EXPECT_EQ(g_qor_newest, &made);

    t_messlist gimme = {gensym("legacytest_gimme"), as_method(+ctor_gimme), {A_GIMME}};
    EXPECT_EQ(typedmess_fun(g_qor_qnewobj, &gimme, gimme.m_sym, 1, &a), gimme.m_sym);
    EXPECT_EQ(g_qor_newest, gimme.m_sym);
    // This constructor stores its atom count, so the 1 is the number of atoms and not a value
    // taken from them.
    EXPECT_EQ(made.value, 1);
}

TEST(PoundArguments, SymbolsOfHashAndDigit)
{
    struct Case {
        t_atom atom;
        long expected;
    };
    // The answer is yes or no and not the digit, so "#9x" gives 1, and text after the digit does
    // not matter. A long is refused for its type whatever its value.
    const Case cases[] = {{S("#1"), 1}, {S("#9x"), 1}, {S("#"), 0}, {S("#a"), 0}, {S("1"), 0}, {L(1), 0}};
    for (const auto& c : cases) {
        t_atom a = c.atom;
        // The atom's type is tested before the symbol is read, because the long case holds no
        // symbol pointer.
        EXPECT_EQ(ispound(&a), c.expected) << (a.a_type == A_SYM ? a.a_w.w_sym->s_name : "long");
    }
}

}  // namespace
