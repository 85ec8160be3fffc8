// The text cell editor of a data view. Main thread only. Every read of the
// cell's values offers room for 16 values (128 for the unit menu's read).
#include "jpatcherlib/dataview/LabelCustomComponent.h"

#include <vector>

#include "jpatcherlib/dataview/jdataview_cells.h"
#include "jpatcherlib/drawing/jgraphics_internal.h"
#include "juceext/FileDialogs.h"
#include "juceext/ModalLoops.h"
#include "qor/qor_atom.h"
#include "qor/qor_attr.h"
#include "qor/qor_symbol.h"
#include "qor/qor_jgraphics.h"
#include "qor/qor_path.h"
#include "qor/qor_strings.h"
#include "qor/qor_sysmem.h"

namespace {

// Several bits only refine others: kChoose, kView and kEditWindow act through the button that
// kButton creates, and kDragInt wins when kDragFloat is set too. In resized the first match of
// icon, button, then unit or value menu decides the layout.
enum : long {
    kSymbol = 0x1, kIcon = 0x4, kButton = 0x8, kChoose = 0x10, kView = 0x20, kEditWindow = 0x40, kUnit = 0x80,
    kDragFloat = 0x100, kDragInt = 0x200, kReadOnly = 0x400, kValueMenu = 0x800, kFilter = 0x2000, kString = 0x4000
};

// chooseAndStore asks for a folder only when this is the single type the view reports.
constexpr t_fourcc kFolderType = 0x666f6c64;   // 'fold'

// Takes the characters of a filter text out of typed input.
struct RemoveCharacters final : public juce::TextEditor::InputFilter
{
    explicit RemoveCharacters (juce::String c) : chars (std::move (c)) {}
    juce::String filterNewText (juce::TextEditor&, const juce::String& text) override
    {
        // The characters are matched one by one, not as a word: with chars "ab", typed "cabbage"
        // becomes "cge".
        return text.removeCharacters (chars);
    }
    juce::String chars;
};

// The cell's text editor: Return stores and Escape drops the edit at once,
// where the toolkit's editor would only post them for a later pass. Hiding
// deletes the editor, so nothing of it is touched afterwards.
struct CellTextEditor final : public juce::TextEditor
{
    CellTextEditor (const juce::String& name, juce::Label& l) : juce::TextEditor (name), label (l) {}
    bool keyPressed (const juce::KeyPress& key) override
    {
        // In a multi-line editor Return falls through to the base class, as it belongs to the text
        // there.
        if (key.isKeyCode (juce::KeyPress::returnKey) && ! isMultiLine()) {
            label.hideEditor (false);
            return true;
        }
        if (key.isKeyCode (juce::KeyPress::escapeKey)) {
            label.hideEditor (true);
            return true;
        }
        return juce::TextEditor::keyPressed (key);
    }
    // The label owns the editor and outlives it, so the reference stays valid.
    juce::Label& label;
};

// Joins the values with single spaces; a count of 0 gives an empty string. setState passes one
// less than the real count to leave the unit off.
juce::String atomsText (long count, const t_atom* values)
{
    juce::StringArray parts;
    for (long i = 0; i < count; ++i)
        parts.add (juce::String::fromUTF8 (atom_string (values + i)));
    return parts.joinIntoString (" ");
}

} // namespace

// Replaceable function behind the "choose" button. It returns false on cancel and then leaves the
// caller's file untouched.
std::function<bool (bool, juce::File&)> LabelCustomComponent::chooseFile = [] (bool folder, juce::File& chosen) {
    // The last argument asks for JUCE's own dialog instead of the system's.
    juce::FileChooser chooser (folder ? "Choose a Folder" : "Choose a File", {}, "*", false);
    const bool ok = qor::modal::run ([&] { return folder ? chooser.browseForDirectory() : chooser.browseForFileToOpen(); });
    if (ok)
        chosen = chooser.getResult();
    return ok;
};

