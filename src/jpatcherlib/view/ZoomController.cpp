// jpatcherlib/view/ZoomController.cpp: see the header. Main thread only.
#include "jpatcherlib/view/ZoomController.h"

#include <cmath>
#include <limits>

#include "core/object/debug_check.h"
#include "jpatcherlib/view/ZoomableComponent.h"

ZoomController::ZoomController (juce::Component* ownerToUse, juce::Component* worldToUse)
    : owner (ownerToUse), world (worldToUse)
{
}

int ZoomController::nearestSaturated (double v) noexcept
{
    if (std::isnan (v))
        return 0;
    const double r = std::floor (v + 0.5);
    if (r >= (double) std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (r <= (double) std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return (int) r;
}

bool ZoomController::ZoomTo (double newZoom)
{
    QOR_ASSERT_MAIN_THREAD();
    // 0, negative and non-finite factors would make the inverse singular
    if (! std::isfinite (newZoom) || newZoom <= 0.0)
        return false;
    const auto f = (float) newZoom;
    if (! std::isfinite (f) || f <= 0.0f)
        return false;
    zoom = newZoom;
    transform = juce::AffineTransform::scale (f, f);
    inverse = transform.inverted();
    if (owner != nullptr)
        notifyZoom (owner);
    return true;
}

void ZoomController::notifyZoom (juce::Component* c)
{
    if (c == nullptr)
        return;
    if (auto* z = dynamic_cast<ZoomableComponent*> (c))
        z->updateComponentBounds();
    for (int i = c->getNumChildComponents(); --i >= 0;)
        notifyZoom (c->getChildComponent (i));
}

namespace
{
// floor (v + 0.5) + origin saturated to int, as nearestSaturated (std::floor (v + 0.5) + origin)
// gives it (the sum is whole, so the second rounding keeps it), without calling floor: culling
// converts two corners of every box each time the view moves.
int roundedPlusOrigin (double v, int origin) noexcept
{
    const double r = v + 0.5;
    // within these bounds the integer conversion and the sum are exact; beyond them (and for
    // NaN, which fails both tests) the general rounding decides
    if (r > -4.0e9 && r < 4.0e9)
    {
        auto i = (long long) r;   // towards zero
        if ((double) i > r)
            --i;                  // floor for negatives
        i += origin;
        if (i >= std::numeric_limits<int>::max())
            return std::numeric_limits<int>::max();
        if (i <= std::numeric_limits<int>::min())
            return std::numeric_limits<int>::min();
        return (int) i;
    }
    return ZoomController::nearestSaturated (std::floor (r) + origin);
}
} // namespace

void ZoomController::canvasToWorld (double x, double y, int& outX, int& outY) const noexcept
{
    const auto& t = transform;
    const double wx = (double) t.mat00 * x + (double) t.mat01 * y + (double) t.mat02;
    const double wy = (double) t.mat10 * x + (double) t.mat11 * y + (double) t.mat12;
    outX = roundedPlusOrigin (wx, originX);
    outY = roundedPlusOrigin (wy, originY);
}

void ZoomController::worldToCanvas (int x, int y, double& outX, double& outY) const noexcept
{
    const double dx = (double) x - originX, dy = (double) y - originY;
    const auto& i = inverse;
    outX = (double) i.mat00 * dx + (double) i.mat01 * dy + (double) i.mat02;
    outY = (double) i.mat10 * dx + (double) i.mat11 * dy + (double) i.mat12;
}

void ZoomController::canvasToComponentPosition (const juce::Component* c, double x, double y, int& outX, int& outY) const
{
    int wx = 0, wy = 0;
    canvasToWorld (x, y, wx, wy);
    if (c == nullptr || c == world || world == nullptr)
    {
        outX = wx;
        outY = wy;
        return;
    }
    const auto p = c->getLocalPoint (world, juce::Point<int> (wx, wy));
    outX = p.x;
    outY = p.y;
}

void ZoomController::componentPositionToCanvas (const juce::Component* c, int x, int y, double& outX, double& outY) const
{
    juce::Point<int> p (x, y);
    if (c != nullptr && world != nullptr && c != world)
        p = world->getLocalPoint (c, p);
    worldToCanvas (p.x, p.y, outX, outY);
}
