// jpatcherlib/view/BoxComponent_text.cpp: the box component's text: the
// text-field component it hosts and the box's text notices. Main thread only.
#include "jpatcherlib/view/BoxComponent.h"

#include "core/object/debug_check.h"
#include "core/object/plugin_call.h"
#include "jpatcherlib/patcher/jbox.h"
#include "jpatcherlib/patcher/textfield.h"
#include "jpatcherlib/view/PatcherComponent.h"
#include "jpatcherlib/view/TextfieldComponent.h"
#include "qor/qor_preferences.h"
#include "core/object/symbol.h"
#include "qor/qor.h"

// Does nothing when the box has no field or already hosts a component, so a repeated call keeps
// the first one. The field's editwhenunlocked is read once here and handed to the component's
// constructor, while beginEdit reads the field's flag afresh.
void BoxComponent::makeTextfieldComponent()
{
    // the box's own field (its "textfield" attribute reads it, at the cost
    // of an attribute lookup per box shown)
    t_object* tf = reinterpret_cast<t_jbox*> (box)->b_textfield;
    if (tf == nullptr || textfieldComponent != nullptr)
        return;
    const bool throughController = reinterpret_cast<t_textfield*> (tf)->editwhenunlocked != 0;
    textfieldComponent = new TextfieldComponent (this, tf, throughController);
    addAndMakeVisible (textfieldComponent);
    textfieldComponent->updateTextBounds();
}

void BoxComponent::notify_textmargins()
{
    if (textfieldComponent != nullptr)
        textfieldComponent->updateTextBounds();
}

// The new lock state is not passed on: the hosted component is only told to work out again whether
// it takes the mouse.
void BoxComponent::notify_textlocked (bool)
{
    if (textfieldComponent != nullptr)
        textfieldComponent->updateMouseInterception();
}

// Symbols are compared by address, so n has to be the interned symbol. The table is built on the
// first call and kept.
bool BoxComponent::isTextNotice (t_symbol* n)
{
    static t_symbol* const names[] = { QOR_SYM_ONCE ("textchanged"), QOR_SYM_ONCE ("textcolor"), QOR_SYM_ONCE ("readonly"),
                                       QOR_SYM_ONCE ("wordwrap"), QOR_SYM_ONCE ("useellipsis"), QOR_SYM_ONCE ("autoscroll"),
                                       QOR_SYM_ONCE ("wantsreturn"), QOR_SYM_ONCE ("wantstab"), QOR_SYM_ONCE ("editonclick"),
                                       QOR_SYM_ONCE ("justification"), QOR_SYM_ONCE ("underline") };
    for (t_symbol* s : names)
        if (n == s)
            return true;
    return false;
}

// With the editor open, a notice such as "textcolor" goes into the editor's settings and nothing
// is repainted here. With it closed, the same notice only repaints the field. "editonclick"
// changes mouse handling in both cases.
void BoxComponent::notify_text (t_symbol* n)
{
    QOR_ASSERT_MAIN_THREAD();
    if (textfieldComponent == nullptr)
        return;
    if (n == QOR_SYM_ONCE ("editonclick"))
        textfieldComponent->updateMouseInterception();
    else if (textfieldComponent->isEditing())
        textfieldComponent->applyEditorSettings (false);
    // the text shows through the text-field component: repaint just that area
    if (! textfieldComponent->isEditing() && isShown())
    {
        if (surface != nullptr)
            surface->noteDirty (textfieldComponent, textfieldComponent->getLocalBounds());
        textfieldComponent->repaint();
    }
}

// ---------------------------------------------------------------------------
// In-box editing

bool BoxComponent::beginEdit (const juce::KeyPress* key)
{
    QOR_ASSERT_MAIN_THREAD();
    if (textfieldComponent == nullptr)
        return false;
    // On an unlocked surface only a field with editwhenunlocked set may open its editor. On a
    // locked surface, or with no surface, the flag is not asked.
    if (surface != nullptr && ! surface->getLocked()
        && ! reinterpret_cast<t_textfield*> (textfieldComponent->getTextfield())->editwhenunlocked)
        return false;
    // While the editor is open the box must not take keyboard focus for itself, neither by request
    // nor by a click.
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
    textfieldComponent->beginEdit (key);
    repaint();
    MouseHider::hideUntilMouseMoves();
    return true;
}

