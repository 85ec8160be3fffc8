// Declaring attributes stored in an object's record, written once for every
// class of the system: the getter and setter may be any function pointer, a
// lambda without captures, or nullptr; they are stored as methods and called
// through their own types.
//
//   qor::new_offset_attr(name, type, flags, get, set, offset)  the attribute
//   qor::add_attr(c, name, type, flags, get, set, offset)      added to c
//   qor::add_array_attr(c, name, type, size, flags, get, set, offset)
//
// `type` is a symbol or its text. Each answers the attribute, or null when it
// could not be made (then nothing is added).
#pragma once

#include <type_traits>

#include "core/object/prelude.h"
#include "qor/qor_attr.h"
#include "qor/qor_class.h"
#include "qor/qor_symbol.h"

namespace qor {

template <typename F>
inline method method_or_null(F f)
{
    if constexpr (std::is_null_pointer_v<F>)
        return nullptr;
    else if constexpr (std::is_pointer_v<F>)
        return f ? as_method(f) : nullptr;
    else
        return as_method(+f);  // a lambda without captures
}

inline t_symbol* attr_type(t_symbol* s) { return s; }
inline t_symbol* attr_type(const char* s) { return gensym(s); }

template <typename T, typename G, typename S>
inline t_object* new_offset_attr(const char* name, T type, long flags, G get, S set, long offset)
{
    return attr_offset_new(name, attr_type(type), flags, method_or_null(get), method_or_null(set), offset);
}

template <typename T, typename G, typename S>
inline t_object* add_attr(t_class* c, const char* name, T type, long flags, G get, S set, long offset = 0)
{
    t_object* a = new_offset_attr(name, type, flags, get, set, offset);
    if (a)
        class_addattr(c, a);
    return a;
}

template <typename T, typename G, typename S>
inline t_object* add_array_attr(t_class* c, const char* name, T type, long size, long flags, G get, S set,
                                long offset)
{
    t_object* a = attr_offset_array_new(name, attr_type(type), size, flags, method_or_null(get),
                                        method_or_null(set), 0, offset);
    if (a)
        class_addattr(c, a);
    return a;
}

}  // namespace qor
