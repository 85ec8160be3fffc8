// The project's commands and dialogs without a window: which commands are
// enabled with and without a project folder, a new project from the menu
// (never over a folder that holds anything), existing and new files added
// through the dialogs, "openactions.txt" made and handed to the editor, and
// the project file written after each change.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/app/filedialog.h"
#include "core/files/path_internal.h"
#include "internals/builtins.h"
#include "jpatcherlib/patcher/project.h"
#include "project_files.h"
#include "qor/qor_jpatcher.h"
#include "qor/qor.h"
#include "qor/qor_attr.h"
#include "qor/qor_path.h"

namespace {

namespace fs = std::filesystem;
using projecttest::folderOf;

// What the scripted dialogs answer.
projecttest::DialogAnswer s_answer;
std::vector<std::string> s_edited;

short scripted_save(char* name, short* path, t_fourcc* type, const t_fourcc*, short, short, const char*, char)
{
    return projecttest::answerDialog(s_answer, name, path, type);
}

short scripted_open(char* name, short* path, t_fourcc* type, const t_fourcc*, short, short, char)
{
    return projecttest::answerDialog(s_answer, name, path, type);
}

void record_edit(const char* name, short)
{
    s_edited.push_back(name);
}

class ProjectCommands : public ::testing::Test, protected projecttest::MadeProjects {
protected:
    void SetUp() override
    {
        root = projecttest::makeDemo("qorpcmd");
        ASSERT_FALSE(root.empty());
        dir = root / "Demo";
        std::ofstream(root / "outside/extra.txt") << "extra";
        folder = folderOf(dir);
        ASSERT_NE(folder, 0);
        jpatcher_api_init();
        internals_initclass();
        filedialog_getplatform(&oldsave, &oldopen);
        filedialog_setplatform(scripted_save, scripted_open);
        static const t_project_windowhooks hooks = {nullptr, record_edit, nullptr, nullptr};
        project_setwindowhooks(&hooks);
        s_answer = {};
        s_edited.clear();
    }
    void TearDown() override
    {
        freeMade();
        project_setwindowhooks(nullptr);
        filedialog_setplatform(oldsave, oldopen);
        fs::remove_all(root);
    }
    fs::path root, dir;
    short folder = 0;
    t_platform_savedialog oldsave = nullptr;
    t_platform_opendialog oldopen = nullptr;
};

TEST_F(ProjectCommands, CommandsNeedingAFolderAreDisabledWithoutOne)
{
    t_project* with = keep(project_new(gensym("Demo"), folder, 1));
    t_project* without = keep(project_new(gensym("Loose"), 0, 1));
    ASSERT_TRUE(with && without);
    struct Case {
        const char* command;
        long withfolder, withoutfolder;
    } cases[] = {
        {"showprojectfolder", 1, 0}, {"showopenactions", 1, 0}, {"consolidate", 1, 0},
        {"deconsolidate", 1, 0},     {"reloadproject", 1, 0},   {"showprojectinspector", 1, 1},
        {"projectsearchpaths", 1, 1}, {"addnewfile", 1, 1},     {"addexistingfile", 1, 1},
        {"showitemdetails", 1, 1},   {"windsave", 1, 0},        {"nosuchcommand", 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.command);
        EXPECT_EQ(object_commandenabled(with, gensym(k.command)), k.withfolder);
        EXPECT_EQ(object_commandenabled(without, gensym(k.command)), k.withoutfolder);
        long handled = 0;
        EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(with, gensym("updatecommand"), gensym(k.command), &handled)),
                  k.withfolder);
        EXPECT_EQ(handled, 1);
    }
}

TEST_F(ProjectCommands, SaveWritesTheProjectFile)
{
    t_project* p = keep(project_new(gensym("Demo"), folder, 1));
    ASSERT_TRUE(p);
    ASSERT_EQ(project_add_file(p, "notes.txt", folderOf(dir / "data"), -1, nullptr), 1);
    EXPECT_FALSE(fs::exists(dir / "Demo.qorproj"));
    t_atom rv;
    object_handlecommand(p, gensym("windsave"), 0, nullptr, &rv);
    ASSERT_TRUE(fs::exists(dir / "Demo.qorproj"));
    EXPECT_NE(projecttest::read(dir / "Demo.qorproj").find("notes.txt"), std::string::npos);
    // read back into a second project of the same folder: the same item
    t_project* q = keep(project_new(gensym("Demo"), folder, 1));
    ASSERT_TRUE(q);
    t_dataspec* item = nullptr;
    EXPECT_EQ(project_itemname_is_unique(q, "notes.txt", &item), 0);
}

