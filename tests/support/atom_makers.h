// Atom makers for the kernel tests: one atom of a kind, by value, to build
// argument lists inline ({L(1), F(2.5), S("x")}).
#pragma once

#include "qor/qor.h"

namespace qortest {

inline t_atom L(t_atom_long v)
{
    t_atom a;
    atom_setlong(&a, v);
    return a;
}

inline t_atom F(double v)
{
    t_atom a;
    atom_setfloat(&a, v);
    return a;
}

inline t_atom S(const char* s)
{
    t_atom a;
    atom_setsym(&a, gensym(s));
    return a;
}

inline t_atom O(void* o)
{
    t_atom a;
    atom_setobj(&a, o);
    return a;
}

}  // namespace qortest
