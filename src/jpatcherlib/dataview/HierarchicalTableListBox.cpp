// The sectioned table. Main thread only. Nothing is cached: every row number
// is mapped through the model's sections when it is asked.
#include "jpatcherlib/dataview/HierarchicalTableListBox.h"

namespace {

// Matches on the key code alone, so modifiers make no difference: shift+down counts just as plain
// down does. keyPressed uses the answer to decide whether the section handling or the toolkit sees
// a key first.
bool isNavigationKey (const juce::KeyPress& key)
{
    for (int code : {juce::KeyPress::upKey, juce::KeyPress::downKey, juce::KeyPress::homeKey, juce::KeyPress::endKey,
                     juce::KeyPress::pageUpKey, juce::KeyPress::pageDownKey})
        if (key.isKeyCode (code))
            return true;
    return false;
}

} // namespace

// ---- model defaults ------------------------------------------------------

int HierarchicalTableListBoxModel::getNumExtraRowsForSection (void* section)
{
    // A default count of 0 means no limit. With 50 rows and a default of 20 the result is 30; with
    // 20 rows or fewer it is 0. Whether the section currently shows all is not considered, so the
    // number stays the same after expanding.
    const int n = getNumRowsForSection (section), shown = getSectionDefaultShowingItemCount (section);
    return shown != 0 && shown < n ? n - shown : 0;
}

juce::String HierarchicalTableListBoxModel::getSectionHeaderShowMoreText (void* section)
{
    // The text names what a click will do, not the current state: for 50 rows with a default of
    // 20, an expanded section offers "Show First 20 Results" and a cut one "Show 30 More".
    if (sectionShowsAll (section))
        return juce::String::formatted ("Show First %d Results", getSectionDefaultShowingItemCount (section));
    return juce::String::formatted ("Show %d More", getNumExtraRowsForSection (section));
}

juce::Font HierarchicalTableListBoxModel::getSectionHeaderFont (void*)
{
    return juce::Font ("Arial", 13.0f, juce::Font::bold);
}

juce::Component* HierarchicalTableListBoxModel::refreshComponentForSectionCell (void*, int, int, bool,
                                                                                juce::Component* existing)
{
    // The callee owns the component passed in, so returning null without deleting it would leak
    // it. An override that keeps the component must return it instead.
    delete existing;
    return nullptr;
}

juce::Colour HierarchicalTableListBoxModel::getSectionItemBackgroundColour (void*, int row, bool selected)
{
    if (selected)
        return juce::Colours::lightblue;
    return (row & 1) ? juce::Colours::white : juce::Colours::whitesmoke;
}

// ---- the table -----------------------------------------------------------

HierarchicalTableListBox::HierarchicalTableListBox (const juce::String& componentName,
                                                    HierarchicalTableListBoxModel* m)
    : juce::TableListBox (componentName, nullptr), model (m)
{
    // The base was given a null model because this object's own table-model part was not built
    // yet. The model member must be set by now, since JUCE may ask for the row count as soon as it
    // gets a model, and getNumRows reads that member.
    setModel (this);
    if (model)
        setRowHeight (model->getRowHeight());
    // The second argument also delivers events from nested children, which is needed because the
    // mouse is normally over a row or cell component and not over the table itself.
    addMouseListener (&hover, true);
}

HierarchicalTableListBox::~HierarchicalTableListBox()
{
    // The listener must be detached while it still exists; the base class outlives it and would be
    // left holding a dangling pointer.
    removeMouseListener (&hover);
}

void HierarchicalTableListBox::setHierarchicalModel (HierarchicalTableListBoxModel* m)
{
    // Setting the same model again does nothing, not even a refresh; call updateContent after
    // changing a model's data.
    if (m == model)
        return;
    model = m;
    // With a null model the previous row height is kept, and getNumRows reports 0, which empties
    // the table.
    if (model)
        setRowHeight (model->getRowHeight());
    repaint();
    updateContent();
}

