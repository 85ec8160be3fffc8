// The syntax colour table shared by the code tokenisers, and syntax_addtoken,
// through which plug-ins add function names to a language's tokeniser.
// Main thread; the table is constant, the name lists belong to the tokeniser
// classes and have no lock.
#include "jpatcherlib/code/syntaxcolor.h"

#include "jpatcherlib/code/ExprCodeTokeniser.h"
#include "jpatcherlib/code/JSCodeTokeniser.h"
#include "jpatcherlib/code/LuaCodeTokeniser.h"
#include "qor/qor_symbol.h"

#include <vector>

namespace {

// Indexed by token class; all opaque.
constexpr juce::uint32 kSyntaxColours[SYNTAX_NUMCLASSES] = {
    0xffcc0000,   // error
    0xff0c7f3d,   // comment
    0xffbe230d,   // keyword
    0xff000000,   // identifier
    0xff1b39f5,   // integer literal
    0xff1b39f5,   // float literal
    0xff9a32d2,   // string literal
    0xff000000,   // operator
    0xff000000,   // bracket
    0xff000000,   // punctuation
    0xff00009c,   // core function
    0xfff2059f,   // object or user function
    0xff006dff,   // named constant
};

}  // namespace

juce::Colour syntax_getcolor(long index) noexcept
{
    if (index < 0 || index >= SYNTAX_NUMCLASSES)
        return juce::Colour(0xff000000);
    return juce::Colour(kSyntaxColours[index]);
}

void syntax_addtoken(t_symbol* syntax, const char* name, long type)
{
    static t_symbol* const js = gensym(".js");
    static t_symbol* const expr = gensym(".expr");
    static t_symbol* const lua = gensym(".lua");
    if (!syntax || !name)
        return;
    if (syntax != js && syntax != expr && syntax != lua)
        return;
    // One character per byte, as the bytes come.
    std::vector<juce::juce_wchar> chars;
    for (const char* p = name; *p; ++p)
        chars.push_back(static_cast<juce::juce_wchar>(static_cast<unsigned char>(*p)));
    chars.push_back(0);
    const juce::String s(juce::CharPointer_UTF32(chars.data()));
    if (syntax == js)
        qor::JSCodeTokeniser::addFunctionName(s, type);
    else if (syntax == expr)
        qor::ExprCodeTokeniser::addFunctionName(s, type);
    else
        qor::LuaCodeTokeniser::addFunctionName(s, type);
}
