// sysexin: The bytes of the system-exclusive packets of its MIDI input port.
// The number argument chooses the port whose channel offset is 16 times it.
#include <cstdio>

#include "core/object/prelude.h"
#include "internals/builtins.h"
#include "midisystem/midiobjutils.h"
#include "qor/qor.h"

using qor::builtin::as_method;

namespace {

t_class* s_sysexin_class = nullptr;

void* sysexin_ctor(t_atom_long portid, long n1, long, long, long abbrev, long found)
{
    auto* x = static_cast<t_midiin*>(object_alloc(s_sysexin_class));
    if (!x)
        return nullptr;
    midiin_setup(x, portid, n1, abbrev, found);
    return x;
}

void* sysexin_new(t_symbol*, long ac, t_atom* av)
{
    return getmidiargs(sysexin_ctor, 1, "sysexin", ac, av);
}

void sysexin_assist(t_midiin*, void*, long m, long a, char* s)
{
    if (m == 1)
        std::snprintf(s, 512, " port Message Sets MIDI Input Port/Device");
    else if (a == 0)
        std::snprintf(s, 512, " System-Exclusive Messages");
}

}  // namespace

QOR_BEGIN_C

void sysexin_initclass(void)
{
    t_class* c =
        class_new("sysexin", as_method(sysexin_new), as_method(midiin_free), sizeof(t_midiin), nullptr, A_GIMME, 0);
    midiin_addmethods(c);
    class_addmethod(c, as_method(sysexin_assist), "assist", A_CANT, 0);
    class_register(gensym("box"), c);
    s_sysexin_class = c;
}

QOR_END_C
