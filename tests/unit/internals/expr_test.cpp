// The boxes "expr" and "if": inlets made from the inputs a text uses, storing
// into slots with their type rules and errors, outputs and directions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "box_support.h"
#include "console_capture.h"
#include "table_support.h"

using namespace boxtest;
using Log = std::vector<std::string>;

// The inlet count is the highest slot number used, with a minimum of one: "$f9 + $i1" names two
// slots but gets nine inlets, and "1 + 2" keeps the left one.
TEST(ExprBox, InletsFollowTheInputsUsed)
{
    struct Case {
        const char* text;
        long inlets;
    };
    for (const Case& c : std::initializer_list<Case>{{"$i1 + $f2", 2},
                                                     {"$i3", 3},
                                                     {"1 + 2", 1},
                                                     {"$f9 + $i1", 9},
                                                     {"$s2[0] + $i1", 2}}) {
        Box b("expr", c.text);
        ASSERT_TRUE(b) << c.text;
        EXPECT_EQ(inlet_count(b.ob), c.inlets) << c.text;
        EXPECT_EQ(outlet_count(b.ob), 1) << c.text;
    }
}

// The right inlet only stores its 3., so nothing has gone out yet. On the left, the integer slot
// cuts 2.7 to 2 and bang reuses what is stored, so all three triggers give 2 + 3. = 5.
TEST(ExprBox, EvaluatesOnTheLeftInletOnly)
{
    Box b("expr", "$i1 + $f2");
    ASSERT_TRUE(b);
    b.in(1, "float", "3.");
    EXPECT_TRUE(b.out().empty());
    b.in(0, "int", "2");
    b.in(0, "float", "2.7");
    b.in(0, "bang");
    EXPECT_EQ(b.out(), (Log{"float 5f", "float 5f", "float 5f"}));
}

TEST(ExprBox, FloatResultsGoOutAsFloats)
{
    Box b("expr", "$i1 / 2.");
    ASSERT_TRUE(b);
    b.in(0, "int", "3");
    Box c("expr", "$f1 * 2");
    c.in(0, "int", "3");
    EXPECT_EQ(b.out(), (Log{"float 1.5f"}));
    EXPECT_EQ(c.out(), (Log{"float 6f"}));
}

// Three inlets exist although only slot 3 has a type. The 5 sent to the middle one must be dropped
// without an error, and the bang then reads the stored 7.
TEST(ExprBox, UnusedSlotIgnoresValuesSilently)
{
    Box b("expr", "$i3");
    ASSERT_TRUE(b);
    qortest::ConsoleCapture capture;
    b.in(1, "int", "5");
    b.in(2, "int", "7");
    b.in(0, "bang");
    EXPECT_EQ(b.out(), (Log{"int 7"}));
    EXPECT_TRUE(capture.lines(POSTLEVEL_ERROR).empty());
}

TEST(ExprBox, SymbolInputNamesATable)
{
    Table t("exprbox_t", {10, 20, 30});
    Box b("expr", "$s1[2]");
    ASSERT_TRUE(b);
    b.in(0, "symbol", "exprbox_t");
    EXPECT_EQ(b.out(), (Log{"int 30"}));
    // The table is read at each evaluation, so this change shows in the next output without
    // sending the name again.
    t.values[2] = 31;
    b.in(0, "int", "4");   // ignored by the symbol slot; re-evaluates with the stored name
    EXPECT_EQ(b.out(), (Log{"int 30", "int 31"}));
    b.clear();
    qortest::ConsoleCapture capture;
    // set stores the name without evaluating, so nothing goes out. The int below then evaluates,
    // finds no such table, posts the error and again sends nothing.
    b.in(0, "set", "exprbox_nosuch");
    EXPECT_TRUE(b.out().empty());
    b.in(0, "int", "4");   // re-evaluates with the stored name
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "no such table \"exprbox_nosuch\""));
    EXPECT_TRUE(b.out().empty());
}

// The selectors go to the left inlet and carry the target's index counted from 0, while the
// messages count from 1: in9 is reported as inlet 10.
TEST(ExprBox, StoringErrors)
{
    struct Case {
        const char* text;
        const char* sel;
        const char* args;
        const char* message;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"$i1 + $s2[0]", "in1", "5", "expr_integer: bad type for inlet 2"},
             {"$i1 + $s2[0]", "ft1", "5.", "expr_flt: bad type for inlet 2"},
             {"$i1", "in9", "5", "expr_integer: inlet out of range 10"},
             {"$i1", "ft9", "5.", "expr_flt: inlet out of range 10"},
             {"$i1", "sm9", "a", "list: inlet out of range 10"},
             {"$i1 + $i2", "sm1", "a", "expr: list: bad type for inlet 2"},
             {"$i1 + $s2[0]", "sm1", "5", "list: inlet 2 expects a symbol"},
         }) {
        Box b("expr", c.text);
        ASSERT_TRUE(b) << c.text;
        qortest::ConsoleCapture capture;
        b.in(0, c.sel, c.args);
        EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, c.message)) << c.text << " " << c.sel;
        EXPECT_TRUE(b.out().empty());
    }
}

TEST(ExprBox, CreationFailuresMakeNoObject)
{
    qortest::ConsoleCapture capture;
    EXPECT_EQ(make("expr", ""), nullptr);
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "missing an expression"));
    EXPECT_EQ(make("expr", "1 2"), nullptr);
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "missing operation"));
}

