// One patcher view's table of a data view. Main thread only. Rows and cells
// are never cached: painting asks the data view for each visible cell.
#include "jpatcherlib/dataview/DataViewComponent.h"

#include <algorithm>
#include <set>

#include "jpatcherlib/dataview/CheckBoxCellComponent.h"
#include "jpatcherlib/drawing/jgraphics_internal.h"
#include "qor/qor_sysmem.h"
#include "qor/qor_symbol.h"

namespace {

bool is(t_symbol* s, const char* name)
{
    return s == gensym(name);
}

void** toArray(const std::vector<void*>& rows)
{
    auto** out = reinterpret_cast<void**>(sysmem_newptr(static_cast<t_ptr_int>((rows.size() + 1) * sizeof(void*))));
    if (!out)
        return nullptr;
    std::copy(rows.begin(), rows.end(), out);
    out[rows.size()] = nullptr;
    return out;
}

} // namespace

DataViewComponent::DataViewComponent (t_object* dataview)
    : dv (jdv (dataview)), table ("dataview", this)
{
    addAndMakeVisible (table);
    table.getHeader().addListener (this);
    table.setOutlineThickness (0);
    table.setHeaderHeight (static_cast<int> (dv->columnheaderheight));
    table.setColour (juce::ListBox::backgroundColourId, juce_color_from_jrgba (&dv->rowcolor1));
    for (t_jcolumn* col : *dv->columns)
        addColumn (col);
    rebuildRows();
}

DataViewComponent::~DataViewComponent()
{
    table.getHeader().removeListener (this);
    // A view freed by its patcher view while still listed leaves the list.
    if (dv) {
        auto& views = *dv->views;
        views.erase (std::remove (views.begin(), views.end(), this), views.end());
    }
}

void DataViewComponent::detach()
{
    table.setModel (nullptr);
    table.getHeader().removeListener (this);
    numDisplayRows = 0;
    sectionStarts.clear();
    onNotification = nullptr;
    dv = nullptr;
    repaint();
}

void DataViewComponent::patchervis (t_object* pv) { patcherView = pv; }
void DataViewComponent::patcherinvis (t_object*) { patcherView = nullptr; }

void DataViewComponent::deferredInitHack()
{
    if (! dv)
        return;
    table.updateContent();
    repaint();
}

void DataViewComponent::addColumn (t_jcolumn* col)
{
    int flags = juce::TableHeaderComponent::appearsOnColumnMenu;
    if (col->maxwidth > col->minwidth)
        flags |= juce::TableHeaderComponent::resizable;
    if (col->sortable)
        flags |= juce::TableHeaderComponent::sortable;
    if (col->draggable)
        flags |= juce::TableHeaderComponent::draggable;
    if (! col->hideable)
        flags &= ~juce::TableHeaderComponent::appearsOnColumnMenu;
    if (! col->hidden)
        flags |= juce::TableHeaderComponent::visible;
    int insertAt = -1;
    if (col->insertbefore)
        if (t_jcolumn* before = jdataview_getnamedcolumn (reinterpret_cast<t_object*> (dv), col->insertbefore))
            insertAt = table.getHeader().getIndexOfColumnId (before->id, false);
    auto& header = table.getHeader();
    header.addColumn (juce::String::fromUTF8 (col->label->s_name), col->id, static_cast<int> (col->width),
                      static_cast<int> (col->minwidth), static_cast<int> (col->maxwidth), flags, insertAt);
    if (col->initiallysorted && col->sortable)
        header.setSortColumnId (col->id, true);
}

t_symbol* DataViewComponent::columnName (int columnId) const
{
    return jdataview_id2colname (reinterpret_cast<t_object*> (dv), columnId);
}

void DataViewComponent::rebuildRows()
{
    sectionStarts.clear();
    int n = 0;
    for (t_jsection* s : *dv->sections) {
        sectionStarts.push_back (n);
        n += s->headervisible ? 1 : 0;
        if (s->open)
            n += static_cast<int> (indexmap_getsize (s->rows));
    }
    numDisplayRows = n;
}