TEST_F(ProjectCommands, AProjectFileThatCannotBeReadIsNeverWrittenOver)
{
    struct Case {
        const char* what;
        std::string json;
        const char* named;   // what the error names besides the file
    } cases[] = {
        {"a viewrect of three numbers",
         "{\"name\":\"Demo\",\"viewrect\":[1,2,3],\"contents\":{\"data\":{\"notes.txt\":{\"kind\":\"textfile\"}}}}",
         "\"viewrect\""},
        {"a version that is text", "{\"version\":\"one\",\"contents\":{}}", "\"version\""},
        {"an item whose local is text", "{\"contents\":{\"data\":{\"notes.txt\":{\"local\":\"yes\"}}}}",
         "\"notes.txt\""},
        {"cut short", "{\"name\":\"Demo\",\"contents\":{\"data\":{\"notes.txt\":{\"kind\":\"text", "cut short"},
        {"another project's name", "{\"name\":\"Other\",\"contents\":{}}", "\"name\""},
    };
    const fs::path file = dir / "Demo.qorproj";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        projecttest::write(file, c.json);
        qortest::ConsoleCapture capture;
        t_project* p = project_new(gensym("Demo"), folder, 1);
        ASSERT_TRUE(p);
        EXPECT_TRUE(projecttest::posted(capture, file.string())) << "the error names the file";
        EXPECT_TRUE(projecttest::posted(capture, c.named)) << "the error names what is wrong";
        // edits: a file added through the dialog, a flag toggled, an explicit save
        s_answer = {false, "extra.txt", root / "outside", QOR_FOURCC('T', 'E', 'X', 'T')};
        t_atom rv;
        object_handlecommand(p, gensym("addexistingfile"), 0, nullptr, &rv);
        t_dataspec* item = nullptr;
        EXPECT_EQ(project_itemname_is_unique(p, "extra.txt", &item), 0) << "the edit is kept in memory";
        object_handlecommand(p, gensym("showitemdetails"), 0, nullptr, &rv);
        object_handlecommand(p, gensym("windsave"), 0, nullptr, &rv);
        EXPECT_NE(project_write(p), QOR_ERR_NONE);
        EXPECT_TRUE(projecttest::posted(capture, "save the project under another name"));
        object_free(p);   // closing
        EXPECT_EQ(projecttest::read(file), c.json) << "the file is left byte for byte";
    }

    // saved under another name, the edits are kept in a new project file
    t_project* p = keep(project_new(gensym("Demo"), folder, 1));
    ASSERT_TRUE(p);
    ASSERT_EQ(project_add_file(p, "extra.txt", folderOf(root / "outside"), -1, nullptr), 1);
    t_project* copy = keep(project_clone(p, "Copy", folderOf(root)));
    ASSERT_TRUE(copy);
    EXPECT_NE(projecttest::read(root / "Copy" / "Copy.qorproj").find("extra.txt"), std::string::npos);
    EXPECT_EQ(projecttest::read(file), cases[std::size(cases) - 1].json);

    // once mended and read again, the file is written after each change as before
    projecttest::write(file, "{\"name\":\"Demo\",\"contents\":{}}");
    ASSERT_EQ(project_reload(p), 0);
    ASSERT_EQ(project_add_file(p, "extra.txt", folderOf(root / "outside"), -1, nullptr), 1);
    t_atom rv;
    object_handlecommand(p, gensym("windsave"), 0, nullptr, &rv);
    EXPECT_NE(projecttest::read(file).find("extra.txt"), std::string::npos);
}

TEST_F(ProjectCommands, ANewProjectFromTheMenuNeverTakesAFolderThatHoldsAnything)
{
    // a fresh name: the folder and its project file are made
    s_answer = {false, "Song", root, QOR_FOURCC('f', 'o', 'l', 'd')};
    t_project* p = keep(project_newfrommenu());
    ASSERT_TRUE(p);
    EXPECT_EQ(p->name, gensym("Song"));
    EXPECT_TRUE(fs::exists(root / "Song" / "Song.qorproj"));

    // the same name again: the folder holds a project, so the new one is "Song-1"
    std::ofstream(root / "Song" / "keep.txt") << "mine";
    t_project* q = keep(project_newfrommenu());
    ASSERT_TRUE(q);
    EXPECT_EQ(q->name, gensym("Song-1"));
    EXPECT_EQ(projecttest::read(root / "Song" / "keep.txt"), "mine") << "nothing of the old folder was deleted";

    // no name: the chosen folder names the project; an empty one is taken as it is,
    // one with files in it is left alone and the project goes beside it
    fs::create_directories(root / "Empty");
    fs::create_directories(root / "Full");
    std::ofstream(root / "Full" / "data.txt") << "data";
    struct Case {
        const char* chosen;
        const char* name;
    } cases[] = {{"Empty", "Empty"}, {"Full", "Full-1"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.chosen);
        s_answer = {false, "", root / k.chosen, QOR_FOURCC('f', 'o', 'l', 'd')};
        t_project* r = keep(project_newfrommenu());
        ASSERT_TRUE(r);
        EXPECT_EQ(r->name, gensym(k.name));
        EXPECT_TRUE(fs::exists(root / k.name / (std::string(k.name) + ".qorproj")));
    }
    EXPECT_EQ(projecttest::read(root / "Full" / "data.txt"), "data");

    s_answer.cancel = true;
    EXPECT_EQ(project_newfrommenu(), nullptr);
}