// The signal input does not stop creation: the box is made with an error and only its left inlet.
// Evaluation then reaches the signal node, fails and sends nothing.
TEST(ExprBox, SignalInputGetsNoInletAndFails)
{
    qortest::ConsoleCapture capture;
    Box b("expr", "$i1 + $~2");
    ASSERT_TRUE(b);
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "bad type (14) inlet = 2"));
    EXPECT_EQ(inlet_count(b.ob), 1);
    b.in(0, "int", "1");
    EXPECT_TRUE(b.out().empty());
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "ex_eval: unexpected type 20"));
}

TEST(ExprBox, Assistance)
{
    Box b("expr", "$i1 + $i2");
    ASSERT_TRUE(b);
    char s[512];
    // The first number picks the side, 1 for inlets and 2 for outlets, and the second is the index
    // from 0.
    object_method(b.ob, gensym("assist"), nullptr, reinterpret_cast<void*>(1), reinterpret_cast<void*>(0), s);
    EXPECT_STREQ(s, " Evaluate Expression, int $i1, float $f1, table $s1");
    object_method(b.ob, gensym("assist"), nullptr, reinterpret_cast<void*>(1), reinterpret_cast<void*>(1), s);
    EXPECT_STREQ(s, "int $i2, float $f2, table $s2");
    object_method(b.ob, gensym("assist"), nullptr, reinterpret_cast<void*>(2), reinterpret_cast<void*>(0), s);
    EXPECT_STREQ(s, " Expression Result");
}

// The log in b.all puts the outlet index, from 0, before each message, so out2 in the text appears
// as 1.
TEST(IfBox, ThenAndElseToTwoOutlets)
{
    Box b("if", "$i1 > 5 then bang else out2 0");
    ASSERT_TRUE(b);
    EXPECT_EQ(inlet_count(b.ob), 1);
    ASSERT_EQ(outlet_count(b.ob), 2);
    b.in(0, "int", "7");
    b.in(0, "int", "3");
    EXPECT_EQ(b.all, (Log{"0: bang", "1: int 0"}));
}

TEST(IfBox, SendToANamedReceiver)
{
    Sink volume;
    // The symbol outlives this test, so s_thing must be cleared before volume is destroyed, or a
    // later lookup would find a dead object. The inner scope ends the box's life before that.
    gensym("iftest_volume")->s_thing = volume.ob;
    {
        Box b("if", "$i1 then send iftest_volume $i1");
        ASSERT_TRUE(b);
        EXPECT_EQ(outlet_count(b.ob), 0);
        b.in(0, "int", "64");
        b.in(0, "int", "0");
    }
    gensym("iftest_volume")->s_thing = nullptr;
    EXPECT_EQ(volume.log, (Log{"int 64"}));
}

TEST(IfBox, FloatConditionAndMessageInputs)
{
    Box b("if", "$f1 < 0.5 then 1");
    ASSERT_TRUE(b);
    b.in(0, "float", "0.25");
    b.in(0, "float", "0.75");
    b.in(0, "int", "0");
    EXPECT_EQ(b.out(), (Log{"int 1", "int 1"}));

    // Until $f2 receives a value it goes out as int 0, not as a float. Once 2.5 is stored, the
    // same trigger sends float 2.5.
    Box m("if", "$i1 then $f2");
    ASSERT_TRUE(m);
    ASSERT_EQ(inlet_count(m.ob), 2);
    m.in(0, "int", "1");
    m.in(1, "float", "2.5");
    m.in(0, "int", "1");
    EXPECT_EQ(m.out(), (Log{"int 0", "float 2.5f"}));
}

// Truth is not a numeric comparison with zero: -0. equals 0., yet it takes the then branch. Nor is
// the value cut to an integer first, since 0.001 is true.
TEST(IfBox, TruthOfResults)
{
    Box b("if", "$f1 then yes else no");
    ASSERT_TRUE(b);
    b.in(0, "float", "-0.");
    b.in(0, "float", "0.");
    b.in(0, "float", "0.001");
    EXPECT_EQ(b.out(), (Log{"yes", "no", "yes"}));
}

TEST(IfBox, CreationFailures)
{
    qortest::ConsoleCapture capture;
    EXPECT_EQ(make("if", "$i1 > 2 bang"), nullptr);
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "if: missing then"));
    EXPECT_EQ(make("if", "then 1"), nullptr);
    EXPECT_TRUE(capture.contains(POSTLEVEL_POST, "bad expression "));
}

TEST(IfBox, SignalInputAndTypeConflicts)
{
    qortest::ConsoleCapture capture;
    Box b("if", "$i1 + $~2 then 1");
    ASSERT_TRUE(b);
    EXPECT_EQ(inlet_count(b.ob), 1);
    b.in(0, "int", "1");
    EXPECT_TRUE(b.out().empty());
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "ex_eval: unexpected type 20"));

    Box c("if", "$i1 then $i1");
    ASSERT_TRUE(c);
    c.in(0, "symbol", "foo");
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "type conflict, 0, if 1, in 3"));
    // 4.7 becomes 4 in $i1, and the 9 has no second slot to go to. The bang gives the only output,
    // so neither the symbol nor set sent anything.
    c.in(0, "set", "4.7 9");
    c.in(0, "bang");
    EXPECT_EQ(c.out(), (Log{"int 4"}));
}
