// jpatcherlib/view/AutoCompletionComponent.cpp: see the header. Main thread only.
#include "jpatcherlib/view/AutoCompletionComponent.h"

#include <algorithm>

#include "core/object/debug_check.h"
#include "jpatcherlib/patcher/jnewobj_autocompletion.h"
#include "jpatcherlib/view/TextfieldComponent.h"
#include "core/object/symbol.h"
#include "qor/qor.h"

// Completes the text typed in an editor from a source object's answers and lists the candidates in
// a popup. Key, mouse and text notices lead to tryToComplete, which gets the token mode from the
// source and refreshes either the class-name queries or the argument and attribute records;
// updateListBox turns those into rows. Stepping to a row can write into the same editor, so the
// skip flag keeps that change from starting a new completion. The two window sizes are shared by
// all instances.
int AutoCompletionComponent::windowHSize = 0;
int AutoCompletionComponent::windowVSize = 0;

namespace {

// Sections: the three class-name sections, then "arguments" and "attributes".
enum { kTextCompletion, kNameMatches, kDescriptionsTags, kArguments, kAttributes };
// Indexed by the section enum, so the order must match. The first three sections are also the kind
// numbers sent with each query and the indexes into queries.
const char* const kSectionTitles[] = { "Text Completion", "Name Matches", "Descriptions and Tags", "Arguments", "Attributes" };
// Rows a class-name section shows before "Show More"; "Text Completion" shows all.
constexpr long kDefaultShowing = 5;
constexpr int kRowHeight = 20;

juce::String firstWord (const juce::String& s)
{
    const int blank = s.indexOfChar (' ');
    return blank < 0 ? s : s.substring (0, blank);
}

}  // namespace

void AutoCompletionComponent::Query::reset()
{
    if (names != nullptr)
        sysmem_freeptr (names);
    if (roles != nullptr)
        sysmem_freeptr (roles);
    names = roles = nullptr;
    count = 0;
}

// The base class watches the editor, so componentMovedOrResized reports the editor's moves, not
// the popup's. Keyboard focus is refused because typing must stay in the editor.
AutoCompletionComponent::AutoCompletionComponent (TextfieldComponent* f, juce::TextEditor* e, t_object* s)
    : juce::ComponentMovementWatcher (e), field (f), editor (e), source (s)
{
    QOR_ASSERT_MAIN_THREAD();
    setOpaque (true);
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
}

AutoCompletionComponent::~AutoCompletionComponent()
{
    // The list holds this object as its model, so it goes before the data behind its rows.
    removeListBox();
    for (Query& q : queries)
        q.reset();
    freeRecords();
}

void AutoCompletionComponent::freeRecords()
{
    if (arguments != nullptr)
        sysmem_freeptr (arguments);
    if (attributes != nullptr)
        sysmem_freeptr (attributes);
    arguments = nullptr;
    attributes = nullptr;
    argumentCount = attributeCount = markedCount = 0;
}

// ---------------------------------------------------------------------------
// Completing

void AutoCompletionComponent::tryToComplete (bool allowAutofill)
{
    const juce::String text = editor->getText();
    if (text.isEmpty())
    {
        removeListBox();
        return;
    }
    const int previous = tokenMode;
    const std::string utf8 = text.toStdString();
    // the caret as a byte offset into the UTF-8 text, which the source counts in
    const long caret = (long) text.substring (0, editor->getCaretPosition()).getNumBytesAsUTF8();
    // The source writes the byte offset where the token begins. An é counts as two bytes here but
    // as one character in the editor.
    long start = 0;
    tokenMode = (int) (t_ptr_int) object_method (source, QOR_SYM_ONCE ("tokenmode"), (void*) utf8.c_str(), (void*) (t_ptr_int) caret, &start);
    if (tokenMode != previous && list != nullptr)
    {
        selected = -1;
        description.clear();
    }
    // The offset is clamped so the pointer can't run past the text: with 12 bytes and a start of
    // 15 the result is empty and the popup closes.
    const juce::String trimmed = juce::String::fromUTF8 (utf8.c_str() + juce::jlimit<long> (0, (long) utf8.size(), start));
    if (trimmed.isEmpty())
    {
        removeListBox();
        return;
    }
    savedText = trimmed;
    if (tokenMode == 0)
    {
        classNameCompletion();
        if (allowAutofill)
            autofill();
    }
    else
        argumentsCompletion (previous);
}

