// The code editor bundle the text editor window and the code box share: a
// document, its tokeniser, and a code editor with a line-number gutter and
// error annotations. Each bundle belongs to one kernel object (a text editor
// or a code box), which it tells about pastes, Escape and its dirty state.
// Main thread only.
#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>
#include <vector>

#include "qor/qor_types.h"

struct dictionary;
class JedCodeEditorComponent;

// What the code editor tells beyond the toolkit's own notices.
class JedCodeEditorListener
{
public:
    virtual ~JedCodeEditorListener() = default;
    virtual void codeEditorFirstLineChanged (JedCodeEditorComponent&) = 0;
    virtual void codeEditorFontChanged (JedCodeEditorComponent&) = 0;
};

class JedCodeEditorComponent : public juce::CodeEditorComponent, public juce::ChangeBroadcaster
{
public:
    // Hears the command-Return key (a code box evaluates its text then).
    class JedListener
    {
    public:
        virtual ~JedListener() = default;
        virtual void evaluate() {}
    };

    JedCodeEditorComponent (juce::CodeDocument&, juce::CodeTokeniser*);
    ~JedCodeEditorComponent() override;

    void setObject (t_object* o) noexcept { object = o; }
    t_object* getObject() const noexcept { return object; }
    juce::CodeTokeniser* getTokeniser() const noexcept { return tokeniser; }

    void addJedListener (JedListener* l) { jedListeners.addIfNotAlreadyThere (l); }
    void removeJedListener (JedListener* l) { jedListeners.removeFirstMatchingValue (l); }
    void addEditorListener (JedCodeEditorListener* l) { editorListeners.addIfNotAlreadyThere (l); }
    void removeEditorListener (JedCodeEditorListener* l) { editorListeners.removeFirstMatchingValue (l); }

    // Sets the font and tells the editor listeners.
    void setEditorFont (const juce::Font&);

    bool keyPressed (const juce::KeyPress&) override;
    void handleReturnKey() override { insertNewLine(); }
    // Return: a line break, and with a tokeniser the indentation of code.
    virtual void insertNewLine();
    // Widens [start, end) around a double-clicked place to the token there.
    virtual void detectToken (int& start, int& end);
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void editorViewportPositionChanged() override;
    // Inserts the clipboard's text at the caret (a compressed patcher decompressed).
    void handlePaste();

    // Marked stretches of text (lines and columns from 0), drawn over the text.
    void addHighlightRange (int startLine, int startColumn, int endLine, int endColumn);
    void clearHighlightRanges();
    int getNumHighlightRanges() const noexcept { return (int) highlights.size(); }
    void paintOverChildren (juce::Graphics&) override;

private:
    t_object* object = nullptr;
    juce::CodeTokeniser* tokeniser;
    juce::Array<JedListener*> jedListeners;
    juce::Array<JedCodeEditorListener*> editorListeners;
    // Calls every listener still registered when its turn comes.
    template <typename Fn>
    void tellEditorListeners (Fn fn)
    {
        const auto copy = editorListeners;
        for (auto* l : copy)
            if (editorListeners.contains (l))
                fn (*l);
    }
    int lastFirstLine = 0;
    struct Highlight
    {
        int startLine, startColumn, endLine, endColumn;
    };
    std::vector<Highlight> highlights;
};

class JedCodeAnnotationComponent;
class JedCodeAnnotation;

class JedLineNumberComponent : public juce::Component, public JedCodeEditorListener
{
public:
    explicit JedLineNumberComponent (JedCodeEditorComponent&);
    ~JedLineNumberComponent() override;
    int determineWidth();
    int getDigits() const noexcept { return digits; }
    void paint (juce::Graphics&) override;
    void codeEditorFirstLineChanged (JedCodeEditorComponent&) override { repaint(); }
    void codeEditorFontChanged (JedCodeEditorComponent&) override { repaint(); }

private:
    JedCodeEditorComponent& editor;
    int digits = 4;
};

// The red badge at the start of an annotated line; a click hides or shows its bar.
class JedCodeAnnotationButtonComponent : public juce::Component
{
public:
    explicit JedCodeAnnotationButtonComponent (JedCodeAnnotation& a) : annotation (a) {}
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool isBarShown() const noexcept { return barShown; }

private:
    JedCodeAnnotation& annotation;
    bool barShown = true;
};

// The message bar across an annotated line; clicks pass through to the editor.
class JedCodeAnnotationLineComponent : public juce::Component
{
public:
    explicit JedCodeAnnotationLineComponent (JedCodeAnnotation& a) : annotation (a) {}
    bool hitTest (int, int) override { return false; }
    void paint (juce::Graphics&) override;

private:
    JedCodeAnnotation& annotation;
};

