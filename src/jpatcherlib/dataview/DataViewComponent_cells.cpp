// One patcher view's table of a data view: its cells. Painting rows, cells and
// the stripes below the last row; the cell editors it makes; what the editors
// ask and tell; clicks, hovering, keys and the clipboard. Main thread only.
#include "jpatcherlib/dataview/DataViewComponent.h"

#include <vector>

#include "jpatcherlib/dataview/CustomCellComponents.h"
#include "jpatcherlib/dataview/LabelCustomComponent.h"
#include "jpatcherlib/dataview/jdataview_cells.h"
#include "jpatcherlib/drawing/jgraphics_internal.h"
#include "jpatcherlib/patcher/jdrag.h"
#include "jpatcherlib/view/patcherview.h"
#include "qor/qor_atom.h"
#include "qor/qor_attr.h"
#include "qor/qor_string.h"
#include "qor/qor_sysmem.h"
#include "qor/qor_symbol.h"

namespace {

// The converter takes a non-const pointer, so the const of c is cast away for the call.
juce::Colour colourOf (const t_jrgba& c)
{
    return juce_color_from_jrgba (const_cast<t_jrgba*> (&c));
}

} // namespace

// ---- the cell as the editors name it --------------------------------------

t_symbol* DataViewComponent::cellColumnName (const DataViewCell& c) const
{
    // The name is looked up from the column id at each call, so a cell value that is kept for a
    // while holds no symbol of its own.
    return columnName (c.columnId);
}

// Finds the data view's row for a cell, in one of two ways: by the row reference the cell carries,
// or else by its section and position. Returns null when there is no data view or the referenced
// row is gone, so callers have to allow for a null row.
void* DataViewComponent::cellRow (const DataViewCell& c) const
{
    if (! dv)
        return nullptr;
    if (c.rowRef) {
        // The row the editor was made for, while the data view still holds it:
        // never the row that has since moved into its place.
        t_jsection* s = nullptr;
        // A negative index means the data view no longer holds the row. The section that the
        // lookup reports is not needed.
        return jdataview_row2id (getDataView(), c.rowRef, &s) >= 0 ? c.rowRef : nullptr;
    }
    // Cells built while painting or handling clicks carry no reference, so they mean whatever row
    // is at that position now.
    return rowAt (c.section, c.row);
}

// Passes on the data view's result, or -1 without a data view. The callers here that draw or
// measure text take 0 as success and also test for an empty string.
int DataViewComponent::getSectionCellText (const DataViewCell& c, char* buffer, int size)
{
    // Emptied first, so that the caller has a valid string even when no data view is there to
    // write one.
    if (buffer && size > 0)
        buffer[0] = 0;
    return dv ? static_cast<int> (jdataview_getcelltext (getDataView(), cellColumnName (c), cellRow (c), buffer, size))
              : -1;
}

// The length is 0 unless the data view writes another one, and length may be null when only the
// result is wanted.
int DataViewComponent::getSectionCellTextLength (const DataViewCell& c, int* length)
{
    long n = 0;
    long r = dv ? jdataview_getcelltextlength (getDataView(), cellColumnName (c), cellRow (c), &n) : -1;
    if (length)
        *length = static_cast<int> (n);
    return static_cast<int> (r);
}

// Here count works both ways: on entry it is the room in values, on return the number of atoms
// really given. It is set to 0 before anything can fail, so a failed call never leaves the old
// capacity standing as a count.
int DataViewComponent::getSectionCellValues (const DataViewCell& c, long* count, t_atom* values)
{
    long capacity = count ? *count : 0;
    if (count)
        *count = 0;
    // A null count also ends here, because its capacity was taken as 0, so count can be written
    // without a test further down.
    if (! dv || capacity <= 0)
        return -1;
    // The count goes in as the room there is; a client that answers nothing
    // leaves it so, and the atoms it did not fill are not a value.
    for (long i = 0; i < capacity; ++i)
        values[i] = t_atom {};
    long n = capacity;
    int r = static_cast<int> (jdataview_getcellvalue (getDataView(), cellColumnName (c), cellRow (c), &n, values));
    // Keeps the client's count within the array: with room for 16, an answer of 20 becomes 16 and
    // a negative one becomes 0.
    n = juce::jlimit (0L, capacity, n);
    long given = 0;
    // Stops at the first atom still empty. If the room is 4 and the client fills two atoms but
    // leaves the count at 4, the result is 2.
    while (given < n && atom_gettype (values + given) != A_NOTHING)
        ++given;
    *count = given;
    return r;
}

// Only the first atom counts, though the client gets room for 16. A failed call, an empty answer
// and a stored zero all come back as 0, so a caller that must tell them apart needs
// getSectionCellValues.
int DataViewComponent::getSectionCellIntegerValue (const DataViewCell& c)
{
    t_atom values[16];
    long n = 16;
    if (getSectionCellValues (c, &n, values) != 0 || n < 1)
        return 0;
    return static_cast<int> (atom_getlong (values));
}

