// One patcher view's table of a data view: its life, the notices it follows,
// its columns, sorting and selection. Main thread only. Rows and cells are
// never cached: painting asks the data view for each visible cell
// (DataViewComponent_cells.cpp).
#include "jpatcherlib/dataview/DataViewComponent.h"

#include <algorithm>

#include "jpatcherlib/dataview/DataTableComponent.h"
#include "jpatcherlib/drawing/jgraphics_internal.h"
#include "jpatcherlib/view/BoxComponent.h"
#include "qor/qor_dictionary.h"
#include "qor/qor_post.h"
#include "qor/qor_preferences.h"
#include "qor/qor_registry.h"
#include "qor/qor_sched.h"
#include "core/object/prelude.h"
#include "qor/qor_sysmem.h"
#include "qor/qor_symbol.h"

namespace {

// Compares addresses, not text: gensym returns one symbol for each distinct string, so two equal
// names are the same pointer.
bool is (t_symbol* s, const char* name)
{
    return s == gensym (name);
}

// Copies the rows into a sysmem block with one extra slot holding null, so a reader can stop there
// without a count: three rows take four slots. An empty vector still gives a block, holding just
// the null, so a null result means the allocation failed. Nothing here keeps the block; the caller
// owns it.
void** toArray (const std::vector<void*>& rows)
{
    auto** out = reinterpret_cast<void**> (sysmem_newptr (static_cast<t_ptr_int> ((rows.size() + 1) * sizeof (void*))));
    if (! out)
        return nullptr;
    std::copy (rows.begin(), rows.end(), out);
    out[rows.size()] = nullptr;
    return out;
}

// A missing preference falls back to a fixed name, so callers need not test the result for null.
t_symbol* systemFontName()
{
    t_symbol* font = preferences_getsym ("system_fontname");
    return font && font != gensym ("") ? font : gensym ("Lucida Grande");
}

} // namespace

// Copies the data view's present settings into the table; later changes arrive as notices in
// handleNotification. The view does not enter itself in dv->views here, though its destructor
// takes it out of that list.
DataViewComponent::DataViewComponent (t_object* dataview)
    : dv (jdv (dataview)), table ({}, this)
{
    fontName = systemFontName();
    rowHeight = dv->rowheight;
    rebuildFont();
    addAndMakeVisible (table);
    table.getHeader().addListener (this);
    table.setOutlineThickness (static_cast<int> (dv->borderthickness));
    table.setHeaderHeight (static_cast<int> (dv->columnheaderheight));
    table.setRowHeight (juce::roundToInt (rowHeight));
    table.setColour (juce::ListBox::backgroundColourId, juce_color_from_jrgba (&dv->rowcolor1));
    // A click on the table leaves the keyboard focus where it was. Whether the table may take
    // focus at all is set by the "keyfocuschanged" notice.
    table.setMouseClickGrabsKeyboardFocus (false);
    table.setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    for (t_jcolumn* col : *dv->columns)
        addColumn (col);
}

DataViewComponent::~DataViewComponent()
{
    // The queued step holds a pointer to firstPass, which lives inside this view, so it has to go
    // before the view does.
    if (firstPassElem)
        qelem_free (firstPassElem);
    patcherinvis (patcherView);
    table.getHeader().removeListener (this);
    // A view freed by its patcher view while still listed leaves the list.
    if (dv) {
        auto& views = *dv->views;
        views.erase (std::remove (views.begin(), views.end(), this), views.end());
    }
    // The table is a member and is destroyed after this body ends. Without a model it cannot call
    // back into a view that is already partly gone.
    table.setHierarchicalModel (nullptr);
    if (rowDrag)
        object_free (rowDrag);
}

// Cuts the table off from its model before dv becomes null, so the table asks for nothing more.
// The view does not leave dv->views here, and the destructor skips that step once dv is null, so
// taking it off the list is up to the caller. A deferred first pass may still be queued; it
// returns when it finds dv null.
void DataViewComponent::detach()
{
    table.setHierarchicalModel (nullptr);
    table.getHeader().removeListener (this);
    onNotification = nullptr;
    dv = nullptr;
    repaint();
}

