// jpatcherlib/windows/ComponentAnimationSequence.cpp: see the header. Main
// thread only; the animator moves its components from a timer on that thread.
#include "jpatcherlib/windows/ComponentAnimationSequence.h"

// Plays queued steps one at a time on the desktop's shared animator and uses that animator's
// change messages to learn when a step is over. startAnimating() begins at the first step, and
// changeListenerCallback() moves on through startNextStep() once the current component has
// stopped. While the animating flag is off, those messages are ignored. The listener added here
// must be removed in the destructor, because the animator belongs to the desktop and not to this
// object.
ComponentAnimationSequence::ComponentAnimationSequence() : animator (juce::Desktop::getInstance().getAnimator())
{
    animator.addChangeListener (this);
}

ComponentAnimationSequence::~ComponentAnimationSequence()
{
    animator.removeChangeListener (this);
}

void ComponentAnimationSequence::addAnimationStep (juce::Component* c, juce::Rectangle<int> destination,
                                                   float finalAlpha, int ms, bool useProxy, double startSpeed,
                                                   double endSpeed)
{
    steps.add (new ComponentAnimationData { c, destination, finalAlpha, ms, useProxy, startSpeed, endSpeed });
}

void ComponentAnimationSequence::startAnimating()
{
    if (steps.isEmpty())
        return;
    animating = true;
    nextStep = 0;
    startNextStep();
}

void ComponentAnimationSequence::clear()
{
    if (animating)
    {
        animating = false;
        sendChangeMessage();
    }
    steps.clear();
    nextStep = 0;
}

juce::Rectangle<int> ComponentAnimationSequence::getComponentDestination (juce::Component*) const
{
    return steps.isEmpty() ? juce::Rectangle<int>() : steps.getLast()->destination;
}

void ComponentAnimationSequence::startNextStep()
{
    if (! animating)
    {
        current = nullptr;
        return;
    }
    // a step whose component went is passed over
    while (nextStep < steps.size())
    {
        // The index moves on before the check, so a deleted component cannot hold up the loop.
        auto* step = steps.getUnchecked (nextStep++);
        if (step->component == nullptr)
            continue;
        current = step->component;
        animator.animateComponent (step->component, step->destination, step->finalAlpha, step->milliseconds,
                                   step->useProxy, step->startSpeed, step->endSpeed);
        return;
    }
    animating = false;
    sendChangeMessage();
    current = nullptr;
}

void ComponentAnimationSequence::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The animator is shared, so a message may concern another component; the step is over when
    // its own component has stopped or been deleted.
    if (animating && (current == nullptr || ! animator.isAnimating (current)))
        startNextStep();
}