// Works as the integer getter does, with the same 0 for a cell that gives no value.
double DataViewComponent::getSectionCellDoubleValue (const DataViewCell& c)
{
    t_atom values[16];
    long n = 16;
    if (getSectionCellValues (c, &n, values) != 0 || n < 1)
        return 0;
    return atom_getfloat (values);
}

// Writes only when the cell still resolves to a row. A value from an editor whose row has been
// removed is dropped and does not land in the row now at that position.
void DataViewComponent::setSectionCellValues (const DataViewCell& c, long count, t_atom* values)
{
    if (dv)
        if (void* r = cellRow (c))
            jdataview_setcellvalue (getDataView(), cellColumnName (c), r, count, values);
}

void DataViewComponent::setSectionCellIntegerValue (const DataViewCell& c, int value)
{
    t_atom a;
    atom_setlong (&a, value);
    setSectionCellValues (c, 1, &a);
}

void DataViewComponent::setSectionCellDoubleValue (const DataViewCell& c, double value)
{
    t_atom a;
    atom_setfloat (&a, value);
    setSectionCellValues (c, 1, &a);
}

// Sends edited text in one of three forms, and asString wins when both flags are set. With neither
// flag the text is parsed into atoms, so "1 2.5 foo" arrives as an integer, a float and a symbol.
void DataViewComponent::setSectionCellTextValue (const DataViewCell& c, const char* text, bool asSymbol, bool asString)
{
    if (asString) {
        // The client takes the string object.
        t_atom a;
        atom_setobj (&a, string_new (text));
        setSectionCellValues (c, 1, &a);
    } else if (asSymbol) {
        t_atom a;
        // A symbol keeps the whole text as one atom, spaces included, and no number is read out of
        // it.
        atom_setsym (&a, gensym (text));
        setSectionCellValues (c, 1, &a);
    } else {
        long ac = 0;
        t_atom* av = nullptr;
        // Starting from a zero count and a null pointer makes the parser allocate the atoms
        // itself. They belong to this method and are freed once the value has been handed on.
        atom_setparse (&ac, &av, text);
        setSectionCellValues (c, ac, av);
        if (av)
            sysmem_freeptr (av);
    }
}

// Opens a change for the cell. It is paired with notifyEndChange, which names the cell in the same
// way.
void DataViewComponent::notifyBeginChange (const DataViewCell& c)
{
    if (dv)
        jdataview_begincellchange (getDataView(), cellColumnName (c), cellRow (c));
}

// Closes a change. It sends nothing once wantFree is set or when the column id no longer gives a
// name, since an editor may still report its end while things around it are going away.
void DataViewComponent::notifyEndChange (const DataViewCell& c)
{
    t_symbol* name = cellColumnName (c);
    if (dv && ! wantFree && name)
        jdataview_endcellchange (getDataView(), name, cellRow (c));
}

// A cell without a live row is not editable, and the client is not asked about it.
bool DataViewComponent::canEditSectionCell (const DataViewCell& c)
{
    void* r = cellRow (c);
    return dv && r && jdataview_getcelleditable (getDataView(), cellColumnName (c), r) != 0;
}

// The call also yields an alignment, which is dropped here; drawTextInCell places all text at the
// left. The style is 0 when nothing answers.
void DataViewComponent::getSectionCellTextStyle (const DataViewCell& c, long& style)
{
    long align = 0;
    style = 0;
    if (dv)
        jdataview_getcelltextstyle (getDataView(), cellColumnName (c), cellRow (c), &style, &align);
}

// Opaque black is the starting value, so the text stays visible when no colour is supplied.
void DataViewComponent::getSectionCellTextColour (const DataViewCell& c, juce::Colour& colour)
{
    t_jrgba rgba {0, 0, 0, 1};
    if (dv)
        jdataview_getcelltextcolor (getDataView(), cellColumnName (c), cellRow (c), &rgba);
    colour = colourOf (rgba);
}

double DataViewComponent::getSectionCellIndent (const DataViewCell& c)
{
    return dv ? static_cast<double> (jdataview_getcellindent (getDataView(), cellColumnName (c), cellRow (c))) : 0.0;
}

// The result is null when the cell has no icon, so test it before use.
void DataViewComponent::getSectionCellIcon (const DataViewCell& c, t_jsurface** icon)
{
    *icon = nullptr;
    if (dv)
        jdataview_getcellicon (getDataView(), cellColumnName (c), cellRow (c), icon);
}

int DataViewComponent::getSectionCellMenu (const DataViewCell& c, long* count, t_atom* items, char** enabled,
                                           int* current)
{
    long capacity = *count;
    // The client receives the room for items in n, and cur starts at -1, which stands for no
    // current item unless the client names one.
    long n = capacity, cur = -1;
    *count = 0;
    int r = dv ? static_cast<int> (jdataview_getcellmenu (getDataView(), cellColumnName (c), cellRow (c), &n, items,
                                                          enabled, &cur))
               : -1;
    *count = juce::jlimit (0L, capacity, n);
    // Callers that do not care about the current item may pass null.
    if (current)
        *current = static_cast<int> (cur);
    return r;
}

