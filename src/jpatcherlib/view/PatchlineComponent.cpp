// One patch cord in one patcher view: see PatchlineComponent.h. Main thread only.
#include "jpatcherlib/view/PatchlineComponent.h"
#include "core/object/symbol.h"
#include "core/object/prelude.h"
#include "core/object/debug_check.h"

#include <cmath>

#include "jpatcherlib/drawing/jgraphics_internal.h"
#include "jpatcherlib/drawing/jpatchline_draw.h"
#include "qor/qor.h"

#include "jpatcherlib/view/PatcherComponent.h"
#include "jpatcherlib/view/PatchlineBadgeComponent.h"
#include "jpatcherlib/view/PatchlineMessageAnimation.h"
#include "jpatcherlib/patcher/jpatchline.h"
#include "jpatcherlib/view/WatchpointDisplayComponent.h"
#include "jpatcherlib/view/patcherview.h"

// Shows one cord in one view. The cord gives its bounds in canvas coordinates, which are turned
// into world pixels here, and draws itself through a graphics context lent to the view. The
// component takes no clicks from the toolkit; hitTest and intersects ask the cord which segment is
// touched. When the cord changes, notify_linechanged updates bounds, picture and badge and then
// tells the listeners. The badge and the pulsation animation sit on the surface's patching
// overlay, but this component deletes them.
PatchlineComponent::PatchlineComponent (PatchlineSurface& s, t_object* c)
    : SelectableComponent (dynamic_cast<PatcherComponent*> (&s)), cordSurface (s), cord (c)
{
    QOR_DEBUG_ASSERT (systhread_ismainthread());
    // no component property is set here: a cord starts unselected, which an
    // absent "selected" reads as, and a property set per cord shown was a
    // small allocation of its own for every cord of a window opening
    setInterceptsMouseClicks (false, false);
    setPaintingIsUnclipped (true);   // see paint
    updateBadge();
}

PatchlineComponent::~PatchlineComponent()
{
    // The toolkit holds only a bare pointer to the filter, so it is detached before the filter is
    // freed.
    setComponentEffect (nullptr);
    shadowEffect.reset();
    // These go while this object is still whole, since the badge's destructor calls back to
    // unregister from it. The animation was given the badge's pointer and so goes before it.
    // Either may already have been deleted elsewhere; the safe pointer then reads null and the
    // delete does nothing.
    delete animation.getComponent();
    display.reset();
    delete badge.getComponent();
    if (auto* parent = getParentComponent())
        parent->repaint (getBounds());
}

t_symbol* PatchlineComponent::getType()
{
    return gensym ("patchline");
}

void PatchlineComponent::getBoundsCanvasRelative (double& x, double& y, double& width, double& height)
{
    const t_rect r = canvasBounds (cord);
    x = r.x;
    y = r.y;
    width = r.width;
    height = r.height;
}

t_rect PatchlineComponent::canvasBounds (t_object* cord)
{
    // a patch cord's own bounds straight from its record (what its
    // "getbounds" answers); a cord of another class through the message
    t_rect r {};
    if (object_class (cord) == jpatchline_class())
        jpatchline_getbounds (reinterpret_cast<t_jpatchline*> (cord), &r);
    else
        object_method (cord, QOR_SYM_ONCE ("getbounds"), &r);
    return r;
}

juce::Rectangle<int> PatchlineComponent::worldBounds (PatchlineSurface& surface, t_object* cord)
{
    return worldBounds (surface, canvasBounds (cord));
}

juce::Rectangle<int> PatchlineComponent::worldBounds (PatchlineSurface& surface, const t_rect& r)
{
    const double zoom = surface.getZoomFactor();
    const auto origin = surface.getCanvasOriginInWorld();
    const auto world = juce::Rectangle<double> (r.x * zoom + origin.x, r.y * zoom + origin.y, r.width * zoom, r.height * zoom);
    // Rounds outwards so that no part of the cord is cut off. At zoom 1.5 with the origin at 0, a
    // span from 3 to 8 becomes 4.5 to 12 and is widened to 4 to 12.
    return world.getSmallestIntegerContainer();
}

void PatchlineComponent::updateComponentBounds()
{
    setBounds (worldBounds (cordSurface, cord));
}

void PatchlineComponent::paint (juce::Graphics& g)
{
    // as the toolkit clips a component it paints: to its bounds, less those of
    // later opaque siblings, and none is (the layer holds cords and fading
    // pictures of cords)
    if (isPaintingUnclipped() && ! g.reduceClipRegion (getLocalBounds()))
        return;
    const auto zoom = (float) cordSurface.getZoomFactor();
    paint (g, juce::AffineTransform::scale (zoom));
}

