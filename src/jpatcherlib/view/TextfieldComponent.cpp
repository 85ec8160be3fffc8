// jpatcherlib/view/TextfieldComponent.cpp: see the header. Main thread only.
#include "jpatcherlib/view/TextfieldComponent.h"

#include <cstring>

#include "core/object/debug_check.h"
#include "core/object/plugin_call.h"
#include "jpatcherlib/drawing/jgraphics_internal.h"
#include "jpatcherlib/patcher/jbox.h"
#include "jpatcherlib/patcher/jnewobj_autocompletion.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/patcher/jpatchercontroller.h"
#include "jpatcherlib/patcher/textfield.h"
#include "jpatcherlib/view/AutoCompletionComponent.h"
#include "jpatcherlib/view/BoxComponent.h"
#include "jpatcherlib/view/PatcherComponent.h"
#include "jpatcherlib/view/ZoomController.h"
#include "jpatcherlib/view/patcherview.h"
#include "core/object/symbol.h"
#include "qor/qor.h"

// Puts an editable text over a box: it paints the field while idle and owns a toolkit editor while
// editing. A key goes through the completion list, the box's key filter and the field's wishes
// before the editor sees it; afterwards checkTextChanged compares the text with seenText and
// reports a difference to the box. beginEdit builds the editor and endEdit destroys it before
// passing the text on, through the patcher's controller or the box itself. Key filters and text
// entry run foreign code that can end the edit, so callers recheck their pointers. A process-wide
// helper hides the pointer during typing.
wchar_t TextfieldComponent::s_insertedBuffer[16] = {};

namespace {

t_textfield* fieldOf (t_object* o)
{
    return reinterpret_cast<t_textfield*> (o);
}

// The system's key codes for the keys a key filter meets in a text: letters
// lowered, the special keys negative; and back.
struct SpecialKey { int juceCode; long code; };
const SpecialKey kSpecialKeys[] = {
    { juce::KeyPress::spaceKey, -2 },     { juce::KeyPress::escapeKey, -3 },   { juce::KeyPress::returnKey, -4 },
    { juce::KeyPress::tabKey, -5 },       { juce::KeyPress::deleteKey, -6 },   { juce::KeyPress::backspaceKey, -7 },
    { juce::KeyPress::insertKey, -8 },    { juce::KeyPress::upKey, -9 },       { juce::KeyPress::downKey, -10 },
    { juce::KeyPress::leftKey, -11 },     { juce::KeyPress::rightKey, -12 },   { juce::KeyPress::pageUpKey, -13 },
    { juce::KeyPress::pageDownKey, -14 }, { juce::KeyPress::homeKey, -15 },    { juce::KeyPress::endKey, -16 },
};

// Capital letters become small ones, so 'A' (65) turns into 'a' (97). Keys in the table get their
// negative code, and all others pass unchanged.
long keycodeFromJuce (int k)
{
    if (k >= 'A' && k <= 'Z')
        return k - 'A' + 'a';
    for (const SpecialKey& s : kSpecialKeys)
        if (s.juceCode == k)
            return s.code;
    return k;
}

// Undoes the table but not the lowering: a letter comes back as its small form. JUCE's key
// comparison ignores case, so the shortcut tests in handleKey still match.
int juceFromKeycode (long k)
{
    for (const SpecialKey& s : kSpecialKeys)
        if (s.code == k)
            return s.juceCode;
    return (int) k;
}

// On platforms where JUCE makes command and ctrl the same flag, pressing Ctrl sets both bits and
// gives 1 | 4 = 5.
long modifiersFromJuce (const juce::ModifierKeys& m)
{
    long w = 0;
    if (m.isCommandDown()) w |= 1;
    if (m.isShiftDown()) w |= 2;
    if (m.isCtrlDown()) w |= 4;
    if (m.isAltDown()) w |= 8;
    return w;
}

juce::ModifierKeys juceFromModifiers (long w)
{
    int f = 0;
    if (w & 1) f |= juce::ModifierKeys::commandModifier;
    if (w & 2) f |= juce::ModifierKeys::shiftModifier;
    if (w & 4) f |= juce::ModifierKeys::ctrlModifier;
    if (w & 8) f |= juce::ModifierKeys::altModifier;
    return juce::ModifierKeys (f);
}

// A key with any modifier held is not plain, so ctrl-return, for one, does not end editing and
// goes on to the editor.
bool isPlain (const juce::KeyPress& k, int code)
{
    return k.getKeyCode() == code && ! k.getModifiers().isAnyModifierKeyDown();
}

}  // namespace

