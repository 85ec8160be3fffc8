// The code editor bundle without a display: new lines and their indentation,
// token selection, the keys that reach the object, paste, the dirty flag, the
// line-number gutter and the annotations that follow the scrolled lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "jpatcherlib/editor/JedTextEditor.h"
#include "jpatcherlib/patcher/clipboard.h"
#include "method_cast.h"
#include "patcher_test_support.h"
#include "qor/qor.h"
#include "qor/qor_compression.h"

namespace {

// The object a bundle belongs to: a syntax, a dirty flag, and what it was told.
struct EditorOwner {
    // The header has to be the first member, because the object functions treat a pointer to the
    // struct as a pointer to a t_object.
    t_object ob;
    t_symbol* syntax;
    // The bundle sets this through the "dirty" attribute, which is registered with this field's
    // offset, so tests can read the field directly.
    char dirty;
};

std::vector<std::string>& told()
{
    static std::vector<std::string> v;
    return v;
}

// Records "paste editor" when the message brings exactly one argument and that is an object; other
// argument lists leave "paste ?", which fails the comparison in the test.
void owner_paste(EditorOwner*, t_symbol*, long argc, t_atom* argv)
{
    told().push_back(argc == 1 && atom_gettype(argv) == A_OBJ ? "paste editor" : "paste ?");
}
void owner_done(EditorOwner*) { told().push_back("finddoneclicked"); }

t_class* editorOwnerClass()
{
    static t_class* c = [] {
        t_class* k = class_new("jedtest_owner", nullptr, nullptr, sizeof(EditorOwner), nullptr, 0);
        class_addattr(k, attr_offset_new("syntax", gensym("symbol"), 0, nullptr, nullptr, offsetof(EditorOwner, syntax)));
        class_addattr(k, attr_offset_new("dirty", gensym("char"), 0, nullptr, nullptr, offsetof(EditorOwner, dirty)));
        class_addmethod(k, as_method(owner_paste), "paste", A_GIMME, 0);
        class_addmethod(k, as_method(owner_done), "finddoneclicked", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

class CodeEditor : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        juce::MessageManager::getInstance();
        // The clipboard outlives a test, so each one starts with no system clip set.
        clipboard_setsystemclip(nullptr);
        told().clear();
    }
    void TearDown() override
    {
        // The bundle was built on the owner's pointer and goes first. Some tests have no owner,
        // and the loops set it to null after freeing it, hence the check.
        bundle.reset();
        if (owner)
            object_free(owner);
    }

    // A bundle for an object of the given syntax, laid out 400 by 200.
    JedTextEditor& make(const char* syntax, const char* text = "")
    {
        // A former owner is not freed here. A test that calls make repeatedly has to reset the
        // bundle and free the owner in between, as the loops below do.
        owner = static_cast<EditorOwner*>(object_alloc(editorOwnerClass()));
        // The tokeniser follows the owner's syntax, so the syntax must be in place before the
        // bundle is built.
        owner->syntax = gensym(syntax);
        bundle = std::make_unique<JedTextEditor>(&owner->ob);
        bundle->getAnnotationComponent()->setSize(400, 200);
        // Text set this way leaves the owner's dirty flag at 0, which the tests of that flag start
        // from.
        bundle->setText(text, false, true);
        return *bundle;
    }
    JedCodeEditorComponent& editor() { return *bundle->getEditor(); }
    juce::String all() { return bundle->getDocument().getAllContent(); }
    void caretAt(int line, int index)
    {
        editor().moveCaretTo(juce::CodeDocument::Position(bundle->getDocument(), line, index), false);
    }

    EditorOwner* owner = nullptr;
    std::unique_ptr<JedTextEditor> bundle;
};

TEST_F(CodeEditor, ReturnIndentsCodeByTabsAndBracesButNotPlainText)
{
    // Nine characters with the tab at index 0, so caret 9 is the end, 4 is just before the bracket
    // and 0 is before the tab.
    const char* line = "\tif (x) {";
    struct Case {
        const char* syntax;
        int index;           // caret in the line
        const char* after;   // the document afterwards
    };
    // The indentation is added at the end of a line of code only. There the new line gets the old
    // line's one tab plus one for the open brace, while the .lua case at index 0 gets a bare line
    // break.
    for (Case c : {Case{".js", 9, "\tif (x) {\n\t\t"},        // end of the line: one tab and one brace
                   Case{".js", 4, "\tif \n(x) {"},           // the middle: a line break only
                   Case{"", 9, "\tif (x) {\n"},              // plain text: never a tab
                   Case{".lua", 0, "\n\tif (x) {"}}) {
        make(c.syntax, line);
        caretAt(0, c.index);
        editor().handleReturnKey();
        EXPECT_EQ(all(), juce::String(c.after)) << c.syntax << " at " << c.index;
        bundle.reset();
        object_free(owner);
        owner = nullptr;
    }
}

TEST_F(CodeEditor, DoubleClickSelectsNumbersAndNamesAsTokens)
{
    // The text is a single line, so an index in the line is also an offset in the document. The
    // number covers 4 to 7, the long name 11 to 18, and "a.b" starts at 21.
    make(".js", "x = 3.14 + foo_bar2; a.b");
    struct Case {
        int at;
        const char* token;
    };
    // 5 is the decimal point, which belongs to the number. 19 and 24 are just past a token and
    // still select it. At 21 the result is "a" and not "a.b", so a dot joins digits but not names.
    for (Case c : {Case{5, "3.14"}, Case{6, "3.14"}, Case{13, "foo_bar2"}, Case{19, "foo_bar2"}, Case{24, "b"},
                   Case{21, "a"}}) {
        // Both ends start at the clicked place, and detectToken moves them outwards to the token's
        // edges.
        int start = c.at, end = c.at;
        editor().detectToken(start, end);
        EXPECT_EQ(all().substring(start, end), juce::String(c.token)) << "at " << c.at;
    }
}

TEST_F(CodeEditor, PasteAndEscapeGoToTheObjectAndTheDocumentKeepsItsDirtyFlag)
{
    make("", "one");
    EXPECT_EQ(owner->dirty, 0);
    editor().insertTextAtCaret("x");
    EXPECT_EQ(owner->dirty, 1) << "an edit makes the object dirty";
    editor().undo();
    EXPECT_EQ(owner->dirty, 0) << "back at the save point";

    editor().keyPressed(juce::KeyPress('v', juce::ModifierKeys::commandModifier, 0));
    // Shift-Insert is the second paste key and has to take the same way as Command-V.
    editor().keyPressed(juce::KeyPress(juce::KeyPress::insertKey, juce::ModifierKeys::shiftModifier, 0));
    editor().keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
    // The owner here records the paste but inserts nothing, so the unchanged text below shows that
    // the keys themselves insert nothing either.
    EXPECT_EQ(told(), (std::vector<std::string>{"paste editor", "paste editor", "finddoneclicked"}));
    EXPECT_EQ(all(), "one") << "the object pastes, not the key";

    // Command-Return evaluates through the listeners and types nothing.
    struct Eval : JedCodeEditorComponent::JedListener {
        int n = 0;
        void evaluate() override { ++n; }
    } eval;
    editor().addJedListener(&eval);
    editor().addJedListener(&eval);   // once only
    editor().keyPressed(juce::KeyPress(juce::KeyPress::returnKey, juce::ModifierKeys::commandModifier, 0));
    EXPECT_EQ(eval.n, 1);
    // The listener is a local, while the editor lives until TearDown, so it must be taken off
    // before the test ends.
    editor().removeJedListener(&eval);
    EXPECT_EQ(all(), "one");
}

TEST_F(CodeEditor, PasteInsertsTheClipboardTextAndOpensCompressedPatchers)
{
    make("", "ab");
    caretAt(0, 1);
    t_object* clip = static_cast<t_object*>(object_new(gensym("nobox"), gensym("clipboard")));
    clipboard_setdata(clip, 3, 1, "XYZ");
    // This call does the inserting, unlike the paste keys, which merely tell the owner. The caret
    // stands between a and b, so the text lands there.
    editor().handlePaste();
    EXPECT_EQ(all(), "aXYZb");

    const char* json = R"({"patcher":{"boxes":[]}})";
    // Starts empty; the compression fills it with the packed text.
    t_handle packed = sysmem_newhandle(0);
    ASSERT_EQ(compression_compressjson(json, (t_int32)std::strlen(json), packed), QOR_ERR_NONE);
    // The length is counted with strlen, so the packed form is treated as zero-terminated text.
    clipboard_setdata(clip, (long)std::strlen(*packed), 1, *packed);
    bundle->setText("", false, true);
    editor().handlePaste();
    EXPECT_EQ(all(), json) << "a compressed patcher is pasted as its text";
    // The handle and the clip are released after the last paste, so the data stays valid until
    // then.
    sysmem_freehandle(packed);
    object_free(clip);
}

TEST_F(CodeEditor, NormalizeTurnsEveryLineBreakIntoLineFeedsUndoably)
{
    // Holds all three kinds of line break. The pair \r\n must become one line feed, not two, so
    // four lines stay four.
    make("", "a\r\nb\rc\nd");
    bundle->normalize();
    EXPECT_EQ(all(), "a\nb\nc\nd");
    EXPECT_EQ(owner->dirty, 1) << "the save point stays where it was";
    // A single undo brings back all three breaks, so the replacement counts as one step.
    editor().undo();
    EXPECT_EQ(all(), "a\r\nb\rc\nd");
}

TEST_F(CodeEditor, TheGutterWidensAtTenThousandLinesOnScreen)
{
    make("");
    auto* gutter = bundle->getAnnotationComponent()->getLineNumberComponent();
    // Depends on the height of 200 and the font, so the scroll positions below are worked out from
    // it instead of being fixed.
    const int onScreen = editor().getNumLinesOnScreen();
    ASSERT_GT(onScreen, 0);
    std::string text;
    // Goes past 10000 so that the view can really scroll to the lines around the limit.
    for (int i = 0; i < 10100; ++i)
        text += "x\n";
    bundle->setText(text, false, true);
    editor().scrollToLine(10000 - onScreen - 3);
    gutter->determineWidth();
    EXPECT_EQ(gutter->getDigits(), 4) << "first + on screen + 2 is 9999";
    editor().scrollToLine(10000 - onScreen - 2);
    const int w = gutter->determineWidth();
    EXPECT_EQ(gutter->getDigits(), 5);
    // Five characters' width plus 8 pixels.
    EXPECT_EQ(w, juce::roundToInt(5 * editor().getCharWidth() + 8));
}

TEST_F(CodeEditor, AnnotationsFollowTheirLineAndTheBadgeTogglesTheBar)
{
    std::string text;
    for (int i = 0; i < 100; ++i)
        text += "line\n";
    make(".js", text.c_str());
    auto* comp = bundle->getAnnotationComponent();
    t_dictionary* d = dictionary_new();
    dictionary_appendsym(d, gensym("type"), gensym("warning"));
    dictionary_appendstring(d, gensym("msg"), "unexpected token");
    dictionary_appendlong(d, gensym("line"), 3);
    dictionary_appendstring(d, gensym("description"), "a longer story");
    JedCodeAnnotation* a = annotation_component_add_annotation_to_editor(comp, d);
    // Freed before the annotation is read, so the values checked below must be the annotation's
    // own.
    object_free(d);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->getType(), JedCodeAnnotation::warning);
    EXPECT_EQ(a->getLine(), 3);
    // The dictionary has no column, which reads as -1.
    EXPECT_EQ(a->getColumn(), -1);
    EXPECT_EQ(a->getDescription(), "a longer story");
    const int lh = editor().getLineHeight();
    EXPECT_TRUE(a->getButton().isVisible());
    EXPECT_EQ(a->getButton().getBounds(), juce::Rectangle<int>(4, 2 * lh, lh, lh));
    // The bar begins where the line-number gutter ends.
    EXPECT_EQ(a->getBar().getX(), comp->getLineNumberComponent()->getWidth());

    // With line index 10 at the top, the annotation's row, index 2, is above the view.
    editor().scrollToLine(10);
    EXPECT_FALSE(a->getButton().isVisible()) << "scrolled out of view";
    EXPECT_FALSE(a->getBar().isVisible());
    editor().scrollToLine(0);
    EXPECT_TRUE(a->getButton().isVisible());
    EXPECT_EQ(a->getButton().getY(), 2 * lh);

    EXPECT_TRUE(a->getButton().isBarShown());
    auto& badge = a->getButton();
    const juce::MouseEvent up(juce::Desktop::getInstance().getMainMouseSource(), {2.0f, 2.0f}, {}, 0.0f, 0.0f, 0.0f,
                              0.0f, 0.0f, &badge, &badge, juce::Time(), {2.0f, 2.0f}, juce::Time(), 1, false);
    // A release on the badge flips the bar, so the second one brings it back.
    badge.mouseUp(up);
    EXPECT_FALSE(a->getButton().isBarShown());
    badge.mouseUp(up);
    EXPECT_TRUE(a->getButton().isBarShown());
    EXPECT_FALSE(a->getBar().hitTest(5, 5)) << "clicks reach the editor under the bar";

    // Drawn: the red badge at the line.
    juce::Image img(juce::Image::ARGB, 400, 200, true);
    {
        juce::Graphics g(img);
        comp->paintEntireComponent(g, false);
    }
    // The middle of the badge across and a quarter of the way down: with a line height of 16 this
    // is pixel (12, 36), in a badge covering rows 32 to 47.
    const auto c = img.getPixelAt(4 + lh / 2, 2 * lh + lh / 4);
    EXPECT_GT(c.getRed(), 200);
    EXPECT_LT(c.getGreen(), 90);
    comp->clearAnnotations();
    EXPECT_EQ(comp->getNumAnnotations(), 0);
}

TEST_F(CodeEditor, TabsExpandToTheNextStop)
{
    EXPECT_EQ(convertTabs("\tx", 4), "    x");
    // "ab" ends at column 2, so the first tab adds two spaces to reach 4; "c" ends at 5, so the
    // second adds three to reach 8.
    EXPECT_EQ(convertTabs("ab\tc\t", 4), "ab  c   ");
    EXPECT_EQ(convertTabs("none", 4), "none");
}

TEST_F(CodeEditor, TheSyntaxPicksTheTokeniser)
{
    for (const char* s : {".cpp", ".js", ".fyxexpr", ".lua"}) {
        make(s);
        EXPECT_NE(bundle->getTokeniser(), nullptr) << s;
        bundle.reset();
        object_free(owner);
        owner = nullptr;
    }
    make(".JS");
    // ".js" had a tokeniser in the loop above, so the capitals alone make the difference.
    EXPECT_EQ(bundle->getTokeniser(), nullptr) << "syntax names are exact";
}

}  // namespace
