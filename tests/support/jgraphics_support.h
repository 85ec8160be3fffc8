// Helpers for drawing tests: a surface with a context on it, pixel reads and
// the geometry of what was drawn (ink bounds and coverage).
#pragma once

#include <gtest/gtest.h>

#include "jpatcherlib/drawing/jgraphics_internal.h"

namespace qortest {

struct Canvas {
    explicit Canvas(int w = 40, int h = 40, double zoom = 1.0)
    {
        s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, w, h);
        g = zoom == 1.0 ? jgraphics_create(s) : jgraphics_create_zoomed(s, zoom);
    }
    ~Canvas()
    {
        jgraphics_destroy(g);
        jgraphics_surface_destroy(s);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    t_jsurface* s;
    t_jgraphics* g;
};

inline juce::Colour pixel(t_jsurface* s, int x, int y)
{
    return jgraphics_image_from_surface(s).getPixelAt(x, y);
}

// Bounds of the pixels whose alpha exceeds the threshold.
inline juce::Rectangle<int> inkBounds(t_jsurface* s, int threshold = 127)
{
    juce::Image& img = jgraphics_image_from_surface(s);
    int x0 = img.getWidth(), y0 = img.getHeight(), x1 = -1, y1 = -1;
    for (int y = 0; y < img.getHeight(); ++y)
        for (int x = 0; x < img.getWidth(); ++x)
            if (img.getPixelAt(x, y).getAlpha() > threshold) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
    if (x1 < 0)
        return {};
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// Sum of alpha / 255 over a rectangle (the whole image by default).
inline double coverage(t_jsurface* s, juce::Rectangle<int> area = {})
{
    juce::Image& img = jgraphics_image_from_surface(s);
    if (area.isEmpty())
        area = img.getBounds();
    double sum = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            sum += img.getPixelAt(x, y).getAlpha() / 255.0;
    return sum;
}

inline void expectColour(juce::Colour c, int r, int g, int b, int a, int tolerance = 0, const char* what = "")
{
    EXPECT_NEAR(c.getRed(), r, tolerance) << what;
    EXPECT_NEAR(c.getGreen(), g, tolerance) << what;
    EXPECT_NEAR(c.getBlue(), b, tolerance) << what;
    EXPECT_NEAR(c.getAlpha(), a, tolerance) << what;
}

}   // namespace qortest
