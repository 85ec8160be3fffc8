// Attribute classes: "attribute" (value kept in the attribute),
// "attribute_threadspecific" (one integer per thread), "attr_offset" (a field
// of the owner's record), "attr_offset_array" (an array field of the owner's
// record), the filters "attr_filter_clip" and "attr_filter_proc", the messages
// every attribute answers, display text and message templates of values.
//
// Only "attribute" locks (its own mutex around data and size). The offset
// classes read and write the owner's record unlocked; the thread-specific
// class needs no lock. Filtered writes go through a fixed array of 256 atoms
// on the stack: more values are cut to the first 256.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <atomic>
#include <mutex>

#include "core/object/attr_internal.h"
#include "core/object/prelude.h"
#include "core/object/objectlayer.h"
#include "core/object/plugin_call.h"
#include "qor/qor_atom.h"
#include "qor/qor_atomarray.h"
#include "qor/qor_post.h"
#include "qor/qor_registry.h"
#include "qor/qor_strings.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"

using qor::objectlayer::fn_cast;

namespace qor::attr {

namespace {

// Empty until syms_make fills it; syms() is the accessor that makes sure this has happened. Types
// and message names are compared with these entries by pointer, so a type has to be the gensym'd
// symbol itself, not just an equal string.
Symbols s_syms = {};
std::once_flag s_syms_once;

// Class pointers filled in by attr_init. An entry is null before that, or when its class could not
// be made, and the makers then answer null instead of an object. record_of compares an object's
// class with these pointers to recognise an attribute.
struct Classes {
    t_class* attribute;
    t_class* threadspecific;
    t_class* offset;
    t_class* offset_array;
    t_class* clip;
    t_class* proc;
};
Classes s_classes = {};

// Set once the table is filled: later calls read it without call_once, whose
// thread-local bookkeeping costs more than the lookups it guards.
std::atomic<bool> s_syms_ready{false};

// The slow path, kept out of line so that the check in syms() stays small enough to inline.
// Threads that arrive together wait in call_once until one of them has filled the table.
[[gnu::noinline]] void syms_make()
{
    std::call_once(s_syms_once, [] {
        Symbols& s = s_syms;
        s.t_char = QOR_CSYM(char);
        s.t_long = QOR_CSYM(long);
        s.t_atom_long = gensym("atom_long");
        s.t_int32 = QOR_CSYM(int32);
        s.t_float32 = QOR_CSYM(float32);
        s.t_float64 = QOR_CSYM(float64);
        s.t_symbol_ = QOR_CSYM(symbol);
        s.t_object = QOR_CSYM(object);
        s.t_pointer = QOR_CSYM(pointer);
        s.t_atom = QOR_CSYM(atom);
        s.t_filepath = QOR_CSYM(filepath);
        s.get = QOR_CSYM(get);
        s.set = QOR_CSYM(set);
        s.filter = QOR_CSYM(filter);
        s.getname = QOR_CSYM(getname);
        s.gettype = QOR_CSYM(gettype);
        s.getmethod = QOR_CSYM(getmethod);
        s.getsize = QOR_CSYM(getsize);
        s.usercanget = QOR_CSYM(usercanget);
        s.usercanset = QOR_CSYM(usercanset);
        s.get_default = gensym("get_default");
        s.set_default = gensym("set_default");
        s.filterget = QOR_CSYM(filterget);
        s.filterset = QOR_CSYM(filterset);
        s.object_clone = gensym("object_clone");
        s.attributes = QOR_CSYM(attributes);
        s.attr_modified = QOR_CSYM(attr_modified);
        s.attr_added = gensym("attr_added");
        s.attr_deleted = gensym("attr_deleted");
        s.attr_get = QOR_CSYM(attr_get);
        s.attr_gettarget = QOR_CSYM(attr_gettarget);
        s.attr_getnames = QOR_CSYM(attr_getnames);
        s.dumpout = QOR_CSYM(dumpout);
        s.typedfun = gensym("typedfun");
        s.sticky_attr = QOR_CSYM(sticky_attr);
        s.attr_order = gensym("attr_order");
        s.frozen = QOR_CSYM(frozen);
        s.freezevalue = gensym("freezevalue");
        s.invisible = QOR_CSYM(invisible);
        s.disabled = QOR_CSYM(disabled);
        s.disabledattrs = gensym("disabledattrs");
        s.attr_freeze = gensym("attr_freeze");
        s.attr_setinvisible = QOR_CSYM(attr_setinvisible);
        s.attr_setdisabled = QOR_CSYM(attr_setdisabled);
        s.getvaluetext = gensym("getvaluetext");
        s.newobj = QOR_CSYM(newobj);
        s.empty = QOR_CSYM(empty);
        s.null_text = gensym("<NULL>");
        s.commandtab = gensym("commandtab");
        s.enablertab = gensym("enablertab");
        s.readonly = QOR_CSYM(readonly);
        // Has to come last. The release store pairs with the acquire load in syms(), so a thread
        // that sees true also sees each symbol stored above.
        s_syms_ready.store(true, std::memory_order_release);
    });
}

}  // namespace

// After the first call this costs one atomic load. Callers may keep the reference, since the table
// is static and is not written again once filled.
const Symbols& syms()
{
    if (!s_syms_ready.load(std::memory_order_acquire)) [[unlikely]]
        syms_make();
    return s_syms;
}

// Maps a type symbol to the storage kind that vwidth, read_elem and write_elem work on. With
// filepath_known false a filepath counts as Unknown: the single-field offset routines and
// attribute_sizeof pass true, while arrays, kept values and the clip filter pass false. A null
// type is Unknown too.
VType vtype_of(t_symbol* type, bool filepath_known)
{
    const Symbols& s = syms();
    if (!type)
        return VType::Unknown;
    if (type == s.t_char)
        return VType::Char;
    if (type == s.t_long || type == s.t_atom_long)
        return VType::Long;
    if (type == s.t_int32)
        return VType::Int32;
    if (type == s.t_float32)
        return VType::Float32;
    if (type == s.t_float64)
        return VType::Float64;
    if (type == s.t_symbol_)
        return VType::Symbol;
    if (type == s.t_object || type == s.t_pointer)
        return VType::Object;
    if (type == s.t_atom)
        return VType::Atom;
    if (type == s.t_filepath && filepath_known)
        return VType::Filepath;
    return VType::Unknown;
}

// Bytes one element takes in storage. 0 means the type has no storage, and callers test for it
// before they allocate, divide by the width or clear memory.
long vwidth(VType t)
{
    switch (t) {
    case VType::Char:
        return 1;
    case VType::Filepath:
        return 2;
    case VType::Int32:
    case VType::Float32:
        return 4;
    case VType::Long:
    case VType::Float64:
    case VType::Symbol:
    case VType::Object:
        return 8;
    case VType::Atom:
        return sizeof(t_atom);
    case VType::Unknown:
        break;
    }
    return 0;
}

namespace {

// Unaligned loads and stores of one element of an owner's record.
template <typename T>
T load(const char* p)
{
    // memcpy rather than a pointer cast: the address comes from a byte offset given by the
    // attribute's maker, so neither alignment nor the type of the object there is guaranteed.
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename T>
void store(char* p, T v)
{
    std::memcpy(p, &v, sizeof v);
}

}  // namespace

// Widens one stored element into an atom: integer kinds become a long, float kinds a float. A char
// is read as unsigned, so the byte 0xC8 gives 200 and not -56, while a filepath is signed, so
// 0xFFFF gives -1. An Unknown type still sets the atom, to integer 0, so the output is not left
// uninitialised.
void read_elem(VType t, const char* p, t_atom* out)
{
    switch (t) {
    case VType::Char:
        atom_setlong(out, static_cast<unsigned char>(*p));
        return;
    case VType::Filepath:
        atom_setlong(out, load<int16_t>(p));
        return;
    case VType::Int32:
        atom_setlong(out, load<int32_t>(p));
        return;
    case VType::Long:
        atom_setlong(out, load<t_atom_long>(p));
        return;
    case VType::Float32:
        atom_setfloat(out, load<float>(p));
        return;
    case VType::Float64:
        atom_setfloat(out, load<double>(p));
        return;
    case VType::Symbol:
        atom_setsym(out, load<t_symbol*>(p));
        return;
    case VType::Object:
        atom_setobj(out, load<void*>(p));
        return;
    case VType::Atom:
        std::memcpy(static_cast<void*>(out), p, sizeof(t_atom));
        return;
    case VType::Unknown:
        break;
    }
    atom_setlong(out, 0);
}

// The inverse of read_elem. Integers too wide for the field keep their low bits and are not
// clamped: 300 written to a char is stored as 300 & 0xFF = 44. A range limit therefore has to come
// from a clip filter, which runs before this. An Unknown type writes nothing.
void write_elem(VType t, char* p, const t_atom* in)
{
    switch (t) {
    case VType::Char:
        *p = static_cast<char>(static_cast<unsigned char>(atom_getlong(in) & 0xFF));
        return;
    case VType::Filepath:
        store(p, static_cast<int16_t>(static_cast<uint16_t>(atom_getlong(in) & 0xFFFF)));
        return;
    case VType::Int32:
        store(p, static_cast<int32_t>(static_cast<uint32_t>(atom_getlong(in) & 0xFFFFFFFF)));
        return;
    case VType::Long:
        store(p, atom_getlong(in));
        return;
    case VType::Float32:
        store(p, static_cast<float>(atom_getfloat(in)));
        return;
    case VType::Float64:
        store(p, atom_getfloat(in));
        return;
    case VType::Symbol:
        store(p, atom_getsym(in));
        return;
    case VType::Object:
        store(p, atom_getobj(in));
        return;
    case VType::Atom:
        std::memcpy(p, static_cast<const void*>(in), sizeof(t_atom));
        return;
    case VType::Unknown:
        break;
    }
}

// Picks the routine a caller should run: the plain one, or the wrapper when a filter is installed.
// The wrapper calls a->get or a->set itself. A routine fetched earlier goes stale when filters
// change: a plain one bypasses a filter added later, and a wrapper answers an error once its
// filter is gone, so fetch it again for each use.
method routine_of(t_attr* a, bool get)
{
    if (get)
        return a->filterget ? fn_cast<method>(read_wrapper_fn) : a->get;
    return a->filterset ? fn_cast<method>(write_wrapper_fn) : a->set;
}

// Answers the attribute record behind an arbitrary pointer, or null when it is not one of the four
// attribute classes. The test of c matters before attr_init, when the table entries are null and a
// null class would match them.
t_attr* record_of(void* attr)
{
    if (!qor::is_object(attr))
        return nullptr;
    t_class* c = object_class(attr);
    if (c && (c == s_classes.offset || c == s_classes.attribute || c == s_classes.offset_array ||
              c == s_classes.threadspecific))
        return static_cast<t_attr*>(attr);
    return nullptr;
}

}  // namespace qor::attr

using namespace qor::attr;

namespace {

// Size of the stack array in write_wrapper, and so the largest number of values a filtered write
// can pass on.
constexpr long k_max_filtered = ATTR_MAX_FILTERED_VALUES;

inline t_attr* rec(void* x)
{
    return static_cast<t_attr*>(x);
}

// Relies on the t_attr part being the first member of t_attribute, as do the other casts between a
// t_attr and the larger attribute records.
inline t_attribute* value_rec(void* x)
{
    return static_cast<t_attribute*>(x);
}

// Hands out the array a read routine fills with n atoms: the caller's array
// (n cut to its capacity) or a new one. *ac is set to the count handed out.
// -4 when the allocation fails (count 0); n <= 0 gives a null array when allocating.
t_errorcode out_array(long* ac, t_atom** av, long n, t_atom** dest)
{
    *dest = nullptr;
    if (n < 0)
        n = 0;
    // Both a positive *ac and a non-null *av are needed to select the caller's array. Callers must
    // therefore set the two before a read, to 0 and null if they want a new array. With *ac = 4
    // and 10 values to read, n becomes 4 and the rest is dropped without an error.
    if (*ac > 0 && *av) {
        n = std::min(n, *ac);
        *ac = n;
        *dest = *av;
        return QOR_ERR_NONE;
    }
    // Nothing to hand out is a success with a null array, so the read routines loop up to *ac and
    // do not touch the array in that case.
    if (n == 0) {
        *ac = 0;
        *av = nullptr;
        return QOR_ERR_NONE;
    }
    // The caller owns this block and frees it with sysmem_freeptr, as attr_gettext and
    // attr_getformat do.
    auto* block = reinterpret_cast<t_atom*>(sysmem_newptr(static_cast<t_ptr_int>(n * sizeof(t_atom))));
    if (!block) {
        *ac = 0;
        *av = nullptr;
        return QOR_ERR_OUT_OF_MEM;
    }
    *ac = n;
    *av = block;
    *dest = block;
    return QOR_ERR_NONE;
}

// A missing type, or one with an empty name, means "atom", which stores values of any kind as they
// are. Used for the kept-value and thread-specific classes; the offset classes take their type
// unchanged.
inline t_symbol* type_or_atom(t_symbol* type)
{
    return (!type || !type->s_name[0]) ? syms().t_atom : type;
}

// Common part of the four makers. The class is null until attr_init has run, and the answer is
// then null. A null mget or mset selects the class's default routine, so a->get and a->set are set
// from the start; the maker fills in the class-specific fields afterwards.
t_object* attr_alloc(t_class* c, const char* name, t_symbol* type, long flags, method mget, method mset,
                     method defget, method defset)
{
    if (!c)
        return nullptr;
    auto* a = static_cast<t_attr*>(object_alloc(c));
    if (!a)
        return nullptr;
    a->name = name ? gensym(name) : syms().empty;
    a->type = type;
    a->flags = flags;
    a->get = mget ? mget : defget;
    a->set = mset ? mset : defset;
    // routine_of decides by these two pointers, so a new attribute must start with both null to
    // run its plain routines.
    a->filterget = nullptr;
    a->filterset = nullptr;
    return &a->ob;
}

// ---------------------------------------------------------------------------
// Filter wrappers

QOR_CALLS_PLUGIN t_errorcode read_wrapper(t_object* target, t_object* attr, long* ac, t_atom** av)
{
    // Reached through routine_of, which chooses it while a read filter is set. The check covers a
    // filter removed between fetching the routine and calling it.
    t_attr* a = rec(attr);
    if (!a || !a->filterget || !a->get)
        return QOR_ERR_INVALID_PTR;
    const t_errorcode err = fn_cast<t_attr_getfn>(a->get)(target, attr, ac, av);
    // The filter edits the array just read, in place, so the caller sees filtered values while the
    // stored ones stay as they are. The symbol is passed twice: the first selects the method, the
    // second arrives as the method's own symbol argument. The filter's result is not examined.
    if (err == QOR_ERR_NONE && ac && av)
        object_method(a->filterget, syms().filter, syms().filter, reinterpret_cast<void*>(*ac), *av, target, attr);
    return err;
}

// Runs the write filter before the real setter. The values are first copied to a stack array,
// because filters edit in place and the caller's atoms must not change. The count is clamped to
// 0..256 and is 0 for a null array; the setter is called even then, and treats an empty write by
// its own rule.
QOR_CALLS_PLUGIN t_errorcode write_wrapper(t_object* target, t_object* attr, long ac, t_atom* av)
{
    t_attr* a = rec(attr);
    if (!a || !a->filterset || !a->set)
        return QOR_ERR_INVALID_PTR;
    long n = std::clamp(ac, 0L, k_max_filtered);
    if (!av)
        n = 0;
    t_atom work[k_max_filtered];
    if (n > 0)
        std::memcpy(static_cast<void*>(work), av, static_cast<size_t>(n) * sizeof(t_atom));
    // The filter receives the count by value, so it can change values but not how many are
    // written. Its result is ignored, and the setter runs whatever it answers.
    object_method(a->filterset, syms().filter, syms().filter, reinterpret_cast<void*>(n), work, target, attr);
    return fn_cast<t_attr_setfn>(a->set)(target, attr, n, work);
}

// ---------------------------------------------------------------------------
// Messages every attribute answers

void* m_getname(t_attr* a)
{
    return a ? a->name : syms().empty;
}

void* m_gettype(t_attr* a)
{
    return a ? a->type : syms().empty;
}

// Answers the effective routine, with filters included. Names other than "get" and "set" give
// null, which m_get and m_set take as nothing to call.
method getmethod_imp(t_attr* a, t_symbol* which)
{
    if (!a)
        return nullptr;
    if (which == syms().get)
        return routine_of(a, true);
    if (which == syms().set)
        return routine_of(a, false);
    return nullptr;
}

void* m_getmethod(t_attr* a, t_symbol* which)
{
    return reinterpret_cast<void*>(getmethod_imp(a, which));
}

// The tests are ordered by priority for flags that are set together: low usurp, then usurp, then
// low defer, then defer. An attribute with both the defer and the usurp flag thus answers 66. With
// none of them the routine is called as a plain A_GIMME method.
long method_kind(t_int64 flags, t_int64 defer, t_int64 usurp, t_int64 defer_low, t_int64 usurp_low)
{
    if (flags & usurp_low)
        return 68;
    if (flags & usurp)
        return 66;
    if (flags & defer_low)
        return 67;
    if (flags & defer)
        return 65;
    return A_GIMME;
}

void* m_getmethodtype(t_attr* a, t_symbol* which)
{
    long kind = A_GIMME;
    if (a && which == syms().get)
        kind = method_kind(a->flags, ATTR_GET_DEFER, ATTR_GET_USURP, ATTR_GET_DEFER_LOW, ATTR_GET_USURP_LOW);
    else if (a && which == syms().set)
        kind = method_kind(a->flags, ATTR_SET_DEFER, ATTR_SET_USURP, ATTR_SET_DEFER_LOW, ATTR_SET_USURP_LOW);
    return reinterpret_cast<void*>(kind);
}

// "canget", "canset", "usercanget", "usercanset": 1 unless the attribute has the opaque flag.
template <long Opaque>
void* m_unless_flag(t_attr* a)
{
    // A null attribute answers 0, the same as an opaque one.
    return reinterpret_cast<void*>(static_cast<t_ptr_int>(a && !(a->flags & Opaque)));
}

// Stores the filter in the read or the write slot. A null filter empties the slot, after which
// routine_of goes back to the plain routine. From then on the attribute owns the filter:
// free_filters releases it.
t_errorcode install_filter(t_attr* a, t_object* filter, bool read)
{
    if (!a)
        return QOR_ERR_INVALID_PTR;
    if (filter) {
        method m = object_getmethod(filter, syms().filter);
        if (!m || m == fn_cast<method>(method_false) || m == fn_cast<method>(nullfn))
            return QOR_ERR_GENERIC;
    }
    (read ? a->filterget : a->filterset) = filter;
    return QOR_ERR_NONE;
}

// The error code travels back as the pointer-sized method result; install_or_free reads any
// non-zero value as a refusal.
void* m_filterget(t_attr* a, t_object* filter)
{
    return reinterpret_cast<void*>(install_filter(a, filter, true));
}

void* m_filterset(t_attr* a, t_object* filter)
{
    return reinterpret_cast<void*>(install_filter(a, filter, false));
}

void* m_get_filterset(t_attr* a)
{
    return a ? a->filterset : nullptr;
}

// Runs the effective read routine, filter included. The error code is dropped, so a caller judges
// the result by *ac and *av, both of which it must set before the call.
QOR_CALLS_PLUGIN void* m_get(t_attr* a, t_object* target, long* ac, t_atom** av)
{
    if (method m = getmethod_imp(a, syms().get))
        fn_cast<t_attr_getfn>(m)(target, &a->ob, ac, av);
    return nullptr;
}

QOR_CALLS_PLUGIN void* m_set(t_attr* a, t_object* target, long ac, t_atom* av)
{
    if (method m = getmethod_imp(a, syms().set))
        fn_cast<t_attr_setfn>(m)(target, &a->ob, ac, av);
    return nullptr;
}

void* m_gettext(t_attr* a, t_object* target, long* textsize, char** text, long maxatoms, long maxchars, long flags)
{
    return reinterpret_cast<void*>(attr_gettext(&a->ob, target, textsize, text, maxatoms, maxchars, flags));
}

// A null name becomes the empty symbol, so a->name can be read without a null test.
void* m_setname(t_attr* a, t_symbol* name)
{
    if (a)
        a->name = name ? name : syms().empty;
    return nullptr;
}

void* m_settype(t_attr* a, t_symbol* type)
{
    if (a)
        a->type = type_or_atom(type);
    return nullptr;
}

// A null method restores the class's own routine, which the attribute gives in answer to
// "get_default" or "set_default". Filters are separate fields and stay in place.
void* m_setmethod(t_attr* a, t_symbol* which, method m)
{
    if (!a)
        return nullptr;
    if (which == syms().get)
        a->get = m ? m : reinterpret_cast<method>(object_method(&a->ob, syms().get_default));
    else if (which == syms().set)
        a->set = m ? m : reinterpret_cast<method>(object_method(&a->ob, syms().set_default));
    return nullptr;
}

void* m_setflags(t_attr* a, t_ptr_int flags)
{
    if (a)
        a->flags = flags;
    return nullptr;
}

void* m_getflags(t_attr* a)
{
    return reinterpret_cast<void*>(static_cast<t_ptr_int>(a ? a->flags : 0));
}

void* m_getformat(t_attr* a, t_object* target, long* ac, t_atom** av)
{
    return reinterpret_cast<void*>(attr_getformat(&a->ob, target, ac, av));
}

void* m_register(t_attr* a, t_symbol* name_space, t_symbol* name)
{
    return object_register(name_space, name, a);
}

// ---------------------------------------------------------------------------
// Per-class messages

void* m_size_one(t_attr*)
{
    return reinterpret_cast<void*>(1);
}

// Lets the thread-specific class accept "size" like the others while its value stays a single
// integer.
void* m_ignore(t_attr*, t_ptr_int)
{
    return nullptr;
}

// Serves both offset classes. Their records differ, so the class is checked before the cast;
// writing through the wrong record type could hit another field. Success answers 0 and a null
// attribute answers the error code.
void* m_offset(t_attr* a, t_ptr_int offset)
{
    if (!a)
        return reinterpret_cast<void*>(static_cast<t_ptr_int>(QOR_ERR_INVALID_PTR));
    if (object_class(a) == s_classes.offset_array)
        reinterpret_cast<t_attr_offset_array*>(a)->offset = offset;
    else
        reinterpret_cast<t_attr_offset*>(a)->offset = offset;
    return nullptr;
}

void* m_getoffset(t_attr* a)
{
    if (!a)
        return nullptr;
    if (object_class(a) == s_classes.offset_array)
        return reinterpret_cast<void*>(reinterpret_cast<t_attr_offset_array*>(a)->offset);
    return reinterpret_cast<void*>(reinterpret_cast<t_attr_offset*>(a)->offset);
}

// Byte offset, in the owner's record, of the t_atom_long holding the number of elements in use. 0
// means there is no such field: the whole array is then read, and a short write clears the rest.
void* m_offsetcount(t_attr_offset_array* a, t_ptr_int offset)
{
    if (!a)
        return reinterpret_cast<void*>(static_cast<t_ptr_int>(QOR_ERR_INVALID_PTR));
    a->offsetcount = offset;
    return nullptr;
}

void* m_getoffsetcount(t_attr_offset_array* a)
{
    return a ? reinterpret_cast<void*>(a->offsetcount) : nullptr;
}

// Sets the capacity used to bound reads and writes. It does not touch the owner's memory, so it
// must not exceed the number of elements the record really holds. A negative size becomes 0.
void* m_array_size(t_attr_offset_array* a, t_ptr_int size)
{
    if (!a)
        return reinterpret_cast<void*>(static_cast<t_ptr_int>(QOR_ERR_INVALID_PTR));
    a->size = size < 0 ? 0 : size;
    return nullptr;
}

// The capacity, not the number in use. attr_getformat therefore reads the value itself when this
// is above 4.
void* m_array_getsize(t_attr_offset_array* a)
{
    return a ? reinterpret_cast<void*>(a->size) : nullptr;
}

void* m_value_size(t_attribute* a, t_ptr_int size)
{
    attribute_setsize(&a->attr.ob, size);
    return nullptr;
}

// Takes the lock because attribute_method_set and attribute_setsize change the size under it,
// possibly from another thread.
void* m_value_getsize(t_attribute* a)
{
    if (!a)
        return nullptr;
    systhread_mutex_lock(a->mutex);
    const long n = a->size;
    systhread_mutex_unlock(a->mutex);
    return reinterpret_cast<void*>(n);
}

// "get_default" and "set_default": the class's own read or write routine.
template <auto Routine>
void* m_routine(t_attr*)
{
    return reinterpret_cast<void*>(Routine);
}

// ---------------------------------------------------------------------------
// Clone and free

// Plain copy, then the copy gets clones of the filters.
t_attr* clone_common(t_attr* a)
{
    auto* copy = static_cast<t_attr*>(object_clone_generic(a));
    if (!copy)
        return nullptr;
    // The plain copy still points at the source's filters. Each attribute frees its own filters in
    // free_filters, so a shared pointer would be freed twice.
    copy->filterget = a->filterget ? static_cast<t_object*>(object_clone(a->filterget)) : nullptr;
    copy->filterset = a->filterset ? static_cast<t_object*>(object_clone(a->filterset)) : nullptr;
    return copy;
}

void free_filters(t_attr* a)
{
    if (a->filterget)
        object_free(a->filterget);
    if (a->filterset)
        object_free(a->filterset);
    a->filterget = nullptr;
    a->filterset = nullptr;
}

void* offset_clone(t_attr* a)
{
    return a ? clone_common(a) : nullptr;
}

void offset_free(t_attr* a)
{
    free_filters(a);
}

// Deep copy of a kept value. The source stays locked until its data has been copied, so that size
// and data belong to the same write.
void* value_clone(t_attribute* a)
{
    if (!a)
        return nullptr;
    systhread_mutex_lock(a->mutex);
    auto* copy = reinterpret_cast<t_attribute*>(clone_common(&a->attr));
    if (!copy) {
        systhread_mutex_unlock(a->mutex);
        return nullptr;
    }
    // The plain copy holds the source's block and mutex. Both are cleared before the copy gets its
    // own; otherwise freeing the copy would release what the source still uses.
    copy->data = nullptr;
    copy->mutex = nullptr;
    // For example, three float64 values give 3 * 8 = 24 bytes. A type without storage gives 0, and
    // the copy keeps the size with no data, which reads back as zeros.
    const long bytes = a->size * vwidth(vtype_of(a->attr.type, false));
    if (a->data && bytes > 0) {
        copy->data = sysmem_newptr(bytes);
        // If the block cannot be made, the copy is still returned but with size 0, so that its
        // size does not claim values it lacks.
        if (copy->data)
            std::memcpy(copy->data, a->data, static_cast<size_t>(bytes));
        else
            copy->size = 0;
    }
    systhread_mutex_unlock(a->mutex);
    systhread_mutex_new(&copy->mutex, 0);
    return copy;
}

// Also runs on a half-made attribute, because attribute_new calls object_free when its block or
// mutex cannot be made. Hence the null tests.
void value_free(t_attribute* a)
{
    free_filters(&a->attr);
    if (a->data)
        sysmem_freeptr(a->data);
    a->data = nullptr;
    a->size = 0;
    if (a->mutex)
        systhread_mutex_free(a->mutex);
    a->mutex = nullptr;
}

void* ts_clone(t_attribute_threadspecific* a)
{
    if (!a)
        return nullptr;
    auto* copy = reinterpret_cast<t_attribute_threadspecific*>(clone_common(&a->attr));
    if (!copy)
        return nullptr;
    // The copy gets its own array and, below, its own key. With a shared key, a write to one
    // attribute would show in the other, and freeing one would delete the key under both.
    copy->values = a->values ? atomarray_duplicate(a->values) : atomarray_new(0, nullptr);
    copy->key = 0;
    if (systhread_key_create(&copy->key, nullptr) != 0)
        copy->key = 0;
    return copy;
}

void ts_free(t_attribute_threadspecific* a)
{
    free_filters(&a->attr);
    if (a->values)
        object_free(a->values);
    a->values = nullptr;
    if (a->key)
        systhread_key_delete(a->key);
    a->key = 0;
}

// ---------------------------------------------------------------------------
// Filters

t_errorcode clip_filter(t_attr_filter_clip* f, t_symbol*, long ac, t_atom* av, t_object*, t_object*)
{
    if (!f)
        return QOR_ERR_INVALID_PTR;
    // An empty value is not an error: there is nothing to clip, and the write goes on.
    if (ac <= 0 || !av)
        return QOR_ERR_NONE;
    // The filter's own type, copied from the attribute by add_clip, decides how results are
    // stored. Types that are not numeric pass through unchanged.
    const VType t = vtype_of(f->type, false);
    const bool integer = t == VType::Char || t == VType::Long || t == VType::Int32;
    const bool real = t == VType::Float32 || t == VType::Float64;
    if (!integer && !real)
        return QOR_ERR_NONE;
    for (long i = 0; i < ac; ++i) {
        // Scaling comes before clipping, so min and max are in scaled units. With scale 2 and the
        // range 0 to 1, an input of 0.75 becomes 1.5 and is then cut to 1.
        double x = atom_getfloat(&av[i]);
        if (f->usescale)
            x *= f->scale;
        if (f->usemin && x < f->min)
            x = f->min;
        if (f->usemax && x > f->max)
            x = f->max;
        // A NaN fails both comparisons above, so a float type stores it as NaN; the integer branch
        // below turns it into 0.
        if (real) {
            atom_setfloat(&av[i], x);
            continue;
        }
        // truncation toward zero, kept inside the integer range
        t_atom_long v = 0;
        // Converting a double outside the integer range is undefined in C++, so NaN and the two
        // ends are handled before the cast. The literal 9223372036854775807.0 rounds up to 2^63,
        // hence >= rather than >. In range, 2.9 gives 2 and -2.9 gives -2.
        if (std::isnan(x))
            v = 0;
        else if (x >= 9223372036854775807.0)
            v = std::numeric_limits<t_atom_long>::max();
        else if (x <= -9223372036854775808.0)
            v = std::numeric_limits<t_atom_long>::min();
        else
            v = static_cast<t_atom_long>(x);
        atom_setlong(&av[i], v);
    }
    return QOR_ERR_NONE;
}

// Adapts a plain C routine to the "filter" message. The routine has the signature of a setter but
// is expected to edit av in place; on a write that array is write_wrapper's copy, on a read it is
// the array handed to the caller.
QOR_CALLS_PLUGIN t_errorcode proc_filter(t_attr_filter_proc* f, t_symbol*, long ac, t_atom* av, t_object* target, t_object* attr)
{
    if (!f || !f->proc || !target || !attr)
        return QOR_ERR_INVALID_PTR;
    return fn_cast<t_attr_setfn>(f->proc)(target, attr, ac, av);
}

void* proc_setproc(t_attr_filter_proc* f, method proc)
{
    if (f)
        f->proc = proc;
    return nullptr;
}

void* proc_getproc(t_attr_filter_proc* f)
{
    return f ? reinterpret_cast<void*>(f->proc) : nullptr;
}

// Enough for the two filter classes, whose fields are numbers, a symbol and a function pointer:
// there is no owned block for a second object to share.
void* plain_clone(t_object* x)
{
    return object_clone_generic(x);
}

using qor::as_method;

// The methods take raw C arguments such as pointers and counts instead of atoms, and are
// registered as A_CANT with no argument types.
void add_private(t_class* c, method m, const char* name)
{
    class_addmethod(c, m, name, A_CANT, 0);
}

void add_defaults(t_class* c, method get, method set)
{
    add_private(c, get, "get_default");
    add_private(c, set, "set_default");
}

t_class* make_class(const char* name, method mnew, method mfree, long size)
{
    t_class* c = class_new(name, mnew, mfree, size, nullptr, A_CANT, 0);
    return c;
}

// One entry of the list of class-specific messages given to make_attr_class.
struct Private {
    method fn;
    const char* name;
};

// One of the four attribute classes: the messages every attribute answers, the
// class's own ones, its default read and write routines; registered in "nobox".
t_class* make_attr_class(const char* name, method mnew, method mfree, long size, std::initializer_list<Private> own,
                         method get_default, method set_default)
{
    t_class* c = make_class(name, mnew, mfree, size);
    if (!c)
        return nullptr;
    // Gives the class the shared messages first; the caller's list then adds those that differ
    // between classes, such as "getsize", "size" and "object_clone".
    attr_setup_class(c);
    for (const Private& p : own)
        add_private(c, p.fn, p.name);
    add_defaults(c, get_default, set_default);
    // Done last, so the class already has its messages by the time it can be found by name.
    class_register(QOR_CSYM(nobox), c);
    return c;
}

// Installs a new filter as the attribute's read or write filter; frees it when refused.
t_errorcode install_or_free(void* attr, bool read, t_object* f)
{
    // Goes through the "filterget" or "filterset" message, so install_filter makes its checks. On
    // success the attribute owns the filter and the caller must not free it; on refusal it is
    // freed here, as nobody else holds it.
    const t_ptr_int err =
        reinterpret_cast<t_ptr_int>(object_method(attr, read ? syms().filterget : syms().filterset, f));
    if (err != 0) {
        object_free(f);
        return QOR_ERR_GENERIC;
    }
    return QOR_ERR_NONE;
}

// Adds a clip filter of the attribute's type; 0, or -1 when it cannot be made.
t_errorcode add_clip(void* attr, bool read, long usemin, long usemax, bool usescale, double scale, double min,
                     double max)
{
    if (!attr)
        return QOR_ERR_GENERIC;
    auto* f = reinterpret_cast<t_attr_filter_clip*>(attr_filter_clip_new());
    if (!f)
        return QOR_ERR_GENERIC;
    // The filter takes the attribute's type at this moment, which decides between float and
    // truncated integer results. A later "settype" on the attribute does not reach the filter.
    f->type = static_cast<t_symbol*>(object_method(attr, syms().gettype));
    f->usemin = usemin ? 1 : 0;
    f->usemax = usemax ? 1 : 0;
    f->min = min;
    f->max = max;
    f->usescale = usescale ? 1 : 0;
    // Without scaling, the factor of 1.0 set by attr_filter_clip_new stays, and usescale 0 keeps
    // clip_filter from applying it.
    if (usescale)
        f->scale = scale;
    return install_or_free(attr, read, &f->ob);
}

t_errorcode add_proc(void* attr, bool read, method proc)
{
    if (!attr)
        return QOR_ERR_GENERIC;
    t_object* f = attr_filter_proc_new(proc);
    if (!f)
        return QOR_ERR_GENERIC;
    return install_or_free(attr, read, f);
}

// Length in bytes of the first n UTF-8 characters of text (whole text when shorter).
size_t utf8_prefix(const char* text, long n, bool* cut)
{
    *cut = false;
    long chars = 0;
    size_t i = 0;
    for (; text[i]; ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (chars == n) {
                *cut = true;
                return i;
            }
            ++chars;
        }
    }
    return i;
}

// Largest length <= len that does not split a UTF-8 character.
size_t utf8_floor(const char* text, size_t len)
{
    // text[len] is the first byte that would be dropped. While it is a continuation byte the cut
    // lies inside a character, so len moves back to where that character starts. For a two-byte
    // character alone, a len of 1 becomes 0. len must not exceed the text's length, since
    // text[len] is read.
    while (len > 0 && (static_cast<unsigned char>(text[len]) & 0xC0) == 0x80)
        --len;
    return len;
}

}  // namespace

