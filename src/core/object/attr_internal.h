// Internals shared by the attribute files: the symbols they compare against,
// and quick access to an attribute's name, type, routines and user flags that
// reads the record directly for the kernel's own attribute classes and asks
// any other attribute-like object by message.
//
// The symbols are made once (first use or attr_init) and only read afterwards.
#pragma once

#include <vector>

#include "core/object/internal_linkage.h"
#include "qor/qor_attr.h"
#include "qor/qor_hashtab.h"
#include "core/values/hashtab_internal.h"
#include "qor/qor_object.h"
#include "qor/qor_types.h"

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
    t_symbol* attr_order;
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
// The names of the class's attribute table in the order the class declared
// them (each at the place of its first `class_addattr`), then any name stored
// into the table some other way, by name. The same in every run, whatever the
// symbols' addresses; empty for a class without attributes.
std::vector<t_symbol*> class_names_in_order(t_class* c);
// Reads the value of `attr` on `target` into an allocated array (freed by the caller).
t_errorcode read_value(t_object* attr, t_object* target, long* ac, t_atom** av);

// The object's own attribute table (null when it has none); an attribute
// deferred to first use is made first.
t_hashtab* own_table(void* x);
// The table as it stands, leaving a deferred attribute unmade.
t_hashtab* own_table_now(void* x);

// What a failed attribute lookup saw, so that a later check can tell the name
// is still unknown without looking it up again: the object's own table and its
// class's table with their stamps at the name's bucket (a store into either
// moves its stamp), and the count of attributes deferred on any object.
// additions is -1 when the miss cannot be checked later (the class answers
// lookups itself, or the object has a deferred attribute).
struct MissStamp {
    t_atom_long additions = -1;
    t_hashtab* own = nullptr;
    hashtab_stamp own_at{};
    t_hashtab* cls = nullptr;
    hashtab_stamp cls_at{};
};
// object_attr_get, filling *stamp when it finds nothing.
t_object* get_noting_miss(void* x, t_symbol* attrname, MissStamp* stamp);
// Without looking the name up: true while a miss noted for x and the name
// still holds (nothing was stored in either table's bucket of the name, no
// attribute was deferred anywhere, x keeps the same tables and its class
// still leaves lookups to them).
bool miss_holds(void* x, t_symbol* attrname, const MissStamp& stamp);
// The part of miss_holds that is the same for every name: taken once, then
// checked against several noted misses on the same object. usable is false
// when no miss on x can hold.
struct MissView {
    bool usable = false;
    t_atom_long additions = -1;
    t_hashtab* own = nullptr;
    t_hashtab* cls = nullptr;
};
MissView miss_view(void* x);
bool miss_holds_in(const MissView& view, t_symbol* attrname, const MissStamp& stamp);

// object_attr_get for many names on one object, as each call would answer:
// for an object with no table of its own and a class without an attr_get
// method, a name other than its deferred attribute's is answered from its
// class's table alone. Call changed() once anything may have changed the
// object (an attribute set).
class AttrFinder {
public:
    explicit AttrFinder(void* x) : m_x(x) { changed(); }
    t_object* get(t_symbol* attrname) const;
    void changed();

private:
    void* m_x;
    t_class* m_class = nullptr;
    t_hashtab* m_class_table = nullptr;
    t_symbol* m_deferred = nullptr;
    bool m_class_only = false;
};

}  // namespace qor::attr

// Attribute calls for the program itself (not exported to plug-ins).
QOR_BEGIN_C

QOR_INTERNAL t_object* attribute_threadspecific_new(const char* name, t_symbol* type, long flags, method mget,
                                                    method mset);
// Default routines of the classes.
QOR_INTERNAL t_errorcode attr_offset_get(t_object* x, t_object* attr, long* ac, t_atom** av);
QOR_INTERNAL t_errorcode attr_offset_set(t_object* x, t_object* attr, long ac, t_atom* av);
QOR_INTERNAL t_errorcode attr_offset_array_get(t_object* x, t_object* attr, long* ac, t_atom** av);
QOR_INTERNAL t_errorcode attr_offset_array_set(t_object* x, t_object* attr, long ac, t_atom* av);
QOR_INTERNAL t_errorcode attribute_method_get(t_object* x, t_object* attr, long* ac, t_atom** av);
QOR_INTERNAL t_errorcode attribute_method_set(t_object* x, t_object* attr, long ac, t_atom* av);
QOR_INTERNAL t_errorcode attribute_threadspecific_get(t_object* x, t_object* attr, long* ac, t_atom** av);
QOR_INTERNAL t_errorcode attribute_threadspecific_set(t_object* x, t_object* attr, long ac, t_atom* av);
QOR_INTERNAL void attribute_setsize(t_object* attr, long size);
// Width in bytes of one stored element of the type; 0 (and a post) when unknown.
QOR_INTERNAL long attribute_sizeof(t_symbol* type);
// The value as display text ("gettext"). Text flags as for atom_gettext.
QOR_INTERNAL t_errorcode attr_gettext(t_object* attr, t_object* target, long* textsize, char** text,
                                      long maxatoms, long maxchars, long flags);
