// SyntaxCodeTokeniser: what the three code tokenisers (JavaScript, expression
// language, Lua) share: colours from the shared syntax colour table, the
// editor's colour scheme built from a tokeniser's class names, and the two
// class-wide lists of function names (type 0: core functions; any other type:
// object or user functions) that plug-ins fill through syntax_addtoken. Each
// language derives from it with itself as the parameter, so each has lists of
// its own. Main thread; the lists have no lock.
#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include "jpatcherlib/code/codetokeniser_rules.h"

namespace qor {

template <class Language>
class SyntaxCodeTokeniser : public juce::CodeTokeniser {
public:
    // The class names, in class order.
    virtual juce::StringArray getTokenTypes() = 0;
    // A class's colour from the shared syntax colour table.
    virtual juce::Colour getDefaultColour(int tokenType) { return syntax_getcolor(tokenType); }
    juce::CodeEditorComponent::ColourScheme getDefaultColourScheme() override
    {
        return codetokens::makeColourScheme(getTokenTypes(), [this](int tokenType) { return getDefaultColour(tokenType); });
    }

    // Class-wide: type nonzero adds to the object or user functions, 0 to the
    // core functions, each only when not already there.
    static void addFunctionName(const juce::String& name, long type) { functionList(type).add(name); }
    // The names added so far (type as for addFunctionName), in the order added.
    static const juce::StringArray& getFunctionNames(long type) noexcept { return functionList(type).getNames(); }
    // The list of one type (as for addFunctionName), for the language's look-ups.
    static codetokens::FunctionNameList& functionList(long type) noexcept
    {
        static codetokens::FunctionNameList core;
        static codetokens::FunctionNameList user;
        return type ? user : core;
    }
    // A name's class when it is no keyword (or constant): a core function, else
    // an object or user function, else an identifier.
    static int classifyFunctionName(const codetokens::NameBuffer& name) noexcept
    {
        if (functionList(0).contains(name))
            return SYNTAX_COREFUNCTION;
        if (functionList(1).contains(name))
            return SYNTAX_USERFUNCTION;
        return SYNTAX_IDENTIFIER;
    }
    // Names of 2 to 16 characters are looked up: a keyword, else a listed
    // function; every other name is an identifier.
    static int classifyName(const codetokens::NameBuffer& name, const codetokens::WordTable& keywords) noexcept
    {
        if (!name.lookedUp())
            return SYNTAX_IDENTIFIER;
        if (keywords.contains(name))
            return SYNTAX_KEYWORD;
        return classifyFunctionName(name);
    }
};

}  // namespace qor
