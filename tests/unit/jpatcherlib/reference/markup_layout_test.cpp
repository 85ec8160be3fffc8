// The markup engine: what a text of the tag language appends to a component
// (runs with their style and colour, links with their targets), defined
// elements, malformed text as a parse error with its line, cut buffers,
// colour text and escaping.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jpatcherlib/drawing/jgraphics_internal.h"
#include "jpatcherlib/reference/markup_layout.h"
#include "qor/qor.h"
#include "qor/qor_create.h"
#include "qor/qor_hashtab.h"
#include "qor/qor_sysmem.h"

namespace {

// One component lives for the whole test, while parse() makes a new layout object for each text
// and points it at that component. runs() and targets() read the component, so they describe the
// latest parse only. Elements added with define() stay in the table for the later parses of the
// same test.
class Markup : public ::testing::Test {
protected:
    void SetUp() override
    {
        // JUCE components expect a message manager, so it exists before the component is made.
        juce::MessageManager::getInstance();
        // parse() asks for the "layout" class by name, so this has to run before the first parse.
        markup_layout_initclass();
        comp = std::make_unique<MarkupComponent>(nullptr, false);
        comp->setSize(2000, 400);
        elements = hashtab_new(0);
        // define() stores plain element blocks cast to t_object*, so the table is flagged to
        // handle them as memory and not as objects.
        hashtab_flags(elements, OBJ_FLAG_MEMORY);
    }
    void TearDown() override { object_free(elements); }

    // The tests switch a flag on with -1. A %s in the format takes the element's own text:
    // "showdoc %s" around metro gives the target "showdoc metro". With link 0 the format yields no
    // target, as the element m shows.
    void define(const char* name, const char* format, long link, long bold, long italic, long underline,
                t_jrgba* colour = nullptr)
    {
        hashtab_store(elements, gensym(name),
                      reinterpret_cast<t_object*>(element_new(gensym(name), gensym(format), link, bold, italic, underline,
                                                              colour)));
    }

    // Parses the text into the component; answers whether it parsed.
    bool parse(const char* text, long linkbold = 0, long linkunderline = 1)
    {
        // Component, font and link style are set before initparsing hands over the text, and parse
        // comes last because it works on what initparsing prepared.
        auto* lay = static_cast<t_object*>(object_new(gensym("nobox"), gensym("layout")));
        EXPECT_NE(lay, nullptr);
        // Text is black and links are blue. runs() prints no colour for black, so a link shows up
        // with #0000ff and ordinary text has no suffix.
        t_jrgba initial {0, 0, 0, 1}, link {0, 0, 1, 1};
        object_method(lay, gensym("setcomponent"), comp.get());
        // The arguments travel as pointer-sized values, so a number is widened to t_atom_long
        // before the cast.
        object_method(lay, gensym("setinitialfont"), gensym("Arial"), (void*) (t_atom_long) 12, &initial);
        object_method(lay, gensym("setlinkstyle"), (void*) (t_atom_long) linkbold, (void*) (t_atom_long) linkunderline,
                      &link);
        object_method(lay, gensym("initparsing"), text, elements);
        const bool ok = object_method(lay, gensym("parse")) != nullptr;
        // Both error values are read while the layout object still exists; it is freed two lines
        // further down.
        error = ok ? "" : layout_geterrorstring(lay);
        errorLine = ok ? 0 : layout_geterrorline(lay);
        object_free(lay);
        return ok;
    }

