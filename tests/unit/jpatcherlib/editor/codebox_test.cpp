// The code box in patcher views without a display: its code in every view and
// back in its dictionary, errors replayed into a new view, highlights in the
// first view only, locking, the inside-bar form, zoom and the compile button.
#include <gtest/gtest.h>

#include "../view/view_test_support.h"
#include "jpatcherlib/editor/codebox.h"
#include "jpatcherlib/editor/jed.h"
#include "qor/qor_create.h"
#include "qor/qor_string.h"

using namespace vtest;

namespace {

// Builds code boxes in a real patcher, opens views on it and looks at the component each box has
// in each view. Messages and attributes go to the box, and their effect is read from the
// component's editor, its annotations or its bounds. Several tests open a view after the box has
// been changed, because a late view has to be filled from what the box kept. The fixture owns the
// patcher and the views, and tears them down in that dependence: views first, then the patcher,
// then what still waits in the main queue.
class CodeBox : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        setup();
        jed_initclass();
        p = ptest::newPatcher();
    }
    void TearDown() override
    {
        for (t_object* v : views)
            object_free(v);
        object_free(p);
        // Runs what the frees above may have left waiting, so that it does not run in the middle
        // of a later test.
        runMainQueue();
    }

    // A code box from a dictionary, with code when given, and extra settings.
    t_object* make(const char* code, long insidebar = 0)
    {
        t_dictionary* d = dictionary_new();
        t_atom r[4];
        atom_setfloat(r, 10);
        atom_setfloat(r + 1, 10);
        atom_setfloat(r + 2, 300);
        atom_setfloat(r + 3, 200);
        dictionary_appendatoms(d, gensym("patching_rect"), 4, r);
        // Without code the key is left out altogether, which differs from an empty text.
        if (code)
            dictionary_appendstring(d, gensym("code"), code);
        dictionary_appendlong(d, gensym("insidebar"), insidebar);
        dictionary_appendsym(d, gensym("qorclass"), gensym("codebox"));
        t_dictionary* outer = dictionary_new();
        // The box's settings go under the key "box" of an outer dictionary. That one then owns
        // them, so freeing it further down frees both, and d must not be freed on its own.
        dictionary_appenddictionary(outer, gensym("box"), reinterpret_cast<t_object*>(d));
        t_object* box = newobject_fromdictionary(reinterpret_cast<t_object*>(p), outer);
        object_free(outer);
        return box;
    }
    t_object* view()
    {
        // The view is remembered for TearDown, so a test must not free it itself.
        views.push_back(newView(p, 600, 400));
        return views.back();
    }
    // A box has a separate component in each view, so looking one up takes both.
    CodeBoxComponent* comp(t_object* box, t_object* v) { return codebox_getcomponent(box, v); }
    juce::String textIn(t_object* box, t_object* v) { return comp(box, v)->getTextEditor().getDocument().getAllContent(); }

    t_jpatcher* p = nullptr;
    std::vector<t_object*> views;
};

TEST_F(CodeBox, TheCodeShowsInEveryViewAndGoesBackIntoTheDictionary)
{
    t_object* box = make("post(1);");
    ASSERT_NE(box, nullptr);
    t_object* v1 = view();
    ASSERT_NE(comp(box, v1), nullptr);
    EXPECT_EQ(textIn(box, v1), "post(1);");
    EXPECT_EQ(object_attr_getlong(box, gensym("dirty")), 1) << "loading the code into a view is a change";
    // The dictionary names no syntax, so .js is what the box takes by itself.
    EXPECT_EQ(object_attr_getsym(box, gensym("syntax")), gensym(".js"));
    EXPECT_NE(comp(box, v1)->getTextEditor().getTokeniser(), nullptr);

    comp(box, v1)->getTextEditor().getEditor()->moveCaretToEnd(false);
    // The edit is made in the view alone. Finding it in the saved dictionary shows that saving
    // picks up what was typed, not the code the box was loaded with.
    comp(box, v1)->getTextEditor().getEditor()->insertTextAtCaret("\npost(2);");
    t_dictionary* saved = dictionary_new();
    object_method(box, gensym("jsave"), saved);
    const char* code = nullptr;
    ASSERT_EQ(dictionary_getstring(saved, gensym("code"), &code), QOR_ERR_NONE);
    EXPECT_STREQ(code, "post(1);\npost(2);");
    // Freed after the comparison, because code points to text held by this dictionary.
    object_free(saved);

    t_string* s = string_new("replaced");
    object_method(box, gensym("setcode"), s);
    // The string is gone before the second view opens, so that view gets its text from the box.
    object_free(s);
    t_object* v2 = view();
    EXPECT_EQ(textIn(box, v1), "replaced");
    EXPECT_EQ(textIn(box, v2), "replaced");
}

