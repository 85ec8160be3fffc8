// The sectioned list. Main thread only. Nothing is cached: every row number
// is mapped through the model's sections when it is asked.
#include "jpatcherlib/dataview/HierarchicalListBox.h"

// ---- model defaults ------------------------------------------------------

int HierarchicalListBoxModel::getNumExtraRowsForSection (void* section)
{
    // A default count of 0 means no limit. With 12 rows and a default of 5 the result is 7; with 3
    // rows it is 0. Whether the section shows all its rows at the moment plays no part.
    const int n = getNumRowsForSection (section), shown = getSectionDefaultShowingItemCount (section);
    return shown != 0 && shown < n ? n - shown : 0;
}

juce::String HierarchicalListBoxModel::getSectionHeaderShowMoreText (void* section)
{
    // The text names what a click will do, not the present state.
    return sectionShowsAll (section) ? TRANS ("Show Less") : TRANS ("Show More");
}

juce::Font HierarchicalListBoxModel::getSectionHeaderFont (void*)
{
    return juce::Font ("Arial", 13.0f, juce::Font::bold);
}

juce::Font HierarchicalListBoxModel::getSectionItemFont (void*, int)
{
    return juce::Font ("Arial", 13.0f, juce::Font::plain);
}

void HierarchicalListBoxModel::drawDisclosureTriangle (void* section, juce::Graphics& g, int, int height, bool open,
                                                       bool selected, bool keepColour)
{
    // The integer division puts the centre on a whole pixel: a height of 21 gives 10.
    const float c = static_cast<float> (height / 2);
    juce::Path p;
    if (open)
        p.addTriangle (9.0f, c - 4.0f, 13.5f, c + 4.0f, 18.0f, c - 4.0f);
    else
        p.addTriangle (10.0f, c - 4.5f, 17.0f, c, 10.0f, c + 4.5f);
    // With keepColour set, the triangle takes whatever colour the caller has put into g.
    if (! keepColour)
        g.setColour (getSectionHeaderTextColour (section, selected));
    g.fillPath (p);
}

void HierarchicalListBoxModel::drawMoreOrLess (void* section, juce::Graphics& g, int width, int height)
{
    const juce::String text = getSectionHeaderShowMoreText (section);
    // Measured in the font that g has now, so the caller must set the header font first. For a
    // width of 200 and a text of 60 the text starts at 135 and ends 5 pixels short of the edge.
    const int w = g.getCurrentFont().getStringWidth (text);
    g.drawText (text, width - 5 - w, 0, w + 5, height, juce::Justification::centredLeft, false);
}

juce::Component* HierarchicalListBoxModel::refreshComponentForSectionRow (void*, int, bool, juce::Component* existing)
{
    // The old component was handed over with the call, so a model that uses none has to delete it.
    delete existing;
    return nullptr;
}

juce::Colour HierarchicalListBoxModel::getSectionItemBackgroundColour (void*, int row, bool selected)
{
    if (selected)
        return juce::Colours::lightblue;
    return (row & 1) ? juce::Colours::white : juce::Colours::whitesmoke;
}

// ---- the list --------------------------------------------------------------

HierarchicalListBox::HierarchicalListBox (const juce::String& componentName, HierarchicalListBoxModel* m)
    : juce::ListBox (componentName, nullptr), model (m)
{
    // The list acts as the toolkit's model for itself: the base class asks with flat row numbers,
    // and the methods below turn them into sections and rows for the real model. The model member
    // is already set at this point, because this call can lead straight to getNumRows.
    juce::ListBox::setModel (this);
    if (model)
        setRowHeight (model->getRowHeight());
}

HierarchicalListBox::~HierarchicalListBox() = default;

// Null is allowed and leaves an empty list. The row height is taken over before the content is
// refreshed, so that the new rows are laid out with it.
void HierarchicalListBox::setModel (HierarchicalListBoxModel* m)
{
    if (m == model)
        return;
    model = m;
    if (model)
        setRowHeight (model->getRowHeight());
    repaint();
    updateContent();
}

