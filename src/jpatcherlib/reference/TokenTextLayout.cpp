// The token text layout: cutting, greedy filling, justification, hits and drawing.
#include "jpatcherlib/reference/TokenTextLayout.h"

#include <cmath>

namespace {

// Cuts styled text into words, spaces and line breaks, and fills lines with them from left to
// right up to a wrap width. appendText makes the tokens and, once a width is known, places them at
// the end of the existing lines; layout starts the filling again when the width changes. A token
// keeps its position within its line, while justification is worked out from the widest line when
// needed. Hit testing, bounds and drawing cover just the tokens placed so far.
bool isBreak(juce::juce_wchar c) { return c == '\n' || c == '\r'; }
bool isSpace(juce::juce_wchar c) { return !isBreak(c) && juce::CharacterFunctions::isWhitespace(c); }

} // namespace

void TokenTextLayout::appendText(const juce::String& text, const juce::Font& font, juce::Colour colour)
{
    // Spaces inside an underlined run stay part of the word, so lines don't break there: "a b" is
    // one token when underlined and three when not.
    const bool underlined = font.isUnderlined();
    auto p = text.getCharPointer();
    while (!p.isEmpty())
    {
        const auto start = p;
        Kind kind;
        const juce::juce_wchar c = p.getAndAdvance();
        if (isBreak(c))
        {
            kind = Kind::LineBreak;
            // A carriage return followed by a line feed counts as one break, not two.
            if (c == '\r' && *p == '\n')
                ++p;
        }
        else if (isSpace(c) && !underlined)
        {
            kind = Kind::Space;
            // Spaces from U+0100 on are not gathered in; each becomes a token of its own.
            while (!p.isEmpty() && isSpace(*p) && *p < 0x100)
                ++p;
        }
        else
        {
            // Characters from U+0100 on stand alone, so lines may break between them.
            kind = Kind::Word;
            if (c < 0x100)
                while (!p.isEmpty() && *p < 0x100 && !isBreak(*p) && (underlined || !isSpace(*p)))
                    ++p;
        }
        Token t;
        t.text = juce::String(start, p);
        t.font = font;
        t.colour = colour;
        t.kind = kind;
        t.height = std::round(font.getHeight());
        t.ascent = font.getAscent();
        if (kind != Kind::LineBreak)
        {
            // Laid out at the origin with the baseline at 0, so draw only has to move the glyphs
            // into place.
            t.glyphs.addLineOfText(font, t.text, 0.0f, 0.0f);
            const int n = t.glyphs.getNumGlyphs();
            t.width = n > 0 ? t.glyphs.getGlyph(n - 1).getRight() : 0.0f;
        }
        tokens.push_back(std::move(t));
    }
    // layout never stores a negative width, so this holds once it has run; before that, tokens
    // just collect.
    if (wrapWidth >= 0)
    {
        // continue the filling where it stopped
        while (placed < tokens.size())
            place(placed++);
    }
}

void TokenTextLayout::clear()
{
    // The wrap width is kept, so text appended afterwards is placed without another layout call.
    tokens.clear();
    lines.clear();
    placed = 0;
    height = widest = 0;
}

void TokenTextLayout::newLine(int first)
{
    Line l;
    // Uses the previous line's height, which is final by now because place only ever grows the
    // last line.
    if (!lines.empty())
        l.top = lines.back().top + lines.back().height;
    l.first = first;
    lines.push_back(l);
}

