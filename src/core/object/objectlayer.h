// Internals shared by the object layer's files (classes, objects, dispatch,
// calls by argument combination, start-up): the symbols they use, and the
// header arithmetic that finds an object's class and kind marker.
//
// The symbols are made once (first use or obex_init, whichever comes first)
// and only read afterwards, from any thread.
#pragma once

#include <atomic>
#include <cstdarg>

#include "core/object/internal_linkage.h"
#include "qor/qor_attr.h"
#include "qor/qor_class.h"
#include "qor/qor_hashtab.h"
#include "qor/qor_obex.h"
#include "qor/qor_object.h"
#include "qor/qor_types.h"
#include "core/object/prelude.h"

namespace qor::objectlayer {

using qor::fn_cast;
using qor::header_class;
using qor::header_marker;
using qor::is_object;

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

// The matrix/video extension's entry points used by the dispatcher (bound by obex_zob_init).
using zob_method_fn = void* (*)(void*, t_symbol*, void*, void*, void*, void*, void*, void*, void*, void*);
using zob_getmethod_fn = method (*)(void*, t_symbol*);
extern zob_method_fn g_zob_object_method;
extern zob_getmethod_fn g_zob_object_getmethod;

// The message-list entry of the class's "anything" method, or null.
t_messlist* class_anything_entry(t_class* c);

}  // namespace qor::objectlayer

// Extension-store calls for the program itself (not exported to plug-ins).
QOR_BEGIN_C

// Kernel internals: store life cycle and info-record flags.
QOR_INTERNAL t_obex* obex_new(void);
QOR_INTERNAL void obex_free(t_obex* x);
// t_obex_info.flags bit of the program's own: the object has an attribute
// deferred to first use (object_addattr_deferred).
enum { OBEX_FLAG_DEFERREDATTR = 0x10000 };
QOR_INTERNAL t_obex_info* obex_info_get(t_obex* x);     // null for a plain table
// Instances of c (whose store slot is at its obex offset) get no store when
// made: until one is needed, the byte at state_offset keeps what construction
// stores, and the patcher pointer at patcher_offset answers "#P". The byte must
// be one no field uses; zero when the instance is made.
QOR_INTERNAL void obex_keep_in_record(t_class* c, t_ptr_int state_offset, t_ptr_int patcher_offset);
// 1 when c was registered with obex_keep_in_record.
QOR_INTERNAL long obex_class_keeps(t_class* c);
// 1 when x keeps its store in its record and none has been made yet.
QOR_INTERNAL long obex_kept_in_record(void* x);
// Clears a kept record's state (a copy made by memory copy starts as a new instance).
QOR_INTERNAL void obex_kept_reset(void* x);
// Keeps "#P" and "#B" of a new object of a box class (store hidden at the head
// of its inlets, none made) beside it instead of in a store; its store is made
// from them when anything else needs one. 0, or an error when x is no such object.
QOR_INTERNAL t_errorcode obex_links_keep(void* x, t_object* patcher, t_object* box);
// Makes room for `more` objects' kept links about to come (a patcher about to
// make that many boxes), so the table takes them without outgrowing them.
QOR_INTERNAL void obex_links_reserve(t_ptr_int more);
// Makes room for `more` connections about to be made (a patcher about to
// restore that many cords), so the table of connections into objects takes
// them without outgrowing them.
QOR_INTERNAL void outlet_reserveconnections(t_ptr_int more);
// Forgets x's kept links (a new object at a freed object's address).
QOR_INTERNAL void obex_links_forget(void* x);
// Forgets x's kept links as obex_links_forget does; 1 when it had them (so no
// store was made from them).
QOR_INTERNAL long obex_links_drop(void* x);
// 1 when x's links are kept beside it (no store made).
QOR_INTERNAL long obex_links_kept(void* x);
// obex_links_kept, with the "#P" and "#B" its links hold in *patcher and *box
// (what object_obex_lookup answers for those keys while they are kept).
QOR_INTERNAL long obex_links_get(void* x, t_object** patcher, t_object** box);
// What freeing x needs of a store it has not made yet (kept in its record or
// its links): 1 with the flags and "#B" that store would hold in *flags and
// *box (either may be null); 0 when x has a store, or none and none kept.
// Such an object has a reference count of 1, no registration and no clients.
QOR_INTERNAL long obex_kept_peek(void* x, t_atom_long* flags, t_object** box);
// obex_kept_peek for an object that obex_kept_peek found kept a moment ago
// (what it told may have made its store): kept in its links, whose entry
// stays as it is until a store is made from it, only whether one was made is
// read again (*flags and *box keep what the first peek gave).
QOR_INTERNAL long obex_kept_still(void* x, t_atom_long* flags, t_object** box);
// What x has of a store, never making one: OBEX_PEEK_MADE when it has one
// made, OBEX_PEEK_KEPT when it keeps one (with *flags and *box as for
// obex_kept_peek), else OBEX_PEEK_NONE.
enum { OBEX_PEEK_NONE = 0, OBEX_PEEK_KEPT = 1, OBEX_PEEK_MADE = 2 };
QOR_INTERNAL long obex_peek_state(void* x, t_atom_long* flags, t_object** box);
// x's store when one is made, else null; never makes one.
QOR_INTERNAL t_obex* obex_store_made(void* x);
// Asks the cache for what obex_store_made(x) reads past x's own header (its
// store's link), reading only x and its class; for loops over many objects.
QOR_INTERNAL void obex_store_prefetch(void* x);
// The info record of x's store when one is made, else null; never makes one.
QOR_INTERNAL t_obex_info* obex_info_made(void* x);
// x's "#S" (its return) and "#P" (in *patcher) as object_obex_lookup answers
// them, read in one pass over x's store, record or links; never makes a store.
QOR_INTERNAL t_object* obex_scheduler_peek(void* x, t_object** patcher);
// The number of stores made since start-up (every obex_new).
QOR_INTERNAL t_atom_long obex_made_count(void);
// The store's cached "attributes" table, or null; never makes a store.
QOR_INTERNAL t_hashtab* obex_attributes_now(void* x);
// The deferred-attribute flag (OBEX_FLAG_DEFERREDATTR) of x's store or kept record.
QOR_INTERNAL long obex_deferred_get(void* x);
QOR_INTERNAL t_errorcode obex_deferred_set(void* x, long onoff);
QOR_INTERNAL t_errorcode object_obex_set_sneaky(void* x, t_obex* obex);
QOR_INTERNAL t_obex* object_obex_get_sneaky(void* x);
QOR_INTERNAL t_atom_long object_obex_flags_get(void* x);
QOR_INTERNAL t_errorcode object_obex_flags_set(void* x, t_atom_long flags);
QOR_INTERNAL long object_obex_registered_get(void* x);
QOR_INTERNAL t_errorcode object_obex_registered_set(void* x, long onoff);
QOR_INTERNAL t_errorcode object_obex_has_clients_set(void* x, long onoff);
QOR_INTERNAL t_errorcode object_obex_needsqueuepurge_set(void* x, long onoff);
QOR_INTERNAL t_errorcode object_obex_needsschedpurge_set(void* x, long onoff);
QOR_INTERNAL t_errorcode object_obex_autostimulate_set(void* x, long onoff);
QOR_INTERNAL void object_obex_free_internal(void* x);   // teardown step: detach, free the store
QOR_INTERNAL t_errorcode object_sendbox(void* x, t_symbol* s, long argc, t_atom* argv);
QOR_INTERNAL t_errorcode method_object_initclass(void);   // defines and registers "method_object"

