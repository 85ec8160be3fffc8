// jpatcherlib/windows/magnifier.cpp: the magnifier object (see the header).
// Its two object attributes attach it to the views they hold, so it hears
// their attribute changes (copied to the other view) and their freeing (the
// floating view goes). Main thread only.
#include "jpatcherlib/windows/magnifier.h"

#include <cstddef>

#include "core/object/debug_check.h"
#include "core/object/prelude.h"
#include "jpatcherlib/view/PatcherComponent.h"
#include "jpatcherlib/windows/PatcherMagnifierComponent.h"
#include "juceext/XDisplay.h"
#include "qor/qor.h"

using qor::as_method;

namespace {

// Ties one lens to two patcher views and keeps it informed of both. magnifier_toggle makes the
// single instance when needed and leaves the switching to its lens. Setting either view attribute
// attaches the object to that view, whose notices then reach magnifier_notify, which has the lens
// copy a change or let go. s_instance is written only by magnifier_toggle and magnifier_dofree; an
// object from a direct magnifier_new is not recorded there, and its caller frees it.
struct t_magnifier {
    t_object ob;
    void* obex;
    PatcherMagnifierComponent* lens;   // owned
    t_object* patcherview;
    t_object* floatingpatcherview;
};

t_class* s_magnifier_class = nullptr;
t_magnifier* s_instance = nullptr;

// Detaches from the view held, attaches to the new one.
t_errorcode setView (t_magnifier* x, t_object** field, long ac, t_atom* av)
{
    // Anything but an object atom, an empty list included, counts as null and so clears the field.
    t_object* v = ac > 0 && av != nullptr && atom_gettype (av) == A_OBJ ? static_cast<t_object*> (atom_getobj (av)) : nullptr;
    // Setting the same view again must stop here, or the object would detach and attach for
    // nothing.
    if (*field == v)
        return QOR_ERR_NONE;
    // Has to come before the field is overwritten, as the old view is known only from there.
    if (*field != nullptr)
        object_detach_byptr (x, *field);
    *field = v;
    if (v != nullptr)
        object_attach_byptr_register (x, v, gensym ("nobox"));
    return QOR_ERR_NONE;
}

t_errorcode set_patcherview (t_magnifier* x, t_object*, long ac, t_atom* av)
{
    return setView (x, &x->patcherview, ac, av);
}

t_errorcode set_floatingpatcherview (t_magnifier* x, t_object*, long ac, t_atom* av)
{
    return setView (x, &x->floatingpatcherview, ac, av);
}

t_errorcode magnifier_notify (t_magnifier* x, t_symbol*, t_symbol* msg, void* sender, void* data)
{
    PatcherMagnifierComponent* lens = x->lens;
    if (lens == nullptr || sender == nullptr)
        return QOR_ERR_NONE;
    // The sender is matched against the lens's own views, not the two attributes; a notice from
    // anything else is dropped.
    const bool fromTarget = sender == lens->getTargetView();
    const bool fromFloating = sender == lens->getFloatingView();
    if (! fromTarget && ! fromFloating)
        return QOR_ERR_NONE;
    if (msg == gensym ("free"))
    {
        // Losing either view ends the magnifying, as the lens needs both.
        lens->release();
        return QOR_ERR_NONE;
    }
    if (msg != gensym ("attr_modified"))
        return QOR_ERR_NONE;
    auto* name = static_cast<t_symbol*> (object_method (data, gensym ("getname")));
    // Only the magnified view's "visible" is handled here. The same change on the floating view
    // goes on to synchronizeAttr like any other attribute.
    if (name == gensym ("visible") && fromTarget)
    {
        if (! object_attr_getchar (sender, gensym ("visible")))
            lens->release();   // the window was hidden
        return QOR_ERR_NONE;
    }
    // The flag gives the direction: true when the change came from the magnified view, false when
    // it came from the floating one.
    lens->synchronizeAttr (name, fromTarget);
    return QOR_ERR_NONE;
}

void* magnifier_alloc (t_symbol*, long, t_atom*)
{
    auto* x = static_cast<t_magnifier*> (object_alloc (s_magnifier_class));
    if (x == nullptr)
        return nullptr;
    // Cleared before the lens is built, because setView reads the old value to decide whether to
    // detach.
    x->patcherview = x->floatingpatcherview = nullptr;
    x->lens = new PatcherMagnifierComponent (&x->ob);
    return x;
}

void magnifier_dofree (t_magnifier* x)
{
    delete x->lens;   // takes the lens off the desktop, frees the floating view
    x->lens = nullptr;
    // Runs after the lens is gone and drops whichever attachments are still held, so no view keeps
    // this object as a client.
    for (t_object** v : { &x->patcherview, &x->floatingpatcherview })
        if (*v != nullptr)
        {
            object_detach_byptr (x, *v);
            *v = nullptr;
        }
    // Only the shared instance clears the pointer; freeing another magnifier leaves it as it is.
    if (s_instance == x)
        s_instance = nullptr;
}

void magnifier_quittask (void*)
{
    magnifier_shutdown();
}

}  // namespace

