// Box text fields: the text buffer and its growth, the notices of text and
// attribute changes, measuring with wrapping, and painting the text or the
// empty text.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "patcher_test_support.h"
#include "console_capture.h"
#include "jpatcherlib/drawing/textfield_layout.h"
#include "jpatcherlib/view/patcherview.h"
#include "jpatcherlib/drawing/jgraphics_internal.h"
#include "jpatcherlib/patcher/boxtext.h"
#include "jpatcherlib/patcher/textfield.h"

using namespace ptest;


namespace {

struct TextBox {
    t_jbox b;
};
t_class* s_box = nullptr;

void* textbox_new(t_symbol*, long argc, t_atom* argv)
{
    auto* x = static_cast<TextBox*>(object_alloc(s_box));
    if (jbox_new(&x->b, BOXFLAG_TEXTFIELD | BOXFLAG_TEXT, argc, argv) != QOR_ERR_NONE) {
        object_free(x);
        return nullptr;
    }
    x->b.b_object = &x->b.b_ob;
    jbox_ready(&x->b);
    return x;
}

void textbox_free(TextBox* x)
{
    jbox_free(&x->b);
}

class TextField : public PatcherTest {
protected:
    void SetUp() override
    {
        PatcherTest::SetUp();
        textfield_initclass();
        if (!s_box) {
            t_class* c = class_new("tftest_box", qor::as_method(textbox_new), qor::as_method(textbox_free),
                                   sizeof(TextBox), nullptr, A_GIMME, 0);
            jbox_initclass(c, BOXFLAG_TEXTFIELD | BOXFLAG_TEXT);
            class_register(gensym("box"), c);
            s_box = c;
        }
        p = newPatcher();
        b = newBox(p, "tftest_box", {10, 10, 120, 40});
        ASSERT_TRUE(b);
        tf = reinterpret_cast<t_textfield*>(b->b_textfield);
        ASSERT_TRUE(tf);
        ASSERT_EQ(object_classname(tf), gensym("textfield"));
        v = newView(p);
    }
    void TearDown() override
    {
        freeView(p, v);
        object_free(p);
    }
    t_jpatcher* p = nullptr;
    t_jbox* b = nullptr;
    t_textfield* tf = nullptr;
    View* v = nullptr;
};

TEST_F(TextField, BufferGrowsOnlyPastItsCapacity)
{
    EXPECT_STREQ(tf->text, "");
    EXPECT_EQ(tf->capacity, 31);
    EXPECT_EQ(tf->ready, 1);
    const std::string s31(31, 'a'), s32(32, 'b');
    textfield_settext(tf, s31.c_str());
    EXPECT_EQ(tf->capacity, 31);
    textfield_settext(tf, s32.c_str());
    EXPECT_EQ(tf->capacity, 32);
    EXPECT_EQ(std::string(tf->text), s32);

    textfield_settext(tf, "a");
    object_method(tf, gensym("appendtext"), (void*)"bc");
    EXPECT_STREQ(tf->text, "abc");
    EXPECT_EQ(tf->capacity, 32);
    object_method(tf, gensym("prependtext"), (void*)"xy");
    EXPECT_STREQ(tf->text, "xyabc");
    // shrinking the buffer cuts the text and keeps it terminated
    object_method(tf, gensym("resizetextbuffer"), (void*)(t_ptr_int)2);
    EXPECT_EQ(tf->capacity, 2);
    EXPECT_STREQ(tf->text, "xy");
}

TEST_F(TextField, NoticesOfTextAndAttributes)
{
    textfield_settext(tf, "one");
    clearSeen(v);
    textfield_settext(tf, "one");   // the same text: no notice
    EXPECT_TRUE(noticesFor(v, "boxnotify", b).empty());
    textfield_settext(tf, "two");
    EXPECT_EQ(noticesFor(v, "boxnotify", b), std::vector<std::string> {"textchanged"});
    struct Case {
        const char* attr;
        std::vector<std::string> notices;
    };
    for (Case c : {Case {"textcolor", {"textcolor"}}, Case {"dontsave", {}}, Case {"wordwrap", {"wordwrap"}},
                   Case {"readonly", {"readonly"}}}) {
        clearSeen(v);
        if (std::string(c.attr) == "textcolor") {
            t_atom av[4];
            for (int i = 0; i < 4; ++i)
                atom_setfloat(av + i, i == 3 ? 1 : 0.5);
            object_attr_setvalueof(tf, gensym("textcolor"), 4, av);
        } else {
            object_attr_setlong(tf, gensym(c.attr), 0);
        }
        EXPECT_EQ(noticesFor(v, "boxnotify", b), c.notices) << c.attr;
    }
}

TEST_F(TextField, MeasuresWrappedLinesAndCachesTheAnswer)
{
    textfield_settext(tf, "one two three four five six seven eight nine ten");
    auto measure = [&](double w, long* lines) {
        double width = w, height = 0, emw = 0, emh = 0;
        object_method(tf, gensym("getlayoutinfo"), (void*)1, &width, &height, lines, &emw, &emh);
        return height;
    };
    long wrapped = 0, oneline = 0;
    const double h = measure(80, &wrapped);
    EXPECT_GT(wrapped, 2);
    EXPECT_GT(h, 0);
    EXPECT_TRUE(tf->cachedfont);
    object_attr_setlong(tf, gensym("wordwrap"), 0);   // empties the cache
    EXPECT_FALSE(tf->cachedfont);
    measure(80, &oneline);
    EXPECT_EQ(oneline, 1);
    EXPECT_EQ(tf->cachedwrapwidth, 1e9);

    // while editing, a text ending in a line feed measures its empty last line
    object_attr_setlong(tf, gensym("wordwrap"), 1);
    textfield_settext(tf, "a\n");
    long lines = 0;
    measure(120, &lines);
    EXPECT_EQ(lines, 1);
    t_object view {};
    object_method(tf, gensym("seteditview"), &view);
    EXPECT_EQ(tf->isediting, 1);
    textfield_emptycache(tf);
    measure(120, &lines);
    EXPECT_EQ(lines, 2);
    object_method(tf, gensym("seteditview"), nullptr);
}

// What a box's text field answers when asked to lay its text out at a width.
struct Answer {
    double width = 0, height = 0, emw = 0, emh = 0;
    long lines = 0;
    bool operator==(const Answer& o) const
    {
        return width == o.width && height == o.height && emw == o.emw && emh == o.emh && lines == o.lines;
    }
};
Answer measure(t_jbox* x, double w)
{
    Answer a;
    a.width = w;
    object_method(x->b_textfield, gensym("getlayoutinfo"), (void*)1, &a.width, &a.height, &a.lines, &a.emw, &a.emh);
    return a;
}

// The font a text field measures with follows every change of the box's
// font name, size and face and of the field's underline, even with no notice
// reaching the field's cache: measured after a change, a field answers what a
// field made with that font from the start answers, at every width.
TEST_F(TextField, MeasuresWithTheBoxFontAsItIsNow)
{
    const char* text = "one two three four five six seven eight nine ten";
    struct Change {
        const char* what;
        void (*apply)(t_jbox* box);
    };
    const Change changes[] = {
        {"size", [](t_jbox* x) { object_attr_setfloat(x, gensym("fontsize"), 23.0); }},
        {"face", [](t_jbox* x) { object_attr_setlong(x, gensym("fontface"), 1); }},
        {"name", [](t_jbox* x) { object_attr_setsym(x, gensym("fontname"), gensym("Courier")); }},
        {"underline", [](t_jbox* x) { object_attr_setlong(x->b_textfield, gensym("underline"), 1); }},
        {"nothing", [](t_jbox*) {}},
    };
    const double widths[] = {60, 80, 200, 80};
    for (const Change& c : changes) {
        t_jbox* used = newBox(p, "tftest_box", {10, 10, 120, 40});
        textfield_settext(reinterpret_cast<t_textfield*>(used->b_textfield), text);
        const Answer before = measure(used, 80);
        for (double w : widths)
            measure(used, w);   // measured with the font as it was
        c.apply(used);
        t_jbox* fresh = newBox(p, "tftest_box", {10, 10, 120, 40});
        c.apply(fresh);
        textfield_settext(reinterpret_cast<t_textfield*>(fresh->b_textfield), text);
        for (double w : widths) {
            const Answer a = measure(used, w), b = measure(fresh, w);
            EXPECT_TRUE(a == b) << c.what << " at " << w << ": " << a.width << "x" << a.height << " (" << a.lines
                                << " lines) against " << b.width << "x" << b.height << " (" << b.lines << ")";
        }
        if (std::string(c.what) == "size" || std::string(c.what) == "face") {
            EXPECT_FALSE(measure(used, 80) == before) << c.what << ": the change shows";
        }
    }
}

// A field already measured with the default font measures with the new one
// once the default font name changes (as a field made after the change does);
// a field with a font of its own measures as it did.
TEST_F(TextField, FieldsOnTheDefaultFontFollowItsChange)
{
    const char* text = "one two three four five six seven eight nine ten";
    auto fieldWith = [&](t_symbol* font) {
        t_jbox* x = newBox(p, "tftest_box", {10, 10, 120, 40});
        object_attr_setsym(x, gensym("fontname"), font);
        textfield_settext(reinterpret_cast<t_textfield*>(x->b_textfield), text);
        return x;
    };
    // the default font name goes back to none however the test ends
    struct DefaultFont {
        ~DefaultFont() { jfont_set_juce_default_fontname(""); }
    } restore;
    struct Case {
        const char* what;
        t_symbol* font;
        bool followsDefault;
    };
    const Case cases[] = {
        {"no font name", gensym(""), true},
        {"the toolkit's sans-serif name", gensym(juce::Font::getDefaultSansSerifFontName().toRawUTF8()), true},
        {"an installed family", gensym("DejaVu Serif"), false},
        {"a substituted family", gensym("Arial"), false},
    };
    const double widths[] = {60, 80, 200};
    for (const Case& c : cases) {
        jfont_set_juce_default_fontname("");
        t_jbox* used = fieldWith(c.font);
        std::vector<Answer> before;
        for (double w : widths)
            before.push_back(measure(used, w));
        jfont_set_juce_default_fontname("Courier");   // a monospaced family: every width differs
        t_jbox* fresh = fieldWith(c.font);
        for (size_t i = 0; i < std::size(widths); ++i) {
            const Answer a = measure(used, widths[i]), b = measure(fresh, widths[i]);
            EXPECT_TRUE(a == b) << c.what << " at " << widths[i] << ": " << a.width << "x" << a.height << " ("
                                << a.lines << " lines) against a new field's " << b.width << "x" << b.height << " ("
                                << b.lines << ")";
            if (c.followsDefault)
                EXPECT_FALSE(a == before[i]) << c.what << " at " << widths[i] << ": still the old default font";
            else
                EXPECT_TRUE(a == before[i]) << c.what << " at " << widths[i] << ": its own font changed";
        }
    }
}

// Fitting a box's text to a line count lays it out at several widths with the
// box's text and font read once: the rectangle it lands on must be the one
// found by laying the text out, as it is now, at every width in turn (2
// points apart from the box's width, within the minimum width and 1200
// points; the first giving the count wins), and a font changed between two
// fits must count in the second.
TEST_F(TextField, FitsTheTextToItsLinesWithTheFontAsItIsNow)
{
    struct Font {
        const char* name;
        double size;
        long face;
    };
    const Font fonts[] = {{"Arial", 12, 0}, {"Courier", 9, 0}, {"Arial", 18, 1}, {"Courier", 14, 2}};
    const char* texts[] = {"wbench_pass 123", "one two three four five six seven eight nine ten", "x",
                           "a_very_long_single_word_without_any_spaces", "two\nlines"};
    const double startWidths[] = {20, 50, 53.5, 120, 400};
    const long targets[] = {0, 1, 2, 3};
    struct Fit {
        double width = 0, height = 0, lines = 0, minw = 0, minh = 0;
    };
    // the expected rectangles are measured on a box of their own, so that
    // nothing touches the fitted box's text field between two fits
    t_jbox* ref = newBox(p, "tftest_box", {10, 60, 120, 40});
    ASSERT_TRUE(ref);
    auto* reftf = reinterpret_cast<t_textfield*>(ref->b_textfield);
    auto layout = [&](double w, double h) {
        Fit f;
        f.width = w;
        f.height = h;
        long lines = 0;
        textfield_emptycache(reftf);   // measured afresh, from nothing kept
        object_method(reftf, gensym("getlayoutinfo"), (void*)1, &f.width, &f.height, &lines, &f.minw, &f.minh);
        f.lines = static_cast<double>(lines);
        return f;
    };
    // the rectangle laying the text out at every width gives
    auto expected = [&](double w0, double h0, long target) -> std::pair<double, double> {
        const Fit l = layout(w0, h0);
        const double T = target == 0 ? 1 : static_cast<double>(target);
        if (l.minh > h0)
            h0 = l.minh;
        if (l.lines == T || l.lines == 0)
            return l.width > w0 ? std::pair {l.width, h0} : std::pair {w0, ref->b_patching_rect.height};
        if (target == 0) {
            if (l.lines == 2 && layout(1.2 * w0, h0).lines != l.lines)
                return {1.2 * w0, h0};
            return {w0, ref->b_patching_rect.height};
        }
        const double step = l.lines > T ? 2 : -2;
        double w = l.minw > w0 ? l.minw : w0;
        double last = l.height;
        for (;;) {
            w += step;
            if (w < l.minw || w > 1200)
                break;
            const Fit at = layout(w, h0);
            last = at.height;
            if (at.lines == T)
                return {w, at.height};
        }
        return {l.minw > w0 ? l.minw : w0, last};
    };
    // a font change that measures nothing in between (as without the
    // preference to fix the width when the font changes)
    const char fixwidth = g_qor_fixwidth_onfontchange;
    g_qor_fixwidth_onfontchange = 0;
    int resized = 0;
    for (const char* text : texts)
        for (double w0 : startWidths)
            for (long target : targets)
                for (const Font& f : fonts) {   // the font changes between fits of the same text
                    for (t_jbox* x : {b, ref}) {
                        object_attr_setsym(x, gensym("fontname"), gensym(f.name));
                        object_attr_setfloat(x, gensym("fontsize"), f.size);
                        object_attr_setlong(x, gensym("fontface"), f.face);
                        textfield_settext(reinterpret_cast<t_textfield*>(x->b_textfield), text);
                        t_rect r = x->b_patching_rect;
                        r.width = w0;
                        r.height = 20;
                        jbox_set_rect_for_sym(&x->b_ob, gensym("patching_rect"), &r);
                    }
                    const std::pair<double, double> want =
                        expected(ref->b_patching_rect.width, ref->b_patching_rect.height, target);
                    jbox_reline(b, gensym("patching_rect"), target);
                    EXPECT_EQ(b->b_patching_rect.width, want.first)
                        << '"' << text << "\" in " << f.name << ' ' << f.size << '/' << f.face << " from " << w0
                        << " to " << target << " lines";
                    EXPECT_EQ(b->b_patching_rect.height, want.second)
                        << '"' << text << "\" in " << f.name << ' ' << f.size << '/' << f.face << " from " << w0
                        << " to " << target << " lines";
                    EXPECT_EQ(tf->holdcount, 0);
                    if (b->b_patching_rect.width != w0)
                        ++resized;
                }
    g_qor_fixwidth_onfontchange = fixwidth;
    EXPECT_GT(resized, 100) << "the table fits most boxes to a new width";
}

// A field measured on one line answers every width that keeps the text on one
// line from that measurement, and tells a box fitting its lines which widths
// do: at every width, before and after each change of what the text is laid
// out from (made through the ways a patch makes it), every answer must equal
// a measurement made afresh.
TEST_F(TextField, OneLineAnswersEqualFreshMeasurementsAfterEveryChange)
{
    struct Change {
        const char* what;
        void (*apply)(t_jbox* box);
    };
    const Change changes[] = {
        {"nothing", [](t_jbox*) {}},
        {"text set on the field",
         [](t_jbox* x) { textfield_settext(reinterpret_cast<t_textfield*>(x->b_textfield), "wbench_pass 9999999"); }},
        {"text set on the box", [](t_jbox* x) { jbox_settext(x, "shorter"); }},
        {"text by message", [](t_jbox* x) { object_method(x->b_textfield, gensym("settext"), (void*)"a b c d e f g h"); }},
        {"text appended", [](t_jbox* x) { object_method(x->b_textfield, gensym("appendtext"), (void*)" and more"); }},
        {"font size", [](t_jbox* x) { object_attr_setfloat(x, gensym("fontsize"), 17.0); }},
        {"font face", [](t_jbox* x) { object_attr_setlong(x, gensym("fontface"), 1); }},
        {"font name", [](t_jbox* x) { object_attr_setsym(x, gensym("fontname"), gensym("Courier")); }},
        {"underline", [](t_jbox* x) { object_attr_setlong(x->b_textfield, gensym("underline"), 1); }},
        {"margins",
         [](t_jbox* x) {
             double m[4] = {6, 2, 11, 3};
             object_attr_setdouble_array(x->b_textfield, gensym("textmargins"), 4, m);
         }},
        {"word wrap off", [](t_jbox* x) { object_attr_setlong(x->b_textfield, gensym("wordwrap"), 0); }},
        {"justification", [](t_jbox* x) { object_attr_setlong(x->b_textfield, gensym("justification"), 2); }},
        {"box resized",
         [](t_jbox* x) {
             t_rect r = x->b_patching_rect;
             r.width = 37;
             jbox_set_rect_for_sym(&x->b_ob, gensym("patching_rect"), &r);
         }},
        {"default font", [](t_jbox*) { jfont_set_juce_default_fontname("Courier"); }},
    };
    const char* texts[] = {"wbench_pass 123", "trailing space ", "x", "no\u00a0break here", "two\nlines"};
    // the default font name goes back to none however the test ends
    struct DefaultFont {
        ~DefaultFont() { jfont_set_juce_default_fontname(""); }
    } restore;
    auto fresh = [](t_jbox* x, double w) {
        textfield_emptycache(reinterpret_cast<t_textfield*>(x->b_textfield));
        return measure(x, w);
    };
    std::vector<double> widths;
    for (double w = 8; w <= 260; w += 0.75)
        widths.push_back(w);
    int oneline = 0, wrapped = 0;
    for (const char* text : texts)
        for (const Change& c : changes) {
            jfont_set_juce_default_fontname("");
            t_jbox* used = newBox(p, "tftest_box", {10, 10, 120, 40});
            t_jbox* ref = newBox(p, "tftest_box", {10, 60, 120, 40});
            for (t_jbox* x : {used, ref})
                jbox_settext(x, text);
            // the widths around where the text goes onto one line, found by halving
            auto edge = [&] {
                std::vector<double> near = widths;
                double lo = 8, hi = 2000;
                if (fresh(ref, hi).lines != 1)
                    return near;
                for (int i = 0; i < 40; ++i) {
                    const double mid = (lo + hi) / 2;
                    (fresh(ref, mid).lines == 1 ? hi : lo) = mid;
                }
                for (double d : {-1e-3, -1e-6, 0.0, 1e-6, 1e-3})
                    near.push_back(hi + d);
                return near;
            };
            // measured on one line, then at every width: the field keeps the one line
            auto compare = [&](const char* when) {
                measure(used, 1e6);
                for (double w : edge()) {
                    const Answer a = measure(used, w), b = fresh(ref, w);
                    ASSERT_TRUE(a == b) << '"' << text << "\" " << when << ' ' << c.what << " at " << w << ": "
                                        << a.width << "x" << a.height << " (" << a.lines << " lines) against "
                                        << b.width << "x" << b.height << " (" << b.lines << ")";
                    (b.lines == 1 ? oneline : wrapped) += 1;
                }
            };
            compare("before");
            measure(used, 1e6);
            c.apply(used);
            c.apply(ref);
            compare("after");
            // held, as a box fitting its lines holds it: which widths keep one line
            textfield_holdinputs(used->b_textfield, 1);
            measure(used, 1e6);
            const bool breaks = std::strchr(reinterpret_cast<t_textfield*>(used->b_textfield)->text, '\n') != nullptr;
            for (double w : edge()) {
                const long fits = textfield_fitsoneline(used->b_textfield, w);
                const Answer b = fresh(ref, w);
                if (breaks)   // never on one line at every width, or nothing measured
                    ASSERT_EQ(fits, -1) << '"' << text << "\" " << c.what << " at " << w;
                else
                    ASSERT_EQ(fits, b.lines == 0 ? -1 : b.lines == 1 ? 1 : 0) << '"' << text << "\" " << c.what << " at " << w;
            }
            textfield_holdinputs(used->b_textfield, 0);
            EXPECT_EQ(textfield_fitsoneline(used->b_textfield, 300), -1) << "not held: it cannot tell";
        }
    EXPECT_GT(oneline, 1000);
    EXPECT_GT(wrapped, 1000);
}

// A headless patcher view of the patcher, for painting through a real view.
t_object* textfield_layout_makeHeadlessView(t_jpatcher* p)
{
    juce::MessageManager::getInstance();
    patcherview_initclass();
    t_atom av[2];
    atom_setobj(av, p);
    atom_setsym(av + 1, gensym(""));
    return static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("patcherview"), 2, av));
}

