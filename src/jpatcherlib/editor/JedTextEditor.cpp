// The code editor bundle: document and tokeniser, the code editor with its
// keys, new lines, token selection and paste, the line-number gutter and the
// error annotations.
#include "jpatcherlib/editor/JedTextEditor.h"

#include <cmath>
#include <cstring>

#include "jpatcherlib/code/ExprCodeTokeniser.h"
#include "jpatcherlib/code/JSCodeTokeniser.h"
#include "jpatcherlib/code/LuaCodeTokeniser.h"
#include "jpatcherlib/patcher/clipboard.h"
#include "qor/qor_atom.h"
#include "qor/qor_attr.h"
#include "qor/qor_compression.h"
#include "qor/qor_create.h"
#include "qor/qor_dictionary.h"
#include "qor/qor_object.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"

namespace {


// A line's text without its line break.
juce::String lineText (const juce::CodeDocument& d, int line)
{
    // getLine includes the line break, which would otherwise count as columns when the annotation
    // bar measures the text.
    return d.getLine (line).trimCharactersAtEnd ("\r\n");
}

// Accepts letters, digits and underscores, and a dot only while no letter has been seen. The
// caller keeps seenLetter across calls, so the answer depends on the characters tested before:
// "3.14" holds together, while "foo.bar" splits at the dot.
bool isTokenChar (juce::juce_wchar c, bool& seenLetter)
{
    if (juce::CharacterFunctions::isLetter (c) || c == '_')
    {
        seenLetter = true;
        return true;
    }
    if (juce::CharacterFunctions::isDigit (c))
        return true;
    return c == '.' && ! seenLetter;
}

} // namespace

// ---- code editor --------------------------------------------------------------

JedCodeEditorComponent::JedCodeEditorComponent (juce::CodeDocument& d, juce::CodeTokeniser* t)
    : juce::CodeEditorComponent (d, t), tokeniser (t)
{
    setLineNumbersShown (false);   // the gutter beside it numbers the lines
    // dark text on white, as the light gutter beside it
    setColour (backgroundColourId, juce::Colours::white);
    setColour (defaultTextColourId, juce::Colours::black);
    setColour (highlightColourId, juce::Colour (181, 213, 255));
    setColour (juce::CaretComponent::caretColourId, juce::Colours::black);
}

JedCodeEditorComponent::~JedCodeEditorComponent() = default;

// Change the font through this method rather than setFont: the listeners are what resize the
// gutter and move the annotations to the new character size.
void JedCodeEditorComponent::setEditorFont (const juce::Font& f)
{
    setFont (f);
    tellEditorListeners ([this] (JedCodeEditorListener& l) { l.codeEditorFontChanged (*this); });
}

void JedCodeEditorComponent::editorViewportPositionChanged()
{
    juce::CodeEditorComponent::editorViewportPositionChanged();
    // The viewport also moves sideways; listeners hear about it only when the first visible line
    // changes.
    if (getFirstLineOnScreen() == lastFirstLine)
        return;
    lastFirstLine = getFirstLineOnScreen();
    tellEditorListeners ([this] (JedCodeEditorListener& l) { l.codeEditorFirstLineChanged (*this); });
}

bool JedCodeEditorComponent::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const bool commandV = mods.isCommandDown() && ! mods.isShiftDown() && (key.getKeyCode() == 'V' || key.getKeyCode() == 'v');
    const bool shiftInsert = mods.isShiftDown() && key.getKeyCode() == juce::KeyPress::insertKey;
    if (commandV || shiftInsert)
    {
        // the object decides: a text editor pastes through handlePaste, a code box may differ
        if (object != nullptr && zgetfn (object, gensym ("paste")) != nullptr)
        {
            t_atom a;
            // The atom carries the address of this editor component, so the receiver knows where
            // to paste and must treat it as a component, not as a t_object.
            atom_setobj (&a, this);
            object_method_typed (object, gensym ("paste"), 1, &a, nullptr);
        }
        // The key counts as used even when the object has no paste method, so the base class never
        // does its own paste.
        return true;
    }
    // Command-Return runs the code through the listeners and inserts no new line.
    if (key.getKeyCode() == juce::KeyPress::returnKey && mods.isCommandDown())
    {
        for (auto* l : jedListeners)
            l->evaluate();
        return true;
    }
    // Remembered so that a caret move by typing or arrow keys can be reported afterwards. An edit
    // that leaves the caret index as it was, such as a forward delete, sends no change message.
    const int caretBefore = getCaretPos().getPosition();
    const bool handled = juce::CodeEditorComponent::keyPressed (key);
    // Escape goes to the object after the base class has had it, and does not alter the return
    // value.
    if (key.getKeyCode() == juce::KeyPress::escapeKey && object != nullptr && zgetfn (object, gensym ("finddoneclicked")) != nullptr)
        object_method (object, gensym ("finddoneclicked"));
    if (getCaretPos().getPosition() != caretBefore)
        sendSynchronousChangeMessage();
    return handled;
}

