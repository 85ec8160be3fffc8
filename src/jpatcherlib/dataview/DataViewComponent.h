// DataViewComponent: one patcher view's table of a data view. It keeps no cell
// data: every visible cell asks the data view, which asks its client. Sections
// are flattened into display rows (a header row where the section shows one,
// then its rows while it is open); the table makes components only for the
// rows in view. Each view has its own selection; the rows are shared.
// Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "jpatcherlib/dataview/jdataview_internal.h"

class DataViewComponent final : public juce::Component,
                                private juce::TableListBoxModel,
                                private juce::TableHeaderComponent::Listener
{
public:
    explicit DataViewComponent (t_object* dataview);
    ~DataViewComponent() override;

    void patchervis (t_object* patcherview);
    void patcherinvis (t_object* patcherview);
    t_object* getPatcherView() const noexcept { return patcherView; }
    void deferredInitHack();
    // The data view lets go of this view (hidden from its patcher view, or the
    // data view is freed): the view shows nothing more and never reads the data view again.
    void detach();
    void handleNotification (t_object* sender, t_symbol* notice, void* data);
    // Called with every notice before the view reacts to it (for whoever holds the view).
    std::function<void (t_symbol* notice, void* data)> onNotification;

    juce::ScrollBar* getVertScrollBar();
    juce::ScrollBar* getHorizScrollBar();
    juce::Viewport* getViewport();
    juce::TableListBox& getTable() noexcept { return table; }

    int getSortColumn() const;
    long appendColumnInfo (t_dictionary* d);
    int getColumnIdOfIndex (int index);

    void deselect();
    void selectAll();
    void** getSelection();
    int selectedRowCount() const;
    void** getRowsForSection (t_jsection* section, long* count);
    void selectRowInSection (t_jsection* section, long index);
    void scrollRowIntoView (t_jsection* section, long index);
    void scrollToSection (t_jsection* section);

    // A display row: a section header (index -1) or a row of a section.
    struct DisplayRow { t_jsection* section; long index; };
    DisplayRow displayRowAt (int displayRow) const;
    int displayRowOf (t_jsection* section, long index) const;
    int getNumDisplayRows() const noexcept { return numDisplayRows; }
    int numLiveCellComponents() const;

    void resized() override;
    void paint (juce::Graphics&) override;

private:
    // TableListBoxModel
    int getNumRows() override;
    void paintRowBackground (juce::Graphics&, int row, int width, int height, bool selected) override;
    void paintCell (juce::Graphics&, int row, int columnId, int width, int height, bool selected) override;
    juce::Component* refreshComponentForCell (int row, int columnId, bool selected, juce::Component* existing) override;
    void cellClicked (int row, int columnId, const juce::MouseEvent&) override;
    void cellDoubleClicked (int row, int columnId, const juce::MouseEvent&) override;
    void sortOrderChanged (int newSortColumnId, bool isForwards) override;
    void selectedRowsChanged (int lastRowSelected) override;
    juce::String getCellTooltip (int row, int columnId) override;

    // TableHeaderComponent::Listener
    void tableColumnsChanged (juce::TableHeaderComponent*) override {}
    void tableColumnsResized (juce::TableHeaderComponent*) override;
    void tableSortOrderChanged (juce::TableHeaderComponent*) override {}

    void rebuildRows();
    void addColumn (t_jcolumn* col);
    t_symbol* columnName (int columnId) const;
    void applyFonts();

    t_jdataview* dv;
    t_object* patcherView = nullptr;
    juce::TableListBox table;
    std::vector<int> sectionStarts;        // display row of each section's first line
    int numDisplayRows = 0;
    bool sortingFromHeader = false;
    bool syncingWidths = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DataViewComponent)
};
