// The drop badge of a box: see DragoverFeedbackBadgeComponent.h.
#include "jpatcherlib/view/DragoverFeedbackBadgeComponent.h"

#include "jpatcherlib/drawing/jgraphics_internal.h"
#include "qor/qor.h"

// Draws a round badge at the top right of a box, with a picture that the decorated object names.
// Bounds come from a callback, so each update uses the box's current rectangle; the picture is
// looked up at the first paint that can get one and then kept.
DragoverFeedbackBadgeComponent::DragoverFeedbackBadgeComponent (AdornmentHost& h,
                                                                std::function<juce::Rectangle<double>()> r,
                                                                t_object* box, t_object* o, float s)
    : host (h), boxRect (std::move (r)), object (o), size (s)
{
    setInterceptsMouseClicks (false, false);
    shadow.setShadowProperties (juce::DropShadow (juce::Colours::black.withAlpha (0.6f), 1, {}));
    setComponentEffect (&shadow);
    setComponentID (juce::String::formatted ("%lx_dofbadge", (unsigned long) (juce::pointer_sized_uint) box));
}

juce::Rectangle<double> DragoverFeedbackBadgeComponent::getBoundsCanvasRelative() const
{
    const auto b = boxRect();
    // The badge lies inside the corner: a box rectangle at 10, 20 that is 100 wide, with size 16,
    // puts it at 94, 20.
    return { b.getRight() - size, b.getY(), (double) size, (double) size };
}

void DragoverFeedbackBadgeComponent::updateComponentBounds()
{
    setBounds (host.canvasToWorld (getBoundsCanvasRelative()));
}

void DragoverFeedbackBadgeComponent::paint (juce::Graphics& g)
{
    if (object == nullptr)
        return;
    // While no picture has been found, every paint asks the object again; a name left null skips
    // the load.
    if (picture == nullptr)
    {
        t_symbol* name = nullptr;
        object_method (object, gensym ("drawdragoverfeedback"), &name);
        if (name != nullptr)
            jsvg_load_drawable (name, &picture);
    }
    if (picture == nullptr)
        return;
    juce::Path circle;
    circle.addEllipse (0, 0, size, size);
    g.setColour (juce::Colours::white);
    g.strokePath (circle, juce::PathStrokeType (3.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    // Insets the picture by half a unit on each side: size 16 draws it from 0.5 to 15.5. The clamp
    // stops sizes below 1 giving a negative width.
    const float s = std::max (0.0f, size - 1.0f);
    picture->drawWithin (g, { 0.5f, 0.5f, s, s }, juce::RectanglePlacement::stretchToFit, 1.0f);
}
