// rtin: The real-time bytes (clock, start, stop ...) of its MIDI input port.
// The number argument chooses the port whose channel offset is 16 times it.
#include <cstdio>

#include "core/object/prelude.h"
#include "internals/builtins.h"
#include "midisystem/midiobjutils.h"
#include "qor/qor.h"

using qor::builtin::as_method;

namespace {

t_class* s_rtin_class = nullptr;

void* rtin_ctor(t_atom_long portid, long n1, long, long, long abbrev, long found)
{
    auto* x = static_cast<t_midiin*>(object_alloc(s_rtin_class));
    if (!x)
        return nullptr;
    midiin_setup(x, portid, n1, abbrev, found);
    return x;
}

void* rtin_new(t_symbol*, long ac, t_atom* av)
{
    return getmidiargs(rtin_ctor, 1, "rtin", ac, av);
}

void rtin_assist(t_midiin*, void*, long m, long a, char* s)
{
    if (m == 1)
        std::snprintf(s, 512, " port Message Sets MIDI Input Port/Device");
    else if (a == 0)
        std::snprintf(s, 512, " Incoming MIDI Clock Messages");
}

}  // namespace

QOR_BEGIN_C

void rtin_initclass(void)
{
    t_class* c =
        class_new("rtin", as_method(rtin_new), as_method(midiin_free), sizeof(t_midiin), nullptr, A_GIMME, 0);
    midiin_addmethods(c);
    class_addmethod(c, as_method(rtin_assist), "assist", A_CANT, 0);
    class_register(gensym("box"), c);
    s_rtin_class = c;
}

QOR_END_C