class JedCodeAnnotation : public JedCodeEditorListener
{
public:
    enum AnnotationType { error = 0, warning = 1 };

    JedCodeAnnotation (JedCodeAnnotationComponent&, AnnotationType, const juce::String& message, int line, int column);
    ~JedCodeAnnotation() override;

    void setDescription (const juce::String&);
    // Shows badge and bar at the annotated line while it is on screen, else hides them.
    void updateComponents();
    void codeEditorFirstLineChanged (JedCodeEditorComponent&) override { updateComponents(); }
    void codeEditorFontChanged (JedCodeEditorComponent&) override { updateComponents(); }

    AnnotationType getType() const noexcept { return type; }
    const juce::String& getMessage() const noexcept { return message; }
    const juce::String& getDescription() const noexcept { return description; }
    bool hasDescription() const noexcept { return described; }
    int getLine() const noexcept { return line; }
    int getColumn() const noexcept { return column; }
    JedCodeAnnotationButtonComponent& getButton() noexcept { return *button; }
    JedCodeAnnotationLineComponent& getBar() noexcept { return *bar; }
    JedCodeAnnotationComponent& getOwner() noexcept { return owner; }

private:
    JedCodeAnnotationComponent& owner;
    std::unique_ptr<JedCodeAnnotationButtonComponent> button;
    std::unique_ptr<JedCodeAnnotationLineComponent> bar;
    AnnotationType type;
    juce::String message, description;
    bool described = false;
    int line, column;
};

class JedCodeAnnotationComponent : public juce::Component, public JedCodeEditorListener
{
public:
    JedCodeAnnotationComponent (juce::CodeDocument&, juce::CodeTokeniser*);
    ~JedCodeAnnotationComponent() override;

    JedCodeAnnotation* addAnnotation (JedCodeAnnotation::AnnotationType, const juce::String& message, int line, int column);
    void clearAnnotations();
    void updateAnnotations();
    int getNumAnnotations() const noexcept { return annotations.size(); }
    JedCodeAnnotation* getAnnotation (int i) const noexcept { return annotations[i]; }
    JedCodeEditorComponent* getEditor() const noexcept { return editor.get(); }
    JedLineNumberComponent* getLineNumberComponent() const noexcept { return gutter.get(); }

    void resized() override;
    void codeEditorFirstLineChanged (JedCodeEditorComponent&) override {}
    void codeEditorFontChanged (JedCodeEditorComponent&) override;

private:
    std::unique_ptr<JedCodeEditorComponent> editor;
    std::unique_ptr<JedLineNumberComponent> gutter;
    juce::OwnedArray<JedCodeAnnotation> annotations;
};

// An error dictionary ("type", "msg", "line", "col", "description") as an annotation.
JedCodeAnnotation* annotation_component_add_annotation_to_editor (JedCodeAnnotationComponent*, struct dictionary*);

// A copy of the error dictionary a "seterror" message carries (one object
// atom); null when it carries none.
struct dictionary* annotation_copyerror (long ac, t_atom* av);

// Every tab expanded to the spaces that reach the next multiple of the tab size.
juce::String convertTabs (const juce::String& text, int tabSize);

class JedTextEditor : public juce::CodeDocument::Listener
{
public:
    explicit JedTextEditor (t_object* object);
    ~JedTextEditor() override;

    // Replaces the whole text (undoable); reset also clears the undo history,
    // sets the save point and the object's dirty flag to 0. The caret goes to 0.
    void setText (const juce::String& text, bool flag, bool reset);
    void setCaretPosition (int characterIndex);
    // CR LF and lone CR become LF (undoable, save point kept).
    void normalize();
    // The tokeniser for the object's "syntax": ".cpp", ".js", ".fyxexpr", ".lua", else none.
    static std::unique_ptr<juce::CodeTokeniser> createTokeniserFromType (t_object* object);

    juce::CodeDocument& getDocument() noexcept { return document; }
    JedCodeAnnotationComponent* getAnnotationComponent() const noexcept { return annotations.get(); }
    JedCodeEditorComponent* getEditor() const noexcept { return annotations->getEditor(); }
    juce::CodeTokeniser* getTokeniser() const noexcept { return tokeniser.get(); }

    void codeDocumentTextInserted (const juce::String&, int) override { codeDocumentChanged(); }
    void codeDocumentTextDeleted (int, int) override { codeDocumentChanged(); }
    void codeDocumentChanged();

private:
    t_object* object;
    juce::CodeDocument document;
    std::unique_ptr<juce::CodeTokeniser> tokeniser;
    std::unique_ptr<JedCodeAnnotationComponent> annotations;
};
