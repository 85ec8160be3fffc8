// jpatcherlib/frame/PatcherTabbedComponent.cpp: see the header. Updates keep
// every record whose tab entry is still listed (no view is made again); only
// the tab buttons are rebuilt, and the tab that was current stays current.
// Main thread only.
#include "jpatcherlib/frame/PatcherTabbedComponent.h"

#include "core/object/debug_check.h"
#include "jpatcherlib/commands/popupmenus.h"
#include "jpatcherlib/frame/FrameLook.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/patcher/jpatcher_find.h"
#include "jpatcherlib/patcher/jpatchercontroller.h"
#include "jpatcherlib/view/patcherview.h"
#include "qor/qor.h"

namespace {
}

PatcherTabBarButton::PatcherTabBarButton (const juce::String& name, juce::TabbedButtonBar& bar, PatcherTabbedComponent& o)
    : juce::TabBarButton (name, bar), owner (o)
{
    // A tab named "?" opens a menu instead of a page, so it reacts on the press, as menus do.
    if (name == "?")
    {
        menuTab = true;
        setTriggeredOnMouseDown (true);
    }
}

void PatcherTabBarButton::clicked (const juce::ModifierKeys& mods)
{
    // Skipping the base class here keeps the click from switching tabs; the owner does its own
    // temporary switch.
    if (menuTab)
        owner.popupMenuClickOnTab (getIndex(), getName());
    else
        juce::TabBarButton::clicked (mods);
}

// Finds or makes the view a tab shows. The entry for the window's own patcher reuses the window's
// view; another patcher gets a new view, which this record then owns.
PatcherTabbedComponent::TabData::TabData (t_object* wv, t_object* e) : windowView (wv), entry (e)
{
    auto* tabPatcher = object_attr_getobj (entry, gensym ("tabpatcher"));
    if (tabPatcher == reinterpret_cast<t_object*> (patcherview_get_patcher (windowView)))
    {
        tabView = windowView;
    }
    else if (tabPatcher != nullptr)
    {
        t_object* h = nullptr;
        object_method (windowView, gensym ("getholder"), &h);
        t_atom av[3];
        atom_setobj (av, tabPatcher);
        atom_setsym (av + 1, h != nullptr ? gensym ("jwind") : gensym (""));   // no window: a view without one
        atom_setobj (av + 2, h);
        // The holder atom is passed only when there is a window, hence the count of 3 or 2.
        tabView = static_cast<t_object*> (object_new_typed (gensym ("nobox"), gensym ("patcherview"), h ? 3 : 2, av));
        if (tabView != nullptr)
            object_method (tabView, gensym ("vis"));
    }
    if (tabView != nullptr)
        object_method (tabView, gensym ("patchercomponent"), &content);
}

PatcherTabbedComponent::TabData::~TabData()
{
    // The window's view is borrowed, so only a view made by this record is freed.
    if (tabView != nullptr && tabView != windowView)
        object_free (tabView);
}

PatcherTabbedComponent::PatcherTabbedComponent (t_object* v)
    : juce::TabbedComponent (juce::TabbedButtonBar::TabsAtTop), view (v)
{
    setOutline (0);
    object_method (view, gensym ("getholder"), &holder);
    getTabbedButtonBar().addMouseListener (this, false);
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

PatcherTabbedComponent::~PatcherTabbedComponent()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    getTabbedButtonBar().removeMouseListener (this);
    // Clearing the tabs can report a change of current tab; the flag stops that from activating
    // views during teardown. The tabs go before the records, whose views supply the tabs' content.
    updating = true;
    clearTabs();
    tabData.clear();
}

// The content component is the link between a tab and its record, because the order of tabData
// need not follow the order of the tabs.
PatcherTabbedComponent::TabData* PatcherTabbedComponent::recordForContent (juce::Component* c)
{
    if (c == nullptr)
        return nullptr;
    for (auto* d : tabData)
        if (d->content == c)
            return d;
    return nullptr;
}

t_object* PatcherTabbedComponent::getPatcherviewForTab (int index)
{
    auto* d = recordForContent (getTabContentComponent (index));
    return d != nullptr ? d->tabView : nullptr;
}

t_object* PatcherTabbedComponent::getCurrentTabPatcherview() { return getPatcherviewForTab (getCurrentTabIndex()); }

int PatcherTabbedComponent::getIndexForPatcherview (t_object* v)
{
    for (int i = 0; i < getNumTabs(); ++i)
        if (getPatcherviewForTab (i) == v)
            return i;
    return -1;
}

void PatcherTabbedComponent::addOrUpdateTab (t_object* entry)
{
    t_symbol* name = object_attr_getsym (entry, gensym ("tabname"));
    TabData* record = nullptr;
    // Matching by entry reuses the record and its view across updates; a view is made only for an
    // entry not seen before.
    for (auto* d : tabData)
        if (d->entry == entry)
            record = d;
    if (record == nullptr)
        record = tabData.add (new TabData (view, entry));
    record->pendingFree = false;
    // The false tells JUCE not to delete the content when the tab is removed, since it came from
    // the view and must outlive a rebuild of the buttons.
    addTab (juce::String::fromUTF8 (name != nullptr ? name->s_name : ""), juce::Colours::white, record->content, false,
            insertIndex);
    resized();
    ++insertIndex;
}

