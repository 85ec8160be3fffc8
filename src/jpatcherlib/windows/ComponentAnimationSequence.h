// jpatcherlib/windows/ComponentAnimationSequence.h: component animations run
// one after another on the desktop's shared animator; one change message when
// the whole list has finished or is abandoned. Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

struct ComponentAnimationData
{
    juce::Component::SafePointer<juce::Component> component;
    juce::Rectangle<int> destination;   // parent coordinates (screen for a desktop window)
    float finalAlpha;
    int milliseconds;
    bool useProxy;
    double startSpeed, endSpeed;
};

class ComponentAnimationSequence final : public juce::ChangeBroadcaster,
                                         public juce::ChangeListener
{
public:
    ComponentAnimationSequence();
    ~ComponentAnimationSequence() override;

    void addAnimationStep (juce::Component* c, juce::Rectangle<int> destination, float finalAlpha, int ms,
                           bool useProxy, double startSpeed, double endSpeed);
    // With at least one step: runs them in order; with none: nothing.
    void startAnimating();
    // Abandons the sequence (one change message when it ran) and forgets the
    // steps; the step already handed to the animator runs on.
    void clear();
    bool isAnimating() const noexcept { return animating; }
    // The destination of the last step, whatever the component; empty without steps.
    juce::Rectangle<int> getComponentDestination (juce::Component*) const;
    int getNumSteps() const noexcept { return steps.size(); }

    void changeListenerCallback (juce::ChangeBroadcaster*) override;

private:
    void startNextStep();

    juce::OwnedArray<ComponentAnimationData> steps;
    juce::Component::SafePointer<juce::Component> current;
    bool animating = false;
    int nextStep = 0;
    juce::ComponentAnimator& animator;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ComponentAnimationSequence)
};
