// The hypertext component without a display: how appended runs join, which
// tokens a link covers, clicks that need press and release on one link,
// auto-height, justification, and the token layout's cutting and wrapping.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jpatcherlib/drawing/jgraphics_internal.h"
#include "jpatcherlib/reference/HypertextComponent.h"

namespace {

juce::Font font(double size = 13, bool bold = false)
{
    return jfont_make_font("Arial", false, bold, size);
}

// Records the target of a link in click order, not its visible text.
struct Clicks : HypertextComponent::Listener {
    std::vector<std::string> targets;
    void linkClicked(HypertextComponent*, const juce::String& t) override { targets.push_back(t.toStdString()); }
};

// Builds an event at p in c's own coordinates. Its press position is p as well, so a release
// carries no trace of where the press was and the component has to remember that itself.
juce::MouseEvent at(juce::Component& c, juce::Point<float> p)
{
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), p, {}, 0, 0, 0, 0, 0, &c, &c,
                            juce::Time(), p, juce::Time(), 1, false);
}

// The result is in the layout's coordinates, which start inside the borders. A test that sets
// borders has to add them before using the point as a mouse position.
juce::Point<float> centreOf(HypertextComponent& h, int token)
{
    return h.getTextLayout().getTokenBounds(token).getCentre();
}

class Hypertext : public ::testing::Test {
protected:
    // JUCE components expect the message manager to exist; the first call makes it and later calls
    // return the same one.
    void SetUp() override { juce::MessageManager::getInstance(); }
};

TEST_F(Hypertext, RunsJoinAsWordsOfOneText)
{
    struct Case {
        std::vector<const char*> runs;
        const char* text;
    };
    const Case cases[] = {
        {{"see", "this", "page", "."}, "see this page."},
        {{"word", "next"}, "word next"},
        {{"word", "  next"}, "word  next"},   // leading spaces after a word stay, none added
        {{"word", "."}, "word."},
        {{"word", "(x)"}, "word (x)"},       // an opening parenthesis is no punctuation
        {{"  lead"}, "lead"},                // leading spaces dropped at the start
        {{"a ", "  b"}, "a b"},              // and after whitespace
        {{""}, ""},                          // empty at the start: nothing
        {{"word", ""}, "word "},             // empty after a word: one space
        {{"word", "", "x"}, "word  x"},      // ...and the last character stays the word's
        {{"x", "=y", "&z"}, "x=y&z"},
    };
    for (const Case& c : cases)
    {
        // A new component for each case, since joining depends on the text already there.
        HypertextComponent h(false);
        h.setSize(400, 100);
        for (const char* r : c.runs)
            h.appendText(r, font(), juce::Colours::black);
        EXPECT_EQ(h.getPlainText().toStdString(), c.text) << c.text;
    }
    // clear starts over: leading spaces are dropped again
    HypertextComponent h(false);
    h.appendText("one", font(), juce::Colours::black);
    h.clear();
    h.appendText("  two", font(), juce::Colours::black);
    EXPECT_EQ(h.getPlainText(), "two");
    EXPECT_EQ(h.getNumLinks(), 0);
}

TEST_F(Hypertext, TokensCutAtSpacesBreaksAndWideCharacters)
{
    struct Case {
        const char* text;
        bool underlined;
        int tokens;
    };
    const Case cases[] = {
        {"ab  cd\r\nef", false, 5},   // ab, spaces, cd, CR LF as one break, ef
        {"ab\n\ncd", false, 4},
        {"a b c", true, 1},            // underlined spaces run on inside the token
        {"\xe6\x97\xa5\xe6\x9c\xac", false, 2},   // each character from U+0100 on stands alone
        {"caf\xc3\xa9 ok", false, 3},  // Latin-1 letters stay in their word
    };
    for (const Case& c : cases)
    {
        // Uses the layout directly, because the component would add or drop spaces between runs
        // and change the token count.
        TokenTextLayout t;
        juce::Font f = font();
        // Underlining is a property of the font and changes the cutting: "a b c" is one token with
        // it and would be five without.
        f.setUnderline(c.underlined);
        // The cases hold UTF-8 bytes. JUCE's plain constructor from a char pointer expects ASCII,
        // so the conversion is spelled out.
        t.appendText(juce::String::fromUTF8(c.text), f, juce::Colours::black);
        EXPECT_EQ(t.getTokenCount(), c.tokens) << c.text;
    }
}

