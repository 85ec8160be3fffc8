// Project folders kept in order: files land in their category folders, a
// same-named file with other contents is set aside in "duplicates", equal
// contents are merged, and a move that fails puts every file back and says
// so; consolidation brings outside items in and sets unused files aside.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "console_capture.h"
#include "jpatcherlib/patcher/project.h"
#include "project_files.h"
#include "qor/qor.h"
#include "qor/qor_path.h"
#include "qor/qor_strings.h"

namespace {

namespace fs = std::filesystem;
using projecttest::folderOf;
using projecttest::posted;
using projecttest::read;
using projecttest::write;
using projecttest::tree;

// Each test gets its own temporary folder holding a project folder "Demo" with loose files in it.
// Tests open the project through open(), or add what another call returned to made, and TearDown
// frees all of them.
class ProjectOrganize : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A writable array, because mkdtemp replaces the X's in place and root is then read from
        // it.
        char tmpl[] = "/tmp/qororg-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        root = tmpl;
        dir = root / "Demo";
        write(dir / "main.qorpat", "{\"patcher\":{}}");
        // The two notes.txt differ in contents while the two same.txt further down are equal, so
        // one run meets both the set-aside case and the merge case.
        write(dir / "notes.txt", "root notes");
        write(dir / "data" / "notes.txt", "other notes");
        write(dir / "same.txt", "same");
        write(dir / "data" / "same.txt", "same");
        write(dir / "tune.wav", "RIFF");
        write(dir / "openactions.txt", "");
        write(dir / ".hidden", "");
        fs::create_directories(dir / "media");
        write(dir / "Demo.qorproj", "{\"autoorganize\":0}");
    }
    void TearDown() override
    {
        // A failed ASSERT leaves a test before its own reset, and one test never resets the hook,
        // so it is cleared here to keep it out of the next test.
        project_setfailhook(nullptr);
        for (t_project* p : made)
            object_free(p);
        fs::remove_all(root);
    }
    // Opens the "Demo" folder as a project and records it for TearDown, so callers must not free
    // it. Returns null when project_new does, with nothing recorded. Calling it again in one test
    // adds another project on the same folder.
    t_project* open()
    {
        t_project* p = project_new(gensym("Demo"), folderOf(dir), 1);
        if (p)
            made.push_back(p);
        return p;
    }
    // root is the temporary folder and dir the project folder inside it; files meant to lie
    // outside the project go under root.
    fs::path root, dir;
    std::vector<t_project*> made;
};

TEST_F(ProjectOrganize, FilesLandInTheirCategoryFoldersAndDuplicatesAreSetAside)
{
    t_project* p = open();
    ASSERT_TRUE(p);
    qortest::ConsoleCapture capture;
    // These tests expect three results from organizing: 1 when files were moved, 0 when nothing
    // was left to do, and -1 when a move failed.
    EXPECT_EQ(project_organize(p, 1), 1);
    EXPECT_TRUE(fs::exists(dir / "patchers" / "main.qorpat"));
    EXPECT_FALSE(fs::exists(dir / "main.qorpat"));
    // a same-named file with other contents goes to the timestamped duplicates folder
    ASSERT_TRUE(fs::is_directory(dir / "duplicates"));
    // The directory check above has to stop the test first, since directory_iterator throws on a
    // missing folder. The first entry is taken as the run's stamped folder.
    const fs::path stamp = fs::directory_iterator(dir / "duplicates")->path();
    // rfind with position 0 can only match at the start, so a result of 0 means the name begins
    // with "duplicates_".
    EXPECT_EQ(stamp.filename().string().rfind("duplicates_", 0), 0u);
    // tree() yields "path=contents" strings, so a single lookup checks both where the file is and
    // what it holds.
    EXPECT_EQ(tree(stamp).count("notes.txt=root notes"), 1u);
    EXPECT_EQ(tree(dir / "data").count("notes.txt=other notes"), 1u) << "the category's own copy is kept";
    // The expected text stops at "duplicates_" because a varying stamp follows; posted() accepts a
    // fragment.
    EXPECT_TRUE(posted(capture, "Multiple files named notes.txt were found in the project folder. The copy in the "
                                "root was disabled to duplicates_"));
    // equal contents are merged: one copy in the category, nothing lost
    EXPECT_TRUE(posted(capture, "Multiple identical files named same.txt were found in the project folder. Merged "
                                "to data."));
    EXPECT_FALSE(fs::exists(dir / "same.txt"));
    EXPECT_TRUE(fs::exists(dir / "data" / "same.txt"));
    // never-touched names stay
    EXPECT_TRUE(fs::exists(dir / "openactions.txt"));
    EXPECT_TRUE(fs::exists(dir / ".hidden"));
    EXPECT_TRUE(fs::exists(dir / "Demo.qorproj"));
    // a second run has nothing to do
    EXPECT_EQ(project_organize(p, 1), 0);
}

