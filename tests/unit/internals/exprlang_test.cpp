// The expression language: precedence, integer and float rules, every
// operator and function, tables, compile errors with their texts, and the
// exported expr_new / expr_eval.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "box_support.h"
#include "table_support.h"
#include "console_capture.h"
#include "internals/expr.h"
#include "qor/qor.h"

using namespace boxtest;

namespace {

// A compiled expression made straight from text (no atoms in between).
struct Compiled {
    // Owned here and freed by the destructor whether or not the text compiled. A copied Compiled
    // would free it twice, so construct in place and pass by reference.
    t_expr* x = nullptr;
    bool ok = false;
    explicit Compiled(const char* text)
    {
        init();
        x = static_cast<t_expr*>(object_alloc(expr_getclass()));
        // Cleared before ex_new runs, because the error tests read nodes after a refused text and
        // the node test expects kind 0 for an unused slot.
        x->outlet = nullptr;
        x->nodes = nullptr;
        std::memset(x->slots, 0, sizeof x->slots);
        // ex_new returns 0 on success, the reverse of ex_run, where 0 means failure.
        ok = ex_new(x, text) == 0;
    }
    ~Compiled() { object_free(x); }
    // Evaluates as the boxes do (the flat program); false when evaluation failed.
    bool eval(t_exnode* r) { return ex_run(x, r) != 0; }
    // Evaluates by walking the node array.
    bool walk(t_exnode* r) { return x->nodes && ex_eval(x, x->nodes, r) != nullptr; }
};

struct ValueCase {
    const char* text;
    t_int64 kind;         // EX_INT or EX_FLOAT
    long double value;    // wide enough for every 64-bit integer
};

// A failed ASSERT returns from this helper only, so the caller's loop goes on to its next case;
// the text in each message tells the cases apart.
void expect_value(const ValueCase& c)
{
    Compiled e(c.text);
    ASSERT_TRUE(e.ok) << c.text;
    t_exnode r;
    ASSERT_TRUE(e.eval(&r)) << c.text;
    ASSERT_EQ(r.ex_type, c.kind) << c.text;
    // Integers must match exactly, floats within the few last-place units EXPECT_DOUBLE_EQ allows.
    // NaN needs its own branch because it does not equal itself.
    if (c.kind == EX_INT)
        EXPECT_EQ(r.ex_v.l, static_cast<t_int64>(c.value)) << c.text;
    else if (std::isnan(static_cast<double>(c.value)))
        EXPECT_TRUE(std::isnan(r.ex_v.f)) << c.text;
    else
        EXPECT_DOUBLE_EQ(r.ex_v.f, static_cast<double>(c.value)) << c.text;
}

}  // namespace

// A wrong grouping changes many of these values. 17 % 5 * 2 is 4 from the left but 17 % 10 = 7
// from the right; 1 + 2 << 1 is 3 << 1 = 6, not 1 + 4; and 1 | 2 ^ 3 & 1 goes 3 & 1 = 1, 2 ^ 1 =
// 3, 1 | 3 = 3.
TEST(ExprLanguage, PrecedenceAndGrouping)
{
    for (const ValueCase& c : std::initializer_list<ValueCase>{
             {"8 - 4 - 2", EX_INT, 2},
             {"2 * 3 + 4 * 5", EX_INT, 26},
             {"-2 * 3", EX_INT, -6},
             {"3 * -2", EX_INT, -6},
             {"1 - -2", EX_INT, 3},
             {"(1 + 2) * 3", EX_INT, 9},
             {"[1 + 2] * 3", EX_INT, 9},
             {"1 + 2 << 1", EX_INT, 6},
             {"1 << 2 + 1", EX_INT, 8},
             {"1 | 2 ^ 3 & 1", EX_INT, 3},
             {"2 > 1 == 1", EX_INT, 1},
             {"1 || 0 && 0", EX_INT, 1},
             {"16 / 4 / 2", EX_INT, 2},
             {"17 % 5 * 2", EX_INT, 4},
             {"-(2 + 3)", EX_INT, -5},
             {"!0 + 1", EX_INT, 2},
             {"~0 & 255", EX_INT, 255},
         })
        expect_value(c);
}