void DataViewComponent::patchervis (t_object* pv)
{
    patcherView = pv;
    fontName = systemFontName();
    rebuildFont();
    table.setRowHeight (juce::roundToInt (rowHeight));
    table.setHeaderHeight (juce::roundToInt (jdataview_getcolumnheaderheight (getDataView())));
    // With an auto-sized right column the columns are fitted to the visible width, so the
    // horizontal bar is turned off. The last two arguments also stop scrolling in a direction
    // whose bar is not shown.
    if (auto* vp = table.getViewport())
        vp->setScrollBarsShown (true, jdataview_getautosizerightcolumn (getDataView()) == 0, false, false);
    table.setOutlineThickness (static_cast<int> (jdataview_getborderthickness (getDataView())));
    selectionIsCircular = false;
    topIsSelectable = false;
}

void DataViewComponent::patcherinvis (t_object*)
{
    // The SafePointer reads null once the surface has been deleted, and then there is no listener
    // left to remove.
    if (auto* c = patcherComponent.getComponent())
        c->removeComponentListener (this);
    patcherComponent = nullptr;
}

// The queue element is made on the first call and used again after that. Setting one that is
// already waiting does not queue it twice, so several calls before the next pass run
// deferredInitHack once.
void DataViewComponent::scheduleDeferredInit()
{
    // A lambda without captures converts to a plain function pointer through the unary plus, which
    // is what the queue needs; the view travels in the FirstPass argument instead of a capture.
    if (! firstPassElem)
        firstPassElem = qelem_new (&firstPass, qor::as_method (+[] (FirstPass* p) { p->view->deferredInitHack(); }));
    if (firstPassElem)
        qelem_set (firstPassElem);
}

void DataViewComponent::deferredInitHack()
{
    // The view can be detached between queueing and running, as detach does not cancel the queued
    // step.
    if (! dv)
        return;
    juce::Component* surface = nullptr;
    // The patcher view writes its component into surface, which starts as null so that an
    // unanswered message can be told from an answered one.
    if (patcherView)
        object_method (patcherView, gensym ("patchercomponent"), &surface);
    if (surface) {
        patcherComponent = surface;
        surface->addComponentListener (this);
        // The listener reports only later changes, so the present size is applied by hand once.
        applyContainerSize (surface->getWidth(), surface->getHeight());
    }
    updateContent();
    repaint();
}

// A move alone changes nothing here; the view's size depends on the surface's width and height,
// not on its position.
void DataViewComponent::componentMovedOrResized (juce::Component& c, bool, bool wasResized)
{
    if (wasResized && dv)
        applyContainerSize (c.getWidth(), c.getHeight());
}

// Finds the nearest enclosing box, or null when the view sits in none, and asks the data view what
// size to take. The width and height go in as the present size and come back as the wanted one; a
// zero result leaves the view as it is.
void DataViewComponent::applyContainerSize (int width, int height)
{
    t_object* box = nullptr;
    for (auto* p = getParentComponent(); p; p = p->getParentComponent())
        if (auto* b = dynamic_cast<BoxComponent*> (p)) {
            box = b->getObject();
            break;
        }
    double w = getWidth(), h = getHeight();
    if (jdataview_containersize (getDataView(), box, &w, &h, width, height)) {
        setSize (juce::roundToInt (w), juce::roundToInt (h));
        // Called directly because setSize reaches resized only when the size really changes, while
        // the right column may need fitting either way.
        autoSizeRightColumn();
    }
}

// In plain mode fontSize is used as it stands. Otherwise the font is scaled until its ascent
// equals fontSize: with size 14, a font of height 14 and ascent 10.5 becomes 14 * 14 / 10.5, about
// 18.7 high, with an ascent of 14. The ascent test keeps the division from meeting zero.
void DataViewComponent::rebuildFont()
{
    const char* name = fontName ? fontName->s_name : "Lucida Grande";
    juce::Font f = jfont_make_font (name, false, false, fontSize);
    if (! usePlainFont && f.getAscent() > 0)
        f = f.withHeight (fontSize * f.getHeight() / f.getAscent());   // the size is the character height
    globalFont = f;
}