// Collects the three answers in locals, so the queries on show stay untouched until something is
// known to differ. Each array ends with one owner: it moves into queries or is freed here.
void AutoCompletionComponent::classNameCompletion()
{
    const std::string word = firstWord (savedText).toStdString();
    Query answers[3];
    bool any = false;
    for (long kind = 0; kind < 3; ++kind)
    {
        Query& q = answers[kind];
        object_method (source, QOR_SYM_ONCE ("autocompletion_query"), (void*) word.c_str(), (void*) (t_ptr_int) kind, &q.count, &q.names, &q.roles);
        any = any || q.count > 0;
    }
    // answers equal to those shown change nothing on screen (typing often
    // asks the same word again)
    bool same = listShown && shownMode == 0;
    // Names are compared as symbol pointers, which is enough because equal strings share one
    // symbol. Counts are checked first, so the comparison can't read past the shorter array.
    for (int i = 0; i < 3 && same; ++i)
        same = answers[i].count == queries[i].count
               && (answers[i].count == 0
                   || std::equal (answers[i].names, answers[i].names + answers[i].count, queries[i].names));
    if (any && ! same)
        for (int i = 0; i < 3; ++i)
        {
            queries[i].reset();
            queries[i] = answers[i];
            // Empties the local copy without freeing it, as queries now owns the arrays that the
            // rows will be built from.
            answers[i] = {};
        }
    else
        for (Query& q : answers)
            q.reset();
    // Going on would rebuild the same rows and scroll the list back to its top.
    if (same)
        return;
    updateListBox (any);
}

// Keeps the records of one class and asks again only when the name differs. removeListBox clears
// the remembered name, so a reopened popup fetches afresh. infoFlag tells whether there is an
// argument or attribute to show.
void AutoCompletionComponent::fetchClassInfo (const juce::String& className)
{
    if (className == infoClassName)
        return;
    freeRecords();
    t_symbol* s = gensym (className.toRawUTF8());
    object_method (source, QOR_SYM_ONCE ("getargumentinfo"), s, &argumentCount, &arguments);
    object_method (source, QOR_SYM_ONCE ("getattributeinfo"), s, &attributeCount, &attributes);
    infoClassName = className;
    infoFlag = argumentCount > 0 || attributeCount > 0;
}

void AutoCompletionComponent::argumentsCompletion (int)
{
    fetchClassInfo (firstWord (savedText));
    attributeFilter.clear();
    if (tokenMode == 2)
    {
        const int at = savedText.lastIndexOfChar ('@');
        attributeFilter = firstWord (savedText.substring (at + 1));
    }
    // An empty filter, as in modes other than 2, matches each name and so marks the whole set.
    markedCount = 0;
    for (long i = 0; i < attributeCount; ++i)
    {
        t_ac_attribute& a = attributes[i];
        a.marked = juce::String::fromUTF8 (a.name->s_name).startsWithIgnoreCase (attributeFilter) ? 1 : 0;
        markedCount += a.marked;
    }
    updateListBox (infoFlag);
}

void AutoCompletionComponent::autofill()
{
    if (! listShown || tokenMode != 0)
        return;
    const Query& q = queries[kTextCompletion];
    if (q.count == 0)
        return;
    const juce::String word = firstWord (savedText);
    // The first candidate is the fallback, but an exact match wins: the name is then no longer
    // than the word, and nothing is filled in.
    t_symbol* best = q.names[0];
    for (long i = 0; i < q.count; ++i)
        if (word == juce::String::fromUTF8 (q.names[i]->s_name))
            best = q.names[i];
    const juce::String name = juce::String::fromUTF8 (best->s_name);
    if (name.length() <= word.length())
        return;
    const long caret = nameAutocomplete (name, false);
    if (caret < 0)
        return;
    // Highlights only the part that was not typed, so the next letter replaces it. With "met"
    // typed and "metro" found, the caret was at 3 and the region runs from 3 to 5.
    editor->setHighlightedRegion ({ (int) caret, (int) caret + name.length() - word.length() });
    // Set last, because the change notice sent while the name goes in sees an empty highlight and
    // would clear the flag.
    autofilled = true;
}

