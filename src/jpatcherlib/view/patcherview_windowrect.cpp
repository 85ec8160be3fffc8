// jpatcherlib/view/patcherview_windowrect.cpp: the view's "windowrect"
// attribute, the rectangle of the desktop window it lives in, read from and
// written to the window's peer. Main thread only.
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

#include "core/object/debug_check.h"
#include "core/sched/systhread.h"
#include "jpatcherlib/view/PatcherComponent.h"
#include "jpatcherlib/view/ZoomController.h"
#include "jpatcherlib/view/patcherview.h"
#include "qor/qor.h"

namespace {

// The frame when the view has one, else its surface.
juce::Component* windowedComponent (t_patcherview* x)
{
    // The frame, when there is one, is the component that sits on the desktop, so its peer is
    // asked before the surface's.
    if (x->frame != nullptr)
        return static_cast<juce::Component*> (x->frame);
    return x->component;
}

// Offers the request to the view's owner first. The rectangle goes by pointer, so an owner can
// fill it for a read or take it for a write. An owner that lacks the method or returns null has
// not answered, and the caller goes on to the window itself.
bool ownerAnswers (t_patcherview* x, const char* selector, t_rect* r)
{
    t_symbol* s = gensym (selector);
    return x->owner != nullptr && zgetfn (x->owner, s) != nullptr && object_method (x->owner, s, r) != nullptr;
}

}  // namespace

// Takes the rectangle from the owner, else from the peer, else from the component. A view with no
// owner and no component answers four zeros, still without an error.
t_errorcode patcherview_getwindowrect (t_patcherview* x, t_object*, long* ac, t_atom** av)
{
    QOR_DEBUG_ASSERT (systhread_ismainthread());
    t_rect r {};
    if (! ownerAnswers (x, "getwindowrect", &r))
    {
        if (juce::Component* c = windowedComponent (x))
        {
            if (juce::ComponentPeer* peer = c->getPeer())
            {
                const auto b = peer->getBounds();
                const auto pos = peer->localToGlobal (juce::Point<int>());
                r = { (double) pos.x, (double) pos.y, (double) b.getWidth(), (double) b.getHeight() };
            }
            else
            {
                // Without a peer, a component that is not showing has only its position in its
                // parent to give.
                const auto pos = c->isShowing() ? c->getScreenPosition() : c->getPosition();
                r = { (double) pos.x, (double) pos.y, (double) c->getWidth(), (double) c->getHeight() };
            }
        }
    }
    char alloc = 0;
    if (atom_alloc_array (4, ac, av, &alloc) != QOR_ERR_NONE)
        return QOR_ERR_GENERIC;
    *ac = 4;
    const double v[4] = { r.x, r.y, r.width, r.height };
    for (int i = 0; i < 4; ++i)
        atom_setfloat (*av + i, v[i]);
    return QOR_ERR_NONE;
}

// Takes x, y, width and height; further atoms are ignored. The request goes to the owner, else to
// the peer, else as "setrect" to the window object. With none of the three nothing moves, and the
// answer is still no error.
t_errorcode patcherview_setwindowrect (t_patcherview* x, t_object*, long ac, t_atom* av)
{
    QOR_DEBUG_ASSERT (systhread_ismainthread());
    if (ac < 4 || av == nullptr)
        return QOR_ERR_GENERIC;
    t_rect r = { atom_getfloat (av), atom_getfloat (av + 1), atom_getfloat (av + 2), atom_getfloat (av + 3) };
    // NaN and infinity have no pixel value, so they are refused before the owner or the window
    // gets the rectangle.
    for (double d : { r.x, r.y, r.width, r.height })
        if (! std::isfinite (d))
            return QOR_ERR_GENERIC;
    if (ownerAnswers (x, "setwindowrect", &r))
        return QOR_ERR_NONE;
    juce::Component* c = windowedComponent (x);
    if (juce::ComponentPeer* peer = c != nullptr ? c->getPeer() : nullptr)
    {
        // Only the size is held at zero or above; a position may be negative, since a desktop can
        // reach left of or above its main screen.
        const juce::Rectangle<int> b (ZoomController::nearestSaturated (r.x), ZoomController::nearestSaturated (r.y),
                                      juce::jmax (0, ZoomController::nearestSaturated (r.width)),
                                      juce::jmax (0, ZoomController::nearestSaturated (r.height)));
        peer->setBounds (b, false);
        return QOR_ERR_NONE;
    }
    if (x->wind != nullptr)
        object_method (x->wind, gensym ("setrect"), &r);
    return QOR_ERR_NONE;
}
