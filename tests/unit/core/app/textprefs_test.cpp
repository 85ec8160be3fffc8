// The preferences folder under XDG_CONFIG_HOME and text-preference files:
// one message to "qor" a line, read back by evaluating them.
#include <gtest/gtest.h>

#include "console_capture.h"
#include "prefs_support.h"
#include "qor/qor_path.h"
#include "qor/qor_preferences.h"
#include "qor/qor_symbol.h"

namespace {

using namespace prefstest;

struct TextPrefs : ::testing::Test {
    // Runs once for the whole suite, so the tests share one preferences folder and one set of
    // preference values; each uses its own file or folder names.
    static void SetUpTestSuite() { boot(); }
};

TEST_F(TextPrefs, ThePreferencesFolderIsYutbekInTheConfigFolder)
{
    struct Case {
        const char* name;
        const char* folder;
    };
    // Null, the empty name and "Qor 6 Preferences" all lead to the default folder; another name
    // gets a folder of its own.
    for (Case c : {Case{nullptr, "Yutbek"}, Case{"", "Yutbek"}, Case{"Qor 6 Preferences", "Yutbek"},
                   Case{"Other Prefs", "Other Prefs"}}) {
        short path = 0;
        ASSERT_EQ(preferences_path(c.name, 1, &path), 0) << (c.name ? c.name : "(null)");
        char sys[MAX_PATH_CHARS];
        ASSERT_TRUE(prefs_folderpath(path, sys, sizeof sys));
        EXPECT_EQ(fs::path(sys), configRoot() / "config" / c.folder) << (c.name ? c.name : "(null)");
    }
    short path = 0;
    EXPECT_NE(preferences_path("Never Made", 0, &path), 0) << "without the create flag nothing is made";
    EXPECT_FALSE(fs::exists(configRoot() / "config/Never Made"));
    // A name that climbs out of the configuration folder is refused even with the create flag set.
    EXPECT_NE(preferences_path("../escape", 1, &path), 0);
}

TEST_F(TextPrefs, SubfoldersAreFoundOrMadeOnRequest)
{
    short parent = prefsPath(), sub = 0;
    EXPECT_EQ(preferences_subpath("sub", parent, 0, &sub), -1);
    EXPECT_EQ(preferences_subpath("sub", parent, 1, &sub), 0);
    EXPECT_TRUE(fs::is_directory(prefsFolder() / "sub"));
    short again = 0;
    EXPECT_EQ(preferences_subpath("sub", parent, 0, &again), 0);
    // Finding the folder again gives the same path number as making it did.
    EXPECT_EQ(again, sub);
}

TEST_F(TextPrefs, MessagesAreWrittenOneALine)
{
    void* b = textpreferences_open();
    // The letters describe the arguments, s for a symbol and l for an integer. This call puts
    // "qor" in front, addoption puts "qor setoption", and addraw adds nothing.
    textpreferences_add(b, "slllll", gensym("boxcolor"), 3, 204, 140, 140, 0);
    textpreferences_addoption(b, "sl", gensym("autocompletion"), 1);
    textpreferences_addraw(b, "ss", gensym("midi"), gensym("port"));
    textpreferences_addrect(b, "window", 1, 2, 3, 4);
    // Unknown letters use up no argument: x is passed over and s still receives the first symbol.
    textpreferences_add(b, "xsz", gensym("skipped_letters"));
    ASSERT_EQ(textpreferences_close(b, "lines.txt", prefsPath()), 0);
    EXPECT_EQ(slurp(prefsFolder() / "lines.txt"), "qor boxcolor 3 204 140 140 0;\n"
                                                   "qor setoption autocompletion 1;\n"
                                                   "midi port;\n"
                                                   "qor window 1 2 3 4;\n"
                                                   "qor skipped_letters;\n");
}

TEST_F(TextPrefs, ReadingEvaluatesTheMessages)
{
    spit(prefsFolder() / "export.txt", "qor export_dpi 300;\n");
    EXPECT_EQ(textpreferences_read("export.txt", 0, 0), 0);
    EXPECT_EQ(preferences_getlong("export_dpi"), 300);
    // Changed away from the file's 300, so a 72 after the next call proves that the file was not
    // evaluated.
    preferences_setlong("export_dpi", 72);
    EXPECT_EQ(textpreferences_read("export.txt", -1, 0), 0) << "another folder: nothing read";
    EXPECT_EQ(preferences_getlong("export_dpi"), 72);
    qortest::ConsoleCapture capture;
    EXPECT_EQ(textpreferences_read("missing.txt", 0, 0), -1);
    EXPECT_EQ(capture.size(), 0u);
    // With the last argument set, a missing file falls back to the default reader, which reports
    // and fails. That report and the one from the direct call below make the two counted at the
    // end.
    EXPECT_EQ(textpreferences_read("missing.txt", 0, 1), -1);
    EXPECT_EQ(textpreferences_default(), -1);
    EXPECT_EQ(capture.countContaining(POSTLEVEL_BUG, "textprefernces_default: not longer supported"), 2u);
}

}  // namespace
