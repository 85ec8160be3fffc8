// The window object, class "jwind" in "nobox" (see jwind.h): creation and
// free, the attributes (most are read from and written to the owner, or are
// style bits of the toolkit window) and the messages other code sends it.
// The close protocol, saving and the class methods over all windows are in
// jwind_close.cpp, the window list in jwind_list.cpp.
// Main thread only; no locks.
#include "jpatcherlib/windows/jwind.h"

#include <cmath>

#include "core/object/debug_check.h"
#include "core/object/prelude.h"
#include "core/sched/systhread.h"
#include "jpatcherlib/commands/QorMenuModel.h"
#include "jpatcherlib/commands/jmenu.h"
#include "jpatcherlib/drawing/toolkit_access.h"
#include "jpatcherlib/windows/QorTopLevelWindow.h"
#include "jpatcherlib/windows/windowsupport.h"
#include "juceext/QorLookAndFeel.h"
#include "juceext/XDisplay.h"
#include "qor/qor_atom.h"
#include "qor/qor_class.h"
#include "qor/qor_jpatcher.h"
#include "qor/qor_obex.h"
#include "qor/qor_post.h"
#include "qor/qor_registry.h"
#include "qor/qor_sched.h"

using namespace qor::windows;

namespace {

// Stays null until jwind_initclass has registered the class. jwind_new allocates from it, so the
// class must be set up before the first window is made, and jwind_setescapecloses takes null to
// mean that no window can exist yet.
t_class* s_jwind_class = nullptr;
// Consulted only when no display is available; with a display it has no effect.
long s_allow_without_display = 0;

using qor::as_method;

// Message functions return a pointer-sized word, so number results travel as a pointer: -1 from
// m_getrect or 128 from m_canclose is read back by the caller as an integer, and 0 looks the same
// as a null answer.
void* asWord (t_ptr_int v)
{
    return reinterpret_cast<void*> (v);
}

// Halves round away from zero, so 10.5 gives 11 and -10.5 gives -11. Plain truncation would pull
// negative screen positions towards zero.
int nearest (double v)
{
    return static_cast<int> (std::lround (v));
}

// ---- attributes ----------------------------------------------------------

t_errorcode jwind_answer (long* ac, t_atom** av, long n)
{
    // The getters that build their own answer come through here before they write an atom, so *av
    // has room for n atoms once this succeeds. After a failure nothing may be written to *av.
    char alloc = 0;
    if (atom_alloc_array (n, ac, av, &alloc) != QOR_ERR_NONE)
        return QOR_ERR_GENERIC;
    *ac = n;
    return QOR_ERR_NONE;
}

t_errorcode answerLong (long* ac, t_atom** av, t_atom_long v)
{
    if (jwind_answer (ac, av, 1) != QOR_ERR_NONE)
        return QOR_ERR_GENERIC;
    atom_setlong (*av, v);
    return QOR_ERR_NONE;
}

t_errorcode answerObject (long* ac, t_atom** av, void* o)
{
    if (jwind_answer (ac, av, 1) != QOR_ERR_NONE)
        return QOR_ERR_GENERIC;
    atom_setobj (*av, o);
    return QOR_ERR_NONE;
}

// The owner's attribute of the same name.
t_errorcode ownerGet (t_jwind* x, t_object* attr, long* ac, t_atom** av)
{
    // The attribute object passed in is asked for its own name, so this one function serves
    // "title", "dirty", "visible" and the other attributes that live in the owner. Their values
    // are not kept in the window object.
    if (x->owner == nullptr)
        return QOR_ERR_GENERIC;
    auto* name = static_cast<t_symbol*> (object_method (attr, sym ("getname")));
    return object_attr_getvalueof (x->owner, name, ac, av);
}

t_errorcode ownerSet (t_jwind* x, t_object* attr, long ac, t_atom* av)
{
    // The counterpart of ownerGet: the atoms go to the owner unchecked and its error code comes
    // back unchanged. A changed title or dirty state reaches the toolkit window separately,
    // through the owner's notification in m_notify.
    if (x->owner == nullptr)
        return QOR_ERR_GENERIC;
    auto* name = static_cast<t_symbol*> (object_method (attr, sym ("getname")));
    return object_attr_setvalueof (x->owner, name, ac, av);
}

int styleFlags (t_jwind* x)
{
    // The 0 for a missing window would read as "has a title bar" in getHasTitleBar, which tests
    // that a bit is absent. The getters built by the macro below check the window first, so they
    // never answer from that 0.
    return x->window != nullptr ? x->window->getDesktopWindowStyleFlags() : 0;
}

// The expression is evaluated only after the null check, so it may use x->window freely. Without a
// toolkit window the getter reports an error instead of answering 0.
#define JWIND_CHAR_GETTER(fn, expr)                                       \
    t_errorcode fn (t_jwind* x, void*, long* ac, t_atom** av)            \
    {                                                                     \
        if (x->window == nullptr)                                         \
            return QOR_ERR_GENERIC;                                       \
        return answerLong (ac, av, (expr) ? 1 : 0);                       \
    }

// Grow, title bar, floating and hud are read from the toolkit's style flags, while the three
// buttons come from the window's own fields, because the flags are not reliable for buttons before
// the native window exists (see m_canclose).
JWIND_CHAR_GETTER (getHasGrow, (styleFlags (x) & juce::ComponentPeer::windowIsResizable) != 0)
JWIND_CHAR_GETTER (getHasTitleBar, (styleFlags (x) & QorTopLevelWindow::noTitleBarStyle) == 0)
JWIND_CHAR_GETTER (getHasZoom, x->window->haszoom)
JWIND_CHAR_GETTER (getHasMinimize, x->window->hasminimize)
JWIND_CHAR_GETTER (getHasClose, x->window->hasclose)
JWIND_CHAR_GETTER (getFloating, (styleFlags (x) & QorTopLevelWindow::floatingStyle) != 0)
// "fullscreen" is the full-screen state the window was given; "zoomed" the
// toolkit's maximised state (what it calls full screen) without it.
JWIND_CHAR_GETTER (getFullScreen, x->window->reallyfullscreen != 0)
JWIND_CHAR_GETTER (getZoomed, x->window->isFullScreen() && x->window->reallyfullscreen == 0)
JWIND_CHAR_GETTER (getMinimized, x->window->isMinimised())
JWIND_CHAR_GETTER (getIsHud, (styleFlags (x) & QorTopLevelWindow::hudStyle) != 0)

// A setter needs a window and a value.
bool canSet (t_jwind* x, long ac, t_atom* av)
{
    // One value is enough for the on/off setters. setSize and setRect test for themselves because
    // they need 2 and 4 values.
    return x->window != nullptr && ac > 0 && av != nullptr;
}

t_errorcode setHasGrow (t_jwind* x, void*, long ac, t_atom* av)
{
    if (! canSet (x, ac, av))
        return QOR_ERR_GENERIC;
    // The second argument asks the toolkit for no resize grip in the bottom right corner.
    x->window->setResizable (atom_getlong (av) != 0, false);
    return QOR_ERR_NONE;
}

// Re-announces the active window after a recreation took the focus away.
void refrontActive (t_jwind* x)
{
    // "activewindow" can be empty or name an object of another class, so the class is compared
    // before the window message is sent. The window being changed is skipped.
    t_object* active = qorWindowAttr ("activewindow");
    if (active != nullptr && active != &x->header && object_classname_compare (active, sym ("jwind")))
        object_method (active, sym ("bringtofront"));
}

t_errorcode setHasTitleBar (t_jwind* x, void*, long ac, t_atom* av)
{
    if (! canSet (x, ac, av))
        return QOR_ERR_GENERIC;
    // The field has the opposite sense of the attribute: "hastitlebar" 0 stores notitlebar 1.
    const t_uint8 none = atom_getlong (av) == 0 ? 1 : 0;
    if (none != x->window->notitlebar)
    {
        // The field must be stored before the recreation, since the new native window takes its
        // style from the window's fields. The menu bar is attached last, to the recreated window.
        x->window->notitlebar = none;
        x->window->recreateDesktopWindow();
        // the bar goes with the title bar, and comes back with it
        qorMenuAttachWindow (*x->window, x->window->wantsMenuBar());
    }
    // Runs even when the title bar did not change, so setting the same value again still brings
    // the active window forward.
    refrontActive (x);
    return QOR_ERR_NONE;
}

// The member pointer picks which on/off field to change, so zoom, minimize, close and hud share
// one body. The value is stored before the recreation because the native style is made from these
// fields, and the native window is recreated on every successful call.
t_errorcode setButton (t_jwind* x, long ac, t_atom* av, t_uint8 QorTopLevelWindow::* field)
{
    if (! canSet (x, ac, av))
        return QOR_ERR_GENERIC;
    x->window->*field = atom_getlong (av) != 0 ? 1 : 0;
    x->window->recreateDesktopWindow();
    return QOR_ERR_NONE;
}

t_errorcode setHasZoom (t_jwind* x, void*, long ac, t_atom* av)
{
    return setButton (x, ac, av, &QorTopLevelWindow::haszoom);
}

t_errorcode setHasMinimize (t_jwind* x, void*, long ac, t_atom* av)
{
    return setButton (x, ac, av, &QorTopLevelWindow::hasminimize);
}

t_errorcode setHasClose (t_jwind* x, void*, long ac, t_atom* av)
{
    return setButton (x, ac, av, &QorTopLevelWindow::hasclose);
}

t_errorcode setIsHud (t_jwind* x, void*, long ac, t_atom* av)
{
    return setButton (x, ac, av, &QorTopLevelWindow::ishud);
}

t_errorcode setFloating (t_jwind* x, void*, long ac, t_atom* av)
{
    if (! canSet (x, ac, av))
        return QOR_ERR_GENERIC;
    // Reduced to 0 or 1 before the comparison, so that setting 5 on a window that already floats
    // counts as no change and the native window is kept.
    const t_uint8 f = atom_getlong (av) != 0 ? 1 : 0;
    if (f != x->window->floating)
    {
        x->window->floating = f;
        x->window->recreateDesktopWindow();
    }
    return QOR_ERR_NONE;
}

t_errorcode setFullScreen (t_jwind* x, void*, long ac, t_atom* av)
{
    if (! canSet (x, ac, av))
        return QOR_ERR_GENERIC;
    x->window->setReallyFullScreen (atom_getlong (av) != 0);
    return QOR_ERR_NONE;
}

t_errorcode setZoomed (t_jwind* x, void*, long ac, t_atom* av)
{
    if (! canSet (x, ac, av))
        return QOR_ERR_GENERIC;
    // This is the toolkit's maximised state, which the toolkit calls full screen; the real
    // full-screen state is set in setFullScreen.
    x->window->setFullScreenIfShown (atom_getlong (av) != 0);
    return QOR_ERR_NONE;
}

t_errorcode setMinimized (t_jwind* x, void*, long ac, t_atom* av)
{
    if (! canSet (x, ac, av))
        return QOR_ERR_GENERIC;
    x->window->setMinimised (atom_getlong (av) != 0);
    return QOR_ERR_NONE;
}

t_errorcode getSize (t_jwind* x, void*, long* ac, t_atom** av)
{
    // The window is tested first, so no atoms are allocated for an answer that cannot be given.
    if (x->window == nullptr || jwind_answer (ac, av, 2) != QOR_ERR_NONE)
        return QOR_ERR_GENERIC;
    atom_setfloat (*av, x->window->getWidth());
    atom_setfloat (*av + 1, x->window->getHeight());
    return QOR_ERR_NONE;
}

t_errorcode setSize (t_jwind* x, void*, long ac, t_atom* av)
{
    if (x->window == nullptr || ac < 2 || av == nullptr)
        return QOR_ERR_GENERIC;
    // Width first, then height, each rounded to whole pixels: 640.5 by 480.2 becomes 641 by 480.
    x->window->setSize (nearest (atom_getfloat (av)), nearest (atom_getfloat (av + 1)));
    return QOR_ERR_NONE;
}

t_errorcode getRect (t_jwind* x, void*, long* ac, t_atom** av)
{
    // Unlike getSize this succeeds without a toolkit window: the default rectangle is empty, so
    // the answer is four zeros.
    if (jwind_answer (ac, av, 4) != QOR_ERR_NONE)
        return QOR_ERR_GENERIC;
    juce::Rectangle<int> b;
    if (x->window != nullptr)
        b = x->window->getBounds();
    atom_setfloat (*av, b.getX());
    atom_setfloat (*av + 1, b.getY());
    atom_setfloat (*av + 2, b.getWidth());
    atom_setfloat (*av + 3, b.getHeight());
    return QOR_ERR_NONE;
}

t_errorcode setRect (t_jwind* x, void*, long ac, t_atom* av)
{
    if (x->window == nullptr || ac < 4 || av == nullptr)
        return QOR_ERR_GENERIC;
    // The order is x, y, width, height, not two corners. The "setrect" message takes the same
    // route through setAskedBounds, so a change there affects both.
    x->window->setAskedBounds ({ nearest (atom_getfloat (av)), nearest (atom_getfloat (av + 1)),
                                 nearest (atom_getfloat (av + 2)), nearest (atom_getfloat (av + 3)) });
    return QOR_ERR_NONE;
}

t_errorcode getAssoc (t_jwind* x, void*, long* ac, t_atom** av)
{
    // The attribute answers the owner, while the "getassoc" message answers commandtarget. The two
    // differ once commandtarget has been set to another object.
    return answerObject (ac, av, x->owner);
}

t_errorcode getNext (t_jwind* x, void*, long* ac, t_atom** av)
{
    t_object* n = jwind_getnext (&x->header);
    // The end of the list is reported as an error, not as a null object, so a caller walking
    // "next" stops when the getter fails.
    return n != nullptr ? answerObject (ac, av, n) : t_errorcode (QOR_ERR_GENERIC);
}

t_errorcode getPrev (t_jwind* x, void*, long* ac, t_atom** av)
{
    t_object* p = jwind_getprev (&x->header);
    return p != nullptr ? answerObject (ac, av, p) : t_errorcode (QOR_ERR_GENERIC);
}

t_errorcode setHasMenu (t_jwind* x, void*, long ac, t_atom* av)
{
    // Only the value is required here, not a window, so the setting can be stored while x->window
    // is still null.
    if (ac < 1 || av == nullptr)
        return QOR_ERR_GENERIC;
    const t_uint8 hasmenu = atom_getlong (av) != 0 ? 1 : 0;
    const bool changed = hasmenu != x->hasmenu;
    // Stored before wantsMenuBar is asked below, so that anything that looks at this object while
    // the bar is attached or dropped sees the new value.
    x->hasmenu = hasmenu;
    // a window built already shows or drops its bar now
    if (changed && x->window != nullptr)
        qorMenuAttachWindow (*x->window, x->window->wantsMenuBar());
    return QOR_ERR_NONE;
}

t_errorcode getReallyHasMenu (t_jwind*, void*, long* ac, t_atom** av)
{
    return answerLong (ac, av, 1);
}

// One row of the attribute table. The offset decides which constructor addAttributes uses; a null
// getter or setter leaves that access to the attribute's default handling.
struct AttrSpec
{
    const char* name;
    const char* type;
    long flags;
    method get, set;
    long offset;   // for stored fields, else -1
};

// Closes the attribute to setting both from code and by the user. It marks the rows that have
// neither a setter nor a stored field.
constexpr long readOnly = ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER;

void addAttributes (t_class* c)
{
    // "refcount", "active" and "commandtarget" are plain fields read and written in place.
    // "hasmenu" is mixed: it is read from its field but has its own setter, so that a change
    // reaches the menu bar as well. The rows without an offset go entirely through functions.
    const AttrSpec specs[] = {
        { "refcount", "long", 0, nullptr, nullptr, (long) offsetof (t_jwind, refcount) },
        { "active", "char", 0, nullptr, nullptr, (long) offsetof (t_jwind, active) },
        { "hashorizscroll", "char", 0, as_method (ownerGet), as_method (ownerSet), -1 },
        { "hasvertscroll", "char", 0, as_method (ownerGet), as_method (ownerSet), -1 },
        { "hasgrow", "char", 0, as_method (getHasGrow), as_method (setHasGrow), -1 },
        { "hastitlebar", "char", 0, as_method (getHasTitleBar), as_method (setHasTitleBar), -1 },
        { "haszoom", "char", 0, as_method (getHasZoom), as_method (setHasZoom), -1 },
        { "hasminimize", "char", 0, as_method (getHasMinimize), as_method (setHasMinimize), -1 },
        { "hasclose", "char", 0, as_method (getHasClose), as_method (setHasClose), -1 },
        { "floating", "char", 0, as_method (getFloating), as_method (setFloating), -1 },
        { "fullscreen", "char", 0, as_method (getFullScreen), as_method (setFullScreen), -1 },
        { "zoomed", "char", 0, as_method (getZoomed), as_method (setZoomed), -1 },
        { "minimized", "char", 0, as_method (getMinimized), as_method (setMinimized), -1 },
        { "size", "float64", 0, as_method (getSize), as_method (setSize), -1 },
        { "rect", "float64", 0, as_method (getRect), as_method (setRect), -1 },
        { "visible", "char", 0, as_method (ownerGet), as_method (ownerSet), -1 },
        { "title", "symbol", 0, as_method (ownerGet), as_method (ownerSet), -1 },
        { "assoc", "object", readOnly, as_method (getAssoc), nullptr, -1 },
        { "commandtarget", "object", 0, nullptr, nullptr, (long) offsetof (t_jwind, commandtarget) },
        { "dirty", "char", 0, as_method (ownerGet), as_method (ownerSet), -1 },
        { "next", "object", readOnly, as_method (getNext), nullptr, -1 },
        { "prev", "object", readOnly, as_method (getPrev), nullptr, -1 },
        { "listwindow", "char", 0, as_method (ownerGet), as_method (ownerSet), -1 },
        { "filepath", "symbol", readOnly, as_method (ownerGet), nullptr, -1 },
        { "hasmenu", "char", 0, nullptr, as_method (setHasMenu), (long) offsetof (t_jwind, hasmenu) },
        { "reallyhasmenu", "char", readOnly, as_method (getReallyHasMenu), nullptr, -1 },
        { "ishud", "char", 0, as_method (getIsHud), as_method (setIsHud), -1 },
    };
    for (const auto& s : specs)
    {
        // Any offset from 0 up means a stored field; -1 is the marker for none.
        t_object* a = s.offset >= 0 ? attr_offset_new (s.name, gensym (s.type), s.flags, s.get, s.set, s.offset)
                                    : attribute_new (s.name, gensym (s.type), s.flags, s.get, s.set);
        class_addattr (c, a);
    }
}

// ---- creation and free ---------------------------------------------------

void repaintNow (t_jwind* x)
{
    // Called from the queue element, some time after the "repaint" message, so the window is
    // tested here and not when the repaint is asked for.
    if (x->window != nullptr)
        x->window->repaint();
}

void makeWind (t_jwind* x)
{
    // Starts as zeros, so an owner that supplies no "windowrect" takes neither branch below and
    // the window keeps the bounds its constructor gave it.
    double r[4] = { 0, 0, 0, 0 };
    object_attr_getdouble_array (x->owner, sym ("windowrect"), 4, r);
    x->window = new QorTopLevelWindow (x, x->owner);
    // A position of exactly 0, 0 counts as no position. For example {100, 50, 640, 480} sets full
    // bounds, {0, 0, 640, 480} sets the size only, and {0, 0, 0, 0} sets nothing.
    if (r[0] != 0 || r[1] != 0)
        x->window->setBounds (nearest (r[0]), nearest (r[1]), nearest (r[2]), nearest (r[3]));
    else if (r[2] > 0 && r[3] > 0)
        x->window->setSize (nearest (r[2]), nearest (r[3]));
}

void* jwind_new (t_symbol*, long ac, t_atom* av)
{
    QOR_ASSERT_MAIN_THREAD();
    // The first argument must be an object atom holding the owner. A null or missing owner is
    // refused here because later code, such as m_scrollto, uses x->owner without testing it.
    if (ac < 1 || av == nullptr || atom_gettype (av) != A_OBJ || atom_getobj (av) == nullptr)
        return nullptr;
    // With a display, this call also installs the X error handler, so it has to come before the
    // toolkit window is made.
    if (! jwind_candisplay())
        return nullptr;   // headless: views live without a window
    auto* x = static_cast<t_jwind*> (object_alloc (s_jwind_class));
    if (x == nullptr)
        return nullptr;
    // A fresh unique name gives each window its own registration in "nobox"; a fixed name would
    // make the windows collide.
    object_register (sym ("nobox"), symbol_unique(), x);
    x->owner = static_cast<t_object*> (atom_getobj (av));
    // Only the starting value: the "commandtarget" attribute can point it elsewhere later, while
    // owner stays.
    x->commandtarget = x->owner;
    // The fields are filled before makeWind because the toolkit window's constructor receives x.
    // Until makeWind assigns the pointer, messages see a null window and the handlers that test
    // for it do nothing.
    x->window = nullptr;
    x->refcount = 0;
    x->npendingflags = 0;
    x->pendingrectmode = 0;
    x->hasmenu = 1;
    x->active = 0;
    for (auto& l : x->contentlimits)
        l = 0;
    x->repaintqelem = qelem_new (x, as_method (repaintNow));
    // Attaching makes the owner's attribute changes arrive in m_notify. Those that arrive while
    // the window is still being built are ignored there, because x->window is null.
    object_attach_byptr (x, x->owner);
    makeWind (x);
    return x;
}

void jwind_free (t_jwind* x)
{
    QOR_ASSERT_MAIN_THREAD();
    // The queue element goes first, so that no pending repaint can run on a window that is being
    // taken down. With the pointer null, a "repaint" message during the rest of the teardown does
    // nothing.
    if (x->repaintqelem != nullptr)
        qelem_free (x->repaintqelem);
    x->repaintqelem = nullptr;
    jmenu_cleartargetwind (&x->header);   // no menu keeps a freed window as its target
    // The qor object must stop naming this window as active before it is deleted, or other code
    // would send messages to a freed object.
    jwind_checkactive (x);
    // Detached before the toolkit window is deleted, so that changes in the owner no longer reach
    // m_notify.
    if (x->owner != nullptr)
        object_detach_byptr (x, x->owner);
    delete x->window;
    x->window = nullptr;
    // The name is given up last, after the steps that may still need the registered object.
    object_unregister (x);
}

// ---- messages ------------------------------------------------------------

void* m_scrollto (t_jwind* x, void* a, void* b)
{
    // Both arguments are passed on untouched as words; their meaning is settled between the caller
    // and the owner.
    return object_method (x->owner, sym ("scrollto"), a, b);
}

void* m_notify (t_jwind* x, t_symbol*, t_symbol* msg, void* sender, void* data)
{
    // Only attribute changes of the owner itself count. For this message data is the attribute
    // object, which is why it can be asked for its name below.
    if (sender != x->owner || msg != sym ("attr_modified") || x->window == nullptr || data == nullptr)
        return nullptr;
    auto* name = static_cast<t_symbol*> (object_method (data, sym ("getname")));
    // Only these two attributes are mirrored in the toolkit window; changes to any other owner
    // attribute end here without effect.
    if (name == sym ("dirty"))
        x->window->updateDirty();
    else if (name == sym ("title"))
        x->window->updateTitle();
    return nullptr;
}

void* m_close (t_jwind* x, t_symbol*, long, t_atom*)
{
    // Takes the path of a user's close, so it may also lead to a quit request. The answer is 0
    // when closed or hidden and -1 when refused.
    return asWord (jwind_userclose (x));
}

void* m_minimize (t_jwind* x, t_symbol*, long, t_atom*)
{
    // Hidden and floating windows are left alone. The "minimized" attribute makes no such test and
    // passes its value straight to the toolkit.
    if (x->window != nullptr && x->window->isVisible() && ! x->window->floating)
        x->window->setMinimised (true);
    return nullptr;
}

void* m_restore (t_jwind* x, t_symbol*, long, t_atom*)
{
    if (x->window != nullptr)
        x->window->setMinimised (false);
    return nullptr;
}

void* m_zoomwindow (t_jwind* x, t_symbol*, long, t_atom*)
{
    // Flips the toolkit's maximised state, so sending the message twice to a shown window asks for
    // the first state again.
    if (x->window != nullptr)
        x->window->setFullScreenIfShown (! x->window->isFullScreen());
    return nullptr;
}

void* m_refresh (t_jwind* x, t_symbol*, long, t_atom*)
{
    // The toolkit passes this to the window and all its child components, so that they take up
    // changed colours and fonts and redraw.
    if (x->window != nullptr)
        x->window->sendLookAndFeelChange();
    return nullptr;
}

void* m_bringtofront (t_jwind* x)
{
    if (x->window != nullptr)
    {
        x->window->toFront (true);
        // Without a window manager nobody acts on the toolkit's request to raise, so the native
        // window is raised directly. There is no peer while the window is off the desktop, and
        // then this step is skipped.
        if (auto* peer = x->window->getPeer())
            qor::xdisplay::raiseWithoutWindowManager (peer->getNativeHandle());
        if (auto* c = x->window->getContentComponent())
            if (c->getWantsKeyboardFocus() && c->isShowing())
                c->grabKeyboardFocus();
    }
    return nullptr;
}

void* m_selectwindow (t_jwind* x, t_symbol*, long, t_atom*)
{
    // Needed because this message is registered as A_GIMME and gets a symbol, a count and atoms,
    // which m_bringtofront does not take.
    return m_bringtofront (x);
}

void* m_vis (t_jwind* x)
{
    if (x->window != nullptr)
        x->window->makeVisible();
    return nullptr;
}

void* m_updatecomponent (t_jwind* x)
{
    if (x->window != nullptr)
        x->window->updateComponent();
    return nullptr;
}

void* m_invis (t_jwind* x, long flag)
{
    if (x->window != nullptr)
        x->window->makeInvisible (flag);
    return nullptr;
}

void* m_getrect (t_jwind* x, t_rect* r)
{
    // The answer is -1 when the rectangle was filled and 0 when it was not, so success is the
    // nonzero value, unlike with the error codes. On failure *r is left as it was.
    if (x->window == nullptr || r == nullptr)
        return nullptr;
    const auto b = x->window->getBounds();
    *r = { double (b.getX()), double (b.getY()), double (b.getWidth()), double (b.getHeight()) };
    return asWord (-1);
}

void* m_setrect (t_jwind* x, t_rect* r)
{
    if (x->window == nullptr || r == nullptr)
        return nullptr;
    // Uses the same rounding and the same call as the "rect" attribute, and answers -1 when done,
    // as m_getrect does.
    x->window->setAskedBounds ({ nearest (r->x), nearest (r->y), nearest (r->width), nearest (r->height) });
    return asWord (-1);
}

void* m_retain (t_jwind* x)
{
    // Serves both "retain" and "imbed", so either one must be balanced by a "release".
    ++x->refcount;
    return nullptr;
}

void* m_release (t_jwind* x)
{
    // Reaching 0 frees nothing here. The count only decides whether a later close hides the window
    // or really closes it.
    --x->refcount;
    return nullptr;
}

void* m_save (t_jwind* x)
{
    return asWord (jwind_save (x));
}

void* m_saveas (t_jwind* x)
{
    return asWord (jwind_saveas (x));
}

void* m_fullscreen (t_jwind* x, void*, long flag)
{
    // The flag is the second argument; the first is ignored, and callers must still pass something
    // in its place. m_topmost has the same layout.
    if (x->window != nullptr)
        x->window->setReallyFullScreen (flag != 0);
    return nullptr;
}

void* m_getassoc (t_jwind* x)
{
    return x->commandtarget;
}

void* m_getowner (t_jwind* x)
{
    return x->owner;
}

void* m_getwind (t_jwind* x)
{
    return x;
}

void* m_getsyswind (t_jwind* x)
{
    return jwind_getsyswind (&x->header);
}

void* m_getcomponentpeer (t_jwind* x, juce::ComponentPeer** out)
{
    // Always written when a place is given, so the caller can rely on null for a missing window or
    // one that is off the desktop.
    if (out != nullptr)
        *out = x->window != nullptr ? x->window->getPeer() : nullptr;
    return nullptr;
}

void* m_repaint (t_jwind* x)
{
    // Only queues the repaint. Several messages before the queue runs end in a single repaintNow.
    if (x->repaintqelem != nullptr)
        qelem_set (x->repaintqelem);
    return nullptr;
}

void* m_screentocanvas (t_jwind* x, long sx, long sy, double* outx, double* outy)
{
    // Without a window the outputs are not written, and the null answer is the same as after
    // success, so callers should set them beforehand.
    if (x->window == nullptr)
        return nullptr;
    // A null source component means screen coordinates. With the window's corner at 100, 50 the
    // screen point 130, 70 becomes 30, 20. Scrolling or zoom of the content plays no part here.
    const auto p = x->window->getLocalPoint (nullptr, juce::Point<int> ((int) sx, (int) sy));
    if (outx != nullptr)
        *outx = p.x;
    if (outy != nullptr)
        *outy = p.y;
    return nullptr;
}

void* m_canvastoscreen (t_jwind* x, double* cx, double* cy, long* outx, long* outy)
{
    // The coordinates come as doubles; callers pass them through pointers
    // because a word argument cannot carry a double.
    if (x->window == nullptr || cx == nullptr || cy == nullptr)
        return nullptr;
    // The inverse of m_screentocanvas, rounding first: with the window at 100, 50 the point 30.6,
    // 20.2 becomes 31, 20 and then 131, 70 on the screen.
    const auto p = x->window->localPointToGlobal (juce::Point<int> (nearest (*cx), nearest (*cy)));
    if (outx != nullptr)
        *outx = p.x;
    if (outy != nullptr)
        *outy = p.y;
    return nullptr;
}

void* m_moveifoffdisplay (t_jwind* x)
{
    if (x->window != nullptr)
        x->window->moveIfOffDisplay();
    return nullptr;
}

void* m_one (t_jwind*)
{
    // A constant yes, registered under both "focusonvis" and "paintsbackground".
    return asWord (1);
}

void* m_topmost (t_jwind* x, void*, long flag)
{
    if (x->window != nullptr)
        x->window->setTopmost (flag != 0);
    return nullptr;
}

void* m_movetomainscreen (t_jwind* x)
{
    if (x->window == nullptr)
        return nullptr;
    // Stays at 0, 0 when the toolkit knows no primary display, which puts the window at 100, 100.
    juce::Rectangle<int> area;
    if (auto* d = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        area = d->userArea;
    // The window keeps its size and goes 100 pixels in from the corner of the usable area, which
    // leaves out panels: an area starting at 0, 30 gives the position 100, 130.
    t_rect r = { double (area.getX() + 100), double (area.getY() + 100), double (x->window->getWidth()),
                 double (x->window->getHeight()) };
    return m_setrect (x, &r);
}

void* m_sendwindowtoback (t_jwind* x, t_symbol*, long, t_atom*)
{
    // Directly behind the backmost document window.
    if (x->window == nullptr)
        return nullptr;
    // Searches from index 0 and stops at the first other window that is on the desktop, since
    // stacking behind one that is not has no meaning. When x is the only such window nothing
    // moves.
    for (long i = 0; i < jwind_getcount(); ++i)
    {
        auto* w = reinterpret_cast<t_jwind*> (jwind_getat (i));
        if (w != nullptr && w != x && w->window != nullptr && w->window->isOnDesktop())
        {
            x->window->toBehind (w->window);
            break;
        }
    }
    return nullptr;
}

void* m_sendtoback (t_jwind* x)
{
    return m_sendwindowtoback (x, nullptr, 0, nullptr);
}

void* m_sendbehind (t_jwind* x, t_jwind* other)
{
    // The other window must be given as a window object or null; naming the window itself does
    // nothing.
    if (other != nullptr && other != x && x->window != nullptr && other->window != nullptr)
        x->window->toBehind (other->window);
    return nullptr;
}

// 128 when the window has a close button. Asked of the window's own fields
// (the style its native window is made with), not of the toolkit's flags,
// which hold all three buttons until the native window is first made.
void* m_canclose (t_jwind* x)
{
    const QorTopLevelWindow* w = x->window;
    // The hasclose field alone does not decide: a window without a title bar or in real full
    // screen has no place for the button, so the answer is 0 even with hasclose set.
    const bool closeButton = w != nullptr && w->hasclose != 0 && w->notitlebar == 0 && w->reallyfullscreen == 0;
    return asWord (closeButton ? 128 : 0);
}

void* m_previouswindow (t_jwind* x, t_symbol*, long, t_atom*)
{
    t_object* p = jwind_getprev (&x->header);
    // Past the end the walk wraps round to index 0. With a single window that is the window
    // itself, which is then simply brought to the front.
    if (p == nullptr)
        p = jwind_getat (0);
    if (p != nullptr)
        object_method (p, sym ("bringtofront"));
    return nullptr;
}

void* m_nextwindow (t_jwind* x, t_symbol*, long, t_atom*)
{
    // The neighbour is looked up before x is sent back, because restacking may change the order of
    // the list. Without a next window the walk wraps to the top one.
    t_object* n = jwind_getnext (&x->header);
    if (n == nullptr)
        n = jwind_gettopwindow();
    if (n != nullptr)
    {
        m_sendwindowtoback (x, nullptr, 0, nullptr);
        object_method (n, sym ("bringtofront"));
    }
    return nullptr;
}

// One row of the message table. A_GIMME functions receive a symbol, a count and atoms; A_CANT
// functions receive raw words, so a caller must match the C signature of the function exactly.
struct MessageSpec
{
    const char* name;
    method fn;
    short type;
};

void addMessages (t_class* c)
{
    // The table and the function signatures must be changed together, as as_method removes the
    // types and the compiler cannot notice a mismatch. For "closeall" the window object itself
    // lands in the parameter that jwind_closeall ignores.
    const MessageSpec specs[] = {
        { "scrollto", as_method (m_scrollto), A_CANT },
        { "notify", as_method (m_notify), A_CANT },
        { "close", as_method (m_close), A_GIMME },
        { "minimize", as_method (m_minimize), A_GIMME },
        { "restore", as_method (m_restore), A_GIMME },
        { "zoomwindow", as_method (m_zoomwindow), A_GIMME },
        { "refresh", as_method (m_refresh), A_GIMME },
        { "selectwindow", as_method (m_selectwindow), A_GIMME },
        { "vis", as_method (m_vis), A_CANT },
        { "updatecomponent", as_method (m_updatecomponent), A_CANT },
        { "invis", as_method (m_invis), A_CANT },
        { "getrect", as_method (m_getrect), A_CANT },
        { "setrect", as_method (m_setrect), A_CANT },
        { "imbed", as_method (m_retain), A_CANT },
        { "retain", as_method (m_retain), A_CANT },
        { "release", as_method (m_release), A_CANT },
        { "save", as_method (m_save), A_CANT },
        { "saveas", as_method (m_saveas), A_CANT },
        { "fullscreen", as_method (m_fullscreen), A_CANT },
        { "getassoc", as_method (m_getassoc), A_CANT },
        { "getowner", as_method (m_getowner), A_CANT },
        { "getwind", as_method (m_getwind), A_CANT },
        { "getsyswind", as_method (m_getsyswind), A_CANT },
        { "getcomponentpeer", as_method (m_getcomponentpeer), A_CANT },
        { "repaint", as_method (m_repaint), A_CANT },
        { "screentocanvas", as_method (m_screentocanvas), A_CANT },
        { "canvastoscreen", as_method (m_canvastoscreen), A_CANT },
        { "moveifoffdisplay", as_method (m_moveifoffdisplay), A_CANT },
        { "focusonvis", as_method (m_one), A_CANT },
        { "paintsbackground", as_method (m_one), A_CANT },
        { "topmost", as_method (m_topmost), A_CANT },
        { "closeall", as_method (jwind_closeall), A_CANT },
        { "movetomainscreen", as_method (m_movetomainscreen), A_CANT },
        { "bringtofront", as_method (m_bringtofront), A_CANT },
        { "sendtoback", as_method (m_sendtoback), A_CANT },
        { "sendbehind", as_method (m_sendbehind), A_CANT },
        { "canclose", as_method (m_canclose), A_CANT },
        { "sendwindowtoback", as_method (m_sendwindowtoback), A_GIMME },
        { "previouswindow", as_method (m_previouswindow), A_GIMME },
        { "nextwindow", as_method (m_nextwindow), A_GIMME },
    };
    // The closing 0 ends the list of argument types.
    for (const auto& s : specs)
        class_addmethod (c, s.fn, s.name, s.type, 0);
}

const char* const k_flagwords[] = { "nogrow", "grow", "nofloat", "float", "notitle", "title", "nozoom",
                                     "zoom", "noclose", "close", "minimize", "nominimize", "menu", "nomenu",
                                     "window", "maximize", "restore", "hud", "nohud", "invalidatetoolbar",
                                     "processactive" };

}  // namespace

// Adds the class methods over all windows (jwind_close.cpp, jwind_list.cpp)
// and the legacy window messages.
void jwind_addclassmethods (t_class* c);

QOR_BEGIN_C

void jwind_initclass (void)
{
    QOR_ASSERT_MAIN_THREAD();
    // Repeated calls are harmless: the class is defined only once.
    if (s_jwind_class != nullptr)
        return;
    for (const char* w : k_flagwords)
        gensym (w);
    t_class* c = class_new ("jwind", as_method (jwind_new), as_method (jwind_free), sizeof (t_jwind), nullptr,
                            A_GIMME, 0);
    // Tells the object system where each instance keeps its extension store; it has to follow the
    // obex field if the struct changes.
    class_obexoffset_set (c, offsetof (t_jwind, obex));
    addAttributes (c);
    addMessages (c);
    jwind_addclassmethods (c);
    class_register (sym ("nobox"), c);
    // Set only after attributes, messages and registration are complete, so a nonnull pointer
    // means a class that is ready for use.
    s_jwind_class = c;
    // the see-through background of the windows' menu bars blends as the
    // drawing layer blends: once over a plain run of the window's background
    QorLookAndFeel::setSeeThroughFill (qor::drawing::fill_all_blended);
}

void jwind_allowwithoutdisplay (long flag)
{
    s_allow_without_display = flag;
}

long jwind_candisplay (void)
{
    // A real display wins over the flag. With one the answer is 1 and the error handler is asked
    // for on each call; without one the flag alone decides between 1 and 0.
    if (qor::xdisplay::available())
    {
        qor::xdisplay::installErrorHandler();
        return 1;
    }
    return s_allow_without_display != 0 ? 1 : 0;
}

t_symbol* jwind_flagword (const char* w)
{
    return gensym (w);
}

void jwind_checkactive (t_jwind* x)
{
    // Each attribute is cleared only when it names this very window, so freeing a background
    // window leaves the active one in place. A null x is accepted and does nothing.
    if (x != nullptr && qorWindowAttr ("activewindow") == &x->header)
        setQorWindowAttr ("activewindow", nullptr);
    if (x != nullptr && qorWindowAttr ("activenonfloatingwindow") == &x->header)
        setQorWindowAttr ("activenonfloatingwindow", nullptr);
}

QOR_END_C

void jwind_setescapecloses (t_object* patcher, long flag)
{
    QOR_ASSERT_MAIN_THREAD();
    t_object* view = patcher != nullptr ? jpatcher_get_firstview (patcher) : nullptr;
    if (view == nullptr || s_jwind_class == nullptr)
        return;
    // This "getwind" goes to the view, which writes its answer through the pointer, unlike
    // m_getwind, which returns it. Starting from null means a view that writes nothing is treated
    // as having no window.
    t_object* w = nullptr;
    object_method (view, sym ("getwind"), &w);
    // The class name is checked before the cast, since a view may report a window object of
    // another class, whose memory is not laid out as a t_jwind.
    if (w == nullptr || object_classname (w) != sym ("jwind"))
        return;
    auto* x = reinterpret_cast<t_jwind*> (w);
    if (x->window != nullptr)
        x->window->escapecloses = flag ? 1 : 0;
}
