// The browser windows' small boxes: a text button in toggle mode flipping
// its state on release and telling its clients the press and the release, a
// search entry telling each new text, and a divider drawn one pixel high.
#include <gtest/gtest.h>

#include "browser_test_support.h"
#include "core/object/plugin_call.h"
#include "jpatcherlib/browser/uiboxes.h"
#include "method_cast.h"

#include <cstdlib>
#include <functional>
#include <string>

using namespace vtest;

namespace {

// the type the patcher view calls box mouse methods with
using mouse_fn = t_atom_long (*)(t_object*, t_object*, t_pt, long);

// A box's own mouse method, called as the view calls it (the method takes its
// own record type, as every class's methods do).
QOR_CALLS_PLUGIN void pressAt(t_object* box, t_object* view, t_pt pt)
{
    // Looks the method up by name and casts it to the view's calling type, with no modifiers. The
    // point is the caller's choice, since a tab row picks by position.
    fn_cast<mouse_fn>(zgetfn(box, gensym("mousedown")))(box, view, pt, 0);
}

// Gives each test an empty patcher and leaves the view to those that need one. A test that opens a
// view stores it in the member, so that TearDown can free it before the patcher.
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
    // Calls a mouse method at a fixed point with whatever view the test has, which may be null. A
    // failed ASSERT leaves only this helper; the calling test goes on.
    void mouse(t_object* box, const char* msg)
    {
        auto f = fn_cast<mouse_fn>(zgetfn(box, gensym(msg)));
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
    // The state change itself may also be heard, so being last in the list is what shows the
    // order: state first, then "mouseup".
    EXPECT_EQ(l->heard->back().message, "mouseup") << "the release is told after the state changed";
    // A second release without a press flips the state back, from 1 to 0, so the flip hangs on the
    // release alone.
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
    // The boxes are made first and the view after them; the editor is then asked for from the box.
    view = newView(p, 300, 200);
    juce::TextEditor* e = searchentry_geteditor(s);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->getTextToShowWhenEmpty(), "Filter");
    btest::Listener* l = btest::listenTo(s);
    // With false JUCE is told to send no change message, so the single message counted below comes
    // from the direct call to the listener.
    e->setText("met", false);
    // The editor is its own listener, hence the cast from the editor itself.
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
        // The block ends the Graphics before the pixels are read.
        juce::Graphics g(img);
        patcherview_get_component(view)->paintEntireComponent(g, true);
    }
    EXPECT_LT(img.getPixelAt(100, 50).getBrightness(), 0.8f) << "the line";
    // Row 53 still lies in the box, which covers rows 50 to 55. The image starts out transparent,
    // so brightness here also shows that the view painted its background.
    EXPECT_GT(img.getPixelAt(100, 53).getBrightness(), 0.9f) << "nothing below it in the box";
}

}  // namespace

