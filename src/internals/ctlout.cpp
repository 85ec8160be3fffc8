// ctlout: Sends control changes: value (left), controller number, channel.
// Output runs on the calling thread, straight into the port's driver.
#include <cstdio>

#include "core/object/prelude.h"
#include "internals/builtins.h"
#include "midisystem/midiobjutils.h"
#include "qor/qor.h"

using qor::builtin::as_method;

namespace {

t_class* s_ctlout_class = nullptr;

void* ctlout_ctor(t_atom_long portid, long n1, long n2, long count, long abbrev, long found)
{
    // The class pointer is null until ctlout_initclass has run; a failed allocation goes back to
    // the caller as null.
    auto* x = static_cast<t_midistdout*>(object_alloc(s_ctlout_class));
    if (!x)
        return nullptr;
    (void)n1;
    (void)n2;
    (void)count;
    // 0xB0 is the MIDI status byte for control change on channel 1; the channel travels in its low
    // four bits.
    stdout_setup(x, portid, n2, abbrev, found, 0xB0, 1, 3, 3);
    // The first number counts when at least one was given; with count 0 the starting value is 1,
    // whatever n1 holds.
    stdout_data(x, count > 0 ? n1 : 1);
    return x;
}

void* ctlout_new(t_symbol*, long ac, t_atom* av)
{
    return getmidiargs(ctlout_ctor, 0, "ctlout", ac, av);
}

void ctlout_assist(t_midistdout*, void*, long m, long a, char* s)
{
    static const char* const texts[] = {" Controller Value", " Controller Number", " MIDI Channel"};
    // m is 1 for inlets, and a counts them from the left, 0 to 2. For other values s is left as it
    // was.
    if (m == 1 && a >= 0 && a < 3)
        std::snprintf(s, 512, "%s", texts[a]);
}

}  // namespace

QOR_BEGIN_C

void ctlout_initclass(void)
{
    t_class* c = class_new("ctlout", as_method(ctlout_new), as_method(stdout_free), sizeof(t_midistdout), nullptr,
                           A_GIMME, 0);
    class_addmethod(c, as_method(stdout_int), "int", A_LONG, 0);
    stdout_addmethods(c, 3);
    class_addmethod(c, as_method(ctlout_assist), "assist", A_CANT, 0);
    class_register(gensym("box"), c);
    s_ctlout_class = c;
}

QOR_END_C
