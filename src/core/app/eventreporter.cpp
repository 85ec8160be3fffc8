// The box class "eventreporter": on any message, outputs the current event
// context as "event" class variant datum objectclass patcher project.
// Main thread (box messages).
#include "core/app/eventreporter_internal.h"
#include "core/object/prelude.h"
#include "core/sched/sched_internal.h"
#include "qor/qor_eventcontext.h"
#include "qor/qor_inletoutlet.h"

#include "qor/qor_atom.h"
#include "qor/qor_class.h"
#include "qor/qor_object.h"
#include "qor/qor_post.h"
#include "qor/qor_symbol.h"

using namespace qor::sched;

namespace {

struct t_eventreporter {
    // The object header has to stay first, because the object system treats a pointer to the box
    // as a pointer to a t_object.
    t_object ob;
    void* outlet;
};

t_class* s_eventreporter_class = nullptr;

const char* class_text(t_int64 c)
{
    // The class number is the index, so the order of the names matters: 2 gives "class_ui", and 9
    // or a negative number gives "class_other".
    static const char* const names[] = {"class_unknown", "class_startup", "class_ui",
                                        "class_queue",   "class_scheduler", "class_sysqueue",
                                        "class_audio",   "class_midi",    "class_loading"};
    return c >= 0 && c <= 8 ? names[c] : "class_other";
}

// Goes by the named constants, so unlike class_text it does not depend on their numeric order.
const char* variant_text(t_int64 v)
{
    switch (v) {
    case EVENTCONTEXT_VARIANT_NONE: return "variant_none";
    case EVENTCONTEXT_VARIANT_COMMAND: return "variant_command";
    case EVENTCONTEXT_VARIANT_MOUSE: return "variant_mouse";
    case EVENTCONTEXT_VARIANT_KEYBOARD: return "variant_keyboard";
    case EVENTCONTEXT_VARIANT_ENTERTEXT: return "variant_entertext";
    case EVENTCONTEXT_VARIANT_PAINT: return "variant_paint";
    case EVENTCONTEXT_VARIANT_WINDOW: return "variant_window";
    case EVENTCONTEXT_VARIANT_CONSTRUCTION: return "variant_construction";
    case EVENTCONTEXT_VARIANT_LOADBANG: return "variant_loadbang";
    default: return "variant_other";
    }
}

void* eventreporter_new(t_symbol*, long, t_atom*)
{
    auto* x = static_cast<t_eventreporter*>(object_alloc(s_eventreporter_class));
    if (x)
        x->outlet = outlet_new(x, nullptr);
    return x;
}

// The incoming message and its arguments are ignored; whatever arrives only triggers the report.
void eventreporter_anything(t_eventreporter* x, t_symbol*, long, t_atom*)
{
    t_symbol* none = QOR_CSYM(angle_none);
    t_atom out[6];
    // All the atoms are filled beforehand, so the list has the same length and order even when
    // there is no context or no object.
    atom_setsym(out + 0, none);
    atom_setsym(out + 1, none);
    atom_setlong(out + 2, 0);
    atom_setsym(out + 3, none);
    atom_setsym(out + 4, none);   // patcher: none until the patcher model exists
    atom_setsym(out + 5, none);   // project: likewise
    if (t_eventcontext* ec = eventcontext_get()) {
        atom_setsym(out + 0, gensym(class_text(ec->ec_class)));
        atom_setsym(out + 1, gensym(variant_text(ec->ec_variant)));
        // The datum is a pointer-sized value and goes out as a plain integer.
        atom_setlong(out + 2, static_cast<t_atom_long>(reinterpret_cast<t_ptr_int>(ec->ec_datum)));
        // The context need not carry a valid object; in that case the placeholder stays and no
        // class name is asked for.
        if (is_object(ec->ec_object))
            atom_setsym(out + 3, object_classname(ec->ec_object));
    } else {
        // The notice does not end the call: the placeholder list is still sent, so each message
        // gives one output.
        object_post(&x->ob, "no event context");
    }
    outlet_anything(x->outlet, gensym("event"), 6, out);
}

}  // namespace

QOR_BEGIN_C

void eventreporter_init(void)
{
    // A second call returns here, so the class is registered once. After a failed class_new the
    // pointer is still null and a later call tries again.
    if (s_eventreporter_class)
        return;
    t_class* c = class_new("eventreporter", fn_cast<method>(eventreporter_new), nullptr,
                           sizeof(t_eventreporter), nullptr, A_GIMME, 0);
    if (!c)
        return;
    class_addmethod(c, fn_cast<method>(eventreporter_anything), "anything", A_GIMME, 0);
    class_register(QOR_CSYM(box), c);
    s_eventreporter_class = c;
}

QOR_END_C