void JedCodeEditorComponent::insertNewLine()
{
    auto& doc = getDocument();
    const juce::String newLine = doc.getNewLineCharacters();
    // No tokeniser means plain text, which gets no automatic indent.
    if (tokeniser == nullptr)
    {
        insertTextAtCaret (newLine);
        return;
    }
    const auto caret = getCaretPos();
    const juce::juce_wchar c = caret.getCharacter();
    const juce::String line = doc.getLine (caret.getLineNumber());
    // A caret with more text after it just splits the line; the indent is for a new line opened at
    // the end.
    if (c != '\n' && c != '\r' && caret.getIndexInLine() < line.length() - 1)
    {
        insertTextAtCaret (newLine);
        return;
    }
    // indent as deep as the line's leading tabs and its opening braces
    int k = 0;
    while (k < line.length() && line[k] == '\t')
        ++k;
    // Each opening brace adds a tab and closing ones take none away. After "\tif (x) {" the count
    // is 1 + 1 = 2 tabs, and after "\t}" it is 1.
    for (int i = 0; i < line.length(); ++i)
        if (line[i] == '{')
            ++k;
    insertTextAtCaret (newLine);
    for (int i = 0; i < k; ++i)
        insertTextAtCaret ("\t");
}

// On entry end is the position to look at, and start is only an output. The scan runs forward to
// the token's end, then back from there to its start, sharing seenLetter between both passes. In
// "x = 3.14;" a click on the 1 at index 6 gives end 8 and start 4.
void JedCodeEditorComponent::detectToken (int& start, int& end)
{
    auto& doc = getDocument();
    bool seenLetter = false;
    juce::CodeDocument::Position p (doc, end);
    while (p.getPosition() < doc.getNumCharacters() && isTokenChar (p.getCharacter(), seenLetter))
        p.moveBy (1);
    end = p.getPosition();
    juce::CodeDocument::Position q (doc, end);
    // The backward pass stops at the start of the line. It also runs when the forward pass found
    // nothing, so a click just behind a token still selects that token.
    while (q.getIndexInLine() > 0)
    {
        juce::CodeDocument::Position before = q.movedBy (-1);
        if (! isTokenChar (before.getCharacter(), seenLetter))
            break;
        q = before;
    }
    start = q.getPosition();
}

void JedCodeEditorComponent::mouseDoubleClick (const juce::MouseEvent& e)
{
    // Third and later clicks keep the base class's wider selection.
    if (e.getNumberOfClicks() > 2)
    {
        juce::CodeEditorComponent::mouseDoubleClick (e);
        return;
    }
    const int at = getPositionAt (e.x, e.y).getPosition();
    int start = at, end = at;
    detectToken (start, end);
    setHighlightedRegion ({ start, end });
}

// Pastes text from a clipboard object made for this one call. Both it and the data handle are
// released on every path after they are created, and failed or empty data inserts nothing.
void JedCodeEditorComponent::handlePaste()
{
    t_object* clip = static_cast<t_object*> (object_new (gensym ("nobox"), gensym ("clipboard")));
    if (clip == nullptr)
        return;
    t_handle h = sysmem_newhandle (0);
    // A null result from getdata means success.
    if (h != nullptr && object_method (clip, gensym ("getdata"), h, (t_atom_long) CLIPBOARD_TEXT) == nullptr)
    {
        const t_ptr_int size = sysmem_handlesize (h);
        juce::String text;
        // One more byte makes room for the closing zero that the copying loop below stops at. The
        // size used for the compression test stays the one without it.
        if (size > 0 && sysmem_resizehandle (h, size + 1) == QOR_ERR_NONE)
        {
            (*h)[size] = 0;
            // Taken after the resize, since resizing may move the memory.
            const char* bytes = *h;
            t_handle plain = nullptr;
            if (compression_istextcompressedjson (bytes, (t_int32) size))
            {
                plain = sysmem_newhandle (0);
                // If unpacking fails, bytes still points at the clipboard text, which is then
                // pasted as it is. On success it points into plain, so plain is freed only after
                // the copy.
                if (plain != nullptr && compression_decompressjson (bytes, (t_int32) size, plain) == QOR_ERR_NONE)
                    bytes = *plain;
            }
            // byte for byte, as the text came
            const auto* u = reinterpret_cast<const unsigned char*> (bytes);
            // Byte values from 128 up take two bytes in UTF-8, so twice the length is enough for
            // any input.
            text.preallocateBytes (2 * std::strlen (bytes));
            // Each byte becomes the character with the same number, so 0xE9 becomes U+00E9 and no
            // UTF-8 decoding takes place. The copy ends at the first zero byte.
            for (size_t i = 0; u[i] != 0; ++i)
                text += (juce::juce_wchar) u[i];
            if (plain != nullptr)
                sysmem_freehandle (plain);
        }
        // Inserting replaces the selection, so with no text the selection is left alone.
        if (text.isNotEmpty())
            insertTextAtCaret (text);
    }
    if (h != nullptr)
        sysmem_freehandle (h);
    object_free (clip);
}

