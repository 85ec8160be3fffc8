// jpatcherlib/view/PatcherviewMouseListener.cpp: see the header. Main thread
// only. The view's list of records ("mouselisteners") does not free its
// items: the records are toolkit objects, deleted here.
#include "jpatcherlib/view/PatcherviewMouseListener.h"

#include "core/object/class_methods.h"
#include "core/object/debug_check.h"
#include "core/object/plugin_call.h"
#include "core/object/prelude.h"
#include "jpatcherlib/view/PatcherComponent.h"
#include "jpatcherlib/view/PatcherWorldComponent.h"
#include "jpatcherlib/view/keymap.h"
#include "jpatcherlib/view/patcherview.h"
#include "qor/qor.h"

namespace {

using mouse_fn = void (*) (t_object*, t_object*, long, double, double);
using wheel_fn = void (*) (t_object*, t_object*, long, double, double, double, double);
using drag_fn = t_atom_long (*) (t_object*, t_object*, t_pt, long, t_atom*);

}  // namespace

// Registers for the events of the surface's children too, which is what the true asks for. The
// surface is held by a SafePointer, so the record can outlive it.
PatcherviewMouseListener::PatcherviewMouseListener (t_object* v, t_object* l) : view (v), listener (l)
{
    component = patcherview_get_component (view);
    if (component != nullptr)
        component->addMouseListener (this, true);
}

PatcherviewMouseListener::~PatcherviewMouseListener()
{
    // The pointer reads null once the surface is deleted, and then there is nothing left to
    // unregister from.
    if (component != nullptr)
        component->removeMouseListener (this);
}

// Turns the event's position into world pixels and then, through the zoom controller, into canvas
// coordinates. It answers false, leaving the outputs untouched, when the surface is gone or is not
// a PatcherComponent; the callers then send nothing.
bool PatcherviewMouseListener::getMouseCoordinatesAndModifiers (const juce::MouseEvent& e, double& x, double& y,
                                                               long& modifiers)
{
    auto* pc = dynamic_cast<PatcherComponent*> (component.getComponent());
    if (pc == nullptr)
        return false;
    const auto world = pc->worldPosition (e);
    pc->getZoomController().worldToCanvas (world.x, world.y, x, y);
    modifiers = qor_modifiers_from_juce_modifier_keys (e.mods, 0);
    return true;
}

// The path shared by all events but the wheel. The listener's method is called through mouse_fn,
// so it must have exactly that signature. The call comes last and no member is used after it; keep
// it so, because the listener may answer by sending "removemouselistener", which deletes this
// record.
QOR_CALLS_PLUGIN void PatcherviewMouseListener::sendMouseMessage (const char* selector, const juce::MouseEvent& e)
{
    // looked up on each event: an object without the method costs nothing more
    method m = zgetfn (listener, gensym (selector));
    if (m == nullptr)
        return;
    double x = 0, y = 0;
    long mods = 0;
    if (getMouseCoordinatesAndModifiers (e, x, y, mods))
        qor::fn_cast<mouse_fn> (m) (listener, view, mods, x, y);
}

void PatcherviewMouseListener::mouseMove (const juce::MouseEvent& e)        { sendMouseMessage ("mousemove", e); }
void PatcherviewMouseListener::mouseEnter (const juce::MouseEvent& e)       { sendMouseMessage ("mouseenter", e); }
// The selector differs from the toolkit's name here: an exit is sent as "mouseleave".
void PatcherviewMouseListener::mouseExit (const juce::MouseEvent& e)        { sendMouseMessage ("mouseleave", e); }
void PatcherviewMouseListener::mouseDown (const juce::MouseEvent& e)        { sendMouseMessage ("mousedown", e); }
void PatcherviewMouseListener::mouseDrag (const juce::MouseEvent& e)        { sendMouseMessage ("mousedrag", e); }
void PatcherviewMouseListener::mouseUp (const juce::MouseEvent& e)          { sendMouseMessage ("mouseup", e); }
void PatcherviewMouseListener::mouseDoubleClick (const juce::MouseEvent& e) { sendMouseMessage ("mousedoubleclick", e); }

// Does the same as sendMouseMessage, but on its own because the listener's method takes two more
// doubles. The toolkit's wheel deltas are passed on unscaled, and here too the call comes last.
QOR_CALLS_PLUGIN void PatcherviewMouseListener::mouseWheelMove (const juce::MouseEvent& e,
                                                                const juce::MouseWheelDetails& d)
{
    method m = zgetfn (listener, gensym ("mousewheel"));
    if (m == nullptr)
        return;
    double x = 0, y = 0;
    long mods = 0;
    if (getMouseCoordinatesAndModifiers (e, x, y, mods))
        qor::fn_cast<wheel_fn> (m) (listener, view, mods, x, y, (double) d.deltaX, (double) d.deltaY);
}

// --- the view's messages ----------------------------------------------------

