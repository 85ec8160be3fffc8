// Folder menus: a folder's files as enumerated entries, subfolders as
// submenus, the records that turn a chosen entry back into its file, menus
// filled from a callback, and folders that would make a menu inside itself
// (a subfolder named like an ancestor, a link back up) ending the descent.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "jpatcherlib/commands/jm.h"
#include "jpatcherlib/commands/jmenu.h"
#include "qor/qor_fileformat.h"
#include "qor/qor_hashtab.h"
#include "qor/qor_object.h"
#include "qor/qor_path.h"
#include "qor/qor_symbol.h"

namespace {

namespace fs = std::filesystem;

class FolderMenus : public ::testing::Test {
protected:
    void SetUp() override
    {
        jmenu_init();
        root = fs::temp_directory_path() / ("qor_foldermenus_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(root / "b");
        std::ofstream(root / ".hidden") << "x";
        std::ofstream(root / "a.qorpat") << "{ \"patcher\" : {} }";
        std::ofstream(root / "b" / "c.qorpat") << "{ \"patcher\" : {} }";
        ASSERT_EQ(path_frompathname(root.string().c_str(), &folder, nullptr), 0);
        command = jcommand_new(gensym("f_list"), gensym("List"), nullptr, gensym("f_nobody"), gensym("f_listmsg"),
                               nullptr, nullptr, "", 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
        menu = jmenu_new(gensym("f_menu"), gensym("Folder"), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0,
                         nullptr);
        table = hashtab_new(0);
    }
    void TearDown() override
    {
        object_free(menu);
        object_free(command);
        object_free(table);   // frees the file records too
        fs::remove_all(root);
    }
    // Entry texts, a submenu entry as ">" followed by its menu's id.
    std::vector<std::string> texts(t_jmenu* m)
    {
        std::vector<std::string> out;
        for (t_jmenuitem* e : *m->entries) {
            char buf[512];
            jmenuitem_gettext(e, buf, sizeof buf);
            out.push_back(e->submenu ? std::string(">") + e->submenu->id->s_name : std::string(buf));
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    fs::path root;
    short folder = 0;
    t_jcommand* command = nullptr;
    t_jmenu* menu = nullptr;
    t_hashtab* table = nullptr;
};

TEST_F(FolderMenus, FilesBecomeEntriesAndSubfoldersSubmenus)
{
    struct Case { const char* name; long flags, mask; std::vector<std::string> expected; };
    const Case cases[] = {
        {"patchers, submenus, no suffix, dots", 1 | 2 | 4, TYPELIST_PATCHERS, {">enumeratepath_b", "a..."}},
        {"no type mask", 0, 0, {"a.qorpat", "b"}},
    };
    for (const Case& c : cases) {
        jmenu_enumerate_path(menu, command, folder, c.flags, nullptr, c.mask, table);
        EXPECT_EQ(texts(menu), c.expected) << c.name;
    }
    // the chosen entry turns back into its file
    t_jmenuitem* a = nullptr;
    for (t_jmenuitem* e : *menu->entries)
        if (!e->submenu)
            a = e;
    ASSERT_NE(a, nullptr);
    t_fourcc type = 0;
    char name[MAX_FILENAME_CHARS];
    short path = 0;
    ASSERT_EQ(jmenu_enumerate_getfile(table, a->itemid, &type, name, &path, nullptr), 0);
    EXPECT_EQ(path, folder);
    EXPECT_NE(jmenu_enumerate_getfile(table, 1, &type, name, &path, nullptr), 0);
    // flag 8 keeps the entries already there
    const size_t before = menu->entries->size();
    jmenu_enumerate_path(menu, command, folder, 8, nullptr, 0, table);
    EXPECT_EQ(menu->entries->size(), before * 2);
}

TEST_F(FolderMenus, AFolderNeverBecomesAMenuInsideItself)
{
    // root/b/b: a subfolder named like its parent; root/b/up: a link back to root
    fs::create_directories(root / "b" / "b");
    std::ofstream(root / "b" / "b" / "d.qorpat") << "{ \"patcher\" : {} }";
    fs::create_directory_symlink(root, root / "b" / "up");
    jmenu_enumerate_path(menu, command, folder, 1, nullptr, TYPELIST_PATCHERS, nullptr);
    t_jmenu* b = jmenu_lookup(gensym("enumeratepath_b"));
    ASSERT_NE(b, nullptr);
    // every submenu reachable from the menu leads somewhere else: walking it ends
    std::vector<t_jmenu*> path{menu};
    std::function<void(t_jmenu*)> walk = [&](t_jmenu* m) {
        for (t_jmenuitem* e : *m->entries)
            if (e->submenu) {
                ASSERT_EQ(std::find(path.begin(), path.end(), e->submenu), path.end()) << e->submenu->id->s_name;
                path.push_back(e->submenu);
                walk(e->submenu);
                path.pop_back();
            }
    };
    walk(menu);
}

long threeTexts(long index, void*, char* text, void** record)
{
    if (index >= 3)
        return 0;
    text[0] = char('x' + index);
    text[1] = 0;
    *record = nullptr;
    return 1;
}
long none(long, void*, char*, void**)
{
    return 0;
}

TEST_F(FolderMenus, ACallbackFillsTheMenuAfresh)
{
    jmenu_enumerate_data(menu, command, nullptr, threeTexts, nullptr, nullptr);
    EXPECT_EQ(texts(menu), (std::vector<std::string>{"x", "y", "z"}));
    jmenu_enumerate_data(menu, command, nullptr, none, nullptr, nullptr);
    EXPECT_TRUE(menu->entries->empty());
}

}  // namespace