// Lines and columns count from zero, unlike annotation lines, and the end column is not included.
// Ranges add up until clearHighlightRanges.
void JedCodeEditorComponent::addHighlightRange (int startLine, int startColumn, int endLine, int endColumn)
{
    highlights.push_back ({ startLine, startColumn, endLine, endColumn });
    repaint();
}

void JedCodeEditorComponent::clearHighlightRanges()
{
    if (highlights.empty())
        return;
    highlights.clear();
    repaint();
}

void JedCodeEditorComponent::paintOverChildren (juce::Graphics& g)
{
    juce::CodeEditorComponent::paintOverChildren (g);
    if (highlights.empty())
        return;
    auto& doc = getDocument();
    const int first = getFirstLineOnScreen(), last = first + getNumLinesOnScreen();
    // The colour is mostly transparent because it is painted on top of the text.
    g.setColour (juce::Colour (255, 230, 0).withAlpha (0.35f));
    for (const auto& h : highlights)
        for (int line = juce::jmax (h.startLine, first); line <= juce::jmin (h.endLine, last); ++line)
        {
            const int from = line == h.startLine ? h.startColumn : 0;
            const int to = line == h.endLine ? h.endColumn : doc.getLine (line).length();
            const auto a = getCharacterBounds (juce::CodeDocument::Position (doc, line, from));
            const auto b = getCharacterBounds (juce::CodeDocument::Position (doc, line, to));
            // At least 2 pixels wide, so an empty range can still be seen.
            g.fillRect (juce::Rectangle<int>::leftTopRightBottom (a.getX(), a.getY(), juce::jmax (b.getX(), a.getX() + 2), a.getBottom()));
        }
}

// ---- line numbers ---------------------------------------------------------------

JedLineNumberComponent::JedLineNumberComponent (JedCodeEditorComponent& e) : editor (e)
{
    editor.addEditorListener (this);
}

// Uses the editor, so the gutter must be destroyed before it.
JedLineNumberComponent::~JedLineNumberComponent() { editor.removeEditorListener (this); }

// Also stores the digit count that paint aligns the numbers with, so it has to run again whenever
// the font or size changes. With characters 7 wide, the minimum of 4 digits gives 36 pixels.
int JedLineNumberComponent::determineWidth()
{
    const int last = editor.getFirstLineOnScreen() + editor.getNumLinesOnScreen() + 2;
    digits = juce::jmax (4, juce::String (last).length());
    return juce::roundToInt (digits * editor.getCharWidth() + 8.0f);
}

void JedLineNumberComponent::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.fillAll (juce::Colour (241, 241, 241));
    g.setColour (juce::Colour (83, 83, 83));
    g.drawLine ((float) w, 0.0f, (float) w, (float) h);
    const juce::Font& font = editor.getFont();
    g.setFont (font);
    g.setColour (juce::Colour (130, 130, 130));
    const int first = editor.getFirstLineOnScreen();
    // The editor's first line counts from zero and n from one. With first at 10, 30 lines on
    // screen and 100 in the document, 11 to 41 are drawn. The lower limit of 1 keeps a number
    // beside an empty document.
    const int last = juce::jmax (1, juce::jmin (first + editor.getNumLinesOnScreen() + 1, editor.getDocument().getNumLines()));
    const float cw = editor.getCharWidth();
    const int ascent = (int) font.getAscent();
    for (int n = first + 1; n <= last; ++n)
    {
        const juce::String t (n);
        // Aligns to the right: "7" in 4 digits of width 7 starts at 3 * 7 + 4 = 25.
        g.drawSingleLineText (t, juce::roundToInt ((digits - t.length()) * cw + 4.0f),
                              ascent + (n - first - 1) * editor.getLineHeight());
    }
}

