// The project's search path as the search-path window edits it: slots
// numbered from 1 with the project's own folder first and read-only, names
// and flags, a folder changed in place (a folder that cannot be used keeps
// the old one), and the list of every folder searched, subfolders of a
// recursive slot included and version-control folders left out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "jpatcherlib/patcher/project.h"
#include "qor/qor.h"
#include "qor/qor_path.h"

namespace {

namespace fs = std::filesystem;

class ProjectSlots : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/qorpslot-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        root = tmpl;
        for (const char* d : {"Demo", "lib/a/deep", "lib/.git", "other"})
            fs::create_directories(root / d);
        short f = 0;
        char name[MAX_FILENAME_CHARS] = "";
        const std::string demo = (root / "Demo").string();
        ASSERT_EQ(path_frompathname(demo.c_str(), &f, name), 0);
        folder = f;
        if (name[0]) {
            ASSERT_EQ(path_getpath(f, name, &folder), 0);
        }
        project = project_new(gensym("Demo"), folder, 1);
        ASSERT_TRUE(project);
        project->searchpath_dirty = 0;
    }
    void TearDown() override
    {
        if (project)
            object_free(project);
        fs::remove_all(root);
    }
    void* slot(long n) { return reinterpret_cast<void*>(static_cast<t_ptr_int>(n)); }
    long count() { return static_cast<long>(reinterpret_cast<t_ptr_int>(object_method(project, gensym("pathslot_getprefsize")))); }
    std::string name(long n)
    {
        t_symbol* s = nullptr;
        object_method(project, gensym("pathslot_getname"), slot(n), &s);
        return s ? s->s_name : "(null)";
    }
    std::string path(long n)
    {
        t_symbol* s = nullptr;
        object_method(project, gensym("pathslot_getpath"), slot(n), &s);
        return s ? s->s_name : "(null)";
    }
    fs::path root;
    short folder = 0;
    t_project* project = nullptr;
};

TEST_F(ProjectSlots, SlotsAreNumberedFromTheProjectsOwnFolder)
{
    ASSERT_EQ(count(), 1);
    EXPECT_EQ(name(1), "project default");
    EXPECT_TRUE(object_method(project, gensym("pathslot_isreadonly"), slot(1)));

    const std::string lib = (root / "lib").string();
    object_method(project, gensym("pathslot_addslot"), slot(2), gensym(lib.c_str()), slot(1), gensym("<none>"));
    object_method(project, gensym("pathslot_addslot"), slot(3), gensym((root / "other").c_str()), slot(0),
                  gensym("Others"));
    ASSERT_EQ(count(), 3);
    EXPECT_EQ(project->searchpath_dirty, 1);
    EXPECT_FALSE(object_method(project, gensym("pathslot_isreadonly"), slot(2)));
    struct Case {
        long slot;
        std::string name, path;
        t_atom_long flags;
    } cases[] = {
        {2, "project_searchpath_1", lib, 1},
        {3, "Others", (root / "other").string(), 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.slot);
        EXPECT_EQ(name(k.slot), k.name);
        EXPECT_EQ(path(k.slot), k.path);
        t_atom_long flags = -1;
        object_method(project, gensym("pathslot_getflags"), slot(k.slot), &flags);
        EXPECT_EQ(flags, k.flags);
    }
    EXPECT_EQ(path(9), "") << "no such slot";

    // names and flags change; the project's own slot does not
    object_method(project, gensym("pathslot_setname"), slot(2), gensym("Library"));
    object_method(project, gensym("pathslot_setflags"), slot(3), slot(1));
    object_method(project, gensym("pathslot_setname"), slot(1), gensym("Mine"));
    EXPECT_EQ(name(2), "Library");
    EXPECT_EQ(name(1), "project default");
    t_atom_long flags = 0;
    object_method(project, gensym("pathslot_getflags"), slot(3), &flags);
    EXPECT_EQ(flags, 1);

    // a folder changed in place keeps the slot's name and flags
    object_method(project, gensym("pathslot_setpath"), slot(3), gensym((root / "lib/a").c_str()));
    EXPECT_EQ(path(3), (root / "lib/a").string());
    EXPECT_EQ(name(3), "Others");
    // a folder that does not exist leaves the slot as it was
    object_method(project, gensym("pathslot_setpath"), slot(3), gensym((root / "nowhere").c_str()));
    EXPECT_EQ(path(3), (root / "lib/a").string());
    EXPECT_EQ(count(), 3);

    object_method(project, gensym("pathslot_removeslot"), slot(1));
    EXPECT_EQ(count(), 3) << "the project's own slot stays";
    object_method(project, gensym("pathslot_removeslot"), slot(3));
    EXPECT_EQ(count(), 2);
}

TEST_F(ProjectSlots, TheListOfPathsHoldsSubfoldersOfRecursiveSlots)
{
    object_method(project, gensym("pathslot_addslot"), slot(2), gensym((root / "lib").c_str()), slot(1),
                  gensym("<none>"));
    object_method(project, gensym("pathslot_addslot"), slot(3), gensym((root / "other").c_str()), slot(0),
                  gensym("<none>"));
    auto h = static_cast<t_handle>(object_method(project, gensym("pathslot_listpaths")));
    ASSERT_TRUE(h);
    const std::string text = *h;
    sysmem_freehandle(h);
    const std::string r = root.string();
    // the project's own slot searches its subfolders too (there are none here)
    EXPECT_EQ(text, r + "/Demo\n" + r + "/lib\n" + r + "/lib/a\n" + r + "/lib/a/deep\n" + r + "/other\n");
}

}  // namespace
