// The menu bar model with no display: a window with a menu gets the bar, the
// bar's menus are made from the platform menus with their shortcuts, and a
// key shortcut typed in the active window runs its command on that window's
// view (the window's command target).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jpatcherlib/commands/QorMenuModel.h"
#include "jpatcherlib/commands/jm.h"
#include "jpatcherlib/commands/jmenu.h"
#include "jpatcherlib/windows/QorTopLevelWindow.h"
#include "juceext/PlatformHelpers.h"
#include "jpatcherlib/windows/jclue.h"
#include "jpatcherlib/windows/jwind.h"
#include "jpatcherlib/windows/windowsupport.h"
#include "method_cast.h"
#include "qor/qor_atom.h"
#include "qor/qor_attr.h"
#include "qor/qor_class.h"
#include "../windows/window_owner_double.h"
#include "../ui_hooks.h"

using namespace windowtest;

namespace {

// Stands in for a patcher view: answers "updatecommand" and records commands.
struct ViewDouble {
    t_object header;
};
std::vector<std::string>& commandsRun()
{
    static std::vector<std::string> v;
    return v;
}
void view_anything(ViewDouble*, t_symbol* s, long, t_atom*)
{
    commandsRun().push_back(s->s_name);
}
t_atom_long view_updatecommand(ViewDouble*, t_symbol* s, t_atom_long*)
{
    return s == gensym("k_dup") ? 1 : 0;
}
ViewDouble* makeView()
{
    static t_class* c = nullptr;
    if (!c) {
        c = class_new("menumodeltestview", nullptr, nullptr, sizeof(ViewDouble), nullptr, A_CANT, 0);
        class_addmethod(c, as_method(view_anything), "anything", A_GIMME, 0);
        class_addmethod(c, as_method(view_updatecommand), "updatecommand", A_CANT, 0);
        class_register(gensym("nobox"), c);
    }
    return static_cast<ViewDouble*>(object_alloc(c));
}

t_jmenu* makeMenu()
{
    jmenu_init();
    auto cmd = [](const char* m, const char* label, const char* shortcut) {
        return jcommand_new(gensym(m), gensym(label), gensym("owner"), nullptr, nullptr, nullptr, nullptr, shortcut,
                            0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    };
    cmd("k_dup", "Duplicate", "d");
    cmd("k_paste", "Paste Special", "shift v");
    t_atom av[3];
    atom_setsym(av, gensym("k_dup"));
    atom_setsym(av + 1, gensym("-"));
    atom_setsym(av + 2, gensym("k_paste"));
    t_jmenu* m = jmenu_new(gensym("k_menu"), gensym("Keys"), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 3, av);
    jm_insertmenu(m->platform, 0);
    return m;
}

class MenuModel : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        startToolkit();
        jwind_allowwithoutdisplay(1);
        jwind_initclass();
        menu = makeMenu();
        jmenu_startup_ui();
    }
    static void TearDownTestSuite()
    {
        jm_shutdown();
    }
    static inline t_jmenu* menu = nullptr;
};

TEST_F(MenuModel, TheBarShowsTheMenusWithTheirShortcutsAndStates)
{
    QorMenuModel* model = qorMenuModel();
    ASSERT_NE(model, nullptr);
    const int index = model->getMenuBarNames().indexOf("Keys");
    ASSERT_GE(index, 0);
    jmenu_command_enable(gensym("k_paste"), 0);
    juce::PopupMenu popup = model->getMenuForIndex(index, "Keys");
    struct Seen { juce::String text; bool enabled; bool separator; juce::String key; };
    std::vector<Seen> seen;
    for (juce::PopupMenu::MenuItemIterator it(popup); it.next();) {
        auto& item = it.getItem();
        juce::String key;
        if (item.commandManager != nullptr)
            key = item.commandManager->getKeyMappings()->getKeyPressesAssignedToCommand(item.itemID)[0].getTextDescription();
        seen.push_back({item.text, item.isEnabled, item.isSeparator, key});
    }
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].text, "Duplicate");
    EXPECT_TRUE(seen[0].enabled);
    EXPECT_EQ(seen[0].key, "ctrl + D");
    EXPECT_TRUE(seen[1].separator);
    EXPECT_FALSE(seen[2].enabled);
    EXPECT_EQ(seen[2].key, "ctrl + shift + V");
    jmenu_command_enable(gensym("k_paste"), 1);
}