// Arithmetic and comparisons turn float when either operand is float, so 1 < 2. answers float 1.
// Remainder, bitwise, shift and logical operators cut their operands to integers first: 0.5 && 1
// becomes 0 && 1 = 0. The ! operator tests the float uncut, so !0.5 is 0 as well.
TEST(ExprLanguage, IntegerAndFloatRules)
{
    const double nan = std::nan("");
    // Shift counts use their low six bits: 8 >> 65 shifts by 1 and 1 << 64 by 0. The digits after
    // the point are added as single-precision quotients, so 0.1 carries float rounding and 0.25 is
    // 2/10 plus 5/100, each rounded to float.
    for (const ValueCase& c : std::initializer_list<ValueCase>{
             {"7 / 2", EX_INT, 3},
             {"7 / 2.", EX_FLOAT, 3.5},
             {"-7 / 2", EX_INT, -3},
             {"7. % 2", EX_INT, 1},
             {"-7 % 3", EX_INT, -1},
             {"7 % -3", EX_INT, 1},
             {"7.9 % 2.9", EX_INT, 1},
             {"1 < 2", EX_INT, 1},
             {"1 < 2.", EX_FLOAT, 1},
             {"2 <= 2", EX_INT, 1},
             {"3 > 2", EX_INT, 1},
             {"2 >= 3", EX_INT, 0},
             {"2 == 2.", EX_FLOAT, 1},
             {"2 != 2", EX_INT, 0},
             {"0.5 && 1", EX_INT, 0},
             {"1.5 && 1", EX_INT, 1},
             {"0.5 || 0", EX_INT, 0},
             {"!0.5", EX_INT, 0},
             {"!0.", EX_INT, 1},
             {"!3", EX_INT, 0},
             {"~5", EX_INT, -6},
             {"~2.7", EX_INT, -3},
             {"3.7 & 1", EX_INT, 1},
             {"6 | 1.9", EX_INT, 7},
             {"6 ^ 3", EX_INT, 5},
             {"-8 >> 1", EX_INT, -4},
             {"8 >> 65", EX_INT, 4},
             {"1 << 64", EX_INT, 1},
             {"2.9 << 1.9", EX_INT, 4},
             {"- 3.5", EX_FLOAT, -3.5},
             {"1 + 2.", EX_FLOAT, 3},
             {"2 * 1.5", EX_FLOAT, 3},
             {"3 - 0.5", EX_FLOAT, 2.5},
             {"0.1", EX_FLOAT, 0.10000000149011612},
             {"0.25", EX_FLOAT, static_cast<double>(2.0f / 10.0f) + static_cast<double>(5.0f / 100.0f)},
             {"3.", EX_FLOAT, 3},
             {"0x1F", EX_INT, 31},
             {"0Xff", EX_INT, 255},
             {"sqrt(-1) == sqrt(-1)", EX_FLOAT, 0},
             {"sqrt(-1) != sqrt(-1)", EX_FLOAT, 1},
             {"sqrt(-1) + 1", EX_FLOAT, nan},
         })
        expect_value(c);
}

// Integer results wrap at 64 bits, so 2^62 * 4 leaves 0. Floats saturate on their way to integers:
// infinities give the largest or smallest integer, NaN gives 0. The smallest integer divided by -1
// has no 64-bit answer and traps on some processors, so its result is fixed as the smallest
// integer again, with remainder 0.
TEST(ExprLanguage, NothingTrapsOnOverflowDivisionAndInfinities)
{
    qortest::ConsoleCapture capture;
    // The smallest integer is spelled 0 - 9223372036854775807 - 1 because its magnitude alone does
    // not fit a signed 64-bit literal.
    for (const ValueCase& c : std::initializer_list<ValueCase>{
             {"9223372036854775807 + 1", EX_INT, static_cast<long double>(INT64_MIN)},
             {"(0 - 9223372036854775807 - 1) / -1", EX_INT, static_cast<long double>(INT64_MIN)},
             {"(0 - 9223372036854775807 - 1) % -1", EX_INT, 0},
             {"-(0 - 9223372036854775807 - 1)", EX_INT, static_cast<long double>(INT64_MIN)},
             {"4611686018427387904 * 4", EX_INT, 0},
             {"1 << 63", EX_INT, static_cast<long double>(INT64_MIN)},
             {"int(exp(1000))", EX_INT, static_cast<long double>(INT64_MAX)},
             {"int(-exp(1000))", EX_INT, static_cast<long double>(INT64_MIN)},
             {"int(sqrt(-1))", EX_INT, 0},
             {"exp(1000) % 7", EX_INT, static_cast<long double>(INT64_MAX % 7)},
             {"sqrt(-1) % 3", EX_INT, 0},
             {"exp(1000) > 1", EX_FLOAT, 1},
             {"5. / 0", EX_FLOAT, 5},
             {"0. / 0.", EX_FLOAT, 0},
             {"fact(100)", EX_INT, 0},
             {"fact(-3)", EX_INT, 0},
             {"abs(0 - 9223372036854775807 - 1)", EX_INT, static_cast<long double>(INT64_MIN)},
         })
        expect_value(c);
    // Two cases do divide by zero, but with a float dividend, where the divisor becomes 1
    // silently: 5. / 0 is 5 and 0. / 0. is 0.
    EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, "divide by zero detected"), 0u);
}