// ---------------------------------------------------------------------------
// The editor

TextfieldTextEditor::TextfieldTextEditor (BoxComponent* b, TextfieldComponent* f) : juce::TextEditor ({}, 0), box (b), field (f)
{
}

void TextfieldTextEditor::insertTextAtCaret (const juce::String& text)
{
    // a lone space keeps an autofilled class name (the caret moves past it)
    if (text == " ")
        if (auto* ac = field->getAutoCompletion())
            ac->handleSpaceBar();
    // Remembered for textChangedStep, which shows the box what this key inserted.
    lastInserted = text;
    juce::TextEditor::insertTextAtCaret (text);
}

// Returns true when the key was used up. The steps can destroy this editor, through the key filter
// or through endEdit, so the function returns straight after those cases without touching a
// member. keyPressed detects the loss with its own safe pointer.
QOR_CALLS_PLUGIN bool TextfieldTextEditor::handleKey (const juce::KeyPress& key)
{
    juce::KeyPress k = key;
    AutoCompletionComponent* ac = field->getAutoCompletion();
    // 1. a space first lets the completion keep an autofilled name, then goes on
    // 2. up, down and tab belong to a visible completion list
    if (ac != nullptr && ac->listBoxVisible()
        && (k.getKeyCode() == juce::KeyPress::upKey || k.getKeyCode() == juce::KeyPress::downKey
            || k.getKeyCode() == juce::KeyPress::tabKey))
    {
        ac->notifyKeyPressed (k);
        return true;
    }
    // 3. the box's key filter may swallow or change the key
    t_object* b = box->getObject();
    if (method f = zgetfn (b, QOR_SYM_ONCE ("keyfilter")))
    {
        // The filter gets the addresses of these three locals and may overwrite them to turn the
        // key into another one.
        long code = keycodeFromJuce (k.getKeyCode());
        long mods = modifiersFromJuce (k.getModifiers());
        long ch = (long) k.getTextCharacter();
        juce::Component::SafePointer<TextfieldTextEditor> self (this);
        t_object* view = box->getSurface() != nullptr ? box->getSurface()->getView() : nullptr;
        using filter_fn = long (*) (t_object*, t_object*, long*, long*, long*);
        const long pass = reinterpret_cast<filter_fn> (reinterpret_cast<void (*)()> (f)) (b, view, &code, &mods, &ch);
        // A result of 0 means the filter swallowed the key. The second test covers a filter that
        // ended the edit, after which this editor no longer exists.
        if (pass == 0 || self == nullptr)
            return true;
        // Built anew from the filter's values, so all later steps judge the changed key and not
        // the one that was pressed.
        k = juce::KeyPress (juceFromKeycode (code), juceFromModifiers (mods), (juce::juce_wchar) ch);
    }
    const t_textfield* tf = fieldOf (field->getTextfield());
    // 4. shift-return is return with the wish for returns inverted
    bool wantsReturn = tf->wantsreturn != 0;
    // The shift is stripped after the wish is inverted, so that the plain-key test below can
    // match. In a field that wants no returns, shift-return starts a new line; in a field that
    // wants them, it ends editing.
    if (k.getKeyCode() == juce::KeyPress::returnKey && k.getModifiers().isShiftDown())
    {
        wantsReturn = ! wantsReturn;
        k = juce::KeyPress (juce::KeyPress::returnKey);
    }
    // 5. a return or tab the field does not want ends editing
    if ((! wantsReturn && isPlain (k, juce::KeyPress::returnKey)) || (! tf->wantstab && isPlain (k, juce::KeyPress::tabKey)))
    {
        box->endEdit();
        return true;
    }
    // 6. the toolkit editor
    lastInserted.clear();
    // The character 0 in these keys matches any typed character, as JUCE ignores the character
    // when either side has none.
    const bool undoKey = k == juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0);
    const bool redoKey = k == juce::KeyPress ('y', juce::ModifierKeys::commandModifier, 0)
                         || k == juce::KeyPress ('z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0);
    // Set before the editor handles the key, because noteTextChanged reads it once the changed
    // text is noticed.
    lastKey = undoKey ? KeyKind::undo : redoKey ? KeyKind::redo : KeyKind::edit;
    const bool used = juce::TextEditor::keyPressed (k);
    // the completion hears of the key before the change it made (as the
    // toolkit's posted change notice comes later): a Backspace is known first
    if (k.getKeyCode() != juce::KeyPress::tabKey)
        if (auto* popup = field->getAutoCompletion())
            popup->notifyKeyPressed (k);
    return used;
}