// Object references.
QOR_INTERNAL t_object* object_reference_new(t_object* referenced);
QOR_INTERNAL t_object* object_reference_decorator(t_object_reference* x, t_symbol* s);
QOR_INTERNAL t_errorcode object_reference_init(void);   // defines and registers "object_reference"

// The store carrier (class made on first use when obex_init has not made it).
QOR_INTERNAL t_object* obex_container_new(t_object* owner);
QOR_INTERNAL t_errorcode obex_container_init(void);

QOR_END_C

// Object calls for the program itself (not exported to plug-ins).
QOR_BEGIN_C

QOR_INTERNAL t_class* object_class_internal(void* x);
QOR_INTERNAL void* object_method_imp(void* x, t_symbol* s, void* p1, void* p2, void* p3, void* p4, void* p5,
                                     void* p6, void* p7, void* p8);
QOR_INTERNAL void* nullfn(void);
QOR_INTERNAL t_messlist* getml(void* x, t_symbol* s);
QOR_INTERNAL void* object_method_direct_getobject(void* x, t_symbol* s);
QOR_INTERNAL method object_method_direct_getmethod(void* x, t_symbol* s);
QOR_INTERNAL t_messlist* typedmess_lookup(void* x, t_symbol* s, long exact);
QOR_INTERNAL void* typedmess_fun(void* x, t_messlist* mp, t_symbol* s, short ac, t_atom* av);
// Converts atoms to an entry's argument types into `out` (TYPEDMESS_MAX_CONVERTED
// atoms), setting *n to the number to pass. Result 0, -1 bad arguments, -2 extra
// arguments (the converted ones are still usable), -3 missing arguments.
QOR_INTERNAL long typedmess_checkandconverttypes(t_messlist* mp, long ac, t_atom* av, long* n, t_atom* out);
QOR_INTERNAL t_errorcode object_getvalueof_default(void* x, long* ac, t_atom** av);
// Takes a reference only while the object is alive: refused (QOR_ERR_GENERIC)
// once its last reference was given back and its free is under way, on this
// thread or another. The caller must know the memory is still there (the free
// waits for it, say); the reference keeps it until released.
QOR_INTERNAL t_errorcode object_retain_ifalive(void* x);
QOR_INTERNAL long object_release_canfree(void* x);
QOR_INTERNAL long object_canfree(void* x);
// Teardowns in progress across all threads.
QOR_INTERNAL t_ptr_int object_freeing_count(void);
// 1 while this thread runs the object's free functions (a free of it from
// inside them does nothing).
QOR_INTERNAL long object_isbeingfreed(void* x);
// 1 when the atom is a symbol "#" followed by a decimal digit.
QOR_INTERNAL long ispound(t_atom* ap);
// The object layer's start-up step: once, after utils_init. 0, or -1 when a core
// table cannot be made. obex_shutdown releases what the quit sequence asks.
QOR_INTERNAL t_errorcode obex_init(void);
QOR_INTERNAL t_errorcode obex_shutdown(void);
// 1 once obex_init has started.
QOR_INTERNAL long obex_started(void);
// Binds the matrix/video extension's entry points; 1 when all are bound.
QOR_INTERNAL long obex_zob_init(void);

