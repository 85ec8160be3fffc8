// jpatcherlib/view/PatchlineMessageAnimation.h: the green dot that runs along
// a cord while the message debugger stops on it. A breakpoint run goes from
// the cord's start to its badge (or the middle) and repeats after a rest; a
// continue run goes on from there to the cord's end and then the animation
// deletes itself (its owner holds only a safe pointer). Sits on the surface's
// patching overlay. Main thread only.
#pragma once

#include "jpatcherlib/view/ZoomableComponent.h"

class PatchlineComponent;
class PatchlineBadgeComponent;

class PatchlineMessageAnimation final : public ZoomableComponent,
                                        public juce::ChangeListener,
                                        private juce::Timer
{
public:
    PatchlineMessageAnimation (PatchlineComponent& cord, PatchlineBadgeComponent* badge);
    ~PatchlineMessageAnimation() override;

    void triggerBreakpointAnimation();
    void triggerContinueAnimation();
    void updatePath();

    using ZoomableComponent::paint;
    void paint (juce::Graphics&, const juce::AffineTransform&) override;
    void getBoundsCanvasRelative (double& x, double& y, double& w, double& h) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    // One frame; may delete the animation (then it returns at once).
    void timerCallback() override;

    float getCurrentDistance() const noexcept { return currentDistance; }
    float getEndDistance() const noexcept { return endDistance; }
    bool isBreakpointRun() const noexcept { return breakpoint; }
    bool isResting() const noexcept { return restartPending; }
    int getTimerPeriod() const noexcept { return getTimerInterval(); }

    // The millisecond counter the runs are timed by (tests step it).
    static juce::uint32 (*s_now)();

private:
    float startOfContinue() const;

    PatchlineComponent* cord;                                  // not owned
    juce::Component::SafePointer<PatchlineBadgeComponent> badge;
    int holdTime = 500, frameInterval = 20, travelTime = 250;
    float dotSize = 14.0f;
    juce::Path path;
    float startDistance = 0, endDistance = 0;
    juce::uint32 startTime = 0;
    bool breakpoint = false;
    bool restartPending = false;
    float currentDistance = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatchlineMessageAnimation)
};
