// Internals shared by the object layer's files (classes, objects, dispatch,
// calls by argument combination, start-up): the symbols they use, and the
// header arithmetic that finds an object's class and kind marker.
//
// The symbols are made once (first use or obex_init, whichever comes first)
// and only read afterwards, from any thread.
#pragma once

#include <atomic>
#include <cstdarg>

#include "qor/qor.h"

namespace qor::objectlayer {

// Casts between function pointer types. Methods are stored under one generic
// type and called through the prototype they were declared with.
template <typename To, typename From>
inline To fn_cast(From f)
{
    return reinterpret_cast<To>(reinterpret_cast<void (*)(void)>(f));
}

struct Symbols {
    t_symbol* empty;
    t_symbol* classname;
    t_symbol* free;
    t_symbol* nonmethod;
    t_symbol* anything;
    t_symbol* list;
    t_symbol* methods;
    t_symbol* name_space;   // "namespace"
    t_symbol* filevolume;
    t_symbol* file;
    t_symbol* box;
    t_symbol* nobox;
    t_symbol* p;
    t_symbol* patcher;
    t_symbol* sendbox;
    t_symbol* getvalueof;
    t_symbol* setvalueof;
    t_symbol* getvalueof_ext;
    t_symbol* setvalueof_ext;
    t_symbol* decorator;
    t_symbol* object_clone;
    t_symbol* attributes;
    t_symbol* pound_P;   // "#P": the patcher being built
    t_symbol* pound_B;   // "#B": the box being built
    t_symbol* style;
    t_symbol* parameter_enable;
    t_symbol* newobj;
    t_symbol* zobrin;
    t_symbol* attr_getdump;   // "g_mess_attr_getdump"
    t_symbol* attr_setvalueof;   // "g_mess_attr_setvalueof"
    t_symbol* typedwrapper;
    t_symbol* default_;
    t_symbol* stdargs;
    t_symbol* all;
    t_symbol* time;
    t_symbol* pound_S;
};

extern Symbols g_syms;
extern std::atomic<bool> g_syms_ready;
void syms_make();

inline const Symbols& syms()
{
    if (!g_syms_ready.load(std::memory_order_acquire)) [[unlikely]]
        syms_make();
    return g_syms;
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

// Declares void* p[8] holding the eight words after `last` of a variadic
// entry point, whatever the caller passed: methods and constructors take what
// they declared. Used inside functions marked no_sanitize("address"), since
// the words past what the caller passed are read too.
#define QOR_READ_WORDS8(p, last)                 \
    void* p[8];                                  \
    do {                                         \
        va_list words_ap_;                       \
        va_start(words_ap_, last);               \
        for (auto& words_w_ : p)                 \
            words_w_ = va_arg(words_ap_, void*); \
        va_end(words_ap_);                       \
    } while (0)

// Writes the header of a new object of class c: message list, check word and,
// for the full header, empty inlet and outlet lists.
inline void header_init(t_object* x, t_class* c)
{
    x->o_messlist = c->c_messlist + 1;
    x->o_magic = OBJECT_MAGIC;
    if (!c->c_shortheader) {
        x->o_inlet = nullptr;
        x->o_outlet = nullptr;
    }
}

// Kind marker of the outside matrix/video extension's objects ("ZOB!").
constexpr t_ptr_int ZOB_MARKER = 0x5A4F4221;

inline bool is_alive(const void* x)
{
    return x && static_cast<const t_object*>(x)->o_magic == OBJECT_MAGIC;
}

// The matrix/video extension's entry points used by the dispatcher (bound by obex_zob_init).
using zob_method_fn = void* (*)(void*, t_symbol*, void*, void*, void*, void*, void*, void*, void*, void*);
using zob_getmethod_fn = method (*)(void*, t_symbol*);
extern zob_method_fn g_zob_object_method;
extern zob_getmethod_fn g_zob_object_getmethod;

// The message-list entry of the class's "anything" method, or null.
t_messlist* class_anything_entry(t_class* c);

}  // namespace qor::objectlayer
