// midiformat: builds MIDI messages from values: notes, poly pressure and
// control changes from lists (inlets 1 to 3), program change, channel
// pressure and pitch bend from integers (4 to 6); the seventh inlet sets the
// channel. Values are neither masked nor clamped.
#include <cstdio>

#include "core/object/prelude.h"
#include "internals/builtins.h"
#include "qor/qor.h"

using qor::builtin::as_method;

namespace {

// Turns numbers arriving at seven inlets into MIDI bytes, sent one at a time from a single outlet.
// The int, float and list handlers ask which inlet was hit, the named messages carry it as a
// template argument, and both ways end in list_in or value_in. Those send a status byte prepared
// by set_channel and then the data, so a channel change affects later messages only. The first
// three enumerators equal inlets 0 to 2, which lets list_in index the status table by inlet.
enum { kNote, kPoly, kControl, kProgram, kPressure, kBend, kKinds };

struct t_midiformat {
    t_object ob;
    void* out;
    // One ready status byte for each message kind, with the channel already in its low four bits.
    t_atom_long status[kKinds];
    void** proxies;
    long inletnum;
};

t_class* s_midiformat_class = nullptr;
const t_atom_long k_bases[kKinds] = {0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0};

void set_channel(t_midiformat* x, t_atom_long n)
{
    // Channels count from 1 and wrap by 16: 3 gives 2, so the note status is 0x92; 17 gives 0
    // again, and -1 gives 14. Adding 16 before the second remainder keeps negative numbers in
    // range. 0 is taken apart because it would otherwise wrap to 15.
    const t_atom_long c = n != 0 ? (((n - 1) % 16) + 16) % 16 : 0;
    for (int k = 0; k < kKinds; ++k)
        x->status[k] = k_bases[k] | c;
}

void* midiformat_new(t_symbol*, long ac, t_atom* av)
{
    auto* x = static_cast<t_midiformat*>(object_alloc(s_midiformat_class));
    if (!x)
        return nullptr;
    // Six proxies and the object's own inlet make the seven; midiformat_free has to pass the same
    // count.
    x->proxies = qor::builtin::make_proxies(x, 6, &x->inletnum);
    x->out = intout(x);
    // Only an integer first argument sets the channel; anything else, a float included, gives 0,
    // the first channel.
    set_channel(x, ac > 0 && av && atom_gettype(av) == A_LONG ? atom_getlong(av) : 0);
    return x;
}

void midiformat_free(t_midiformat* x)
{
    qor::builtin::free_proxies(x->proxies, 6);
}

t_atom_long value_of(t_atom* a)
{
    if (atom_gettype(a) == A_LONG)
        return atom_getlong(a);
    if (atom_gettype(a) == A_FLOAT)
        return static_cast<t_atom_long>(atom_getfloat(a));
    return 0;
}

// A value on inlet `in` (0 to 6).
void value_in(t_midiformat* x, long in, t_atom_long v)
{
    switch (in) {
    case 3:
        outlet_int(x->out, x->status[kProgram]);
        outlet_int(x->out, v);
        break;
    case 4:
        outlet_int(x->out, x->status[kPressure]);
        outlet_int(x->out, v);
        break;
    case 5:
        outlet_int(x->out, x->status[kBend]);
        // Pitch bend sends the low data byte before the high one, which is the value itself. The
        // low byte is derived from it: 100 gives 72 and 127 gives 126, while 65 and below give 0,
        // so 64 sends 0, 64.
        outlet_int(x->out, v > 65 ? 2 * v - 128 : 0);
        outlet_int(x->out, v);
        break;
    case 6:
        set_channel(x, v);
        break;
    default:
        break;
    }
}

// A list on inlet `in`: two values make a message on the first three.
void list_in(t_midiformat* x, long in, long ac, t_atom* av)
{
    if (in > 2) {
        if (ac >= 1)
            value_in(x, in, value_of(av));
        return;
    }
    // A short list sends nothing, so no status byte goes out without its data; atoms past the
    // second are ignored.
    if (ac < 2)
        return;
    outlet_int(x->out, x->status[in]);
    outlet_int(x->out, value_of(av));
    outlet_int(x->out, value_of(av + 1));
}

void midiformat_int(t_midiformat* x, t_atom_long v)
{
    value_in(x, proxy_getinlet(&x->ob), v);
}

void midiformat_float(t_midiformat* x, double f)
{
    midiformat_int(x, static_cast<t_atom_long>(f));
}

void midiformat_list(t_midiformat* x, t_symbol*, long ac, t_atom* av)
{
    list_in(x, proxy_getinlet(&x->ob), ac, av);
}

// "in1" to "in7": the inlets by name, left to right, whichever inlet the
// message arrives at (a script or a message box names them so).
template <long In>
void midiformat_in(t_midiformat* x, t_symbol*, long ac, t_atom* av)
{
    list_in(x, In, ac, av);
}

// Inlet 6 alone is marked with 1: it stores the channel and sends nothing.
void midiformat_inletinfo(t_midiformat*, void*, long a, char* t)
{
    *t = a == 6 ? 1 : 0;
}

void midiformat_assist(t_midiformat*, void*, long m, long a, char* s)
{
    static const char* const ins[] = {
        " Note-on or Note-off (list: Pitch, Velocity)", " Poly Key Pressure (list: Key, Value)",
        " Control Change (list: Controller Number, Value)", " Program Change", " After Touch", " Pitch Bend",
        " Set MIDI Channel"};
    if (m == 1 && a >= 0 && a < 7)
        std::snprintf(s, 512, "%s", ins[a]);
    else if (m == 2)
        std::snprintf(s, 512, " MIDI Message Output");
}

}  // namespace

QOR_BEGIN_C

void midiformat_initclass(void)
{
    t_class* c = class_new("midiformat", as_method(midiformat_new), as_method(midiformat_free),
                           sizeof(t_midiformat), nullptr, A_GIMME, 0);
    class_addmethod(c, as_method(midiformat_int), "int", A_LONG, 0);
    class_addmethod(c, as_method(midiformat_float), "float", A_FLOAT, 0);
    class_addmethod(c, as_method(midiformat_list), "list", A_GIMME, 0);
    class_addmethod(c, as_method(midiformat_in<0>), "in1", A_GIMME, 0);
    class_addmethod(c, as_method(midiformat_in<1>), "in2", A_GIMME, 0);
    class_addmethod(c, as_method(midiformat_in<2>), "in3", A_GIMME, 0);
    class_addmethod(c, as_method(midiformat_in<3>), "in4", A_GIMME, 0);
    class_addmethod(c, as_method(midiformat_in<4>), "in5", A_GIMME, 0);
    class_addmethod(c, as_method(midiformat_in<5>), "in6", A_GIMME, 0);
    class_addmethod(c, as_method(midiformat_in<6>), "in7", A_GIMME, 0);
    class_addmethod(c, as_method(midiformat_inletinfo), "inletinfo", A_CANT, 0);
    class_addmethod(c, as_method(midiformat_assist), "assist", A_CANT, 0);
    class_register(gensym("box"), c);
    // midiformat_new allocates from this pointer, so it has to be set before an object is made.
    s_midiformat_class = c;
}

QOR_END_C
