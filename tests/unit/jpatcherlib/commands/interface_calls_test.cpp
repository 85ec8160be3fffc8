// The application's interface calls: Window-menu choices reach the running
// menubar box, the overdrive setting shows in its menu command, the
// preference editors and templates menus list their folders, a class's
// prototypes fill a menu, and the older system menu calls kept without effect
// change nothing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/app/prototype.h"
#include "core/app/qorobject.h"
#include "core/files/path_internal.h"
#include "jpatcherlib/commands/jm.h"
#include "jpatcherlib/commands/jmenu.h"
#include "qor/qor_atom.h"
#include "qor/qor_attr.h"
#include "qor/qor_class.h"
#include "qor/qor_object.h"
#include "qor/qor_path.h"
#include "qor/qor_symbol.h"
#include "method_cast.h"

namespace {

namespace fs = std::filesystem;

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

// Stands in for the running menubar box: records what it hears.
struct Listener {
    t_object header;
};
std::vector<std::pair<std::string, t_atom_long>>& heard()
{
    static std::vector<std::pair<std::string, t_atom_long>> v;
    return v;
}
void listener_anything(Listener*, t_symbol* s, long ac, t_atom* av)
{
    heard().emplace_back(s->s_name, ac > 0 ? atom_getlong(av) : -1);
}

class InterfaceCalls : public ::testing::Test {
protected:
    void SetUp() override
    {
        jmenu_init();
        root = fs::temp_directory_path() / ("qor_ifcalls_" + std::to_string(::getpid()));
        fs::create_directories(root / "preference-editors" / "inner");
        std::ofstream(root / "preference-editors" / "Colours.qorpat") << "{ \"patcher\" : {} }";
        std::ofstream(root / "preference-editors" / "Audio Status.qorpat") << "{ \"patcher\" : {} }";
        std::ofstream(root / "preference-editors" / "picture.png") << "not a patcher";
        std::ofstream(root / "preference-editors" / "inner" / "Deep.qorpat") << "{ \"patcher\" : {} }";
        fs::create_directories(root / "templates" / "Sketches");
        std::ofstream(root / "templates" / "Blank.qorpat") << "{ \"patcher\" : {} }";
        std::ofstream(root / "templates" / "picture.png") << "not a patcher";
        fs::create_directories(root / "object-prototypes" / "t_ifdial");
        std::ofstream(root / "object-prototypes" / "t_ifdial" / "Red.qorproto") << "{ }";
        std::ofstream(root / "templates" / "Sketches" / "Grid.qorpat") << "{ \"patcher\" : {} }";
        t_atom av[2];
        atom_setlong(av, 7);
        atom_setsym(av + 1, gensym(root.c_str()));
        path_setsearchpath(nullptr, gensym("setsearchpath"), 2, av);
        interface_setfileopener(recordOpen);
        opened().clear();
        heard().clear();
    }
    void TearDown() override
    {
        interface_calls_free();
        interface_setfileopener(nullptr);
        short id = 0;
        if (path_frompathname(root.c_str(), &id, nullptr) == 0)
            path_removepath(id);
        fs::remove_all(root);
        prototype_rescan();   // no prototype folder any more: no table
    }
    t_jcommand* command(const char* message)
    {
        return jcommand_new(gensym(message), gensym(message), nullptr, gensym("t_ifcalls_nobody"),
                            gensym("t_ifcalls_nolist"), nullptr, nullptr, "", 0, 0, nullptr, nullptr, nullptr, nullptr,
                            nullptr, 0, nullptr);
    }
    static t_jmenu* menu(const char* id)
    {
        return jmenu_new(gensym(id), gensym(id), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr);
    }
    // Entry texts in byte order; a submenu entry as ">" and its menu's texts in brackets.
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
};

// A chosen Window-menu entry reaches the running menubar box as its index,
// whether or not the entry holds a window; an id that names no entry reaches
// nobody.
TEST_F(InterfaceCalls, WindowMenuChoicesReachTheMenubarBoxByIndex)
{
    static t_class* c = nullptr;
    if (!c) {
        c = class_new("t_ifcalls_listener", nullptr, nullptr, sizeof(Listener), nullptr, A_CANT, 0);
        class_addmethod(c, as_method(listener_anything), "anything", A_GIMME, 0);
        class_register(gensym("nobox"), c);
    }
    auto* listener = static_cast<Listener*>(object_alloc(c));
    void* oldbar = gensym("menubar")->s_thing;
    gensym("menubar")->s_thing = &listener->header;

    t_jcommand* cmd = command("window");
    t_jmenu* m = menu("t_ifcalls_windows");
    jmenu_addenum(m, cmd, "First");
    jmenu_addenum(m, cmd, "Second");
    t_jmenuitem* second = entry(m, "Second");
    ASSERT_NE(second, nullptr);

    interface_menubar_process(second->itemid);
    ASSERT_EQ(heard().size(), 1u);
    EXPECT_EQ(heard()[0].first, "windowmenuindex");
    EXPECT_EQ(heard()[0].second, second->index);

    // an entry that holds no window: nothing comes forward, the box still hears it
    interface_selectwindow_fromcmd(second->itemid);
    ASSERT_EQ(heard().size(), 2u);
    EXPECT_EQ(heard()[1].second, second->index);

    // an id with no entry
    interface_menubar_process(987654321);
    interface_selectwindow_fromcmd(987654321);
    EXPECT_EQ(heard().size(), 2u);

    // without a running box nothing is sent
    gensym("menubar")->s_thing = nullptr;
    interface_menubar_process(second->itemid);
    EXPECT_EQ(heard().size(), 2u);

    gensym("menubar")->s_thing = oldbar;
    object_free(m);
    object_free(cmd);
    object_free(&listener->header);
}

// The overdrive setting switches the scheduler's state, sets the command's
// check mark, and leaves the command enabled only while no lock holds it.
TEST_F(InterfaceCalls, OverdriveShowsInItsMenuCommand)
{
    t_jcommand* cmd = jcommand_new(gensym("overdrive"), gensym("overdrive"), nullptr, nullptr, nullptr, nullptr,
                                   nullptr, "", 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    t_jmenu* m = menu("t_ifcalls_options");
    jmenu_add(m, cmd);
    t_jmenuitem* item = entry(m, "overdrive");
    ASSERT_NE(item, nullptr);
    const long before = qor_overdrive_state();

    struct Case {
        long flag, locks;
        t_atom_long check;
        long enabled;
    };
    for (const Case& k : {Case{1, 0, 1, 1}, Case{0, 0, 0, 1}, Case{1, 1, 1, 0}, Case{0, 1, 0, 0}}) {
        for (long i = 0; i < k.locks; ++i)
            qor_lockoverdrive(0);
        qor_overdrive(k.flag);
        t_atom_long state = -1;
        EXPECT_EQ(jmenu_command_getstate(gensym("overdrive"), &state), 0);
        EXPECT_EQ(state, k.check) << "flag " << k.flag << " locks " << k.locks;
        EXPECT_EQ(item->enabled, k.enabled) << "flag " << k.flag << " locks " << k.locks;
        EXPECT_EQ(qor_overdrive_state(), k.flag);
        for (long i = 0; i < k.locks; ++i)
            qor_unlockoverdrive(0);
    }
    qor_overdrive(before);
    object_free(m);
    object_free(cmd);
}

// The preference editors menu lists the patchers of its folder, with "..."
// and without suffixes; "Audio Status", other files and subfolders stay out;
// the "editor" message with an entry's id opens its file.
TEST_F(InterfaceCalls, PreferenceEditorsListTheirFolderAndOpenTheChosenOne)
{
    t_jcommand* cmd = command("editor");
    t_jmenu* m = menu("t_ifcalls_editors");
    prefeditors_enumerate(m, cmd);
    EXPECT_EQ(shown(m), "Colours...");
    t_jmenuitem* colours = entry(m, "Colours...");
    ASSERT_NE(colours, nullptr);
    prefeditors_fromcmd(colours->itemid);
    ASSERT_EQ(opened().size(), 1u);
    EXPECT_EQ(fs::path(opened()[0]), root / "preference-editors" / "Colours.qorpat");
    prefeditors_fromcmd(987654321);   // no such entry: nothing opens
    EXPECT_EQ(opened().size(), 1u);
    // a second listing starts over
    prefeditors_enumerate(m, cmd);
    EXPECT_EQ(shown(m), "Colours...");
    object_free(m);
    object_free(cmd);
}

// The templates menu lists the patchers of the templates folder (subfolders
// as submenus, suffixes stripped); the lookups find an entry's file by id and
// by name, and choosing opens nothing.
TEST_F(InterfaceCalls, TemplatesListTheirFolderAndLookUpTheirFiles)
{
    t_jcommand* cmd = command("template");
    t_jmenu* m = menu("t_ifcalls_templates");
    t_fourcc type = 0;
    char name[MAX_FILENAME_CHARS] = "";
    short path = 0;
    EXPECT_EQ(templates_fromcmd(1, &type, name, &path), -1) << "nothing listed yet";

    templates_enumerate(m, cmd);
    EXPECT_EQ(shown(m), "Blank, Sketches > [Grid]");
    t_jmenuitem* grid = entry(m, "Grid");
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(templates_fromcmd(grid->itemid, &type, name, &path), 0);
    EXPECT_STREQ(name, "Grid.qorpat");
    char full[MAX_PATH_CHARS] = "";
    path_toabsolutesystempath(path, name, full);
    EXPECT_EQ(fs::path(full), root / "templates" / "Sketches" / "Grid.qorpat");
    EXPECT_EQ(templates_fromname(gensym("Blank.qorpat"), &type, name, &path), 0);
    EXPECT_STREQ(name, "Blank.qorpat");
    EXPECT_EQ(templates_fromname(gensym("Missing.qorpat"), &type, name, &path), -1);
    EXPECT_EQ(templates_fromcmd(987654321, &type, name, &path), -1);
    EXPECT_EQ(templates_load(), 0);
    EXPECT_TRUE(opened().empty());
    object_free(m);
    object_free(cmd);
}

// A class's prototypes fill a menu in table order; a class without any
// answers -1 and leaves the menu alone.
TEST_F(InterfaceCalls, PrototypesOfAClassFillAMenu)
{
    prototype_rescan();
    t_jcommand* cmd = command("t_ifproto");
    t_jmenu* m = menu("t_ifcalls_protos");
    EXPECT_EQ(prototype_enumerate(gensym("t_ifdial"), m, cmd), 0);
    EXPECT_EQ(shown(m), "Red");
    EXPECT_EQ(prototype_enumerate(gensym("t_ifnosuchclass"), m, cmd), -1);
    EXPECT_EQ(shown(m), "Red");
    object_free(m);
    object_free(cmd);
}

// The older calls kept without effect leave a menu as it was; the raw text
// setter sets the text as passed; asking for a new menu bar answers none.
TEST_F(InterfaceCalls, OlderMenuCallsWithoutEffectChangeNothing)
{
    t_jm* m = sysmenu_new(0, "Old");
    sysmenu_appendrawitem(m, "One");
    sysmenu_appendrawitem(m, "Two");
    short mark = 77, cmd = 88;
    char text[256] = "kept";
    sysmenu_seticon(m, 1, 3);
    sysmenu_setmark(m, 1, 'x');
    sysmenu_getmark(m, 1, &mark);
    sysmenu_appendaccessories(m);
    sysmenu_getcmd(m, 1, &cmd);
    sysmenu_setcmdmod(m, 1, 4);
    sysmenu_installupdatehandler(nullptr);
    sysmenu_cmdid_enable(1, 0);
    sysmenu_cmdid_setcmd(1, 2);
    sysmenu_cmdid_gettext(1, text);
    sysmenu_cmdid_delete(1);
    sysmenu_cmdid_seticonindex(1, 143);
    EXPECT_EQ(sysmenu_itemcount(m), 2);
    EXPECT_EQ(mark, 77);
    EXPECT_EQ(cmd, 88);
    EXPECT_STREQ(text, "kept");
    EXPECT_EQ(sysmenu_getnewbar(), nullptr);
    EXPECT_EQ(sysmenu_getnew(0), nullptr);

    sysmenu_setrawtext(m, 2, "-Raw");
    sysmenu_gettext(m, 2, text);
    EXPECT_STREQ(text, "-Raw");
    sysmenu_setrawtext(m, 9, "nowhere");   // no such item
    EXPECT_EQ(sysmenu_itemcount(m), 2);
    sysmenu_dispose(m);
}

}  // namespace

namespace {

// Stands in for the qor object: its two window attributes.
struct FrontQor {
    t_object ob;
    t_object* active;
    t_object* nonfloating;
};

// The frontmost windows are the qor object's "activewindow" and
// "activenonfloatingwindow"; without a qor object, none.
TEST_F(InterfaceCalls, TheFrontmostWindowsAreTheQorObjectsAttributes)
{
    static t_class* c = nullptr;
    if (!c) {
        c = class_new("t_ifcalls_frontqor", nullptr, nullptr, sizeof(FrontQor), nullptr, 0);
        class_addattr(c, attr_offset_new("activewindow", gensym("object"), 0, nullptr, nullptr,
                                         offsetof(FrontQor, active)));
        class_addattr(c, attr_offset_new("activenonfloatingwindow", gensym("object"), 0, nullptr, nullptr,
                                         offsetof(FrontQor, nonfloating)));
        class_register(gensym("nobox"), c);
    }
    auto* q = static_cast<FrontQor*>(object_alloc(c));
    auto* floating = static_cast<FrontQor*>(object_alloc(c));
    auto* document = static_cast<FrontQor*>(object_alloc(c));
    q->active = &floating->ob;
    q->nonfloating = &document->ob;
    void* old = gensym("qor")->s_thing;
    gensym("qor")->s_thing = &q->ob;
    EXPECT_EQ(interface_gettopwindow(), &floating->ob);
    EXPECT_EQ(interface_gettopnonfloatingwindow(), &document->ob);
    gensym("qor")->s_thing = nullptr;
    EXPECT_EQ(interface_gettopwindow(), nullptr);
    EXPECT_EQ(interface_gettopnonfloatingwindow(), nullptr);
    gensym("qor")->s_thing = old;
    object_free(&document->ob);
    object_free(&floating->ob);
    object_free(&q->ob);
}

}  // namespace
