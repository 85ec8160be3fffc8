// The find bar: two result labels on the left and, from the right, Done, the
// search field, Next, Prev and an optional Select All. It searches nothing
// itself: every user action is a message to its find master, which searches
// and reports back through the calls below. Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "qor/qor_types.h"

class FindComponent;

// The search field: a rounded white field drawn behind its text.
class FindComponentTextEditor final : public juce::TextEditor
{
public:
    void paint (juce::Graphics&) override;
};

// A result label: a press on it tells the find master where the label sits.
class FindComponentLabel final : public juce::Label
{
public:
    FindComponentLabel (FindComponent& owner, const juce::String& name);
    void mouseDown (const juce::MouseEvent&) override;

private:
    FindComponent& owner;
};

class FindComponent : public juce::Component, public juce::TextEditor::Listener, public juce::Button::Listener
{
public:
    explicit FindComponent (bool withSelectAll);
    ~FindComponent() override;

    void setFindMaster (t_object* master) noexcept { findMaster = master; }
    t_object* getFindMaster() const noexcept { return findMaster; }
    unsigned long getFindFlags() const noexcept { return findFlags; }
    void setFindFlags (unsigned long flags) noexcept { findFlags = flags; }
    // Select All, Next and Prev (not Done, not the field).
    void setFindEnablement (bool enabled);
    void setFindResult1Text (const juce::String&);
    void setFindResult2Text (const juce::String&);
    // Sets the field's text without a change notice to the master.
    void setFindText (const juce::String&);
    juce::String getFindText() const;
    // Shows or hides the bar; showing selects the field's text and focuses it.
    void activateFind (bool show);
    void setSelectAllVisible (bool);
    bool isSelectAllVisible() const noexcept { return selectAllShown; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;
    void textEditorFocusLost (juce::TextEditor&) override {}
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorTextChanged (juce::TextEditor&) override;
    void buttonClicked (juce::Button*) override;

    // The children, for owners that listen to them and for tests.
    FindComponentTextEditor& getField() noexcept { return field; }
    juce::TextButton& getSelectAllButton() noexcept { return *selectAllButton; }
    juce::TextButton& getPrevButton() noexcept { return prevButton; }
    juce::TextButton& getNextButton() noexcept { return nextButton; }
    juce::TextButton& getDoneButton() noexcept { return doneButton; }
    FindComponentLabel& getResultLabel1() noexcept { return label1; }
    FindComponentLabel& getResultLabel2() noexcept { return label2; }

private:
    friend class FindComponentLabel;
    // Sends a message without arguments to the master, when there is one.
    void tell (const char* selector);
    // Calls the master's function for a label press with the label's screen point.
    void tellLabel (const char* selector, const juce::Label&);
    void fitLabel (juce::Label&);

    t_object* findMaster = nullptr;
    unsigned long findFlags = 0xffff;
    bool selectAllShown = false;
    FindComponentTextEditor field;
    std::unique_ptr<juce::TextButton> selectAllButton;
    juce::TextButton prevButton, nextButton, doneButton;
    FindComponentLabel label1, label2;
};
