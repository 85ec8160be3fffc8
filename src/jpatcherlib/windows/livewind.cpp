// The device window "livewind" (see livewind.h): the kernel class, its
// attributes and messages, and the list of all livewinds.
#include "jpatcherlib/windows/livewind.h"

#include <algorithm>
#include <vector>

#include "core/object/debug_check.h"
#include "core/object/prelude.h"
#include "core/sched/systhread.h"
#include "jpatcherlib/windows/LiveDeviceComponent.h"
#include "qor/qor_atom.h"
#include "qor/qor_attr.h"
#include "qor/qor_class.h"
#include "qor/qor_create.h"
#include "qor/qor_geometry.h"
#include "qor/qor_jpatcher.h"
#include "qor/qor_object.h"
#include "qor/qor_post.h"
#include "qor/qor_registry.h"
#include "qor/qor_symbol.h"

namespace {

using qor::as_method;

// Shows a patcher view inside a native window supplied from outside, through a JUCE component that
// each object owns. livewind_new takes the view as its argument, sizes the component from it and
// adds the object to s_all; the messages then act on the component or are passed on to the view.
// Each object is also attached to itself, so a change of its devicerects comes back through
// m_notify and reaches the component. The class has to be defined by livewind_initclass before an
// object is made, and windowhandle set before "vis".
t_class* s_livewind_class = nullptr;
// Once made, the vector is kept even when it becomes empty: null means no livewind has been made
// yet, empty means none is left.
std::vector<t_livewind*>* s_all = nullptr;   // made with the first livewind

// The non-null answer of "getrect" and "setrect", which lets a caller tell success from the null
// of a refused call.
void* yes()
{
    return reinterpret_cast<void*>(t_ptr_int(-1));
}

// "devicerects": exactly 8 numbers, else refused and the old ones kept.
t_errorcode set_devicerects(t_livewind* x, void*, long ac, t_atom* av)
{
    if (ac != 8 || av == nullptr)
        return QOR_ERR_GENERIC;
    // All eight types are checked before anything is written. A symbol in seventh place therefore
    // leaves the old rectangles whole instead of six new numbers mixed with two old ones.
    for (long i = 0; i < 8; ++i)
        if (atom_gettype(av + i) != A_LONG && atom_gettype(av + i) != A_FLOAT)
            return QOR_ERR_GENERIC;
    for (long i = 0; i < 8; ++i)
        x->devicerects[i] = atom_getlong(av + i);
    // Registered as the attribute's count field, so the attribute reads as empty while this is 0
    // and as eight numbers from here on.
    x->devicerectcount = 8;
    return QOR_ERR_NONE;
}

// "assoc" is the view the device window was made for: never set afterwards.
t_errorcode set_assoc(t_livewind*, void*, long, t_atom*)
{
    return QOR_ERR_GENERIC;
}

// A view whose windowrect starts at 0, 0 is taken to have no position, so only the size is set: 0
// 0 400 300 calls setSize, while 0 20 400 300 calls setBounds, since both coordinates must be
// zero.
void makewind(t_livewind* x)
{
    t_rect r{0, 0, 0, 0};
    object_attr_get_rect(x->assoc, gensym("windowrect"), &r);
    x->component = new LiveDeviceComponent(&x->header, x->assoc);
    if (r.x == 0 && r.y == 0)
        x->component->setSize(livewind_nearest(r.width), livewind_nearest(r.height));
    else
        x->component->setBounds(livewind_nearest(r.x), livewind_nearest(r.y), livewind_nearest(r.width),
                                livewind_nearest(r.height));
}

void* livewind_new(t_symbol*, long ac, t_atom* av)
{
    QOR_DEBUG_ASSERT(systhread_ismainthread());
    // The one required argument is a non-null object, the view. Anything else is refused before
    // memory is taken.
    if (ac < 1 || av == nullptr || atom_gettype(av) != A_OBJ || atom_getobj(av) == nullptr)
        return nullptr;
    auto* x = static_cast<t_livewind*>(object_alloc(s_livewind_class));
    if (x == nullptr)
        return nullptr;
    // Comes before the attachments below, because the object attaches to itself and has to be
    // registered for that.
    object_register(gensym("nobox"), symbol_unique(), x);
    // Stays null until makewind has run, so a notice that arrives in between stops at the null
    // test in m_notify.
    x->component = nullptr;
    x->assoc = static_cast<t_object*>(atom_getobj(av));
    std::fill(std::begin(x->devicerects), std::end(x->devicerects), 0);
    x->devicerectcount = 0;
    x->windowhandle = nullptr;
    object_attach_byptr(x, x->assoc);
    // Makes the object a client of its own notices; without it a change of devicerects would never
    // reach m_notify.
    object_attach_byptr(x, x);
    makewind(x);
    if (s_all == nullptr)
        s_all = new std::vector<t_livewind*>;
    // Listed last, so m_iterate only meets objects that already have their component.
    s_all->push_back(x);
    return x;
}

void livewind_free(t_livewind* x)
{
    // Leaves the list first: an m_iterate still running further up the stack checks the list
    // before it touches an object, and so passes over this one.
    if (s_all != nullptr)
        s_all->erase(std::remove(s_all->begin(), s_all->end(), x), s_all->end());
    if (x->assoc != nullptr)
        object_detach_byptr(x, x->assoc);
    object_detach_byptr(x, x);
    delete x->component;   // hides it: the holder window leaves the host window
    x->component = nullptr;
}

void* m_vis(t_livewind* x)
{
    if (x->component == nullptr || x->assoc == nullptr)
        return nullptr;
    if (x->windowhandle == nullptr)
        object_error(&x->header, "no host window (\"windowhandle\") to show the device in");
    x->component->makeVisible(x->windowhandle);
    return nullptr;
}

void* m_invis(t_livewind* x)
{
    if (x->component != nullptr)
        x->component->makeInvisible();
    return nullptr;
}

// Asks the view to close and does not free this object itself.
void* m_close(t_livewind* x)
{
    if (x->assoc != nullptr)
        object_method(x->assoc, gensym("close"));
    return nullptr;
}

// On a null answer the caller's rectangle has not been touched, so the result must be tested
// before it is read.
void* m_getrect(t_livewind* x, t_rect* r)
{
    if (x->component == nullptr || r == nullptr)
        return nullptr;
    const auto b = x->component->getBounds();
    *r = {double(b.getX()), double(b.getY()), double(b.getWidth()), double(b.getHeight())};
    return yes();
}

void* m_setrect(t_livewind* x, t_rect* r)
{
    if (x->component == nullptr || r == nullptr)
        return nullptr;
    x->component->setBounds(livewind_nearest(r->x), livewind_nearest(r->y), livewind_nearest(r->width),
                            livewind_nearest(r->height));
    return yes();
}

// The coordinates come through pointers: a word argument cannot carry a double.
void* m_canvastoscreen(t_livewind* x, double* cx, double* cy, long* outx, long* outy)
{
    if (x->component == nullptr || cx == nullptr || cy == nullptr)
        return nullptr;
    // JUCE converts whole pixels here, so both coordinates are brought to integers first. Either
    // output may be null when the caller wants only the other.
    const auto p = x->component->localPointToGlobal(juce::Point<int>(livewind_nearest(*cx), livewind_nearest(*cy)));
    if (outx != nullptr)
        *outx = p.x;
    if (outy != nullptr)
        *outy = p.y;
    return nullptr;
}

// The reverse of m_canvastoscreen. The inputs are whole numbers and fit in a word, so they come by
// value; the results are doubles but hold whole pixels.
void* m_screentocanvas(t_livewind* x, long sx, long sy, double* outx, double* outy)
{
    if (x->component == nullptr)
        return nullptr;
    // A null source component tells JUCE that the point is in screen coordinates.
    const auto p = x->component->getLocalPoint(nullptr, juce::Point<int>((int)sx, (int)sy));
    if (outx != nullptr)
        *outx = p.x;
    if (outy != nullptr)
        *outy = p.y;
    return nullptr;
}

// JUCE gives a peer only while the component or a parent of it is on the desktop, so null is a
// normal answer.
void* m_getsyswind(t_livewind* x)
{
    juce::ComponentPeer* peer = x->component != nullptr ? x->component->getPeer() : nullptr;
    return peer != nullptr ? peer->getNativeHandle() : nullptr;
}

void* m_getcomponentpeer(t_livewind* x, juce::ComponentPeer** out)
{
    // Written even when there is no peer, so the caller never reads an old value.
    if (out != nullptr)
        *out = x->component != nullptr ? x->component->getPeer() : nullptr;
    return nullptr;
}

void* m_getwind(t_livewind* x)
{
    return x;
}

void* m_getassoc(t_livewind* x)
{
    return x->assoc;
}

void* m_repaint(t_livewind* x)
{
    if (x->component != nullptr)
        x->component->repaint();
    return nullptr;
}

void* m_scrollto(t_livewind* x, void* a, void* b)
{
    return x->assoc != nullptr ? object_method(x->assoc, gensym("scrollto"), a, b) : nullptr;
}

using t_iterfn = t_ptr_int (*)(t_object* view, void* arg, t_object* wind);

// Calls fn with each view, the caller's arg and the livewind, in order of making. The first
// non-zero answer ends the walk and becomes the result: if the second of three calls gives 7, the
// third is not made and 7 is returned.
void* m_iterate(t_livewind*, t_iterfn fn, void* arg)
{
    if (fn == nullptr || s_all == nullptr)
        return nullptr;
    const std::vector<t_livewind*> all = *s_all;   // a call may free a livewind
    for (t_livewind* w : all) {
        // The copy may hold pointers to freed objects, so membership in the live list is tested
        // before w is followed. A livewind made during the walk is not in the copy and is not
        // visited.
        if (std::find(s_all->begin(), s_all->end(), w) == s_all->end() || w->assoc == nullptr)
            continue;
        if (t_ptr_int r = fn(w->assoc, arg, &w->header))
            return reinterpret_cast<void*>(r);
    }
    return nullptr;
}

void* m_unselectdevice(t_livewind* x)
{
    // The true argument counts focus held by a child component too. When the focus is elsewhere,
    // nothing is moved.
    if (x->component != nullptr && x->component->hasKeyboardFocus(true))
        MakeParentKeyWindow(x->component);
    return nullptr;
}

void* m_notify(t_livewind* x, t_symbol*, t_symbol* msg, void* sender, void* data)
{
    // The object is attached to its view as well, so notices from the view also arrive here; only
    // its own attribute changes pass this test.
    if (sender != x || msg != gensym("attr_modified") || data == nullptr || x->component == nullptr)
        return nullptr;
    if (static_cast<t_symbol*>(object_method(data, gensym("getname"))) == gensym("devicerects"))
        x->component->updateDeviceRects();
    return nullptr;
}

}  // namespace

