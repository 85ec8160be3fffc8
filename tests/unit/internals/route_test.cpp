// route and routepass, messfilt, select, gate and switch: matching rules,
// output forms, right inlets, counts clamped, assistance texts.
#include "builtins_support.h"

using namespace bt;

namespace {

// Table rows drive each box: run() makes it, feeds the messages in order and compares only what
// the last one produced. Earlier messages in a row set up state, such as a changed match item or
// an opened gate. What a table can't express, such as inlet and outlet counts and assistance
// texts, is checked afterwards on an object made by hand, with assist() fetching the text.
class Matching : public Builtins {};

// Messages fed in order into one object; the output of the last one checked.
struct RouteCase {
    const char* cls;
    const char* args;
    // Inlet index and message text. At least one is needed, since run() reports the last.
    std::vector<std::pair<long, const char*>> feeds;
    Lines out;
};

void run(const RouteCase& c)
{
    t_object* x = make(c.cls, c.args);
    ASSERT_NE(x, nullptr) << c.cls << " " << c.args;
    {
        Outs outs(x);
        for (size_t i = 0; i < c.feeds.size(); ++i) {
            // Inside the loop, so it drops both what came before the first feed and the output of
            // every feed but the last.
            take();
            feed(x, c.feeds[i].first, c.feeds[i].second);
        }
        EXPECT_EQ(take(), c.out) << c.cls << " " << c.args << " <- " << c.feeds.back().second;
    }
    // Outs is gone by now, so nothing is still attached to the outlets of the freed object.
    object_free(x);
}

// m is 1 for inlets and 2 for outlets; a is the index from 0.
std::string assist(t_object* x, long m, long a)
{
    char s[512] = {};
    object_method(x, gensym("assist"), nullptr, reinterpret_cast<void*>(m), reinterpret_cast<void*>(a), s);
    return s;
}

TEST_F(Matching, Route)
{
    // The matched item is removed and the rest decides the form: nothing left gives a bang, one
    // number an int or float, a leading symbol its own message. routepass keeps the item. Equal
    // items all fire, so "1 1" answers on both outlets. A lone 1.0 doesn't match the int 1, though
    // as the head of "1.0 2" it does. No arguments act like a single item 0. Inlet k replaces item
    // k, using just the first element of a list.
    const RouteCase cases[] = {
        {"route", "1 1", {{0, "1"}}, {"o0 bang", "o1 bang"}},
        {"route", "1", {{0, "1.0"}}, {"o1 float 1f"}},
        {"route", "1", {{0, "1.0 2"}}, {"o0 int 2"}},
        {"route", "1", {{0, "list"}}, {}},
        {"route", "", {{0, "0 5 6"}}, {"o0 list 5 6"}},
        {"route", "2.5", {{0, "2.5"}}, {"o0 bang"}},
        {"route", "2.5", {{0, "2"}}, {"o1 int 2"}},
        {"route", "int float", {{0, "7"}}, {"o0 int 7"}},
        {"route", "int float", {{0, "7.5"}}, {"o1 float 7.5f"}},
        {"route", "foo", {{0, "foo"}}, {"o0 bang"}},
        {"route", "foo", {{0, "foo 3"}}, {"o0 int 3"}},
        {"route", "foo", {{0, "foo 3 4"}}, {"o0 list 3 4"}},
        {"route", "foo", {{0, "foo bar 4"}}, {"o0 bar 4"}},
        {"route", "foo", {{0, "baz 4"}}, {"o1 baz 4"}},
        {"route", "bang", {{0, "bang"}}, {"o0 bang"}},
        {"route", "list", {{0, "1 2"}}, {"o0 list 1 2"}},
        {"route", "3", {{0, "3"}}, {"o0 bang"}},
        {"route", "1", {{0, "1 foo 2"}}, {"o0 foo 2"}},
        {"routepass", "1 foo", {{0, "1"}}, {"o0 int 1"}},
        {"routepass", "1 foo", {{0, "foo 2"}}, {"o1 foo 2"}},
        {"routepass", "1", {{0, "1 2"}}, {"o0 list 1 2"}},
        // right inlets change the items
        {"route", "1 2", {{2, "9"}, {0, "9"}}, {"o1 bang"}},
        {"route", "1 2", {{1, "foo"}, {0, "foo 1"}}, {"o0 int 1"}},
        {"route", "1 2", {{1, "bang"}, {0, "bang"}}, {"o0 bang"}},
        {"route", "1 2", {{1, "5 6"}, {0, "5"}}, {"o0 bang"}},
    };
    for (const RouteCase& c : cases)
        run(c);
    t_object* x = make("route", "1 foo");
    // One inlet for input plus one per item; likewise one outlet per item plus the last one for
    // input that doesn't match.
    EXPECT_EQ(inlet_count(x), 3);
    EXPECT_EQ(outlet_count(x), 3);
    EXPECT_EQ(assist(x, 1, 0), "Number or list to be Routed");
    EXPECT_EQ(assist(x, 1, 2), "Change Selector for Match foo");
    EXPECT_EQ(assist(x, 2, 0), "Outputs if Input Matches 1");
    EXPECT_EQ(assist(x, 2, 2), "Input if Input Doesn't Match");
    char help[64];
    object_method(x, gensym("helpname"), help);
    EXPECT_STREQ(help, "route");
    object_free(x);
}

TEST_F(Matching, Messfilt)
{
    // Matching goes by message name, not value: in "3 int" the number 3 leaves by the int outlet.
    // int, list and bang pass whole, while other names are stripped, so "foo 1 2" gives list 1 2.
    // Repeated items all fire, from right to left, unlike route.
    const RouteCase cases[] = {
        {"messfilt", "int foo foo", {{0, "3"}}, {"o0 int 3"}},
        {"messfilt", "int foo foo", {{0, "foo 1 2"}}, {"o2 list 1 2", "o1 list 1 2"}},
        {"messfilt", "int foo", {{0, "foo"}}, {"o1 bang"}},
        {"messfilt", "int foo", {{0, "foo bar 1"}}, {"o1 bar 1"}},
        {"messfilt", "int foo", {{0, "2.5"}}, {"o2 float 2.5f"}},
        {"messfilt", "list bang", {{0, "1 2"}}, {"o0 list 1 2"}},
        {"messfilt", "list bang", {{0, "bang"}}, {"o1 bang"}},
        {"messfilt", "3 int", {{0, "3"}}, {"o1 int 3"}},
    };
    for (const RouteCase& c : cases)
        run(c);
    t_object* x = make("messfilt", "a b c d e f g h i j k l");
    // Twelve arguments are cut to ten items, and the outlet for unmatched input makes eleven.
    EXPECT_EQ(outlet_count(x), 11) << "at most 10 items";
    EXPECT_EQ(assist(x, 1, 0), "Input Message if Message Doesn\u2019t Match");
    EXPECT_EQ(assist(x, 2, 10), "Message to be Routed");
    EXPECT_EQ(assist(x, 2, 1), "Message Arguments if Message is b");
    object_free(x);
}

TEST_F(Matching, Select)
{
    // Input is compared in the type of the item, so 1.7 matches the int 1, but 1 doesn't match
    // 1.5. Setting a lone item to 1.5 by the right inlet makes it match 1. The first match wins:
    // in "1 2 2" a 2 fires o1 alone. Without arguments, "3 4" stores 4 and then tests 3, so a
    // later 4 matches. in1 sets the same item as inlet 1.
    const RouteCase cases[] = {
        {"sel", "1", {{0, "1.7"}}, {"o0 bang"}},
        {"sel", "1.5", {{0, "1"}}, {"o1 int 1"}},
        {"sel", "1.5", {{1, "1.5"}, {0, "1"}}, {"o0 bang"}},
        {"sel", "", {{0, "3 4"}}, {"o1 int 3"}},
        {"sel", "", {{0, "3 4"}, {0, "4"}}, {"o0 bang"}},
        {"select", "1 2 2", {{0, "2"}}, {"o1 bang"}},
        {"sel", "foo bar", {{0, "bar"}}, {"o1 bang"}},
        {"sel", "foo bar", {{0, "symbol bar"}}, {"o1 bang"}},
        {"sel", "foo bar", {{0, "baz 1"}}, {"o2 baz 1"}},
        {"sel", "foo bar", {{0, "symbol baz"}}, {"o2 symbol baz"}},
        {"sel", "foo", {{0, "bang"}}, {"o1 symbol bang"}},
        {"sel", "bang", {{0, "bang"}}, {"o0 bang"}},
        {"sel", "1 2", {{0, "2.5"}}, {"o1 bang"}},
        {"sel", "1 2", {{0, "3.5"}}, {"o2 float 3.5f"}},
        {"sel", "1 2", {{2, "foo"}, {0, "foo"}}, {"o1 bang"}},
        {"sel", "1 2", {{1, "bang"}, {0, "bang"}}, {"o0 bang"}},
        {"sel", "1 2", {{0, "in1 7"}, {0, "7"}}, {"o0 bang"}},
        {"sel", "1", {{0, "list"}}, {}},
    };
    for (const RouteCase& c : cases)
        run(c);
    t_object* x = make("sel", "5 foo");
    // Two items give two setting inlets beside the input inlet.
    EXPECT_EQ(inlet_count(x), 3);
    EXPECT_EQ(assist(x, 1, 0), "Value to be Tested");
    EXPECT_EQ(assist(x, 1, 2), "Set Value (foo) to Match");
    EXPECT_EQ(assist(x, 2, 0), "bang if Input Matches 5");
    EXPECT_EQ(assist(x, 2, 2), "Input if Input Doesn't Match");
    object_free(x);
}

TEST_F(Matching, Gate)
{
    // Inlet 0 chooses the open outlet, counted from 1, and 0 closes all. Values are cut to whole
    // numbers and clamped: 2.9 opens outlet 2, which is o1, 9 opens the last of three, and -2
    // opens the first. The gate starts closed unless a second argument is given, which is clamped
    // too, so 7 reads back as 3. A bang reports the open number from the leftmost outlet.
    const RouteCase cases[] = {
        {"gate", "3", {{1, "5"}}, {}},
        {"gate", "3 2", {{1, "foo 1"}}, {"o1 foo 1"}},
        {"gate", "3", {{0, "-2"}, {1, "5"}}, {"o0 int 5"}},
        {"gate", "3", {{0, "9"}, {1, "1 2"}}, {"o2 list 1 2"}},
        {"gate", "3", {{0, "2.9"}, {1, "bang"}}, {"o1 bang"}},
        {"gate", "3", {{0, "2"}, {0, "0"}, {1, "5"}}, {}},
        {"gate", "3", {{0, "3"}, {0, "bang"}}, {"o0 int 3"}},
        {"gate", "3 7", {{0, "bang"}}, {"o0 int 3"}},
    };
    for (const RouteCase& c : cases)
        run(c);
    // The outlet count is held between 1 and 100, and a missing argument counts as 1; the inlets
    // stay at two.
    struct {
        const char* args;
        long outlets;
    } counts[] = {{"", 1}, {"-1", 1}, {"101", 100}, {"4", 4}};
    for (auto& c : counts) {
        t_object* x = make("gate", c.args);
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(outlet_count(x), c.outlets) << c.args;
        EXPECT_EQ(inlet_count(x), 2);
        object_free(x);
    }
    t_object* x = make("gate", "2 1");
    EXPECT_EQ(assist(x, 2, 0), "Gate Output 1 (Currently Open)");
    EXPECT_EQ(assist(x, 2, 1), "Gate Output 2 (Currently Closed)");
    EXPECT_EQ(assist(x, 1, 1), " Incoming Gated Messages");
    // Starts at 0, so the 1 found afterwards must have been written by inletinfo, marking the left
    // inlet as cold.
    char cold = 0;
    object_method(x, gensym("inletinfo"), nullptr, reinterpret_cast<void*>(0), &cold);
    EXPECT_EQ(cold, 1);
    object_free(x);
}

TEST_F(Matching, Switch)
{
    // Inlet 0 chooses, and inputs 1 to n sit at inlets 1 to n. 7 is clamped to input 3, but -2
    // opens input 2 here, where gate would open its first outlet; the third row shows input 1
    // staying shut. 0 closes every input, and a bang reports the open number.
    const RouteCase cases[] = {
        {"switch", "3", {{2, "5"}}, {}},
        {"switch", "3", {{0, "-2"}, {2, "5"}}, {"o0 int 5"}},
        {"switch", "3", {{0, "-2"}, {1, "5"}}, {}},
        {"switch", "3 1", {{1, "foo 2"}}, {"o0 foo 2"}},
        {"switch", "3", {{0, "7"}, {3, "1 2"}}, {"o0 list 1 2"}},
        {"switch", "3", {{0, "2"}, {0, "0"}, {2, "5"}}, {}},
        {"switch", "3", {{0, "2"}, {0, "bang"}}, {"o0 int 2"}},
    };
    for (const RouteCase& c : cases)
        run(c);
    // Inlets are the inputs plus the control inlet. At least 2 inputs are made, so "1" gives 3
    // inlets, and at most 100, so "200" gives 101.
    struct {
        const char* args;
        long inlets;
    } counts[] = {{"", 3}, {"1", 3}, {"200", 101}, {"4", 5}};
    for (auto& c : counts) {
        t_object* x = make("switch", c.args);
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(inlet_count(x), c.inlets) << c.args;
        object_free(x);
    }
    // Starts with input 2 open. Inlet 0 is the control, so inlet index and input number agree in
    // the texts below.
    t_object* x = make("switch", "2 2");
    EXPECT_EQ(assist(x, 1, 2), "Switch Input 2 (Currently Open)");
    EXPECT_EQ(assist(x, 1, 1), "Switch Input 1 (Currently Closed)");
    EXPECT_EQ(assist(x, 2, 0), "Output if Open Input Receives Anything");
    object_free(x);
}

}  // namespace