TEST_F(CodeBox, ErrorsReachEveryViewAndHighlightsOnlyTheFirst)
{
    t_object* box = make("a\nb\nc\n");
    t_object* v1 = view();
    t_dictionary* err = dictionary_new();
    dictionary_appendlong(err, gensym("line"), 2);
    dictionary_appendstring(err, gensym("msg"), "bad");
    t_atom a;
    atom_setobj(&a, err);
    t_atom rv;
    object_method_typed(box, gensym("seterror"), 1, &a, &rv);
    // The error dictionary is freed before v2 exists, so the annotation in v2 must come from what
    // the box kept.
    object_free(err);
    atom_setsym(&a, gensym("notadictionary"));
    object_method_typed(box, gensym("seterror"), 1, &a, &rv);   // ignored
    // Opened after the error was sent, while v1 was there to receive it directly; both must show
    // one annotation, and the symbol sent above must not add a second.
    t_object* v2 = view();
    for (t_object* v : {v1, v2})
        EXPECT_EQ(comp(box, v)->getTextEditor().getAnnotationComponent()->getNumAnnotations(), 1);

    t_atom four[4];
    // Fills in 0, 1, 0, 1.
    for (int i = 0; i < 4; ++i)
        atom_setlong(four + i, i % 2);
    object_method_typed(box, gensym("highlight_range"), 4, four, &rv);
    object_method_typed(box, gensym("highlight_range"), 3, four, &rv);   // not four numbers: ignored
    EXPECT_EQ(comp(box, v1)->getTextEditor().getEditor()->getNumHighlightRanges(), 1);
    // v2 was already open when the highlight was sent, so the 0 is not a matter of timing.
    EXPECT_EQ(comp(box, v2)->getTextEditor().getEditor()->getNumHighlightRanges(), 0);
    object_method(box, gensym("clear_highlights"));
    EXPECT_EQ(comp(box, v1)->getTextEditor().getEditor()->getNumHighlightRanges(), 0);

    object_method_typed(box, gensym("clearerrors"), 0, nullptr, &rv);
    EXPECT_EQ(comp(box, v2)->getTextEditor().getAnnotationComponent()->getNumAnnotations(), 0);
    // Clearing must also empty what the box keeps for new views, or the old error would come back
    // here.
    t_object* v3 = view();
    EXPECT_EQ(comp(box, v3)->getTextEditor().getAnnotationComponent()->getNumAnnotations(), 0);
}

TEST_F(CodeBox, ALockedViewLetsClicksPassUnlessInDrawerMode)
{
    t_object* plain = make("x");
    t_object* drawer = make("y");
    // Set before the view opens, so the component finds the mode when it is created.
    object_attr_setchar(drawer, gensym("drawermode"), 1);
    t_object* v = view();   // views here are locked
    ASSERT_NE(object_attr_getlong(v, gensym("locked")), 0);
    // Both start as true, so the false results below must come from the call. They are false again
    // before the drawer is asked, so its true results prove as much.
    bool self = true, children = true;
    comp(plain, v)->getTextEditor().getAnnotationComponent()->getInterceptsMouseClicks(self, children);
    EXPECT_FALSE(self);
    EXPECT_FALSE(children);
    comp(drawer, v)->getTextEditor().getAnnotationComponent()->getInterceptsMouseClicks(self, children);
    EXPECT_TRUE(self) << "drawer mode";
    EXPECT_TRUE(children);
}

TEST_F(CodeBox, InsideABarThereIsNoFrameAndNoTyping)
{
    t_object* framed = make("x");
    t_object* bare = make("y", 1);
    t_object* v = view();
    CodeBoxComponent* f = comp(framed, v);
    CodeBoxComponent* b = comp(bare, v);
    f->setSize(300, 200);
    b->setSize(300, 200);
    // Margins of 4 at the sides leave 292 of 300, and bands of 16 above and below leave 168 of
    // 200. The bare box keeps the side margins but has the full height.
    EXPECT_EQ(f->getTextEditor().getAnnotationComponent()->getBounds(), juce::Rectangle<int>(4, 16, 292, 168));
    EXPECT_EQ(b->getTextEditor().getAnnotationComponent()->getBounds(), juce::Rectangle<int>(4, 0, 292, 200));
    EXPECT_TRUE(b->getTextEditor().getEditor()->isReadOnly());
    EXPECT_FALSE(f->getTextEditor().getEditor()->isReadOnly());

    // Zoom 2 doubles the font, the header band and the margins.
    const float before = f->getTextEditor().getEditor()->getFont().getHeight();
    f->zoomTo(2.0f);
    EXPECT_FLOAT_EQ(f->getTextEditor().getEditor()->getFont().getHeight(), 2 * before);
    // At zoom 2 the margins are 8 and the bands 32: 300 - 16 = 284 and 200 - 64 = 136. The
    // component's own size does not change.
    EXPECT_EQ(f->getTextEditor().getAnnotationComponent()->getBounds(), juce::Rectangle<int>(8, 32, 284, 136));
    // Back to 1, so the pointer positions and the painted header below use the unscaled layout.
    f->zoomTo(1.0f);

    // The compile button lights under the pointer; a bare box has none.
    const auto at = f->getLocalPoint(nullptr, f->getScreenPosition()) + f->compileArea().getCentre().toInt();
    juce::MouseEvent move(juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(), {}, 0, 0, 0, 0, 0, f, f,
                          juce::Time(), at.toFloat(), juce::Time(), 0, false);
    f->mouseMove(move);
    EXPECT_TRUE(f->isCompileHovered());
    f->mouseDown(move);
    f->mouseUp(move);   // sends "compile", which reaches no target: nothing happens
    // (150, 100) is the middle of the box, over the editor and away from the compile button.
    juce::MouseEvent away(juce::Desktop::getInstance().getMainMouseSource(), {150, 100}, {}, 0, 0, 0, 0, 0, f, f,
                          juce::Time(), {150, 100}, juce::Time(), 0, false);
    f->mouseMove(away);
    EXPECT_FALSE(f->isCompileHovered());
    // The same point that lit the button in the framed box.
    b->mouseMove(juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(), {}, 0, 0, 0, 0, 0, b,
                                  b, juce::Time(), at.toFloat(), juce::Time(), 0, false));
    EXPECT_FALSE(b->isCompileHovered());

    // The frame: a grey header with the title.
    juce::Image img(juce::Image::ARGB, 300, 200, true);
    {
        juce::Graphics g(img);
        f->paintEntireComponent(g, false);
    }
    // Row 4 lies within the 16 pixel header band.
    EXPECT_TRUE(near(img.getPixelAt(150, 4), juce::Colours::lightgrey));
}

}  // namespace