// ---- annotations ------------------------------------------------------------------

juce::String convertTabs (const juce::String& text, int tabSize)
{
    juce::String s = text;
    // Without a usable tab size the tabs are dropped, which also avoids a remainder by zero below.
    if (tabSize <= 0)
        return s.replace ("\t", "");
    // Tabs are replaced from the left, so c is already the true column when the next one is
    // measured. With size 4, "a\tb" has its tab at column 1 and gets 3 spaces, while a tab at
    // column 4 gets 4.
    for (int c = s.indexOfChar ('\t'); c >= 0; c = s.indexOfChar ('\t'))
        s = s.substring (0, c) + juce::String::repeatedString (" ", tabSize - (c % tabSize)) + s.substring (c + 1);
    return s;
}

void JedCodeAnnotationButtonComponent::mouseUp (const juce::MouseEvent& e)
{
    if (e.eventComponent != this)
        return;
    // The button holds the state and the bar's paint reads it. A switched-off bar stays a visible
    // component that draws nothing.
    barShown = ! barShown;
    annotation.getBar().repaint();
}

void JedCodeAnnotationButtonComponent::paint (juce::Graphics& g)
{
    auto* editor = annotation.getOwner().getEditor();
    const juce::Font& font = editor->getFont();
    g.setFont (font);
    g.setColour (juce::Colour (255, 35, 35));
    g.fillEllipse (getLocalBounds().toFloat().reduced (1.0f));
    g.setColour (juce::Colours::white);
    const int tw = font.getStringWidth ("!");
    g.drawSingleLineText ("!", juce::roundToInt (getWidth() / 2.0 - tw / 2.0), (int) font.getAscent() + 1);
}

void JedCodeAnnotationLineComponent::paint (juce::Graphics& g)
{
    if (! annotation.getButton().isBarShown())
        return;
    auto* editor = annotation.getOwner().getEditor();
    const int w = getWidth(), h = getHeight();
    const juce::Font& font = editor->getFont();
    g.setFont (font);
    g.setColour (juce::Colour ((juce::uint8) 30, 30, 30, (juce::uint8) 255));
    // Annotation lines count from one, document lines from zero.
    const juce::String line = lineText (editor->getDocument(), annotation.getLine() - 1);
    // Reserves the width of the code plus two characters, so the message does not cover it. A line
    // of 20 columns at width 7 reserves 154 pixels, and the message area starts at 158. Tabs are
    // expanded first because each would otherwise count as one column.
    const int d = juce::roundToInt ((convertTabs (line, editor->getTabSize()).length() + 2) * editor->getCharWidth());
    g.drawFittedText (annotation.hasDescription() ? annotation.getDescription() : annotation.getMessage(), d + 4, 0,
                      w - d - 4, h, juce::Justification::centredRight, 1, 0.85f);
    // Painted over the message, so its colours need to stay translucent.
    juce::ColourGradient gradient (juce::Colour ((juce::uint8) 255, 255, 255, (juce::uint8) 204), 0.0f, 0.0f,
                                   juce::Colour ((juce::uint8) 46, 46, 46, (juce::uint8) 25), 0.0f, (float) h, false);
    gradient.addColour (0.48, juce::Colour ((juce::uint8) 193, 193, 193, (juce::uint8) 38));
    gradient.addColour (0.52, juce::Colour ((juce::uint8) 46, 46, 46, (juce::uint8) 25));
    g.setGradientFill (gradient);
    g.fillRect (0, 0, w, h);
    g.setColour (juce::Colour (229, 229, 229));
    g.fillRect (0, 0, w, 1);
    g.setColour (juce::Colour (209, 209, 209));
    g.fillRect (0, h - 1, w, 1);
}

JedCodeAnnotation::JedCodeAnnotation (JedCodeAnnotationComponent& o, AnnotationType t, const juce::String& m, int l, int c)
    : owner (o), type (t), message (m), line (l), column (c)
{
    button = std::make_unique<JedCodeAnnotationButtonComponent> (*this);
    bar = std::make_unique<JedCodeAnnotationLineComponent> (*this);
    owner.getEditor()->addEditorListener (this);
}

