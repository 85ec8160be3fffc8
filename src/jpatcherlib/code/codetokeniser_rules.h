// Token rules shared by the code tokenisers (JavaScript, the expression
// language, Lua): character kinds, the number rules, quoted strings, block
// comments, names read into a fixed buffer, keyword tables by length, and the
// class-wide function-name lists that plug-ins fill.
// Main thread (the code editor's painting). Called for every token of every
// visible line on each repaint: nothing here allocates while reading tokens.
// Every reader leaves the iterator after what it took and never moves it past
// the end of the text; a reader that does not recognise its token puts the
// iterator back where it started.
#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string>
#include <vector>

#include "jpatcherlib/code/syntaxcolor.h"

namespace qor::codetokens {

using Source = juce::CodeDocument::Iterator;
using juce::juce_wchar;

// Names of 2 to 16 characters are looked up; the buffer keeps one more so that a
// longer name is known to be longer.
constexpr int kMinLookupLength = 2;
constexpr int kMaxLookupLength = 16;
constexpr int kNameBufferSize = 18;

inline bool isDigit(juce_wchar c) noexcept
{
    return c >= '0' && c <= '9';
}

inline bool isOctalDigit(juce_wchar c) noexcept
{
    return c >= '0' && c <= '7';
}

inline bool isHexDigit(juce_wchar c) noexcept
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

inline bool isLetter(juce_wchar c) noexcept
{
    if (c < 128)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return juce::CharacterFunctions::isLetter(c);
}

inline bool isLetterOrDigit(juce_wchar c) noexcept
{
    if (c < 128)
        return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return juce::CharacterFunctions::isLetterOrDigit(c);
}

inline bool isNameStart(juce_wchar c) noexcept
{
    return c == '_' || c == '@' || isLetter(c);
}

inline bool isNameChar(juce_wchar c) noexcept
{
    return c == '_' || c == '@' || isLetterOrDigit(c);
}

// Takes the next character when it is c.
inline bool skipIf(Source& source, juce_wchar c) noexcept
{
    if (source.peekNextChar() != c)
        return false;
    source.skip();
    return true;
}

// The integer suffix check: one optional l, L, u or U, then no letter or digit.
inline bool integerSuffixOk(Source& source) noexcept
{
    const juce_wchar c = source.peekNextChar();
    if (c == 'l' || c == 'L' || c == 'u' || c == 'U')
        source.skip();
    return !isLetterOrDigit(source.peekNextChar());
}

// Digits with an optional point and more digits (at least one digit), an
// optional exponent with at least one digit, an optional f suffix; a float only
// with a point, an exponent or the suffix.
inline bool readFloat(Source& source) noexcept
{
    int digits = 0;
    bool point = false, exponent = false, suffix = false;
    while (isDigit(source.peekNextChar())) {
        source.skip();
        ++digits;
    }
    if (skipIf(source, '.')) {
        point = true;
        while (isDigit(source.peekNextChar())) {
            source.skip();
            ++digits;
        }
    }
    if (digits == 0)
        return false;
    const juce_wchar e = source.peekNextChar();
    if (e == 'e' || e == 'E') {
        source.skip();
        const juce_wchar sign = source.peekNextChar();
        if (sign == '+' || sign == '-')
            source.skip();
        if (!isDigit(source.peekNextChar()))
            return false;   // an exponent without digits: no float at all
        while (isDigit(source.peekNextChar()))
            source.skip();
        exponent = true;
    }
    const juce_wchar f = source.peekNextChar();
    if (f == 'f' || f == 'F') {
        source.skip();
        suffix = true;
    }
    return point || exponent || suffix;
}

inline bool readHex(Source& source) noexcept
{
    if (!skipIf(source, '0'))
        return false;
    const juce_wchar x = source.peekNextChar();
    if (x != 'x' && x != 'X')
        return false;
    source.skip();
    if (!isHexDigit(source.peekNextChar()))
        return false;
    while (isHexDigit(source.peekNextChar()))
        source.skip();
    return integerSuffixOk(source);
}

inline bool readOctal(Source& source) noexcept
{
    if (!skipIf(source, '0') || !isOctalDigit(source.peekNextChar()))
        return false;
    while (isOctalDigit(source.peekNextChar()))
        source.skip();
    return integerSuffixOk(source);
}

inline bool readDecimal(Source& source) noexcept
{
    if (!isDigit(source.peekNextChar()))
        return false;
    while (isDigit(source.peekNextChar()))
        source.skip();
    return integerSuffixOk(source);
}

// A number starting here: the first rule that succeeds decides, each rule
// starting again from the same place. Answers the float or integer class, or
// -1 with the iterator unmoved when no number starts here.
inline int readNumber(Source& source) noexcept
{
    Source attempt(source);
    if (readFloat(attempt)) {
        source = attempt;
        return SYNTAX_FLOAT;
    }
    for (auto rule : {readHex, readOctal, readDecimal}) {
        attempt = source;
        if (rule(attempt)) {
            source = attempt;
            return SYNTAX_INTEGER;
        }
    }
    return -1;
}

// After the opening quote: up to and including the same quote, or to the end
// of the text; a backslash takes the following character with it.
inline void readQuotedRest(Source& source, juce_wchar quote) noexcept
{
    while (!source.isEOF()) {
        const juce_wchar c = source.nextChar();
        if (c == quote)
            return;
        if (c == '\\')
            source.skip();
    }
}

// After "/*": up to and including the next "*/", or to the end of the text.
inline void readBlockCommentRest(Source& source) noexcept
{
    while (!source.isEOF()) {
        if (source.nextChar() == '*' && skipIf(source, '/'))
            return;
    }
}

// A name read into a fixed buffer: at most kNameBufferSize - 1 characters are
// kept; length counts them all, up to kNameBufferSize - 1 (which means "longer
// than any name looked up").
struct NameBuffer {
    juce_wchar chars[kNameBufferSize];
    int length = 0;