// Only a data view that uses the system font follows the change; a font chosen through a notice
// stays.
void DataViewComponent::lookAndFeelChanged()
{
    if (dv && jdataview_getusesystemfont (getDataView())) {
        fontName = systemFontName();
        rebuildFont();
    }
}

// Does nothing for a column whose id the header already has, hidden or not. The "update" notice
// relies on this when it passes every column again. The label must not be null, as its text is
// read without a test.
void DataViewComponent::addColumn (t_jcolumn* col)
{
    auto& header = table.getHeader();
    if (header.getIndexOfColumnId (col->id, false) >= 0)
        return;
    int flags = 0;
    if (! col->hidden)
        flags |= juce::TableHeaderComponent::visible;
    // Equal limits mean a fixed width, so the header then offers no resize handle.
    if (col->minwidth < col->maxwidth)
        flags |= juce::TableHeaderComponent::resizable;
    if (col->hideable)
        flags |= juce::TableHeaderComponent::appearsOnColumnMenu;
    if (col->sortable)
        flags |= juce::TableHeaderComponent::sortable;
    // This sets the header's sort mark only. Adding a column reports no sort change, so the rows
    // are not sorted by it.
    if (col->initiallysorted && col->sortable)
        flags |= juce::TableHeaderComponent::sortedForwards;
    if (col->draggable)
        flags |= juce::TableHeaderComponent::draggable;
    // An index of -1 appends. It also results when the column named by insertbefore is unknown or
    // not in the header yet, so the order in which columns are added matters. Hidden columns are
    // counted, as the header counts them when inserting.
    int insertAt = -1;
    if (col->insertbefore)
        if (t_jcolumn* before = jdataview_getnamedcolumn (getDataView(), col->insertbefore))
            insertAt = header.getIndexOfColumnId (before->id, false);
    header.addColumn (juce::String::fromUTF8 (col->label->s_name), col->id, static_cast<int> (col->width),
                      static_cast<int> (col->minwidth), static_cast<int> (col->maxwidth), flags, insertAt);
}

// Gives null once the view is detached; the sorting methods test for that and then leave the rows
// alone.
t_symbol* DataViewComponent::columnName (int columnId) const
{
    return dv ? jdataview_id2colname (getDataView(), columnId) : nullptr;
}

// Takes a row's place within its section, not its display row. A section header, passed as -1, has
// no row reference and gives null.
void* DataViewComponent::rowAt (void* section, int row) const
{
    return dv && section && row >= 0 ? indexmap_datafromindex (static_cast<t_jsection*> (section)->rows, row)
                                     : nullptr;
}

// The inverse of displayRowOf. A display row the table cannot place gives a null section and -1,
// while a header gives its section and -1, so test the section rather than the index to tell them
// apart.
DataViewComponent::DisplayRow DataViewComponent::displayRowAt (int displayRow)
{
    void* s = nullptr;
    int index = -1;
    bool header = false;
    table.rowToSectionAndRow (displayRow, &s, index, header);
    if (! s)
        return {nullptr, -1};
    return {static_cast<t_jsection*> (s), header ? -1 : index};
}

// Gives -1 for whatever is not on display: a detached view, a section the data view does not list,
// a hidden header, a row of a closed section or an index past the end. Other methods use a result
// of 0 or more as their test that a row can be selected, scrolled to or refreshed.
int DataViewComponent::displayRowOf (t_jsection* section, long index)
{
    if (! dv || ! section)
        return -1;
    // The pointer is only compared until it is found in the list, so a section that has been freed
    // is never read.
    auto& sections = *dv->sections;
    if (std::find (sections.begin(), sections.end(), section) == sections.end())
        return -1;
    if (index < 0 && ! section->headervisible)
        return -1;
    if (index >= 0 && (! section->open || index >= indexmap_getsize (section->rows)))
        return -1;
    int flat = 0;
    table.sectionAndRowToRow (section, static_cast<int> (index), flat);
    return flat;
}

