// The zoom controller's canvas-to-world conversion: halves round up, negatives
// round down, results saturate to int and NaN gives 0, at every zoom, equal to
// the general rounding (floor of the point plus a half, plus the origin).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "jpatcherlib/view/ZoomController.h"

namespace {

// What the conversion gives by the general rounding: the transformed point
// (a NaN or infinite other coordinate makes it NaN), its floor plus a half,
// plus the origin.
void expected_world(const ZoomController& z, double x, double y, int& wx, int& wy)
{
    const juce::AffineTransform& t = z.getTransform();
    const double px = double(t.mat00) * x + double(t.mat01) * y + double(t.mat02);
    const double py = double(t.mat10) * x + double(t.mat11) * y + double(t.mat12);
    wx = ZoomController::nearestSaturated(std::floor(px + 0.5) + ZoomController::kOrigin);
    wy = ZoomController::nearestSaturated(std::floor(py + 0.5) + ZoomController::kOrigin);
}

TEST(ZoomController, CanvasToWorldRoundsAndSaturatesAsTheGeneralRounding)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double values[] = {0.0, -0.0, 0.5, -0.5, -0.50000001, 0.49999999999999994, 1.5, 2.5, -1.5, -2.5,
                             -1e-300, 12345.5, -32768.5, -32769.5, 1e9 + 0.5, 2147450879.0, 2147450880.0,
                             -2147516416.0, -2147516417.0, 3.99e9, 4e9, -4e9, 4.5e9, -4.5e9, 1e300, -1e300,
                             inf, -inf, nan};
    for (double zoom : {1.0, 0.5, 1.5, 2.0, 0.3, 7.0}) {
        ZoomController z(nullptr, nullptr);
        ASSERT_TRUE(z.ZoomTo(zoom));
        for (double x : values)
            for (double y : {0.0, -2.5, nan, 1e300}) {
                int wx = 1, wy = 1, ex = 2, ey = 2;
                z.canvasToWorld(x, y, wx, wy);
                expected_world(z, x, y, ex, ey);
                EXPECT_EQ(wx, ex) << "zoom " << zoom << " x " << x << " y " << y;
                EXPECT_EQ(wy, ey) << "zoom " << zoom << " x " << x << " y " << y;
            }
    }
}

TEST(ZoomController, CanvasToWorldKnownPoints)
{
    const int big = std::numeric_limits<int>::max(), small = std::numeric_limits<int>::min();
    const struct {
        double x;
        int world;
    } cases[] = {
        {0.0, 32768},        {0.5, 32769},   {-0.5, 32768},     {-0.51, 32767}, {2.5, 32771},
        {-32768.5, 0},       {-32769.0, -1}, {1e12, big},       {-1e12, small}, {2147450878.6, big},
        {-2147516414.6, small + 1}, {-2147516415.6, small},          {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    ZoomController z(nullptr, nullptr);
    for (const auto& c : cases) {
        int wx = 1, wy = 1;
        z.canvasToWorld(c.x, c.x, wx, wy);
        EXPECT_EQ(wx, c.world) << c.x;
        EXPECT_EQ(wy, c.world) << c.x;
    }
}

}  // namespace
