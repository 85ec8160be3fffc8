// stripnote: passes a pitch with its velocity only for note-ons: the right
// inlet stores the velocity, a pitch on the left goes out (velocity first)
// when the stored velocity is not 0.
#include <cstdio>

#include "core/object/prelude.h"
#include "internals/builtins.h"
#include "qor/qor.h"

using qor::builtin::as_method;

namespace {

// Keeps the last velocity as state between messages, so a pitch on the left inlet is judged by
// whatever velocity arrived before it; float messages are truncated and then follow the same rules
// as ints.
struct t_stripnote {
    t_object ob;
    void* left;
    void* right;
    t_atom_long velocity;
};

t_class* s_stripnote_class = nullptr;

void* stripnote_new(t_symbol*, long, t_atom*)
{
    auto* x = static_cast<t_stripnote*>(object_alloc(s_stripnote_class));
    if (!x)
        return nullptr;
    // Makes the second inlet, whose messages arrive as "in1" and "ft1".
    intin(x, 1);
    // Outlets are made from right to left, so the velocity outlet comes first.
    x->right = intout(x);
    x->left = intout(x);
    // Pitches are dropped until a velocity other than 0 has come in.
    x->velocity = 0;
    return x;
}

void stripnote_int(t_stripnote* x, t_atom_long p)
{
    if (x->velocity == 0)
        return;
    // The velocity goes out first, so whatever the pitch triggers downstream already has it.
    outlet_int(x->right, x->velocity);
    outlet_int(x->left, p);
}

void stripnote_float(t_stripnote* x, double f)
{
    stripnote_int(x, static_cast<t_atom_long>(f));
}

void stripnote_in1(t_stripnote* x, t_atom_long v)
{
    x->velocity = v;
}

void stripnote_ft1(t_stripnote* x, double v)
{
    // Truncation toward zero: 0.7 is stored as 0 and blocks pitches like a note-off.
    x->velocity = static_cast<t_atom_long>(v);
}

void stripnote_assist(t_stripnote*, void*, long m, long a, char* s)
{
    if (m == 1)
        std::snprintf(s, 512, "%s",
                      a == 0 ? " Pitch (from notein Left Outlet)" : " Velocity (from notein Velocity Outlet)");
    else
        std::snprintf(s, 512, "%s", a == 0 ? " Pitch" : " Velocity if Note-on Message");
}

}  // namespace

QOR_BEGIN_C

void stripnote_initclass(void)
{
    t_class* c =
        class_new("stripnote", as_method(stripnote_new), nullptr, sizeof(t_stripnote), nullptr, A_GIMME, 0);
    class_addmethod(c, as_method(stripnote_int), "int", A_LONG, 0);
    class_addmethod(c, as_method(stripnote_float), "float", A_FLOAT, 0);
    class_addmethod(c, as_method(stripnote_in1), "in1", A_LONG, 0);
    class_addmethod(c, as_method(stripnote_ft1), "ft1", A_FLOAT, 0);
    class_addmethod(c, as_method(stdinletinfo), "inletinfo", A_CANT, 0);
    class_addmethod(c, as_method(stripnote_assist), "assist", A_CANT, 0);
    class_register(gensym("box"), c);
    s_stripnote_class = c;
}

QOR_END_C