// Counts the flat rows a section takes up now, header included. Every mapping in this class adds
// up these counts, so this must agree with what is displayed. For a visible header, 50 rows and a
// default of 20: closed gives 1, open gives 21, open and showing all gives 51.
int HierarchicalTableListBox::sectionRowCount (void* section)
{
    if (! model)
        return 0;
    int n = model->isSectionHeaderVisible (section) ? 1 : 0;
    if (model->isSectionOpen (section)) {
        int rows = model->getNumRowsForSection (section);
        const int shown = model->getSectionDefaultShowingItemCount (section);
        if (shown != 0 && shown < rows && ! model->sectionShowsAll (section))
            rows = shown;
        // A negative count from the model is treated as no rows, so it cannot shift the sections
        // that follow.
        n += juce::jmax (0, rows);
    }
    return n;
}

int HierarchicalTableListBox::getNumRows()
{
    if (! model)
        return 0;
    int n = 0;
    for (int i = 0, count = model->getNumSections(); i < count; ++i)
        n += sectionRowCount (model->getSectionAtIndex (i));
    return n;
}

// Maps a flat row to its section by walking the sections and adding up their row counts. If A has
// a header and 3 rows it covers 0 to 3, and B starts at 4: row 4 is B's header with rowInSection
// -1, and row 6 gives 6 - 4 - 1 = 1, B's second item. A non-null section in the result implies a
// non-null model, which callers rely on when they test only the section.
HierarchicalTableListBox::Place HierarchicalTableListBox::placeOf (int row)
{
    Place p;
    if (! model || row < 0)
        return p;
    int start = 0;
    for (int i = 0, count = model->getNumSections(); i < count; ++i) {
        void* s = model->getSectionAtIndex (i);
        const int n = sectionRowCount (s);
        // An empty section has n equal to 0 and can never match, so the row falls through to the
        // next one.
        if (row < start + n) {
            const bool header = model->isSectionHeaderVisible (s);
            p.section = s;
            p.isHeader = header && row == start;
            p.rowInSection = row - start - (header ? 1 : 0);
            return p;
        }
        start += n;
    }
    // Negative rows, rows past the end and a missing model all give the default Place.
    return p;
}

void HierarchicalTableListBox::rowToSectionAndRow (int row, void** section, int& rowInSection, bool& isHeader)
{
    // When the row belongs to no section, rowInSection is left as the caller had it, so check the
    // section first.
    isHeader = false;
    *section = nullptr;
    Place p = placeOf (row);
    if (! p.section)
        return;
    *section = p.section;
    rowInSection = p.rowInSection;
    isHeader = p.isHeader;
}

// The inverse of placeOf: rowInSection -1 gives the header if it is visible, and 0 the first item.
// There is no range check, so the caller must pass a row that is showing; in a closed section the
// sum would land on a later section's rows. If the section is not found, row stays 0.
void HierarchicalTableListBox::sectionAndRowToRow (void* section, int rowInSection, int& row)
{
    row = 0;
    if (! model)
        return;
    int start = 0;
    for (int i = 0, count = model->getNumSections(); i < count; ++i) {
        void* s = model->getSectionAtIndex (i);
        if (s == section) {
            row = start + rowInSection + (model->isSectionHeaderVisible (s) ? 1 : 0);
            return;
        }
        start += sectionRowCount (s);
    }
}

// Maps each range by its first row and keeps its length, so the result is meaningful for ranges
// that lie within one section. Flat rows 4 to 6 in a section whose header is at row 2 become 1 to
// 3.
const juce::SparseSet<int>& HierarchicalTableListBox::transformRows (const juce::SparseSet<int>& rows, void** section)
{
    // One set serves all calls, and the returned reference changes with the next one.
    static juce::SparseSet<int> out;
    out.clear();
    for (int i = 0; i < rows.getNumRanges(); ++i) {
        auto range = rows.getRange (i);
        Place p = placeOf (range.getStart());
        if (section)
            *section = p.section;
        out.addRange ({p.rowInSection, p.rowInSection + range.getLength()});
    }
    return out;
}