// For /, the dividend's type decides whether zero is reported: 5 / 0. posts and 5. / 0 does not,
// though both answer 5. For %, operands are cut first, so 5 % 0.5 meets a zero divisor, posts, and
// answers 5 % 1 = 0.
TEST(ExprLanguage, DivisionByZeroIsReportedAndUsesOne)
{
    struct Case {
        const char* text;
        t_int64 kind;
        double value;
        bool reported;
    };
    for (const Case& c : std::initializer_list<Case>{{"5 / 0", EX_INT, 5, true},
                                                     {"5 / 0.", EX_FLOAT, 5, true},
                                                     {"5. / 0", EX_FLOAT, 5, false},
                                                     {"5 % 0", EX_INT, 0, true},
                                                     {"5 % 0.5", EX_INT, 0, true}}) {
        // A fresh capture per case keeps one division's error from satisfying the check for the
        // next.
        qortest::ConsoleCapture capture;
        expect_value({c.text, c.kind, c.value});
        EXPECT_EQ(capture.contains(POSTLEVEL_ERROR, "divide by zero detected"), c.reported) << c.text;
    }
}

// min and max return the chosen argument with its own type, and a tie in min goes to the second:
// min(2, 2.) is float 2, min(2., 2) is int 2. pow of two integers answers an integer, so 2 to the
// -1 is cut from 0.5 to 0. fact answers 0 for 0, not the mathematical 1.
TEST(ExprLanguage, Functions)
{
    const double pi = std::acos(-1.0);
    for (const ValueCase& c : std::initializer_list<ValueCase>{
             {"min(2, 2.)", EX_FLOAT, 2},
             {"min(2., 2)", EX_INT, 2},
             {"min(1, 2.5)", EX_INT, 1},
             {"max(1, 2.5)", EX_FLOAT, 2.5},
             {"max(3, 2)", EX_INT, 3},
             {"int(-3.9)", EX_INT, -3},
             {"int(7)", EX_INT, 7},
             {"float(3)", EX_FLOAT, 3},
             {"pow(2, 10)", EX_INT, 1024},
             {"pow(2, -1)", EX_INT, 0},
             {"pow(4., 0.5)", EX_FLOAT, 2},
             {"sqrt(16)", EX_FLOAT, 4},
             {"exp(0)", EX_FLOAT, 1},
             {"log10(1000)", EX_FLOAT, 3},
             {"ln(1)", EX_FLOAT, 0},
             {"log(exp(2))", EX_FLOAT, 2},
             {"sin(0)", EX_FLOAT, 0},
             {"cos(0)", EX_FLOAT, 1},
             {"tan(0)", EX_FLOAT, 0},
             {"asin(1)", EX_FLOAT, pi / 2},
             {"acos(1)", EX_FLOAT, 0},
             {"atan(1)", EX_FLOAT, pi / 4},
             {"atan2(1, -1)", EX_FLOAT, 3 * pi / 4},
             {"sinh(0)", EX_FLOAT, 0},
             {"cosh(0)", EX_FLOAT, 1},
             {"tanh(0)", EX_FLOAT, 0},
             {"fact(0)", EX_INT, 0},
             {"fact(1)", EX_INT, 1},
             {"fact(5)", EX_INT, 120},
             {"fact(5.9)", EX_INT, 120},
             {"fact(20)", EX_INT, 2432902008176640000.0},
             {"random(5, 5)", EX_INT, 5},
             {"abs(-3)", EX_INT, 3},
             {"abs(-2.5)", EX_FLOAT, 2.5},
             {"bitfill(3)", EX_INT, 127},
             {"bitfill(2.5)", EX_INT, 0},
             {"min(1 + 2, 4) * 2", EX_INT, 6},
         })
        expect_value(c);
}

// The upper bound is excluded, so the possible results are -3 to 3. The draws are random: a
// failure disproves the range, while a pass only makes it likely.
TEST(ExprLanguage, RandomStaysInItsRange)
{
    Compiled e("random(-3, 4)");
    ASSERT_TRUE(e.ok);
    for (int i = 0; i < 200; ++i) {
        t_exnode r;
        ASSERT_TRUE(e.eval(&r));
        EXPECT_GE(r.ex_v.l, -3);
        EXPECT_LT(r.ex_v.l, 4);
    }
}