// The count belongs to the class and takes no view, so it is not limited to the cells of this one.
int DataViewComponent::numLiveCellComponents() const
{
    return DataTableComponent::numAlive();
}

// The right column is fitted first, so that the rows are laid out against the final widths.
void DataViewComponent::updateContent()
{
    autoSizeRightColumn();
    table.updateContent();
}

// The holder's callback hears the notice first, then one branch changes the table, then the
// content update and repaint asked for by the branch run, and last the notice goes on to the data
// view's own listeners. A detached view ignores the notice altogether.
void DataViewComponent::handleNotification (t_object* sender, t_symbol* notice, void* data)
{
    if (! dv)
        return;
    if (onNotification)
        onNotification (notice, data);
    // Both casts read the same pointer and the notice decides which one is meaningful: a cell
    // description, a column or, for "showrow", a row reference. Use desc or col only in a branch
    // whose notice carries that type.
    auto* desc = static_cast<_celldesc*> (data);
    auto* col = static_cast<t_jcolumn*> (data);
    auto& header = table.getHeader();
    bool refresh = false, repaintToo = false;
    if (is (notice, "update")) {
        // Columns already in the header are passed over by addColumn, so this only adds those
        // still lacking; it removes none.
        table.setHeaderHeight (juce::roundToInt (dv->columnheaderheight));
        for (t_jcolumn* c : *dv->columns)
            addColumn (c);
        refresh = true;
    } else if (is (notice, "insetchanged")) {
        resized();
        refresh = true;
    } else if (is (notice, "numrowschanged")) {
        // Each view keeps its own selection: it follows its rows to their new places.
        std::vector<void*> selected;
        for (auto [s, r] : table.getSelectedSectionRows())
            selected.push_back (rowAt (s, r));
        // The table needs its new row count before rows are placed and selected, since selecting
        // stops at the count it last saw.
        table.updateContent();
        juce::SparseSet<int> sel;
        for (void* r : selected) {
            t_jsection* s = nullptr;
            // A row that is gone, or now lies in a closed section, ends up with -1 and drops out
            // of the selection. One now shown at display row 2 adds the half-open range 2 to 3,
            // which is that row alone.
            long i = jdataview_row2id (getDataView(), r, &s);
            int d = i >= 0 ? displayRowOf (s, i) : -1;
            if (d >= 0)
                sel.addRange ({d, d + 1});
        }
        table.setSelectedRows (sel, juce::dontSendNotification);
        refresh = repaintToo = true;
    } else if ((is (notice, "columnadded") || is (notice, "columnadded_hidden")) && col) {
        addColumn (col);
        // A column added hidden changes nothing on display, so it needs no refresh.
        refresh = is (notice, "columnadded");
    } else if (is (notice, "columndeleted") && col) {
        header.removeColumn (col->id);
        refresh = true;
    } else if (is (notice, "columnnamechanged") && col) {
        header.setColumnName (col->id, juce::String::fromUTF8 (col->label->s_name));
        refresh = true;
    } else if (is (notice, "rowheightchanged")) {
        rowHeight = dv->rowheight;
        // Keeps a row at least one pixel high: a height of 0.3 rounds to 0 and is raised to 1.
        table.setRowHeight (juce::jmax (1, juce::roundToInt (rowHeight)));
        refresh = true;
    } else if (is (notice, "columnwidthchanged") && col) {
        // While this flag is set tableColumnsResized returns at once, so a callback made during
        // the change does not write the width back to the column.
        const juce::ScopedValueSetter<bool> guard (syncingWidths, true);
        header.setColumnWidth (col->id, static_cast<int> (col->width));
        refresh = true;
    } else if ((is (notice, "columnminmaxchanged") || is (notice, "hideablechanged")
                || is (notice, "sortablechanged") || is (notice, "draggablechanged")) && col) {
        // The header keeps flags and limits per column: put the column back with its new ones.
        const int index = header.getIndexOfColumnId (col->id, false);
        const juce::ScopedValueSetter<bool> guard (syncingWidths, true);
        header.removeColumn (col->id);
        t_symbol* before = col->insertbefore;
        // With insertbefore cleared addColumn appends instead of looking for a neighbour. The
        // value is put back straight after, because the column belongs to the data view and other
        // views read it too.
        col->insertbefore = nullptr;
        addColumn (col);
        col->insertbefore = before;
        header.moveColumn (col->id, index);
    } else if (is (notice, "visibilitychanged") && col) {
        header.setColumnVisible (col->id, ! col->hidden);
        refresh = true;
    } else if (is (notice, "fontnamechanged") || is (notice, "fontsizechanged")) {
        fontName = dv->fontname;
        fontSize = static_cast<float> (dv->fontsize);
        rebuildFont();
        refresh = true;
    } else if (is (notice, "canselectchanged")) {
        table.setMultipleSelectionEnabled (dv->canselectmultiple != 0);
    } else if (is (notice, "showrow")) {
        t_jsection* s = nullptr;
        // Here data is the row reference itself. Its section and index are looked up, and a row
        // that is not found leaves the scroll position alone.
        long i = jdataview_row2id (getDataView(), data, &s);
        if (i >= 0)
            scrollRowIntoView (s, i);
    } else if (is (notice, "selectcell")) {
        if (desc && displayRowOf (desc->section, desc->row) >= 0)
            table.selectRowInSection (desc->section, static_cast<int> (desc->row), false, true);
    } else if (is (notice, "1cellchanged")) {
        if (desc)
            refreshCell (desc->section, static_cast<int> (desc->row), static_cast<int> (desc->column));
    } else if (is (notice, "rowchanged")) {
        // Refreshing the row through the table keeps the table the owner of every cell editor.
        if (desc && displayRowOf (desc->section, desc->row) >= 0)
            for (int i = 0; i < header.getNumColumns (true); ++i)
                refreshCell (desc->section, static_cast<int> (desc->row), header.getColumnIdOfIndex (i, true));
    } else if (is (notice, "cellschanged") || is (notice, "rowcolorchanged")) {
        table.setColour (juce::ListBox::backgroundColourId, juce_color_from_jrgba (&dv->rowcolor1));
        refresh = repaintToo = true;
    } else if (is (notice, "sortcolumn") && col) {
        sortColumn (col->id, col->sortdirection == 1);
        refresh = true;
    } else if (is (notice, "resort")) {
        // An id of 0 means that the header has no sort column, so nothing is sorted. Otherwise
        // column and direction are unchanged, which takes sortColumn down its direct branch.
        if (int id = header.getSortColumnId())
            sortColumn (id, header.isSortedForwards());
        refresh = true;
    } else if (is (notice, "rowenabled") || is (notice, "cellenabled")) {
        if (desc && displayRowOf (desc->section, desc->row) >= 0)
            for (int i = 0; i < header.getNumColumns (true); ++i) {
                // "rowenabled" goes through every visible column, while "cellenabled" skips all
                // but the one it names.
                const int id = header.getColumnIdOfIndex (i, true);
                if (is (notice, "cellenabled") && id != desc->column)
                    continue;
                // an editor its client made with the disabled option stays disabled
                if (auto* c = table.getSectionCellComponent (desc->section, id, static_cast<int> (desc->row))) {
                    auto* cell = dynamic_cast<DataTableComponent*> (c);
                    c->setEnabled (desc->enabled != 0 && (cell == nullptr || (cell->getOptions() & DataTableComponent::disabledOption) == 0));
                }
            }
        refresh = repaintToo = is (notice, "cellenabled");
    } else if (is (notice, "editcell")) {
        if (desc)
            editSectionCell (desc->section, static_cast<int> (desc->row), static_cast<int> (desc->column));
    } else if (is (notice, "keyfocuschanged")) {
        table.setWantsKeyboardFocus (dv->keyfocusable != 0);
        // ignoreAllKeyPresses hands this flag to the table, so a data view that cannot take focus
        // does not act on keys either.
        ignoreKeys = dv->keyfocusable == 0;
    } else if (is (notice, "borderchanged")) {
        table.setOutlineThickness (static_cast<int> (dv->borderthickness));
        t_jrgba c;
        // The colour is used only when the call reports that it filled one in; c has no set value
        // before that.
        if (jdataview_getbordercolor (getDataView(), &c))
            table.setColour (juce::ListBox::outlineColourId, juce_color_from_jrgba (&c));
    } else if (is (notice, "wantfree")) {
        wantFree = true;
    } else if (is (notice, "showallcolumns")) {
        for (t_jcolumn* c : *dv->columns)
            if (c->hidden) {
                c->hidden = 0;
                header.setColumnVisible (c->id, true);
            }
    } else if (is (notice, "usecharheight")) {
        // From here on rebuildFont scales the font by its ascent.
        usePlainFont = false;
        rebuildFont();
    } else {
        // A column notice that comes with null data also lands here, because its branch asks for a
        // column as well as the name. It is still passed on below.
        post ("DataViewComponent::handleNotification: unknown notification [%s]", notice->s_name);
    }
    if (refresh)
        updateContent();
    // Comes after the content update, so that the repaint shows the new rows.
    if (repaintToo)
        table.repaint();
    if (dv)
        object_notify (getDataView(), notice, data);
    (void) sender;
}