TEST_F(MenuModel, AKeyShortcutReachesTheActiveWindowsView)
{
    Owner* o = openWindow("keys.qorpat");
    ASSERT_NE(o->wind, nullptr);
    auto* w = reinterpret_cast<t_jwind*>(o->wind);
    ViewDouble* view = makeView();
    object_attr_setobj(o->wind, gensym("commandtarget"), &view->header);
    qor::windows::setQorWindowAttr("activewindow", o->wind);
    ASSERT_NE(w->window->getMenuBarComponent(), nullptr);   // a document window shows the bar

    commandsRun().clear();
    auto* keys = qorMenuModel()->getCommandManager().getKeyMappings();
    const auto ctrl = juce::ModifierKeys::commandModifier;
    EXPECT_TRUE(keys->keyPressed(juce::KeyPress('d', ctrl, 'd'), w->window));
    EXPECT_TRUE(keys->keyPressed(juce::KeyPress('v', ctrl | juce::ModifierKeys::shiftModifier, 'V'), w->window));
    EXPECT_FALSE(keys->keyPressed(juce::KeyPress('q', ctrl, 'q'), w->window));   // no command has it
    EXPECT_EQ(commandsRun(), (std::vector<std::string>{"k_dup", "k_paste"}));

    // the view's answers decide the entries' enabling when the menu is updated for it
    jmenu_update(menu, &view->header);
    EXPECT_EQ((*menu->entries)[0]->enabled, 1);
    EXPECT_EQ((*menu->entries)[2]->enabled, 0);

    qor::windows::setQorWindowAttr("activewindow", nullptr);
    o->wind = nullptr;
    w->refcount = 0;
    jwind_close(w);
    object_free(view);
}

// "hidemenubar" takes the bar off every window (the content gets the room),
// a window opened meanwhile comes without it, and "showmenubar" puts it back.
TEST_F(MenuModel, HiddenMenuBarsLeaveTheWindowsAndComeBack)
{
    Owner* o = openWindow("bars.qorpat");
    ASSERT_NE(o->wind, nullptr);
    auto* w = reinterpret_cast<t_jwind*>(o->wind);
    ASSERT_NE(w->window->getMenuBarComponent(), nullptr);
    cocoa_utils_showmenubar(0);
    EXPECT_EQ(cocoa_utils_menubarshown(), 0);
    EXPECT_EQ(w->window->getMenuBarComponent(), nullptr);
    Owner* later = openWindow("later.qorpat");
    auto* w2 = reinterpret_cast<t_jwind*>(later->wind);
    EXPECT_EQ(w2->window->getMenuBarComponent(), nullptr);
    cocoa_utils_showmenubar(1);
    EXPECT_NE(w->window->getMenuBarComponent(), nullptr);
    EXPECT_NE(w2->window->getMenuBarComponent(), nullptr);
    for (Owner* x : {o, later}) {
        auto* wind = reinterpret_cast<t_jwind*>(x->wind);
        x->wind = nullptr;
        wind->refcount = 0;
        jwind_close(wind);
    }
}

// A patch may put a bar of its own in place and bring the earlier one back:
// the windows' bar follows, a menu freed while its bar is put away leaves that
// bar too, and a destroyed bar is never made current again.
TEST_F(MenuModel, ABarOfItsOwnReplacesTheBarAndTheEarlierOneComesBack)
{
    QorMenuModel* model = qorMenuModel();
    ASSERT_NE(model, nullptr);
    void* before = sysmenu_getbar();
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(sysmenu_getbar(), before) << "asking does not make a new bar";
    const juce::StringArray names = model->getMenuBarNames();
    ASSERT_TRUE(names.contains("Keys"));

    t_jm* extra = sysmenu_new(0, "Later");
    sysmenu_insert(extra, 0);   // joins the bar in place now
    EXPECT_TRUE(model->getMenuBarNames().contains("Later"));

    sysmenu_clearbar();
    t_jm* own = sysmenu_new(0, "Own");
    char play[8] = "Play";
    sysmenu_appenditem(own, play);
    sysmenu_cmdid_set(own, 1, 7777);
    sysmenu_insert(own, 0);
    void* ownbar = sysmenu_getbar();
    EXPECT_NE(ownbar, before);
    EXPECT_EQ(model->getMenuBarNames(), juce::StringArray("Own"));
    juce::PopupMenu popup = model->getMenuForIndex(0, "Own");
    juce::PopupMenu::MenuItemIterator it(popup);
    ASSERT_TRUE(it.next());
    EXPECT_EQ(it.getItem().text, "Play");
    EXPECT_EQ(it.getItem().itemID, 7777);

    sysmenu_dispose(extra);   // freed while its bar is put away
    sysmenu_setbar(before);
    EXPECT_EQ(model->getMenuBarNames(), names);
    sysmenu_destroybar(ownbar);
    sysmenu_setbar(ownbar);   // gone: nothing changes
    EXPECT_EQ(sysmenu_getbar(), before);
    EXPECT_EQ(model->getMenuBarNames(), names);
    sysmenu_dispose(own);
}

