// jpatcherlib/windows/ModalEditorWindow.h: a small resizable window for a
// text too long for its box or cell: a label, a multi-line editor, OK and
// Cancel. It opens 25 pixels right of and below the component it edits for
// and follows that component; callers run it modally and read the text when
// the result is 1 (OK), 0 being Cancel. Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class ModalEditorWindow;

class ModalEditorComponent final : public juce::Component,
                                   private juce::Button::Listener,
                                   private juce::TextEditor::Listener
{
public:
    ModalEditorComponent (ModalEditorWindow& window, const juce::String& text, const juce::String& label,
                          bool returnConfirms);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    juce::TextEditor& getEditor() noexcept { return editor; }
    juce::TextButton& getOKButton() noexcept { return okButton; }
    juce::TextButton& getCancelButton() noexcept { return cancelButton; }

private:
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;
    void buttonClicked (juce::Button*) override;

    // Return and Escape reach the buttons at once (the toolkit's own notices come later).
    class Editor final : public juce::TextEditor
    {
    public:
        explicit Editor (ModalEditorComponent& o) : owner (o) {}
        bool keyPressed (const juce::KeyPress&) override;

    private:
        ModalEditorComponent& owner;
    };

    Editor editor;
    juce::TextButton okButton, cancelButton;
    juce::Label label;
    ModalEditorWindow& window;
    juce::Point<int> windowAtPress;
    bool returnConfirms;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModalEditorComponent)
};

class ModalEditorWindow final : public juce::ResizableWindow,
                                private juce::ComponentMovementWatcher
{
public:
    ModalEditorWindow (juce::Component& over, const juce::String& text, const juce::String& label, bool returnConfirms);
    ~ModalEditorWindow() override;

    void getEditorText (juce::String& out) const;
    ModalEditorComponent& getPanel() const noexcept { return *panel; }
    // How the window's modal state ended: 1 OK, 0 Cancel, -1 not yet.
    int getResult() const noexcept { return result; }
    void finish (int r);

private:
    void componentMovedOrResized (bool wasMoved, bool wasResized) override;
    void componentPeerChanged() override {}
    void componentVisibilityChanged() override {}
    void placeOver();

    juce::Component& over;
    ModalEditorComponent* panel;   // the content; owned by the window
    int result = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModalEditorWindow)
};
