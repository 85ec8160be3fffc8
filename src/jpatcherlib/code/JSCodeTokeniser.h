// JSCodeTokeniser: splits JavaScript text into coloured tokens for the code
// editor (documents whose syntax is ".js"). Besides its fixed keywords it
// colours two class-wide lists of function names that plug-ins fill through
// syntax_addtoken. Main thread; the lists have no lock.
#pragma once

#include "jpatcherlib/code/SyntaxCodeTokeniser.h"

namespace qor {

class JSCodeTokeniser : public SyntaxCodeTokeniser<JSCodeTokeniser> {
public:
    JSCodeTokeniser() = default;
    ~JSCodeTokeniser() override = default;

    // Takes one token (after any white space) and answers its class (0 to 11).
    int readNextToken(juce::CodeDocument::Iterator& source) override;
    // The class names, in class order.
    juce::StringArray getTokenTypes() override;

    static bool isReservedKeyword(const juce::String& text) noexcept;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(JSCodeTokeniser)
};

}  // namespace qor