// Paints the text field into an image, as a box would with its text area at the origin.
juce::Image paintText(t_jpatcher* p, t_textfield* tf, int w, int h)
{
    juce::Image img(juce::Image::ARGB, w, h, true);
    juce::Graphics g(img);
    g.fillAll(juce::Colours::white);
    t_object* view = textfield_layout_makeHeadlessView(p);
    t_jgraphics* jg = jgraphics_create_internal(g, {}, w, h);
    patcherview_set_jgraphics(view, jg);
    object_method(tf, gensym("paint"), view);
    patcherview_set_jgraphics(view, nullptr);
    jgraphics_destroy(jg);
    object_free(view);
    return img;
}

juce::Rectangle<int> ink(const juce::Image& img, juce::Colour* darkest)
{
    int x0 = img.getWidth(), y0 = img.getHeight(), x1 = -1, y1 = -1;
    float best = 1;
    for (int y = 0; y < img.getHeight(); ++y)
        for (int x = 0; x < img.getWidth(); ++x) {
            const juce::Colour c = img.getPixelAt(x, y);
            if (c.getBrightness() < 0.9f) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
                if (c.getBrightness() < best) {
                    best = c.getBrightness();
                    *darkest = c;
                }
            }
        }
    return x1 < 0 ? juce::Rectangle<int>() : juce::Rectangle<int>(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
}