TEST_F(ProjectOrganize, AFailedMoveLeavesEveryFileWhereItWas)
{
    struct Case {
        const char* failing;   // the file whose move fails
    } cases[] = {{"main.qorpat"}, {"tune.wav"}, {"notes.txt"}};
    // All cases share one folder: each failed run has to restore it, which also gives the next
    // case the same starting files.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        t_project* p = open();
        ASSERT_TRUE(p);
        const auto before = tree(dir);
        // Static so that the lambda can read it without a capture. It is assigned on a separate
        // line because a static's initializer runs only once and would keep "main.qorpat" for all
        // three cases.
        static std::string failing;
        failing = c.failing;
        project_setfailhook([](const char* from, const char*) {
            // The parent folder is compared too, so that only the copy in the project root fails:
            // "Demo/notes.txt" matches, "Demo/data/notes.txt" does not.
            return fs::path(from).filename() == failing && fs::path(from).parent_path().filename() == "Demo";
        });
        qortest::ConsoleCapture capture;
        EXPECT_EQ(project_organize(p, 1), -1);
        EXPECT_EQ(tree(dir), before);
        // tree() lists regular files only, so a leftover empty folder would pass the comparison
        // above and needs its own check.
        EXPECT_FALSE(fs::exists(dir / "patchers")) << "folders made for the run go too";
        EXPECT_TRUE(posted(capture, "every file was put back"));
        project_setfailhook(nullptr);
    }
}

TEST_F(ProjectOrganize, ConsolidationBringsOutsideItemsInAndSetsTheRestAside)
{
    write(root / "outside" / "far.txt", "far");
    t_project* p = open();
    ASSERT_TRUE(p);
    // Organizing first moves main.qorpat into "patchers", the folder the next call adds it from.
    ASSERT_EQ(project_organize(p, 1), 1);
    t_dataspec* item = nullptr;
    ASSERT_EQ(project_add_file(p, "main.qorpat", folderOf(dir / "patchers"), -1, &item), 1);
    // This overwrites item, so the later checks on item are about far.txt, not main.qorpat.
    ASSERT_EQ(project_add_file(p, "far.txt", folderOf(root / "outside"), -1, &item), 1);
    // Success is 0 here, unlike project_organize, which gives 1 after moving files.
    ASSERT_EQ(project_consolidate(p, 1, 0), 0);
    EXPECT_TRUE(fs::exists(dir / "patchers" / "main.qorpat"));
    EXPECT_TRUE(fs::exists(dir / "data" / "far.txt")) << "the outside item is copied in";
    EXPECT_TRUE(fs::exists(root / "outside" / "far.txt")) << "and its original stays";
    EXPECT_EQ(item->folder, 0);
    EXPECT_EQ(item->local, 1u);
    EXPECT_TRUE(fs::exists(dir / "_DeletedItems")) << "files no item uses go aside";
    EXPECT_FALSE(fs::exists(dir / "_ConsolidateTemp"));
    const auto aside = tree(dir / "_DeletedItems");
    // Either category is accepted for the wav file; the path below "_DeletedItems" keeps the
    // category folder's name.
    EXPECT_TRUE(aside.count("media/tune.wav=RIFF") || aside.count("other/tune.wav=RIFF"))
        << ::testing::PrintToString(aside);
    EXPECT_EQ(aside.count("data/notes.txt=other notes"), 1u) << ::testing::PrintToString(aside);
}

TEST_F(ProjectOrganize, AFailedConsolidationPutsEverythingBack)
{
    write(root / "outside" / "far.txt", "far");
    t_project* p = open();
    ASSERT_TRUE(p);
    t_dataspec* item = nullptr;
    ASSERT_EQ(project_add_file(p, "far.txt", folderOf(root / "outside"), -1, &item), 1);
    const auto before = tree(dir);
    // Matches far.txt by name in whatever folder it is moved or copied from. The hook stays set
    // until TearDown.
    project_setfailhook([](const char* from, const char*) { return fs::path(from).filename() == "far.txt"; });
    qortest::ConsoleCapture capture;
    EXPECT_EQ(project_consolidate(p, 1, 0), -1);
    EXPECT_EQ(tree(dir), before);
    EXPECT_FALSE(fs::exists(dir / "_ConsolidateTemp"));
    EXPECT_TRUE(posted(capture, "while consolidating; every file was put back"));
}

}  // namespace