// Each operator stands before its operands, giving + $i1 * 2 $i2 and then EX_END. An input node
// holds its slot index from 0, so $i2 holds 1. The multiplier of 65536 in an operator's value is
// 11 for +, 12 for * and 13 for unary minus, rising with how tightly they bind.
TEST(ExprLanguage, CompiledFormIsPrefixOrder)
{
    Compiled e("$i1 + 2 * $i2");
    ASSERT_TRUE(e.ok);
    const t_exnode* n = e.x->nodes;
    EXPECT_EQ(n[0].ex_type, EX_OP);
    EXPECT_EQ(n[0].ex_v.l, 11 * 65536 + 17);
    EXPECT_EQ(n[1].ex_type, EX_INTIN);
    EXPECT_EQ(n[1].ex_v.l, 0);
    EXPECT_EQ(n[2].ex_type, EX_OP);
    EXPECT_EQ(n[2].ex_v.l, 12 * 65536 + 20);
    EXPECT_EQ(n[3].ex_type, EX_INT);
    EXPECT_EQ(n[4].ex_type, EX_INTIN);
    EXPECT_EQ(n[4].ex_v.l, 1);
    EXPECT_EQ(n[5].ex_type, EX_END);
    EXPECT_EQ(e.x->slots[0].kind, EX_INTIN);
    EXPECT_EQ(e.x->slots[1].kind, EX_INTIN);
    EXPECT_EQ(e.x->slots[2].kind, 0);

    // The minus belongs to $i1 alone, as in (-$i1) * 3, so the multiplication is the first node.
    Compiled neg("-$i1 * 3");
    ASSERT_TRUE(neg.ok);
    EXPECT_EQ(neg.x->nodes[0].ex_v.l, 12 * 65536 + 20);
    EXPECT_EQ(neg.x->nodes[1].ex_v.l, 13 * 65536 + 21);
}

TEST(ExprLanguage, CompileErrorsAndTheirTexts)
{
    struct Case {
        const char* text;
        const char* message;
    };
    // Some limits kept here: function names are case-sensitive, $i0 and $i10 are out of range, a
    // slot has one type, and a quoted name must be a function's direct argument, not even wrapped
    // in parentheses. Two unary minuses in a row are refused, although 1 - -2 compiles.
    for (const Case& c : std::initializer_list<Case>{
             {"1 2", "missing operation"},
             {"1 +", "missing operand"},
             {"(1", "open parenthesis not matched"},
             {"t[1", "open bracket not matched"},
             {"(1]", "parenthesis or brackets not matched"},
             {"1)", "parenthesis or brackets not matched"},
             {"foo", "bad string \"foo\""},
             {"foo + 1", "bad string \"foo\""},
             {"foo(1)", "function foo not found"},
             {"Min(1, 2)", "function Min not found"},
             {"pow(2)", "function \"pow\" needs 2 arguments"},
             {"min(1, 2, 3)", "function \"min\" needs 2 arguments"},
             {"sin()", "missing argument"},
             {"()", "empty \"()\""},
             {"t[]", "empty \"[]\""},
             {"a = 1", " ="},
             {"$i0", "inlet out of range: $i0"},
             {"$i10", "inlet out of range: $i10"},
             {"$i1 + $f1", "inlets can only have one type: $f1"},
             {"$x1", "syntax error $x1"},
             {"$i1.5", "syntax error $i1.5"},
             {"1 @ 2", "syntax error @ 2"},
             {"1; 2", "expr: ';' not implemented"},
             {"- -3", "missing operation"},
             {"1, 2", "illegal comma"},
             {"min(, 2)", "illegal comma"},
             {"$s1 + 1", "tables need left bracket"},
             {"\"abc\" + 1", "symbols allowed for functions only"},
             {"size((\"t\"))", "symbols allowed for functions only"},
             {"\"\" + 1", "empty symbol: \"\" + 1"},
             {"$i1 + \"\" + 1", "empty symbol: \"\" + 1"},
             {"size( \" \" )", "empty symbol: \" \" )"},
             {"1 + \"", "empty symbol: \""},
             {"size(\"1\")", "bad symbol name: \"1\")"},
             {"size(\"t)", "missing '\"'"},
             {"", "missing operand"},
             {"1 ! 2", "missing operation"},
             {"1 ~ 2 + 3", "missing operation"},
         }) {
        qortest::ConsoleCapture capture;
        Compiled e(c.text);
        EXPECT_FALSE(e.ok) << c.text;
        // A refused text must leave nodes null; walk tests that pointer before using it.
        EXPECT_EQ(e.x->nodes, nullptr) << c.text;
        EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, c.message)) << c.text << " wanted: " << c.message;
    }
}