std::function<bool (const juce::String&, const juce::String&, juce::String&)> LabelCustomComponent::editText =
    [] (const juce::String& text, const juce::String& description, juce::String& edited) {
        juce::AlertWindow w ({}, description, juce::MessageBoxIconType::NoIcon);
        w.addTextEditor ("text", text);
        w.addButton (TRANS ("OK"), 1, juce::KeyPress (juce::KeyPress::returnKey));
        w.addButton (TRANS ("Cancel"), 0, juce::KeyPress (juce::KeyPress::escapeKey));
        // Only OK carries the value 1, so any other result returns before the caller's string is
        // written.
        if (qor::dialogs::runModal (w) != 1)
            return false;
        edited = w.getTextEditorContents ("text");
        return true;
    };

// ---- BoxyLabel -----------------------------------------------------------

BoxyLabel::BoxyLabel (LabelCustomComponent& o) : owner (o) {}

BoxyLabel::~BoxyLabel()
{
    stopTimer();
}

// Does nothing when the cell has no view or the view refuses the edit. The cell is recorded as the
// view's edit cell before the editor opens; ~LabelCustomComponent clears that record.
void BoxyLabel::showEditor()
{
    auto* view = owner.getOwner();
    if (! view || ! view->canEditSectionCell (owner.getCell()))
        return;
    view->setEditCell (owner.getCell().section, owner.getCell().row, owner.getCell().columnId);
    juce::Label::showEditor();
}

void BoxyLabel::setText (const juce::String& text, bool notify)
{
    // The text must be in the label before textWasEdited runs, because labelTextChanged reads it
    // back from there. Callers that only display a value pass notify as false, or filling the cell
    // would write it back to the client.
    juce::Label::setText (text, juce::dontSendNotification);
    if (notify)
        textWasEdited();
}

// JUCE calls this when a closing editor has really changed the text, so an untouched editor writes
// nothing. setText with notify takes the same route.
void BoxyLabel::textWasEdited()
{
    owner.labelTextChanged (this);
}

// The label takes ownership of the returned editor.
juce::TextEditor* BoxyLabel::createEditorComponent()
{
    auto* ed = new CellTextEditor (getName(), *this);
    ed->applyFontToAllText (getLookAndFeel().getLabelFont (*this));
    ed->setFont (getFont());
    ed->setColour (juce::TextEditor::backgroundColourId, juce::Colours::white);
    ed->setColour (juce::TextEditor::textColourId, findColour (juce::Label::textColourId));
    ed->setColour (juce::TextEditor::outlineColourId, juce::Colours::black);
    ed->setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::black);
    // Only colours set on the label itself are passed on; the rest stay with the editor's look and
    // feel.
    for (int id : {(int) juce::TextEditor::highlightColourId, (int) juce::TextEditor::highlightedTextColourId,
                   (int) juce::CaretComponent::caretColourId, (int) juce::TextEditor::shadowColourId})
        if (isColourSpecified (id))
            ed->setColour (id, findColour (id));
    // An empty filter text installs no filter. The true hands the filter object to the editor,
    // which deletes it.
    if (owner.getOptions() & kFilter)
        if (auto* view = owner.getOwner())
            if (auto chars = view->getSectionCellFilterVal (owner.getCell()); chars.isNotEmpty())
                ed->setInputFilter (new RemoveCharacters (chars), true);
    return ed;
}

void BoxyLabel::paint (juce::Graphics& g)
{
    // The label is a child and paints over its parent, so it has to stay blank where the column's
    // custom painter has drawn the cell.
    if (! owner.shouldNotPaint())
        juce::Label::paint (g);
}

void BoxyLabel::inputAttemptWhenModal()
{
    juce::Label::inputAttemptWhenModal();
    // Tells the cell that this click closed the editor; its mouseDown asks labelJustWentAway so
    // that the same click doesn't open a menu as well.
    owner.labelWentAway();
}

