// HierarchicalTableListBox: a multi-column table whose rows are grouped into
// sections, each with an optional header row (disclosure triangle, icon, name,
// show-more text) spanning the whole width. It keeps no data: the row layout
// is asked of its model on every query. Sections are the model's opaque
// pointers, compared by identity only. Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// What the sectioned table asks of its data. Every operation has a default.
class HierarchicalTableListBoxModel
{
public:
    HierarchicalTableListBoxModel() = default;
    virtual ~HierarchicalTableListBoxModel() = default;

    // Keyboard navigation wraps around the ends / may leave the table at an end.
    bool selectionIsCircular = false;
    bool topIsSelectable = false;

    // The rows a section has beyond its default showing count (0 when not cut).
    int getNumExtraRowsForSection (void* section);

    virtual int getNumSections() { return 0; }
    virtual void* getSectionAtIndex (int) { return nullptr; }
    virtual bool sectionHeaderIsSelectable (void*) { return false; }
    virtual bool isSectionOpen (void*) { return false; }
    virtual void sectionSetOpen (void*, bool) {}
    virtual bool sectionShowsAll (void*) { return false; }
    virtual void sectionSetShowsAll (void*, bool) {}
    virtual bool isSectionHeaderVisible (void*) { return false; }
    virtual void topWasSelected() {}
    virtual int getNumRowsForSection (void*) { return 0; }
    virtual bool sectionShowsMoreOrLess (void* section) { return getNumExtraRowsForSection (section) > 0; }
    virtual juce::String getSectionHeaderName (void*) { return {}; }
    virtual int getSectionDefaultShowingItemCount (void*) { return 20; }
    virtual juce::String getSectionHeaderShowMoreText (void* section);
    virtual juce::Image getSectionHeaderIcon (void*) { return {}; }
    virtual juce::Font getSectionHeaderFont (void*);
    virtual void paintSectionCell (juce::Graphics&, void*, int, int, int, int, bool) {}
    virtual void paintSectionRowBackground (juce::Graphics&, void*, int, int, int, bool) {}
    virtual juce::Component* refreshComponentForSectionCell (void*, int, int, bool, juce::Component* existing);
    virtual void sectionOpeningChanged (void*) {}
    virtual void sectionShowsAllChanged (void*) {}
    virtual void sectionHeaderSelected (void*) {}
    virtual bool sectionHeaderClicked (void*, const juce::MouseEvent&) { return false; }
    virtual bool sectionHeaderDoubleClicked (void*, const juce::MouseEvent&) { return false; }
    virtual void sectionCellClicked (void*, int, int, const juce::MouseEvent&) {}
    virtual void sectionCellDoubleClicked (void*, int, int, const juce::MouseEvent&) {}
    virtual void backgroundClicked() {}
    virtual void sortOrderChanged (int, bool) {}
    virtual juce::String getSectionCellTooltip (void*, int, int) { return {}; }
    virtual juce::String getSectionDragSourceDescription (void*, const juce::SparseSet<int>&) { return {}; }
    virtual void mouseEnteredSectionCell (void*, int, int, const juce::MouseEvent&) {}
    virtual void mouseExitedSectionCell (void*, int, int, const juce::MouseEvent&) {}
    virtual void mouseMovedInSectionCell (void*, int, int, const juce::MouseEvent&) {}
    virtual void paintBackground (juce::Graphics&, int, int, int, int) {}
    virtual void returnKeyPressedInSection (void*, int) {}
    virtual void deleteKeyPressedInSection (void*, int) {}
    virtual bool otherKeyPressedInSection (const juce::KeyPress&, void*, int) { return false; }
    virtual bool keyPressedWhenNothingSelected (const juce::KeyPress&) { return false; }
    virtual bool ignoreAllKeyPresses() { return false; }
    virtual juce::Colour getSectionHeaderBackgroundColour (void*, bool) { return juce::Colour (0xffe0e0e0); }
    virtual juce::Colour getSectionHeaderTextColour (void*, bool) { return juce::Colour (0xff444444); }
    virtual juce::Colour getSectionItemTextColour (void*, int, bool) { return juce::Colours::black; }
    virtual juce::Colour getSectionItemBackgroundColour (void*, int row, bool selected);
    virtual void getSectionHeaderOutline (bool& top, bool& bottom) { top = bottom = true; }
    virtual int getRowHeight() { return 20; }
    virtual void selectedRowsChangedInSection (void*, int) {}
    virtual int getColumnAutoSizeWidthForSection (void*, int) { return 0; }

    JUCE_DECLARE_NON_COPYABLE (HierarchicalTableListBoxModel)
};

