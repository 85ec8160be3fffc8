// Box text, font, colour and size, with a stand-in text field that lays text
// out in fixed 7-point characters (4 points of margins, 15-point lines):
// colours from the palette, font faces and sizes, justification, re-wrapping
// to a number of lines and fitting the width to the text; object boxes leave
// a text field of another class alone. The stand-in takes the text field's
// class name, so these tests run in a program of their own: in one with other
// patcher tests every box made later would get the stand-in.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/app/qorobject.h"
#include "jpatcherlib/patcher/boxtext.h"
#include "jpatcherlib/patcher/textfield.h"
#include "qor/qor_preferences.h"
#include "patcher_test_support.h"

using namespace ptest;

namespace {

struct Field {
    t_object ob;
    std::string* text;
    t_atom_long justification;
    // room a box that took this for a real text field would write into
    unsigned char guard[sizeof(t_textfield)];
};

constexpr unsigned char kGuard = 0x5a;

t_class* s_field = nullptr;
t_class* s_textbox = nullptr;

void* field_new(t_symbol*, long, t_atom*)
{
    auto* x = static_cast<Field*>(object_alloc(s_field));
    x->text = new std::string;
    x->justification = 0;
    std::memset(x->guard, kGuard, sizeof x->guard);
    return x;
}

void field_free(Field* x)
{
    delete x->text;
}

void field_settext(Field* x, const char* text)
{
    *x->text = text ? text : "";
}

void field_gettextptr(Field* x, char** text, long* size)
{
    *text = const_cast<char*>(x->text->c_str());
    if (size)
        *size = static_cast<long>(x->text->size());
}

// Wraps at whole characters.
void field_getlayoutinfo(Field* x, void*, double* w, double* h, long* lines, double* minw, double* minh)
{
    const long n = static_cast<long>(x->text->size());
    long perline = static_cast<long>((*w - 4) / 7);
    if (perline < 1)
        perline = 1;
    *lines = n == 0 ? 0 : (n + perline - 1) / perline;
    *w = static_cast<double>(std::min(n, perline)) * 7 + 4;
    *h = static_cast<double>(*lines) * 15 + 4;
    *minw = 11;
    *minh = 19;
}

struct TextBox {
    t_jbox b;
};

void* textbox_new(t_symbol*, long argc, t_atom* argv)
{
    auto* x = static_cast<TextBox*>(object_alloc(s_textbox));
    if (jbox_new(&x->b, BOXFLAG_TEXTFIELD | BOXFLAG_TEXT, argc, argv) != QOR_ERR_NONE) {
        object_free(x);
        return nullptr;
    }
    x->b.b_object = &x->b.b_ob;
    // The stand-in measures in fixed characters: it takes the place of the
    // text field the box would make (the class "textfield" is there from the
    // patcher library's start-up), filled as the box fills its own.
    if (x->b.b_textfield && object_class(x->b.b_textfield) != s_field) {
        object_free(x->b.b_textfield);
        x->b.b_textfield = nullptr;
    }
    jbox_forgettextfield(&x->b);
    if (!x->b.b_textfield) {
        x->b.b_textfield = static_cast<t_object*>(field_new(nullptr, 0, nullptr));
        jbox_settextjustification(&x->b, x->b.b_textjustification);
        jbox_updatetextfield(&x->b);
    }
    jbox_ready(&x->b);
    return x;
}

void textbox_free(TextBox* x)
{
    jbox_free(&x->b);
}

void set_width(t_jbox* b, double w)
{
    t_rect r = b->b_patching_rect;
    r.width = w;
    jbox_set_rect_for_sym(&b->b_ob, gensym("patching_rect"), &r);
}

class BoxText : public PatcherTest {
protected:
    void SetUp() override
    {
        PatcherTest::SetUp();
        if (!s_field) {
            t_class* c = class_new("btest_field", as_method(field_new), as_method(field_free), sizeof(Field), nullptr, A_GIMME, 0);
            class_addmethod(c, as_method(field_settext), "settext", A_CANT, 0);
            class_addmethod(c, as_method(field_gettextptr), "gettextptr", A_CANT, 0);
            class_addmethod(c, as_method(field_getlayoutinfo), "getlayoutinfo", A_CANT, 0);
            class_addattr(c, attr_offset_new("justification", gensym("long"), 0, nullptr, nullptr,
                                             offsetof(Field, justification)));
            class_register(gensym("nobox"), c);
            s_field = c;
            if (!class_findbyname(gensym("nobox"), gensym("textfield"))) {
                // the same stand-in under the name boxes make their text field by
                t_class* t = class_new("textfield", as_method(field_new), nullptr, sizeof(Field), nullptr, A_GIMME, 0);
                class_register(gensym("nobox"), t);
            }
            c = class_new("btest_textbox", as_method(textbox_new), as_method(textbox_free), sizeof(TextBox), nullptr, A_GIMME, 0);
            jbox_initclass(c, BOXFLAG_TEXTFIELD | BOXFLAG_FIXWIDTH | BOXFLAG_JUSTIFICATION | BOXFLAG_COLOR |
                                  BOXFLAG_TEXT);
            class_register(gensym("box"), c);
            s_textbox = c;
        }
        p = newPatcher();
        b = newBox(p, "btest_textbox", {10, 10, 100, 20});
        ASSERT_TRUE(b);
    }
    void TearDown() override { object_free(p); }

