// trigger, bangbang, swap and fswap, grab: outputs right to left, each of its
// declared kind; grab catches the output of the object it sends to.
#include "builtins_support.h"

#include "console_capture.h"
#include "internals/through.h"

using namespace bt;

namespace {

class Ordering : public Builtins {};

// One run: the object to make, the message to feed it, and the lines expected in order of arrival,
// so the rightmost outlet comes first.
struct TriggerCase {
    const char* cls;
    const char* args;
    long inlet;
    const char* in;
    Lines out;
};

void trigger_run(const TriggerCase& c)
{
    t_object* x = make(c.cls, c.args);
    // Inside a helper a failed assertion only returns from the helper, so the remaining cases of
    // the caller still run.
    ASSERT_NE(x, nullptr) << c.cls << " " << c.args;
    {
        Outs outs(x);
        // Throws away lines left by an earlier step, so that only the answer to this input is
        // compared.
        take();
        feed(x, c.inlet, c.in);
        EXPECT_EQ(take(), c.out) << c.cls << " " << c.args << " <- " << c.in;
    }
    object_free(x);
}

TEST_F(Ordering, TriggerOutputsRightToLeftByKind)
{
    // An outlet turns the input into its own kind: for "f i", 2.7 leaves as int 2 and then float
    // 2.7. A word gives 0 to the number kinds. Constants go out whatever comes in, "#1" passes on
    // the first item, and "l" sends nothing for an empty list.
    const TriggerCase cases[] = {
        {"t", "", 0, "5", {"o1 int 5", "o0 int 5"}},
        {"t", "b i", 0, "5", {"o1 int 5", "o0 bang"}},
        {"trigger", "i l", 0, "3 4", {"o1 list 3 4", "o0 int 3"}},
        {"t", "f i", 0, "2.7", {"o1 int 2", "o0 float 2.7f"}},
        {"t", "i f b", 0, "foo 1", {"o2 bang", "o1 float 0f", "o0 int 0"}},
        {"t", "l s", 0, "foo 1 2", {"o1 foo 1 2", "o0 foo 1 2"}},
        {"t", "s", 0, "bang", {"o0 bang"}},
        {"t", "1 2.5 hello", 0, "bang", {"o2 hello", "o1 float 2.5f", "o0 int 1"}},
        {"t", "#1 #1", 0, "1.5", {"o1 float 1.5f", "o0 float 1.5f"}},
        {"t", "#1", 0, "foo", {"o0 foo"}},
        {"t", "#1", 0, "7 8", {"o0 int 7"}},
        {"t", "l", 0, "list", {}},
        {"t", "s", 0, "bar 1", {"o0 bar 1"}},
    };
    for (const TriggerCase& c : cases)
        trigger_run(c);
}

TEST_F(Ordering, TriggerAssistance)
{
    t_object* x = make("t", "b 5 foo");
    ASSERT_NE(x, nullptr);
    char s[512];
    object_method(x, gensym("assist"), nullptr, reinterpret_cast<void*>(2), reinterpret_cast<void*>(0), s);
    // The order counts from the right, as the outputs fire: of three outlets, the leftmost is
    // number 3 and the rightmost number 1.
    EXPECT_STREQ(s, "Output Order 3 (bang)");
    object_method(x, gensym("assist"), nullptr, reinterpret_cast<void*>(2), reinterpret_cast<void*>(2), s);
    EXPECT_STREQ(s, "Output Order 1 (foo)");
    object_method(x, gensym("assist"), nullptr, reinterpret_cast<void*>(1), reinterpret_cast<void*>(0), s);
    EXPECT_STREQ(s, "Message to be Fanned to Multiple Outputs");
    object_free(x);
}

TEST_F(Ordering, BangbangCountsAndOrder)
{
    struct {
        const char* args;
        long outlets;
    } counts[] = {{"", 2}, {"0", 2}, {"-3", 2}, {"3", 3}, {"41", 40}};
    // Zero and negative counts fall back to 2, and 41 is cut to the limit of 40.
    for (auto& c : counts) {
        t_object* x = make("b", c.args);
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(outlet_count(x), c.outlets) << c.args;
        object_free(x);
    }
    trigger_run({"bangbang", "3", 0, "foo", {"o2 bang", "o1 bang", "o0 bang"}});
    trigger_run({"b", "", 0, "1.5", {"o1 bang", "o0 bang"}});
}

TEST_F(Ordering, SwapAndFswap)
{
    // The argument presets the value of the right inlet, which leaves by the left outlet after the
    // left input has gone out on the right.
    t_object* x = make("swap", "7");
    t_object* y = make("fswap", "7");
    ASSERT_TRUE(x && y);
    {
        Outs ox(x);
        feed(x, 0, "2");
        EXPECT_EQ(take(), (Lines{"o1 int 2", "o0 int 7"}));
        feed(x, 0, "3.9");
        EXPECT_EQ(take(), (Lines{"o1 int 3", "o0 int 7"})) << "swap keeps an integer";
        // The right inlet only stores. The bang then repeats the last left value, 3, with the new
        // 9.
        feed(x, 1, "9");
        EXPECT_TRUE(take().empty());
        feed(x, 0, "bang");
        EXPECT_EQ(take(), (Lines{"o1 int 3", "o0 int 9"}));
    }
    {
        Outs oy(y);
        feed(y, 0, "2");
        // The left value becomes a float, while the stored 7 keeps the type it was given.
        EXPECT_EQ(take(), (Lines{"o1 float 2f", "o0 int 7"}));
    }
    object_free(x);
    object_free(y);
    // A float argument makes the stored side a float, so 2.25 is kept whole here, whereas the left
    // value still leaves as an int.
    t_object* z = make("swap", "1.5");
    ASSERT_NE(z, nullptr);
    {
        Outs oz(z);
        feed(z, 1, "2.25");
        feed(z, 0, "1");
        EXPECT_EQ(take(), (Lines{"o1 int 1", "o0 float 2.25f"}));
    }
    object_free(z);
    qortest::ConsoleCapture capture;
    // The extra argument is only warned about; the object is made all the same.
    t_object* w = make("swap", "1 2");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(capture.countContaining(POSTLEVEL_WARN, "swap: too many arguments"), 1u);
    object_free(w);
}

// An object that passes on what it receives, plus one, from its left outlet.
struct t_echo {
    t_object ob;
    void* out;
};
void echo_int(t_echo* x, t_atom_long n)
{
    // Adding one tells the echo's answer apart from the number that was sent to it.
    outlet_int(x->out, n + 1);
}
t_object* make_echo()
{
    static t_class* c = [] {
        t_class* k = class_new("bt_echo", nullptr, nullptr, sizeof(t_echo), nullptr, 0);
        class_addmethod(k, as_method(echo_int), "int", A_LONG, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    auto* x = static_cast<t_echo*>(object_alloc(c));
    x->out = outlet_new(x, nullptr);
    return &x->ob;
}

TEST_F(Ordering, GrabCatchesTheTargetsOutput)
{
    t_object* g = make("grab");
    t_object* echo = make_echo();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(outlet_count(g), 2);
    t_sink* own = sink("own");
    t_sink* res = sink("res");
    // The echo has a cord of its own, which must stay silent during the grab: 4 goes out of the
    // right outlet, and the 5 may reach only "res".
    connect(echo, 0, own);
    connect(g, 0, res);
    connect(g, 1, echo);
    feed(g, 0, "4");
    EXPECT_EQ(take(), (Lines{"res int 5"}));
    // Drives the echo's outlet without the grab, to show that its usual cord works again.
    outlet_int(outlet_nth(echo, 0), 1);
    EXPECT_EQ(take(), (Lines{"own int 1"})) << "the target's own connection is restored";
    object_free(g);

    // named: through the receivers of a bus
    t_object* r = make("r", "bt_grabbus");
    // With a name the grab needs no cord to its target, so the right outlet is left out and only
    // the result outlet remains.
    t_object* gn = make("grab", "1 bt_grabbus");
    ASSERT_TRUE(r && gn);
    EXPECT_EQ(outlet_count(gn), 1);
    // The grabbed output is that of the bus's receive, whose cord leads to the echo.
    connect(r, 0, echo);
    connect(gn, 0, res);
    feed(gn, 0, "10");
    EXPECT_EQ(take(), (Lines{"res int 11"}));
    // named: a plain object bound to the name
    gensym("bt_grabobj")->s_thing = echo;
    feed(gn, 0, "set bt_grabobj");
    feed(gn, 0, "20");
    EXPECT_EQ(take(), (Lines{"res int 21"}));
    gensym("bt_grabobj")->s_thing = nullptr;
    // No new "set" was sent, yet nothing comes out: the name is followed to whatever it is bound
    // to when the message arrives.
    feed(gn, 0, "30");
    EXPECT_TRUE(take().empty());
    // The grab and the receive have cords into the echo and the sinks, so they are freed before
    // them.
    object_free(gn);
    object_free(r);
    object_free(echo);
    object_free(own);
    object_free(res);
}

}  // namespace
