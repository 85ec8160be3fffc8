// WindowFollower (see the header).
#include "jpatcherlib/windows/WindowFollower.h"

WindowFollower::WindowFollower (juce::Component& f, juce::Component& target, int e)
    : follower (f), followed (target.getTopLevelComponent()), edges (e)
{
    followed->addComponentListener (this);
    last = followed->getBounds();
}

WindowFollower::~WindowFollower()
{
    if (followed != nullptr)
        followed->removeComponentListener (this);
}

void WindowFollower::componentMovedOrResized (juce::Component& c, bool, bool)
{
    const auto now = c.getBounds();
    // Only the chosen edge counts. With edges 0, a window at x 100 widened from 300 to 340 has its
    // right edge go from 400 to 440, so dx is 40; with bit 1 set the left edge stood still and dx
    // is 0.
    const int dx = (edges & 1) != 0 ? now.getX() - last.getX() : now.getRight() - last.getRight();
    const int dy = (edges & 4) != 0 ? now.getY() - last.getY() : now.getBottom() - last.getBottom();
    follower.setTopLeftPosition (follower.getX() + dx, follower.getY() + dy);
    last = now;
}

void WindowFollower::componentBroughtToFront (juce::Component&)
{
    follower.toFront (false);
}

void WindowFollower::componentVisibilityChanged (juce::Component& c)
{
    follower.setVisible (c.isVisible());
}

void WindowFollower::componentBeingDeleted (juce::Component& c)
{
    c.removeComponentListener (this);
    // Null tells the destructor that no component is left to unregister from.
    followed = nullptr;
}
