// The project answering its view: row menus by the item's state (open,
// reveal, remove or include, open on load, global or project-local version,
// update dependencies), what each choice does to the item and to the files
// on disk, the header texts, drops refused by a category that does not take
// the files' kinds, and the path text of a row.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "jpatcherlib/patcher/project.h"
#include "project_files.h"
#include "qor/qor.h"
#include "qor/qor_path.h"

namespace {

namespace fs = std::filesystem;
using projecttest::folderOf;

void* as_ptr(long v)
{
    return reinterpret_cast<void*>(static_cast<t_ptr_int>(v));
}

class ProjectViewModel : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = projecttest::makeDemo("qorpview");
        ASSERT_FALSE(root.empty());
        dir = root / "Demo";
        std::ofstream(root / "outside/shared.txt") << "global copy";
        // the folder outside the project is the default folder: what is found
        // there is the global version of a file
        olddefault = path_getdefault();
        path_setdefault(folderOf(root / "outside"), 0);
        folder = folderOf(dir);
        ASSERT_NE(folder, 0);
        project = project_new(gensym("Demo"), folder, 1);
        ASSERT_TRUE(project);
        ASSERT_EQ(project_add_file(project, "main.qorpat", folderOf(dir / "patchers"), -1, nullptr), 1);
        ASSERT_EQ(project_add_file(project, "notes.txt", folderOf(dir / "data"), -1, nullptr), 1);
        ASSERT_EQ(project_add_file(project, "shared.txt", folderOf(root / "outside"), -1, nullptr), 1);
    }
    void TearDown() override
    {
        if (project)
            object_free(project);
        path_setdefault(olddefault, 0);
        fs::remove_all(root);
    }
    // The row's menu as texts.
    std::vector<std::string> menu(long category, long index)
    {
        long count = 0;
        t_symbol** entries = nullptr;
        object_method(project, gensym("getcontextualmenu"), project_getcategoryreference(category), as_ptr(index),
                      &count, &entries);
        std::vector<std::string> out;
        for (long i = 0; i < count; ++i)
            out.push_back(entries[i]->s_name);
        if (entries)
            sysmem_freeptr(entries);
        return out;
    }
    void choose(long category, long index, long choice)
    {
        object_method(project, gensym("contextualmenuresult"), project_getcategoryreference(category), as_ptr(index),
                      as_ptr(choice));
    }
    t_dataspec* item(const char* name)
    {
        t_dataspec* it = nullptr;
        return project_itemname_is_unique(project, name, &it) ? nullptr : it;
    }
    long indexOf(long category, const char* name)
    {
        for (long i = 0; i < project_getnumitems(project, category); ++i)
            if (!std::strcmp(project_getitem(project, category, i)->name, name))
                return i;
        return -1;
    }
    fs::path root, dir;
    short folder = 0, olddefault = 0;
    t_project* project = nullptr;
};

