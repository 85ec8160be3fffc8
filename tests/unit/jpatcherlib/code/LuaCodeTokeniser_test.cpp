// Lua tokeniser: long brackets (strings and comments of any level), line
// comments, the dots, Lua's operators and errors, keywords and the class-wide
// function lists, and the number and string rules it shares.
#include "jpatcherlib/code/LuaCodeTokeniser.h"

#include <gtest/gtest.h>

#include "codetokens_support.h"
#include "jpatcherlib/code/syntaxcolor.h"

namespace {

using namespace qortest;

// A long bracket closes only with as many equals signs as it opened with. After [==[ both ]] and
// ]=] are content, and so is ]===]. Left open, it runs to the end of the text.
TEST(LuaCodeTokeniser, LongBracketsAndComments)
{
    qor::LuaCodeTokeniser t;
    // A comment is long only if a complete opening bracket follows the dashes; --[a and --[==x are
    // line comments. Without dashes, an opening that lacks its second bracket, such as [=a, makes
    // [= one error token, while a lone [ is an ordinary bracket.
    expectTokens(t, {
        {"--[==[ a ]] ]=]\n b ]==] x", {{"--[==[ a ]] ]=]\n b ]==]", Com}, {"x", Id}}},
        {"--[==[ a ]===] ]==] x", {{"--[==[ a ]===] ]==]", Com}, {"x", Id}}},
        {"--[[ never closed\nx", {{"--[[ never closed\nx", Com}}},
        {"--[a comment\nx", {{"--[a comment", Com}, {"x", Id}}},
        {"--[==x\ny", {{"--[==x", Com}, {"y", Id}}},
        {"-- plain\ny", {{"-- plain", Com}, {"y", Id}}},
        {"a--", {{"a", Id}, {"--", Com}}},
        {"[[a\nb]] x", {{"[[a\nb]]", Str}, {"x", Id}}},
        {"[==[ x ]=] ]==]y", {{"[==[ x ]=] ]==]", Str}, {"y", Id}}},
        {"[=[ never closed", {{"[=[ never closed", Str}}},
        {"[=a", {{"[=", Err}, {"a", Id}}},
        {"[==", {{"[==", Err}}},
        {"t[1]", {{"t", Id}, {"[", Br}, {"1", Int}, {"]", Br}}},
        {"]]", {{"]", Br}, {"]", Br}}},
    });
}

// Dots are taken greedily up to three: .... reads as ... and a single dot. Two dots are an
// operator, one or three are punctuation.
TEST(LuaCodeTokeniser, OperatorsDotsAndErrors)
{
    qor::LuaCodeTokeniser t;
    // In ..5 the two dots win and leave the integer 5, whereas .5 standing alone is a float. A ~
    // is an error unless = follows. Doubled + and / are two operators each, so // starts no
    // comment, and # is an operator here though JavaScript treats it as an error.
    expectTokens(t, {
        {". .. ... ....", {{".", Pun}, {"..", Op}, {"...", Pun}, {"...", Pun}, {".", Pun}}},
        {"..5 .5", {{"..", Op}, {"5", Int}, {".5", Flt}}},
        {"~ ~= ~~", {{"~", Err}, {"~=", Op}, {"~", Err}, {"~", Err}}},
        {"< <= = == > >= ===", {{"<", Op}, {"<=", Op}, {"=", Op}, {"==", Op}, {">", Op}, {">=", Op}, {"==", Op},
                                {"=", Op}}},
        {"# % * + / ^ ++ //", {{"#", Op}, {"%", Op}, {"*", Op}, {"+", Op}, {"/", Op}, {"^", Op}, {"+", Op},
                               {"+", Op}, {"/", Op}, {"/", Op}}},
        {"a - b -1 a-1", {{"a", Id}, {"-", Op}, {"b", Id}, {"-1", Int}, {"a", Id}, {"-1", Int}}},
        {"! & | ? $ \\", {{"!", Err}, {"&", Err}, {"|", Err}, {"?", Err}, {"$", Err}, {"\\", Err}}},
        {"(){}", {{"(", Br}, {")", Br}, {"{", Br}, {"}", Br}}},
        {", : ; ::", {{",", Pun}, {":", Pun}, {";", Pun}, {":", Pun}, {":", Pun}}},
    });
}

// Numbers and quoted strings follow the JavaScript rules: 0x without digits gives an error and a
// name, and an escaped quote does not end a string. Only the word table differs, so var and this
// are identifiers here, and so is self.
TEST(LuaCodeTokeniser, NumbersStringsNamesAndKeywords)
{
    qor::LuaCodeTokeniser t;
    expectTokens(t, {
        {"0x1F 0x 3.14f 1e10 1e", {{"0x1F", Int}, {"0", Err}, {"x", Id}, {"3.14f", Flt}, {"1e10", Flt},
                                   {"1", Err}, {"e", Id}}},
        {"'a\\'b' \"open", {{"'a\\'b'", Str}, {"\"open", Str}}},
        {"local Local @x self", {{"local", Key}, {"Local", Id}, {"@x", Id}, {"self", Id}}},
        {"function end nil then elseif repeat until", {{"function", Key}, {"end", Key}, {"nil", Key},
                                                       {"then", Key}, {"elseif", Key}, {"repeat", Key},
                                                       {"until", Key}}},
        {"var this", {{"var", Id}, {"this", Id}}},
    });
    for (const char* word : {"if", "do", "or", "in", "for", "and", "not", "end", "nil", "else", "true", "then",
                             "while", "break", "false", "local", "until", "return", "repeat", "elseif", "function"})
        EXPECT_TRUE(qor::LuaCodeTokeniser::isReservedKeyword(word)) << word;
    EXPECT_FALSE(qor::LuaCodeTokeniser::isReservedKeyword("goto"));
}

// The tokeniser built before the names were added must colour them as well, because the lists are
// shared by the class. Matching is case-sensitive, so LuaCore stays an identifier.
TEST(LuaCodeTokeniser, FunctionNamesAreClassWide)
{
    qor::LuaCodeTokeniser first;
    qor::LuaCodeTokeniser::addFunctionName("luaCore", 0);
    qor::LuaCodeTokeniser::addFunctionName("luaUser", 1);
    qor::LuaCodeTokeniser second;
    for (auto* t : {&first, &second})
        EXPECT_EQ(tokenLine(*t, "luaCore luaUser LuaCore"),
                  render({{"luaCore", Core}, {"luaUser", User}, {"LuaCore", Id}}));
}

// Checks the rules side by side: a long string across a line break, a comment ending before CRLF,
// # next to a name, and s..i read as two names round one operator. The name print is expected as
// an identifier, so no test in this process may add it to a Lua list.
TEST(LuaCodeTokeniser, AWholeScript)
{
    qor::LuaCodeTokeniser t;
    expectTokens(t, {
        {"local s = [[\nhi]] -- note\r\nfor i=1,#s do print(s..i) end\n",
         {{"local", Key}, {"s", Id}, {"=", Op}, {"[[\nhi]]", Str}, {"-- note", Com}, {"for", Key}, {"i", Id},
          {"=", Op}, {"1", Int}, {",", Pun}, {"#", Op}, {"s", Id}, {"do", Key}, {"print", Id}, {"(", Br},
          {"s", Id}, {"..", Op}, {"i", Id}, {")", Br}, {"end", Key}}},
    });
}

TEST(LuaCodeTokeniser, ClassNamesAndColours)
{
    qor::LuaCodeTokeniser t;
    // Types 10 and 11 belong to lists 0 and 1. There is no class for named constants, so the types
    // end at 11.
    const juce::StringArray names{"Error", "Comment", "Lua keyword", "Identifier", "Integer literal",
                                  "Float literal", "String literal", "Operator", "Bracket", "Punctuation",
                                  "Lua Core Function", "Lua User Function"};
    EXPECT_EQ(t.getTokenTypes(), names);
    const auto scheme = t.getDefaultColourScheme();
    // The loop below indexes the scheme by the positions in names, so the sizes must agree first.
    ASSERT_EQ(scheme.types.size(), names.size());
    for (int i = 0; i < names.size(); ++i) {
        EXPECT_EQ(scheme.types[i].name, names[i]);
        EXPECT_EQ(scheme.types[i].colour, syntax_getcolor(i)) << i;
    }
}

}  // namespace