void BoxyLabel::mouseDown (const juce::MouseEvent& e)
{
    owner.notifyClicked();
    // A number drag opens on the press, not on the first movement, so even a plain click sends a
    // begin and, from mouseUp, an end of change.
    if (dragNumber)
        beginDrag (e.getScreenY());
    if (e.mods.isPopupMenu() || e.mods.isCtrlDown())
        owner.notifyContextualClicked();
    mouseDownScreen = e.getScreenPosition();
    released = false;
    // A press still held after 200 ms counts as a drag for notifyDrag.
    startTimer (200);
}

void BoxyLabel::timerCallback()
{
    // One shot per press. mouseUp doesn't stop the timer but sets released, which makes a late
    // callback do nothing.
    stopTimer();
    if (! isBeingEdited() && ! released)
        owner.notifyDrag();
}

void BoxyLabel::beginDrag (int screenY)
{
    auto* view = owner.getOwner();
    if (! view)
        return;
    // Set only once a view is known. mouseDrag and mouseUp test it, so the end of change is sent
    // only after a begin.
    dragging = true;
    lastDragY = screenY;
    view->notifyBeginChange (owner.getCell());
    if (dragFloat)
        dragFloatValue = view->getSectionCellDoubleValue (owner.getCell());
    else
        dragIntValue = view->getSectionCellIntegerValue (owner.getCell());
    // endDrag restores this cursor; it is hidden meanwhile because the pointer may be moved by
    // mouseDrag.
    savedCursor = getMouseCursor();
    setMouseCursor (juce::MouseCursor::NoCursor);
}

void BoxyLabel::dragTo (int screenY)
{
    auto* view = owner.getOwner();
    if (! dragging || ! view)
        return;
    // Screen y grows downward: moving from 300 to 295 gives 5, which adds 5 to an integer or 0.05
    // to a float.
    const int d = lastDragY - screenY;                // upward is positive
    lastDragY = screenY;
    // The client's read-back value (it may clamp) is where the next step starts.
    if (dragFloat) {
        // If the value is 1.0 and the client won't go above it, 5 pixels up asks for 1.05 but
        // reads back 1.0. Moving down then takes effect at once, with no overshoot to undo first.
        view->setSectionCellDoubleValue (owner.getCell(), dragFloatValue + d * 0.01);
        dragFloatValue = view->getSectionCellDoubleValue (owner.getCell());
    } else {
        view->setSectionCellIntegerValue (owner.getCell(), dragIntValue + d);
        dragIntValue = view->getSectionCellIntegerValue (owner.getCell());
    }
}

void BoxyLabel::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging)
        return;
    dragTo (e.getScreenY());
    // An endless drag: the pointer goes back to the middle of its screen near an edge.
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    // The display of the original press is used, so a pointer that strays onto another screen is
    // brought back too.
    if (auto* display = displays.getDisplayForPoint (mouseDownScreen)) {
        auto area = display->totalArea.reduced (10);
        area.setSize (juce::jmax (0, area.getWidth()), juce::jmax (0, area.getHeight()));
        if (! area.contains (e.getScreenPosition())) {
            juce::Desktop::setMousePosition (area.getCentre());
            // Makes the jump count as no movement. On a screen 1000 high, a pointer at 5 goes to
            // 500; the next event at 498 gives 2, where the old position would have given -493.
            lastDragY = area.getCentreY();
        }
    }
}

void BoxyLabel::endDrag()
{
    dragging = false;
    // The pointer goes back to where it was pressed, since recentring may have left it far from
    // the cell.
    if (juce::Desktop::getInstance().getDisplays().getDisplayForPoint (mouseDownScreen))
        juce::Desktop::setMousePosition (mouseDownScreen);
    setMouseCursor (savedCursor);
    // Closes the change that beginDrag opened.
    if (auto* view = owner.getOwner())
        view->notifyEndChange (owner.getCell());
}

void BoxyLabel::mouseUp (const juce::MouseEvent&)
{
    if (dragging)
        endDrag();
    released = true;
}

