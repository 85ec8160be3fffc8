// The services of the floors above as the views see them: without hooks no
// bubble is made, a bubble handed back is deleted at once and frame calls do
// nothing; with the windows folder's hooks a bubble is a message bubble that
// shows its text. Puts the windows and frame folders' hooks back after each test.
#include <gtest/gtest.h>

#include "jpatcherlib/frame/frame_startup.h"
#include "jpatcherlib/view/view_hooks.h"
#include "jpatcherlib/windows/MyBubbleComponent.h"
#include "jpatcherlib/windows/windows_startup.h"

namespace {

class ViewHooks : public ::testing::Test {
protected:
    void TearDown() override
    {
        windows_connect();
        frame_connect();
    }
};

TEST_F(ViewHooks, WithoutHooksThereAreNoBubblesAndNoFrames)
{
    view_setbubblehooks(nullptr);
    view_setframehooks(nullptr);
    EXPECT_EQ(viewhook_bubblenew(0, 0, 0, false), nullptr);
    auto* c = new juce::Component();
    juce::Component::SafePointer<juce::Component> alive(c);
    viewhook_bubbledismiss(c);
    EXPECT_EQ(alive.getComponent(), nullptr) << "a bubble handed back without hooks is deleted";
    viewhook_bubblesettext(nullptr, "x");
    viewhook_framemake(nullptr);
    viewhook_framefree(nullptr);
    int frame = 0;
    viewhook_framepatchernotify(&frame, nullptr);
    viewhook_frameviewattrchanged(&frame, nullptr, 1);
    EXPECT_EQ(frame, 0);
}

TEST_F(ViewHooks, TheWindowsFolderMakesMessageBubbles)
{
    windows_connect();
    std::unique_ptr<juce::Component> b(viewhook_bubblenew(0, 250, 1500, true));
    ASSERT_NE(b, nullptr);
    auto* bubble = dynamic_cast<MyBubbleMessageComponent*>(b.get());
    ASSERT_NE(bubble, nullptr);
    viewhook_bubblesettext(b.get(), "42");
    int w = 0, h = 0;
    bubble->getContentSize(w, h);
    EXPECT_GT(w, 0) << "the text was laid out";
    EXPECT_GT(h, 0);
}

}  // namespace
