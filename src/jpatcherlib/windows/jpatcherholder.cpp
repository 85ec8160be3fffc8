// The patcher holder window (see jpatcherholder.h): the kernel class and its
// messages; the window and the click protocol are JPatcherHolderComponent's.
// Main thread only.
#include "jpatcherlib/windows/jpatcherholder.h"

#include <cstddef>

#include "core/object/debug_check.h"
#include "core/object/prelude.h"
#include "core/sched/systhread.h"
#include "jpatcherlib/windows/JPatcherHolderComponent.h"
#include "jpatcherlib/windows/windowsupport.h"
#include "qor/qor_atom.h"
#include "qor/qor_class.h"
#include "qor/qor_create.h"
#include "qor/qor_geometry.h"
#include "qor/qor_jpatcher.h"
#include "qor/qor_obex.h"

using namespace qor::windows;

namespace {

using qor::as_method;

// Wraps a toolkit window in a kernel object so that a patcher view can drive it by messages.
// Creation builds the component from three objects and takes the first rectangle from the view;
// after that the handlers forward to the component while it exists, or answer a constant. The two
// rectangle handlers answer -1 when done and null when refused. The class pointer below is filled
// by the class set-up, which has to run first because creation allocates from it.
t_class* s_jpatcherholder_class = nullptr;

void* done()
{
    return reinterpret_cast<void*> (t_ptr_int (-1));
}

void* holder_vis (t_jpatcherholder* x, void*)
{
    if (x->holder != nullptr)
        x->holder->vis();
    return nullptr;
}

void* holder_invis (t_jpatcherholder* x)
{
    if (x->holder != nullptr)
        x->holder->invis();
    return nullptr;
}

// Bound to "settitle": the message is accepted and changes nothing, so a title sent here does not
// reach the component.
void* holder_nothing (t_jpatcherholder*)
{
    return nullptr;
}

// On refusal *r is left as it was, so a caller must look at the answer before using the rectangle.
void* holder_getrect (t_jpatcherholder* x, t_rect* r)
{
    if (x->holder == nullptr || r == nullptr)
        return nullptr;
    const auto c = x->holder->getrect();
    *r = { c.getX(), c.getY(), c.getWidth(), c.getHeight() };
    return done();
}

void* holder_setrect (t_jpatcherholder* x, t_rect* r)
{
    if (x->holder == nullptr || r == nullptr)
        return nullptr;
    x->holder->setrect ({ r->x, r->y, r->width, r->height });
    return done();
}

// Offers the holder component itself for the focus. Without a component *out is not written,
// unlike the peer query below, which then writes null; the caller should preset it.
void* holder_getdefaultfocuscomponent (t_jpatcherholder* x, juce::Component** out)
{
    if (out != nullptr && x->holder != nullptr)
        *out = x->holder;
    return nullptr;
}

void* holder_getcomponentpeer (t_jpatcherholder* x, juce::ComponentPeer** out)
{
    if (out != nullptr)
        *out = x->holder != nullptr ? x->holder->getPeer() : nullptr;
    return nullptr;
}

void* holder_one (t_jpatcherholder*)
{
    return reinterpret_cast<void*> (t_ptr_int (1));
}

void* jpatcherholder_new (t_symbol*, long ac, t_atom* av)
{
    QOR_DEBUG_ASSERT (systhread_ismainthread());
    if (ac < 3 || av == nullptr || atom_gettype (av) != A_OBJ)
        return nullptr;
    // The order is fixed: own view, target view, client object. All three are checked before
    // anything is allocated, so a refused call has nothing to undo. The third is handed to the
    // component only and not kept in the struct.
    t_object* objs[3];
    for (int i = 0; i < 3; ++i)
    {
        objs[i] = atom_gettype (av + i) == A_OBJ ? static_cast<t_object*> (atom_getobj (av + i)) : nullptr;
        if (objs[i] == nullptr)
            return nullptr;
    }
    auto* x = static_cast<t_jpatcherholder*> (object_alloc (s_jpatcherholder_class));
    if (x == nullptr)
        return nullptr;
    x->view = objs[0];
    x->target = objs[1];
    x->holder = new JPatcherHolderComponent (objs[0], objs[1], objs[2]);
    // Runs after the component is made, as holder_setrect does nothing without one. If the view's
    // "rect" cannot be read, the component keeps the bounds it was built with.
    t_rect r { 0, 0, 0, 0 };
    if (object_attr_get_rect (x->view, sym ("rect"), &r) == QOR_ERR_NONE)
        holder_setrect (x, &r);
    return x;
}

void jpatcherholder_free (t_jpatcherholder* x)
{
    if (x->holder != nullptr)
        x->holder->releaseSurface();   // the surface is the view's
    delete x->holder;
    x->holder = nullptr;
}

}  // namespace

QOR_BEGIN_C

void jpatcherholder_initclass (void)
{
    // A second call returns here, so the class is built and registered once.
    if (s_jpatcherholder_class != nullptr)
        return;
    t_class* c = class_new ("jpatcherholder", as_method (jpatcherholder_new), as_method (jpatcherholder_free),
                            sizeof (t_jpatcherholder), nullptr, A_GIMME, 0);
    class_obexoffset_set (c, offsetof (t_jpatcherholder, obex));
    const struct { const char* name; method fn; } messages[] = {
        { "vis", as_method (holder_vis) },
        { "invis", as_method (holder_invis) },
        { "settitle", as_method (holder_nothing) },
        { "getrect", as_method (holder_getrect) },
        { "setrect", as_method (holder_setrect) },
        { "getdefaultfocuscomponent", as_method (holder_getdefaultfocuscomponent) },
        { "paintsbackground", as_method (holder_one) },
        { "getcomponentpeer", as_method (holder_getcomponentpeer) },
    };
    for (const auto& m : messages)
        class_addmethod (c, m.fn, m.name, A_CANT, 0);
    class_register (gensym ("nobox"), c);
    s_jpatcherholder_class = c;
}

QOR_END_C
