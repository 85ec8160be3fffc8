// midiout: raw bytes to a MIDI output port: integers one by one, lists
// byte by byte (other atoms skipped), floats truncated.
#include <cstdio>

#include "core/object/prelude.h"
#include "internals/builtins.h"
#include "midisystem/midiobjutils.h"
#include "qor/qor.h"

using qor::builtin::as_method;

namespace {

t_class* s_midiout_class = nullptr;

void* midiout_ctor(t_atom_long portid, long, long, long, long abbrev, long found)
{
    auto* x = static_cast<t_midiout*>(object_alloc(s_midiout_class));
    if (!x)
        return nullptr;
    midiout_setup(x, portid, abbrev, found);
    return x;
}

void* midiout_new(t_symbol*, long ac, t_atom* av)
{
    return getmidiargs(midiout_ctor, 0, "midiout", ac, av);
}

void midiout_assist(t_midiout*, void*, long m, long a, char* s)
{
    if (m == 1 && a == 0)
        std::snprintf(s, 512, " Raw MIDI Messages");
}

}  // namespace

QOR_BEGIN_C

void midiout_initclass(void)
{
    t_class* c =
        class_new("midiout", as_method(midiout_new), as_method(midiout_free), sizeof(t_midiout), nullptr, A_GIMME, 0);
    midiout_addmethods(c);
    class_addmethod(c, as_method(midiout_assist), "assist", A_CANT, 0);
    class_register(gensym("box"), c);
    s_midiout_class = c;
}

QOR_END_C