// Reaches the editor through the owner, so annotations must be deleted while the editor still
// exists.
JedCodeAnnotation::~JedCodeAnnotation() { owner.getEditor()->removeEditorListener (this); }

// Does not repaint; call updateComponents afterwards to show the new text.
void JedCodeAnnotation::setDescription (const juce::String& d)
{
    description = d;
    described = true;
}

void JedCodeAnnotation::updateComponents()
{
    auto* editor = owner.getEditor();
    const int first = editor->getFirstLineOnScreen();
    const int lastShown = juce::jmin (first + 1 + editor->getNumLinesOnScreen(), editor->getDocument().getNumLines());
    if (line < first + 1 || line > lastShown)
    {
        button->setVisible (false);
        bar->setVisible (false);
        return;
    }
    const int lh = editor->getLineHeight();
    const int y = (line - first - 1) * lh;
    // A square as high as a line, placed over the gutter; the bar starts where the gutter ends.
    button->setBounds (4, y, lh, lh);
    bar->setBounds (owner.getLineNumberComponent()->getWidth(), y, editor->getWidth(), lh);
    button->setVisible (true);
    bar->setVisible (true);
    button->repaint();
    bar->repaint();
}

JedCodeAnnotationComponent::JedCodeAnnotationComponent (juce::CodeDocument& d, juce::CodeTokeniser* t)
{
    editor = std::make_unique<JedCodeEditorComponent> (d, t);
    addAndMakeVisible (*editor);
    // Needs the finished editor, and must itself exist before resized asks it for its width.
    gutter = std::make_unique<JedLineNumberComponent> (*editor);
    addAndMakeVisible (*gutter);
    resized();
    editor->addEditorListener (this);
}

JedCodeAnnotationComponent::~JedCodeAnnotationComponent()
{
    editor->removeEditorListener (this);
    // Annotations and gutter unregister from the editor in their destructors, so the editor goes
    // last.
    annotations.clear();
    gutter.reset();
    editor.reset();
}

JedCodeAnnotation* JedCodeAnnotationComponent::addAnnotation (JedCodeAnnotation::AnnotationType t, const juce::String& m,
                                                              int line, int column)
{
    // The list owns the annotation, and the returned pointer is valid only until clearAnnotations
    // or the end of this component.
    auto* a = annotations.add (new JedCodeAnnotation (*this, t, m, line, column));
    // Both parts are added hidden; updateComponents shows them if the line is on screen.
    addChildComponent (a->getButton());
    addChildComponent (a->getBar());
    a->updateComponents();
    return a;
}

// Deleting an annotation deletes its button and bar, and JUCE takes a deleted component out of its
// parent.
void JedCodeAnnotationComponent::clearAnnotations() { annotations.clear(); }

void JedCodeAnnotationComponent::updateAnnotations()
{
    for (auto* a : annotations)
        a->updateComponents();
}

void JedCodeAnnotationComponent::resized()
{
    // The gutter's width comes first because the editor gets what is left; annotations follow
    // last, since they read the new sizes of both.
    const int gw = gutter->determineWidth();
    gutter->setBounds (0, 0, gw, getHeight());
    editor->setBounds (gw, 0, juce::jmax (0, getWidth() - gw), getHeight());
    updateAnnotations();
}

void JedCodeAnnotationComponent::codeEditorFontChanged (JedCodeEditorComponent&)
{
    resized();
    repaint();
}

JedCodeAnnotation* annotation_component_add_annotation_to_editor (JedCodeAnnotationComponent* c, t_dictionary* d)
{
    if (c == nullptr || d == nullptr)
        return nullptr;
    t_symbol* type = nullptr;
    dictionary_getsym (d, gensym ("type"), &type);
    const char* msg = nullptr;
    dictionary_getstring (d, gensym ("msg"), &msg);
    t_atom_long line = 1, col = -1;
    // The default is set again on failure, so it does not depend on what a failed lookup leaves in
    // the variable.
    if (dictionary_getlong (d, gensym ("line"), &line) != QOR_ERR_NONE)
        line = 1;
    if (dictionary_getlong (d, gensym ("col"), &col) != QOR_ERR_NONE)
        col = -1;
    auto* a = c->addAnnotation (type == gensym ("warning") ? JedCodeAnnotation::warning : JedCodeAnnotation::error,
                                juce::String::fromUTF8 (msg != nullptr ? msg : ""), (int) line, (int) col);
    const char* description = nullptr;
    // An empty description is not stored, so the bar goes on showing the message.
    if (dictionary_getstring (d, gensym ("description"), &description) == QOR_ERR_NONE && description != nullptr
        && description[0] != 0)
    {
        a->setDescription (juce::String::fromUTF8 (description));
        a->updateComponents();
    }
    return a;
}