void HierarchicalTableListBox::getSelectedRowsAndSection (juce::SparseSet<int>& out, void** section)
{
    // Assigning copies the shared set, so the caller's result survives later calls to
    // transformRows.
    out = transformRows (getSelectedRows(), section);
}

std::vector<std::pair<void*, int>> HierarchicalTableListBox::getSelectedSectionRows()
{
    std::vector<std::pair<void*, int>> out;
    auto sel = getSelectedRows();
    // Each row in its own section: a selection may span several sections.
    for (int r = 0; r < sel.getNumRanges(); ++r)
        for (int row = sel.getRange (r).getStart(); row < sel.getRange (r).getEnd(); ++row) {
            Place p = placeOf (row);
            // Headers can be part of a selection but are not items, so they are left out.
            if (p.section && ! p.isHeader)
                out.emplace_back (p.section, p.rowInSection);
        }
    return out;
}

bool HierarchicalTableListBox::isRowSelectedInSection (void* section, int row)
{
    int flat = 0;
    sectionAndRowToRow (section, row, flat);
    return isRowSelected (flat);
}

void HierarchicalTableListBox::selectRowInSection (void* section, int row, bool dontScroll, bool deselectOthersFirst)
{
    int flat = 0;
    sectionAndRowToRow (section, row, flat);
    selectRow (flat, dontScroll, deselectOthersFirst);
}

void HierarchicalTableListBox::scrollToEnsureSectionRowIsOnscreen (void* section, int row)
{
    int flat = 0;
    sectionAndRowToRow (section, row, flat);
    scrollToEnsureRowIsOnscreen (flat);
}

void HierarchicalTableListBox::scrollToSectionHeader (void* section)
{
    // JUCE takes the scroll position as a fraction of the rows that can scroll out of view. With
    // 100 rows, 20 on screen and the header at row 40, that is 40 / 80 = 0.5. A header at row 90
    // would give 1.125 and is limited to 1. If everything fits, the position is 0.
    const int scrollable = getNumRows() - getNumRowsOnScreen();
    double position = 0;
    if (scrollable > 0 && model) {
        int first = 0;
        // Without a visible header the section's first item is the target; otherwise -1 cancels
        // the 1 added for the header.
        sectionAndRowToRow (section, model->isSectionHeaderVisible (section) ? -1 : 0, first);
        position = juce::jlimit (0.0, 1.0, first / static_cast<double> (scrollable));
    }
    setVerticalPosition (position);
}

juce::Component* HierarchicalTableListBox::getSectionRowComponent (void* section, int row)
{
    int flat = 0;
    sectionAndRowToRow (section, row, flat);
    return getComponentForRowNumber (flat);
}

juce::Component* HierarchicalTableListBox::getSectionCellComponent (void* section, int columnId, int row)
{
    int flat = 0;
    sectionAndRowToRow (section, row, flat);
    return getCellComponent (columnId, flat);
}

juce::Rectangle<int> HierarchicalTableListBox::getSectionCellPosition (void* section, int columnId, int row,
                                                                       bool relativeToComponentTopLeft)
{
    int flat = 0;
    sectionAndRowToRow (section, row, flat);
    return getCellPosition (columnId, flat, relativeToComponentTopLeft);
}

void HierarchicalTableListBox::toggleHeaderOpen (void* section)
{
    if (! model)
        return;
    // The state is changed before the notification, so the model's callback already sees the new
    // value, and the row recount comes last because it reads that state. The refresh can delete
    // the header component whose click led here, so that component must not touch its members
    // afterwards.
    model->sectionSetOpen (section, ! model->isSectionOpen (section));
    model->sectionOpeningChanged (section);
    updateContent();
    repaint();
}