    // Drawn tokens: text, then * bold, / italic, _ underlined, and the colour
    // when it has one; a line break as "|".
    std::string runs()
    {
        std::string s;
        const TokenTextLayout& t = comp->getLayout()->getTextLayout();
        for (int i = 0; i < t.getTokenCount(); ++i)
        {
            const auto& k = t.getToken(i);
            // Space tokens are dropped and one blank is put between tokens, so the result does not
            // show where spaces were. A blank inside a token stays: "un der_" is one underlined
            // token, while two would read "un_ der_".
            if (k.kind == TokenTextLayout::Kind::Space)
                continue;
            if (!s.empty())
                s += ' ';
            if (k.kind == TokenTextLayout::Kind::LineBreak)
            {
                s += '|';
                continue;
            }
            s += k.text.toStdString();
            if (k.font.isBold())
                s += '*';
            if (k.font.isItalic())
                s += '/';
            if (k.font.isUnderlined())
                s += '_';
            // Passing false leaves the alpha out and gives six digits, so lime becomes #00ff00.
            // Fully transparent and opaque black both print nothing.
            if (k.colour.getAlpha() != 0 && k.colour != juce::Colours::black)
                s += "#" + k.colour.toDisplayString(false).toLowerCase().toStdString();
        }
        return s;
    }
    std::vector<std::string> targets()
    {
        std::vector<std::string> v;
        for (int i = 0; i < comp->getLayout()->getNumLinks(); ++i)
            v.push_back(comp->getLayout()->getLink(i)->target.toStdString());
        return v;
    }

