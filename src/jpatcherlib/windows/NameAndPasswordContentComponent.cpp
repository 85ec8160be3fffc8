// jpatcherlib/windows/NameAndPasswordContentComponent.cpp: see the header.
// The layout is fixed in pixels for the 430 by 220 dialog; the labels are
// right-aligned to x 170 at their text width.
#include "jpatcherlib/windows/NameAndPasswordContentComponent.h"

namespace {

// The two editors share one look and kept for the program's life.
juce::LookAndFeel& editorLook()
{
    // Built when the first dialog asks for it, and it outlives the editors that point to it.
    static juce::LookAndFeel_V4 look;
    return look;
}

int textWidth (const juce::Label& l)
{
    return l.getFont().getStringWidth (l.getText());
}

}  // namespace

NameAndPasswordContentComponent::NameAndPasswordContentComponent (const juce::String& title, const juce::String& nameText,
                                                                  const juce::String& passwordText, juce::String& n,
                                                                  juce::String& p, bool& r,
                                                                  const juce::String& rememberText,
                                                                  const juce::String& cancelText,
                                                                  const juce::String& connectText)
    : titleLabel ({}, title), nameLabel ({}, nameText), passwordLabel ({}, passwordText),
      passwordEditor ("password", static_cast<juce::juce_wchar> (8226)), rememberButton (rememberText),
      cancelButton (cancelText), connectButton (connectText), name (n), password (p), remember (r)
{
    for (juce::Component* c : { static_cast<juce::Component*> (&titleLabel), static_cast<juce::Component*> (&nameLabel),
                                static_cast<juce::Component*> (&passwordLabel), static_cast<juce::Component*> (&nameEditor),
                                static_cast<juce::Component*> (&passwordEditor), static_cast<juce::Component*> (&rememberButton),
                                static_cast<juce::Component*> (&cancelButton), static_cast<juce::Component*> (&connectButton) })
        addAndMakeVisible (c);
    titleLabel.setFont (juce::Font (15.0f, juce::Font::bold));
    nameLabel.setJustificationType (juce::Justification::centredRight);
    passwordLabel.setJustificationType (juce::Justification::centredRight);
    for (auto* e : { &nameEditor, &passwordEditor })
    {
        e->setLookAndFeel (&editorLook());
        e->addListener (this);
    }
    // name, password and remember are references to the caller's variables, which must outlive
    // this panel. They supply the first texts here and receive later edits; false keeps this
    // filling from being reported as an edit.
    nameEditor.setText (name, false);
    passwordEditor.setText (password, false);
    // The box starts ticked whatever the caller's variable held. No notification is sent, so
    // buttonClicked() does not run and the variable has to be set by hand.
    rememberButton.setToggleState (true, juce::dontSendNotification);
    remember = true;
    for (juce::Button* b : { static_cast<juce::Button*> (&rememberButton), static_cast<juce::Button*> (&cancelButton),
                             static_cast<juce::Button*> (&connectButton) })
        b->addListener (this);
    // Setting the size calls resized(), which places the children.
    setSize (430, 220);
}

NameAndPasswordContentComponent::~NameAndPasswordContentComponent()
{
    // Detaches the editors from the shared look before they are destroyed, as the look lives on
    // after them.
    nameEditor.setLookAndFeel (nullptr);
    passwordEditor.setLookAndFeel (nullptr);
}

void NameAndPasswordContentComponent::resized()
{
    titleLabel.setBounds (50, 24, getWidth() - 100, 46);
    // A label text 60 pixels wide gives a box from x 110 to 175, 5 pixels short of the editors at
    // 180; longer texts grow to the left.
    const int nw = textWidth (nameLabel), pw = textWidth (passwordLabel);
    nameLabel.setBounds (170 - nw, 75, nw + 5, 25);
    passwordLabel.setBounds (170 - pw, 105, pw + 5, 25);
    nameEditor.setBounds (180, 75, 230, 25);
    passwordEditor.setBounds (180, 105, 230, 25);
    rememberButton.setBounds (108, 140, 300, 18);
    cancelButton.setBounds (237, 180, 79, 23);
    connectButton.setBounds (330, 180, 79, 23);
}

// Stores the answer first, then ends the modal state of the nearest DialogWindow above. Without
// such a parent only the answer is set.
void NameAndPasswordContentComponent::finish (int result)
{
    answer = result;
    for (auto* c = getParentComponent(); c != nullptr; c = c->getParentComponent())
        if (auto* w = dynamic_cast<juce::DialogWindow*> (c))
        {
            w->exitModalState (result);
            return;
        }
}

// Cancel does not restore the caller's variables, which already hold the edits, so the caller must
// go by the result: 1 for connect, 0 for cancel.
void NameAndPasswordContentComponent::buttonClicked (juce::Button* b)
{
    if (b == &rememberButton)
        remember = rememberButton.getToggleState();
    else if (b == &connectButton)
        finish (1);
    else if (b == &cancelButton)
        finish (0);
}

// Runs for both editors and tells them apart by component name. "password" is the name given to
// passwordEditor in the constructor and must stay the same in both places, or a typed password
// would land in name.
void NameAndPasswordContentComponent::textEditorTextChanged (juce::TextEditor& e)
{
    (e.getName() == "password" ? password : name) = e.getText();
}

// Return in either editor counts as the connect button, even if a field is empty.
void NameAndPasswordContentComponent::textEditorReturnKeyPressed (juce::TextEditor&)
{
    finish (1);
}

// Escape in either editor gives the same result as the cancel button.
void NameAndPasswordContentComponent::textEditorEscapeKeyPressed (juce::TextEditor&)
{
    finish (0);
}