TEST(ExprLanguage, AmpersandsAndBarsAloneOrPaired)
{
    for (const ValueCase& c : std::initializer_list<ValueCase>{
             {"6 & 3", EX_INT, 2}, {"6&3", EX_INT, 2}, {"6 && 3", EX_INT, 1},
             {"6 | 3", EX_INT, 7}, {"6|3", EX_INT, 7}, {"0 || 3", EX_INT, 1},
         })
        expect_value(c);
    // at the very start of the text: refused, nothing read before the text
    for (const char* text : {"&1", "&&1", "|1", "||1"}) {
        qortest::ConsoleCapture capture;
        // The heap copy begins exactly at the text's first byte, so looking back for a paired & or
        // | would leave the allocation, where a memory checker can notice it.
        std::vector<char> heap(text, text + std::strlen(text) + 1);
        Compiled e(heap.data());
        EXPECT_FALSE(e.ok) << text;
        EXPECT_FALSE(capture.lines(POSTLEVEL_ERROR).empty()) << text;
    }
}

// Numbers have no exponent form, and hexadecimal takes no fraction. Each bad number must post
// exactly one line, with the whole token in it and a null object.
TEST(ExprLanguage, NumberErrorsGoOutWithoutAnObject)
{
    for (const char* text : {"1.2.3", "12a", "0x1.5", "3.5e2"}) {
        qortest::ConsoleCapture capture;
        Compiled e(text);
        EXPECT_FALSE(e.ok) << text;
        auto lines = capture.lines(POSTLEVEL_ERROR);
        ASSERT_EQ(lines.size(), 1u) << text;
        EXPECT_EQ(lines[0].text, std::string("expr: syntax error ") + text);
        EXPECT_EQ(lines[0].object, nullptr);
    }
}

// Reading wraps the index: 4 and -2 both land on element 1 of 3. A fraction interpolates and the
// result is cut to an integer, so [0.25] is 10 + 0.25 * 10 = 12.5, then 12; [2.5] has no next
// element and stays 30. Index -1 is special and answers the table's name, which is why
// size(exprtest_t[-1]) is 3.
TEST(ExprLanguage, TablesReadWriteAndInterpolate)
{
    Table t("exprtest_t", {10, 20, 30});
    Table empty("exprtest_empty", {});
    // The end passed to Sum and Avg is excluded: Sum from 1 to 3 adds 20 + 30 = 50. Ranges are
    // clipped to the table, an end of -1 reaches past the last element, and an empty range answers
    // 0. An unknown table also answers 0 in size and sum, and evaluation succeeds.
    for (const ValueCase& c : std::initializer_list<ValueCase>{
             {"exprtest_t[1]", EX_INT, 20},
             {"exprtest_t[4]", EX_INT, 20},
             {"exprtest_t[-2]", EX_INT, 20},
             {"exprtest_t[1.5]", EX_INT, 25},
             {"exprtest_t[2.5]", EX_INT, 30},
             {"exprtest_t[0.25]", EX_INT, 12},
             {"exprtest_empty[3]", EX_INT, 0},
             {"exprtest_empty[-1]", EX_INT, 0},                // an empty table answers 0 whatever the index
             {"exprtest_empty[exprtest_t[-1]]", EX_INT, 0},
             {"sum(\"exprtest_t\")", EX_INT, 60},
             {"Sum(\"exprtest_t\", 1, 3)", EX_INT, 50},
             {"Sum(\"exprtest_t\", -5, -1)", EX_INT, 60},
             {"Sum(\"exprtest_t\", 2, 1)", EX_INT, 0},
             {"Sum(\"exprtest_t\", 0, 99)", EX_INT, 60},
             {"Avg(\"exprtest_t\", 0, 2)", EX_INT, 15},
             {"Avg(\"exprtest_t\", 2, 2)", EX_INT, 0},
             {"avg(\"exprtest_t\")", EX_INT, 20},
             {"avg(\"exprtest_empty\")", EX_INT, 0},
             {"size(exprtest_t[-1])", EX_INT, 3},
             {"size(\"exprtest_none\")", EX_INT, 0},
             {"sum(\"exprtest_none\")", EX_INT, 0},
         })
        expect_value(c);

    // Unlike reading, store clamps its index: 5 goes to element 2 and -4 to element 0, where
    // wrapping would give 2. It answers the value even if the table is empty or unknown.
    expect_value({"store(\"exprtest_t\", 5, 7)", EX_INT, 7});
    EXPECT_EQ(t.values[2], 7);
    expect_value({"store(\"exprtest_t\", -4, 9)", EX_INT, 9});
    EXPECT_EQ(t.values[0], 9);
    expect_value({"store(\"exprtest_empty\", 0, 9)", EX_INT, 9});
    expect_value({"store(\"exprtest_none\", 0, 9)", EX_INT, 9});
}

