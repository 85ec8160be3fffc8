// jpatcherlib/view/ComponentFader.h: the fades of one patcher surface. A
// component that goes (freed or hidden) leaves a picture of itself in its
// place that fades out and is then deleted; a component that comes rises from
// transparent to opaque. Every fade runs on one timer of 33 ms per surface,
// started by the first fade and stopped when the last one ends, so a surface
// with nothing fading runs no timer. Each frame is one image draw; nothing is
// laid out again. Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class ComponentFader final : private juce::Timer
{
public:
    static constexpr int kFrameMs = 33;

    ComponentFader() = default;
    // Pictures still fading are deleted; components fading in become opaque.
    ~ComponentFader() override;

    // Puts the picture at the bounds (in the parent's pixels) in front of the
    // sibling given (or on top when there is none), fading out over ms; the
    // parent owns it until the fade deletes it. Nothing when ms <= 0 or the
    // picture is empty.
    void fadeOutPicture (juce::Component& parent, juce::Rectangle<int> bounds, const juce::Image& picture,
                         juce::Component* inFrontOf, int ms);
    // The (visible) component rises from alpha 0 to 1 over ms.
    void fadeIn (juce::Component& c, int ms);
    // Ends a fade in of the component at once (opaque); a fade-out picture
    // given as c is deleted.
    void stop (juce::Component& c);

    int getNumFades() const noexcept            { return (int) fades.size(); }
    bool isFadingIn (const juce::Component& c) const;
    bool isRunning() const noexcept             { return isTimerRunning(); }
    // The pictures now fading out, oldest first.
    juce::Array<juce::Component*> getPictures() const;
    // One frame at the clock's time now: opacities follow the time left,
    // finished fades end. The timer calls it; tests call it with their clock.
    void advance();

    // Milliseconds of the clock fades run on; tests replace it.
    static juce::uint32 (*s_now)();

private:
    struct Fade
    {
        juce::Component::SafePointer<juce::Component> component;
        bool in = false;
        juce::uint32 start = 0;
        int ms = 0;
    };
    void timerCallback() override { advance(); }
    void startClock();
    static void finish (Fade& f);

    std::vector<Fade> fades;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ComponentFader)
};
