// Open and save dialogs: the one-shot settings reach the next dialog only, a
// dialog key remembers the folder the dialog ended in (and a cancel), the
// remembered folders go to "qordialogpaths.txt" and come back, suppressed
// dialogs answer at once. The platform dialog is a recording stand-in.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/app/filedialog.h"
#include "prefs_support.h"
#include "qor/qor_path.h"
#include "qor/qor_symbol.h"

namespace {

using namespace prefstest;

// Packs four characters into one number, the first in the highest byte: "TEXT" becomes 0x54455854.
// The array type accepts only literals of four characters plus the terminator, and the uint8_t
// casts keep characters above 127 from being sign-extended.
constexpr t_fourcc fourcc(const char (&s)[5])
{
    return (t_fourcc(uint8_t(s[0])) << 24) | (t_fourcc(uint8_t(s[1])) << 16) | (t_fourcc(uint8_t(s[2])) << 8) |
           t_fourcc(uint8_t(s[3]));
}

// What the stand-in dialog saw, and what it answers.
struct Seen {
    int calls = 0;
    // Starts at -1, so a test that expects folder 0 cannot pass unless a dialog was really
    // reached.
    short start = -1;
    std::string defname;
    std::vector<t_fourcc> types;
    char autoext = -1;
    t_fourcc typeOnEntry = 0;
};
Seen g_seen;
short g_answer = 0;          // 0 saved / chosen, else cancelled
short g_folder = 0;          // the folder the dialog ends in
t_fourcc g_choose = 0;       // the type the user picks (0: leave)
const char* g_name = "chosen.qorpat";

// Records its arguments first and then answers from the g_ variables, which a test sets before the
// call. The folder is handed back even on a cancel, while the name and type are written only when
// the answer is 0.
short fakeSave(char* name, short* path, t_fourcc* type, const t_fourcc* types, short ntypes, short folder,
               const char* defname, char autoext)
{
    ++g_seen.calls;
    g_seen.start = folder;
    // A std::string must not be built from a null pointer.
    g_seen.defname = defname ? defname : "";
    // Copied, because the list belongs to the caller and may be gone when the test looks at it.
    g_seen.types.assign(types, types + ntypes);
    g_seen.autoext = autoext;
    // Read before a picked type overwrites it below, so the test sees what the user would have
    // found preselected.
    g_seen.typeOnEntry = type ? *type : 0;
    *path = g_folder;
    if (g_answer == 0) {
        std::strcpy(name, g_name);
        if (g_choose && type)
            *type = g_choose;
    }
    return g_answer;
}

// Notes only the call and the start folder. The other fields of g_seen keep what an earlier save
// in the same test left there.
short fakeOpen(char* name, short* path, t_fourcc*, const t_fourcc*, short, short folder, char)
{
    ++g_seen.calls;
    g_seen.start = folder;
    *path = g_folder;
    if (g_answer == 0)
        std::strcpy(name, g_name);
    return g_answer;
}

class FileDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        boot();
        filedialog_setplatform(fakeSave, fakeOpen);
        filedialog_suppress(0);
        g_seen = {};
        g_answer = 0;
        g_folder = prefsPath();
        g_choose = 0;
    }
    void TearDown() override { filedialog_setplatform(nullptr, nullptr); }
};

TEST_F(FileDialogs, OneShotSettingsReachTheNextSaveDialogOnly)
{
    t_fourcc types[2] = {fourcc("JSON"), fourcc("TEXT")};
    char name[MAX_PATH_CHARS] = "patch.qorpat";
    short path = 0;
    t_fourcc type = fourcc("JSON");
    // Differs from the caller's own type, JSON, so the check below can tell which of the two
    // reached the dialog.
    saveas_setselectedtype(fourcc("TEXT"));
    // The 1 forces the folder, so it is used whatever the preference about the start folder says.
    saveasdialog_pathset(g_folder, 1);
    saveas_autoextension(0);
    ASSERT_EQ(saveasdialog_extended(name, &path, &type, types, 2), 0);
    EXPECT_EQ(g_seen.start, g_folder);
    EXPECT_EQ(g_seen.defname, "patch.qorpat") << "the name is proposed";
    EXPECT_EQ(g_seen.typeOnEntry, fourcc("TEXT")) << "the preselected type";
    EXPECT_EQ(g_seen.autoext, 0);
    EXPECT_STREQ(name, "chosen.qorpat");
    EXPECT_EQ(path, g_folder);

    // The next one starts afresh: no folder, and the caller's type is reset.
    saveas_autoextension(1);
    // Set to JSON again so that the 0 seen below must come from the call and not from a leftover
    // value.
    type = fourcc("JSON");
    ASSERT_EQ(saveasdialog_extended(name, &path, &type, types, 2), 0);
    EXPECT_EQ(g_seen.start, 0);
    EXPECT_EQ(g_seen.typeOnEntry, 0u);
    // Without force the start folder follows the preference (off by default).
    saveasdialog_pathset(g_folder, 0);
    saveasdialog_extended(name, &path, &type, types, 2);
    // The expected folder is worked out from the preference itself, so the check holds with the
    // preference on or off.
    EXPECT_EQ(g_seen.start, preferences_getchar("savedialogshowsfilelocation") ? g_folder : 0);
}

