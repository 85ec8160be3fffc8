// ctlin: Control changes of a MIDI input port: value, controller number (without a controller filter) and channel (without a channel).
// Main thread for set-up; input arrives from its bus on the object's scheduler.
#include <cstdio>

#include "core/object/prelude.h"
#include "internals/builtins.h"
#include "midisystem/midiobjutils.h"
#include "qor/qor.h"

using qor::builtin::as_method;

namespace {

t_class* s_ctlin_class = nullptr;

void* ctlin_ctor(t_atom_long portid, long n1, long n2, long count, long abbrev, long found)
{
    auto* x = static_cast<t_midistdin*>(object_alloc(s_ctlin_class));
    if (!x)
        return nullptr;
    // the key or controller filter: 128 filters on 0, 0 to 127 on itself; none
    // without numbers or for any other number
    t_atom_long match = -1;
    if (count > 0 && n1 == 128)
        match = 0;
    else if (count > 0 && n1 >= 0 && n1 <= 127)
        match = n1;
    stdin_new(x, portid, n2, abbrev, found, match < 0 ? 1 : 0);
    x->s_match = match;
    x->s_swap = 1;
    return x;
}

void* ctlin_new(t_symbol*, long ac, t_atom* av)
{
    return getmidiargs(ctlin_ctor, 1, "ctlin", ac, av);
}

void ctlin_assist(t_midistdin* x, void*, long m, long a, char* s)
{
    if (m == 1) {
        std::snprintf(s, 512, " port Message Sets MIDI Input Port/Device");
        return;
    }
    const char* text = "";
    if (a == 0)
        text = " Controller Value";
    else if (a == 1)
        text = (x->s_chanout && !x->s_middle) ? " MIDI Channel" : " Controller Number";
    else if (a == 2)
        text = " MIDI Channel";
    std::snprintf(s, 512, "%s", text);
}

}  // namespace

QOR_BEGIN_C

void ctlin_initclass(void)
{
    t_class* c = class_new("ctlin", as_method(ctlin_new), as_method(stdin_free), sizeof(t_midistdin), nullptr,
                           A_GIMME, 0);
    stdin_addmethods(c, 1);
    class_addmethod(c, as_method(ctlin_assist), "assist", A_CANT, 0);
    class_register(gensym("box"), c);
    s_ctlin_class = c;
}

QOR_END_C
