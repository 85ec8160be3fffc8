// ctlin: Control changes of a MIDI input port: value, controller number (without a controller filter) and channel (without a channel).
// Main thread for set-up; input arrives from its bus on the object's scheduler.
#include "core/object/prelude.h"
#include "internals/builtins.h"
#include "midisystem/midiobjutils.h"
#include "qor/qor.h"

using qor::builtin::as_method;

namespace {

t_class* s_ctlin_class = nullptr;

void* ctlin_ctor(t_atom_long portid, long n1, long n2, long count, long abbrev, long found)
{
    return stdin_newkeyed(s_ctlin_class, portid, n1, n2, count, abbrev, found);
}

void* ctlin_new(t_symbol*, long ac, t_atom* av)
{
    return getmidiargs(ctlin_ctor, 1, "ctlin", ac, av);
}

void ctlin_assist(t_midistdin* x, void*, long m, long a, char* s)
{
    stdin_assisttext(x, m, a, s, " Controller Value", " Controller Number");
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
