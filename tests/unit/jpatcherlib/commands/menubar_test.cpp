// The "menubar" box in a patcher: its script builds menus, sending 1 puts its
// bar in place of the application's (the menu model shows it), a picked item
// sends its value out of its menu's outlet, and 0 or freeing the box brings
// the earlier bar back. Bad script lines post clear errors and change nothing.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "../windows/window_owner_double.h"
#include "console_capture.h"
#include "jpatcherlib/commands/QorMenuModel.h"
#include "jpatcherlib/commands/jmenu.h"
#include "jpatcherlib/commands/menubar.h"
#include "jpatcherlib/windows/jwind.h"
#include "method_cast.h"
#include "patcher_test_support.h"
#include "qor/qor.h"

using namespace windowtest;

namespace {

// Records what reaches it: (outlet number, value).
struct Rec {
    t_object header;
    long outlet;
};
std::vector<std::pair<long, t_atom_long>>& menubar_received()
{
    static std::vector<std::pair<long, t_atom_long>> v;
    return v;
}
void rec_int(Rec* r, t_atom_long n)
{
    menubar_received().push_back({r->outlet, n});
}
t_class* recClass()
{
    static t_class* c = nullptr;
    if (!c) {
        c = class_new("menubartestrec", nullptr, nullptr, sizeof(Rec), nullptr, 0);
        class_addmethod(c, as_method(rec_int), "int", A_LONG, 0);
        class_register(gensym("nobox"), c);
    }
    return c;
}

t_atom A(int n)
{
    t_atom a;
    atom_setlong(&a, n);
    return a;
}
t_atom A(const char* s)
{
    t_atom a;
    atom_setsym(&a, gensym(s));
    return a;
}
void send(t_object* x, const char* sel, std::vector<t_atom> av)
{
    object_method_typed(x, gensym(sel), long(av.size()), av.data(), nullptr);
}

// The items of a bar menu as the menu model shows them: text, id, enabled.
struct Shown {
    std::string text;
    int id;
    bool enabled;
};
std::vector<Shown> shownItems(const char* menu)
{
    QorMenuModel* model = qorMenuModel();
    const int index = model->getMenuBarNames().indexOf(menu);
    std::vector<Shown> out;
    if (index < 0)
        return out;
    juce::PopupMenu popup = model->getMenuForIndex(index, menu);
    for (juce::PopupMenu::MenuItemIterator it(popup); it.next();)
        out.push_back({it.getItem().text.toStdString(), it.getItem().itemID, it.getItem().isEnabled});
    return out;
}
void pick(const char* menu, const char* text)
{
    for (const Shown& s : shownItems(menu))
        if (s.text == text) {
            qorMenuModel()->menuItemSelected(s.id, 0);
            return;
        }
    ADD_FAILURE() << "no item " << text << " in " << menu;
}

class MenuBarBox : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        startToolkit();
        jwind_allowwithoutdisplay(1);
        jwind_initclass();
        jmenu_init();
        jmenu_startup_ui();
        menubar_initclass();
        ptest::setupClasses();
        // the application's bar, told apart by one menu of its own
        t_jm* m = sysmenu_new(0, "AppMenu");
        sysmenu_insert(m, 0);
        appMenu = m;
    }
    static void TearDownTestSuite()
    {
        sysmenu_dispose(appMenu);
        jm_shutdown();
    }
    void SetUp() override
    {
        p = ptest::newPatcher();
        menubar_received().clear();
    }
    void TearDown() override
    {
        object_free(p);
        for (Rec* r : recs)
            object_free(r);
    }
    // A menubar box with a recorder on every outlet.
    t_object* make(const char* text)
    {
        t_object* box = newobject_sprintf(&p->p_ob, "@qorclass newobj @text \"%s\" @patching_rect 10 10 80 22", text);
        if (!box)
            return nullptr;
        t_object* x = jbox_get_object(box);
        for (long i = 0; i < outlet_count(x); ++i) {
            auto* r = static_cast<Rec*>(object_alloc(recClass()));
            r->outlet = i;
            outlet_add(outlet_nth(x, i), r);
            recs.push_back(r);
        }
        return x;
    }
    // The script a patch would hold: File and Edit items and one menu of its own.
    static void script(t_object* x)
    {
        send(x, "about", {A("About"), A("Synth")});
        send(x, "file", {A(11), A("Export/E")});
        send(x, "edit", {A(21), A("(Gray")});
        send(x, "menutitle", {A(5), A("Sounds")});
        send(x, "item", {A(5), A(100), A("Piano")});
        send(x, "item", {A(5), A(200), A("Organ"), A("Pipe")});
        send(x, "end", {});
    }
    static juce::StringArray barNames() { return qorMenuModel()->getMenuBarNames(); }

    t_jpatcher* p = nullptr;
    std::vector<Rec*> recs;
    static inline t_jm* appMenu = nullptr;
};