// Count and units are passed straight through. Without a data view neither is written, so the
// caller has to initialise both before the call.
int DataViewComponent::getSectionCellUnitSyms (const DataViewCell& c, long* count, t_atom** units)
{
    return dv ? static_cast<int> (jdataview_getcellunitsyms (getDataView(), cellColumnName (c), cellRow (c), count, units))
              : -1;
}

// As with the unit symbols, the three out values are left alone when there is no data view; the
// caller sets them beforehand and goes by the result of 0.
long DataViewComponent::getSectionCellFileTypes (const DataViewCell& c, long* count, t_fourcc** types, char* mustFree)
{
    return dv ? jdataview_getcellfiletypes (getDataView(), cellColumnName (c), cellRow (c), count, types, mustFree) : 0;
}

// The client's text is copied into a string of our own, and a null answer becomes an empty string.
juce::String DataViewComponent::getSectionCellFilterVal (const DataViewCell& c)
{
    auto* text = dv ? static_cast<const char*> (jdataview_getcellfilterval (getDataView(), cellColumnName (c), cellRow (c)))
                    : nullptr;
    return text ? juce::String::fromUTF8 (text) : juce::String();
}

// out must not be null, and since no size goes with it, the caller's buffer must be as large as
// the data view call expects.
void DataViewComponent::getSectionCellDescription (const DataViewCell& c, char* out)
{
    out[0] = 0;
    if (dv)
        jdataview_getcelldescription (getDataView(), cellColumnName (c), cellRow (c), out);
}

// The row is selected before the client hears of the click, so a client that looks at the
// selection in its handler finds it up to date. Selection goes by position, while the message goes
// by the row the editor holds.
void DataViewComponent::notifySectionCellClicked (const DataViewCell& c)
{
    table.selectRowInSection (c.section, c.row, true, true);
    if (dv)
        jdataview_selected (getDataView(), cellColumnName (c), cellRow (c));
}

// Selects first for the same reason, then reports the click as a contextual one.
void DataViewComponent::notifySectionCellContextualClicked (const DataViewCell& c)
{
    table.selectRowInSection (c.section, c.row, true, true);
    if (dv)
        jdataview_contextualclick (getDataView(), cellColumnName (c), cellRow (c));
}

bool DataViewComponent::shouldDrawBottomLine()
{
    return dv && jdataview_getpaintcellseparator (getDataView()) != 0;
}

// Remembers the cell whose text is being edited. The clipboard commands at the end find their
// editor through it, by position, as no row reference is kept.
void DataViewComponent::setEditCell (void* section, int row, int columnId)
{
    editCell = {section, row, columnId, nullptr};
}

// ---- painting --------------------------------------------------------------

int DataViewComponent::drawTextInCell (juce::Graphics& g, juce::Colour colour, const juce::String& text, double x,
                                       double width, double height, long style)
{
    // Works on a copy, so a cell's style does not leak into the shared font.
    juce::Font f = globalFont;
    // The two low bits are the bold and italic flags of the font class and the rest is masked off:
    // a style of 5 gives bold only.
    if (style != 0)
        f = f.withStyle (static_cast<int> (style & 3));
    g.setFont (f);
    g.setColour (colour);
    g.drawText (text, juce::roundToInt (x) + 4, 0, juce::roundToInt (width) - 4, juce::roundToInt (height),
                juce::Justification::centredLeft, true);
    // This is the full width of the text, even when it was cut short with an ellipsis to fit the
    // cell.
    return f.getStringWidth (text);
}

void DataViewComponent::customPaint (t_symbol* msg, juce::Graphics& g, const DataViewCell& c, int width, int height,
                                     bool selected)
{
    // Lets the client draw the cell through its own drawing calls: the painter is wrapped in a
    // graphics context, which is made the patcher view's current one while the client's paint
    // message runs.
    if (! dv)
        return;
    t_jgraphics* ctx = jgraphics_create_internal (g, juce::AffineTransform(), width, height);
    // Kept so that whatever context the view had, possibly none, is back in place after the client
    // has painted.
    t_jgraphics* previous = patcherView ? patcherview_get_jgraphics (patcherView) : nullptr;
    if (patcherView)
        patcherview_set_jgraphics (patcherView, ctx);
    jdataview_clientpaintcell (getDataView(), msg, patcherView, cellColumnName (c), cellRow (c), width, height,
                               selected ? 1 : 0);
    // Restored before the context is destroyed, so the view never points at a dead one.
    if (patcherView)
        patcherview_set_jgraphics (patcherView, previous);
    jgraphics_destroy (ctx);
}