    Field* field() { return reinterpret_cast<Field*>(b->b_textfield); }

    void text(const std::string& t) { jbox_settext(b, t.c_str()); }

    t_jpatcher* p = nullptr;
    t_jbox* b = nullptr;
};

TEST_F(BoxText, ColourFromPaletteOrComponents)
{
    struct Case {
        std::vector<double> in;
        bool ok;
        t_jrgba want;
    };
    const Case cases[] = {
        {{20}, true, {1, 1, 1, 1}},
        {{-1}, true, {1, 1, 1, 1}},
        {{3}, true, {204 / 255.0, 140 / 255.0, 140 / 255.0, 1}},
        {{0.1, 0.2, 0.3}, true, {0.1, 0.2, 0.3, 1}},
        {{0.1, 0.2, 0.3, 0.4, 9}, true, {0.1, 0.2, 0.3, 0.4}},
        {{0.5, 0.5}, false, {0.1, 0.2, 0.3, 0.4}},
        {{}, false, {0.1, 0.2, 0.3, 0.4}},
    };
    for (const Case& c : cases) {
        std::vector<t_atom> av(c.in.size() + 1);
        for (size_t i = 0; i < c.in.size(); ++i) {
            if (c.in.size() == 1)
                atom_setlong(&av[i], static_cast<t_atom_long>(c.in[i]));
            else
                atom_setfloat(&av[i], c.in[i]);
        }
        const t_errorcode err = jbox_attr_setcolor(b, nullptr, static_cast<long>(c.in.size()), av.data());
        EXPECT_EQ(err == QOR_ERR_NONE, c.ok) << c.in.size();
        EXPECT_DOUBLE_EQ(b->b_color.red, c.want.red) << c.in.size();
        EXPECT_DOUBLE_EQ(b->b_color.green, c.want.green);
        EXPECT_DOUBLE_EQ(b->b_color.blue, c.want.blue);
        EXPECT_DOUBLE_EQ(b->b_color.alpha, c.want.alpha);
    }
}

TEST_F(BoxText, FontFaceSizeAndJustification)
{
    struct Face {
        const char* sym;
        long want;
    };
    for (const Face& f : {Face{"bold_italic", 3}, Face{"bold", 1}, Face{"italic", 2}, Face{"regular", 0}}) {
        object_attr_setsym(b, gensym("fontface"), gensym(f.sym));
        EXPECT_EQ(b->b_fontface, f.want) << f.sym;
    }
    object_attr_setlong(b, gensym("fontface"), 2);
    EXPECT_EQ(b->b_fontface, 2);
    object_attr_setfloat(b, gensym("fontsize"), 2);
    EXPECT_EQ(b->b_fontsize, 4.0);
    object_attr_setsym(b, gensym("fontname"), gensym("Courier"));
    EXPECT_EQ(b->b_fontname, gensym("Courier"));
    struct Just {
        long in, stored, passed;
    };
    for (const Just& j : {Just{1, 1, 36}, Just{2, 2, 2}, Just{0, 0, 1}, Just{5, 0, 1}}) {
        object_attr_setlong(b, gensym("textjustification"), j.in);
        EXPECT_EQ(b->b_textjustification, j.stored) << j.in;
        EXPECT_EQ(field()->justification, j.passed) << j.in;
    }
}

TEST_F(BoxText, TextFieldFilledFromTheAtomBuffer)
{
    t_atom av[2];
    atom_setsym(av, gensym("hello"));
    atom_setlong(av + 1, 42);
    atombuf_replace(&b->b_text, nullptr, 2, av);
    jbox_updatetextfield(b);
    EXPECT_EQ(*field()->text, "hello 42");
    atom_setlong(av + 1, 7);
    atombuf_replace(&b->b_text, nullptr, 2, av);
    jbox_updatetextfield_safe(b);
    EXPECT_EQ(*field()->text, "hello 7");
    // a box without an atom buffer: nothing
    atombuf_free(b->b_text);
    b->b_text = nullptr;
    jbox_updatetextfield(b);
    EXPECT_EQ(*field()->text, "hello 7");
}

TEST_F(BoxText, RelineWidensTwoLinesByAFifthWhenThatUnwraps)
{
    text(std::string(14, 'x'));   // 14 characters: 102 points on one line
    // 100 points: 13 per line, 2 lines; 120 points fits them on one
    jbox_reline(b, gensym("patching_rect"), 0);
    EXPECT_DOUBLE_EQ(b->b_patching_rect.width, 120.0);
    // 2 lines that 20 % more cannot unwrap: unchanged
    text(std::string(40, 'x'));
    set_width(b, 150);
    jbox_reline(b, gensym("patching_rect"), 0);
    EXPECT_DOUBLE_EQ(b->b_patching_rect.width, 150.0);
}

TEST_F(BoxText, RelineSeeksTheLineCount)
{
    text(std::string(20, 'x'));   // one line at 144 points
    set_width(b, 200);
    jbox_reline(b, gensym("patching_rect"), 2);
    // narrowed step by step until the text wraps to two lines
    long lines = 0;
    double ratio = 0;
    jbox_measuretext(b, gensym("patching_rect"), &lines, &ratio);
    EXPECT_EQ(lines, 2);
    EXPECT_LT(b->b_patching_rect.width, 144.0);
    // a count that cannot be reached stops at the minimum width
    text("abc");
    set_width(b, 40);
    jbox_reline(b, gensym("patching_rect"), 5);
    EXPECT_DOUBLE_EQ(b->b_patching_rect.width, 40.0);
}

// Re-lining searches the widths it may take rather than trying each in turn:
// it must land where trying each width 2 points apart would, for counts
// reached while widening or narrowing, counts passed over, counts that cannot
// be reached and fractional starting widths.
TEST_F(BoxText, RelineLandsWhereTryingEveryWidthWould)
{
    // the stand-in field's layout, and the widths tried one after another
    auto lines_at = [](long n, double w) {
        long perline = static_cast<long>((w - 4) / 7);
        if (perline < 1)
            perline = 1;
        return n == 0 ? 0L : (n + perline - 1) / perline;
    };
    auto expected = [&](long n, double w0, double h0, long target) -> std::pair<double, double> {
        const long T = target == 0 ? 1 : target;
        const double minw = 11, minh = 19;
        const long lines0 = lines_at(n, w0);
        const double width0 = static_cast<double>(std::min(n, std::max(1L, static_cast<long>((w0 - 4) / 7)))) * 7 + 4;
        if (minh > h0)
            h0 = minh;
        if (lines0 == T || lines0 == 0)
            return {width0 > w0 ? width0 : w0, width0 > w0 ? h0 : -1};
        const double step = lines0 > T ? 2 : -2;
        double w = minw > w0 ? minw : w0;
        double last = static_cast<double>(lines0) * 15 + 4;
        for (;;) {
            w += step;
            if (w < minw || w > 1200)
                break;
            const long l = lines_at(n, w);
            last = static_cast<double>(l) * 15 + 4;
            if (l == T)
                return {w, last};
        }
        return {minw > w0 ? minw : w0, last};
    };
    for (long n : {3L, 14L, 40L, 97L, 400L})
        for (double w0 : {20.0, 53.7, 100.0, 301.0, 1100.0})
            for (long target : {1L, 2L, 3L, 5L, 9L}) {
                text(std::string(static_cast<size_t>(n), 'x'));
                t_rect r = b->b_patching_rect;
                r.width = w0;
                r.height = 20;
                jbox_set_rect_for_sym(&b->b_ob, gensym("patching_rect"), &r);
                // as the box keeps them
                const std::pair<double, double> want =
                    expected(n, b->b_patching_rect.width, b->b_patching_rect.height, target);
                jbox_reline(b, gensym("patching_rect"), target);
                // kept in single precision: near, well within a step
                EXPECT_NEAR(b->b_patching_rect.width, want.first, 0.01)
                    << n << " characters from " << w0 << " to " << target << " lines";
                if (want.second >= 0) {
                    EXPECT_NEAR(b->b_patching_rect.height, want.second, 0.01)
                        << n << " characters from " << w0 << " to " << target << " lines";
                }
            }
}

TEST_F(BoxText, FixWidthWithoutAViewFitsAtMost600Points)
{
    text(std::string(200, 'x'));
    object_method_typed(b, gensym("bfixwidth"), 0, nullptr, nullptr);
    // 600 points hold 85 characters: 599 + 2
    EXPECT_DOUBLE_EQ(b->b_patching_rect.width, 601.0);
    text("ab");
    object_method_typed(b, gensym("bfixwidth"), 0, nullptr, nullptr);
    EXPECT_DOUBLE_EQ(b->b_patching_rect.width, 20.0);
    // empty text: nothing changes
    text("");
    object_method_typed(b, gensym("bfixwidth"), 0, nullptr, nullptr);
    EXPECT_DOUBLE_EQ(b->b_patching_rect.width, 20.0);
}

TEST_F(BoxText, FixWidthUsesTheRatioOfTheQorMessageAndThePreference)
{
    m_obj_init();
    auto* qor = static_cast<t_object*>(gensym("qor")->s_thing);
    ASSERT_TRUE(qor);
    text("ab");
    t_atom ratio;
    atom_setfloat(&ratio, 1.5);
    object_method_typed(qor, gensym("fixwidthratio"), 1, &ratio, nullptr);
    object_method_typed(b, gensym("bfixwidth"), 0, nullptr, nullptr);
    EXPECT_DOUBLE_EQ(b->b_patching_rect.width, 30.0) << "20 points of text and border, times 1.5";
    atom_setfloat(&ratio, 1.0);
    ASSERT_EQ(preferences_setatoms("fixwidthratio", 1, &ratio), QOR_ERR_NONE);
    object_method_typed(b, gensym("bfixwidth"), 0, nullptr, nullptr);
    EXPECT_DOUBLE_EQ(b->b_patching_rect.width, 20.0);
}

TEST_F(BoxText, BoxesMakeTheirTextFieldFromTheirText)
{
    t_dictionary* d = dictionary_fromjson(R"({"text":"made from text","textjustification":1,
        "patching_rect":[0.0,0.0,100.0,20.0]})");
    ASSERT_TRUE(d);
    t_atom av[2];
    atom_setobj(av, p);
    atom_setobj(av + 1, d);
    auto* x = static_cast<t_jbox*>(object_new_typed(gensym("box"), gensym("btest_textbox"), 2, av));
    object_free(d);
    ASSERT_TRUE(x);
    ASSERT_TRUE(x->b_textfield);
    ASSERT_EQ(object_classname(x->b_textfield), gensym("btest_field"));
    EXPECT_EQ(*reinterpret_cast<Field*>(x->b_textfield)->text, "made from text");
    EXPECT_EQ(reinterpret_cast<Field*>(x->b_textfield)->justification, 36);
}

