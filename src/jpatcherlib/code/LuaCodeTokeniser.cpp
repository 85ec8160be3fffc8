// Lua tokeniser. A long bracket of level n is "[", n equals signs, "["; it
// closes at "]", n equals signs, "]". Long strings and long comments run to
// their closing bracket or to the end of the text. Names, numbers and quoted
// strings follow the JavaScript tokeniser's rules.
#include "jpatcherlib/code/LuaCodeTokeniser.h"

#include "jpatcherlib/code/codetokeniser_rules.h"

namespace qor {

namespace {

using namespace codetokens;

const WordTable& luacodetokeniser_keywords()
{
    static const WordTable table{
        "if", "do", "or", "in",
        "for", "and", "not", "end", "nil",
        "else", "true", "then",
        "while", "break", "false", "local", "until",
        "return", "repeat", "elseif",
        "function"};
    return table;
}

// Takes the equals signs here and answers how many.
long skipLevel(Source& source) noexcept
{
    long level = 0;
    while (skipIf(source, '='))
        ++level;
    return level;
}

// After the opening bracket of the given level: up to and including the closing
// bracket of the same level, or to the end of the text. A "]" that does not
// close is taken alone, so "]=]" inside "]==]" is still seen.
void readLongBracketRest(Source& source, long level) noexcept
{
    while (!source.isEOF()) {
        if (source.nextChar() != ']')
            continue;
        Source close(source);
        if (skipLevel(close) == level && skipIf(close, ']')) {
            source = close;
            return;
        }
    }
}

}  // namespace

int LuaCodeTokeniser::readNextToken(juce::CodeDocument::Iterator& source)
{
    source.skipWhitespace();
    const juce_wchar c = source.peekNextChar();
    switch (c) {
    case 0:   // the end of the text (a document holds no null character)
        source.skip();
        return SYNTAX_ERROR;
    case '"':
    case '\'':
        source.skip();
        readQuotedRest(source, c);
        return SYNTAX_STRING;
    case '(': case ')': case ']': case '{': case '}':
        source.skip();
        return SYNTAX_BRACKET;
    case '[': {
        source.skip();
        const juce_wchar next = source.peekNextChar();
        if (next != '[' && next != '=')
            return SYNTAX_BRACKET;
        const long level = skipLevel(source);
        if (!skipIf(source, '['))
            return SYNTAX_ERROR;   // "[" and equals signs with no second "["
        readLongBracketRest(source, level);
        return SYNTAX_STRING;
    }
    case ',': case ':': case ';':
        source.skip();
        return SYNTAX_PUNCTUATION;
    case '.': {
        const int number = readNumber(source);
        if (number >= 0)
            return number;
        source.skip();
        if (!skipIf(source, '.'))
            return SYNTAX_PUNCTUATION;
        return skipIf(source, '.') ? SYNTAX_PUNCTUATION : SYNTAX_OPERATOR;
    }
    case '-': {
        Source afterMinus(source);
        afterMinus.skip();
        const int number = readNumber(afterMinus);
        if (number >= 0) {
            source = afterMinus;
            return number;
        }
        source.skip();
        if (!skipIf(source, '-'))
            return SYNTAX_OPERATOR;
        if (source.peekNextChar() == '[') {
            Source open(source);
            open.skip();
            const long level = skipLevel(open);
            if (skipIf(open, '[')) {
                source = open;
                readLongBracketRest(source, level);
                return SYNTAX_COMMENT;
            }
        }
        source.skipToEndOfLine();
        return SYNTAX_COMMENT;
    }
    case '<': case '=': case '>':
        source.skip();
        skipIf(source, '=');
        return SYNTAX_OPERATOR;
    case '#': case '%': case '*': case '+': case '/': case '^':
        source.skip();
        return SYNTAX_OPERATOR;
    case '~':
        source.skip();
        return skipIf(source, '=') ? SYNTAX_OPERATOR : SYNTAX_ERROR;
    default:
        break;
    }
    return readNumberNameOrError(source, c, [](const NameBuffer& name) noexcept { return LuaCodeTokeniser::classifyName(name, luacodetokeniser_keywords()); });
}

juce::StringArray LuaCodeTokeniser::getTokenTypes()
{
    return {"Error", "Comment", "Lua keyword", "Identifier", "Integer literal", "Float literal",
            "String literal", "Operator", "Bracket", "Punctuation", "Lua Core Function", "Lua User Function"};
}

bool LuaCodeTokeniser::isReservedKeyword(const juce::String& text) noexcept
{
    return luacodetokeniser_keywords().contains(text);
}

}  // namespace qor
