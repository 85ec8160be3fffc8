// The caption under a box: "showcaption" asks the box "getcaptioninfo" and
// shows its text below the rectangle it names (zero sides standing for the
// box's), one caption at a time in the program, kept when asked again for the
// same text and place; "hidecaption", the view's end and a box without an
// answer leave none; a text filling the whole buffer still ends inside it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "jpatcherlib/frame/ToolbarCaptionComponent.h"
#include "jpatcherlib/frame/frame_startup.h"
#include "jpatcherlib/view/view_hooks.h"
#include "view_test_support.h"
#include "../ui_hooks.h"

using namespace vtest;

namespace {

// What the captioned boxes answer: the text (copied into the buffer as far as
// it goes, unterminated when it fills it) and the rectangle relative to the box.
struct CaptionAnswer {
    std::string text;
    long x = 0, y = 0, w = 0, h = 0;
};

CaptionAnswer& answer()
{
    static CaptionAnswer a;
    return a;
}

struct CaptionedBox {
    ptest::UiBox ui;
};

t_class*& captionedClass()
{
    static t_class* c = nullptr;
    return c;
}

void captioned_getcaptioninfo(CaptionedBox*, char* text, long size, long* x, long* y, long* w, long* h)
{
    const CaptionAnswer& a = answer();
    std::memcpy(text, a.text.data(), std::min<size_t>(a.text.size() + 1, (size_t) size));
    *x = a.x;
    *y = a.y;
    *w = a.w;
    *h = a.h;
}

void* captioned_new(t_symbol*, long argc, t_atom* argv)
{
    auto* x = static_cast<CaptionedBox*>(object_alloc(captionedClass()));
    if (!x)
        return nullptr;
    if (jbox_new(&x->ui.b, 0, argc, argv) != QOR_ERR_NONE) {
        object_free(x);
        return nullptr;
    }
    x->ui.b.b_object = &x->ui.b.b_ob;
    jbox_ready(&x->ui.b);
    return x;
}

class Caption : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        setup();
        if (!captionedClass()) {
            t_class* c = class_new("vtest_captioned", as_method(captioned_new), as_method(ptest::ui_free),
                                   sizeof(CaptionedBox), nullptr, A_GIMME, 0);
            jbox_initclass(c, 0);
            class_addmethod(c, as_method(captioned_getcaptioninfo), "getcaptioninfo", A_CANT, 0);
            class_register(gensym("box"), c);
            captionedClass() = c;
        }
        answer() = {};
        p = ptest::newPatcher();
        box = ptest::newBox(p, "vtest_captioned", {30, 40, 60, 20});
        v = newView(p, 300, 200);
        ASSERT_NE(v, nullptr);
        bc = patcherview_get_component(v)->boxComponentFromBox(&box->b_ob);
        ASSERT_NE(bc, nullptr);
    }
    void TearDown() override
    {
        frame_connect();
        BoxComponent::hideCaption();
        if (p)
            object_free(p);
        runMainQueue();
    }
    void show(t_jbox* b)
    {
        jbox_show_caption(b);
        runMainQueue();
    }
    const ToolbarCaptionComponent* shown() const
    {
        return dynamic_cast<const ToolbarCaptionComponent*>(BoxComponent::getCaption());
    }
    t_jpatcher* p = nullptr;
    t_jbox* box = nullptr;
    t_object* v = nullptr;
    BoxComponent* bc = nullptr;
};