void PatchlineComponent::paint (juce::Graphics& g, const juce::AffineTransform& zoom)
{
    QOR_DEBUG_ASSERT (systhread_ismainthread());
    const auto origin = cordSurface.getCanvasOriginInWorld();
    // With the canvas origin at world 1000 and the component at 1200, the origin moves by -200, so
    // at zoom 1 canvas x 200 falls on the component's left edge.
    g.setOrigin (origin.x - getX(), origin.y - getY());   // the drawing origin becomes canvas point (0, 0)
    double bx, by, bw, bh;
    getBoundsCanvasRelative (bx, by, bw, bh);
    t_object* view = cordSurface.getPatcherView();
    t_jgraphics* jg = jgraphics_create_internal (g, zoom, bw, bh);
    // The cord's "paint" receives the view but not the context, so the context must be set on the
    // view before the message. It is cleared again before it is destroyed, so the view does not
    // keep a dead pointer.
    patcherview_set_jgraphics (view, jg);
    object_method (cord, QOR_SYM_ONCE ("paint"), view, (void*) (t_ptr_int) (isSelected() ? 1 : 0),
                   (void*) (t_ptr_int) (mouseOver ? 1 : 0));
    patcherview_set_jgraphics (view, nullptr);
    jgraphics_destroy (jg);
}

// Tests a square around the point whose side is about 3 canvas units, but at least 1 pixel, so
// that a cord can still be hit when zoomed far out. Zoom 1 gives 3 pixels, 0.5 gives 1.5 rounded
// to 2, and 0.1 gives 0 raised to 1. The point is local to the component and is moved into the
// parent's coordinates for intersects.
bool PatchlineComponent::hitTest (int x, int y, int* segment)
{
    const float zoom = (float) cordSurface.getZoomFactor();
    int side = (int) std::nearbyint (zoom * 3.0f);   // ties to even
    side = std::max (1, side);
    const int half = side / 2;
    return intersects ({ x + getX() - half, y + getY() - half, side, side }, segment);
}

// Takes a rectangle in world pixels and settles the two cheap cases by bounds alone before asking
// the cord. A rectangle that covers the whole cord answers true without writing the segment, so a
// caller that reads it must set it beforehand.
bool PatchlineComponent::intersects (juce::Rectangle<int> r, int* segment)
{
    if (! r.intersects (getBounds()))
        return false;
    if (r.contains (getBounds()))
        return true;
    // Both corners are converted, because the cord expects the position and size in canvas
    // coordinates.
    const auto tl = cordSurface.worldToCanvas (r.getTopLeft());
    const auto br = cordSurface.worldToCanvas (r.getBottomRight());
    t_atom av[4];
    atom_setfloat (av, tl.x);
    atom_setfloat (av + 1, tl.y);
    atom_setfloat (av + 2, br.x - tl.x);
    atom_setfloat (av + 3, br.y - tl.y);
    t_atom rv {};
    if (object_method_typed (cord, gensym ("hittest"), 4, av, &rv) != QOR_ERR_NONE)
        return false;
    // The cord answers the index of the segment touched, or -1 for none. A miss therefore writes
    // -1 to the segment, while a failed call leaves it untouched.
    const long index = (long) atom_getlong (&rv);
    if (segment)
        *segment = (int) index;
    return index != -1;
}

// All four results stay 0 when the points can't be read or no segment has any length.
void PatchlineComponent::getLongestSegmentCanvasRelative (double& x1, double& y1, double& x2, double& y2)
{
    x1 = y1 = x2 = y2 = 0;
    long ac = 0;
    t_atom* av = nullptr;
    if (object_attr_getvalueof (cord, gensym ("allpoints"), &ac, &av) != QOR_ERR_NONE || ! av)
        return;
    double best = 0;
    // The list holds x and y in turn, and stepping by 2 makes each point the end of one segment
    // and the start of the next. For 0 0 0 10 40 10 the squared lengths are 100 and 1600, so the
    // second is taken. Comparing squares avoids the root, and of equal segments the first wins.
    for (long i = 0; i + 3 < ac; i += 2)
    {
        const double ax = atom_getfloat (av + i), ay = atom_getfloat (av + i + 1);
        const double bx = atom_getfloat (av + i + 2), by = atom_getfloat (av + i + 3);
        const double d = (bx - ax) * (bx - ax) + (by - ay) * (by - ay);
        if (d > best)
        {
            best = d;
            x1 = ax; y1 = ay; x2 = bx; y2 = by;
        }
    }
    // The attribute call allocated this array, because the pointer passed in was null, and it is
    // the caller's to free.
    sysmem_freeptr (av);
}