juce::Font BoxyTextButton::getFont()
{
    // The font is 60% of the button height, at most 15: a height of 20 gives 12, and 25 or more
    // gives 15.
    return juce::Font ("Arial", juce::jmin (15.0f, getHeight() * 0.6f), juce::Font::bold);
}

// ---- LabelCustomComponent --------------------------------------------------

LabelCustomComponent::LabelCustomComponent (DataViewComponent& o, long opts)
    : DataTableComponent (o, opts)
{
    label = std::make_unique<BoxyLabel> (*this);
    // A single click never opens the editor, a double click does unless the cell is read-only, and
    // losing focus keeps the edit rather than dropping it.
    label->setEditable (false, (opts & kReadOnly) == 0, false);
    label->setFont (o.getGlobalFont());
    addAndMakeVisible (*label);
    if (opts & kButton) {
        // The first match names the button, and only "choose" gets the wider 60 pixels below.
        const char* text = (opts & kChoose) ? "choose" : (opts & kView) ? "view" : "edit";
        button = std::make_unique<BoxyTextButton> (TRANS (text));
        buttonWidth = (opts & kChoose) ? 60 : 35;
        button->addListener (this);
        addAndMakeVisible (*button);
    }
    if (opts & kDragInt) {
        label->dragNumber = true;
        label->dragFloat = false;
    } else if (opts & kDragFloat) {
        label->dragNumber = true;
        label->dragFloat = true;
    }
}

LabelCustomComponent::~LabelCustomComponent()
{
    // An edit still open is stored, while this cell can still store it.
    label->hideEditor (false);
    if (auto* view = getOwner()) {
        auto e = view->getEditCell();
        // Cleared only while the record still names this cell; another cell may have begun its own
        // edit since.
        if (e.section == cell.section && e.row == cell.row && e.columnId == cell.columnId)
            view->setEditCell (nullptr, -1, -1);
    }
    if (button)
        button->removeListener (this);
}

// Left edge of the unit part: 60% of the width, at most 60, so a width of 50 gives 30 and 200
// gives 60. resized, paint and showValueMenu share it, which keeps the number, the arrows and the
// menu aligned.
int LabelCustomComponent::unitX() const
{
    return juce::jmin (static_cast<int> (0.6 * getWidth()), 60);
}

void LabelCustomComponent::resized()
{
    auto area = getLocalBounds().reduced (2);
    if (options & kIcon) {
        // The 20 pixels on the left are for the icon that paint draws.
        label->setBounds (area.withTrimmedLeft (20));
    } else if (options & kButton) {
        // removeFromLeft shrinks area, so the label gets what is left: a cell 100 wide has 96
        // after the border, 60 for "choose" and 36 for the label.
        if (button)
            button->setBounds (area.removeFromLeft (buttonWidth));
        label->setBounds (area);
    } else if (options & (kUnit | kValueMenu)) {
        // A value menu cell shifts its label 10 to the right to make room for the arrows drawn at
        // 6.
        label->setBounds (area.withWidth (unitX()).translated ((options & kValueMenu) ? 10 : 0, 0));
    } else {
        label->setBounds (area);
    }
}

void LabelCustomComponent::lookAndFeelChanged()
{
    if (auto* view = getOwner())
        label->setFont (view->getGlobalFont());
}

// Refreshes the label from the view without notifying, so nothing is written back.
void LabelCustomComponent::setState()
{
    auto* view = getOwner();
    if (! view)
        return;
    if (options & kUnit) {
        t_atom values[16];
        long count = 16;
        view->getSectionCellValues (cell, &count, values);
        // The last value is the unit, which paint draws apart: values 5 and px show "5" here. With
        // one value or none the label is empty.
        label->setText (count > 1 ? atomsText (count - 1, values) : juce::String(), false);
        return;
    }
    int length = 0;
    // A zero return means the view knows the length. Otherwise a fixed buffer of 2048 bytes is
    // offered below.
    const bool answered = view->getSectionCellTextLength (cell, &length) == 0;
    if (answered && length == 0) {
        label->setText ({}, false);
        return;
    }
    // One byte more than the length leaves room for the terminator, and the zero fill makes a
    // buffer that is never written read as empty text.
    std::vector<char> text (static_cast<size_t> (answered ? length + 1 : 2048), 0);
    view->getSectionCellText (cell, text.data(), static_cast<int> (text.size()));
    label->setText (juce::String::fromUTF8 (text.data()), false);
}

