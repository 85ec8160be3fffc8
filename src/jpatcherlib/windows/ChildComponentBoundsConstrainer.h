// ChildComponentBoundsConstrainer: a window's size constrainer that applies
// its limits to one child of the window (the patcher's surface) rather than
// to the whole window. Main thread.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class ChildComponentBoundsConstrainer final : public juce::ComponentBoundsConstrainer
{
public:
    ChildComponentBoundsConstrainer() = default;
    ~ChildComponentBoundsConstrainer() override;

    void setChild (juce::Component* c)   { child = c; }
    juce::Component* getChild() const    { return child.getComponent(); }

    // bounds is the proposed window rectangle, previous the rectangle before
    // the change. Screen limits and aspect ratios are not applied.
    void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous,
                      const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                      bool isStretchingBottom, bool isStretchingRight) override;

private:
    juce::Component::SafePointer<juce::Component> child;   // null once the child is deleted

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChildComponentBoundsConstrainer)
};
