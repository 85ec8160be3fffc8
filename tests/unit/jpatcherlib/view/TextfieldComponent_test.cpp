// Box text on screen: object boxes and other text boxes render their text
// inside the box less the text margins, in the text colour, at the size the
// box's font gives, wrapped to the box's width and clipped to it; a changed
// text or colour shows at the next paint; an empty text shows its grey
// stand-in.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "boxtext_test_support.h"
#include "jpatcherlib/patcher/jpatchercontroller.h"
#include "jpatcherlib/patcher/boxtext.h"
#include "jpatcherlib/patcher/jpatcher_edit.h"
#include "jpatcherlib/patcher/textfield.h"
#include "jpatcherlib/view/TextfieldComponent.h"
#include "jpatcherlib/view/PatcherLayerComponent.h"
#include "qor/qor_jgraphics.h"

using namespace vtest;
using namespace btest;

namespace {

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

class BoxText : public btest::TextFixture {};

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

// A box far outside the first visible area waits outside its layer with no
// text laid out; its text shows once scrolling brings it near, in its text
// area, as a box that was near from the start shows its own.
TEST_F(BoxText, TextOfBoxesThatWaitedFarAwayShowsWhenScrolledTo)
{
    struct Case {
        const char* name;
        t_rect rect;
        bool waitsAtOpen;
    };
    const Case cases[] = {
        {"near from the start", {20, 20, 110, 22}, false},
        {"far to the right", {2400, 30, 110, 22}, true},
        {"far below", {40, 1800, 110, 22}, true},
    };
    std::vector<t_jbox*> boxes;
    for (const Case& k : cases)
        boxes.push_back(box("vtest_text", k.name, k.rect));
    t_object* v = newView(p, 300, 200);
    PatcherComponent* c = patcherview_get_component(v);
    for (size_t i = 0; i < boxes.size(); ++i) {
        const Case& k = cases[i];
        SCOPED_TRACE(k.name);
        ASSERT_NE(boxes[i], nullptr);
        BoxComponent* bc = c->boxComponentFromBox(&boxes[i]->b_ob);
        ASSERT_NE(bc, nullptr);
        ASSERT_NE(bc->getTextfieldComponent(), nullptr) << "a box that waits still has its text field";
        EXPECT_EQ(bc->getParentComponent() == nullptr, k.waitsAtOpen);
        t_pt to {k.rect.x - 10, k.rect.y - 10};
        object_method(v, gensym("scrollto"), &to, (void*)0);
        runMainQueue();
        EXPECT_EQ(bc->getParentComponent(), c->getLayer(1));
        // the text field covers the box's text area, not an empty rectangle
        const auto fieldBounds = bc->getTextfieldComponent()->getBounds();
        EXPECT_GT(fieldBounds.getWidth(), 80);
        EXPECT_GT(fieldBounds.getHeight(), 8);
        juce::Image img = c->renderToImage();
        EXPECT_GT(inkIn(v, img, textArea(boxes[i]), white).count, 20) << "its text is drawn";
    }
}

// The mouse over a box's text shows the text cursor, as the toolkit asks for
// it (through the look and feel, for the component under the mouse); the
// box around the text keeps its own; a box just shown is not selected.
TEST_F(BoxText, TextShowsTheTextCursorUnderTheMouseAndANewBoxIsUnselected)
{
    t_jbox* obj = box("newobj", "vtest_thing 1", {20, 20, 110, 22});
    t_jbox* text = box("vtest_text", "a comment", {20, 80, 110, 22});
    ASSERT_TRUE(obj && text);
    t_object* v = newView(p, 300, 200);
    PatcherComponent* c = patcherview_get_component(v);
    for (t_jbox* b : {obj, text}) {
        BoxComponent* bc = c->boxComponentFromBox(&b->b_ob);
        ASSERT_NE(bc, nullptr);
        TextfieldComponent* field = bc->getTextfieldComponent();
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->getLookAndFeel().getMouseCursorFor(*field), juce::MouseCursor(juce::MouseCursor::IBeamCursor));
        EXPECT_EQ(bc->getLookAndFeel().getMouseCursorFor(*bc), juce::MouseCursor(juce::MouseCursor::NormalCursor));
        EXPECT_FALSE(bc->isSelected());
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

// A new default font (the system font preference refreshes every window)
// shows in the boxes that use it: what the view paints again is what a fresh
// rendering shows, and a box with a font of its own stays as it was.
TEST_F(BoxText, ANewDefaultFontShowsInTheBoxesThatUseIt)
{
    struct DefaultFont {
        ~DefaultFont() { jfont_set_juce_default_fontname(""); }
    } restore;
    jfont_set_juce_default_fontname("");
    t_jbox* onDefault = box("vtest_text", "iiii MMMM", {20, 20, 150, 22}, R"(,"fontname":"")");
    t_jbox* own = box("vtest_text", "iiii MMMM", {20, 80, 150, 22}, R"(,"fontname":"DejaVu Serif")");
    ASSERT_TRUE(onDefault && own);
    t_object* v = newView(p, 300, 200);
    PatcherComponent* c = patcherview_get_component(v);
    juce::Image img = c->renderToImage();
    const juce::Image before = img.createCopy();

    jfont_set_juce_default_fontname("Courier");   // monospaced: "iiii" widens
    c->sendLookAndFeelChange();
    runMainQueue();
    c->paintDirtyInto(img);
    const juce::Image fresh = c->renderToImage();
    auto differing = [&](const juce::Image& a, const juce::Image& b, t_rect r) {
        int n = 0;
        const auto from = surfacePoint(v, r.x, r.y), to = surfacePoint(v, r.x + r.width, r.y + r.height);
        for (int y = std::max(0, from.y); y < std::min(a.getHeight(), to.y); ++y)
            for (int x = std::max(0, from.x); x < std::min(a.getWidth(), to.x); ++x)
                n += a.getPixelAt(x, y) != b.getPixelAt(x, y) ? 1 : 0;
        return n;
    };
    struct Case {
        const char* name;
        t_jbox* box;
        bool changes;
    };
    for (const Case& k : {Case {"the default font", onDefault, true}, Case {"a font of its own", own, false}}) {
        const t_rect area = textArea(k.box);
        EXPECT_EQ(differing(img, fresh, area), 0) << k.name << ": painted again as a fresh rendering shows it";
        EXPECT_EQ(differing(img, before, area) > 0, k.changes) << k.name;
        EXPECT_EQ(inkIn(v, img, area, white).maxX != inkIn(v, before, area, white).maxX, k.changes) << k.name;
    }
}

}  // namespace

// --- typing in a box ---------------------------------------------------------

namespace {

class BoxTyping : public TextFixture {
protected:
    void SetUp() override
    {
        TextFixture::SetUp();
        v = newView(p, 400, 300);
        c = patcherview_get_component(v);
    }
    BoxComponent* component(t_jbox* b) { return c->boxComponentFromBox(&b->b_ob); }
    TextfieldTextEditor* editor(t_jbox* b)
    {
        BoxComponent* bc = component(b);
        return bc && bc->getTextfieldComponent() ? bc->getTextfieldComponent()->getEditor() : nullptr;
    }
    // Types the text into the box being edited, one key press per character;
    // "\n" is Return.
    void type(t_jbox* b, const char* text)
    {
        for (const char* ch = text; *ch; ++ch) {
            TextfieldTextEditor* e = editor(b);
            ASSERT_NE(e, nullptr) << "not editing at '" << ch << "'";
            if (*ch == '\n')
                e->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
            else
                e->keyPressed(juce::KeyPress(*ch, {}, (juce::juce_wchar)*ch));
        }
    }
    static std::string fieldText(t_jbox* b) { return textfield_getptr(field(b)); }
    t_jbox* boxNamed(const char* cls)
    {
        for (t_object* o = jpatcher_get_firstobject(&p->p_ob); o; o = jbox_get_nextobject(o)) {
            auto* b = reinterpret_cast<t_jbox*>(o);
            if (b->b_object && object_classname(b->b_object) == gensym(cls))
                return b;
        }
        return nullptr;
    }