TEST_F(TextField, PaintsTheTextOrTheGreyEmptyText)
{
    textfield_settext(tf, "Hello");
    juce::Image img = paintText(p, tf, 120, 40);
    {
        juce::File f = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("qor_textfield.png");
        f.deleteFile();
        juce::FileOutputStream out(f);
        juce::PNGImageFormat().writeImageToStream(img, out);
    }
    juce::Colour darkest;
    const auto text = ink(img, &darkest);
    ASSERT_FALSE(text.isEmpty());
    EXPECT_LT(text.getX(), 4);            // the layout starts at the origin
    EXPECT_LT(darkest.getBrightness(), 0.3f);   // black text

    textfield_settext(tf, "");
    object_attr_setsym(tf, gensym("emptytext"), gensym("type here"));
    img = paintText(p, tf, 120, 40);
    const auto empty = ink(img, &darkest);
    ASSERT_FALSE(empty.isEmpty());
    EXPECT_GT(darkest.getBrightness(), 0.35f);   // grey
}

bool samePixels(const juce::Image& a, const juce::Image& b)
{
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                return false;
    return true;
}

// A field measured and painted, measured again (its measuring font kept),
// then changed, paints what a field made with the change from the start
// paints: the kept font serves the paint only while the box's font, the
// underline and the family resolution are what it was made from. Unchanged,
// a repaint gives the same pixels.
TEST_F(TextField, PaintAfterAChangeMatchesAFreshField)
{
    const char* text = "one two three four five six";
    struct Change {
        const char* what;
        void (*apply)(t_jbox* box);
    };
    const Change changes[] = {
        {"text", [](t_jbox* x) { textfield_settext(reinterpret_cast<t_textfield*>(x->b_textfield), "seven eight nine"); }},
        {"emptied", [](t_jbox* x) {
             textfield_settext(reinterpret_cast<t_textfield*>(x->b_textfield), "");
             object_attr_setsym(x->b_textfield, gensym("emptytext"), gensym("type here"));
         }},
        {"font size", [](t_jbox* x) { object_attr_setfloat(x, gensym("fontsize"), 17.0); }},
        {"font size unnoticed", [](t_jbox* x) { x->b_fontsize = 17.0; }},   // no notice reaches the field
        {"font face", [](t_jbox* x) { object_attr_setlong(x, gensym("fontface"), 1); }},
        {"font face unnoticed", [](t_jbox* x) { x->b_fontface = 2; }},
        {"font name", [](t_jbox* x) { object_attr_setsym(x, gensym("fontname"), gensym("Courier")); }},
        {"font name unnoticed", [](t_jbox* x) { x->b_fontname = gensym("Courier"); }},
        {"underline", [](t_jbox* x) { object_attr_setlong(x->b_textfield, gensym("underline"), 1); }},
        {"underline unnoticed", [](t_jbox* x) { reinterpret_cast<t_textfield*>(x->b_textfield)->underline = 1; }},
        {"width", [](t_jbox* x) {
             t_rect r {10, 10, 70, 40};
             jbox_set_patching_rect(&x->b_ob, &r);
         }},
        {"margins", [](t_jbox* x) {
             t_atom av[4];
             const double m[4] = {20, 3, 4, 3};
             for (int i = 0; i < 4; ++i)
                 atom_setfloat(av + i, m[i]);
             object_attr_setvalueof(x->b_textfield, gensym("textmargins"), 4, av);
         }},
        {"no wrap", [](t_jbox* x) { object_attr_setlong(x->b_textfield, gensym("wordwrap"), 0); }},
        {"ellipsis", [](t_jbox* x) { object_attr_setlong(x->b_textfield, gensym("useellipsis"), 1); }},
        {"justification", [](t_jbox* x) { object_attr_setlong(x->b_textfield, gensym("justification"), 4); }},
        {"nothing", [](t_jbox*) {}},
    };
    auto measure80 = [](t_jbox* x) { measure(x, 80); };
    for (const Change& c : changes) {
        t_jbox* used = newBox(p, "tftest_box", {10, 10, 120, 40});
        auto* usedField = reinterpret_cast<t_textfield*>(used->b_textfield);
        textfield_settext(usedField, text);
        measure80(used);
        const juce::Image before = paintText(p, usedField, 120, 40);
        measure80(used);
        ASSERT_TRUE(usedField->cachedfont) << c.what;   // the font the paint may take
        c.apply(used);
        const juce::Image after = paintText(p, usedField, 120, 40);

        t_jbox* fresh = newBox(p, "tftest_box", {10, 10, 120, 40});
        auto* freshField = reinterpret_cast<t_textfield*>(fresh->b_textfield);
        textfield_settext(freshField, text);
        c.apply(fresh);
        EXPECT_TRUE(samePixels(after, paintText(p, freshField, 120, 40))) << c.what;
        EXPECT_EQ(samePixels(before, after), std::string(c.what) == "nothing") << c.what;
    }
}