bool LabelCustomComponent::shouldNotPaint()
{
    auto* view = getOwner();
    t_jcolumn* col = view ? jdataview_id2column (view->getDataView(), cell.columnId) : nullptr;
    return col && col->custompaint;
}

void LabelCustomComponent::paint (juce::Graphics& g)
{
    auto* view = getOwner();
    if (! view)
        return;
    t_jcolumn* col = jdataview_id2column (view->getDataView(), cell.columnId);
    if (col && col->custompaint) {
        // Custom painting replaces everything below, the base class's paint included.
        view->customPaint (col->custompaint, g, cell, getWidth(), getHeight(),
                           view->getTable().isRowSelectedInSection (cell.section, cell.row));
        return;
    }
    juce::Colour text;
    view->getSectionCellTextColour (cell, text);
    label->setColour (juce::Label::textColourId, text);
    long style = 0;
    view->getSectionCellTextStyle (cell, style);
    // The mask keeps JUCE's bold (1) and italic (2) bits. The font is set only when they differ,
    // because setting a new one makes the label repaint.
    if ((label->getFont().getStyleFlags() & 3) != (style & 3))
        label->setFont (label->getFont().withStyle (static_cast<int> (style & 3)));
    if (options & kIcon) {
        t_jsurface* icon = nullptr;
        view->getSectionCellIcon (cell, &icon);
        if (icon) {
            const juce::Image& image = jgraphics_image_from_surface (icon);
            g.drawImageAt (image, 1, 1);
        }
    }
    if (options & kUnit) {
        t_atom values[16];
        long count = 16;
        view->getSectionCellValues (cell, &count, values);
        // At a width of 200 this is 60: the arrows go there, and the unit's text starts at 70 with
        // 130 pixels left.
        const int f = unitX();
        if (count > 0)
            view->drawTextInCell (g, text.withMultipliedAlpha (isEnabled() ? 1.0f : 0.5f),
                                  juce::String::fromUTF8 (atom_string (values + count - 1)), f + 10,
                                  getWidth() - f - 10, getHeight(), 0);
        drawArrows (g, f);
    }
    if (options & kValueMenu)
        drawArrows (g, 6);
    DataTableComponent::paint (g);
}

void LabelCustomComponent::mouseDown (const juce::MouseEvent&)
{
    auto* view = getOwner();
    // Ignores the click that has just closed an editor, and clicks while a menu is already up.
    if (labelJustWentAway() || ! view || view->isMenuShowing())
        return;
    showValueMenu();
}

void LabelCustomComponent::notifyDrag()
{
    // Reached from the label's hold timer. A unit cell isn't served here, as its menu opens from a
    // press outside the label.
    if (options & kValueMenu)
        showValueMenu();
}

bool LabelCustomComponent::returnKeyPressed()
{
    // False leaves the key to the caller while an editor is open.
    if (label->isBeingEdited())
        return false;
    label->showEditor();
    return true;
}

void LabelCustomComponent::edit()
{
    label->showEditor();
}

bool LabelCustomComponent::isEditing()
{
    return label->isBeingEdited();
}

