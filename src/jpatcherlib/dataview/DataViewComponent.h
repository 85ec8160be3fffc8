// DataViewComponent: one patcher view's table of a data view. It keeps no cell
// data: it is the model of a sectioned table and every visible cell asks the
// data view, which asks its client. The table makes components only for the
// rows in view. Each view has its own selection; the rows are shared.
// Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "jpatcherlib/dataview/HierarchicalTableListBox.h"
#include "jpatcherlib/dataview/jdataview_internal.h"
#include "qor/qor_fileformat.h"

// One cell as the cell editors name it: its place in a section, its column and
// the row reference it was made for (null: the row now at that place).
struct DataViewCell {
    void* section = nullptr;
    int row = -1;
    int columnId = 0;
    void* rowRef = nullptr;
};

class DataViewComponent final : public juce::Component,
                                public HierarchicalTableListBoxModel,
                                private juce::ComponentListener,
                                private juce::TableHeaderComponent::Listener
{
public:
    explicit DataViewComponent (t_object* dataview);
    ~DataViewComponent() override;

    void patchervis (t_object* patcherview);
    void patcherinvis (t_object* patcherview);
    t_object* getPatcherView() const noexcept { return patcherView; }
    t_object* getDataView() const noexcept { return reinterpret_cast<t_object*> (dv); }
    void deferredInitHack();
    // Queues deferredInitHack for the main thread's next pass; the queued step
    // belongs to the view and goes with it.
    void scheduleDeferredInit();
    // The data view lets go of this view (hidden from its patcher view, or the
    // data view is freed): the view shows nothing more and never reads the data view again.
    void detach();
    void handleNotification (t_object* sender, t_symbol* notice, void* data);
    // Called with every notice before the view reacts to it (for whoever holds the view).
    std::function<void (t_symbol* notice, void* data)> onNotification;

    juce::ScrollBar* getVertScrollBar();
    juce::ScrollBar* getHorizScrollBar();
    juce::Viewport* getViewport();
    HierarchicalTableListBox& getTable() noexcept { return table; }

    int getSortColumn() const;
    void sortColumn (int columnId, bool forwards);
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
    void editSectionCell (void* section, int row, int columnId);

    // A display row: a section header (index -1) or a row of a section.
    struct DisplayRow { t_jsection* section; long index; };
    DisplayRow displayRowAt (int displayRow);
    int displayRowOf (t_jsection* section, long index);
    int getNumDisplayRows() { return table.getNumRows(); }
    int numLiveCellComponents() const;

    // Clipboard work on the open cell text editor.
    void cellCut();
    void cellCopy();
    void cellPaste();
    void cellClear();
    bool enableCellTextMenu (bool forPaste);

    // ---- what the cell editors ask and tell --------------------------------
    t_symbol* cellColumnName (const DataViewCell&) const;
    void* cellRow (const DataViewCell&) const;
    int getSectionCellText (const DataViewCell&, char* buffer, int size);
    int getSectionCellTextLength (const DataViewCell&, int* length);
    int getSectionCellValues (const DataViewCell&, long* count, t_atom* values);
    int getSectionCellIntegerValue (const DataViewCell&);
    double getSectionCellDoubleValue (const DataViewCell&);
    void setSectionCellValues (const DataViewCell&, long count, t_atom* values);
    void setSectionCellIntegerValue (const DataViewCell&, int value);
    void setSectionCellDoubleValue (const DataViewCell&, double value);
    void setSectionCellTextValue (const DataViewCell&, const char* text, bool asSymbol, bool asString);
    void notifyBeginChange (const DataViewCell&);
    void notifyEndChange (const DataViewCell&);
    bool canEditSectionCell (const DataViewCell&);
    void getSectionCellTextStyle (const DataViewCell&, long& style);
    void getSectionCellTextColour (const DataViewCell&, juce::Colour&);
    double getSectionCellIndent (const DataViewCell&);
    void getSectionCellIcon (const DataViewCell&, t_jsurface** icon);
    int getSectionCellMenu (const DataViewCell&, long* count, t_atom* items, char** enabled, int* current);
    int getSectionCellUnitSyms (const DataViewCell&, long* count, t_atom** units);
    long getSectionCellFileTypes (const DataViewCell&, long* count, t_fourcc** types, char* mustFree);
    juce::String getSectionCellFilterVal (const DataViewCell&);
    void getSectionCellDescription (const DataViewCell&, char* out);
    void notifySectionCellClicked (const DataViewCell&);
    void notifySectionCellContextualClicked (const DataViewCell&);
    bool shouldDrawBottomLine();
    void customPaint (t_symbol* msg, juce::Graphics&, const DataViewCell&, int width, int height, bool selected);
    int drawTextInCell (juce::Graphics&, juce::Colour, const juce::String& text, double x, double width,
                        double height, long style);

    const juce::Font& getGlobalFont() const noexcept { return globalFont; }
    bool isMenuShowing() const noexcept { return menuShowing; }
    void setMenuShowing (bool on) noexcept { menuShowing = on; }
    // The cell whose text editor was opened last (none: null, -1, -1).
    void setEditCell (void* section, int row, int columnId);
    DataViewCell getEditCell() const noexcept { return editCell; }

    // ---- HierarchicalTableListBoxModel -------------------------------------
    int getNumSections() override;
    void* getSectionAtIndex (int index) override;
    bool isSectionOpen (void* section) override;
    void sectionSetOpen (void* section, bool open) override;
    bool sectionShowsAll (void*) override { return true; }
    bool isSectionHeaderVisible (void* section) override;
    int getNumRowsForSection (void* section) override;
    juce::String getSectionHeaderName (void* section) override;
    int getSectionDefaultShowingItemCount (void*) override { return 0; }
    juce::Image getSectionHeaderIcon (void* section) override;
    void paintSectionCell (juce::Graphics&, void* section, int row, int columnId, int width, int height,
                           bool selected) override;
    void paintSectionRowBackground (juce::Graphics&, void* section, int row, int width, int height,
                                    bool selected) override;
    juce::Component* refreshComponentForSectionCell (void* section, int row, int columnId, bool selected,
                                                     juce::Component* existing) override;
    void sectionCellClicked (void* section, int row, int columnId, const juce::MouseEvent&) override;
    void sectionCellDoubleClicked (void* section, int row, int columnId, const juce::MouseEvent&) override;
    void sortOrderChanged (int columnId, bool forwards) override;
    juce::String getSectionCellTooltip (void* section, int row, int columnId) override;
    juce::String getSectionDragSourceDescription (void* section, const juce::SparseSet<int>& rows) override;
    void mouseEnteredSectionCell (void* section, int row, int columnId, const juce::MouseEvent&) override;
    void mouseExitedSectionCell (void* section, int row, int columnId, const juce::MouseEvent&) override;
    void mouseMovedInSectionCell (void* section, int row, int columnId, const juce::MouseEvent&) override;
    void paintBackground (juce::Graphics&, int x, int y, int width, int height) override;
    void returnKeyPressedInSection (void* section, int row) override;
    void deleteKeyPressedInSection (void* section, int row) override;
    bool otherKeyPressedInSection (const juce::KeyPress&, void* section, int row) override;
    bool keyPressedWhenNothingSelected (const juce::KeyPress&) override;
    bool ignoreAllKeyPresses() override { return ignoreKeys; }
    void getSectionHeaderOutline (bool& top, bool& bottom) override { top = false; bottom = true; }
    void selectedRowsChangedInSection (void* section, int row) override;
    int getColumnAutoSizeWidthForSection (void* section, int columnId) override;

    void resized() override;
    void paint (juce::Graphics&) override;
    void lookAndFeelChanged() override;

private:
    // ComponentListener (the patcher view's surface) and header listener.
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void tableColumnsChanged (juce::TableHeaderComponent*) override;
    void tableColumnsResized (juce::TableHeaderComponent*) override;
    void tableSortOrderChanged (juce::TableHeaderComponent*) override;

    void addColumn (t_jcolumn* col);
    t_symbol* columnName (int columnId) const;
    void* rowAt (void* section, int row) const;
    void rebuildFont();
    void updateContent();
    void autoSizeRightColumn();
    void applyContainerSize (int width, int height);
    void typeToSelect (const juce::KeyPress&);
    void refreshCell (void* section, int row, int columnId);
    void showColumnMenu (const DataViewCell&);

    // The view's own queue element for its first pass: the queue reads an
    // object header from what it is given, so the view sits behind a zeroed one.
    struct FirstPass { t_object header {}; DataViewComponent* view; };
    FirstPass firstPass { {}, this };
    t_qelem* firstPassElem = nullptr;

    t_jdataview* dv;
    t_object* patcherView = nullptr;
    juce::Component::SafePointer<juce::Component> patcherComponent;
    HierarchicalTableListBox table;
    t_symbol* fontName = nullptr;
    float fontSize = 14.0f;
    double rowHeight = 18;
    juce::Font globalFont;
    bool usePlainFont = true;
    bool wantFree = false;
    DataViewCell editCell;
    DataViewCell hoverCell;
    juce::String typedText;
    juce::uint32 lastTypeTime = 0;
    bool ignoreKeys = false;
    bool menuShowing = false;
    bool sortingFromHeader = false;
    bool syncingWidths = false;
    // The drag of the rows dragged last: it lives until the next row drag
    // starts or the view goes, so that its text names it while it is dropped.
    t_object* rowDrag = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DataViewComponent)
};
