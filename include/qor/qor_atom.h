// Atoms: accessors, conversions, list sizing and copying, text of single
// atoms, comparison, placeholder replacement.
//
// Getters, setters, comparison, sizing and copying are reentrant and do no
// locking. `atom_string` and `attostr` answer a per-thread buffer, valid until
// the calling thread's next call.
#pragma once

#include "qor/qor_types.h"

QOR_BEGIN_C

typedef enum {
    atomtype_nothing = 0,
    atomtype_long = 1,
    atomtype_float = 2,
    atomtype_symbol = 3,
    atomtype_object = 4,
    atomtype_semicolon = 10,
    atomtype_comma = 11,
    atomtype_dollar = 12,
    atomtype_dollarsymbol = 13,
} t_atomtype;

// Setters: 0, or -2 for a null atom.
QOR_API t_errorcode atom_setlong(t_atom* a, t_atom_long b);
QOR_API t_errorcode atom_setfloat(t_atom* a, double b);
QOR_API t_errorcode atom_setsym(t_atom* a, t_symbol* b);
QOR_API t_errorcode atom_setobj(t_atom* a, void* b);

// Getters with conversion (null atoms give 0, 0.0, the empty symbol, null).
QOR_API t_atom_long atom_getlong(const t_atom* a);
QOR_API t_atom_float atom_getfloat(const t_atom* a);
QOR_API t_symbol* atom_getsym(const t_atom* a);
QOR_API void* atom_getobj(const t_atom* a);
QOR_API long atom_gettype(const t_atom* a);
QOR_API long atom_getcharfix(const t_atom* a);

// Argument getters: 0 and *out set when 0 <= idx < ac, else -1 and *out untouched.
QOR_API t_errorcode atom_arg_getlong(t_atom_long* out, long idx, long ac, const t_atom* av);
QOR_API long atom_arg_getfloat(float* out, long idx, long ac, const t_atom* av);
QOR_API long atom_arg_getdouble(double* out, long idx, long ac, const t_atom* av);
QOR_API long atom_arg_getsym(t_symbol** out, long idx, long ac, const t_atom* av);

// Object tests by class name.
QOR_API long atomisdictionary(t_atom* a);
QOR_API long atomisatomarray(t_atom* a);
QOR_API long atomisstring(t_atom* a);

// List sizing and copying.
QOR_API t_errorcode atom_alloc(long* ac, t_atom** av, char* alloc);
QOR_API t_errorcode atom_alloc_array(long minsize, long* ac, t_atom** av, char* alloc);
QOR_API t_errorcode copyatoms(long n, const t_atom* src, long* count, t_atom** dest);
QOR_API t_atom* atom_dynamic_start(const t_atom* local_buf, long local_max, long needed);
QOR_API void atom_dynamic_end(const t_atom* local_buf, t_atom* heap_buf);

// Number shortcuts (the atom must not be null).
QOR_API t_atom_long atom_toint(const t_atom* a);
QOR_API t_atom_float atom_tofloat(const t_atom* a);

// 1 when equal (integers and floats compare across types), else 0.
QOR_API long atom_equal(const t_atom* a, const t_atom* b);

// Text of single atoms.
QOR_API char* atom_string(const t_atom* a);
QOR_API char* attostr(long type, const union word* value);
QOR_API void appendatom(const t_atom* a, char* text);
QOR_API void atoms_totext(char* text, short ac, const t_atom* av);
QOR_API void atomprint(const t_atom* a, char* text);

// Replaces a placeholder ("#1", "#1-bar", $1, $1-bar) by its argument: 1 when
// replaced, 0 when the atom holds no placeholder.
QOR_API long atom_replacearg(t_atom* a, long argc, t_atom* argv, char prefix, long keep_missing,
                             long keep_string);

QOR_END_C