// Runs the key, then looks for a changed text, then lets the completion finish; finishKey
// therefore comes after the completion has heard of the change. The field pointer is copied to a
// local first, because it is a member of an editor that may be gone afterwards.
bool TextfieldTextEditor::keyPressed (const juce::KeyPress& key)
{
    juce::Component::SafePointer<TextfieldTextEditor> self (this);
    TextfieldComponent* f = field;
    const bool used = handleKey (key);
    if (self == nullptr)
        return true;   // editing ended (or the box went) while handling the key
    f->checkTextChanged();
    // Reporting the change runs the box's own code, which may have ended the edit, so the editor
    // is tested once more before the field is used.
    if (self != nullptr)
        if (auto* ac = f->getAutoCompletion())
            ac->finishKey();
    return used;
}

// Keeps count of how many steps can be undone and redone. Three edits and one undo leave 2 and 1;
// a further edit gives 3 and drops the redo. Resetting lastKey at the end keeps a change that no
// key made from being counted.
void TextfieldTextEditor::noteTextChanged()
{
    // the undo and redo counts follow the changes keys made
    switch (lastKey)
    {
        case KeyKind::undo: --undoable, ++redoable; break;
        case KeyKind::redo: --redoable, ++undoable; break;
        case KeyKind::edit: ++undoable, redoable = 0; break;
        case KeyKind::none: break;
    }
    lastKey = KeyKind::none;
}

void TextfieldTextEditor::mouseDown (const juce::MouseEvent& e)
{
    // The toolkit goes first, because it places the caret at the click, and everything below
    // starts from that caret.
    juce::TextEditor::mouseDown (e);
    const juce::String text = getText();
    if (text.isEmpty())
        return;
    const int caret = getCaretPosition();
    // With the caret behind the last character, that last character is reported: in "abc" with the
    // caret at 3 it is 'c'.
    const juce::juce_wchar ch = text[juce::jmin (caret, text.length() - 1)];
    // the word at the caret: the run of non-blank characters around it
    int from = juce::jmin (caret, text.length()), to = from;
    while (from > 0 && ! juce::CharacterFunctions::isWhitespace (text[from - 1]))
        --from;
    while (to < text.length() && ! juce::CharacterFunctions::isWhitespace (text[to]))
        ++to;
    const juce::String word = text.substring (from, to);
    // The word is passed as a pointer into a local string, so it is valid for the duration of this
    // call and no longer.
    object_method (box->getObject(), QOR_SYM_ONCE ("mousedownonchar"), (void*) (t_ptr_int) caret, (void*) (t_ptr_int) ch,
                   (void*) word.toRawUTF8());
    if (auto* ac = field->getAutoCompletion())
        ac->notifyMouseDown();
}

// ---------------------------------------------------------------------------
// The text-field component

TextfieldComponent::TextfieldComponent (BoxComponent* o, t_object* tf, bool throughController)
    : ZoomableComponent (o->getZoomController()), owner (o), textfield (tf), entryThroughController (throughController)
{
    QOR_ASSERT_MAIN_THREAD();
    updateMouseInterception();
}

juce::MouseCursor TextfieldComponent::getMouseCursor()
{
    return juce::MouseCursor::IBeamCursor;
}

TextfieldComponent::~TextfieldComponent()
{
    QOR_ASSERT_MAIN_THREAD();
    // The completion was built with a bare pointer to the editor, so it has to go before the
    // editor does.
    autocompletion.reset();
    if (editor != nullptr)
        removeChildComponent (editor.get());
    editor.reset();
}

