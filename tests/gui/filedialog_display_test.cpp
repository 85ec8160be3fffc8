// The save-as dialog on a real display (run under xvfb-run), reached through
// a dirty window's close and its save advice: the user's answer in the
// dialog decides between saving into the chosen folder and refusing the close;
// the save dialog remembers its folder under the save key either way.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/app/filedialog.h"
#include "jpatcherlib/windows/jwind.h"
#include "juceext/FileDialogs.h"
#include "juceext/XDisplay.h"
#include "qor/qor_fileformat.h"
#include "qor/qor_filedialog.h"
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

// The save dialog's format menu: one entry per offered format, the suggested
// name's format first; choosing another gives the name that format's suffix
// and the dialog answers its type. Text alone offers no menu.
TEST_F(SaveDialogOnDisplay, TheFormatMenuSetsTheSavedFilesSuffixAndType)
{
    constexpr t_fourcc ta = 0x54514161;   // 'TQAa'
    constexpr t_fourcc tb = 0x54514262;   // 'TQBb'
    fileformat_add(gensym(".tqa"), gensym("TQAa"), 0, gensym("Test A Document"), gensym("textfile"));
    fileformat_add(gensym(".tqb"), gensym("TQBb"), 0, gensym("Test B Document"), gensym("textfile"));

    struct Seen {
        juce::StringArray entries;
        juce::String nameAfterChoice;
        bool menu = false;
    } seen;
    auto respond = [this, &seen](int choose) {
        qor::dialogs::setResponder([this, &seen, choose](juce::Component& dialog) {
            ++dialogsShown;
            auto* browser = qor::dialogs::browserOf(dialog);
            if (browser != nullptr)
                browser->setRoot(folder);
            juce::ComboBox* menu = qor::dialogs::formatMenuOf(dialog);
            seen.menu = menu != nullptr;
            if (menu != nullptr) {
                for (int i = 0; i < menu->getNumItems(); ++i)
                    seen.entries.add(menu->getItemText(i));
                if (choose > 0)
                    menu->setSelectedId(choose, juce::sendNotificationSync);
            }
            if (browser != nullptr)
                seen.nameAfterChoice = browser->getSelectedFile(0).getFileName();
            if (menu != nullptr) {   // a picture of the dialog with its menu, for a look
                const juce::Image shot = dialog.createComponentSnapshot(dialog.getLocalBounds());
                juce::File f = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                   .getChildFile("qor_save_formats.png");
                f.deleteFile();
                juce::FileOutputStream out(f);
                juce::PNGImageFormat().writeImageToStream(shot, out);
            }
            if (auto* b = qor::dialogs::buttonOf(dialog, "Save"))
                b->triggerClick();
            else
                dialog.exitModalState(0);
        });
    };

    // suggested "song.tqb": its format comes first; choosing the second entry renames it
    t_fourcc types[2] = {ta, tb};
    char name[MAX_PATH_CHARS] = "song.tqb";
    short path = 0;
    t_fourcc type = 0;
    respond(2);
    ASSERT_EQ(saveasdialog_extended(name, &path, &type, types, 2), 0);
    ASSERT_TRUE(seen.menu);
    EXPECT_EQ(seen.entries, juce::StringArray({"Test B Document (.tqb)", "Test A Document (.tqa)"}));
    EXPECT_EQ(seen.nameAfterChoice, "song.tqa");
    EXPECT_STREQ(name, "song.tqa");
    EXPECT_EQ(path, folderId);
    EXPECT_EQ(type, ta);

    // a name typed without a suffix gets the chosen format's
    seen = {};
    std::snprintf(name, sizeof name, "%s", "plain");
    type = 0;
    respond(0);
    ASSERT_EQ(saveasdialog_extended(name, &path, &type, types, 2), 0);
    EXPECT_STREQ(name, "plain.tqa");
    EXPECT_EQ(type, ta);

    // plain text: no menu, the type is text
    seen = {};
    t_fourcc text[1] = {0x54455854};   // 'TEXT'
    std::snprintf(name, sizeof name, "%s", "notes.txt");
    type = 0;
    respond(0);
    ASSERT_EQ(saveasdialog_extended(name, &path, &type, text, 1), 0);
    EXPECT_FALSE(seen.menu);
    EXPECT_STREQ(name, "notes.txt");
    EXPECT_EQ(type, text[0]);
    EXPECT_EQ(dialogsShown, 3);
}

}  // namespace

namespace {

// The caller's prompt is the dialog's title, for the save and the open dialog;
// without one the dialog keeps its own title.
TEST_F(SaveDialogOnDisplay, PromptTextsTitleTheDialogs)
{
    std::vector<std::string> titles;
    qor::dialogs::setResponder([&titles](juce::Component& dialog) {
        titles.push_back(dialog.getName().toStdString());
        dialog.exitModalState(0);
    });
    t_fourcc types[1] = {0x54455854};   // 'TEXT'
    char name[MAX_PATH_CHARS] = "a.txt";
    short path = folderId;
    t_fourcc type = 0;
    saveas_promptset("Save the collective");
    saveas_messageset("Every file it needs goes inside");
    open_promptset("Choose a patcher");
    saveasdialog_extended(name, &path, &type, types, 1);
    open_dialog(name, &path, &type, types, 1);
    saveas_promptset(nullptr);
    open_promptset(nullptr);
    saveas_messageset(nullptr);
    saveasdialog_extended(name, &path, &type, types, 1);
    open_dialog(name, &path, &type, types, 1);
    ASSERT_EQ(titles.size(), 4u);
    EXPECT_EQ(titles[0], "Save the collective");
    EXPECT_EQ(titles[1], "Choose a patcher");
    EXPECT_EQ(titles[2], "Save As");
    EXPECT_EQ(titles[3], "Open");
}

}  // namespace
