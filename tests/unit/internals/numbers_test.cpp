// Number boxes: abs, accum, int, float, random and change.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "box_support.h"
#include "console_capture.h"
#include "qor/qor_random.h"

using namespace boxtest;
using Log = std::vector<std::string>;

// Feeds the number boxes text messages through their inlets and compares what leaves the outlets,
// logged as text such as "int 3" or "float 2.5f", with an expected list. A box keeps its state
// between messages and the log is often read only at the end, so the order of the inputs decides
// the result. For the send checks a Sink is bound to a symbol while the messages go out. Random
// values are compared with a generator that the test steps itself.
TEST(AbsBox, IntegerAndFloatModes)
{
    Box f("abs", "0.");
    ASSERT_TRUE(f);
    f.in(0, "int", "5");
    f.in(0, "float", "-0.");
    f.in(0, "float", "-2.5");
    EXPECT_EQ(f.out(), (Log{"float 5f", "float 0f", "float 2.5f"}));
    Box i("abs", "");
    ASSERT_TRUE(i);
    i.in(0, "float", "-3.7");
    i.in(0, "int", "-4");
    // The lowest 64-bit integer has no positive counterpart, so it must come out unchanged.
    i.in(0, "int", "-9223372036854775808");
    EXPECT_EQ(i.out(), (Log{"int 3", "int 4", "int -9223372036854775808"}));
    EXPECT_EQ(outlet_nth(f.ob, 0)->o_type, gensym("float"));
    EXPECT_EQ(outlet_nth(i.ob, 0)->o_type, gensym("int"));
}

TEST(AccumBox, IntegerModeKeepsFractionsAndRoundsOutput)
{
    Box b("accum", "");
    ASSERT_TRUE(b);
    ASSERT_EQ(inlet_count(b.ob), 3);
    b.in(0, "int", "5");
    // Inlet 2 multiplies silently: 5 * 0.5 is stored as 2.5 and the bang shows 3. The next 0.5
    // works on 2.5, not on 3, giving 1.25, shown as 1.
    b.in(2, "float", "0.5");
    b.in(0, "bang");
    b.in(2, "float", "0.5");
    b.in(0, "bang");
    // The left inlet replaces the total and sends it; halves round away from zero, so -2.5 shows
    // as -3.
    b.in(0, "float", "-2.5");
    // Inlet 1 adds silently: -2.5 + 4 = 1.5, shown as 2.
    b.in(1, "int", "4");
    b.in(0, "bang");
    b.in(0, "set", "10");
    b.in(0, "bang");
    EXPECT_EQ(b.out(), (Log{"int 5", "int 3", "int 1", "int -3", "int 2", "int 10"}));
}

TEST(AccumBox, FloatModeAndBadArgument)
{
    Box b("accum", "0.");
    ASSERT_TRUE(b);
    b.in(1, "float", "1.5");
    b.in(1, "float", "1.5");
    b.in(0, "bang");
    b.in(2, "float", "0.5");
    b.in(0, "bang");
    EXPECT_EQ(b.out(), (Log{"float 3f", "float 1.5f"}));
    qortest::ConsoleCapture capture;
    EXPECT_EQ(make("accum", "foo"), nullptr);
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "accum: bad input arg"));
}

TEST(IntBox, StoresAndSends)
{
    Box b("int", "7");
    ASSERT_TRUE(b);
    b.in(0, "bang");
    b.in(0, "float", "3.9");
    // The right inlet stores 12 without output, and set replaces it before the bang, so only 13
    // leaves.
    b.in(1, "int", "12");
    b.in(0, "set", "13");
    b.in(0, "bang");
    EXPECT_EQ(b.out(), (Log{"int 7", "int 3", "int 13"}));

    Sink r;
    gensym("numtest_r")->s_thing = r.ob;
    b.in(0, "send", "numtest_r 42");
    // Without a value, send repeats the stored one. It is 42 rather than 13, so the send before it
    // also stored its number.
    b.in(0, "send", "numtest_r");
    b.in(0, "send", "numtest_nobody 5");
    // The symbol outlives this test, so it must let go of the Sink before that is destroyed.
    gensym("numtest_r")->s_thing = nullptr;
    EXPECT_EQ(r.log, (Log{"int 42", "int 42"}));
    qortest::ConsoleCapture capture;
    b.in(0, "send");
    b.in(0, "send", "3");
    EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, "missing or incorrect arguments to send"), 2u);
    Box alias("i", "2");
    ASSERT_TRUE(alias);
    alias.in(0, "bang");
    EXPECT_EQ(alias.out(), (Log{"int 2"}));
}