TEST(ExprLanguage, TableErrors)
{
    struct Case {
        const char* text;
        const char* message;
        bool evaluates;   // run-time errors of functions do not stop evaluation
    };
    Table t("exprtest_u", {1, 2, 3});
    for (const Case& c : std::initializer_list<Case>{
             {"exprtest_nothere[0]", "no such table \"exprtest_nothere\"", false},
             {"size(3)", "size: need a table name", true},
             {"sum(3)", "sum: need a table name", true},
             {"avg(3)", "avg: need a table name", true},
             {"Sum(3, 0, 1)", "Sum: need a table name", true},
             {"Avg(3, 0, 1)", "Avg: need a table name", true},
             {"store(3, 0, 1)", "store: need a table name", true},
             {"Sum(\"exprtest_u\", 0.5, 1)", "Sum: boundries have to be int values", true},
             {"Avg(\"exprtest_u\", 0, 1.5)", "Avg: boundries have to be int values", true},
             {"store(\"exprtest_u\", 0, 1.5)", "store: arguments have to be integer", true},
             {"checksum(1, 2, 3)", "checksum: no current object", true},
         }) {
        qortest::ConsoleCapture capture;
        Compiled e(c.text);
        ASSERT_TRUE(e.ok) << c.text;
        t_exnode r;
        EXPECT_EQ(e.eval(&r), c.evaluates) << c.text;
        // r starts uninitialised, so it is read only where evaluation succeeded.
        if (c.evaluates) {
            EXPECT_EQ(r.ex_type, EX_INT) << c.text;
            EXPECT_EQ(r.ex_v.l, 0) << c.text;
        }
        EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, c.message)) << c.text;
    }
    // The store refused for its float value must not have written anything.
    EXPECT_EQ(t.values, (std::vector<t_int64>{1, 2, 3}));
}

// $s1 names the table both before a bracket and inside quotes, giving 7 + 3 = 10. Until a symbol
// is stored the slot is null and evaluation fails, with the inlet counted from 0 in the message.
TEST(ExprLanguage, SymbolInputsNameTables)
{
    Table t("exprtest_v", {5, 6, 7});
    Compiled e("$s1[2] + size(\"$s1\")");
    ASSERT_TRUE(e.ok);
    t_exnode r;
    {
        qortest::ConsoleCapture capture;
        EXPECT_FALSE(e.eval(&r));
        EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "no string for inlet 0"));
    }
    e.x->slots[0].v.s = gensym("exprtest_v");
    ASSERT_TRUE(e.eval(&r));
    EXPECT_EQ(r.ex_v.l, 10);
}

// The compiler accepts a signal input; the failure comes only when evaluation reaches its node.
TEST(ExprLanguage, SignalInputsFailEvaluation)
{
    Compiled e("$i1 + $~2");
    ASSERT_TRUE(e.ok);
    qortest::ConsoleCapture capture;
    t_exnode r;
    EXPECT_FALSE(e.eval(&r));
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "ex_eval: unexpected type 20"));
}