TEST_F(MenuBarBox, MenuCountIsKeptBetweenFourAndSixtyFour)
{
    struct Case {
        const char* text;
        long outlets;
    };
    for (Case c : {Case{"menubar", 4}, Case{"menubar 2", 4}, Case{"menubar 6", 6}, Case{"menubar 100", 64}}) {
        t_object* x = make(c.text);
        ASSERT_NE(x, nullptr) << c.text;
        EXPECT_EQ(outlet_count(x), c.outlets) << c.text;
    }
}

TEST_F(MenuBarBox, InstallingShowsTheMenusAndPickedItemsReachTheirOutlets)
{
    t_object* x = make("menubar 5");
    ASSERT_NE(x, nullptr);
    script(x);
    ASSERT_TRUE(barNames().contains("AppMenu"));
    send(x, "int", {A(1)});
    const juce::StringArray names = barNames();
    EXPECT_FALSE(names.contains("AppMenu")) << "the patch's bar replaces the application's";
    EXPECT_TRUE(names.contains("File"));
    EXPECT_TRUE(names.contains("Edit"));
    EXPECT_TRUE(names.contains("Sounds"));

    // the notation: "Export/E" has a shortcut and keeps "Export"; "(Gray" is disabled
    std::vector<std::string> file;
    for (const Shown& i : shownItems("File"))
        file.push_back(i.text);
    EXPECT_EQ(file, (std::vector<std::string>{"New", "Open...", "Save", "Save As...", "", "Export"}));
    std::vector<Shown> edit = shownItems("Edit");
    ASSERT_EQ(edit.size(), 1u);
    EXPECT_EQ(edit[0].text, "Gray");
    EXPECT_FALSE(edit[0].enabled);
    std::vector<Shown> sounds = shownItems("Sounds");
    ASSERT_EQ(sounds.size(), 2u);
    EXPECT_EQ(sounds[1].text, "Organ Pipe");

    pick("Sounds", "Organ Pipe");
    pick("Sounds", "Piano");
    pick("File", "Export");
    pick("Qor", "About Synth");
    EXPECT_EQ(menubar_received(), (std::vector<std::pair<long, t_atom_long>>{{4, 200}, {4, 100}, {1, 11}, {0, 1}}));

    // an item appended while installed shows at once and sends its value
    send(x, "append", {A(5), A(300), A("Strings")});
    menubar_received().clear();
    pick("Sounds", "Strings");
    EXPECT_EQ(menubar_received(), (std::vector<std::pair<long, t_atom_long>>{{4, 300}}));

    send(x, "int", {A(0)});
    EXPECT_TRUE(barNames().contains("AppMenu")) << "the earlier bar is back";
    EXPECT_FALSE(barNames().contains("Sounds"));
}

TEST_F(MenuBarBox, FreeingAnInstalledBoxBringsTheEarlierBarBack)
{
    t_object* x = make("menubar 5");
    script(x);
    send(x, "int", {A(1)});
    ASSERT_TRUE(barNames().contains("Sounds"));
    object_free(p);   // the box goes with its patcher
    p = ptest::newPatcher();
    EXPECT_TRUE(barNames().contains("AppMenu"));
    EXPECT_FALSE(barNames().contains("Sounds"));
}

TEST_F(MenuBarBox, TheSecondInstallationStillRestoresTheBarFromBeforeTheFirst)
{
    t_object* a = make("menubar 5");
    script(a);
    t_object* b = make("menubar 5");
    send(b, "about", {A("B")});
    send(b, "menutitle", {A(5), A("Other")});
    send(b, "end", {});
    send(a, "int", {A(1)});
    send(b, "int", {A(1)});
    EXPECT_TRUE(barNames().contains("Other"));
    EXPECT_FALSE(barNames().contains("Sounds"));
    send(b, "int", {A(0)});
    EXPECT_TRUE(barNames().contains("AppMenu"));
    send(a, "int", {A(0)});   // already taken down: nothing changes
    EXPECT_TRUE(barNames().contains("AppMenu"));
}

