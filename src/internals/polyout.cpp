// polyout: Sends poly key pressure: pressure (left), key number, channel.
// Output runs on the calling thread, straight into the port's driver.
#include <cstdio>

#include "core/object/prelude.h"
#include "internals/builtins.h"
#include "midisystem/midiobjutils.h"
#include "qor/qor.h"

using qor::builtin::as_method;

namespace {

t_class* s_polyout_class = nullptr;

void* polyout_ctor(t_atom_long portid, long n1, long n2, long count, long abbrev, long found)
{
    auto* x = static_cast<t_midistdout*>(object_alloc(s_polyout_class));
    if (!x)
        return nullptr;
    (void)n1;
    (void)n2;
    (void)count;
    // Status 0xA0 is MIDI's polyphonic key pressure. The second number argument goes to setup in
    // the place where pgmout passes its first, because here the first one is the key number.
    stdout_setup(x, portid, n2, abbrev, found, 0xA0, 1, 3, 3);
    // The first number argument, the key number, is handed over separately; its inlet sits between
    // pressure and channel.
    stdout_data(x, n1);
    return x;
}

void* polyout_new(t_symbol*, long ac, t_atom* av)
{
    return getmidiargs(polyout_ctor, 0, "polyout", ac, av);
}

void polyout_assist(t_midistdout*, void*, long m, long a, char* s)
{
    static const char* const texts[] = {" Key Pressure", " Key Number", " MIDI Channel"};
    // Only the three inlets have a text. For an outlet or another index, s stays as the caller
    // passed it.
    if (m == 1 && a >= 0 && a < 3)
        std::snprintf(s, 512, "%s", texts[a]);
}

}  // namespace

QOR_BEGIN_C

void polyout_initclass(void)
{
    t_class* c = class_new("polyout", as_method(polyout_new), as_method(stdout_free), sizeof(t_midistdout), nullptr,
                           A_GIMME, 0);
    class_addmethod(c, as_method(stdout_int), "int", A_LONG, 0);
    stdout_addmethods(c, 3);
    class_addmethod(c, as_method(polyout_assist), "assist", A_CANT, 0);
    class_register(gensym("box"), c);
    s_polyout_class = c;
}

QOR_END_C