TEST_F(ProjectCommands, FilesAddedThroughTheDialogsAreItemsAndInTheFile)
{
    t_project* p = keep(project_new(gensym("Demo"), folder, 1));
    ASSERT_TRUE(p);
    t_dataspec* item = nullptr;

    // an existing file from outside the project
    s_answer = {false, "extra.txt", root / "outside", QOR_FOURCC('T', 'E', 'X', 'T')};
    t_atom rv;
    object_handlecommand(p, gensym("addexistingfile"), 0, nullptr, &rv);
    ASSERT_EQ(project_itemname_is_unique(p, "extra.txt", &item), 0);
    EXPECT_TRUE(item->isexplicit);
    EXPECT_NE(projecttest::read(dir / "Demo.qorproj").find("extra.txt"), std::string::npos);

    // a new text file through the header's menu of "Data": made empty in the data folder
    s_answer = {false, "todo.txt", dir / "data", QOR_FOURCC('T', 'E', 'X', 'T')};
    object_method(p, gensym("headercontextualmenuresult"), project_getcategoryreference(3),
                  reinterpret_cast<void*>(t_ptr_int(1)));
    ASSERT_TRUE(fs::exists(dir / "data" / "todo.txt"));
    EXPECT_EQ(fs::file_size(dir / "data" / "todo.txt"), 0u);
    ASSERT_EQ(project_itemname_is_unique(p, "todo.txt", &item), 0);
    EXPECT_NE(projecttest::read(dir / "Demo.qorproj").find("todo.txt"), std::string::npos);

    // a new patcher: an empty patcher document, added to "Patchers" and opened by the project
    s_answer = {false, "New File.qorpat", dir / "patchers", QOR_FOURCC('J', 'S', 'O', 'N')};
    object_handlecommand(p, gensym("addnewfile"), 0, nullptr, &rv);
    ASSERT_TRUE(fs::exists(dir / "patchers" / "New File.qorpat"));
    EXPECT_NE(projecttest::read(dir / "patchers" / "New File.qorpat").find("\"patcher\""), std::string::npos);
    ASSERT_EQ(project_itemname_is_unique(p, "New File.qorpat", &item), 0);
    EXPECT_EQ(project_getitem(p, 0, project_getnumitems(p, 0) - 1), item);
    EXPECT_TRUE(item->patcher) << "the new patcher was opened as the project's";
    EXPECT_EQ(p->openpatchers, 1);

    // the command's own function: a new file through the dialog
    s_answer = {false, "later.txt", dir / "data", QOR_FOURCC('T', 'E', 'X', 'T')};
    EXPECT_EQ(project_add_newfile(p), 1);
    EXPECT_TRUE(fs::exists(dir / "data" / "later.txt"));
    EXPECT_EQ(project_itemname_is_unique(p, "later.txt", &item), 0);

    // cancelled dialogs change nothing
    const std::string before = projecttest::read(dir / "Demo.qorproj");
    s_answer.cancel = true;
    object_handlecommand(p, gensym("addexistingfile"), 0, nullptr, &rv);
    object_handlecommand(p, gensym("addnewfile"), 0, nullptr, &rv);
    EXPECT_EQ(projecttest::read(dir / "Demo.qorproj"), before);

    // the header menu offers the two ways in
    long count = 0;
    t_symbol** entries = nullptr;
    object_method(p, gensym("getheadercontextualmenu"), project_getcategoryreference(0), &count, &entries);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(entries[0], gensym("Add Existing File..."));
    EXPECT_EQ(entries[1], gensym("Add New File..."));
    sysmem_freeptr(entries);
}

TEST_F(ProjectCommands, OpenActionsAreMadeOnceAndHandedToTheEditor)
{
    t_project* p = keep(project_new(gensym("Demo"), folder, 1));
    ASSERT_TRUE(p);
    t_atom rv;
    object_handlecommand(p, gensym("showopenactions"), 0, nullptr, &rv);
    ASSERT_TRUE(fs::exists(dir / "openactions.txt"));
    ASSERT_EQ(s_edited.size(), 1u);
    EXPECT_EQ(s_edited[0], "openactions.txt");
    std::ofstream(dir / "openactions.txt") << "; qor setopenqorzip 1;\n";
    object_handlecommand(p, gensym("showopenactions"), 0, nullptr, &rv);
    EXPECT_EQ(projecttest::read(dir / "openactions.txt"), "; qor setopenqorzip 1;\n") << "an existing file is kept";
    EXPECT_EQ(s_edited.size(), 2u);
}

}  // namespace