// Takes the box's rectangle, less a fixed 3 units on every side and the field's margins. A box at
// 100, 50 of 80 by 22 with margins 4, 2, 4, 2 gives 107, 55 of 66 by 12. Margins larger than the
// box give a size of 0, and a box without a parent gives zeros throughout.
void TextfieldComponent::getBoundsCanvasRelative (double& x, double& y, double& w, double& h)
{
    x = y = w = h = 0;
    if (owner->getParentComponent() == nullptr)
        return;
    double bx = 0, by = 0, bw = 0, bh = 0;
    owner->getBoundsCanvasRelative (bx, by, bw, bh);
    const t_textfield* tf = fieldOf (textfield);
    const double left = tf->textmargins[0], top = tf->textmargins[1], right = tf->textmargins[2],
                 bottom = tf->textmargins[3];
    x = bx + 3 + left;
    y = by + 3 + top;
    w = juce::jmax (0.0, bw - left - right - 6);
    h = juce::jmax (0.0, bh - top - bottom - 6);
}

void TextfieldComponent::updateTextBounds()
{
    double x = 0, y = 0, w = 0, h = 0;
    getBoundsCanvasRelative (x, y, w, h);
    if (zoomController == nullptr || owner->getParentComponent() == nullptr)
    {
        setBounds ({});
        return;
    }
    // measured from the box component's own top-left on the world's pixel grid,
    // so the text sits where the box's painting puts it even while the box's
    // bounds are animated
    double bx = 0, by = 0, bw = 0, bh = 0;
    owner->getBoundsCanvasRelative (bx, by, bw, bh);
    int ox = 0, oy = 0, left = 0, top = 0, right = 0, bottom = 0;
    zoomController->canvasToWorld (bx, by, ox, oy);
    zoomController->canvasToWorld (x, y, left, top);
    // Both corners are converted and then subtracted, instead of scaling the width. The edges thus
    // land on the same whole pixels as anything else converted from these canvas points.
    zoomController->canvasToWorld (x + w, y + h, right, bottom);
    setBounds (left - ox, top - oy, juce::jmax (0, right - left), juce::jmax (0, bottom - top));
}

void TextfieldComponent::resized()
{
    if (editor != nullptr)
    {
        editor->setBounds (getLocalBounds());
        // Zooming changes the component's size and also the font height, so the settings are gone
        // through again and not just the bounds.
        applyEditorSettings (false);
    }
}

// The text takes the mouse while it is edited, or in a locked patcher if the field is edited on
// click. Otherwise clicks fall through to the box. A box without a surface counts as locked. This
// has to be called again whenever editing starts or stops.
void TextfieldComponent::updateMouseInterception()
{
    const PatcherComponent* s = owner->getSurface();
    const bool locked = s == nullptr || s->getLocked();
    const bool takes = isEditing() || (locked && fieldOf (textfield)->editonclick);
    setInterceptsMouseClicks (takes, takes);
}

void TextfieldComponent::paint (juce::Graphics& g, const juce::AffineTransform& transform)
{
    QOR_ASSERT_MAIN_THREAD();
    // While editing, the editor itself shows the text; painting the field as well would draw it
    // twice.
    if (isEditing() || ! fieldOf (textfield)->visible)
        return;
    PatcherComponent* s = owner->getSurface();
    t_object* view = s != nullptr ? s->getView() : nullptr;
    if (view == nullptr || getWidth() <= 0 || getHeight() <= 0)
        return;
    // nominal size: the component's pixels back in canvas units
    const auto size = juce::Point<float> ((float) getWidth(), (float) getHeight()).transformedBy (transform.inverted());
    t_jgraphics* ctx = jgraphics_create_internal (g, transform, size.x, size.y);
    if (ctx == nullptr)
        return;
    // The field finds its drawing context through the view, so the context is set just for this
    // message. It is cleared before being destroyed, so that the view does not keep a pointer to a
    // dead context.
    patcherview_set_jgraphics (view, ctx);
    object_method (textfield, QOR_SYM_ONCE ("paint"), view);
    patcherview_set_jgraphics (view, nullptr);
    jgraphics_destroy (ctx);
}