// Counts the flat rows a section takes up, header included. An open section with a header, 12 rows
// and a default of 5 takes 6, or 13 once it shows all; a closed one takes 1, or 0 if its header is
// hidden.
int HierarchicalListBox::sectionRowCount (void* section)
{
    if (! model)
        return 0;
    int n = model->isSectionHeaderVisible (section) ? 1 : 0;
    if (model->isSectionOpen (section)) {
        int rows = model->getNumRowsForSection (section);
        const int shown = model->getSectionDefaultShowingItemCount (section);
        // The limit applies only while the section has not been told to show everything.
        if (shown != 0 && shown < rows && ! model->sectionShowsAll (section))
            rows = shown;
        n += juce::jmax (0, rows);
    }
    return n;
}

// Uses the same count per section as placeOf and sectionAndRowToRow; the three must agree, or rows
// would be drawn and clicked in the wrong section.
int HierarchicalListBox::getNumRows()
{
    int n = 0;
    if (model)
        for (int i = 0, count = model->getNumSections(); i < count; ++i)
            n += sectionRowCount (model->getSectionAtIndex (i));
    return n;
}

// Walks the sections and adds up their sizes until the row falls into one. With a first section of
// 4 flat rows and a second with a header, row 5 is row 5 - 4 - 1 = 0 of the second. A row outside
// the list gives a place without a section, which callers test for.
HierarchicalListBox::Place HierarchicalListBox::placeOf (int row)
{
    Place p;
    if (! model || row < 0)
        return p;
    int start = 0;
    for (int i = 0, count = model->getNumSections(); i < count; ++i) {
        void* s = model->getSectionAtIndex (i);
        const int n = sectionRowCount (s);
        if (row < start + n) {
            const bool header = model->isSectionHeaderVisible (s);
            p.section = s;
            p.isHeader = header && row == start;
            // Comes out as -1 for the header itself.
            p.rowInSection = row - start - (header ? 1 : 0);
            return p;
        }
        start += n;
    }
    return p;
}

void HierarchicalListBox::rowToSectionAndRow (int row, void** section, int& rowInSection, bool& isHeader)
{
    Place p = placeOf (row);
    *section = p.section;
    isHeader = p.isHeader;
    // Without a section the caller's rowInSection keeps its old value, so check the section before
    // using it.
    if (p.section)
        rowInSection = p.rowInSection;
}

// The reverse of placeOf. A rowInSection of -1 gives the header's row, and an unknown section
// leaves row at 0, which looks the same as the first row.
void HierarchicalListBox::sectionAndRowToRow (void* section, int rowInSection, int& row)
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

void HierarchicalListBox::scrollToSectionHeader (void* section)
{
    // The scroll position is a share of the rows that do not fit on screen: with 50 rows and 10
    // visible, a header at row 20 gives 20 / 40 = 0.5, and one at row 45 is limited to 1.
    const int scrollable = getNumRows() - getNumRowsOnScreen();
    double position = 0;
    if (scrollable > 0 && model) {
        int first = 0;
        // Either argument leads to the section's first flat row: -1 for a visible header, 0 for
        // the first item when the header is hidden.
        sectionAndRowToRow (section, model->isSectionHeaderVisible (section) ? -1 : 0, first);
        position = juce::jlimit (0.0, 1.0, first / static_cast<double> (scrollable));
    }
    setVerticalPosition (position);
}

void HierarchicalListBox::setHeaderOpen (void* section, bool open)
{
    if (! model)
        return;
    // The model's state changes first, because the callback and the new row count both depend on
    // it.
    model->sectionSetOpen (section, open);
    model->sectionOpeningChanged (section);
    updateContent();
    repaint();
}

void HierarchicalListBox::toggleHeaderOpen (void* section)
{
    if (model)
        setHeaderOpen (section, ! model->isSectionOpen (section));
}

void HierarchicalListBox::toggleMoreOrLess (void* section)
{
    if (! model)
        return;
    // Follows the same order as opening a header: state, callback, then row count.
    model->sectionSetShowsAll (section, ! model->sectionShowsAll (section));
    model->sectionShowingAllChanged (section);
    updateContent();
    repaint();
}

bool HierarchicalListBox::isClickOnDisclosureTriangle (const juce::MouseEvent& e) const
{
    return e.x < 18;
}

bool HierarchicalListBox::isClickOnMoreOrLess (void*, const juce::MouseEvent& e) const
{
    return e.x > moreOrLessEdge;
}