// Hovering the bar's entries shows each command's clue; an entry with no clue,
// or leaving the bar, clears it, and painting the same hover again writes nothing.
TEST_F(MenuModel, TheHoveredEntryShowsItsCommandsClue)
{
    auto f = juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("qor_menu_clues_test", ".json", false);
    f.replaceWithText(R"({"clues": [{"class": "commands", "elements": [
        {"id": "k_dup", "head": "Duplicate", "text": "copies the selected boxes"}]}]})");
    ASSERT_EQ(jclue_readclues(f.getFullPathName().toRawUTF8()), 1);
    QorMenuModel* model = qorMenuModel();
    ASSERT_NE(model, nullptr);
    const int index = model->getMenuBarNames().indexOf("Keys");
    juce::PopupMenu popup = model->getMenuForIndex(index, "Keys");
    std::vector<juce::PopupMenu::Item> items;
    for (juce::PopupMenu::MenuItemIterator it(popup); it.next();)
        items.push_back(it.getItem());
    ASSERT_EQ(items.size(), 3u);
    juce::Image image(juce::Image::ARGB, 200, 24, true);
    juce::Graphics g(image);
    auto& look = model->clueLook();
    auto draw = [&](const juce::PopupMenu::Item& item, bool highlighted) {
        look.drawPopupMenuItemWithOptions(g, {0, 0, 200, 24}, highlighted, item, juce::PopupMenu::Options());
    };
    jclue_writetext(0, "", "");
    draw(items[0], false);
    EXPECT_STREQ(jclue_lasttext(), "") << "an entry drawn without the mouse shows nothing";
    draw(items[0], true);
    EXPECT_STREQ(jclue_lastheadline(), "Duplicate");
    EXPECT_STREQ(jclue_lasttext(), "copies the selected boxes");
    jclue_writetext(1, "typed", "by the user");
    draw(items[0], true);
    EXPECT_STREQ(jclue_lasttext(), "by the user") << "repainting the same hover writes nothing";
    draw(items[2], true);
    EXPECT_STREQ(jclue_lasttext(), "") << "a command with no clue clears the window";
    draw(items[0], true);
    EXPECT_STREQ(jclue_lasttext(), "copies the selected boxes");
    model->menuBarActivated(false);
    EXPECT_STREQ(jclue_lasttext(), "");
    f.deleteFile();
}

}  // namespace

// Appended and inserted texts that start with "-" show with a space in front
// (not as separators), an empty one as a space; the caller's text, in a buffer
// with no room to spare, stays as it was.
TEST(SysmenuTexts, ItemTextsAreFixedOnACopy)
{
    t_jm* menu = sysmenu_new(0, "Texts");
    char dash[6] = "-half";
    char empty[1] = "";
    char mid[6] = "-mid-";
    sysmenu_appenditem(menu, dash);
    sysmenu_appenditem(menu, empty);
    sysmenu_insertitem(menu, 1, mid);
    EXPECT_STREQ(dash, "-half");
    EXPECT_STREQ(mid, "-mid-");
    char text[256];
    struct Row {
        short item;
        const char* shown;
    };
    for (const Row r : {Row{1, " -half"}, Row{2, " -mid-"}, Row{3, " "}}) {
        sysmenu_gettext(menu, r.item, text);
        EXPECT_STREQ(text, r.shown) << r.item;
    }
    sysmenu_dispose(menu);
}