void HierarchicalTableListBox::toggleMoreOrLess (void* section)
{
    if (! model)
        return;
    // Same order as toggleHeaderOpen: state, notification, then the recount that depends on both.
    model->sectionSetShowsAll (section, ! model->sectionShowsAll (section));
    model->sectionShowsAllChanged (section);
    updateContent();
    repaint();
}

bool HierarchicalTableListBox::selectable (const Place& p)
{
    // Items are always selectable; headers only if the model agrees.
    return p.section && (! p.isHeader || model->sectionHeaderIsSelectable (p.section));
}

void HierarchicalTableListBox::selectPrevious()
{
    // Steps upwards from the first selected row, skipping unselectable headers. Going past row 0,
    // a selectable top wins over wrapping: the selection is cleared and the model is told. Without
    // either, the selection stays as it is.
    const int n = getNumRows();
    if (n == 0 || ! model)
        return;
    const int start = getSelectedRow (0);
    int r = start;
    // With nothing selected, only a circular model starts from the end.
    if (start == -1) {
        if (! model->selectionIsCircular)
            return;
        r = n;                                   // the step below lands on the last row
    }
    for (;;) {
        --r;
        if (r < 0) {
            if (model->topIsSelectable) {
                deselectAllRows();
                model->topWasSelected();
                return;
            }
            if (! model->selectionIsCircular)
                return;
            r = n - 1;
        }
        if (selectable (placeOf (r))) {
            selectRow (r, false, true);
            return;
        }
        // Without a starting row there is nothing to come back to, so reaching row 0 ends the
        // search instead.
        if (r == start || (start == -1 && r == 0))
            return;                              // a full turn found nothing
    }
}

void HierarchicalTableListBox::selectNext()
{
    // Mirrors selectPrevious, except that past the last row a model that is not circular stops at
    // once; the selectable top is considered only for circular ones.
    const int n = getNumRows();
    if (n == 0 || ! model)
        return;
    const int start = getSelectedRow (0);
    bool wrapped = false;
    // With no selection this is -1, so the first step lands on row 0.
    int r = start;
    for (;;) {
        ++r;
        if (r >= n) {
            if (! model->selectionIsCircular)
                return;
            if (model->topIsSelectable) {
                deselectAllRows();
                model->topWasSelected();
                return;
            }
            // Ends the search when nothing was selected at the start and no row is selectable,
            // since r then never equals start.
            if (wrapped)
                return;
            wrapped = true;
            r = 0;
        }
        if (selectable (placeOf (r))) {
            selectRow (r, false, true);
            return;
        }
        if (r == start)
            return;
    }
}

int HierarchicalTableListBox::lastSelectedRow()
{
    return getLastRowSelected();
}

bool HierarchicalTableListBox::otherKeyPressed (const juce::KeyPress& key, int lastRowSelected)
{
    if (! model)
        return false;
    // With no last selected row, even up and down go to the model's nothing-selected callback
    // instead of moving the selection.
    Place p = placeOf (lastRowSelected);
    if (! p.section)
        return model->keyPressedWhenNothingSelected (key);
    // Up and down are claimed even if the selection could not move, which keeps the toolkit from
    // applying its own flat stepping that would stop on headers.
    if (key.isKeyCode (juce::KeyPress::upKey)) {
        selectPrevious();
        return true;
    }
    if (key.isKeyCode (juce::KeyPress::downKey)) {
        selectNext();
        return true;
    }
    // A selected header arrives at the model as row -1.
    return model->otherKeyPressedInSection (key, p.section, p.rowInSection);
}

bool HierarchicalTableListBox::keyPressed (const juce::KeyPress& key)
{
    if (model && model->ignoreAllKeyPresses())
        return false;
    // Read before the toolkit handles the key, because that may change the selection.
    const int last = lastSelectedRow();
    // Navigation keys are offered here first, since the toolkit would otherwise consume them.
    // Other keys go to the toolkit first and reach the model only if unclaimed. The test in the
    // last line keeps a navigation key from being offered twice.
    if (isNavigationKey (key) && otherKeyPressed (key, last))
        return true;
    if (juce::TableListBox::keyPressed (key))
        return true;
    return ! isNavigationKey (key) && otherKeyPressed (key, last);
}

