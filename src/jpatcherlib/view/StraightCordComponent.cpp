// jpatcherlib/view/StraightCordComponent.cpp: see the header. Main thread only.
#include "jpatcherlib/view/StraightCordComponent.h"

#include <cmath>

#include "jpatcherlib/drawing/jgraphics_internal.h"
#include "qor/qor.h"

namespace {
// Draws one patch cord as a cubic curve between the two points the cord object reports. Nothing is
// cached: bounds, path and colour are asked for at each use, so a moved cord is right at the next
// paint. The bounds' corner serves as origin of the path.
constexpr double kPad = 4.0;   // room for the stroke and the curve's bulge, canvas units
}

StraightCordComponent::StraightCordComponent (PatcherComponent* s, t_object* c) : SelectableComponent (s), cord (c)
{
    // Neither the cord nor any child takes clicks, so they reach what lies beneath.
    setInterceptsMouseClicks (false, false);
    getProperties().set (PROP_SELECTED, false);
}

t_symbol* StraightCordComponent::getType()
{
    return gensym ("patchline");
}

void StraightCordComponent::getBoundsCanvasRelative (double& x, double& y, double& w, double& h)
{
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    jpatchline_get_startpoint (cord, &x1, &y1);
    jpatchline_get_endpoint (cord, &x2, &y2);
    x = std::fmin (x1, x2) - kPad;
    y = std::fmin (y1, y2) - kPad;
    w = std::fabs (x2 - x1) + 2 * kPad;
    h = std::fabs (y2 - y1) + 2 * kPad;
}

juce::Path StraightCordComponent::canvasPath (double ox, double oy) const
{
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    jpatchline_get_startpoint (cord, &x1, &y1);
    jpatchline_get_endpoint (cord, &x2, &y2);
    juce::Path p;
    p.startNewSubPath ((float) (x1 - ox), (float) (y1 - oy));
    // A quarter of the height, at most 20: a height of 40 bends by 10, and the limit is reached at
    // 80. Ends at equal height give a straight line.
    const double bend = std::fmin (std::fabs (y2 - y1) * 0.25, 20.0);
    p.cubicTo ((float) (x1 - ox), (float) (y1 - oy + bend), (float) (x2 - ox), (float) (y2 - oy - bend),
               (float) (x2 - ox), (float) (y2 - oy));
    return p;
}

void StraightCordComponent::paint (juce::Graphics& g, const juce::AffineTransform& transform)
{
    double x = 0, y = 0, w = 0, h = 0;
    getBoundsCanvasRelative (x, y, w, h);
    t_jrgba c { 0.2, 0.2, 0.2, 1 };
    jpatchline_get_color (cord, &c);
    g.setColour (juce_color_from_jrgba (&c));
    const float width = isSelected() ? 2.5f : 1.5f;   // canvas units: the transform zooms the stroke too
    g.strokePath (canvasPath (x, y), juce::PathStrokeType (width), transform);
}
