// jpatcherlib/view/PatchlineBadgeComponent.cpp: see the header. Main thread only.
#include "jpatcherlib/view/PatchlineBadgeComponent.h"

#include "core/object/msgstack.h"
#include "core/object/prelude.h"
#include "jpatcherlib/drawing/jgraphics_internal.h"
#include "jpatcherlib/view/PatcherComponent.h"
#include "jpatcherlib/view/PatchlineComponent.h"
#include "qor/qor.h"

// Draws a round mark at the middle of a cord's longest segment. The badge listens to the cord's
// change messages and recomputes its bounds on each; working out those bounds also refreshes the
// stored distance along the path. Colours, label and opacity are not kept: paint asks getLook,
// which reads the cord's attributes and the surface's lock state afresh. The badge holds a bare
// pointer to the cord and uses it even in its destructor, so it must be destroyed before the cord
// component.
const juce::Colour PatchlineBadgeComponent::monitorColour (234, 161, 88);
const juce::Colour PatchlineBadgeComponent::breakColour (221, 70, 82);
const juce::Colour PatchlineBadgeComponent::disabledColour (204, 219, 204);

namespace
{
} // namespace

PatchlineBadgeComponent::PatchlineBadgeComponent (PatchlineComponent& c)
    : ZoomableComponent (c.getZoomController()), cord (&c)
{
    shadow.setShadowProperties (juce::DropShadow (juce::Colours::black.withAlpha (0.6f), 2, {}));
    setComponentEffect (&shadow);
    setInterceptsMouseClicks (false, false);
    cord->addChangeListener (this);
}

PatchlineBadgeComponent::~PatchlineBadgeComponent()
{
    // The effect is a member and is destroyed before the component base, so the base must let go
    // of its pointer first.
    setComponentEffect (nullptr);
    cord->removeChangeListener (this);
}

void PatchlineBadgeComponent::changeListenerCallback (juce::ChangeBroadcaster*)
{
    updateComponentBounds();
}

void PatchlineBadgeComponent::getBoundsCanvasRelative (double& x, double& y, double& w, double& h)
{
    double x1, y1, x2, y2;
    cord->getLongestSegmentCanvasRelative (x1, y1, x2, y2);
    // A segment from (0, 0) to (100, 0) with size 16 has its centre at (50, 0), giving x 42, y -8
    // and a side of 18. The disc is drawn from the top left corner, so the extra 2 units lie to
    // its right and below.
    const double cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
    x = cx - size / 2;
    y = cy - size / 2;
    w = h = size + 2;
    // the distance along the path (the drawing layer's nearest-point call
    // answers the distance to the path instead)
    if (auto* path = static_cast<t_jpath*> (object_method (cord->getObject(), gensym ("getpath"))))
        if (juce::Path* jp = jgraphics_juce_path_from_path (path))
        {
            juce::Point<float> nearest;
            // Without a path the earlier distance stays as it was.
            positionAlongPath = jp->getNearestPoint ({ (float) cx, (float) cy }, nearest);
        }
}

PatchlineBadgeComponent::Look PatchlineBadgeComponent::getLook() const
{
    Look look;
    t_object* line = cord->getObject();
    look.disabled = object_attr_getlong (line, gensym ("disabled")) != 0;
    const bool hidden = object_attr_getlong (line, gensym ("hidden")) != 0;
    const bool tracing = trace_isenabled() != 0;
    auto* surface = cord->getSurface();
    // A cord without a surface counts as locked, the stricter case below.
    const bool locked = surface == nullptr || surface->getLocked();
    // In an unlocked patcher the badge draws even for a hidden cord. In a locked one the cord must
    // be visible and either tracing is on or the cord is disabled.
    look.draws = (! hidden || ! locked) && (tracing || ! locked || look.disabled);
    look.alpha = tracing ? 1.0f : 0.4f;
    // Disabled wins over a watchpoint: the wiretap is not read, so flags stays 0 and the label is
    // "x".
    if (look.disabled)
        look.label = "x";
    else if (t_object* wt = object_attr_getobj (line, gensym ("wiretap")))
    {
        look.flags = object_attr_getlong (wt, gensym ("flags"));
        const long id = object_attr_getlong (wt, gensym ("id"));
        // An id of -1 means no number to show; the disc is then drawn without a label.
        if (id != -1)
            look.label = juce::String (id);
    }
    return look;
}

void PatchlineBadgeComponent::paint (juce::Graphics& g, const juce::AffineTransform& t)
{
    const Look look = getLook();
    if (! look.draws)
        return;
    const auto disc = juce::Rectangle<float> (0, 0, size, size);
    auto fill = [&] (juce::Colour c, juce::Rectangle<float> r) {
        juce::Path p;
        p.addEllipse (r);
        g.setColour (c.withAlpha (look.alpha));
        g.fillPath (p, t);
    };
    // Bit 1 of flags stands for watch and bit 2 for break. Both together must be tested first,
    // because the break test below would match 3 as well; they give an orange disc with a red one
    // of 0.6 times its width in the middle.
    if (look.flags == 3 && ! look.disabled)
    {
        fill (monitorColour, disc);
        fill (breakColour, { 0.2f * size, 0.2f * size, 0.6f * size, 0.6f * size });
    }
    else if ((look.flags & 2) != 0 || look.disabled)
        fill (breakColour, disc);
    else if ((look.flags & 1) != 0)
        fill (monitorColour, disc);
    else
        fill (disabledColour, disc);
    if (look.label.isEmpty())
        return;
    // A label of two or more characters gets a smaller font. The text is laid out in the disc's
    // own units and drawn through the same transform, so it zooms with the disc.
    const juce::Font font = jfont_make_font ("Arial", false, true, look.label.length() <= 1 ? 14.0 : 12.0);
    juce::GlyphArrangement glyphs;
    glyphs.addFittedText (font, look.label, 0, 0, size, size, juce::Justification::centred, 1);
    g.setColour ((look.flags != 0 || look.disabled ? juce::Colours::white : juce::Colours::darkgrey).withAlpha (look.alpha));
    glyphs.draw (g, t);
}
