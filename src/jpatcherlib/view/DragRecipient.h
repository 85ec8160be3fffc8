// jpatcherlib/view/DragRecipient.h: the toolkit side of dropping the program's
// own drags (palette entries, browser items, colour swatches, boxes) on a
// component. The toolkit's drag description is the drag's text form; the
// recipient turns it back into the drag and hands every step to its receiving
// object (a patcher or a box) as the messages "acceptsdrag", "dragenter",
// "dragmove", "dragexit" and "dragdrop", with the reference object (the view).
// A method call carries no doubles, so the position travels as a pointer to
// two doubles after the reference, followed by the component.
// Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "qor/qor_object.h"

class DragRecipient : public juce::DragAndDropTarget
{
public:
    ~DragRecipient() override = default;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    // The object that receives the drag messages, and the object they are relative to.
    virtual t_object* getDragReceiver()  { return nullptr; }
    virtual t_object* getDragReference() { return nullptr; }
    // The component whose screen position a drop is stored with.
    void setRecipientComponent (juce::Component* c) { recipient = c; }
    // The live drag a description names, or null (finds the receiver once and
    // the reference every time).
    t_object* getDrag (const juce::var& description);

protected:
    t_object* receiver = nullptr;
    t_object* reference = nullptr;
    juce::Component::SafePointer<juce::Component> recipient;
};