const juce::SparseSet<int>& HierarchicalListBox::transformRows (const juce::SparseSet<int>& rows, void** section)
{
    // The set is shared between calls, so the returned reference is good only until the next one;
    // copy it to keep it.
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

void HierarchicalListBox::selectRowOnly (int row)
{
    // Scrolls the row into view and drops any other selection.
    selectRow (row, false, true);
}

void HierarchicalListBox::selectNext()
{
    const int n = getNumRows();
    if (n == 0 || ! model)
        return;
    // This is -1 when nothing is selected, so the search then begins at row 0.
    const int start = getSelectedRow (0);
    bool wrapped = false;
    for (int r = start;;) {
        ++r;
        if (r >= n) {
            if (! model->getSelectionIsCircular())
                return;
            // A selectable top comes between the last row and the first: the selection is cleared
            // and the model is told, and the list does not wrap round.
            if (model->getTopIsSelectable()) {
                deselectAllRows();
                model->topWasSelected();
                return;
            }
            // Starting from -1, the search never meets its start row again, so a second pass over
            // the end is what stops it when no row can be selected.
            if (wrapped)
                return;
            wrapped = true;
            r = 0;
        }
        Place p = placeOf (r);
        // Headers are passed over unless the model lets them be selected.
        if (p.section && (! p.isHeader || model->sectionHeaderIsSelectable (p.section))) {
            selectRowOnly (r);
            return;
        }
        if (r == start)
            return;
    }
}

void HierarchicalListBox::selectPrevious()
{
    const int n = getNumRows();
    if (n == 0 || ! model)
        return;
    const int start = getSelectedRow (0);
    // With no selection, moving up has a meaning only in a circular list, where it starts from the
    // bottom.
    if (start < 0 && ! model->getSelectionIsCircular())
        return;
    bool wrapped = false;
    void* first = model->getSectionAtIndex (0);
    // A first header that cannot be selected counts as the end of the list, so moving up from row
    // 1 goes directly to the top or wraps.
    const bool firstRowBlocked = first && model->isSectionHeaderVisible (first) && ! model->sectionHeaderIsSelectable (first);
    // Starting at n makes the last row the first one tried.
    for (int r = start < 0 ? n : start;;) {
        --r;
        if (r < 0 || (r == 0 && firstRowBlocked)) {
            // Asked before the circular test, so the top can be reached by moving up even in a
            // list that does not wrap.
            if (model->getTopIsSelectable()) {
                deselectAllRows();
                model->topWasSelected();
                return;
            }
            if (! model->getSelectionIsCircular() || wrapped)
                return;
            wrapped = true;
            r = n - 1;
        }
        Place p = placeOf (r);
        if (p.section && (! p.isHeader || model->sectionHeaderIsSelectable (p.section))) {
            selectRowOnly (r);
            return;
        }
        if (r == start)
            return;
    }
}

bool HierarchicalListBox::otherKeyPressed (const juce::KeyPress& key, int row)
{
    if (key.isKeyCode (juce::KeyPress::upKey)) {
        selectPrevious();
        return true;
    }
    if (key.isKeyCode (juce::KeyPress::downKey)) {
        selectNext();
        return true;
    }
    return model && model->otherKeyPressed (key, row);
}

bool HierarchicalListBox::keyPressed (const juce::KeyPress& key)
{
    // Up and Down never reach the toolkit's own row movement.
    if (key.isKeyCode (juce::KeyPress::upKey) || key.isKeyCode (juce::KeyPress::downKey))
        return otherKeyPressed (key, getLastRowSelected());
    // The toolkit goes first for the remaining keys, and the model sees only those it did not use.
    if (juce::ListBox::keyPressed (key))
        return true;
    return otherKeyPressed (key, getLastRowSelected());
}

void HierarchicalListBox::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    Place p = placeOf (row);
    // Covers a missing model as well: placeOf finds a section only when there is one, so model is
    // used below without a test.
    if (! p.section)
        return;
    void* s = p.section;
    if (p.isHeader) {
        // A model that returns true has drawn the header completely, and the standard drawing is
        // skipped.
        if (model->paintSectionHeader (s, g, width, height, selected))
            return;
        g.fillAll (model->getSectionHeaderBackgroundColour (s, selected && model->sectionHeaderIsSelectable (s)));
        model->drawDisclosureTriangle (s, g, width, height, model->isSectionOpen (s), selected, false);
        g.setFont (model->getSectionHeaderFont (s));
        g.setColour (model->getSectionHeaderTextColour (s, selected));
        juce::String text = model->getSectionHeaderName (s);
        // Counts all of the section's rows, including those held back by the default limit.
        if (model->getSectionHeaderShowItemCount (s))
            text << " (" << model->getNumRowsForSection (s) << ")";
        g.drawText (text, 23, 0, width - 23, height, juce::Justification::centredLeft, true);
        if (model->isSectionOpen (s) && model->sectionShowsMoreOrLess (s)) {
            const auto& font = g.getCurrentFont();
            const int moreWidth = font.getStringWidth (model->getSectionHeaderShowMoreText (s));
            // Shown only if it fits beside the title: with a width of 200 and a title of 100, 77
            // pixels are left.
            if (moreWidth < width - 23 - font.getStringWidth (text))
                model->drawMoreOrLess (s, g, width, height);
        }
        return;
    }
    const int r = p.rowInSection;
    if (model->paintSectionRowItem (s, r, g, width, height, selected))
        return;
    g.fillAll (model->getSectionItemBackgroundColour (s, r, selected));
    juce::Font font = model->getSectionItemFont (s, r);
    g.setColour (model->getSectionItemTextColour (s, r, selected));
    juce::Image icon;
    juce::String name, description;
    model->getSectionItem (s, r, icon, name, description);
    if (icon.isValid())
        g.drawImageAt (icon, 16, 4);
    const juce::Font bold = font.boldened();
    g.setFont (bold);
    g.drawText (name, 36, 0, width - 36, height, juce::Justification::centredLeft, true);
    if (description.isNotEmpty()) {
        // The name is drawn in bold, so its width is measured in bold too; otherwise the
        // description would run into it.
        const int nameWidth = bold.getStringWidth (name);
        g.setFont (font);
        g.drawText (" " + description, 36 + nameWidth, 0, width - 36 - nameWidth, height,
                    juce::Justification::centredLeft, true);
    }
}