// --- editing ---

juce::Font TextfieldComponent::editorFont()
{
    t_object* b = owner->getObject();
    t_symbol* name = object_attr_getsym (b, QOR_SYM_ONCE ("fontname"));
    const long face = (long) object_attr_getlong (b, QOR_SYM_ONCE ("fontface"));
    const double size = object_attr_getfloat (b, QOR_SYM_ONCE ("fontsize"));
    const double zoom = zoomController != nullptr ? zoomController->getZoom() : 1.0;
    // The editor is not drawn through the zoom transform, so the zoom goes into the font height. A
    // size of 0 or less falls back to 12; at zoom 1.5 and a font scale of 1 that makes 18.
    const double height = (size > 0 ? size : 12.0) * zoom * jgraphics_getfontscale();
    // the toolkit font is made again only when what it comes from changed
    if (fontKey.font.has_value() && fontKey.name == name && fontKey.face == face && fontKey.height == height)
        return *fontKey.font;
    const char* family = name != nullptr && name->s_name[0] != 0 ? name->s_name : "Courier";
    // Face 1 sets the last of the two style flags, face 2 the first, and face 3 both.
    juce::Font f = jfont_make_font (family, face == 2 || face == 3, face == 1 || face == 3, height);
    f.setUnderline (false);
    fontKey = { name, face, height, f };
    return f;
}

// Brings the field's attributes into the editor. They are collected into one value and compared
// with those applied last, so a call that changes nothing skips the restyling and just looks at
// the text. The first call on a new editor applies everything, because the remembered values may
// belong to an earlier one.
void TextfieldComponent::applyEditorSettings (bool firstTime)
{
    if (editor == nullptr)
        return;
    const t_textfield* tf = fieldOf (textfield);
    // what the settings come from; a notice that changed none of it (the text
    // changed while typing) only brings the text
    const Settings now { tf->readonly, tf->wordwrap, tf->autoscroll, tf->justification, tf->textcolor.red,
                         tf->textcolor.green, tf->textcolor.blue, tf->textcolor.alpha, editorFont(), getLocalBounds() };
    if (! firstTime && now == applied)
    {
        applyEditorText (false);
        return;
    }
    applied = now;
    editor->setPopupMenuEnabled (false);
    editor->setReadOnly (tf->readonly != 0);
    editor->setMultiLine (true, tf->wordwrap != 0);
    editor->setReturnKeyStartsNewLine (true);
    editor->setTabKeyUsedAsCharacter (true);
    editor->setScrollbarsShown (false);
    editor->setScrollToShowCursor (tf->autoscroll != 0);
    editor->setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::white.withAlpha (0.0f));
    const int j = tf->justification;
    // Right wins over centred, and bottom over middle, when both bits are set; no bit means left
    // or top. A value of 36, which is 4 | 32, centres the text both ways.
    const int h = (j & 2) ? juce::Justification::right : (j & 4) ? juce::Justification::horizontallyCentred : juce::Justification::left;
    const int v = (j & 16) ? juce::Justification::bottom : (j & 32) ? juce::Justification::verticallyCentred : juce::Justification::top;
    editor->setJustification (juce::Justification (h | v));
    editor->setBounds (getLocalBounds());
    // font: keep caret and selection across the change
    const int caret = editor->getCaretPosition();
    const auto selection = editor->getHighlightedRegion();
    const juce::Font font = editorFont();
    const bool newFont = firstTime || editor->getFont() != font;
    if (newFont)
        editor->setFont (font);
    // The value is limited before the cast, so that a component above 1 gives 255 instead of
    // wrapping round; 0.5 gives 127.
    auto c8 = [] (double v) { return (juce::uint8) (juce::jlimit (0.0, 1.0, v) * 255.0); };
    editor->setColour (juce::TextEditor::textColourId,
                       juce::Colour (c8 (tf->textcolor.red), c8 (tf->textcolor.green), c8 (tf->textcolor.blue), c8 (tf->textcolor.alpha)));
    editor->setColour (juce::TextEditor::backgroundColourId, juce::Colours::white.withAlpha (0.0f));
    editor->setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    editor->setColour (juce::TextEditor::shadowColourId, juce::Colours::transparentBlack);
    // setFont acts on text added later, so the text already in the editor has to be restyled
    // separately.
    if (newFont)
        editor->applyFontToAllText (font);
    applyEditorText (firstTime);
    editor->setCaretPosition (caret);
    editor->setCaretPosition (caret);
    // Comes after the caret is placed, because moving the caret drops the selection.
    if (! selection.isEmpty())
        editor->setHighlightedRegion (selection);
}

