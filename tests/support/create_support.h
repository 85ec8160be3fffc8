// Helpers shared by the tests of object creation, attribute arguments, sticky
// settings, subclasses and attribute dictionaries: method casts, atom lists
// from text, and readers of dictionary values as text.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "atom_makers.h"
#include "qor/qor.h"
#include "method_cast.h"

namespace create_test {

// Atoms parsed from message text ("1 2 @size 3").
struct Atoms {
    std::vector<t_atom> v;
    explicit Atoms(const char* text)
    {
        long ac = 0;
        t_atom* av = nullptr;
        atom_setparse(&ac, &av, text);
        v.assign(av, av + ac);
        if (av)
            sysmem_freeptr(av);
    }
    Atoms(std::initializer_list<t_atom> atoms) : v(atoms) {}
    long size() const { return static_cast<long>(v.size()); }
    t_atom* data() { return v.empty() ? nullptr : v.data(); }
};

inline t_atom long_atom(t_atom_long n)
{
    return qortest::L(n);
}
inline t_atom float_atom(double f)
{
    return qortest::F(f);
}
inline t_atom sym_atom(const char* s)
{
    return qortest::S(s);
}
inline t_atom obj_atom(void* o)
{
    return qortest::O(o);
}

// One atom as text: 3, 1.5, name, <obj>.
inline std::string atom_text(const t_atom& a)
{
    char buf[64];
    switch (a.a_type) {
    case A_LONG: std::snprintf(buf, sizeof(buf), "%lld", static_cast<long long>(a.a_w.w_long)); return buf;
    case A_FLOAT: std::snprintf(buf, sizeof(buf), "%g", a.a_w.w_float); return buf;
    case A_SYM: return a.a_w.w_sym ? a.a_w.w_sym->s_name : "<nullsym>";
    case A_OBJ: return "<obj>";
    default: return "<?>";
    }
}

inline std::string atoms_text(long ac, const t_atom* av)
{
    std::string out;
    for (long i = 0; i < ac; ++i) {
        if (i)
            out += ' ';
        out += atom_text(av[i]);
    }
    return out;
}

// The key's values as text ("" when absent): strings read as symbols.
inline std::string entry_text(t_dictionary* d, const char* key)
{
    long ac = 0;
    t_atom* av = nullptr;
    if (dictionary_getatoms(d, gensym(key), &ac, &av) != 0)
        return "<absent>";
    return atoms_text(ac, av);
}

// The keys in insertion order, separated by spaces.
inline std::string keys_text(t_dictionary* d)
{
    long n = 0;
    t_symbol** keys = nullptr;
    dictionary_getkeys_ordered(d, &n, &keys);
    std::string out;
    for (long i = 0; i < n; ++i) {
        if (i)
            out += ' ';
        out += keys[i]->s_name;
    }
    dictionary_freekeys(d, n, keys);
    return out;
}

}  // namespace create_test
