// jpatcherlib/view/jmouse.cpp: cursors over boxes and views, the mouse
// pointer, the object under it, the modifier keys now and the rectangles of
// the displays, on the toolkit's Desktop. Main thread only.
#include "jpatcherlib/view/jmouse.h"

#include <atomic>
#include <cstring>

#include "core/object/debug_check.h"
#include "jpatcherlib/drawing/jgraphics_internal.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/view/BoxComponent.h"
#include "jpatcherlib/view/PatcherComponent.h"
#include "jpatcherlib/view/PatcherContentComponent.h"
#include "jpatcherlib/view/keymap.h"
#include "jpatcherlib/view/patcherview.h"
#include "qor/qor.h"

namespace {

// Written by jgraphics_setscrollmultiplier and read by jgraphics_getscrollmultiplier. It is
// atomic, so a reader on another thread sees a whole value, and its start value of 1 leaves what
// it scales unchanged.
std::atomic<float> s_scrollMultiplier { 1.0f };

// A box waiting for its component in the view keeps the cursor for it.
void setBoxCursorIn (t_object* view, t_object* box, const juce::MouseCursor& cursor)
{
    if (PatcherComponent* pc = patcherview_get_component (view))
        pc->setBoxCursor (box, cursor);
}

// Sets the cursor on the box's component in the view, on the box's
// components in every view of its patcher, or on the view's content.
void setCursorOn (t_object* view, t_object* box, const juce::MouseCursor& cursor)
{
    QOR_ASSERT_MAIN_THREAD();
    // The three cases are tried in this order: box and view together, a box alone, a view alone.
    // With both pointers null none applies and no cursor changes.
    if (box != nullptr && view != nullptr)
    {
        setBoxCursorIn (view, box, cursor);
        return;
    }
    if (box != nullptr)
    {
        // From here on the pointer is used as a box, so an object of another kind is turned away
        // before its patcher is asked for.
        if (! jbox_isbox (box))
            return;
        auto* p = reinterpret_cast<t_object*> (jbox_get_patcher (box));
        // A box that sits in no patcher gives a null p, and the loop then has no view to visit.
        for (t_object* v = p != nullptr ? jpatcher_get_firstview (p) : nullptr; v != nullptr;
             v = patcherview_get_nextview (v))
            setBoxCursorIn (v, box, cursor);
        return;
    }
    if (view != nullptr)
        if (PatcherComponent* pc = patcherview_get_component (view))
            if (auto* content = pc->getContentComponent())
            {
                content->setMouseCursor (cursor);
                // Makes the main mouse source show the new cursor now, without waiting for the
                // pointer to move.
                juce::Desktop::getInstance().getMainMouseSource().forceMouseCursorUpdate();
            }
}

void rectOf (juce::Rectangle<int> r, t_rect* out)
{
    *out = { (double) r.getX(), (double) r.getY(), (double) r.getWidth(), (double) r.getHeight() };
}

const juce::Displays& displays (bool refresh)
{
    // The Desktop hands its display list out as const while refresh() changes it, hence the cast
    // below. The reference returned is the Desktop's own list, not a copy.
    auto& d = juce::Desktop::getInstance().getDisplays();
    if (refresh)
        const_cast<juce::Displays&> (d).refresh();
    return d;
}

}  // namespace

QOR_BEGIN_C

void jmouse_setcursor (t_object* view, t_object* box, t_jmouse_cursortype type)
{
    // a plug-in may pass any number: read it as one, and a number that names
    // no cursor gives the arrow
    int code = 0;
    // memcpy copies sizeof code bytes, so the enum must be exactly as large as an int. The range
    // test then works on a plain int before the number is turned back into the enum.
    static_assert (sizeof (type) == sizeof (code));
    std::memcpy (&code, &type, sizeof code);
    if (code < 0 || code > JMOUSE_CURSOR_RESIZE_BOTTOMRIGHTCORNER)
        code = JMOUSE_CURSOR_ARROW;
    setCursorOn (view, box,
                 juce::MouseCursor (jmouse_cursortype_to_juce_cursortype (static_cast<t_jmouse_cursortype> (code))));
}

void jmouse_setcursor_surface (t_object* view, t_object* box, t_jsurface* surface, int x, int y)
{
    if (surface == nullptr)
        return;
    const juce::Image& image = jgraphics_image_from_surface (surface);
    if (! image.isValid())
        return;
    // The hot spot is held inside the image: with an image 16 wide, x = 20 becomes 15 and x = -3
    // becomes 0. The isValid test above comes first, so the upper limit is not below 0.
    setCursorOn (view, box, juce::MouseCursor (image, juce::jlimit (0, image.getWidth() - 1, x),
                                               juce::jlimit (0, image.getHeight() - 1, y)));
}

