// LabelCustomComponent: the text cell editor of a data view. It shows the
// cell's text in an editable label and adds, by option bits, a button (file
// chooser or text editor window), an icon, arrows with a menu of values or
// units, and dragging numbers with the mouse. Edits reach the client as the
// cell's new value between begin-change and end-change reports.
// Main thread only.
#pragma once

#include "jpatcherlib/dataview/DataTableComponent.h"

class LabelCustomComponent;

// The label of a text cell: edits open on a double click (unless the cell
// forbids it) or through showEditor, which asks the client first.
class BoxyLabel final : public juce::Label,
                        private juce::Timer
{
public:
    explicit BoxyLabel (LabelCustomComponent& owner);
    ~BoxyLabel() override;

    // Opens the editor when the client lets the cell be edited, and records
    // the cell as the view's edit cell.
    void showEditor();
    void setText (const juce::String& text, bool notify);

    // A number drag: begins at a screen y, steps to another, ends.
    void beginDrag (int screenY);
    void dragTo (int screenY);
    void endDrag();
    bool isDragging() const noexcept { return dragging; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void inputAttemptWhenModal() override;

    bool dragNumber = false;
    bool dragFloat = false;

protected:
    juce::TextEditor* createEditorComponent() override;
    void textWasEdited() override;

private:
    void timerCallback() override;

    LabelCustomComponent& owner;
    bool dragging = false;
    bool released = true;
    int lastDragY = 0;
    int dragIntValue = 0;
    double dragFloatValue = 0;
    juce::Point<int> mouseDownScreen;
    juce::MouseCursor savedCursor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BoxyLabel)
};

class BoxyTextButton final : public juce::TextButton
{
public:
    using juce::TextButton::TextButton;
    juce::Font getFont();
};

class LabelCustomComponent final : public DataTableComponent,
                                   private juce::Button::Listener
{
public:
    LabelCustomComponent (DataViewComponent& owner, long options);
    ~LabelCustomComponent() override;

    void setState() override;
    void notifyDrag() override;
    bool returnKeyPressed() override;
    void edit() override;
    bool isEditing() override;
    bool shouldNotPaint() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void lookAndFeelChanged() override;

    // The label has been edited: its text becomes the cell's value.
    void labelTextChanged (juce::Label*);
    // Offers the client's values or units in a menu (options 0x80, 0x800).
    void showValueMenu();

    BoxyLabel& getLabel() noexcept { return *label; }
    juce::TextButton* getButton() noexcept { return button.get(); }
    int getButtonWidth() const noexcept { return buttonWidth; }

    // The file or folder chooser of the "choose" button and the text editor
    // window of the "edit" button: replaceable, so a program with no display
    // can answer for the user. Each answers false when cancelled.
    static std::function<bool (bool folder, juce::File& chosen)> chooseFile;
    static std::function<bool (const juce::String& text, const juce::String& description, juce::String& edited)>
        editText;

private:
    void buttonClicked (juce::Button*) override;
    void chooseAndStore();
    void editInWindow();
    int unitX() const;

    std::unique_ptr<BoxyLabel> label;
    std::unique_ptr<BoxyTextButton> button;
    int buttonWidth = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LabelCustomComponent)
};