// Returns the caret position from before the replacement, or -1 when the source gives no text or
// the text stays the same. The source's buffer is freed here once copied.
long AutoCompletionComponent::nameAutocomplete (const juce::String& name, bool selectName)
{
    const std::string text = editor->getText().toStdString();
    char* out = nullptr;
    long start = 0, end = 0;
    object_method (source, QOR_SYM_ONCE ("replacenametext"), gensym (name.toRawUTF8()), (void*) text.c_str(),
                   (void*) (t_ptr_int) editor->getCaretPosition(), &out, &start, &end);
    if (out == nullptr)
        return -1;
    const juce::String now = juce::String::fromUTF8 (out);
    sysmem_freeptr (out);
    long caret = -1;
    // The caret is read before setEditorText moves it to the end. skip is raised only for a real
    // change, since the change notice is what lowers it again.
    if (now != editor->getText())
    {
        caret = editor->getCaretPosition();
        skip = true;
        setEditorText (now);
    }
    // start and end count UTF-8 bytes; converting each prefix to a string and taking its length
    // gives the character positions the editor needs.
    if (selectName)
        editor->setHighlightedRegion ({ (int) juce::String::fromUTF8 (now.toRawUTF8(), (int) start).length(),
                                        (int) juce::String::fromUTF8 (now.toRawUTF8(), (int) end).length() });
    return caret;
}

// Replaces the last attribute word and keeps what follows it. "foo @si 3" with "@size" splits into
// "foo " and " 3", becomes "foo @size 3" and puts the caret at 4 + 5 = 9, right after the name.
// Without an @ the completion is appended.
void AutoCompletionComponent::attributeAutocomplete (const juce::String& completion)
{
    const juce::String text = editor->getText();
    const int at = text.lastIndexOfChar ('@');
    juce::String head = text, tail;
    if (at >= 0)
    {
        head = text.substring (0, at);
        const int blank = text.indexOfChar (at, ' ');
        tail = blank < 0 ? juce::String() : text.substring (blank);
    }
    skip = true;
    setEditorText (head + completion + tail);
    const int caret = at >= 0 ? at + completion.length() : editor->getTotalNumChars();
    editor->setCaretPosition (caret);
}

// The editor's text set from here: the text-field component sees the change
// at once (the box's text, its size, and this popup's change notice).
void AutoCompletionComponent::setEditorText (const juce::String& text)
{
    editor->setText (text, false);
    editor->moveCaretToEnd();
    field->checkTextChanged();
}

// ---------------------------------------------------------------------------
// The list