// Works by mark and sweep: every record is marked for freeing, addOrUpdateTab unmarks those still
// listed, and the rest are removed once no tab shows their content.
void PatcherTabbedComponent::updateTabs()
{
    QOR_ASSERT_MAIN_THREAD();
    t_jpatcher* p = patcherview_get_patcher (view);
    if (p == nullptr)
        return;
    // Must be read before clearTabs(), which forgets the current tab. It is later only compared,
    // so it may belong to a record that has been freed.
    t_object* current = getCurrentTabPatcherview();
    const juce::ScopedValueSetter<bool> quiet (updating, true);
    for (auto* d : tabData)
        d->pendingFree = true;
    clearTabs();
    insertIndex = 0;
    for (void* e : jpatcher_list_items (p->p_tabs))
        addOrUpdateTab (static_cast<t_object*> (e));
    // Runs backwards so that a removal doesn't shift records still to be checked.
    for (int i = tabData.size(); --i >= 0;)
        if (tabData[i]->pendingFree)
            tabData.remove (i);
    // If B was current in A, B, C and A goes, B is found at index 0. If B itself goes, the search
    // gives -1 and the first tab is chosen.
    const int index = juce::jmax (0, getIndexForPatcherview (current));
    // Lifted before the scope ends, or currentTabChanged below would return at once.
    updating = false;
    if (getNumTabs() > 0)
    {
        setCurrentTabIndex (index, false);
        // JUCE reports nothing when the index is already current, as it can be after the rebuild,
        // so the call is made by hand to activate the view.
        currentTabChanged (index, getTabNames()[index]);
    }
}

void PatcherTabbedComponent::currentTabChanged (int, const juce::String&)
{
    // Switches made while rebuilding or while a tab menu is up are temporary and must not activate
    // a view or move focus.
    if (menuTabBusy || updating)
        return;
    auto* d = recordForContent (getCurrentContentComponent());
    t_object* v = d != nullptr && d->tabView != nullptr ? d->tabView : view;
    object_method (v, gensym ("activate"), (void*) (t_ptr_int) 1);
    if (auto* qor = static_cast<t_object*> (gensym ("qor")->s_thing); qor != nullptr && holder != nullptr)
        object_attr_setobj (qor, gensym ("activewindow"), holder);
    // Each tab returns focus to the component that last had it there, if it still exists.
    if (d != nullptr)
        if (auto* c = d->lastFocused.getComponent())
            c->grabKeyboardFocus();
}

void PatcherTabbedComponent::globalFocusChanged (juce::Component* c)
{
    if (c == nullptr)
        return;
    auto* content = getCurrentContentComponent();
    // A null content yields no record, so the test stops before content is dereferenced.
    if (auto* d = recordForContent (content); d != nullptr && (content == c || content->isParentOf (c)))
        d->lastFocused = c;
}

void PatcherTabbedComponent::popupMenuClickOnTab (int index, const juce::String& name)
{
    if (menuTabBusy || name != "?")
        return;
    auto* d = recordForContent (getTabContentComponent (index));
    auto* button = getTabbedButtonBar().getTabButton (index);
    const auto at = button != nullptr ? button->getScreenPosition().translated (0, button->getHeight()) : juce::Point<int>();
    const int previous = getCurrentTabIndex();
    // Set around both switches, so neither activates a view, and a second click while the menu is
    // handled is ignored.
    menuTabBusy = true;
    setCurrentTabIndex (index, false);
    t_object* v = d != nullptr ? d->windowView : view;
    // The position is the button's lower left corner on screen: a button at 200, 50 that is 30
    // high gives 200, 80.
    object_method (v, gensym ("tabmenu"), gensym (name.toRawUTF8()), (void*) (t_ptr_int) at.x, (void*) (t_ptr_int) at.y);
    setCurrentTabIndex (previous, false);
    menuTabBusy = false;
}

// JUCE calls this for each tab added, which is how every tab gets the button class that handles
// "?".
juce::TabBarButton* PatcherTabbedComponent::createTabButton (const juce::String& name, int)
{
    return new PatcherTabBarButton (name, getTabbedButtonBar(), *this);
}

void PatcherTabbedComponent::mouseDown (const juce::MouseEvent& e)
{
    auto& bar = getTabbedButtonBar();
    const bool onBar = e.eventComponent == &bar || bar.isParentOf (e.eventComponent);
    if (! e.mods.isPopupMenu() || ! onBar)
        return;
    t_jpatcher* p = patcherview_get_patcher (view);
    if (p == nullptr)
        return;
    const bool on = p->p_showrootpatcherontab != 0;
    juce::PopupMenu m;
    m.addItem (1, "Show Root Patcher on Tab", true, on);
    // A set showContextMenu replaces the modal menu and supplies the chosen id. Dismissing the
    // menu gives 0, which changes nothing.
    const int chosen = showContextMenu ? showContextMenu (m) : qor::menus::showMenuModal (m);
    if (chosen != 1)
        return;
    t_atom a;
    // Writes the opposite of the state read before the menu opened, through the controller's
    // attribute and not the patcher's field.
    atom_setlong (&a, on ? 0 : 1);
    jpatchercontroller_setpatcherattr (reinterpret_cast<t_jpatchercontroller*> (jpatcher_get_controller (&p->p_ob)), gensym ("showrootpatcherontab"), 1, &a);
}

void PatcherTabbedComponent::paint (juce::Graphics& g)
{
    const auto bar = getTabbedButtonBar().getBounds();
    // Clip and origin are moved to the tab bar so the background draws from 0, 0 and stays off the
    // content; the saved state is restored on return.
    juce::Graphics::ScopedSaveState s (g);
    g.reduceClipRegion (bar);
    g.setOrigin (bar.getPosition());
    paintBarBackground (g, bar.getWidth(), bar.getHeight(), false, frameWindowIsActive (this));
}