void jmouse_getposition_global (int* x, int* y)
{
    const auto p = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();
    if (x != nullptr)
        *x = p.x;
    if (y != nullptr)
        *y = p.y;
}

void jmouse_setposition_global (int x, int y)
{
    juce::Desktop::getInstance().getMainMouseSource().setScreenPosition (juce::Point<float> ((float) x, (float) y));
}

void jmouse_setposition_view (t_object* view, double cx, double cy)
{
    PatcherComponent* pc = patcherview_get_component (view);
    if (pc == nullptr)
        return;
    int x = 0, y = 0;
    // The component turns the canvas point into whole screen coordinates, which the global call
    // then takes.
    pc->canvasToScreen (cx, cy, x, y);
    jmouse_setposition_global (x, y);
}

void jmouse_setposition_box (t_object* view, t_object* box, double bx, double by)
{
    if (view == nullptr || box == nullptr)
        return;
    t_rect r {};
    if (jbox_get_rect_for_view (box, view, &r) != QOR_ERR_NONE)
        return;
    // The offset counts from the box's corner as this view places it: a box at (40, 30) and an
    // offset of (5, 5) ask for canvas point (45, 35).
    jmouse_setposition_view (view, r.x + bx, r.y + by);
}

t_object* jmouse_getobject (void)
{
    const auto p = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();
    return jmouse_objectforcomponent (juce::Desktop::getInstance().findComponentAt (p));
}

QOR_END_C

t_object* jmouse_objectforcomponent (juce::Component* c)
{
    if (c == nullptr)
        return nullptr;
    // The component itself is tested and its parents are not walked, so a plain child component
    // inside a box answers null.
    if (auto* bc = dynamic_cast<BoxComponent*> (c))
        return bc->getObject();
    if (auto* content = dynamic_cast<PatcherContentComponent*> (c))
        if (auto* owner = content->getOwner())
            return reinterpret_cast<t_object*> (owner->getPatcher());
    return nullptr;
}

QOR_BEGIN_C

long jkeyboard_getcurrentmodifiers_realtime (void)
{
    return qor_modifiers_from_juce_modifier_keys (juce::ModifierKeys::getCurrentModifiersRealtime(), 0);
}

void jgraphics_setscrollmultiplier (double value)
{
    s_scrollMultiplier.store ((float) value);
}

float jgraphics_getscrollmultiplier (void)
{
    return s_scrollMultiplier.load();
}

t_errorcode jmonitor_getdisplayrect_forpoint (long workarea, t_rect* rect, double x, double y)
{
    if (rect == nullptr)
        return QOR_ERR_INVALID_PTR;
    *rect = {};
    // The display list is read afresh before this lookup, while the other display calls take it as
    // it stands. The casts cut fractions towards zero: 99.7 becomes 99.
    const auto* d = displays (true).getDisplayForPoint ({ (int) x, (int) y });
    if (d == nullptr)
        return QOR_ERR_GENERIC;
    // The work area is cut to the display's own area, so the rectangle given back does not reach
    // past the display.
    rectOf (workarea ? d->userArea.getIntersection (d->totalArea) : d->totalArea, rect);
    return QOR_ERR_NONE;
}

t_errorcode jmonitor_getdisplayrect_foralldisplays (long workarea, t_rect* rect)
{
    if (rect == nullptr)
        return QOR_ERR_INVALID_PTR;
    *rect = {};
    juce::Rectangle<int> all;
    bool any = false;
    for (const auto& d : displays (false).displays)
    {
        const auto r = workarea ? d.userArea.getIntersection (d.totalArea) : d.totalArea;
        // The first display is taken as it is and later ones are joined to it: (0, 0, 1920, 1080)
        // with (1920, 0, 1280, 1024) gives (0, 0, 3200, 1080).
        all = any ? all.getUnion (r) : r;
        any = true;
    }
    rectOf (all, rect);
    return any ? QOR_ERR_NONE : QOR_ERR_GENERIC;
}

long jmonitor_getnumdisplays (void)
{
    return displays (false).displays.size();
}

t_errorcode jmonitor_getdisplayrect (long workarea, long index, t_rect* rect)
{
    if (rect == nullptr)
        return QOR_ERR_INVALID_PTR;
    *rect = {};
    const auto& list = displays (false).displays;
    // On a bad index the caller is left with the zeroed rectangle set above and an error.
    if (index < 0 || index >= list.size())
        return QOR_ERR_GENERIC;
    const auto& d = list.getReference ((int) index);
    rectOf (workarea ? d.userArea.getIntersection (d.totalArea) : d.totalArea, rect);
    return QOR_ERR_NONE;
}

QOR_END_C