TEST_F(Hypertext, LinesFillGreedilyAndJustifyAgainstTheWidestLine)
{
    TokenTextLayout t;
    // Cut into five tokens: alpha 0, space 1, beta 2, space 3, gamma 4.
    t.appendText("alpha beta gamma", font(), {});
    // Room for the first three tokens and one unit more. Token 3 may pass this width and still
    // stays on the first line, while gamma must wrap.
    const float w = t.getToken(0).width + t.getToken(1).width + t.getToken(2).width + 1;
    t.layout(w, juce::Justification::left);
    EXPECT_EQ(t.getNumLines(), 2);
    EXPECT_EQ(t.getToken(3).line, 0) << "whitespace never breaks a line";
    EXPECT_EQ(t.getToken(4).line, 1) << "gamma would pass the width";
    EXPECT_FLOAT_EQ(t.getTokenBounds(4).getX(), 0.0f);
    EXPECT_GT(t.getTokenBounds(4).getY(), t.getTokenBounds(0).getY());
    // The line counts up to the end of beta; the trailing space, token 3, adds nothing to its
    // width and so does not shift the justified lines.
    const float widest = t.getTokenBounds(2).getRight();
    EXPECT_FLOAT_EQ(t.getWidestLine(), widest);
    const float gamma = t.getToken(4).width;

    // right: the shorter line moves right by its difference to the widest
    t.layout(w, juce::Justification::right);
    // Justified against the widest line and not against the width given to layout: gamma ends
    // where beta ends, and the first line stays at 0.
    EXPECT_NEAR(t.getTokenBounds(4).getX(), widest - gamma, 0.01);
    EXPECT_NEAR(t.getTokenBounds(0).getX(), 0, 0.01);
    // centred: half of it; left with vertical centring (the default): none
    t.layout(w, juce::Justification::centred);
    EXPECT_NEAR(t.getTokenBounds(4).getX(), (widest - gamma) / 2, 0.01);
    t.layout(w, juce::Justification::centredLeft);
    EXPECT_NEAR(t.getTokenBounds(4).getX(), 0, 0.01);
    // Hit testing works on the justified positions, so it has to follow the latest layout call.
    EXPECT_EQ(t.hitTest(t.getTokenBounds(4).getCentreX(), t.getTokenBounds(4).getCentreY()), 4);
    EXPECT_EQ(t.hitTest(w + 50, t.getTokenBounds(4).getCentreY()), -1);

    // appending continues the filling as laying out anew would
    TokenTextLayout a, b;
    for (const char* w : {"one ", "two ", "three ", "four ", "five ", "six"})
        a.appendText(w, font(), {}), b.appendText(w, font(), {});
    // a has its text first and is laid out afterwards; c below gets its width first and then the
    // text piece by piece. Both must place the tokens alike.
    a.layout(60, juce::Justification::left);
    TokenTextLayout c;
    c.layout(60, juce::Justification::left);
    for (const char* w : {"one ", "two ", "three ", "four ", "five ", "six"})
        c.appendText(w, font(), {});
    ASSERT_EQ(a.getTokenCount(), c.getTokenCount());
    // Compared exactly, not within a tolerance: filling on must not build up differences in
    // position.
    for (int i = 0; i < a.getTokenCount(); ++i)
        EXPECT_EQ(a.getTokenBounds(i), c.getTokenBounds(i)) << i;
    EXPECT_FLOAT_EQ(a.getHeight(), c.getHeight());
}

