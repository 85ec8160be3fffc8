// ExprCodeTokeniser: splits text of the code generator's expression language
// into coloured tokens for the code editor (documents whose syntax is
// ".fyxexpr"). Its token rules are the JavaScript tokeniser's; it has its own
// keywords (the language words and the in/out names), named constants, and two
// class-wide lists of function names that plug-ins fill through syntax_addtoken
// with the syntax ".expr". Main thread; the lists have no lock.
#pragma once

#include "jpatcherlib/code/SyntaxCodeTokeniser.h"

namespace qor {

class ExprCodeTokeniser : public SyntaxCodeTokeniser<ExprCodeTokeniser> {
public:
    ExprCodeTokeniser() = default;
    ~ExprCodeTokeniser() override = default;

    // Takes one token (after any white space) and answers its class (0 to 12).
    int readNextToken(juce::CodeDocument::Iterator& source) override;
    // The class names, in class order.
    juce::StringArray getTokenTypes() override;

    static bool isReservedKeyword(const juce::String& text) noexcept;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ExprCodeTokeniser)
};

}  // namespace qor