namespace {

// What one box paints in a view of the given size.
juce::Image paintView(t_object* view, int w, int h)
{
    // Runs what is already queued first, so the picture shows the state after the changes the test
    // has made.
    runMainQueue();
    juce::Image img(juce::Image::ARGB, w, h, true);
    juce::Graphics g(img);
    patcherview_get_component(view)->paintEntireComponent(g, true);
    return img;
}

// Allows 12 steps either way in each channel, so a red of 243 still passes for 255. Alpha is not
// compared.
bool near(juce::Colour c, int r, int g, int b)
{
    return std::abs(c.getRed() - r) <= 12 && std::abs(c.getGreen() - g) <= 12 && std::abs(c.getBlue() - b) <= 12;
}

TEST_F(UiBoxes, TheTabRowSelectsByIndexClickAndStepAndTellsEachChange)
{
    t_object* t = newobject_sprintf(reinterpret_cast<t_object*>(p),
                                    "@qorclass tab @patching_rect 0 0 300 20 @tabs All Recent Basic @mode 1");
    ASSERT_NE(t, nullptr);
    long ac = 0;
    t_atom* av = nullptr;
    ASSERT_EQ(object_attr_getvalueof(t, gensym("tabs"), &ac, &av), QOR_ERR_NONE);
    ASSERT_EQ(ac, 3);
    // The third of the three names: the list of tabs ends where @mode begins.
    EXPECT_EQ(atom_getsym(av + 2), gensym("Basic"));
    sysmem_freeptr(av);

    btest::Listener* l = btest::listenTo(t);
    struct Step {
        const char* what;
        std::function<void()> run;
        long want;
    };
    // Each step starts from the tab the one before left, so the order matters: 2, 2, 1, 0, 0, -1,
    // -1, 2. Stepping stops at both ends without wrapping, and -1 is a valid choice while 7 is
    // refused and leaves -1 in place. Three tabs share 300 pixels, so a click at x 250 falls in
    // the third, index 2.
    const Step steps[] = {
        {"int 2", [&] { object_method(t, gensym("int"), (void*) 2); }, 2},
        {"next at the end stays", [&] { object_method(t, gensym("next")); }, 2},
        {"prev", [&] { object_method(t, gensym("prev")); }, 1},
        {"set 0", [&] { object_method(t, gensym("set"), (void*) 0); }, 0},
        {"prev at the start stays", [&] { object_method(t, gensym("prev")); }, 0},
        {"int -1: none", [&] { object_method(t, gensym("int"), (void*) -1); }, -1},
        {"int 7: out of the row, refused", [&] { object_method(t, gensym("int"), (void*) 7); }, -1},
        {"a click on the third tab", [&] { pressAt(t, view, t_pt{250, 10}); }, 2},
    };
    // Made after the table but before the steps run; the lambdas read the member when called, so
    // the click gets this view and not null.
    view = newView(p, 320, 60);
    for (const Step& s : steps) {
        const size_t before = l->heard->size();
        s.run();
        EXPECT_EQ(object_attr_getlong(t, gensym("activetab")), s.want) << s.what;
        // The word "refused" in a step's label decides which check applies, so rewording a label
        // can change what is tested.
        if (std::string(s.what).find("refused") != std::string::npos)
            EXPECT_EQ(l->heard->size(), before) << s.what << ": nothing told";
        else
            EXPECT_TRUE(btest::heardMessage(l, "attr_modified")) << s.what;
    }
    EXPECT_EQ(object_attr_getsym(t, gensym("activetabname")), gensym("Basic"));
    btest::freeListener(l, t);

    // the active tab in its highlight colour, the others in the tab colour
    object_attr_setparse(t, gensym("htabcolor"), "1. 0. 0. 1.");
    object_attr_setparse(t, gensym("tabcolor"), "0. 0. 1. 1.");
    juce::Image img = paintView(view, 320, 60);
    // Row 3 is near the top edge of the tabs; x 250 lies in the active third tab and x 50 in the
    // first.
    EXPECT_TRUE(near(img.getPixelAt(250, 3), 255, 0, 0)) << img.getPixelAt(250, 3).toString();
    EXPECT_TRUE(near(img.getPixelAt(50, 3), 0, 0, 255)) << img.getPixelAt(50, 3).toString();
}

TEST_F(UiBoxes, APanelFillsAndAPictureBoxShowsItsFileFittedToTheBox)
{
    // A real file is needed because the box takes its picture by path; it is deleted only after
    // the view has been painted.
    juce::File svg = juce::File::createTempFile(".svg");
    svg.replaceWithText("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"20\">"
                        "<rect x=\"0\" y=\"0\" width=\"10\" height=\"20\" fill=\"#00ff00\"/></svg>");
    newobject_sprintf(reinterpret_cast<t_object*>(p),
                      "@qorclass panel @patching_rect 0 0 100 100 @bgcolor 0. 0. 1. 1. @border 4 @bordercolor 1. 0. 0. 1.");
    t_object* pic = newobject_sprintf(reinterpret_cast<t_object*>(p), "@qorclass fpic @patching_rect 150 0 40 40 @autofit 1 @pic %s",
                                      svg.getFullPathName().toRawUTF8());
    ASSERT_NE(pic, nullptr);
    newobject_sprintf(reinterpret_cast<t_object*>(p), "@qorclass fpic @patching_rect 250 0 40 40 @pic no_such_picture.png");
    view = newView(p, 320, 120);
    juce::Image img = paintView(view, 320, 120);
    // The border takes the outer 4 pixels, so (50, 50) is fill while (50, 1) is border.
    EXPECT_TRUE(near(img.getPixelAt(50, 50), 0, 0, 255)) << "the panel's fill";
    EXPECT_TRUE(near(img.getPixelAt(50, 1), 255, 0, 0)) << "the panel's border";
    // 10 by 20 fitted into 40 by 40: 20 wide, centred
    EXPECT_TRUE(near(img.getPixelAt(170, 20), 0, 255, 0)) << "the picture";
    // Scaled by 2 the picture is 20 by 40 and covers x 160 to 180. At 155 the point is inside the
    // box but left of the picture; stretching to the full box would turn it green.
    EXPECT_FALSE(near(img.getPixelAt(155, 20), 0, 255, 0)) << "fitted with its proportions kept";
    EXPECT_FALSE(near(img.getPixelAt(270, 20), 0, 255, 0)) << "a missing picture draws nothing";
    svg.deleteFile();
}

}  // namespace
