// Fonts and text: sizes as character heights, families Linux lacks still draw,
// text at the current point, layouts with justification, wrapping, ellipsis,
// measurements and checked indexes, and the installed font list.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fresh_process.h"
#include "jgraphics_support.h"
#include "jpatcherlib/drawing/private_member.h"
#include "qor/qor.h"
#include "qor/qor_jgraphics.h"

// A laid-out glyph's glyph number (the toolkit keeps it private).
namespace qor::drawing {
struct TestGlyphNumber {
    friend auto member_of(TestGlyphNumber);
};
template struct PrivateMember<TestGlyphNumber, &juce::PositionedGlyph::glyph>;
}  // namespace qor::drawing

using qortest::Canvas;
using qortest::coverage;
using qortest::inkBounds;

namespace {

struct Layout {
    Layout() : tl(jtextlayout_create()) {}
    ~Layout() { jtextlayout_destroy(tl); }
    t_jtextlayout* tl;
};

struct Font {
    Font(const char* name, double size, int bold = 0) : f(jfont_create(name, JGRAPHICS_FONT_SLANT_NORMAL, (t_jgraphics_font_weight)bold, size)) {}
    ~Font() { jfont_destroy(f); }
    t_jfont* f;
};

TEST(JgraphicsFont, SizeIsACharacterHeight)
{
    Font arial("Arial", 12);
    const double r = jfont_get_heighttocharheightratio(arial.f);
    EXPECT_GT(r, 1.05);   // Liberation Sans: (ascender - descender) / em = 1.117
    EXPECT_LT(r, 1.3);
    t_jgraphics_font_extents e;
    jfont_extents(arial.f, &e);
    EXPECT_NEAR(e.height, 12 * r, 1e-4);
    EXPECT_NEAR(e.ascent + e.descent, e.height, 1e-3);
    EXPECT_EQ(e.max_x_advance, 0);
    EXPECT_NEAR(jfont_get_font_size(arial.f), 12, 1e-4);
    jfont_set_font_size(arial.f, 20);
    EXPECT_NEAR(jfont_get_font_size(arial.f), 20, 1e-4);
    EXPECT_EQ(jfont_get_heighttocharheightratio(nullptr), 1);
    EXPECT_EQ(jgraphics_getfontscale(), 1.0);
}

TEST(JgraphicsFont, FamiliesLinuxLacksResolveToInstalledOnes)
{
    EXPECT_EQ(jfont_resolve_family("Arial"), "Liberation Sans");
    EXPECT_EQ(jfont_resolve_family("Helvetica"), "Liberation Sans");
    EXPECT_EQ(jfont_resolve_family("Lucida Grande"), "DejaVu Sans");
    EXPECT_EQ(jfont_resolve_family("Geneva"), "DejaVu Sans");
    EXPECT_EQ(jfont_resolve_family("Courier"), "Liberation Mono");
    EXPECT_EQ(jfont_resolve_family("DejaVu Serif"), "DejaVu Serif");
    EXPECT_FALSE(jfont_resolve_family("No Such Family 42").isEmpty());
}

// fontconfig started on its start-up thread: a resolution that needs it while
// the thread may still run waits for it and gives what a resolution after the
// start gives; starting again, waiting twice and metrics read meanwhile are safe.
TEST(JgraphicsFont, FontconfigStartedOnItsThreadServesTheFirstResolutions)
{
    jfont_start_fontconfig();
    const juce::String during = jfont_resolve_family("No Such Family While Starting");
    Font arial("Arial", 12);
    const double ratio = jfont_get_heighttocharheightratio(arial.f);
    jfont_start_fontconfig();
    jfont_wait_fontconfig();
    jfont_wait_fontconfig();
    const juce::String after = jfont_resolve_family("No Such Family After Starting");
    EXPECT_FALSE(during.isEmpty());
    EXPECT_EQ(during, after);
    EXPECT_GT(ratio, 1.05);   // the face's metrics were read, not the fallback of 1
    EXPECT_EQ(ratio, jfont_get_heighttocharheightratio(arial.f));
}

// The start-up thread reads the metrics of the face start-up names once
// fontconfig has started: the first font of that face made on the main thread
// reads no face file there; another face still reads its own.
TEST(JgraphicsFont, TheFaceNamedAtStartUpHasItsMetricsReadOnTheStartThread)
{
    QORTEST_IN_FRESH_PROCESS();
    jfont_start_fontconfig();
    jfont_warm_face_ratio(jfont_resolve_family("Arial"));
    jfont_warm_face_ratio("DejaVu Serif");   // one face only: the first named
    const long before = jfont_face_reads();
    Font arial("Arial", 12);   // joins the thread on its first metrics
    const double ratio = jfont_get_heighttocharheightratio(arial.f);
    EXPECT_EQ(jfont_face_reads(), before);
    EXPECT_NEAR(ratio, 1.117, 1e-3);   // Liberation Sans: (ascender - descender) / em
    t_jgraphics_font_extents e;
    jfont_extents(arial.f, &e);
    EXPECT_NEAR(e.height, 12 * ratio, 1e-4);
    Font serif("DejaVu Serif", 12);
    Font bold("Arial", 12, 1);
    EXPECT_GT(jfont_get_heighttocharheightratio(serif.f), 1.05);
    EXPECT_GT(jfont_get_heighttocharheightratio(bold.f), 1.05);
    EXPECT_EQ(jfont_face_reads(), before + 2);
}

// A face named after the start was joined (or with no start) is read where
// it is first needed, and the wait does not hang on a thread never told a face.
TEST(JgraphicsFont, AFaceNamedTooLateIsReadWhenFirstNeeded)
{
    QORTEST_IN_FRESH_PROCESS();
    jfont_start_fontconfig();
    jfont_wait_fontconfig();   // nothing named: the thread ends
    jfont_warm_face_ratio("Liberation Sans");
    const long before = jfont_face_reads();
    Font arial("Arial", 12);
    EXPECT_NEAR(jfont_get_heighttocharheightratio(arial.f), 1.117, 1e-3);
    EXPECT_EQ(jfont_face_reads(), before + 1);
}

TEST(JgraphicsFont, EveryFamilyDrawsInk)
{
    for (const char* name : {"Arial", "Lucida Grande", "Geneva", "Courier", "Helvetica", "No Such Family 42", ""}) {
        Canvas cv(120, 40);
        jgraphics_select_font_face(cv.g, name, JGRAPHICS_FONT_SLANT_NORMAL, JGRAPHICS_FONT_WEIGHT_NORMAL);
        jgraphics_set_font_size(cv.g, 16);
        jgraphics_move_to(cv.g, 5, 25);
        jgraphics_show_text(cv.g, "Hello");
        EXPECT_GT(coverage(cv.s), 30) << "family '" << name << "'";
    }
}

TEST(JgraphicsFont, ShowTextAdvancesTheCurrentPoint)
{
    Canvas cv(200, 40);
    jgraphics_select_font_face(cv.g, "Arial", JGRAPHICS_FONT_SLANT_NORMAL, JGRAPHICS_FONT_WEIGHT_NORMAL);
    jgraphics_set_font_size(cv.g, 12);
    double w = 0, h = 0;
    jgraphics_text_measure(cv.g, "abc ", &w, &h);
    jgraphics_move_to(cv.g, 10, 20);
    jgraphics_show_text(cv.g, "abc ");
    double x, y;
    jgraphics_get_current_point(cv.g, &x, &y);
    EXPECT_NEAR(x, 10 + w, 0.6);
    EXPECT_NEAR(y, 20, 1e-5);
    juce::Rectangle<int> ink = inkBounds(cv.s, 60);
    EXPECT_GE(ink.getX(), 10);
    EXPECT_LE(ink.getBottom(), 21);   // letters sit on the baseline at y = 20
    EXPECT_GT(ink.getBottom(), 16);
}

TEST(JgraphicsFont, TextPathAddsOutlines)
{
    Canvas cv(100, 40);
    jgraphics_select_font_face(cv.g, "Arial", JGRAPHICS_FONT_SLANT_NORMAL, JGRAPHICS_FONT_WEIGHT_BOLD);
    jgraphics_set_font_size(cv.g, 20);
    jgraphics_move_to(cv.g, 5, 30);
    jgraphics_text_path(cv.g, "H");
    EXPECT_EQ(coverage(cv.s), 0);   // nothing drawn yet
    jgraphics_fill(cv.g);
    EXPECT_GT(coverage(cv.s), 40);
}

TEST(JgraphicsFont, SelectFontFaceKeepsTheSize)
{
    Canvas cv;
    jgraphics_set_font_size(cv.g, 18);
    jgraphics_select_font_face(cv.g, "Courier", JGRAPHICS_FONT_SLANT_ITALIC, JGRAPHICS_FONT_WEIGHT_NORMAL);
    EXPECT_NEAR(jfont_get_char_height(cv.g->state->font.font), 18, 1e-3);
    EXPECT_TRUE(cv.g->state->font.font.isItalic());

    Font f("Arial", 9);
    jgraphics_select_jfont(cv.g, f.f);
    t_jgraphics_font_extents a, b;
    jgraphics_font_extents(cv.g, &a);
    jfont_extents(f.f, &b);
    EXPECT_EQ(a.height, b.height);
}

TEST(JgraphicsFont, EqualityAndEmDimensions)
{
    Font a("Arial", 12), b("Helvetica", 12), c("Arial", 13);
    EXPECT_EQ(jfont_isequalto(a.f, b.f), 1);   // both draw as the same family
    EXPECT_EQ(jfont_isequalto(a.f, c.f), 0);
    EXPECT_EQ(jfont_isequalto(a.f, nullptr), 0);
    double w = 0, h = 0;
    jfont_get_em_dimensions(a.f, &w, &h);
    EXPECT_GT(w, 5);
    EXPECT_NEAR(h, 12 * jfont_get_heighttocharheightratio(a.f), 1e-4);
    EXPECT_EQ(jfont_reference(a.f), a.f);
    jfont_destroy(a.f);
}

TEST(JgraphicsFont, FixedWidthAndNames)
{
    EXPECT_EQ(jfont_isfixedwidth("Courier"), 1);
    EXPECT_EQ(jfont_isfixedwidth("Arial"), 0);
    const char* fixed = jfont_get_default_fixedwidth_name();
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(jfont_isfixedwidth(fixed), 1);
    EXPECT_EQ(fixed, jfont_get_default_fixedwidth_name());   // computed once

    char name[8];
    jfont_copy_juce_default_fontname(name, sizeof name);
    EXPECT_LT(std::strlen(name), sizeof name);   // truncated, terminated
    char platform[128] = "x";
    jfont_copy_juce_platform_fontname(nullptr, 0);
    jfont_copy_juce_platform_fontname(platform, sizeof platform);
    EXPECT_GT(std::strlen(platform), 0u);
    EXPECT_EQ(jgraphics_fontname_hasglyph("Arial", 'a'), 1);
    EXPECT_EQ(jgraphics_fontname_hasglyph("Courier", 'a'), 0);
    jgraphics_setnativetextrendering(1);
    EXPECT_EQ(jgraphics_fontname_hasglyph("Courier", 'a'), 1);
    jgraphics_setnativetextrendering(0);
    EXPECT_EQ(jgraphics_getnativetextrendering(), 0);
    EXPECT_EQ(jgraphics_system_canantialiastexttotransparentbg(), 1);
}

TEST(JgraphicsFont, FontListDropsStyleVariantsOfListedFamilies)
{
    long count = 0;
    t_symbol** names = nullptr;
    ASSERT_EQ(jfont_getfontlist(&count, &names), 0);
    ASSERT_GT(count, 0);
    bool sans = false, boldVariant = false;
    for (long i = 0; i < count; ++i) {
        std::string n = names[i]->s_name;
        sans |= n == "DejaVu Sans";
        boldVariant |= n == "DejaVu Sans Bold" || n == "DejaVu Sans Oblique";
    }
    EXPECT_TRUE(sans);
    EXPECT_FALSE(boldVariant);
    sysmem_freeptr(names);
}

TEST(JgraphicsTextLayout, EmptyWhenWidthOrHeightIsZero)
{
    Layout l;
    Font f("Arial", 12);
    jtextlayout_set(l.tl, "hello", f.f, 0, 0, 100, 0, JGRAPHICS_TEXT_JUSTIFICATION_LEFT, (t_jgraphics_textlayout_flags)0);
    EXPECT_EQ(jtextlayout_getnumchars(l.tl), 0);
    jtextlayout_set(l.tl, "hello", f.f, 0, 0, 100, 20, JGRAPHICS_TEXT_JUSTIFICATION_LEFT, (t_jgraphics_textlayout_flags)0);
    EXPECT_EQ(jtextlayout_getnumchars(l.tl), 5);
}

TEST(JgraphicsTextLayout, OneLineIsCutWithOrWithoutEllipsis)
{
    Font f("Arial", 12);
    const char* text = "a rather long line of text that cannot fit";
    Layout ell, cut;
    jtextlayout_set(ell.tl, text, f.f, 0, 0, 60, 20, JGRAPHICS_TEXT_JUSTIFICATION_LEFT, JGRAPHICS_TEXTLAYOUT_USEELLIPSIS);
    jtextlayout_set(cut.tl, text, f.f, 0, 0, 60, 20, JGRAPHICS_TEXT_JUSTIFICATION_LEFT, JGRAPHICS_TEXTLAYOUT_NOWRAP);
    long n = jtextlayout_getnumchars(ell.tl);
    ASSERT_GT(n, 0);
    long last = 0;
    ASSERT_EQ(jtextlayout_getchar(ell.tl, n - 1, &last), 0);
    EXPECT_TRUE(last == 0x2026 || last == '.') << last;
    long m = jtextlayout_getnumchars(cut.tl);
    ASSERT_GT(m, 0);
    EXPECT_LT(m, (long)std::strlen(text));
    for (long i = 0; i < m; ++i) {
        long ch = 0;
        jtextlayout_getchar(cut.tl, i, &ch);
        EXPECT_EQ(ch, (long)(unsigned char)text[i]);
    }
    double w = 0;
    jtextlayout_measuretext(cut.tl, 0, -1, 0, &w, nullptr, nullptr);
    EXPECT_LT(w, 68);   // cut near the width (the toolkit keeps a glyph that starts inside it)
}

TEST(JgraphicsTextLayout, CentredTextSitsInTheMiddleOfTheBox)
{
    Font f("Arial", 12);
    Layout l;
    jtextlayout_set(l.tl, "Mid", f.f, 10, 20, 100, 40, JGRAPHICS_TEXT_JUSTIFICATION_CENTERED, (t_jgraphics_textlayout_flags)0);
    ASSERT_EQ(jtextlayout_getnumchars(l.tl), 3);
    juce::Rectangle<float> box = l.tl->arrangement->getBoundingBox(0, -1, true);
    EXPECT_NEAR(box.getCentreX(), 60, 0.6);
    EXPECT_NEAR(box.getCentreY(), 40, 0.6);
}

TEST(JgraphicsTextLayout, TopLeftPutsTheFirstBaselineOneAscentDown)
{
    Font f("Arial", 12);
    Layout l;
    const double y = 10.3;
    jtextlayout_set(l.tl, "Top", f.f, 4.6, y, 100, 40, (t_jgraphics_text_justification)9, (t_jgraphics_textlayout_flags)0);
    t_jgraphics_font_extents e;
    jfont_extents(f.f, &e);
    EXPECT_EQ(l.tl->arrangement->getGlyph(0).getBaselineY(), (float)jgraphics_pix(y + e.ascent));
    t_rect box;
    ASSERT_EQ(jtextlayout_getcharbox(l.tl, 0, &box), 0);
    EXPECT_EQ(box.x, 5);   // pix(4.6)
    EXPECT_NEAR(box.y, jgraphics_pix(y + e.ascent) - e.ascent, 1e-4);
    EXPECT_NEAR(box.height, e.height, 1e-4);
    EXPECT_GT(box.width, 0);
}

TEST(JgraphicsTextLayout, WrappingAndMeasuring)
{
    Font f("Arial", 12);
    Layout l;
    jtextlayout_set(l.tl, "one two three four five six seven", f.f, 0, 0, 60, 200,
                    JGRAPHICS_TEXT_JUSTIFICATION_LEFT, (t_jgraphics_textlayout_flags)0);
    double w = 0, h = 0;
    long lines = 0;
    jtextlayout_measuretext(l.tl, 0, -1, 0, &w, &h, &lines);
    EXPECT_GT(lines, 2);
    EXPECT_LE(w, 60.5);
    double w1 = 0;
    long lines1 = 0;
    jtextlayout_measuretext(l.tl, 0, 3, 0, &w1, nullptr, &lines1);
    EXPECT_EQ(lines1, 1);
    EXPECT_LT(w1, w);
    jtextlayout_measuretext(l.tl, -5, 1000, 0, &w1, nullptr, &lines1);   // clamped, not out of bounds
    EXPECT_EQ(lines1, lines);

    double ww = 0, wh = 0;
    long wl = 0;
    jfont_text_measuretext_wrapped(f.f, "one two three four five six seven", 60, 0, &ww, &wh, &wl);
    EXPECT_EQ(wl, lines);
    EXPECT_NEAR(ww, w, 1e-6);
}

// Fonts and texts for the wrapped-text tables: breaks at spaces, within long
// words, at line breaks, non-breaking spaces, trailing spaces, one character,
// only a space, nothing, and bytes that are not UTF-8.
struct WrapFont {
    const char* name;
    double size;
    int bold;
};
const WrapFont kWrapFonts[] = {{"Arial", 12, 0}, {"Arial", 10.5, 1}, {"Courier", 16, 0}, {"Geneva", 9, 0}};
const char* const kWrapTexts[] = {
    "wbench_pass 123",
    "one two three four five six seven",
    "averyveryverylongwordwithoutanyspaces",
    "line one\nline two\r\nline three\rfour",
    "\nleading break and trailing spaces   ",
    "non\xc2\xa0" "breaking\xc2\xa0space and   several   gaps",
    "x",
    " ",
    "",
    "caf\xc3\xa9 \xe2\x82\xac 12.5 \xff bad byte",
};

// Measuring wrapped text places the line once and breaks it itself: its
// answers must equal those of a layout made and measured whole, for every
// width, font and kind of text (breaks at spaces, within long words, at line
// breaks, non-breaking spaces, trailing spaces), asked in any order.
TEST(JgraphicsTextLayout, WrappedMeasureEqualsAMeasuredLayout)
{
    const auto& fonts = kWrapFonts;
    const auto& texts = kWrapTexts;
    for (const WrapFont& fc : fonts) {
        Font f(fc.name, fc.size, fc.bold);
        for (const char* text : texts)
            for (int pass = 0; pass < 2; ++pass)   // the second pass answers from what the first kept
                for (double width : {-3.0, 0.5, 1.0, 7.0, 13.3, 20.0, 31.0, 48.0, 50.0, 52.0, 75.5, 96.0, 150.0, 1e6})
                    for (long ws : {0L, 1L}) {
                        Layout l;
                        jtextlayout_set(l.tl, text, f.f, 0, 0, width, 100, JGRAPHICS_TEXT_JUSTIFICATION_LEFT,
                                        (t_jgraphics_textlayout_flags)0);
                        double w = -1, h = -1;
                        long lines = -1;
                        jtextlayout_measuretext(l.tl, 0, -1, ws, &w, &h, &lines);
                        double mw = -2, mh = -2;
                        long mlines = -2;
                        jfont_text_measuretext_wrapped(f.f, text, width, ws, &mw, &mh, &mlines);
                        EXPECT_EQ(mw, w) << fc.name << " '" << text << "' at " << width << " ws " << ws;
                        EXPECT_EQ(mh, h) << fc.name << " '" << text << "' at " << width << " ws " << ws;
                        EXPECT_EQ(mlines, lines) << fc.name << " '" << text << "' at " << width << " ws " << ws;
                    }
    }
    double w = -1, h = -1;
    long lines = -1;
    Font f("Arial", 12);
    jfont_text_measuretext_wrapped(f.f, "", 100, 0, &w, &h, &lines);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(lines, 0);
    jfont_text_measuretext_wrapped(f.f, "abc", 0, 0, &w, &h, &lines);
    EXPECT_EQ(lines, 0);
    jfont_text_measuretext_wrapped(nullptr, "abc", 100, 0, &w, &h, &lines);
    EXPECT_EQ(w, 0);
}

// A measurement may take the placed line the one before it used: only when
// the font and the text are the same. Asked in turn with a text kept in one
// buffer and rewritten, with fonts that differ in size, weight, family only,
// and with one font resized in place, every answer still equals that of a
// layout made and measured whole.
TEST(JgraphicsTextLayout, WrappedMeasureFollowsEachFontAndTextAsked)
{
    Font arial12("Arial", 12), arial13("Arial", 13), bold12("Arial", 12, 1), courier12("Courier", 12);
    Font resized("Arial", 12);
    char text[64];
    struct Step {
        t_jfont* font;
        const char* text;
        double resizeTo;   // 0: the font as it is
        const char* what;
    };
    const Step steps[] = {
        {arial12.f, "wbench_pass 123", 0, "first"},
        {arial12.f, "wbench_pass 123", 0, "again"},
        {arial13.f, "wbench_pass 123", 0, "a larger size"},
        {bold12.f, "wbench_pass 123", 0, "bold"},
        {courier12.f, "wbench_pass 123", 0, "another family"},
        {courier12.f, "wbench_pass 124", 0, "one character changed"},
        {courier12.f, "wbench_pass 12", 0, "a shorter text"},
        {courier12.f, "wbench_pass 1234", 0, "a longer text"},
        {resized.f, "one two three four", 0, "a font before it is resized"},
        {resized.f, "one two three four", 17, "the same font resized"},
        {resized.f, "one two three four", 9, "resized again"},
        {arial12.f, "one two three four", 0, "back to the first font"},
    };
    for (const Step& st : steps) {
        std::strcpy(text, st.text);   // one buffer for every text
        if (st.resizeTo > 0)
            jfont_set_font_size(st.font, st.resizeTo);
        for (double width : {30.0, 60.0, 1e6}) {
            Layout l;
            jtextlayout_set(l.tl, text, st.font, 0, 0, width, 100, JGRAPHICS_TEXT_JUSTIFICATION_LEFT,
                            (t_jgraphics_textlayout_flags)0);
            double w = -1, h = -1;
            long lines = -1;
            jtextlayout_measuretext(l.tl, 0, -1, 1, &w, &h, &lines);
            double mw = -2, mh = -2;
            long mlines = -2;
            jfont_text_measuretext_wrapped(st.font, text, width, 1, &mw, &mh, &mlines);
            EXPECT_EQ(mw, w) << st.what << " at " << width;
            EXPECT_EQ(mh, h) << st.what << " at " << width;
            EXPECT_EQ(mlines, lines) << st.what << " at " << width;
        }
    }
}

// A wrapped layout is the toolkit's own arrangement of the text, glyph for
// glyph (character, glyph number, place, advance, whitespace, font metrics):
// for every horizontal and vertical placement, at widths that break lines
// anywhere, with texts measured before (their placed line kept) or not, and
// again for a font whose size changed in place.
TEST(JgraphicsTextLayout, WrappedLayoutIsTheToolkitsArrangement)
{
    const auto& fonts = kWrapFonts;
    const auto& texts = kWrapTexts;
    // left, right, centred, each also with a vertical placement, and spread to the width
    const int justifications[] = {1, 2, 4, 9, 18, 36, 12, 17, 64, 65};
    const double widths[] = {-3.0, 0.5, 13.3, 31.0, 52.0, 96.0, 1e6};
    auto check = [](t_jfont* font, const char* text, double x, double y, double width, int j, const std::string& what) {
        Layout l;
        jtextlayout_set(l.tl, text, font, x, y, width, 80, (t_jgraphics_text_justification)j,
                        (t_jgraphics_textlayout_flags)0);
        // the toolkit's steps for this layout
        juce::GlyphArrangement want;
        const juce::Font& f = font->font;
        const bool vertical = (j & (16 | 32 | 64)) != 0;
        const float baseline = vertical ? 0.0f : (float)jgraphics_pix(y + f.getAscent());
        const float left = (float)jgraphics_pix(x), top = (float)jgraphics_pix(y);
        want.addJustifiedText(f, jgraphics_string_from_utf8(text), left, baseline, (float)width, juce::Justification(j));
        if (vertical)
            want.justifyGlyphs(0, want.getNumGlyphs(), left, top, (float)width, 80.0f, juce::Justification(j));
        juce::GlyphArrangement& got = *l.tl->arrangement;
        ASSERT_EQ(got.getNumGlyphs(), want.getNumGlyphs()) << what;
        for (int i = 0; i < want.getNumGlyphs(); ++i) {
            const juce::PositionedGlyph &g = got.getGlyph(i), &w = want.getGlyph(i);
            ASSERT_EQ(g.getCharacter(), w.getCharacter()) << what << " glyph " << i;
            ASSERT_EQ(g.*member_of(qor::drawing::TestGlyphNumber {}), w.*member_of(qor::drawing::TestGlyphNumber {}))
                << what << " glyph " << i;
            ASSERT_EQ(g.getLeft(), w.getLeft()) << what << " glyph " << i;
            ASSERT_EQ(g.getRight(), w.getRight()) << what << " glyph " << i;
            ASSERT_EQ(g.getBaselineY(), w.getBaselineY()) << what << " glyph " << i;
            ASSERT_EQ(g.isWhitespace(), w.isWhitespace()) << what << " glyph " << i;
            ASSERT_EQ(g.getBounds(), w.getBounds()) << what << " glyph " << i;
        }
    };
    for (const WrapFont& fc : fonts) {
        Font f(fc.name, fc.size, fc.bold);
        for (const char* text : texts)
            for (int pass = 0; pass < 2; ++pass)   // the second pass lays out from what the first kept
                for (double width : widths)
                    for (int j : justifications) {
                        if (pass == 1) {   // measured first, as a box does before it paints
                            double mw = 0, mh = 0;
                            long ml = 0;
                            jfont_text_measuretext_wrapped(f.f, text, width, 0, &mw, &mh, &ml);
                        }
                        check(f.f, text, pass ? 2.6 : 0, pass ? 3.3 : 0, width, j,
                              std::string(fc.name) + " '" + text + "' at " + std::to_string(width) + " justified "
                                  + std::to_string(j) + " pass " + std::to_string(pass));
                    }
    }
    Font resized("Arial", 12);
    check(resized.f, "one two three four", 0, 0, 40, 2, "before a resize");
    jfont_set_font_size(resized.f, 17);
    check(resized.f, "one two three four", 0, 0, 40, 2, "after a resize");
    jfont_set_underline(resized.f, 1);
    check(resized.f, "one two three four", 0, 0, 40, 4, "underlined");
}

// Fonts come from a cache of made fonts: a font changed after it was made
// (size, underline) leaves the next one of the same family, style and size as
// it would be new, and a changed default family is seen at once.
TEST(JgraphicsFont, MadeFontsStayIndependent)
{
    Font a("Arial", 12);
    Font b("Arial", 12);
    EXPECT_TRUE(jfont_isequalto(a.f, b.f));
    jfont_set_font_size(a.f, 20);
    jfont_set_underline(a.f, 1);
    Font c("Arial", 12);
    EXPECT_TRUE(jfont_isequalto(b.f, c.f));
    EXPECT_NEAR(jfont_get_font_size(c.f), 12, 1e-4);
    EXPECT_FALSE(c.f->font.isUnderlined());
    Font bold("Arial", 12, 1);
    EXPECT_FALSE(jfont_isequalto(bold.f, c.f));
    EXPECT_TRUE(bold.f->font.isBold());

    const juce::String before = Font("", 12).f->font.getTypefaceName();
    jfont_set_juce_default_fontname("Courier");
    const juce::String during = Font("", 12).f->font.getTypefaceName();
    jfont_set_juce_default_fontname("");
    EXPECT_EQ(during, "Liberation Mono");
    EXPECT_EQ(Font("", 12).f->font.getTypefaceName(), before);
}

TEST(JgraphicsTextLayout, TrailingSpacesCountOnlyWithWhitespace)
{
    Font f("Arial", 12);
    Layout l;
    jtextlayout_set(l.tl, "word   ", f.f, 0, 0, 300, 40, JGRAPHICS_TEXT_JUSTIFICATION_LEFT, JGRAPHICS_TEXTLAYOUT_NOWRAP);
    double with = 0, without = 0;
    jtextlayout_measuretext(l.tl, 0, -1, 1, &with, nullptr, nullptr);
    jtextlayout_measuretext(l.tl, 0, -1, 0, &without, nullptr, nullptr);
    EXPECT_GT(with, without + 5);
}

TEST(JgraphicsTextLayout, IndexesAreChecked)
{
    Font f("Arial", 12);
    Layout l;
    jtextlayout_set(l.tl, "ab", f.f, 0, 0, 100, 20, JGRAPHICS_TEXT_JUSTIFICATION_LEFT, (t_jgraphics_textlayout_flags)0);
    long ch = 0;
    t_rect box;
    EXPECT_EQ(jtextlayout_getchar(l.tl, 1, &ch), 0);
    EXPECT_EQ(ch, 'b');
    EXPECT_EQ(jtextlayout_getchar(l.tl, 2, &ch), -1);
    EXPECT_EQ(jtextlayout_getchar(l.tl, -1, &ch), -1);
    EXPECT_EQ(jtextlayout_getchar(nullptr, 0, &ch), -1);
    EXPECT_EQ(jtextlayout_getchar(l.tl, 0, nullptr), -1);
    EXPECT_EQ(jtextlayout_getcharbox(l.tl, 2, &box), -1);
    EXPECT_EQ(jtextlayout_getcharbox(l.tl, 0, nullptr), -1);
    EXPECT_EQ(jtextlayout_getnumchars(nullptr), 0);
}

TEST(JgraphicsTextLayout, DrawsInItsColourThroughTheMatrices)
{
    Font f("Arial", 14);
    Layout l;
    jtextlayout_set(l.tl, "Text", f.f, 2, 2, 100, 30, JGRAPHICS_TEXT_JUSTIFICATION_LEFT, (t_jgraphics_textlayout_flags)0);
    t_jrgba red = {1, 0, 0, 1};
    jtextlayout_settextcolor(l.tl, &red);
    Canvas one(120, 80), two(240, 160, 2.0);
    jtextlayout_draw(l.tl, one.g);
    jtextlayout_draw(l.tl, two.g);
    juce::Rectangle<int> a = inkBounds(one.s, 60), b = inkBounds(two.s, 60);
    ASSERT_FALSE(a.isEmpty());
    EXPECT_NEAR(b.getWidth(), 2 * a.getWidth(), 3);
    EXPECT_NEAR(b.getX(), 2 * a.getX(), 2);
    juce::Colour c = qortest::pixel(one.s, a.getCentreX(), a.getCentreY());
    EXPECT_EQ(c.getGreen(), 0);
    // The context's own source and colour are untouched.
    EXPECT_EQ(one.g->state->colour.getRed(), 0);
}

}   // namespace