TEST_F(MenuBarBox, BadScriptLinesPostClearErrorsAndAddNothing)
{
    t_object* x = make("menubar 6");
    struct Case {
        const char* sel;
        std::vector<t_atom> av;
        const char* error;
    };
    qortest::ConsoleCapture capture;
    send(x, "file", {A(1), A("Early")});   // before "about"
    send(x, "about", {A("X")});
    const std::vector<Case> cases = {
        {"item", {A(3), A(1), A("Third")}, "item: 3 illegal as item number"},
        {"item", {A(7), A(1), A("Seventh")}, "item: 7 illegal as item number"},
        {"item", {A(5), A(1), A("Early")}, "item: menu 5 not initialized with menutitle message"},
        {"item", {A(5), A(1)}, "item: bad or missing arguments"},
        {"file", {A("x"), A("Text")}, "file: bad or missing arguments"},
        {"edit", {A(2)}, "edit: bad or missing arguments"},
        {"menutitle", {A(4), A("Four")}, "menutitle: index must be >= 5 (was 4)"},
        {"menutitle", {A(7), A("Seven")}, "menutitle: index must be <= 6 (was 7)"},
        {"menutitle", {A(5)}, "menutitle: bad or missing arguments"},
        {"append", {A(6), A(1), A("Late")}, "append: menu 6 not initialized"},
        {"append", {A(0), A(1), A("Zero")}, "append: 0 illegal as item number"},
        {"checkitem", {A(1), A(9), A(1)}, "checkitem: menu 1 has no item 9"},
    };
    for (const Case& c : cases) {
        std::vector<t_atom> av = c.av;
        send(x, c.sel, av);
        EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, c.error)) << c.error;
    }
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "file: not reading a script"));
    send(x, "end", {});
    send(x, "item", {A(5), A(1), A("After")});
    EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, "item: not reading a script"), 1u);

    // nothing was added: the installed bar's File menu has its own items
    // only, its Edit menu none (an empty menu shows one disabled entry, so
    // that it opens)
    send(x, "int", {A(1)});
    EXPECT_EQ(shownItems("File").size(), 4u);
    const std::vector<Shown> edit = shownItems("Edit");
    ASSERT_EQ(edit.size(), 1u);
    EXPECT_FALSE(edit[0].enabled);
    EXPECT_FALSE(barNames().contains("Four"));
    // an id that names no item and a number past the items do nothing
    EXPECT_EQ(jmenu_process(987654321, nullptr), -1);
    send(x, "int", {A(0)});
    EXPECT_TRUE(menubar_received().empty());
}

// Stands in for the qor object and for a window and its patcher: records the
// messages the File items fall back on.
struct Stand {
    t_object header;
};
std::vector<std::string>& asked()
{
    static std::vector<std::string> v;
    return v;
}
void stand_newjpatcher(Stand*) { asked().push_back("newjpatcher"); }
void stand_jopen(Stand*) { asked().push_back("jopen"); }
void stand_windsave(Stand*) { asked().push_back("windsave"); }
void stand_windsaveas(Stand*) { asked().push_back("windsaveas"); }
void* stand_getassoc(Stand* x) { return x; }
Stand* makeStand()
{
    static t_class* c = nullptr;
    if (!c) {
        c = class_new("menubarteststand", nullptr, nullptr, sizeof(Stand), nullptr, 0);
        class_addmethod(c, as_method(stand_newjpatcher), "newjpatcher", 0);
        class_addmethod(c, as_method(stand_jopen), "jopen", 0);
        class_addmethod(c, as_method(stand_windsave), "windsave", 0);
        class_addmethod(c, as_method(stand_windsaveas), "windsaveas", 0);
        class_addmethod(c, reinterpret_cast<method>(stand_getassoc), "getassoc", A_CANT, 0);
        class_register(gensym("nobox"), c);
    }
    return static_cast<Stand*>(object_alloc(c));
}

