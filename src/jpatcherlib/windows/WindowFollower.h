// WindowFollower: keeps a popup at the same offset from one pair of edges of
// another top-level window as that window moves and resizes, raises it with
// that window and shows or hides it with it. Main thread.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class WindowFollower final : public juce::ComponentListener
{
public:
    // edges: bit value 1 follows the left edge (else the right), bit value 4
    // the top edge (else the bottom).
    WindowFollower (juce::Component& follower, juce::Component& followed, int edges);
    ~WindowFollower() override;

    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void componentBroughtToFront (juce::Component&) override;
    void componentVisibilityChanged (juce::Component&) override;
    void componentBeingDeleted (juce::Component&) override;

    juce::Component* getFollowed() const noexcept { return followed; }

private:
    juce::Component& follower;
    juce::Component* followed;
    int edges;
    juce::Rectangle<int> last;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WindowFollower)
};