class HierarchicalTableListBox : public juce::TableListBox,
                                 private juce::TableListBoxModel
{
public:
    HierarchicalTableListBox (const juce::String& componentName, HierarchicalTableListBoxModel* model);
    ~HierarchicalTableListBox() override;

    void setHierarchicalModel (HierarchicalTableListBoxModel*);
    HierarchicalTableListBoxModel* getHierarchicalModel() const noexcept { return model; }

    // Row mapping, asked afresh of the model on every call.
    int sectionRowCount (void* section);
    int getNumRows() override;
    void rowToSectionAndRow (int row, void** section, int& rowInSection, bool& isHeader);
    void sectionAndRowToRow (void* section, int rowInSection, int& row);
    // Selected flat rows as rows within sections; *section gets the last range's
    // section. The set is shared: copy it before the next call.
    const juce::SparseSet<int>& transformRows (const juce::SparseSet<int>& rows, void** section);
    void getSelectedRowsAndSection (juce::SparseSet<int>& out, void** section);
    // The selected flat rows, each as (section, row in section); headers left out.
    std::vector<std::pair<void*, int>> getSelectedSectionRows();

    bool isRowSelectedInSection (void* section, int row);
    void selectRowInSection (void* section, int row, bool dontScroll, bool deselectOthersFirst);
    void scrollToEnsureSectionRowIsOnscreen (void* section, int row);
    void scrollToSectionHeader (void* section);
    juce::Component* getSectionRowComponent (void* section, int row);
    juce::Component* getSectionCellComponent (void* section, int columnId, int row);
    juce::Rectangle<int> getSectionCellPosition (void* section, int columnId, int row, bool relativeToComponentTopLeft);
    void reportRowInSection (void*, int) {}
    void toggleHeaderOpen (void* section);
    void toggleMoreOrLess (void* section);
    void selectPrevious();
    void selectNext();

    bool keyPressed (const juce::KeyPress&) override;
    void paint (juce::Graphics&) override;
    void colourChanged() override;

private:
    // The section that holds a flat row, or none.
    struct Place { void* section = nullptr; int rowInSection = -1; bool isHeader = false; };
    Place placeOf (int row);
    bool selectable (const Place&);
    int lastSelectedRow();

    // TableListBoxModel
    void paintRowBackground (juce::Graphics&, int row, int width, int height, bool selected) override;
    void paintCell (juce::Graphics&, int row, int columnId, int width, int height, bool selected) override;
    juce::Component* refreshComponentForCell (int row, int columnId, bool selected, juce::Component* existing) override;
    void cellClicked (int row, int columnId, const juce::MouseEvent&) override;
    void cellDoubleClicked (int row, int columnId, const juce::MouseEvent&) override;
    void backgroundClicked (const juce::MouseEvent&) override;
    void sortOrderChanged (int columnId, bool forwards) override;
    int getColumnAutoSizeWidth (int columnId) override;
    juce::String getCellTooltip (int row, int columnId) override;
    void selectedRowsChanged (int lastRowSelected) override;
    void deleteKeyPressed (int lastRowSelected) override;
    void returnKeyPressed (int lastRowSelected) override;
    juce::var getDragSourceDescription (const juce::SparseSet<int>& rows) override;
    bool otherKeyPressed (const juce::KeyPress&, int lastRowSelected);

    // Pointer movement over the cells, reported as entered, moved and exited.
    struct CellHover final : public juce::MouseListener
    {
        explicit CellHover (HierarchicalTableListBox& t) : table (t) {}
        void mouseEnter (const juce::MouseEvent& e) override { track (e); }
        void mouseMove (const juce::MouseEvent& e) override { track (e); }
        void mouseExit (const juce::MouseEvent& e) override;
        void track (const juce::MouseEvent&);
        HierarchicalTableListBox& table;
        void* section = nullptr;
        int row = -1, columnId = 0;
    };

    HierarchicalTableListBoxModel* model = nullptr;
    CellHover hover { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HierarchicalTableListBox)
};

// The component over a header row: spans the table's width although it is the
// first visible column's cell component.
class HTLBSectionHeaderComponent final : public juce::Component
{
public:
    HTLBSectionHeaderComponent (int row, HierarchicalTableListBox* listBox, HierarchicalTableListBoxModel* model,
                                void* section, bool selected);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    void* getSection() const noexcept { return section; }
    int getMoreOrLessEdge() const noexcept { return moreOrLessEdge; }

private:
    int row;
    HierarchicalTableListBox* listBox;
    HierarchicalTableListBoxModel* model;
    void* section;
    bool selected;
    bool resizing = false;
    int moreOrLessEdge = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HTLBSectionHeaderComponent)
};
