// The browser windows' small boxes: a text button in toggle mode flipping
// its state on release and telling its clients the press and the release, a
// search entry telling each new text, and a divider drawn one pixel high.
#include <gtest/gtest.h>

#include "browser_test_support.h"
#include "jpatcherlib/browser/uiboxes.h"

using namespace vtest;

namespace {

// the type the patcher view calls box mouse methods with
using mouse_fn = t_atom_long (*)(t_object*, t_object*, t_pt, long);

class UiBoxes : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        setup();
        uiboxes_initclasses();
        p = ptest::newPatcher();
    }
    void TearDown() override
    {
        if (view)
            object_free(view);
        object_free(p);
        runMainQueue();
    }
    void mouse(t_object* box, const char* msg)
    {
        auto f = reinterpret_cast<mouse_fn>(zgetfn(box, gensym(msg)));
        ASSERT_NE(f, nullptr) << msg;
        f(box, view, t_pt{3, 3}, 0);
    }
    t_jpatcher* p = nullptr;
    t_object* view = nullptr;
};

TEST_F(UiBoxes, AToggleButtonFlipsOnReleaseAndTellsPressAndRelease)
{
    t_object* b = newobject_sprintf(reinterpret_cast<t_object*>(p),
                                    "@qorclass textbutton @mode 1 @patching_rect 10 10 60 16 @text Off @texton On");
    ASSERT_NE(b, nullptr);
    btest::Listener* l = btest::listenTo(b);
    mouse(b, "mousedown");
    EXPECT_EQ(object_attr_getlong(b, gensym("state")), 0) << "the press changes nothing";
    mouse(b, "mouseup");
    EXPECT_EQ(object_attr_getlong(b, gensym("state")), 1);
    EXPECT_TRUE(btest::heardMessage(l, "mousedown"));
    EXPECT_TRUE(btest::heardMessage(l, "mouseup"));
    EXPECT_EQ(l->heard->back().message, "mouseup") << "the release is told after the state changed";
    mouse(b, "mouseup");
    EXPECT_EQ(object_attr_getlong(b, gensym("state")), 0);
    btest::freeListener(l, b);

    t_object* plain = newobject_sprintf(reinterpret_cast<t_object*>(p), "@qorclass textbutton @patching_rect 10 40 60 16");
    mouse(plain, "mouseup");
    EXPECT_EQ(object_attr_getlong(plain, gensym("state")), 0) << "a plain button keeps no state";
}

TEST_F(UiBoxes, TheSearchEntryTellsItsTextAndTheDividerIsOnePixel)
{
    t_object* s = newobject_sprintf(reinterpret_cast<t_object*>(p),
                                    "@qorclass searchentry @patching_rect 10 10 150 20 @emptytext Filter");
    t_object* line = newobject_sprintf(reinterpret_cast<t_object*>(p), "@qorclass host.line @patching_rect 0 50 200 6");
    ASSERT_NE(s, nullptr);
    ASSERT_NE(line, nullptr);
    view = newView(p, 300, 200);
    juce::TextEditor* e = searchentry_geteditor(s);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->getTextToShowWhenEmpty(), "Filter");
    btest::Listener* l = btest::listenTo(s);
    e->setText("met", false);
    auto* listener = dynamic_cast<juce::TextEditor::Listener*>(e);
    ASSERT_NE(listener, nullptr);
    listener->textEditorTextChanged(*e);   // the toolkit calls it later
    ASSERT_EQ(l->heard->size(), 1u);
    EXPECT_EQ(l->heard->front().message, "searchtext");
    EXPECT_EQ(l->heard->front().data, gensym("met"));
    btest::freeListener(l, s);

    runMainQueue();
    juce::Image img(juce::Image::ARGB, 300, 200, true);
    {
        juce::Graphics g(img);
        patcherview_get_component(view)->paintEntireComponent(g, true);
    }
    EXPECT_LT(img.getPixelAt(100, 50).getBrightness(), 0.8f) << "the line";
    EXPECT_GT(img.getPixelAt(100, 53).getBrightness(), 0.9f) << "nothing below it in the box";
}

}  // namespace