void LabelCustomComponent::labelTextChanged (juce::Label*)
{
    auto* view = getOwner();
    if (! view)
        return;
    view->notifyBeginChange (cell);
    const juce::String text = label->getText();
    if (options & kUnit) {
        t_atom values[16];
        long count = 16;
        // Read before the store, because the text holds only the numbers and the unit must be put
        // back: "5 6" typed over 1 px stores 5 6 px.
        view->getSectionCellValues (cell, &count, values);
        long ac = 0;
        t_atom* av = nullptr;
        // The parser allocates the array because av starts as null; it is freed below. Text that
        // yields no atoms stores nothing, yet the begin and end of change still pair up.
        atom_setparse (&ac, &av, text.toRawUTF8());
        if (ac > 0 && av) {
            std::vector<t_atom> out (av, av + ac);
            if (count > 0)
                out.push_back (values[count - 1]);     // the unit stays
            view->setSectionCellValues (cell, static_cast<long> (out.size()), out.data());
        }
        if (av)
            sysmem_freeptr (av);
    } else {
        view->setSectionCellTextValue (cell, text.toRawUTF8(), (options & kSymbol) != 0, (options & kString) != 0);
    }
    if (auto* v = getOwner())
        v->notifyEndChange (cell);
}

void LabelCustomComponent::showValueMenu()
{
    auto* view = getOwner();
    if (! view || ! (options & (kUnit | kValueMenu)))
        return;
    notifyClicked();
    std::vector<juce::String> items;
    int current = -1;
    int xOffset = 0;
    if (options & kUnit) {
        long n = 0;
        t_atom* units = nullptr;
        view->getSectionCellUnitSyms (cell, &n, &units);
        t_atom values[128];
        long count = 128;
        view->getSectionCellValues (cell, &count, values);
        for (long i = 0; i < n && units; ++i) {
            items.push_back (juce::String::fromUTF8 (atom_string (units + i)));
            // The first unit whose symbol equals the last value is the current one. Symbols are
            // unique, so comparing their pointers is enough.
            if (current < 0 && count > 0 && atom_getsym (units + i) == atom_getsym (values + count - 1))
                current = static_cast<int> (i);
        }
        if (units)
            sysmem_freeptr (units);
        xOffset = unitX();
    } else {
        t_atom menu[512];
        long n = 512;
        char* enabled = nullptr;
        int cur = -1;
        view->getSectionCellMenu (cell, &n, menu, &enabled, &cur);
        sysmem_freeptr (enabled);   // the client's new array, ours to free; every item stays enabled here
        for (long i = 0; i < n; ++i)
            items.push_back (juce::String::fromUTF8 (atom_string (menu + i)));
        current = cur;
    }
    if (items.empty())
        return;
    juce::PopupMenu menu;
    // Item ids start at 1 because JUCE returns 0 for a dismissed menu.
    for (size_t i = 0; i < items.size(); ++i)
        menu.addItem (static_cast<int> (i) + 1, items[i], true, static_cast<int> (i) == current);
    const int other = static_cast<int> (items.size()) + 1;
    int currentRow = current;
    if (options & kValueMenu) {
        // A current value outside the list ticks "Other...": with three items its id is 4, and its
        // row, counted from 0, is 3.
        const bool none = current < 0 || current >= static_cast<int> (items.size());
        menu.addItem (other, TRANS ("Other..."), true, none);
        if (none)
            currentRow = other - 1;
    }
    menu.setLookAndFeel (&getLookAndFeel());
    auto area = getScreenBounds();
    calculateScreenRect (area, currentRow, xOffset);
    // The menu may run long enough for the table to delete this cell, so self is tested before the
    // result is used.
    juce::Component::SafePointer<LabelCustomComponent> self (this);
    view->setMenuShowing (true);
    const int result = runMenu (menu, area);
    if (auto* v = getOwner())
        v->setMenuShowing (false);
    if (! self || result == 0)
        return;
    if ((options & kValueMenu) && result == other) {
        // "Other..." stores nothing itself; it opens the text editor, whose edit is stored through
        // labelTextChanged.
        returnKeyPressed();
        return;
    }
    t_atom values[16];
    long count = 16;
    // Read again after the menu closes. Only the last value is replaced: 5 px with "em" chosen
    // becomes 5 em. With no values there is no slot to fill, so nothing is stored.
    view->getSectionCellValues (cell, &count, values);
    if (count < 1 || result < 1 || result > static_cast<int> (items.size()))
        return;
    view->notifyBeginChange (cell);
    t_atom chosen;
    long ac = 0;
    t_atom* av = nullptr;
    // Parsing gives an item such as "12" back its number type; text that parses to nothing is
    // stored as a symbol. The atom is copied out before the array is freed.
    atom_setparse (&ac, &av, items[static_cast<size_t> (result - 1)].toRawUTF8());
    if (ac > 0 && av)
        chosen = av[0];
    else
        atom_setsym (&chosen, gensym (items[static_cast<size_t> (result - 1)].toRawUTF8()));
    if (av)
        sysmem_freeptr (av);
    values[count - 1] = chosen;
    view->setSectionCellValues (cell, count, values);
    if (auto* v = getOwner())
        v->notifyEndChange (cell);
    if (self) {
        // Shows what the view now reports, which may differ from the choice.
        setState();
        repaint();
    }
}

