// The message bar on its own: shown and hidden by its messages, the
// don't-show-again choice kept in the preferences, links replaced, a long text
// cut before the clear button, and the clear button's press-drag-release.
#include <gtest/gtest.h>

#include "frame_test_support.h"
#include "patcher_test_support.h"
#include "prefs_support.h"
#include "core/app/preferences.h"
#include "jpatcherlib/frame/MessageBarComponent.h"

namespace {

struct Heard final : MessageBarComponentListener {
    int clicked = 0, cleared = 0, links = 0;
    void messageBarClicked(MessageBarComponent*) override { ++clicked; }
    void messageBarClearButtonClicked(MessageBarComponent*) override { ++cleared; }
    void messageBarLinkButtonClicked(MessageBarComponent*, juce::Button*) override { ++links; }
};

class MessageBar : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        prefstest::configRoot();   // the simple preferences live in a temporary folder
        simpleprefs_init();
        bar.setSize(500, 0);
        bar.addListener(&heard);
    }
    MessageBarComponent bar;
    Heard heard;
};

TEST(MessageBarShowing, MessagesShowAndHideTheBar)
{
    struct Case {
        const char* title;
        const char* message;
        const char* link;
        int height;
        bool hasLink;
    };
    const Case cases[] = {
        {"metro", "bad argument", "", 26, false},
        {"metro", "", "Help", 0, false},          // an empty text hides even with a title and link
        {"", "file missing", "Locate", 26, true},
        {"", "file missing", "", 26, false},      // the earlier link goes
    };
    MessageBarComponent bar;
    bar.setSize(400, 0);
    for (const Case& c : cases) {
        bar.setMessage(c.title, c.message, c.link, c.link[0] ? "qor:locate" : "", nullptr, {});
        EXPECT_EQ(bar.getHeight(), c.height) << c.message << "/" << c.link;
        EXPECT_EQ(bar.getLinkButton() != nullptr, c.hasLink) << c.message << "/" << c.link;
    }
}

TEST_F(MessageBar, DontShowAgainKeepsLaterMessagesOfThatIdHiddenUntilUnticked)
{
    t_symbol* id = gensym("messagebar_test_choice");
    dictionary_appendlong(simpleprefs_dictionary(), id, 0);
    bar.setMessage("", "first", "", "", id, "Never again");
    ASSERT_NE(bar.getCheckBox(), nullptr);
    EXPECT_EQ(bar.getCheckBox()->getButtonText(), "Never again");
    bar.setMessage("", "second", "", "", id, "Other label");
    EXPECT_EQ(bar.getCheckBox()->getButtonText(), "Never again");   // the first label stays

    auto tick = [this](bool on) {
        bar.getCheckBox()->setToggleState(on, juce::dontSendNotification);
        bar.buttonClicked(bar.getCheckBox());
    };
    tick(true);
    t_atom_long stored = 0;
    dictionary_getlong(simpleprefs_dictionary(), id, &stored);
    EXPECT_EQ(stored, 1);
    EXPECT_EQ(heard.clicked + heard.cleared + heard.links, 0);   // the box is the bar's own business
    tick(false);
    dictionary_getlong(simpleprefs_dictionary(), id, &stored);
    EXPECT_EQ(stored, 0);
    tick(true);

    bar.setMessage("", "third", "", "", id, {});
    EXPECT_EQ(bar.getHeight(), 0);
    EXPECT_EQ(bar.getCheckBox(), nullptr);
    dictionary_appendlong(simpleprefs_dictionary(), id, 0);
    bar.setMessage("", "fourth", "", "", id, {});
    EXPECT_EQ(bar.getHeight(), 26);
}

TEST_F(MessageBar, ALongTextEndsBeforeTheClearButtonAndTheLinkStaysInside)
{
    const juce::String text = juce::String::repeatedString("much too long ", 60);
    bar.setMessage("", text, "More", "qor:more", nullptr, {});
    ASSERT_NE(bar.getLinkButton(), nullptr);
    EXPECT_EQ(bar.hyperLinkWidth(), 500 - 36);
    EXPECT_EQ(bar.getLinkButton()->getX(), 500 - 6);

    bar.setMessage("", "short", "More", "qor:more", nullptr, {});
    EXPECT_LT(bar.getLinkButton()->getX(), 100);
    EXPECT_EQ(bar.getLinkButton()->getX(), bar.hyperLinkWidth() + 30);   // 14 after the text, which starts at 16

    // the text is cut with an ellipsis: nothing dark is drawn in the 22 pixels before the right edge
    bar.setMessage("", text, "", "", nullptr, {});
    juce::Image img = ftest::render(bar);
    ftest::savePng(img, "qor_messagebar_long.png");
    int dark = 0, darkNearEnd = 0;
    for (int x = 0; x < 500; ++x)
        for (int y = 4; y < 22; ++y)
            if (img.getPixelAt(x, y).getBrightness() < 0.3f) {
                ++dark;
                if (x >= 500 - 22 && x < 500 - 19)   // between the text and the clear button
                    ++darkNearEnd;
            }
    EXPECT_GT(dark, 100);
    EXPECT_EQ(darkNearEnd, 0);
    // the pale yellow strip, and the grey clear button at the right end
    EXPECT_TRUE(ftest::close(img.getPixelAt(4, 2), juce::Colour(255, 241, 180)));
    EXPECT_TRUE(ftest::close(img.getPixelAt(483, 13), juce::Colour(128, 128, 128), 40));
}

TEST_F(MessageBar, TheClearButtonClearsOnlyWhenReleasedOverIt)
{
    bar.setMessage("", "clear me", "", "", nullptr, {});
    struct Path {
        std::vector<juce::Point<int>> drags;
        int cleared;
    };
    const Path paths[] = {
        {{}, 1},
        {{{200, 10}}, 0},                 // dragged off
        {{{200, 10}, {490, 12}}, 1},      // and back on
        {{{490, 40}}, 0},                 // below the bar
    };
    int total = 0;
    for (const Path& path : paths) {
        bar.mouseDown(ftest::mouseAt(bar, 488, 13));
        for (auto p : path.drags)
            bar.mouseDrag(ftest::mouseAt(bar, p.x, p.y));
        bar.mouseUp(ftest::mouseAt(bar, 0, 0));
        total += path.cleared;
        EXPECT_EQ(heard.cleared, total) << path.drags.size();
        EXPECT_FALSE(bar.isClearHighlighted());
    }
    EXPECT_EQ(heard.clicked, 0);
    bar.mouseDown(ftest::mouseAt(bar, 100, 13));
    EXPECT_EQ(heard.clicked, 1);
}

}  // namespace
