// The application's folder menus: the Extras menu lists the patchers of the
// search path's "extras" folder (subfolders as submenus, other files left
// out), choosing an entry opens that file, and a new listing follows the
// folder; the recent-files menu lists the recent documents and opens the
// chosen one by its full path.
#include <gtest/gtest.h>

#include "method_cast.h"
#include "qor/qor_attr.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/files/path_internal.h"
#include "core/sched/sched_internal.h"
#include "jpatcherlib/commands/jmenu.h"
#include "qor/qor_atom.h"
#include "qor/qor_class.h"
#include "qor/qor_object.h"
#include "qor/qor_path.h"
#include "qor/qor_sched.h"
#include "qor/qor_symbol.h"

namespace {

namespace fs = std::filesystem;

// Stands in for the qor object: like the real one, its class names every
// menu message, and the menu layer gives them their methods.
struct StandIn {
    t_object header;
};
void standin_nothing(StandIn*) {}

std::vector<std::string>& opened()
{
    static std::vector<std::string> v;
    return v;
}

void* recordOpen(const char* name, short path)
{
    char full[MAX_PATH_CHARS] = "";
    path_toabsolutesystempath(path, name, full);
    opened().push_back(full);
    return nullptr;
}

class FolderMenusOfTheApplication : public ::testing::Test {
protected:
    void SetUp() override
    {
        jmenu_init();
        root = fs::temp_directory_path() / ("qor_appmenus_" + std::to_string(::getpid()));
        fs::create_directories(root / "extras" / "more");
        std::ofstream(root / "extras" / "Alpha.qorpat") << "{ \"patcher\" : {} }";
        std::ofstream(root / "extras" / "notes.txt") << "not a patcher";
        std::ofstream(root / "extras" / ".Hidden.qorpat") << "{ \"patcher\" : {} }";
        std::ofstream(root / "extras" / "more" / "Beta.qorpat") << "{ \"patcher\" : {} }";
        t_atom av[2];
        atom_setlong(av, 7);
        atom_setsym(av + 1, gensym(root.c_str()));
        path_setsearchpath(nullptr, gensym("setsearchpath"), 2, av);

        static t_class* c = nullptr;
        if (!c) {
            c = class_new("appmenustestqor", nullptr, nullptr, sizeof(StandIn), nullptr, A_CANT, 0);
            for (const char* m : {"updatemenu", "updatecommand", "refreshmenu", "listwindows", "window", "listextras",
                                  "extra", "extrabyname", "listrecent", "listrecentprojects", "openrecent",
                                  "openrecentproject", "editor", "listeditors", "listtemplates"})
                class_addmethod(c, as_method(standin_nothing), m, A_CANT, 0);
            class_register(gensym("nobox"), c);
        }
        qor = static_cast<StandIn*>(object_alloc(c));
        oldqor = gensym("qor")->s_thing;
        gensym("qor")->s_thing = &qor->header;
        jmenu_interface_startup(0);   // the menu messages join the qor object's class
        interface_setfileopener(recordOpen);
        opened().clear();
    }
    void TearDown() override
    {
        interface_setfileopener(nullptr);
        interface_menus_free();
        gensym("qor")->s_thing = oldqor;
        object_free(qor);
        short id = 0;
        if (path_frompathname(root.c_str(), &id, nullptr) == 0)
            path_removepath(id);
        fs::remove_all(root);
    }
    // Entry texts in byte order (a folder lists in no set order); a submenu
    // entry as ">" and its menu's texts in brackets.
    static std::string shown(t_jmenu* m)
    {
        std::vector<std::string> texts;
        for (t_jmenuitem* e : *m->entries) {
            char buf[512];
            jmenuitem_gettext(e, buf, sizeof buf);
            texts.push_back(buf);
            if (e->submenu)
                texts.back() += " > [" + shown(e->submenu) + "]";
        }
        std::sort(texts.begin(), texts.end());
        std::string out;
        for (const std::string& t : texts)
            out += (out.empty() ? "" : ", ") + t;
        return out;
    }
    static t_jmenuitem* entry(t_jmenu* m, const char* text)
    {
        for (t_jmenuitem* e : *m->entries) {
            char buf[512];
            jmenuitem_gettext(e, buf, sizeof buf);
            if (text == std::string(buf))
                return e;
            if (e->submenu)
                if (t_jmenuitem* inner = entry(e->submenu, text))
                    return inner;
        }
        return nullptr;
    }