    t_object* v = nullptr;
    PatcherComponent* c = nullptr;
};

// The text notices under their own names: a field changed without a notice
// takes the change when the surface's or the box component's call for it
// runs; the others leave the open edit as it is.
TEST_F(BoxTyping, TextNoticesByNameReapplyTheEditorSettings)
{
    t_jbox* b = box("vtest_text", "hello", {20, 80, 110, 22});
    ASSERT_TRUE(b);
    object_method(v, gensym("insertboxtext"), &b->b_ob, (void*)"abc");
    ASSERT_NE(editor(b), nullptr);
    EXPECT_FALSE(editor(b)->isReadOnly());
    field(b)->readonly = 1;   // no notice yet
    c->boxnotify_readonly(&b->b_ob);
    EXPECT_TRUE(editor(b)->isReadOnly()) << "the surface's call";
    field(b)->readonly = 0;
    component(b)->notify_readonly();
    EXPECT_FALSE(editor(b)->isReadOnly()) << "the box component's call";
    struct NameCase {
        const char* name;
        std::function<void()> call;
    };
    const NameCase cases[] = {
        {"boxnotify_textmargins", [&] { c->boxnotify_textmargins(&b->b_ob); }},
        {"boxnotify_outline", [&] { c->boxnotify_outline(&b->b_ob); }},
        {"boxnotify_fontchanged", [&] { c->boxnotify_fontchanged(&b->b_ob); }},
        {"boxnotify_textchanged", [&] { c->boxnotify_textchanged(&b->b_ob); }},
        {"boxnotify_textcolor", [&] { c->boxnotify_textcolor(&b->b_ob); }},
        {"boxnotify_wordwrap", [&] { c->boxnotify_wordwrap(&b->b_ob); }},
        {"boxnotify_useellipsis", [&] { c->boxnotify_useellipsis(&b->b_ob); }},
        {"boxnotify_autoscroll", [&] { c->boxnotify_autoscroll(&b->b_ob); }},
        {"boxnotify_wantsreturn", [&] { c->boxnotify_wantsreturn(&b->b_ob); }},
        {"boxnotify_wantstab", [&] { c->boxnotify_wantstab(&b->b_ob); }},
        {"boxnotify_editonclick", [&] { c->boxnotify_editonclick(&b->b_ob); }},
        {"notify_textchanged", [&] { component(b)->notify_textchanged(); }},
        {"notify_editonclick", [&] { component(b)->notify_editonclick(); }},
        {"notify_wantstab", [&] { component(b)->notify_wantstab(); }},
        {"notify_wantsreturn", [&] { component(b)->notify_wantsreturn(); }},
        {"notify_autoscroll", [&] { component(b)->notify_autoscroll(); }},
        {"notify_useellipsis", [&] { component(b)->notify_useellipsis(); }},
        {"notify_wordwrap", [&] { component(b)->notify_wordwrap(); }},
        {"notify_textcolor", [&] { component(b)->notify_textcolor(); }},
    };
    for (const NameCase& k : cases) {
        k.call();
        ASSERT_NE(editor(b), nullptr) << k.name << ": the edit stays open";
        EXPECT_EQ(editor(b)->getText(), "abc") << k.name;
    }
    c->boxnotify_textchanged(nullptr);   // no such box: nothing
    c->boxnotify_editonclick(nullptr);
}

TEST_F(BoxTyping, TypingRetypesTheObjectBoxAndKeepsTheBoxInStepWithEachKey)
{
    t_jbox* b = box("newobj", "vtest_thing 1", {20, 20, 110, 22});
    ASSERT_NE(b, nullptr);
    vtest::beginEditBox(v, &b->b_ob);
    ASSERT_TRUE(component(b)->isEditing());
    EXPECT_EQ(c->getCurrentEditBox(), component(b));
    EXPECT_EQ(object_attr_getobj(v, gensym("editbox")), &b->b_ob);
    EXPECT_EQ(field(b)->editview, v) << "the field knows where it is edited";

    // the whole text is selected: the first key replaces it; the box's text
    // follows every key
    type(b, "vtest_o");
    EXPECT_EQ(fieldText(b).substr(0, 7), "vtest_o");
    EXPECT_EQ(editor(b)->getText().toStdString(), fieldText(b));
    // the completion filled in the rest, selected: "ther" is typed over it
    type(b, "ther 5");
    EXPECT_EQ(fieldText(b), "vtest_other 5");

    // Return ends editing (an object box takes no returns) and retypes the box
    type(b, "\n");
    t_jbox* now = boxNamed("vtest_other");
    ASSERT_NE(now, nullptr) << "the box was retyped";
    EXPECT_EQ(boxNamed("vtest_thing"), nullptr);
    EXPECT_EQ(reinterpret_cast<Thing*>(now->b_object)->argument, 5);
    EXPECT_EQ(c->getCurrentEditBox(), nullptr);
    EXPECT_EQ(object_attr_getobj(v, gensym("editbox")), nullptr);
    EXPECT_EQ(field(now)->editview, nullptr);
    EXPECT_EQ(fieldText(now), "vtest_other 5");

    // the retype is one step of the patcher's undo: undoing it brings the old box back
    auto* ctl = reinterpret_cast<t_jpatchercontroller*>(jpatcher_get_controller(&p->p_ob));
    ASSERT_NE(ctl, nullptr);
    ASSERT_TRUE(jpatchercontroller_canundo(ctl));
    EXPECT_STREQ(jpatchercontroller_topundoname(ctl), "typing");
    jpatchercontroller_undo(ctl);
    EXPECT_EQ(boxNamed("vtest_other"), nullptr);
    t_jbox* back = boxNamed("vtest_thing");
    ASSERT_NE(back, nullptr) << "undo brings the box of the old text back";
    EXPECT_EQ(fieldText(back), "vtest_thing 1");
}

TEST_F(BoxTyping, ReturnTabAndTheKeyFilterDecideWhatAKeyDoes)
{
    struct Case {
        const char* name;
        char wantsreturn, wantstab;
        const char* keys;   // R return, S shift-return, T tab, else the character
        bool stillEditing;
        const char* text;
    };
    const Case cases[] = {
        {"return ends without wantsreturn", 0, 0, "abR", false, "ab"},
        {"shift-return is a new line without wantsreturn", 0, 0, "aSb", true, "a\nb"},
        {"return is a new line with wantsreturn", 1, 0, "aRb", true, "a\nb"},
        {"shift-return ends with wantsreturn", 1, 0, "aS", false, "a"},
        {"tab ends without wantstab", 0, 0, "aT", false, "a"},
        {"tab is a character with wantstab", 0, 1, "aTb", true, "a\tb"},
    };
    for (const Case& k : cases) {
        t_jbox* b = box("vtest_text", "x", {20, 20, 110, 40});
        ASSERT_NE(b, nullptr);
        field(b)->wantsreturn = k.wantsreturn;
        field(b)->wantstab = k.wantstab;
        ASSERT_TRUE(component(b)->beginEdit(nullptr)) << k.name;
        for (const char* ch = k.keys; *ch; ++ch) {
            TextfieldTextEditor* e = editor(b);
            ASSERT_NE(e, nullptr) << k.name;
            if (*ch == 'R')
                e->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
            else if (*ch == 'S')
                e->keyPressed(juce::KeyPress(juce::KeyPress::returnKey, juce::ModifierKeys::shiftModifier, 0));
            else if (*ch == 'T')
                e->keyPressed(juce::KeyPress(juce::KeyPress::tabKey, {}, '\t'));
            else
                e->keyPressed(juce::KeyPress(*ch, {}, (juce::juce_wchar)*ch));
        }
        EXPECT_EQ(component(b)->isEditing(), k.stillEditing) << k.name;
        EXPECT_EQ(fieldText(b), k.text) << k.name;
        component(b)->endEdit();
        object_free(b);
        runMainQueue();
    }
}

// A box class whose key filter swallows "x" and turns "a" into "b".
struct Filtered {
    t_jbox b;
};
t_class* s_filtered = nullptr;

void* filtered_new(t_symbol*, long argc, t_atom* argv)
{
    auto* x = static_cast<Filtered*>(object_alloc(s_filtered));
    jbox_new(&x->b, BOXFLAG_TEXTFIELD, argc, argv);
    x->b.b_object = &x->b.b_ob;
    jbox_ready(&x->b);
    return x;
}

long filtered_keyfilter(Filtered*, t_object*, long* code, long*, long* ch)
{
    if (*ch == 'x')
        return 0;
    if (*ch == 'a')
        *code = *ch = 'b';
    return 1;
}

TEST_F(BoxTyping, KeyFilterSwallowsOrChangesKeys)
{
    if (!s_filtered) {
        t_class* k = class_new("vtest_filtered", as_method(filtered_new), as_method(textbox_free), sizeof(Filtered),
                               nullptr, A_GIMME, 0);
        jbox_initclass(k, BOXFLAG_TEXTFIELD);
        class_addmethod(k, as_method(filtered_keyfilter), "keyfilter", A_CANT, 0);
        class_register(gensym("box"), k);
        s_filtered = k;
    }
    t_jbox* b = box("vtest_filtered", "", {20, 20, 110, 22});
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(component(b)->beginEdit(nullptr));
    type(b, "xaxc");
    EXPECT_EQ(fieldText(b), "bc");
}

TEST_F(BoxTyping, EditBoxRequestsOpenOneBoxAtATimeAndAnswerTheBoxThatReplacedIt)
{
    t_jbox* first = box("newobj", "vtest_thing", {20, 20, 110, 22});
    t_jbox* second = box("vtest_text", "hello", {20, 80, 110, 22});
    ASSERT_TRUE(first && second);
    // the edit-box messages but "insertboxtext" are typed: a patch sends them
    // as a selector and atoms
    auto typed = [&](const char* selector, std::vector<t_atom> atoms, t_atom* rv = nullptr) {
        return object_method_typed(v, gensym(selector), long(atoms.size()), atoms.data(), rv);
    };
    auto num = [](long n) { t_atom a; atom_setlong(&a, n); return a; };
    auto obj = [](t_jbox* b) { t_atom a; atom_setobj(&a, b ? &b->b_ob : nullptr); return a; };
    auto sym = [](const char* s) { t_atom a; atom_setsym(&a, gensym(s)); return a; };

    // "insertboxtext" opens the box with the text put in, caret at its end
    object_method(v, gensym("insertboxtext"), &second->b_ob, (void*)"abc def");
    ASSERT_TRUE(component(second)->isEditing());
    EXPECT_EQ(fieldText(second), "abc def");
    EXPECT_EQ(editor(second)->getCaretPosition(), 7);
    // caret and highlight requests steer the open box: between two positions,
    // a negative end reaching the end of the text
    EXPECT_EQ(typed("seteditboxhighlightedregion", {num(4), num(-1)}), QOR_ERR_NONE);
    EXPECT_EQ(editor(second)->getHighlightedRegion(), juce::Range<int>(4, 7));
    EXPECT_EQ(typed("seteditboxhighlightedregion", {num(1), num(3)}), QOR_ERR_NONE);
    EXPECT_EQ(editor(second)->getHighlightedRegion(), juce::Range<int>(1, 3));
    EXPECT_EQ(typed("seteditboxcaretposition", {num(2)}), QOR_ERR_NONE);
    EXPECT_EQ(editor(second)->getCaretPosition(), 2);
    // each needs its arguments: without them nothing moves
    typed("seteditboxhighlightedregion", {num(0)});
    typed("seteditboxcaretposition", {});
    typed("seteditboxcaretposition", {sym("two")});
    EXPECT_EQ(editor(second)->getCaretPosition(), 2);

    // opening another box closes the first, keeping its text
    EXPECT_EQ(typed("begineditbox", {obj(first)}), QOR_ERR_NONE);
    EXPECT_FALSE(component(second)->isEditing());
    EXPECT_TRUE(component(first)->isEditing());
    EXPECT_EQ(c->getCurrentEditBox(), component(first));
    EXPECT_EQ(fieldText(second), "abc def");

    // "endeditbox" retypes the object box and answers the box now in its place
    type(first, "vtest_other 2");
    void* now = typedmess(v, gensym("endeditbox"), 0, nullptr);
    EXPECT_EQ(now, &boxNamed("vtest_other")->b_ob);
    EXPECT_EQ(typedmess(v, gensym("endeditbox"), 0, nullptr), nullptr) << "nothing open";
    // requests for boxes the view does not show, or with nothing open, change nothing
    typed("seteditboxcaretposition", {num(1)});
    typed("begineditbox", {obj(nullptr)});
    typed("begineditbox", {sym("nosuchbox")});
    typed("begineditbox", {num(3)});
    typed("begineditbox", {});
    EXPECT_EQ(c->getCurrentEditBox(), nullptr);

    // a box named by its scripting name, else by its box id
    object_attr_setsym(&second->b_ob, gensym("varname"), gensym("greeting"));
    EXPECT_EQ(typed("begineditbox", {sym("greeting")}), QOR_ERR_NONE);
    EXPECT_EQ(c->getCurrentEditBox(), component(second));
    EXPECT_EQ(typed("begineditbox", {sym(jbox_get_id(&boxNamed("vtest_other")->b_ob)->s_name)}), QOR_ERR_NONE);
    EXPECT_EQ(c->getCurrentEditBox(), component(boxNamed("vtest_other")));
    typedmess(v, gensym("endeditbox"), 0, nullptr);
    EXPECT_EQ(c->getCurrentEditBox(), nullptr);
}

// A controller that takes text entries: the retype goes through it (where
// undo records it) instead of the box's own "enter".
struct FakeController {
    t_object ob;
    int begun, entered;
    t_object* box;
};
t_class* s_controller = nullptr;

void controller_begin(FakeController* x, t_atom* a)
{
    ++x->begun;
    x->box = static_cast<t_object*>(atom_getobj(a));
}

void controller_enter(FakeController* x, t_atom* a)
{
    ++x->entered;
    x->box = static_cast<t_object*>(atom_getobj(a));
}

TEST_F(BoxTyping, TextEntryGoesThroughAControllerThatTakesIt)
{
    if (!s_controller) {
        t_class* k = class_new("vtest_controller", nullptr, nullptr, sizeof(FakeController), nullptr, 0);
        class_addmethod(k, as_method(controller_begin), "beginentertext", A_CANT, 0);
        class_addmethod(k, as_method(controller_enter), "entertext", A_CANT, 0);
        class_register(gensym("nobox"), k);
        s_controller = k;
    }
    auto* ctl = static_cast<FakeController*>(object_alloc(s_controller));
    ctl->begun = ctl->entered = 0;
    t_object* own = p->p_controller;   // the patcher's own controller, put back at the end
    p->p_controller = &ctl->ob;
    t_jbox* b = box("newobj", "vtest_thing", {20, 20, 110, 22});
    vtest::beginEditBox(v, &b->b_ob);
    type(b, "vtest_other");
    EXPECT_EQ(ctl->begun, 1) << "one entry per edit, opened by the first change";
    type(b, "\n");
    EXPECT_EQ(ctl->entered, 1);
    EXPECT_EQ(ctl->box, &b->b_ob);
    EXPECT_EQ(boxNamed("vtest_other"), nullptr) << "the controller retypes, not the box";
    p->p_controller = own;
    object_free(ctl);
}

// A text box that counts the "enter" it gets.
struct Entering {
    btest::TextBox t;
};
t_class* s_entering = nullptr;
int s_enters = 0;

void* entering_new(t_symbol*, long argc, t_atom* argv)
{
    auto* x = static_cast<Entering*>(object_alloc(s_entering));
    if (!x)
        return nullptr;
    if (jbox_new(&x->t.b, BOXFLAG_TEXTFIELD | BOXFLAG_NOFRAME, argc, argv) != QOR_ERR_NONE) {
        object_free(x);
        return nullptr;
    }
    x->t.b.b_object = &x->t.b.b_ob;
    jbox_ready(&x->t.b);
    return x;
}

void entering_enter(Entering*)
{
    ++s_enters;
}

// Ending the edit of a changed text tells the box once, whichever way the
// edit ends and whether the entry goes through the patcher's controller.
TEST_F(BoxTyping, EndingAChangedEditSendsOneEnter)
{
    if (!s_entering) {
        t_class* k = class_new("vtest_entering", as_method(entering_new), as_method(btest::textbox_free),
                               sizeof(Entering), nullptr, A_GIMME, 0);
        jbox_initclass(k, BOXFLAG_TEXTFIELD);
        class_addmethod(k, as_method(entering_enter), "enter", A_CANT, 0);
        class_register(gensym("box"), k);
        s_entering = k;
    }
    struct Case {
        bool throughController;
        const char* typed;
        bool endByView;   // "endeditbox" rather than Return
        int enters;
    };
    for (Case k : {Case {false, "abc\n", false, 1}, Case {true, "abc\n", false, 1}, Case {false, "abc", true, 1},
                   Case {true, "abc", true, 1}, Case {false, "", true, 0}}) {
        t_jbox* b = box("vtest_entering", "hello", {20, 20, 110, 22});
        ASSERT_NE(b, nullptr);
        reinterpret_cast<t_textfield*>(b->b_textfield)->editwhenunlocked = k.throughController ? 1 : 0;
        reinterpret_cast<t_textfield*>(b->b_textfield)->wantsreturn = 0;   // Return ends the edit
        vtest::beginEditBox(v, &b->b_ob);
        ASSERT_TRUE(component(b) && component(b)->isEditing()) << k.typed;
        s_enters = 0;
        type(b, k.typed);
        if (k.endByView)
            vtest::endEditBox(v);
        EXPECT_EQ(s_enters, k.enters) << "typed '" << k.typed << "', through the controller " << k.throughController;
        object_free(b);
        runMainQueue();
    }
}

}  // namespace

// --- what the box learns of each entry ----------------------------------------

namespace {

// A box that records, in its "settext", what "textfield_inserted" holds.
struct Listening {
    t_jbox b;
};
t_class* s_listening = nullptr;
std::vector<std::wstring> s_inserted;

void* listening_new(t_symbol*, long argc, t_atom* argv)
{
    auto* x = static_cast<Listening*>(object_alloc(s_listening));
    jbox_new(&x->b, BOXFLAG_TEXTFIELD, argc, argv);
    x->b.b_object = &x->b.b_ob;
    jbox_ready(&x->b);
    return x;
}

void listening_settext(Listening* x, const char* text)
{
    auto* inserted = reinterpret_cast<const wchar_t*>(gensym("textfield_inserted")->s_thing);
    s_inserted.push_back(inserted ? std::wstring(inserted) : L"<none>");
    jbox_settext(&x->b, text);
}

TEST_F(BoxTyping, TheBoxLearnsWhatEachEntryInsertedOnlyWhileItTakesTheText)
{
    if (!s_listening) {
        t_class* k = class_new("vtest_listening", as_method(listening_new), as_method(textbox_free), sizeof(Listening),
                               nullptr, A_GIMME, 0);
        jbox_initclass(k, BOXFLAG_TEXTFIELD);
        class_addmethod(k, as_method(listening_settext), "settext", A_CANT, 0);
        class_register(gensym("box"), k);
        s_listening = k;
    }
    s_inserted.clear();
    t_jbox* b = box("vtest_listening", "", {20, 20, 200, 22});
    ASSERT_TRUE(component(b)->beginEdit(nullptr));
    type(b, "ab");
    object_method(v, gensym("insertboxtext"), &b->b_ob, (void*)"0123456789abcdefghij");
    EXPECT_EQ(s_inserted, (std::vector<std::wstring> {L"a", L"b", L"0123456789abcde"}))
        << "one entry per change, at most 15 characters";
    EXPECT_EQ(gensym("textfield_inserted")->s_thing, nullptr) << "bound only while the box takes the text";
    EXPECT_EQ(fieldText(b), "0123456789abcdefghij");
}

// Loaded object boxes too narrow for their one line widen when their view is
// made; their cords are then brought up to date once for all of them, so a
// cord into the right-hand inlet of a widened box ends where that inlet now is.
TEST_F(BoxText, CordsFollowBoxesWidenedWhenTheViewIsMade)
{
    t_jbox* a = box("newobj", "vtest_thing 1 2 3 4 5 6 7 8", {20, 20, 40, 22});
    t_jbox* b = box("newobj", "vtest_thing 9 10 11 12 13 14", {20, 120, 40, 22});
    t_jbox* c = box("newobj", "vtest_thing", {200, 200, 80, 22});
    ASSERT_TRUE(a && b && c);
    t_jpatchline* into_b = ptest::connect(p, a, 0, b, 1);
    t_jpatchline* into_c = ptest::connect(p, b, 0, c, 1);
    ASSERT_TRUE(into_b && into_c);
    double before_x = 0, before_y = 0;
    jpatchline_getendpoint(into_b, &before_x, &before_y);
    t_object* v = newView(p, 400, 300);
    ASSERT_NE(v, nullptr);
    EXPECT_GT(a->b_patching_rect.width, 40) << "widened to its text";
    EXPECT_GT(b->b_patching_rect.width, 40) << "widened to its text";
    EXPECT_EQ(p->p_bulkupdate, 0) << "no update is left open";
    double end_x = 0, end_y = 0, c_start_x = 0, c_start_y = 0;
    jpatchline_getendpoint(into_b, &end_x, &end_y);
    jpatchline_getstartpoint(into_c, &c_start_x, &c_start_y);
    EXPECT_GT(end_x, before_x + 5) << "the right-hand inlet moved right with the box's edge";
    // what updating each box's cords now would give
    jpatcher_updateconnectedlines(p, a);
    jpatcher_updateconnectedlines(p, b);
    double x = 0, y = 0;
    jpatchline_getendpoint(into_b, &x, &y);
    EXPECT_EQ(x, end_x);
    EXPECT_EQ(y, end_y);
    jpatchline_getstartpoint(into_c, &x, &y);
    EXPECT_EQ(x, c_start_x);
    EXPECT_EQ(y, c_start_y);
}

}  // namespace
