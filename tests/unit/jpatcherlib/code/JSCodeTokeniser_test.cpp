// JavaScript tokeniser: the token table, the number rules, names against the
// keyword table and the class-wide function lists, the end of the text, and the
// class names and colours it gives the editor.
#include "jpatcherlib/code/JSCodeTokeniser.h"

#include <gtest/gtest.h>

#include "codetokens_support.h"
#include "jpatcherlib/code/syntaxcolor.h"

namespace {

using namespace qortest;

// A number that runs into a letter it cannot use is not taken whole. Its first digit becomes a
// one-character error and reading restarts at the next character: 12abc gives 1, then 2, then the
// name abc. One suffix letter is accepted, so 10L is an integer and 7f a float, but 10uL breaks up
// the same way.
TEST(JSCodeTokeniser, Numbers)
{
    qor::JSCodeTokeniser t;
    // An underscore does not spoil a number, so 1_ is the integer 1 and the name _. A second dot
    // starts a new number: 1.5.5 reads as 1.5 and .5. Digits after a leading zero are not checked
    // as octal, so 08 is an integer.
    expectTokens(t, {
        {"0x1F", {{"0x1F", Int}}},
        {"0x", {{"0", Err}, {"x", Id}}},
        {"0x1Fz", {{"0", Err}, {"x1Fz", Id}}},
        {"3.14f", {{"3.14f", Flt}}},
        {".5", {{".5", Flt}}},
        {"1e10", {{"1e10", Flt}}},
        {"1e", {{"1", Err}, {"e", Id}}},
        {"1e+", {{"1", Err}, {"e", Id}, {"+", Op}}},
        {"1.5e-3", {{"1.5e-3", Flt}}},
        {"5.", {{"5.", Flt}}},
        {"7f", {{"7f", Flt}}},
        {"0777 08 0", {{"0777", Int}, {"08", Int}, {"0", Int}}},
        {"10L 10u", {{"10L", Int}, {"10u", Int}}},
        {"10uL", {{"1", Err}, {"0", Err}, {"uL", Id}}},
        {"12abc", {{"1", Err}, {"2", Err}, {"abc", Id}}},
        {"1_", {{"1", Int}, {"_", Id}}},
        {"1.5.5", {{"1.5", Flt}, {".5", Flt}}},
    });
}

// A minus directly before a number joins it whatever came earlier, so a-2 is a and -2 with no
// operator; a space keeps them apart. The two-character operators are tried first: ---1 reads as
// -- and then -1.
TEST(JSCodeTokeniser, MinusTakesAFollowingNumber)
{
    qor::JSCodeTokeniser t;
    expectTokens(t, {
        {"-2", {{"-2", Int}}},
        {"a-2", {{"a", Id}, {"-2", Int}}},
        {"a - 2", {{"a", Id}, {"-", Op}, {"2", Int}}},
        {"-.5e3", {{"-.5e3", Flt}}},
        {"-0x10", {{"-0x10", Int}}},
        {"x -= 1", {{"x", Id}, {"-=", Op}, {"1", Int}}},
        {"--x", {{"--", Op}, {"x", Id}}},
        {"---1", {{"--", Op}, {"-1", Int}}},
    });
}

// A string ends at the same kind of quote that opened it, may span lines, and runs to the end of
// the text if left open. A backslash shields the next character, and one standing last in the text
// must not carry the reader past the end.
TEST(JSCodeTokeniser, StringsAndComments)
{
    qor::JSCodeTokeniser t;
    expectTokens(t, {
        {"'abc' x", {{"'abc'", Str}, {"x", Id}}},
        {"\"a\\\"b\" c", {{"\"a\\\"b\"", Str}, {"c", Id}}},
        {"'it\"s' \"it's\"", {{"'it\"s'", Str}, {"\"it's\"", Str}}},
        {"'abc", {{"'abc", Str}}},
        {"'abc\\", {{"'abc\\", Str}}},
        {"'two\nlines' x", {{"'two\nlines'", Str}, {"x", Id}}},
        {"// line\nx", {{"// line", Com}, {"x", Id}}},
        {"a // to the end", {{"a", Id}, {"// to the end", Com}}},
        {"/* a */ b", {{"/* a */", Com}, {"b", Id}}},
        {"/* a\nb */c", {{"/* a\nb */", Com}, {"c", Id}}},
        {"/* never closed\nx", {{"/* never closed\nx", Com}}},
        {"/*/ x", {{"/*/ x", Com}}},
        {"/**/x", {{"/**/", Com}, {"x", Id}}},
    });
}

// The longest known operator wins, with three characters reached by <<= and >>=. There is no ===,
// so it splits into == and =, and +++ into ++ and +. Characters that fit no class, $ among them,
// become errors of one character.
TEST(JSCodeTokeniser, OperatorsBracketsPunctuation)
{
    qor::JSCodeTokeniser t;
    expectTokens(t, {
        {"(){}[]", {{"(", Br}, {")", Br}, {"{", Br}, {"}", Br}, {"[", Br}, {"]", Br}}},
        {",:;", {{",", Pun}, {":", Pun}, {";", Pun}}},
        {"a.b", {{"a", Id}, {".", Pun}, {"b", Id}}},
        {"+ ++ += +++", {{"+", Op}, {"++", Op}, {"+=", Op}, {"++", Op}, {"+", Op}}},
        {"! != % %= * *= = == ===", {{"!", Op}, {"!=", Op}, {"%", Op}, {"%=", Op}, {"*", Op}, {"*=", Op},
                                     {"=", Op}, {"==", Op}, {"==", Op}, {"=", Op}}},
        {"? ~ / /=", {{"?", Op}, {"~", Op}, {"/", Op}, {"/=", Op}}},
        {"< <= << <<= <<<", {{"<", Op}, {"<=", Op}, {"<<", Op}, {"<<=", Op}, {"<<", Op}, {"<", Op}}},
        {"&& || ^^ ^= >>= &|", {{"&&", Op}, {"||", Op}, {"^^", Op}, {"^=", Op}, {">>=", Op}, {"&", Op}, {"|", Op}}},
        {"# $ \\", {{"#", Err}, {"$", Err}, {"\\", Err}}},
    });
}

// Keywords match whole words in exact case. An @ may start a name or stand inside it, and a name
// far longer than any listed word is still one identifier.
TEST(JSCodeTokeniser, NamesAndKeywords)
{
    qor::JSCodeTokeniser t;
    expectTokens(t, {
        {"function Function", {{"function", Key}, {"Function", Id}}},
        {"if instanceof protected volatile or_eq xor_eq", {{"if", Key}, {"instanceof", Key}, {"protected", Key},
                                                           {"volatile", Key}, {"or_eq", Key}, {"xor_eq", Key}}},
        {"let iff x", {{"let", Id}, {"iff", Id}, {"x", Id}}},
        {"@foo", {{"@foo", Id}}},
        {"a@b_1 _x", {{"a@b_1", Id}, {"_x", Id}}},
        {"abcdefghijklmnopqrstuvwxyz", {{"abcdefghijklmnopqrstuvwxyz", Id}}},
    });
    // Both routes are checked for each word, the direct table lookup and a full read of the text,
    // so the two cannot drift apart unnoticed.
    for (const char* word : {"if", "do", "or", "in", "for", "int", "new", "try", "xor", "and", "var", "not", "void",
                             "this", "true", "with", "else", "null", "enum", "case", "goto", "while", "bitor",
                             "break", "catch", "class", "compl", "const", "false", "throw", "final", "or_eq",
                             "return", "typeof", "and_eq", "bitand", "delete", "double", "extern", "friend",
                             "inline", "not_eq", "public", "sizeof", "static", "switch", "xor_eq", "continue",
                             "default", "instanceof", "private", "protected", "function", "volatile"}) {
        EXPECT_TRUE(qor::JSCodeTokeniser::isReservedKeyword(word)) << word;
        EXPECT_EQ(tokenLine(t, word), render({{word, Key}}));
    }
    // The empty and one-character words must be refused cleanly, along with near misses such as a
    // keyword with a letter added (functions).
    for (const char* word : {"", "i", "If", "let", "functions", "undefined", "elseif"})
        EXPECT_FALSE(qor::JSCodeTokeniser::isReservedKeyword(word)) << word;
}

TEST(JSCodeTokeniser, FunctionNamesAreClassWide)
{
    qor::JSCodeTokeniser first, second;
    // The names must still be unknown at this point, so nothing earlier in the process may have
    // added them.
    EXPECT_EQ(tokenLine(first, "jsCoreA jsObjA"), render({{"jsCoreA", Id}, {"jsObjA", Id}}));
    qor::JSCodeTokeniser::addFunctionName("jsCoreA", 0);
    qor::JSCodeTokeniser::addFunctionName("jsObjA", 1);
    qor::JSCodeTokeniser::addFunctionName("jsObjA", 7);   // already there: not again
    // A name in both lists takes the core class, as the row below expects.
    qor::JSCodeTokeniser::addFunctionName("jsBoth", 0);
    qor::JSCodeTokeniser::addFunctionName("jsBoth", 1);
    // The keyword table goes before the lists, so adding a keyword does not recolour it.
    qor::JSCodeTokeniser::addFunctionName("if", 0);
    qor::JSCodeTokeniser third;
    for (auto* t : {&first, &second, &third})
        EXPECT_EQ(tokenLine(*t, "jsCoreA jsObjA jsBoth if JsCoreA"),
                  render({{"jsCoreA", Core}, {"jsObjA", User}, {"jsBoth", Core}, {"if", Key}, {"JsCoreA", Id}}));
    // Neither the first call nor the repeat with type 7 leaves a second copy in list 1.
    EXPECT_EQ(countOf(qor::JSCodeTokeniser::getFunctionNames(1), "jsObjA"), 1);
}

// Many names of one length, added out of order: each is found, and names
// between them, before the first and after the last are not.
TEST(JSCodeTokeniser, ManyFunctionNamesOfOneLength)
{
    qor::JSCodeTokeniser t;
    // 37 and 200 share no factor, so (i * 37) % 200 hits each of 0 to 199 once in scattered order.
    // Doubled and shifted, that gives the even numbers 100 to 498: i = 0 adds 100, i = 1 adds 174,
    // i = 6 adds 144.
    for (int i = 0; i < 200; ++i)
        qor::JSCodeTokeniser::addFunctionName("jsMany" + juce::String(100 + (i * 37) % 200 * 2), 0);
    // The odd numbers fall between added names and 500 to 502 lie past the last one. 98 and 99
    // make names one character shorter than the rest.
    for (int n = 98; n <= 502; ++n) {
        const juce::String name = "jsMany" + juce::String(n);
        const bool added = n >= 100 && n < 500 && n % 2 == 0;
        EXPECT_EQ(tokenLine(t, name), render({{name.toStdString(), added ? Core : Id}})) << n;
    }
}

TEST(JSCodeTokeniser, OnlyNamesOfTwoToSixteenCharactersAreLookedUp)
{
    qor::JSCodeTokeniser t;
    qor::JSCodeTokeniser::addFunctionName("q", 1);
    qor::JSCodeTokeniser::addFunctionName("jsSixteenChars16", 1);
    qor::JSCodeTokeniser::addFunctionName("jsSeventeenChar17", 1);
    // Storing and matching have separate limits: the list keeps a 17-character name although the
    // tokeniser does not look it up.
    EXPECT_TRUE(qor::JSCodeTokeniser::getFunctionNames(1).contains("jsSeventeenChar17"));
    // The last name is the 16-character one plus an x. It must not be cut to 16 characters and
    // matched by its beginning.
    EXPECT_EQ(tokenLine(t, "q jsSixteenChars16 jsSeventeenChar17 jsSixteenChars16x"),
              render({{"q", Id}, {"jsSixteenChars16", User}, {"jsSeventeenChar17", Id}, {"jsSixteenChars16x", Id}}));
}

// Whether a character beyond ASCII is a letter is the C library's answer for
// the current locale; either way every character lands in some token.
TEST(JSCodeTokeniser, TextBeyondAsciiIsCoveredByTokens)
{
    qor::JSCodeTokeniser t;
    std::string joined;
    // Joining the token texts tests that no character is lost or read twice, without fixing which
    // class é, λ, the dash or the emoji gets.
    for (const auto& token : tokenise(t, juce::String::fromUTF8("caf\xc3\xa9 \xce\xbb\xe2\x80\x94\xf0\x9f\x98\x80 x")))
        joined += token.text;
    // The input without its two spaces, since white space belongs to no token.
    EXPECT_EQ(joined, "caf\xc3\xa9\xce\xbb\xe2\x80\x94\xf0\x9f\x98\x80x");
}

TEST(JSCodeTokeniser, EndOfText)
{
    qor::JSCodeTokeniser t;
    // Empty text, blanks alone and trailing line ends are the cases where a reader may meet the
    // end while still skipping white space.
    for (const char* text : {"", "   ", "x\n", "x\r\n", "\n\n"}) {
        juce::CodeDocument doc;
        doc.replaceAllContent(text);
        juce::CodeDocument::Iterator source(doc);
        int steps = 0;
        // The cap of ten steps turns a tokeniser that stops advancing into a failed assertion
        // below instead of an endless loop.
        while (!source.isEOF() && steps < 10) {
            t.readNextToken(source);
            ++steps;
        }
        ASSERT_TRUE(source.isEOF()) << text;
        const int at = source.getPosition();
        // Type 0 is also the type of a real error token, so a caller has to test isEOF and cannot
        // tell the end from the return value.
        EXPECT_EQ(t.readNextToken(source), 0) << text;
        EXPECT_EQ(source.getPosition(), at) << "the step at the end takes nothing: " << text;
    }
}

// CRLF and LF both separate tokens without showing up in them, and a line comment stops before the
// line end. In a-1 the minus goes with the number here too.
TEST(JSCodeTokeniser, TokensAcrossLinesMatchTheWholeText)
{
    qor::JSCodeTokeniser t;
    expectTokens(t, {
        {"var x = 1;\r\nfunction f(a) {\n  return a-1; // done\n}\n",
         {{"var", Key}, {"x", Id}, {"=", Op}, {"1", Int}, {";", Pun}, {"function", Key}, {"f", Id}, {"(", Br},
          {"a", Id}, {")", Br}, {"{", Br}, {"return", Key}, {"a", Id}, {"-1", Int}, {";", Pun},
          {"// done", Com}, {"}", Br}}},
    });
}

TEST(JSCodeTokeniser, ClassNamesAndColours)
{
    qor::JSCodeTokeniser t;
    // Entries 10 and 11 are the classes of function lists 0 and 1, so inserting a name before them
    // would shift what the tokeniser's type numbers mean.
    const juce::StringArray names{"Error", "Comment", "C++ keyword", "Identifier", "Integer literal",
                                  "Float literal", "String literal", "Operator", "Bracket", "Punctuation",
                                  "JS Core Function", "Qor JS Object Function"};
    EXPECT_EQ(t.getTokenTypes(), names);
    const auto scheme = t.getDefaultColourScheme();
    ASSERT_EQ(scheme.types.size(), names.size());
    for (int i = 0; i < names.size(); ++i) {
        EXPECT_EQ(scheme.types[i].name, names[i]);
        EXPECT_EQ(scheme.types[i].colour, syntax_getcolor(i)) << i;
        // The single-colour lookup has to agree with the scheme built from the same table.
        EXPECT_EQ(t.getDefaultColour(i), syntax_getcolor(i)) << i;
    }
}

}  // namespace
