// jpatcherlib/windows/NameAndPasswordContentComponent.h: the content of the
// name-and-password dialog: a title, "Name:" and "Password:" with their
// editors, "Remember Me", "Cancel" and "Connect". Every edit is copied into
// the caller's outputs at once; return or "Connect" ends the enclosing modal
// dialog with 1, escape or "Cancel" with 0. Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class NameAndPasswordContentComponent final : public juce::Component,
                                              public juce::Button::Listener,
                                              public juce::TextEditor::Listener
{
public:
    NameAndPasswordContentComponent (const juce::String& title, const juce::String& nameLabel,
                                     const juce::String& passwordLabel, juce::String& name, juce::String& password,
                                     bool& remember, const juce::String& rememberText,
                                     const juce::String& cancelText, const juce::String& connectText);
    ~NameAndPasswordContentComponent() override;

    void resized() override;
    void buttonClicked (juce::Button*) override;
    void textEditorTextChanged (juce::TextEditor&) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;
    void textEditorFocusLost (juce::TextEditor&) override {}

    juce::TextEditor& getNameEditor() noexcept { return nameEditor; }
    juce::TextEditor& getPasswordEditor() noexcept { return passwordEditor; }
    juce::ToggleButton& getRememberButton() noexcept { return rememberButton; }
    juce::TextButton& getCancelButton() noexcept { return cancelButton; }
    juce::TextButton& getConnectButton() noexcept { return connectButton; }
    juce::Label& getNameLabel() noexcept { return nameLabel; }
    // The answer given when no modal dialog encloses the content (tests): -1 none yet.
    int getAnswer() const noexcept { return answer; }

private:
    void finish (int result);

    juce::Label titleLabel, nameLabel, passwordLabel;
    juce::TextEditor nameEditor, passwordEditor;
    juce::ToggleButton rememberButton;
    juce::TextButton cancelButton, connectButton;
    juce::String& name;
    juce::String& password;
    bool& remember;
    int answer = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NameAndPasswordContentComponent)
};