void BoxComponent::endEdit()
{
    QOR_ASSERT_MAIN_THREAD();
    if (textfieldComponent == nullptr)
        return;
    notify_canhilite (surface == nullptr || surface->getLocked());
    // Read before the editor closes, since the focus may go with it. Passing true also counts
    // focus held by a child, such as the editor.
    const bool hadFocus = hasKeyboardFocus (true);
    // Closing hands the text on, which can delete this component. The pointer then turns null, and
    // no member may be touched before it is tested.
    juce::Component::SafePointer<BoxComponent> self (this);
    textfieldComponent->endEdit (true);
    if (self == nullptr)
        return;   // the box was replaced by the retyped one
    // beginEdit switched the wish for focus off, so the box takes focus back only if it has been
    // switched on again since.
    if (hadFocus && getWantsKeyboardFocus() && isShowing())
        grabKeyboardFocus();
}

bool BoxComponent::isEditing() const
{
    return textfieldComponent != nullptr && textfieldComponent->isEditing();
}

bool BoxComponent::canUndoTextEditing() const
{
    // isEditing also proves that textfieldComponent is not null, so it has to stay the first test.
    return isEditing() && textfieldComponent->getEditor()->canUndo();
}

bool BoxComponent::canRedoTextEditing() const
{
    return isEditing() && textfieldComponent->getEditor()->canRedo();
}

bool BoxComponent::canCutOrCopyTextEditing() const
{
    return isEditing() && ! textfieldComponent->getEditor()->getHighlightedRegion().isEmpty();
}

bool BoxComponent::canSelectAllTextEditing() const
{
    return isEditing() && textfieldComponent->getEditor()->getTotalNumChars() > 0;
}

namespace {

// The box's "textchangedfrommenu" after an edit command changed the text.
void notifyMenuChange (t_object* box)
{
    // Not every box has this method, so it is looked up before it is sent.
    if (zgetfn (box, QOR_SYM_ONCE ("textchangedfrommenu")) != nullptr)
        object_method (box, QOR_SYM_ONCE ("textchangedfrommenu"));
}

}  // namespace

void BoxComponent::menu_undo()
{
    if (! isEditing())
        return;
    // Undo is sent as a key press, so it takes the same way through the editor as the typed
    // shortcut.
    textfieldComponent->getEditor()->keyPressed (juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0));
    notifyMenuChange (box);
}

void BoxComponent::menu_redo()
{
    if (! isEditing())
        return;
    textfieldComponent->getEditor()->keyPressed (juce::KeyPress ('y', juce::ModifierKeys::commandModifier, 0));
    notifyMenuChange (box);
}

void BoxComponent::menu_cut()
{
    if (! isEditing())
        return;
    textfieldComponent->getEditor()->copy();
    textfieldComponent->getEditor()->cut();
    // The field looks at its changed text first, and the box hears of the menu command after that.
    textfieldComponent->checkTextChanged();
    notifyMenuChange (box);
}

void BoxComponent::menu_copy()
{
    // Copying leaves the text as it was, so the box gets no notice.
    if (isEditing())
        textfieldComponent->getEditor()->copy();
}

void BoxComponent::menu_paste()
{
    if (! isEditing())
        return;
    textfieldComponent->getEditor()->paste();
    textfieldComponent->checkTextChanged();
    notifyMenuChange (box);
}

void BoxComponent::menu_clear()
{
    // In JUCE's editor a delete key press removes the selection, or the character after the caret
    // when nothing is selected.
    if (isEditing())
        textfieldComponent->getEditor()->keyPressed (juce::KeyPress (juce::KeyPress::deleteKey));
}