namespace qor::attr {
// Entry point with external linkage: routine_of refers to it, while read_wrapper itself is local
// to this file.
t_errorcode read_wrapper_fn(t_object* target, t_object* attr, long* ac, t_atom** av)
{
    return read_wrapper(target, attr, ac, av);
}
t_errorcode write_wrapper_fn(t_object* target, t_object* attr, long ac, t_atom* av)
{
    return write_wrapper(target, attr, ac, av);
}
}  // namespace qor::attr

QOR_BEGIN_C

// ---------------------------------------------------------------------------
// Makers

t_object* attr_offset_new(const char* name, t_symbol* type, long flags, method mget, method mset, long offset)
{
    // The type is taken as given, even null. A type that vtype_of does not know reads as 0 and
    // ignores writes, so a misspelt type name shows up as a value stuck at 0.
    t_object* x = attr_alloc(s_classes.offset, name, type, flags, mget, mset, as_method(attr_offset_get),
                             as_method(attr_offset_set));
    if (x)
        reinterpret_cast<t_attr_offset*>(x)->offset = offset;
    return x;
}

// offsetcount comes before offset in the parameters, and both are plain longs, so the compiler
// will not notice if they are swapped. Pass 0 for offsetcount when the record has no count field;
// offset 0 is where the owner's object header starts, so no count can lie there.
t_object* attr_offset_array_new(const char* name, t_symbol* type, long size, long flags, method mget, method mset,
                                long offsetcount, long offset)
{
    t_object* x = attr_alloc(s_classes.offset_array, name, type, flags, mget, mset, as_method(attr_offset_array_get),
                             as_method(attr_offset_array_set));
    if (x) {
        auto* a = reinterpret_cast<t_attr_offset_array*>(x);
        a->offset = offset;
        a->size = size < 0 ? 0 : size;
        a->offsetcount = offsetcount;
    }
    return x;
}

