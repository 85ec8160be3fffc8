// midiparse: splits a MIDI byte stream into notes, poly pressure, control
// changes (lists), program change, channel pressure and pitch bend, each after
// its channel. Running status holds until "bang"; system bytes stop data bytes
// from counting until the next channel status.
#include <cstdio>

#include "core/object/inletoutlet_internal.h"
#include "core/object/prelude.h"
#include "internals/builtins.h"
#include "qor/qor.h"

using qor::builtin::as_method;

namespace {

struct t_midiparse {
    t_object ob;
    void* out[7];    // note, poly, control, program, pressure, bend, channel
    t_atom_long status;
    t_atom_long first;
};

t_class* s_midiparse_class = nullptr;

void* midiparse_new(t_symbol*, long, t_atom*)
{
    auto* x = static_cast<t_midiparse*>(object_alloc(s_midiparse_class));
    if (!x)
        return nullptr;
    // the single numbers (program, pressure, bend, channel) go out of typed
    // outlets: a lone connection is then called directly, once per message
    for (int i = 6; i >= 0; --i)
        x->out[i] = i >= 3 ? intout(x) : outlet_new(x, nullptr);
    x->status = -1;
    x->first = -1;
    return x;
}

// Whether anything listens on the outlet: a stream's messages mostly go to
// outlets without a cord, skipped here without a call (a send on such an
// outlet delivers nothing either).
[[gnu::always_inline]] inline bool corded(void* o)
{
    return qor::wires::conn_head(static_cast<t_outlet*>(o)) != nullptr;
}

// The channel, then one number on outlet `o`.
[[gnu::noinline]] void one_out(t_midiparse* x, void* o, t_atom_long channel, t_atom_long v)
{
    if (corded(x->out[6]))
        outlet_int(x->out[6], channel);
    if (corded(o))
        outlet_int(o, v);
}

// The channel, then two numbers as a list on outlet `o` (the atoms filled in place).
[[gnu::noinline]] void pair_out(t_midiparse* x, void* o, t_atom_long channel, t_atom_long a, t_atom_long b)
{
    if (corded(x->out[6]))
        outlet_int(x->out[6], channel);
    if (!corded(o))
        return;
    t_atom av[2];
    av[0].a_type = A_LONG;
    av[0].a_w.w_long = a;
    av[1].a_type = A_LONG;
    av[1].a_w.w_long = b;
    outlet_list(o, nullptr, 2, av);
}

// The outlet of each message kind, by bits 4 to 6 of the status.
constexpr int k_outlet[8] = {0, 0, 1, 2, 3, 4, 5, 6};

void midiparse_int(t_midiparse* x, t_atom_long b)
{
    if (b >= 128) {
        x->status = b & 0xFF;
        x->first = -1;
        return;
    }
    b &= 0x7F;
    const t_atom_long st = x->status;
    if (static_cast<t_uint64>(st - 0x80) >= 0x70)
        return;   // no channel status (none yet, or a system byte since)
    const t_atom_long kind = st & 0xF0;
    void* o = x->out[k_outlet[(st >> 4) & 7]];
    if (kind == 0xC0 || kind == 0xD0) {
        if (corded(x->out[6]) || corded(o))
            one_out(x, o, (st & 15) + 1, b);
        return;
    }
    const t_atom_long first = x->first;
    if (first < 0) {
        x->first = kind == 0xE0 ? 0 : b;   // pitch bend: the least significant byte is dropped
        return;
    }
    x->first = -1;
    if (!corded(x->out[6]) && !corded(o))
        return;
    if (kind == 0xE0)
        one_out(x, o, (st & 15) + 1, b);
    else
        pair_out(x, o, (st & 15) + 1, first, kind == 0x80 ? 0 : b);
}

void midiparse_float(t_midiparse* x, double f)
{
    midiparse_int(x, static_cast<t_atom_long>(f));
}

void midiparse_bang(t_midiparse* x)
{
    x->status = -1;
    x->first = -1;
}

void midiparse_assist(t_midiparse*, void*, long m, long a, char* s)
{
    static const char* const outs[] = {"Note-on and Note-off (list: Pitch, Velocity)",
                                       "Poly Key Pressure (list: Key, Value)",
                                       "Control Change (list: Controller Number, Value)",
                                       "Program Change",
                                       "Aftertouch",
                                       "Pitch Bend",
                                       "MIDI Channel"};
    if (m == 1)
        std::snprintf(s, 512, " MIDI Message Input");
    else if (a >= 0 && a < 7)
        std::snprintf(s, 512, "%s", outs[a]);
}

}  // namespace

QOR_BEGIN_C

void midiparse_initclass(void)
{
    t_class* c =
        class_new("midiparse", as_method(midiparse_new), nullptr, sizeof(t_midiparse), nullptr, A_GIMME, 0);
    class_addmethod(c, as_method(midiparse_int), "int", A_LONG, 0);
    class_addmethod(c, as_method(midiparse_float), "float", A_FLOAT, 0);
    class_addmethod(c, as_method(midiparse_bang), "bang", 0);
    class_addmethod(c, as_method(midiparse_assist), "assist", A_CANT, 0);
    class_register(gensym("box"), c);
    s_midiparse_class = c;
}

QOR_END_C
