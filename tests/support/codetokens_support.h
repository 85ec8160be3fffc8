// Helpers for tokeniser tests: runs a tokeniser over a text in a code document
// and gives the tokens as (text, class) pairs, rendered as one line so that a
// failing case shows the whole sequence.
#pragma once

#include <gtest/gtest.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace qortest {

// The token classes every code tokeniser reports.
enum : int { Err = 0, Com = 1, Key = 2, Id = 3, Int = 4, Flt = 5, Str = 6, Op = 7, Br = 8, Pun = 9, Core = 10,
             User = 11, Const = 12 };

struct CodeToken {
    std::string text;   // without the white space before and after it
    int type;
};

// Every token of the text, as the editor reads them: one readNextToken after
// the other from the start. The white space a step takes before the end of the
// text gives no token. A step that does not advance must be at the end.
inline std::vector<CodeToken> tokenise(juce::CodeTokeniser& tokeniser, const juce::String& text)
{
    juce::CodeDocument doc;
    doc.replaceAllContent(text);
    juce::CodeDocument::Iterator source(doc);
    std::vector<CodeToken> tokens;
    for (int step = 0; step <= text.length() + 1; ++step) {
        const int start = source.getPosition();
        const int type = tokeniser.readNextToken(source);
        const int end = source.getPosition();
        if (end <= start) {
            EXPECT_TRUE(source.isEOF()) << "a step took nothing before the end, at " << start;
            EXPECT_EQ(type, 0) << "the step at the end of the text";
            return tokens;
        }
        const juce::String token = doc.getTextBetween(juce::CodeDocument::Position(doc, start),
                                                      juce::CodeDocument::Position(doc, end)).trim();
        if (token.isNotEmpty() || type != 0)
            tokens.push_back({token.toStdString(), type});
    }
    ADD_FAILURE() << "more steps than characters";
    return tokens;
}

inline std::string render(const std::vector<CodeToken>& tokens)
{
    std::string s;
    for (const auto& t : tokens)
        s += "{" + t.text + "|" + std::to_string(t.type) + "} ";
    return s;
}

inline std::string tokenLine(juce::CodeTokeniser& tokeniser, const juce::String& text)
{
    return render(tokenise(tokeniser, text));
}

// How often a name appears in a list.
inline int countOf(const juce::StringArray& names, const char* name)
{
    int n = 0;
    for (const auto& s : names)
        n += s == name ? 1 : 0;
    return n;
}

// A table row: a text and the tokens it must give.
struct TokenCase {
    const char* text;
    std::vector<CodeToken> tokens;
};

inline void expectTokens(juce::CodeTokeniser& tokeniser, std::initializer_list<TokenCase> cases)
{
    for (const auto& c : cases)
        EXPECT_EQ(tokenLine(tokeniser, juce::String::fromUTF8(c.text)), render(c.tokens)) << "text: " << c.text;
}

}  // namespace qortest