TEST_F(Hypertext, ALinkCoversTheSpaceInsertedBeforeIt)
{
    HypertextComponent h(false);
    h.setSize(400, 60);
    h.appendText("see", font(), juce::Colours::black);
    // With the space put in before it, the text is cut into see 0, space 1, this 2, space 3, page
    // 4, so the link runs from token 1 to token 4.
    h.appendLink("this page  ", "go there", "a tip", font(), juce::Colours::blue);
    ASSERT_EQ(h.getNumLinks(), 1);
    const auto* l = h.getLink(0);
    EXPECT_EQ(l->firstToken, 1) << "the separating space belongs to the link";
    EXPECT_EQ(l->lastToken, h.getTextLayout().getTokenCount() - 1);
    EXPECT_EQ(h.getPlainText(), "see this page") << "trailing spaces of the link text go";

    HypertextComponent::Link* hit = nullptr;
    EXPECT_FALSE(h.isMouseOverLink(at(h, centreOf(h, 0)), hit));
    EXPECT_EQ(hit, nullptr);
    EXPECT_TRUE(h.isMouseOverLink(at(h, centreOf(h, 1)), hit)) << "the space token inside the range";
    EXPECT_EQ(hit, l);
    const auto last = h.getTextLayout().getTokenBounds(l->lastToken);
    // Five units to the right of the last token, at the same height: being on the link's line is
    // not enough for a hit.
    EXPECT_FALSE(h.isMouseOverLink(at(h, {last.getRight() + 5, last.getCentreY()}), hit)) << "past the text";

    // The tooltip is set by mouse movement, so a move must come before it is read. Token 2 is
    // inside the link.
    h.mouseMove(at(h, centreOf(h, 2)));
    EXPECT_EQ(h.getTooltip(), "a tip");
    // Moving to the plain word empties the tooltip again, so the link's tip does not linger over
    // other text.
    h.mouseMove(at(h, centreOf(h, 0)));
    EXPECT_EQ(h.getTooltip(), "");
}

TEST_F(Hypertext, AClickNeedsPressAndReleaseOnTheSameLink)
{
    HypertextComponent h(false);
    h.setBorder(5, 7);
    h.setSize(400, 60);
    Clicks clicks, other;
    h.addLinkListener(&clicks);
    h.addLinkListener(&clicks);   // no duplicate
    h.addLinkListener(nullptr);
    h.addLinkListener(&other);
    h.appendLink("first", "one", "", font(), juce::Colours::blue);
    h.appendText("and", font(), juce::Colours::black);
    h.appendLink("second", "two", "", font(), juce::Colours::blue);
    // Takes the last token of a link because the second link starts with the inserted space. The
    // layout's origin lies 5 across and 7 down inside the component.
    auto p = [&](int link) {
        return centreOf(h, h.getLink(link)->lastToken) + juce::Point<float>(5, 7);   // the borders
    };
    // Press on the first link, release on the second: neither link may be reported.
    h.mouseDown(at(h, p(0)));
    h.mouseUp(at(h, p(1)));
    EXPECT_TRUE(clicks.targets.empty());
    h.mouseDown(at(h, p(1)));
    h.mouseUp(at(h, p(1)));
    // One entry although the listener was added twice; a second registration would give "two"
    // twice.
    EXPECT_EQ(clicks.targets, std::vector<std::string>{"two"});
    EXPECT_EQ(other.targets, std::vector<std::string>{"two"});
    h.removeLinkListener(&other);
    // The release before this one used up the remembered press. If it were kept, "two" would be
    // reported a second time.
    h.mouseUp(at(h, p(1)));   // no press before: nothing
    h.mouseDown(at(h, p(0)));
    h.mouseUp(at(h, p(0)));
    EXPECT_EQ(clicks.targets, (std::vector<std::string>{"two", "one"}));
    // The removed listener keeps the one target from before its removal.
    EXPECT_EQ(other.targets.size(), 1u);
}

