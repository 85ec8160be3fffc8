// A flow of styled text cut into tokens (line breaks, runs of whitespace, runs
// of other characters), each with its own font and colour, filled greedily
// into lines of a width. Appending continues the filling where it stopped, so
// building a text run by run costs what laying it out once does; a new width
// lays everything out again. Main thread (fonts and glyphs of the toolkit).
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

class TokenTextLayout {
public:
    enum class Kind { Word, Space, LineBreak };

    struct Token {
        juce::String text;
        juce::Font font;
        juce::Colour colour;   // transparent black: drawn in the context's colour
        Kind kind = Kind::Word;
        juce::GlyphArrangement glyphs;   // placed from (0, 0) on the baseline
        float width = 0;
        float height = 0;   // the font's height in whole pixels
        float ascent = 0;
        // laid out
        float x = 0, y = 0;
        int line = 0;
    };

    // Cuts the text into tokens appended with that font and colour.
    void appendText(const juce::String& text, const juce::Font& font, juce::Colour colour);
    void clear();
    int getTokenCount() const noexcept { return (int) tokens.size(); }
    const Token& getToken(int i) const { return tokens[(size_t) i]; }

    // Fills the tokens into lines no wider than width (a token wider than a
    // line gets a line of its own); lines shift right by justification.
    void layout(float width, juce::Justification justification);
    // Index of the first token whose rectangle holds the point (edges
    // included), or -1.
    int hitTest(float x, float y) const;
    // Where token i is drawn (after layout), from the layout's origin.
    juce::Rectangle<float> getTokenBounds(int i) const;
    // Bottom of the lowest drawn token.
    float getHeight() const noexcept { return height; }
    float getWidestLine() const noexcept { return widest; }
    int getNumLines() const noexcept { return (int) lines.size(); }
    void draw(juce::Graphics& g, float x, float y) const;

private:
    struct Line {
        float top = 0;
        float height = 0;
        float ascent = 0;
        float width = 0;   // right edge of its last drawn token
        int first = 0;     // first token index
        bool closed = false;   // ended by a line break
    };
    void place(size_t i);   // places token i after those before it
    void newLine(int first);
    float shiftOf(const Line& l) const;   // justification offset
    float tokenX(const Token& t) const { return t.x + shiftOf(lines[(size_t) t.line]); }
    float tokenY(const Token& t) const;

    std::vector<Token> tokens;
    std::vector<Line> lines;
    size_t placed = 0;   // tokens placed so far at the current width
    float wrapWidth = -1;
    juce::Justification just { juce::Justification::left };
    float height = 0;
    float widest = 0;
};
