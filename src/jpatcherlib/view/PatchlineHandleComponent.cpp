// jpatcherlib/view/PatchlineHandleComponent.cpp: see the header. Main thread only.
#include "jpatcherlib/view/PatchlineHandleComponent.h"

#include <cmath>

#include "core/object/prelude.h"
#include "jpatcherlib/drawing/jgraphics_internal.h"
#include "jpatcherlib/patcher/jpatchline.h"
#include "jpatcherlib/view/PatcherComponent.h"
#include "jpatcherlib/view/PatchlineComponent.h"
#include "jpatcherlib/view/ZoomController.h"
#include "qor/qor.h"

// Draws a diamond near one end of a patch cord and passes mouse events on it to the surface.
// getBoundsCanvasRelative works out the tips, hot point and colours from the cord's current path
// and drops the cached shape; getShape, paint and hitTest then work from those values, so the
// bounds have to be computed first. The handle listens to its cord component and updates its own
// bounds when the cord moves or resizes. The listener class at the end makes handles let go of a
// cord that is being freed.
PatchlineHandleComponent::PatchlineHandleComponent (PatcherComponent* s, PatchlineComponent* c, int i)
    : ZoomableComponent (&s->getZoomController()), surface (s), cord (nullptr), index (i)
{
    setMouseClickGrabsKeyboardFocus (false);
    setWantsKeyboardFocus (false);
    setMouseCursor (juce::MouseCursor::UpDownLeftRightResizeCursor);
    moveHandleToPatchline (c);
}

PatchlineHandleComponent::~PatchlineHandleComponent()
{
    // Unregisters from the cord, which would otherwise keep a pointer to a destroyed listener.
    moveHandleToPatchline (nullptr);
}

void PatchlineHandleComponent::moveHandleToPatchline (PatchlineComponent* c)
{
    // The old cord is left before the new one is joined, so the handle is registered with one cord
    // at most. The tips and bounds are not recomputed here; they follow at the next
    // getBoundsCanvasRelative.
    if (cord != nullptr)
        cord->removeComponentListener (this);
    cord = c;
    if (cord != nullptr)
        cord->addComponentListener (this);
}

t_jbox* PatchlineHandleComponent::getBox() const
{
    if (cord == nullptr)
        return nullptr;
    auto* l = reinterpret_cast<t_jpatchline*> (cord->getObject());
    return index == 0 ? l->box1 : l->box2;
}

long PatchlineHandleComponent::getIndex() const
{
    if (cord == nullptr)
        return -1;
    auto* l = reinterpret_cast<t_jpatchline*> (cord->getObject());
    return (long) (index == 0 ? l->outletnum : l->inletnum);
}

void PatchlineHandleComponent::componentMovedOrResized (juce::Component&, bool, bool)
{
    updateComponentBounds();
}