// The column is not used: the table updates as a whole and the full display row is repainted. Rows
// that are not on display are left out, as they have no components to refresh.
void DataViewComponent::refreshCell (void* section, int row, int)
{
    if (displayRowOf (static_cast<t_jsection*> (section), row) < 0)
        return;
    int flat = 0;
    table.sectionAndRowToRow (section, row, flat);
    // Through the table: it hands each cell's component to the model and keeps
    // what comes back, so a replaced editor is never left with the table.
    table.updateContent();
    table.repaintRow (flat);
}

// The header ignores a request that changes neither column nor direction, so a repeated sort is
// done here directly. A new column or direction is only set in the header, and the sort then
// follows from its change callback through sortOrderChanged.
void DataViewComponent::sortColumn (int columnId, bool forwards)
{
    auto& header = table.getHeader();
    if (header.getSortColumnId() == columnId && header.isSortedForwards() == forwards) {
        if (t_symbol* name = columnName (columnId))
            jdataview_sort (getDataView(), name, forwards ? 1 : 0);
        updateContent();
        table.repaint();
    } else {
        header.setSortColumnId (columnId, forwards);
    }
}

// The data view sorts its own rows, which all its views share, and the table then reads them
// again. A column id without a name sorts nothing.
void DataViewComponent::sortOrderChanged (int columnId, bool forwards)
{
    if (t_symbol* name = columnName (columnId)) {
        jdataview_sort (getDataView(), name, forwards ? 1 : 0);
        updateContent();
        table.repaint();
    }
}