QOR_END_C

// Class calls for the program itself (not exported to plug-ins).
QOR_BEGIN_C

QOR_INTERNAL t_errorcode class_doregister(t_symbol* name_space, t_class* c);
QOR_INTERNAL t_class* class_findbyname_casefree(t_symbol* name_space, t_symbol* classname);
QOR_INTERNAL t_class* class_getifloaded(t_symbol* name_space, t_symbol* classname);
QOR_INTERNAL t_class* class_getifloaded_casefree(t_symbol* name_space, t_symbol* classname);
QOR_INTERNAL t_errorcode class_load(t_symbol* classname);
QOR_INTERNAL void class_loader_set(t_class_loader loader);
QOR_INTERNAL t_messlist* class_fastmess(t_class* c, t_symbol* s);
QOR_INTERNAL method class_menufun_get(t_class* c);
QOR_INTERNAL long class_is_box(t_class* c);
QOR_INTERNAL void class_set_ui(t_class* c);
QOR_INTERNAL struct hashtab* class_namespace_fromsym(t_symbol* name_space);
// Counts class registrations in any namespace: what caches a namespace's
// names compares to know when to read them again. Main thread.
QOR_INTERNAL t_atom_long class_registration_count(void);
QOR_INTERNAL t_errorcode class_namespace_getclassnames(t_symbol* name_space, long* kc, t_symbol*** kv);
QOR_INTERNAL long class_isexternal(t_class* c);
QOR_INTERNAL long classname_isexternal(t_symbol* classname);
QOR_INTERNAL short classname_getpath(t_symbol* classname);
// Ready-made methods; method_false stands for a missing method.
QOR_INTERNAL void* method_true(void* x);
QOR_INTERNAL void* method_false(void* x);
// Start-up of the class layer (part of obex_init): makes the namespace table.
QOR_INTERNAL t_errorcode class_namespace_init(void);

QOR_END_C

// Object creation and class set-up calls for the program itself (not exported to plug-ins).
QOR_BEGIN_C

// Flag bit of object_new_typed_flags: every atom is positional ("stdargs" gets them all).
#define OBJECT_NEW_FLAG_ALLPOSITIONAL 1
QOR_INTERNAL void* object_new_typed_flags(t_symbol* name_space, t_symbol* classname, long ac, t_atom* av,
                                          long flags);
QOR_INTERNAL t_errorcode class_attr_prototype_cb(t_object* attr, t_class* c);
QOR_INTERNAL t_errorcode class_dumpout_wrap_fn(t_object* attr, t_class* c);
// The object model's part in class_addmethod: applies the class's sticky
// method settings to a new method object and, in a subclass, marks a method
// that replaces `old` as overridden.
QOR_INTERNAL void class_methodobject_setup(t_class* c, t_object* mo, t_object* old);
// The calling thread's subclass under construction (null when none).
QOR_INTERNAL t_class* class_inheritance_stack_get(void);
QOR_INTERNAL void class_inheritance_stack_set(t_class* c);
// For object_alloc: when a subclass under construction on this thread has `c`
// among its superclasses, clears the stack and answers that subclass; else null.
QOR_INTERNAL t_class* class_inheritance_claim(t_class* c);
// The class whose method currently runs for the object on this thread (null: its own class).
QOR_INTERNAL t_class* object_class_stack_get(t_object* x);
QOR_INTERNAL t_errorcode object_class_stack_set(t_object* x, t_class* c);

QOR_END_C
