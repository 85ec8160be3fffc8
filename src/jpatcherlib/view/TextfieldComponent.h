// jpatcherlib/view/TextfieldComponent.h: the text of one box in one view, a
// child of the box's component covering the box less the text field's
// margins. While the text is not edited it paints the text field (its
// "paint", laid out and clipped to this component); while editing, a text
// editor lies over it, reports every change to the box as it happens, feeds
// the object box's completion popup and ends by handing the text to the
// box. Main thread only.
//
// Change notices are taken synchronously, right after each key, edit command
// or inserted text, by comparing the editor's text with the last one seen
// (the toolkit posts its own notice for later): a keystroke reaches the box,
// its size and the completions before the next event.
#pragma once

#include <memory>
#include <optional>

#include "jpatcherlib/view/ZoomableComponent.h"
#include "qor/qor_types.h"

class BoxComponent;
class TextfieldComponent;
class AutoCompletionComponent;

// The toolkit editor over the box's text while editing.
class TextfieldTextEditor final : public juce::TextEditor
{
public:
    TextfieldTextEditor (BoxComponent* box, TextfieldComponent* field);

    bool keyPressed (const juce::KeyPress&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void insertTextAtCaret (const juce::String& text) override;

    // What the last entry inserted (typing or paste), for "textfield_inserted".
    const juce::String& getTextInsertedByTextEntry() const noexcept { return lastInserted; }
    // Undo and redo availability, counted by this editor (the toolkit keeps its own private).
    bool canUndo() const noexcept { return undoable > 0; }
    bool canRedo() const noexcept { return redoable > 0; }
    // The text changed after the last key: counts it for undo and redo.
    void noteTextChanged();

private:
    bool handleKey (const juce::KeyPress&);

    BoxComponent* box;
    TextfieldComponent* field;
    juce::String lastInserted;
    int undoable = 0, redoable = 0;
    enum class KeyKind { none, edit, undo, redo } lastKey = KeyKind::none;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TextfieldTextEditor)
};

// Hides the mouse pointer while the user types, until it moves by 4 pixels
// or more, or a button is pressed. One instance, made on first use.
class MouseHider final : public juce::MouseListener
{
public:
    static void hideUntilMouseMoves();
    static bool isHidden() noexcept { return instance != nullptr && instance->hidden; }
    ~MouseHider() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;

private:
    MouseHider() = default;
    void show();

    static MouseHider* instance;
    bool hidden = false;
    juce::Point<int> where;
};

class TextfieldComponent final : public ZoomableComponent
{
public:
    TextfieldComponent (BoxComponent* owner, t_object* textfield, bool entryThroughController);
    ~TextfieldComponent() override;

    void paint (juce::Graphics&, const juce::AffineTransform&) override;
    void getBoundsCanvasRelative (double& x, double& y, double& w, double& h) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    // The text cursor, made when the mouse first comes over a text field: the
    // first one made opens the display's cursor theme, which a window showing
    // its boxes need not wait for.
    juce::MouseCursor getMouseCursor() override;

    // Bounds from the box's rectangle less the margins, on the box's pixel grid.
    void updateTextBounds();
    void updateMouseInterception();

    // Editing: begin with an optional starting key; end hands the text to the
    // box (commit) or only closes the editor (when the box goes away).
    void beginEdit (const juce::KeyPress* key);
    void endEdit (bool commit = true);
    bool isEditing() const noexcept { return editor != nullptr; }
    TextfieldTextEditor* getEditor() const noexcept { return editor.get(); }
    AutoCompletionComponent* getAutoCompletion() const noexcept { return autocompletion.get(); }
    // Re-applies the text field's settings, font, colours and text to the editor.
    void applyEditorSettings (bool firstTime);
    // Runs the change step when the editor's text differs from the last seen.
    void checkTextChanged();
    t_object* getTextfield() const noexcept { return textfield; }

    // The first 15 characters the last entry inserted, zero-terminated; bound
    // to "textfield_inserted" only while the box's "settext" runs.
    static wchar_t s_insertedBuffer[16];

private:
    void textChangedStep();
    void applyEditorText (bool firstTime);
    juce::Font editorFont();

    struct Settings
    {
        char readonly = -1, wordwrap = -1, autoscroll = -1, justification = -1;
        double red = -1, green = -1, blue = -1, alpha = -1;
        // made only once the text is edited: a toolkit font costs every box shown
        std::optional<juce::Font> font;
        juce::Rectangle<int> bounds;
        bool operator== (const Settings& o) const
        {
            return readonly == o.readonly && wordwrap == o.wordwrap && autoscroll == o.autoscroll
                   && justification == o.justification && red == o.red && green == o.green && blue == o.blue
                   && alpha == o.alpha && font == o.font && bounds == o.bounds;
        }
    };
    Settings applied;
    struct FontKey
    {
        t_symbol* name = nullptr;
        long face = -1;
        double height = -1;
        std::optional<juce::Font> font;
    } fontKey;

    BoxComponent* owner;
    std::unique_ptr<TextfieldTextEditor> editor;
    std::unique_ptr<AutoCompletionComponent> autocompletion;
    t_object* textfield;
    juce::String seenText;
    bool textChanged = false;
    bool entryThroughController = false;
    bool beganByClick = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TextfieldComponent)
};