QOR_BEGIN_C

void magnifier_initclass (void)
{
    QOR_ASSERT_MAIN_THREAD();
    if (s_magnifier_class != nullptr)
        return;
    t_class* c = class_new ("magnifier", as_method (magnifier_alloc), as_method (magnifier_dofree), sizeof (t_magnifier),
                            nullptr, A_GIMME, 0);
    class_obexoffset_set (c, offsetof (t_magnifier, obex));
    class_addmethod (c, as_method (magnifier_notify), "notify", A_CANT, 0);
    class_addattr (c, attr_offset_new ("patcherview", gensym ("object"), 0, nullptr, as_method (set_patcherview),
                                       offsetof (t_magnifier, patcherview)));
    class_addattr (c, attr_offset_new ("floatingpatcherview", gensym ("object"), 0, nullptr,
                                       as_method (set_floatingpatcherview), offsetof (t_magnifier, floatingpatcherview)));
    class_register (gensym ("nobox"), c);
    s_magnifier_class = c;
    // Reached once, thanks to the early return above, so the quit task is installed a single time.
    quittask_install (as_method (magnifier_quittask), nullptr);
}

// Defines the class itself when needed, so no earlier setup call is required.
t_object* magnifier_new (void)
{
    magnifier_initclass();
    return static_cast<t_object*> (magnifier_alloc (nullptr, 0, nullptr));
}

void magnifier_free (t_object* x)
{
    if (x != nullptr)
        object_free (x);
}

void magnifier_toggle (void)
{
    QOR_ASSERT_MAIN_THREAD();
    // Tested before the instance is made, so without a display no magnifier object comes into
    // being.
    if (! qor::xdisplay::available())
    {
        cpost ("magnifier: no display to show it on\n");
        return;
    }
    if (s_instance == nullptr)
        s_instance = reinterpret_cast<t_magnifier*> (magnifier_new());
    if (s_instance != nullptr && s_instance->lens != nullptr)
        s_instance->lens->toggle();
}

// May be called repeatedly: magnifier_dofree clears s_instance, so a second call does nothing, and
// a later toggle would make a new object.
void magnifier_shutdown (void)
{
    if (s_instance != nullptr)
        magnifier_free (&s_instance->ob);
}

t_object* magnifier_getinstance (void)
{
    return s_instance != nullptr ? &s_instance->ob : nullptr;
}

// The cast is unchecked, so x must be null or a magnifier; ob is the first member, so both
// pointers have the same address.
PatcherMagnifierComponent* magnifier_getlens (t_object* x)
{
    return x != nullptr ? reinterpret_cast<t_magnifier*> (x)->lens : nullptr;
}

QOR_END_C