DataViewComponent::DisplayRow DataViewComponent::displayRowAt (int displayRow) const
{
    if (displayRow < 0 || displayRow >= numDisplayRows)
        return {nullptr, -1};
    auto it = std::upper_bound (sectionStarts.begin(), sectionStarts.end(), displayRow);
    size_t si = static_cast<size_t> (it - sectionStarts.begin()) - 1;
    // Empty sections share a start with the next one: take the last section starting here.
    t_jsection* s = (*dv->sections)[si];
    long offset = displayRow - sectionStarts[si];
    if (s->headervisible) {
        if (offset == 0)
            return {s, -1};
        --offset;
    }
    return {s, offset};
}

int DataViewComponent::displayRowOf (t_jsection* section, long index) const
{
    auto& sections = *dv->sections;
    for (size_t i = 0; i < sections.size() && i < sectionStarts.size(); ++i)
        if (sections[i] == section) {
            if (index < 0)
                return section->headervisible ? sectionStarts[i] : -1;
            if (! section->open || index >= indexmap_getsize (section->rows))
                return -1;
            return sectionStarts[i] + (section->headervisible ? 1 : 0) + static_cast<int> (index);
        }
    return -1;
}

int DataViewComponent::numLiveCellComponents() const
{
    return CheckBoxCellComponent::numAlive();
}