QOR_BEGIN_C

long livewind_count(void)
{
    return s_all != nullptr ? static_cast<long>(s_all->size()) : 0;
}

void livewind_initclass(void)
{
    if (s_livewind_class != nullptr)
        return;
    t_class* c = class_new("livewind", as_method(livewind_new), as_method(livewind_free), sizeof(t_livewind), nullptr,
                           A_GIMME, 0);
    class_obexoffset_set(c, offsetof(t_livewind, obex));
    constexpr long readOnly = ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER;
    // Refused twice over: the flags mark the attribute read-only, and set_assoc returns an error
    // for a set that still gets through.
    class_addattr(c, attr_offset_new("assoc", gensym("object"), readOnly, nullptr, as_method(set_assoc), offsetof(t_livewind, assoc)));
    class_addattr(c, attr_offset_array_new("devicerects", gensym("long"), 8, 0, nullptr, as_method(set_devicerects),
                                           offsetof(t_livewind, devicerectcount), offsetof(t_livewind, devicerects)));
    class_addattr(c, attr_offset_new("windowhandle", gensym("object"), 0, nullptr, nullptr,
                                     offsetof(t_livewind, windowhandle)));
    const struct {
        const char* name;
        method fn;
    } messages[] = {
        {"vis", as_method(m_vis)},
        {"invis", as_method(m_invis)},
        {"getrect", as_method(m_getrect)},
        {"setrect", as_method(m_setrect)},
        {"canvastoscreen", as_method(m_canvastoscreen)},
        {"screentocanvas", as_method(m_screentocanvas)},
        {"getsyswind", as_method(m_getsyswind)},
        {"getcomponentpeer", as_method(m_getcomponentpeer)},
        {"getwind", as_method(m_getwind)},
        {"getassoc", as_method(m_getassoc)},
        {"repaint", as_method(m_repaint)},
        {"scrollto", as_method(m_scrollto)},
        {"iterate", as_method(m_iterate)},
        {"unselectdevice", as_method(m_unselectdevice)},
        {"notify", as_method(m_notify)},
    };
    // A_CANT keeps these out of reach of typed messages, since many take raw C pointers. "close"
    // below takes none and is an ordinary message.
    for (const auto& m : messages)
        class_addmethod(c, m.fn, m.name, A_CANT, 0);
    class_addmethod(c, as_method(m_close), "close", 0);
    class_register(gensym("nobox"), c);
    // Set last; livewind_new allocates from it, and the test at the top uses it to make later
    // calls do nothing.
    s_livewind_class = c;
}

QOR_END_C
