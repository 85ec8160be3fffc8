// notein: Note messages of a MIDI input port: pitch, velocity and, without a channel argument, the channel.
// Main thread for set-up; input arrives from its bus on the object's scheduler.
#include <cstdio>

#include "core/object/prelude.h"
#include "internals/builtins.h"
#include "midisystem/midiobjutils.h"
#include "qor/qor.h"

using qor::builtin::as_method;

namespace {

t_class* s_notein_class = nullptr;

void* notein_ctor(t_atom_long portid, long n1, long n2, long count, long abbrev, long found)
{
    auto* x = static_cast<t_midistdin*>(object_alloc(s_notein_class));
    if (!x)
        return nullptr;
    (void)n2;
    (void)count;
    stdin_new(x, portid, n1, abbrev, found, 1);
    return x;
}

void* notein_new(t_symbol*, long ac, t_atom* av)
{
    return getmidiargs(notein_ctor, 1, "notein", ac, av);
}

void notein_assist(t_midistdin* x, void*, long m, long a, char* s)
{
    if (m == 1) {
        std::snprintf(s, 512, " port Message Sets MIDI Input Port/Device");
        return;
    }
    static const char* const texts[] = {" Pitch", " Velocity", " MIDI Channel"};
    (void)x;
    if (a >= 0 && a < 3)
        std::snprintf(s, 512, "%s", texts[a]);
}

}  // namespace

QOR_BEGIN_C

void notein_initclass(void)
{
    t_class* c = class_new("notein", as_method(notein_new), as_method(stdin_free), sizeof(t_midistdin), nullptr,
                           A_GIMME, 0);
    stdin_addmethods(c, 1);
    class_addmethod(c, as_method(notein_assist), "assist", A_CANT, 0);
    class_register(gensym("box"), c);
    s_notein_class = c;
}

QOR_END_C