void DataViewComponent::paintSectionRowBackground (juce::Graphics& g, void* section, int row, int width, int height,
                                                   bool selected)
{
    // Fills the area behind a whole row in the first way that applies: selection, a colour per
    // cell, a gradient, or one plain row colour. The first two return early; the others share the
    // fill at the end.
    if (! dv)
        return;
    auto* x = getDataView();
    void* r = rowAt (section, row);
    const long odd = row & 1;
    const auto clip = g.getClipBounds();
    const int top = static_cast<int> (dv->rowinsettop), bottom = static_cast<int> (dv->rowinsetbottom);
    // The band leaves the insets free above and below: a height of 20 with insets 2 and 1 gives a
    // band from 2 with height 17. It spans only the clip's width, as nothing outside would show.
    const juce::Rectangle<int> band (clip.getX(), top, clip.getWidth(), height - top - bottom);
    // Marks the outer edge of each inset that is in use with a line one pixel high, whatever the
    // inset's size.
    auto whiteLines = [&] (int x0, int w) {
        g.setColour (juce::Colours::white);
        if (top != 0)
            g.fillRect (x0, 0, w, 1);
        if (bottom != 0)
            g.fillRect (x0, height - 1, w, 1);
    };
    // With customselectcolor set, a selected row falls through and gets the same background as any
    // other row.
    if (selected && ! dv->customselectcolor) {
        juce::Colour c = colourOf (dv->selectcolor);
        if (dv->selectcolor.alpha <= 0)
            c = juce::Colour (0xffb5d5ff);                 // no select colour set: a visible default
        // A missing attribute would also read as 0, so the second test makes sure that "active"
        // exists before the highlight is dimmed for a patcher that is not active.
        if (patcherView && object_attr_getlong (patcherView, gensym ("active")) == 0
            && object_attr_get (patcherView, gensym ("active")))
            c = c.withMultipliedAlpha (0.5f);
        if (dv->usegradient)
            g.setGradientFill (juce::ColourGradient (c.brighter (0.5f), 0, 0, c, 0, static_cast<float> (height), false));
        else
            g.setColour (c);
        g.fillRect (band);
        return;
    }
    t_jrgba rc;
    // Each visible column is filled with its own cell's colour, and right follows the edge of the
    // last one so that the rest of the row can be filled after the loop.
    if (jdataview_colorbycell (x)) {
        auto& header = table.getHeader();
        int right = 0;
        for (int i = 0; i < header.getNumColumns (true); ++i) {
            const int id = header.getColumnIdOfIndex (i, true);
            auto pos = header.getColumnPosition (i);
            // Opaque white stands if the client sets no colour for the cell.
            t_jrgba bg {1, 1, 1, 1};
            jdataview_getcellcolor (x, columnName (id), r, odd, &bg);
            g.setColour (colourOf (bg));
            g.fillRect (pos.getX(), top, pos.getWidth(), height - top - bottom);
            whiteLines (pos.getX(), pos.getWidth());
            right = pos.getRight();
        }
        // The space beyond the last column belongs to no cell and takes the row colour. With a
        // width of 300 and columns ending at 220, 80 pixels are filled; columns wider than the row
        // leave 0.
        jdataview_getrowcolor (x, r, odd, &rc);
        g.setColour (colourOf (rc));
        g.fillRect (right, top, juce::jmax (0, width - right), height - top - bottom);
        whiteLines (right, juce::jmax (0, width - right));
        return;
    }
    // The gradient asks with a null row for the two stripe colours and runs from the even one at
    // the top to the odd one at the bottom, so unselected rows all look alike.
    if (dv->usegradient) {
        t_jrgba even, oddc;
        jdataview_getrowcolor (x, nullptr, 0, &even);
        jdataview_getrowcolor (x, nullptr, 1, &oddc);
        g.setGradientFill (juce::ColourGradient (colourOf (even), 0, 0, colourOf (oddc), 0, static_cast<float> (height), false));
    } else {
        jdataview_getrowcolor (x, r, odd, &rc);
        g.setColour (colourOf (rc));
    }
    g.fillRect (band);
    whiteLines (clip.getX(), clip.getWidth());
}

void DataViewComponent::paintSectionCell (juce::Graphics& g, void* section, int row, int columnId, int width,
                                          int height, bool selected)
{
    // Draws one cell's content in the cell's own coordinates, where 0, 0 is its top left corner.
    // The background is not touched here.
    if (! dv)
        return;
    t_jcolumn* col = jdataview_id2column (getDataView(), columnId);
    if (! col)
        return;
    const DataViewCell c {section, row, columnId, nullptr};
    // A column with a paint message draws its content itself, and the cell's text, colour and
    // style are then not asked for.
    if (col->custompaint) {
        customPaint (col->custompaint, g, c, width, height, selected);
    } else {
        char text[2048];
        if (getSectionCellText (c, text, sizeof text) == 0 && text[0]) {
            juce::Colour colour;
            long style = 0;
            getSectionCellTextColour (c, colour);
            getSectionCellTextStyle (c, style);
            drawTextInCell (g, colour, juce::String::fromUTF8 (text), getSectionCellIndent (c), width, height, style);
        }
    }
    // The lines go on last so that they lie over both kinds of content.
    g.setColour (juce::Colours::black.withAlpha (0.2f));
    if (dv->drawgrid)
        g.fillRect (width - 1, 0, 1, height);
    if (dv->paintcellseparator)
        g.fillRect (0, height - 1, width, 1);
}