void LabelCustomComponent::buttonClicked (juce::Button*)
{
    if (options & kChoose)
        chooseAndStore();
    else if ((options & kEditWindow) && ! (options & kView))
        editInWindow();
}

void LabelCustomComponent::chooseAndStore()
{
    auto* view = getOwner();
    if (! view)
        return;
    long count = 0;
    t_fourcc* types = nullptr;
    char mustFree = 0;
    view->getSectionCellFileTypes (cell, &count, &types, &mustFree);
    // Worked out before the array is freed. The view says through mustFree whether that is the
    // caller's job.
    const bool folder = count == 1 && types && types[0] == kFolderType;
    if (types && mustFree)
        sysmem_freeptr (types);
    juce::File chosen;
    juce::Component::SafePointer<LabelCustomComponent> self (this);
    // The cell may be deleted while the dialog is open, so self is tested before the label is
    // used.
    if (! chooseFile (folder, chosen) || ! self)
        return;
    juce::String text = chosen.getFullPathName();
    if (! folder) {
        // A file the search path finds is stored by its bare name.
        char name[MAX_PATH_CHARS];
        juce::String bare = chosen.getFileName();
        // The byte count leaves out the terminator, so "less than" keeps room for it. A longer
        // name keeps the full path.
        if (bare.getNumBytesAsUTF8() < sizeof name) {
            strncpy_zero (name, bare.toRawUTF8(), static_cast<long> (sizeof name));
            short path = 0;
            t_fourcc type = 0;
            if (locatefile_extended (name, &path, &type, nullptr, 0) == 0) {
                char found[MAX_PATH_CHARS];
                // The search may find another file of the same name first. If x.wav is chosen in
                // one folder but found in another, the paths differ and the full path is stored.
                if (path_toabsolutesystempath (path, name, found) == 0
                    && juce::File (juce::String::fromUTF8 (found)) == chosen)
                    text = bare;
            }
        }
    }
    // Notifying sends the text through labelTextChanged, the same way as a typed edit.
    label->setText (text, true);
}

void LabelCustomComponent::editInWindow()
{
    auto* view = getOwner();
    if (! view)
        return;
    // Zeroed, so a view that writes no description gives an empty prompt.
    char description[2048] = {};
    view->getSectionCellDescription (cell, description);
    t_object* dv = view->getDataView();
    juce::Component::SafePointer<LabelCustomComponent> self (this);
    juce::String edited;
    jdataview_entermodalstate (dv, 1);
    const bool ok = editText (label->getText(), juce::String::fromUTF8 (description), edited);
    if (self && getOwner())
        jdataview_entermodalstate (dv, 0);
    // Cancel leaves the cell unchanged; OK stores through labelTextChanged, provided the cell
    // still exists.
    if (ok && self)
        label->setText (edited, true);
}