// A new attribute holds one zeroed element. For a type without storage, size is still 1 but data
// stays null, and reads then give integer 0.
t_object* attribute_new(const char* name, t_symbol* type, long flags, method mget, method mset)
{
    t_object* x = attr_alloc(s_classes.attribute, name, type_or_atom(type), flags, mget, mset,
                             as_method(attribute_method_get), as_method(attribute_method_set));
    if (!x)
        return nullptr;
    auto* a = value_rec(x);
    a->data = nullptr;
    a->size = 1;
    a->mutex = nullptr;
    const long width = vwidth(vtype_of(a->attr.type, false));
    if (width > 0)
        a->data = sysmem_newptrclear(width);
    // Either failure undoes the whole object: object_free runs value_free, which skips whatever
    // was not made. An attribute without its mutex must not get out, since the read and write
    // routines lock it at once.
    if ((width > 0 && !a->data) || systhread_mutex_new(&a->mutex, 0) != 0) {
        object_free(x);
        return nullptr;
    }
    return x;
}

t_object* attribute_threadspecific_new(const char* name, t_symbol* type, long flags, method mget, method mset)
{
    t_object* x = attr_alloc(s_classes.threadspecific, name, type_or_atom(type), flags, mget, mset,
                             as_method(attribute_threadspecific_get), as_method(attribute_threadspecific_set));
    if (!x)
        return nullptr;
    auto* a = reinterpret_cast<t_attribute_threadspecific*>(x);
    a->values = atomarray_new(0, nullptr);
    a->key = 0;
    // The key has no destructor because each thread's slot holds the integer itself, not a pointer
    // to memory that would need freeing.
    if (!a->values || systhread_key_create(&a->key, nullptr) != 0) {
        object_free(x);
        return nullptr;
    }
    return x;
}