void BoxComponent::menu_selectall()
{
    if (isEditing())
        textfieldComponent->getEditor()->setHighlightedRegion ({ 0, textfieldComponent->getEditor()->getTotalNumChars() });
}

void BoxComponent::setTextHighlightedRegion (int first, int count)
{
    if (! isEditing())
        return;
    auto* e = textfieldComponent->getEditor();
    // A negative count selects to the end of the text: with 10 characters, first 2 and count -1
    // give 2 to 10. The end is never put before first.
    const int end = count < 0 ? e->getTotalNumChars() : first + count;
    e->setHighlightedRegion ({ first, juce::jmax (first, end) });
}

void BoxComponent::setTextCaretPosition (int position)
{
    if (isEditing())
        textfieldComponent->getEditor()->setCaretPosition (position);
}

// Replaces the whole text rather than adding to it, and leaves the caret at the end. A null
// pointer counts as empty text.
void BoxComponent::insertText (const char* utf8)
{
    if (! isEditing())
        return;
    auto* e = textfieldComponent->getEditor();
    e->clear();
    e->setCaretPosition (0);
    e->insertTextAtCaret (juce::String::fromUTF8 (utf8 != nullptr ? utf8 : ""));
    e->moveCaretToEnd();
    textfieldComponent->checkTextChanged();
}

QOR_CALLS_PLUGIN void BoxComponent::textfieldComponentNotifyTextChanged (const juce::String& text)
{
    QOR_ASSERT_MAIN_THREAD();
    // The bytes belong to text, so a settext that keeps them has to copy them.
    if (method f = zgetfn (box, QOR_SYM_ONCE ("settext")))
        f (box, text.toRawUTF8());
    t_object* tf = textfieldComponent != nullptr ? textfieldComponent->getTextfield() : nullptr;
    if (tf != nullptr && reinterpret_cast<t_textfield*> (tf)->editwhenunlocked && surface != nullptr)
    {
        // the box follows the text's laid-out size for this view while typing
        t_object* view = surface->getView();
        // Both the user's preference and the field's own flag must be on.
        const bool autoWidth = preferences_getlong ("autofixwidth") != 0 && reinterpret_cast<t_textfield*> (tf)->autofixwidth;
        t_rect r {};
        jbox_get_rect_for_view (box, view, &r);
        const t_rect was = r;
        double w = r.width;
        if (autoWidth)
        {
            t_rect vis {};
            object_method (view, QOR_SYM_ONCE ("getvisiblecanvasrect"), &vis);
            // The text may widen to 5 units short of the visible right edge, at most 600. With an
            // edge at 800, a box at x 300 is offered 495, and one at x 100 gets 600 rather than
            // 695.
            w = juce::jmin (600.0, vis.x + vis.width - r.x - 5);
        }
        double h = r.height, minW = 0, minH = 0;
        object_method (tf, QOR_SYM_ONCE ("getlayoutinfo"), (void*) 1, &w, &h, nullptr, &minW, &minH);
        // A box narrower than the field's minimum is widened to it, and the layout is asked again
        // because the height depends on the width.
        if (minW > r.width)
        {
            w = r.width = minW;
            object_method (tf, QOR_SYM_ONCE ("getlayoutinfo"), (void*) 1, &w, &h, nullptr, &minW, &minH);
        }
        // The width only grows here: a box 100 wide with text 120 wide becomes 123, while narrower
        // text leaves it at 100. The height below follows the text both ways, down to minH.
        if (w > r.width)
            r.width = w + 3;
        if (minH > h)
            h = minH;
        r.height = h;
        // An unchanged rectangle is not set again, so typing that fits the box does not touch its
        // rectangle.
        if (r.x != was.x || r.y != was.y || r.width != was.width || r.height != was.height)
            jbox_set_rect_for_view (box, view, &r);
    }
    updateComponentBounds();
}

void BoxComponent::dropTextEditing()
{
    // the box component goes while its text is open: close the editor without
    // handing the text on (the box itself may be going)
    if (textfieldComponent != nullptr && textfieldComponent->isEditing())
        textfieldComponent->endEdit (false);
}