void PatchlineComponent::setSelected (bool on)
{
    getProperties().set (PROP_SELECTED, on);
    repaint();
}

// The shadow exists only while the mouse is over the cord. mouseOver is also handed to the cord's
// "paint", which can then draw itself differently.
void PatchlineComponent::setMouseIsOver (bool over)
{
    if (over)
        shadow();
    else
        setEffect (nullptr);
    mouseOver = over;
    updateBadge();
}

void PatchlineComponent::shadow()
{
    // The filter is made on the first hover and kept for later ones, so cords never pointed at
    // don't pay for it.
    if (! shadowEffect)
        shadowEffect = std::make_unique<juce::DropShadowEffect>();
    shadowEffect->setShadowProperties (juce::DropShadow (juce::Colours::black, 3, {}));
    setEffect (shadowEffect.get());
}

void PatchlineComponent::noShadow()
{
    setEffect (nullptr);
}

// The flag and the effect must change together. Without an effect, paint clips for itself; with
// one, the flag is off, the toolkit clips and paint skips its own step.
void PatchlineComponent::setEffect (juce::ImageEffectFilter* effect)
{
    setPaintingIsUnclipped (effect == nullptr);
    setComponentEffect (effect);
}

void PatchlineComponent::updateBadge()
{
    // what the cord's "wiretap" and "disabled" attributes read: from a
    // patch cord's record itself (every cord component asks this when made),
    // through the attributes for a cord of another class
    bool wanted = false;
    if (object_class (cord) == jpatchline_class())
    {
        auto* l = reinterpret_cast<t_jpatchline*> (cord);
        wanted = jpatchline_getwiretap (l) != nullptr || l->disabled != 0;
    }
    else
    {
        wanted = object_attr_getobj (cord, QOR_SYM_ONCE ("wiretap")) != nullptr
                 || object_attr_getlong (cord, QOR_SYM_ONCE ("disabled")) != 0;
    }
    if (wanted)
    {
        if (badge == nullptr)
        {
            // The surface may decline to make a badge, and the cord then simply goes without.
            if (auto* made = cordSurface.createPatchlineBadge (*this))
            {
                badge = made;
                if (auto* overlay = cordSurface.getPatchingOverlay())
                    overlay->addAndMakeVisible (made);   // topmost child
                // A new badge has not yet heard a change message from the cord, so its bounds are
                // set here.
                if (auto* z = dynamic_cast<ZoomableComponent*> (made))
                    z->updateComponentBounds();
            }
        }
        if (badge != nullptr)
            badge->repaint();
    }
    else
    {
        delete badge.getComponent();
        badge = nullptr;
    }
}

// Bounds come first so that the repaint covers the cord's new area. The change message is
// delivered later from the message loop, and several sent in a row may arrive as one, so listeners
// should read the cord's current state.
void PatchlineComponent::notify_linechanged()
{
    updateComponentBounds();
    repaint();
    updateBadge();
    sendChangeMessage();
}

PatchlineMessageAnimation* PatchlineComponent::getAnimation() const noexcept
{
    return dynamic_cast<PatchlineMessageAnimation*> (animation.getComponent());
}

// Turning pulsation on makes the animation once and triggers it again on later calls. Turning it
// off does not delete the animation but tells the running one to play its continue phase.
void PatchlineComponent::updatePulsation()
{
    const bool on = reinterpret_cast<t_jpatchline*> (cord)->pulsating != 0;
    auto* running = getAnimation();
    if (on)
    {
        if (running == nullptr)
        {
            auto* overlay = cordSurface.getPatchingOverlay();
            if (overlay == nullptr || getZoomController() == nullptr)
                return;
            // The badge passed here is null for a cord that has none.
            running = new PatchlineMessageAnimation (*this, dynamic_cast<PatchlineBadgeComponent*> (badge.getComponent()));
            animation = running;
            overlay->addAndMakeVisible (running);
        }
        running->triggerBreakpointAnimation();
    }
    else if (running != nullptr)
        running->triggerContinueAnimation();
}

// Messages through a cord without a wiretap are ignored. The display is made for the first message
// that counts and reused afterwards.
void PatchlineComponent::watchpointGotMessage()
{
    if (object_attr_getobj (cord, gensym ("wiretap")) == nullptr)
        return;
    if (! display)
        display = std::make_unique<WatchpointDisplayComponent> (*this);
    display->show (badge.getComponent());
}