// Continues the row pattern through the empty space below the last row, so that the table looks
// filled to its bottom edge. The y passed in is how far the content is scrolled.
void DataViewComponent::paintBackground (juce::Graphics& g, int, int y, int width, int height)
{
    if (! dv)
        return;
    auto* x = getDataView();
    const int rows = table.getNumRows();
    // At least 1, because the loops below step by this height and would never end with 0.
    const int rh = juce::jmax (1, juce::roundToInt (rowHeight));
    // The first free pixel in view: 3 rows of 20 scrolled by 10 give 50.
    const int startY = rows * rh - y;
    g.reduceClipRegion (0, 0, width, height);
    if (dv->usegradient) {
        t_jrgba even, odd;
        jdataview_getrowcolor (x, nullptr, 0, &even);
        jdataview_getrowcolor (x, nullptr, 1, &odd);
        for (int top = startY; top <= height; top += rh) {
            g.setGradientFill (juce::ColourGradient (colourOf (even), 0, static_cast<float> (top), colourOf (odd), 0,
                                                     static_cast<float> (top + rh), false));
            g.fillRect (0, top, width, rh);
        }
    } else {
        // Takes up the striping where the rows stop: after 3 rows, numbered 0 to 2, the next
        // stripe is odd.
        int parity = rows & 1;
        for (int top = juce::jmax (startY, -rh); top <= height; top += rh, parity ^= 1) {
            t_jrgba c;
            jdataview_getrowcolor (x, nullptr, parity, &c);
            g.setColour (colourOf (c));
            g.fillRect (0, top, width, rh);
        }
    }
    if (dv->drawgrid) {
        auto& header = table.getHeader();
        g.setColour (juce::Colours::black.withAlpha (0.2f));
        const int viewX = table.getViewport() ? table.getViewport()->getViewPositionX() : 0;
        for (int i = 0; i < header.getNumColumns (true); ++i) {
            // Header positions ignore horizontal scrolling, so it is subtracted. The last 1 puts
            // the line in the column's final pixel, in step with the grid line each cell draws at
            // its own right edge.
            const int lx = header.getColumnPosition (i).getRight() - viewX - 1;
            // Starts where the rows end, since the cells have drawn their part of the line, and
            // draws nothing when the rows reach the bottom.
            if (lx < width && startY < height)
                g.fillRect (lx, juce::jmax (0, startY), 1, height - juce::jmax (0, startY));
        }
    }
}

// ---- cell editors --------------------------------------------------------