void AutoCompletionComponent::rebuildRows()
{
    // An index of -1 marks a header, which can't be chosen; other rows carry a position within
    // their section.
    rows.clear();
    if (tokenMode == 0)
    {
        for (int s = 0; s < 3; ++s)
        {
            const Query& q = queries[s];
            rows.push_back ({ s, -1, kSectionTitles[s], q.count > 0 ? juce::String (q.count) : juce::String() });
            const long shown = s == kTextCompletion ? q.count : juce::jmin (q.count, kDefaultShowing);
            for (long i = 0; i < shown; ++i)
                rows.push_back ({ s, (int) i, juce::String::fromUTF8 (q.names[i]->s_name), {} });
        }
        return;
    }
    const juce::String prefix = infoFlag ? infoClassName + " " : juce::String();
    rows.push_back ({ kArguments, -1, prefix + kSectionTitles[kArguments] + (argumentCount ? " (" + juce::String (argumentCount) + ")" : ""), {} });
    for (long i = 0; i < argumentCount; ++i)
    {
        const t_ac_argument& a = arguments[i];
        juce::String detail;
        if (a.type != nullptr)
            detail = a.optional ? "(" + juce::String (a.type) + ")" : "(" + juce::String (a.type) + ", required)";
        rows.push_back ({ kArguments, (int) i, juce::String::fromUTF8 (a.name->s_name), detail });
    }
    rows.push_back ({ kAttributes, -1, prefix + kSectionTitles[kAttributes] + (attributeCount ? " (" + juce::String (attributeCount) + ")" : ""), {} });
    int n = 0;
    for (long i = 0; i < attributeCount; ++i)
        if (attributes[i].marked)
        {
            const t_ac_attribute& a = attributes[i];
            juce::String detail;
            if (a.type != nullptr)
                detail = "(" + (a.size >= 2 ? juce::String (a.size) + " " + a.type + "s" : juce::String (a.type)) + ")";
            // The index counts marked attributes only, so it is no position in the attributes
            // array; these rows are completed by their text.
            rows.push_back ({ kAttributes, n++, "@" + juce::String::fromUTF8 (a.name->s_name), detail });
        }
}

juce::StringArray AutoCompletionComponent::getSectionNames (int section) const
{
    juce::StringArray out;
    for (const Row& r : rows)
        if (r.section == section && r.index >= 0)
            out.add (r.text);
    return out;
}

void AutoCompletionComponent::updateListBox (bool show)
{
    if (! show)
    {
        removeListBox();
        return;
    }
    rebuildRows();
    listShown = true;
    shownMode = tokenMode;
    if (list == nullptr)
    {
        list = std::make_unique<juce::ListBox> (juce::String(), this);
        list->setRowHeight (kRowHeight);
        list->setWantsKeyboardFocus (false);
        list->setMouseClickGrabsKeyboardFocus (false);
        addAndMakeVisible (list.get());
    }
    list->updateContent();
    list->scrollToEnsureRowIsOnscreen (0);
    const int w = windowHSize > 0 ? windowHSize : 350;
    // Room for 7 to 10 rows plus 67 pixels: 12 rows count as 10 and give 10 * 20 + 67 = 267. It
    // applies only until resized has stored a height.
    const int h = windowVSize > 0 ? windowVSize : juce::jlimit (7, 10, (int) rows.size()) * kRowHeight + 67;
    setSize (w, h);
    // a window below the editor, only when the editor is on screen
    if (! isOnDesktop() && editor->isShowing())
    {
        placeWindow();
        addToDesktop (juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresKeyPresses);
        setAlwaysOnTop (true);
        setVisible (true);
    }
    repaint();
}

// The editor's height is kept so that notifyTextChanged can tell when it has changed and the popup
// must move.
void AutoCompletionComponent::placeWindow()
{
    const auto p = editor->getScreenPosition();
    setTopLeftPosition (p.x, p.y + editor->getHeight() + 4);
    placedEditorHeight = editor->getHeight();
}

// Closes the popup but leaves queries and records allocated until newer answers replace them or
// the destructor runs. With listShown false, the arrow keys no longer step.
void AutoCompletionComponent::removeListBox()
{
    infoFlag = false;
    infoClassName.clear();
    if (list != nullptr)
        removeChildComponent (list.get());
    list.reset();
    listShown = false;
    rows.clear();
    selected = -1;
    if (isOnDesktop())
        removeFromDesktop();
    setVisible (false);
}

void AutoCompletionComponent::select (int row)
{
    selected = row;
    if (list != nullptr)
    {
        if (row >= 0)
            list->selectRow (row);
        else
            list->deselectAllRows();
    }
}