namespace {

TEST_F(ProjectOrganize, ANewProjectNeverTakesOverAFolderWithContents)
{
    const short parent = folderOf(root);
    // The order of the cases matters: the first creates "Demo-1", so the second finds both "Demo"
    // and "Demo-1" taken and gets "Demo-2".
    struct Case {
        const char* name;
        long overwrite;
        const char* expected;   // the name the project gets
    } cases[] = {
        {"Demo", 1, "Demo-1"},    // a folder with files stays as it is, even when overwriting
        {"Demo", 0, "Demo-2"},
        {"Empty", 1, "Empty"},    // an empty folder is reused when overwriting
        {"Fresh", 0, "Fresh"},
    };
    fs::create_directories(root / "Empty");
    const auto before = tree(dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The name goes in and comes back through this buffer: passing "Demo" leaves "Demo-1" in
        // it, which is compared below.
        char name[MAX_FILENAME_CHARS];
        strncpy_zero(name, c.name, MAX_FILENAME_CHARS);
        t_project* p = project_newatpath(name, parent, 1, c.overwrite);
        ASSERT_TRUE(p);
        // Not made through open(), so it has to be recorded by hand to be freed.
        made.push_back(p);
        EXPECT_STREQ(name, c.expected);
        EXPECT_STREQ(p->name->s_name, c.expected);
        EXPECT_TRUE(fs::is_directory(root / c.expected));
    }
    EXPECT_EQ(tree(dir), before) << "the existing project folder kept everything";
}

TEST_F(ProjectOrganize, ACloneReadsAsItsOwnProject)
{
    write(dir / "data" / "keep.txt", "k");
    t_project* p = open();
    ASSERT_TRUE(p);
    t_dataspec* item = nullptr;
    ASSERT_EQ(project_add_file(p, "keep.txt", folderOf(dir / "data"), -1, &item), 1);
    ASSERT_EQ(project_write(p), QOR_ERR_NONE);
    t_project* q = project_clone(p, "Copy", folderOf(root));
    ASSERT_TRUE(q);
    made.push_back(q);
    EXPECT_STREQ(q->name->s_name, "Copy");
    EXPECT_TRUE(fs::exists(root / "Copy" / "Copy.qorproj"));
    EXPECT_FALSE(fs::exists(root / "Copy" / "Demo.qorproj"));
    const std::string text = read(root / "Copy" / "Copy.qorproj");
    ASSERT_NE(text.find("\"name\""), std::string::npos);
    EXPECT_LT(text.find("\"name\""), text.find("\"version\"")) << "the new name stays where the old one was";
    t_dataspec* copied = nullptr;
    // A result of 0 means the name is already used in the clone, and copied then receives the item
    // that has it.
    ASSERT_EQ(project_itemname_is_unique(q, "keep.txt", &copied), 0);
    EXPECT_FALSE(copied->missing);
    EXPECT_EQ(project_clone(p, "Copy", folderOf(root)), nullptr) << "a folder with contents is not overwritten";
}

}  // namespace

namespace {

TEST_F(ProjectOrganize, AFileDroppedIntoTheWatchedFolderIsOrganizedOnTheWatchersNotice)
{
    t_project* p = open();
    ASSERT_TRUE(p);
    t_atom on;
    atom_setlong(&on, 1);
    object_attr_setvalueof(p, gensym("autoorganize"), 1, &on);
    ASSERT_TRUE(p->watchers[0]) << "the project folder is watched while organizing is on";
    // Both files are written after organizing was turned on, so they still lie in the project root
    // when the notice is sent.
    write(dir / "late.txt", "late");
    write(dir / "stray.txt", "stray");
    project_searchpath_rebuild(p);
    t_dataspec* item = nullptr;
    ASSERT_EQ(project_add_file(p, "late.txt", folderOf(dir), -1, &item), 1);
    // the watcher's notice, as it sends it, for the project folder itself
    object_method(p, gensym("filechanged"), "", static_cast<long>(p->folder));
    EXPECT_TRUE(fs::exists(dir / "data" / "late.txt")) << "an item's file is moved into its category";
    // Differs from a direct project_organize call, which also moves loose files that were never
    // added as items, such as tune.wav.
    EXPECT_TRUE(fs::exists(dir / "stray.txt")) << "a file that is no item stays";
    t_atom off;
    atom_setlong(&off, 0);
    object_attr_setvalueof(p, gensym("autoorganize"), 1, &off);
    for (void* w : p->watchers)
        EXPECT_EQ(w, nullptr) << "turning organizing off frees the watchers";
}

}  // namespace