juce::Component* DataViewComponent::refreshComponentForSectionCell (void* section, int row, int columnId, bool,
                                                                    juce::Component* existing)
{
    // Ownership of existing comes in with the call: it is either returned for further use or
    // deleted here. A kept editor must match the cell's editor type and options, because both are
    // fixed when it is made.
    auto* x = getDataView();
    t_jcolumn* col = dv ? jdataview_id2column (x, columnId) : nullptr;
    void* r = rowAt (section, row);
    long options = 0;
    int type = 0;
    // A column with a rowcomponentmsg lets the client pick type and options row by row; otherwise
    // the column's fixed type applies with options 0. Without a column or a row the type stays 0,
    // which means no editor.
    if (col && r)
        type = col->rowcomponentmsg ? jdataview_getcellcomponent (x, col->name, r, &options)
                                    : static_cast<int> (col->component);
    if (type < 1 || type > 5) {
        delete existing;
        return nullptr;
    }
    if (type != 2) {
        // One editor per cell; a kept one is pointed at the cell again.
        auto* comp = dynamic_cast<DataTableComponent*> (existing);
        // Compares the options as well as the class, since an editor takes its options only in the
        // constructor.
        const bool fits = comp && comp->getOptions() == options
                          && (type == 1 ? dynamic_cast<CheckBoxCustomComponent*> (comp) != nullptr
                              : type == 3 ? dynamic_cast<SliderCustomComponent*> (comp) != nullptr
                              : type == 4 ? dynamic_cast<ColorCustomComponent*> (comp) != nullptr
                                          : dynamic_cast<MenuCustomComponent*> (comp) != nullptr);
        if (! fits) {
            delete existing;
            if (type == 1)
                comp = new CheckBoxCustomComponent (*this, options);
            else if (type == 3)
                comp = new SliderCustomComponent (*this, options);
            else if (type == 4)
                comp = new ColorCustomComponent (*this, options);
            else
                comp = new MenuCustomComponent (*this, options);
        }
        // asked again for every cell it now stands for: a kept editor may come
        // from another row, a new one from a row scrolled back into view
        comp->setEnabled ((options & DataTableComponent::disabledOption) == 0 && jdataview_getcellenabled (x, columnId, r) != 0);
        // The reference ties the editor to the row object itself; cellRow checks it each time the
        // editor asks or writes something.
        comp->setRowRef (r);
        comp->setSectionRowAndColumn (section, row, columnId);
        return comp;
    }
    // Text labels are handled apart from the other types, because one may have an edit open that
    // has to be neither lost nor carried into another row.
    auto* label = dynamic_cast<LabelCustomComponent*> (existing);
    bool wasEditing = false;
    if (label) {
        // Read before the label may be deleted below, as it decides whether an edit is opened
        // again at the end.
        wasEditing = label->isEditing();
        // Unlike the other editors, a label is not moved to a different row object.
        if (label->getRowRef() != r || label->getOptions() != options) {
            delete label;                          // stores an open edit for its own row
            label = nullptr;
        }
    } else {
        delete existing;
    }
    if (! label)
        label = new LabelCustomComponent (*this, options);
    label->setEnabled ((options & DataTableComponent::disabledOption) == 0 && jdataview_getcellenabled (x, columnId, r) != 0);
    int flat = 0;
    table.sectionAndRowToRow (section, row, flat);
    // A click elsewhere in the row would otherwise take the keyboard focus, and with it the open
    // text editor's input.
    if (auto* rowComp = table.getComponentForRowNumber (flat))
        rowComp->setMouseClickGrabsKeyboardFocus (false);
    label->setSectionRowAndColumn (section, row, columnId);
    label->setRowRef (r);
    // Reopens the edit only if it was open before and is not open now, so a label that was kept is
    // left undisturbed in the middle of typing.
    if (wasEditing && ! label->isEditing())
        label->edit();
    return label;
}

void DataViewComponent::editSectionCell (void* section, int row, int columnId)
{
    // Cells outside the visible area have no component, so a failed first lookup leads to
    // scrolling the row into view, refreshing the content and asking once more. A column without
    // an editor still gives null, and nothing happens.
    auto* c = dynamic_cast<DataTableComponent*> (table.getSectionCellComponent (section, columnId, row));
    if (! c) {
        table.scrollToEnsureSectionRowIsOnscreen (section, row);
        table.updateContent();
        c = dynamic_cast<DataTableComponent*> (table.getSectionCellComponent (section, columnId, row));
    }
    if (c)
        c->edit();
}

// ---- the user -----------------------------------------------------------------

void DataViewComponent::showColumnMenu (const DataViewCell& c)
{
    long ac = 0;
    t_atom* av = nullptr;
    char* enabled = nullptr;
    // Name and row are resolved before the menu opens, so the answer refers to the cell that was
    // clicked even if rows move while the menu is up.
    t_symbol* name = cellColumnName (c);
    void* r = cellRow (c);
    jdataview_getcolumnmenuforcell (getDataView(), name, r, &ac, &av, &enabled);
    // the client hands new arrays of items and flags; the menu takes copies and frees them
    juce::PopupMenu menu;
    for (long i = 0; av && i < ac; ++i) {
        juce::String text = juce::String::fromUTF8 (atom_string (av + i));
        if (text == "-")
            menu.addSeparator();
        else
            menu.addItem (static_cast<int> (i) + 1, text, enabled ? enabled[i] != 0 : true);
    }
    // Freed ahead of the test for an empty menu, so the early return does not leak the arrays.
    sysmem_freeptr (enabled);
    sysmem_freeptr (av);
    if (ac <= 0 || ! av)
        return;
    menu.setLookAndFeel (&getLookAndFeel());
    // Messages are handled while the menu is open and may delete this component; after the menu
    // closes, no member is touched until the pointer has been checked.
    juce::Component::SafePointer<DataViewComponent> self (this);
    menuShowing = true;
    const int result = DataTableComponent::runMenu (menu, juce::Rectangle<int> (juce::Desktop::getMousePosition(), {}).withSize (1, 1));
    if (! self)
        return;
    menuShowing = false;
    // The data view may have gone while the menu was open, so it is tested again before the choice
    // is sent.
    if (result != 0 && dv)
        jdataview_cellcolumnmenuresult (getDataView(), name, r, result);
}

void DataViewComponent::sectionCellClicked (void* section, int row, int columnId, const juce::MouseEvent& e)
{
    if (! dv)
        return;
    const DataViewCell c {section, row, columnId, nullptr};
    t_jcolumn* col = jdataview_id2column (getDataView(), columnId);
    if (col && col->custommenu_setmsg)
        showColumnMenu (c);
    if (! dv)
        return;
    // With single selection the clicked row is selected here, and the table takes the focus so
    // that keys reach it. With multiple selection this is left to the table's own handling.
    if (! jdataview_getcanselectmultiple (getDataView())) {
        table.selectRowInSection (section, row, true, true);
        table.grabKeyboardFocus();
    }
    // A click is reported either as contextual or as a selection, never as both.
    if (e.mods.isPopupMenu())
        jdataview_contextualclick (getDataView(), cellColumnName (c), cellRow (c));
    else
        jdataview_selected (getDataView(), cellColumnName (c), cellRow (c));
}

