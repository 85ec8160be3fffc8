// Fuzz target for the code tokenisers (JavaScript, expression language, Lua):
// any bytes become a code document, and each tokeniser reads it token by token
// from the start and from the start of each line, as the code editor does.
// Every step must take at least one character or stand at the end of the text,
// answer a class the tokeniser names, and never move past the end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "jpatcherlib/code/ExprCodeTokeniser.h"
#include "jpatcherlib/code/JSCodeTokeniser.h"
#include "jpatcherlib/code/LuaCodeTokeniser.h"

namespace {

// Bytes 0xf8 to 0xff stand for characters beyond Latin-1 (spaces, letters and
// digits of other scripts, a character outside the basic plane); a null byte,
// which no document holds, for the replacement character.
constexpr juce::juce_wchar kWide[8] = {0x3000, 0x2028, 0x0660, 0x4e00, 0x03bb, 0x1f600, 0x00a0, 0xfeff};

juce::String textOf(const uint8_t* data, size_t size)
{
    std::vector<juce::juce_wchar> chars;
    chars.reserve(size + 1);
    for (size_t i = 0; i < size; ++i) {
        const uint8_t b = data[i];
        chars.push_back(b == 0 ? 0xfffd : b >= 0xf8 ? kWide[b - 0xf8] : static_cast<juce::juce_wchar>(b));
    }
    chars.push_back(0);
    return juce::String(juce::CharPointer_UTF32(chars.data()));
}

void setupOnce()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    for (long type : {0L, 1L}) {
        for (const char* name : {"post", "ab", "sixteen_chars_16", "print", "x"}) {
            qor::JSCodeTokeniser::addFunctionName(name, type);
            qor::ExprCodeTokeniser::addFunctionName(name, type);
            qor::LuaCodeTokeniser::addFunctionName(name, type);
        }
    }
}

template <typename Tokeniser>
void readAll(Tokeniser& tokeniser, const juce::CodeDocument& doc, juce::CodeDocument::Iterator source)
{
    const int numTypes = tokeniser.getTokenTypes().size();
    const int length = doc.getNumCharacters();
    for (int steps = 0;; ++steps) {
        if (steps > length + 2)
            std::abort();   // more steps than characters: a step that takes nothing
        const int start = source.getPosition();
        const int type = tokeniser.readNextToken(source);
        const int end = source.getPosition();
        if (type < 0 || type >= numTypes || end > length)
            std::abort();
        if (end <= start) {
            if (end < start || !source.isEOF())
                std::abort();   // took nothing before the end of the text
            return;
        }
    }
}

template <typename Tokeniser>
void readDocument(const juce::CodeDocument& doc)
{
    Tokeniser tokeniser;
    readAll(tokeniser, doc, juce::CodeDocument::Iterator(doc));
    const int lines = juce::jmin(doc.getNumLines(), 8);
    for (int line = 1; line < lines; ++line)
        readAll(tokeniser, doc, juce::CodeDocument::Iterator(juce::CodeDocument::Position(doc, line, 0)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 16384)
        return 0;
    setupOnce();
    juce::CodeDocument doc;
    doc.replaceAllContent(textOf(data, size));
    readDocument<qor::JSCodeTokeniser>(doc);
    readDocument<qor::ExprCodeTokeniser>(doc);
    readDocument<qor::LuaCodeTokeniser>(doc);
    return 0;
}