void HierarchicalTableListBox::paint (juce::Graphics& g)
{
    juce::TableListBox::paint (g);
    auto* vp = getViewport();
    if (! model || ! vp)
        return;
    // Origin and clip are moved to the viewport, so the model draws in its coordinates and cannot
    // paint over the column header. The saved state restores both on return.
    const auto area = vp->getBounds();
    juce::Graphics::ScopedSaveState save (g);
    g.setOrigin (area.getPosition());
    g.reduceClipRegion (0, 0, area.getWidth(), area.getHeight());
    model->paintBackground (g, vp->getViewPositionX(), vp->getViewPositionY(), vp->getMaximumVisibleWidth(),
                            vp->getMaximumVisibleHeight());
}

void HierarchicalTableListBox::colourChanged()
{
    // The base call must come first, because it sets the viewport's opacity from the background
    // colour and would undo the change below.
    juce::TableListBox::colourChanged();
    // The area below the rows is painted here, behind the viewport: it must show through.
    if (auto* vp = getViewport())
        vp->setOpaque (false);
}

// ---- toolkit table model -----------------------------------------------

void HierarchicalTableListBox::paintRowBackground (juce::Graphics& g, int row, int width, int height, bool selected)
{
    Place p = placeOf (row);
    if (p.section && ! p.isHeader)
        model->paintSectionRowBackground (g, p.section, p.rowInSection, width, height, selected);
}

void HierarchicalTableListBox::paintCell (juce::Graphics& g, int row, int columnId, int width, int height,
                                          bool selected)
{
    Place p = placeOf (row);
    if (p.section && ! p.isHeader)
        model->paintSectionCell (g, p.section, p.rowInSection, columnId, width, height, selected);
}

juce::Component* HierarchicalTableListBox::refreshComponentForCell (int row, int columnId, bool selected,
                                                                    juce::Component* existing)
{
    Place p = placeOf (row);
    if (! p.section) {
        delete existing;
        return nullptr;
    }
    // A header gets one component, placed in the first visible column; the other cells of the row
    // stay empty. It is rebuilt on each refresh, so it always carries the current row, section and
    // selected state.
    if (p.isHeader) {
        delete existing;
        if (getHeader().getColumnIdOfIndex (0, true) != columnId)
            return nullptr;
        return new HTLBSectionHeaderComponent (row, this, model, p.section, selected);
    }
    // JUCE reuses cell components as rows change, so the model must never be handed a header
    // component as if it were one of its own.
    if (dynamic_cast<HTLBSectionHeaderComponent*> (existing)) {
        delete existing;                         // the row was a header before
        existing = nullptr;
    }
    return model->refreshComponentForSectionCell (p.section, p.rowInSection, columnId, selected, existing);
}

void HierarchicalTableListBox::cellClicked (int row, int columnId, const juce::MouseEvent& e)
{
    Place p = placeOf (row);
    if (p.section && ! p.isHeader)
        model->sectionCellClicked (p.section, p.rowInSection, columnId, e);
}

void HierarchicalTableListBox::cellDoubleClicked (int row, int columnId, const juce::MouseEvent& e)
{
    Place p = placeOf (row);
    if (p.section && ! p.isHeader)
        model->sectionCellDoubleClicked (p.section, p.rowInSection, columnId, e);
}

void HierarchicalTableListBox::backgroundClicked (const juce::MouseEvent&)
{
    if (model)
        model->backgroundClicked();
}

void HierarchicalTableListBox::sortOrderChanged (int columnId, bool forwards)
{
    if (model)
        model->sortOrderChanged (columnId, forwards);
}