TEST_F(BoxText, LineCountsAreWrittenForWrappedText)
{
    auto entry = [&] {
        t_dictionary* d = dictionary_new();
        object_method(b, gensym("appendtodictionary"), d);
        t_atom_long lines = -1, plines = -1;
        dictionary_getlong(d, gensym("linecount"), &lines);
        dictionary_getlong(d, gensym("presentation_linecount"), &plines);
        object_free(d);
        return std::make_pair(lines, plines);
    };
    // one line: no count
    text("short");
    EXPECT_EQ(entry(), std::make_pair(t_atom_long(-1), t_atom_long(-1)));
    // two lines at the patching width; no presentation size: no presentation count
    text(std::string(20, 'x'));
    EXPECT_EQ(entry(), std::make_pair(t_atom_long(2), t_atom_long(-1)));
    t_atom r[4];
    atom_setfloat(r, 0);
    atom_setfloat(r + 1, 0);
    atom_setfloat(r + 2, 40);
    atom_setfloat(r + 3, 20);
    object_attr_setvalueof(b, gensym("presentation_rect"), 4, r);
    EXPECT_EQ(entry(), std::make_pair(t_atom_long(2), t_atom_long(4)));
}

TEST_F(BoxText, FontChangeKeepsLinesWhenAsked)
{
    text(std::string(20, 'x'));
    set_width(b, 74);   // 10 per line: 2 lines, text width 74 (ratio 1)
    g_qor_fixwidth_onfontchange = 1;
    object_attr_setfloat(b, gensym("fontsize"), 20);
    g_qor_fixwidth_onfontchange = 0;
    long lines = 0;
    jbox_measuretext(b, gensym("patching_rect"), &lines, nullptr);
    EXPECT_EQ(lines, 2);
    EXPECT_EQ(b->b_fontsize, 20.0);
}


TEST_F(BoxText, AnObjectBoxWritesNothingIntoATextFieldOfAnotherClass)
{
    // the stand-in here is registered under the text field's name
    auto* box = reinterpret_cast<t_jbox*>(newobject_fromboxtext(&p->p_ob, "btest_nosuchclass 1 2"));
    ASSERT_TRUE(box);
    auto* f = reinterpret_cast<Field*>(box->b_textfield);
    if (!f || object_class(&f->ob) != s_field)
        GTEST_SKIP() << "the text field here is not this test's stand-in";
    for (unsigned char c : f->guard)
        ASSERT_EQ(c, kGuard) << "the box wrote into its text field as if it were its own class";
}

}  // namespace
