// Expression-language tokeniser: the JavaScript token rules with the
// language's own names. Names of 2 to 16 characters: keyword, else named
// constant, else core function, else user function, else identifier; a name of
// one character is a named constant when it is e or E; longer names are
// identifiers.
#include "jpatcherlib/code/ExprCodeTokeniser.h"

#include "jpatcherlib/code/codetokeniser_rules.h"

namespace qor {

namespace {

using namespace codetokens;

const WordTable& keywords()
{
    static const WordTable table{
        "if", "do", "or", "in",
        "for", "xor", "and", "not", "out", "in1", "in2", "in3", "in4", "in5", "in6", "in7", "in8", "in9",
        "else", "out1", "out2", "out3", "out4", "out5", "out6", "out7", "out8", "out9",
        "in10", "in11", "in12", "in13", "in14", "in15", "in16", "in17", "in18", "in19",
        "out10", "out11", "out12", "out13", "out14", "out15", "out16", "out17", "out18", "out19", "while", "break",
        "return",
        "continue"};
    return table;
}

const WordTable& namedConstants()
{
    static const WordTable table{
        "pi", "twopi", "halfpi", "invpi", "degtorad", "radtodeg", "e", "ln2", "ln10", "log10e", "log2e", "sqrt2",
        "sqrt1_2",
        "PI", "TWOPI", "HALFPI", "INVPI", "DEGTORAD", "RADTODEG", "E", "LN2", "LN10", "LOG10E", "LOG2E", "SQRT2",
        "SQRT1_2"};
    return table;
}

}  // namespace

int ExprCodeTokeniser::readNextToken(juce::CodeDocument::Iterator& source)
{
    return readCLikeToken(source, [](const NameBuffer& name) noexcept -> int {
        if (name.length == 1)
            return (name.chars[0] == 'e' || name.chars[0] == 'E') ? SYNTAX_CONSTANT : SYNTAX_IDENTIFIER;
        if (!name.lookedUp())
            return SYNTAX_IDENTIFIER;
        if (keywords().contains(name))
            return SYNTAX_KEYWORD;
        if (name.length < 9 && namedConstants().contains(name))
            return SYNTAX_CONSTANT;
        return classifyFunctionName(name);
    });
}

juce::StringArray ExprCodeTokeniser::getTokenTypes()
{
    return {"Error", "Comment", "Expr keyword", "Identifier", "Integer literal", "Float literal",
            "String literal", "Operator", "Bracket", "Punctuation", "Expr Core Function", "Expr User Function",
            "Expr Named Constant"};
}

bool ExprCodeTokeniser::isReservedKeyword(const juce::String& text) noexcept
{
    return keywords().contains(text);
}

}  // namespace qor