// Painting with the measuring font kept from before the default font name
// changed draws the new default font, as a field made after the change does.
TEST_F(TextField, PaintAfterTheDefaultFontChangesMatchesAFreshField)
{
    const char* text = "one two three four five six";
    // the default font name goes back to none however the test ends
    struct DefaultFont {
        ~DefaultFont() { jfont_set_juce_default_fontname(""); }
    } restore;
    jfont_set_juce_default_fontname("");
    t_jbox* used = newBox(p, "tftest_box", {10, 10, 120, 40});
    auto* usedField = reinterpret_cast<t_textfield*>(used->b_textfield);
    object_attr_setsym(used, gensym("fontname"), gensym(""));
    textfield_settext(usedField, text);
    measure(used, 80);
    const juce::Image old = paintText(p, usedField, 120, 40);
    measure(used, 80);
    ASSERT_TRUE(usedField->cachedfont);
    jfont_set_juce_default_fontname("Courier");   // a monospaced family: every glyph moves
    const juce::Image after = paintText(p, usedField, 120, 40);
    t_jbox* fresh = newBox(p, "tftest_box", {10, 10, 120, 40});
    auto* freshField = reinterpret_cast<t_textfield*>(fresh->b_textfield);
    object_attr_setsym(fresh, gensym("fontname"), gensym(""));
    textfield_settext(freshField, text);
    const juce::Image want = paintText(p, freshField, 120, 40);
    EXPECT_TRUE(samePixels(after, want));
    EXPECT_FALSE(samePixels(old, after));
}