t_dictionary* annotation_copyerror (long ac, t_atom* av)
{
    if (ac < 1 || av == nullptr || atom_gettype (av) != A_OBJ)
        return nullptr;
    auto* d = static_cast<t_object*> (atom_getobj (av));
    // The class is checked before the cast below, which would otherwise treat any object as a
    // dictionary.
    if (d == nullptr || object_classname (d) != gensym ("dictionary"))
        return nullptr;
    // The caller gets a clone, not the dictionary that was passed in.
    return dictionary_clone (reinterpret_cast<t_dictionary*> (d));
}

// ---- the bundle ---------------------------------------------------------------------

std::unique_ptr<juce::CodeTokeniser> JedTextEditor::createTokeniserFromType (t_object* o)
{
    // Symbols are compared by address, which works because gensym gives the same symbol for the
    // same name. Without an object the value is null and no syntax matches.
    t_symbol* syntax = o != nullptr ? object_attr_getsym (o, gensym ("syntax")) : nullptr;
    if (syntax == gensym (".cpp"))
        return std::make_unique<juce::CPlusPlusCodeTokeniser>();
    if (syntax == gensym (".js"))
        return std::make_unique<qor::JSCodeTokeniser>();
    if (syntax == gensym (".fyxexpr"))
        return std::make_unique<qor::ExprCodeTokeniser>();
    if (syntax == gensym (".lua"))
        return std::make_unique<qor::LuaCodeTokeniser>();
    // Null is a valid result: the text is shown without colouring and new lines are not indented.
    return nullptr;
}

JedTextEditor::JedTextEditor (t_object* o) : object (o)
{
    document.setNewLineCharacters ("\n");   // text files here end lines with LF
    // Made before the editor component, which is handed only a raw pointer to it.
    tokeniser = createTokeniserFromType (o);
    annotations = std::make_unique<JedCodeAnnotationComponent> (document, tokeniser.get());
    annotations->getEditor()->setObject (o);
    document.addListener (this);
}

JedTextEditor::~JedTextEditor()
{
    // Stops listening first, then drops the component that still refers to the document and the
    // tokeniser.
    document.removeListener (this);
    annotations.reset();
}

void JedTextEditor::codeDocumentChanged()
{
    // Taken from the save point rather than just set, so undoing back to the saved text clears the
    // flag again.
    if (object != nullptr)
        object_attr_setchar (object, gensym ("dirty"), document.hasChangedSinceSavePoint() ? 1 : 0);
}

// The second argument is ignored. With reset the text becomes the new saved state; without it the
// replacement is an ordinary edit that can be undone and marks the object dirty.
void JedTextEditor::setText (const juce::String& text, bool, bool reset)
{
    document.replaceAllContent (text);
    if (reset)
    {
        document.clearUndoHistory();
        document.setSavePoint();
        // The replacement above can already have set the flag, and setting a save point sends no
        // document change, so it is cleared by hand.
        if (object != nullptr)
            object_attr_setchar (object, gensym ("dirty"), 0);
    }
    getEditor()->moveCaretTo (juce::CodeDocument::Position (document, 0), false);
}

void JedTextEditor::setCaretPosition (int index)
{
    getEditor()->moveCaretTo (juce::CodeDocument::Position (document, index), false);
}

// Turns each CR LF pair and each lone CR into one LF: "a\r\nb\rc" becomes "a\nb\nc". The caret
// ends up at the start of the text, as setText puts it there.
void JedTextEditor::normalize()
{
    const juce::String all = document.getAllContent();
    juce::String out;
    // The result is never longer than the input, so this one allocation is enough.
    out.preallocateBytes (all.getNumBytesAsUTF8());
    for (auto p = all.getCharPointer(); ! p.isEmpty();)
    {
        const juce::juce_wchar c = p.getAndAdvance();
        if (c == '\r')
        {
            // Steps over the LF of a pair, which would otherwise give a second line break.
            if (*p == '\n')
                ++p;
            out += '\n';
        }
        else
        {
            out += c;
        }
    }
    // No reset, so the undo history is kept.
    setText (out, false, false);
}