// The flat program against the node walk: the same success, result kind,
// value and posted texts, for integer-only expressions (their own untagged
// program), mixed and symbol ones, folded constants, division by zero,
// tables, functions with side effects and errors that stop evaluation.
TEST(ExprLanguage, FlatProgramMatchesTheNodeWalk)
{
    Table t("exprtest_w", {4, -8, 15, 16});
    // The loop below fills slot 1 for $i1 or $f1, slot 2 for $i2 and slot 3 for $s3. A new text
    // has to keep to these inputs, or add its own to the table of inputs.
    const char* const texts[] = {
        "$i1 + 2 * $i2 - 3 * ($i1 - $i2) + $i1 % 7 - $i2 / 3 + 5",
        "$i1 / $i2", "$i1 % $i2", "$i1 / 0", "7 % 0", "1 / 0 + $i1", "(2 + 3) * 4 - $i1",
        "-$i1", "~$i1", "!$i1", "!($i2 - 3)", "-(-(-$i1))", "$i1 << $i2", "$i1 >> 70", "$i1 << 63",
        "$i1 && $i2", "$i1 || 0", "$i1 & $i2 | $i1 ^ 3", "$i1 == $i2", "$i1 != 1", "$i1 < $i2",
        "$i1 <= $i2", "$i1 > $i2", "$i1 >= 0", "($i1 + $i2) * ($i1 - $i2) / ($i2 + 1)",
        "$i1 - ($i2 - ($i1 - ($i2 - ($i1 - $i2))))", "1 + 2 * 3 - 4 / 2 % 3",
        "$f1 + $i2", "$f1 / 0", "$f1 % 0", "$f1 / 0.", "1.5 * 2", "-2.5 / $f1", "!$f1", "~$f1",
        "$f1 < $i2", "$f1 == $f1", "$f1 && $i2", "$f1 << 2", "(1.0 + $f1) * ($i2 - 0.5)",
        "min($i2, $f1)", "max($i1, $i2) + 1", "pow($i1, 2)", "pow(2, 0.5)", "abs(-$i2) + abs($f1)",
        "sqrt($i1 * $i1)", "int($f1) + float($i2)", "fact($i2 % 20)", "atan2($f1, 1)",
        "exprtest_w[$i1]", "exprtest_w[$f1]", "exprtest_w[-1]", "exprtest_w[-1] + 1", "size(exprtest_w[-1])",
        "exprtest_nope[$i1] + 1", "$s3[$i1] * 2", "$s3[1 / 0]", "sum(\"$s3\") - $i1",
        "store(\"exprtest_w\", $i1, $i2) + exprtest_w[$i1]", "Sum(\"exprtest_w\", 0, $i2)",
        "Avg(\"exprtest_w\", 0.5, 2) + $i1", "$i1 + $~2",
    };
    struct Inputs {
        t_int64 i1, i2;
        double f1;
        const char* s3;
    };
    // The rows reach the edges: zero divisors with a null symbol, INT64_MIN with -1 for the
    // overflowing division, 64 as a shift count, floats far outside the integer range, and a name
    // without a table.
    const Inputs inputs[] = {
        {7, 3, 1.25, "exprtest_w"},
        {-9, -2, -0.5, "exprtest_w"},
        {0, 0, 0.0, nullptr},
        {INT64_MIN, -1, 1e300, "exprtest_nope"},
        {INT64_MAX, 64, -1e300, "exprtest_w"},
    };
    for (const char* text : texts) {
        Compiled e(text);
        ASSERT_TRUE(e.ok) << text;
        for (const Inputs& in : inputs) {
            e.x->slots[0].v.l = in.i1;
            // Slot 1 serves both $i1 and $f1. When the text uses $i1, the field is assigned to
            // itself and the integer just stored stays.
            e.x->slots[0].v.f = e.x->slots[0].kind == EX_FLOATIN ? in.f1 : e.x->slots[0].v.f;
            e.x->slots[1].v.l = in.i2;
            e.x->slots[2].v.s = in.s3 ? gensym(in.s3) : nullptr;
            // store may change the table in the first run, so the walk must start from the same
            // contents. Without restoring them, the walk would read the first run's writes, and a
            // write it failed to make would go unnoticed.
            const std::vector<t_int64> before = t.values;
            t_exnode a{}, b{};
            bool ran, walked;
            std::vector<std::string> ran_posts, walked_posts;
            {
                qortest::ConsoleCapture capture;
                ran = e.eval(&a);
                ran_posts = capture.texts();
            }
            const std::vector<t_int64> after = t.values;
            t.values = before;
            {
                qortest::ConsoleCapture capture;
                walked = e.walk(&b);
                walked_posts = capture.texts();
            }
            const std::string what = std::string(text) + " with $i1 " + std::to_string(in.i1);
            ASSERT_EQ(ran, walked) << what;
            EXPECT_EQ(ran_posts, walked_posts) << what;
            EXPECT_EQ(after, t.values) << what << ": the same table writes";
            // Posts and table writes are compared even when both evaluations failed, but there is
            // then no result to compare.
            if (!ran)
                continue;
            ASSERT_EQ(a.ex_type, b.ex_type) << what;
            // NaN results need only be NaN on both sides, since their bits may differ. Other
            // results, floats included, are compared through ex_v.l with no tolerance.
            if (a.ex_type == EX_FLOAT && std::isnan(a.ex_v.f))
                EXPECT_TRUE(std::isnan(b.ex_v.f)) << what;
            else
                EXPECT_EQ(a.ex_v.l, b.ex_v.l) << what;
        }
    }
}

