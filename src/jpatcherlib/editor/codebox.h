// The code box ("codebox", namespace "box"): an editable block of program
// text inside a patcher, shown in every view by a CodeBoxComponent (a code
// editor with line numbers and error annotations in a frame titled "CodeBox"
// with a compile button). Its text is saved in the box dictionary as "code".
// Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "core/object/internal_linkage.h"
#include "jpatcherlib/editor/JedTextEditor.h"
#include "qor/qor_types.h"

class CodeBoxComponent : public juce::Component, public JedCodeEditorComponent::JedListener
{
public:
    explicit CodeBoxComponent (t_object* box);
    ~CodeBoxComponent() override;

    void setMargin (int m) { margin = m; resized(); }
    void setInsideBar (bool b) noexcept { insideBar = b; }
    bool isInsideBar() const noexcept { return insideBar; }
    void zoomTo (float z);
    float getZoom() const noexcept { return zoom; }
    JedTextEditor& getTextEditor() noexcept { return *editor; }

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void evaluate() override;

    bool isCompileHovered() const noexcept { return compileHovered; }
    // The compile button's hit area.
    juce::Rectangle<float> compileArea() const;

private:
    t_object* box;
    std::unique_ptr<JedTextEditor> editor;
    int margin = 0;
    float zoom = 1.0f;
    float baseFontHeight;
    bool compileHovered = false;
    bool compilePressed = false;
    bool insideBar = false;
};

QOR_BEGIN_C
// Defines the class (once); the text editor's class set-up calls it.
QOR_INTERNAL void codebox_initclass(void);
QOR_END_C

// The component a code box shows in a view (null when none).
CodeBoxComponent* codebox_getcomponent(t_object* box, t_object* view);
