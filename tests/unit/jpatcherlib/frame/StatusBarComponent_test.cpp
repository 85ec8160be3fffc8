// The status bar and its clue listener: every bar hears the clue window's
// text; the bar of the active window shows it, the others go blank; other
// notices are ignored; a long text ends in an ellipsis and the tooltip holds
// it whole.
#include <gtest/gtest.h>

#include "frame_test_support.h"
#include "patcher_test_support.h"
#include "jpatcherlib/frame/StatusBarComponent.h"

namespace {

// An object with two symbol attributes takes the place of the clue source, and the tests drive the
// bars by setting those attributes. SetUp registers the object and names it as the source before a
// bar is made; TearDown withdraws the source before freeing the object, so it cannot be asked for
// once it is gone. Which bar counts as active is decided by the static isActiveWindow hook, which
// each test replaces.
struct Clue {
    t_object ob;
    void* obex;
    t_symbol* text;
    t_symbol* other;
};
t_class* s_clue = nullptr;
Clue* s_instance = nullptr;
// Answers null between tests, when there is no object.
t_object* clueInstance() { return s_instance ? &s_instance->ob : nullptr; }

class StatusBar : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        if (!s_clue) {
            s_clue = class_new("statusbartest_clue", nullptr, nullptr, sizeof(Clue), nullptr, 0);
            class_obexoffset_set(s_clue, offsetof(Clue, obex));
            class_addattr(s_clue, attr_offset_new("text", gensym("symbol"), 0, nullptr, nullptr, offsetof(Clue, text)));
            class_addattr(s_clue, attr_offset_new("other", gensym("symbol"), 0, nullptr, nullptr, offsetof(Clue, other)));
            class_register(gensym("nobox"), s_clue);
        }
        s_instance = static_cast<Clue*>(object_alloc(s_clue));
        // Registration lets listeners attach to the object and hear its attribute changes. The
        // unique name avoids a clash with other registered objects.
        object_register(gensym("nobox"), symbol_unique(), s_instance);
        jcluelistener_setcluesource(clueInstance);
        savedActive = StatusBarComponent::isActiveWindow;
    }
    void TearDown() override
    {
        // Put back because a test's lambda may hold a reference to a local variable that no longer
        // exists.
        StatusBarComponent::isActiveWindow = savedActive;
        jcluelistener_setcluesource(nullptr);
        object_unregister(s_instance);
        object_free(s_instance);
        s_instance = nullptr;
    }
    std::function<bool(juce::Component*)> savedActive;
};

TEST_F(StatusBar, TheActiveWindowsBarShowsTheClueAndTheOthersGoBlank)
{
    juce::Component windowA, windowB;
    windowA.setSize(300, 100);
    windowB.setSize(300, 100);
    StatusBarComponent a, b, hidden;
    windowA.addAndMakeVisible(a);
    windowB.addAndMakeVisible(b);
    // Added without being made visible, in the same window as b, so visibility is the only
    // difference between the two.
    windowB.addChildComponent(hidden);
    juce::Component* active = &windowA;
    // Captured by reference, so assigning active switches windows without telling the bars. They
    // notice at the next clue.
    StatusBarComponent::isActiveWindow = [&active](juce::Component* top) { return top == active; };

    object_attr_setsym(s_instance, gensym("text"), gensym("Sends a bang"));
    EXPECT_EQ(a.getText(), "Sends a bang");
    EXPECT_EQ(b.getText(), "");
    active = &windowB;
    EXPECT_EQ(a.getText(), "Sends a bang");   // kept until the next clue
    object_attr_setsym(s_instance, gensym("text"), gensym("Counts"));
    EXPECT_EQ(a.getText(), "");
    EXPECT_EQ(b.getText(), "Counts");
    EXPECT_EQ(hidden.getText(), "Counts");   // a hidden bar still hears and keeps it
    object_attr_setsym(s_instance, gensym("other"), gensym("ignored"));
    EXPECT_EQ(b.getText(), "Counts");

    StatusBarComponent alone;   // no window around it: nothing shows
    object_attr_setsym(s_instance, gensym("text"), gensym("Alone"));
    EXPECT_EQ(alone.getText(), "");
}

TEST_F(StatusBar, ALongTextEndsInAnEllipsisAndTheTooltipHoldsItWhole)
{
    juce::Component window;
    window.setSize(200, 20);
    StatusBarComponent bar;
    window.addAndMakeVisible(bar);
    bar.setBounds(0, 0, 200, 20);
    StatusBarComponent::isActiveWindow = [](juce::Component*) { return true; };
    // Forty times six characters, 240 in all, far too wide for a bar of 200 pixels.
    const juce::String text = juce::String::repeatedString("words ", 40);
    bar.setMessage(text);
    EXPECT_EQ(bar.getTooltip(), text);
    juce::Image img = ftest::render(bar);
    ftest::savePng(img, "qor_statusbar.png");
    // Dark pixels are taken as ink. The last six columns, from x = 194, must have none, so the
    // text has to be cut before the margin; rows near the top and bottom edges are left out of the
    // count.
    int darkInMargin = 0, dark = 0;
    for (int x = 0; x < 200; ++x)
        for (int y = 3; y < 17; ++y)
            if (img.getPixelAt(x, y).getBrightness() < 0.35f)
                (x >= 200 - 6 ? darkInMargin : dark)++;
    EXPECT_GT(dark, 50);
    EXPECT_EQ(darkInMargin, 0);
}

}  // namespace