namespace {

// Makes the list on first use and answers -1 when the view has no surface to listen to. Duplicates
// are not checked for: an object added twice gets two records and hears each event twice.
long addmouselistener (t_patcherview* x, t_object* o)
{
    if (x == nullptr || x->component == nullptr || o == nullptr)
        return -1;
    if (x->mouselisteners == nullptr)
    {
        x->mouselisteners = linklist_new();
        linklist_flags (x->mouselisteners, OBJ_FLAG_DATA);
    }
    auto* record = new PatcherviewMouseListener (&x->pv_ob, o);
    linklist_append (x->mouselisteners, record);
    return 0;
}

// Removes every record made for the object, so one call undoes several adds. Answers 0 if at least
// one was found, else -1.
long removemouselistener (t_patcherview* x, t_object* o)
{
    if (x == nullptr || o == nullptr || x->mouselisteners == nullptr)
        return -1;
    long removed = 0;
    // Walking from the end keeps the indices still to be visited valid after an item is taken out.
    for (long i = linklist_getsize (x->mouselisteners); --i >= 0;)
    {
        auto* record = static_cast<PatcherviewMouseListener*> (linklist_getindex (x->mouselisteners, i));
        if (record == nullptr || record->getListener() != o)
            continue;
        // Taken out of the list before it is deleted, so the list does not hold a dangling
        // pointer. The record's destructor then unregisters it from the surface.
        linklist_chuckindex (x->mouselisteners, i);
        delete record;
        ++removed;
    }
    return removed > 0 ? 0 : -1;
}

// The file-drag messages take the point by value, as every message that takes
// a point does; the owner gets it in canvas coordinates.
QOR_CALLS_PLUGIN t_atom_long passToOwner (t_patcherview* x, const char* selector, t_pt pt, long n, t_atom* av,
                                         t_atom_long otherwise)
{
    // The caller's fallback value answers for a view without an owner and for an owner without the
    // method, so callers need not test for either.
    if (x->owner == nullptr)
        return otherwise;
    method m = zgetfn (x->owner, gensym (selector));
    if (m == nullptr)
        return otherwise;
    PatcherComponent* pc = x->component;
    // Without a surface there is no zoom to convert with, and the owner gets (0, 0). Otherwise the
    // fraction of a pixel is dropped before the conversion, so 10.7 goes in as 10.
    t_pt canvas { 0, 0 };
    if (pc != nullptr)
    {
        // surface pixels to canvas coordinates
        const auto world = pc->getWorldComponent() != nullptr
                               ? pc->getWorldComponent()->getLocalPoint (pc, juce::Point<int> ((int) pt.x, (int) pt.y))
                               : juce::Point<int> ((int) pt.x, (int) pt.y);
        pc->getZoomController().worldToCanvas (world.x, world.y, canvas.x, canvas.y);
    }
    return qor::fn_cast<drag_fn> (m) (x->owner, &x->pv_ob, canvas, n, av);
}

// An owner that has a method of this name decides for itself, and its answer is reduced to 1 or 0.
// For any other owner, having "dropfiles" counts as interest, so one that implements only that
// method answers 1.
void* isinterestedinfiledrag (t_patcherview* x, t_pt pt, long n, t_atom* av)
{
    if (x->owner == nullptr)
        return nullptr;
    if (zgetfn (x->owner, gensym ("isinterestedinfiledrag")) != nullptr)
        return (void*) (t_ptr_int) (passToOwner (x, "isinterestedinfiledrag", pt, n, av, 0) != 0);
    return (void*) (t_ptr_int) (zgetfn (x->owner, gensym ("dropfiles")) != nullptr ? 1 : 0);
}

// For enter, move and exit the owner's answer is dropped; the fallback 0 is only there to fill the
// argument.
void dragenter (t_patcherview* x, t_pt pt, long n, t_atom* av) { passToOwner (x, "dragenter", pt, n, av, 0); }
void dragmove (t_patcherview* x, t_pt pt, long n, t_atom* av)  { passToOwner (x, "dragmove", pt, n, av, 0); }
void dragexit (t_patcherview* x, t_pt pt, long n, t_atom* av)  { passToOwner (x, "dragexit", pt, n, av, 0); }
void* dropfiles (t_patcherview* x, t_pt pt, long n, t_atom* av)
{
    // Unlike the interest query, this hands back the owner's answer as it is, or 0 when nobody
    // took the files.
    return (void*) (t_ptr_int) passToOwner (x, "dropfiles", pt, n, av, 0);
}

}  // namespace

void patcherview_input_addmethods (t_class* c)
{
    // A_CANT marks methods that are called from C with their exact signature and have no typed
    // atom form. They take raw pointers or a t_pt by value, so a change of signature has to be
    // made at the callers too.
    qor::add_messages (c, {
        { "addmouselistener", qor::as_method (addmouselistener), { A_CANT } },
        { "removemouselistener", qor::as_method (removemouselistener), { A_CANT } },
        { "isinterestedinfiledrag", qor::as_method (isinterestedinfiledrag), { A_CANT } },
        { "dragenter", qor::as_method (dragenter), { A_CANT } },
        { "dragmove", qor::as_method (dragmove), { A_CANT } },
        { "dragexit", qor::as_method (dragexit), { A_CANT } },
        { "dropfiles", qor::as_method (dropfiles), { A_CANT } },
    });
}

// Deletes the records but leaves the emptied list in place, so a second call finds nothing to do.
// Each destructor unregisters from the surface if that still exists.
void patcherview_freemouselisteners (t_object* v)
{
    t_patcherview* x = patcherview_cast (v);
    if (x == nullptr || x->mouselisteners == nullptr)
        return;
    for (long i = linklist_getsize (x->mouselisteners); --i >= 0;)
    {
        auto* record = static_cast<PatcherviewMouseListener*> (linklist_getindex (x->mouselisteners, i));
        linklist_chuckindex (x->mouselisteners, i);
        delete record;
    }
}