TEST(FloatBox, StoresAndSends)
{
    Box b("float", "1.5");
    ASSERT_TRUE(b);
    b.in(0, "bang");
    b.in(0, "int", "2");
    b.in(1, "float", "0.25");
    b.in(0, "bang");
    EXPECT_EQ(b.out(), (Log{"float 1.5f", "float 2f", "float 0.25f"}));

    Sink r;
    gensym("numtest_fr")->s_thing = r.ob;
    b.in(0, "send", "numtest_fr 3");
    // The log keeps six significant digits, so 16777217 reads 1.67772e+07.
    b.in(0, "send", "numtest_fr 16777217");
    gensym("numtest_fr")->s_thing = nullptr;
    EXPECT_EQ(r.log, (Log{"float 3f", "float 1.67772e+07f"}));
    b.in(0, "bang");
    EXPECT_EQ(b.out().back(), "float 1.67772e+07f");
    Box alias("f", "");
    ASSERT_TRUE(alias);
    alias.in(0, "bang");
    EXPECT_EQ(alias.out(), (Log{"float 0f"}));
}

TEST(RandomBox, RangesAndSeeds)
{
    for (const char* args : {"1", "0", "-5"}) {
        Box b("random", args);
        ASSERT_TRUE(b) << args;
        for (int i = 0; i < 20; ++i)
            b.in(0, "bang");
        EXPECT_EQ(b.out(), Log(20, "int 0")) << args;
    }
    // range above 32766: v modulo the range, v from the object's own generator
    Box big("random", "40000 77");
    ASSERT_TRUE(big);
    // The generator starts from the negated seed argument. State, table and last value must
    // persist across the calls, because each call continues from them.
    t_int32 state = -77, table[32] = {}, last = 0;
    Log expected;
    for (int i = 0; i < 10; ++i) {
        big.in(0, "bang");
        // One call per bang keeps both sequences in step; a skipped or extra call would shift the
        // rest.
        ran1s(&state, table, &last);
        expected.push_back("int " + std::to_string(last % 40000));
    }
    EXPECT_EQ(big.out(), expected);

    Box a("random", "100 5");
    Box b("random", "100 5");
    for (int i = 0; i < 50; ++i) {
        a.in(0, "bang");
        b.in(0, "bang");
    }
    EXPECT_EQ(a.out(), b.out());
    for (const std::string& v : a.out()) {
        // Skips the four characters of "int " to reach the number.
        long n = std::stol(v.substr(4));
        EXPECT_GE(n, 0);
        EXPECT_LT(n, 100);
    }
    a.clear();
    b.clear();
    a.in(0, "seed", "9");
    b.in(0, "seed", "9");
    a.in(1, "int", "0");   // below 2: range 1
    a.in(0, "bang");
    b.in(0, "bang");
    EXPECT_EQ(a.out(), (Log{"int 0"}));
}

// Outlet 0 passes a changed value, outlet 1 reports zero to non-zero and outlet 2 non-zero to
// zero, with the report leaving before the value. The second 1 gives nothing, and 2.5 and 2.9 both
// truncate to 2, so only the first of them passes.
TEST(ChangeBox, PassesChangesAndReportsTransitions)
{
    Box b("change", "");
    ASSERT_TRUE(b);
    ASSERT_EQ(outlet_count(b.ob), 3);
    for (const char* v : {"1", "1", "2", "0"})
        b.in(0, "int", v);
    b.in(0, "float", "2.5");
    b.in(0, "float", "2.9");
    EXPECT_EQ(b.all, (Log{"1: int 1", "0: int 1", "0: int 2", "2: int 1", "0: int 0", "1: int 1", "0: int 2"}));
}

TEST(ChangeBox, ModesSetAndFloats)
{
    // In + mode a rise sends 1 instead of the value: 0 to 1 and 1 to 3 report, 3 to 2 stays
    // silent.
    Box up("change", "0 +");
    ASSERT_TRUE(up);
    for (const char* v : {"1", "3", "2"})
        up.in(0, "int", v);
    EXPECT_EQ(up.out(0), (Log{"int 1", "int 1"}));

    Box down("change", "-");
    ASSERT_TRUE(down);
    down.in(0, "int", "5");
    down.in(0, "int", "2");
    EXPECT_EQ(down.out(0), (Log{"int -1"}));
    // A mode message without an argument returns to passing values, so 4 leaves as itself after
    // the stored 2.
    down.in(0, "mode");
    down.in(0, "int", "4");
    EXPECT_EQ(down.out(0), (Log{"int -1", "int 4"}));

    Box f("change", "0.5");
    ASSERT_TRUE(f);
    f.in(0, "set", "2.5");
    EXPECT_TRUE(f.all.empty());
    f.in(0, "float", "2.5");
    f.in(0, "float", "2.75");
    f.in(0, "int", "0");
    EXPECT_EQ(f.all, (Log{"0: float 2.75f", "2: int 1", "0: int 0"}));
}
