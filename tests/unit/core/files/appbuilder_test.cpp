// The standalone builder's hooks: the exported ones accept and post nothing;
// the two folder steps write the database init file and copy the extensions
// folder into a new application's folder, and report what stops them.
#include <gtest/gtest.h>

#include "console_capture.h"
#include "core/files/appbuilder.h"
#include "path_tree_support.h"

namespace {

using namespace pathtree;

struct Builder : ::testing::Test {
    static void SetUpTestSuite() { boot(); }
    Tree& tree = boot();
};

void* copy_nothing(short, void*, void*, void*, void*, void*)
{
    return nullptr;
}

TEST_F(Builder, RegistrationsAndKeywordsAreAccepted)
{
    qortest::ConsoleCapture capture;
    appbuilder_register("midisupport", copy_nothing);
    appbuilder_register(nullptr, nullptr);
    appbuilder_keyword(gensym("patcher"), gensym("Linux:/some/patcher.qorpat"));
    appbuilder_keyword(nullptr, nullptr);
    EXPECT_EQ(capture.size(), 0u);
}

TEST_F(Builder, DatabaseInitFileEnablesTheDatabase)
{
    // without an "init" folder the step stops with its error and makes nothing
    const fs::path app = tree.root.parent_path() / "built_app";
    fs::create_directories(app);
    const short folder = idOf(app);
    {
        qortest::ConsoleCapture noinit;
        const short err = appbuilder_enabledatabase(folder);
        EXPECT_NE(err, 0);
        EXPECT_TRUE(noinit.contains(POSTLEVEL_ERROR, "error " + std::to_string(err) + " creating init folder"))
            << ::testing::PrintToString(noinit.texts());
        EXPECT_FALSE(fs::exists(app / "init"));
    }
    // with one, the file is written; an older, longer file is cut
    fs::create_directories(app / "init");
    ASSERT_EQ(appbuilder_enabledatabase(folder), 0);
    EXPECT_EQ(read(app / "init/database.txt"), "qor db.enable 1;\n");
    write(app / "init/database.txt", std::string(100, '#'));
    ASSERT_EQ(appbuilder_enabledatabase(folder), 0);
    EXPECT_EQ(read(app / "init/database.txt"), "qor db.enable 1;\n");

    // a folder that is gone
    const fs::path gone = tree.root.parent_path() / "gone_app";
    fs::create_directories(gone);
    const short goneid = idOf(gone);
    fs::remove_all(gone);
    qortest::ConsoleCapture capture;
    const short err = appbuilder_enabledatabase(goneid);
    EXPECT_NE(err, 0);
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "error " + std::to_string(err) + " creating init folder"))
        << ::testing::PrintToString(capture.texts());

    // a folder where the file should be
    fs::remove(app / "init/database.txt");
    fs::create_directories(app / "init/database.txt");
    capture.clear();
    EXPECT_NE(appbuilder_enabledatabase(folder), 0);
    EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, "creating database init file"), 1u)
        << ::testing::PrintToString(capture.texts());
}

TEST_F(Builder, ExtensionsFolderIsCopiedWhole)
{
    const fs::path dest = tree.root.parent_path() / "ext_dest";
    fs::create_directories(dest);
    const short folder = idOf(dest);
    {
        qortest::ConsoleCapture capture;
        const short err = appbuilder_copyextensions(folder);
        EXPECT_NE(err, 0);
        EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "error " + std::to_string(err) + " locating extensions folder"))
            << ::testing::PrintToString(capture.texts());
    }
    write(tree.root / "Yutbek/extensions/start.txt", "qor;\n");
    write(tree.root / "Yutbek/extensions/deeper/more.txt", "more");
    ASSERT_EQ(appbuilder_copyextensions(folder), 0);
    EXPECT_EQ(read(dest / "extensions/start.txt"), "qor;\n");
    EXPECT_EQ(read(dest / "extensions/deeper/more.txt"), "more");
}

}  // namespace