juce::ScrollBar* DataViewComponent::getVertScrollBar()
{
    auto* vp = table.getViewport();
    return vp ? &vp->getVerticalScrollBar() : nullptr;
}

juce::ScrollBar* DataViewComponent::getHorizScrollBar()
{
    auto* vp = table.getViewport();
    return vp ? &vp->getHorizontalScrollBar() : nullptr;
}

juce::Viewport* DataViewComponent::getViewport() { return table.getViewport(); }

int DataViewComponent::getSortColumn() const
{
    return table.getHeader().getSortColumnId();
}

// Writes one entry per column under its name, hidden ones included, with 0 standing for hidden: a
// column 80 wide is stored as 80 while shown and as 0 while hidden, so its width is not kept then.
// A detached view adds no entries.
long DataViewComponent::appendColumnInfo (t_dictionary* d)
{
    auto& header = table.getHeader();
    for (int i = 0; i < header.getNumColumns (false); ++i) {
        int id = header.getColumnIdOfIndex (i, false);
        if (t_jcolumn* col = dv ? jdataview_id2column (getDataView(), id) : nullptr)
            dictionary_appendlong (d, col->name, header.isColumnVisible (id) ? header.getColumnWidth (id) : 0);
    }
    return 0;
}

// Hidden columns count towards the index, and an index out of range gives 0, which no column uses
// as its id.
int DataViewComponent::getColumnIdOfIndex (int index)
{
    return table.getHeader().getColumnIdOfIndex (index, false);
}