    fs::path root;
    StandIn* qor = nullptr;
    void* oldqor = nullptr;
};

// The messages the menus put on the qor object's class are not on its
// reference pages: each carries the method attribute "undocumented" 1.
TEST_F(FolderMenusOfTheApplication, TheMenuMessagesOfTheQorObjectAreUndocumented)
{
    t_class* c = object_class(&qor->header);
    for (const char* m : {"updatemenu", "updatecommand", "refreshmenu", "listwindows", "window", "listextras", "extra",
                          "extrabyname", "listrecent", "listrecentprojects", "openrecent", "openrecentproject"}) {
        t_object* mo = class_getmethod_object(c, gensym(m));
        ASSERT_NE(mo, nullptr) << m;
        EXPECT_EQ(object_attr_getlong(mo, gensym("undocumented")), 1) << m;
    }
}

TEST_F(FolderMenusOfTheApplication, ExtrasListsThePatchersAndOpensTheChosenOne)
{
    t_jcommand* c = jcommand_new(gensym("extra"), gensym("Extras"), nullptr, gensym("qor"), gensym("listextras"),
                                 nullptr, nullptr, "", 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    t_atom av[1];
    atom_setsym(av, gensym("extra"));
    t_jmenu* m = jmenu_new(gensym("t_extrasmenu"), gensym("Extras"), nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, 0, 1, av);
    EXPECT_EQ(shown(m), "Alpha, more > [Beta]");
    EXPECT_EQ(opened().size(), 0u);

    t_jmenuitem* beta = entry(m, "Beta");
    ASSERT_NE(beta, nullptr);
    EXPECT_EQ(jmenu_process(beta->itemid, nullptr), 0);
    ASSERT_EQ(opened().size(), 1u);
    EXPECT_EQ(fs::path(opened()[0]), root / "extras" / "more" / "Beta.qorpat");

    // by name, as the "extrabyname" message
    t_atom name;
    atom_setsym(&name, gensym("Alpha.qorpat"));
    object_method_typed(&qor->header, gensym("extrabyname"), 1, &name, nullptr);
    ASSERT_EQ(opened().size(), 2u);
    EXPECT_EQ(fs::path(opened()[1]), root / "extras" / "Alpha.qorpat");

    // a file added to the folder shows at the next listing; an id the
    // listing no longer has opens nothing
    const t_atom_long oldid = entry(m, "Alpha")->itemid;
    std::ofstream(root / "extras" / "Gamma.qorpat") << "{ \"patcher\" : {} }";
    object_method(&qor->header, gensym("refreshmenu"), gensym("extra"));   // as after a package change
    EXPECT_EQ(shown(m), "Alpha, Gamma, more > [Beta]");
    t_atom chosen[3];
    atom_setsym(chosen, gensym("Alpha"));
    atom_setlong(chosen + 1, oldid);
    atom_setlong(chosen + 2, 0);
    object_method_typed(&qor->header, gensym("extra"), 3, chosen, nullptr);
    EXPECT_EQ(opened().size(), 2u);
    object_free(m);
    object_free(c);
}

TEST_F(FolderMenusOfTheApplication, ARecentEntryOpensItsFileAndOthersAreRefused)
{
    t_jcommand* c = jcommand_new(gensym("openrecent"), gensym("Recent"), nullptr, gensym("qor"),
                                 gensym("t_norecentlist"), nullptr, nullptr, "", 0, 0, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, 0, nullptr);
    t_jmenu* m = jmenu_new(gensym("t_recentmenu"), gensym("Recent"), nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, 0, 0, nullptr);
    // The runtime records no recent documents: the listing is empty.
    object_method(&qor->header, gensym("listrecent"), m, c);
    EXPECT_EQ(shown(m), "");
    // An entry that stands for a file (as a listing makes them) opens it.
    t_jmenuitem* e = nullptr;
    const std::string full = (root / "extras" / "Alpha.qorpat").string();
    const t_atom_long id = jmenu_addenum2(m, c, "Alpha.qorpat", &e);
    ASSERT_NE(e, nullptr);
    e->userdata = reinterpret_cast<t_int64>(gensym(full.c_str()));
    EXPECT_EQ(jmenu_process(id, nullptr), 0);
    ASSERT_EQ(opened().size(), 1u);
    EXPECT_EQ(fs::path(opened()[0]), fs::path(full));
    // an id of another command's entry (a window of the Window menu) is not a file
    t_jcommand* other = jcommand_new(gensym("t_notrecent"), gensym("W"), nullptr, gensym("qor"), gensym("t_nolist"),
                                     nullptr, nullptr, "", 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                                     nullptr);
    t_jmenuitem* w = nullptr;
    const t_atom_long wid = jmenu_addenum2(m, other, "A window", &w);
    w->userdata = reinterpret_cast<t_int64>(&qor->header);
    t_atom av[3];
    atom_setsym(av, gensym("A window"));
    atom_setlong(av + 1, wid);
    atom_setlong(av + 2, 0);
    object_method_typed(&qor->header, gensym("openrecent"), 3, av, nullptr);
    EXPECT_EQ(opened().size(), 1u);
    object_free(m);
    object_free(other);
    object_free(c);
}

// The debugger's, the scheduler's and the wiretaps' menu commands are enabled
// by their state; other commands leave the enabled state to the menu layer.
TEST_F(FolderMenusOfTheApplication, StateCommandsAnswerWhetherTheyAreEnabled)
{
    auto answer = [this](const char* command) {
        t_atom_long handled = 0;
        return reinterpret_cast<t_atom_long>(
            object_method(&qor->header, gensym("updatecommand"), gensym(command), &handled));
    };
    const t_uint8 wasStopped = g_qor_ouchstop;
    sched_stop();
    EXPECT_EQ(answer("resume"), 1);
    sched_restart();
    EXPECT_EQ(answer("resume"), 0);
    for (const char* c : {"tracestep", "tracecontinue", "traceabort", "tracepause"})
        EXPECT_EQ(answer(c), 0) << c << ": no debugger stop is pending";
    EXPECT_EQ(answer("removeallwiretaps"), 0) << "no wiretaps";
    EXPECT_EQ(answer("t_nosuchcommand"), -1);
    if (wasStopped)
        sched_stop();
}

}  // namespace
