// jpatcherlib/view/PatchlineMessageAnimation.cpp: see the header. Main thread only.
#include "jpatcherlib/view/PatchlineMessageAnimation.h"

#include "core/object/prelude.h"
#include "jpatcherlib/drawing/jgraphics_internal.h"
#include "jpatcherlib/view/PatchlineBadgeComponent.h"
#include "jpatcherlib/view/PatchlineComponent.h"
#include "qor/qor.h"

namespace
{
// Moves a dot along a copy of the cord's path, placing it by elapsed time and not by counting
// frames. The two trigger methods set the start, end and start time of a run, and timerCallback
// then advances it. A breakpoint run rests at its end and starts over, while a continue run ends
// by deleting the object, which therefore has to live on the heap. Change messages from the cord
// refresh the path and the end of the current run.
juce::uint32 toolkitNow() { return juce::Time::getMillisecondCounter(); }
} // namespace

juce::uint32 (*PatchlineMessageAnimation::s_now)() = toolkitNow;

PatchlineMessageAnimation::PatchlineMessageAnimation (PatchlineComponent& c, PatchlineBadgeComponent* b)
    : ZoomableComponent (c.getZoomController()), cord (&c), badge (b)
{
    cord->addChangeListener (this);
}

PatchlineMessageAnimation::~PatchlineMessageAnimation()
{
    stopTimer();
    // The cord is used here, so it has to outlive the animation.
    cord->removeChangeListener (this);
}

void PatchlineMessageAnimation::updatePath()
{
    path.clear();
    auto* p = static_cast<t_jpath*> (object_method (cord->getObject(), gensym ("getpath")));
    // The path is copied, and stays empty with length 0 when the cord supplies none.
    if (p != nullptr)
        if (juce::Path* jp = jgraphics_juce_path_from_path (p))
            path = *jp;
}

float PatchlineMessageAnimation::startOfContinue() const
{
    // Breakpoint runs end here and continue runs start here, so the dot goes on from where it
    // rested. Without a badge, a path of length 200 gives 100.
    return badge != nullptr ? badge->getPositionAlongPath() : path.getLength() / 2;
}

void PatchlineMessageAnimation::triggerBreakpointAnimation()
{
    updatePath();
    startDistance = 0;
    endDistance = startOfContinue();
    startTime = s_now();
    currentDistance = startDistance;
    breakpoint = true;
    restartPending = false;
    startTimer (frameInterval);
    updateComponentBounds();
}

void PatchlineMessageAnimation::triggerContinueAnimation()
{
    updatePath();
    startDistance = startOfContinue();
    endDistance = path.getLength();
    startTime = s_now();
    currentDistance = startDistance;
    breakpoint = false;
    restartPending = false;
    startTimer (frameInterval);
    updateComponentBounds();
}

void PatchlineMessageAnimation::timerCallback()
{
    juce::uint32 elapsed;
    if (restartPending)
    {
        // First tick after the rest: the timer still has the hold interval, so the frame interval
        // is set again along with the start time.
        currentDistance = startDistance;
        startTime = s_now();
        restartPending = false;
        startTimer (frameInterval);
        elapsed = 0;
    }
    else
        elapsed = s_now() - startTime;
    // The unsigned difference stays right when the millisecond counter wraps. For a run from 0 to
    // 100, 50 of 250 ms puts the dot at 20.
    if (elapsed < (juce::uint32) travelTime)
        currentDistance = startDistance + (endDistance - startDistance) * (float) elapsed / (float) travelTime;
    else if (! breakpoint)
    {
        delete this;   // the owner's safe pointer empties; nothing of this object may be touched now
        return;
    }
    else
    {
        restartPending = true;
        currentDistance = endDistance;
        startTimer (holdTime);
    }
    updateComponentBounds();
}

void PatchlineMessageAnimation::changeListenerCallback (juce::ChangeBroadcaster*)
{
    updatePath();
    if (breakpoint)
    {
        endDistance = startOfContinue();
        // A resting dot gets no frame until the hold is over, so it is moved at once; a running
        // dot picks up the new end on its next frame.
        if (restartPending)
        {
            currentDistance = endDistance;
            updateComponentBounds();
        }
    }
    else
        endDistance = path.getLength();
}

void PatchlineMessageAnimation::getBoundsCanvasRelative (double& x, double& y, double& w, double& h)
{
    // An empty path has no point to ask for, so the dot is placed around (0, 0).
    const auto p = path.isEmpty() ? juce::Point<float>() : path.getPointAlongPath (currentDistance);
    x = p.x - dotSize / 2;
    y = p.y - dotSize / 2;
    w = h = dotSize + 2;
}

void PatchlineMessageAnimation::paint (juce::Graphics& g, const juce::AffineTransform& t)
{
    juce::Path dot;
    // The inset of 1 centres the dot on the path point: for x = 50 the bounds start at 43, and the
    // 12 unit wide ellipse covers 44 to 56.
    dot.addEllipse (1, 1, dotSize - 2, dotSize - 2);
    g.setColour (juce::Colour (36, 145, 64).withAlpha (0.7f));
    g.fillPath (dot, t);
}
