// jpatcherlib/view/BoxSizingComponent.cpp: see the header. Main thread only.
#include "jpatcherlib/view/BoxSizingComponent.h"

#include <cmath>

#include "core/object/prelude.h"
#include "jpatcherlib/view/BoxComponent.h"
#include "jpatcherlib/view/PatcherComponent.h"
#include "jpatcherlib/view/ZoomController.h"
#include "qor/qor.h"

namespace
{
// Places and draws one sizing handle of a box and passes its mouse events on. The square is worked
// out in canvas units from the box component's bounds, the zoom and the border thickness, and
// worked out again when the box component moves or changes size. Presses, drags and releases go to
// the box's surface along with the box component, so no sizing is done here. The cursor table is
// indexed by mode; opposite handles, four apart, share a shape.
const juce::MouseCursor::StandardCursorType kCursors[8] = {
    juce::MouseCursor::BottomRightCornerResizeCursor, juce::MouseCursor::TopEdgeResizeCursor,
    juce::MouseCursor::BottomLeftCornerResizeCursor,  juce::MouseCursor::LeftEdgeResizeCursor,
    juce::MouseCursor::BottomRightCornerResizeCursor, juce::MouseCursor::TopEdgeResizeCursor,
    juce::MouseCursor::BottomLeftCornerResizeCursor,  juce::MouseCursor::LeftEdgeResizeCursor,
};

t_jbox* boxOf (BoxComponent* bc)
{
    return reinterpret_cast<t_jbox*> (bc->getObject());
}
} // namespace

// The mode is clamped to 0..7 because it indexes the eight cursors: 9 becomes 7.
BoxSizingComponent::BoxSizingComponent (BoxComponent* box, int m, bool on)
    : ZoomableComponent (box->getZoomController()), boxComponent (box), mode (juce::jlimit (0, 7, m)), enabled (on)
{
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
    if (enabled)
        setMouseCursor (kCursors[mode]);
    boxComponent->addComponentListener (this);
}

BoxSizingComponent::~BoxSizingComponent()
{
    // The box component is held by plain pointer, so it must still exist here: a handle has to go
    // before its box component does.
    boxComponent->removeComponentListener (this);
}

// With no flag set only the two side handles size. b_growy turns those off and the corners on;
// b_growboth turns on top, bottom and corners, and leaves the sides to the first test.
bool BoxSizingComponent::isEnabledFor (const t_jbox* b, int m)
{
    if (m == 3 || m == 7)
        return ! b->b_growy && ! b->b_nogrow;
    if (m == 1 || m == 5)
        return b->b_growboth != 0;
    return b->b_growy || b->b_growboth;
}

void BoxSizingComponent::getBoundsCanvasRelativeForBox (BoxComponent* bc, int m, double& x, double& y, double& w,
                                                        double& h)
{
    ZoomController* zc = bc->getZoomController();
    const double zoom = zc != nullptr ? zc->getZoom() : 1.0;
    double s = 8;
    // Keeps the handle at least 2 pixels wide when zoomed far out: at zoom 0.2, 8 units would be
    // 1.6 pixels, so s becomes 10.
    if ((float) (8 * zoom) < 2.0f)
        s = 2 / zoom;
    const int margin = (int) std::lround (BoxComponent::getMargin());
    const auto b = bc->getBounds();
    double cx1 = b.getX() + margin, cy1 = b.getY() + margin;
    // The component is larger than the box frame by the margin on each side; the clamp keeps a
    // component narrower than two margins from giving a negative width.
    double cx2 = b.getX() + margin + juce::jmax (b.getWidth() - 2 * margin, 0);
    double cy2 = b.getY() + margin + juce::jmax (b.getHeight() - 2 * margin, 0);
    if (zc != nullptr)
    {
        zc->worldToCanvas (b.getX() + margin, b.getY() + margin, cx1, cy1);
        zc->worldToCanvas (b.getX() + margin + juce::jmax (b.getWidth() - 2 * margin, 0),
                           b.getY() + margin + juce::jmax (b.getHeight() - 2 * margin, 0), cx2, cy2);
    }
    const double cw = cx2 - cx1, ch = cy2 - cy1;
    t_jboxdrawparams params {};
    t_object* view = bc->getSurface() != nullptr ? bc->getSurface()->getView() : nullptr;
    double border = 0;
    if (jbox_getdrawparams (boxOf (bc), view, &params) == QOR_ERR_NONE)
        border = params.d_borderthickness;
    // Centres the square on the middle of the border line. With cw 100, border 2 and s 8, dx is -3
    // at the left, 46 in the middle and 95 at the right.
    const double hb = border / 2, hs = s / 2;
    double dx = 0, dy = 0;
    switch (m)
    {
        case 0: case 6: case 7: dx = hb - hs; break;
        case 1: case 5:         dx = cw / 2 - hs; break;
        default:                dx = cw - hb - hs; break;
    }
    switch (m)
    {
        case 0: case 1: case 2: dy = hb - hs; break;
        case 3: case 7:         dy = ch / 2 - hs; break;
        default:                dy = ch - hb - hs; break;
    }
    x = cx1 + dx;
    y = cy1 + dy;
    w = h = s;
}

void BoxSizingComponent::getBoundsCanvasRelative (double& x, double& y, double& w, double& h)
{
    getBoundsCanvasRelativeForBox (boxComponent, mode, x, y, w, h);
}

void BoxSizingComponent::componentMovedOrResized (juce::Component&, bool, bool)
{
    updateComponentBounds();
}

void BoxSizingComponent::paint (juce::Graphics& g, const juce::AffineTransform& t)
{
    const double zoom = zoomController != nullptr ? zoomController->getZoom() : 1.0;
    double c = 7;
    // One less than the handle's size, by the same zoom rule as its bounds: the 1 unit stroke
    // around 0.5..7.5 then fills 0..8 exactly. Change both together.
    if ((float) (8 * zoom) < 2.0f)
        c = 2 / zoom - 1;
    juce::Path square;
    square.addRectangle (0.5f, 0.5f, (float) c, (float) c);
    g.setColour (juce::Colours::white.withAlpha (0.35f));
    g.fillPath (square, t);
    g.setColour (enabled ? juce::Colour (0, 0, 0) : juce::Colours::lightgrey);
    g.strokePath (square, juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt), t);
}

void BoxSizingComponent::mouseEnter (const juce::MouseEvent&)
{
}

void BoxSizingComponent::mouseExit (const juce::MouseEvent&)
{
}

void BoxSizingComponent::mouseDown (const juce::MouseEvent& e)
{
    if (auto* s = boxComponent->getSurface())
    {
        // Set before the press is passed on, for enabled and disabled handles alike, so the
        // surface can already read it while handling mouseDown.
        s->setPressFromSizingHandle (true);
        if (enabled)
            s->mouseDown (e, boxComponent, HitSizingHandle, mode, false);
        else
            s->mouseDown (e, boxComponent, HitBox, 0, false);
    }
}

void BoxSizingComponent::mouseDrag (const juce::MouseEvent& e)
{
    // The event goes on unconverted, with positions still relative to this handle and not to the
    // box component passed beside it.
    if (auto* s = boxComponent->getSurface())
        s->mouseDrag (e, boxComponent);
}

void BoxSizingComponent::mouseUp (const juce::MouseEvent& e)
{
    if (auto* s = boxComponent->getSurface())
        s->mouseUp (e, boxComponent);
}