TEST_F(Caption, ShowsTheBoxsTextBelowTheRectangleItNames)
{
    struct Case {
        const char* what;
        CaptionAnswer a;
        juce::Rectangle<int> relative;   // expected, relative to the box component (0: its side)
    };
    const Case cases[] = {
        {"a rectangle of its own", {"Gain", 4, 5, 20, 8}, {4, 5, 20, 8}},
        {"zero sides stand for the box's", {"Level", 2, 3, 0, 0}, {2, 3, 0, 0}},
        {"zero width only", {"Pan", 0, 0, 0, 7}, {0, 0, 0, 7}},
        {"text in UTF-8", {"Stärke \xE2\x86\x92", 1, 1, 10, 10}, {1, 1, 10, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        answer() = c.a;
        show(box);
        const ToolbarCaptionComponent* cap = shown();
        ASSERT_NE(cap, nullptr);
        EXPECT_EQ(cap->getText(), juce::String::fromUTF8(c.a.text.c_str()));
        ASSERT_GT(bc->getWidth(), 0);
        juce::Rectangle<int> want = c.relative + bc->getScreenPosition();
        if (want.getWidth() == 0)
            want.setWidth(bc->getWidth());
        if (want.getHeight() == 0)
            want.setHeight(bc->getHeight());
        EXPECT_EQ(cap->getShowBelowLocation(), want);
        EXPECT_EQ(BoxComponent::getCaptionRect(), want);
    }
}

TEST_F(Caption, OneCaptionKeptForTheSameAskAndReplacedForAnother)
{
    answer() = {"Gain", 0, 0, 10, 10};
    show(box);
    juce::Component::SafePointer<juce::Component> first(BoxComponent::getCaption());
    ASSERT_NE(first.getComponent(), nullptr);
    show(box);
    EXPECT_EQ(BoxComponent::getCaption(), first.getComponent()) << "the same text at the same place keeps it";

    struct Change {
        const char* what;
        CaptionAnswer a;
    };
    const Change changes[] = {
        {"other text", {"Gain!", 0, 0, 10, 10}},
        {"other place", {"Gain!", 1, 0, 10, 10}},
        {"other size", {"Gain!", 1, 0, 11, 10}},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        juce::Component::SafePointer<juce::Component> before(BoxComponent::getCaption());
        answer() = c.a;
        show(box);
        EXPECT_EQ(before.getComponent(), nullptr) << "the old caption is gone";
        ASSERT_NE(shown(), nullptr);
        EXPECT_EQ(shown()->getText(), juce::String(c.a.text));
    }

    // a second box's caption replaces the first: one in the whole program
    t_jbox* other = ptest::newBox(p, "vtest_captioned", {150, 100, 40, 20});
    runMainQueue();
    juce::Component::SafePointer<juce::Component> before(BoxComponent::getCaption());
    answer() = {"Other", 0, 0, 0, 0};
    show(other);
    EXPECT_EQ(before.getComponent(), nullptr);
    ASSERT_NE(shown(), nullptr);
    EXPECT_EQ(shown()->getText(), "Other");
}

TEST_F(Caption, HiddenByTheBoxByTheViewsEndAndNeverShownWithoutAnAnswer)
{
    answer() = {"Gain", 0, 0, 10, 10};
    show(box);
    ASSERT_NE(BoxComponent::getCaption(), nullptr);
    jbox_hide_caption(box);
    runMainQueue();
    EXPECT_EQ(BoxComponent::getCaption(), nullptr);
    EXPECT_TRUE(BoxComponent::getCaptionText().isEmpty());

    // a box that does not answer "getcaptioninfo" shows none
    PaintBox* plain = newPaintBox(p, {150, 100, 40, 20}, {1, 0, 0, 1});
    runMainQueue();
    show(&plain->ui.b);
    EXPECT_EQ(BoxComponent::getCaption(), nullptr);

    // without the frame's hooks nothing shows, and nothing breaks
    view_setframehooks(nullptr);
    show(box);
    EXPECT_EQ(BoxComponent::getCaption(), nullptr);
    frame_connect();

    // the view's end takes the caption with it
    show(box);
    ASSERT_NE(BoxComponent::getCaption(), nullptr);
    juce::Component::SafePointer<juce::Component> cap(BoxComponent::getCaption());
    object_free(p);
    p = nullptr;
    runMainQueue();
    EXPECT_EQ(cap.getComponent(), nullptr);
    EXPECT_EQ(BoxComponent::getCaption(), nullptr);
}

TEST_F(Caption, ATextFillingTheWholeBufferEndsInsideIt)
{
    answer() = {std::string(300, 'x'), 0, 0, 10, 10};
    show(box);
    ASSERT_NE(shown(), nullptr);
    EXPECT_EQ(shown()->getText(), juce::String(std::string(127, 'x')));
}

}  // namespace
