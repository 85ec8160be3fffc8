// bench/tokenisers_bench.cpp: the code tokenisers reading a 100 KB text from
// start to end, against the toolkit's C++ tokeniser on the same JavaScript text
// and a plain loop that only reads and classifies each character.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include "jpatcherlib/code/ExprCodeTokeniser.h"
#include "jpatcherlib/code/JSCodeTokeniser.h"
#include "jpatcherlib/code/LuaCodeTokeniser.h"

namespace {

constexpr int kTextSize = 100 * 1024;

const char* const kJavaScript =
    "// Counts the notes of a list and posts the result.\n"
    "function countNotes(list, limit) {\n"
    "    var total = 0, high = -1, ratio = 0.5e-2;\n"
    "    for (var i = 0; i < list.length && i <= limit; ++i) {\n"
    "        if (list[i] > 0x7F || list[i] == null) continue;\n"
    "        total += list[i] * 3.14f - (high >> 2);\n"
    "        post(\"note \" + i + ': ' + list[i] + \"\\n\");\n"
    "    }\n"
    "    /* the average, when there is one */\n"
    "    return total != 0 ? total / list.length : -1;\n"
    "}\n";

const char* const kLua =
    "-- Counts the notes of a list and prints the result.\n"
    "local function countNotes(list, limit)\n"
    "    local total, high, ratio = 0, -1, 0.5e-2\n"
    "    for i = 1, #list do\n"
    "        if list[i] > 0x7F or list[i] == nil then break end\n"
    "        total = total + list[i] * 3.14 - (high // 2)\n"
    "        print(\"note \" .. i .. ': ' .. list[i], [[long\n string]])\n"
    "    end\n"
    "    --[==[ the average,\n when there is one ]==]\n"
    "    return total ~= 0 and total / #list or -1\n"
    "end\n";

const char* const kExpr =
    "// Scales the inputs.\n"
    "out1 = in1 * pi + (in2 - 0.5) * twopi;\n"
    "if (in3 > 0x10) { out2 = sqrt(in3) * SQRT1_2; } else { out2 = -1; }\n"
    "for (i = 0; i < 16; i += 1) { out3 = out3 + e * ln2 / i; }\n";

juce::CodeDocument& document(const char* sample)
{
    static std::map<const char*, std::unique_ptr<juce::CodeDocument>> docs;
    auto& doc = docs[sample];
    if (!doc) {
        juce::String text;
        while (text.length() < kTextSize)
            text << sample;
        doc = std::make_unique<juce::CodeDocument>();
        doc->replaceAllContent(text);
    }
    return *doc;
}

template <typename Tokeniser>
void readDocument(benchmark::State& state, const char* sample)
{
    juce::CodeDocument& doc = document(sample);
    Tokeniser tokeniser;
    long tokens = 0;
    for (auto _ : state) {
        // As the editor reads: until a step takes nothing (the toolkit's own
        // tokeniser never steps off an empty last line, so isEOF is no stop).
        juce::CodeDocument::Iterator source(doc);
        for (int at = -1; source.getPosition() > at; ++tokens) {
            at = source.getPosition();
            benchmark::DoNotOptimize(tokeniser.readNextToken(source));
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * doc.getNumCharacters());
    state.counters["tokens"] = static_cast<double>(tokens) / static_cast<double>(state.iterations());
}

void BM_JSCodeTokeniser(benchmark::State& state)
{
    readDocument<qor::JSCodeTokeniser>(state, kJavaScript);
}

void BM_CPlusPlusCodeTokeniser_sameText(benchmark::State& state)
{
    readDocument<juce::CPlusPlusCodeTokeniser>(state, kJavaScript);
}

// Reads every character and sorts it into letter, digit, space or other: the
// least a tokeniser must do.
void BM_classify_characters_sameText(benchmark::State& state)
{
    juce::CodeDocument& doc = document(kJavaScript);
    for (auto _ : state) {
        juce::CodeDocument::Iterator source(doc);
        int kinds[4] = {};
        while (!source.isEOF()) {
            const juce::juce_wchar c = source.nextChar();
            ++kinds[juce::CharacterFunctions::isLetter(c) ? 0 : juce::CharacterFunctions::isDigit(c) ? 1
                    : juce::CharacterFunctions::isWhitespace(c) ? 2 : 3];
        }
        benchmark::DoNotOptimize(kinds);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * doc.getNumCharacters());
}

void BM_ExprCodeTokeniser(benchmark::State& state)
{
    readDocument<qor::ExprCodeTokeniser>(state, kExpr);
}

void BM_LuaCodeTokeniser(benchmark::State& state)
{
    readDocument<qor::LuaCodeTokeniser>(state, kLua);
}

// With 400 names in each function list (as plug-ins might add), none of them
// in the text: every name of the text is compared with the names of its length.
void BM_JSCodeTokeniser_400FunctionNames(benchmark::State& state)
{
    static const bool added = [] {
        for (int i = 0; i < 400; ++i) {
            qor::JSCodeTokeniser::addFunctionName("fn" + juce::String(i * 7919 % 100000), 0);
            qor::JSCodeTokeniser::addFunctionName("obj" + juce::String(i), 1);
        }
        return true;
    }();
    benchmark::DoNotOptimize(added);
    readDocument<qor::JSCodeTokeniser>(state, kJavaScript);
}

}  // namespace

BENCHMARK(BM_JSCodeTokeniser);
BENCHMARK(BM_CPlusPlusCodeTokeniser_sameText);
BENCHMARK(BM_classify_characters_sameText);
BENCHMARK(BM_ExprCodeTokeniser);
BENCHMARK(BM_LuaCodeTokeniser);
BENCHMARK(BM_JSCodeTokeniser_400FunctionNames);
