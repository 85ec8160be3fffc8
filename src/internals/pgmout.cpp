// pgmout: Sends program changes numbered from 1 (the number less one goes out) and takes the channel on its right inlet.
// Output runs on the calling thread, straight into the port's driver.
#include <cstdio>

#include "core/object/prelude.h"
#include "internals/builtins.h"
#include "midisystem/midiobjutils.h"
#include "qor/qor.h"

using qor::builtin::as_method;

namespace {

t_class* s_pgmout_class = nullptr;

void* pgmout_ctor(t_atom_long portid, long n1, long n2, long count, long abbrev, long found)
{
    auto* x = static_cast<t_midistdout*>(object_alloc(s_pgmout_class));
    if (!x)
        return nullptr;
    (void)n1;
    (void)n2;
    (void)count;
    stdout_setup(x, portid, n1, abbrev, found, 0xC0, 0, 2, 2);
    return x;
}

void* pgmout_new(t_symbol*, long ac, t_atom* av)
{
    return getmidiargs(pgmout_ctor, 0, "pgmout", ac, av);
}

// Program numbers 1 to 128 go out as 0 to 127.
void pgmout_int(t_midistdout* x, t_atom_long v)
{
    stdout_int(x, v - 1);
}

void pgmout_assist(t_midistdout*, void*, long m, long a, char* s)
{
    static const char* const texts[] = {" Program Change", " MIDI Channel"};
    if (m == 1 && a >= 0 && a < 2)
        std::snprintf(s, 512, "%s", texts[a]);
}

}  // namespace

QOR_BEGIN_C

void pgmout_initclass(void)
{
    t_class* c = class_new("pgmout", as_method(pgmout_new), as_method(stdout_free), sizeof(t_midistdout), nullptr,
                           A_GIMME, 0);
    class_addmethod(c, as_method(pgmout_int), "int", A_LONG, 0);
    stdout_addmethods(c, 2);
    class_addmethod(c, as_method(pgmout_assist), "assist", A_CANT, 0);
    class_register(gensym("box"), c);
    s_pgmout_class = c;
}

QOR_END_C