TEST_F(FileDialogs, AKeyRemembersTheFolderAndACancel)
{
    const t_fourcc key = fourcc("tst1");
    char name[MAX_PATH_CHARS] = "a.txt";
    short path = 0;
    t_fourcc type = 0;
    t_fourcc text[1] = {fourcc("TEXT")};
    dialog_setkey(key);
    ASSERT_EQ(saveasdialog_extended(name, &path, &type, text, 1), 0);
    short remembered = 0;
    // Starts at 1 so the 0 expected below must have been written by the call.
    char cancelled = 1;
    ASSERT_EQ(filedialog_remembered(key, &remembered, &cancelled), 0);
    EXPECT_EQ(remembered, g_folder);
    EXPECT_EQ(cancelled, 0);

    // Open dialogs with the key start where the last one ended.
    dialog_setkey(key);
    ASSERT_EQ(open_dialog(name, &path, &type, text, 1), 0);
    // Save and open dialogs share the remembered folders: the key was filled by a save and is used
    // here by an open.
    EXPECT_EQ(g_seen.start, g_folder);

    // The key is one-shot; a cancelled keyed save stores folder 0, cancelled.
    g_answer = 1;
    saveasdialog_extended(name, &path, &type, text, 1);
    EXPECT_EQ(filedialog_remembered(key, &remembered, &cancelled), 0);
    EXPECT_EQ(cancelled, 0) << "no key was set for this dialog";
    dialog_setkey(key);
    // This time the key is set, so the cancel replaces the folder remembered before.
    EXPECT_NE(saveasdialog_extended(name, &path, &type, text, 1), 0);
    filedialog_remembered(key, &remembered, &cancelled);
    EXPECT_EQ(remembered, 0);
    EXPECT_EQ(cancelled, 1);
    // A key that was never used gives -1, unlike a cancelled one, which is found and holds folder
    // 0.
    EXPECT_EQ(filedialog_remembered(fourcc("none"), &remembered, &cancelled), -1);
}

TEST_F(FileDialogs, PlainSaveOffersBinaryOrTextAndCountZeroIsText)
{
    struct Case {
        const char* name;
        t_fourcc pick;
        short flagAfter;
    };
    for (Case c : {Case{"binary", fourcc("qorb"), 2}, Case{"text", fourcc("TEXT"), 0}}) {
        g_choose = c.pick;
        char name[MAX_PATH_CHARS] = "p";
        // binary starts at 1, which is neither expected result, so both cases show that the flag
        // was written: 2 for the binary type and 0 for text.
        short path = 0, binary = 1;
        ASSERT_EQ(saveas_dialog(name, &path, &binary), 0) << c.name;
        EXPECT_EQ(binary, c.flagAfter) << c.name;
        // The order counts as well, with the binary type offered first.
        EXPECT_EQ(g_seen.types, (std::vector<t_fourcc>{fourcc("qorb"), fourcc("TEXT")})) << c.name;
    }
    char name[MAX_PATH_CHARS] = "p";
    short path = 0;
    t_fourcc type = 0;
    // Without a list of types the dialog still gets one, TEXT, so it does not open with nothing to
    // offer.
    ASSERT_EQ(saveasdialog_extended(name, &path, &type, nullptr, 0), 0);
    EXPECT_EQ(g_seen.types, std::vector<t_fourcc>{fourcc("TEXT")});
    g_answer = 1;
    // The caller may leave out the binary flag; the cancel comes back as 1.
    EXPECT_EQ(saveas_dialog(name, &path, nullptr), 1);
}

TEST_F(FileDialogs, SuppressedOrMissingDialogsAnswerCancelled)
{
    char name[MAX_PATH_CHARS] = "p";
    short path = 7;
    t_fourcc type = 0;
    t_fourcc text[1] = {fourcc("TEXT")};
    filedialog_suppress(1);
    EXPECT_EQ(saveasdialog_extended(name, &path, &type, text, 1), 1);
    EXPECT_EQ(open_dialog(name, &path, &type, text, 1), 1);
    // getfolder reports a suppressed dialog as -1, where the other two return 1.
    EXPECT_EQ(getfolder(&path), -1);
    EXPECT_EQ(g_seen.calls, 0);
    filedialog_suppress(0);
    // With suppression off again, the failures below come from the missing platform functions
    // alone.
    filedialog_setplatform(nullptr, nullptr);
    EXPECT_NE(saveasdialog_extended(name, &path, &type, text, 1), 0);
    EXPECT_NE(getfolder(&path), 0);
}