t_object* attr_filter_proc_new(method proc)
{
    if (!s_classes.proc)
        return nullptr;
    auto* f = static_cast<t_attr_filter_proc*>(object_alloc(s_classes.proc));
    if (f)
        f->proc = proc;
    return reinterpret_cast<t_object*>(f);
}

// Defaults to clipping a float64 to 0..1 without scaling. add_clip overwrites the type, the limits
// and their flags; an object made directly through the class keeps these until its attributes are
// set.
t_object* attr_filter_clip_new(void)
{
    if (!s_classes.clip)
        return nullptr;
    auto* f = static_cast<t_attr_filter_clip*>(object_alloc(s_classes.clip));
    if (!f)
        return nullptr;
    f->type = syms().t_float64;
    f->scale = 1.0;
    f->min = 0.0;
    f->max = 1.0;
    f->usescale = 0;
    f->usemin = 1;
    f->usemax = 1;
    return &f->ob;
}

// ---------------------------------------------------------------------------
// Filter helpers

t_errorcode attr_addfilterget_clip(void* attr, long usemin, long usemax, double min, double max)
{
    // The scale of 1.0 is a placeholder: with usescale false, add_clip does not store it.
    return add_clip(attr, true, usemin, usemax, false, 1.0, min, max);
}

t_errorcode attr_addfilterset_clip(void* attr, long usemin, long usemax, double min, double max)
{
    return add_clip(attr, false, usemin, usemax, false, 1.0, min, max);
}