void PatchlineHandleComponent::getBoundsCanvasRelative (double& x, double& y, double& w, double& h)
{
    // Cleared ahead of the early returns, so a handle that cannot be placed reports an empty
    // rectangle, and getShape cannot return a diamond built from older tips.
    x = y = w = h = 0;
    shape.reset();
    if (cord == nullptr || cord->getObject() == nullptr)
        return;
    t_object* line = cord->getObject();
    long ac = 0;
    t_atom* av = nullptr;
    object_attr_getvalueof (line, gensym ("allpoints"), &ac, &av);
    // Only the count is needed, two atoms per point, so the array the getter allocated is released
    // at once.
    sysmem_freeptr (av);
    const long points = ac / 2;
    auto* jp = static_cast<t_jpath*> (object_method (line, gensym ("getpath")));
    if (points < 2 || index >= points || jp == nullptr)
        return;
    const double length = jgraphics_path_getlength (jp);
    // Each handle is 10 units long and inset by d, so two of them fit exactly on a length of 24 (2
    // + 10 + 10 + 2). Below that, d shrinks so that they still meet: length 22 gives d = 1, with
    // handles at 1 to 11 and 11 to 21. Under 20, d turns negative, and it stops at -5 from length
    // 10 down.
    double d = 2.0;
    if (length < 24)
        d = juce::jmax (-5.0, (length - 20) / 2);
    double ax, ay, bx, by;
    if (index == 0)
    {
        fillColour = juce::Colours::lightgreen.withAlpha (0.3f);
        strokeColour = juce::Colours::darkgreen;
        // A negative d lies before the path's start, where there is no point to ask for, so the
        // handle stands vertically through the end point. With d = -3 the green one runs from 3
        // above the start to 7 below it, and the red one from 7 above the end to 3 below it.
        if (d >= 0)
        {
            jgraphics_path_getpointalongpath (jp, d, &ax, &ay);
            jgraphics_path_getpointalongpath (jp, d + 10, &bx, &by);
        }
        else
        {
            double sx, sy;
            jgraphics_path_getpointalongpath (jp, 0, &sx, &sy);
            ax = sx; ay = sy + d;
            bx = sx; by = sy + d + 10;
        }
    }
    else
    {
        fillColour = juce::Colours::red.withAlpha (0.3f);
        strokeColour = juce::Colours::darkred;
        if (d >= 0)
        {
            // The tips stay in path order here too: tipA is the one nearer the cord's start.
            jgraphics_path_getpointalongpath (jp, length - d - 10, &ax, &ay);
            jgraphics_path_getpointalongpath (jp, length - d, &bx, &by);
        }
        else
        {
            double ex, ey;
            jgraphics_path_getpointalongpath (jp, length, &ex, &ey);
            ax = ex; ay = ey - d - 10;
            bx = ex; by = ey - d;
        }
    }
    tipA = { (float) ax, (float) ay };
    tipB = { (float) bx, (float) by };
    const float dist = tipA.getDistanceFrom (tipB);
    // The hot point lies 5 units from tipA towards tipB, which is the middle when the tips are 10
    // apart. On a bent cord the straight distance is shorter, so the point falls past the middle.
    // Coinciding tips would divide by zero and use tipA itself.
    hot = dist > 0 ? tipA + (tipB - tipA) * (5.0f / dist) : tipA;
    x = hot.x - 10;
    y = hot.y - 10;
    w = h = 20;
}

const juce::Path* PatchlineHandleComponent::getShape()
{
    if (shape == nullptr)
    {
        // Coinciding tips give no direction to build on. This also covers a handle whose bounds
        // were never computed, as both tips then still are (0, 0).
        if (cord == nullptr || tipA == tipB)
            return nullptr;
        juce::Point<float> c, d;
        if (tipA.x == tipB.x)
        {
            c = { hot.x - 5, hot.y };
            d = { hot.x + 5, hot.y };
        }
        else if (tipA.y == tipB.y)
        {
            c = { hot.x, hot.y - 5 };
            d = { hot.x, hot.y + 5 };
        }
        else
        {
            // The side corners lie 5 units from the hot point, at right angles to the cord. A
            // direction of (0.6, 0.8) gives across = (-0.8, 0.6) and corners at (-4, 3) and (4,
            // -3) from the hot point.
            const auto along = (tipB - tipA) / tipA.getDistanceFrom (tipB);
            const juce::Point<float> across (-along.y, along.x);
            c = hot + across * 5.0f;
            d = hot - across * 5.0f;
        }
        shape = std::make_unique<juce::Path>();
        // Tips and side corners alternate, so the outline goes round the diamond without crossing
        // itself.
        shape->startNewSubPath (tipA);
        shape->lineTo (d);
        shape->lineTo (tipB);
        shape->lineTo (c);
        shape->closeSubPath();
    }
    return shape.get();
}

