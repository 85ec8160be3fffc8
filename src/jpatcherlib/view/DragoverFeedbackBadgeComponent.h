// jpatcherlib/view/DragoverFeedbackBadgeComponent.h: the badge in the top-right
// corner of a box that shows what a dragged box would do when dropped on it.
// The picture is an SVG drawing the decorated object names ("drawdragoverfeedback").
// Main thread only.
#pragma once

#include "jpatcherlib/view/AdornmentHost.h"
#include "qor/qor_object.h"

class DragoverFeedbackBadgeComponent final : public juce::Component
{
public:
    // boxCanvasRect: the decorated box component's canvas rectangle (the box's
    // rectangle grown by its margin); box: the box object (names the badge);
    // object: asked for the picture (may be null); size: canvas width and height.
    DragoverFeedbackBadgeComponent (AdornmentHost& host, std::function<juce::Rectangle<double>()> boxCanvasRect,
                                    t_object* box, t_object* object, float size);

    juce::Rectangle<double> getBoundsCanvasRelative() const;
    void updateComponentBounds();
    void paint (juce::Graphics&) override;

private:
    AdornmentHost& host;
    std::function<juce::Rectangle<double>()> boxRect;
    t_object* object;                       // not owned
    float size;
    juce::DropShadowEffect shadow;
    juce::Drawable* picture = nullptr;      // belongs to the drawing layer's SVG cache

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DragoverFeedbackBadgeComponent)
};