    std::unique_ptr<MarkupComponent> comp;
    t_hashtab* elements = nullptr;
    std::string error;
    long errorLine = 0;
};

TEST_F(Markup, TextsAppendStyledRuns)
{
    t_jrgba red {1, 0, 0, 1};
    define("o", "showdoc %s", -1, 0, 0, 0);
    define("m", "unused", 0, -1, 0, 0);
    define("c", "open %s now", -1, 0, 0, 0, &red);
    struct Case {
        const char* text;
        const char* runs;
        std::vector<std::string> targets;
    };
    // The link element's target lists each attribute as name and value with a blank after it, and
    // quotes a value that holds a blank, so the expected string ends in a blank. Bold inside a
    // link leaves no star, because the link style alone decides.
    const Case cases[] = {
        {"Hello <b>bold</b> world", "Hello bold* world", {}},
        {"<B>x</B> y <I>z</I>", "x* y z/", {}},   // names match without regard to case
        {"<u>un der</u> <i><b>both</b></i>", "un der_ both*/", {}},
        {"a \n\t  b", "a b", {}},
        {"a<br/>b<BR></BR>c", "a | b | c", {}},
        {"<zz>x</zz> <p>y</p>", "x y", {}},                         // unknown elements: their text flows on
        {"<font color=\"#00ff00\">g</font>", "g#00ff00", {}},
        {"<font color=\"lime\">k</font>", "k#00ff00", {}},            // a colour name draws in its colour
        {"<font color=\"nosuchcolour\">k</font>", "k", {}},         // a word that names none is opaque black
        {"<font color=\"#ff0000\">r<font size=\"30\">s</font></font> k", "r#ff0000 s#ff0000 k", {}},
        {"see <a href=\"go there\" title=\"t\">this <b>page</b></a>.", "see this page_#0000ff .", {"go there"}},
        {"<a href=\"one\">x</a> <a>y</a>", "x_#0000ff y_#0000ff", {"one", "one"}},   // no href: the last target
        {"<a HREF=\"up\">u</a>", "u_#0000ff", {"up"}},
        {"<link name=\"x y\" kind=\"k\">go</link>", "go_#0000ff", {"link name \"x y\" kind k "}},
        {"<o>metro</o>", "metro#0000ff", {"showdoc metro"}},
        {"<m>msg  </m> next", "msg*#0000ff next", {}},   // an element without colour: the link colour
        {"<c>it</c>", "it#ff0000", {"open it now"}},
        {"&lt;&amp;&#65;&#x42;&quot;", "<&AB\"", {}},
        {"", "", {}},
    };
    for (const Case& c : cases)
    {
        // A text that fails to parse ends the test here, since the runs and targets after it would
        // be those of a partial parse.
        ASSERT_TRUE(parse(c.text)) << c.text << ": " << error;
        EXPECT_EQ(runs(), c.runs) << c.text;
        EXPECT_EQ(targets(), c.targets) << c.text;
    }
}

TEST_F(Markup, LinkStyleIgnoresTheCountersAndFontsNest)
{
    ASSERT_TRUE(parse("<u><a href=\"t\">in</a></u>", 1, 0));
    EXPECT_EQ(runs(), "in*#0000ff") << "links bold and not underlined whatever surrounds them";
    ASSERT_TRUE(parse("<font face=\"DejaVu Serif\"><font size=\"20\">s</font> t</font> u"));
    const TokenTextLayout& t = comp->getLayout()->getTextLayout();
    // Spaces count here, unlike in runs(): s, space, t, space, u. The words are therefore at 0, 2
    // and 4.
    ASSERT_EQ(t.getTokenCount(), 5);
    // The name is compared with what jfont_make_font yields for the same face, so the check does
    // not depend on how this machine resolves font names.
    EXPECT_EQ(t.getToken(0).font.getTypefaceName(), jfont_make_font("DejaVu Serif", false, false, 20).getTypefaceName());
    EXPECT_NEAR(jfont_get_char_height(t.getToken(0).font), 20, 0.5);
    EXPECT_NEAR(jfont_get_char_height(t.getToken(2).font), 12, 0.5) << "the inner tag is gone";
    // Closing the inner tag takes back the size alone; the face of the outer tag still holds for
    // t.
    EXPECT_EQ(t.getToken(2).font.getTypefaceName(), t.getToken(0).font.getTypefaceName());
    EXPECT_EQ(t.getToken(4).font.getTypefaceName(), jfont_make_font("Arial", false, false, 12).getTypefaceName());
    // sizes that are no positive number inherit; huge ones are bounded
    ASSERT_TRUE(parse("<font size=\"-4\">a</font><font size=\"x\">b</font><font size=\"999999999\">c</font>"));
    EXPECT_NEAR(jfont_get_char_height(t.getToken(0).font), 12, 0.5);
    EXPECT_NEAR(jfont_get_char_height(t.getToken(1).font), 12, 0.5);
    // The limit is 512 plus the half unit of tolerance used in the checks above.
    EXPECT_LE(jfont_get_char_height(t.getToken(2).font), 512.5);
}

TEST_F(Markup, MalformedTextIsAnErrorAtItsLineAndKeepsWhatCameBefore)
{
    struct Case {
        const char* text;
        long line;
    };
    const Case cases[] = {
        {"ok <b>x</b>\n&nbsp;", 2},
        {"a\n\n<b>unclosed", 3},
        {"stray < here", 1},
        {"stray & here", 1},
        {"</foo><foo>", 1},
        {"<!DOCTYPE x [<!ENTITY a \"b\">]>&a;", 1},
        {"bad \xff byte", 1},
        {"<a href='x>", 1},
        {"<b></i>", 1},
    };
    for (const Case& c : cases)
    {
        EXPECT_FALSE(parse(c.text)) << c.text;
        EXPECT_FALSE(error.empty()) << c.text;
        EXPECT_EQ(errorLine, c.line) << c.text;
    }
    EXPECT_FALSE(parse("ok <b>x</b>\n&nbsp; more"));
    EXPECT_EQ(runs(), "ok x*") << "what was appended before the error stays";
    // Only one word of the message is checked, which leaves the rest of its wording free.
    EXPECT_NE(error.find("entity"), std::string::npos) << error;
}

TEST_F(Markup, LongRunsAreCutWithoutSplittingACharacter)
{
    std::string longText(5000, 'a');
    // The target and the text are cut separately, each to 2047 of its 5000 bytes, and the parse
    // still succeeds.
    ASSERT_TRUE(parse(("<a href=\"" + longText + "\">" + longText + "</a>").c_str()));
    ASSERT_EQ(comp->getLayout()->getNumLinks(), 1);
    EXPECT_EQ(comp->getLayout()->getLink(0)->target.length(), 2047);
    EXPECT_EQ(comp->getLayout()->getPlainText().length(), 2047);

    std::string accents;
    for (int i = 0; i < 1500; ++i)
        accents += "\xc3\xa9";
    // 1500 accented letters of two bytes make 3000 bytes. A cut at 2047 would fall inside the
    // 1024th letter, so the run ends after 1023 letters.
    ASSERT_TRUE(parse(("<b>" + accents + "</b>").c_str()));
    const juce::String shown = comp->getLayout()->getPlainText();
    EXPECT_EQ(shown.length(), 1023) << "2046 bytes: the last whole character";
    EXPECT_TRUE(shown.containsOnly(juce::String::fromUTF8("\xc3\xa9")));
}

TEST_F(Markup, ColourTextAndEscaping)
{
    struct Case {
        const char* text;
        t_jrgba want;
    };
    // Exactly six hex digits count as a number, with or without the # and in either case. Names
    // also ignore case but take no #. Whatever fits neither form gives opaque black.
    const Case cases[] = {
        {"#00ff00", {0, 1, 0, 1}}, {"FF0000", {1, 0, 0, 1}}, {"#0000Ff", {0, 0, 1, 1}},
        {"#0f0", {0, 0, 0, 1}},    {"", {0, 0, 0, 1}},       {"#gg0000", {0, 0, 0, 1}},
        {"#00ff00ff", {0, 0, 0, 1}}, {"red", {1, 0, 0, 1}},  {"Blue", {0, 0, 1, 1}},
        {"white", {1, 1, 1, 1}},     {"notacolour", {0, 0, 0, 1}}, {"yellow", {1, 1, 0, 1}},
        {"#yellow", {0, 0, 0, 1}},
    };
    for (const Case& c : cases)
    {
        // No channel can be 9, so a field the function leaves unwritten fails the comparison.
        t_jrgba got {9, 9, 9, 9};
        markup_parsecolor(c.text, &got);
        EXPECT_DOUBLE_EQ(got.red, c.want.red) << c.text;
        EXPECT_DOUBLE_EQ(got.green, c.want.green) << c.text;
        EXPECT_DOUBLE_EQ(got.blue, c.want.blue) << c.text;
        EXPECT_DOUBLE_EQ(got.alpha, 1) << c.text;
    }
    // Each special character becomes a four-digit decimal reference: 60, 38 and 62 are the codes
    // of the three characters. A null text gives an empty string, not null.
    EXPECT_STREQ(markup_escapedtext_util("a<b & c>d"), "a&#0060;b &#0038; c&#0062;d");
    EXPECT_STREQ(markup_escapedtext_util("plain"), "plain");
    EXPECT_STREQ(markup_escapedtext_util(nullptr), "");
    // The ampersand of the entity is escaped too, so parsing undoes exactly one level and the
    // entity shows as typed instead of turning into a bare ampersand.
    const std::string escaped = markup_escapedtext_util("x</foo><b>&amp;");
    ASSERT_TRUE(parse(escaped.c_str())) << error;
    EXPECT_EQ(comp->getLayout()->getPlainText(), "x</foo><b>&amp;") << "escaped text shows as it was";
}

TEST_F(Markup, ParsingClearsTheComponentAndSetsJustification)
{
    ASSERT_TRUE(parse("first <a href=\"x\">link</a>"));
    // The second parse uses a new layout object on the same component, so the text and the link of
    // the first must be cleared from the component itself.
    ASSERT_TRUE(parse("second"));
    EXPECT_EQ(runs(), "second");
    EXPECT_EQ(comp->getLayout()->getNumLinks(), 0);

    auto* lay = static_cast<t_object*>(object_new(gensym("nobox"), gensym("layout")));
    object_method(lay, gensym("setcomponent"), comp.get());
    // The second number is a JUCE flag set: 1 is left, 2 is right, and 36 is 4 plus 32, centred
    // both ways. The unknown code 7 falls back to left.
    const std::pair<long, int> codes[] = {{0, 1}, {1, 36}, {2, 2}, {7, 1}};
    for (auto [code, flags] : codes)
    {
        object_method(lay, gensym("setjustification"), (void*) (t_atom_long) code);
        EXPECT_EQ(comp->getLayout()->getJustification().getFlags(), flags) << code;
    }
    t_jrgba bg {0.5, 0.25, 0, 1};
    object_method(lay, gensym("setbgcolor"), &bg);
    EXPECT_EQ(comp->getBackgroundColor(), juce::Colour::fromFloatRGBA(0.5f, 0.25f, 0, 1));
    // This layout object never got initparsing, so parse has nothing to work on and answers null,
    // the same answer as for malformed text.
    EXPECT_EQ(object_method(lay, gensym("parse")), nullptr) << "parse without a prepared text";
    object_free(lay);
}

}  // namespace
