// jpatcherlib/view/PatcherViewport.cpp: see the header. Main thread only.
#include "jpatcherlib/view/PatcherViewport.h"

#include <cmath>

#include "core/object/debug_check.h"
#include "jpatcherlib/view/PatcherComponent.h"
#include "qor/qor.h"

// Scrolls the patcher surface at once or in timed steps. The timed setViewPosition stores a
// deadline and a target and starts the timer; animationStep then covers a share of the remaining
// distance on each tick and ends exactly on the target. animationEnd is the shared state: while it
// is nonzero, the position getters answer the target instead of the real position, and the untimed
// setViewPosition only moves that target. A change of the visible area is passed on to the owner's
// culling and its view.
PatcherViewport::PatcherViewport (PatcherComponent* o) : juce::Viewport (juce::String()), owner (o)
{
    setWantsKeyboardFocus (false);
}

PatcherViewport::~PatcherViewport()
{
    stopTimer();
}

void PatcherViewport::setViewPosition (int x, int y, int milliseconds)
{
    QOR_ASSERT_MAIN_THREAD();
    stopTimer();
    animationEnd = 0;
    if (milliseconds <= 0)
    {
        juce::Viewport::setViewPosition (x, y);
        return;
    }
    // The deadline is a wrapping 32-bit millisecond count kept in an int. Zero is reserved for "no
    // animation", so a deadline that lands on it moves to 1.
    animationEnd = (int) (juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds);
    if (animationEnd == 0)
        animationEnd = 1;
    targetX = x;
    targetY = y;
    startTimer (kTimerPeriod);
}

void PatcherViewport::setViewPosition (int x, int y)
{
    if (animationEnd != 0)
    {
        targetX = x;
        targetY = y;
        return;
    }
    juce::Viewport::setViewPosition (x, y);
}

int PatcherViewport::getViewPositionX() const noexcept
{
    return animationEnd != 0 ? targetX : juce::Viewport::getViewPositionX();
}

int PatcherViewport::getViewPositionY() const noexcept
{
    return animationEnd != 0 ? targetY : juce::Viewport::getViewPositionY();
}

void PatcherViewport::animationStep()
{
    if (animationEnd == 0)
        return;
    // Subtracting as unsigned and then casting stays right when the counter wraps, and a passed
    // deadline gives a negative count. With 100 ms left there are 3 steps, so 90 pixels to go
    // means moving 30 now.
    const int steps = (int) ((juce::uint32) animationEnd - juce::Time::getMillisecondCounter()) / kTimerPeriod;
    const int cx = juce::Viewport::getViewPositionX(), cy = juce::Viewport::getViewPositionY();
    if (steps > 0)
    {
        const int dx = (int) std::lround ((double) (targetX - cx) / steps);
        const int dy = (int) std::lround ((double) (targetY - cy) / steps);
        // When both shares round to zero, as 1 pixel over 3 steps does, the animation ends early
        // with a jump to the target.
        if (dx != 0 || dy != 0)
        {
            juce::Viewport::setViewPosition (cx + dx, cy + dy);
            return;
        }
    }
    stopTimer();
    animationEnd = 0;
    juce::Viewport::setViewPosition (targetX, targetY);
}

void PatcherViewport::constrainVisibleArea()
{
    if (! constrain || getViewedComponent() == nullptr)
        return;
    const int x = getViewPositionX(), y = getViewPositionY();
    const int cw = getViewedComponent()->getWidth(), ch = getViewedComponent()->getHeight();
    const int vw = getMaximumVisibleWidth(), vh = getMaximumVisibleHeight();
    // Content 1000 wide in a view 300 wide limits x to 0..700; content smaller than the view is
    // held at 0. During an animation this clamps the target, since that is what the getters
    // answer.
    const int nx = juce::jmin (juce::jmax (0, cw - vw), juce::jmax (0, x));
    const int ny = juce::jmin (juce::jmax (0, ch - vh), juce::jmax (0, y));
    if (nx != x || ny != y)
        setViewPosition (nx, ny);
}

void PatcherViewport::visibleAreaChanged (const juce::Rectangle<int>&)
{
    if (owner == nullptr)
        return;
    owner->updateCulling();
    if (owner->getView() != nullptr)
        object_method (owner->getView(), gensym ("visiblecanvasrectnotify"));
}
