// bendin: Pitch bend of a MIDI input port (its most significant 7 bits) and the channel (without a channel argument).
// Main thread for set-up; input arrives from its bus on the object's scheduler.
#include "core/object/prelude.h"
#include "internals/builtins.h"
#include "midisystem/midiobjutils.h"
#include "qor/qor.h"

using qor::builtin::as_method;

namespace {

t_class* s_bendin_class = nullptr;

void* bendin_ctor(t_atom_long portid, long n1, long n2, long count, long abbrev, long found)
{
    auto* x = static_cast<t_midistdin*>(object_alloc(s_bendin_class));
    if (!x)
        return nullptr;
    (void)n2;
    (void)count;
    stdin_new(x, portid, n1, abbrev, found, 0);
    return x;
}

void* bendin_new(t_symbol*, long ac, t_atom* av)
{
    return getmidiargs(bendin_ctor, 1, "bendin", ac, av);
}

void bendin_assist(t_midistdin* x, void*, long m, long a, char* s)
{
    stdin_assisttext(x, m, a, s, " Pitch Bend Amount", nullptr);
}

}  // namespace

QOR_BEGIN_C

void bendin_initclass(void)
{
    t_class* c = class_new("bendin", as_method(bendin_new), as_method(stdin_free), sizeof(t_midistdin), nullptr,
                           A_GIMME, 0);
    stdin_addmethods(c, 0);
    class_addmethod(c, as_method(bendin_assist), "assist", A_CANT, 0);
    class_register(gensym("box"), c);
    s_bendin_class = c;
}

QOR_END_C