// Up and down pass over headers; the top (the typed text) is a stop in the
// class-name mode only; selection wraps around.
void AutoCompletionComponent::selectStep (int delta)
{
    const int n = (int) rows.size();
    if (n == 0)
        return;
    const bool topStops = tokenMode == 0;
    int r = selected;
    // The limit ends the search when only headers exist. With rows header, item, item, header,
    // header in class-name mode, down from row 2 passes 3 and 4, reaches 5 and wraps to -1, the
    // typed text.
    for (int tries = 0; tries <= n + 1; ++tries)
    {
        r += delta;
        if (r >= n)
            r = topStops ? -1 : 0;
        else if (r < -1 || (r == -1 && ! topStops))
            r = n - 1;
        if (r == -1 || rows[(size_t) r].index >= 0)
            break;
    }
    select (r);
    if (r == -1)
    {
        // back to what was typed
        skip = false;
        editor->setText (savedText, false);
        editor->moveCaretToEnd();
        field->checkTextChanged();
        return;
    }
    completeWithRow (r);
}

void AutoCompletionComponent::completeWithRow (int r)
{
    if (r < 0 || r >= (int) rows.size() || rows[(size_t) r].index < 0)
        return;
    // A copy, since writing to the editor sends notices, and a rebuilt list would leave a
    // reference dangling.
    const Row row = rows[(size_t) r];
    if (row.section <= kDescriptionsTags)
    {
        nameAutocomplete (row.text, true);
        const Query& q = queries[row.section];
        char* text = nullptr;
        object_method (source, QOR_SYM_ONCE ("getdescription"), gensym (row.text.toRawUTF8()),
                       row.index < q.count ? q.roles[row.index] : nullptr, &text);
        if (text != nullptr)
            description = juce::String::fromUTF8 (text);
    }
    else if (row.section == kAttributes)
    {
        attributeAutocomplete (row.text);
        description.clear();
    }
    else if (row.index < argumentCount)
        description = arguments[row.index].description != nullptr ? juce::String::fromUTF8 (arguments[row.index].description)
                                                                  : juce::String();
    repaint();
}

void AutoCompletionComponent::chooseRow (int row)
{
    select (row);
    completeWithRow (row);
}

// ---------------------------------------------------------------------------
// Notices

void AutoCompletionComponent::notifyKeyPressed (const juce::KeyPress& key)
{
    // Backspace raises a flag so that its change doesn't autofill, which would put the deleted
    // letters straight back. Shift with Down or Tab steps upwards.
    const int code = key.getKeyCode();
    if (code == juce::KeyPress::escapeKey)
        removeListBox();
    else if (code == juce::KeyPress::backspaceKey)
        backspace = true;
    else if (code == juce::KeyPress::upKey)
    {
        if (listShown)
            selectStep (-1);
    }
    else if (code == juce::KeyPress::downKey || code == juce::KeyPress::tabKey)
    {
        if (listShown)
            selectStep (key.getModifiers().isShiftDown() ? -1 : 1);
    }
    else if (code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey)
        return;
    else if (! key.getModifiers().isCommandDown() && key.getTextCharacter() != 0)
        keyCompletionDue = true;   // completed at the end of the key, unless its change completes
}

void AutoCompletionComponent::finishKey()
{
    // The flag is already down when the key's change notice has completed; a character key that
    // changed no text still refreshes the list here.
    if (! keyCompletionDue)
        return;
    keyCompletionDue = false;
    tryToComplete (false);
}

void AutoCompletionComponent::notifyMouseDown()
{
    tryToComplete (false);
}

void AutoCompletionComponent::notifyTextChanged()
{
    // the change completes after the key's notice, with the same text: the
    // key's own completion would be replaced at once
    keyCompletionDue = false;
    // A change written by the popup itself uses up the flag and starts no completion, so the rows
    // being stepped through stay.
    if (skip)
        skip = false;
    else
    {
        if (listShown)
        {
            select (-1);
            description.clear();
        }
        tryToComplete (! backspace);
        backspace = false;
    }
    if (autofilled && editor->getHighlightedRegion().isEmpty())
        autofilled = false;
    if (isOnDesktop() && editor->getHeight() != placedEditorHeight)
        placeWindow();
}

bool AutoCompletionComponent::handleSpaceBar()
{
    // Accepts a pending autofill: with "metro" highlighted from 3 to 5 the caret goes to 5, which
    // drops the highlight, so a blank typed next doesn't overwrite the filled-in part.
    const auto region = editor->getHighlightedRegion();
    if (! region.isEmpty() && autofilled)
        editor->setCaretPosition (region.getEnd());
    autofilled = false;
    return false;
}

