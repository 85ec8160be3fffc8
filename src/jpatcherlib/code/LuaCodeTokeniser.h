// LuaCodeTokeniser: splits Lua text into coloured tokens for the code editor
// (documents whose syntax is ".lua"). It shares the class numbers, names,
// numbers and strings with the JavaScript tokeniser; comments, long brackets
// and operators follow Lua. Two class-wide lists of function names are filled
// by plug-ins through syntax_addtoken. Main thread; the lists have no lock.
// (Not the toolkit's own Lua tokeniser, whose classes and colours differ.)
#pragma once

#include "jpatcherlib/code/SyntaxCodeTokeniser.h"

namespace qor {

class LuaCodeTokeniser : public SyntaxCodeTokeniser<LuaCodeTokeniser> {
public:
    LuaCodeTokeniser() = default;
    ~LuaCodeTokeniser() override = default;

    // Takes one token (after any white space) and answers its class (0 to 11).
    int readNextToken(juce::CodeDocument::Iterator& source) override;
    // The class names, in class order.
    juce::StringArray getTokenTypes() override;

    static bool isReservedKeyword(const juce::String& text) noexcept;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LuaCodeTokeniser)
};

}  // namespace qor