t_errorcode attr_addfilterget_clip_scale(void* attr, long usemin, long usemax, double scale, double min, double max)
{
    return add_clip(attr, true, usemin, usemax, true, scale, min, max);
}

t_errorcode attr_addfilterset_clip_scale(void* attr, long usemin, long usemax, double scale, double min, double max)
{
    return add_clip(attr, false, usemin, usemax, true, scale, min, max);
}

// The form without "get" or "set" in its name filters writes only; values already stored are read
// back unclipped.
t_errorcode attr_addfilter_clip(void* attr, long usemin, long usemax, double min, double max)
{
    return attr_addfilterset_clip(attr, usemin, usemax, min, max);
}

t_errorcode attr_addfilter_clip_scale(void* attr, long usemin, long usemax, double scale, double min, double max)
{
    // With scale 100 and limits 0 to 100, writing 0.5 stores 50, and the read filter multiplies by
    // 1 / 100 and gives 0.5 back. The limits are in stored units. The read side passes 0 for
    // usemin and usemax, so its 0.0 limits are not applied.
    const t_errorcode err = attr_addfilterset_clip_scale(attr, usemin, usemax, scale, min, max);
    if (err != QOR_ERR_NONE)
        return err;
    // reads come back in the caller's units
    return attr_addfilterget_clip_scale(attr, 0, 0, 1.0 / scale, 0.0, 0.0);
}

