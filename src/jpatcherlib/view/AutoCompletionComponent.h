// jpatcherlib/view/AutoCompletionComponent.h: the completion popup of an
// object box's text while it is typed. It asks the box (its source) for the
// token under the caret and for matches, lists class names in three sections
// ("Text Completion", "Name Matches", "Descriptions and Tags") while the
// caret is in the first word, else the class's arguments and attributes, and
// may fill in the rest of the best class name, selected. It never takes the
// keyboard focus: keys reach it as notices from the text-field component. It
// goes on the desktop (below the editor) only when the editor is on screen.
// Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "qor/qor_types.h"

class TextfieldComponent;
struct t_ac_argument;
struct t_ac_attribute;

class AutoCompletionComponent final : public juce::Component,
                                      public juce::ListBoxModel,
                                      private juce::ComponentMovementWatcher
{
public:
    AutoCompletionComponent (TextfieldComponent* field, juce::TextEditor* editor, t_object* source);
    ~AutoCompletionComponent() override;

    // --- notices from the text-field component ---
    // A key's notice comes before the change the key made; finishKey ends
    // the key (the text-field component calls it once the change is handled).
    void notifyKeyPressed (const juce::KeyPress&);
    void finishKey();
    void notifyMouseDown();
    void notifyTextChanged();
    bool handleSpaceBar();
    bool listBoxVisible() const noexcept { return listShown; }
    void tryToComplete (bool autofill);

    // --- what the list shows (also for tests) ---
    struct Row
    {
        int section;          // index of the section
        int index;            // row within the section, -1 for the header
        juce::String text, detail;
    };
    int getTokenMode() const noexcept { return tokenMode; }
    const std::vector<Row>& getRows() const noexcept { return rows; }
    juce::StringArray getSectionNames (int section) const;
    int getSelectedRow() const noexcept { return selected; }
    juce::String getDescription() const { return description; }
    // Chooses a row as a click does (the index into getRows).
    void chooseRow (int row);

    void paint (juce::Graphics&) override;
    void resized() override;

    static int windowHSize, windowVSize;

private:
    struct Query
    {
        t_symbol** names = nullptr;
        t_symbol** roles = nullptr;
        long count = 0;
        void reset();
    };

    void classNameCompletion();
    void argumentsCompletion (int previousMode);
    void fetchClassInfo (const juce::String& className);
    void autofill();
    long nameAutocomplete (const juce::String& name, bool select);
    void attributeAutocomplete (const juce::String& completion);
    void rebuildRows();
    void updateListBox (bool show);
    void removeListBox();
    void select (int row);
    void selectStep (int delta);
    void completeWithRow (int row);
    void setEditorText (const juce::String& text);
    void placeWindow();
    void freeRecords();

    // juce::ListBoxModel
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;
    // juce::ComponentMovementWatcher
    void componentMovedOrResized (bool wasMoved, bool wasResized) override;
    void componentPeerChanged() override {}
    void componentVisibilityChanged() override {}

    TextfieldComponent* field;
    juce::TextEditor* editor;
    t_object* source;
    std::unique_ptr<juce::ListBox> list;
    std::vector<Row> rows;
    bool listShown = false;
    int shownMode = -1;   // the token mode of the rows shown
    juce::String savedText, description;
    bool backspace = false, skip = false, autofilled = false, keyCompletionDue = false;
    int tokenMode = 0;
    int selected = -1;   // index into rows; -1: the top (the typed text)
    Query queries[3];
    bool infoFlag = false;
    juce::String infoClassName;
    t_ac_argument* arguments = nullptr;
    long argumentCount = 0;
    t_ac_attribute* attributes = nullptr;
    long attributeCount = 0, markedCount = 0;
    juce::String attributeFilter;
    int placedEditorHeight = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoCompletionComponent)
};
