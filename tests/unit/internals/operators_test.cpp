// Operator boxes: integer classes and float twins chosen by the argument,
// right operands, division and remainder by zero, shifts, "int only".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "box_support.h"
#include "console_capture.h"

using namespace boxtest;
using Log = std::vector<std::string>;

namespace {

// One row of the tables below. run builds a fresh box from it, sends the right message if there is
// one, then the left, and compares the output.
struct OpCase {
    const char* box;     // class and argument
    const char* right;   // message into the right inlet, or ""
    const char* left;    // message into the left inlet ("int 3", "float 3.9")
    const char* out;     // expected output, or "" for none
};

// Plays one row. For "+ 1" with right "int 10" and left "int 1", the right inlet replaces the
// argument, so the result is 11. A box that cannot be made ends only this row, since the assertion
// returns from run alone.
void run(const OpCase& c)
{
    std::string text = c.box;
    size_t sp = text.find(' ');
    // With no space in the text, as in "/", sp is npos and substr takes the whole string as the
    // class.
    std::string cls = text.substr(0, sp);
    std::string arg = sp == std::string::npos ? "" : text.substr(sp + 1);
    Box b(cls.c_str(), arg);
    ASSERT_TRUE(b) << c.box;
    auto split = [](const std::string& m, std::string& sel, std::string& args) {
        size_t p = m.find(' ');
        sel = m.substr(0, p);
        args = p == std::string::npos ? "" : m.substr(p + 1);
    };
    std::string sel, args;
    if (*c.right) {
        split(c.right, sel, args);
        b.in(1, sel.c_str(), args);
    }
    // Checked before the left message goes in, so output caused by the right inlet cannot be
    // mistaken for the result.
    EXPECT_TRUE(b.out().empty()) << c.box << ": the right inlet is cold";
    split(c.left, sel, args);
    b.in(0, sel.c_str(), args);
    if (*c.out)
        EXPECT_EQ(b.out(), (Log{c.out})) << c.box << " | " << c.right << " | " << c.left;
    else
        EXPECT_TRUE(b.out().empty()) << c.box;
}

}  // namespace

// Floats are truncated first, so 3.9 + 5 gives 8. Division rounds toward zero (-7 / 2 = -3) and
// the remainder takes the left sign (-7 % 3 = -1). A zero divisor acts as 1, giving 7 / 0 = 7 and
// 7 % 0 = 0. An argument that is not a number counts as 0.
TEST(Operators, IntegerClasses)
{
    // Shift counts wrap at 64: 8 >> 65 shifts by 1 and gives 4, while 3 << 64 stays 3. Sums and
    // products wrap in 64 bits, so the highest value plus 1 is the lowest. The lowest value
    // divided by -1 stays itself, a case plain C++ division leaves undefined.
    for (const OpCase& c : std::initializer_list<OpCase>{
             {"+ 5", "", "int 3", "int 8"},
             {"+ 5", "", "float 3.9", "int 8"},
             {"- 5", "", "int 3", "int -2"},
             {"* 4", "", "int -3", "int -12"},
             {"/ 2", "", "int 7", "int 3"},
             {"/ 2", "", "int -7", "int -3"},
             {"/ 0", "", "int 7", "int 7"},
             {"/", "", "int 7", "int 7"},
             {"/ 5", "int 0", "int 7", "int 7"},
             {"% 3", "", "int -7", "int -1"},
             {"% 5", "int 0", "int 7", "int 0"},
             {"% 0", "", "int 7", "int 0"},
             {"> 2", "", "int 3", "int 1"},
             {">= 3", "", "int 3", "int 1"},
             {"< 3", "", "int 3", "int 0"},
             {"<= 3", "", "int 3", "int 1"},
             {"== 3", "", "int 3", "int 1"},
             {"!= 3", "", "int 3", "int 0"},
             {"&& 1", "", "int 2", "int 1"},
             {"&& 0", "", "int 2", "int 0"},
             {"|| 0", "", "int 0", "int 0"},
             {"|| 0", "", "int 5", "int 1"},
             {"& 6", "", "int 3", "int 2"},
             {"| 6", "", "int 3", "int 7"},
             {">> 65", "", "int 8", "int 4"},
             {">> 1", "", "int -8", "int -4"},
             {"<< 64", "", "int 3", "int 3"},
             {"<< 2", "", "int 3", "int 12"},
             {"+ 1", "int 10", "int 1", "int 11"},
             {"+ foo", "", "int 1", "int 1"},
             {"+ 1", "", "int 9223372036854775807", "int -9223372036854775808"},
             {"* 2", "", "int -9223372036854775808", "int 0"},
             {"/ -1", "", "int -9223372036854775808", "int -9223372036854775808"},
             {"% -1", "", "int -9223372036854775808", "int 0"},
             {"<< 63", "", "int 1", "int -9223372036854775808"},
         })
        run(c);
}