    bool lookedUp() const noexcept { return length >= kMinLookupLength && length <= kMaxLookupLength; }
    bool is(const char* text) const noexcept
    {
        int i = 0;
        for (; i < length; ++i)
            if (text[i] == 0 || static_cast<juce_wchar>(static_cast<unsigned char>(text[i])) != chars[i])
                return false;
        return text[i] == 0;
    }
};

// The name starting here (the caller has checked isNameStart).
inline void readName(Source& source, NameBuffer& name) noexcept
{
    name.length = 0;
    while (isNameChar(source.peekNextChar())) {
        const juce_wchar c = source.nextChar();
        if (name.length < kNameBufferSize - 1)
            name.chars[name.length++] = c;
    }
}

// Fixed words (keywords, named constants) by length: a name is compared only
// with the words of its own length. Each table lists its words once, in any order.
class WordTable {
public:
    WordTable(std::initializer_list<const char*> words)
    {
        for (const char* w : words) {
            const size_t n = std::char_traits<char>::length(w);
            jassert(n >= 1 && n <= kMaxLookupLength);
            byLength[n].push_back(w);
        }
    }

    bool contains(const NameBuffer& name) const noexcept
    {
        if (name.length < 1 || name.length > kMaxLookupLength)
            return false;
        for (const char* w : byLength[static_cast<size_t>(name.length)])
            if (name.is(w))
                return true;
        return false;
    }

    bool contains(const juce::String& text) const noexcept
    {
        const int n = text.length();
        if (n < 1 || n > kMaxLookupLength)
            return false;
        for (const char* w : byLength[static_cast<size_t>(n)])
            if (text == w)
                return true;
        return false;
    }

    size_t size() const noexcept
    {
        size_t n = 0;
        for (const auto& words : byLength)
            n += words.size();
        return n;
    }

private:
    std::array<std::vector<const char*>, kMaxLookupLength + 1> byLength;
};

// A class-wide list of function names, filled by plug-ins for the program's
// life. Names are compared exactly (case-sensitive); a name is kept once. The
// names a tokeniser can match (2 to 16 characters) are also kept by length, each
// length sorted, so a look-up is a binary search among the names of its length
// and allocates nothing, however many names plug-ins add.
class FunctionNameList {
public:
    // Adds the name when absent; answers whether it was added.
    bool add(const juce::String& name)
    {
        if (names.contains(name))
            return false;
        names.add(name);
        const int n = name.length();
        if (n >= kMinLookupLength && n <= kMaxLookupLength) {
            std::vector<juce_wchar> chars;
            chars.reserve(static_cast<size_t>(n));
            for (auto p = name.getCharPointer(); !p.isEmpty();)
                chars.push_back(p.getAndAdvance());
            auto& bucket = byLength[static_cast<size_t>(n)];
            bucket.insert(std::lower_bound(bucket.begin(), bucket.end(), chars), std::move(chars));
        }
        return true;
    }