void DataViewComponent::handleNotification (t_object*, t_symbol* notice, void* data)
{
    if (onNotification)
        onNotification (notice, data);
    auto* desc = static_cast<_celldesc*> (data);
    auto* col = static_cast<t_jcolumn*> (data);
    auto& header = table.getHeader();
    if (is (notice, "numrowschanged")) {
        std::vector<void*> selected;
        if (void** rows = getSelection()) {
            for (void** r = rows; *r; ++r)
                selected.push_back (*r);
            sysmem_freeptr (rows);
        }
        rebuildRows();
        juce::SparseSet<int> sel;
        for (void* r : selected) {
            t_jsection* s = nullptr;
            long i = jdataview_row2id (reinterpret_cast<t_object*> (dv), r, &s);
            int d = i >= 0 ? displayRowOf (s, i) : -1;
            if (d >= 0)
                sel.addRange ({d, d + 1});
        }
        table.updateContent();
        table.setSelectedRows (sel, juce::dontSendNotification);
        table.repaint();
    } else if (is (notice, "cellschanged") || is (notice, "rowcolorchanged") || is (notice, "borderchanged")) {
        table.setColour (juce::ListBox::backgroundColourId, juce_color_from_jrgba (&dv->rowcolor1));
        table.updateContent();
        table.repaint();
        repaint();
    } else if (is (notice, "rowchanged") || is (notice, "1cellchanged") || is (notice, "rowenabled")
               || is (notice, "cellenabled")) {
        int d = desc ? displayRowOf (desc->section, desc->row) : -1;
        if (d >= 0)
            table.repaintRow (d);
        table.updateContent();
    } else if (is (notice, "selectcell")) {
        int d = desc ? displayRowOf (desc->section, desc->row) : -1;
        if (d >= 0)
            table.selectRow (d, true, true);
    } else if (is (notice, "showrow")) {
        t_jsection* s = nullptr;
        long i = jdataview_row2id (reinterpret_cast<t_object*> (dv), data, &s);
        if (i >= 0)
            scrollRowIntoView (s, i);
    } else if (is (notice, "resort")) {
        if (int id = header.getSortColumnId())
            if (t_symbol* name = columnName (id)) {
                jdataview_sort (reinterpret_cast<t_object*> (dv), name, header.isSortedForwards());
                table.updateContent();
                table.repaint();
            }
    } else if (is (notice, "sortcolumn") && col) {
        header.setSortColumnId (col->id, col->sortdirection != 0);
    } else if (is (notice, "rowheightchanged")) {
        table.setRowHeight (juce::jmax (1, static_cast<int> (dv->rowheight)));
    } else if (is (notice, "fontnamechanged") || is (notice, "fontsizechanged")) {
        table.repaint();
    } else if (is (notice, "canselectchanged")) {
        table.setMultipleSelectionEnabled (dv->canselectmultiple != 0);
    } else if (is (notice, "keyfocuschanged")) {
        table.setWantsKeyboardFocus (dv->keyfocusable != 0);
    } else if (is (notice, "update")) {
        table.setHeaderHeight (static_cast<int> (dv->columnheaderheight));
        table.updateContent();
    } else if (is (notice, "showallcolumns")) {
        for (int i = 0; i < header.getNumColumns (false); ++i)
            header.setColumnVisible (header.getColumnIdOfIndex (i, false), true);
    } else if ((is (notice, "columnadded") || is (notice, "columnadded_hidden")) && col) {
        addColumn (col);
    } else if (is (notice, "columndeleted") && col) {
        header.removeColumn (col->id);
    } else if (is (notice, "columnnamechanged") && col) {
        header.setColumnName (col->id, juce::String::fromUTF8 (col->label->s_name));
    } else if (is (notice, "columnwidthchanged") && col) {
        const juce::ScopedValueSetter<bool> guard (syncingWidths, true);
        header.setColumnWidth (col->id, static_cast<int> (col->width));
    } else if (is (notice, "visibilitychanged") && col) {
        header.setColumnVisible (col->id, ! col->hidden);
    } else if ((is (notice, "columnminmaxchanged") || is (notice, "hideablechanged")
                || is (notice, "sortablechanged") || is (notice, "draggablechanged")) && col) {
        // The header keeps flags and limits per column: put the column back with its new ones.
        int index = header.getIndexOfColumnId (col->id, false);
        header.removeColumn (col->id);
        col->insertbefore = nullptr;
        addColumn (col);
        header.moveColumn (col->id, index);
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

long DataViewComponent::appendColumnInfo (t_dictionary* d)
{
    auto& header = table.getHeader();
    for (int i = 0; i < header.getNumColumns (false); ++i) {
        int id = header.getColumnIdOfIndex (i, false);
        t_jcolumn* col = jdataview_id2column (reinterpret_cast<t_object*> (dv), id);
        if (col)
            dictionary_appendlong (d, col->name, col->hidden ? 0 : header.getColumnWidth (id));
    }
    return 0;
}

int DataViewComponent::getColumnIdOfIndex (int index)
{
    return table.getHeader().getColumnIdOfIndex (index, false);
}

void DataViewComponent::deselect() { table.deselectAllRows(); }
void DataViewComponent::selectAll() { table.selectRangeOfRows (0, numDisplayRows, true); }

void** DataViewComponent::getSelection()
{
    std::vector<void*> rows;
    auto sel = table.getSelectedRows();
    for (int r = 0; r < sel.getNumRanges(); ++r)
        for (int d = sel.getRange (r).getStart(); d < sel.getRange (r).getEnd(); ++d) {
            DisplayRow dr = displayRowAt (d);
            if (dr.section && dr.index >= 0)
                rows.push_back (indexmap_datafromindex (dr.section->rows, dr.index));
        }
    return rows.empty() ? nullptr : toArray (rows);
}

int DataViewComponent::selectedRowCount() const
{
    int n = 0;
    auto sel = table.getSelectedRows();
    for (int r = 0; r < sel.getNumRanges(); ++r)
        for (int d = sel.getRange (r).getStart(); d < sel.getRange (r).getEnd(); ++d)
            if (displayRowAt (d).index >= 0)
                ++n;
    return n;
}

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
    int d = displayRowOf (section, index);
    if (d >= 0)
        table.selectRow (d, true, true);
}

void DataViewComponent::scrollRowIntoView (t_jsection* section, long index)
{
    int d = displayRowOf (section, index);
    if (d >= 0)
        table.scrollToEnsureRowIsOnscreen (d);
}

void DataViewComponent::scrollToSection (t_jsection* section)
{
    int d = displayRowOf (section, -1);
    if (d < 0)
        d = displayRowOf (section, 0);
    if (d >= 0)
        table.scrollToEnsureRowIsOnscreen (d);
}

void DataViewComponent::resized()
{
    table.setBounds (getLocalBounds().reduced (dv ? static_cast<int> (dv->inset) : 0));
}

void DataViewComponent::paint (juce::Graphics& g)
{
    if (! dv)
        return;
    g.fillAll (juce_color_from_jrgba (&dv->rowcolor1));
}

int DataViewComponent::getNumRows() { return numDisplayRows; }

void DataViewComponent::paintRowBackground (juce::Graphics& g, int row, int width, int height, bool selected)
{
    DisplayRow dr = displayRowAt (row);
    if (! dr.section)
        return;
    if (dr.index < 0) {
        // A section header: its name across the whole row, with an open or closed mark.
        g.fillAll (juce::Colour (0xffd8d8d8));
        g.setColour (juce::Colours::black);
        juce::Path mark;
        float cy = static_cast<float> (height) * 0.5f;
        if (dr.section->open)
            mark.addTriangle (4.0f, cy - 3.0f, 12.0f, cy - 3.0f, 8.0f, cy + 3.0f);
        else
            mark.addTriangle (5.0f, cy - 4.0f, 11.0f, cy, 5.0f, cy + 4.0f);
        g.fillPath (mark);
        g.setFont (jfont_make_font (dv->fontname->s_name, false, true, dv->fontsize));
        g.drawText (juce::String::fromUTF8 (dr.section->name->s_name), 16, 0, width - 16, height,
                    juce::Justification::centredLeft, true);
        return;
    }
    void* r = indexmap_datafromindex (dr.section->rows, dr.index);
    t_jrgba c;
    jdataview_getrowcolor (reinterpret_cast<t_object*> (dv), r, dr.index & 1, &c);
    auto area = juce::Rectangle<int> (0, static_cast<int> (dv->rowinsettop), width,
                                      height - static_cast<int> (dv->rowinsettop + dv->rowinsetbottom));
    g.setColour (juce_color_from_jrgba (&c));
    g.fillRect (area);
    auto* x = reinterpret_cast<t_object*> (dv);
    if (jdataview_colorbycell (x)) {
        // Cell colours go under every cell, also those an editor component covers.
        auto& header = table.getHeader();
        for (int i = 0; i < header.getNumColumns (true); ++i) {
            int id = header.getColumnIdOfIndex (i, true);
            t_jcolumn* col = jdataview_id2column (x, id);
            if (! col)
                continue;
            t_jrgba bg;
            jdataview_getcellcolor (x, col->name, r, dr.index & 1, &bg);
            auto cellArea = header.getColumnPosition (i).withY (area.getY()).withHeight (area.getHeight());
            g.setColour (juce_color_from_jrgba (&bg));
            g.fillRect (cellArea);
        }
    }
    if (selected && ! dv->customselectcolor) {
        juce::Colour sc = dv->selectcolor.alpha > 0 ? juce_color_from_jrgba (&dv->selectcolor)
                                                    : juce::Colour (0xffb5d5ff);
        g.setColour (sc);
        g.fillRect (area);
    }
}

void DataViewComponent::paintCell (juce::Graphics& g, int row, int columnId, int width, int height, bool)
{
    DisplayRow dr = displayRowAt (row);
    if (! dr.section || dr.index < 0)
        return;
    auto* x = reinterpret_cast<t_object*> (dv);
    t_jcolumn* col = jdataview_id2column (x, columnId);
    if (! col)
        return;
    void* r = indexmap_datafromindex (dr.section->rows, dr.index);
    if (dv->drawgrid) {
        g.setColour (juce::Colour (0xffd0d0d0));
        g.drawVerticalLine (width - 1, 0.0f, static_cast<float> (height));
    }
    if (col->component == 1 || col->rowcomponentmsg)
        return;                                  // an editor component shows this cell
    char text[2048];
    jdataview_getcelltext (x, col->name, r, text, sizeof text);
    if (! text[0])
        return;
    t_jrgba tc;
    long style = 0, align = 0;
    jdataview_getcelltextcolor (x, col->name, r, &tc);
    jdataview_getcelltextstyle (x, col->name, r, &style, &align);
    g.setColour (juce_color_from_jrgba (&tc));
    g.setFont (jfont_make_font (dv->fontname->s_name, (style & 2) != 0, (style & 1) != 0, dv->fontsize));
    const int indent = 0;
    auto just = align == 2 ? juce::Justification::centred
              : align == 3 ? juce::Justification::centredRight : juce::Justification::centredLeft;
    g.drawText (juce::String::fromUTF8 (text), 3 + indent, 0, width - 6 - indent, height, just, true);
}

juce::Component* DataViewComponent::refreshComponentForCell (int row, int columnId, bool, juce::Component* existing)
{
    DisplayRow dr = displayRowAt (row);
    auto* x = reinterpret_cast<t_object*> (dv);
    t_jcolumn* col = jdataview_id2column (x, columnId);
    void* r = dr.section && dr.index >= 0 ? indexmap_datafromindex (dr.section->rows, dr.index) : nullptr;
    int type = 0;
    if (col && r) {
        long options = 0;
        type = col->rowcomponentmsg ? jdataview_getcellcomponent (x, col->name, r, &options)
                                    : static_cast<int> (col->component);
    }
    if (type != 1) {
        delete existing;
        return nullptr;
    }
    auto* box = dynamic_cast<CheckBoxCellComponent*> (existing);
    if (! box) {
        delete existing;
        box = new CheckBoxCellComponent (x, col->name);
    }
    box->setRow (r);
    return box;
}

void DataViewComponent::cellClicked (int row, int columnId, const juce::MouseEvent& e)
{
    DisplayRow dr = displayRowAt (row);
    if (! dr.section)
        return;
    auto* x = reinterpret_cast<t_object*> (dv);
    if (dr.index < 0) {
        jdataview_section_setopen (x, dr.section, ! dr.section->open);
        return;
    }
    void* r = indexmap_datafromindex (dr.section->rows, dr.index);
    t_symbol* name = columnName (columnId);
    if (e.mods.isPopupMenu())
        jdataview_contextualclick (x, name, r);
    else
        jdataview_selected (x, name, r);
}

void DataViewComponent::cellDoubleClicked (int row, int columnId, const juce::MouseEvent&)
{
    DisplayRow dr = displayRowAt (row);
    if (dr.section && dr.index >= 0)
        jdataview_doubleclick (reinterpret_cast<t_object*> (dv), columnName (columnId),
                               indexmap_datafromindex (dr.section->rows, dr.index));
}

void DataViewComponent::sortOrderChanged (int newSortColumnId, bool isForwards)
{
    if (t_symbol* name = columnName (newSortColumnId)) {
        jdataview_sort (reinterpret_cast<t_object*> (dv), name, isForwards ? 1 : 0);
        table.updateContent();
        table.repaint();
    }
}

void DataViewComponent::selectedRowsChanged (int lastRowSelected)
{
    DisplayRow dr = displayRowAt (lastRowSelected);
    if (dr.section && dr.index >= 0)
        jdataview_selectedrow (reinterpret_cast<t_object*> (dv), indexmap_datafromindex (dr.section->rows, dr.index));
}

juce::String DataViewComponent::getCellTooltip (int row, int columnId)
{
    DisplayRow dr = displayRowAt (row);
    if (! dr.section || dr.index < 0)
        return {};
    char text[2048];
    t_rect rect {0, 0, 0, 0};
    jdataview_getcelltooltip (reinterpret_cast<t_object*> (dv), columnName (columnId),
                              indexmap_datafromindex (dr.section->rows, dr.index), &rect, text, sizeof text);
    return juce::String::fromUTF8 (text);
}

void DataViewComponent::tableColumnsResized (juce::TableHeaderComponent* header)
{
    if (syncingWidths)
        return;
    // A width dragged in one view becomes the column's width in every view.
    for (t_jcolumn* col : *dv->columns)
        if (! col->hidden) {
            int w = header->getColumnWidth (col->id);
            if (w > 0 && w != col->width)
                jcolumn_setwidth (col, w);
        }
}
