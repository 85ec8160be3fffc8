// The syntax colour table and syntax_addtoken: the colours by class, and names
// handed to each language's class-wide lists (once each, unknown syntaxes
// ignored), reaching every tokeniser of the language.
#include "jpatcherlib/code/syntaxcolor.h"

#include <gtest/gtest.h>

#include "codetokens_support.h"
#include "jpatcherlib/code/ExprCodeTokeniser.h"
#include "jpatcherlib/code/JSCodeTokeniser.h"
#include "jpatcherlib/code/LuaCodeTokeniser.h"
#include "qor/qor.h"

namespace {

using namespace qortest;

// The index is a long so that rows can hold values below zero and far past the table.
struct ColourCase {
    long index;
    juce::uint8 r, g, b;
};

TEST(SyntaxColours, TableByClassAndBlackOutside)
{
    // Classes 3 and 7 to 9 are black in the table itself; 13 is the first index beyond it. The
    // last row is the smallest 32-bit value, written as a subtraction because its positive half
    // does not fit a 32-bit long. The list type is spelled out since nested braces give auto
    // nothing to deduce from.
    for (auto c : std::initializer_list<ColourCase>{
             {0, 204, 0, 0}, {1, 12, 127, 61}, {2, 190, 35, 13}, {3, 0, 0, 0}, {4, 27, 57, 245},
             {5, 27, 57, 245}, {6, 154, 50, 210}, {7, 0, 0, 0}, {8, 0, 0, 0}, {9, 0, 0, 0}, {10, 0, 0, 156},
             {11, 242, 5, 159}, {12, 0, 109, 255}, {13, 0, 0, 0}, {-1, 0, 0, 0}, {1000000, 0, 0, 0},
             {-2147483647L - 1, 0, 0, 0}}) {
        const juce::Colour colour = syntax_getcolor(c.index);
        EXPECT_EQ(colour, juce::Colour(c.r, c.g, c.b)) << c.index;
        // The black for an unknown index must be opaque, unlike a default juce::Colour, which is
        // transparent.
        EXPECT_EQ(colour.getAlpha(), 255) << c.index;
    }
}

// The sizes of the six class-wide lists, to see that a call changed none.
std::vector<int> listSizes()
{
    // The sizes are returned by value, so a result taken before some calls can be compared with
    // one taken after them.
    return {qor::JSCodeTokeniser::getFunctionNames(0).size(), qor::JSCodeTokeniser::getFunctionNames(1).size(),
            qor::ExprCodeTokeniser::getFunctionNames(0).size(), qor::ExprCodeTokeniser::getFunctionNames(1).size(),
            qor::LuaCodeTokeniser::getFunctionNames(0).size(), qor::LuaCodeTokeniser::getFunctionNames(1).size()};
}

TEST(SyntaxAddToken, JavaScriptNameAddedTwiceIsKeptOnceAndColouredInEveryEditor)
{
    // Built before the name is added, to show that an editor already open picks it up.
    qor::JSCodeTokeniser before;
    syntax_addtoken(gensym(".js"), "post", 1);
    syntax_addtoken(gensym(".js"), "post", 1);
    const auto& names = qor::JSCodeTokeniser::getFunctionNames(1);
    EXPECT_EQ(countOf(names, "post"), 1);
    qor::JSCodeTokeniser after;
    for (auto* t : {&before, &after})
        EXPECT_EQ(tokenLine(*t, "post(x)"), render({{"post", User}, {"(", Br}, {"x", Id}, {")", Br}}));
    // The same word means nothing special to another language's tokeniser.
    qor::LuaCodeTokeniser lua;
    EXPECT_EQ(tokenLine(lua, "post"), render({{"post", Id}}));
}

TEST(SyntaxAddToken, EachLanguageAndTypeReachesItsList)
{
    syntax_addtoken(gensym(".js"), "sxJsCore", 0);
    syntax_addtoken(gensym(".expr"), "sxExprCore", 0);
    // Type 0 selects the core list. The other values tried, 2 here and -1 for Lua below, land in
    // the user list just as 1 does.
    syntax_addtoken(gensym(".expr"), "sxExprUser", 2);
    syntax_addtoken(gensym(".lua"), "sxLuaCore", 0);
    syntax_addtoken(gensym(".lua"), "sxLuaUser", -1);
    qor::JSCodeTokeniser js;
    qor::ExprCodeTokeniser expr;
    qor::LuaCodeTokeniser lua;
    EXPECT_EQ(tokenLine(js, "sxJsCore sxExprCore"), render({{"sxJsCore", Core}, {"sxExprCore", Id}}));
    EXPECT_EQ(tokenLine(expr, "sxExprCore sxExprUser sxLuaCore"),
              render({{"sxExprCore", Core}, {"sxExprUser", User}, {"sxLuaCore", Id}}));
    EXPECT_EQ(tokenLine(lua, "sxLuaCore sxLuaUser sxJsCore"),
              render({{"sxLuaCore", Core}, {"sxLuaUser", User}, {"sxJsCore", Id}}));
}

TEST(SyntaxAddToken, OtherSyntaxesAndMissingArgumentsAreIgnored)
{
    // Earlier tests may have filled the lists, so the check compares sizes before and after rather
    // than fixed numbers.
    const auto sizes = listSizes();
    for (const char* syntax : {".fyxexpr", ".cpp", ".cp", "js", ".JS", ".txt", ""})
        syntax_addtoken(gensym(syntax), "sxIgnored", 1);
    syntax_addtoken(nullptr, "sxIgnored", 1);
    syntax_addtoken(gensym(".js"), nullptr, 1);
    EXPECT_EQ(listSizes(), sizes);
    qor::ExprCodeTokeniser expr;
    EXPECT_EQ(tokenLine(expr, "sxIgnored"), render({{"sxIgnored", Id}}));
}

TEST(SyntaxAddToken, NamesOutsideTheLookedUpLengthsAreKeptButNeverMatched)
{
    syntax_addtoken(gensym(".lua"), "z", 1);
    syntax_addtoken(gensym(".lua"), "sxSeventeenChars", 1);    // 16 characters
    syntax_addtoken(gensym(".lua"), "sxSeventeenChars7", 1);   // 17 characters
    // The empty name checks that the call is tolerated and that lookups afterwards still work.
    syntax_addtoken(gensym(".lua"), "", 1);
    const auto& names = qor::LuaCodeTokeniser::getFunctionNames(1);
    EXPECT_TRUE(names.contains("z"));
    EXPECT_TRUE(names.contains("sxSeventeenChars7"));
    qor::LuaCodeTokeniser lua;
    // Lookup covers 2 to 16 characters, so of the three names only the one of exactly 16 is
    // coloured.
    EXPECT_EQ(tokenLine(lua, "z sxSeventeenChars sxSeventeenChars7"),
              render({{"z", Id}, {"sxSeventeenChars", User}, {"sxSeventeenChars7", Id}}));
}

TEST(SyntaxAddToken, BytesAreTakenOneCharacterEach)
{
    // The byte e9 alone is not valid UTF-8. Read as one character it is é, whose UTF-8 form is the
    // pair c3 a9 used in the expected text.
    syntax_addtoken(gensym(".js"), "sx\xe9t\xe9", 0);   // Latin-1 bytes
    const auto& names = qor::JSCodeTokeniser::getFunctionNames(0);
    // This has to hold before the next line, where indexOf would otherwise give -1.
    ASSERT_TRUE(names.contains(juce::String::fromUTF8("sx\xc3\xa9t\xc3\xa9")));
    // s, x, é, t and é are five characters; a conversion that kept UTF-8 pairs apart would give
    // seven.
    EXPECT_EQ(names[names.indexOf(juce::String::fromUTF8("sx\xc3\xa9t\xc3\xa9"))].length(), 5);
}

}  // namespace