TEST(ExprLanguage, TextFromAtoms)
{
    char buf[256];
    std::vector<t_atom> av = atoms("$f1 * 2 + 0.5");
    // Each atom is followed by a space and floats print with six decimals, hence 0.500000 and the
    // trailing blank.
    ex_argstostr(static_cast<long>(av.size()), av.data(), buf);
    EXPECT_STREQ(buf, "$f1 * 2 + 0.500000 ");

    std::vector<t_atom> many;
    for (int i = 0; i < 100; ++i) {
        t_atom a;
        atom_setlong(&a, 1000 + i);
        many.push_back(a);
    }
    qortest::ConsoleCapture capture;
    // No size is passed, so a caller must provide 256 bytes. A hundred atoms of four digits and a
    // space need 500 characters; the text is cut to 255 plus the terminator, with an error.
    ex_argstostr(static_cast<long>(many.size()), many.data(), buf);
    EXPECT_EQ(std::strlen(buf), 255u);
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "expr: args truncated"));
}

// expr_new writes a type code per slot into the caller's array of nine: here 2 for float, 3 for
// symbol, 1 for integer and 0 for an unused slot. The caller frees the returned object.
TEST(ExprApi, NewWritesSlotTypesAndEvalFillsSlots)
{
    init();
    std::vector<t_atom> av = atoms("$f1 + $f2 + $i4 + size(\"$s3\")");
    t_atom types[9];
    std::memset(types, 0, sizeof types);
    void* e = expr_new(static_cast<long>(av.size()), av.data(), types);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(types[0].a_type, 2);
    EXPECT_EQ(types[1].a_type, 2);
    EXPECT_EQ(types[2].a_type, 3);
    EXPECT_EQ(types[3].a_type, 1);
    EXPECT_EQ(types[4].a_type, 0);

    t_atom in[4], out;
    atom_setfloat(&in[0], 1.5);
    // Only slot 1 is given. The other numbers count as 0, and size of the unset symbol adds 0
    // without stopping evaluation, so the sum is 1.5.
    ASSERT_EQ(expr_eval(e, 1, in, &out), 1);
    EXPECT_EQ(out.a_type, A_FLOAT);
    EXPECT_DOUBLE_EQ(out.a_w.w_float, 1.5);   // slot 1 read as 0.0

    atom_setfloat(&in[1], 2.0);
    atom_setsym(&in[2], gensym("exprapi_none"));
    atom_setlong(&in[3], 4);
    ASSERT_EQ(expr_eval(e, 4, in, &out), 1);
    EXPECT_DOUBLE_EQ(out.a_w.w_float, 7.5);

    // The box converts an int sent to a float slot, but expr_eval skips an atom of another type.
    // Had the 9 been taken, the sum would be 9 + 2 + 4 = 15.
    atom_setlong(&in[0], 9);   // wrong type: slot keeps 1.5
    ASSERT_EQ(expr_eval(e, 4, in, &out), 1);
    EXPECT_DOUBLE_EQ(out.a_w.w_float, 7.5);
    object_free(e);
}

TEST(ExprApi, FailuresAndResultKinds)
{
    init();
    qortest::ConsoleCapture capture;
    std::vector<t_atom> bad = atoms("1 2");
    t_atom types[9];
    EXPECT_EQ(expr_new(static_cast<long>(bad.size()), bad.data(), types), nullptr);
    EXPECT_TRUE(capture.contains(POSTLEVEL_POST, "bad expression 1 2 "));

    t_atom out;
    // A null pointer and an object of another class are both answered with 0 and a post, which
    // makes the two counted below.
    EXPECT_EQ(expr_eval(nullptr, 0, nullptr, &out), 0);
    Sink notexpr;
    EXPECT_EQ(expr_eval(notexpr.ob, 0, nullptr, &out), 0);
    EXPECT_EQ(capture.countContaining(POSTLEVEL_POST, "invalid object for expr_eval"), 2u);

    Table t("exprapi_t", {1});
    // Index -1 answers the table's own name, so this result reaches the caller as a symbol atom
    // instead of a number.
    std::vector<t_atom> sym = atoms("exprapi_t[-1]");
    void* e = expr_new(static_cast<long>(sym.size()), sym.data(), types);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(expr_eval(e, 0, nullptr, &out), 1);
    EXPECT_EQ(out.a_type, A_SYM);
    EXPECT_EQ(out.a_w.w_sym, gensym("exprapi_t"));
    object_free(e);
}