// A template of $1, $2 ... for the value ("getformat").
QOR_INTERNAL t_errorcode attr_getformat(t_object* attr, t_object* target, long* ac, t_atom** av);
// 1 when the object is one of the four attribute classes' instances.
QOR_INTERNAL long attr_isattribute(void* x);
// Adds the messages every attribute answers to a class.
QOR_INTERNAL void attr_setup_class(t_class* c);
// To be called after anything changes a class's attribute or method set, and
// when a class is freed (c null then): the class attribute lookups each
// thread remembers no longer hold, and c's hooks ("attr_get",
// "attr_gettarget", "attr_getnames") are looked up again at their next use.
QOR_INTERNAL void class_attrs_changed(t_class* c);
// Start-up: defines the six classes (part of obex_init).
QOR_INTERNAL t_errorcode attr_init(void);
QOR_INTERNAL void* object_attr_gettarget(void* x, t_symbol* attrname);
// An own attribute made on first use. The object keeps only the maker and up
// to four atoms (no attribute record, table or lock) until something asks for
// the attribute by name, lists the object's own attributes, or adds, deletes
// or reads them through its store; then make(x, name, ac, av) builds it and it
// joins the object's own table as object_addattr would have put it there
// (without an "attr_added" notice: it was added when no client could see it).
// One per object: a second call makes the first one now.
typedef t_object* (*t_attr_maker)(void* x, t_symbol* name, long ac, t_atom* av);
enum { ATTR_DEFERRED_MAX_ATOMS = 4 };
QOR_INTERNAL t_errorcode object_addattr_deferred(void* x, t_symbol* name, t_attr_maker make, long ac,
                                                 const t_atom* av);
// The attribute x still keeps for later, or null (the name is not a lookup).
QOR_INTERNAL t_symbol* object_attr_deferredname(void* x);
// The class attribute a write of attrname on x would reach when the write's
// "attr_modified" notice would reach nobody: x has neither a store made nor
// one kept with self-notice or a deferred attribute (so no table of its own,
// no registration and no clients), and its class chooses no other target.
// Null whenever any of that does not hold: the write must then go through
// object_attr_setvalueof.
QOR_INTERNAL t_object* object_attr_unheard(void* x, t_symbol* attrname);
// Makes the deferred attribute of x now (nothing when it has none).
QOR_INTERNAL void object_attr_makedeferred(void* x);
// Forgets it without making it (the object is going away).
QOR_INTERNAL void object_attr_dropdeferred(void* x);
// When x still keeps the attribute `name` for later: its atoms (at most
// ATTR_DEFERRED_MAX_ATOMS, into av) and forgets it, never made. An error when
// x keeps no such attribute (none, another one, or made already).
QOR_INTERNAL t_errorcode object_attr_takedeferred(void* x, t_symbol* name, long* ac, t_atom* av);
// The "get" + name method class_dumpout_wrap installs (called as a type-8 method).
QOR_INTERNAL t_errorcode object_attr_dumpout(void* x, t_symbol* s, long argc, t_atom* argv);
QOR_INTERNAL t_atom_long object_attr_attr_getlong(void* x, t_symbol* attrname, t_symbol* attrattrname);
// Freezing, hiding, disabling.
QOR_INTERNAL t_errorcode object_attr_freeze(void* x, t_symbol* attrname, long on);
QOR_INTERNAL t_errorcode object_attr_getvalueof_frozen(void* x, t_symbol* attrname, long frozenonly, long* ac,
                                                       t_atom** av);
QOR_INTERNAL t_errorcode object_attr_copyfrozenvalue(void* x, t_symbol* attrname);
QOR_INTERNAL long object_attr_getdisabled(void* x, t_symbol* attrname);
QOR_INTERNAL t_errorcode atom_setplatformlong_array(long ac, t_atom* av, long count, long* vals);
QOR_INTERNAL t_errorcode atom_getplatformlong_array(long ac, t_atom* av, long count, long* vals);
QOR_INTERNAL t_errorcode atom_setformat_va(long* ac, t_atom** av, const char* fmt, va_list args);
QOR_INTERNAL t_errorcode atom_getformat_va(long ac, t_atom* av, const char* fmt, va_list args);

QOR_END_C
