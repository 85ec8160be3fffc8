// The menu bar model, toolkit menus made from platform menus, key presses of
// command ids, native popups of platform menus, and the hand-over of the bar
// to every document window. Main thread only.
#include "jpatcherlib/commands/QorMenuModel.h"

#include <unordered_map>

#include "core/object/debug_check.h"
#include "jpatcherlib/commands/commands_hooks.h"
#include "jpatcherlib/commands/popupmenus.h"
#include "juceext/PlatformHelpers.h"
#include "qor/qor_attr.h"
#include "qor/qor_object.h"
#include "qor/qor_symbol.h"
#include "qor/qor_windows.h"

using namespace qor::menus;

namespace {

QorMenuModel* s_model = nullptr;
int s_bogusid = 3000;   // toolkit ids of entries without a command id
constexpr int k_menubarheight = 22;

t_object* qorObject()
{
    return boundObject (gensym ("qor"));
}

// The toolkit text of a symbol, made once: symbols live for the whole run and
// a menu is made anew each time it opens, so its texts are not converted again.
const juce::String& textOf (const t_symbol* s)
{
    static std::unordered_map<const t_symbol*, juce::String> cache;
    auto it = cache.find (s);
    if (it != cache.end())
        return it->second;
    return cache.emplace (s, juce::String::fromUTF8 (s->s_name)).first->second;
}

// The application brings a menu up to date for the window it is shown for.
void askUpdate (t_jm* menu)
{
    if (t_object* q = qorObject())
        if (zgetfn (q, gensym ("updatemenu")))
            object_method (q, gensym ("updatemenu"), menu);
}

}  // namespace

QorMenuModel* qorMenuModel()
{
    return s_model;
}

QorMenuModel::QorMenuModel()
{
    commands.setFirstCommandTarget (this);
}

QorMenuModel::~QorMenuModel()
{
    commands.setFirstCommandTarget (nullptr);
}

juce::StringArray QorMenuModel::getMenuBarNames()
{
    juce::StringArray names;
    for (t_jm* m : barState().menus)
        names.add (textOf (m->text));
    return names;
}

juce::PopupMenu QorMenuModel::getMenuForIndex (int index, const juce::String&)
{
    auto& menus = barState().menus;
    if (index < 0 || index >= int (menus.size()))
        return {};
    t_jm* m = menus[size_t (index)];
    askUpdate (m);
    refreshCommands();
    juce::PopupMenu popup = makeMenu (m, this, false);
    // The bar counts the menus it opened and closes its open title when the
    // last one is dismissed; an empty menu never opens, so it would never be
    // dismissed and the bar would open no menu again. An empty menu (Extras
    // without extras, a menu the application emptied) shows one disabled entry.
    qor::menus::addNoItemsIfEmpty (popup, s_bogusid);
    popup.setLookAndFeel (&look);
    return popup;
}

void QorMenuModel::menuBarActivated (bool isActive)
{
    if (isActive || look.shownId == 0)
        return;
    look.shownId = 0;
    commandshook_clueclear();
}

void QorMenuModel::ClueLook::drawPopupMenuItemWithOptions (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                           bool isHighlighted, const juce::PopupMenu::Item& item,
                                                           const juce::PopupMenu::Options& options)
{
    // Every entry is drawn on each paint; only a change of the highlighted
    // entry writes the clue.
    if (isHighlighted && item.itemID != shownId)
    {
        shownId = item.itemID;
        if (t_jcommand* c = jcommand_fromid (item.itemID))
            jcommand_showclue (c, item.text.toRawUTF8());
        else
            commandshook_clueclear();
    }
    QorLookAndFeel::drawPopupMenuItemWithOptions (g, area, isHighlighted, item, options);
}

void QorMenuModel::menuItemSelected (int commandId, int)
{
    if (commandId >= 3000 && commandId < 4096)
        return;   // an entry without a command
    jmenu_process (commandId, commandWindow());
}

void QorMenuModel::getAllCommands (juce::Array<juce::CommandID>& ids)
{
    for (t_atom_long id : barState().commandids)
        ids.add (juce::CommandID (id));
}

void QorMenuModel::getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info)
{
    info.setInfo ("a command", "useful", "action", 0);
    auto& keys = barState().keys;
    if (auto it = keys.find (id); it != keys.end())
        info.addDefaultKeypress (keyPressOf (it->second).getKeyCode(), keyPressOf (it->second).getModifiers());
    if (converting != nullptr)
    {
        info.setActive (converting->enabled != 0);
        info.setTicked (converting->checked != 0);
        if (converting->text != nullptr)
            info.shortName = textOf (converting->text);
    }
}

bool QorMenuModel::perform (const InvocationInfo& info)
{
    // Entries chosen from a menu arrive through menuItemSelected; only key
    // presses run their command here, so nothing runs twice. The window the
    // key was typed in is the command's window.
    if (info.invocationMethod != InvocationInfo::fromKeyPress)
        return true;
    t_object* window = commandshook_windowofcomponent (info.originatingComponent);
    jmenu_process (info.commandID, window != nullptr ? window : commandWindow());
    return true;
}

void QorMenuModel::refreshCommands()
{
    auto& st = barState();
    if (registeredGeneration == st.generation)
        return;
    registeredGeneration = st.generation;
    commands.clearCommands();
    commands.registerAllCommandsForTarget (this);
}