void TokenTextLayout::place(size_t i)
{
    Token& t = tokens[i];
    if (lines.empty() || lines.back().closed)
        newLine((int) i);
    Line* l = &lines.back();
    float x = 0;
    if ((int) i > l->first)
    {
        const Token& prev = tokens[i - 1];
        x = prev.x + prev.width;
    }
    // Only words wrap. At width 100, a word of 30 at x = 80 would reach 110 and moves down. One
    // that already starts its line stays there even if it is too wide, and spaces may hang over
    // the edge.
    if (t.kind == Kind::Word && x > 0 && x + t.width > wrapWidth)
    {
        newLine((int) i);
        l = &lines.back();
        x = 0;
    }
    t.x = x;
    t.line = (int) lines.size() - 1;
    l->height = std::max(l->height, t.height);
    l->ascent = std::max(l->ascent, t.ascent);
    if (t.kind == Kind::LineBreak)
        l->closed = true;
    // Spaces and breaks don't count here, so trailing spaces don't shift right-aligned or centred
    // lines and trailing empty lines add no height.
    if (t.kind == Kind::Word)
    {
        l->width = x + t.width;
        widest = std::max(widest, l->width);
        height = std::max(height, l->top + l->ascent - t.ascent + t.height);
    }
}

float TokenTextLayout::shiftOf(const Line& l) const
{
    // Measured against the widest line, not the wrap width: with a widest line of 200, a line of
    // 120 moves by 80 when right-aligned and by 40 when centred.
    const int flags = just.getFlags();
    if (flags & juce::Justification::left)
        return 0;
    if (flags & juce::Justification::right)
        return widest - l.width;
    if (flags & juce::Justification::horizontallyCentred)
        return (widest - l.width) / 2;
    return 0;
}

void TokenTextLayout::layout(float width, juce::Justification justification)
{
    just = justification;
    // A new justification alone needs no refilling, because line shifts are not stored in the
    // tokens.
    if (width != wrapWidth || placed != tokens.size())
    {
        wrapWidth = std::max(0.0f, width);
        lines.clear();
        height = widest = 0;
        placed = 0;
        while (placed < tokens.size())
            place(placed++);
    }
}

float TokenTextLayout::tokenY(const Token& t) const
{
    const Line& l = lines[(size_t) t.line];
    // Puts all tokens of a line on one baseline: with a line ascent of 12, a token with ascent 9
    // sits 3 lower.
    return l.top + l.ascent - t.ascent;
}

juce::Rectangle<float> TokenTextLayout::getTokenBounds(int i) const
{
    if (i < 0 || (size_t) i >= placed)
        return {};
    const Token& t = tokens[(size_t) i];
    return {tokenX(t), tokenY(t), t.width, t.height};
}

int TokenTextLayout::hitTest(float x, float y) const
{
    for (size_t i = 0; i < placed; ++i)
    {
        const Token& t = tokens[i];
        const float tx = tokenX(t), ty = tokenY(t);
        // Edges count as inside, so a point on the border of two tokens goes to the earlier one.
        // Spaces are hit as well, which keeps a link of several words unbroken.
        if (x >= tx && x <= tx + t.width && y >= ty && y <= ty + t.height)
            return (int) i;
    }
    return -1;
}

void TokenTextLayout::draw(juce::Graphics& g, float x, float y) const
{
    const juce::Rectangle<int> clip = g.getClipBounds();
    for (size_t i = 0; i < placed; ++i)
    {
        const Token& t = tokens[i];
        if (t.kind != Kind::Word)
            continue;
        const Line& l = lines[(size_t) t.line];
        const float tx = x + tokenX(t), base = y + l.top + l.ascent;
        if (base - t.ascent > (float) clip.getBottom() || base - t.ascent + t.height < (float) clip.getY()
            || tx > (float) clip.getRight() || tx + t.width < (float) clip.getX())
            continue;   // outside what is being repainted
        const auto at = juce::AffineTransform::translation (tx, base);
        // A colour value of 0 means the run has none of its own and takes the one the caller has
        // set on g.
        if (t.colour.getARGB() == 0)
            t.glyphs.draw(g, at);
        else
        {
            // Restores the caller's colour afterwards, which later tokens without their own colour
            // rely on.
            juce::Graphics::ScopedSaveState keep(g);
            g.setColour(t.colour);
            t.glyphs.draw(g, at);
        }
    }
}