// The field's text for this view when the editor is first made, its own text
// later; set without a change notice when it differs from the editor's.
void TextfieldComponent::applyEditorText (bool firstTime)
{
    PatcherComponent* s = owner->getSurface();
    t_object* view = firstTime && s != nullptr ? s->getView() : nullptr;
    const char* text = static_cast<const char*> (object_method (textfield, QOR_SYM_ONCE ("getptr_forview"), view));
    if (text == nullptr)
        text = "";
    // Skips the usual case while typing, in which the field merely hands back the text last seen
    // in the editor.
    if (! firstTime && seenText.toRawUTF8() != nullptr && std::strcmp (seenText.toRawUTF8(), text) == 0)
        return;   // the box holds what the editor shows
    const juce::String t = juce::String::fromUTF8 (text);
    if (t != editor->getText())
    {
        // No notice is sent, and seenText is moved along, so that checkTextChanged does not
        // mistake this text for something the user typed.
        editor->setText (t, false);
        seenText = t;
    }
}

// Opens an editor, or focuses the one already open. The editor gets its settings and text before
// the completion is attached and the starting key is sent, so the key acts on the complete text.
// Becoming the surface's edit box comes last, once it is certain that the key has not closed the
// editor again.
void TextfieldComponent::beginEdit (const juce::KeyPress* key)
{
    QOR_ASSERT_MAIN_THREAD();
    if (editor != nullptr)
    {
        editor->grabKeyboardFocus();
        return;
    }
    const bool selectAll = fieldOf (textfield)->selectallonedit != 0;
    editor = std::make_unique<TextfieldTextEditor> (owner, this);
    editor->setIndents (0, 0);
    editor->setBorder ({});
    addAndMakeVisible (editor.get());
    applyEditorSettings (true);
    // applyEditorText leaves seenText alone when the field's text equals that of the new, empty
    // editor. Without this line the text of an earlier edit could remain there and look like a
    // change.
    seenText = editor->getText();
    if (t_object* source = jbox_get_autocompletion (owner->getObject()))
        autocompletion = std::make_unique<AutoCompletionComponent> (this, editor.get(), source);
    if (selectAll)
        editor->selectAll();
    editor->setCaretVisible (true);
    updateMouseInterception();
    if (editor->isShowing())
        editor->grabKeyboardFocus();
    // Cleared before the starting key is sent, so that what the key types counts as a change of
    // this edit.
    textChanged = false;
    // A return just opens the editor and is not typed into it.
    if (key != nullptr && key->getKeyCode() != juce::KeyPress::returnKey)
        editor->keyPressed (*key);
    if (editor == nullptr)
        return;   // the starting key ended editing
    object_method (textfield, QOR_SYM_ONCE ("seteditview"), owner->getSurface() != nullptr ? owner->getSurface()->getView() : nullptr);
    if (PatcherComponent* s = owner->getSurface())
    {
        // The other box has to finish before this one is recorded. Afterwards the surface would
        // name this box, and the earlier editor could no longer be found here.
        if (BoxComponent* current = s->getCurrentEditBox(); current != nullptr && current != owner)
            current->endEdit();
        s->setCurrentEditBox (owner);
    }
    repaint();
}

