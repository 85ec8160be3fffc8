// The window floor's services as the commands see them: without hooks the
// clue calls do nothing and find no clue, there is no top window and the
// editor dialog answers cancelled; with hooks each call reaches its hook with
// its arguments. Puts the windows folder's hooks back after each test.
#include <gtest/gtest.h>

#include <string>

#include "jpatcherlib/commands/commands_hooks.h"
#include "jpatcherlib/windows/windows_startup.h"

namespace {

struct Seen {
    int clears = 0;
    std::string written;
    long usertext = -1;
    std::string asked;
    long editorflags = -1;
};
Seen s_seen;

class CommandsHooks : public ::testing::Test {
protected:
    void SetUp() override { s_seen = {}; }
    void TearDown() override { windows_connect(); }
};

TEST_F(CommandsHooks, WithoutHooksNothingHappensAndTheAnswersAreEmpty)
{
    commands_sethooks(nullptr);
    commandshook_clueclear();
    commandshook_cluewritetext(1, "head", "text");
    const char* headline = "stale";
    const char* text = "stale";
    commandshook_cluegetmessage("commands", "copy", &headline, &text);
    EXPECT_EQ(headline, nullptr);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(commandshook_topwindow(), nullptr);
    juce::Component c;
    EXPECT_EQ(commandshook_windowofcomponent(&c), nullptr);
    static int visits = 0;
    commandshook_foreachdocumentwindow([](juce::DocumentWindow&, bool) { ++visits; });
    EXPECT_EQ(visits, 0);
    char* edited = nullptr;
    EXPECT_EQ(commandshook_boxeditorwindow(nullptr, nullptr, "title", "text", 0, &edited), -1);
    EXPECT_EQ(edited, nullptr);
}

TEST_F(CommandsHooks, EachCallReachesItsHook)
{
    t_commands_hooks h {};
    h.clue_clear = [] { ++s_seen.clears; };
    h.clue_writetext = [](long user, const char* head, const char* text) {
        s_seen.usertext = user;
        s_seen.written = std::string(head) + "|" + text;
    };
    h.clue_getmessage = [](const char* cls, const char* id, const char** head, const char** text) {
        s_seen.asked = std::string(cls) + "/" + id;
        *head = "Copy";
        *text = "copies";
    };
    h.boxeditorwindow = [](t_object*, t_object*, const char*, const char*, long flags, char**) -> long {
        s_seen.editorflags = flags;
        return 0;
    };
    commands_sethooks(&h);
    commandshook_clueclear();
    commandshook_cluewritetext(1, "head", "text");
    const char* headline = nullptr;
    const char* text = nullptr;
    commandshook_cluegetmessage("commands", "copy", &headline, &text);
    EXPECT_EQ(s_seen.clears, 1);
    EXPECT_EQ(s_seen.usertext, 1);
    EXPECT_EQ(s_seen.written, "head|text");
    EXPECT_EQ(s_seen.asked, "commands/copy");
    EXPECT_STREQ(headline, "Copy");
    EXPECT_STREQ(text, "copies");
    EXPECT_EQ(commandshook_boxeditorwindow(nullptr, nullptr, "t", "d", 7, nullptr), 0);
    EXPECT_EQ(s_seen.editorflags, 7);
    // a hook left out answers as none
    EXPECT_EQ(commandshook_topwindow(), nullptr);
}

}  // namespace
