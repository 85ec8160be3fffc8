// ExprCodeTokeniser: splits text of the code generator's expression language
// into coloured tokens for the code editor (documents whose syntax is
// ".fyxexpr"). Its token rules are the JavaScript tokeniser's; it has its own
// keywords (the language words and the in/out names), named constants, and two
// class-wide lists of function names that plug-ins fill through syntax_addtoken
// with the syntax ".expr". Main thread; the lists have no lock.
#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

namespace qor {

class ExprCodeTokeniser : public juce::CodeTokeniser {
public:
    ExprCodeTokeniser() = default;
    ~ExprCodeTokeniser() override = default;

    // Takes one token (after any white space) and answers its class (0 to 12).
    int readNextToken(juce::CodeDocument::Iterator& source) override;
    // The class names, in class order (13).
    virtual juce::StringArray getTokenTypes();
    // A class's colour from the shared syntax colour table.
    virtual juce::Colour getDefaultColour(int tokenType);
    juce::CodeEditorComponent::ColourScheme getDefaultColourScheme() override;

    // Class-wide: type nonzero adds to the user functions, 0 to the core
    // functions, each only when not already there.
    static void addFunctionName(const juce::String& name, long type);
    static bool isReservedKeyword(const juce::String& text) noexcept;
    // The names added so far (type as for addFunctionName), in the order added.
    static const juce::StringArray& getFunctionNames(long type) noexcept;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ExprCodeTokeniser)
};

}  // namespace qor
