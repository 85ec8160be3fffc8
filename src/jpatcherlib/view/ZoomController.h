// jpatcherlib/view/ZoomController.h: the coordinate spaces of one patcher view
// and the zoom factor. Canvas points are the patcher's own (doubles, unzoomed);
// world pixels are integers of the surface's world component, canvas (0, 0)
// lying at world (32768, 32768). Main thread only; one per surface.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class ZoomController final
{
public:
    ZoomController (juce::Component* owner, juce::Component* world);

    static constexpr int kOrigin = 32768;

    // Stores a finite factor above 0 and re-lays out every zoomable component
    // under the owner; false (and nothing changes) for any other factor.
    bool ZoomTo (double zoom);
    double getZoom() const noexcept                        { return zoom; }
    const juce::AffineTransform& getTransform() const noexcept { return transform; }

    // Visits c and its children (last to first), re-laying out the zoomable ones.
    void notifyZoom (juce::Component* c);

    // Conversions; world results saturate to the range of int.
    void canvasToWorld (double x, double y, int& outX, int& outY) const noexcept;
    void worldToCanvas (int x, int y, double& outX, double& outY) const noexcept;
    void canvasToComponentPosition (const juce::Component* c, double x, double y, int& outX, int& outY) const;
    void componentPositionToCanvas (const juce::Component* c, int x, int y, double& outX, double& outY) const;

    juce::Component* getWorld() const noexcept             { return world; }
    void setWorld (juce::Component* w) noexcept            { world = w; }
    juce::ComponentAnimator& getAnimator() noexcept        { return animator; }
    int getAnimationTime() const noexcept                  { return animationTime; }
    void setAnimationTime (int ms) noexcept                { animationTime = ms > 0 ? ms : 0; }

    // Nearest integer with exact halves going up, saturated to int.
    static int nearestSaturated (double v) noexcept;

private:
    juce::Component* owner;
    juce::Component* world;
    double zoom = 1.0;
    juce::AffineTransform transform, inverse;
    int originX = kOrigin, originY = kOrigin;
    juce::ComponentAnimator animator;
    int animationTime = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZoomController)
};