// Does nothing without an editor, so a second call is harmless. The editor and the completion are
// taken down first, then the surface and the field are told, and the text is handed over at the
// very end. Without commit, or when nothing was typed, it stops before the handover.
QOR_CALLS_PLUGIN void TextfieldComponent::endEdit (bool commit)
{
    QOR_ASSERT_MAIN_THREAD();
    if (editor == nullptr)
        return;
    autocompletion.reset();
    removeChildComponent (editor.get());
    editor.reset();
    PatcherComponent* s = owner->getSurface();
    if (s != nullptr)
    {
        if (commit)
        {
            // Clears the entry just when it still names this box, so that another box that has
            // become the edit box keeps its place.
            if (s->getCurrentEditBox() == owner)
                s->setCurrentEditBox (nullptr);
        }
        else
            s->forgetEditBox (owner);
    }
    object_method (textfield, QOR_SYM_ONCE ("seteditview"), nullptr);
    updateMouseInterception();
    repaint();
    if (! commit || ! textChanged)
        return;
    textChanged = false;
    // View and box are copied to locals now, as the steps after the text entry may use nothing but
    // locals.
    t_object* view = s != nullptr ? s->getView() : nullptr;
    t_object* b = owner->getObject();
    // The text goes to the box: through the patcher's editing controller when
    // the field enters its text there and the controller takes text entries
    // ("entertext", which records the retype for undo), else to the box's
    // own "enter", which retypes an object box in place or by a new box.
    // Either may free this component: nothing of it is touched afterwards.
    t_object* controller = nullptr;
    if (entryThroughController)
        if (t_jbox* jb = reinterpret_cast<t_jbox*> (b); jb->b_patcher != nullptr)
            controller = jpatcher_get_controller (&jb->b_patcher->p_ob);
    if (controller != nullptr && object_classname (controller) == QOR_SYM_ONCE ("jpatchercontroller"))
    {
        t_atom a;
        atom_setobj (&a, b);
        // The controller is told the view for this one call, and it is taken away again right
        // after.
        jpatchercontroller_setpatcherview (controller, view);
        jpatchercontroller_entertext (reinterpret_cast<t_jpatchercontroller*> (controller), &a, 0, nullptr);
        jpatchercontroller_setpatcherview (controller, nullptr);
    }
    else if (controller != nullptr && zgetfn (controller, QOR_SYM_ONCE ("entertext")) != nullptr)
    {
        // another controller that takes text entries as a private message
        t_atom a;
        atom_setobj (&a, b);
        object_method (controller, QOR_SYM_ONCE ("entertext"), &a, (void*) 0, (void*) 0);
    }
    else if (method enter = zgetfn (b, QOR_SYM_ONCE ("enter")))
        enter (b);
    if (view != nullptr && zgetfn (view, QOR_SYM_ONCE ("updatefind")) != nullptr)
        object_method (view, QOR_SYM_ONCE ("updatefind"));
}

// Compares texts instead of relying on notices, so keys that merely move the caret end here.
// seenText is updated before the change is reported: a nested call during the report then finds no
// difference and does not report it twice.
void TextfieldComponent::checkTextChanged()
{
    if (editor == nullptr)
        return;
    juce::String now = editor->getText();
    if (now == seenText)
        return;
    seenText = std::move (now);
    editor->noteTextChanged();
    textChangedStep();
}

// Handles one change of the text. The first one in an edit also announces a text entry to the
// controller. The box is then notified, with the inserted characters readable through a bound
// symbol, and the completion hears of the change last.
QOR_CALLS_PLUGIN void TextfieldComponent::textChangedStep()
{
    MouseHider::hideUntilMouseMoves();
    // A copy, because the notification below may free this component and seenText with it.
    const juce::String text = seenText;
    if (! textChanged)
    {
        textChanged = true;
        // the first change of an edit opens a text entry with the controller (its undo seam)
        if (entryThroughController)
            if (t_jbox* jb = reinterpret_cast<t_jbox*> (owner->getObject()); jb->b_patcher != nullptr)
                if (t_object* controller = jpatcher_get_controller (&jb->b_patcher->p_ob))
                {
                    t_atom a;
                    atom_setobj (&a, owner->getObject());
                    if (object_classname (controller) == QOR_SYM_ONCE ("jpatchercontroller"))
                        jpatchercontroller_beginentertext (reinterpret_cast<t_jpatchercontroller*> (controller), &a);
                    else if (zgetfn (controller, QOR_SYM_ONCE ("beginentertext")) != nullptr)
                        object_method (controller, QOR_SYM_ONCE ("beginentertext"), &a);
                }
    }
    const juce::String inserted = editor->getTextInsertedByTextEntry();
    // The buffer has 16 places and the last is kept for the closing 0, so a longer paste is cut to
    // its first 15 characters.
    const int n = juce::jmin (15, inserted.length());
    for (int i = 0; i < n; ++i)
        s_insertedBuffer[i] = (wchar_t) inserted[i];
    s_insertedBuffer[n] = 0;
    t_symbol* bound = QOR_SYM_ONCE ("textfield_inserted");
    // The symbol carries the address of a character buffer and not of an object, so its reader has
    // to know this. It is bound during the notification alone and cleared afterwards.
    bound->s_thing = reinterpret_cast<t_object*> (s_insertedBuffer);
    juce::Component::SafePointer<TextfieldComponent> self (this);
    owner->textfieldComponentNotifyTextChanged (text);
    bound->s_thing = nullptr;
    // The safe pointer is tested first, since reading autocompletion from a freed component would
    // be invalid.
    if (self != nullptr && autocompletion != nullptr)
        autocompletion->notifyTextChanged();
}

