// midiin: Every byte of every packet of its MIDI input port but real-time ones.
// The number argument chooses the port whose channel offset is 16 times it.
#include <cstdio>

#include "core/object/prelude.h"
#include "internals/builtins.h"
#include "midisystem/midiobjutils.h"
#include "qor/qor.h"

using qor::builtin::as_method;

namespace {

t_class* s_midiin_class = nullptr;

void* midiin_ctor(t_atom_long portid, long n1, long, long, long abbrev, long found)
{
    auto* x = static_cast<t_midiin*>(object_alloc(s_midiin_class));
    if (!x)
        return nullptr;
    midiin_setup(x, portid, n1, abbrev, found);
    return x;
}

void* midiin_new(t_symbol*, long ac, t_atom* av)
{
    return getmidiargs(midiin_ctor, 1, "midiin", ac, av);
}

void midiin_assist(t_midiin*, void*, long m, long a, char* s)
{
    if (m == 1)
        std::snprintf(s, 512, " port Message Sets MIDI Input Port/Device");
    else if (a == 0)
        std::snprintf(s, 512, " Raw MIDI Messages");
}

}  // namespace

QOR_BEGIN_C

void midiin_initclass(void)
{
    t_class* c =
        class_new("midiin", as_method(midiin_new), as_method(midiin_free), sizeof(t_midiin), nullptr, A_GIMME, 0);
    midiin_addmethods(c);
    class_addmethod(c, as_method(midiin_assist), "assist", A_CANT, 0);
    class_register(gensym("box"), c);
    s_midiin_class = c;
}

QOR_END_C