    bool contains(const NameBuffer& name) const noexcept
    {
        if (!name.lookedUp())
            return false;
        const auto& bucket = byLength[static_cast<size_t>(name.length)];
        const juce_wchar* const first = name.chars;
        const juce_wchar* const last = name.chars + name.length;
        auto it = std::lower_bound(bucket.begin(), bucket.end(), name, [first, last](const auto& candidate, const NameBuffer&) {
            return std::lexicographical_compare(candidate.begin(), candidate.end(), first, last);
        });
        return it != bucket.end() && std::equal(it->begin(), it->end(), first, last);
    }

    const juce::StringArray& getNames() const noexcept { return names; }

private:
    juce::StringArray names;
    std::array<std::vector<std::vector<juce_wchar>>, kMaxLookupLength + 1> byLength;
};

// The token table of the JavaScript and expression-language tokenisers; the
// languages differ only in how a name is classed (classifyName: NameBuffer ->
// class). Skips white space, then takes one token. At the end of the text it
// takes nothing and answers the error class (the iterator may step off an
// empty last line, which moves no position); everywhere else it takes at least
// one character.
// What no punctuation rule took, from its first character c: a number, a name
// (classed by classifyName), or that one character as an error.
template <typename ClassifyName>
int readNumberNameOrError(Source& source, juce_wchar c, ClassifyName classifyName) noexcept
{
    if (isDigit(c)) {
        const int number = readNumber(source);
        if (number >= 0)
            return number;
        source.skip();
        return SYNTAX_ERROR;
    }
    if (isNameStart(c)) {
        NameBuffer name;
        readName(source, name);
        return classifyName(name);
    }
    source.skip();
    return SYNTAX_ERROR;
}

template <typename ClassifyName>
int readCLikeToken(Source& source, ClassifyName classifyName) noexcept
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
    case '(': case ')': case '[': case ']': case '{': case '}':
        source.skip();
        return SYNTAX_BRACKET;
    case ',': case ':': case ';':
        source.skip();
        return SYNTAX_PUNCTUATION;
    case '.': {
        const int number = readNumber(source);
        if (number >= 0)
            return number;
        source.skip();
        return SYNTAX_PUNCTUATION;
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
            skipIf(source, '=');
        return SYNTAX_OPERATOR;
    }
    case '+':
        source.skip();
        if (!skipIf(source, '+'))
            skipIf(source, '=');
        return SYNTAX_OPERATOR;
    case '!': case '%': case '*': case '=':
        source.skip();
        skipIf(source, '=');
        return SYNTAX_OPERATOR;
    case '?': case '~':
        source.skip();
        return SYNTAX_OPERATOR;
    case '/':
        source.skip();
        if (skipIf(source, '='))
            return SYNTAX_OPERATOR;
        if (source.peekNextChar() == '/') {
            source.skipToEndOfLine();
            return SYNTAX_COMMENT;
        }
        if (skipIf(source, '*')) {
            readBlockCommentRest(source);
            return SYNTAX_COMMENT;
        }
        return SYNTAX_OPERATOR;
    case '<': case '>': case '&': case '|': case '^':
        source.skip();
        if (!skipIf(source, '=') && skipIf(source, c))
            skipIf(source, '=');
        return SYNTAX_OPERATOR;
    default:
        break;
    }
    return readNumberNameOrError(source, c, classifyName);
}

// The editor's colour scheme: one entry per class name, in class order, with
// the colour colourOf (class) gives it.
template <typename ColourOf>
juce::CodeEditorComponent::ColourScheme makeColourScheme(const juce::StringArray& names, ColourOf colourOf)
{
    juce::CodeEditorComponent::ColourScheme scheme;
    for (int i = 0; i < names.size(); ++i)
        scheme.set(names[i], colourOf(i));
    return scheme;
}

}  // namespace qor::codetokens