void DataViewComponent::deselect() { table.deselectAllRows(); }
void DataViewComponent::selectAll()
{
    // Every shown row, headers included, whether or not the view lets the user
    // pick several rows: the table's count is brought up to date first, as the
    // toolkit's selection stops at the count it last saw.
    table.updateContent();
    juce::SparseSet<int> all;
    // The range is half open, so five rows give 0 to 5, meaning rows 0 to 4. An empty table leaves
    // the set empty, which clears the selection.
    if (const int n = table.getNumRows(); n > 0)
        all.addRange ({ 0, n });
    table.setSelectedRows (all, juce::sendNotification);
}

// Gives null when no row is selected, otherwise a null-terminated block that the caller must free.
// A section header has no row reference and is left out, so the list can be shorter than
// selectedRowCount.
void** DataViewComponent::getSelection()
{
    // Each selected row read in its own section, so a selection over two sections gives the right rows.
    std::vector<void*> rows;
    for (auto [s, r] : table.getSelectedSectionRows())
        if (void* row = rowAt (s, r))
            rows.push_back (row);
    return rows.empty() ? nullptr : toArray (rows);
}

int DataViewComponent::selectedRowCount() const
{
    // the selected rows of the table as shown, section headers included
    return table.getNumSelectedRows();
}

// Lists every row of the section, whether it is open or closed. Unlike getSelection it gives a
// block even when there are no rows: a null section sets the count to 0 and returns just the
// closing null. The count is set before the block is allocated, so test the pointer before relying
// on it.
void** DataViewComponent::getRowsForSection (t_jsection* section, long* count)
{
    std::vector<void*> rows;
    if (section)
        for (long i = 0, n = indexmap_getsize (section->rows); i < n; ++i)
            rows.push_back (indexmap_datafromindex (section->rows, i));
    if (count)
        *count = static_cast<long> (rows.size());
    return toArray (rows);
}

void DataViewComponent::selectRowInSection (t_jsection* section, long index)
{
    if (displayRowOf (section, index) >= 0)
        table.selectRowInSection (section, static_cast<int> (index), false, true);
}

// A row in a closed section is not scrolled to, and the section is not opened for it.
void DataViewComponent::scrollRowIntoView (t_jsection* section, long index)
{
    if (displayRowOf (section, index) >= 0)
        table.scrollToEnsureSectionRowIsOnscreen (section, static_cast<int> (index));
}

void DataViewComponent::scrollToSection (t_jsection* section)
{
    table.scrollToSectionHeader (section);
}

void DataViewComponent::resized()
{
    // The inset is taken off each side: a view of 200 by 100 with an inset of 4 gives a table of
    // 192 by 92. A detached view has no inset to read and uses 0.
    table.setBounds (getLocalBounds().reduced (dv ? static_cast<int> (dv->inset) : 0));
    autoSizeRightColumn();
}

void DataViewComponent::paint (juce::Graphics& g)
{
    if (! dv)
        return;
    // Shows in the margin that the inset leaves around the table, and matches the table's own
    // background.
    g.fillAll (juce_color_from_jrgba (&dv->rowcolor1));
}

