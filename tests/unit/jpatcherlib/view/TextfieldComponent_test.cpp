// Box text on screen: object boxes and other text boxes render their text
// inside the box less the text margins, in the text colour, at the size the
// box's font gives, wrapped to the box's width and clipped to it; a changed
// text or colour shows at the next paint; an empty text shows its grey
// stand-in.
#include <gtest/gtest.h>

#include <cstdio>

#include "view_test_support.h"
#include "jpatcherlib/patcher/boxtext.h"
#include "jpatcherlib/patcher/jpatcher_edit.h"
#include "jpatcherlib/patcher/textfield.h"
#include "jpatcherlib/view/TextfieldComponent.h"

using namespace vtest;

namespace {

// A box class that is only text, as a comment is: no frame, no fill.
struct TextBox {
    t_jbox b;
};

t_class* s_textbox = nullptr;
t_class* s_thing = nullptr;

void* textbox_new(t_symbol*, long argc, t_atom* argv)
{
    auto* x = static_cast<TextBox*>(object_alloc(s_textbox));
    if (!x)
        return nullptr;
    if (jbox_new(&x->b, BOXFLAG_TEXTFIELD | BOXFLAG_NOFRAME, argc, argv) != QOR_ERR_NONE) {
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

// What an object box's text names.
struct Thing {
    t_object ob;
};

void* thing_new(t_symbol*, long, t_atom*)
{
    auto* x = static_cast<Thing*>(object_alloc(s_thing));
    inlet_new(x, nullptr);
    outlet_new(x, nullptr);
    return x;
}

// Bounds of the pixels in a canvas rectangle that differ from the background
// by more than a threshold: where text was drawn.
struct Ink {
    int count = 0;
    int minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1;
    juce::Colour darkest {255, 255, 255};   // the pixel farthest from the background
};

Ink inkIn(t_object* view, const juce::Image& img, t_rect r, juce::Colour bg)
{
    Ink ink;
    const auto a = surfacePoint(view, r.x, r.y), b = surfacePoint(view, r.x + r.width, r.y + r.height);
    for (int y = std::max(0, a.y); y < std::min(img.getHeight(), b.y); ++y)
        for (int x = std::max(0, a.x); x < std::min(img.getWidth(), b.x); ++x) {
            const juce::Colour c = img.getPixelAt(x, y);
            if (near(c, bg, 60))
                continue;
            ++ink.count;
            ink.minX = std::min(ink.minX, x);
            ink.maxX = std::max(ink.maxX, x);
            ink.minY = std::min(ink.minY, y);
            ink.maxY = std::max(ink.maxY, y);
            auto distance = [&](juce::Colour p) {
                return std::abs(p.getRed() - bg.getRed()) + std::abs(p.getGreen() - bg.getGreen()) +
                       std::abs(p.getBlue() - bg.getBlue());
            };
            if (distance(c) > distance(ink.darkest))
                ink.darkest = c;
        }
    return ink;
}

class BoxText : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        setup();
        if (!s_textbox) {
            t_class* c = class_new("vtest_text", as_method(textbox_new), as_method(textbox_free), sizeof(TextBox),
                                   nullptr, A_GIMME, 0);
            jbox_initclass(c, BOXFLAG_TEXTFIELD);
            class_register(gensym("box"), c);
            s_textbox = c;
            c = class_new("vtest_thing", as_method(thing_new), nullptr, sizeof(Thing), nullptr, A_GIMME, 0);
            class_register(gensym("box"), c);
            s_thing = c;
        }
        p = ptest::newPatcher();
        p->p_bgcolor = {1, 1, 1, 1};
    }
    void TearDown() override
    {
        if (p)
            object_free(p);
        runMainQueue();
    }

    t_jbox* box(const char* cls, const char* text, t_rect r, const char* extra = "")
    {
        char json[1024];
        std::snprintf(json, sizeof(json),
                      R"({"box":{"qorclass":"%s","text":"%s","patching_rect":[%g,%g,%g,%g]%s}})", cls, text, r.x,
                      r.y, r.width, r.height, extra);
        t_dictionary* d = dictionary_fromjson(json);
        EXPECT_TRUE(d) << json;
        t_atom a, rv;
        atom_setobj(&a, d);
        atom_setobj(&rv, nullptr);
        jpatcher_newobject(p, gensym("newobject"), 1, &a, &rv);
        object_free(d);
        return static_cast<t_jbox*>(atom_getobj(&rv));
    }

    static t_textfield* field(t_jbox* b) { return reinterpret_cast<t_textfield*>(jbox_get_textfield(&b->b_ob)); }

    // The box's rectangle less its text margins.
    static t_rect textArea(t_jbox* b)
    {
        const t_textfield* tf = field(b);
        const t_rect r = b->b_patching_rect;
        return {r.x + tf->textmargins[0], r.y + tf->textmargins[1], r.width - tf->textmargins[0] - tf->textmargins[2],
                r.height - tf->textmargins[1] - tf->textmargins[3]};
    }

    t_jpatcher* p = nullptr;
};

const juce::Colour white (255, 255, 255);

TEST_F(BoxText, TextOfEveryTextBoxLiesInItsTextAreaAndNowhereElse)
{
    t_jbox* obj = box("newobj", "vtest_thing 1", {20, 20, 110, 22});
    t_jbox* text = box("vtest_text", "a comment", {20, 80, 110, 22}, R"(,"textcolor":[0.0,0.0,1.0,1.0])");
    ASSERT_TRUE(obj && text);
    ASSERT_EQ(object_classname(obj->b_object), gensym("vtest_thing"));
    t_object* v = newView(p, 300, 200);
    PatcherComponent* c = patcherview_get_component(v);
    BoxComponent* bc = c->boxComponentFromBox(&obj->b_ob);
    ASSERT_NE(bc, nullptr);
    ASSERT_NE(bc->getTextfieldComponent(), nullptr);
    juce::Image img = c->renderToImage();
    savePng(img, "qor_view_boxtext.png");

    struct Case {
        const char* name;
        t_jbox* box;
        juce::Colour ink;
    };
    for (const Case& k : {Case {"object box", obj, juce::Colour(0, 0, 0)}, Case {"text box", text, juce::Colour(0, 0, 255)}}) {
        const t_rect area = textArea(k.box);
        double w = area.width + 8, h = 0;
        long lines = 0;
        object_method(field(k.box), gensym("getlayoutinfo"), (void*)1, &w, &h, &lines, nullptr, nullptr);
        const double textWidth = w - 8, textHeight = h - 6;
        ASSERT_GT(textWidth, 10) << k.name;
        ASSERT_EQ(lines, 1) << k.name;

        const Ink in = inkIn(v, img, area, white);
        EXPECT_GT(in.count, 30) << k.name << ": text is drawn";
        EXPECT_TRUE(near(in.darkest, k.ink, 40)) << k.name << ": in the text colour, darkest "
                                                 << in.darkest.toDisplayString(false);
        // the ink starts at the text area's left and top and ends within the measured text
        const auto origin = surfacePoint(v, area.x, area.y);
        EXPECT_LE(in.minX - origin.x, 2) << k.name;
        EXPECT_NEAR(in.maxX - origin.x, textWidth, 3) << k.name;
        EXPECT_GE(in.minY, origin.y) << k.name;
        EXPECT_LE(in.maxY - origin.y, textHeight) << k.name;
        // beside the measured text the box shows no ink
        const t_rect right {area.x + textWidth + 2, area.y, area.width - textWidth - 2, area.height};
        EXPECT_EQ(inkIn(v, img, right, white).count, 0) << k.name;
    }
}

TEST_F(BoxText, FontSizeGivesTheGlyphHeightsPatcherFilesExpect)
{
    // capital letters of a 12-point and a 24-point sans-serif box: the cap
    // height is about 0.7 of the size, the mapped family draws at all
    struct Case {
        double size;
        double capLow, capHigh;
    };
    for (const Case& k : {Case {12, 7.5, 9.5}, Case {24, 15.5, 18.5}}) {
        char extra[128];
        std::snprintf(extra, sizeof(extra), R"(,"fontname":"Arial","fontsize":%g)", k.size);
        t_jbox* b = box("vtest_text", "HHHH", {20, 20, 200, k.size * 2 + 6}, extra);
        ASSERT_NE(b, nullptr);
        t_object* v = newView(p, 300, 200);
        juce::Image img = patcherview_get_component(v)->renderToImage();
        const Ink in = inkIn(v, img, textArea(b), white);
        ASSERT_GT(in.count, 0) << k.size;
        const int cap = in.maxY - in.minY + 1;
        EXPECT_GE(cap, k.capLow) << k.size;
        EXPECT_LE(cap, k.capHigh) << k.size;
        object_free(b);
        runMainQueue();
        object_free(v);
    }
}

TEST_F(BoxText, LongTextWrapsToTheBoxWidthAndIsClippedToTheBox)
{
    // wrapped: three lines in a box tall enough for two; nothing below the box
    t_jbox* b = box("vtest_text", "alpha beta gamma delta epsilon zeta", {20, 20, 90, 36});
    ASSERT_NE(b, nullptr);
    field(b)->wordwrap = 1;
    t_object* v = newView(p, 300, 200);
    juce::Image img = patcherview_get_component(v)->renderToImage();
    savePng(img, "qor_view_boxtext_wrap.png");
    const t_rect area = textArea(b);
    const Ink in = inkIn(v, img, area, white);
    const auto origin = surfacePoint(v, area.x, area.y);
    EXPECT_GT(in.maxY - origin.y, 14) << "a second line shows";
    EXPECT_LE(in.maxX - origin.x, area.width) << "lines break at the box's width";
    EXPECT_EQ(inkIn(v, img, {0, 20 + 36 + 1, 300, 60}, white).count, 0) << "clipped at the box's bottom";

    // one line: cut at the text area's right edge
    t_jbox* one = box("vtest_text", "alpha beta gamma delta epsilon zeta", {20, 120, 90, 20});
    object_attr_setchar(jbox_get_textfield(&one->b_ob), gensym("wordwrap"), 0);
    runMainQueue();
    img = patcherview_get_component(v)->renderToImage();
    EXPECT_GT(inkIn(v, img, textArea(one), white).count, 30);
    EXPECT_EQ(inkIn(v, img, {20 + 90 - 3, 115, 100, 30}, white).count, 0) << "clipped at the text area's right";
}

TEST_F(BoxText, ChangesOfTextAndColourShowAndEmptyTextShowsGrey)
{
    t_jbox* b = box("vtest_text", "i", {20, 20, 150, 22});
    ASSERT_NE(b, nullptr);
    t_object* v = newView(p, 300, 200);
    PatcherComponent* c = patcherview_get_component(v);
    juce::Image img = c->renderToImage();
    const t_rect tail {80, 20, 90, 22};
    EXPECT_EQ(inkIn(v, img, tail, white).count, 0);

    // only what changed is painted again: the text area of the box
    jbox_settext(b, "WWWWWWWWWWWWWW");
    runMainQueue();
    EXPECT_TRUE(c->getDirtyList().getBounds().contains(juce::Rectangle<int>(surfacePoint(v, 24, 23), surfacePoint(v, 166, 39))));
    EXPECT_LT(c->getDirtyList().getBounds().getWidth(), 170);
    c->paintDirtyInto(img);
    EXPECT_GT(inkIn(v, img, tail, white).count, 30) << "the longer text shows";

    const t_jrgba red {1, 0, 0, 1};
    object_attr_setcolor(jbox_get_textfield(&b->b_ob), gensym("textcolor"), const_cast<t_jrgba*>(&red));
    runMainQueue();
    c->paintDirtyInto(img);
    EXPECT_TRUE(near(inkIn(v, img, textArea(b), white).darkest, juce::Colour(255, 0, 0), 60));

    object_attr_setsym(jbox_get_textfield(&b->b_ob), gensym("emptytext"), gensym("nothing here"));
    jbox_settext(b, "");
    runMainQueue();
    img = c->renderToImage();
    const Ink grey = inkIn(v, img, textArea(b), white);
    EXPECT_GT(grey.count, 30) << "the empty text's stand-in shows";
    EXPECT_TRUE(near(grey.darkest, juce::Colour(128, 128, 128), 30)) << grey.darkest.toDisplayString(false);
}

}  // namespace