TEST_F(ProjectViewModel, RowMenusFollowTheItemsState)
{
    ASSERT_TRUE(item("shared.txt"));
    EXPECT_FALSE(item("shared.txt")->local) << "found on the global search path";
    using Menu = std::vector<std::string>;
    struct Case {
        long category;
        const char* name;
        Menu entries;
    } cases[] = {
        {0, "main.qorpat",
         {"Open", "Reveal in Finder", "-", "Remove From Project", "Don't Open on Project Load", "(Use Global Version",
          "(Overwrite Project-Local Version", "Update Dependencies"}},
        {3, "notes.txt",
         {"Open", "Reveal in Finder", "-", "Remove From Project", "(Open on Project Load", "(Use Global Version",
          "(Overwrite Project-Local Version", "(Update Dependencies"}},
        {3, "shared.txt",
         {"Open", "Reveal in Finder", "-", "Remove From Project", "(Open on Project Load",
          "Create Project-Local Version", "(Overwrite Project-Local Version", "(Update Dependencies"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(menu(k.category, indexOf(k.category, k.name)), k.entries);
    }
    // a missing item: only its removal is offered
    item("notes.txt")->missing = 1;
    EXPECT_EQ(menu(3, indexOf(3, "notes.txt")), (Menu{"(Open", "(Reveal in Finder", "-", "Remove From Project"}));
    item("notes.txt")->missing = 0;
    EXPECT_TRUE(menu(3, 99).size() == 4) << "no such row: the short menu";
}

TEST_F(ProjectViewModel, MenuChoicesChangeTheItemAndTheFiles)
{
    // open on project load, toggled, kept in the project file
    ASSERT_TRUE(item("main.qorpat")->toplevel);
    choose(0, 0, 4);
    EXPECT_FALSE(item("main.qorpat")->toplevel);
    EXPECT_NE(projecttest::read(dir / "Demo.qorproj").find("main.qorpat"), std::string::npos);

    // a project-local version of the global file: copied into the data folder
    choose(3, indexOf(3, "shared.txt"), 5);
    EXPECT_TRUE(item("shared.txt")->local);
    ASSERT_TRUE(fs::exists(dir / "data" / "shared.txt"));
    EXPECT_EQ(projecttest::read(dir / "data" / "shared.txt"), "global copy");
    EXPECT_EQ(projecttest::read(root / "outside" / "shared.txt"), "global copy") << "the global file stays";
    // and back to the global one: the flag only
    choose(3, indexOf(3, "shared.txt"), 5);
    EXPECT_FALSE(item("shared.txt")->local);

    // removed from the project: gone from the file, the file itself stays
    choose(3, indexOf(3, "notes.txt"), 3);
    EXPECT_FALSE(item("notes.txt"));
    EXPECT_EQ(projecttest::read(dir / "Demo.qorproj").find("notes.txt"), std::string::npos);
    EXPECT_TRUE(fs::exists(dir / "data" / "notes.txt"));
}

TEST_F(ProjectViewModel, HeadersDropsAndPathTexts)
{
    const char* names[] = {"Patchers", "Media", "Code", "Data", "Externals", "Other"};
    for (long c = 0; c < 6; ++c) {
        const char* text = nullptr;
        object_method(project, gensym("getcategoryheadername"), project_getcategoryreference(c), &text);
        ASSERT_TRUE(text);
        EXPECT_STREQ(text, names[c]);
    }

    // a text file is refused by "Patchers" and taken by "Data"; without a category the default answers
    const std::string txt = (root / "outside" / "shared.txt").string();
    const std::string pat = (dir / "patchers" / "main.qorpat").string();
    struct Case {
        long category;   // -1: none
        std::string path;
        long def, want;
    } cases[] = {{0, txt, 0, 0}, {3, txt, 0, 1}, {0, pat, 0, 1}, {3, pat, 1, 0}, {-1, txt, 1, 1}, {-1, txt, 0, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.path + " on " + std::to_string(k.category));
        t_atom a;
        atom_setsym(&a, gensym(k.path.c_str()));
        void* ref = k.category >= 0 ? project_getcategoryreference(k.category) : nullptr;
        EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(project, gensym("candropfiles"), ref, as_ptr(k.def),
                                                            as_ptr(1), &a)),
                  k.want);
    }

    // a located item's full path; a missing one's name; no row: "unable to locate"
    const char* text = nullptr;
    object_method(project, gensym("getitempathname"), project_getcategoryreference(3), as_ptr(indexOf(3, "notes.txt")),
                  &text);
    ASSERT_TRUE(text);
    EXPECT_EQ(std::string(text), (dir / "data" / "notes.txt").string());
    item("notes.txt")->missing = 1;
    object_method(project, gensym("getitempathname"), project_getcategoryreference(3), as_ptr(indexOf(3, "notes.txt")),
                  &text);
    EXPECT_STREQ(text, "notes.txt");
    object_method(project, gensym("getitempathname"), project_getcategoryreference(3), as_ptr(42), &text);
    EXPECT_STREQ(text, "unable to locate ");

    // a row's drag description: its name and kind
    t_symbol* name = nullptr;
    t_symbol* role = nullptr;
    EXPECT_TRUE(object_method(project, gensym("getdragdescription"), project_getcategoryreference(0), as_ptr(0), &name,
                              &role));
    EXPECT_EQ(name, gensym("main.qorpat"));
    EXPECT_EQ(role, gensym("patcher"));
    EXPECT_FALSE(object_method(project, gensym("getdragdescription"), project_getcategoryreference(1), as_ptr(0),
                               &name, &role));
}

}  // namespace
