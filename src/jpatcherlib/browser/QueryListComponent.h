// The "querylist" box's list in one patcher view and its model over the
// shared sections. Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "jpatcherlib/dataview/HierarchicalListBox.h"
#include "qor/qor_types.h"

class QueryList final : public HierarchicalListBoxModel
{
public:
    explicit QueryList (t_object* box) : box (box) {}
    ~QueryList() override;

    int getNumSections() override;
    void* getSectionAtIndex (int index) override;
    bool isSectionOpen (void* section) override;
    void sectionSetOpen (void* section, bool open) override;
    bool sectionShowsAll (void* section) override;
    void sectionSetShowsAll (void* section, bool all) override;
    bool isSectionHeaderVisible (void* section) override;
    int getNumRowsForSection (void* section) override;
    juce::String getSectionHeaderName (void* section) override;
    int getSectionDefaultShowingItemCount (void*) override { return 10; }
    void getSectionItem (void* section, int row, juce::Image&, juce::String& name, juce::String& description) override;
    void sectionItemDoubleClicked (void* section, int row, const juce::MouseEvent&) override;
    void selectedRowsChangedInSection (void* section, int row) override;
    int getRowHeight() override { return 22; }
    bool getSelectionIsCircular() override { return false; }
    bool getTopIsSelectable() override { return false; }
    juce::String getSectionDragSourceDescription (void* section, const juce::SparseSet<int>& rows) override;

private:
    t_object* box;
    t_object* drag = nullptr;   // the last drag made, freed with the next

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QueryList)
};

class QueryListComponent final : public juce::Component
{
public:
    explicit QueryListComponent (t_object* box);
    void resized() override { list.setBounds (getLocalBounds()); }
    HierarchicalListBox& getList() noexcept { return list; }
    void refresh();

private:
    QueryList model;
    HierarchicalListBox list;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QueryListComponent)
};

// The list the newest patcher view shows of a "querylist" box; null without one.
QueryListComponent* querylist_getcomponent (t_object* box);
// The number of shared sections (13 once built), and the kept contains text (tests).
int querylist_sectioncount();
const char* querylist_containstext (t_object* box);
