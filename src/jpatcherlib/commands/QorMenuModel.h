// QorMenuModel: the menu bar every document window shows (Linux has no
// global menu bar, so each window with a menu gets its own bar over the same
// model). Its menus are made from the platform menu records each time one
// opens, after the application brought them up to date for the top window;
// a chosen entry or a key shortcut runs its command. Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "jpatcherlib/commands/jm.h"
#include "juceext/QorLookAndFeel.h"

class QorMenuModel final : public juce::MenuBarModel, public juce::ApplicationCommandTarget
{
public:
    QorMenuModel();
    ~QorMenuModel() override;

    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex (int index, const juce::String& name) override;
    void menuItemSelected (int commandId, int menuIndex) override;

    // Leaving the bar's menus clears the clue of the last hovered entry.
    void menuBarActivated (bool isActive) override;

    juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
    void getAllCommands (juce::Array<juce::CommandID>&) override;
    void getCommandInfo (juce::CommandID, juce::ApplicationCommandInfo&) override;
    bool perform (const InvocationInfo&) override;

    juce::ApplicationCommandManager& getCommandManager() noexcept { return commands; }
    // Registers the bar's commands and their key presses again when the
    // menus changed since the last time.
    void refreshCommands();

    // A toolkit menu of a platform menu: with a model (and plain false)
    // entries whose command id has a key press show it.
    static juce::PopupMenu makeMenu (t_jm* menu, QorMenuModel* model, bool plain);
    // The toolkit key press of a key definition.
    static juce::KeyPress keyPressOf (const qor::menus::KeyDef&);

    // The window whose menu bar or key press the user used; the top window
    // when none is known.
    static t_object* commandWindow();

    // The look of the bar's menus: the application's, and the entry under the
    // mouse shows its command's clue in the clue window and the status bars.
    class ClueLook final : public QorLookAndFeel
    {
    public:
        void drawPopupMenuItemWithOptions (juce::Graphics&, const juce::Rectangle<int>& area, bool isHighlighted,
                                           const juce::PopupMenu::Item&, const juce::PopupMenu::Options&) override;
        // The entry id whose clue shows (0: none).
        int shownId = 0;
    };
    ClueLook& clueLook() noexcept { return look; }

private:
    ClueLook look;
    juce::ApplicationCommandManager commands;
    const t_jm* converting = nullptr;
    long registeredGeneration = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QorMenuModel)
};

// The current model, or null before the menu bar is installed.
QorMenuModel* qorMenuModel();

// Gives a window the menu bar and the key shortcuts when it wants a menu;
// takes them away otherwise (called by the window and when the bar is installed).
void qorMenuAttachWindow (juce::DocumentWindow& window, bool wantsMenu);
