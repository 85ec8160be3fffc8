// The standard dialogs with no display: test suppression answers at once
// (the name-and-password dialog excepted), an unsuppressed dialog answers
// cancelled with a log line, the file dialogs' codes through a platform
// double; the name-and-password content's layout, copies and keys.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "console_capture.h"
#include "core/app/filedialog.h"
#include "jpatcherlib/windows/NameAndPasswordContentComponent.h"
#include "jpatcherlib/windows/jdialog.h"
#include "juceext/XDisplay.h"
#include "patcher_test_support.h"
#include "window_owner_double.h"

namespace {

// Checks the codes the standard dialogs return when no user can answer, along with the outputs
// they write or leave alone and the lines they log. Two functions stand in for the platform's save
// and open dialogs: a test puts the wanted code in g_answer, makes the jdialog call, then reads
// what the doubles left in the other globals. The fixture resets these globals before each test
// and removes suppression and doubles afterwards, as both would carry over. The name-and-password
// content is built directly, and the message queue has to run before its edits can be read.
short g_answer = 0;
int g_calls = 0;
char g_lastchoosefolder = -1;

// Fills in name and folder only when the answer is 0, so a cancelled save leaves the caller's
// values as they were. The raw code goes back to the caller; turning 1 into -1 is
// jdialog_savefile's part.
short fakeSave(char* name, short* path, t_fourcc*, const t_fourcc*, short, short, const char*, char)
{
    ++g_calls;
    if (g_answer == 0) {
        std::strcpy(name, "chosen.txt");
        *path = 7;
    }
    return g_answer;
}

// Serves both jdialog_getfile and jdialog_choosefolder, which are told apart by the choosefolder
// flag, kept here for the test to read. The folder is written before the answer is looked at, so a
// cancelled dialog still reports 9.
short fakeOpen(char* name, short* path, t_fourcc*, const t_fourcc*, short, short, char choosefolder)
{
    ++g_calls;
    g_lastchoosefolder = choosefolder;
    *path = 9;
    if (g_answer == 0)
        std::strcpy(name, "opened.txt");
    return g_answer;
}

// The editors tell their listeners through the message queue: deliver until
// the condition holds (bounded).
bool deliverUntil(const std::function<bool()>& done)
{
    // Asks before each slice, so a condition that already holds costs no waiting; 200 slices of 5
    // ms give up after about a second.
    for (int i = 0; i < 200 && !done(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    return done();
}

class Dialogs : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        windowtest::startToolkit();
        g_calls = 0;
        g_answer = 0;
        g_lastchoosefolder = -1;
    }
    void TearDown() override
    {
        filedialog_suppress(0);
        filedialog_setplatform(nullptr, nullptr);
    }
};

TEST_F(Dialogs, SuppressedDialogsAnswerAtOnceAndShowNothing)
{
    filedialog_setplatform(fakeSave, fakeOpen);
    filedialog_suppress(1);
    // A marker address that this test only compares and never reads through: if the suppressed
    // text dialog wrote its output, the pointer would differ.
    char* text = reinterpret_cast<char*>(0x1);
    EXPECT_EQ(jdialog_showtext("Name?", "x", 0, &text), 0);
    EXPECT_EQ(text, reinterpret_cast<char*>(0x1)) << "output untouched";
    char name[MAX_PATH_CHARS] = "keep";
    short path = 3;
    t_fourcc type = 0;
    EXPECT_EQ(jdialog_savefile(name, &path, &type, nullptr, 0, nullptr, 0, "x"), -1);
    EXPECT_EQ(jdialog_getfile(name, &path, &type, nullptr, 0, 0, nullptr, "Open"), -1);
    EXPECT_EQ(jdialog_choosefolder(&path, 0), -1);
    t_jpatcher* p = ptest::newPatcher();
    t_jbox* b = ptest::newBox(p, "ptest_ui", {10, 10, 40, 20});
    EXPECT_EQ(jdialog_boxeditorwindow(&b->b_ob, nullptr, "Edit", "text", 0, &text), -1);
    object_free(p);
    EXPECT_EQ(g_calls, 0) << "no platform dialog was shown";
    EXPECT_STREQ(name, "keep");
    EXPECT_EQ(path, 3);
    // the name-and-password dialog is never suppressed: without a display it
    // reaches its own "no display" answer (on a display it would wait for the user)
    if (qor::xdisplay::available())
        GTEST_SKIP() << "runs without a display";
    qortest::ConsoleCapture capture;
    char n[64] = "", pw[64] = "";
    EXPECT_EQ(jdialog_getnameandpassword(n, pw, sizeof n), 0);
    EXPECT_EQ(capture.syslogCount("name and password dialog: no display to show it on, answered as cancelled\n"), 1u);
}

TEST_F(Dialogs, WithoutADisplayEachDialogAnswersCancelledWithALogLine)
{
    if (qor::xdisplay::available())
        GTEST_SKIP() << "runs without a display";
    struct Case {
        const char* line;
        std::function<long()> run;
        long cancelled;
    };
    char name[MAX_PATH_CHARS] = "";
    short path = 0;
    t_fourcc type = 0;
    char* text = nullptr;
    // The code for cancelled differs by dialog: 0 for text, -1 for save, 1 for open and choose
    // folder.
    const Case cases[] = {
        {"text dialog: no display to show it on, answered as cancelled\n",
         [&] { return jdialog_showtext("Name?", "", 0, &text); }, 0},
        {"save dialog: no display to show it on, answered as cancelled\n",
         [&] { return long(jdialog_savefile(name, &path, &type, nullptr, 0, nullptr, 0, "a")); }, -1},
        {"open dialog: no display to show it on, answered as cancelled\n",
         [&] { return long(jdialog_getfile(name, &path, &type, nullptr, 0, 0, nullptr, "Open")); }, 1},
        {"choose folder dialog: no display to show it on, answered as cancelled\n",
         [&] { return long(jdialog_choosefolder(&path, 0)); }, 1},
    };
    for (const Case& c : cases) {
        // A new capture per case keeps the counts apart; exactly one line is wanted, so a repeated
        // message fails as well.
        qortest::ConsoleCapture capture;
        EXPECT_EQ(c.run(), c.cancelled) << c.line;
        EXPECT_EQ(capture.syslogCount(c.line), 1u) << c.line;
    }
    EXPECT_EQ(text, nullptr);
}

TEST_F(Dialogs, FileDialogsAnswerThePlatformsCodes)
{
    filedialog_setplatform(fakeSave, fakeOpen);
    struct Case {
        short answer;
        short save, open, folder;
    };
    // Save turns the platform's 1 into -1, while open and choose folder hand it on unchanged.
    for (auto [answer, save, open, folder] : std::initializer_list<Case> {{0, 0, 0, 0}, {1, -1, 1, 1}}) {
        char name[MAX_PATH_CHARS] = "";
        short path = 0;
        t_fourcc type = 0;
        g_answer = answer;
        EXPECT_EQ(jdialog_savefile(name, &path, &type, nullptr, 0, nullptr, 0, "a.txt"), save) << answer;
        if (answer == 0) {
            EXPECT_STREQ(name, "chosen.txt");
            EXPECT_EQ(path, 7);
        }
        EXPECT_EQ(jdialog_getfile(name, &path, &type, nullptr, 0, 0, nullptr, "Open"), open) << answer;
        EXPECT_EQ(g_lastchoosefolder, 0);
        // fakeOpen sets the folder whatever the answer: it goes from 7 to 9 after an accepted
        // save, from 0 to 9 after a cancelled one.
        EXPECT_EQ(path, 9) << "the folder the dialog ended in, chosen or not";
        EXPECT_EQ(jdialog_choosefolder(&path, 0), folder) << answer;
        EXPECT_EQ(g_lastchoosefolder, 1);
    }
}

TEST_F(Dialogs, NameAndPasswordContentLaysOutCopiesAndEndsOnItsKeys)
{
    // Declared before the component because it writes the user's edits back into these variables,
    // so they have to outlive it.
    juce::String name = "ann", password = "", ignored;
    bool remember = false;
    NameAndPasswordContentComponent c("enter name and password", "Name:", "Password:", name, password, remember,
                                      "Remember Me", "Cancel", "Connect");
    EXPECT_EQ(c.getWidth(), 430);
    EXPECT_EQ(c.getHeight(), 220);
    EXPECT_TRUE(remember) << "Remember Me starts on";
    EXPECT_EQ(c.getNameLabel().getRight(), 175) << "right-aligned to x 170, five pixels wider than its text";
    EXPECT_EQ(c.getNameEditor().getBounds(), juce::Rectangle<int>(180, 75, 230, 25));
    EXPECT_EQ(c.getPasswordEditor().getBounds(), juce::Rectangle<int>(180, 105, 230, 25));
    EXPECT_EQ(c.getConnectButton().getBounds(), juce::Rectangle<int>(330, 180, 79, 23));
    EXPECT_EQ(c.getNameEditor().getText(), "ann");
    EXPECT_EQ(c.getPasswordEditor().getPasswordCharacter(), juce::juce_wchar(8226));

    // The true asks the editor to notify its listeners, and that notification is what updates the
    // copies.
    c.getPasswordEditor().setText("secret", true);
    c.getNameEditor().setText("bob", true);
    EXPECT_TRUE(deliverUntil([&] { return password == "secret" && name == "bob"; }))
        << "name " << name << ", password " << password;
    c.getRememberButton().triggerClick();
    EXPECT_TRUE(deliverUntil([&] { return !remember; }));

    struct KeyCase { juce::KeyPress key; int answer; };
    for (auto [key, answer] : std::initializer_list<KeyCase> {
             {juce::KeyPress(juce::KeyPress::returnKey), 1}, {juce::KeyPress(juce::KeyPress::escapeKey), 0}}) {
        // A new component for each key, since an answer once given would hide the next; -1 stands
        // for no answer yet.
        NameAndPasswordContentComponent d("t", "Name:", "Password:", ignored, ignored, remember, "R", "Cancel",
                                          "Connect");
        // The key goes to the password editor, where a user would be typing, so this also covers
        // its way from the editor to the content.
        d.getPasswordEditor().keyPressed(key);
        EXPECT_TRUE(deliverUntil([&] { return d.getAnswer() != -1; }));
        EXPECT_EQ(d.getAnswer(), answer) << key.getTextDescription();
    }
}

}  // namespace