// Gives the last visible column the width the others leave over, within its limits. With a visible
// width of 300, no inset and earlier columns of 100 and 80, used is 181 and space is 119. Limits
// of 50 and 200 make the column 119 wide, and a maximum of 100 makes it 100. With a minimum of 150
// it keeps its present width.
void DataViewComponent::autoSizeRightColumn()
{
    if (! dv || ! jdataview_getautosizerightcolumn (getDataView()))
        return;
    auto& header = table.getHeader();
    const int n = header.getNumColumns (true);
    if (n == 0)
        return;
    int used = static_cast<int> (dv->inset) + 1;
    for (int i = 0; i < n - 1; ++i)
        used += header.getColumnWidth (header.getColumnIdOfIndex (i, true));
    // The viewport's visible width leaves out a vertical scroll bar that is showing, so the column
    // does not run beneath it.
    const int width = table.getViewport() ? table.getViewport()->getMaximumVisibleWidth() : table.getWidth();
    const int space = width - used;
    const int id = header.getColumnIdOfIndex (n - 1, true);
    t_jcolumn* col = jdataview_id2column (getDataView(), id);
    if (space <= 0 || ! col)
        return;
    const juce::ScopedValueSetter<bool> guard (syncingWidths, true);
    if (space >= col->maxwidth) {
        if (header.getColumnWidth (id) < col->maxwidth)
            header.setColumnWidth (id, static_cast<int> (col->maxwidth));
    } else if (space >= col->minwidth) {
        header.setColumnWidth (id, space);
    }
}

// Showing or hiding a column from the header's menu changes the header alone, so its visibility is
// copied back to the column here. Columns the header does not hold are skipped, as it would report
// them as not visible.
void DataViewComponent::tableColumnsChanged (juce::TableHeaderComponent* header)
{
    autoSizeRightColumn();
    if (! dv || syncingWidths)
        return;
    for (t_jcolumn* col : *dv->columns)
        if (header->getIndexOfColumnId (col->id, false) >= 0)
            col->hidden = header->isColumnVisible (col->id) ? 0 : 1;
}

void DataViewComponent::tableColumnsResized (juce::TableHeaderComponent* header)
{
    if (syncingWidths || ! dv)
        return;
    // Done before the widths are read, so that the last column is stored at its fitted width.
    autoSizeRightColumn();
    // A width dragged in one view becomes the column's width in every view.
    for (t_jcolumn* col : *dv->columns)
        if (! col->hidden) {
            int w = header->getColumnWidth (col->id);
            // The header gives 0 for a column it does not hold, and that must not become a width.
            // Passing on only a difference ends the round trip between views: once header and
            // column both say 120, nothing more is set.
            if (w > 0 && w != col->width)
                jcolumn_setwidth (col, w);
        }
}

// No rows are sorted here; that is done in sortOrderChanged, the table model's callback.
void DataViewComponent::tableSortOrderChanged (juce::TableHeaderComponent*)
{
    autoSizeRightColumn();
}

// ---- model pass-throughs -------------------------------------------------

int DataViewComponent::getNumSections()
{
    // With no sections to report, a detached view's table has no rows to show.
    return dv ? static_cast<int> (dv->sections->size()) : 0;
}

void* DataViewComponent::getSectionAtIndex (int index)
{
    return dv && index >= 0 && index < getNumSections() ? (*dv->sections)[static_cast<size_t> (index)] : nullptr;
}

bool DataViewComponent::isSectionOpen (void* section)
{
    return section && static_cast<t_jsection*> (section)->open;
}

void DataViewComponent::sectionSetOpen (void* section, bool open)
{
    if (dv && section)
        jdataview_section_setopen (getDataView(), static_cast<t_jsection*> (section), open ? 1 : 0);
}

bool DataViewComponent::isSectionHeaderVisible (void* section)
{
    return section && static_cast<t_jsection*> (section)->headervisible;
}

int DataViewComponent::getNumRowsForSection (void* section)
{
    // Counts the rows of a closed section too; isSectionOpen is what tells the table whether they
    // are on display.
    return section ? static_cast<int> (indexmap_getsize (static_cast<t_jsection*> (section)->rows)) : 0;
}

juce::String DataViewComponent::getSectionHeaderName (void* section)
{
    auto* s = static_cast<t_jsection*> (section);
    return s && s->name ? juce::String::fromUTF8 (s->name->s_name) : juce::String();
}

juce::Image DataViewComponent::getSectionHeaderIcon (void* section)
{
    auto* s = static_cast<t_jsection*> (section);
    if (! s || ! s->icon)
        return {};
    return jgraphics_image_from_surface (s->icon);
}
