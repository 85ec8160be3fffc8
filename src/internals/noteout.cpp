// noteout: Sends note messages: pitch (left), velocity, channel.
// Output runs on the calling thread, straight into the port's driver.
#include <cstdio>

#include "core/object/prelude.h"
#include "internals/builtins.h"
#include "midisystem/midiobjutils.h"
#include "qor/qor.h"

using qor::builtin::as_method;

namespace {

t_class* s_noteout_class = nullptr;

void* noteout_ctor(t_atom_long portid, long n1, long n2, long count, long abbrev, long found)
{
    // noteout has no fields of its own: the record is a plain t_midistdout, so the size given to
    // class_new must stay sizeof(t_midistdout).
    auto* x = static_cast<t_midistdout*>(object_alloc(s_noteout_class));
    if (!x)
        return nullptr;
    (void)n1;
    (void)n2;
    (void)count;
    // 0x90 is the MIDI note-on status. MIDI reads a note-on with velocity 0 as a release, so one
    // status serves for both, as the velocity inlet's help text says.
    stdout_setup(x, portid, n1, abbrev, found, 0x90, 0, 3, 3);
    return x;
}

void* noteout_new(t_symbol*, long ac, t_atom* av)
{
    return getmidiargs(noteout_ctor, 0, "noteout", ac, av);
}

void noteout_assist(t_midistdout*, void*, long m, long a, char* s)
{
    static const char* const texts[] = {" Pitch", " Velocity (0 for Note-off)", " MIDI Channel"};
    // Outlets and indexes outside 0 to 2 leave s untouched.
    if (m == 1 && a >= 0 && a < 3)
        std::snprintf(s, 512, "%s", texts[a]);
}

}  // namespace

QOR_BEGIN_C

void noteout_initclass(void)
{
    t_class* c = class_new("noteout", as_method(noteout_new), as_method(stdout_free), sizeof(t_midistdout), nullptr,
                           A_GIMME, 0);
    class_addmethod(c, as_method(stdout_int), "int", A_LONG, 0);
    stdout_addmethods(c, 3);
    class_addmethod(c, as_method(noteout_assist), "assist", A_CANT, 0);
    class_register(gensym("box"), c);
    // noteout_ctor allocates from this pointer, so it must be set before a box is made.
    s_noteout_class = c;
}

QOR_END_C
