// JavaScript tokeniser. Names of 2 to 16 characters are looked up: keywords
// first, then the core functions, then the object functions; every other name
// is an identifier. A minus directly followed by a number is part of it, even
// after a name ("a-2" is a, then -2).
#include "jpatcherlib/code/JSCodeTokeniser.h"

#include "jpatcherlib/code/codetokeniser_rules.h"

namespace qor {

namespace {

using namespace codetokens;

const WordTable& jscodetokeniser_keywords()
{
    static const WordTable table{
        "if", "do", "or", "in",
        "for", "int", "new", "try", "xor", "and", "var", "not",
        "void", "this", "true", "with", "else", "null", "enum", "case", "goto",
        "while", "bitor", "break", "catch", "class", "compl", "const", "false", "throw", "final", "or_eq",
        "return", "typeof", "and_eq", "bitand", "delete", "double", "extern", "friend", "inline", "not_eq",
        "public", "sizeof", "static", "switch", "xor_eq",
        "continue", "default", "instanceof", "private", "protected", "function", "volatile"};
    return table;
}

}  // namespace

int JSCodeTokeniser::readNextToken(juce::CodeDocument::Iterator& source)
{
    return readCLikeToken(source, [](const NameBuffer& name) noexcept { return classifyName(name, jscodetokeniser_keywords()); });
}

juce::StringArray JSCodeTokeniser::getTokenTypes()
{
    return {"Error", "Comment", "C++ keyword", "Identifier", "Integer literal", "Float literal",
            "String literal", "Operator", "Bracket", "Punctuation", "JS Core Function", "Qor JS Object Function"};
}

bool JSCodeTokeniser::isReservedKeyword(const juce::String& text) noexcept
{
    return jscodetokeniser_keywords().contains(text);
}

}  // namespace qor