t_errorcode attr_addfilterget_proc(void* attr, method proc)
{
    return add_proc(attr, true, proc);
}

t_errorcode attr_addfilterset_proc(void* attr, method proc)
{
    return add_proc(attr, false, proc);
}

// ---------------------------------------------------------------------------
// Default read and write routines

t_errorcode attr_offset_get(t_object* x, t_object* attr, long* ac, t_atom** av)
{
    if (!attr || !ac || !av)
        return QOR_ERR_INVALID_PTR;
    auto* a = reinterpret_cast<t_attr_offset*>(attr);
    t_atom* out = nullptr;
    if (t_errorcode err = out_array(ac, av, 1, &out); err != QOR_ERR_NONE)
        return err;
    const VType t = vtype_of(a->attr.type, true);
    // A null owner or an unknown type is still a successful read of integer 0, so the caller gets
    // one valid atom either way.
    if (x && t != VType::Unknown)
        read_elem(t, reinterpret_cast<const char*>(x) + a->offset, out);
    else
        atom_setlong(out, 0);
    return QOR_ERR_NONE;
}

t_errorcode attr_offset_set(t_object* x, t_object* attr, long ac, t_atom* av)
{
    // An empty write is refused here, unlike in the array and kept-value classes, where it clears
    // the value. Only the first atom is used, and a negative count writes nothing.
    if (!attr || ac == 0 || !av)
        return QOR_ERR_INVALID_PTR;
    auto* a = reinterpret_cast<t_attr_offset*>(attr);
    const VType t = vtype_of(a->attr.type, true);
    if (x && ac > 0 && t != VType::Unknown)
        write_elem(t, reinterpret_cast<char*>(x) + a->offset, av);
    return QOR_ERR_NONE;
}

t_errorcode attr_offset_array_get(t_object* x, t_object* attr, long* ac, t_atom** av)
{
    if (!attr || !ac || !av)
        return QOR_ERR_INVALID_PTR;
    auto* a = reinterpret_cast<t_attr_offset_array*>(attr);
    // Starts from the full capacity. If the record has a count field, that count is used instead,
    // clamped to the capacity: with size 8, a count of 12 reads 8 elements and a count of -1 reads
    // none.
    long n = a->size;
    if (a->offsetcount && x) {
        t_atom_long count;
        std::memcpy(&count, reinterpret_cast<const char*>(x) + a->offsetcount, sizeof count);
        // the owner's count never reads past the array it describes
        n = static_cast<long>(std::clamp<t_atom_long>(count, 0, a->size));
    }
    if (!x)
        n = 0;
    t_atom* out = nullptr;
    if (t_errorcode err = out_array(ac, av, n, &out); err != QOR_ERR_NONE)
        return err;
    const VType t = vtype_of(a->attr.type, false);
    const long width = vwidth(t);
    const char* base = reinterpret_cast<const char*>(x) + a->offset;
    // Runs to *ac, not n, because out_array may have cut the count to the caller's capacity.
    // Without an owner the count is 0, so base is not dereferenced.
    for (long i = 0; i < *ac; ++i)
        read_elem(t, base + i * width, &out[i]);
    return QOR_ERR_NONE;
}

t_errorcode attr_offset_array_set(t_object* x, t_object* attr, long ac, t_atom* av)
{
    if (!attr)
        return QOR_ERR_INVALID_PTR;
    auto* a = reinterpret_cast<t_attr_offset_array*>(attr);
    if (!x)
        return QOR_ERR_NONE;
    // Surplus values are dropped: six values for an array of four write the first four. A negative
    // count or a null array acts as an empty write, which still updates the count field or clears
    // the array below.
    long n = std::min(ac, a->size);
    if (n < 0 || !av)
        n = 0;
    const VType t = vtype_of(a->attr.type, false);
    const long width = vwidth(t);
    char* base = reinterpret_cast<char*>(x) + a->offset;
    for (long i = 0; i < n; ++i)
        write_elem(t, base + i * width, &av[i]);
    // With a count field, the shorter length is recorded and the elements beyond it stay as they
    // were; reads stop at the count.
    if (a->offsetcount) {
        const t_atom_long count = n;
        std::memcpy(reinterpret_cast<char*>(x) + a->offsetcount, &count, sizeof count);
    } else if (t != VType::Atom && width > 0 && a->size > n) {
        // Without a count field, readers see the whole array, so old values past the new ones are
        // cleared. Two values written to four int32 elements clear (4 - 2) * 4 = 8 bytes, starting
        // at byte 8. Arrays of atoms are left out and keep their old tail.
        std::memset(base + n * width, 0, static_cast<size_t>((a->size - n) * width));
    }
    return QOR_ERR_NONE;
}

t_errorcode attribute_method_get(t_object*, t_object* attr, long* ac, t_atom** av)
{
    if (!attr || !ac || !av)
        return QOR_ERR_INVALID_PTR;
    t_attribute* a = value_rec(attr);
    // Held over the whole read: a writer on another thread may free data and change size, and the
    // two must match while elements are copied.
    systhread_mutex_lock(a->mutex);
    t_atom* out = nullptr;
    t_errorcode err = out_array(ac, av, a->size, &out);
    if (err == QOR_ERR_NONE) {
        const VType t = vtype_of(a->attr.type, false);
        const long width = vwidth(t);
        for (long i = 0; i < *ac; ++i) {
            // There can be a size without data when the type has no storage. Such elements read as
            // 0, so the handed-out atoms are all set.
            if (a->data && width > 0)
                read_elem(t, static_cast<const char*>(a->data) + i * width, &out[i]);
            else
                atom_setlong(&out[i], 0);
        }
    }
    systhread_mutex_unlock(a->mutex);
    return err;
}