int HierarchicalTableListBox::getColumnAutoSizeWidth (int columnId)
{
    int w = 0;
    // The widest answer wins, and closed sections are asked too. A result of 0 makes JUCE leave
    // the column as it is.
    if (model)
        for (int i = 0, n = model->getNumSections(); i < n; ++i)
            w = juce::jmax (w, model->getColumnAutoSizeWidthForSection (model->getSectionAtIndex (i), columnId));
    return w;
}

juce::String HierarchicalTableListBox::getCellTooltip (int row, int columnId)
{
    Place p = placeOf (row);
    if (p.section && ! p.isHeader)
        return model->getSectionCellTooltip (p.section, p.rowInSection, columnId);
    return {};
}

void HierarchicalTableListBox::selectedRowsChanged (int lastRowSelected)
{
    // Only the section holding the last selected row is told; a header or an empty selection
    // notifies no section.
    Place p = placeOf (lastRowSelected);
    if (p.section && ! p.isHeader)
        model->selectedRowsChangedInSection (p.section, p.rowInSection);
}

void HierarchicalTableListBox::deleteKeyPressed (int lastRowSelected)
{
    if (! model)
        return;
    Place p = placeOf (lastRowSelected);
    // A header is not filtered out here, so the model must expect row -1.
    if (p.section)
        model->deleteKeyPressedInSection (p.section, p.rowInSection);
    else
        model->keyPressedWhenNothingSelected (juce::KeyPress (juce::KeyPress::deleteKey));
}

void HierarchicalTableListBox::returnKeyPressed (int lastRowSelected)
{
    Place p = placeOf (lastRowSelected);
    // As with delete, a selected header is reported as row -1.
    if (p.section)
        model->returnKeyPressedInSection (p.section, p.rowInSection);
}

juce::var HierarchicalTableListBox::getDragSourceDescription (const juce::SparseSet<int>& rows)
{
    if (! model)
        return {};
    void* section = nullptr;
    // Copied, not bound by reference, so the set stays intact if the model calls back into
    // transformRows.
    juce::SparseSet<int> inSection = transformRows (rows, &section);
    return model->getSectionDragSourceDescription (section, inSection);
}

// Turns raw mouse events into enter, move and exit calls per cell by comparing the cell under the
// mouse with the remembered one. Moving from one cell to another sends the exit for the old cell
// before the enter for the new one.
void HierarchicalTableListBox::CellHover::track (const juce::MouseEvent& e)
{
    auto* m = table.model;
    if (! m)
        return;
    // Events may come from any nested child, so positions are converted first: to the table for
    // the row, to the column header for the column.
    auto at = e.getEventRelativeTo (&table).getPosition();
    const int flat = table.getRowContainingPosition (at.x, at.y);
    const int id = table.getHeader().getColumnIdAtX (e.getEventRelativeTo (&table.getHeader()).getPosition().x);
    Place p = table.placeOf (flat);
    // A section header counts as no cell, so moving onto it sends an exit and no enter.
    if (p.isHeader)
        p = {};
    if (p.section == section && p.rowInSection == row && id == columnId) {
        if (section)
            m->mouseMovedInSectionCell (section, row, columnId, e);
        return;
    }
    if (section)
        m->mouseExitedSectionCell (section, row, columnId, e);
    section = p.section;
    row = p.rowInSection;
    columnId = id;
    if (section)
        m->mouseEnteredSectionCell (section, row, columnId, e);
}

void HierarchicalTableListBox::CellHover::mouseExit (const juce::MouseEvent& e)
{
    // Leaving a child for its parent is no exit from the table.
    if (table.isParentOf (e.eventComponent) || e.eventComponent == &table) {
        auto at = e.getEventRelativeTo (&table).getPosition();
        if (table.getLocalBounds().contains (at) && e.eventComponent != &table)
            return;
    }
    if (section && table.model)
        table.model->mouseExitedSectionCell (section, row, columnId, e);
    // Back to the no-cell state, so re-entering the same cell is reported as an enter and not as a
    // move.
    section = nullptr;
    row = -1;
    columnId = 0;
}

// ---- section header ------------------------------------------------------

