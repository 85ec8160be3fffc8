// jpatcherlib/windows/ModalEditorWindow.cpp: see the header. Main thread only.
#include "jpatcherlib/windows/ModalEditorWindow.h"

#include "core/object/debug_check.h"
#include "qor/qor.h"

namespace {

// The opening size, and the distance in x and y from the edited component's top left corner to the
// window's; the same distance is used again when the window follows that component.
constexpr int kWidth = 418, kHeight = 260, kOffset = 25;

// Looks the family up in the preferences at each call; a missing or empty name falls back to
// JUCE's default sans serif, so the font is never built without a family.
juce::Font editorFont()
{
    t_symbol* name = preferences_getsym ("system_fontname");
    const juce::String family = name != nullptr && name->s_name[0] ? juce::String::fromUTF8 (name->s_name)
                                                                  : juce::Font::getDefaultSansSerifFontName();
    return juce::Font (family, 13.0f, juce::Font::plain);
}

}  // namespace

// ---------------------------------------------------------------------------
// The panel

ModalEditorComponent::ModalEditorComponent (ModalEditorWindow& w, const juce::String& text, const juce::String& labelText,
                                            bool confirms)
    : editor (*this), okButton ("OK"), cancelButton ("Cancel"), label ({}, labelText), window (w), returnConfirms (confirms)
{
    addAndMakeVisible (editor);
    editor.setFont (editorFont());
    editor.setMultiLine (true, true);
    editor.setText (text, true);
    // When Return stands for OK it must not also put a line break into the text; otherwise Return
    // is ordinary typing in this multi-line editor.
    editor.setReturnKeyStartsNewLine (! confirms);
    editor.setBorder (juce::BorderSize<int> (1));
    editor.setScrollbarsShown (true);
    editor.addListener (this);
    // buttonClicked() tells the buttons apart by these names, not by pointer, so a name changed
    // here must be changed there too or its button stops ending the window.
    okButton.setName ("OK");
    cancelButton.setName ("Cancel");
    for (auto* b : { &okButton, &cancelButton })
    {
        addAndMakeVisible (b);
        b->addListener (this);
    }
    addAndMakeVisible (label);
}

void ModalEditorComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    // In a panel of 418 by 260 the editor gets 375 by 169, OK spans x 344 to 395 and Cancel 285 to
    // 336, both at y 224. The buttons hang on the right and bottom edges, so only the editor grows
    // with the window.
    editor.setBounds (21, 44, w - 43, h - 91);
    okButton.setBounds (w - 74, h - 36, 51, 18);
    cancelButton.setBounds (w - 133, h - 36, 51, 18);
    label.setBounds (21, 17, (int) (label.getFont().getStringWidthFloat (label.getText()) + 7), 18);
}

void ModalEditorComponent::paint (juce::Graphics& g)
{
    // The frame lies one pixel outside the editor, since the panel paints before its children and
    // the editor would cover anything drawn within its own bounds.
    g.setColour (juce::Colours::black);
    g.drawRect (editor.getBounds().expanded (1), 1);
}

// Keeps the window's position at the press. mouseDrag() adds the whole offset since the press to
// it; adding that to the current position would count earlier movement twice.
void ModalEditorComponent::mouseDown (const juce::MouseEvent&)
{
    windowAtPress = window.getPosition();
}

void ModalEditorComponent::mouseDrag (const juce::MouseEvent& e)
{
    window.setTopLeftPosition (windowAtPress + e.getOffsetFromDragStart());
}

// Takes plain Escape and Return before the TextEditor sees them and passes them on as button
// clicks. With a modifier such as Shift, Return does not match and goes to the TextEditor.
bool ModalEditorComponent::Editor::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        owner.buttonClicked (&owner.cancelButton);
        return true;
    }
    if (key == juce::KeyPress::returnKey && owner.returnConfirms)
    {
        owner.buttonClicked (&owner.okButton);
        return true;
    }
    return juce::TextEditor::keyPressed (key);
}

void ModalEditorComponent::textEditorReturnKeyPressed (juce::TextEditor&)
{
    if (returnConfirms)
        buttonClicked (&okButton);
}

void ModalEditorComponent::textEditorEscapeKeyPressed (juce::TextEditor&)
{
    buttonClicked (&cancelButton);
}

void ModalEditorComponent::buttonClicked (juce::Button* b)
{
    if (b->getName() == "OK")
        window.finish (1);
    else if (b->getName() == "Cancel")
        window.finish (0);
}

// ---------------------------------------------------------------------------
// The window

ModalEditorWindow::ModalEditorWindow (juce::Component& c, const juce::String& text, const juce::String& labelText,
                                      bool returnConfirms)
    : juce::ResizableWindow ({}, juce::Colours::white, true), juce::ComponentMovementWatcher (&c), over (c)
{
    QOR_ASSERT_MAIN_THREAD();
    setWantsKeyboardFocus (false);
    setResizable (true, true);
    panel = new ModalEditorComponent (*this, text, labelText, returnConfirms);
    // The window now owns and deletes the panel, so the raw pointer is good for as long as the
    // window lives. With false the window does not take its size from the panel; placeOver() sets
    // it next.
    setContentOwned (panel, false);
    placeOver();
}

ModalEditorWindow::~ModalEditorWindow()
{
    QOR_ASSERT_MAIN_THREAD();
}

// Shifts the window back when it would pass the right or bottom of the work area. With an area
// ending at 1440, 900 and a component at 1200, 700, the wish is 1225, 725; 725 + 260 passes 900,
// so y becomes 640, and 1225 + 418 passes 1440, so x becomes 1022.
void ModalEditorWindow::placeOver()
{
    const auto p = over.getScreenPosition();
    int x = p.x + kOffset, y = p.y + kOffset;
    if (const auto* d = juce::Desktop::getInstance().getDisplays().getDisplayForPoint (p))
    {
        const auto area = d->userArea;
        if (y + kHeight > area.getBottom())
            y = area.getBottom() - kHeight;
        if (x + kWidth > area.getRight())
            x = area.getRight() - kWidth;
    }
    setBounds (x, y, kWidth, kHeight);
}

// Moves only the top left corner, so a size the user has chosen is kept. A mere resize of the
// component leaves the window where it is.
void ModalEditorWindow::componentMovedOrResized (bool wasMoved, bool)
{
    if (! wasMoved)
        return;
    setTopLeftPosition (over.getScreenPosition() + juce::Point<int> (kOffset, kOffset));
    toFront (true);
}

void ModalEditorWindow::getEditorText (juce::String& out) const
{
    out = panel->getEditor().getText();
}

// Stores the result before leaving the modal state, so code run by the exit can already read it
// through getResult(). Outside a modal state only the result is kept.
void ModalEditorWindow::finish (int r)
{
    result = r;
    if (isCurrentlyModal())
        exitModalState (r);
}
