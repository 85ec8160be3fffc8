// The "obc" box's list in one patcher view: a sectioned list whose model asks
// the box for its sections and rows. Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "jpatcherlib/dataview/HierarchicalListBox.h"
#include "qor/qor_types.h"

struct _obc;

// The model: the box's sections as the list's sections, its rows as items.
class ObjectsByCategory final : public HierarchicalListBoxModel
{
public:
    explicit ObjectsByCategory (struct _obc* box);
    ~ObjectsByCategory() override;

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
    void getSectionItem (void* section, int row, juce::Image& icon, juce::String& name, juce::String& description) override;
    void sectionItemClicked (void* section, int row, const juce::MouseEvent&) override;
    void sectionItemDoubleClicked (void* section, int row, const juce::MouseEvent&) override;
    void selectedRowsChangedInSection (void* section, int row) override;
    bool paintSectionHeader (void* section, juce::Graphics&, int width, int height, bool selected) override;
    int getRowHeight() override { return 22; }
    bool getSelectionIsCircular() override { return false; }
    juce::String getSectionDragSourceDescription (void* section, const juce::SparseSet<int>& rows) override;

    // The header's title: name, then the count ("10 of 25" while cut).
    juce::String headerTitle (void* section);

private:
    struct _obc* box;
    t_object* drag = nullptr;   // the last row dragged out, freed with the next

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ObjectsByCategory)
};

class ObjectsByCategoryComponent final : public juce::Component
{
public:
    explicit ObjectsByCategoryComponent (struct _obc* box);
    ~ObjectsByCategoryComponent() override;

    void resized() override;

    HierarchicalListBox& getList() noexcept { return list; }
    void refresh();
    void discloseAllCategories();
    void discloseCategory (void* section);
    void saveCategoryOpennessStates();
    void restoreCategoryOpennessStates();

    bool firstFilter = true;

private:
    ObjectsByCategory model;
    HierarchicalListBox list;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ObjectsByCategoryComponent)
};