TEST_F(Hypertext, AListenerMayDeleteTheComponentDuringAClick)
{
    struct Deleter : HypertextComponent::Listener {
        // The listener owns the component, so the callback destroys the object whose mouseUp is
        // still running. That method must not touch its members after the calls without checking
        // that it still exists.
        std::unique_ptr<HypertextComponent> owned;
        int calls = 0;
        // Counts before the reset. For d2 the pointer is empty and the reset does nothing, so a
        // call to it would show in the count alone.
        void linkClicked(HypertextComponent*, const juce::String&) override { ++calls; owned.reset(); }
    } d1, d2;
    d1.owned = std::make_unique<HypertextComponent>(false);
    HypertextComponent* h = d1.owned.get();
    h->setSize(300, 40);
    h->addLinkListener(&d1);
    h->addLinkListener(&d2);
    h->appendLink("gone", "x", "", font(), juce::Colours::blue);
    // Worked out before the click, because h no longer points to a component once mouseUp returns.
    const auto p = centreOf(*h, 0);
    h->mouseDown(at(*h, p));
    h->mouseUp(at(*h, p));
    EXPECT_EQ(d1.calls, 1);
    EXPECT_EQ(d2.calls, 0) << "the calls stop once the component is gone";
}

TEST_F(Hypertext, AutoHeightFollowsTheText)
{
    HypertextComponent grows(true), fixed(false);
    for (auto* h : {&grows, &fixed})
    {
        h->setBorder(3, 4);
        h->setSize(120, 10);
        for (int i = 0; i < 12; ++i)
            h->appendText("word", font(), juce::Colours::black);
    }
    // The text height is rounded up so that the last line is not cut, and the vertical border of 4
    // is added above and below, which makes 8.
    EXPECT_EQ(grows.getHeight(), (int) std::ceil(grows.getTextLayout().getHeight()) + 8);
    // More than two lines show that the text did wrap, so the height followed several lines and
    // not just one.
    EXPECT_GT(grows.getTextLayout().getNumLines(), 2);
    EXPECT_EQ(fixed.getHeight(), 10);
}

TEST_F(Hypertext, TokensDrawInTheirColourOrTheDefault)
{
    HypertextComponent h(false);
    h.setSize(300, 60);
    h.setDefaultTextColour(juce::Colours::green);
    // Transparent black stands for "no colour given" and is drawn in the default colour, green
    // here.
    h.appendText("MMMM", font(30, true), juce::Colours::transparentBlack);
    // The space put in between the runs is token 1, so this word is token 2.
    h.appendText("MMMM", font(30, true), juce::Colours::red);
    // The image starts cleared to transparent, so unpainted pixels fail the alpha test in count.
    juce::Image img(juce::Image::ARGB, 300, 60, true);
    {
        // The inner block ends the graphics context before the pixels are read.
        juce::Graphics g(img);
        h.paintEntireComponent(g, false);
    }
    auto count = [&](int token, juce::Colour want) {
        // Token bounds are used directly as image positions, which works because this test sets no
        // border.
        const auto r = h.getTextLayout().getTokenBounds(token).toNearestInt();
        int n = 0;
        for (int y = r.getY(); y < r.getBottom(); ++y)
            for (int x = r.getX(); x < r.getRight(); ++x)
            {
                const juce::Colour c = img.getPixelAt(x, y);
                // Takes nearly opaque pixels within 40 of the colour in each channel, which leaves
                // out the blended edges of letters. Green and red differ by 255 in the red
                // channel, so no pixel can count for both.
                if (c.getAlpha() > 200 && std::abs(c.getRed() - want.getRed()) < 40
                    && std::abs(c.getGreen() - want.getGreen()) < 40 && std::abs(c.getBlue() - want.getBlue()) < 40)
                    ++n;
            }
        return n;
    };
    // A lower limit and not an exact count, since the number of pixels depends on the font and its
    // rendering.
    EXPECT_GT(count(0, juce::Colours::green), 50);
    EXPECT_EQ(count(0, juce::Colours::red), 0);
    EXPECT_GT(count(2, juce::Colours::red), 50);
    EXPECT_EQ(count(2, juce::Colours::green), 0);
}

}  // namespace
