// jpatcherlib/frame/FrameAnimation.cpp: see the header.
#include "jpatcherlib/frame/FrameAnimation.h"

// Moves a component's bounds in a straight line to a target: animate() records both ends and
// starts the clock, and the time since the last tick goes to advance(), which sets the bounds.
bool FrameAnimation::manualTime = false;

void FrameAnimation::animate (juce::Component* c, juce::Rectangle<int> destination, int milliseconds)
{
    component = c;
    target = destination;
    start = c != nullptr ? c->getBounds() : destination;
    duration = juce::jmax (0, milliseconds);
    elapsed = 0;
    animating = c != nullptr;
    if (! animating)
        return;
    if (duration == 0)
    {
        // Finishes through advance(), so the target and onFinished are still served and the
        // division by duration is not reached.
        advance (0);
        return;
    }
    lastTick = juce::Time::getMillisecondCounter();
    if (! manualTime)
        startTimerHz (60);
}

void FrameAnimation::stop()
{
    animating = false;
    stopTimer();
}

void FrameAnimation::advance (int milliseconds)
{
    if (! animating)
        return;
    elapsed = juce::jmin (duration, elapsed + juce::jmax (0, milliseconds));
    if (component == nullptr)
    {
        stop();
        return;
    }
    if (elapsed >= duration)
    {
        // Stopping comes first, so onFinished may start a new animation that keeps running.
        stop();
        component->setBounds (target);
        if (onFinished)
            onFinished();
        return;
    }
    const double t = (double) elapsed / (double) duration;
    // With 50 of 200 ms gone t is 0.25, and 100 to 200 gives 125.
    auto mix = [t] (int a, int b) { return a + juce::roundToInt ((b - a) * t); };
    component->setBounds (mix (start.getX(), target.getX()), mix (start.getY(), target.getY()),
                          mix (start.getWidth(), target.getWidth()), mix (start.getHeight(), target.getHeight()));
}

void FrameAnimation::timerCallback()
{
    const auto now = juce::Time::getMillisecondCounter();
    const int step = (int) (now - lastTick);
    lastTick = now;
    advance (step);
}