void PatchlineHandleComponent::paint (juce::Graphics& g, const juce::AffineTransform& zoom)
{
    const juce::Path* p = getShape();
    if (p == nullptr || zoomController == nullptr)
        return;
    int px = 0, py = 0;
    // The shape is in canvas units, so it is zoomed first and then shifted by where canvas point
    // (0, 0) falls in this component.
    zoomController->canvasToComponentPosition (this, 0, 0, px, py);
    const auto t = zoom.translated ((float) px, (float) py);
    g.setColour (fillColour);
    g.fillPath (*p, t);
    g.setColour (strokeColour);
    g.strokePath (*p, juce::PathStrokeType (1.0f), t);
}

bool PatchlineHandleComponent::hitTest (int x, int y)
{
    const juce::Path* p = getShape();
    if (p == nullptr || zoomController == nullptr)
        return false;
    double cx = 0, cy = 0;
    zoomController->componentPositionToCanvas (this, x, y, cx, cy);
    // The hot point is inside the diamond, so a point is inside too when the line between them
    // crosses no edge. With the hot point at (10, 10) and tips at (5, 10) and (15, 10), (11, 11)
    // hits while (16, 11) crosses an edge and misses.
    return ! p->intersectsLine ({ (float) cx, (float) cy, hot.x, hot.y }, 1.0f);
}

void PatchlineHandleComponent::updateMouseCursor (const juce::ModifierKeys& mods)
{
    setMouseCursor (mods.isAltDown() ? juce::MouseCursor::CopyingCursor : juce::MouseCursor::UpDownLeftRightResizeCursor);
}

void PatchlineHandleComponent::mouseEnter (const juce::MouseEvent& e)
{
    updateMouseCursor (e.mods);
    // The surface keeps track of the handle under the mouse; mouseExit withdraws it with null.
    surface->setPatchlineHandleComponent (this);
}

void PatchlineHandleComponent::mouseExit (const juce::MouseEvent&)
{
    surface->setPatchlineHandleComponent (nullptr);
}

void PatchlineHandleComponent::mouseMove (const juce::MouseEvent& e)
{
    updateMouseCursor (e.mods);
    // The event arrives in this handle's coordinates and has to be converted to the surface's
    // before it is passed on, as in the three methods below.
    surface->mouseMove (e.getEventRelativeTo (surface));
}

void PatchlineHandleComponent::mouseDown (const juce::MouseEvent& e)
{
    surface->mouseDown (e.getEventRelativeTo (surface));
}

void PatchlineHandleComponent::mouseDrag (const juce::MouseEvent& e)
{
    surface->mouseDrag (e.getEventRelativeTo (surface));
}

void PatchlineHandleComponent::mouseUp (const juce::MouseEvent& e)
{
    surface->mouseUp (e.getEventRelativeTo (surface));
}

// --- the surface's cord listener -------------------------------------------------------

PatchlinePatcherComponentListener::PatchlinePatcherComponentListener (PatcherComponent* s) : surface (s)
{
}

PatchlinePatcherComponentListener::~PatchlinePatcherComponentListener()
{
    stopTimer();
}

void PatchlinePatcherComponentListener::freeingLine (PatcherComponent* s, juce::Component* c)
{
    // The null test matters: an empty hovered pointer also yields null and would match a null
    // component.
    if (c != nullptr && c == hovered.getComponent())
    {
        stopTimer();
        hovered = nullptr;
        menuButton = nullptr;
    }
    // Handles hold a plain pointer to their cord, so they have to let go of it before it is
    // destroyed.
    if (auto* cc = dynamic_cast<PatchlineComponent*> (c))
        s->detachPatchlineHandles (cc);
}

void PatchlinePatcherComponentListener::mouseDownOverLine (PatcherComponent*)
{
    delete menuButton.getComponent();
    menuButton = nullptr;
}

void PatchlinePatcherComponentListener::freeingPatcherComponent (PatcherComponent*)
{
    // The listener ends its own life here, so it has to be created with new and not touched after
    // this call.
    delete this;
}