TEST_F(FileDialogs, RememberedFoldersAreSavedAndReadBack)
{
    short chosen = 0;
    ASSERT_EQ(getfolder(&chosen), 0);   // remembers 'fold'
    EXPECT_EQ(chosen, g_folder);
    char name[MAX_PATH_CHARS] = "p";
    short path = 0;
    t_fourcc type = 0;
    t_fourcc text[1] = {fourcc("TEXT")};
    // A second key next to 'fold', so the file can show that a cancelled entry is left out while a
    // real folder is kept.
    dialog_setkey(fourcc("gone"));
    g_answer = 1;
    saveasdialog_extended(name, &path, &type, text, 1);   // cancelled: not written
    fileutils_saveprefs();
    const std::string file = slurp(prefsFolder() / "qordialogpaths.txt");
    EXPECT_NE(file.find("qor setdialogpath fold "), std::string::npos) << file;
    EXPECT_EQ(file.find("gone"), std::string::npos) << file;

    // A short key read back is filled with blanks; a long one is cut to four.
    char full[MAX_PATH_CHARS] = {0};
    // fileutils_setdialogpath takes a path as text, so the folder number is turned into a name
    // first. The empty file name gives the folder itself.
    ASSERT_EQ(path_topathname(g_folder, "", full), 0);
    // "ab" is stored as 'ab' plus two blanks, and "abcdef" as 'abcd', so two long keys with the
    // same first four characters would share one entry.
    fileutils_setdialogpath(gensym("ab"), gensym(full));
    fileutils_setdialogpath(gensym("abcdef"), gensym(full));
    short remembered = 0;
    EXPECT_EQ(filedialog_remembered(fourcc("ab  "), &remembered, nullptr), 0);
    EXPECT_EQ(remembered, g_folder);
    EXPECT_EQ(filedialog_remembered(fourcc("abcd"), &remembered, nullptr), 0);
    fileutils_setdialogpath(gensym("miss"), gensym("/no/such/folder/anywhere"));
    // A folder that cannot be found stores nothing, so the key stays unknown and does not become
    // an entry with folder 0.
    EXPECT_EQ(filedialog_remembered(fourcc("miss"), &remembered, nullptr), -1);
}

}  // namespace

namespace {

TEST_F(FileDialogs, PromptAndMessageTextsAreKeptForEveryLaterDialog)
{
    // The four setters have the same signature, so a row can name its setter by pointer. slot is
    // the position of its text in the output order of filedialog_gettexts.
    struct Case {
        const char* (*set)(const char*);
        const char* text;
        int slot;   // 0 open prompt, 1 open message, 2 save prompt, 3 save message
    };
    const Case cases[] = {
        {open_promptset, "Pick a patcher", 0},
        {open_messageset, "Only patchers are listed", 1},
        {saveas_promptset, "Save the collective", 2},
        {saveas_messageset, "", 3},
    };
    for (const Case& c : cases) {
        std::string owned = c.text;   // the caller's text may go away
        const char* kept = c.set(owned.c_str());
        // Overwrites the caller's buffer in place at the same length. If the setter had kept only
        // the pointer, the text would now read as a row of '#'.
        owned.assign(owned.size(), '#');
        EXPECT_STREQ(kept, c.text);
        const char* texts[4] = {};
        filedialog_gettexts(&texts[0], &texts[1], &texts[2], &texts[3]);
        EXPECT_STREQ(texts[c.slot], c.text) << c.slot;
    }
    // a second dialog still sees them; a null text empties one
    char name[MAX_PATH_CHARS] = "";
    short path = 0;
    t_fourcc type = 0;
    open_dialog(name, &path, &type, nullptr, 0);
    const char* prompt = nullptr;
    // Outputs that are not wanted may be passed as null.
    filedialog_gettexts(&prompt, nullptr, nullptr, nullptr);
    EXPECT_STREQ(prompt, "Pick a patcher");
    EXPECT_STREQ(open_promptset(nullptr), "");
    // The texts outlive a dialog and SetUp does not clear them, so the remaining three are emptied
    // here for the tests that follow.
    for (auto set : {open_messageset, saveas_promptset, saveas_messageset})
        set(nullptr);
    EXPECT_STREQ(file_errorstring(), "");
}

TEST_F(FileDialogs, OneShotOpenFolderWinsOverTheKeyAndIsCleared)
{
    const t_fourcc key = fourcc("tst2");
    char name[MAX_PATH_CHARS] = "";
    short path = 0;
    t_fourcc type = 0;
    dialog_setkey(key);
    ASSERT_EQ(open_dialog(name, &path, &type, nullptr, 0), 0);   // remembers g_folder under the key
    // Has to differ from the folder remembered under the key, or the check below could not tell
    // which of the two was used.
    const short other = path_tempfolder();
    ASSERT_NE(other, 0);
    ASSERT_NE(other, g_folder);
    opendialog_pathset(other);
    // The key is set again because the first dialog used it up; now both sources compete for the
    // same dialog.
    dialog_setkey(key);
    open_dialog(name, &path, &type, nullptr, 0);
    EXPECT_EQ(g_seen.start, other) << "a one-shot folder wins over the remembered one";
    // Neither a key nor a folder is set this time, and the last recorded start was other, so the 0
    // below belongs to this call.
    open_dialog(name, &path, &type, nullptr, 0);
    EXPECT_EQ(g_seen.start, 0) << "cleared by the dialog that used it";
}

}  // namespace