// Division by zero gives infinity here. For the remainder, a zero argument acts as 1 (7.5 % 1 =
// 0.5), but a zero sent to the right inlet is used as it is and gives nan.
TEST(Operators, FloatTwins)
{
    // Comparisons work on floats yet answer with an int: 3 > 2.5 sends int 1.
    for (const OpCase& c : std::initializer_list<OpCase>{
             {"+ 5.", "", "int 3", "float 8f"},
             {"- 0.5", "", "float 3.", "float 2.5f"},
             {"* 2.", "", "float 1.25", "float 2.5f"},
             {"/ 4.", "", "int 1", "float 0.25f"},
             {"/ 4.", "float 0.", "int 1", "float inff"},
             {"/ 0.", "", "int 1", "float inff"},
             {"% 2.5", "", "float 7.5", "float 0f"},
             {"% 0.", "", "float 7.5", "float 0.5f"},
             {"% 2.", "", "float -7.5", "float -1.5f"},
             {"% 2.", "float 0.", "float 7.5", "float nanf"},
             {"> 2.5", "", "int 3", "int 1"},
             {"== 1.5", "", "float 1.5", "int 1"},
             {"!= 1.5", "", "float 1.5", "int 0"},
             {"< 1.", "float 2.", "float 1.5", "int 1"},
             {">= 1.", "", "float 1.", "int 1"},
             {"<= 1.", "", "float 1.5", "int 0"},
         })
        run(c);
}

// These operators have no float class, so a float argument must make no object and post an error.
TEST(Operators, FloatOnlyWhereATwinExists)
{
    for (const char* name : {"&&", "&", "||", "|", ">>", "<<"}) {
        // A new capture for each name, so an error from an earlier one cannot pass the check.
        qortest::ConsoleCapture capture;
        EXPECT_EQ(make(name, "2."), nullptr) << name;
        EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "int only")) << name;
    }
}

TEST(Operators, SetAndBang)
{
    Box b("-", "10");
    ASSERT_TRUE(b);
    // set stores the left operand silently; the bang then computes 10 - 10 = 0.
    b.in(0, "set", "10");
    EXPECT_TRUE(b.out().empty());
    b.in(0, "bang");
    Box f("*", "0.5");
    f.in(0, "set", "3.");
    f.in(0, "bang");
    EXPECT_EQ(b.out(), (Log{"int 0"}));
    EXPECT_EQ(f.out(), (Log{"float 1.5f"}));
}

TEST(Operators, OutletTypesAndNames)
{
    for (const char* name : {"+", "-", "*", "/", "%"}) {
        Box i(name, "1");
        Box f(name, "1.");
        ASSERT_TRUE(i && f) << name;
        EXPECT_EQ(outlet_nth(i.ob, 0)->o_type, gensym("int")) << name;
        EXPECT_EQ(outlet_nth(f.ob, 0)->o_type, gensym("float")) << name;
        EXPECT_EQ(object_classname(f.ob), gensym(name));
        // Both twins answer to the same name but are separate classes, so a name alone does not
        // tell them apart.
        EXPECT_NE(object_class(i.ob), object_class(f.ob));
    }
    Box c(">", "1.");
    // A comparison keeps an int outlet even when its operand is a float.
    EXPECT_EQ(outlet_nth(c.ob, 0)->o_type, gensym("int"));
    EXPECT_EQ(object_class(c.ob)->c_filename, gensym("greaterthan"));
    char s[512];
    // The first number picks the side, 2 for outlets and 1 for inlets, and the second the index,
    // so this asks about outlet 0 and the next call about inlet 1.
    object_method(c.ob, gensym("assist"), nullptr, reinterpret_cast<void*>(2), reinterpret_cast<void*>(0), s);
    EXPECT_STREQ(s, "Result");
    object_method(c.ob, gensym("assist"), nullptr, reinterpret_cast<void*>(1), reinterpret_cast<void*>(1), s);
    EXPECT_STREQ(s, "Set Right Operand");
}