// --- mouse in the text ---

void TextfieldComponent::mouseDown (const juce::MouseEvent& e)
{
    if (editor == nullptr)
    {
        if (! fieldOf (textfield)->editonclick)
            return;
        owner->beginEdit (nullptr);
        // Remembers that this click opened the editor, so that mouseUp can select the whole text.
        // It stays false when no editor resulted.
        beganByClick = editor != nullptr;
        return;
    }
    editor->mouseDown (e.getEventRelativeTo (editor.get()));
}

void TextfieldComponent::mouseDrag (const juce::MouseEvent& e)
{
    // The press that opened the editor went to this component, and JUCE sends the drag and the
    // release to the component that was pressed. They are therefore passed on, converted to the
    // editor's coordinates.
    if (editor != nullptr)
        editor->mouseDrag (e.getEventRelativeTo (editor.get()));
}

void TextfieldComponent::mouseUp (const juce::MouseEvent& e)
{
    if (editor != nullptr)
    {
        editor->mouseUp (e.getEventRelativeTo (editor.get()));
        // The release given to the editor above may set the caret, so the selection follows it. A
        // drag is left out, because the user has then chosen a range.
        if (beganByClick && ! e.mouseWasDraggedSinceMouseDown() && fieldOf (textfield)->selectallonedit)
        {
            editor->moveCaretToEnd();
            editor->selectAll();
            editor->setCaretVisible (true);
        }
    }
    beganByClick = false;
}

// ---------------------------------------------------------------------------
// Pointer hiding

MouseHider* MouseHider::instance = nullptr;

// Hides the pointer and listens to the whole desktop for a reason to show it. It is called at
// every text change, so it returns early while hidden; otherwise the starting position would keep
// being reset.
void MouseHider::hideUntilMouseMoves()
{
    if (instance == nullptr)
        instance = new MouseHider();   // kept for the process
    if (instance->hidden)
        return;
    auto& desktop = juce::Desktop::getInstance();
    desktop.addGlobalMouseListener (instance);
    instance->where = desktop.getMainMouseSource().getScreenPosition().roundToInt();
    desktop.getMainMouseSource().hideCursor();
    instance->hidden = true;
}

MouseHider::~MouseHider()
{
    show();
}

// Also runs when nothing is hidden, for example from the destructor, and does nothing then.
void MouseHider::show()
{
    if (! hidden)
        return;
    auto& desktop = juce::Desktop::getInstance();
    desktop.removeGlobalMouseListener (this);
    desktop.getMainMouseSource().revealCursor();
    hidden = false;
}

void MouseHider::mouseMove (const juce::MouseEvent& e)
{
    // Small jitters are ignored: 3 across and 2 down is about 3.6 pixels and keeps the pointer
    // hidden, 3 and 3 is about 4.2 and shows it. The distance is taken from where the pointer was
    // hidden, so slow movement adds up.
    if (e.getScreenPosition().getDistanceFrom (where) >= 4)
        show();
}

void MouseHider::mouseDown (const juce::MouseEvent&)
{
    // A click shows the pointer at once, however little it has moved.
    show();
}

void MouseHider::mouseDrag (const juce::MouseEvent&)
{
    show();
}
