// Internals shared by the attribute files: the symbols they compare against,
// and quick access to an attribute's name, type, routines and user flags that
// reads the record directly for the kernel's own attribute classes and asks
// any other attribute-like object by message.
//
// The symbols are made once (first use or attr_init) and only read afterwards.
#pragma once

#include "qor/qor.h"

namespace qor::attr {

struct Symbols {
    // value types
    t_symbol* t_char;
    t_symbol* t_long;
    t_symbol* t_atom_long;
    t_symbol* t_int32;
    t_symbol* t_float32;
    t_symbol* t_float64;
    t_symbol* t_symbol_;
    t_symbol* t_object;
    t_symbol* t_pointer;
    t_symbol* t_atom;
    t_symbol* t_filepath;
    // messages and keys
    t_symbol* get;
    t_symbol* set;
    t_symbol* filter;
    t_symbol* getname;
    t_symbol* gettype;
    t_symbol* getmethod;
    t_symbol* getsize;
    t_symbol* usercanget;
    t_symbol* usercanset;
    t_symbol* get_default;
    t_symbol* set_default;
    t_symbol* filterget;
    t_symbol* filterset;
    t_symbol* object_clone;
    t_symbol* attributes;
    t_symbol* attr_modified;
    t_symbol* attr_added;
    t_symbol* attr_deleted;
    t_symbol* attr_get;
    t_symbol* attr_gettarget;
    t_symbol* attr_getnames;
    t_symbol* dumpout;
    t_symbol* typedfun;
    t_symbol* sticky_attr;
    t_symbol* frozen;
    t_symbol* freezevalue;
    t_symbol* invisible;
    t_symbol* disabled;
    t_symbol* disabledattrs;
    t_symbol* attr_freeze;
    t_symbol* attr_setinvisible;
    t_symbol* attr_setdisabled;
    t_symbol* getvaluetext;
    t_symbol* newobj;
    t_symbol* empty;
    t_symbol* null_text;   // "<NULL>"
    t_symbol* commandtab;
    t_symbol* enablertab;
    t_symbol* readonly;
};

const Symbols& syms();

// Kind of a stored element.
enum class VType { Char, Long, Int32, Float32, Float64, Symbol, Object, Atom, Filepath, Unknown };

// The element kind of a type symbol; "filepath" only where the class knows it.
VType vtype_of(t_symbol* type, bool filepath_known);
// Width in bytes of one element (0 for an unknown type).
long vwidth(VType t);
// Reads one element at p into an atom; writes an atom's value at p.
void read_elem(VType t, const char* p, t_atom* out);
void write_elem(VType t, char* p, const t_atom* in);

// Access to an attribute (direct for the kernel's classes, by message otherwise).
t_attr* record_of(void* attr);   // null for objects of other classes
// The routine "getmethod" answers for a kernel attribute (wrapper when filtered).
method routine_of(t_attr* a, bool get);
// The routines used while a read or write filter is set.
t_errorcode read_wrapper_fn(t_object* target, t_object* attr, long* ac, t_atom** av);
t_errorcode write_wrapper_fn(t_object* target, t_object* attr, long ac, t_atom* av);
t_symbol* name_of(t_object* attr);
t_symbol* type_of(t_object* attr);
method getter_of(t_object* attr);   // answer of "getmethod" "get"
method setter_of(t_object* attr);   // answer of "getmethod" "set"
long usercanget_of(t_object* attr);
long usercanset_of(t_object* attr);
// Reads the value of `attr` on `target` into an allocated array (freed by the caller).
t_errorcode read_value(t_object* attr, t_object* target, long* ac, t_atom** av);

// The object's own attribute table (null when it has none).
t_hashtab* own_table(void* x);

}  // namespace qor::attr