juce::KeyPress QorMenuModel::keyPressOf (const KeyDef& k)
{
    int mods = 0;
    if (k.modifiers & 1)
        mods |= juce::ModifierKeys::shiftModifier;
    if (k.modifiers & 2)
        mods |= juce::ModifierKeys::altModifier;
    if (k.modifiers & 4)
        mods |= juce::ModifierKeys::ctrlModifier;
    if (k.kind == 2)
        return juce::KeyPress (juce::KeyPress::F1Key + int (k.fkey) - 1, juce::ModifierKeys (mods), 0);
    mods |= juce::ModifierKeys::commandModifier;
    juce::juce_wchar c = juce::juce_wchar (k.key);
    if (k.key == 9)
        return juce::KeyPress (juce::KeyPress::deleteKey, juce::ModifierKeys (mods), 0);
    c = juce::CharacterFunctions::toLowerCase (c);
    return juce::KeyPress (int (c), juce::ModifierKeys (mods), c);
}

juce::PopupMenu QorMenuModel::makeMenu (t_jm* menu, QorMenuModel* model, bool plain)
{
    juce::PopupMenu out;
    if (menu == nullptr)
        return out;
    auto& keys = barState().keys;
    for (t_jm* e : menu->entries)
    {
        const juce::String& text = textOf (e->text);
        if (e->submenu != nullptr && e->submenu != menu)
            out.addSubMenu (text, makeMenu (e->submenu, model, plain), e->enabled != 0, nullptr, e->checked != 0);
        else if (e->separator)
            out.addSeparator();
        else if (e->header)
            out.addSectionHeader (text);
        else if (model != nullptr && ! plain && e->cmdid != 0 && keys.count (e->cmdid) != 0)
        {
            model->converting = e;
            out.addCommandItem (&model->commands, juce::CommandID (e->cmdid), text);
            model->converting = nullptr;
        }
        else
        {
            const int id = e->cmdid != 0 ? int (e->cmdid) : s_bogusid++;
            out.addItem (id, text, e->enabled != 0, e->checked != 0);
        }
    }
    return out;
}

t_object* QorMenuModel::commandWindow()
{
    if (t_object* q = qorObject())
        if (t_object* w = object_attr_getobj (q, gensym ("activewindow")))
            return w;
    return commandshook_topwindow();
}

void qorMenuAttachWindow (juce::DocumentWindow& window, bool wantsMenu)
{
    // A window made before the first tick builds the bar gets the (still
    // empty) model now, so its patcher never moves down under a late bar.
    if (wantsMenu && s_model == nullptr)
        s_model = new QorMenuModel();
    // hidden menu bars ("hidemenubar") leave the window's whole height to its content
    QorMenuModel* model = wantsMenu && cocoa_utils_menubarshown() != 0 ? s_model : nullptr;
    if (s_model != nullptr)
        window.removeKeyListener (s_model->getCommandManager().getKeyMappings());
    window.setMenuBar (model, k_menubarheight);
    if (model != nullptr)
        model->refreshCommands();
    // The shortcuts work in every window, shown bar or not (a window without
    // one, such as the about box, still closes on Ctrl+W), as they would with
    // one bar for the whole program.
    if (s_model != nullptr)
        window.addKeyListener (s_model->getCommandManager().getKeyMappings());
    window.resized();
}

QOR_BEGIN_C

// Every document window that wants a menu shows the current bar.
void jm_setbar_windows (void)
{
    QOR_ASSERT_MAIN_THREAD();
    commandshook_foreachdocumentwindow ([] (juce::DocumentWindow& w, bool wantsMenu) { qorMenuAttachWindow (w, wantsMenu); });
}

void jm_setbar_ui (void)
{
    QOR_ASSERT_MAIN_THREAD();
    if (s_model == nullptr)
        return;
    s_model->refreshCommands();
    s_model->menuItemsChanged();
}

void jmenu_startup_ui (void)
{
    QOR_ASSERT_MAIN_THREAD();
    if (s_model == nullptr)
        s_model = new QorMenuModel();
    s_model->refreshCommands();
    cocoa_utils_setmenubarhook (jm_setbar_windows);
    jm_setbar_windows();
}

void jm_shutdown (void)
{
    QOR_ASSERT_MAIN_THREAD();
    if (s_model != nullptr)
    {
        cocoa_utils_setmenubarhook (nullptr);
        commandshook_foreachdocumentwindow ([] (juce::DocumentWindow& w, bool) { qorMenuAttachWindow (w, false); });
        delete s_model;
        s_model = nullptr;
    }
    interface_menus_free();
    jmenu_interface_free();   // the interface's commands, menus, bar and toolbars
}

t_atom_long jm_popup (t_jm* menu, t_object*, long, long, long returnid, long)
{
    QOR_ASSERT_MAIN_THREAD();
    if (menu == nullptr)
        return 0;
    askUpdate (menu);
    t_atom_long id = 0;
    if (auto responder = jmenu_getpopupresponder())
        id = responder (menu);
    else
    {
        juce::PopupMenu popup = QorMenuModel::makeMenu (menu, nullptr, true);
#if JUCE_MODAL_LOOPS_PERMITTED
        id = qor::menus::showMenuModal (popup);
#endif
    }
    if (returnid)
        return id;
    for (size_t i = 0; i < menu->entries.size(); ++i)
        if (menu->entries[i]->cmdid == id && id != 0)
            return t_atom_long (i + 1);
    return 0;
}

QOR_END_C