HTLBSectionHeaderComponent::HTLBSectionHeaderComponent (int r, HierarchicalTableListBox* lb,
                                                        HierarchicalTableListBoxModel* m, void* s, bool sel)
    : row (r), listBox (lb), model (m), section (s), selected (sel)
{
}

void HTLBSectionHeaderComponent::mouseDown (const juce::MouseEvent& e)
{
    // The left strip holds the disclosure triangle. Both toggles can cause this component to be
    // deleted during the refresh, so nothing may follow them here.
    if (e.x <= 17)
        listBox->toggleHeaderOpen (section);
    else if (model->sectionShowsMoreOrLess (section) && e.x > moreOrLessEdge)
        listBox->toggleMoreOrLess (section);
}

void HTLBSectionHeaderComponent::mouseDoubleClick (const juce::MouseEvent&)
{
    listBox->toggleHeaderOpen (section);
}

void HTLBSectionHeaderComponent::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    // The selected look applies only if this header can be selected, while the text colour below
    // gets the plain selected flag.
    const juce::Colour b = model->getSectionHeaderBackgroundColour (section, selected && model->sectionHeaderIsSelectable (section));
    juce::ColourGradient grad (juce::Colour (0xfff4f4f4), 0.0f, 0.0f, juce::Colour (0xfff4f4f4), 0.0f,
                               static_cast<float> (h), false);
    grad.addColour (0.5, b);
    g.setGradientFill (grad);
    g.fillAll();
    // Both border lines are drawn unless the model clears the flags.
    bool top = true, bottom = true;
    model->getSectionHeaderOutline (top, bottom);
    g.setColour (b);
    if (top)
        g.fillRect (0, 0, w, 1);
    if (bottom)
        g.fillRect (0, h - 1, w, 1);
    const juce::Colour text = model->getSectionHeaderTextColour (section, selected);
    const float c = static_cast<float> (h) / 2.0f;
    juce::Path triangle;
    // Points down when open and to the right when closed, centred on the row's height.
    if (model->isSectionOpen (section))
        triangle.addTriangle (9.0f, c - 4.0f, 13.5f, c + 4.0f, 18.0f, c - 4.0f);
    else
        triangle.addTriangle (10.0f, c - 4.5f, 17.0f, c, 10.0f, c + 4.5f);
    g.setColour (text);
    g.fillPath (triangle);
    const juce::Font font = model->getSectionHeaderFont (section);
    g.setFont (font);
    int offset = 0;
    juce::Image icon = model->getSectionHeaderIcon (section);
    if (icon.isValid()) {
        g.drawImage (icon, 26, 2, h - 4, h - 4, 0, 0, icon.getWidth(), icon.getHeight());
        // Makes room for the square icon: at height 20 it covers x 26 to 42, and the name moves
        // from 23 to 23 + 26 = 49.
        offset = h + 6;
    }
    g.drawText (model->getSectionHeaderName (section), 23 + offset, 0, w - 23 - offset, h,
                juce::Justification::centredLeft, true);
    if (model->isSectionOpen (section) && model->sectionShowsMoreOrLess (section)) {
        const juce::String more = model->getSectionHeaderShowMoreText (section);
        // Kept so that mouseDown can compare a click with where the text was last drawn. At width
        // 400 and a text width of 80 the edge is 315, which leaves 5 pixels on the right.
        moreOrLessEdge = w - 5 - font.getStringWidth (more);
        g.drawText (more, moreOrLessEdge, 0, w - moreOrLessEdge, h, juce::Justification::centredLeft, true);
    }
}

void HTLBSectionHeaderComponent::resized()
{
    // The setSize call below triggers resized again; the guard, reset on leaving, cuts off that
    // inner call.
    if (resizing)
        return;
    const juce::ScopedValueSetter<bool> guard (resizing, true);
    // The cell would limit the component to one column, so it is widened to the whole list and the
    // header spans all columns.
    setSize (listBox->getWidth(), getHeight());
}