void DataViewComponent::sectionCellDoubleClicked (void* section, int row, int columnId, const juce::MouseEvent&)
{
    if (dv)
        jdataview_doubleclick (getDataView(), columnName (columnId), rowAt (section, row));
}

// A negative row stands for no row, and the client is not told about it.
void DataViewComponent::selectedRowsChangedInSection (void* section, int row)
{
    if (dv && row >= 0)
        jdataview_selectedrow (getDataView(), rowAt (section, row));
}

void DataViewComponent::mouseEnteredSectionCell (void* section, int row, int columnId, const juce::MouseEvent&)
{
    hoverCell = {section, row, columnId, nullptr};
    if (dv)
        jdataview_cellenter (getDataView(), columnName (columnId), rowAt (section, row));
}

// Sends an enter message only when the pointer has crossed into another cell; moves within the
// cell remembered in hoverCell stop at the first test.
void DataViewComponent::mouseMovedInSectionCell (void* section, int row, int columnId, const juce::MouseEvent&)
{
    if (hoverCell.section == section && hoverCell.row == row && hoverCell.columnId == columnId)
        return;
    hoverCell = {section, row, columnId, nullptr};
    if (dv)
        jdataview_cellenter (getDataView(), columnName (columnId), rowAt (section, row));
}

void DataViewComponent::mouseExitedSectionCell (void*, int, int, const juce::MouseEvent&)
{
    if (dv)
        jdataview_cellexit (getDataView());
    hoverCell = {};
}

juce::String DataViewComponent::getSectionCellTooltip (void* section, int row, int columnId)
{
    if (! dv)
        return {};
    auto pos = table.getSectionCellPosition (section, columnId, row, true);
    // The client is given the cell's rectangle along with the text buffer, and any result but 0
    // means that there is no tooltip.
    t_rect rect {static_cast<double> (pos.getX()), static_cast<double> (pos.getY()),
                 static_cast<double> (pos.getWidth()), static_cast<double> (pos.getHeight())};
    char text[2048];
    if (jdataview_getcelltooltip (getDataView(), columnName (columnId), rowAt (section, row), &rect, text, sizeof text) != 0)
        return {};
    return juce::String::fromUTF8 (text);
}

juce::String DataViewComponent::getSectionDragSourceDescription (void* section, const juce::SparseSet<int>& rows)
{
    // Rows are dragged out as the row object of the first of them, when the
    // data view allows dragging and the object agrees ("candrag").
    if (! dv || rows.isEmpty() || ! jdataview_getdragenabled (getDataView()))
        return {};
    void* r = rowAt (section, rows[0]);
    auto* object = r ? static_cast<t_object*> (jdataview_getrowobject (getDataView(), r)) : nullptr;
    if (! object)
        return {};
    // An object without a "candrag" method may be dragged. One that has it is asked, and refuses
    // by returning null.
    if (zgetfn (object, gensym ("candrag")) && object_method (object, gensym ("candrag")) == nullptr)
        return {};
    t_object* drag = jdrag_new();
    if (! drag)
        return {};
    jdrag_addsource (drag, object, nullptr);
    // The component owns the drag object, which has to outlive this call because only its text
    // form is returned. The previous one is released when a new one takes its place.
    if (rowDrag)
        object_free (rowDrag);
    rowDrag = drag;
    return juce::String::fromUTF8 (jdrag_tostring (drag));
}

void DataViewComponent::returnKeyPressedInSection (void* section, int row)
{
    if (! dv || row < 0 || ! table.isRowSelectedInSection (section, row))
        return;
    // When the data view names a column for the Return key, only that column's editor is asked,
    // and the others are not tried even if it does nothing.
    if (t_jcolumn* col = jdataview_getreturnkeycolumn (getDataView())) {
        if (auto* c = dynamic_cast<DataTableComponent*> (table.getSectionCellComponent (section, col->id, row)))
            c->returnKeyPressed();
        return;
    }
    auto& header = table.getHeader();
    // Otherwise the visible columns are tried in order until one editor reports that it used the
    // key.
    for (int i = 0; i < header.getNumColumns (true); ++i)
        if (auto* c = dynamic_cast<DataTableComponent*> (
                table.getSectionCellComponent (section, header.getColumnIdOfIndex (i, true), row)))
            if (c->returnKeyPressed())
                return;
}

