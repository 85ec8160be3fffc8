// Snapshots: the offered name carries the date and time, the chosen name gets
// its suffix, the zip holds a consolidated copy (an item from outside the
// project included) while the project's own folder is left as it was, and a
// cancelled dialog or a zip that cannot be written loses nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "console_capture.h"
#include "core/app/filedialog.h"
#include "core/files/path_internal.h"
#include "jpatcherlib/patcher/project.h"
#include "project_files.h"
#include "qor/qor.h"
#include "qor/qor_path.h"
#include "qor/qor_strings.h"
#include "qorzlib.h"

namespace {

namespace fs = std::filesystem;
using projecttest::folderOf;
using projecttest::posted;
using projecttest::write;
using projecttest::tree;

// The names inside a zip archive, as python's zipfile module lists them.
std::set<std::string> zipNames(const fs::path& zip)
{
    std::set<std::string> out;
    // Folder entries end in a slash and are left out, so a name found in the result is a file.
    // back() needs every entry name to be non-empty.
    for (const std::string& s : projecttest::zipEntries(zip))
        if (s.back() != '/')
            out.insert(s);
    return out;
}

// The save dialog: answers with the name and folder it was told to, and
// keeps what it was offered.
struct Dialog {
    // The platform dialog is a plain function pointer with nowhere to carry an object, so what
    // goes in and out of it is static and outlives each test.
    static inline std::string offered;
    static inline std::string answer;   // empty: cancel
    static inline short folder = 0;
    static inline t_fourcc type = 0;
    static short save(char* name, short* path, t_fourcc* t, const t_fourcc* types, short ntypes, short, const char*,
                      char)
    {
        // Recorded before the cancel check, so a test can tell a cancelled dialog from one that
        // was never shown.
        offered = name;
        type = ntypes > 0 ? types[0] : 0;
        if (answer.empty())
            return 1;
        // The name buffer must hold MAX_PATH_CHARS, as the offered name was passed in the same
        // buffer that takes the answer.
        strncpy_zero(name, answer.c_str(), MAX_PATH_CHARS);
        *path = folder;
        if (t)
            *t = type;
        return 0;
    }
};

class ProjectSnapshot : public ::testing::Test {
protected:
    void SetUp() override
    {
        qorzlib_class_init();
        filedialog_getplatform(&oldsave, &oldopen);
        // Only the save dialog is replaced; the open dialog is handed back as it was.
        filedialog_setplatform(&Dialog::save, oldopen);
        char tmpl[] = "/tmp/qorsnap-XXXXXX";
        // mkdtemp writes the final name into the array, so it has to be a writable local and not a
        // string literal.
        ASSERT_TRUE(mkdtemp(tmpl));
        root = tmpl;
        dir = root / "Demo";
        write(dir / "patchers" / "main.qorpat", "{\"patcher\":{}}");
        write(dir / "data" / "notes.txt", "notes");
        // The project file below does not list this one, so consolidating treats it as unused.
        write(dir / "unused.txt", "nobody uses me");
        write(root / "outside" / "extra.txt", "extra");
        write(dir / "Demo.qorproj",
              "{\"name\":\"Demo\",\"autoorganize\":0,\"contents\":{\"patchers\":{\"main.qorpat\":{\"kind\":"
              "\"patcher\",\"local\":1}},\"data\":{\"notes.txt\":{\"kind\":\"textfile\",\"local\":1}}}}");
        fs::create_directories(root / "out");
        Dialog::folder = folderOf(root / "out");
        // An empty answer means cancel, so a test that sets no answer gets a cancelled dialog.
        Dialog::answer.clear();
        Dialog::offered.clear();
    }
    void TearDown() override
    {
        filedialog_setplatform(oldsave, oldopen);
        for (t_project* p : made)
            object_free(p);
        fs::remove_all(root);
        std::error_code ec;
        // Removes copies left in the system's temporary folder, which lies outside root. The error
        // code keeps a failed removal from throwing during cleanup.
        for (const std::string& n : tempnames)
            fs::remove_all(fs::path(tempfolder()) / n, ec);
    }
    t_project* open()
    {
        t_project* p = project_new(gensym("Demo"), folderOf(dir), 1);
        if (p)
            made.push_back(p);
        return p;
    }
    static std::string tempfolder()
    {
        char t[MAX_PATH_CHARS] = "";
        path_toabsolutesystempath(path_tempfolder(), "", t);
        return t;
    }
    t_platform_savedialog oldsave = nullptr;
    t_platform_opendialog oldopen = nullptr;
    fs::path root, dir;
    std::vector<t_project*> made;
    std::vector<std::string> tempnames;
};

TEST_F(ProjectSnapshot, TheOfferedNameCarriesTheDateAndTime)
{
    t_project* p = open();
    ASSERT_TRUE(p);
    // Single digits are padded to two, so the hour 14, minute 5 and second 9 become 140509 after
    // the date 20261210.
    const t_datetime when = {2026, 12, 10, 14, 5, 9, 0};
    char offered[MAX_PATH_CHARS], device[MAX_PATH_CHARS];
    project_snapshot_name(p, &when, offered, device);
    EXPECT_STREQ(offered, "Demo_20261210_140509.qorzip");
}

TEST_F(ProjectSnapshot, TheZipHoldsAConsolidatedCopyAndTheProjectIsLeftAsItWas)
{
    struct Case {
        const char* answer;
        const char* file;
    } cases[] = {
        {"Mine", "Mine.qorzip"},                 // the suffix is added
        {"Other.qorzip", "Other.qorzip"},        // and not twice
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        t_project* p = open();
        ASSERT_TRUE(p);
        ASSERT_EQ(project_add_file(p, "extra.txt", folderOf(root / "outside"), -1, nullptr), 1);
        // Taken after the outside file is added, so the comparison covers the snapshot alone.
        const std::set<std::string> before = tree(dir);
        Dialog::answer = c.answer;
        // Noted before the run, so the copy is removed even if an ASSERT below ends the test.
        // "Mine.qorzip" gives the copy's folder name "Mine".
        tempnames.push_back(fs::path(c.file).stem().string());
        qortest::ConsoleCapture capture;
        ASSERT_EQ(project_consolidate(p, 1, 1), 0) << ::testing::PrintToString(capture.texts());
        // The rest of the offered name is the current time, so only its start can be checked.
        EXPECT_EQ(Dialog::offered.rfind("Demo_", 0), 0u) << Dialog::offered;
        EXPECT_EQ(Dialog::type, QOR_FOURCC('q', 'Z', 'i', 'p'));
        const fs::path zip = root / "out" / c.file;
        ASSERT_TRUE(fs::exists(zip));
        const std::set<std::string> names = zipNames(zip);
        // Inside the zip everything sits under a folder with the chosen name, and the project file
        // is renamed to match: "Mine" gives Mine/Mine.qorproj, not Demo.qorproj.
        const std::string top = fs::path(c.file).stem().string() + "/";
        for (const char* want : {"patchers/main.qorpat", "data/notes.txt", "data/extra.txt"})
            EXPECT_EQ(names.count(top + want), 1u) << want << " in " << ::testing::PrintToString(names);
        // The unused file is still in the snapshot, set apart in its own folder rather than
        // dropped.
        EXPECT_EQ(names.count(top + "_DeletedItems/unused.txt"), 1u) << ::testing::PrintToString(names);
        EXPECT_EQ(names.count(top + fs::path(c.file).stem().string() + ".qorproj"), 1u)
            << ::testing::PrintToString(names);
        EXPECT_EQ(tree(dir), before) << "the project's own folder is untouched";
        EXPECT_FALSE(fs::exists(fs::path(tempfolder()) / fs::path(c.file).stem())) << "the copy is deleted";
    }
}

TEST_F(ProjectSnapshot, ACancelledDialogWritesNothing)
{
    t_project* p = open();
    ASSERT_TRUE(p);
    const std::set<std::string> before = tree(dir);
    object_method(p, gensym("snapshot"));   // the project's command
    // Without this check the test would also pass if the command never got as far as the dialog.
    EXPECT_FALSE(Dialog::offered.empty()) << "the dialog was shown";
    EXPECT_TRUE(fs::is_empty(root / "out"));
    EXPECT_EQ(tree(dir), before);
}

TEST_F(ProjectSnapshot, AZipThatCannotBeWrittenKeepsTheCopyAndSaysWhere)
{
    t_project* p = open();
    ASSERT_TRUE(p);
    Dialog::answer = "Snap";
    // The answer "Snap" gains its suffix and so runs into this folder, which makes writing the zip
    // fail after the copy has been made.
    fs::create_directories(root / "out" / "Snap.qorzip");   // a folder stands where the zip would go
    tempnames.push_back("Snap");
    const std::set<std::string> before = tree(dir);
    qortest::ConsoleCapture capture;
    EXPECT_EQ(project_consolidate(p, 1, 1), -1);
    EXPECT_TRUE(posted(capture, "Demo: could not zip the snapshot")) << ::testing::PrintToString(capture.texts());
    // On success the temporary copy is deleted; here it is the only result, so it has to survive
    // and the message has to give its path. TearDown removes it through tempnames.
    const fs::path copy = fs::path(tempfolder()) / "Snap";
    EXPECT_TRUE(fs::exists(copy / "patchers" / "main.qorpat")) << "the consolidated copy is kept";
    EXPECT_TRUE(posted(capture, copy.string())) << "and named";
    EXPECT_EQ(tree(dir), before) << "the project's own folder is untouched";
}

}  // namespace
