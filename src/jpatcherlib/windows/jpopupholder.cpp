// The popup holder window (see jpopupholder.h): the kernel class, its
// attributes (some kept in the popup component) and the show algorithm:
// before the first show the popup goes under its toolbar button and starts
// following the owner view's window; on every show it is kept on the display.
// Main thread only.
#include "jpatcherlib/windows/jpopupholder.h"

#include <cmath>

#include "core/object/debug_check.h"
#include "core/object/prelude.h"
#include "core/sched/systhread.h"
#include "jpatcherlib/windows/JPopupHolderComponent.h"
#include "jpatcherlib/windows/windowsupport.h"
#include "juceext/XDisplay.h"
#include "qor/qor_atom.h"
#include "qor/qor_class.h"
#include "qor/qor_create.h"
#include "qor/qor_geometry.h"
#include "qor/qor_jpatcher.h"

using namespace qor::windows;

namespace {

using qor::as_method;

// Puts a toolkit popover behind a kernel object. Creation makes the component, gives it the view's
// rectangle and then applies an optional dictionary of attributes. Placement and behaviour flags
// live in the struct and are read when the popup is shown, while border, drag and click-screen
// settings go through accessors straight into the component. Showing does its one-time set-up
// while shownonce is 0, and hiding writes the current bounds back to the patcher, so the two share
// the component's bounds as their state.
t_class* s_jpopupholder_class = nullptr;

// Readies the caller's atom array for n values on behalf of the getters. They test x->popup before
// calling it, so a refused query allocates nothing, and they write to *av only after it has
// succeeded.
t_errorcode popup_answer (long* ac, t_atom** av, long n)
{
    char alloc = 0;
    if (atom_alloc_array (n, ac, av, &alloc) != QOR_ERR_NONE)
        return QOR_ERR_GENERIC;
    *ac = n;
    return QOR_ERR_NONE;
}

// Common precondition of the setters: a live component and at least one atom. An empty value list
// is therefore an error and leaves the setting unchanged.
bool hasValue (t_jpopupholder* x, long ac, t_atom* av)
{
    return x->popup != nullptr && ac > 0 && av != nullptr;
}

t_errorcode getCanDrag (t_jpopupholder* x, void*, long* ac, t_atom** av)
{
    if (x->popup == nullptr || popup_answer (ac, av, 1))
        return QOR_ERR_GENERIC;
    atom_setlong (*av, x->popup->candragbackground);
    return QOR_ERR_NONE;
}

t_errorcode setCanDrag (t_jpopupholder* x, void*, long ac, t_atom* av)
{
    if (! hasValue (x, ac, av))
        return QOR_ERR_GENERIC;
    x->popup->candragbackground = atom_getlong (av) != 0;
    return QOR_ERR_NONE;
}

t_errorcode getBlock (t_jpopupholder* x, void*, long* ac, t_atom** av)
{
    if (x->popup == nullptr || popup_answer (ac, av, 1))
        return QOR_ERR_GENERIC;
    atom_setlong (*av, x->popup->clickscreenshouldblockmouse);
    return QOR_ERR_NONE;
}

t_errorcode setBlock (t_jpopupholder* x, void*, long ac, t_atom* av)
{
    if (! hasValue (x, ac, av))
        return QOR_ERR_GENERIC;
    x->popup->clickscreenshouldblockmouse = atom_getlong (av) != 0;
    // Turning the flag on sets up the click screen at once; turning it off here only stores the
    // value.
    if (x->popup->clickscreenshouldblockmouse)
        x->popup->setupClickScreenComponent();
    return QOR_ERR_NONE;
}

t_errorcode getThickness (t_jpopupholder* x, void*, long* ac, t_atom** av)
{
    if (x->popup == nullptr || popup_answer (ac, av, 1))
        return QOR_ERR_GENERIC;
    atom_setfloat (*av, x->popup->borderthickness);
    return QOR_ERR_NONE;
}

t_errorcode setThickness (t_jpopupholder* x, void*, long ac, t_atom* av)
{
    if (! hasValue (x, ac, av))
        return QOR_ERR_GENERIC;
    x->popup->borderthickness = (float) atom_getfloat (av);
    // The window's bounds have not changed, so the toolkit would not lay it out by itself; the
    // layout is run by hand, then the border is redrawn. The corner size below needs only the
    // redraw.
    x->popup->resized();
    x->popup->repaint();
    return QOR_ERR_NONE;
}

t_errorcode getCorner (t_jpopupholder* x, void*, long* ac, t_atom** av)
{
    if (x->popup == nullptr || popup_answer (ac, av, 1))
        return QOR_ERR_GENERIC;
    atom_setfloat (*av, x->popup->cornersize);
    return QOR_ERR_NONE;
}

t_errorcode setCorner (t_jpopupholder* x, void*, long ac, t_atom* av)
{
    if (! hasValue (x, ac, av))
        return QOR_ERR_GENERIC;
    x->popup->cornersize = (float) atom_getfloat (av);
    x->popup->repaint();
    return QOR_ERR_NONE;
}

t_errorcode getBorderColor (t_jpopupholder* x, void*, long* ac, t_atom** av)
{
    // Four atoms, for red, green, blue and alpha, where the other getters ask for one.
    if (x->popup == nullptr || popup_answer (ac, av, 4))
        return QOR_ERR_GENERIC;
    const auto c = x->popup->bordercolour;
    t_jrgba j { c.getFloatRed(), c.getFloatGreen(), c.getFloatBlue(), c.getFloatAlpha() };
    jrgbatoatoms (&j, *av);
    return QOR_ERR_NONE;
}

t_errorcode setBorderColor (t_jpopupholder* x, void*, long ac, t_atom* av)
{
    if (! hasValue (x, ac, av))
        return QOR_ERR_GENERIC;
    // Starts from opaque black, so a channel the conversion leaves unwritten still has a defined
    // value.
    t_jrgba j { 0, 0, 0, 1 };
    atomstojrgba (ac, av, &j);
    x->popup->bordercolour = juce::Colour::fromFloatRGBA ((float) j.red, (float) j.green, (float) j.blue, (float) j.alpha);
    x->popup->repaint();
    return QOR_ERR_NONE;
}

void* popup_notify (t_jpopupholder*)
{
    return nullptr;
}

// The toolbar button's screen rectangle, truncated; empty when unknown.
juce::Rectangle<int> toolbarButton (t_jpopupholder* x)
{
    if (x->ownerview == nullptr || x->toolbarcmd == nullptr)
        return {};
    // Starts as an empty rectangle: if the owner view does not fill it in, the size test below
    // reports the button as unknown.
    t_rect r { 0, 0, 0, 0 };
    object_method (x->ownerview, sym ("gettoolbaritemscreenbounds"), x->toolbarcmd, &r);
    if (r.width <= 0 || r.height <= 0)
        return {};
    // Truncation goes toward zero, so 10.7 becomes 10 and -0.5 becomes 0. A width of 0.5 passes
    // the test above but becomes 0, which popup_vis then treats as empty.
    return { int (std::trunc (r.x)), int (std::trunc (r.y)), int (std::trunc (r.width)), int (std::trunc (r.height)) };
}

void* popup_vis (t_jpopupholder* x)
{
    QOR_DEBUG_ASSERT (systhread_ismainthread());
    JPopupHolderComponent* p = x->popup;
    if (p == nullptr)
        return nullptr;
    const bool onDisplay = qor::xdisplay::available();   // before the toolkit opens the display
    // Asked for on every show, not just the first, because the on-screen correction below also
    // takes the button's rectangle.
    const auto t = toolbarButton (x);
    // One-time set-up. Changing followownerview or cliptopath after the first show has no effect
    // here, whereas autodismiss is read again on each show.
    if (x->shownonce == 0)
    {
        // Centres the popup under the button: with a button at x 100, 30 wide, and a popup 200
        // wide, the left edge is 100 + 15 - 100 = 15, and the top edge is the button's bottom.
        // With no known button the position set earlier stays.
        if (! t.isEmpty())
            p->setTopLeftPosition (t.getX() + t.getWidth() / 2 - p->getWidth() / 2, t.getY() + t.getHeight());
        if (x->ownerview != nullptr && x->followownerview)
        {
            // Stays null if the owner view does not answer, and then nothing is followed.
            juce::Component* c = nullptr;
            object_method (x->ownerview, sym ("getcomponent"), &c);
            if (c != nullptr)
                p->followComponent (c);
        }
        if (x->cliptopath && ! p->clipping)
        {
            // The flag has to be set before the component is handed over again, since that second
            // call is what puts it into the clipper.
            p->clipping = 1;
            p->setPatcherComponent (p->patchercomponent);   // into a clipper
        }
    }
    // The display is chosen by the popup's centre, so a popup lying across two displays is fitted
    // to the one holding its middle. Without a display the bounds are left alone.
    if (onDisplay)
        if (auto* d = juce::Desktop::getInstance().getDisplays().getDisplayForPoint (p->getBounds().getCentre()))
            p->setBounds (JPopupHolderComponent::keepOnScreen (p->getBounds(), t, d->userArea));
    p->vis (x->autodismiss != 0);
    x->shownonce = 1;
    return nullptr;
}

void* popup_invis (t_jpopupholder* x)
{
    if (x->popup == nullptr)
        return nullptr;
    // Stores the bounds as the patcher's "defrect" before hiding. They are the bounds at that
    // moment, so moves and on-screen corrections made since the show are included.
    if (t_object* patcher = object_attr_getobj (x->view, sym ("patcher")))
    {
        const auto b = x->popup->getBounds();
        t_rect r { double (b.getX()), double (b.getY()), double (b.getWidth()), double (b.getHeight()) };
        object_attr_set_rect (patcher, sym ("defrect"), &r);
    }
    x->popup->invis();
    return nullptr;
}

// Answers -1 when *r was filled and null when it was left untouched.
void* popup_getrect (t_jpopupholder* x, t_rect* r)
{
    if (x->popup == nullptr || r == nullptr)
        return nullptr;
    const auto c = x->popup->getrect();
    *r = { c.getX(), c.getY(), c.getWidth(), c.getHeight() };
    return reinterpret_cast<void*> (t_ptr_int (-1));
}

void* popup_setrect (t_jpopupholder* x, t_rect* r)
{
    if (x->popup == nullptr || r == nullptr)
        return nullptr;
    x->popup->setrect ({ r->x, r->y, r->width, r->height });
    return reinterpret_cast<void*> (t_ptr_int (-1));
}

// Writes null, so the popup names no component of its own for the focus.
void* popup_getdefaultfocuscomponent (t_jpopupholder*, juce::Component** out)
{
    if (out != nullptr)
        *out = nullptr;
    return nullptr;
}

void* popup_getcomponentpeer (t_jpopupholder* x, juce::ComponentPeer** out)
{
    if (out != nullptr)
        *out = x->popup != nullptr ? x->popup->getPeer() : nullptr;
    return nullptr;
}

void* popup_one (t_jpopupholder*)
{
    return reinterpret_cast<void*> (t_ptr_int (1));
}

// The answer goes through *out, as 0; the returned null carries no meaning of its own.
void* popup_helpok (t_jpopupholder*, long* out)
{
    if (out != nullptr)
        *out = 0;
    return nullptr;
}

void* jpopupholder_new (t_symbol*, long ac, t_atom* av)
{
    QOR_DEBUG_ASSERT (systhread_ismainthread());
    // Only the view is required. It is checked before the allocation, so a refused call leaves
    // nothing behind.
    if (ac < 1 || av == nullptr || atom_gettype (av) != A_OBJ || atom_getobj (av) == nullptr)
        return nullptr;
    auto* x = static_cast<t_jpopupholder*> (object_alloc (s_jpopupholder_class));
    if (x == nullptr)
        return nullptr;
    x->view = static_cast<t_object*> (atom_getobj (av));
    x->ownerview = nullptr;
    x->toolbarcmd = nullptr;
    // Defaults for a popup made without a dictionary: not modal, not following, not clipped. They
    // must be set before the dictionary is applied, or they would overwrite its values.
    x->autodismiss = x->followownerview = x->cliptopath = 0;
    x->shownonce = 0;
    x->popup = new JPopupHolderComponent (x->view);
    t_rect r { 0, 0, 0, 0 };
    if (object_attr_get_rect (x->view, sym ("rect"), &r) == QOR_ERR_NONE)
        popup_setrect (x, &r);
    // Comes last because the setters for border, drag and click screen fail while x->popup is
    // null. A missing or non-object second argument just leaves the defaults.
    if (ac > 1 && atom_gettype (av + 1) == A_OBJ)
        if (auto* d = static_cast<t_dictionary*> (atom_getobj (av + 1)))
            attr_dictionary_process (x, d);
    return x;
}

void jpopupholder_free (t_jpopupholder* x)
{
    // Takes the patcher component out first, so that the popup is deleted with none set.
    if (x->popup != nullptr)
        x->popup->setPatcherComponent (nullptr);
    delete x->popup;
    x->popup = nullptr;
}

}  // namespace

