// jpatcherlib/view/PatcherviewMouseListener.h: an object that follows the
// mouse over a patcher view. The record hears the mouse events of the view's
// surface and its children and calls the listening object's methods
// "mousemove", "mouseenter", "mouseleave", "mousedown", "mousedrag",
// "mouseup", "mousedoubleclick" (view, modifiers, x, y) and "mousewheel"
// (view, modifiers, x, y, dx, dy), with canvas coordinates. Also the view's
// messages that reach these records and the file drags offered to the view's
// owner. Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

class PatcherviewMouseListener final : public juce::MouseListener
{
public:
    PatcherviewMouseListener (t_object* view, t_object* listener);
    ~PatcherviewMouseListener() override;

    t_object* getListener() const noexcept { return listener; }

    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

private:
    bool getMouseCoordinatesAndModifiers (const juce::MouseEvent&, double& x, double& y, long& modifiers);
    void sendMouseMessage (const char* selector, const juce::MouseEvent&);

    t_object* view;
    t_object* listener;
    juce::Component::SafePointer<juce::Component> component;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatcherviewMouseListener)
};

// Adds "addmouselistener", "removemouselistener" and the file-drag messages
// to the view class.
void patcherview_input_addmethods (t_class* c);
// Destroys the view's mouse listener records (before its surface goes).
void patcherview_freemouselisteners (t_object* view);
