// The content of a text editor window: the find bar on top, the code editor
// bundle, and a status line at the bottom that shows the line under the
// pointer, the caret's line and the owner's error status, which can be
// clicked to jump to the line it names. Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "jpatcherlib/editor/FindComponent.h"
#include "jpatcherlib/editor/JedTextEditor.h"

class JedLineComponent : public juce::Component, public juce::ChangeListener
{
public:
    JedLineComponent (t_object* object, JedTextEditor&);
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    // The text the status line shows at the left, and the owner's error status.
    juce::String getLineText() const;
    juce::String getErrorStatus() const;
    int getHoveredLine() const noexcept { return hoveredLine; }
    int getCaretLine() const noexcept { return caretLine; }
    bool isOverErrorStatus() const noexcept { return overErrorStatus; }

private:
    int errorStatusWidth (const juce::String& status) const;
    bool updateCaretLine();

    t_object* object;
    JedTextEditor& editor;
    int hoveredLine = -1;
    int caretLine = -1;
    bool overErrorStatus = false;
};

class JedFrameComponent : public juce::Component
{
public:
    explicit JedFrameComponent (t_object* object);
    ~JedFrameComponent() override;

    // Builds (and, for a new syntax, rebuilds) the editor, find bar and status line.
    void makeEditorComponents();
    void deleteEditorComponents();
    void resized() override;

    JedTextEditor* getTextEditor() const noexcept { return editor.get(); }
    FindComponent* getFindBar() const noexcept { return findBar.get(); }
    JedLineComponent* getStatusLine() const noexcept { return statusLine.get(); }

private:
    t_object* object;
    std::unique_ptr<JedTextEditor> editor;
    std::unique_ptr<FindComponent> findBar;
    std::unique_ptr<JedLineComponent> statusLine;
};
