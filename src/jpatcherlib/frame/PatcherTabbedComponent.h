// jpatcherlib/frame/PatcherTabbedComponent.h: the patcher area of a window whose
// root patcher shows subpatchers on tabs: a 26-pixel tab bar above the patcher
// component of the current tab's view. The root patcher's tab shows the
// window's own view; every other tab owns a view made for its subpatcher in
// the same window. A tab named "?" is a menu, not a page. Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "qor/qor_types.h"

class PatcherTabbedComponent;

class PatcherTabBarButton final : public juce::TabBarButton
{
public:
    PatcherTabBarButton (const juce::String& name, juce::TabbedButtonBar&, PatcherTabbedComponent&);
    void clicked (const juce::ModifierKeys&) override;
    bool isMenuTab() const noexcept { return menuTab; }

private:
    PatcherTabbedComponent& owner;
    bool menuTab = false;
};

class PatcherTabbedComponent final : public juce::TabbedComponent, public juce::FocusChangeListener
{
public:
    explicit PatcherTabbedComponent (t_object* windowView);
    ~PatcherTabbedComponent() override;

    void updateTabs();
    t_object* getCurrentTabPatcherview();
    t_object* getPatcherviewForTab (int index);
    int getIndexForPatcherview (t_object* view);
    int getNumRecords() const { return tabData.size(); }

    void paint (juce::Graphics&) override;
    void currentTabChanged (int index, const juce::String& name) override;
    void popupMenuClickOnTab (int index, const juce::String& name) override;
    juce::TabBarButton* createTabButton (const juce::String& name, int index) override;
    void globalFocusChanged (juce::Component*) override;
    void mouseDown (const juce::MouseEvent&) override;

    // The context menu of the tab bar toggles "showrootpatcherontab"; tests
    // answer it without a menu on screen.
    std::function<int (juce::PopupMenu&)> showContextMenu;

    struct TabData
    {
        TabData (t_object* windowView, t_object* entry);
        ~TabData();
        t_object* windowView;
        t_object* entry;
        t_object* tabView = nullptr;
        juce::Component* content = nullptr;
        juce::Component::SafePointer<juce::Component> lastFocused;
        bool pendingFree = false;
        JUCE_DECLARE_NON_COPYABLE (TabData)
    };

private:
    TabData* recordForContent (juce::Component*);
    void addOrUpdateTab (t_object* entry);

    t_object* holder = nullptr;
    t_object* view;
    juce::OwnedArray<TabData> tabData;
    int insertIndex = 0;
    bool menuTabBusy = false, updating = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatcherTabbedComponent)
};