t_errorcode attribute_method_set(t_object*, t_object* attr, long ac, t_atom* av)
{
    if (!attr)
        return QOR_ERR_INVALID_PTR;
    t_attribute* a = value_rec(attr);
    systhread_mutex_lock(a->mutex);
    if (ac > 0 && av) {
        const VType t = vtype_of(a->attr.type, false);
        const long width = vwidth(t);
        // Called only for its side effect, the console message about the unknown type. The write
        // then records the count but stores no values.
        if (t == VType::Unknown)
            attribute_sizeof(a->attr.type);
        // The block is kept when the count is unchanged, so repeated writes of the same length do
        // not allocate. Otherwise the old block is freed without copying, since each element is
        // overwritten below.
        if (ac != a->size || (!a->data && width > 0)) {
            if (a->data)
                sysmem_freeptr(a->data);
            a->data = nullptr;
            if (width > 0) {
                // Checks that ac * width fits in a long before multiplying; with 8-byte elements
                // and a 64-bit long the limit is 1152921504606846975 values. On failure the old
                // value is already gone, so the attribute is left consistently empty: null data
                // and size 0.
                if (static_cast<unsigned long>(ac) > static_cast<unsigned long>(LONG_MAX / width) ||
                    !(a->data = sysmem_newptr(static_cast<t_ptr_int>(ac * width)))) {
                    a->size = 0;
                    systhread_mutex_unlock(a->mutex);
                    return QOR_ERR_OUT_OF_MEM;
                }
            }
            a->size = ac;
        }
        if (a->data)
            for (long i = 0; i < ac; ++i)
                write_elem(t, static_cast<char*>(a->data) + i * width, &av[i]);
    } else {
        // A write without values empties the attribute: later reads give a count of 0 until
        // something is written or the size is set.
        if (a->data)
            sysmem_freeptr(a->data);
        a->data = nullptr;
        a->size = 0;
    }
    systhread_mutex_unlock(a->mutex);
    return QOR_ERR_NONE;
}

t_errorcode attribute_threadspecific_get(t_object*, t_object* attr, long* ac, t_atom** av)
{
    if (!attr || !ac || !av)
        return QOR_ERR_INVALID_PTR;
    auto* a = reinterpret_cast<t_attribute_threadspecific*>(attr);
    // The integer is stored in the thread's pointer-sized slot itself, so a null slot reads as 0.
    // No lock is needed because a thread reaches only its own slot.
    const auto value = reinterpret_cast<t_ptr_int>(systhread_getspecific(a->key));
    return atom_setformat(ac, av, "x", static_cast<t_int64>(value));
}

t_errorcode attribute_threadspecific_set(t_object*, t_object* attr, long ac, t_atom* av)
{
    if (!attr)
        return QOR_ERR_INVALID_PTR;
    auto* a = reinterpret_cast<t_attribute_threadspecific*>(attr);
    // An empty write stores 0, and values after the first are ignored.
    const t_atom_long value = (ac > 0 && av) ? atom_getlong(av) : 0;
    systhread_setspecific(a->key, reinterpret_cast<void*>(static_cast<t_ptr_int>(value)));
    return QOR_ERR_NONE;
}

// Resizes a kept value and keeps the elements that still fit, unlike attribute_method_set, which
// replaces the block. A negative size counts as 0, and setting the current size does nothing.
void attribute_setsize(t_object* attr, long size)
{
    if (!attr)
        return;
    t_attribute* a = value_rec(attr);
    if (size < 0)
        size = 0;
    systhread_mutex_lock(a->mutex);
    if (size != a->size) {
        const long width = attribute_sizeof(a->attr.type);
        // Nothing to store: the block is dropped but the requested size is recorded. For a type of
        // width 0, a size of 3 then reads as three zeros.
        if (width <= 0 || size == 0) {
            if (a->data)
                sysmem_freeptr(a->data);
            a->data = nullptr;
            a->size = size;
        } else if (static_cast<unsigned long>(size) <= static_cast<unsigned long>(LONG_MAX / width)) {
            // Cannot overflow after the check above. A size that fails that check changes nothing
            // and is not reported.
            const t_ptr_int bytes = static_cast<t_ptr_int>(size * width);
            void* block = a->data ? sysmem_resizeptrclear(a->data, bytes) : sysmem_newptrclear(bytes);
            if (block) {   // on failure the old value stays as it was
                a->data = block;
                a->size = size;
            }
        }
    }
    systhread_mutex_unlock(a->mutex);
}

// A width of 0 also posts a message, so call this where an unknown type deserves a notice and
// vwidth where it does not. Filepath counts as known here.
long attribute_sizeof(t_symbol* type)
{
    const long width = vwidth(vtype_of(type, true));
    if (width == 0)
        post("attribute: unknown type '%s'", type ? type->s_name : "NULL");
    return width;
}