void HierarchicalListBox::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    Place p = placeOf (row);
    if (! p.section)
        return;
    if (! p.isHeader) {
        model->sectionItemClicked (p.section, p.rowInSection, e);
        return;
    }
    // The model is asked first and can claim the click, which stops both opening and the more or
    // less switch.
    if (model->sectionHeaderClicked (p.section, e))
        return;
    if (e.x <= 17)
        toggleHeaderOpen (p.section);
    else if (model->sectionShowsMoreOrLess (p.section) && isClickOnMoreOrLess (p.section, e))
        toggleMoreOrLess (p.section);
}

void HierarchicalListBox::listBoxItemDoubleClicked (int row, const juce::MouseEvent& e)
{
    Place p = placeOf (row);
    if (! p.section)
        return;
    // A double click toggles a header from anywhere in its row, not just on the triangle.
    if (p.isHeader)
        toggleHeaderOpen (p.section);
    else
        model->sectionItemDoubleClicked (p.section, p.rowInSection, e);
}

juce::Component* HierarchicalListBox::refreshComponentForRow (int row, bool selected, juce::Component* existing)
{
    Place p = placeOf (row);
    if (p.section && ! p.isHeader)
        return model->refreshComponentForSectionRow (p.section, p.rowInSection, selected, existing);
    // Headers and rows that no longer exist carry no component, and the one passed in is ours to
    // delete.
    delete existing;
    return nullptr;
}

juce::var HierarchicalListBox::getDragSourceDescription (const juce::SparseSet<int>& rows)
{
    if (! model)
        return {};
    void* section = nullptr;
    // Copied, because the set that transformRows returns would change with its next call.
    juce::SparseSet<int> inSection = transformRows (rows, &section);
    return model->getSectionDragSourceDescription (section, inSection);
}

void HierarchicalListBox::selectedRowsChanged (int lastRowSelected)
{
    Place p = placeOf (lastRowSelected);
    // Selecting a header, or clearing the selection, is not passed on to the model.
    if (p.section && ! p.isHeader)
        model->selectedRowsChangedInSection (p.section, p.rowInSection);
}