QOR_BEGIN_C

void jpopupholder_initclass (void)
{
    if (s_jpopupholder_class != nullptr)
        return;
    t_class* c = class_new ("jpopupholder", as_method (jpopupholder_new), as_method (jpopupholder_free),
                            sizeof (t_jpopupholder), nullptr, A_GIMME, 0);
    // These five are plain struct fields: setting one runs no code of this class, and the value
    // counts when popup_vis next reads it. The five after them have accessors because their values
    // are in the component, where a change may need a layout or a redraw.
    class_addattr (c, attr_offset_new ("ownerview", gensym ("object"), 0, nullptr, nullptr, offsetof (t_jpopupholder, ownerview)));
    class_addattr (c, attr_offset_new ("toolbarcmd", gensym ("symbol"), 0, nullptr, nullptr, offsetof (t_jpopupholder, toolbarcmd)));
    class_addattr (c, attr_offset_new ("autodismiss", gensym ("char"), 0, nullptr, nullptr, offsetof (t_jpopupholder, autodismiss)));
    class_addattr (c, attr_offset_new ("followownerview", gensym ("char"), 0, nullptr, nullptr,
                                       offsetof (t_jpopupholder, followownerview)));
    class_addattr (c, attr_offset_new ("cliptopath", gensym ("char"), 0, nullptr, nullptr, offsetof (t_jpopupholder, cliptopath)));
    class_addattr (c, attribute_new ("candragbackground", gensym ("char"), 0, as_method (getCanDrag), as_method (setCanDrag)));
    class_addattr (c, attribute_new ("clickscreenshouldblockmouse", gensym ("char"), 0, as_method (getBlock), as_method (setBlock)));
    class_addattr (c, attribute_new ("borderthickness", gensym ("float32"), 0, as_method (getThickness), as_method (setThickness)));
    class_addattr (c, attribute_new ("bordercornersize", gensym ("float32"), 0, as_method (getCorner), as_method (setCorner)));
    class_addattr (c, attribute_new ("bordercolor", gensym ("float32"), 0, as_method (getBorderColor), as_method (setBorderColor)));
    // The handlers take raw pointers such as t_rect* or a component pointer's address, so a caller
    // must pass exactly what the function's signature says.
    const struct { const char* name; method fn; } messages[] = {
        { "notify", as_method (popup_notify) },
        { "vis", as_method (popup_vis) },
        { "invis", as_method (popup_invis) },
        { "getrect", as_method (popup_getrect) },
        { "setrect", as_method (popup_setrect) },
        { "getdefaultfocuscomponent", as_method (popup_getdefaultfocuscomponent) },
        { "getcomponentpeer", as_method (popup_getcomponentpeer) },
        { "paintsbackground", as_method (popup_one) },
        { "helpok", as_method (popup_helpok) },
    };
    for (const auto& m : messages)
        class_addmethod (c, m.fn, m.name, A_CANT, 0);
    class_register (gensym ("nobox"), c);
    s_jpopupholder_class = c;
}

QOR_END_C