long attr_isattribute(void* x)
{
    return record_of(x) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Display text and templates

t_errorcode attr_gettext(t_object* attr, t_object* target, long* textsize, char** text, long maxatoms, long maxchars,
                         long flags)
{
    if (!attr || !target || !textsize || !text)
        return QOR_ERR_GENERIC;
    t_symbol* type = type_of(attr);
    long ac = 0;
    t_atom* av = nullptr;
    // Starting from a count of 0 and a null array asks for a newly allocated value, so each path
    // below has to free av.
    read_value(attr, target, &ac, &av);
    // No value is a success that leaves *text and *textsize untouched. Callers should set *text
    // before the call so that they can tell this case apart.
    if (ac <= 0 || !av) {
        if (av)
            sysmem_freeptr(av);
        return QOR_ERR_NONE;
    }
    const Symbols& s = syms();
    // Numeric types can be shortened by atom count as well as by characters. Symbols and atoms are
    // limited by characters only, and other types, such as objects, produce no text.
    const bool numeric = type == s.t_long || type == s.t_int32 || type == s.t_atom_long || type == s.t_char ||
                         type == s.t_float32 || type == s.t_float64;
    const bool whole = type == s.t_symbol_ || type == s.t_atom;
    if (!numeric && !whole) {
        sysmem_freeptr(av);
        return QOR_ERR_NONE;
    }
    long n = ac;
    bool shortened = false;
    // With maxatoms 4 and ten values, the first four are formatted and the text is marked as
    // shortened. A maxatoms of 0 or less means no limit.
    if (numeric && maxatoms > 0 && ac > maxatoms) {
        n = maxatoms;
        shortened = true;
    }
    long len = 0;
    char* full = nullptr;
    atom_gettext(n, av, &len, &full, flags);
    sysmem_freeptr(av);
    if (!full)
        return QOR_ERR_NONE;
    size_t used = std::strlen(full);
    if (maxchars > 0) {
        bool cut = false;
        // maxchars counts characters, not bytes, so used can be larger than maxchars when the text
        // is not plain ASCII.
        used = utf8_prefix(full, maxchars, &cut);
        shortened = shortened || cut;
    }
    const char* tail = " ...";
    if (!*text || *textsize <= 0) {
        // This block size, terminator included, is what *textsize reports, not the length of the
        // text. Ten bytes of shortened text give 10 + 1 + 5 = 16. The new block belongs to the
        // caller.
        const size_t size = used + 1 + (shortened ? 5 : 0);
        char* block = sysmem_newptr(static_cast<t_ptr_int>(size));
        if (!block) {
            sysmem_freeptr(full);
            return QOR_ERR_OUT_OF_MEM;
        }
        std::memcpy(block, full, used);
        block[used] = 0;
        if (shortened)
            strncat_zero(block, tail, static_cast<long>(size));
        *text = block;
        *textsize = static_cast<long>(size);
    } else {
        const size_t size = static_cast<size_t>(*textsize);
        char* buf = *text;
        // One byte of the caller's buffer is kept for the terminator. Text that does not fit
        // counts as shortened, even if neither limit above applied.
        size_t room = size - 1;
        if (used > room) {
            shortened = true;
        }
        // leave room for the mark when the buffer can hold some text and the mark
        if (shortened && size > 5 && used > size - 5)
            room = size - 5;
        // With a 16-byte buffer and 20 bytes of text, room drops from 15 to 11, and 11 bytes, the
        // four of the mark and the terminator fill the buffer exactly. utf8_floor may keep fewer
        // bytes, so that no character is split. In a buffer of five bytes or less no room is
        // reserved, and the append is bounded by the buffer size.
        const size_t keep = utf8_floor(full, std::min(used, room));
        std::memcpy(buf, full, keep);
        buf[keep] = 0;
        if (shortened)
            strncat_zero(buf, tail, static_cast<long>(size));
    }
    sysmem_freeptr(full);
    return QOR_ERR_NONE;
}

t_errorcode attr_getformat(t_object* attr, t_object* target, long* ac, t_atom** av)
{
    if (!attr || !ac || !av)
        return QOR_ERR_INVALID_PTR;
    long n = reinterpret_cast<t_ptr_int>(object_method(attr, syms().getsize));
    // "getsize" can answer a capacity, as for an offset array with a count field, so for more than
    // four elements the value is read to find how many are in use. Smaller sizes are taken as they
    // are, without the cost of a read.
    if (n > 4) {
        long vc = 0;
        t_atom* vv = nullptr;
        read_value(attr, target, &vc, &vv);
        if (vc > 0)
            n = vc;
        if (vv)
            sysmem_freeptr(vv);
    }
    // A template has at least one and at most nine arguments, $1 to $9. An array with 12 elements
    // in use gives nine, an empty one gives one.
    n = std::max(1L, std::min(n, 9L));
    // Same convention as out_array: a positive *ac with a non-null *av is the caller's own array
    // and limits the count; otherwise an array is allocated for the caller to free.
    if (*ac > 0 && *av) {
        n = std::min(n, *ac);
    } else {
        *ac = 0;
        *av = nullptr;
        char alloc = 0;
        if (atom_alloc_array(n, ac, av, &alloc) != QOR_ERR_NONE)
            return QOR_ERR_OUT_OF_MEM;
    }
    for (long i = 0; i < n; ++i) {
        (*av)[i].a_type = A_DOLLAR;
        (*av)[i].a_w.w_long = i + 1;
    }
    *ac = n;
    return QOR_ERR_NONE;
}

// ---------------------------------------------------------------------------
// Class set-up

void attr_setup_class(t_class* c)
{
    add_private(c, as_method(m_getname), "getname");
    add_private(c, as_method(m_gettype), "gettype");
    add_private(c, as_method(m_getmethod), "getmethod");
    add_private(c, as_method(m_getmethodtype), "getmethodtype");
    // The opaque flags and their user counterparts are separate bits, so an attribute can be
    // closed to the user and still open to code.
    add_private(c, as_method(m_unless_flag<ATTR_GET_OPAQUE>), "canget");
    add_private(c, as_method(m_unless_flag<ATTR_SET_OPAQUE>), "canset");
    add_private(c, as_method(m_unless_flag<ATTR_GET_OPAQUE_USER>), "usercanget");
    add_private(c, as_method(m_unless_flag<ATTR_SET_OPAQUE_USER>), "usercanset");
    add_private(c, as_method(m_filterget), "filterget");
    add_private(c, as_method(m_filterset), "filterset");
    add_private(c, as_method(m_get_filterset), "get_filterset");
    // These two run the effective routine directly, whereas "getmethod" only hands it out for the
    // caller to run.
    add_private(c, as_method(m_get), "get");
    add_private(c, as_method(m_set), "set");
    add_private(c, as_method(m_gettext), "gettext");
    add_private(c, as_method(m_setname), "setname");
    add_private(c, as_method(m_settype), "settype");
    add_private(c, as_method(m_setmethod), "setmethod");
    add_private(c, as_method(m_setflags), "setflags");
    add_private(c, as_method(m_getflags), "getflags");
    add_private(c, as_method(m_getformat), "getformat");
    add_private(c, as_method(m_register), "register");
    // Answers true, so that a caller can tell an attribute from other objects by sending the
    // message.
    add_private(c, as_method(method_true), "class_attribute");
}

// Has to run before attributes are made, since the makers answer null without their class.
// Repeated or simultaneous calls are harmless: call_once runs the body once and makes other
// callers wait. The result is QOR_ERR_NONE even if a class could not be made, which shows up later
// as a null from its maker.
t_errorcode attr_init(void)
{
    static std::once_flag once;
    std::call_once(once, [] {
        syms();

        s_classes.attribute = make_attr_class(
            "attribute", as_method(attribute_new), as_method(value_free), sizeof(t_attribute),
            {{as_method(m_value_getsize), "getsize"}, {as_method(m_value_size), "size"}, {as_method(value_clone), "object_clone"}},
            as_method(m_routine<attribute_method_get>), as_method(m_routine<attribute_method_set>));
        s_classes.threadspecific = make_attr_class(
            "attribute_threadspecific", as_method(attribute_threadspecific_new), as_method(ts_free),
            sizeof(t_attribute_threadspecific),
            {{as_method(m_size_one), "getsize"}, {as_method(m_ignore), "size"}, {as_method(ts_clone), "object_clone"}},
            as_method(m_routine<attribute_threadspecific_get>), as_method(m_routine<attribute_threadspecific_set>));
        // Has to be made before the clip filter class below, whose own attributes are created with
        // attr_offset_new and would be null without it.
        s_classes.offset = make_attr_class("attr_offset", as_method(attr_offset_new), as_method(offset_free), sizeof(t_attr_offset),
                                           {{as_method(m_size_one), "getsize"},
                                            {as_method(m_offset), "offset"},
                                            {as_method(m_getoffset), "getoffset"},
                                            {as_method(offset_clone), "object_clone"}},
                                           as_method(m_routine<attr_offset_get>), as_method(m_routine<attr_offset_set>));
        s_classes.offset_array = make_attr_class(
            "attr_offset_array", as_method(attr_offset_array_new), as_method(offset_free), sizeof(t_attr_offset_array),
            {{as_method(m_offset), "offset"},
             {as_method(m_getoffset), "getoffset"},
             {as_method(m_offsetcount), "offsetcount"},
             {as_method(m_getoffsetcount), "getoffsetcount"},
             {as_method(m_array_size), "size"},
             {as_method(m_array_getsize), "getsize"},
             {as_method(offset_clone), "object_clone"}},
            as_method(m_routine<attr_offset_array_get>), as_method(m_routine<attr_offset_array_set>));

        t_class* c = make_class("attr_filter_clip", as_method(attr_filter_clip_new), nullptr, sizeof(t_attr_filter_clip));
        if (c) {
            add_private(c, as_method(clip_filter), "filter");
            add_private(c, as_method(plain_clone), "object_clone");
            const Symbols& s = syms();
            // The filter's settings are themselves offset attributes of its record, so they can be
            // read and changed by name. offsetof ties each one to its field; the type symbol has
            // to match the field's width, char for the three flags and float64 for the numbers.
            class_addattr(c, attr_offset_new("type", s.t_symbol_, 0, nullptr, nullptr,
                                             offsetof(t_attr_filter_clip, type)));
            class_addattr(c, attr_offset_new("scale", s.t_float64, 0, nullptr, nullptr,
                                             offsetof(t_attr_filter_clip, scale)));
            class_addattr(c, attr_offset_new("min", s.t_float64, 0, nullptr, nullptr,
                                             offsetof(t_attr_filter_clip, min)));
            class_addattr(c, attr_offset_new("max", s.t_float64, 0, nullptr, nullptr,
                                             offsetof(t_attr_filter_clip, max)));
            class_addattr(c, attr_offset_new("usescale", s.t_char, 0, nullptr, nullptr,
                                             offsetof(t_attr_filter_clip, usescale)));
            class_addattr(c, attr_offset_new("usemin", s.t_char, 0, nullptr, nullptr,
                                             offsetof(t_attr_filter_clip, usemin)));
            class_addattr(c, attr_offset_new("usemax", s.t_char, 0, nullptr, nullptr,
                                             offsetof(t_attr_filter_clip, usemax)));
            class_register(QOR_CSYM(nobox), c);
            // Set once the class is complete and registered; until then attr_filter_clip_new
            // answers null.
            s_classes.clip = c;
        }

        // Has no attributes: its routine is a function pointer and is reached through "setproc"
        // and "getproc".
        c = make_class("attr_filter_proc", as_method(attr_filter_proc_new), nullptr, sizeof(t_attr_filter_proc));
        if (c) {
            add_private(c, as_method(proc_filter), "filter");
            add_private(c, as_method(proc_setproc), "setproc");
            add_private(c, as_method(proc_getproc), "getproc");
            add_private(c, as_method(plain_clone), "object_clone");
            class_register(QOR_CSYM(nobox), c);
            s_classes.proc = c;
        }
        gensym("atom_long");
    });
    return QOR_ERR_NONE;
}

QOR_END_C
