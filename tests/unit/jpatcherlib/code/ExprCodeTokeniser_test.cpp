// Expression-language tokeniser: its keywords (with the in and out names), its
// named constants (a lone e or E included), its class-wide function lists, and
// the JavaScript token rules it shares.
#include "jpatcherlib/code/ExprCodeTokeniser.h"

#include <gtest/gtest.h>

#include "codetokens_support.h"
#include "jpatcherlib/code/JSCodeTokeniser.h"
#include "jpatcherlib/code/syntaxcolor.h"

namespace {

using namespace qortest;

// The numbered names run from 1 to 19, so in1 and out19 are keywords while in0, in20 and out20
// fall back to plain identifiers. Bare in and out are keywords too. Case counts: In1 is an
// identifier.
TEST(ExprCodeTokeniser, KeywordsAndInOutNames)
{
    qor::ExprCodeTokeniser t;
    expectTokens(t, {
        {"in1 out19 in20 out20 in0 out", {{"in1", Key}, {"out19", Key}, {"in20", Id}, {"out20", Id}, {"in0", Id},
                                          {"out", Key}}},
        {"if else for while break continue return", {{"if", Key}, {"else", Key}, {"for", Key}, {"while", Key},
                                                     {"break", Key}, {"continue", Key}, {"return", Key}}},
        {"function var In1", {{"function", Id}, {"var", Id}, {"In1", Id}}},
    });
    int count = 0;
    for (const char* word : {"if", "do", "or", "in", "for", "xor", "and", "not", "out", "else", "while", "break",
                             "return", "continue"}) {
        EXPECT_TRUE(qor::ExprCodeTokeniser::isReservedKeyword(word)) << word;
        ++count;
    }
    // Starting at 1 matters: in0 and out0 are not in the keyword table.
    for (int i = 1; i <= 19; ++i) {
        EXPECT_TRUE(qor::ExprCodeTokeniser::isReservedKeyword("in" + juce::String(i))) << i;
        EXPECT_TRUE(qor::ExprCodeTokeniser::isReservedKeyword("out" + juce::String(i))) << i;
        count += 2;
    }
    // 14 plain words and 2 x 19 numbered names give 52. The total counts the names tried here, so
    // a keyword added to either loop must raise it as well.
    EXPECT_EQ(count, 52);
    EXPECT_FALSE(qor::ExprCodeTokeniser::isReservedKeyword("pi"));
}

// A constant matches as a whole name in all-lower or all-upper case. Mixed case (Pi, Ln2) and
// longer names (ee) give identifiers.
TEST(ExprCodeTokeniser, NamedConstants)
{
    qor::ExprCodeTokeniser t;
    expectTokens(t, {
        {"pi SQRT1_2 Pi", {{"pi", Const}, {"SQRT1_2", Const}, {"Pi", Id}}},
        {"e E x", {{"e", Const}, {"E", Const}, {"x", Id}}},
        {"twopi halfpi invpi degtorad radtodeg ln2 ln10 log10e log2e sqrt2 sqrt1_2",
         {{"twopi", Const}, {"halfpi", Const}, {"invpi", Const}, {"degtorad", Const}, {"radtodeg", Const},
          {"ln2", Const}, {"ln10", Const}, {"log10e", Const}, {"log2e", Const}, {"sqrt2", Const},
          {"sqrt1_2", Const}}},
        {"PI TWOPI HALFPI INVPI DEGTORAD RADTODEG LN2 LN10 LOG10E LOG2E SQRT2",
         {{"PI", Const}, {"TWOPI", Const}, {"HALFPI", Const}, {"INVPI", Const}, {"DEGTORAD", Const},
          {"RADTODEG", Const}, {"LN2", Const}, {"LN10", Const}, {"LOG10E", Const}, {"LOG2E", Const},
          {"SQRT2", Const}}},
        {"Ln2 ee", {{"Ln2", Id}, {"ee", Id}}},
    });
}

TEST(ExprCodeTokeniser, SharesTheJavaScriptTokenRules)
{
    qor::ExprCodeTokeniser t;
    // In 1e the exponent has no digits, so 1 becomes an error and reading resumes at e, which is a
    // named constant here but an identifier in JavaScript. The open quote and the open comment
    // both run to the end of the text.
    expectTokens(t, {
        {"out1 = in1*2.5e-1 - 0x10; // c", {{"out1", Key}, {"=", Op}, {"in1", Key}, {"*", Op}, {"2.5e-1", Flt},
                                             {"-", Op}, {"0x10", Int}, {";", Pun}, {"// c", Com}}},
        {"a-2 1e 'q", {{"a", Id}, {"-2", Int}, {"1", Err}, {"e", Const}, {"'q", Str}}},
        {"/* x", {{"/* x", Com}}},
        {"@x #", {{"@x", Id}, {"#", Err}}},
    });
}

// The lists belong to the class and outlast this test, so a name added here is coloured for the
// rest of the process. A test that expects a plain identifier must use another name.
TEST(ExprCodeTokeniser, FunctionNamesAreClassWideAndApart)
{
    qor::ExprCodeTokeniser first;
    // The second argument picks the list: 0 gives the core class, 1 the user class.
    qor::ExprCodeTokeniser::addFunctionName("exCore", 0);
    qor::ExprCodeTokeniser::addFunctionName("exUser", 1);
    qor::ExprCodeTokeniser::addFunctionName("exUser", 1);
    qor::ExprCodeTokeniser::addFunctionName("pi", 0);   // a constant stays a constant
    qor::ExprCodeTokeniser second;
    // Pointers are listed because an initializer_list copies its elements, and copies would not be
    // the tokeniser built before the names were added.
    for (auto* t : {&first, &second})
        EXPECT_EQ(tokenLine(*t, "exCore exUser pi"), render({{"exCore", Core}, {"exUser", User}, {"pi", Const}}));
    EXPECT_EQ(countOf(qor::ExprCodeTokeniser::getFunctionNames(1), "exUser"), 1);
    // JavaScript keeps lists of its own, so the names added above stay identifiers there.
    qor::JSCodeTokeniser js;
    EXPECT_EQ(tokenLine(js, "exCore exUser"), render({{"exCore", Id}, {"exUser", Id}}));
}

TEST(ExprCodeTokeniser, ClassNamesAndColours)
{
    qor::ExprCodeTokeniser t;
    // The order is part of the contract: a token's type number is the index into these names and
    // into the colour scheme, here 0 to 12.
    const juce::StringArray names{"Error", "Comment", "Expr keyword", "Identifier", "Integer literal",
                                  "Float literal", "String literal", "Operator", "Bracket", "Punctuation",
                                  "Expr Core Function", "Expr User Function", "Expr Named Constant"};
    EXPECT_EQ(t.getTokenTypes(), names);
    const auto scheme = t.getDefaultColourScheme();
    // A size mismatch ends the test here, before the loop indexes both lists with the same i.
    ASSERT_EQ(scheme.types.size(), names.size());
    for (int i = 0; i < names.size(); ++i) {
        EXPECT_EQ(scheme.types[i].name, names[i]);
        EXPECT_EQ(scheme.types[i].colour, syntax_getcolor(i)) << i;
    }
}

}  // namespace