void DataViewComponent::deleteKeyPressedInSection (void*, int)
{
    // Needs the data view's consent, and the deletion is limited to the selection in this patcher
    // view.
    if (dv && jdataview_getenabledeletekey (getDataView()))
        jdataview_deleteselectedrowsforview (getDataView(), patcherView);
}

// Gathers typed characters into a search text and sends the whole of it each time. Typing "a" and
// then "b" 300 ms later sends "a" and "ab"; a "c" after a pause of 1500 ms sends just "c". Callers
// make sure that dv is set.
void DataViewComponent::typeToSelect (const juce::KeyPress& key)
{
    const auto now = juce::Time::getApproximateMillisecondCounter();
    if (now - lastTypeTime > 1000) {
        typedText.clear();
        jdataview_keynavigate (getDataView(), const_cast<char*> (""));
    }
    const juce::juce_wchar ch = key.getTextCharacter();
    // Control characters and keys without a character are ignored, and they do not extend the time
    // allowed for the next letter.
    if (ch < ' ')
        return;
    typedText += juce::String::charToString (ch);
    lastTypeTime = now;
    jdataview_keynavigate (getDataView(), const_cast<char*> (typedText.toRawUTF8()));
}

bool DataViewComponent::otherKeyPressedInSection (const juce::KeyPress& key, void* section, int)
{
    if (! dv)
        return false;
    // Space is claimed when there is a section, so it does not become part of the search text.
    // Other keys are searched with but reported as unused, which leaves them to further handlers.
    if (section && key.isKeyCode (juce::KeyPress::spaceKey))
        return true;
    typeToSelect (key);
    return false;
}

bool DataViewComponent::keyPressedWhenNothingSelected (const juce::KeyPress& key)
{
    // Return is left out of the search. Space is not, so here it joins the typed text.
    if (! dv || key.isKeyCode (juce::KeyPress::returnKey))
        return false;
    typeToSelect (key);
    return false;
}

int DataViewComponent::getColumnAutoSizeWidthForSection (void* section, int columnId)
{
    // Returns a width in pixels, with 0 when there is no data view or column.
    if (! dv)
        return 0;
    t_jcolumn* col = jdataview_id2column (getDataView(), columnId);
    if (! col)
        return 0;
    int width;
    if (col->autosize) {
        width = 32;
        char text[2048];
        // Asks for the text of every row in the section, so the cost grows with the number of
        // rows.
        for (int r = 0, n = getNumRowsForSection (section); r < n; ++r)
            if (getSectionCellText ({section, r, columnId, nullptr}, text, sizeof text) == 0 && text[0])
                width = juce::jmax (width, globalFont.getStringWidth (juce::String::fromUTF8 (text)));
        // Room for padding: a widest text of 90 gives 98, and a column with no text gives 32 + 8 =
        // 40.
        width += 8;
    } else {
        // A column that sets no width gets 100.
        width = col->width != 0 ? static_cast<int> (col->width) : 100;
    }
    if (patcherView) {
        const double zoom = patcherview_get_zoomfactor (patcherView);
        // The width follows the patcher's zoom, so 100 at a factor of 1.5 becomes 150. A factor of
        // 0 or less is ignored.
        if (zoom > 0)
            width = juce::roundToInt (width * zoom);
    }
    return width;
}

// ---- clipboard ---------------------------------------------------------------

namespace {

// Gives the text editor of the remembered cell, or null when no cell is remembered, its component
// is not a label, or the label is not being edited. The clipboard commands all rely on that null
// to do nothing.
juce::TextEditor* openCellEditor (HierarchicalTableListBox& table, const DataViewCell& edit)
{
    if (edit.row == -1 || edit.columnId == -1 || ! edit.section)
        return nullptr;
    auto* label = dynamic_cast<LabelCustomComponent*> (table.getSectionCellComponent (edit.section, edit.columnId, edit.row));
    return label ? label->getLabel().getCurrentTextEditor() : nullptr;
}

} // namespace

void DataViewComponent::cellCut()
{
    if (auto* ed = openCellEditor (table, editCell)) {
        // The text editor's cut only deletes the selection and does not fill the clipboard, so the
        // copy has to come first.
        ed->copy();
        ed->cut();
    }
}

void DataViewComponent::cellCopy()
{
    if (auto* ed = openCellEditor (table, editCell))
        ed->copy();
}

void DataViewComponent::cellPaste()
{
    if (auto* ed = openCellEditor (table, editCell))
        ed->paste();
}

void DataViewComponent::cellClear()
{
    // Inserting empty text replaces the selection with nothing and leaves the clipboard as it is.
    if (auto* ed = openCellEditor (table, editCell))
        ed->insertTextAtCaret ({});
}

bool DataViewComponent::enableCellTextMenu (bool forPaste)
{
    auto* ed = openCellEditor (table, editCell);
    // Pasting needs only an open editor, while the other commands also need some selected text to
    // work on.
    if (forPaste)
        return ed != nullptr;
    return ed && ! ed->getHighlightedRegion().isEmpty();
}