// A repaint draws the layout the field kept from its last paint only while
// the text, the font, the size and the layout settings are what it was laid
// out from: each change, made after two paints (the second from the kept
// layout), paints what a field made with the change paints; a change undone
// paints what the first paint did.
TEST_F(TextField, RepaintsFollowEveryChangeOfWhatTheTextIsLaidOutFrom)
{
    const char* text = "one two three four five six";
    struct Change {
        const char* what;
        void (*apply)(t_jbox* box);
        void (*undo)(t_jbox* box);
    };
    auto field = [](t_jbox* x) { return reinterpret_cast<t_textfield*>(x->b_textfield); };
    static auto rect = [](t_jbox* x, double w, double h) {
        t_rect r {10, 10, w, h};
        jbox_set_patching_rect(&x->b_ob, &r);
    };
    const Change changes[] = {
        {"text edited", [](t_jbox* x) { textfield_settext(reinterpret_cast<t_textfield*>(x->b_textfield), "one two three four five sax"); },
         [](t_jbox* x) { textfield_settext(reinterpret_cast<t_textfield*>(x->b_textfield), "one two three four five six"); }},
        {"font size", [](t_jbox* x) { object_attr_setfloat(x, gensym("fontsize"), 15.0); },
         [](t_jbox* x) { object_attr_setfloat(x, gensym("fontsize"), 12.0); }},
        {"font name unnoticed", [](t_jbox* x) { x->b_fontname = gensym("Courier"); },
         [](t_jbox* x) { x->b_fontname = gensym("Arial"); }},
        {"narrower: wraps elsewhere", [](t_jbox* x) { rect(x, 70, 40); }, [](t_jbox* x) { rect(x, 120, 40); }},
        {"taller, centred vertically", [](t_jbox* x) {
             object_attr_setlong(x->b_textfield, gensym("justification"), 36);
             rect(x, 120, 30);
         },
         [](t_jbox* x) {
             object_attr_setlong(x->b_textfield, gensym("justification"), 1);
             rect(x, 120, 40);
         }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        t_jbox* used = newBox(p, "tftest_box", {10, 10, 120, 40});
        object_attr_setsym(used, gensym("fontname"), gensym("Arial"));
        object_attr_setfloat(used, gensym("fontsize"), 12.0);
        textfield_settext(field(used), text);
        const juce::Image first = paintText(p, field(used), 120, 40);
        EXPECT_TRUE(samePixels(first, paintText(p, field(used), 120, 40)));
        ASSERT_NE(field(used)->keptlayout, nullptr);
        c.apply(used);
        const juce::Image changed = paintText(p, field(used), 120, 40);
        EXPECT_TRUE(samePixels(changed, paintText(p, field(used), 120, 40)));

        t_jbox* fresh = newBox(p, "tftest_box", {10, 10, 120, 40});
        object_attr_setsym(fresh, gensym("fontname"), gensym("Arial"));
        object_attr_setfloat(fresh, gensym("fontsize"), 12.0);
        textfield_settext(field(fresh), text);
        c.apply(fresh);
        EXPECT_TRUE(samePixels(changed, paintText(p, field(fresh), 120, 40)));
        EXPECT_FALSE(samePixels(first, changed));

        c.undo(used);
        EXPECT_TRUE(samePixels(first, paintText(p, field(used), 120, 40)));
    }
}

TEST_F(TextField, NeedsAnOwner)
{
    qortest::ConsoleCapture capture;
    EXPECT_EQ(object_new_typed(gensym("nobox"), gensym("textfield"), 0, nullptr), nullptr);
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "textfield_new: first parameter needs to be the owner."));
}

}  // namespace
