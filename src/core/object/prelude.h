// The kernel prelude: the few helpers every kernel file may use, written once.
//
// - fn_cast<To>(f) / as_method(f): a function pointer as another function
//   pointer type. Methods are stored under the one generic type `method` and
//   called through the prototype they were declared with.
// - is_object(p): whether p points at a live kernel object, that is a header
//   whose check word is OBJECT_MAGIC (null answers false). The word is read
//   without assuming p is aligned, since callers pass owners of any kind.
// - header_class(x) / header_marker(x): the class record and kind marker
//   found through an object's message-list word.
// - QOR_CSYM(name): a symbol of the common symbols table by its enum name
//   (CSYM_<name>), the same pointer gensym gives for its text. Only for code
//   that runs after the table is made at start-up (mess_init): the symbol
//   table's own start-up keeps calling gensym.
//
// The scoped lock/unlock pair is qor::CriticalScope (core/critical_region.h).
// Kernel code only: plug-ins use the public headers under include/qor.
#pragma once

#include <cstddef>
#include <cstring>

#include "qor/qor_commonsyms.h"
#include "qor/qor_types.h"

namespace qor {

template <typename To, typename From>
inline To fn_cast(From f)
{
    return reinterpret_cast<To>(reinterpret_cast<void (*)(void)>(f));
}

template <typename F>
inline method as_method(F* fn)
{
    return fn_cast<method>(fn);
}

inline bool is_object(const void* p)
{
    if (!p)
        return false;
    t_ptr_int magic;
    std::memcpy(&magic, static_cast<const char*>(p) + offsetof(t_object, o_magic), sizeof magic);
    return magic == OBJECT_MAGIC;
}

// The header's message-list word points at entry 1 of the class's list: the
// class record is entry 0's selector word (3 words before) and the kind marker
// entry 0's type word (1 word before).
inline t_class* header_class(const t_object* x)
{
    return reinterpret_cast<t_class*>(reinterpret_cast<void* const*>(x->o_messlist)[-3]);
}
inline t_ptr_int header_marker(const t_object* x)
{
    return reinterpret_cast<const t_ptr_int*>(x->o_messlist)[-1];
}

// A class's message list that moves as it grows stays, for the objects that
// point into it: entry 0 keeps the class record and kind marker, and its
// function word (unused otherwise) points at the list that replaced it. The
// list in use, from any list of that chain (`list` at entry 0).
inline t_messlist* messlist_current(t_messlist* list)
{
    while (list[0].m_fun)
        list = fn_cast<t_messlist*>(list[0].m_fun);
    return list;
}

}  // namespace qor

#define QOR_CSYM(name) (_common_symbols->slot[CSYM_##name - 1])