// A move would leave the popup behind at the old place, so it closes. A resize alone doesn't close
// it, as notifyTextChanged places the window again when the height changes.
void AutoCompletionComponent::componentMovedOrResized (bool wasMoved, bool)
{
    if (wasMoved)
        removeListBox();
}

// ---------------------------------------------------------------------------
// Painting

void AutoCompletionComponent::paint (juce::Graphics& g)
{
    // The bands must agree with resized. At a height of 267 the list ends at 182, the description
    // takes 183 to 247 and the shaded strip the last 20 pixels.
    const auto area = getLocalBounds();
    g.setColour (juce::Colour (222, 228, 234));
    g.fillRect (area.withTrimmedBottom (20));
    const juce::Colour top (202, 202, 202);
    g.setGradientFill (juce::ColourGradient (top, 0.0f, (float) area.getBottom() - 20, top.darker (0.3f), 0.0f, (float) area.getBottom(), false));
    g.fillRect (area.withTop (area.getBottom() - 20));
    g.setColour (juce::Colours::black);
    g.setFont (juce::Font ("Arial", 11.0f, juce::Font::plain));
    g.drawFittedText (description, area.withTrimmedBottom (20).removeFromBottom (64).reduced (5), juce::Justification::topLeft, 4);
}

void AutoCompletionComponent::resized()
{
    if (list != nullptr)
        list->setBounds (0, 0, getWidth(), juce::jmax (0, getHeight() - 20 - 65));
    // Remembered for the next popup of any instance; a zero size is ignored so that it can't
    // replace a usable one.
    if (getWidth() > 0)
        windowHSize = getWidth();
    if (getHeight() > 0)
        windowVSize = getHeight();
}

int AutoCompletionComponent::getNumRows()
{
    return (int) rows.size();
}

void AutoCompletionComponent::paintListBoxItem (int r, juce::Graphics& g, int width, int height, bool isSelected)
{
    if (r < 0 || r >= (int) rows.size())
        return;
    const Row& row = rows[(size_t) r];
    if (row.index < 0)
    {
        g.fillAll (juce::Colours::lightgrey);
        g.setColour (juce::Colours::darkgrey);
        g.setFont (juce::Font ("Arial", 13.0f, juce::Font::bold));
        g.drawText (row.text, 24, 0, width - 24, height, juce::Justification::centredLeft, true);
        return;
    }
    g.fillAll (isSelected ? juce::Colours::lightblue : (row.index % 2 == 1 ? juce::Colours::white : juce::Colours::whitesmoke));
    g.setColour (juce::Colours::black);
    const juce::Font item ("Arial", 13.0f, juce::Font::plain);
    g.setFont (item.boldened());
    // The bold name's width plus the 24 pixel indent and a gap of 4, so the detail starts just
    // behind the name.
    const int w = item.boldened().getStringWidth (row.text) + 28;
    g.drawText (row.text, 24, 0, width - 24, height, juce::Justification::centredLeft, true);
    if (row.detail.isNotEmpty())
    {
        g.setFont (item);
        g.drawText (row.detail, w, 0, juce::jmax (0, width - w), height, juce::Justification::centredLeft, true);
    }
}

void AutoCompletionComponent::listBoxItemClicked (int row, const juce::MouseEvent&)
{
    chooseRow (row);
}

void AutoCompletionComponent::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    if (tokenMode != 0 || row < 0 || row >= (int) rows.size() || rows[(size_t) row].index < 0)
        return;
    nameAutocomplete (rows[(size_t) row].text, true);
    removeListBox();
    // Return as if typed, once this click is over: it ends editing, which
    // deletes this popup
    juce::Component::SafePointer<juce::TextEditor> e (editor);
    // The lambda holds only the guarded editor pointer, not this object; if the editor is gone by
    // then, nothing happens.
    juce::MessageManager::callAsync ([e] {
        if (e != nullptr)
            e->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    });
}
