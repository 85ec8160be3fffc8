// The save-as dialog on a real display (run under xvfb-run), reached through
// a dirty window's close and its save advice: the user's answer in the
// dialog decides between saving into the chosen folder and refusing the close;
// the save dialog remembers its folder under the save key either way.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <string>

#include "core/app/filedialog.h"
#include "jpatcherlib/windows/jwind.h"
#include "juceext/FileDialogs.h"
#include "juceext/XDisplay.h"
#include "qor/qor_path.h"
#include "window_owner_double.h"

using namespace windowtest;

namespace {

constexpr t_fourcc k_savekey = 0x71736176;   // 'qsav'

bool contains(const std::string& entry)
{
    return std::find(log().begin(), log().end(), entry) != log().end();
}

class SaveDialogOnDisplay : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        startToolkit();
        jwind_initclass();
        qor::dialogs::install();
    }
    void SetUp() override
    {
        ASSERT_TRUE(qor::xdisplay::available()) << "gui tests run on an X display (xvfb-run -a)";
        log().clear();
        alerts_setplatform(respond);
        char tmpl[] = "/tmp/qor_savedialog_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        folder = juce::File(tmpl);
        char name[MAX_PATH_CHARS] = {0};
        ASSERT_EQ(path_frompathname(tmpl, &folderId, name), 0);
    }
    void TearDown() override
    {
        qor::dialogs::setResponder({});
        alerts_setplatform(nullptr);
        for (long i = jwind_getcount() - 1; i >= 0; --i)
            if (auto* w = reinterpret_cast<t_jwind*>(jwind_getat(i))) {
                if (auto* o = reinterpret_cast<Owner*>(w->owner))
                    o->dirty = 0;
                jwind_close(w);
            }
        folder.deleteRecursively();
    }
    // The user answers the dialog: goes to the test's folder, types a name
    // (or none) and presses the button.
    void answerDialog(const juce::String& fileName, const juce::String& button)
    {
        qor::dialogs::setResponder([this, fileName, button](juce::Component& dialog) {
            ++dialogsShown;
            dialogWasModal = dialog.isCurrentlyModal();
            if (auto* browser = qor::dialogs::browserOf(dialog)) {
                browser->setRoot(folder);
                if (fileName.isNotEmpty())
                    browser->setFileName(fileName);
            }
            if (auto* b = qor::dialogs::buttonOf(dialog, button))
                b->triggerClick();
            else
                dialog.exitModalState(0);
        });
    }
    juce::File folder;
    short folderId = 0;
    int dialogsShown = 0;
    bool dialogWasModal = false;
};

TEST_F(SaveDialogOnDisplay, SavingInTheDialogSavesThereAndCloses)
{
    Owner* o = openWindow("notes", 1);
    object_method(o->wind, gensym("vis"));
    adviceAnswer() = 1;   // "Save"
    answerDialog("kept.qorpat", "Save");
    EXPECT_EQ(jwind_close(reinterpret_cast<t_jwind*>(o->wind)), 0);
    EXPECT_EQ(dialogsShown, 1);
    EXPECT_TRUE(dialogWasModal);
    EXPECT_TRUE(contains("saveto notes kept.qorpat " + std::to_string(folderId)));
    EXPECT_TRUE(contains("close notes")) << "saved, the window closes";
    short remembered = 0;
    char cancelled = 1;
    ASSERT_EQ(filedialog_remembered(k_savekey, &remembered, &cancelled), 0);
    EXPECT_EQ(remembered, folderId);
    EXPECT_EQ(cancelled, 0);
}

TEST_F(SaveDialogOnDisplay, CancellingTheDialogKeepsTheWindowAndItsChanges)
{
    Owner* o = openWindow("draft", 1);
    object_method(o->wind, gensym("vis"));
    const long before = jwind_getcount();
    adviceAnswer() = 1;
    answerDialog({}, "Cancel");
    EXPECT_EQ(jwind_close(reinterpret_cast<t_jwind*>(o->wind)), -1);
    EXPECT_EQ(dialogsShown, 1);
    EXPECT_EQ(jwind_getcount(), before);
    EXPECT_EQ(o->dirty, 1);
    for (const std::string& e : log())
        EXPECT_EQ(e.rfind("saveto", 0), std::string::npos) << e;
    char cancelled = 0;
    ASSERT_EQ(filedialog_remembered(k_savekey, nullptr, &cancelled), 0);
    EXPECT_EQ(cancelled, 1);
}

}  // namespace