// The File menu's own items send the values the script gives them from the
// File outlet; without a value they do what the application's items do.
TEST_F(MenuBarBox, FileItemsSendTheirValuesOrFallBackOnTheApplication)
{
    Stand* stand = makeStand();
    t_object* const oldqor = static_cast<t_object*>(gensym("qor")->s_thing);
    gensym("qor")->s_thing = &stand->header;
    auto choose = [&](const char* text) {
        for (const Shown& i : shownItems("File"))
            if (i.text == text)
                jmenu_process(i.id, &stand->header);   // the window the command targets
    };

    t_object* x = make("menubar");
    script(x);
    send(x, "int", {A(1)});
    asked().clear();
    for (const char* item : {"New", "Open...", "Save", "Save As..."})
        choose(item);
    EXPECT_EQ(asked(), (std::vector<std::string>{"newjpatcher", "jopen", "windsave", "windsaveas"}));
    EXPECT_TRUE(menubar_received().empty());
    send(x, "int", {A(0)});

    send(x, "open", {A(7)});
    send(x, "newitem", {A(3)});
    send(x, "saveas", {A(10)});
    send(x, "int", {A(1)});
    asked().clear();
    for (const char* item : {"New", "Open...", "Save", "Save As..."})
        choose(item);
    EXPECT_TRUE(asked().empty());
    EXPECT_EQ(menubar_received(), (std::vector<std::pair<long, t_atom_long>>{{1, 3}, {1, 7}, {1, 9}, {1, 10}}));
    send(x, "int", {A(0)});

    gensym("qor")->s_thing = oldqor;
    object_free(stand);
}

TEST_F(MenuBarBox, TheScriptIsSavedInTheItemNotation)
{
    t_object* x = make("menubar 5 3");
    script(x);
    send(x, "saveas", {A(10)});
    send(x, "append", {A(5), A(300), A("Strings/S")});
    void* b = binbuf_new();
    object_method(x, gensym("save"), b);
    t_handle text = sysmem_newhandle(0);
    t_ptr_int size = 0;
    ASSERT_EQ(binbuf_totext(b, text, &size), 0);
    const std::string got(*text, size_t(size));
    sysmem_freehandle(text);
    freeobject(static_cast<t_object*>(b));
    for (const char* line : {"#N menubar 5 3;", "#X about \"About Synth\";", "#X saveas 10;", "#X closeitem;",
                             "#X file 11 Export/E;", "#X edit 21 (Gray;", "#X menutitle 5 Sounds;",
                             "#X item 5 200 \"Organ Pipe\";", "#X item 5 300 Strings/S;", "#X end;"})
        EXPECT_NE(got.find(line), std::string::npos) << line << " in " << got;
}

// The editor's round: the script text it shows, edited and confirmed,
// replaces the menus, and an installed bar shows the new ones at once.
TEST_F(MenuBarBox, AnEditedScriptReplacesTheMenus)
{
    t_object* x = make("menubar 6");
    script(x);
    send(x, "int", {A(1)});
    const std::string shown = menubar_getscript(x);
    EXPECT_EQ(shown.find("#N"), std::string::npos) << "the editor's text has no creation line";
    EXPECT_NE(shown.find("#X menutitle 5 Sounds;"), std::string::npos) << shown;

    std::string edited = shown;
    edited.replace(edited.find("Sounds"), 6, "Voices");
    edited.replace(edited.find("#X end;"), 7, "#X menutitle 6 Extra;\r#X item 6 600 Echo;\r#X end;");
    ASSERT_EQ(menubar_setscript(x, edited.c_str()), 0);
    EXPECT_FALSE(barNames().contains("Sounds"));
    EXPECT_TRUE(barNames().contains("Voices"));
    EXPECT_TRUE(barNames().contains("Extra"));
    EXPECT_EQ(shownItems("Voices").size(), 2u) << "items are not doubled";
    pick("Extra", "Echo");
    pick("Voices", "Piano");
    EXPECT_EQ(menubar_received(), (std::vector<std::pair<long, t_atom_long>>{{5, 600}, {4, 100}}));
    // the same text again gives the same script
    EXPECT_EQ(std::string(menubar_getscript(x)), edited);
    send(x, "int", {A(0)});
    EXPECT_TRUE(barNames().contains("AppMenu"));
    EXPECT_EQ(menubar_setscript(&p->p_ob, "#X end;"), -1) << "not a menubar box";
}

}  // namespace
